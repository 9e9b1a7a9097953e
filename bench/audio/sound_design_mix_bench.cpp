// The sound-design engine's mix under load: 64 voices, four ambience beds
// (one playing), torch emitters on eight boxes around the listener and the
// reverb, in 10 ms blocks at 48 kHz. Reports the real-time factor (audio
// seconds mixed per second of work) and the longest hold of the engine's
// lock (the mix holds it throughout), which bounds how long the run thread's
// poll can wait for the audio thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "runtime/audio/design/engine_state.h"

namespace qel {
namespace {

constexpr std::size_t kBlock = 480;

Rule rule(const std::string& key, std::vector<std::int32_t> clips) {
    Rule r;
    r.key = key;
    const auto slash = key.find('/');
    r.bank = key.substr(0, slash);
    r.name = key.substr(slash + 1);
    r.clips = std::move(clips);
    return r;
}

void busy_engine(SoundEngine& e) {
    std::vector<Clip> clips(1);
    clips[0].pcm.resize(48000 * 10);  // 10 s, so voices outlive the run
    for (std::size_t i = 0; i < clips[0].pcm.size(); ++i)
        clips[0].pcm[i] = static_cast<std::int16_t>((i * 37) % 2000 - 1000);
    std::vector<BedClip> bed_clips(1);
    bed_clips[0].pcm.resize(2 * 48000 * 4);
    for (std::size_t i = 0; i < bed_clips[0].pcm.size(); ++i)
        bed_clips[0].pcm[i] = static_cast<std::int16_t>((i * 13) % 1600 - 800);
    std::vector<Bed> beds(4);
    beds[0].key = -2;
    beds[1].key = 3;
    beds[2].key = 0x10000 | 0x305;
    beds[3].key = 262144 + 4;  // the torch emitter's loop
    for (Bed& b : beds) b.clips = {0};
    std::vector<Rule> rules;
    for (int i = 0; i < 16; ++i) rules.push_back(rule("BENCH/S_" + std::to_string(i), {0}));
    rules.push_back(rule("EMIT/S3_K6_R2_F30_V8_M0_P0_W1_N4", {}));
    for (int b = 0; b < 8; ++b) {
        const int x = (b % 4) * 4 - 6, z = (b / 4) * 6 - 3;
        rules.push_back(rule("EMITBOX/S3_K6_" + std::to_string(x) + "_0_" + std::to_string(z) + "_" +
                                 std::to_string(x + 1) + "_1_" + std::to_string(z + 1) + "_N" + std::to_string(b + 1),
                             {}));
    }
    e.impl().install(std::move(clips), std::move(rules), std::move(bed_clips), std::move(beds), 1.0f);
    e.impl().stats.ambience_realm = 3;
    e.impl().stats.ambience_level = 0x305;
    // 64 voices: four per rule, at positions around the listener.
    for (int k = 0; k < 64; ++k) {
        const float pos[3] = {static_cast<float>(k % 8) - 4.0f, 0.0f, static_cast<float>(k / 8) - 4.0f};
        e.trigger("BENCH", "S_" + std::to_string(k % 16), pos, 0, static_cast<float>(k));
    }
}

void BM_SoundDesignMix(benchmark::State& state) {
    SoundEngine e;
    busy_engine(e);
    std::vector<float> out(2 * kBlock);
    for (int i = 0; i < 20; ++i) e.mix(out.data(), kBlock, 48000.0);  // emitters chosen, beds in
    double longest_us = 0.0, total_s = 0.0;
    std::size_t blocks = 0;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        const auto t0 = std::chrono::steady_clock::now();
        e.mix(out.data(), kBlock, 48000.0);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        longest_us = std::max(longest_us, s * 1e6);
        total_s += s;
        ++blocks;
        benchmark::DoNotOptimize(out.data());
    }
    const SoundEngineStats st = e.stats();
    state.counters["voices"] = st.voices;
    state.counters["emitters"] = st.emitters;
    state.counters["beds"] = st.beds;
    state.counters["realtime_factor"] = total_s > 0 ? blocks * (kBlock / 48000.0) / total_s : 0.0;
    state.counters["longest_lock_us"] = longest_us;
}
BENCHMARK(BM_SoundDesignMix)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qel

BENCHMARK_MAIN();
