// Tests of the exit watchdog: an overrunning stage ends the process with its
// armed code and names the stage; re-arming and lifting move the deadline.
#include "runtime/app/exit_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace qel {
namespace {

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

TEST_F(ExitWatchdog, DeadlineInThePastEndsSoon) {
    EXPECT_EXIT(
        {
            arm_exit_deadline(3, 0, "stopping the game");
            sleep_ms(2000);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "stopping the game did not finish");
}

TEST_F(ExitWatchdog, SecondArmReplacesTheFirst) {
    EXPECT_EXIT(
        {
            arm_exit_deadline(5, 100, "first");
            arm_exit_deadline(6, 300, "second");
            for (;;) sleep_ms(1000);
        },
        ::testing::ExitedWithCode(6), "Exit: second did not finish");
}

TEST_F(ExitWatchdog, StageFinishedInTimeLeavesNoTrace) {
    EXPECT_EXIT(
        {
            arm_exit_deadline(3, 200, "saving the game");
            sleep_ms(20);
            arm_exit_deadline(0, 5000, "the shutdown");
            sleep_ms(500);
            std::fputs("done", stderr);
            std::_Exit(9);
        },
        ::testing::ExitedWithCode(9), "^done$");
}

TEST_F(ExitWatchdog, LiftedDeadlineDoesNotFire) {
    EXPECT_EXIT(
        {
            arm_exit_deadline(3, 100, "stopping the game");
            lift_exit_deadline();
            sleep_ms(500);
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
