// The window going away under the program, in whole runs of the built
// program started as a player starts it: `qel_port --disk D --rom-zip Z` on
// the kill probe's game files (a stand-in game whose player 1 slays an enemy
// every 16 frames and so unlocks achievements from its first second), a
// fresh home and an empty cache, in a window under the suite's private X
// server with a window manager, on the Vulkan presenter a player with a
// graphics card gets (the CPU device standing in) and on the SDL fallback.
// Another client destroys the window (as `xdotool windowclose` does) or
// kills its connection (as `xkill` does), at the window's first show and in
// play, and once with notices of the desktop's changes still unread in the
// connection it kills. Each is a close: the run ends with exit code 0 within
// a few of its own CPU seconds, with its saves line before a STOP report that
// says what happened and every unlock it earned kept in its achievements
// file; the next start of the same player reads them all back. One journey
// per presenter: the starts follow each other on the same save folder, each
// checking what the one before kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/app/kill_probe_window_run.h"
#include "tests/app/window_run_end_checks.h"
#include "tests/host/window_manager.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1920x1080x24");
[[maybe_unused]] const auto* const g_manager = test::register_window_manager();

// The program's CPU seconds from the loss to its end: its reports and
// saves, and the end of what it had under way, on a loaded machine.
constexpr double kEndCpuSeconds = 8;

// The connection is killed as is, or while notices of the desktop's changes
// wait in it unread (the program stopped meanwhile: its next pass meets
// them on a connection already closed).
enum class How { destroy, kill, kill_unread };
// Enough notices that the program's reads still meet some of them before
// they meet the end of the closed connection.
constexpr int kUnreadChanges = 2000;
enum class Moment { first_show, in_play };

struct Step {
    How how;
    Moment moment;
};

// Every way the window goes, at both moments, each start reading back what
// the one before kept.
constexpr Step kJourney[] = {{How::destroy, Moment::first_show},
                             {How::kill, Moment::in_play},
                             {How::kill, Moment::first_show},
                             {How::destroy, Moment::in_play},
                             {How::kill_unread, Moment::first_show}};

const char* words_of(How how) {
    return how == How::destroy ? "STOP user_exit: host window destroyed by another program\n"
                               : "STOP user_exit: host window's connection to the X server was closed\n";
}

std::string step_name(const Step& s) {
    return std::string(s.how == How::destroy  ? "destroyed"
                       : s.how == How::kill ? "connection killed"
                                            : "connection killed with the desktop's changes unread") +
           (s.moment == Moment::first_show ? " at the first show" : " in play");
}

// The achievements the save folder's file holds as unlocked.
int unlocked_in(const std::string& totals) {
    int count = 0;
    std::istringstream lines(totals);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("unlocked.", 0) == 0) ++count;
    return count;
}

class WindowGone : public testing::KillProbeWindowRun, public ::testing::WithParamInterface<testing::WindowPresenter> {
protected:
    fs::path saves() const { return scratch.path() / "data" / "TolvaneAK" / "saves"; }
};

TEST_P(WindowGone, EndsAsACloseAndKeepsWhatThePlayerEarned) {
    presenter = GetParam();
    int kept = 0;
    int index = 0;
    for (const Step& step : kJourney) {
        const std::string name = step_name(step);
        SCOPED_TRACE(name);
        // The first start has no settings yet; the later ones have the
        // player's.
        testing::PlayerCopy& copy =
            start("start" + std::to_string(index), {}, index == 0 ? std::string() : player_settings());
        ++index;
        ASSERT_TRUE(window_up(copy)) << copy.out();
        // What the start before kept is read back.
        const std::string counted = "Achievements: " + std::to_string(kept) + " of ";
        ASSERT_TRUE(until_said(copy, "Achievements: ")) << copy.out();
        EXPECT_TRUE(copy.said(counted)) << "the unlocks kept before were not read back\n" << copy.out();
        if (step.moment == Moment::in_play) {
            const double from = testing::child_cpu_seconds(copy.child.pid);
            until(copy, [&] { return testing::child_cpu_seconds(copy.child.pid) > from + 2; }, 30);
        }
        ASSERT_TRUE(copy.running()) << copy.out();

        const double at_loss = testing::child_cpu_seconds(copy.child.pid);
        const auto wall_from = std::chrono::steady_clock::now();
        if (step.how == How::destroy) {
            view.destroy(*copy.window);
        } else if (step.how == How::kill) {
            view.kill_client(*copy.window);
        } else {
            ::kill(copy.child.pid, SIGSTOP);
            view.change_desktop_properties(*copy.window, kUnreadChanges);
            view.kill_client(*copy.window);
            ::kill(copy.child.pid, SIGCONT);
        }
        until(copy, [&] { return !copy.running(); }, kEndCpuSeconds);
        const bool ended = !copy.running();
        const double used = testing::child_cpu_seconds(copy.child.pid) - at_loss;
        const testing::ChildResult r = end(copy);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_from).count();
        std::fprintf(stderr, "%s: ended %.2f s after the loss (%.2f of its CPU seconds)\n", name.c_str(), wall, used);

        EXPECT_TRUE(ended) << "still running " << used << " CPU seconds after the loss\n" << r.out << r.err;
        testing::expect_an_orderly_end(r, words_of(step.how));
        kept = unlocked_in(testing::expect_unlocks_kept(saves(), r.out));
        if (HasFailure()) return;
    }
    // The last start's unlocks are read back by one more.
    testing::PlayerCopy& last = start("last", {}, player_settings());
    ASSERT_TRUE(window_up(last)) << last.out();
    ASSERT_TRUE(until_said(last, "Achievements: ")) << last.out();
    EXPECT_TRUE(last.said("Achievements: " + std::to_string(kept) + " of ")) << last.out();
    EXPECT_GT(kept, 0) << "the journey unlocked nothing";
    const testing::ChildResult r = end(last);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
}

std::string presenter_name(const ::testing::TestParamInfo<testing::WindowPresenter>& info) {
    return info.param == testing::WindowPresenter::vulkan ? "Vulkan" : "Sdl";
}

INSTANTIATE_TEST_SUITE_P(Presenters, WindowGone,
                         ::testing::Values(testing::WindowPresenter::vulkan, testing::WindowPresenter::sdl),
                         presenter_name);

}  // namespace
}  // namespace qel
