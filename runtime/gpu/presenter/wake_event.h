// Auto-reset wake event: one signal wakes one wait (or the next one, when
// nobody waits yet), after the Win32 auto-reset event the present thread
// sleeps on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qel::gpu {

class WakeEvent {
public:
    void signal();
    // True when signalled within `timeout`; the signal is consumed.
    bool wait_for(std::chrono::milliseconds timeout);
    // Consumes a pending signal without waiting; true when there was one.
    bool try_take();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

}  // namespace qel::gpu
