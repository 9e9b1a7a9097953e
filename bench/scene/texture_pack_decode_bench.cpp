// Decoding high-definition replacement pictures on a preparation thread:
// a 256 x 256 game texture's 1024 x 1024 picture (4 MiB of RGBA output) as
// lossless and lossy WebP, PNG and JPEG, and a 64 x 64 texture's 8x picture.
// The figure is MB/s of decoded output ("bytes_per_second"), to be set
// against the renderer's frame budget; the full lookup adds the key digest
// and the index probe.
#include <benchmark/benchmark.h>
#include <webp/encode.h>

#include <memory>

#include "runtime/scene/texture_packs/pack_images.h"
#include "runtime/scene/texture_packs/texture_packs.h"
#include "tests/scene/texture_packs/pack_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace tx = qel::textures;
namespace fx = qel::textures::fixture;

// A picture with smooth gradients and some detail, closer to game art than noise.
fx::Pixels art(std::uint32_t w, std::uint32_t h) {
    fx::Pixels px(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x / 4 + ((x ^ y) & 15));
            p[1] = static_cast<std::uint8_t>(y / 4 + ((x * y) >> 9 & 31));
            p[2] = static_cast<std::uint8_t>((x + y) / 8);
            p[3] = 255;
        }
    return px;
}

std::vector<std::uint8_t> webp_lossy(const fx::Pixels& rgba, std::uint32_t w, std::uint32_t h) {
    std::uint8_t* data = nullptr;
    const std::size_t size = WebPEncodeRGBA(rgba.data(), int(w), int(h), int(w * 4), 85, &data);
    std::vector<std::uint8_t> out(data, data + size);
    WebPFree(data);
    return out;
}

struct Files {
    qel::test::ScratchDir dir{"qel-texture-bench"};
    std::filesystem::path webp, webp_lossy, png, jpeg, webp_8x;
    Files() {
        const auto big = art(1024, 1024);
        webp = dir.path() / "a.webp";
        fx::write_bytes(webp, fx::webp_bytes(big, 1024, 1024));
        webp_lossy = dir.path() / "b.webp";
        fx::write_bytes(webp_lossy, ::webp_lossy(big, 1024, 1024));
        png = dir.path() / "c.png";
        fx::write_bytes(png, fx::png_bytes(big, 1024, 1024));
        jpeg = dir.path() / "d.jpg";
        fx::write_bytes(jpeg, fx::jpeg_bytes(big, 1024, 1024));
        const auto eight = art(512, 512);
        webp_8x = dir.path() / "e.webp";
        fx::write_bytes(webp_8x, fx::webp_bytes(eight, 512, 512));
    }
};

Files& files() {
    static Files f;
    return f;
}

void decode(benchmark::State& state, const std::filesystem::path& file, std::uint32_t side, bool webp) {
    std::vector<std::uint8_t> out;
    std::uint32_t scale = 0;
    for (auto _ : state) {
        const bool ok = webp ? tx::decode_webp(file, side, side, true, out, scale)
                             : tx::decode_png_or_jpeg(file, side, side, true, out, scale);
        if (!ok) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(out.size()));
}

void BM_WebpLossless4x(benchmark::State& s) { decode(s, files().webp, 256, true); }
void BM_WebpLossy4x(benchmark::State& s) { decode(s, files().webp_lossy, 256, true); }
void BM_Png4x(benchmark::State& s) { decode(s, files().png, 256, false); }
void BM_Jpeg4x(benchmark::State& s) { decode(s, files().jpeg, 256, false); }
void BM_WebpLossless8x(benchmark::State& s) { decode(s, files().webp_8x, 64, true); }

BENCHMARK(BM_WebpLossless4x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLossy4x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png4x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg4x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebpLossless8x)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
