// The host's hero plates over the game's character-select screen in a whole
// window run, in process, under a private X server: the hero save probe
// stands on its select screen with player 1 (a seated profile hero, typed
// into the game's entry) choosing a character while player 2 plays, the
// picture stretched over the 1280 x 720 window. Once the hero
// roster has seen player 1 on the screen, the window shows the stone plate
// with the class's name in player 1's column and none in player 2's. The
// window's picture is kept as select_art_run.ppm in the folder
// QEL_TEST_PICTURES names, when set.
#include <gtest/gtest.h>

#include <chrono>

#include "runtime/heroes/hero_roster.h"
#include "runtime/profile/profile_play.h"
#include "tests/app/window_game_run.h"

namespace qel {
namespace {

// Pixels of the plates' gold title lettering in a rectangle.
int gold(const PresentedPicture& pic, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, pic.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, pic.width); ++x) {
            const std::uint32_t c = pic.at(x, y);
            const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
            if (r > 200 && g > 140 && b < 130 && r > b + 90) ++n;
        }
    return n;
}

TEST(SelectArtRun, PlayerOnesColumnShowsTheHeroPlate) {
    QEL_REQUIRE_DISPLAY();
    hero_roster::reset_for_tests();
    test::WindowGameRun run(QEL_TEST_HERO_SAVE_PROBE_ELF);
    ASSERT_TRUE(run.parsed);
    run.settings.aspect_mode = "stretch";
    run.settings.widescreen = false;
    // As the hero services run: console-style play with a profile hero
    // seated for player slot 1, which the game's entry takes to its select
    // screen.
    run.options.play_mode = true;
    run.settings.free_play = true;
    run.settings.console_saves = true;
    run.use_save_folder(run.scratch.path() / "saves");
    test::seat_profile_hero_ada();

    using Clock = std::chrono::steady_clock;
    Clock::time_point seen{};
    test::PicturesSince shown;  // pictures since player 1 came
    PresentedPicture pic;
    bool taken = false;
    run.run([&](Platform& p) {
        run.where = "the game's picture after the title page";
        if (!run.game_picture_shown(p)) return;
        run.where = "player 1 on the select screen";
        const hero_roster::Snapshot roster = hero_roster::snapshot();
        if (!roster.select.active || !roster.select.players[0].present) return;
        if (seen == Clock::time_point{}) seen = Clock::now();
        if (shown(p) < 20 || Clock::now() - seen < std::chrono::milliseconds(500)) return;
        taken = p.capture_window(pic);
        run.close();
    });
    profile_play::clear_seats();
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    ASSERT_TRUE(taken);
    ASSERT_EQ(pic.height, 720);
    test::keep_picture(pic, "select_art_run");
    // 1.875 window pixels a game pixel: player 1's plate spans x 9..200 from
    // y 476 down; player 2's column (x 219..410) has no plate.
    const int t1 = gold(pic, 9, 476, 201, 560), t2 = gold(pic, 219, 476, 411, 560);
    EXPECT_GT(t1, 20) << "the class's name on player 1's plate";
    EXPECT_EQ(t2, 0) << "no plate for a player in play";
    hero_roster::reset_for_tests();
}

}  // namespace
}  // namespace qel
