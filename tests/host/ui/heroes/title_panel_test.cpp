// The title screen's hero panel and the details view over the real hero
// roster, fed a synthetic guest RAM and timekeeper image, in headless
// interface frames: what is drawn with and without saved heroes, the fade
// guard, scrolling to the selection, the input table, and the texts of the
// details view.
#include "runtime/host/ui/heroes/title_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "runtime/heroes/hero_roster.h"
#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/ui_context.h"
#include "tests/host/ui/heroes/saved_heroes_fixture.h"

namespace qel::hero_overlay {
namespace {

TEST(HeroDetails, PlayTimesStatisticsRealmsAndOtherClasses) {
    struct Time {
        std::uint32_t seconds;
        const char* text;
    };
    for (const Time& t : {Time{59, "0m 59s"}, Time{3599, "59m 59s"}, Time{3600, "1h 00m"}, Time{7260, "2h 01m"}})
        EXPECT_EQ(play_time(t.seconds), t.text) << t.seconds;

    hero_roster::SavedHero h;
    h.initials = "ADA";
    h.hero_class = 2;
    h.runestones = 0x1FFF;
    h.enemies_slain = 12;
    std::map<std::string, int> gold;
    std::vector<std::pair<std::string, std::string>> rows = details_stats(h, gold);
    ASSERT_EQ(rows.size(), 6u) << "no gold, no bosses";
    EXPECT_EQ(rows[0].first, "Time played");
    EXPECT_EQ(rows[1], (std::pair<std::string, std::string>("Runestones", "13 of 13")));
    EXPECT_EQ(rows[2], (std::pair<std::string, std::string>("Enemies slain", "12")));
    h.oskel_defeats = 1;
    gold[h.key()] = 250;
    rows = details_stats(h, gold);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[1], (std::pair<std::string, std::string>("Gold", "250")));
    EXPECT_EQ(rows[7], (std::pair<std::string, std::string>("Oskel / Vharek defeated", "1 / 0")));

    EXPECT_EQ(realms_text(0), "none yet");
    EXPECT_EQ(realms_text(1u << 11), "none yet") << "bit 11 is not shown";
    EXPECT_EQ(realms_text(1u | 8u), std::string(hero_roster::realm_of_bit(0)) + ", " + hero_roster::realm_of_bit(3));

    h.classes[2].level = 9;  // its own class
    h.classes[5].level = 1;  // never listed
    EXPECT_EQ(other_classes_text(h), "");
    h.classes[7].level = 4;
    h.classes[12].level = 2;
    EXPECT_EQ(other_classes_text(h), std::string(hero_roster::class_info(7)->name) + " 4, " +
                                         hero_roster::class_info(12)->name + " 2");
}

class TitlePanel : public ::testing::Test {
protected:
    void SetUp() override {
        hero_roster::reset_for_tests();
        reset_title_for_tests();
    }
    void TearDown() override {
        reset_title_for_tests();
        hero_roster::reset_for_tests();
    }
    // The game's settings say how many heroes it keeps, and `count` records
    // are written.
    void heroes(int count) { saved.write(count, clock); }
    void frame(float alpha = 1.0f, float w = 1280, float h = 720) {
        clock += 1.0;
        ctx.make_current();
        ctx.begin_frame(w, h, 1.0 / 60);
        draw_title(overlay, clock, 1.0f, alpha);
        ctx.end_frame();
    }
    bool event(const SDL_Event& e) { return title_process_event(overlay, e, clock); }
    static SDL_Event key(SDL_Scancode sc, bool shift = false, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.keysym.mod = shift ? KMOD_LSHIFT : KMOD_NONE;
        e.key.repeat = repeat ? 1 : 0;
        return e;
    }
    static SDL_Event click(float x, float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = int(x);
        e.button.y = int(y);
        return e;
    }
    int drawn_cards() const {
        int n = 0;
        for (const auto& r : title().card_rects) n += r[2] > r[0];
        return n;
    }

