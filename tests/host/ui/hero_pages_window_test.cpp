// The title's Hall of Heroes and Achievements entries in a real window
// under a private X server, as a player takes them with the keyboard: the
// arrow keys move to the entry, Return opens its page over the title (the
// layout log names the page and the window shows its drawing), and Escape
// leaves it for the title again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/profile/profile_store.h"
#include "runtime/settings/pc_settings.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

constexpr int kW = 1280, kH = 720;

// Distinct colours of the window's picture, which is kept as `name`.ppm in
// the folder QEL_TEST_PICTURES names, when it names one.
std::size_t colours(Platform& p, const char* name) {
    PresentedPicture pic;
    EXPECT_TRUE(p.capture_window(pic));
    test::keep_picture(pic, name);
    std::vector<std::uint32_t> c = pic.pixels;
    std::sort(c.begin(), c.end());
    return std::size_t(std::unique(c.begin(), c.end()) - c.begin());
}

// From the revealed title: Down until `label` is chosen, then Return, until
// a host page is up.
bool open_from_title(Platform& p, const std::string& label) {
    for (int i = 0; i < 12 && p.front_end().selected_label() != label; ++i) {
        test::push_key(p, SDL_SCANCODE_DOWN);
        test::run_for(p, 0.05);
    }
    if (p.front_end().selected_label() != label) return false;
    test::push_key(p, SDL_SCANCODE_RETURN);
    return test::eventually([&] {
        test::run_for(p, 0.02);
        return p.ui().screen_active();
    });
}

TEST(HeroPagesWindow, TheTitleOpensTheHallOfHeroesAndTheAchievementsPages) {
    QEL_REQUIRE_DISPLAY();
    profile::open({});
    profile::wipe();
    ui_layout::Log& log = ui_layout::log();
    const bool was = log.enabled;
    log.enabled = true;
    Platform p(test::window_settings(kW, kH), nullptr, false, false, test::sdl_window_options());
    std::vector<std::uint32_t> grey(64 * 48, 0xFF808080u);
    p.present_rgba(grey.data(), 64, 48, 64 * 4);
    p.show_title();
    p.set_game_status(0x80000100u);
    ASSERT_TRUE(test::eventually([&] {
        test::run_for(p, 0.02);
        return p.front_end().title_menu_revealed();
    }));
    test::run_for(p, 0.3);

    ASSERT_TRUE(open_from_title(p, "Hall of Heroes"));
    test::run_for(p, 0.3);
    EXPECT_EQ(log.lines.rfind("F\thall_of_heroes\t1280\t720\n", 0), 0u) << log.lines;
    for (const char* part : {"\ttab:All\t", "\ttab:Secret\t", "\tname:0\t", "\tmeta:0\t", "\tdossier:name\t"})
        EXPECT_NE(log.lines.find(part), std::string::npos) << part;
    EXPECT_GT(colours(p, "hall_of_heroes"), 50u) << "the page drew its tiles";
    test::push_key(p, SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(test::eventually([&] {
        test::run_for(p, 0.02);
        return !p.ui().screen_active();
    })) << "Escape leaves the Hall";
    EXPECT_EQ(p.front_end_screen(), 1) << "back on the title";
    test::run_for(p, 0.3);

    ASSERT_TRUE(open_from_title(p, "Achievements"));
    test::run_for(p, 0.3);
    EXPECT_EQ(log.lines.rfind("F\tachievements\t1280\t720\n", 0), 0u) << log.lines;
    EXPECT_NE(log.lines.find("\tcard:first_blood:title\t"), std::string::npos);
    EXPECT_GT(colours(p, "achievements"), 50u) << "the page drew its cards";
    test::push_key(p, SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(test::eventually([&] {
        test::run_for(p, 0.02);
        return !p.ui().screen_active();
    }));
    log.enabled = was;
}

}  // namespace
}  // namespace qel
