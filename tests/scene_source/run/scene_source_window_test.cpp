// Window runs of the program over the scene view guest program, started as
// a user starts them (the settings file, the command line, no scene-source
// variables), under a private X server: the guest's frames reach the game's
// event pcs, the live capture takes them, the preparation worker hands them
// to the presenter's source, the scene driver draws them through the real
// renderer (lavapipe on the build machines) and the presenter puts the
// picture in the window. The guest draws nothing on the Voodoo, so its
// arcade picture is black; the scene picture is the guest's background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "scene_view_guest.h"
#include "tests/host/key_wait.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"
#include "tests/support/text_file.h"
#include "window_run_harness.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using scene_window::kHeight;
using scene_window::kWidth;
using scene_window::RunScript;
using scene_window::RunStart;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// The scene view guest: its scene is its background alone.
const scene_window::Guest& view_guest() {
    static const scene_window::Guest guest{QEL_SCENE_VIEW_PORT_BINARY, QEL_SCENE_VIEW_GUEST_ELF, SV_BACKGROUND, {}};
    return guest;
}

std::vector<std::uint8_t> test_program() { return scene_window::game_program(view_guest()); }

WindowRun run_window(const test::ScratchDir& scratch, const RunStart& how, const RunScript& script) {
    return scene_window::run_window(scratch, view_guest(), how, script);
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
    // The settings reach the renderer record while the window run starts,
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

// A variable given at start wins over the settings file, with its log
// line, and the running source takes it: the file asks for the arcade's
// size and the original-pixels HUD, the environment for twice the size and
// the inline HUD.
TEST(SceneSourceWindowRun, AVariableGivenAtStartWinsOverTheSettingsFile) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const WindowRun run = run_window(scratch,
                                     {"pinned",
                                      true,
                                      "internal_scale=1\nhud_style=original_pixels\n",
                                      {},
                                      {{"QEL_SCENE_INTERNAL", "2"}, {"QEL_HUD_STYLE", "inline"}}},
                                     until_shown);
    ASSERT_TRUE(run.shown) << run.result.out << run.result.err;
    EXPECT_EQ(run.result.code, 0) << run.result.out << run.result.err;
    for (const char* line : {"Renderer option QEL_SCENE_INTERNAL=2 kept from the environment (settings ask for 1)\n",
                             "Renderer option QEL_HUD_STYLE=inline kept from the environment (settings ask for "
                             "original)\n"})
        EXPECT_NE(run.result.out.find(line), std::string::npos) << line << " in\n" << run.result.out;
    EXPECT_NE(run.result.err.find("SCENE SOURCE: settings at the first refresh: internal size 2, MSAA 1, HUD style 2,"),
              std::string::npos)
        << run.result.err;
}

