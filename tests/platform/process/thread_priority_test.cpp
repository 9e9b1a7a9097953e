// Thread priority and steady-clock milliseconds: the calling thread's own
// nice value changes, absolutely or relative to the present one, and other
// threads keep theirs; "how long since" rounds toward zero.
#include "runtime/platform/process/steady_clock.h"
#include "runtime/platform/process/thread_priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace qel {
namespace {

int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

TEST(ThreadPriority, OnlyTheCallingThreadChanges) {
    const int before = own_nice();
    int seen = 0, relative = 0, first = -1, second = -1;
    // Lowering a priority needs no privilege, so this holds for any user.
    std::thread worker([&] {
        first = set_thread_nice(before + 3);
        seen = own_nice();
        second = set_thread_nice(2, true);
        relative = own_nice();
    });
    worker.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(seen, before + 3);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(relative, before + 5);
    EXPECT_EQ(own_nice(), before) << "the thread that asked nothing keeps its value";
}

TEST(SteadyMs, HowLongSinceRoundsTowardZero) {
    using namespace std::chrono;
    const steady_clock::time_point t{seconds(100)};
    EXPECT_EQ(ms_since(t, t), 0);
    EXPECT_EQ(ms_since(t, t + microseconds(1999)), 1);
    EXPECT_EQ(ms_since(t, t + seconds(3)), 3000);
    EXPECT_EQ(ms_since(t + microseconds(1500), t), -1);
    const std::int64_t a = steady_ms();
    EXPECT_LE(a, steady_ms());
}

}  // namespace
}  // namespace qel
