// The title page in a whole window run, in process, under a private X
// server: the title probe (a stand-in game in its attract modes that books a
// credit once player 1's COIN is down) runs with the title flow, so the
// title page shows over the game once the game is ready; its picture is read
// back. A player then takes the title's way into a game with the keyboard:
// New Profile opens the name keyboard, the typed name makes the hero, and
// the front-end pass starts that hero's game, which presses player 1's coin
// in for the guest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/profile/profile_store.h"
#include "tests/app/window_game_run.h"
#include "tests/host/kept_picture.h"

namespace qel {
namespace {

struct Counts {
    int gold = 0;   // the title's gold lettering
    int light = 0;  // the entries' pale text
};

// Pixels of the title's lettering in a band of the picture.
Counts lettering(const PresentedPicture& pic, int y0, int y1) {
    Counts n;
    for (int y = std::max(0, y0); y < std::min(pic.height, y1); ++y)
        for (int x = 0; x < pic.width / 2; ++x) {  // the title's column, in the left half
            const std::uint32_t c = pic.at(x, y);
            const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
            if (r > 180 && g > 120 && r > b + 70) ++n.gold;
            if (r + g + b > 400 && b > 100) ++n.light;
        }
    return n;
}

TEST(FrontEndTitleRun, TheTitleShowsAndItsNewProfileStartsTheHerosGame) {
    QEL_REQUIRE_DISPLAY();
    profile::open({});
    profile::wipe();
    test::WindowGameRun run(QEL_TEST_TITLE_PROBE_ELF);
    ASSERT_TRUE(run.parsed);

    PresentedPicture title;
    bool title_taken = false;
    test::NewProfileOnTitle new_profile("ADA");
    run.run([&](Platform& platform) {
        const bool typed = new_profile(platform, [&](Platform& p) { title_taken = p.capture_window(title); });
        run.where = new_profile.where();
        if (typed && run.output.contains("Start Game: coin 1 for player 1")) run.close();
    });
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    const std::string& out = run.out;

    // The title over the game's black picture: its gold name in the upper
    // part, its entries below, nothing down to the prompts (at 0.91 of the
    // height), the bottom corner dark.
    ASSERT_TRUE(title_taken);
    ASSERT_EQ(title.width, 1280);
    ASSERT_EQ(title.height, 720);
    const Counts name = lettering(title, title.height / 10, title.height / 5);
    const Counts entries = lettering(title, title.height * 3 / 10, title.height * 7 / 10);
    const Counts low = lettering(title, title.height * 3 / 4, title.height * 9 / 10);
    EXPECT_GT(name.gold, 200) << "the game's name";
    EXPECT_GT(entries.light, 300) << "the entries (thin strokes of the theme's faces)";
    EXPECT_EQ(low.gold + low.light, 0) << "nothing between the entries and the prompts";
    test::keep_picture(title, "front_end_title_run.png", HasFailure());
    const std::uint32_t corner = title.at(4, title.height - 4);
    EXPECT_LT(int(corner & 0xFF) + int(corner >> 8 & 0xFF) + int(corner >> 16 & 0xFF), 60) << "dark backdrop";

    EXPECT_TRUE(new_profile.keyboard_shown);
    EXPECT_NE(out.find("Front end: ADA made for player 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Front end: Start Game as ADA\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Start Game: coin 1 for player 1"), std::string::npos) << out;
    ASSERT_TRUE(profile::find("ADA"));
    profile::wipe();
}

}  // namespace
}  // namespace qel
