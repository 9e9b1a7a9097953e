// A stand-in for everything the front end model reads: a clock the test
// steps, picture counters it sets, the attract curtain's level, busy join
// seats, and the sounds and lines the model gives off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "front_end_model.h"

namespace qel::front_end::test {

struct World : Surroundings {
    double t = 100;  // steady seconds
    PictureCounters pic;
    std::uint64_t requests = 0;
    std::uint64_t ready_ticket = 0;
    double attract = 0;
    bool busy = false;
    std::vector<int> sounds;
    std::vector<std::string> lines;

    double now() const override { return t; }
    PictureCounters picture() const override { return pic; }
    std::uint64_t request_hold() override { return ++requests; }
    std::uint64_t hold_ready() const override { return ready_ticket; }
    double attract_level() const override { return attract; }
    bool seats_busy() const override { return busy; }
    double ui_time() const override { return t; }
    void play(int sound) override { sounds.push_back(sound); }
    void print(const std::string& line) override { lines.push_back(line); }

    std::int64_t now_ns() const { return static_cast<std::int64_t>(t * 1e9); }
};

// Brings a fresh model through start-up to a title whose curtain is clear:
// the game reports ready, the gate gives up on the scene after 3 s, the
// first reveal fades, and the clock moves on past any slow-motion fade.
inline void reveal_title(World& w, Model& m) {
    m.show_title();
    m.set_game_ready(false);
    w.t += 0.5;
    m.set_game_ready(true);
    w.t += 3.5;
    m.set_game_ready(true);
    w.t += 10;
}

}  // namespace qel::front_end::test
