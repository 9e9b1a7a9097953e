// The internal resolution and the HUD style changed in the menu of the
// running program, as a user changes them, and read back from the targets
// the pictures are drawn into; neither reader keeps what it read at the
// start. Each key waits for what it brings about (the menu's frames, the
// row's focus, the saved file, the new renderer's line), bounded by the
// menu's frames and the program's CPU time.
//
// The HUD style has its row on the Enhancements tab: over the scene view
// guest with the scene source on, F1 opens the menu, E moves to the tab, the
// arrow keys move down to "HUD" and Right picks the original arcade pixels;
// Ctrl+S applies and saves. The scene's renderer is built anew with that
// style at the size it had.
//
// The internal resolution is a setting of the file that the menu's Arcade
// preset sets to 1: over the Voodoo view guest, which draws through the
// Voodoo2, started with the scene source off at internal resolution 2, the
// Preset row's Left steps down to Arcade and Ctrl+S applies and saves it.
// The Voodoo2 picture's GPU renderer then draws at scale 1 into targets of
// the picture's own size.
//
// The draw distance has its row on the same tab ("Draw distance"): Right
// picks Extended, and the scene's next renderer is installed at that
// distance. So has the texture filtering ("Anisotropic filtering"): Right picks
// 2x, and the next renderer's plan samples at anisotropy 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"
#include "scene_view_guest.h"
#include "tests/host/key_wait.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"
#include "tests/support/text_file.h"
#include "menu_change_run.h"
#include "voodoo_pictures.h"
#include "window_run_harness.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using scene_window::ChangeRun;
using scene_window::run_change;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

using scene_window::Size;
using scene_window::voodoo_pictures;

// The scene renderers' targets and HUD styles, in the order they were
// installed.
struct Installed {
    Size size;
    unsigned hud_style = 0;
};
std::vector<Installed> scene_installs(const std::string& err) {
    static const std::regex line("SCENE SOURCE: renderer installed with targets of (\\d+)x(\\d+), HUD style (\\d+)");
    std::vector<Installed> out;
    for (std::sregex_iterator i(err.begin(), err.end(), line), end; i != end; ++i)
        out.push_back({{unsigned(std::stoul((*i)[1])), unsigned(std::stoul((*i)[2]))}, unsigned(std::stoul((*i)[3]))});
    return out;
}

std::string tail_of(const std::string& err) { return err.substr(err.size() - std::min<std::size_t>(err.size(), 4000)); }

TEST(HudStyleWindowRun, TheMenusHudStyleReachesTheScenesNewTargets) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const auto restyled = [](const std::string& err, ServerView&) {
        const std::vector<Installed> installs = scene_installs(err);
        return installs.size() >= 2 && installs.back().hud_style != installs.front().hud_style;
    };
    const ChangeRun c = run_change(scratch, {"hud", "quality_source=player\ninternal_scale=1\nhud_style=high_res\n",
                                             "HUD", XK_Right, 1,
                                             [](const PcSettings& s) { return s.hud_style == "original_pixels"; },
                                             restyled, nullptr,
                                             [](const std::string& err, ServerView&) {
                                                 return !scene_installs(err).empty();
                                             }});
    const std::string& err = c.run.result.err;
    ASSERT_EQ(c.stuck, "") << c.run.bound << "\n" << tail_of(err);
    EXPECT_TRUE(c.done) << tail_of(err);
    EXPECT_EQ(PcSettings::load((c.run.cwd / "qel_settings.ini").string()).hud_style, "original_pixels");
    const std::vector<Installed> installs = scene_installs(err);
    ASSERT_GE(installs.size(), 2u) << tail_of(err);
    EXPECT_EQ(installs.front().size, (Size{512, 384})) << tail_of(err);
    EXPECT_EQ(installs.back().size, installs.front().size);
    EXPECT_NE(installs.back().hud_style, installs.front().hud_style);
}

// The levels each scene renderer was installed with, in the order they
// were installed.
// The lighting mood and the highlights (in hundredths) are what the
// renderer's lighting read from the record it was built with.
struct Levels {
    int draw_distance = 0, anisotropy = 0, lighting_mood = 0, highlights = 0;
};
std::vector<Levels> installed_levels(const std::string& err) {
    static const std::regex line("SCENE SOURCE: renderer installed with targets of \\d+x\\d+, HUD style \\d+, draw "
                                 "distance (\\d+), anisotropy (\\d+), lighting mood (\\d+), highlights ([0-9.]+)");
    std::vector<Levels> out;
    for (std::sregex_iterator i(err.begin(), err.end(), line), end; i != end; ++i)
        out.push_back({std::stoi((*i)[1]), std::stoi((*i)[2]), std::stoi((*i)[3]),
                       int(std::lround(std::stod((*i)[4]) * 100.0))});
    return out;
}

// Right once on the Enhancements tab's `row`, over the scene view guest
// started with `settings`: the change is saved (`saved`), and the renderer
// installed next has `level` at `after` where the first one had `before`.
void expect_row_reaches_next_renderer(const char* name, const std::string& settings, const char* row,
                                      std::function<bool(const PcSettings&)> saved, int Levels::*level, int before,
                                      int after) {
    test::ScratchDir scratch;
    const ChangeRun c = run_change(scratch, {name, settings, row, XK_Right, 1, saved,
                                             [&](const std::string& err, ServerView&) {
                                                 const std::vector<Levels> l = installed_levels(err);
                                                 return l.size() >= 2 && l.back().*level == after;
                                             },
                                             nullptr,
                                             [](const std::string& err, ServerView&) {
                                                 return !scene_installs(err).empty();
                                             }});
    const std::string& err = c.run.result.err;
    ASSERT_EQ(c.stuck, "") << c.run.bound << "\n" << tail_of(err);
    EXPECT_TRUE(c.done) << tail_of(err);
    EXPECT_TRUE(saved(PcSettings::load((c.run.cwd / "qel_settings.ini").string())));
    const std::vector<Levels> l = installed_levels(err);
    ASSERT_GE(l.size(), 2u) << tail_of(err);
    EXPECT_EQ(l.front().*level, before) << "the file's level at start";
    EXPECT_EQ(l.back().*level, after) << tail_of(err);
}

