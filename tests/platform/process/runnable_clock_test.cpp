#include "runtime/platform/process/runnable_clock.h"
#include "runtime/platform/process/steady_clock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qel {
namespace {

void burn_cpu(double seconds) {
    const double until = process_cpu_seconds() + seconds;
    volatile unsigned sink = 0;
    while (process_cpu_seconds() < until)
        for (int i = 0; i < 10000; ++i) sink = sink + unsigned(i);
}

TEST(RunnableClock, KeepsTheSteadyPaceAtMostAndStandsStillWhileTheCpuClockDoes) {
    std::atomic<double> cpu{5.0};
    RunnableClock clock([&] { return std::optional<double>(cpu.load()); });
    // The process gets no processor time: the clock stands still however
    // long the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(clock.now(), 0.0);
    // Far more CPU time than wall time (many threads): the steady clock's
    // step is the clock's step.
    const double before = steady_seconds();
    const double at_before = clock.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cpu = 500.0;
    const double step = clock.now() - at_before;
    const double wall = steady_seconds() - before;
    EXPECT_GE(step, 0.02);
    EXPECT_LE(step, wall);
    // A CPU step smaller than the wall step is the clock's step.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double at = clock.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cpu = 500.004;
    EXPECT_NEAR(clock.now() - at, 0.004, 1e-9);
    // A CPU clock that goes back (a reading of another process) moves nothing.
    cpu = 1.0;
    const double back = clock.now();
    EXPECT_EQ(clock.now(), back);
}

TEST(RunnableClock, AGoneProcessLeavesTheSteadyClockToPaceIt) {
    RunnableClock clock([] { return std::optional<double>(); });
    const double before = steady_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double t = clock.now();
    EXPECT_GE(t, 0.02);
    EXPECT_LE(t, steady_seconds() - before + 1e-6);
}

TEST(RunnableClock, ReadsAProcessCpuTimeWhateverItsNameAndNothingOfAMissingOne) {
    burn_cpu(0.05);
    const std::optional<double> self = process_cpu_seconds_of(getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_GT(*self, 0.0);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A name with the stat line's own separators in it.
        prctl(PR_SET_NAME, "x) 1 2 (y", 0, 0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        burn_cpu(0.2);
        const char c = 1;
        if (write(ready[1], &c, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    const std::optional<double> theirs = process_cpu_seconds_of(child);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(theirs.has_value());
    // Clock ticks: at least 0.2 s less one tick.
    EXPECT_GE(*theirs, 0.15);
    EXPECT_FALSE(process_cpu_seconds_of(child).has_value());
}

}  // namespace
}  // namespace qel
