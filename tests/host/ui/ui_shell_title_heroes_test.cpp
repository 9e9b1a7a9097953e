// The title's hero panel as the interface shell binds it, in headless
// interface frames over the real hero roster: the panel draws beside the
// title's menu (the heading and a card per saved hero, or the empty card),
// takes only its own browse, open and close inputs, and hands a player's
// join key and a controller's Start on to the title, which seats the player.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/host/ui/heroes/hero_overlay.h"
#include "runtime/host/ui/heroes/title_panel.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/ui_shell.h"
#include "tests/host/ui/heroes/saved_heroes_fixture.h"
#include "tests/support/eventually.h"

namespace qel::ui {
namespace {

SDL_Event key(SDL_Scancode sc, bool shift = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = shift ? KMOD_LSHIFT : KMOD_NONE;
    return e;
}

SDL_Event button(SDL_GameControllerButton b, SDL_JoystickID which) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.button = std::uint8_t(b);
    e.cbutton.which = which;
    return e;
}

struct TitleShell {
    TitleShell() {
        UiShellHooks hooks;
        hooks.out = &log;
        shell = std::make_unique<UiShell>(PcSettings{}, PcMenuCallbacks{}, false, std::move(hooks));
        // The title over a game that was not ready at first and then is.
        shell->set_game_status(0x80000000u);
        shell->show_title();
        frame();
        shell->set_game_status(0x80000100u);
    }
    // One interface frame; the layout rows it logged.
    std::string frame() {
        ui_layout::Log& layout = ui_layout::log();
        layout.enabled = true;
        UiFrameState st;
        st.focused = true;
        st.now = UiShell::now_seconds();
        shell->draw_ui(st, 1280, 720);
        return layout.lines;
    }
    // Frames until the title's menu has faded in (its entry delay runs on
    // the steady clock); the last frame's rows.
    std::string settle() {
        std::string rows;
        test::WorkBound bound;
        while (bound.within()) {
            rows = frame();
            if (shell->front_end_pages().title_shown().alpha >= 1.0f) return frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return rows;
    }
    std::ostringstream log;
    std::unique_ptr<UiShell> shell;
};

// A pad whose Start seats a player: pad instance 4 is the front end's pad 5.
constexpr SDL_JoystickID kJoiningPad = 4;

TEST(TitleHeroPanel, ThePanelShowsOverTheTitleAndTakesOnlyItsOwnInputs) {
    hero_roster::reset_for_tests();
    hero_overlay::reset_title_for_tests();
    ui_layout::Log& layout = ui_layout::log();
    const bool log_was = layout.enabled;

    // Counted but empty: the heading and the empty card.
    hero_overlay::test::SavedHeroes saved;
    saved.write(0, 0.0);
    {
        TitleShell t;
        const std::string rows = t.settle();
        ASSERT_GT(t.shell->front_end_pages().title_shown().alpha, 0.01f);
        EXPECT_NE(rows.find("\theading:Your Heroes\t"), std::string::npos) << rows;
        EXPECT_NE(rows.find("\tempty\t"), std::string::npos) << rows;
        EXPECT_EQ(rows.find("\thero:"), std::string::npos) << rows;
    }

    // Three saved heroes: a card each, and the input table.
    hero_roster::reset_for_tests();
    hero_overlay::reset_title_for_tests();
    saved.write(3, 1.0);
    TitleShell t;
    front_end::Model& m = t.shell->front_end_model();
    front_end::JoinContext join;
    join.enabled = true;
    join.join_keys[1] = SDL_SCANCODE_I;  // player 2 joins with the panel's own details key
    join.pads.push_back({kJoiningPad + 1, "pad-a", "Pad A", "Pad"});
    std::string rows = t.settle();
    for (const char* card : {"\theading:Your Heroes\t", "\thero:AAZ\t", "\thero:ABZ\t", "\thero:ACZ\t"})
        EXPECT_NE(rows.find(card), std::string::npos) << card << "\n" << rows;
    EXPECT_EQ(rows.find("\tempty\t"), std::string::npos);

    const hero_overlay::TitleState& st = hero_overlay::title();
    struct Case {
        const char* what;
        SDL_Event event;
        bool consumed;         // the shell took it
        bool details_after;    // the details view is open after it
        int selected_after;    // the panel's selection after it
        int menu_after;        // the title menu's selection after it (-1: as before)
    };
    const Case cases[] = {
        {"Tab selects the first hero", key(SDL_SCANCODE_TAB), true, false, 0, -1},
        {"Shift+Tab goes back round to the last", key(SDL_SCANCODE_TAB, true), true, false, 2, -1},
        {"Down moves the title's menu, not the panel", key(SDL_SCANCODE_DOWN), true, false, 2, 1},
        {"pad Y opens the details", button(SDL_CONTROLLER_BUTTON_Y, 0), true, true, 2, -1},
        {"pad RB browses inside the details", button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0), true, true, 0, -1},
        {"Escape closes the details, the title asks nothing", key(SDL_SCANCODE_ESCAPE), true, false, 0, -1},
        {"Tab moves on to the next hero", key(SDL_SCANCODE_TAB), true, false, 1, -1},
    };
    for (const Case& c : cases) {
        const int menu_before = m.selected();
        EXPECT_EQ(t.shell->process_event(c.event), c.consumed) << c.what;
        t.shell->after_events(Pads{});
        t.frame();
        EXPECT_EQ(st.details_open, c.details_after) << c.what;
        EXPECT_EQ(st.selected, c.selected_after) << c.what;
        EXPECT_EQ(m.selected(), c.menu_after < 0 ? menu_before : c.menu_after) << c.what;
        EXPECT_FALSE(m.confirming()) << c.what;
    }

