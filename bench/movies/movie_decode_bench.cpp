// Movie pack decoding speed: frames decoded per second at 1024x768 for a WebP
// pack and an AV1 pack, played forward as the overlay's worker plays them.
#include <benchmark/benchmark.h>

#include <cmath>

#include "runtime/gpu/movies/movie_pack.h"
#include "tests/gpu/movies/pack_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fx = qel::movies::fixture;
// Both sizes are even because the chroma planes are allocated at half of each: 512x384 samples
// beside 1024x768 luma.
constexpr int kW = 1024, kH = 768, kFrames = 24;

// A moving picture with smooth gradients and some detail, like a cinematic.
fx::YuvFrame picture_yuv(int f) {
    fx::YuvFrame p;
    p.y.resize(static_cast<std::size_t>(kW) * kH);
    p.u.resize(static_cast<std::size_t>(kW / 2) * (kH / 2));
    p.v.resize(p.u.size());
    // Luma stays between 68 and 203 (128 plus or minus 60, then 0 to 15 of texture), so no sample
    // leaves the 8-bit range.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            p.y[static_cast<std::size_t>(y) * kW + x] = static_cast<std::uint16_t>(
                128 + 60 * std::sin((x + 6 * f) * 0.02) * std::cos((y - 3 * f) * 0.015) + ((x ^ y) & 15));
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) {
            p.u[static_cast<std::size_t>(y) * (kW / 2) + x] = static_cast<std::uint16_t>(128 + 40 * std::sin((x + f) * 0.01));
            p.v[static_cast<std::size_t>(y) * (kW / 2) + x] = static_cast<std::uint16_t>(128 + 40 * std::cos((y + f) * 0.012));
        }
    return p;
}

std::vector<std::uint8_t> picture_rgba(int f) {
    std::vector<std::uint8_t> px(4ull * kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = &px[4ull * (static_cast<std::size_t>(y) * kW + x)];
            p[0] = static_cast<std::uint8_t>(128 + 60 * std::sin((x + 6 * f) * 0.02));
            p[1] = static_cast<std::uint8_t>(128 + 60 * std::cos((y - 3 * f) * 0.015));
            // The cast keeps the low eight bits: x = 300, y = 0, f = 0 gives 300, stored as 44.
            p[2] = static_cast<std::uint8_t>((x ^ y) + f);
            p[3] = 255;
        }
    return px;
}

// The folder is declared before the two paths because members initialise in declaration order and
// both paths are built from it.
struct Packs {
    qel::test::ScratchDir dir{"qel-movie-bench"};
    std::filesystem::path webp = dir.path() / "webp.qelmv", av1 = dir.path() / "av1.qelmv";
    Packs() {
        fx::Frames w;
        for (int i = 0; i < kFrames; ++i) w.payloads.push_back(fx::webp_lossy(picture_rgba(i), kW, kH, 80));
        fx::write_bytes(webp, fx::pack_bytes(1, kW, kH, w));
        std::vector<fx::YuvFrame> pics;
        for (int i = 0; i < kFrames; ++i) pics.push_back(picture_yuv(i));
        fx::Av1Options o;
        o.lossless = false;
        o.speed = 10;
        // Frame 0 must be a key frame for the jump from frame 23 back to 0; the one at 12 splits
        // the pack into two runs of 12.
        o.key_frames = {0, 12};
        fx::write_bytes(av1, fx::pack_bytes(2, kW, kH, fx::encode_av1(pics, kW, kH, o)));
    }
};

Packs& packs() {
    // Built on the first call, which happens while decode_forward's arguments are evaluated, so
    // the encoding of both packs stays outside the timed loop.
    static Packs p;
    return p;
}

void decode_forward(benchmark::State& state, const std::filesystem::path& path) {
    qel::movies::PackReader reader;
    std::string error;
    if (!reader.open(path, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::uint8_t> out(4ull * kW * kH);
    std::uint32_t frame = 0;
    std::int64_t decoded = 0;
    for (auto _ : state) {
        // Rows are 4096 bytes apart with no padding, which matches the size of the buffer reused
        // for each frame.
        if (!reader.decode_rgba(frame, out.data(), 4ull * kW)) {
            state.SkipWithError("frame does not decode");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        frame = (frame + 1) % kFrames;
        ++decoded;
    }
    // kIsRate divides the count by elapsed time, which UseRealTime below makes wall time instead
    // of the main thread's CPU time.
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}

void BM_WebpPack1024x768(benchmark::State& state) { decode_forward(state, packs().webp); }
void BM_Av1Pack1024x768(benchmark::State& state) { decode_forward(state, packs().av1); }

BENCHMARK(BM_WebpPack1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Av1Pack1024x768)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
