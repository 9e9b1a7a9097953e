// Whole-run harness of the scene source's window runs: the program started
// as a player starts it (`--disk D --rom-zip Z` in play mode, a working
// folder with the game disk holding the scene guest as the game program and
// the ROM set, the player's settings file, an empty cache folder, no
// scene-source variables) over the program built with the guest's
// translation, under a private X server, with a view of its window: pixels, and
// key presses as a keyboard sends them. The guest runs frames until the
// program is asked to end, and a run is ended (as a desktop ends it) once
// its script says so: nothing depends on how fast the machine is. A run
// whose script never says so ends at the bound of testing::RunBound, which
// counts the program's work, not wall time.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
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

#include "tests/app/child_process.h"
#include "runtime/import/release_facts.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/host/key_wait.h"
#include "tests/host/menu_logs.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/qsn2_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_window {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480;

// The program's window on the server (a shown top-level window of the run's
// size whose title starts with the game's name): its pixels as 0xRRGGBB, and
// key presses sent to it as a keyboard sends them.
class ServerView {
public:
    bool open() const { return windows_.open(); }

    // The window's pixel at (x, y) of its client area, when there is one.
    std::optional<std::uint32_t> pixel(int x, int y) {
        const std::optional<Window> w = windows_.program_window(kWidth, kHeight);
        return w ? windows_.pixel(*w, x, y) : std::nullopt;
    }

    // The whole window as 0xRRGGBB pixels, row by row, kWidth x kHeight
    // (empty when there is none, it cannot be read or it is of another
    // size).
    std::vector<std::uint32_t> picture() {
        const std::optional<Window> w = windows_.program_window(kWidth, kHeight);
        if (!w) return {};
        test::WindowPicture p = windows_.picture(*w);
        if (p.width != kWidth || p.height != kHeight) return {};
        return std::move(p.pixels);
    }

    // Presses and lets go of `key` with `modifier` (0: none) held, as
    // test::ProgramWindowView::press does.
    void press(KeySym key, KeySym modifier = 0) {
        if (const std::optional<Window> w = windows_.program_window(kWidth, kHeight)) windows_.press(*w, key, modifier);
    }
    // A quick tap of `key`, as test::ProgramWindowView::tap sends it.
    void tap(KeySym key) {
        if (const std::optional<Window> w = windows_.program_window(kWidth, kHeight)) windows_.tap(*w, key);
    }

private:
    test::ProgramWindowView windows_;
};

// The menu opened with F1, as one look of `wait` (made by menu_opening):
// it has opened once its layout log shows a frame. F1 also closes the
// menu, so only a long wait without any menu frame sends it again.
inline test::KeyWait menu_opening() { return test::KeyWait("the menu's first frame after F1", {0, 60, 3}); }
inline test::KeyWait::Now open_menu(test::KeyWait& wait, ServerView& view, const test::LayoutLog& layout,
                                    double cpu_seconds) {
    return wait.look(!layout.tab().empty(), 0, cpu_seconds, [&] { view.press(XK_F1); });
}

// The menu opened over the scene picture as a user opens it, one look per
// poll: once the picture shows, F1 (open_menu), then, where a tab is named,
// its key until the layout log shows that tab. look() is true from the
// poll the menu stands open on its tab.
class MenuOpening {
public:
    MenuOpening() = default;
    MenuOpening(std::string tab, KeySym key) : tab_(std::move(tab)), key_(key), tab_wait_("the " + tab_ + " tab") {}

    bool look(ServerView& view, bool shown, const test::LayoutLog& layout, int frames, double cpu_seconds) {
        using Now = test::KeyWait::Now;
        if (step_ == Step::picture && shown) step_ = Step::menu;
        if (step_ == Step::menu && open_menu(menu_, view, layout, cpu_seconds) == Now::landed)
            step_ = tab_.empty() ? Step::open : Step::tab;
        if (step_ == Step::tab &&
            tab_wait_.look(layout.tab() == tab_, frames, cpu_seconds, [&] { view.tap(key_); }) == Now::landed)
            step_ = Step::open;
        return step_ == Step::open;
    }
    // Whether a wait ran out, naming it in `why`.
    bool ends_run(std::string& why) const { return menu_.ends_run(why) || tab_wait_.ends_run(why); }

private:
    enum class Step { picture, menu, tab, open };
    Step step_ = Step::picture;
    std::string tab_;
    KeySym key_ = 0;
    test::KeyWait menu_ = menu_opening();
    test::KeyWait tab_wait_{"the menu's tab"};
};

