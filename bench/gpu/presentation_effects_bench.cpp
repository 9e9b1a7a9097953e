// The SDL renderer presenter's CPU effects on one 1920 by 1080 picture of a
// game-like frame (smooth gradients, hard-edged shapes, fine texture noise)
// with every effect on: FXAA (normal and high), sharpening, gamma and
// scanlines; and each pass alone. The target is one frame well under 16 ms
// on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/gpu/post/presentation_effects.h"
#include "runtime/settings/pc_settings.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

std::vector<std::uint8_t> game_frame() {
    std::vector<std::uint8_t> b(std::size_t(kWidth) * kHeight * 4);
    std::uint32_t seed = 7;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 29);  // 0..7: texture grain below the edge threshold
            const bool shape = ((x / 90 + y / 70) % 5 == 0) || ((x - 960) * (x - 960) + (y - 540) * (y - 540) <
                                                                 200 * 200 && (x + y) % 160 < 100);
            std::uint8_t* p = &b[(std::size_t(y) * kWidth + x) * 4];
            p[0] = std::uint8_t(shape ? 210 + noise : 40 + x * 120 / kWidth + noise);
            p[1] = std::uint8_t(shape ? 180 - noise : 60 + y * 100 / kHeight + noise);
            p[2] = std::uint8_t(shape ? 60 : 140 + noise);
            p[3] = 255;
        }
    return b;
}

void run(benchmark::State& state, const qel::PcSettings& s) {
    const std::vector<std::uint8_t> frame = game_frame();
    qel::PresentationEffects effects;
    for (auto _ : state) benchmark::DoNotOptimize(effects.process(frame.data(), kWidth, kHeight, 4 * kWidth, s));
}

qel::PcSettings settings(const char* aa, float sharpness, float gamma, float scanlines) {
    qel::PcSettings s;
    s.anti_aliasing = aa;
    s.sharpness = sharpness;
    s.gamma = gamma;
    s.scanline_strength = scanlines;
    return s;
}

void EveryEffect(benchmark::State& state) { run(state, settings("fxaa", 0.5f, 1.2f, 0.3f)); }
void EveryEffectHighFxaa(benchmark::State& state) { run(state, settings("fxaa_high", 0.5f, 1.2f, 0.3f)); }
void FxaaAlone(benchmark::State& state) { run(state, settings("fxaa", 0.0f, 1.0f, 0.0f)); }
void SharpenAlone(benchmark::State& state) { run(state, settings("off", 0.5f, 1.0f, 0.0f)); }
void GammaAndScanlines(benchmark::State& state) { run(state, settings("off", 0.0f, 1.2f, 0.3f)); }

BENCHMARK(EveryEffect)->Unit(benchmark::kMillisecond);
BENCHMARK(EveryEffectHighFxaa)->Unit(benchmark::kMillisecond);
BENCHMARK(FxaaAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(SharpenAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(GammaAndScanlines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
