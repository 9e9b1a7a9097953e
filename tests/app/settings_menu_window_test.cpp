// The settings menu as a user meets it: the built program started with
// --settings-menu under a private X server, driven by key presses sent to
// its window. Moving the focus to "Menu text size" and pressing Right makes the
// menu larger at once, before any Apply (its header band grows in the
// menu's layout log); switching "Skip start-up screens" and pressing
// Ctrl+S saves it and shows the footer's "Next start: " note; closing the
// window then ends the program. The General page opens the Achievements
// screen. Every wait is bounded by the program's CPU time, not by the wall
// clock.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/settings/pc_settings.h"
#include "tests/app/child_process.h"
#include "tests/app/player_window_environment.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"
#include "tests/host/ui/pc_menu/enhancements_rows.h"
#include "tests/host/program_window_view.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

using testing::lines_of;
using testing::read_text;

class SettingsMenuWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QEL_REQUIRE_DISPLAY();
        fs::create_directories(cwd_);
        fs::create_directories(data_);
    }
    void TearDown() override {
        if (child_.pid > 0 && testing::child_running(child_.pid)) kill(child_.pid, SIGKILL);
        if (child_.pid > 0) testing::finish_child(child_);
    }

    void start(const std::vector<std::string>& window = {"--width", "1200", "--height", "960"},
               const std::map<std::string, std::string>& extra = {}) {
        // The Vulkan presenter a player with a graphics card gets (the CPU
        // device here).
        std::map<std::string, std::string> env{{"DISPLAY", test::XvfbServer::display_name()},
                                               {"SDL_VIDEODRIVER", "x11"},
                                               {"SDL_RENDER_DRIVER", "software"},
                                               {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"QEL_UI_LAYOUT_LOG", layout_.string()},
                                               {"QEL_UI_NAV_LOG", nav_.string()}};
        testing::add_presenter_environment(env, testing::WindowPresenter::vulkan);
        env.insert(extra.begin(), extra.end());
        std::vector<std::string> args = {"--settings-menu", "--data", data_.string()};
        args.insert(args.end(), window.begin(), window.end());
        child_ = testing::start_child(QEL_PORT_BINARY, args, cwd_, env);
        ASSERT_TRUE(child_.spawn_error.empty()) << child_.spawn_error;
        bound_.emplace(child_.pid);
        ASSERT_TRUE(view_.open());
        ASSERT_TRUE(eventually(120, [&] { return (window_ = view_.program_window()).has_value(); }))
            << "no window";
    }

    // Waits for `done` while the program runs within its bound and for at
    // most `cpu_seconds` of its CPU time: the program's progress, however
    // loaded the machine is.
    bool eventually(double cpu_seconds, const std::function<bool()>& done) {
        return testing::until_child(child_.pid, *bound_, done, cpu_seconds);
    }

    // The height of the menu's header band in the last frame's layout.
    std::optional<float> header_height() {
        for (const std::string& line : lines_of(read_text(layout_))) {
            float x0, y0, x1, y1;
            if (std::sscanf(line.c_str(), "R\theader\theader\t%f\t%f\t%f\t%f", &x0, &y0, &x1, &y1) == 4) return y1 - y0;
        }
        return std::nullopt;
    }
    bool layout_has(const std::string& part) { return layout_log_.has(part); }
    // The first line of the help strip in the last frame: the focused row's help.
    std::string help_line() {
        const std::string mark = "T\thelp\thelp0\t";
        for (const std::string& line : layout_log_.rows())
            if (line.rfind(mark, 0) == 0) return line.substr(mark.size());
        return {};
    }
    // The row that has the focus now.
    std::string last_focused() { return nav_log_.focused(); }
    // Moves the focus row by row until `label` has it, a key once the last
    // one's move has shown: Down, or Up when the row is above the focus (a
    // walk that went past it under load comes back).
    bool focus_to(const std::string& label) {
        test::MenuRowWalk walk(label);
        const bool reached = walk.walk(
            nav_log_, [&] { next_frame(); }, [&] { view_.tap(*window_, XK_Down); }, [&] { view_.tap(*window_, XK_Up); });
        if (!reached) ADD_FAILURE() << walk.failure();
        return reached;
    }

    // Waits for one more of the menu's frames (its layout log is rewritten
    // every frame), so that a key sent next meets a frame of its own.
    void next_frame() {
        const int before = layout_log_.frames();
        eventually(10, [&] { return layout_log_.frames() > before; });
    }
    // The window's picture, kept beside the test's files as `name`.ppm; the
    // number of distinct colours in it. The frames laid out reach the window
    // a few pictures later: it is read once a few more frames are drawn.
    // The window's picture some frames on, kept beside the test's files; the
    // count of its colours. A window the presenter has not shown the page in
    // yet (a loaded machine's present comes frames after the layout) is read
    // again a frame later, for at most 40 frames.
    std::size_t keep_picture(const std::string& name, int want_w, int want_h) {
        for (int i = 0; i < 4; ++i) next_frame();
        test::WindowPicture picture;
        std::size_t count = 0;
        for (int i = 0; i < 40 && count <= 50; ++i) {
            if (i > 0) next_frame();
            picture = view_.picture(*window_);
            std::vector<std::uint32_t> colours = picture.pixels;
            std::sort(colours.begin(), colours.end());
            count = std::size_t(std::unique(colours.begin(), colours.end()) - colours.begin());
        }
        EXPECT_EQ(picture.width, want_w);
        EXPECT_EQ(picture.height, want_h);
        std::ofstream ppm(scratch_.path() / (name + ".ppm"), std::ios::binary);
        ppm << "P6\n" << picture.width << " " << picture.height << "\n255\n";
        for (std::uint32_t p : picture.pixels) ppm << char(p >> 16) << char(p >> 8) << char(p);
        return count;
    }
    // Ctrl+S until the settings file holds what `saved` asks (a frame
    // slower than the held modifier can miss the shortcut).
    bool save_until(const std::function<bool(const PcSettings&)>& saved) {
        const fs::path file = data_ / "qel_settings.ini";
        const auto holds = [&] { return fs::exists(file) && saved(PcSettings::load(file.string())); };
        for (int i = 0; i < 10 && !holds(); ++i) {
            view_.press(*window_, XK_s, XK_Control_L);
            eventually(10, holds);
        }
        return holds();
    }
    // Closes the window as its window manager asks, once the presenter has
    // said it is attached, and waits for the end; the run was on the Vulkan
    // presenter.
    testing::ChildResult close_and_finish() {
        eventually(60, [&] {
            return testing::read_child_file(child_.err_file).find("PRESENTER attached: ") != std::string::npos;
        });
        view_.ask_to_close(*window_);
        testing::ChildResult r = testing::finish_child(child_, *bound_);
        EXPECT_TRUE(r.ended_by.empty()) << "the program did not end: " << r.ended_by;
        testing::expect_presenter_line(r.err, testing::WindowPresenter::vulkan);
        child_.pid = -1;
        return r;
    }

    test::ScratchDir scratch_{"qel-menu-window"};
    fs::path cwd_ = scratch_.path() / "cwd";
    fs::path data_ = scratch_.path() / "data";
    fs::path layout_ = scratch_.path() / "layout.txt";
    fs::path nav_ = scratch_.path() / "nav.txt";
    test::LayoutLog layout_log_{layout_};
    test::NavLog nav_log_{nav_};
    test::ProgramWindowView view_;
    std::optional<Window> window_;
    testing::StartedChild child_;
    std::optional<testing::RunBound> bound_;
};

