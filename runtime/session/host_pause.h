// qel::HostPause: the gate through which the main thread holds the run thread
// while a menu or host screen owns the game. The main thread sets `hold` or
// `quit`; the run thread passes the gate at every slice boundary and at every
// step of its pacing sleep.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "runtime/session/pacing_clock.h"

namespace qel {

class HostPause {
public:
    // `clock` measures the time held (the steady clock unless a test gives one).
    explicit HostPause(PacingClock& clock = steady_pacing_clock()) : clock_(clock) {}

    // Main thread: hold or release the game; notifies every waiter.
    void set_hold(bool hold);
    // Main thread: the program is closing. Stays set and releases every wait.
    void request_quit();

    bool held() const;
    bool quit_requested() const;

    // Run thread: blocks while the game is held and not quitting. Calls
    // on_pause(true) before blocking and on_pause(false) after (an empty
    // callable throws std::bad_function_call). Returns the nanoseconds it held
    // the caller, 0 when it did not hold.
    std::int64_t wait(const std::function<void(bool)>& on_pause);

private:
    PacingClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool hold_ = false;
    bool quit_ = false;
};

}  // namespace qel
