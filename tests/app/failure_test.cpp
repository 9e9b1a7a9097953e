// Tests of the outermost failure handler: the "ERROR: " line, when the
// message box is shown or suppressed, and that an armed shutdown deadline
// cannot end the process while the box is open.
#include "runtime/app/app_main.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/session/fast_boot/background_children.h"
#include "runtime/app/exit_watchdog.h"
#include "tests/app/app_test_util.h"
#include "tests/app/exit_watchdog_clock.h"

#include <signal.h>
#include <unistd.h>

namespace qel {
namespace {

using testing::FakeEnvironment;

TEST(FailureHandler, BoxShownOnlyWhenAllowedAndNotSuppressed) {
    struct Case {
        bool allowed;
        FakeEnvironment env;
        bool shown;
    };
    const Case cases[] = {
        {true, {}, true},
        {false, {}, false},
        {true, {{"QEL_NO_MESSAGE_BOX", ""}}, false},
        {true, {{"QEL_NO_MESSAGE_BOX", "1"}}, false},
        {true, {{"QUILLFEN", ""}}, false},
        {true, {{"QUILLFEN", "1"}}, false},
    };
    for (const Case& c : cases) {
        std::string title, text;
        int boxes = 0;
        ::testing::internal::CaptureStderr();
        const int code = handle_failure(std::runtime_error("disk gone"), c.allowed, c.env,
                                        [&](const std::string& t, const std::string& x) {
                                            ++boxes;
                                            title = t;
                                            text = x;
                                        });
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err, "ERROR: disk gone\n");
        EXPECT_EQ(boxes, c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(title, "Tolvane Ashkeep");
            EXPECT_EQ(text, "disk gone");
        }
    }
}

TEST(FailureHandler, EndsTheChildProcesses) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) ::pause();
    }
    background_children_add(child);
    ::testing::internal::CaptureStderr();
    handle_failure(std::runtime_error("x"), false, FakeEnvironment{}, nullptr);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_children.empty());
    // Reaped already: the pid no longer names a child of ours.
    EXPECT_EQ(::kill(child, 0), -1);
}

// Regression: a run-thread failure handled while "stopping the game" was
// still armed killed the user reading the box with exit code 3.
TEST(FailureHandler, OpenBoxOutlivesAnArmedShutdownDeadline) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::use_stepped_exit_clock();
            arm_exit_deadline(3, 100, "stopping the game");
            // The user reads the box long past the deadline.
            const int code = handle_failure(std::runtime_error("run thread failed"), true, FakeEnvironment{},
                                            [](const std::string&, const std::string&) {
                                                testing::step_exit_clock_to(600);
                                            });
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(1), "ERROR: run thread failed");
}

TEST(BootProbe, SetNotEmptyAndNotZero) {
    EXPECT_FALSE(boot_probe_enabled(FakeEnvironment{}));
    EXPECT_FALSE(boot_probe_enabled(FakeEnvironment{{"QEL_BOOT_PROBE", ""}}));
    EXPECT_FALSE(boot_probe_enabled(FakeEnvironment{{"QEL_BOOT_PROBE", "0"}}));
    EXPECT_TRUE(boot_probe_enabled(FakeEnvironment{{"QEL_BOOT_PROBE", "00"}}));
    EXPECT_TRUE(boot_probe_enabled(FakeEnvironment{{"QEL_BOOT_PROBE", "1"}}));
}

}  // namespace
}  // namespace qel
