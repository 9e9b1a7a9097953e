// Back to a window from borderless fullscreen on a screen the size of the
// window, under a window manager: the frame the manager puts around the
// window again is only known some time after it left fullscreen (SDL says
// there is none at first), and the window is fitted again then, frame and
// all, inside the work area (it once stayed at the full screen's size, the
// title bar and the bottom of the picture off the screen).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <optional>

#include "runtime/host/platform.h"
#include "tests/host/window_fixture.h"
#include "tests/host/window_manager.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x720x24");
[[maybe_unused]] const auto* const g_manager = test::register_window_manager();

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool inside(const Box& o) const { return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h; }
};

// The work area the window manager publishes.
std::optional<Box> work_area(Display* d) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::optional<Box> area;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", 0), 0, 4, 0, XA_CARDINAL, &type,
                           &format, &count, &left, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count >= 4) {
            const long* v = reinterpret_cast<const long*>(data);
            area = Box{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
        }
        XFree(data);
    }
    return area;
}

// The manager's frame around `client` (the root's child holding it), and
// the client's own size.
std::optional<Box> frame_of(Display* d, Window client, Box& inner) {
    XWindowAttributes ca{};
    if (!XGetWindowAttributes(d, client, &ca)) return std::nullopt;
    inner = Box{0, 0, ca.width, ca.height};
    Window w = client;
    for (int depth = 0; depth < 8; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &count)) return std::nullopt;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) break;
        w = parent;
    }
    if (w == client) return std::nullopt;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
    return Box{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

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
    Box inner, frame;
    std::optional<Box> area;
    // Framed, the frame inside the work area and holding the whole picture
    // with its title bar (a look between the manager's two steps sees the
    // frame fitted around the former size).
    const bool fitted = test::eventually([&] {
        platform.pump();
        platform.present_idle();
        XSync(d, 0);
        area = work_area(d);
        const std::optional<Box> f = frame_of(d, client, inner);
        if (f) frame = *f;
        return f && area && f->inside(*area) && inner.w <= f->w && inner.h < f->h;
    }, std::chrono::milliseconds(5), 30);
    ASSERT_TRUE(area) << "the window manager published no work area";
    EXPECT_TRUE(fitted) << "frame " << frame.w << "x" << frame.h << " at " << frame.x << "," << frame.y
                        << " (picture " << inner.w << "x" << inner.h << ") outside the work area " << area->w << "x"
                        << area->h << " at " << area->x << "," << area->y;
    XCloseDisplay(d);
}

}  // namespace
}  // namespace qel