// The draw distance changed in the menu reaches the scene source's capture
// and the renderer built anew for it as one typed level: over the scene
// view guest, Right on the Enhancements tab's "Draw distance" row steps
// from Arcade to Extended, Ctrl+S applies and saves it, and the renderer
// installed next draws at the extended distance.
TEST(HudStyleWindowRun, TheMenusDrawDistanceReachesTheNextRenderer) {
    QEL_REQUIRE_DISPLAY();
    expect_row_reaches_next_renderer("distance", "quality_source=player\ninternal_scale=1\ndraw_distance=arcade\n",
                                     "Draw distance", [](const PcSettings& s) { return s.draw_distance == "extended"; },
                                     &Levels::draw_distance, 0, 1);
}

// The texture filtering changed in the menu reaches the next renderer's
// plan as the record's typed level: Right on the "Anisotropic filtering" row
// steps from Off to 2x, Ctrl+S applies and saves it, and the renderer
// installed next samples its textures at anisotropy 2.
TEST(HudStyleWindowRun, TheMenusTextureFilteringReachesTheNextRenderer) {
    QEL_REQUIRE_DISPLAY();
    expect_row_reaches_next_renderer("anisotropy", "quality_source=player\ninternal_scale=1\nanisotropy=1\n",
                                     "Anisotropic filtering", [](const PcSettings& s) { return s.anisotropy == 2; },
                                     &Levels::anisotropy, 1, 2);
}

// The lighting options changed in the menu reach the lighting of the
// renderer built anew for them, which reads them from the record it was
// built with: Right on the Enhancements tab's "World lighting & colour" row
// steps from Arcade to Enhanced, and on its "Ray-traced highlights" row from
// Off to On (the highlights' strength 2); Ctrl+S applies and saves each,
// and the renderer installed next draws with it.
TEST(HudStyleWindowRun, TheMenusLightingMoodReachesTheNextRenderersLighting) {
    QEL_REQUIRE_DISPLAY();
    expect_row_reaches_next_renderer("mood", "quality_source=player\ninternal_scale=1\nlighting_mood=arcade\n",
                                     "World lighting & colour",
                                     [](const PcSettings& s) { return s.lighting_mood == "enhanced"; },
                                     &Levels::lighting_mood, 0, 1);
}

TEST(HudStyleWindowRun, TheMenusHighlightsReachTheNextRenderersLighting) {
    QEL_REQUIRE_DISPLAY();
    expect_row_reaches_next_renderer("highlights",
                                     "quality_source=player\ninternal_scale=1\nray_traced_lighting=low\n"
                                     "rt_specular=off\n",
                                     "Ray-traced highlights", [](const PcSettings& s) { return s.rt_specular == "on"; },
                                     &Levels::highlights, 0, 200);
}

// The internal resolution has no row of its own; the Preset row's Arcade
// sets it to 1. Over the Voodoo view guest with the scene source off and
// internal resolution 2, the Voodoo2 picture's GPU renderer draws its
// 640x480 mode at 1280x960; Left on the Preset row (which shows Off: no
// enhancement is on) picks Arcade, Ctrl+S applies and saves it, and once
// the menu closes the renderer's pictures come at the mode's own size.
TEST(HudStyleWindowRun, TheMenusArcadePresetReachesTheVoodooPicturesNewSize) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const scene_window::Guest voodoo{QEL_VOODOO_VIEW_PORT_BINARY, QEL_VOODOO_VIEW_GUEST_ELF, 0x102040u, {}};
    const auto rescaled = [](const std::string& err, ServerView&) {
        const std::vector<Size> sizes = voodoo_pictures(err);
        return sizes.size() >= 2 && sizes.back() == Size{640, 480};
    };
    const ChangeRun c = run_change(
        scratch, {"voodoo", "quality_source=player\nrenderer=gpu_fast\nscene_source=0\ninternal_scale=2\n",
                  "Preset", XK_Left, 1, [](const PcSettings& s) { return s.internal_scale == 1; }, rescaled, &voodoo});
    const std::string& err = c.run.result.err;
    ASSERT_EQ(c.stuck, "") << c.run.bound << "\n" << tail_of(err);
    EXPECT_TRUE(c.done) << tail_of(err);
    const PcSettings saved = PcSettings::load((c.run.cwd / "qel_settings.ini").string());
    EXPECT_EQ(saved.internal_scale, 1u);
    EXPECT_FALSE(saved.scene_source);
    const std::vector<Size> sizes = voodoo_pictures(err);
    ASSERT_GE(sizes.size(), 2u) << tail_of(err);
    EXPECT_EQ(sizes.front(), (Size{1280, 960})) << tail_of(err);
    EXPECT_EQ(sizes.back(), (Size{640, 480})) << tail_of(err);
    EXPECT_NE(err.find("Voodoo2 device: the GPU renderer draws at scale 1 from now on"), std::string::npos)
        << tail_of(err);
}

}  // namespace
}  // namespace qel
