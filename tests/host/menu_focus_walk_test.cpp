// The whole-run tests' walk of the menu's focus to a row, over a
// navigation log written by hand as the menu writes it.
#include "tests/host/menu_focus_walk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace qel::test {
namespace {

class MenuRowWalkTest : public ::testing::Test {
protected:
    // The focus moved to a row, as the menu logs it: 'V' the first time,
    // 'F' every time.
    void focus(const std::string& tab, const std::string& label) {
        std::ofstream out(path_, std::ios::app);
        if (reached_.insert(tab + "\t" + label).second) out << "V\t" << tab << "\t" << label << "\n";
        out << "F\t" << tab << "\t" << label << "\n";
    }
    void draw(const std::string& tab, const std::vector<std::string>& labels) {
        std::ofstream out(path_, std::ios::app);
        for (const std::string& label : labels) out << "D\t" << tab << "\t" << label << "\n";
    }

    ScratchDir scratch_;
    const std::string path_ = scratch_.file("nav.txt");
    NavLog nav_{path_};
    std::set<std::string> reached_;
    int downs_ = 0, ups_ = 0;
    const std::function<void()> down_ = [this] { ++downs_; };
    const std::function<void()> up_ = [this] { ++ups_; };
};

TEST_F(MenuRowWalkTest, SendsDownsUntilTheRowOnItsTabHasTheFocusAndThenNoMore) {
    MenuRowWalk walk("HUD", "Enhancements");
    draw("Enhancements", {"Preset", "Anti-aliasing", "HUD", "CRT filter"});
    focus("Enhancements", "Preset");
    EXPECT_FALSE(walk.look(nav_, 0, down_, up_));
    EXPECT_EQ(downs_, 1) << "the first Down at once, from the row the menu lit";
    EXPECT_FALSE(walk.look(nav_, 1, down_, up_));
    focus("Enhancements", "Anti-aliasing");
    EXPECT_FALSE(walk.look(nav_, 2, down_, up_));
    EXPECT_EQ(downs_, 1) << "the move showed: two more frames first";
    EXPECT_FALSE(walk.look(nav_, 4, down_, up_));
    EXPECT_EQ(downs_, 2);
    focus("General", "HUD");
    EXPECT_FALSE(walk.look(nav_, 5, down_, up_));
    EXPECT_FALSE(walk.look(nav_, 7, down_, up_)) << "the label on another tab is not the row";
    EXPECT_EQ(downs_, 3);
    focus("Enhancements", "HUD");
    EXPECT_FALSE(walk.look(nav_, 8, down_, up_)) << "the row counts once its key had its effect";
    EXPECT_TRUE(walk.look(nav_, 10, down_, up_));
    focus("Enhancements", "CRT filter");
    EXPECT_TRUE(walk.look(nav_, 60, down_, up_)) << "reached stays";
    EXPECT_EQ(downs_, 3);
    EXPECT_EQ(ups_, 0);
    EXPECT_TRUE(walk.reached());
    std::string why = "kept";
    EXPECT_FALSE(walk.ends_run(why));
    EXPECT_EQ(why, "kept");
}

// The profile-dialog run once sent its first Down before the menu had lit
// the page's first row, the row it wanted, and walked past it to the end.
TEST_F(MenuRowWalkTest, TheRowTheMenuLitAsItOpenedIsReachedWithoutAKey) {
    MenuRowWalk walk("Save as profile", "General");
    draw("General", {"Save as profile", "Window mode", "Resolution"});
    EXPECT_FALSE(walk.look(nav_, 3, down_, up_));
    EXPECT_FALSE(walk.look(nav_, 4, down_, up_));
    EXPECT_EQ(downs_, 0) << "the menu lights its row first";
    focus("General", "Save as profile");
    EXPECT_TRUE(walk.look(nav_, 5, down_, up_));
    EXPECT_EQ(downs_ + ups_, 0);

    // A menu that lights no row gets a Down after ten frames.
    ScratchDir other;
    const NavLog unlit_log(other.file("nav.txt"));
    MenuRowWalk unlit("Window mode", "Audio");
    EXPECT_FALSE(unlit.look(unlit_log, 0, down_, up_));
    EXPECT_FALSE(unlit.look(unlit_log, 9, down_, up_));
    EXPECT_EQ(downs_, 0);
    EXPECT_FALSE(unlit.look(unlit_log, 10, down_, up_));
    EXPECT_EQ(downs_, 1);
}

// A key still on its way as the row's move shows carries the focus on: the
// walk waits for it, and comes back Up to the row it went past.
TEST_F(MenuRowWalkTest, ComesBackUpToTheRowTheFocusWentPast) {
    MenuRowWalk walk("Window mode", "General");
    draw("General", {"Save as profile", "Window mode", "Resolution"});
    focus("General", "Save as profile");
    EXPECT_FALSE(walk.look(nav_, 0, down_, up_));
    EXPECT_EQ(downs_, 1);
    focus("General", "Window mode");
    EXPECT_FALSE(walk.look(nav_, 1, down_, up_));
    focus("General", "Resolution");
    EXPECT_FALSE(walk.look(nav_, 2, down_, up_));
    EXPECT_FALSE(walk.look(nav_, 3, down_, up_));
    EXPECT_EQ(downs_, 1);
    EXPECT_EQ(ups_, 1) << "the focus went past the row";
    focus("General", "Window mode");
    EXPECT_FALSE(walk.look(nav_, 4, down_, up_));
    EXPECT_TRUE(walk.look(nav_, 6, down_, up_)) << "back on the row it had before, which only 'F' shows";
    EXPECT_EQ(downs_ + ups_, 2);

    // Without an Up the walk goes on down.
    MenuRowWalk down_only("Save as profile", "General");
    EXPECT_FALSE(down_only.look(nav_, 10, down_));
    EXPECT_EQ(downs_, 2);
}

TEST_F(MenuRowWalkTest, FailsAfterThreeKeysThatMovedNothingAndSaysWhereTheFocusWas) {
    MenuRowWalk walk("Brightness");
    draw("General", {"Profile", "Window mode"});
    focus("General", "Profile");
    EXPECT_FALSE(walk.look(nav_, 0, down_, up_));
    focus("General", "Window mode");
    EXPECT_FALSE(walk.look(nav_, 1, down_, up_));
    EXPECT_FALSE(walk.look(nav_, 3, down_, up_));
    EXPECT_EQ(downs_, 2);
    EXPECT_FALSE(walk.look(nav_, 42, down_, up_));
    EXPECT_FALSE(walk.look(nav_, 43, down_, up_));
    EXPECT_EQ(downs_, 3) << "a Down that moved nothing in 40 frames is followed by the next";
    EXPECT_FALSE(walk.look(nav_, 83, down_, up_));
    EXPECT_FALSE(walk.failed());
    EXPECT_FALSE(walk.look(nav_, 123, down_, up_));
    EXPECT_TRUE(walk.failed()) << "three keys moved nothing: the walk ends, not after 80 of them";
    focus("General", "Brightness");
    EXPECT_FALSE(walk.look(nav_, 124, down_, up_)) << "failed stays";
    EXPECT_EQ(downs_, 4);
    EXPECT_EQ(ups_, 0);
    std::string why;
    EXPECT_TRUE(walk.ends_run(why));
    EXPECT_EQ(why, "the focus never reached \"Brightness\" after 4 presses (it was on \"Window mode\")");
}

}  // namespace
}  // namespace qel::test
