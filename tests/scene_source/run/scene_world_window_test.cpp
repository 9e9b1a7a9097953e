// Window runs of the program over the scene world guest program, started as
// a user starts them: the objects the scene renderer draws in the read-back
// picture follow the settings file's draw distance, and a level change of
// the guest (a second model set in place of the first) shows the second
// level's texture, although its texture id is the first level's, with no
// cache entry built on the presenter thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "scene_world_guest.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::kHeight;
using scene_window::kWidth;
using scene_window::RunStart;
using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

// The 4 x 4 texels of one level's texture file.
std::vector<std::uint8_t> texels(std::uint8_t texel) {
    return std::vector<std::uint8_t>(SW_TEXTURE_SIDE * SW_TEXTURE_SIDE, texel);
}

const scene_window::Guest& world_guest() {
    static const scene_window::Guest guest{QEL_SCENE_WORLD_PORT_BINARY,
                                           QEL_SCENE_WORLD_GUEST_ELF,
                                           SW_BACKGROUND,
                                           {{"LEVELA", "textures.rom", texels(SW_FIRST_LEVEL_TEXEL)},
                                            {"LEVELB", "textures.rom", texels(SW_SECOND_LEVEL_TEXEL)}}};
    return guest;
}

WindowRun run_world(const test::ScratchDir& scratch, const RunStart& how, const scene_window::RunScript& script) {
    return scene_window::run_window(scratch, world_guest(), how,
                                    script);
}

// Where the objects show in the 640 x 480 window: the game's 512 x 384
// units, the camera's centre at (256, 192) and scale 256, the objects at
// depth 10 and 2.5 from their centres: the drawn one at the centre, the
// culled one 6 to the left (game x 102, window x 128).
constexpr int kCulledX = 128;

// The colour of a pixel: red or green most, the background, or other.
enum class Shows { background, red, green, other };

Shows shows(std::uint32_t pixel) {
    if (scene_window::shows_background(world_guest(), pixel)) return Shows::background;
    const int r = int((pixel >> 16) & 255), g = int((pixel >> 8) & 255), b = int(pixel & 255);
    if (r > 2 * g + 16 && r > 2 * b + 16) return Shows::red;
    if (g > 2 * r + 16 && g > 2 * b + 16) return Shows::green;
    return Shows::other;
}

const char* name(Shows s) {
    switch (s) {
    case Shows::background: return "background";
    case Shows::red: return "red";
    case Shows::green: return "green";
    case Shows::other: return "other";
    }
    return "?";
}

// The settings file's draw distance decides whether the renderer draws the
// object the game culled: the model's own distance (3) is below the
// object's (11.7), which only the longest draw distance ignores ("extended"
// allows three times the model's own). The object the game drew shows in
// every run; the run ends once the drawn object shows.
TEST(SceneWorldWindowRun, TheDrawDistanceOfTheSettingsFileDecidesWhetherTheCulledObjectIsDrawn) {
    QEL_REQUIRE_DISPLAY();
    struct Case {
        const char* settings;
        Shows culled;
    };
    const Case cases[] = {
        {"", Shows::background},
        {"draw_distance=extended\n", Shows::background},
        {"draw_distance=max\n", Shows::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings[0] != '\0' ? c.settings : "default settings");
        test::ScratchDir scratch;
        Shows centre = Shows::other, culled = Shows::other;
        int stable = 0;
        const WindowRun run = run_world(scratch, {"distance", true, c.settings, {}, {}},
                                        [&](ServerView& view, const testing::StartedChild&, WindowRun&) {
                                            const auto at_centre = view.pixel(kWidth / 2, kHeight / 2);
                                            const auto at_side = view.pixel(kCulledX, kHeight / 2);
                                            if (!at_centre || !at_side) return false;
                                            centre = shows(*at_centre);
                                            culled = shows(*at_side);
                                            // A few reads in a row with the drawn
                                            // object shown: the picture is settled.
                                            stable = centre == Shows::red ? stable + 1 : 0;
                                            return stable >= 10;
                                        });
        EXPECT_EQ(centre, Shows::red) << name(centre) << "\n" << run.result.err;
        EXPECT_EQ(culled, c.culled) << name(culled) << "\n" << run.result.err;
        EXPECT_EQ(run.result.code, 0) << run.result.out << run.result.err;
    }
}

