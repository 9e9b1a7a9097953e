// A close at any moment of a player's first start, in whole runs of the
// built program started as a player starts it: `qel_port --disk D --rom-zip
// Z` on the kill probe's game files (a stand-in game whose player 1 slays an
// enemy every 16 frames and so unlocks achievements from its first second),
// a fresh home and an empty cache, in a window under the suite's private X
// server with a window manager, on the Vulkan presenter a player with a
// graphics card gets (the CPU device standing in) and on the SDL fallback.
// The close comes by the window (the manager's close) or by SIGTERM (a
// desktop session's end) at moments of the start-up taken by its progress:
// the window's first show, the first unlock, and two CPU seconds of the
// program's work later. Each run ends with exit code 0, its saves line
// before its STOP report and the STOP report's words for how it ended,
// within a few of its own CPU seconds (the close waits neither for the
// disk's fingerprint nor for the driver's compiles), with every unlock it
// announced kept in its achievements file and no temporary file left in its
// save folder. F1 during the start-up (at the first show, at the first
// unlock) opens the menu within a few frames of the window, counted as the
// X server saw them. Every wait is bounded by the program's CPU time; the
// wall time of each end is printed, not judged.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "tests/app/kill_probe_window_run.h"
#include "tests/app/window_run_end_checks.h"
#include "tests/host/menu_logs.h"
#include "tests/host/window_frames.h"
#include "tests/host/window_manager.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1920x1080x24");
[[maybe_unused]] const auto* const g_manager = test::register_window_manager();

// The program's CPU seconds from the close to its end: its reports and
// saves, and the end of what it had under way, on a loaded machine.
constexpr double kEndCpuSeconds = 8;

// How the run is ended: its window closed, SIGTERM, or the terminal it was
// started from closed (SIGHUP).
enum class How { window, sigterm, hangup };
enum class Moment { first_show, first_unlock, later };

struct Case {
    const char* name;
    testing::WindowPresenter presenter;
    How how;
    Moment moment;
};

constexpr const char* kUnlock = "Achievement unlocked: ";

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EarlyClose : public testing::KillProbeWindowRun, public ::testing::WithParamInterface<Case> {
protected:
    fs::path saves() const { return scratch.path() / "data" / "TolvaneAK" / "saves"; }
};

