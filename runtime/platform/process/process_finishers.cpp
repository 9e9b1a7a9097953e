/*
 * Keeps a fixed table of callbacks and runs them last-added first, from atexit or from a direct
 * call, whichever comes first. The begun flag lets one caller through, and the mutex guards the
 * table and its count.
 */
#include "runtime/platform/process/process_finishers.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace qel {
namespace {

constexpr std::size_t kMaxFinishers = 32;

struct Finishers {
    std::mutex mutex;
    std::array<void (*)(), kMaxFinishers> list{};
    std::size_t count = 0;
    std::atomic<bool> begun{false};
};

Finishers& finishers() {
    // process-wide: the finishers the process's end runs
    static Finishers* const f = new Finishers;  // never destroyed: used at exit
    return *f;
}

}  // namespace

void at_process_end(void (*finish)()) noexcept {
    Finishers& f = finishers();
    bool first = false;
    {
        std::lock_guard lock(f.mutex);
        if (f.count == kMaxFinishers || finish == nullptr) return;
        // Only the addition that fills the empty table registers the exit hook, so atexit gets it
        // once.
        first = f.count == 0;
        f.list[f.count++] = finish;
    }
    if (first) std::atexit(&finish_process);
}

void finish_process() noexcept {
    Finishers& f = finishers();
    if (f.begun.exchange(true)) return;
    std::array<void (*)(), kMaxFinishers> list{};
    std::size_t count = 0;
    {
        std::lock_guard lock(f.mutex);
        // Runs from a copy, so no finisher is called with the mutex held and one that calls
        // at_process_end() cannot deadlock.
        list = f.list;
        count = f.count;
    }
    while (count > 0) {
        try {
            list[--count]();
        } catch (...) {
            // A finisher that fails leaves the others to run.
        }
    }
}

}  // namespace qel
