// Tests of the exit watchdog: an overrunning stage ends the process with its
// armed code and names the stage; re-arming and lifting move the deadline.
// Deadlines that must not pass are measured on a clock the test steps, so
// a slow or loaded machine cannot make them pass.
#include "runtime/app/exit_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/app/exit_watchdog_clock.h"
#include "tests/app/test_process_watchdog.h"

namespace qel {
namespace {

using testing::step_exit_clock_to;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class ExitWatchdog : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExitWatchdog, StuckStageEndsWithItsCode) {
    EXPECT_EXIT(
        {
            arm_exit_deadline(7, 150, "the stuck stage");
            for (;;) sleep_ms(1000);
        },
        ::testing::ExitedWithCode(7), "Exit: the stuck stage did not finish in time; the process is ended now");
}

// A game run inside a test process: a late shutdown ends the process as a
// failure, though the run's own code was 0; a lifted deadline ends nothing.
TEST_F(ExitWatchdog, ALateShutdownOfARunInATestProcessEndsItAsAFailure) {
    EXPECT_EXIT(
        {
            testing::use_stepped_exit_clock();
            const ShutdownWatchdog w = test::test_process_watchdog();
            w.arm(0, 100, "the shutdown");
            step_exit_clock_to(100);
            for (;;) sleep_ms(1000);
        },
        ::testing::ExitedWithCode(86), "the shutdown did not finish");
    EXPECT_EXIT(
        {
            testing::use_stepped_exit_clock();
            const ShutdownWatchdog w = test::test_process_watchdog();
            w.arm(0, 100, "the shutdown");
            w.lift();
            step_exit_clock_to(200);
            std::fputs("alive after the lift\n", stderr);
            std::exit(5);
        },
        ::testing::ExitedWithCode(5), "alive after the lift");
}

TEST_F(ExitWatchdog, DeadlineInThePastEndsTheProcess) {
    EXPECT_EXIT(
        {
            testing::use_stepped_exit_clock();
            arm_exit_deadline(3, 0, "stopping the game");
            for (;;) sleep_ms(1000);
        },
        ::testing::ExitedWithCode(3), "stopping the game did not finish");
}

TEST_F(ExitWatchdog, SecondArmReplacesTheFirst) {
    EXPECT_EXIT(
        {
            testing::use_stepped_exit_clock();
            arm_exit_deadline(5, 100, "first");
            arm_exit_deadline(6, 300, "second");
            step_exit_clock_to(200);  // past the first deadline: nothing happens
            std::fputs("alive at 200 ms\n", stderr);
            step_exit_clock_to(300);
            for (;;) sleep_ms(1000);
        },
        ::testing::ExitedWithCode(6), "alive at 200 ms\nExit: second did not finish");
}

TEST_F(ExitWatchdog, StageFinishedInTimeLeavesNoTrace) {
    EXPECT_EXIT(
        {
            testing::use_stepped_exit_clock();
            arm_exit_deadline(3, 200, "saving the game");
            step_exit_clock_to(20);
            arm_exit_deadline(0, 5000, "the shutdown");
            step_exit_clock_to(4000);
            std::fputs("done", stderr);
            std::_Exit(9);
        },
        ::testing::ExitedWithCode(9), "^done$");
}

TEST_F(ExitWatchdog, LiftedDeadlineDoesNotFire) {
    EXPECT_EXIT(
        {
            testing::use_stepped_exit_clock();
            arm_exit_deadline(3, 100, "stopping the game");
            lift_exit_deadline();
            step_exit_clock_to(1000000);
            EXPECT_STREQ(g_exit_deadline_stage.load(), "stopping the game");
            EXPECT_EQ(g_exit_deadline_code.load(), 3);
            std::_Exit(g_exit_deadline_ms.load() == kExitDeadlineLifted ? 4 : 1);
        },
        ::testing::ExitedWithCode(4), "");
}

TEST_F(ExitWatchdog, EndProcessNowFlushesStandardOutput) {
    EXPECT_EXIT(
        {
            std::fputs("pending text", stderr);
            end_process_now(12);
        },
        ::testing::ExitedWithCode(12), "pending text");
}

}  // namespace
}  // namespace qel
