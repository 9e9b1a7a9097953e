// The title's hero panel in a whole window run, in process, under a private
// X server: the title probe, linked with a hero the game saved on this
// cabinet (KAI, class 5, level 9), runs with the title flow and the hero
// overlay's capture mode (QEL_HERO_UI_CAPTURE). The title shows "Your
// Heroes" with KAI's card beside its menu; the capture mode takes the title,
// opens KAI's details view over it, takes that picture as
// hero_title_details.ppm and closes the view again. Both pictures are kept
// in the folder QEL_TEST_PICTURES names, when set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/heroes/hero_roster.h"
#include "runtime/heroes/portrait_pictures.h"
#include "runtime/host/ui/heroes/title_panel.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/profile/profile_store.h"
#include "tests/app/window_game_run.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

struct Band {
    int x0, y0, x1, y1;
};

// Pixels of the panel's gold lettering (RGB 244, 190, 78) in a band.
int gold(const hero_roster::Image& pic, const Band& b) {
    int n = 0;
    for (int y = b.y0; y < b.y1 && y < pic.height; ++y)
        for (int x = b.x0; x < b.x1 && x < pic.width; ++x) {
            const std::uint32_t c = pic.pixels[std::size_t(y) * std::size_t(pic.width) + std::size_t(x)];
            const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), bl = int(c >> 16 & 0xFF);
            if (r > 180 && g > 120 && r > bl + 70) ++n;
        }
    return n;
}

// The mean of all channels in a band.
double mean(const hero_roster::Image& pic, const Band& b) {
    double sum = 0;
    int n = 0;
    for (int y = b.y0; y < b.y1 && y < pic.height; ++y)
        for (int x = b.x0; x < b.x1 && x < pic.width; ++x) {
            const std::uint32_t c = pic.pixels[std::size_t(y) * std::size_t(pic.width) + std::size_t(x)];
            sum += double(c & 0xFF) + double(c >> 8 & 0xFF) + double(c >> 16 & 0xFF);
            n += 3;
        }
    return n > 0 ? sum / n : 0;
}

void keep(const fs::path& from, const char* name) {
    const char* folder = std::getenv("QEL_TEST_PICTURES");
    if (folder == nullptr || *folder == '\0') return;
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::copy_file(from, fs::path(folder) / name, fs::copy_options::overwrite_existing, ec);
}

TEST(TitleHeroesRun, TheTitleShowsTheSavedHeroAndTheCaptureModeTakesItsDetails) {
    QEL_REQUIRE_DISPLAY();
    profile::open({});
    profile::wipe();
    hero_roster::reset_for_tests();
    hero_overlay::reset_title_for_tests();
    test::WindowGameRun run(QEL_TEST_TITLE_HEROES_PROBE_ELF);
    ASSERT_TRUE(run.parsed);
    run.use_save_folder(run.scratch.path() / "saves");
    const fs::path captures = run.scratch.path() / "ui";
    ::setenv("QEL_HERO_UI_CAPTURE", captures.c_str(), 1);
    ui_layout::Log& layout = ui_layout::log();
    const bool log_was = layout.enabled;
    layout.enabled = true;

    const fs::path details_picture = captures / "hero_title_details.ppm";
    bool panel = false, details = false, closed = false;
    run.run([&](Platform& p) {
        const std::string& rows = layout.lines;
        if (!panel) {
            run.where = "the title's hero panel";
            panel = p.front_end_screen() == 1 && rows.find("\theading:Your Heroes\t") != std::string::npos &&
                    rows.find("\thero:KAI\t") != std::string::npos;
            return;
        }
        if (!details) {
            run.where = "the details view's picture";
            if (rows.find("\tdetails:KAI\t") == std::string::npos) return;
            details = run.output.contains("UI capture " + details_picture.string() + ": saved");
            return;
        }
        run.where = "the details view closed again";
        if (hero_overlay::title_details_open()) return;
        closed = true;
        run.close();
    });
    ::unsetenv("QEL_HERO_UI_CAPTURE");
    layout.enabled = log_was;
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    EXPECT_TRUE(panel);
    EXPECT_TRUE(details);
    EXPECT_TRUE(closed);

    hero_roster::Image title, shown;
    ASSERT_TRUE(hero_roster::read_ppm((captures / "hero_title.ppm").string(), title)) << run.out;
    ASSERT_TRUE(hero_roster::read_ppm(details_picture.string(), shown)) << run.out;
    keep(captures / "hero_title.ppm", "hero_title.ppm");
    keep(details_picture, "hero_title_details.ppm");
    ASSERT_EQ(title.width, 1280);
    ASSERT_EQ(shown.width, 1280);
    // At 1280 x 720 the panel sits in the right bar (x 1128 to 1272) with its
    // gold heading from y 36; the details card (547 x 310 in the middle)
    // names the class in gold beside its picture, over a backdrop that
    // darkens the title's menu.
    const Band heading{1128, 30, 1272, 70}, class_name{650, 250, 900, 282}, menu{100, 140, 340, 480};
    EXPECT_GT(gold(title, heading), 20) << "the heading \"Your Heroes\"";
    EXPECT_LT(gold(title, class_name), 5) << "no details on the title at first";
    EXPECT_GT(gold(shown, class_name), 20) << "the details card's class name";
    EXPECT_LT(mean(shown, menu), 0.8 * mean(title, menu)) << "the backdrop darkens the title's menu";
    hero_overlay::reset_title_for_tests();
    hero_roster::reset_for_tests();
}

}  // namespace
}  // namespace qel