TEST_P(EarlyClose, EndsWithItsSavesAndKeepsWhatThePlayerEarned) {
    const Case& c = GetParam();
    presenter = c.presenter;
    // A first start: no settings yet, the window at the default size.
    testing::PlayerCopy& copy = start("first", {}, "");
    ASSERT_TRUE(window_up(copy)) << copy.out();
    if (c.moment == Moment::first_unlock) {
        ASSERT_TRUE(until_said(copy, kUnlock)) << copy.out();
    } else if (c.moment == Moment::later) {
        const double from = testing::child_cpu_seconds(copy.child.pid);
        until(copy, [&] { return testing::child_cpu_seconds(copy.child.pid) > from + 2; }, 30);
    }
    ASSERT_TRUE(copy.running()) << copy.out();
    const std::string before = copy.out();

    const double at_close = testing::child_cpu_seconds(copy.child.pid);
    const auto wall_from = std::chrono::steady_clock::now();
    if (c.how == How::window) view.ask_manager_to_close(*copy.window);
    else ::kill(copy.child.pid, c.how == How::sigterm ? SIGTERM : SIGHUP);
    until(copy, [&] { return !copy.running(); }, kEndCpuSeconds);
    const bool ended = !copy.running();
    const double used = testing::child_cpu_seconds(copy.child.pid) - at_close;
    const testing::ChildResult r = end(copy);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_from).count();
    std::fprintf(stderr, "%s: ended %.2f s after the close (%.2f of its CPU seconds)\n", c.name, wall, used);

    EXPECT_TRUE(ended) << "still running " << used << " CPU seconds after the close\n" << r.out << r.err;
    testing::expect_an_orderly_end(
        r, c.how != How::window ? "STOP user_exit: ended by a signal (SIGTERM, SIGINT or SIGHUP), no window was closed\n"
                                : "STOP user_exit: host window closed\n");

    // The disk's fingerprint: either read before the close (and kept for the
    // next start, the overlay written under it), or stopped at the close and
    // not waited for, since the run wrote nothing to its disk.
    const bool fingerprinted = fs::exists(cache / "TolvaneAK" / "qel_disk_crc64.txt") ||
                               r.out.find("Saved completed disk-sector writes to overlay: ") != std::string::npos;
    if (!fingerprinted) {
        EXPECT_NE(r.out.find("Disk overlay: no completed disk-sector writes to keep; nothing written to "),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(fs::exists(saves() / "disk.qelovl"));
    }
    std::fprintf(stderr, "%s: %s\n", c.name,
                 fingerprinted ? "the disk's fingerprint was read before the close"
                               : "the close stopped the disk's fingerprint and did not wait for it");

    // Every unlock announced before the close is kept, and no save was left
    // half moved.
    testing::expect_unlocks_kept(saves(), before);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

using P = testing::WindowPresenter;
INSTANTIATE_TEST_SUITE_P(
    Presenters, EarlyClose,
    ::testing::Values(Case{"VulkanWindowAtFirstShow", P::vulkan, How::window, Moment::first_show},
                      Case{"VulkanSigtermAtFirstShow", P::vulkan, How::sigterm, Moment::first_show},
                      Case{"VulkanWindowAtFirstUnlock", P::vulkan, How::window, Moment::first_unlock},
                      Case{"VulkanSigtermAtFirstUnlock", P::vulkan, How::sigterm, Moment::first_unlock},
                      Case{"VulkanWindowLater", P::vulkan, How::window, Moment::later},
                      Case{"VulkanSigtermLater", P::vulkan, How::sigterm, Moment::later},
                      Case{"SdlWindowAtFirstShow", P::sdl, How::window, Moment::first_show},
                      Case{"SdlSigtermAtFirstUnlock", P::sdl, How::sigterm, Moment::first_unlock},
                      Case{"SdlWindowLater", P::sdl, How::window, Moment::later},
                      // Caught: a closed terminal ended the run by SIGHUP at once, the unlocks
                      // earned in it lost.
                      Case{"VulkanHangUpAtFirstUnlock", P::vulkan, How::hangup, Moment::first_unlock},
                      Case{"SdlHangUpLater", P::sdl, How::hangup, Moment::later}),
    case_name);

// The window shows pictures whatever the main thread does (the Vulkan
// presenter draws on a thread of its own); the pictures it showed between
// the key and the menu's first frame say how long the key waited, in frames
// of the window. A start-up that kept the key waiting behind its work (the
// font atlas made between two frames) showed 19-53 on a loaded machine, 40
// on an idle one; answered at once, 0-6.
constexpr int kAnswerFrames = 12;

// F1 during the start-up opens the menu within a few frames of the window:
// pressed at the window's first show (the start-up's work is done before it
// shows) and at the first unlock (its toast asks the font atlas for new
// sizes, made on a worker while the frames go on), the window's events are
// taken every frame.
class StartUpMenu : public testing::PlayerWindowRun, public ::testing::WithParamInterface<Moment> {
protected:
    void SetUp() override {
        PlayerWindowRun::SetUp();
        if (IsSkipped()) return;
        write_game_files(QEL_TEST_KILL_PROBE_ELF);
    }
};

TEST_P(StartUpMenu, F1OpensTheMenuWithinAFewFramesOfTheWindow) {
    const fs::path layout = scratch.path() / "layout.txt";
    test::LayoutLog log{layout};
    testing::PlayerCopy& copy = start("first", {}, "", {{"QEL_UI_LAYOUT_LOG", layout.string()}});
    ASSERT_TRUE(window_up(copy)) << copy.out();
    test::WindowFrames frames(*copy.window);
    ASSERT_TRUE(frames.watching()) << "the X server reports no damage";
    if (GetParam() == Moment::first_unlock) {
        ASSERT_TRUE(until_said(copy, kUnlock)) << copy.out();
    }
    ASSERT_TRUE(log.tab().empty()) << "a menu before F1";
    frames.restart();
    const auto wall_from = std::chrono::steady_clock::now();
    view.tap(*copy.window, XK_F1);
    // Looked for every millisecond (the harness's waits look every 20), for
    // at most 20 of the program's CPU seconds.
    const double cpu_from = testing::child_cpu_seconds(copy.child.pid);
    bool menu = false;
    while (!(menu = !log.tab().empty()) && copy.running() &&
           testing::child_cpu_seconds(copy.child.pid) < cpu_from + 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int waited = frames.count();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_from).count();
    std::fprintf(stderr, "the menu showed %d frames of the window (%.2f s) after F1\n", waited, wall);
    const testing::ChildResult r = end(copy);
    ASSERT_TRUE(menu) << "F1 during the start-up opened no menu\n" << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_LE(waited, kAnswerFrames) << "F1 waited " << waited << " frames of the window for the menu";
}

std::string moment_name(const ::testing::TestParamInfo<Moment>& info) {
    return info.param == Moment::first_show ? "AtTheFirstShow" : "AtTheFirstUnlock";
}

INSTANTIATE_TEST_SUITE_P(Vulkan, StartUpMenu, ::testing::Values(Moment::first_show, Moment::first_unlock),
                         moment_name);

}  // namespace
}  // namespace qel