inline bool near_rgb(std::uint32_t pixel, std::uint32_t rgb, int tolerance) {
    for (int c = 0; c < 3; ++c) {
        const int got = int((pixel >> (8 * c)) & 255u), want = int((rgb >> (8 * c)) & 255u);
        if (std::abs(got - want) > tolerance) return false;
    }
    return true;
}

// The guest program of a run: the program built with its translation, its
// ELF, the background colour its scene shows (0xAARRGGBB) and the files the
// game disk holds beside the program.
struct Guest {
    std::string port_binary;
    std::string elf;
    std::uint32_t background = 0;
    std::vector<testing::GameDiskFile> disk_files;
};

// Whether a pixel shows the guest's background, the scene picture's.
inline bool shows_background(const Guest& guest, std::uint32_t pixel) {
    return near_rgb(pixel, guest.background & 0xFFFFFFu, 4);
}

// The bytes of a program file.
inline std::vector<std::uint8_t> disk_program(const char* elf) {
    std::ifstream program_file(elf, std::ios::binary);
    return {std::istreambuf_iterator<char>(program_file), std::istreambuf_iterator<char>()};
}

// The game program the disk holds: the guest's ELF, zero-filled to the
// release's program size as its build already pads it (the same file that
// was translated, so the program runs as native code).
inline std::vector<std::uint8_t> game_program(const Guest& guest) {
    std::vector<std::uint8_t> program = disk_program(guest.elf.c_str());
    EXPECT_FALSE(program.empty()) << guest.elf;
    EXPECT_LE(program.size(), release_facts().game_program_size) << guest.elf;
    if (program.size() < release_facts().game_program_size) program.resize(release_facts().game_program_size, 0);
    return program;
}

// The settings file a player has after their first start: the window's
// size, and the quality they kept (the first-start quality detection is
// the quality detection runs' own journey). A run's own settings follow.
inline std::string player_settings(const std::string& own) {
    return "width=" + std::to_string(kWidth) + "\nheight=" + std::to_string(kHeight) +
           "\nquality_source=player\n" + own;
}

// How one run is started: its working folder (made empty, with the game disk
// and the ROM set at roms/tolvank.img and roms/tolvank.zip when
// `disk_in_cwd`; else the run names its disk, and the ROM set lies apart), the run's own lines of the player's settings file,
// extra words of the command line and extra variables beside the display's.
struct RunStart {
    std::string name;
    bool disk_in_cwd = true;
    std::string settings_file;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
};

// What the run did: whether the window showed the scene picture (the
// guest's background at its centre), whether the front end handed the
// window to the game's picture, its centre pixel last read, and the
// program's exit and output.
struct WindowRun {
    bool window_seen = false;
    bool game_picture = false;  // the front end showed the game's own picture
    bool shown = false;
    std::uint32_t last_centre = 0;
    fs::path cwd;
    testing::ChildResult result;
    std::string bound;  // the bound that ended the run; empty when the script or the program did
};

// Finds `lines` in a run's standard error in their order, each from where the
// one before it ended: the program's threads (the presenters, the scene
// source, the game) write their lines meanwhile, one of theirs in pieces, so
// their text may fall between the lines a report writes one after another.
// The matches go to `found`; returns how many lines were found in order
// (lines.size() when all were).
inline std::size_t search_in_order(const std::string& err, const std::vector<std::regex>& lines,
                                   std::vector<std::smatch>* found = nullptr) {
    std::string::const_iterator from = err.begin();
    std::size_t n = 0;
    for (const std::regex& line : lines) {
        std::smatch m;
        if (!std::regex_search(from, err.end(), m, line)) break;
        from = m[0].second;
        if (found != nullptr) found->push_back(m);
        ++n;
    }
    return n;
}

// The front end's line once it hands the window to the game's own picture.
inline constexpr const char* kGamePictureShown =
    "Front end: the game did not reach its title screen; its own picture is shown";

// Whether the scene source has drawn its first frames, as its log says
// (twice its first count of frames drawn): from then on the window shows the
// scene renderer's picture. Before, while the renderer is still being built
// (a while on a loaded machine), the window shows the board's own picture,
// which may stand still long enough to pass for a steady scene.
inline bool scene_frames_drawn(const testing::StartedChild& child) {
    const std::string err = testing::read_child_file(child.err_file);
    const std::string line = "SCENE GPU OBJECTS: ";
    for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) {
        const std::size_t end = err.find('\n', at);
        if (end == std::string::npos) break;  // a line still being written
        if (err.compare(at + line.size(), 1, "r") != 0) return true;  // not the exit report's "rendered frames="
    }
    return false;
}

