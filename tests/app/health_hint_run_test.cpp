// The buy-health hint in a whole window run, in process, under a private X
// server: the health probe (a stand-in game in gameplay whose player 1 buys
// health through the game's own buy decision) runs in play mode, so the
// console play service holds free play on, charges the first purchase in
// gold and refuses the second, the run thread hands the price, the gold,
// the health and the refusal to the platform, and player 1's badge shows in
// their HUD plate of the centred 4:3 picture, read back from the window.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/window_game_run.h"

namespace qel {
namespace {

// Pixels of the badge's warm lettering in player 1's plate along the badge
// line of the centred 4:3 picture.
int badge_pixels(const PresentedPicture& pic) {
    const int pw = std::min(pic.width, pic.height * 4 / 3);
    const int left = (pic.width - pw) / 2;
    const int x0 = left + pw * 3 / 1000, x1 = left + pw * 219 / 1000;
    const int line = pic.height * 9725 / 10000;
    int n = 0;
    for (int y = std::max(0, line - pic.height / 40); y < pic.height; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t c = pic.at(x, y);
            const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
            if (r > 150 && g > 100 && r > b + 40) ++n;
        }
    return n;
}

TEST(HealthHintRun, TheConsoleServiceChargesRefusesAndTheLowPlayersBadgeShows) {
    QEL_REQUIRE_DISPLAY();
    test::WindowGameRun run(QEL_TEST_HEALTH_PROBE_ELF);
    ASSERT_TRUE(run.parsed);
    run.options.play_mode = true;  // the console-style play between slices
    run.settings.aspect_mode = "original";
    run.settings.free_play = true;
    run.settings.health_gold_cost = 0.5f;  // 800 health a purchase: 400 gold

    int most_badge = 0;
    bool refused = false;
    // Once the refusal was reported, each pass reads the window back until
    // the badge shows (it fades in over the interface's frame time), then
    // closes the window.
    run.run([&](Platform& platform) {
        run.where = refused ? "the badge" : "the refusal";
        if (!refused) refused = run.output.contains("Play style: player 1 needs 400 gold for health and has 100\n");
        PresentedPicture pic;
        if (refused && platform.capture_window(pic)) most_badge = std::max(most_badge, badge_pixels(pic));
        if (most_badge > 40) run.close();
    });
    const std::string& out = run.out;
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n---\n" << out;
    EXPECT_EQ(run.code, 0) << out;
    EXPECT_TRUE(refused) << "the second purchase, with 100 gold left of 500, is refused\n" << out;
    EXPECT_GT(most_badge, 40) << "player 1's badge: low on health with 900 gold at a price of 400\n" << out;
}

}  // namespace
}  // namespace qel
