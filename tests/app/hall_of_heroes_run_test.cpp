// The Hall of Heroes in a whole window run, in process, under a private X
// server: the title probe runs with the title flow over a game disk whose
// select bank holds the Warrior's portrait and base pictures. A player takes
// the title's "Hall of Heroes" entry with the keyboard; the page's portrait
// worker reads the disk named by the run's host facts, and the Warrior's
// tile and the dossier's large picture show the portrait's colour in the
// window. Escape goes back to the title. The window's picture is kept as
// hall_of_heroes_run.ppm in the folder QEL_TEST_PICTURES names, when set.
#include <gtest/gtest.h>

#include <chrono>

#include "runtime/host/ui/screens/pages/hall_portraits.h"
#include "runtime/profile/profile_store.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/app/window_game_run.h"
#include "tests/host/ui/kit/bank_fixture.h"

namespace qel {
namespace {

// The /select bank: the Warrior's portrait (#70) magenta, its base (#146)
// green, both RGB_565; one-texel pictures elsewhere.
std::vector<testing::GameDiskFile> select_bank() {
    std::vector<menu_theme::test::Picture> pictures;
    for (int i = 0; i <= 146; ++i) pictures.push_back({"P" + std::to_string(i), 3, 1, 1, {0}});
    std::vector<std::uint8_t> hero, base;
    for (int i = 0; i < 128 * 256; ++i) hero.insert(hero.end(), {0x1F, 0xF8});  // 0xF81F
    for (int i = 0; i < 128 * 64; ++i) base.insert(base.end(), {0xE0, 0x07});   // 0x07E0
    pictures[70] = {"WAR", 10, 128, 256, hero};
    pictures[146] = {"WARBASE", 10, 128, 64, base};
    const menu_theme::Bank bank = menu_theme::test::make_bank(pictures);
    return {{"select", "objects.rom", bank.objects}, {"select", "textures.rom", bank.textures}};
}

// Pixels of the window that are the portrait's magenta, dimmed or not.
int magenta(const PresentedPicture& pic) {
    int n = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const std::uint32_t c = pic.at(x, y);
            const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
            if (r > 120 && b > 120 && g < 40 && std::abs(r - b) < 30) ++n;
        }
    return n;
}

TEST(HallOfHeroesRun, TheTitlesHallShowsTheWarriorsPortraitFromTheGameDisk) {
    QEL_REQUIRE_DISPLAY();
    profile::open({});
    profile::wipe();
    hall_portraits::reset_portraits();
    test::WindowGameRun run(QEL_TEST_TITLE_PROBE_ELF, {}, select_bank());
    ASSERT_TRUE(run.parsed);

    using Clock = std::chrono::steady_clock;
    int step = 0;
    test::PicturesSince shown;  // pictures since the step's moment
    Clock::time_point since{};
    PresentedPicture hall;
    bool taken = false, back_on_title = false;
    run.run([&](Platform& p) {
        front_end::Model& m = p.front_end();
        switch (step) {
        case 0:  // the title revealed and settled
            run.where = "the revealed title";
            if (p.front_end_screen() != 1 || !m.title_menu_revealed() || m.menu_alpha() < 1.0f) return;
            if (since == Clock::time_point{}) since = Clock::now();
            if (shown(p) < 20 || Clock::now() - since < std::chrono::seconds(1)) return;
            step = 1;
            shown.reset();
            return;
        case 1:  // Down to the entry, a key every two pictures, then Return
            run.where = "the Hall of Heroes entry";
            if (shown(p) < 2) return;
            shown.reset();
            if (m.selected_label() != "Hall of Heroes") {
                test::push_key(p, SDL_SCANCODE_DOWN, SDLK_DOWN);
                return;
            }
            test::push_key(p, SDL_SCANCODE_RETURN, SDLK_RETURN);
            step = 2;
            return;
        case 2: {  // the page up, the Warrior's portrait in both textures
            run.where = "the Warrior's portrait";
            const hall_portraits::PortraitCache& cache = hall_portraits::portrait_cache();
            if (!p.screen_active() || !cache.slots[0].ready || cache.large_slot != 0) return;
            since = Clock::now();
            shown.reset();
            step = 3;
            return;
        }
        case 3:  // the fade-ins over, the window's picture
            run.where = "the faded-in portrait";
            if (shown(p) < 20 || Clock::now() - since < std::chrono::milliseconds(600)) return;
            taken = p.capture_window(hall);
            test::push_key(p, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
            step = 4;
            return;
        default:
            run.where = "the title after the Hall";
            if (p.screen_active() || p.front_end_screen() != 1) return;
            back_on_title = true;
            run.close();
            return;
        }
    });
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    EXPECT_FALSE(hall_portraits::portrait_cache().worker.joinable()) << "the program's end stopped the worker";
    EXPECT_NE(run.out.find("Hall of Heroes screen opened\n"), std::string::npos) << run.out;
    ASSERT_TRUE(taken);
    EXPECT_EQ(hall.width, 1280);
    // The Warrior's tile (100 x 260 at 1280 x 720) and the dossier's larger
    // picture: well over a tile's worth of magenta.
    EXPECT_GT(magenta(hall), 100 * 260) << "the portrait is on screen";
    EXPECT_TRUE(back_on_title);
    test::keep_picture(hall, "hall_of_heroes_run");
    hall_portraits::reset_portraits();
}

}  // namespace
}  // namespace qel