// One step of a run's script, called while the program runs (once the game's
// own picture is shown) with the view and the child's started record; true
// ends the run.
using RunScript = std::function<bool(ServerView& view, const testing::StartedChild& child, WindowRun& run)>;

// A script that ends the run once, after the window first showed the scene
// picture, `polls` polls have passed and the program has used `cpu_seconds`
// of CPU time, so that presented frames follow it however loaded the
// machine (the guest paces its frames in board time, so polls alone may see
// only a few).
inline RunScript shown_for(int polls, double cpu_seconds) {
    return [count = 0, polls, cpu_seconds, shown_at = -1.0](ServerView&, const testing::StartedChild& child,
                                                             WindowRun& r) mutable {
        if (!r.shown) return false;
        const double cpu = testing::child_cpu_seconds(child.pid);
        if (shown_at < 0) shown_at = cpu;
        return ++count > polls && cpu - shown_at >= cpu_seconds;
    };
}

// Starts the program over `guest` as a player does: `qel_port --disk D
// --rom-zip Z` in play mode on the game files in the run's working folder,
// with the guest as the disk's game program; then runs `script` until it
// asks to end the run or the run's bound is reached, and the run is ended as
// a desktop ends it.
inline WindowRun run_window(const test::ScratchDir& scratch, const Guest& guest, const RunStart& how,
                            const RunScript& script) {
    WindowRun r;
    r.cwd = scratch.path() / how.name;
    const fs::path cache = scratch.path() / (how.name + "_cache");
    const fs::path data = scratch.path() / (how.name + "_data");
    // The ROM set lies beside the disk, or in a folder of its own when the
    // run names its disk itself.
    const fs::path roms = how.disk_in_cwd ? r.cwd / "roms" : scratch.path() / (how.name + "_roms");
    fs::create_directories(r.cwd);
    fs::create_directories(roms);
    const fs::path disk = roms / "tolvank.img", zip = roms / "tolvank.zip";
    if (how.disk_in_cwd) testing::write_game_disk(disk, game_program(guest), guest.disk_files);
    import_test::write_bytes(
        zip.string(),
        import_test::build_zip({import_test::ZipEntry("marlosio.bin", qsn_test::boot_loader_rom())}).bytes);
    std::ofstream(r.cwd / "qel_settings.ini") << player_settings(how.settings_file);
    std::vector<std::string> args;
    if (how.disk_in_cwd) args = {"--disk", disk.string()};
    args.insert(args.end(), {"--rom-zip", zip.string()});
    args.insert(args.end(), how.args.begin(), how.args.end());
    std::map<std::string, std::string> env{{"DISPLAY", test::XvfbServer::display_name()},
                                           {"SDL_VIDEODRIVER", "x11"},
                                           {"SDL_AUDIODRIVER", "dummy"},
                                           // The player's own folders, empty at the start.
                                           {"XDG_CACHE_HOME", cache.string()},
                                           {"XDG_DATA_HOME", data.string()},
                                           {"QEL_ONLINE_PRESENCE", "0"},
                                           // A stand-in for a GPU on machines without one.
                                           {"QEL_GPU_ALLOW_CPU_DEVICE", "1"},
                                           // The scene source's build and exit reports.
                                           {"QEL_PRESENT_LOG", "1"}};
    for (const auto& [k, v] : how.env) env[k] = v;
    testing::StartedChild child = testing::start_child(guest.port_binary, args, r.cwd, env);
    if (!child.spawn_error.empty()) {
        r.result.err = child.spawn_error;
        return r;
    }
    ServerView view;
    testing::RunBound bound(child.pid);
    while (view.open() && testing::child_running(child.pid) && bound.within()) {
        if (const std::optional<std::uint32_t> p = view.pixel(kWidth / 2, kHeight / 2)) {
            r.window_seen = true;
            r.last_centre = *p;
            r.shown = r.shown || shows_background(guest, *p);
        }
        // A player's start shows the title page over the game until the
        // front end gives up waiting for the title screen (which the guests
        // never reach): the script looks at the game's own picture from then.
        if (!r.game_picture)
            r.game_picture = testing::read_child_file(child.out_file).find(kGamePictureShown) != std::string::npos;
        if (r.game_picture && script(view, child, r)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child.pid, SIGTERM);  // SDL makes it a quit request
    r.result = testing::finish_child(child);
    r.bound = bound.why();
    return r;
}

}  // namespace qel::scene_window