    // The mouse: a click on a card opens its hero, the next click anywhere
    // closes the view; a click beside the panel is the title's.
    const std::array<float, 4> card = st.card_rects.at(1);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = int((card[0] + card[2]) / 2);
    click.button.y = int((card[1] + card[3]) / 2);
    EXPECT_TRUE(t.shell->process_event(click));
    EXPECT_TRUE(st.details_open);
    EXPECT_EQ(st.details_hero, 1);
    EXPECT_NE(t.frame().find("\tdetails:ABZ\t"), std::string::npos) << "the details view draws";
    click.button.x = 10;
    EXPECT_TRUE(t.shell->process_event(click));
    EXPECT_FALSE(st.details_open);
    t.frame();
    const std::array<float, 4> panel = st.panel_rect;
    ASSERT_GT(panel[2], panel[0]);
    EXPECT_FALSE(hero_overlay::title_process_event(hero_overlay::overlay(), click, UiShell::now_seconds()))
        << "a click left of the panel is not the panel's";

    // The PC menu over the title: no panel, and its keys are the menu's.
    t.shell->process_event(key(SDL_SCANCODE_F1));
    t.shell->after_events(Pads{});
    ASSERT_TRUE(t.shell->menu_open());
    rows = t.frame();
    EXPECT_EQ(rows.find("\theading:Your Heroes\t"), std::string::npos) << rows;
    const int before = st.selected;
    t.shell->process_event(key(SDL_SCANCODE_TAB));
    EXPECT_EQ(st.selected, before) << "the panel is not up";
    t.shell->process_event(key(SDL_SCANCODE_F1));
    t.shell->after_events(Pads{});
    ASSERT_FALSE(t.shell->menu_open());
    rows = t.frame();
    EXPECT_NE(rows.find("\theading:Your Heroes\t"), std::string::npos) << "back with the title";

    // Joins: the title's seats answer, whatever the panel would do.
    m.set_join_context(join);
    struct Join {
        const char* what;
        SDL_Event event;
        int seat;
    };
    const Join joins[] = {
        {"player 2's join key, the panel's I", key(SDL_SCANCODE_I), 1},
        {"a pad's Start while the details are open", button(SDL_CONTROLLER_BUTTON_START, kJoiningPad), 0},
    };
    for (const Join& j : joins) {
        hero_overlay::open_details(0, UiShell::now_seconds() - 1);
        t.frame();
        ASSERT_TRUE(st.details_open) << j.what;
        t.shell->process_event(j.event);
        t.shell->after_events(Pads{});
        EXPECT_NE(m.join().seats[std::size_t(j.seat)].state, front_end::kSeatFree) << j.what;
        EXPECT_FALSE(st.details_open) << j.what << ": the view closes for the join";
    }

    layout.enabled = log_was;
    hero_overlay::reset_title_for_tests();
    hero_roster::reset_for_tests();
}

}  // namespace
}  // namespace qel::ui
