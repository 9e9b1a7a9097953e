// A window run of the program with the scene source over the scene view
// guest program, under a private X server: the guest's frames reach the
// game's event pcs, the live capture takes them, the preparation worker
// hands them to the presenter's source, the scene driver draws them through
// the real renderer (lavapipe on the build machines) and the presenter puts
// the picture in the window. The guest draws nothing on the Voodoo, so its
// arcade picture is black; the scene picture is the guest's background.
//
// The guest runs frames until the program is asked to end, and the run is
// ended (as a desktop ends it) only once the window shows the scene picture:
// nothing depends on how fast the machine is, the wait is only an upper
// bound for what must happen.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "scene_view_guest.h"
#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

constexpr int kWidth = 640, kHeight = 480;

// The program's window on the server (a shown top-level window whose title
// starts with the game's name) and its pixels as 0xRRGGBB.
class ServerView {
public:
    ServerView() : display_(XOpenDisplay(test::XvfbServer::display_name().c_str())) {
        // A window the program makes and drops again may go between the
        // listing and the look at it; that is no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~ServerView() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    // The window's pixel at (x, y) of its client area, when there is one.
    std::optional<std::uint32_t> pixel(int x, int y) {
        const std::optional<Window> w = program_window();
        if (!w) return std::nullopt;
        XImage* image = XGetImage(display_, *w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return std::nullopt;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return std::uint32_t(p & 0xFFFFFFu);
    }

private:
    std::optional<Window> program_window() {
        Window root_back = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        XSync(display_, 0);
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root_back, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                if (std::string(name).rfind("Tolvane Ashkeep", 0) == 0 && a.width == kWidth && a.height == kHeight)
                    found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    Display* display_;
};

bool near_rgb(std::uint32_t pixel, std::uint32_t rgb, int tolerance) {
    for (int c = 0; c < 3; ++c) {
        const int got = int((pixel >> (8 * c)) & 255u), want = int((rgb >> (8 * c)) & 255u);
        if (std::abs(got - want) > tolerance) return false;
    }
    return true;
}

// One run for the whole suite: started, watched until the window shows the
// scene picture (or the upper bound passes), then ended.
struct WindowRun {
    bool shown = false;
    std::uint32_t last_centre = 0;
    std::string disk;
    testing::ChildResult result;
};

const WindowRun& window_run() {
    static const WindowRun run = [] {
        WindowRun r;
        static test::ScratchDir scratch;
        const fs::path cwd = scratch.path() / "cwd", cache = scratch.path() / "cache";
        fs::create_directories(cwd / "roms");
        setenv("XDG_CACHE_HOME", cache.string().c_str(), 1);
        std::ifstream program_file(QEL_TEST_PROGRAM_ELF, std::ios::binary);
        const std::vector<std::uint8_t> program{std::istreambuf_iterator<char>(program_file),
                                                std::istreambuf_iterator<char>()};
        r.disk = (cwd / "roms" / "tolvank.img").string();
        testing::write_game_disk(r.disk, program);
        testing::StartedChild child = testing::start_child(
            QEL_SCENE_VIEW_PORT_BINARY,
            {"--elf", QEL_SCENE_VIEW_GUEST_ELF, "--interpreter-costs", "--steps", "1000000000000", "--window", "--width",
             std::to_string(kWidth), "--height", std::to_string(kHeight)},
            cwd,
            {{"DISPLAY", test::XvfbServer::display_name()},
             {"SDL_VIDEODRIVER", "x11"},
             {"SDL_AUDIODRIVER", "dummy"},
             {"XDG_CACHE_HOME", cache.string()},
             {"QEL_RENDERER", "gpu"},
             {"QEL_GPU_ALLOW_CPU_DEVICE", "1"},
             {"QEL_SCENE_SOURCE", "1"},
             {"QEL_SCENE_DISK", r.disk},
             {"QEL_PRESENT_LOG", "1"}});
        if (!child.spawn_error.empty()) {
            r.result.err = child.spawn_error;
            return r;
        }
        ServerView view;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (view.open() && testing::child_running(child.pid) && std::chrono::steady_clock::now() < until) {
            if (const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2)) {
                r.last_centre = *p;
                if (near_rgb(*p, SV_BACKGROUND & 0xFFFFFFu, 4)) {
                    r.shown = true;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(child.pid, SIGTERM);  // SDL makes it a quit request
        r.result = testing::finish_child(child);
        return r;
    }();
    return run;
}

TEST(SceneSourceWindowRun, TheWindowShowsTheCapturedScenesPicture) {
    QEL_REQUIRE_DISPLAY();
    const WindowRun& run = window_run();
    EXPECT_TRUE(run.shown) << "the window's centre last read " << std::hex << run.last_centre << "\n"
                           << run.result.err;
    EXPECT_EQ(run.result.code, 0) << run.result.out << run.result.err;
    EXPECT_EQ(run.result.err.find("scene source stopped"), std::string::npos) << run.result.err;
}

// The renderer is built once, on the shared device with the requested
// samples, and the exit report says so and names the disk it opened.
TEST(SceneSourceWindowRun, TheRendererIsCreatedOnceAndTheExitReportNamesTheOpenedDisk) {
    QEL_REQUIRE_DISPLAY();
    const WindowRun& run = window_run();
    ASSERT_TRUE(run.shown) << run.result.err;
    const std::string& err = run.result.err;
    EXPECT_NE(err.find("SCENE SOURCE: MSAA 4x active (4x requested)"), std::string::npos) << err;
    EXPECT_NE(err.find("renderer creations=1;"), std::string::npos) << err;
    EXPECT_NE(err.find(" disk=" + run.disk + ";"), std::string::npos) << err;
    EXPECT_EQ(err.find("still running at exit"), std::string::npos) << err;
}

}  // namespace
}  // namespace qel