// The first level shows its red texture; a press of the cabinet's service
// credit switch (key 9) changes the level, and the second level's green texture shows,
// though it has the same texture id: the level change reset the renderer's
// caches. Both textures were built by the preparation worker, none on the
// presenter thread.
TEST(SceneWorldWindowRun, ALevelChangeShowsTheSecondModelSetAndBuildsNothingOnThePresenterThread) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    enum class Step { first_level, press, second_level } step = Step::first_level;
    int polls = 0;
    Shows last = Shows::other;
    bool first_seen = false, second_seen = false;
    const WindowRun run = run_world(scratch, {"levels", true, "", {}, {}},
                                    [&](ServerView& view, const testing::StartedChild&, WindowRun&) {
                                        const auto p = view.pixel(kWidth / 2, kHeight / 2);
                                        if (!p) return false;
                                        last = shows(*p);
                                        switch (step) {
                                        case Step::first_level:
                                            if (last == Shows::red) {
                                                first_seen = true;
                                                step = Step::press;
                                            }
                                            return false;
                                        case Step::press:
                                            view.press(XK_9);
                                            step = Step::second_level;
                                            polls = 0;
                                            return false;
                                        case Step::second_level:
                                            if (last == Shows::green) second_seen = true;
                                            // The key again, now and then, should the
                                            // first press have gone before the guest
                                            // read its buttons.
                                            else if (++polls % 40 == 0) view.press(XK_9);
                                            return second_seen;
                                        }
                                        return false;
                                    });
    const std::string& err = run.result.err;
    EXPECT_TRUE(first_seen) << name(last) << "\n" << err;
    EXPECT_TRUE(second_seen) << name(last) << "\n" << err;
    EXPECT_EQ(run.result.code, 0) << run.result.out << err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex("level flushes=(\\d+),"))) << err;
    EXPECT_GE(std::stoi(m[1].str()), 1) << m[0];
    ASSERT_TRUE(std::regex_search(err, m, std::regex("cache entries built on the presenter thread=(\\d+);"))) << err;
    EXPECT_EQ(m[1].str(), "0") << m[0];
    ASSERT_TRUE(std::regex_search(err, m, std::regex("texture contents created=(\\d+),"))) << err;
    EXPECT_GE(std::stoi(m[1].str()), 2) << m[0];
}

// The enhanced picture of the settings file (the sky, traced lighting and
// its bounce light, water, fog, god rays, contact shadows and exposure) on
// the Vulkan device: once the first frames made what the scene needs, no
// frame makes a pipeline, shader module or descriptor-set layout. The run
// ends once the program says 30 frames followed its first 30.
TEST(SceneWorldWindowRun, TheEnhancedPictureMakesNoPipelineAfterItsFirstFrames) {
    QEL_REQUIRE_DISPLAY();
    test::ScratchDir scratch;
    const char* const enhanced =
        "sky_quality=ultra\nray_traced_lighting=high\nray_traced_gi=medium\nwater_quality=ultra\n"
        "living_fog=standard\ngod_rays=standard\ncontact_shadows=low\nauto_exposure=on\nlighting_mood=enhanced\n";
    const std::regex steady("SCENE GPU OBJECTS: 30 frames after the first 30 made (\\d+)");
    std::smatch m;
    const WindowRun run = run_world(scratch, {"enhanced", true, enhanced, {}, {}},
                                    [&](ServerView&, const testing::StartedChild& child, WindowRun&) {
                                        return std::regex_search(testing::read_child_file(child.err_file), steady);
                                    });
    const std::string& err = run.result.err;
    EXPECT_EQ(run.result.code, 0) << run.result.out << err;
    ASSERT_TRUE(std::regex_search(err, m, steady)) << run.bound << "\n" << err;
    EXPECT_EQ(m[1].str(), "0") << m[0];
    ASSERT_TRUE(std::regex_search(
        err, m, std::regex("SCENE GPU OBJECTS: rendered frames=(\\d+); pipelines, shader modules and layouts made in "
                           "the first 30 frames=(\\d+), after them=(\\d+)")))
        << err;
    EXPECT_GE(std::stoi(m[1].str()), 60) << m[0];
    EXPECT_EQ(m[3].str(), "0") << m[0];
}

}  // namespace
}  // namespace qel
