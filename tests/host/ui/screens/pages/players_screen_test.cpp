// The Players screen: pads take cards in order, East leaves or cancels,
// Start seats or confirms, the results "auto"/"none"/identities, finishing
// only once, unplugged pads freeing their player, and a drawn frame with
// four or two columns of cards.
#include "runtime/host/ui/screens/pages/players_screen.h"

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/ui_context.h"

namespace qel {
namespace {

using Results = std::array<std::string, 4>;

// Only the type, the pad number and the button are filled in. The number in `which` is what the
// screen matches against the first field of its pad list, so 1 to 3 name the pads of `Rig` and 9
// names none.
SDL_Event pad_down(std::uint32_t pad, int button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = SDL_JoystickID(pad);
    e.cbutton.button = Uint8(button);
    return e;
}
// The keycode stays zero, so the screen has to recognise Return, Enter and Escape by scancode.
SDL_Event key(SDL_Scancode sc, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// The callbacks capture `this`, so a Rig must stay where it was built and never be copied or
// moved. `pads`, `done` and `log` stand before `screen` because members are built in that order
// and the screen receives them. The pad list is read through a callback, so a test can change
// `pads` while the screen runs.
struct Rig {
    std::vector<PlayersScreenPad> pads{{1, "id-1", "Pad One", "Xbox controller"},
                                       {2, "id-2", "Pad Two", "DualSense"},
                                       {3, "id-3", "Pad Three", "Controller"}};
    std::vector<Results> done;
    std::ostringstream log;
    PlayersScreen screen{[this] { return pads; }, [this](const Results& r) { done.push_back(r); },
                         Results{"W S A D", "", "", ""}, &log};
};

TEST(PlayersScreen, ConfirmingGivesAutoForNobodyAndNoneBesideTakenPads) {
    {
        // Nobody is seated, so Return reports "auto" for all four players.
        Rig r;
        EXPECT_TRUE(r.screen.process_event(key(SDL_SCANCODE_RETURN)));
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_EQ(r.done[0], (Results{"auto", "auto", "auto", "auto"}));
        EXPECT_EQ(r.log.str(), "Players screen: P1 auto | P2 auto | P3 auto | P4 auto\n");
        EXPECT_TRUE(r.screen.done());
    }
    {
        // Only player 2 holds a pad: pad 1 joined and left again.
        Rig r;
        r.screen.process_event(pad_down(1, SDL_CONTROLLER_BUTTON_A));
        // Pad 2 takes the second card while pad 1 still holds the first. When pad 1 leaves, the
        // cards do not close up: pad 2 remains player 2 and the first card is empty.
        r.screen.process_event(pad_down(2, SDL_CONTROLLER_BUTTON_X));
        r.screen.process_event(pad_down(1, SDL_CONTROLLER_BUTTON_B));
        EXPECT_FALSE(r.screen.done()) << "East on a seated pad only leaves";
        // Keypad Enter confirms just as Return does. With one pad seated, the three empty cards
        // are reported as "none" instead of "auto".
        r.screen.process_event(key(SDL_SCANCODE_KP_ENTER));
        ASSERT_EQ(r.done.size(), 1u);
        EXPECT_EQ(r.done[0], (Results{"none", "id-2", "none", "none"}));
        EXPECT_EQ(r.log.str(),
                  "Players screen: P1 joined with Pad One (Xbox controller)\n"
                  "Players screen: P2 joined with Pad Two (DualSense)\n"
                  "Players screen: P1 left\n"
                  "Players screen: P1 none | P2 id-2 | P3 none | P4 none\n");
    }
}

TEST(PlayersScreen, PadButtonsSeatLeaveCancelAndConfirm) {
    // `finished` and `callbacks` are separate because cancelling ends the screen without reporting
    // a result: done() is true while the callback count stays 0. `identities` are the seats as the
    // screen holds them, with an empty string for a free card; "auto" and "none" appear only in
    // the reported results.
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, int>> presses;
        bool finished;
        std::size_t callbacks;
        Results identities;
    } cases[] = {
        {"Start on an unseated pad seats it", {{3, SDL_CONTROLLER_BUTTON_START}}, false, 0, {"id-3", "", "", ""}},
        {"Start on a seated pad confirms",
         {{3, SDL_CONTROLLER_BUTTON_START}, {3, SDL_CONTROLLER_BUTTON_START}},
         true,
         1,
         {"id-3", "", "", ""}},
        {"East on a pad holding nobody cancels", {{1, SDL_CONTROLLER_BUTTON_A}, {2, SDL_CONTROLLER_BUTTON_B}}, true, 0,
         {"id-1", "", "", ""}},
        {"East frees only its own player",
         {{1, SDL_CONTROLLER_BUTTON_A}, {2, SDL_CONTROLLER_BUTTON_A}, {3, SDL_CONTROLLER_BUTTON_A},
          {3, SDL_CONTROLLER_BUTTON_B}},
         false,
         0,
         {"id-1", "id-2", "", ""}},
        {"Guide does nothing", {{1, SDL_CONTROLLER_BUTTON_GUIDE}}, false, 0, {"", "", "", ""}},
        {"an unlisted pad is ignored", {{9, SDL_CONTROLLER_BUTTON_A}, {9, SDL_CONTROLLER_BUTTON_B}}, false, 0,
         {"", "", "", ""}},
        {"a second press of a seated pad takes no second card",
         {{1, SDL_CONTROLLER_BUTTON_A}, {1, SDL_CONTROLLER_BUTTON_Y}}, false, 0, {"id-1", "", "", ""}},
    };
    for (const Case& c : cases) {
        Rig r;
        // Every pad button press counts as used, including Guide and presses from a pad that is
        // not in the list.
        for (const auto& [pad, button] : c.presses) EXPECT_TRUE(r.screen.process_event(pad_down(pad, button)));
        EXPECT_EQ(r.screen.done(), c.finished) << c.what;
        EXPECT_EQ(r.done.size(), c.callbacks) << c.what;
        EXPECT_EQ(r.screen.identities(), c.identities) << c.what;
    }
}

TEST(PlayersScreen, FinishesOnceRepeatsPassAndUnpluggedPadsFreeTheirPlayer) {
    Rig r;
    // A repeat is neither used nor acted on, so a Return still held down from before cannot
    // confirm the screen.
    EXPECT_FALSE(r.screen.process_event(key(SDL_SCANCODE_RETURN, true))) << "a held Return is not consumed";
    EXPECT_FALSE(r.screen.done());
    r.screen.process_event(pad_down(1, SDL_CONTROLLER_BUTTON_A));
    r.screen.process_event(pad_down(2, SDL_CONTROLLER_BUTTON_A));
    // The pad leaves the list before the event is sent. The event itself names no listed pad (its
    // number is 0), so the screen can free the seat only by comparing its seats with the current
    // list. Player 2 keeps the second card.
    r.pads.erase(r.pads.begin());  // pad 1 unplugged
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    EXPECT_FALSE(r.screen.process_event(removed)) << "the platform sees the removal too";
    EXPECT_EQ(r.screen.identities(), (Results{"", "id-2", "", ""}));
    // Empties the log of the lines about joining and leaving, so the comparisons below see only
    // what finishing writes.
    r.log.str("");
    EXPECT_TRUE(r.screen.process_event(key(SDL_SCANCODE_ESCAPE)));
    EXPECT_EQ(r.log.str(), "Players screen: closed without changes\n");
    // Return would normally confirm, but the screen has already ended: no second log line and no
    // result follow.
    r.screen.process_event(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(r.log.str(), "Players screen: closed without changes\n") << "a second finish does nothing";
    EXPECT_TRUE(r.done.empty());
}

TEST(PlayersScreen, CardsLieInFourColumnsOrTwoByTwoInANarrowWindow) {
    ui::UiContext context(1.0f);
    // The layout log is shared by the whole program, so its state is copied here and put back at
    // the end. The checks in the loop are of the kind that carry on after a failure; one that
    // returned early would leave logging on for later tests.
    ui_layout::Log& log = ui_layout::log();
    const ui_layout::Log saved = log;
    log.enabled = true;
    // A large interface scale leaves a card less than 190 units wide.
    struct Case {
        // A quarter of 1280 is 320 pixels, which has room for a card. A quarter of 700 is 175 even
        // before gaps and the 1.5 scale are counted, so the cards go two by two.
        float w, h, ui_scale;
        bool four;
    } cases[] = {{1280, 720, 1.0f, true}, {700, 760, 1.5f, false}};
    for (const Case& c : cases) {
        Rig r;
        r.screen.process_event(pad_down(2, SDL_CONTROLLER_BUTTON_A));
        context.make_current();
        for (int frame = 0; frame < 2; ++frame) {  // the first frame bakes the fonts
            context.begin_frame(c.w, c.h, 1.0 / 60);
            // Cleared in each frame, so that only the second frame's rows remain. Otherwise the
            // search below would find the first frame's positions, measured before the fonts were
            // ready.
            log.lines.clear();
            ui_layout::begin_log("players", c.w, c.h);
            r.screen.draw(c.ui_scale);
            context.end_frame();
        }
        const std::string& lines = log.lines;
        // The item row: kind, region, key, x0, y0, x1, y1, ...
        auto top_of = [&](const std::string& item) {
            // The tabs on both sides make the search match a whole key and not part of a longer
            // one.
            const std::size_t at = lines.find("\t" + item + "\t");
            if (at == std::string::npos) {
                ADD_FAILURE() << item << " is not in the log\n" << lines;
                return -1.0;
            }
            // `at` is the tab before the key, so the key's length plus two tabs leads to x0, and
            // y0 follows it. A missing item returns -1; two missing items would compare equal, but
            // the failure has been recorded by then.
            std::istringstream row(lines.substr(at + item.size() + 2));
            double x0 = 0, y0 = 0;
            row >> x0 >> y0;
            return y0;
        };
        // The first two cards share a row in both layouts. The third card shares it only with four
        // columns, which makes it the one that tells the layouts apart.
        EXPECT_EQ(top_of("card0:state") == top_of("card1:state"), true);
        EXPECT_EQ(top_of("card2:name") == top_of("card0:name"), c.four) << c.w << "x" << c.h;
        EXPECT_NE(lines.find("card0:keys"), std::string::npos) << "player 1 has keyboard keys";
        EXPECT_EQ(lines.find("card1:keys"), std::string::npos);
        EXPECT_NE(lines.find("card0:device"), std::string::npos) << "pad 2 took player 1's card";
    }
    log = saved;
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST(PlayersScreen, AKeyboardPlayerJoinsWithOneOfTheirKeys) {
    std::vector<PlayersScreenPad> pads{{1, "id-1", "Pad One", "Xbox controller"}};
    std::vector<std::array<std::string, 4>> done;
    std::ostringstream log;
    PlayersScreen screen([&] { return pads; }, [&](const std::array<std::string, 4>& r) { done.push_back(r); },
                         {"W S", "Up Down", "", ""}, &log);
    // These names are what key presses are matched against, one list per player; the strings given
    // to the constructor are passed separately.
    screen.set_keyboard_bindings({std::vector<std::string>{"W", "S"}, {"Up", "Down"}, {}, {}});
    auto key_down = [](SDL_Scancode sc) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        return e;
    };
    auto pad_a = [](std::uint32_t pad) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.which = SDL_JoystickID(pad);
        e.cbutton.button = SDL_CONTROLLER_BUTTON_A;
        return e;
    };
    // Player 2's key seats player 2 on the keyboard; a key nobody has does nothing.
    EXPECT_TRUE(screen.process_event(key_down(SDL_SCANCODE_DOWN)));
    // A key without an owner is still used up, but it seats nobody, which the single log line
    // below confirms.
    EXPECT_TRUE(screen.process_event(key_down(SDL_SCANCODE_Q)));
    EXPECT_EQ(screen.names()[1], "Keyboard");
    EXPECT_EQ(log.str(), "Players screen: P2 joined with the keyboard\n");
    // A pad takes the first free card, passing the keyboard's; a card a pad
    // holds stays the pad's when its keyboard keys are pressed.
    screen.process_event(pad_a(1));
    EXPECT_EQ(screen.identities()[0], "id-1");
    // W belongs to player 1, whose card pad 1 already holds. The press is used but does not turn
    // the card over to the keyboard.
    EXPECT_TRUE(screen.process_event(key_down(SDL_SCANCODE_W)));
    EXPECT_EQ(screen.identities()[0], "id-1");
    EXPECT_EQ(screen.names()[0], "Pad One");
    screen.process_event(key_down(SDL_SCANCODE_RETURN));
    ASSERT_EQ(done.size(), 1u);
    // The results speak only of pads, so a seated keyboard player is reported as "none", the same
    // as an empty card. Only names() tells the two apart.
    EXPECT_EQ(done[0], (std::array<std::string, 4>{"id-1", "none", "none", "none"}))
        << "the keyboard player plays without a pad";

    // The keyboard alone counts as someone: the others get no pad either.
    std::vector<std::array<std::string, 4>> alone;
    PlayersScreen only([] { return std::vector<PlayersScreenPad>{}; },
                       [&](const std::array<std::string, 4>& r) { alone.push_back(r); }, {"W", "", "", ""}, &log);
    // With no pads at all, W seats player 1 on the keyboard. That one seat is enough to turn four
    // "auto" results into four "none".
    only.set_keyboard_bindings({std::vector<std::string>{"W"}, {}, {}, {}});
    only.process_event(key_down(SDL_SCANCODE_W));
    only.process_event(key_down(SDL_SCANCODE_RETURN));
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0], (std::array<std::string, 4>{"none", "none", "none", "none"}));
}

}  // namespace
}  // namespace qel
