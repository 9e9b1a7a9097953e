// The sound-design engine's mix under load: 64 voices, four ambience beds
// (one playing), torch emitters on eight boxes around the listener and the
// reverb, in 10 ms blocks at 48 kHz, while a run thread polls the engine as
// the board audio route does (guest RAM update, a sound request, statistics
// and the suppression set, once a millisecond). Reports the real-time factor
// of the mix (audio seconds mixed per second of mixing work) and the longest
// wait for the engine's lock that the run thread saw (it takes the bare lock
// once a poll, so the wait samples the mixer's hold at random moments), and
// the longest and 99th-percentile time of its engine calls, which include
// that wait, their own work and any preemption of the run thread.
//
// Argument: 0 voices at their clips' own rate (whole-frame steps); 1 voices
// with a pitch spread, so every frame interpolates between samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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

void busy_engine(SoundEngine& e, float pitch_var) {
    std::vector<Clip> clips(1);
    clips[0].pcm.resize(48000 * 60);  // a minute, so voices outlive the run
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
    for (int i = 0; i < 16; ++i) {
        rules.push_back(rule("BENCH/S_" + std::to_string(i), {0}));
        rules.back().pitch_var = pitch_var;
    }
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

// Guest RAM of a game in play in realm 3, level 0x305, camera 0 at the origin.
std::vector<unsigned char> in_play_ram() {
    std::vector<unsigned char> ram(8u << 20, 0);
    auto put = [&](std::uint32_t addr, std::uint32_t v) { std::memcpy(&ram[addr & 0x1FFFFFFF], &v, 4); };
    put(0x8021CC00u, 0x400F);  // game state: in play
    put(0x8021CE90u, 3);       // realm
    put(0x8021CBE8u, 0x305);   // level
    return ram;
}

// The run thread's side: one poll a millisecond, each engine call timed.
class RunThread {
public:
    explicit RunThread(SoundEngine& e) : engine_(e), ram_(in_play_ram()), thread_([this] { loop(); }) {}
    ~RunThread() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Longest and 99th-percentile call, and the longest bare wait for the
    // engine's lock, in microseconds.
    void report(double& longest, double& p99, double& longest_wait) {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        std::sort(calls_.begin(), calls_.end());
        longest = calls_.empty() ? 0.0 : calls_.back();
        p99 = calls_.empty() ? 0.0 : calls_[calls_.size() * 99 / 100];
        longest_wait = waits_.empty() ? 0.0 : *std::max_element(waits_.begin(), waits_.end());
    }

private:
    template <class F>
    static void timed(std::vector<double>& into, F&& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        into.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    template <class F>
    void timed(F&& f) {
        timed(calls_, f);
    }
    void loop() {
        // The game's run thread runs above normal priority (nice -5) where allowed.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -5);
        float t = 100.0f;
        for (unsigned k = 0; !stop_; ++k, t += 0.001f) {
            const float pos[3] = {static_cast<float>(k % 8) - 4.0f, 0.0f, static_cast<float>((k / 8) % 8) - 4.0f};
            const std::string name = "S_" + std::to_string(k % 16);
            timed([&] { engine_.update(ram_.data(), ram_.size()); });
            timed([&] { engine_.trigger("BENCH", name, pos, 0, t); });
            timed([&] { benchmark::DoNotOptimize(engine_.stats()); });
            timed([&] { benchmark::DoNotOptimize(engine_.suppression_set()); });
            timed(waits_, [&] { std::lock_guard lock(engine_.impl().mutex); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    SoundEngine& engine_;
    std::vector<unsigned char> ram_;
    std::vector<double> calls_, waits_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_SoundDesignMix(benchmark::State& state) {
    SoundEngine e;
    busy_engine(e, state.range(0) ? 0.1f : 0.0f);
    std::vector<float> out(2 * kBlock);
    for (int i = 0; i < 20; ++i) e.mix(out.data(), kBlock, 48000.0);  // emitters chosen, beds in
    double total_s = 0.0;
    std::size_t blocks = 0;
    // The engine's audio callback runs at SDL's raised audio-thread priority.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -10);
    RunThread run(e);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        const auto t0 = std::chrono::steady_clock::now();
        e.mix(out.data(), kBlock, 48000.0);
        total_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++blocks;
        benchmark::DoNotOptimize(out.data());
    }
    double longest_us = 0.0, p99_us = 0.0, wait_us = 0.0;
    run.report(longest_us, p99_us, wait_us);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 0);
    const SoundEngineStats st = e.stats();
    state.counters["voices"] = st.voices;
    state.counters["emitters"] = st.emitters;
    state.counters["beds"] = st.beds;
    state.counters["realtime_factor"] = total_s > 0 ? blocks * (kBlock / 48000.0) / total_s : 0.0;
    state.counters["longest_lock_us"] = wait_us;
    state.counters["longest_call_us"] = longest_us;
    state.counters["p99_call_us"] = p99_us;
}
BENCHMARK(BM_SoundDesignMix)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qel

BENCHMARK_MAIN();
