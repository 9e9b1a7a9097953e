// Window runs of the program over the scene view guest program, started as
// a user starts them (the settings file, the command line, no scene-source
// variables), under a private X server: the guest's frames reach the game's
// event pcs, the live capture takes them, the preparation worker hands them
// to the presenter's source, the scene driver draws them through the real
// renderer (lavapipe on the build machines) and the presenter puts the
// picture in the window. The guest draws nothing on the Voodoo, so its
// arcade picture is black; the scene picture is the guest's background.
//
// The guest runs frames until the program is asked to end, and a run is
// ended (as a desktop ends it) only once the window shows what the test
// waits for: nothing depends on how fast the machine is, the waits are only
// upper bounds for what must happen.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "limb_view_guest.h"
#include "scene_view_guest.h"
#include "tests/app/child_process.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

constexpr int kWidth = 640, kHeight = 480;

// The program's window on the server (a shown top-level window whose title
// starts with the game's name): its pixels as 0xRRGGBB, and key presses
// sent to it as a keyboard sends them.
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

    // Presses and lets go of `key` with `modifier` (0: none) held, with the
    // window holding the keyboard focus. The modifier is held across a few
    // of the program's frames, as a hand holds it: the interface reads the
    // modifiers once a frame.
    void press(KeySym key, KeySym modifier = 0) {
        const std::optional<Window> w = program_window();
        if (!w) return;
        XSetInputFocus(display_, *w, RevertToParent, CurrentTime);
        XFlush(display_);
        const unsigned state = modifier == XK_Control_L ? ControlMask : 0;
        const auto hold = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
        if (modifier != 0) {
            send_key(*w, modifier, true, 0);
            hold();
        }
        send_key(*w, key, true, state);
        hold();
        send_key(*w, key, false, state);
        if (modifier != 0) {
            hold();
            send_key(*w, modifier, false, state);
        }
    }

private:
    void send_key(Window w, KeySym key, bool down, unsigned state) {
        XEvent e{};
        e.xkey.type = down ? KeyPress : KeyRelease;
        e.xkey.display = display_;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(display_);
        e.xkey.time = CurrentTime;
        e.xkey.x = e.xkey.y = 1;
        e.xkey.same_screen = True;
        e.xkey.state = state;
        e.xkey.keycode = XKeysymToKeycode(display_, key);
        XSendEvent(display_, w, True, down ? KeyPressMask : KeyReleaseMask, &e);
        XFlush(display_);
    }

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

bool shows_scene(std::uint32_t pixel) { return near_rgb(pixel, SV_BACKGROUND & 0xFFFFFFu, 4); }

std::vector<std::uint8_t> test_program() {
    std::ifstream program_file(QEL_TEST_PROGRAM_ELF, std::ios::binary);
    return {std::istreambuf_iterator<char>(program_file), std::istreambuf_iterator<char>()};
}

// How one run is started: its working folder (made empty, with the game disk
// at roms/tolvank.img when `disk_in_cwd`), the settings file written there
// (none when empty), extra words of the command line and extra variables
// beside the display's.
struct RunStart {
    std::string name;
    bool disk_in_cwd = true;
    std::string settings_file;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    // The guest program and the program built over its translation.
    const char* elf = QEL_SCENE_VIEW_GUEST_ELF;
    const char* binary = QEL_SCENE_VIEW_PORT_BINARY;
};

// What the run did: whether the window showed the scene picture, its centre
// pixel last read, and the program's exit and output.
struct WindowRun {
    bool window_seen = false;
    bool shown = false;
    std::uint32_t last_centre = 0;
    fs::path cwd;
    testing::ChildResult result;
};

// One step of a run's script, called while the program runs with the view
// and the child's started record; true ends the run.
using RunScript = std::function<bool(ServerView& view, const testing::StartedChild& child, WindowRun& run)>;