TEST_F(SettingsMenuWindow, MenuSizeChangesAtOnceAndSkipStartUpScreensGivesTheNextStartNote) {
    start();
    ASSERT_TRUE(window_);
    std::optional<float> before;
    ASSERT_TRUE(eventually(120, [&] { return (before = header_height()).has_value(); })) << "no layout log";

    ASSERT_TRUE(focus_to("Menu text size")) << read_text(nav_);
    view_.tap(*window_, XK_Right);
    std::optional<float> after;
    EXPECT_TRUE(eventually(30, [&] {
        after = header_height();
        return after && *after > *before + 0.5f;
    })) << "the menu kept its size: " << *before;
    EXPECT_FALSE(fs::exists(data_ / "qel_settings.ini")) << "nothing is saved before Apply";
    EXPECT_FALSE(layout_has("note:restart"));

    ASSERT_TRUE(focus_to("Skip start-up screens")) << read_text(nav_);
    view_.tap(*window_, XK_space);
    // A frame slower than the held modifier can miss the shortcut: it is
    // pressed again until the note shows.
    bool noted = false;
    for (int i = 0; i < 10 && !noted; ++i) {
        view_.press(*window_, XK_s, XK_Control_L);
        noted = eventually(10, [&] { return layout_has("\tfooter\tnote:restart\t"); });
    }
    EXPECT_TRUE(noted) << "no next-start note in the footer\n" << read_text(layout_);
    ASSERT_TRUE(eventually(30, [&] { return fs::exists(data_ / "qel_settings.ini"); }));
    const PcSettings saved = PcSettings::load((data_ / "qel_settings.ini").string());
    EXPECT_NE(saved.skip_boot, PcSettings{}.skip_boot);
    EXPECT_GT(saved.ui_scale, 1.0f) << "the menu size was saved with it";
    EXPECT_EQ(saved.quality_source, "player");

    const testing::ChildResult r = close_and_finish();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// Quick presses of one key, sent together as a fast hand sends them, each
// move the focus one row, however slow the frames are: the interface shows
// each press in a frame of its own. (Presses of one key that reached SDL
// together at one time once counted as a single press.)
TEST_F(SettingsMenuWindow, QuickPressesOfOneKeyEachMoveTheFocusOneRow) {
    start({"--width", "1280", "--height", "800"});
    ASSERT_TRUE(window_);
    ASSERT_TRUE(eventually(120, [&] { return layout_has("label:Window mode"); })) << "no General page";
    ASSERT_TRUE(focus_to("Window mode")) << nav_log_.text();
    for (int i = 0; i < 4; ++i) next_frame();
    // The page's usable rows in their order, as the log lists them drawn.
    std::vector<std::string> rows;
    for (const std::string& line : lines_of(nav_log_.text()))
        if (line.rfind("D\tGeneral\t", 0) == 0) rows.push_back(line.substr(10));
    const auto from = std::find(rows.begin(), rows.end(), "Window mode");
    ASSERT_GE(rows.end() - from, 7) << nav_log_.text();
    const std::string want = *(from + 6);

    for (int i = 0; i < 6; ++i) view_.tap(*window_, XK_Down);
    EXPECT_TRUE(eventually(30, [&] { return last_focused() == want; }))
        << "six quick presses moved the focus to " << last_focused() << ", not " << want << "\n"
        << nav_log_.text();
    for (int i = 0; i < 10; ++i) next_frame();
    EXPECT_EQ(last_focused(), want) << "no more than six rows";
    const testing::ChildResult r = close_and_finish();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// The General page as a user walks it: the page shows at 1280 x 800 (its
// picture is kept beside the test's files); the keyboard moves down to
// "Reset saves", whose help says what it resets and what it keeps, and
// presses it twice, which leaves the 77-byte marker in the save folder and
// nothing else; the next start of the program moves the saves into a dated
// backup folder and says so, naming the menu's tab.
TEST_F(SettingsMenuWindow, GeneralPageResetSavesBacksTheSavesUpAtTheNextStart) {
    const fs::path saves = scratch_.path() / "saves";
    fs::create_directories(saves);
    const std::string cmos(32768, '\x5a');
    std::ofstream(saves / "timekeeper.bin", std::ios::binary) << cmos;
    const std::vector<std::string> window = {"--width", "1280", "--height", "800", "--save-dir", saves.string()};
    start(window);
    ASSERT_TRUE(window_);
    ASSERT_TRUE(eventually(120, [&] { return layout_has("label:Window mode"); })) << "no General page";
    next_frame();

    // The page's picture: the menu's own colours, not an empty window.
    EXPECT_GT(keep_picture("general_page", 1280, 800), 50u) << "the page drew its text and controls";
    for (const char* part : {"section:Screen", "label:Window mode", "label:Resolution", "label:Widescreen"})
        EXPECT_TRUE(layout_has(part)) << part;

    ASSERT_TRUE(focus_to("Reset saves")) << read_text(nav_);
    next_frame();
    next_frame();
    ASSERT_EQ(last_focused(), "Reset saves") << "one Down moves the focus one row\n" << read_text(nav_);
    // Its help says what it resets and what it keeps.
    std::string help;
    EXPECT_TRUE(eventually(30, [&] {
        help = layout_log_.words("help", "help");
        return help.find("moves the game's own saves") != std::string::npos;
    })) << help;
    EXPECT_EQ(help, "At the next start, moves the game's own saves (the cabinet's memory and the game's disk writes) "
                    "into a dated backup folder in the save folder, and the game begins without them. Hero profiles, "
                    "achievements and settings stay.");
    view_.tap(*window_, XK_space);
    next_frame();
    next_frame();
    EXPECT_FALSE(fs::exists(saves / "reset_on_next_start")) << "one press only arms the button";
    // The second press within five seconds writes the marker. Frames slow
    // enough to let the five seconds pass before a lone press arrives are
    // met by two presses sent together: the interface sees each in a frame
    // of its own, so the first arms (or confirms) and the second confirms
    // (or arms again, harmlessly).
    bool marked = false;
    for (int i = 0; i < 6 && !marked; ++i) {
        view_.tap(*window_, XK_space);
        view_.tap(*window_, XK_space);
        for (int f = 0; f < 20 && !marked; ++f) {
            next_frame();
            marked = fs::exists(saves / "reset_on_next_start");
        }
    }
    ASSERT_TRUE(marked) << "no marker";
    EXPECT_EQ(read_text(saves / "reset_on_next_start"),
              "Written by the settings menu: the next start moves saves into backup-<date>.\n");
    EXPECT_EQ(read_text(saves / "timekeeper.bin"), cmos) << "nothing moves while the program runs";
    const testing::ChildResult first = close_and_finish();
    EXPECT_EQ(first.code, 0) << first.out << first.err;

    // The next start.
    start(window);
    ASSERT_TRUE(window_);
    const testing::ChildResult second = close_and_finish();
    EXPECT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("Saves reset (settings menu, General tab): the previous files are in "), std::string::npos) << second.out;
    EXPECT_FALSE(fs::exists(saves / "reset_on_next_start")) << "the marker is served once";
    EXPECT_FALSE(fs::exists(saves / "timekeeper.bin")) << "the game starts fresh";
    std::vector<fs::path> backups;
    for (const fs::directory_entry& e : fs::directory_iterator(saves))
        if (e.path().filename().string().rfind("backup-", 0) == 0) backups.push_back(e.path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(read_text(backups[0] / "timekeeper.bin"), cmos) << "the old saves are kept in the backup";
}

// The Achievements screen as a user opens it: the keyboard moves to the
// General page's "Achievements" row and Space presses View achievements.
// The page replaces the menu (its layout log names the page and shows its
// five tabs and the cards), and Q changes the tier tab.
TEST_F(SettingsMenuWindow, TheGeneralPageOpensTheAchievementsScreen) {
    start({"--width", "1280", "--height", "800"});
    ASSERT_TRUE(window_);
    ASSERT_TRUE(eventually(120, [&] { return layout_has("label:Window mode"); })) << "no General page";
    ASSERT_TRUE(focus_to("Achievements")) << read_text(nav_);
    next_frame();
    view_.tap(*window_, XK_space);
    ASSERT_TRUE(eventually(60, [&] { return layout_has("F\tachievements\t1280\t800\n"); })) << read_text(layout_);
    next_frame();
    for (const char* part : {"\ttab:All\t", "\ttab:Quick\t", "\ttab:Legendary\t", "\tcard:first_blood:title\t",
                             "\twon\t", "\tpoints\t"})
        EXPECT_TRUE(layout_has(part)) << part << "\n" << read_text(layout_);
    EXPECT_GT(keep_picture("achievements", 1280, 800), 50u) << "the page drew its cards";
    // Q from All wraps to Legendary: its first card is a Legendary one.
    view_.tap(*window_, XK_q);
    EXPECT_TRUE(eventually(30, [&] {
        return layout_has("\tcard:keeper_of_the_runes:title\t") && !layout_has("\tcard:first_blood:title\t");
    })) << read_text(layout_);
    // Escape leaves the page and nothing more: the menu is back on its
    // General page, still scrolled to the row that opened the page.
    view_.tap(*window_, XK_Escape);
    EXPECT_TRUE(eventually(60, [&] {
        return layout_has("F\toptions:General\t") && layout_has("\tlabel:Achievements\t");
    })) << read_text(layout_);
    const testing::ChildResult r = close_and_finish();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Achievements screen opened\n"), std::string::npos) << r.out;
}

// A display change from the General page: the keyboard moves to
// "Resolution", Left picks 1280 x 720 and Ctrl+S applies it. The window
// takes the new size at once, as a trial; nobody keeps it, so after the
// trial's time the window is back at its size and nothing is saved. (The
// private X server has no window manager, so a borderless window would not
// cover the screen there; the size is the window change it shows.)
TEST_F(SettingsMenuWindow, AWindowSizeChangeIsTriedAndRevertsWhenNotKept) {
    start({"--width", "1280", "--height", "800"});
    ASSERT_TRUE(window_);
    ASSERT_TRUE(eventually(120, [&] { return layout_has("label:Window mode"); })) << "no General page";
    auto sized = [&](int w, int h) {
        const test::WindowGeometry g = view_.geometry(*window_);
        return g.w == w && g.h == h;
    };
    ASSERT_TRUE(eventually(30, [&] { return sized(1280, 800); }));
    ASSERT_TRUE(focus_to("Resolution")) << read_text(nav_);
    view_.tap(*window_, XK_Left);  // 1280 x 800 -> 1280 x 720
    next_frame();
    next_frame();
    bool tried = false;
    for (int i = 0; i < 10 && !tried; ++i) {
        view_.press(*window_, XK_s, XK_Control_L);
        tried = eventually(10, [&] { return sized(1280, 720); });
    }
    EXPECT_TRUE(tried) << "the window kept its size";
    // The trial lasts its 15 seconds of the clock, over which the Vulkan
    // presenter on the CPU device may keep every core the program may use
    // busy: the bound is the program's CPU time over that on twelve cores,
    // and more.
    const double trial_from = testing::child_cpu_seconds(child_.pid);
    EXPECT_TRUE(eventually(300, [&] { return sized(1280, 800); }))
        << "the trial did not revert (the program used "
        << testing::child_cpu_seconds(child_.pid) - trial_from << " CPU seconds meanwhile)";
    const testing::ChildResult r = close_and_finish();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    if (fs::exists(data_ / "qel_settings.ini")) {
        EXPECT_EQ(PcSettings::load((data_ / "qel_settings.ini").string()).height, 1080) << "nothing saved";
    }
}

// The Enhancements and Audio pages as a user opens them: E moves from the
// General page to Enhancements, whose Quality preset section shows the GPU
// cost readout from the test figures; choosing volumetric fog raises
// ray-traced lighting with it, and Ctrl+S saves both. E again opens Audio,
// where Right on "Speaker layout" picks wide stereo and Ctrl+S saves it.
// Both pages' pictures at 1280 x 800 are kept beside the test's files.
TEST_F(SettingsMenuWindow, EnhancementsAndAudioPagesChangeAndSaveTheirRows) {
    start({"--width", "1280", "--height", "800", "--test-menu-perf", "w=1280;h=800;hz=60;budget_gb=8"});
    ASSERT_TRUE(window_);
    ASSERT_TRUE(eventually(120, [&] { return layout_has("label:Window mode"); })) << "no General page";
    next_frame();

    bool shown = false;
    for (int i = 0; i < 5 && !shown; ++i) {
        view_.tap(*window_, XK_e);
        shown = eventually(10, [&] { return layout_has("section:Quality preset"); });
    }
    ASSERT_TRUE(shown) << "no Enhancements page\n" << read_text(layout_);
    next_frame();
    next_frame();
    EXPECT_GT(keep_picture("enhancements_page", 1280, 800), 50u) << "the page drew its text and controls";
    for (const char* part : {"section:Resolution & Frame Rate", "label:Preset", "readout:measured",
                             "note:readout_measured", "note:readout_estimate", "label:Anti-aliasing & upscaling"})
        EXPECT_TRUE(layout_has(part)) << part;
    EXPECT_TRUE(layout_has("note:readout_fits") || layout_has("note:readout_warning")) << "a verdict at 60 Hz";

    ASSERT_TRUE(focus_to("Volumetric fog")) << read_text(nav_);
    view_.tap(*window_, XK_Right);
    next_frame();
    EXPECT_TRUE(save_until([](const PcSettings& s) { return s.volumetric_lighting == "low"; })) << "fog not saved";
    const PcSettings saved = PcSettings::load((data_ / "qel_settings.ini").string());
    EXPECT_EQ(saved.ray_traced_lighting, "low") << "ray-traced lighting follows volumetric fog";

    shown = false;
    for (int i = 0; i < 5 && !shown; ++i) {
        view_.tap(*window_, XK_e);
        shown = eventually(10, [&] { return layout_has("section:Audio Mixing"); });
    }
    ASSERT_TRUE(shown) << "no Audio page\n" << read_text(layout_);
    next_frame();
    next_frame();
    EXPECT_GT(keep_picture("audio_page", 1280, 800), 50u);
    for (const char* part : {"section:Sound", "label:Master volume", "label:Output device", "label:Speaker layout"})
        EXPECT_TRUE(layout_has(part)) << part;
    ASSERT_TRUE(focus_to("Speaker layout")) << read_text(nav_);
    view_.tap(*window_, XK_Right);
    next_frame();
    EXPECT_TRUE(save_until([](const PcSettings& s) { return s.audio_spatial == "wide"; })) << "speaker layout not saved";

    const testing::ChildResult r = close_and_finish();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// The Enhancements tab as a user resets it: every one of its rows saved
// away from its default, E moves to the tab, End reaches its last row
// (Restore defaults) and Enter presses it; Ctrl+Z takes every row back,
// and Restore defaults again, then Home at once goes back to the tab's
// first row, and Ctrl+S saves the defaults of every row while a General
// setting keeps its saved value.
TEST_F(SettingsMenuWindow, RestoreDefaultsAndCtrlZCoverEveryRowOfTheEnhancementsTab) {
    PcSettings saved = test::every_enhancements_row_changed();
    saved.vsync = false;  // General's, not the tab's
    saved.quality_source = "player";
    saved.save((data_ / "qel_settings.ini").string());
    start();
    ASSERT_TRUE(window_);
    ASSERT_TRUE(eventually(120, [&] { return layout_log_.tab() == "General"; })) << "no menu";
    for (int i = 0; i < 8 && layout_log_.tab() != "Enhancements"; ++i) {
        const std::string before = layout_log_.tab();
        view_.tap(*window_, XK_e);
        eventually(10, [&] { return layout_log_.tab() != before; });
    }
    ASSERT_EQ(layout_log_.tab(), "Enhancements");
    // The tab opens on its first usable row; the help strip says its help.
    std::string first, first_help;
    ASSERT_TRUE(eventually(30, [&] {
        first = nav_log_.focused("Enhancements");
        first_help = help_line();
        return !first.empty() && !first_help.empty();
    })) << read_text(nav_) << read_text(layout_);
    // The focus is logged as it moves, the help strip with the frame drawn
    // after it: its words are taken once two frames after the focus agree.
    for (int i = 0; i < 10; ++i) {
        next_frame();
        const std::string settled = help_line();
        if (settled == first_help) break;
        first_help = settled;
    }
    const auto restore = [&] {
        // Where the focus is now (after Ctrl+Z too), not the rows it
        // reached once.
        for (int i = 0; i < 5 && nav_log_.focused("Enhancements") != "Restore defaults"; ++i) {
            view_.tap(*window_, XK_End);
            eventually(10, [&] { return nav_log_.focused("Enhancements") == "Restore defaults"; });
        }
        if (nav_log_.focused("Enhancements") != "Restore defaults") return false;
        view_.tap(*window_, XK_Return);
        return eventually(30, [&] { return layout_has("\tstatus\tEnhancements options set to their defaults"); });
    };
    ASSERT_TRUE(restore()) << read_text(nav_) << read_text(layout_);

    bool reverted = false;
    for (int i = 0; i < 10 && !reverted; ++i) {
        view_.press(*window_, XK_z, XK_Control_L);
        reverted = eventually(10, [&] { return layout_has("\tstatus\tEnhancements changes reverted"); });
    }
    ASSERT_TRUE(reverted) << read_text(layout_);
    // Reverted whole: the footer offers nothing to apply or revert.
    ASSERT_TRUE(eventually(30, [&] { return !layout_has(":Ctrl+S\t"); })) << read_text(layout_);

    ASSERT_TRUE(restore()) << read_text(nav_);
    // Home right after it, with no frame between, goes back to the first
    // row: the view at the page's top and the help strip saying its help.
    // It stays there over the frames after it.
    view_.tap(*window_, XK_Home);
    const auto at_first = [&] { return help_line() == first_help && layout_has("\tlabel:" + first + "\t"); };
    eventually(30, at_first);
    for (int i = 0; i < 3; ++i) next_frame();
    EXPECT_TRUE(at_first()) << "Home went to the row whose help is \"" << help_line() << "\", not to " << first
                            << "\n" << read_text(layout_);
    ASSERT_TRUE(save_until([](const PcSettings& s) { return test::enhancements_rows_equal(s, PcSettings{}); }))
        << read_text(data_ / "qel_settings.ini");
    const PcSettings after = PcSettings::load((data_ / "qel_settings.ini").string());
    EXPECT_FALSE(after.vsync) << "a General setting moved with the tab's defaults";

    const testing::ChildResult r = close_and_finish();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
}

}  // namespace
}  // namespace qel
