// Waiting in a test for what another thread or process must do sooner or
// later. The bound only turns a hang into a failure: it is generous, so a
// loaded machine never meets it, and no test reads how long a wait took.
// Time-dependent behaviour is tested on an injected clock instead.
#pragma once

#include <chrono>
#include <thread>

namespace qel::test {

inline constexpr std::chrono::seconds kEventualBound{120};

// Calls `done` every `poll` until it answers true; false when it still
// answers false after `bound`.
template <typename Done>
bool eventually(Done&& done, std::chrono::milliseconds poll = std::chrono::milliseconds(2),
                std::chrono::steady_clock::duration bound = kEventualBound) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) return done();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace qel::test