// Starts the program as a user does and runs `script` until it asks to end
// the run or the upper bound passes; then the run is ended as a desktop
// ends it.
WindowRun run_window(const test::ScratchDir& scratch, const RunStart& how, const RunScript& script) {
    WindowRun r;
    r.cwd = scratch.path() / how.name;
    const fs::path cache = scratch.path() / (how.name + "_cache");
    fs::create_directories(r.cwd);
    if (how.disk_in_cwd) {
        fs::create_directories(r.cwd / "roms");
        testing::write_game_disk(r.cwd / "roms" / "tolvank.img", test_program());
    }
    if (!how.settings_file.empty()) std::ofstream(r.cwd / "qel_settings.ini") << how.settings_file;
    std::vector<std::string> args{"--elf",   how.elf, "--interpreter-costs",    "--steps",
                                  "1000000000000", "--window", "--width", std::to_string(kWidth),
                                  "--height", std::to_string(kHeight)};
    args.insert(args.end(), how.args.begin(), how.args.end());
    std::map<std::string, std::string> env{{"DISPLAY", test::XvfbServer::display_name()},
                                           {"SDL_VIDEODRIVER", "x11"},
                                           {"SDL_AUDIODRIVER", "dummy"},
                                           {"XDG_CACHE_HOME", cache.string()},
                                           // A stand-in for a GPU on machines without one.
                                           {"QEL_GPU_ALLOW_CPU_DEVICE", "1"},
                                           // The scene source's build and exit reports.
                                           {"QEL_PRESENT_LOG", "1"}};
    for (const auto& [k, v] : how.env) env[k] = v;
    testing::StartedChild child = testing::start_child(how.binary, args, r.cwd, env);
    if (!child.spawn_error.empty()) {
        r.result.err = child.spawn_error;
        return r;
    }
    ServerView view;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (view.open() && testing::child_running(child.pid) && std::chrono::steady_clock::now() < until) {
        if (const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2)) {
            r.window_seen = true;
            r.last_centre = *p;
            r.shown = r.shown || shows_scene(*p);
        }
        if (script(view, child, r)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child.pid, SIGTERM);  // SDL makes it a quit request
    r.result = testing::finish_child(child);
    return r;
}

// The disk the source's exit report names, as a path of the run's working
// folder (empty when the report names none).
fs::path reported_disk(const WindowRun& run) {
    const std::string& err = run.result.err;
    const std::size_t at = err.find(" disk=");
    if (at == std::string::npos) return {};
    const std::size_t end = err.find(';', at);
    if (end == std::string::npos) return {};
    std::error_code ec;
    return fs::weakly_canonical(run.cwd / err.substr(at + 6, end - at - 6), ec);
}

// The render size and aspect the source's exit report names.
std::smatch exit_report_size(const std::string& err) {
    static const std::regex pattern("; (\\d+)x(\\d+) aspect ([0-9.]+) MSAA 4 interpolate");
    std::smatch m;
    std::regex_search(err, m, pattern);
    return m;
}

// Ends the run once the window shows the scene picture.
bool until_shown(ServerView&, const testing::StartedChild&, WindowRun& run) { return run.shown; }

// The scene view guest under the default settings: no settings file, the
// disk in the working folder's roms folder.
const WindowRun& default_run() {
    static test::ScratchDir scratch;
    static const WindowRun run = run_window(scratch, {"default", true, "", {}, {}}, until_shown);
    return run;
}

TEST(SceneSourceWindowRun, UnderTheDefaultSettingsTheWindowShowsTheSceneRenderersPicture) {
    QEL_REQUIRE_DISPLAY();
    const WindowRun& run = default_run();
    EXPECT_TRUE(run.shown) << "the window's centre last read " << std::hex << run.last_centre << "\n"
                           << run.result.out << run.result.err;
    EXPECT_EQ(run.result.code, 0) << run.result.out << run.result.err;
    // The settings reach the environment while the window run starts,
    // the scene renderer's internal size among them.
    EXPECT_NE(run.result.out.find("Renderer option QEL_SCENE_INTERNAL=match from settings"), std::string::npos)
        << run.result.out;
    EXPECT_EQ(run.result.err.find("scene source stopped"), std::string::npos) << run.result.err;
}