// The menu's Apply while the scene picture shows, as a user makes it. The
// user's settings file asks for twice the arcade's size (the internal size
// is set in the file only: the menu has no row for it). The user opens the
// menu (F1), goes to the Enhancements tab (E), moves down to
// "Anti-aliasing & upscaling" and steps it with Right from Off to MSAA 4x,
// then on down to "HUD" and steps it to the original arcade pixels. The HUD
// style is a picture setting, which the menu's live preview carries to the
// running source before any Apply (a renderer of its own), and nothing is
// saved yet; Ctrl+S then applies the rest and writes the settings file, by
// way of the durable replace, whose staging folder is gone afterwards. The
// running source takes the applied settings with the file's size kept: its
// lines say so, it builds a renderer of the file's size and the new
// samples, and the exit report shows it. The run keeps its window size (no
// display trial, which saves only once the user keeps it). Each key waits
// for what it brings about (the menu's frames after F1, its tab after E,
// the rows' focus, the HUD at the source, the saved file), bounded by the
// menu's frames and the program's CPU time, so that the run holds however
// slow the frames are; a failed wait names what it waited for.
TEST(SceneSourceWindowRun, TheMenusApplyReachesTheRunningSourceAndIsSaved) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path nav_file = scratch.path() / "nav.txt";
    const fs::path layout_file = scratch.path() / "layout.txt";
    test::NavLog nav(nav_file);
    test::LayoutLog layout(layout_file);
    auto saved_text = [](const fs::path& cwd) { return testing::read_text(cwd / "qel_settings.ini"); };
    // The source's line for the applied settings: the file's size, the new
    // samples, and a renderer to rebuild.
    static const std::regex applied_line(
        "SCENE SOURCE: running settings taken: internal size 2, aspect [0-9.]+, MSAA 4, interpolate 1, latency 0\\.0; "
        "the renderer is rebuilt\\n");
    using Now = test::KeyWait::Now;
    scene_window::MenuOpening menu("Enhancements", XK_e);
    test::MenuRowWalk aa_row("Anti-aliasing & upscaling", "Enhancements");
    // Off, then the upscalers and native AA, then MSAA 2x and 4x: a step
    // shows no sign of its own, so the menu draws two frames between them.
    test::KeySeries aa_steps(17);
    test::MenuRowWalk hud_row("HUD", "Enhancements");
    // Sharp is first, the original pixels last, so a Right sent again
    // keeps them. The source takes the HUD once the live preview hands it
    // over.
    test::KeyWait hud("the original-pixels HUD at the source after Right", {0, 300, 2});
    // Ctrl+S goes again every 40 menu frames until the menu has saved the
    // file. The source takes the applied settings at its next refresh,
    // once the renderer it is building (the previewed HUD's, on a thread of
    // below-normal priority) is done: on a loaded machine that thread may
    // hardly run for minutes while the menu draws on, so that wait counts
    // the program's CPU time only.
    test::KeyWait apply("the settings file saved by Ctrl+S", {40, 120, 30});
    test::KeyWait taken("the applied settings at the source", {0, 300, 1});
    test::KeyWait rebuild("the renderer of the new samples", {0, 300, 1});
    enum class Step { open_menu, find_aa, step_aa, find_hud, pick_hud, apply, take, close_menu, wait_rebuild };
    Step step = Step::open_menu;
    std::string saved_before_apply, stuck;
    const WindowRun run = run_window(
        scratch,
        {"menu",
         true,
         "internal_scale=2\n",
         {},
         {{"QEL_UI_NAV_LOG", nav_file.string()},
          {"QEL_UI_LAYOUT_LOG", layout_file.string()},
          {"QEL_PRINT_RENDERER_ENV", "1"}}},
        [&](ServerView& view, const testing::StartedChild& child, WindowRun& r) {
            const std::string err = testing::read_child_file(child.err_file);
            const int frames = layout.frames();
            const double cpu = testing::child_cpu_seconds(child.pid);
            switch (step) {
            case Step::open_menu:
                if (menu.look(view, r.shown, layout, frames, cpu)) step = Step::find_aa;
                return menu.ends_run(stuck);
            case Step::find_aa:
                if (aa_row.look(nav, frames, [&] { view.tap(XK_Down); }, [&] { view.tap(XK_Up); }))
                    step = Step::step_aa;
                return aa_row.ends_run(stuck);
            case Step::step_aa:
                if (aa_steps.look(frames, cpu, [&] { view.tap(XK_Right); })) step = Step::find_hud;
                return false;
            case Step::find_hud:
                if (hud_row.look(nav, frames, [&] { view.tap(XK_Down); }, [&] { view.tap(XK_Up); }))
                    step = Step::pick_hud;
                return hud_row.ends_run(stuck);
            case Step::pick_hud:
                if (hud.look(err.find("SCENE SOURCE: HUD style 1 taken") != std::string::npos, 0, cpu,
                             [&] { view.tap(XK_Right); }) == Now::landed) {
                    saved_before_apply = saved_text(r.cwd);
                    step = Step::apply;
                }
                return hud.ends_run(stuck);
            case Step::apply: {
                const std::string text = saved_text(r.cwd);
                const bool saved = text.find("\nhud_style=original_pixels\n") != std::string::npos &&
                                   text.find("\naa_mode=msaa4\n") != std::string::npos;
                if (apply.look(saved, frames, cpu, [&] { view.press(XK_s, XK_Control_L); }) == Now::landed)
                    step = Step::take;
                return apply.ends_run(stuck);
            }
            case Step::take:
                if (taken.look(std::regex_search(err, applied_line), 0, cpu, {}) == Now::landed)
                    step = Step::close_menu;
                return taken.ends_run(stuck);
            case Step::close_menu:
                view.press(XK_Escape);
                step = Step::wait_rebuild;
                return false;
            case Step::wait_rebuild:
                // The new renderer (of the new samples) says so.
                rebuild.look(err.find("SCENE SOURCE: MSAA 4x active (4x requested)") != std::string::npos, 0, cpu, {});
                return rebuild.landed() || rebuild.ends_run(stuck);
            }
            return false;
        });
    const std::string& err = run.result.err;
    ASSERT_TRUE(run.shown) << run.bound << "\n" << err;
    EXPECT_EQ(run.bound, "") << err;
    EXPECT_EQ(stuck, "") << err;
    EXPECT_EQ(run.result.code, 0) << "the program ended by itself or failed\n" << run.result.out << err;
    EXPECT_TRUE(hud_row.reached()) << hud_row.failure();
    // The Rights that picked the HUD went to its row: the focus ends there.
    EXPECT_EQ(nav.focused("Enhancements"), "HUD") << "the keyboard reached the rows\n" << nav.text();
    EXPECT_EQ(aa_steps.sent(), 17);
    // The file's size reaches the source from the start, beside the
    // defaults the menu then changes.
    EXPECT_NE(err.find("SCENE SOURCE: settings at the first refresh: internal size 2, MSAA 1, HUD style 0,"),
              std::string::npos)
        << err;
    std::smatch applied;
    ASSERT_TRUE(std::regex_search(err, applied, applied_line)) << err;
    const std::size_t hud_at = err.find("SCENE SOURCE: HUD style 1 taken (was 0)");
    EXPECT_NE(hud_at, std::string::npos) << err;
    EXPECT_LT(hud_at, std::size_t(applied.position(0))) << "previewed before Apply\n" << err;
    EXPECT_EQ(saved_before_apply.find("hud_style=original_pixels"), std::string::npos) << "nothing is saved before Apply";
    EXPECT_NE(err.find("SCENE SOURCE: MSAA 4x active (4x requested)"), std::string::npos) << err;
    // The renderer of the new samples was built from a record handed over
    // with the applied samples and HUD style (the environment is never
    // written); the size the file gave at the start stays, so no record
    // hands another over.
    EXPECT_NE(run.result.out.find("Renderer option QEL_SCENE_INTERNAL=2 from settings"), std::string::npos)
        << run.result.out;
    std::smatch handed;
    ASSERT_TRUE(std::regex_search(err, handed, std::regex("Renderer record \\d+:[^\\n]* QEL_SCENE_MSAA=4[ \\n]")))
        << err;
    // The style in the words the start gives it.
    EXPECT_TRUE(std::regex_search(err, std::regex("Renderer record \\d+:[^\\n]* QEL_HUD_STYLE=original[ \\n]"))) << err;
    EXPECT_FALSE(std::regex_search(err, std::regex("Renderer record \\d+:[^\\n]* QEL_SCENE_INTERNAL="))) << err;
    // 384 lines per step of the internal size, as wide as the picture's
    // aspect asks.
    const std::smatch size = exit_report_size(err);
    ASSERT_EQ(size.size(), 4u) << err;
    EXPECT_EQ(size[2].str(), "768");
    EXPECT_NEAR(std::stod(size[1].str()), std::stod(size[3].str()) * 768.0, 1.0) << size[0];
    // At least the first and the applied samples'. The previewed HUD's is
    // built beside the presenter; when the applied samples come while it is
    // built it is let go, and the renderer installed last draws both. A
    // level flush that lands between them builds one more.
    std::smatch creations;
    ASSERT_TRUE(std::regex_search(err, creations, std::regex("renderer creations=(\\d+);"))) << err;
    EXPECT_GE(std::stoi(creations[1].str()), 2) << err;
    const std::size_t last_install = err.rfind("SCENE SOURCE: renderer installed with targets of ");
    ASSERT_NE(last_install, std::string::npos) << err;
    EXPECT_NE(err.substr(last_install, err.find('\n', last_install) - last_install).find("HUD style 1,"),
              std::string::npos)
        << err;

    // The settings file now holds what was applied, and the size it held.
    const fs::path saved = run.cwd / "qel_settings.ini";
    ASSERT_TRUE(fs::is_regular_file(saved)) << run.result.out << err;
    const std::string text = saved_text(run.cwd);
    for (const char* line : {"\ninternal_scale=2\n", "\nhud_style=original_pixels\n", "\naa_mode=msaa4\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    for (const fs::directory_entry& e : fs::directory_iterator(run.cwd))
        EXPECT_EQ(e.path().filename().string().rfind(".qel-settings-", 0), std::string::npos)
            << "a staging folder was left: " << e.path();
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The menu's live preview while the scene picture shows: the user opens the
// menu (F1), moves down to "Colour-blind assist" and steps it to the
// blue-weak transform with Right. Before any Apply the picture behind the
// menu takes the new colours (the window's left edge, outside the menu's
// panel, shows the scene through the menu's light backdrop), and nothing is
// saved. Apply & save (Ctrl+S) then keeps the new colours and writes them.
// Each key waits for what it brings about (the menu's frames after F1, the
// row's focus, the new colours, the saved file), bounded by the menu's
// frames and the program's CPU time, so that the run holds however slow
// the frames are.
TEST(SceneSourceWindowRun, TheMenusColourAssistReachesThePictureBeforeApply) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path nav_file = scratch.path() / "nav.txt";
    const fs::path layout_file = scratch.path() / "layout.txt";
    test::NavLog nav(nav_file);
    test::LayoutLog layout(layout_file);
    auto distance = [](std::uint32_t a, std::uint32_t b) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(int((a >> (8 * c)) & 255u) - int((b >> (8 * c)) & 255u));
        return d;
    };
    auto saved_text = [&](const fs::path& cwd) { return testing::read_text(cwd / "qel_settings.ini"); };
    using Now = test::KeyWait::Now;
    scene_window::MenuOpening menu;
    test::KeyWait colours("the new colours at the window's edge", {60, 300, 1});
    test::KeyWait apply("colour_assist=tritanopia in the settings file after Ctrl+S", {40, 60, 3});
    test::MenuRowWalk row("Colour-blind assist");
    // Off, red-weak, green-weak, blue-weak. Two menu frames between the
    // choices; the change of a choice shows no sign of its own, and a tap
    // sent while the menu draws no frames queues behind the one before.
    test::KeySeries rights(3);
    enum class Step { open_menu, find_row, settle, step_choice, wait_colours, apply, applied };
    Step step = Step::open_menu;
    int settle_from = 0, applied_from = 0;
    std::uint32_t menu_open_edge = 0;
    int drift = 0;
    bool kept = false;
    std::string before_apply, stuck;
    const WindowRun run = run_window(
        scratch,
        {"assist", true, "", {}, {{"QEL_UI_NAV_LOG", nav_file.string()}, {"QEL_UI_LAYOUT_LOG", layout_file.string()}}},
        [&](ServerView& view, const testing::StartedChild& child, WindowRun& r) {
            const int frames = layout.frames();
            const double cpu = testing::child_cpu_seconds(child.pid);
            const std::optional<std::uint32_t> edge = view.pixel(6, kHeight / 2);
            const bool recoloured = edge && distance(*edge, menu_open_edge) > drift + 12;
            switch (step) {
            case Step::open_menu:
                if (menu.look(view, r.shown, layout, frames, cpu)) step = Step::find_row;
                return menu.ends_run(stuck);
            case Step::find_row:
                if (row.look(nav, frames, [&] { view.tap(XK_Down); }, [&] { view.tap(XK_Up); })) {
                    step = Step::settle;
                    settle_from = frames;
                }
                return row.ends_run(stuck);
            case Step::settle:
                // The edge as the open menu shows it, and how much it moves
                // on its own (the menu's backdrop is animated).
                if (!edge) return false;
                if (menu_open_edge == 0) menu_open_edge = *edge;
                drift = std::max(drift, distance(*edge, menu_open_edge));
                if (frames >= settle_from + 10) step = Step::step_choice;
                return false;
            case Step::step_choice:
                if (rights.look(frames, cpu, [&] { view.tap(XK_Right); })) step = Step::wait_colours;
                return false;
            case Step::wait_colours:
                if (colours.look(recoloured, frames, cpu, {}) == Now::landed) {
                    before_apply = saved_text(r.cwd);
                    step = Step::apply;
                }
                return colours.ends_run(stuck);
            case Step::apply:
                if (apply.look(saved_text(r.cwd).find("\ncolour_assist=tritanopia\n") != std::string::npos, frames,
                               cpu, [&] { view.press(XK_s, XK_Control_L); }) == Now::landed) {
                    applied_from = frames;
                    step = Step::applied;
                }
                return apply.ends_run(stuck);
            case Step::applied:
                // The applied settings keep the picture's new colours.
                kept = recoloured;
                return frames > applied_from + 20;
            }
            return false;
        });
    ASSERT_TRUE(run.shown) << run.result.err;
    const std::string& err = run.result.err;
    EXPECT_EQ(stuck, "") << run.bound << "\n" << err.substr(err.size() - std::min<std::size_t>(err.size(), 4000));
    EXPECT_TRUE(row.reached()) << row.failure();
    EXPECT_EQ(nav.focused(), "Colour-blind assist") << "the Rights went to the row\n" << nav.text() << run.result.out;
    EXPECT_EQ(rights.sent(), 3) << run.bound;
    EXPECT_TRUE(colours.landed()) << "the edge stayed near " << std::hex << menu_open_edge << std::dec << " (drift "
                                  << drift << ")";
    EXPECT_EQ(before_apply.find("colour_assist=tritanopia"), std::string::npos) << "nothing is saved before Apply";
    EXPECT_TRUE(kept) << "the applied settings lost the new colours";
    const std::string text = saved_text(run.cwd);
    EXPECT_NE(text.find("\ncolour_assist=tritanopia\n"), std::string::npos) << text;
}


