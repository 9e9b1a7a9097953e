// Test doubles of the play session: a fake steady clock that records every
// sleep, and a platform whose answers the test sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/session/pacing_clock.h"
#include "runtime/session/session_platform.h"

namespace qel::test {

// Replaces real time and the real platform, so a session can be tested without waiting. Time moves
// only when code sleeps on the clock or a test changes it. The backend answers from public fields
// a test sets beforehand, and keeps counters and lists of calls for it to check afterwards.
class FakeClock : public PacingClock {
public:
    std::int64_t now_ns() override { return now.load(); }
    void sleep_ns(std::int64_t ns) override {
        sleeps.push_back(ns);
        now += ns;
    }
    void advance(std::int64_t ns) { now += ns; }
    // Leaves out time added by advance(): sleeping 5 and advancing 3 moves now by 8 but gives 5
    // here.
    std::int64_t slept() const {
        std::int64_t total = 0;
        for (std::int64_t s : sleeps) total += s;
        return total;
    }

    std::atomic<std::int64_t> now{1000000000};
    // Not atomic like now, so sleeping on one thread while another calls slept() needs outside
    // synchronisation.
    std::vector<std::int64_t> sleeps;
};

class FakeBackend : public SessionPlatform {
public:
    bool multiplayer_synchronizing() override {
        // Counts down: set to 2, the calls answer true, true, then false.
        if (synchronizing_calls > 0) {
            --synchronizing_calls;
            return true;
        }
        return false;
    }
    bool multiplayer_active() override { return active; }
    bool multiplayer_launched() override { return launched; }
    std::int64_t multiplayer_take_clock_nudge_us() override {
        // A nudge is handed out once; later calls return 0 until a test sets another.
        std::int64_t n = nudge_us;
        nudge_us = 0;
        return n;
    }
    void multiplayer_checkpoint_work(const std::function<std::vector<std::uint8_t>*()>& producer,
                                     const std::function<void(const std::vector<std::uint8_t>&)>& consumer) override {
        // A round counts even without a hook; calling an empty std::function would throw.
        ++checkpoint_rounds;
        if (checkpoint_work) checkpoint_work(producer, consumer);
    }
    void set_simulation_cycles(std::uint64_t cycles) override { simulation_cycles = cycles; }
    void set_game_status(std::uint32_t status) override { statuses.push_back(status); }
    void set_audio_reserve_ms(int ms) override { reserves.push_back(ms); }
    double audio_queue_ms() override {
        ++queue_reads;
        return queue_ms;
    }
    void set_audio_paused(bool paused) override {
        // Recorded before the hook runs, so the hook finds the new state last in the list.
        audio_paused.push_back(paused);
        if (on_audio_paused) on_audio_paused(paused);
    }

    int synchronizing_calls = 0;
    bool active = false;
    bool launched = false;
    std::int64_t nudge_us = 0;
    int checkpoint_rounds = 0;
    std::function<void(const std::function<std::vector<std::uint8_t>*()>&,
                       const std::function<void(const std::vector<std::uint8_t>&)>&)>
        checkpoint_work;
    std::uint64_t simulation_cycles = 0;
    std::vector<std::uint32_t> statuses;
    std::vector<int> reserves;
    double queue_ms = -1.0;
    int queue_reads = 0;
    std::vector<bool> audio_paused;
    std::function<void(bool)> on_audio_paused;
};

}  // namespace qel::test