    test::SavedHeroes saved;
    std::ostringstream out;
    Overlay overlay{[] { return std::string(); }, [] { return std::string(); }, out};
    ui::UiContext ctx;
    double clock = 0;
};

TEST_F(TitlePanel, NothingShowsUntilTheGameCountsItsHeroesThenTheEmptyCard) {
    frame();
    EXPECT_EQ(title().panel_rect, (std::array<float, 4>{})) << "no count, no panel";
    EXPECT_FALSE(event(click(1200, 200))) << "the mouse goes on to the title";
    heroes(0);
    frame(0.01f);
    EXPECT_EQ(title().panel_rect, (std::array<float, 4>{})) << "faded out: nothing done";
    frame(0.011f);
    const std::array<float, 4> r = title().panel_rect;
    EXPECT_GT(r[2], r[0]);
    EXPECT_GT(r[3], r[1]) << "the heading and the empty-text card";
    EXPECT_TRUE(event(click((r[0] + r[2]) / 2, (r[1] + r[3]) / 2))) << "a click on the panel is the panel's";
    EXPECT_FALSE(event(key(SDL_SCANCODE_I))) << "no hero to show";
}

TEST_F(TitlePanel, KeysBrowseTheHeroesAndTheListFollowsTheSelection) {
    heroes(9);
    ASSERT_EQ(hero_roster::snapshot().heroes.size(), 9u);
    frame();
    const int vis = drawn_cards();
    ASSERT_GE(vis, 1);
    ASSERT_LT(vis, 9) << "more heroes than room";
    // Shift+Tab with no selection: the last; Tab on the last: the first.
    EXPECT_TRUE(event(key(SDL_SCANCODE_TAB, true)));
    EXPECT_EQ(title().selected, 8);
    EXPECT_TRUE(event(key(SDL_SCANCODE_TAB)));
    EXPECT_EQ(title().selected, 0);
    for (int i = 0; i < 5; ++i) event(key(SDL_SCANCODE_TAB));
    frame();
    EXPECT_EQ(title().selected, 5);
    EXPECT_EQ(title().first_visible, std::max(6 - vis, 0)) << "the sixth hero is the last card shown";
    EXPECT_GT(title().card_rects[5][2], 0.0f);
    EXPECT_FALSE(event(key(SDL_SCANCODE_A))) << "other keys go on to the title";
}

TEST_F(TitlePanel, TheDetailsViewOpensBrowsesAndCloses) {
    heroes(3);
    frame();
    // I with nothing selected shows the first hero; its first repeat closes it.
    EXPECT_TRUE(event(key(SDL_SCANCODE_I)));
    EXPECT_TRUE(title_details_open());
    EXPECT_EQ(title().details_hero, 0);
    frame();
    EXPECT_TRUE(title_details_open()) << "drawn while its hero is there";
    EXPECT_TRUE(event(key(SDL_SCANCODE_TAB)));
    EXPECT_EQ(title().details_hero, 1) << "the view follows the selection";
    EXPECT_TRUE(event(key(SDL_SCANCODE_W))) << "every key is the open view's";
    EXPECT_TRUE(event(key(SDL_SCANCODE_I, false, true)));
    EXPECT_FALSE(title_details_open());
    EXPECT_FALSE(event(key(SDL_SCANCODE_I, false, true))) << "a repeat does not open it";

    // A pad: Y opens, RB browses, B closes; the prompts follow the pad.
    SDL_Event y{};
    y.type = SDL_CONTROLLERBUTTONDOWN;
    y.cbutton.button = SDL_CONTROLLER_BUTTON_Y;
    EXPECT_TRUE(event(y));
    EXPECT_TRUE(title().pad_input);
    EXPECT_EQ(title().details_hero, 1);
    SDL_Event rb = y;
    rb.cbutton.button = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    EXPECT_TRUE(event(rb));
    EXPECT_EQ(title().details_hero, 2);
    EXPECT_TRUE(event(rb));
    EXPECT_EQ(title().details_hero, 0) << "wraps around";
    SDL_Event b = y;
    b.cbutton.button = SDL_CONTROLLER_BUTTON_B;
    EXPECT_TRUE(event(b));
    EXPECT_FALSE(title_details_open());

    // A click on a card opens its hero; any click closes the view.
    frame();
    const std::array<float, 4> c = title().card_rects[1];
    ASSERT_GT(c[2], c[0]);
    EXPECT_TRUE(event(click((c[0] + c[2]) / 2, (c[1] + c[3]) / 2)));
    EXPECT_TRUE(title_details_open());
    EXPECT_EQ(title().details_hero, 1);
    EXPECT_FALSE(title().pad_input);
    EXPECT_TRUE(event(click(5, 5)));
    EXPECT_FALSE(title_details_open());

    // A wheel over the panel without a vertical amount steps to the next.
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 0;
    wheel.wheel.mouseX = int((c[0] + c[2]) / 2);
    wheel.wheel.mouseY = int((c[1] + c[3]) / 2);
    EXPECT_TRUE(event(wheel));
    EXPECT_EQ(title().selected, 2);
    // The view of a hero no longer there closes at the next frame.
    open_details(2, clock);
    hero_roster::reset_for_tests();
    heroes(1);
    frame();
    EXPECT_FALSE(title_details_open());
}

}  // namespace
}  // namespace qel::hero_overlay
