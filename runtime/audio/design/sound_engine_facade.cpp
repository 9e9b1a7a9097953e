// The sound-design engine's host: loader thread, swap-in, poll, mix and stats.
#include "runtime/audio/design/sound_engine_facade.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "runtime/audio/design/engine_state.h"
#include "runtime/audio/design/world/scene_audio_hints.h"
#include "runtime/audio/design/sound_design_env.h"
#include "runtime/audio/design/world/world_sound_sources.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel {
namespace {

// Keeps one engine for the process and links it to the polling and mixing callers. The poll
// notices a changed path and starts a loader thread, which leaves its engine in `pending` for a
// later poll to swap in. `loading` names the path in progress and `loaded` the last one that was
// swapped in or failed. Callers copy the shared pointer under the host mutex and run the engine
// after releasing it, so a swap cannot free an engine in use.
struct HostEngine {
    std::mutex mutex;
    std::string path, loading, loaded;
    std::shared_ptr<SoundEngine> engine, pending;
    std::thread loader;
    double start_delay = 0.0;
    OutputPathGuard const* guard = nullptr;
    // Statistics file.
    bool stats_checked = false;
    std::FILE* stats_file = nullptr;
    std::uint64_t polls = 0;

    // A std::thread destroyed while joinable ends the process, so the loader is joined first.
    ~HostEngine() {
        if (loader.joinable()) loader.join();
        if (stats_file) std::fclose(stats_file);
    }
};

HostEngine& host() {
    // process-wide: the process's one sound engine, fed by the board's sound callbacks
    static HostEngine h;
    return h;
}

struct Suppression {
    std::mutex mutex;
    SuppressionPublisher publish;
    std::function<SuppressionCounters()> counters;
};
Suppression& suppression() {
    // process-wide: the suppression counters the process's one sound engine reports
    static Suppression s;
    return s;
}

// The callback runs with the suppression mutex held, so it must not call
// set_suppression_publisher. It must not take the host mutex either, because write_stats locks the
// two in the order host, then suppression.
void publish_suppression(bool armed, std::array<std::uint64_t, 64> const& words) {
    Suppression& s = suppression();
    std::lock_guard lock(s.mutex);
    if (s.publish) s.publish(armed, words);
}

// The loader thread's body: a fresh engine, its messages, the hand-over.
void load_body(HostEngine& h, std::string path) {
    // Building and loading run without the host mutex, so polls and mixes go on during a long
    // load.
    auto engine = std::make_shared<SoundEngine>();
    std::string error;
    std::vector<std::string> warnings;
    auto t0 = std::chrono::steady_clock::now();
    bool ok = engine->load_map(path, error, &warnings);
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    for (std::string const& w : warnings) std::fprintf(stderr, "sound map: %s\n", w.c_str());
    if (ok) {
        SoundEngineStats s = engine->stats();
        std::fprintf(stderr, "sound map: %u rules, %u clips (%.0f MB) from %s in %.0f ms\n", s.rules, s.clips,
                     static_cast<double>(s.clip_bytes) / 1048576.0, path.c_str(), ms);
    } else {
        std::fprintf(stderr, "sound map: %s (sound design off)\n", error.c_str());
    }
    std::lock_guard lock(h.mutex);
    if (h.loading != path) return;
    if (ok) {
        // `loading` stays set until a poll takes the engine, which keeps a second load from
        // starting in between.
        h.pending = std::move(engine);
    } else {
        // Recording the failed path as loaded stops the poll from retrying it each time; only a
        // different path starts another load.
        h.loaded = path;
        h.loading.clear();
    }
}

// Starts the loader thread; a thread that cannot start fails the load with
// its reason instead of ending the process. Called with the host mutex held.
void start_load(HostEngine& h, std::string const& path) {
    try {
        // std::thread copies its arguments, so the host goes in through std::ref while the path is
        // copied for the thread's own use. The new thread can finish its hand-over only after the
        // caller releases the host mutex.
        h.loader = std::thread(load_body, std::ref(h), path);
    } catch (std::system_error const& e) {
        std::fprintf(stderr, "sound map: cannot start the loader thread for %s: %s (sound design off)\n",
                     path.c_str(), e.what());
        h.loaded = path;
        h.loading.clear();
    }
}

void write_stats(HostEngine& h, SoundEngineStats const& s) {
    // The variable is read and the file opened once; a failed open is not tried again.
    if (!h.stats_checked) {
        h.stats_checked = true;
        std::string file = read_sound_design_env().engine_stats;
        if (!file.empty()) {
            h.stats_file = open_diagnostic_output(file, "sound engine statistics", OutputMode::replace, h.guard);
        }
    }
    if (!h.stats_file) return;
    // Polls are counted only while the file is open, and one line is written at each multiple of
    // 1000.
    if (++h.polls % 1000 != 0) return;
    SuppressionCounters c;
    {
        Suppression& sup = suppression();
        std::lock_guard lock(sup.mutex);
        // Runs with both the host and the suppression mutex held, so the counters callback must
        // not call back into functions that lock either.
        if (sup.counters) c = sup.counters();
    }
    std::fprintf(h.stats_file,
                 "polls %u rules %u clips %u clip_mb %.1f events %llu matched %llu started %llu retrigger_skips %llu "
                 "chance_skips %llu stolen %llu voices %u armed %d suppressed_indices %u qsn_plays %llu "
                 "qsn_suppressed %llu qsn_unsynced %llu beds %u ambience_realm %d ambience_level 0x%X boss_cues %llu "
                 "emitter_rules %u emitters %u emitter_shots %llu\n",
                 static_cast<unsigned>(h.polls), s.rules, s.clips, static_cast<double>(s.clip_bytes) / 1048576.0,
                 static_cast<unsigned long long>(s.events), static_cast<unsigned long long>(s.matched),
                 static_cast<unsigned long long>(s.started), static_cast<unsigned long long>(s.retrigger_skips),
                 static_cast<unsigned long long>(s.chance_skips), static_cast<unsigned long long>(s.stolen), s.voices,
                 s.armed ? 1 : 0, s.suppressed_indices, static_cast<unsigned long long>(c.plays),
                 static_cast<unsigned long long>(c.suppressed), static_cast<unsigned long long>(c.unsynced), s.beds,
                 s.ambience_realm, s.ambience_level, static_cast<unsigned long long>(s.boss_cues), s.emitter_rules,
                 s.emitters, static_cast<unsigned long long>(s.emitter_shots));
    std::fflush(h.stats_file);
}

}  // namespace

