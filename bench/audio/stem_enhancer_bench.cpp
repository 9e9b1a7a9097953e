// The stem enhancer and its resampler per 20 ms stereo block of the board
// (625 frames at 31,250 Hz, 960 at 48 kHz), with the AVX2 kernels and with
// the portable loop side by side (argument 1: AVX2, 0: portable). The goal
// for all stems of one block with every enhancement on is 2 % of one core,
// 400 us.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runtime/audio/enhance/audio_enhancer.h"
#include "runtime/audio/enhance/stem_resampler.h"

namespace qel {
namespace {

constexpr std::uint64_t kFrames = 625;
constexpr double kSource = 31250.0, kDevice = 48000.0;

std::vector<float> block(double hz, float level, std::size_t start) {
    std::vector<float> b(2 * kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        const double s = std::sin(2.0 * 3.141592653589793 * hz * static_cast<double>(start + i) / kSource);
        b[2 * i] = static_cast<float>(level * s);
        b[2 * i + 1] = static_cast<float>(-0.7 * level * s);
    }
    return b;
}

// Chooses the kernel for the run; false (and the run skipped) when AVX2 is
// asked for on a processor without it.
bool choose_kernel(benchmark::State& state) {
    const bool avx2 = state.range(0) != 0;
    if (avx2 && !stemdsp::resampler_has_avx2()) {
        state.SkipWithError("this processor has no AVX2");
        return false;
    }
    stemdsp::set_fir_portable(!avx2);
    state.SetLabel(avx2 ? "avx2" : "portable");
    return true;
}

void BM_StemResamplerOneStream(benchmark::State& state) {
    if (!choose_kernel(state)) return;
    stemdsp::Resampler r;
    const auto in = block(440.0, 0.5f, 0);
    std::vector<float> l, rr;
    for (auto _ : state) {
        l.clear();
        rr.clear();
        r.process(in.data(), kFrames, kSource, kDevice, l, rr);
        benchmark::DoNotOptimize(l.data());
    }
    stemdsp::set_fir_portable(false);
}
BENCHMARK(BM_StemResamplerOneStream)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_StemResamplerThreeAligned(benchmark::State& state) {
    if (!choose_kernel(state)) return;
    stemdsp::Resampler a, b, c;
    stemdsp::Resampler* streams[3] = {&a, &b, &c};
    const auto x = block(440.0, 0.5f, 0), y = block(880.0, 0.3f, 0), z = block(2200.0, 0.2f, 0);
    const float* src[3] = {x.data(), y.data(), z.data()};
    std::vector<float> out[6];
    std::vector<float>* outs[6] = {&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]};
    for (auto _ : state) {
        for (auto& o : out) o.clear();
        stemdsp::process_aligned(streams, src, 3, kFrames, kSource, kDevice, outs);
        benchmark::DoNotOptimize(out[0].data());
    }
    stemdsp::set_fir_portable(false);
}
BENCHMARK(BM_StemResamplerThreeAligned)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Every enhancement on: both stems, ducking under the narrator, night
// dynamics, the realm's room and 7.1 output with dither.
void BM_StemEnhancerAllStems(benchmark::State& state) {
    if (!choose_kernel(state)) return;
    AudioEnhancer e;
    AudioEnhanceOptions o;
    o.resampler = AudioResampler::high_quality;
    o.dynamics = AudioDynamics::night;
    o.spatial = AudioSpatial::surround_7_1;
    o.reverb = AudioReverb::realm;
    o.music = true;
    o.voice = true;
    o.ducking = true;
    e.configure(o, 48000, 8, 16);
    const auto effects = block(1300.0, 0.2f, 0), music = block(220.0, 0.3f, 0), voice = block(3000.0, 0.1f, 0);
    std::vector<float> mix(effects.size());
    for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = effects[i] + music[i] + voice[i];
    const AudioEnhanceInputs inputs{1, 1, 3};
    std::vector<float> out;
    for (auto _ : state) {
        out.clear();
        e.process_stems(mix.data(), music.data(), voice.data(), kFrames, kSource, 3.0f, inputs, out);
        benchmark::DoNotOptimize(out.data());
    }
    stemdsp::set_fir_portable(false);
}
BENCHMARK(BM_StemEnhancerAllStems)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The plainest enhanced block: the high-quality resampler alone, stereo.
void BM_StemEnhancerResamplerOnly(benchmark::State& state) {
    if (!choose_kernel(state)) return;
    AudioEnhancer e;
    AudioEnhanceOptions o;
    o.resampler = AudioResampler::high_quality;
    e.configure(o, 48000, 2, 0);
    const auto mix = block(440.0, 0.5f, 0);
    std::vector<float> out;
    for (auto _ : state) {
        out.clear();
        e.process_stems(mix.data(), nullptr, nullptr, kFrames, kSource, 0.0f, AudioEnhanceInputs{}, out);
        benchmark::DoNotOptimize(out.data());
    }
    stemdsp::set_fir_portable(false);
}
BENCHMARK(BM_StemEnhancerResamplerOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qel

BENCHMARK_MAIN();