// A preview-timed option changed in the menu of the running program, as a
// user changes it: F1 opens the menu, E moves to the Enhancements tab, the
// arrow keys move down to "World lighting & colour" and Right picks the
// enhanced look.
// The running scene renderer takes it before any Apply (the live preview
// hands it through the settings bridge, and a renderer with the new look is
// built); Ctrl+Z reverts the change, which hands the saved look back (one
// more renderer), and nothing is saved.
TEST(SceneSourceWindowRun, APreviewedOptionReachesTheRunningRendererAndRevertBringsTheSavedOneBack) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const fs::path nav_file = scratch.path() / "nav.txt";
    const fs::path layout_file = scratch.path() / "layout.txt";
    test::NavLog nav(nav_file);
    test::LayoutLog layout(layout_file);
    auto builds = [](const std::string& err) {
        std::size_t n = 0;
        for (std::size_t at = err.find("SCENE SOURCE: new renderer built"); at != std::string::npos;
             at = err.find("SCENE SOURCE: new renderer built", at + 1))
            ++n;
        return n;
    };
    using Now = test::KeyWait::Now;
    // Each key waits for what it brings about: the menu's frames after F1,
    // its Enhancements tab after E, a renderer built after Right and after
    // Ctrl+Z (a build takes long on a busy machine).
    scene_window::MenuOpening menu("Enhancements", XK_e);
    test::KeyWait preview("a renderer of the previewed look after Right", {0, 600, 1});
    test::KeyWait revert("a renderer of the saved look after Ctrl+Z", {0, 300, 2});
    enum class Step { open_menu, find_row, pick, revert, close };
    Step step = Step::open_menu;
    test::MenuRowWalk row("World lighting & colour", "Enhancements");
    std::size_t builds_before = 0;
    std::string saved_before_apply, stuck;
    const WindowRun run = run_window(
        scratch,
        {"preview", true, "", {}, {{"QEL_UI_NAV_LOG", nav_file.string()}, {"QEL_UI_LAYOUT_LOG", layout_file.string()}}},
        [&](ServerView& view, const testing::StartedChild& child, WindowRun& r) {
            const std::string err = testing::read_child_file(child.err_file);
            const int frames = layout.frames();
            const double cpu = testing::child_cpu_seconds(child.pid);
            // Ends the run, naming the wait, when one failed.
            switch (step) {
            case Step::open_menu:
                if (menu.look(view, r.shown, layout, frames, cpu)) step = Step::find_row;
                return menu.ends_run(stuck);
            case Step::find_row:
                if (row.look(nav, frames, [&] { view.tap(XK_Down); }, [&] { view.tap(XK_Up); })) {
                    builds_before = builds(err);
                    step = Step::pick;
                }
                return row.ends_run(stuck);
            case Step::pick:
                // Arcade -> Enhanced
                if (preview.look(builds(err) > builds_before, 0, cpu, [&] { view.tap(XK_Right); }) == Now::landed) {
                    std::ifstream saved(r.cwd / "qel_settings.ini");
                    saved_before_apply.assign(std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>());
                    builds_before = builds(err);
                    step = Step::revert;
                }
                return preview.ends_run(stuck);
            case Step::revert:
                if (revert.look(builds(err) > builds_before, 0, cpu, [&] { view.press(XK_z, XK_Control_L); }) ==
                    Now::landed)
                    step = Step::close;
                return revert.ends_run(stuck);
            case Step::close:
                view.press(XK_Escape);
                return true;
            }
            return false;
        });
    const std::string& err = run.result.err;
    ASSERT_TRUE(run.shown) << err;
    EXPECT_EQ(stuck, "") << run.bound << "\n" << err;
    EXPECT_TRUE(row.reached()) << row.failure();
    EXPECT_EQ(nav.focused("Enhancements"), "World lighting & colour") << "the Right went to the row\n" << nav.text();
    EXPECT_TRUE(preview.landed()) << "no renderer with the previewed look\n" << err;
    EXPECT_EQ(saved_before_apply.find("lighting_mood=enhanced"), std::string::npos) << "nothing is saved before Apply";
    EXPECT_TRUE(revert.landed()) << "the revert did not bring the saved look back\n" << err;
    EXPECT_NE(err.find("renderer creations=3;"), std::string::npos) << "the first, the previewed look's, the saved one's\n"
                                                                  << err;
    std::ifstream saved(run.cwd / "qel_settings.ini");
    const std::string text{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.find("lighting_mood=enhanced"), std::string::npos) << text;
}

}  // namespace
}  // namespace qel