// The renderer is built once, on the shared device, and the exit report
// says so and names the disk the run uses (the working folder's).
TEST(SceneSourceWindowRun, TheRendererIsCreatedOnceAndTheExitReportNamesTheRunsDisk) {
    QEL_REQUIRE_DISPLAY();
    const WindowRun& run = default_run();
    ASSERT_TRUE(run.shown) << run.result.err;
    const std::string& err = run.result.err;
    EXPECT_NE(err.find("renderer creations=1;"), std::string::npos) << err;
    EXPECT_EQ(reported_disk(run), fs::weakly_canonical(run.cwd / "roms" / "tolvank.img")) << err;
    EXPECT_EQ(err.find("still running at exit"), std::string::npos) << err;
}

// With the native scene renderer off in the settings file no source is
// made: the run shows the arcade picture, and nothing of the source is in
// its reports. The run ends once the window shows its (black) arcade
// picture and the guest has run into its frames.
TEST(SceneSourceWindowRun, WithTheSceneRendererOffInTheSettingsFileNoSourceStarts) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const WindowRun run = run_window(
        scratch, {"off", true, "scene_source=0\n", {}, {}},
        [](ServerView&, const testing::StartedChild& child, WindowRun& r) {
            return r.window_seen && r.last_centre == 0 &&
                   testing::read_child_file(child.out_file).find("Renderer option ") != std::string::npos;
        });
    EXPECT_TRUE(run.window_seen);
    EXPECT_FALSE(run.shown) << run.result.err;
    EXPECT_EQ(run.result.code, 0) << run.result.out << run.result.err;
    EXPECT_NE(run.result.out.find("Renderer option QEL_RENDERER=gpu from settings"), std::string::npos)
        << run.result.out;
    EXPECT_EQ(run.result.out.find("QEL_SCENE_INTERNAL"), std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.err.find("SCENE SOURCE"), std::string::npos) << run.result.err;
}

// Started from a working folder without a game disk, with the disk named on
// the command line and the longest draw distance in the settings file.
struct ElsewhereRun {
    fs::path disk;
    WindowRun run;
};

const ElsewhereRun& elsewhere_run() {
    static test::ScratchDir scratch;
    static const ElsewhereRun run = [] {
        ElsewhereRun r;
        r.disk = scratch.path() / "game files" / "ashkeep.img";
        fs::create_directories(r.disk.parent_path());
        testing::write_game_disk(r.disk, test_program());
        r.run = run_window(scratch, {"elsewhere", false, "draw_distance=max\n", {"--disk", r.disk.string()}, {}},
                           until_shown);
        return r;
    }();
    return run;
}

TEST(SceneSourceWindowRun, FromAnotherFolderTheSourceReadsTheDiskOfTheCommandLine) {
    QEL_REQUIRE_DISPLAY();
    const ElsewhereRun& r = elsewhere_run();
    EXPECT_TRUE(r.run.shown) << "the window's centre last read " << std::hex << r.run.last_centre << "\n"
                             << r.run.result.err;
    EXPECT_EQ(reported_disk(r.run), fs::weakly_canonical(r.disk)) << r.run.result.err;
    EXPECT_FALSE(fs::exists(r.run.cwd / "roms"));
}

// The settings file's draw distance word reaches the running source as its
// level ("max" is the farthest, 2); the default run keeps the arcade's (0).
TEST(SceneSourceWindowRun, TheSettingsFilesDrawDistanceReachesTheSource) {
    QEL_REQUIRE_DISPLAY();
    const std::string& err = elsewhere_run().run.result.err;
    EXPECT_NE(err.find("SCENE SOURCE: settings at the first refresh: internal size match, MSAA 1, HUD style 0, "
                       "draw distance 2,"),
              std::string::npos)
        << err;
    EXPECT_NE(default_run().result.err.find(", draw distance 0,"), std::string::npos) << default_run().result.err;
}

