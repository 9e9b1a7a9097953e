// The whole-run tests' walk of the menu's focus down to a row, over a
// navigation log written by hand as the menu writes it.
#include "tests/host/menu_focus_walk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/scratch_dir.h"

namespace qel::test {
namespace {

class MenuRowWalkTest : public ::testing::Test {
protected:
    void focus(const std::string& tab, const std::string& label) {
        std::ofstream(path_, std::ios::app) << "V\t" << tab << "\t" << label << "\n";
    }
    void draw(const std::string& tab, const std::string& label) {
        std::ofstream(path_, std::ios::app) << "D\t" << tab << "\t" << label << "\n";
    }

    ScratchDir scratch_;
    const std::string path_ = scratch_.file("nav.txt");
    NavLog nav_{path_};
    int downs_ = 0;
    const std::function<void()> down_ = [this] { ++downs_; };
};

TEST_F(MenuRowWalkTest, SendsDownsUntilTheRowOnItsTabHasTheFocusAndThenNoMore) {
    MenuRowWalk walk("HUD", "Enhancements");
    draw("Enhancements", "Preset");
    EXPECT_FALSE(walk.look(nav_, 0, down_));
    EXPECT_EQ(downs_, 1) << "the first Down at once";
    focus("Enhancements", "Preset");
    EXPECT_FALSE(walk.look(nav_, 1, down_));
    EXPECT_EQ(downs_, 1) << "the line showed: two more frames first";
    EXPECT_FALSE(walk.look(nav_, 3, down_));
    EXPECT_EQ(downs_, 2);
    focus("General", "HUD");
    EXPECT_FALSE(walk.look(nav_, 5, down_)) << "the label on another tab is not the row";
    EXPECT_FALSE(walk.look(nav_, 7, down_));
    EXPECT_EQ(downs_, 3);
    focus("Enhancements", "HUD");
    EXPECT_TRUE(walk.look(nav_, 8, down_));
    focus("Enhancements", "CRT filter");
    EXPECT_TRUE(walk.look(nav_, 60, down_)) << "reached stays";
    EXPECT_EQ(downs_, 3);
    EXPECT_TRUE(walk.reached());
    std::string why = "kept";
    EXPECT_FALSE(walk.ends_run(why));
    EXPECT_EQ(why, "kept");
}

TEST_F(MenuRowWalkTest, FailsOnceItsLastDownHadItsTimeAndSaysWhereTheFocusWas) {
    MenuRowWalk walk("Brightness", {}, 2);
    focus("General", "Profile");
    EXPECT_FALSE(walk.look(nav_, 0, down_));
    focus("General", "Window mode");
    EXPECT_FALSE(walk.look(nav_, 1, down_));
    EXPECT_FALSE(walk.look(nav_, 3, down_));
    EXPECT_EQ(downs_, 2);
    EXPECT_FALSE(walk.look(nav_, 42, down_));
    EXPECT_FALSE(walk.failed()) << "the last Down has 40 frames";
    EXPECT_FALSE(walk.look(nav_, 43, down_));
    EXPECT_TRUE(walk.failed());
    focus("General", "Brightness");
    EXPECT_FALSE(walk.look(nav_, 44, down_)) << "failed stays";
    EXPECT_EQ(downs_, 2);
    std::string why;
    EXPECT_TRUE(walk.ends_run(why));
    EXPECT_EQ(why, "the focus never reached \"Brightness\" after 2 Downs (it last reached \"Window mode\")");
}

}  // namespace
}  // namespace qel::test
