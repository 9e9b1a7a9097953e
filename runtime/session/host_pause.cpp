// The host pause gate between the main thread and the run thread.
#include "runtime/session/host_pause.h"

namespace qel {

void HostPause::set_hold(bool hold) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hold_ = hold;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    wake_.notify_all();
}

void HostPause::request_quit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

bool HostPause::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hold_;
}

bool HostPause::quit_requested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return quit_;
}

std::int64_t HostPause::wait(const std::function<void(bool)>& on_pause) {
    std::int64_t t0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A quit outranks a hold, so a closing program does not block here.
        if (!hold_ || quit_) return 0;
        t0 = clock_.now_ns();
    }
    // Runs without the mutex, so the callback may use this object. A release during it is not
    // lost, because the wait tests its condition before sleeping.
    on_pause(true);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !hold_ || quit_; });
    }
    on_pause(false);
    return clock_.now_ns() - t0;
}

}  // namespace qel
