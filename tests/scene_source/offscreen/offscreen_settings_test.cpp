// The offscreen presenter's settings: size, timed shots, pairs, the apply
// script's steps and pieces, the picture names and the result grouping.
#include "runtime/scene_source/offscreen/offscreen_settings.h"

#include <gtest/gtest.h>

namespace qel::scene_source::offscreen {
namespace {

// Width and height fall back separately: "1" sets width 1 and keeps the default height 960, "800x"
// keeps its 800, and "abc" or a null pointer gives the full default of 1280 by 960.
TEST(OffscreenSettings, Size) {
    struct Case {
        const char* text;
        std::uint32_t w, h;
    };
    for (const Case c : {Case{"640x360", 640, 360}, Case{"1", 1, 960}, Case{"abc", 1280, 960}, Case{nullptr, 1280, 960},
                         Case{"800x", 800, 960}}) {
        const Size s = parse_size(c.text);
        EXPECT_EQ(s.width, c.w) << (c.text ? c.text : "(null)");
        EXPECT_EQ(s.height, c.h) << (c.text ? c.text : "(null)");
    }
}

TEST(OffscreenSettings, ShotsAndPairs) {
    // The folder ends at the last '@', so "/tmp/a@b@2:10:0.5" keeps "/tmp/a@b" as its folder and
    // reads 2, 10 and 0.5 as the times.
    ShotPlan s = parse_shots("/tmp/a@b@2:10:0.5");
    EXPECT_EQ(s.folder, "/tmp/a@b");
    EXPECT_EQ(s.start, 2.0);
    EXPECT_EQ(s.end, 10.0);
    EXPECT_EQ(s.interval, 0.5);
    s = parse_shots("/tmp/a@3");
    EXPECT_EQ(s.start, 3.0);
    EXPECT_EQ(s.end, -1.0) << "the end must be given";
    EXPECT_TRUE(parse_shots("/tmp/a").folder.empty()) << "no @: off";
    EXPECT_TRUE(parse_shots(nullptr).folder.empty());
    const PairPlan p = parse_pairs("out@1:5:2:4");
    EXPECT_EQ(p.folder, "out");
    EXPECT_EQ(std::make_tuple(p.start, p.end, p.interval, p.count), std::make_tuple(1.0, 5.0, 2.0, 4.0));
    // A pair plan without its last two fields is still valid; the count then falls back to 3.
    EXPECT_EQ(parse_pairs("out@1:5").count, 3.0);
}

TEST(OffscreenSettings, ApplyScript) {
    // Five pieces between '|' give four steps, because "nocolon" has no time and is dropped.
    // Within a step, "junk" is dropped for want of '=', while "=empty" stays as a setting with an
    // empty name.
    const std::vector<ApplyStep> steps =
        parse_apply_script("10:QEL_SCENE_MSAA=2;QEL_HUD_STYLE=original|5:A=1;junk;=empty|nocolon|7:|x:B=2=3");
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].at, 10.0);
    EXPECT_EQ(steps[0].text, "QEL_SCENE_MSAA=2;QEL_HUD_STYLE=original");
    EXPECT_EQ(steps[0].settings, (std::vector<std::pair<std::string, std::string>>{
                                     {"QEL_SCENE_MSAA", "2"}, {"QEL_HUD_STYLE", "original"}}));
    EXPECT_EQ(steps[1].at, 5.0) << "written order is kept";
    EXPECT_EQ(steps[1].settings, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"", "empty"}}));
    EXPECT_EQ(steps[2].at, 7.0);
    EXPECT_TRUE(steps[2].settings.empty()) << "a step ending with its colon has no settings";
    EXPECT_EQ(steps[3].at, 0.0) << "a time that is no number reads as 0";
    // Only the first '=' divides name from value, so later ones belong to the value.
    EXPECT_EQ(steps[3].settings, (std::vector<std::pair<std::string, std::string>>{{"B", "2=3"}}));
    EXPECT_TRUE(parse_apply_script(nullptr).empty());
}

TEST(OffscreenSettings, NamesAndResultGroups) {
    // Times are zero-padded with three decimals, seven whole digits for shots and four for pairs.
    EXPECT_EQ(shot_name(12.5, 0), "/shot_0000012.500_r0.ppm");
    EXPECT_EQ(switch_name(3.25, 5, 2, 7), "/shot_0000003.250_r5_s2_07.ppm");
    EXPECT_EQ(pair_name(1.5, 2, 'B', 0, 77), "/pair_0001.500_2_B_r0_v77.ppm");
    // Indexed by r: 0 and 5 give 1, 1 to 4 give 0, and 6 to 9 give -1.
    const int groups[10] = {1, 0, 0, 0, 0, 1, -1, -1, -1, -1};
    for (int r = 0; r < 10; ++r) EXPECT_EQ(shown_state(r), groups[r]) << r;
}

}  // namespace
}  // namespace qel::scene_source::offscreen
