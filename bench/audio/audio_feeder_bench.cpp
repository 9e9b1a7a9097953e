// Host audio costs per board block: the feeder's step (queue control and the
// stream put) with the device pulling the block back out through the
// resampler, the plain conversion with boost and limiter, and the combat
// voices with every voice sounding.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runtime/audio/output/audio_output_path.h"
#include "runtime/audio/host_pcm_output.h"

namespace qel {
namespace {

// A device that opens at 48 kHz stereo and is pulled by the benchmark.
class BenchDevice final : public AudioDeviceApi {
public:
    std::vector<std::string> playback_devices() override { return {}; }
    std::uint32_t open(const char*, const AudioDeviceSpec& want, AudioDeviceSpec& have, AudioDeviceCallback cb,
                       void* user) override {
        have = want;
        have.rate = 48000;
        callback_ = cb;
        user_ = user;
        return 1;
    }
    void close(std::uint32_t) override {}
    void pause(std::uint32_t, bool) override {}
    bool connected(std::uint32_t) override { return true; }
    std::string error() override { return {}; }
    void pull(std::vector<float>& out, int frames) {
        out.resize(static_cast<std::size_t>(frames) * 2);
        callback_(user_, out.data(), frames);
    }

private:
    AudioDeviceCallback callback_ = nullptr;
    void* user_ = nullptr;
};

std::vector<float> tone_block(std::size_t frames) {
    std::vector<float> block(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) block[2 * i] = block[2 * i + 1] = 0.5f * std::sin(0.07f * i);
    return block;
}

// One 20 ms board block at 31,250 Hz fed and played at 48 kHz.
void BM_FeedAndPlayBlock(benchmark::State& state) {
    BenchDevice device;
    AudioOutputOptions options;
    options.api = &device;
    options.legacy_cushion = false;
    options.trace_path = std::string();
    AudioOutputPath path(options);
    path.set_game_fade(1.0f);
    const std::vector<float> block = tone_block(625);
    std::vector<float> out;
    path.feed_audio(block.data(), 625, 31250, 1.0f, 2);  // opens; 110 ms cushion
    for (auto _ : state) {
        path.feed_audio(block.data(), 625, 31250, 1.0f, 2);
        device.pull(out, 960);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 625);
}
BENCHMARK(BM_FeedAndPlayBlock);

void BM_PlainConversionWithLimiter(benchmark::State& state) {
    HostPcmOutput output(6.0f);
    std::vector<std::int16_t> pcm(2 * 625);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(30000 * std::sin(0.05 * i));
    for (auto _ : state) {
        std::vector<float> block = output.to_stereo(pcm.data(), 625, 31250.0);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * 625);
}
BENCHMARK(BM_PlainConversionWithLimiter);

void BM_CombatVoicesAllSounding(benchmark::State& state) {
    std::vector<float> block(2 * 625, 0.0f);
    for (auto _ : state) {
        CombatVoices voices;
        voices.mix(block, 31250.0, 0xFFF);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * 625);
}
BENCHMARK(BM_CombatVoicesAllSounding);

}  // namespace
}  // namespace qel

BENCHMARK_MAIN();
