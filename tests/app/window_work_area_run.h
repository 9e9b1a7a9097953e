// The window of a player's first start inside the work area a desktop gives
// it, title bar counted: the built program started with the game files (a
// stand-in game) and a fresh home, every setting at its default (a
// 1920x1080 window), under a private X server of the test's screen size with
// a window manager that frames the window. Once framed, the whole frame
// (title bar and borders too) lies inside the work area the manager
// publishes, the picture keeps the size's 16:9 shape, and it stays so a
// few of the program's CPU seconds later. Each test program includes this
// with the screen size of its own X server (one server per program).
// Every wait is bounded by the program's CPU time.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/child_process.h"
#include "tests/app/game_files_run.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/managed_frame.h"
#include "tests/host/program_window_view.h"
#include "tests/host/window_manager.h"
#include "tests/host/xvfb_server.h"

namespace qel::testing {

using test::frame_of;
using test::Rect;
using test::work_area;

class WindowWorkAreaRun : public GameFilesRun {
protected:
    void SetUp() override {
        QEL_REQUIRE_DISPLAY();
        if (!test::WindowManager::running()) GTEST_SKIP() << test::WindowManager::why_not();
        write_game_files(QEL_TEST_CASTLE_PROBE_ELF);
        display_ = XOpenDisplay(test::XvfbServer::display_name().c_str());
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        if (child_.pid > 0 && child_running(child_.pid)) ::kill(child_.pid, SIGKILL);
        if (child_.pid > 0) finish_child(child_);
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    // The frame, the client area and the work area at one look.
    struct Look {
        std::optional<Rect> frame, area;
        test::WindowGeometry client;
    };
    Look look(Window w) {
        XSync(display_, 0);
        return {frame_of(display_, w), work_area(display_), view_.geometry(w)};
    }
    static bool fits(const Look& l) { return l.frame && l.area && l.frame->inside(*l.area); }
    // The manager resizes the frame and the client in two steps: a look
    // between them sees a frame already fitted around the client's former,
    // larger size. Settled is the frame fitted and holding the whole client
    // with its title bar.
    static bool settled(const Look& l) {
        return fits(l) && l.client.w > 0 && l.client.w <= l.frame->w && l.client.h < l.frame->h;
    }

    // A player's first start at the default size; the frame inside the work
    // area, and still so a little of the program's work later.
    void expect_the_frame_fits_the_work_area(int screen_w, int screen_h) {
        const std::filesystem::path home = scratch.path() / "home";
        std::filesystem::create_directories(home);
        child_ = start_child(QEL_PORT_BINARY, {"--disk", disk.string(), "--rom-zip", zip.string()}, cwd,
                             player_window_environment(home, cache, home / "layout.txt"));
        ASSERT_TRUE(child_.spawn_error.empty()) << child_.spawn_error;
        RunBound bound(child_.pid);
        ASSERT_TRUE(view_.open());
        std::optional<Window> window;
        ASSERT_TRUE(until_child(child_.pid, bound, [&] { return (window = view_.program_window()).has_value(); }, 120))
            << "no window\n" << read_child_file(child_.out_file);
        // The size the window first shows at, before any later fitting.
        const test::WindowGeometry first = view_.geometry(*window);
        Look l;
        const bool fitted = until_child(
            child_.pid, bound,
            [&] {
                l = look(*window);
                return settled(l);
            },
            20);
        ASSERT_TRUE(l.area) << "the window manager published no work area";
        ASSERT_TRUE(l.frame) << "the window was never framed";
        std::fprintf(stderr, "work area %dx%d at %d,%d; frame %dx%d at %d,%d; picture %dx%d\n", l.area->w, l.area->h,
                     l.area->x, l.area->y, l.frame->w, l.frame->h, l.frame->x, l.frame->y, l.client.w, l.client.h);
        EXPECT_LE(l.area->w, screen_w);
        EXPECT_LE(l.area->h, screen_h);
        EXPECT_TRUE(fitted) << "frame " << l.frame->w << "x" << l.frame->h << " at " << l.frame->x << ","
                            << l.frame->y << " outside the work area " << l.area->w << "x" << l.area->h << " at "
                            << l.area->x << "," << l.area->y << "\n"
                            << read_child_file(child_.out_file);
        // The title bar counted: the frame is taller than the picture.
        EXPECT_GT(l.frame->h, l.client.h);
        // The window opened at a size that fits with its frame: it was not
        // shown at the settings' size and fitted once the manager framed it.
        EXPECT_LE(first.w + (l.frame->w - l.client.w), l.area->w) << "first shown " << first.w << "x" << first.h;
        EXPECT_LE(first.h + (l.frame->h - l.client.h), l.area->h) << "first shown " << first.w << "x" << first.h;
        // The default size's 16:9 shape, within a pixel of rounding.
        EXPECT_NEAR(double(l.client.w) / double(l.client.h), 16.0 / 9.0, 2.0 / double(l.client.h))
            << l.client.w << "x" << l.client.h;
        // It stays so.
        const double cpu = child_cpu_seconds(child_.pid);
        until_child(child_.pid, bound, [&] { return child_cpu_seconds(child_.pid) > cpu + 2; }, 30);
        const Look later = look(*window);
        EXPECT_TRUE(fits(later)) << "the frame left the work area later";

        view_.ask_manager_to_close(*window);
        const ChildResult r = finish_child(child_, bound);
        child_.pid = -1;
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        expect_presenter_line(r.err, WindowPresenter::vulkan);
    }

    StartedChild child_;
    test::ProgramWindowView view_;
    Display* display_ = nullptr;
};

}  // namespace qel::testing