// The menu's Apply while the scene picture shows: the user opens the menu
// (F1), the edited settings are the menu test's draft (a larger internal
// size, 4x multisampling and the original-pixels HUD), Ctrl+S applies
// them. The running source takes them: its lines say so, it builds a
// renderer of the new size and samples, and the exit report shows it.
TEST(SceneSourceWindowRun, TheMenusApplyReachesTheRunningSource) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path draft = scratch.path() / "draft.ini";
    std::ofstream(draft) << "internal_scale=2\nhud_style=original_pixels\naa_mode=msaa4\n";
    enum class Step { wait_picture, open_menu, apply, close_menu, wait_rebuild } step = Step::wait_picture;
    int polls = 0;
    const WindowRun run = run_window(
        scratch, {"menu", true, "", {}, {{"QEL_MENU_TEST_DRAFT", draft.string()}}},
        [&](ServerView& view, const testing::StartedChild& child, WindowRun& r) {
            const std::string err = testing::read_child_file(child.err_file);
            ++polls;
            switch (step) {
            case Step::wait_picture:
                if (r.shown) step = Step::open_menu;
                return false;
            case Step::open_menu:
                view.press(XK_F1);
                step = Step::apply;
                polls = 0;
                return false;
            case Step::apply:
                // The menu loads the draft once it has been open for two
                // frames; the shortcut is pressed again until the source
                // took the settings.
                if (err.find("SCENE SOURCE: running settings taken: internal size 2") != std::string::npos) {
                    step = Step::close_menu;
                } else if (polls % 20 == 0) {
                    view.press(XK_s, XK_Control_L);
                }
                return false;
            case Step::close_menu:
                view.press(XK_Escape);
                step = Step::wait_rebuild;
                return false;
            case Step::wait_rebuild:
                // The new renderer (of the new size and samples) says so.
                return err.find("SCENE SOURCE: MSAA 4x active (4x requested)") != std::string::npos;
            }
            return false;
        });
    const std::string& err = run.result.err;
    ASSERT_TRUE(run.shown) << err;
    EXPECT_NE(err.find("SCENE SOURCE: running settings taken: internal size 2, aspect "), std::string::npos) << err;
    EXPECT_NE(err.find(", MSAA 4, interpolate 1, latency 0.0; the renderer is rebuilt"), std::string::npos) << err;
    EXPECT_NE(err.find("SCENE SOURCE: HUD style 1 taken (was 0)"), std::string::npos) << err;
    EXPECT_NE(err.find("SCENE SOURCE: MSAA 4x active (4x requested)"), std::string::npos) << err;
    // 384 lines per step of the internal size, as wide as the picture's
    // aspect asks (the draft's window size may have changed that aspect).
    const std::smatch size = exit_report_size(err);
    ASSERT_EQ(size.size(), 4u) << err;
    EXPECT_EQ(size[2].str(), "768");
    EXPECT_NEAR(std::stod(size[1].str()), std::stod(size[3].str()) * 768.0, 1.0) << size[0];
    EXPECT_NE(err.find("renderer creations=2;"), std::string::npos) << err;
}

// The limb view guest with gore and dismemberment on in the settings file:
// its monster's death reaches the capture's gore tracker, the limb tracker
// puts the body's pieces (ids from 0xC0000000) into the captured frame in
// its place, and the renderer's object pass meets them (its audit names
// them). The run ends once the audit has named a piece.
TEST(SceneSourceWindowRun, AMonstersDeathPutsItsLimbPiecesInTheCapturedFrame) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path audit = scratch.path() / "audit.txt";
    RunStart how{"limbs", true, "gore=high\ndismemberment=on\n", {},
                 {{"QEL_SCENE_AUDIT", audit.string()}, {"QEL_SCENE_AUDIT_APPEND", "1"}}};
    how.elf = QEL_LIMB_VIEW_GUEST_ELF;
    how.binary = QEL_LIMB_VIEW_PORT_BINARY;
    std::string lines;
    const WindowRun run = run_window(scratch, how, [&](ServerView&, const testing::StartedChild&, WindowRun&) {
        lines = testing::read_child_file(audit);
        return lines.find("O C0000010 ") != std::string::npos;
    });
    EXPECT_TRUE(run.window_seen) << run.result.err;
    EXPECT_NE(lines.find("O C0000010 "), std::string::npos) << run.result.err;
    // One piece per part of the body, each with its own id.
    for (unsigned i = 1; i <= SLV_PARTS; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "O C%07X ", 16 * i);
        EXPECT_NE(lines.find(id), std::string::npos) << id;
    }
    EXPECT_NE(run.result.out.find("Renderer option QEL_SCENE_GORE=high from settings"), std::string::npos)
        << run.result.out;
}

}  // namespace
}  // namespace qel
