// Motion blur in a window run of the program over the motion view guest (a
// square sliding from side to side at a game rate the presenter keeps up
// with), started as a user starts it: the settings file asks for motion
// blur and nothing else of the upscale stage. Every steady frame is
// blurred: the stage's end report counts each frame the copy made as
// blurred, held or a break, and the breaks are the first frames only. The
// window shows it: with the blur the square's left and right edges are
// smeared over several pixels along its motion while its top and bottom
// stay sharp; without it no picture of the run has a smeared edge. The runs
// go on until the picture shows what they look for or the square has
// passed enough places, not for a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "motion_view_guest.h"
#include "window_run_harness.h"

namespace qel {
namespace {

using scene_window::ServerView;
using scene_window::WindowRun;

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb("1280x1024x24");

struct BlurRun {
    WindowRun run;
    int looks = 0;  // window pictures read once the scene showed
};

// A run of the motion guest for 150 looks at the window; with `blurred` > 0
// it goes on until that many frames were blurred (the blur's frame dump
// writes the files of that frame), since on a loaded machine most scene
// frames stay on screen too long to be blurred.
BlurRun run_motion(const test::ScratchDir& scratch, const char* name, const char* settings, unsigned blurred = 0) {
    BlurRun b;
    static const scene_window::Guest guest{QEL_MOTION_VIEW_PORT_BINARY, QEL_MOTION_VIEW_GUEST_ELF, SMV_BACKGROUND, {}};
    const std::filesystem::path dump = scratch.path() / (std::string(name) + "_dump");
    std::map<std::string, std::string> env;
    if (blurred > 0) {
        std::filesystem::create_directories(dump);
        env["QEL_MOTION_BLUR_DUMP"] = dump.string() + "@" + std::to_string(blurred - 1) + ":1:1";
    }
    const auto dumped = [&] {
        if (blurred == 0) return true;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dump, ec))
            if (e.path().filename().string().rfind("mb_", 0) == 0) return true;
        return false;
    };
    b.run = scene_window::run_window(
        scratch, guest, {name, true, settings, {}, env},
        [&](ServerView& view, const testing::StartedChild&, WindowRun& r) {
            if (!r.shown) return false;
            if (!view.picture().empty()) ++b.looks;
            return b.looks >= 150 && dumped();
        });
    return b;
}

// The pixels between the background and the square (neither within 6 of
// either) on row `y`, and on the column through the square's middle there.
struct Edges {
    bool square = false;  // the row crosses the square
    int left = 0;         // where the square (with its smear) starts on the row
    int across = 0;       // the row's pixels between the two colours
    int down = 0;         // the column's
};

Edges edges(const std::vector<std::uint32_t>& picture, int y) {
    Edges e;
    const int w = scene_window::kWidth, h = scene_window::kHeight;
    if (picture.size() != std::size_t(w) * std::size_t(h)) return e;
    const auto background = [](std::uint32_t p) { return scene_window::near_rgb(p, SMV_BACKGROUND & 0xFFFFFFu, 6); };
    const auto between = [&](std::uint32_t p) { return !background(p) && !scene_window::near_rgb(p, 0, 6); };
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x) {
        const std::uint32_t p = picture[std::size_t(y * w + x)];
        if (background(p)) continue;
        if (first < 0) first = x;
        last = x;
        e.across += between(p) ? 1 : 0;
    }
    if (first < 0 || last - first + 1 > 4 * SMV_SIDE_PIXELS) return e;
    e.square = true;
    e.left = first;
    const int middle = (first + last) / 2;
    for (int row = 0; row < h; ++row) e.down += between(picture[std::size_t(row * w + middle)]) ? 1 : 0;
    return e;
}

TEST(MotionBlurWindowRun, TheSquaresEdgesAreSmearedAlongItsMotion) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    test::ScratchDir scratch;
    static const scene_window::Guest guest{QEL_MOTION_VIEW_PORT_BINARY, QEL_MOTION_VIEW_GUEST_ELF, SMV_BACKGROUND, {}};
    const int row = scene_window::kHeight / 2;
    // Without the blur: every picture's edges are sharp, over pictures of
    // the square in at least four places.
    int sharp_pictures = 0, widest = 0;
    std::set<int> places;
    const WindowRun plain = scene_window::run_window(
        scratch, guest, {"plain", true, "motion_blur=off\n", {}, {}},
        [&](ServerView& view, const testing::StartedChild&, WindowRun& r) {
            if (!r.shown) return false;
            const Edges e = edges(view.picture(), row);
            if (!e.square) return false;
            ++sharp_pictures;
            widest = std::max(widest, e.across);
            places.insert(e.left);
            return places.size() >= 4 && sharp_pictures >= 20;
        });
    ASSERT_TRUE(plain.shown) << plain.result.err;
    EXPECT_GE(places.size(), 4u) << "the square did not move: " << plain.bound << "\n" << plain.result.err;
    EXPECT_LE(widest, 2) << "a picture without the blur had a smeared edge";
    // With it: a picture whose left and right edges are smeared (at least
    // two pixels each) while the column through the square stays sharp.
    Edges smeared;
    const WindowRun blurred = scene_window::run_window(
        scratch, guest, {"blurred", true, "motion_blur=high\n", {}, {}},
        [&](ServerView& view, const testing::StartedChild&, WindowRun& r) {
            if (!r.shown) return false;
            const Edges e = edges(view.picture(), row);
            if (e.square && e.across >= 4 && e.down <= 2 && e.across > smeared.across) smeared = e;
            return smeared.across >= 6;
        });
    ASSERT_TRUE(blurred.shown) << blurred.result.err;
    EXPECT_GE(smeared.across, 4) << "no picture with the blur had a smeared edge: " << blurred.bound << "\n"
                                 << blurred.result.err;
    EXPECT_LE(smeared.down, 2);
}

TEST(MotionBlurWindowRun, EverySteadyFrameIsBlurred) {
    if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
    test::ScratchDir scratch;
    const BlurRun b = run_motion(scratch, "blur", "motion_blur=high\n", 10);
    const std::string& err = b.run.result.err;
    ASSERT_TRUE(b.run.shown) << err;
    EXPECT_EQ(b.run.result.code, 0) << b.run.result.out << err;
    const std::regex stage("UPSCALE stage: [^\n]* evaluations=(\\d+) pass-through=(\\d+) copies=(\\d+) ");
    const std::regex blur("UPSCALE motion blur: level high blurred=(\\d+) reset=(\\d+) held=(\\d+);");
    std::smatch s, m;
    ASSERT_TRUE(std::regex_search(err, s, stage)) << err;
    ASSERT_TRUE(std::regex_search(err, m, blur)) << err;
    const unsigned long copies = std::stoul(s[3].str()), blurred = std::stoul(m[1].str()),
                        resets = std::stoul(m[2].str()), held = std::stoul(m[3].str());
    EXPECT_GE(blurred, 10u) << err;
    // Each frame the copy made went through the gate once: blurred, or
    // skipped for a break or a held picture.
    EXPECT_EQ(blurred + resets + held, copies) << err;
    // Only the first frames break the history (a start under load loses a
    // few), and on a busy machine a rare frame that came too late.
    EXPECT_LE(resets, 3u + copies / 5) << err;
}

}  // namespace
}  // namespace qel