void set_suppression_publisher(SuppressionPublisher publish, std::function<SuppressionCounters()> counters) {
    Suppression& s = suppression();
    std::lock_guard lock(s.mutex);
    s.publish = std::move(publish);
    s.counters = std::move(counters);
}

// Only records the path; the next poll acts on it. A nonempty QEL_SOUND_MAP replaces it at each
// poll.
void sound_engine_configure(std::string const& path) {
    HostEngine& h = host();
    std::lock_guard lock(h.mutex);
    h.path = path;
}

// The guard is borrowed and must outlive its use here. An engine receives it at swap-in, so one
// that is already running keeps the guard it was given.
void sound_engine_set_output_guard(OutputPathGuard const* guard) {
    HostEngine& h = host();
    {
        std::lock_guard lock(h.mutex);
        h.guard = guard;
    }
    sound_events_set_output_guard(guard);
}

void sound_engine_poll(unsigned char const* ram, std::size_t len) {
    HostEngine& h = host();
    SoundDesignEnv env = read_sound_design_env();
    std::shared_ptr<SoundEngine> engine;
    std::vector<std::shared_ptr<SoundEngine>> dropped;  // released outside the lock
    std::thread finished;
    bool cleared = false;
    {
        std::lock_guard lock(h.mutex);
        if (!env.sound_map.empty() && env.sound_map != h.path) h.path = env.sound_map;
        if (h.pending) {
            // The old engine is moved out so that its destruction does not hold up the mixer,
            // which needs the host mutex.
            dropped.push_back(std::move(h.engine));
            h.engine = std::move(h.pending);
            h.engine->impl().boss_cue_log = env.boss_cue_log;
            h.engine->impl().guard = h.guard;
            h.loaded = h.loading;
            h.loading.clear();
            std::weak_ptr<SoundEngine> weak = h.engine;
            // The weak pointer keeps the sink from holding a replaced engine alive. Setting the
            // sink locks the event log while the host mutex is held, so a sink must never take the
            // host mutex.
            set_sound_event_sink([weak](SoundEvent const& ev) {
                if (auto e = weak.lock()) e->event(ev);
            });
        }
        // A path changed during a load waits for that load to end. Its engine is then swapped in
        // above and dropped here in the same poll, before the new load starts.
        if (h.loading.empty() && h.path != h.loaded) {
            if (!h.loaded.empty() || h.engine) {
                dropped.push_back(std::move(h.engine));
                h.engine.reset();
                h.loaded.clear();
                set_sound_event_sink({});
                cleared = true;
            }
            // Assigning to a joinable std::thread ends the process, so the old one is moved out.
            // It is joined after the unlock because the loader itself locks the host mutex.
            if (h.loader.joinable()) finished = std::move(h.loader);
            if (!h.path.empty()) {
                // Must be set before the thread starts, since load_body keeps its result only if
                // `loading` matches its path.
                h.loading = h.path;
                start_load(h, h.path);
            }
        }
        engine = h.engine;
    }
    // Publishes a disarmed, empty set, so the words of the dropped engine do not stay in force.
    if (cleared) publish_suppression(false, {});
    if (finished.joinable()) finished.join();
    dropped.clear();
    hd_gore_audio_active.store(engine != nullptr, std::memory_order_relaxed);
    if (!engine) {
        // Cues taken while no engine exists are discarded, not kept for a later one.
        take_gore_cues();
        return;
    }
    double delay;
    {
        std::lock_guard lock(h.mutex);
        delay = h.start_delay;
    }
    // Passed on at each poll, so a newly swapped-in engine gets the delay too; the engine limits
    // it to 0 to 0.5 seconds.
    engine->set_start_delay(delay);
    engine->update(ram, len);
    for (PendingGoreCue const& cue : take_gore_cues()) engine->trigger("GORE", cue.name, cue.pos, 0, cue.time);
    SoundEngineStats stats = engine->stats();
    std::array<std::uint64_t, 64> words{};
    {
        std::lock_guard lock(engine->impl().mutex);
        words = engine->impl().suppression;
    }
    publish_suppression(stats.armed, words);
    std::lock_guard lock(h.mutex);
    write_stats(h, stats);
}

