// Back to a window from borderless fullscreen on a screen the size of the
// window, under a window manager: the frame the manager puts around the
// window again is only known some time after it left fullscreen (SDL says
// there is none at first), and the window is fitted again then, frame and
// all, inside the work area (it once stayed at the full screen's size, the
// title bar and the bottom of the picture off the screen).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <optional>

#include "runtime/host/platform.h"
#include "tests/host/managed_frame.h"
#include "tests/host/window_fixture.h"
#include "tests/host/window_manager.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x720x24");
[[maybe_unused]] const auto* const g_manager = test::register_window_manager();

TEST(WindowedAfterFullscreen, TheFrameFitsTheWorkAreaOnceTheManagerFramesTheWindowAgain) {
    QEL_REQUIRE_DISPLAY();
    if (!test::WindowManager::running()) GTEST_SKIP() << test::WindowManager::why_not();
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    PcSettings settings = test::window_settings(1280, 720);
    settings.window_mode = "borderless";
    Platform platform(settings, nullptr, false, false, test::sdl_window_options());
    Display* d = XOpenDisplay(test::XvfbServer::display_name().c_str());
    ASSERT_NE(d, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(platform.native_window(), &info));
    const Window client = info.info.x11.window;
    for (int i = 0; i < 10; ++i) {
        platform.pump();
        platform.present_idle();
    }

    PcSettings windowed = settings;
    windowed.window_mode = "windowed";
    platform.apply_settings(windowed);
    test::Rect frame;
    XWindowAttributes inner{};
    std::optional<test::Rect> area;
    // Framed, the frame inside the work area and holding the whole picture
    // with its title bar (a look between the manager's two steps sees the
    // frame fitted around the former size).
    const bool fitted = test::eventually([&] {
        platform.pump();
        platform.present_idle();
        XSync(d, 0);
        area = test::work_area(d);
        const std::optional<test::Rect> f = test::frame_of(d, client);
        if (f) frame = *f;
        XGetWindowAttributes(d, client, &inner);
        return f && area && f->inside(*area) && inner.width <= f->w && inner.height < f->h;
    }, std::chrono::milliseconds(5), 30);
    ASSERT_TRUE(area) << "the window manager published no work area";
    EXPECT_TRUE(fitted) << "frame " << frame.w << "x" << frame.h << " at " << frame.x << "," << frame.y
                        << " (picture " << inner.width << "x" << inner.height << ") outside the work area " << area->w << "x"
                        << area->h << " at " << area->x << "," << area->y;
    XCloseDisplay(d);
}

}  // namespace
}  // namespace qel