// The local copy keeps the engine alive for the whole block even if a poll drops it meanwhile.
// With no engine, `out` is left unchanged.
void sound_engine_mix(float* out, std::size_t frames, double rate) {
    std::shared_ptr<SoundEngine> engine;
    {
        HostEngine& h = host();
        std::lock_guard lock(h.mutex);
        engine = h.engine;
    }
    if (engine) engine->mix(out, frames, rate);
}

// The gain is shared by the process and outlasts engine swaps; 50 percent gives 0.5^1.45, about
// 0.366.
float sound_engine_set_ambience_volume(float percent) {
    float gain = std::pow(std::clamp(percent, 0.0f, 100.0f) / 100.0f, 1.45f);
    g_ambience_gain.store(gain, std::memory_order_relaxed);
    return gain;
}

void sound_engine_set_start_delay(double seconds) {
    HostEngine& h = host();
    std::lock_guard lock(h.mutex);
    h.start_delay = seconds;
}

// Stays false during a load, until a poll has swapped the engine in.
bool sound_engine_active() {
    HostEngine& h = host();
    std::lock_guard lock(h.mutex);
    return h.engine != nullptr;
}

SoundEngineStats host_sound_engine_stats() {
    std::shared_ptr<SoundEngine> engine;
    {
        HostEngine& h = host();
        std::lock_guard lock(h.mutex);
        engine = h.engine;
    }
    if (engine) return engine->stats();
    SoundEngineStats s;
    // Without an engine the level reads 0, not the all-ones default, while the realm stays -1.
    s.ambience_level = 0;
    return s;
}

void sound_engine_shutdown() {
    HostEngine& h = host();
    std::thread loader;
    std::shared_ptr<SoundEngine> engine;
    {
        std::lock_guard lock(h.mutex);
        // Joined without the host mutex, because load_body needs it to hand over. State is cleared
        // only after the join, so an engine that arrives late is dropped through `pending`.
        loader = std::move(h.loader);
    }
    if (loader.joinable()) loader.join();
    {
        std::lock_guard lock(h.mutex);
        engine = std::move(h.engine);
        h.pending.reset();
        // With all three paths empty, a later poll starts nothing unless a path is configured
        // again or set in the environment.
        h.path.clear();
        h.loading.clear();
        h.loaded.clear();
    }
    set_sound_event_sink({});
    hd_gore_audio_active.store(false, std::memory_order_relaxed);
}

}  // namespace qel
