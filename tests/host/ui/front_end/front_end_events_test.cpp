// SDL input onto the front end: keys per screen, repeats, the confirmation's
// sideways moves, the mouse's hit rectangles, the left stick's latches, pad
// buttons, idle wake-ups, the exit fade and launch hold swallowing input,
// and title joins by join keys and pads.
#include <gtest/gtest.h>

#include "front_end_events.h"
#include "world_fixture.h"

namespace qel::front_end::test {
namespace {

// The event is value-initialised, so what isn't set here, such as the window id, timestamp and
// modifiers, stays zero. Only the physical scancode, event type and repeat flag differ between
// tests.
SDL_Event key(SDL_Scancode sc, bool repeat = false, Uint32 type = SDL_KEYDOWN) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}
// The default pad is instance id 7, which the model reports as pad 8, because it numbers pads from
// one.
SDL_Event button(Uint8 b, SDL_JoystickID pad = 7, Uint32 type = SDL_CONTROLLERBUTTONDOWN) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.button = b;
    e.cbutton.which = pad;
    return e;
}
SDL_Event axis(Uint8 a, Sint16 v, SDL_JoystickID pad = 7) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = a;
    e.caxis.value = v;
    e.caxis.which = pad;
    return e;
}
// Motion and button events are separate members of SDL's event union, so each type fills its own
// one. The button argument is ignored for motion.
SDL_Event mouse(Uint32 type, int x, int y, Uint8 b = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
        e.motion.xrel = 1;
    } else {
        e.button.x = x;
        e.button.y = y;
        e.button.button = b;
    }
    return e;
}

// Members are built in declaration order: the model takes the world and the input takes the model,
// so reordering them would hand out references to objects not yet constructed. A new Rig shows no
// screen until a test asks for one.
struct Rig {
    World w;
    Model m{w};
    EventInput in{m};
};

// Runs each key against a fresh rig and checks three results: whether the event was consumed,
// where the selection ended and which action is pending. Entry 1 is Load Profile on the title and
// Achievements on the pause, so the same press gives different actions.
TEST(FrontEndEvents, KeysMoveChooseAndGoBackPerScreen) {
    struct Case {
        const char* what;
        bool pause;
        SDL_Scancode sc;
        bool repeat;
        // Starting from entry 1 lets a move either way show without wrapping: Up gives 0 and S
        // gives 2. Escape's 7 is Exit, the last of the title's eight entries.
        int selected;  // after one press from entry 1
        Action taken;
    } cases[] = {
        {"Up on the title", false, SDL_SCANCODE_UP, false, 0, Action::none},
        {"held S keeps moving", false, SDL_SCANCODE_S, true, 2, Action::none},
        {"Left on the title", false, SDL_SCANCODE_A, false, 0, Action::none},
        {"Right on the title", false, SDL_SCANCODE_RIGHT, true, 2, Action::none},
        {"Left on the pause does nothing", true, SDL_SCANCODE_LEFT, false, 1, Action::none},
        {"D on the pause does nothing", true, SDL_SCANCODE_D, false, 1, Action::none},
        {"Return chooses", false, SDL_SCANCODE_RETURN, false, 1, Action::load_profile},
        {"a held Return does not choose", false, SDL_SCANCODE_RETURN, true, 1, Action::none},
        {"keypad Enter on the pause", true, SDL_SCANCODE_KP_ENTER, false, 1, Action::achievements},
        {"Escape resumes the pause", true, SDL_SCANCODE_ESCAPE, false, 1, Action::resume},
        {"Escape on the title goes to Exit", false, SDL_SCANCODE_ESCAPE, false, 7, Action::none},
        {"unmapped keys are swallowed", false, SDL_SCANCODE_Q, false, 1, Action::none},
    };
    for (const Case& c : cases) {
        Rig r;
        reveal_title(r.w, r.m);
        // The pause replaces the revealed title and starts at entry 0, so the move below reaches
        // entry 1 on either screen.
        if (c.pause) r.m.show_pause(0);
        r.m.move(1);
        // Keys that do nothing must still return true, because a visible screen keeps the keyboard
        // to itself.
        EXPECT_TRUE(r.in.process(key(c.sc, c.repeat))) << c.what;
        EXPECT_EQ(r.m.selected(), c.selected) << c.what;
        EXPECT_EQ(r.m.take_action(), c.taken) << c.what;
    }
    Rig r;
    // The same Return that chooses on the title is passed on when no screen is up.
    EXPECT_FALSE(r.in.process(key(SDL_SCANCODE_RETURN))) << "no screen: not consumed";
    reveal_title(r.w, r.m);
    // Releases are consumed along with presses while a screen shows, but a quit request is passed
    // on even then.
    EXPECT_TRUE(r.in.process(key(SDL_SCANCODE_RETURN, false, SDL_KEYUP)));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_FALSE(r.in.process(quit));
}

TEST(FrontEndEvents, TheConfirmationMovesSidewaysAndChoosesItsButton) {
    Rig r;
    reveal_title(r.w, r.m);
    r.m.show_pause(0);
    // Choosing Exit to Menu on the pause opens the confirmation, with choice 1, Keep Playing,
    // highlighted; choice 0 leaves.
    r.m.choose(Action::exit_to_menu);
    ASSERT_TRUE(r.m.confirming());
    const SDL_Event moves[] = {key(SDL_SCANCODE_LEFT), key(SDL_SCANCODE_D), button(SDL_CONTROLLER_BUTTON_DPAD_LEFT),
                               axis(SDL_CONTROLLER_AXIS_LEFTX, 20000)};
    // The moves share one rig, so each starts where the last ended: Left goes 1 to 0, D back to 1,
    // d-pad left to 0, and the stick at 20000 to 1. Every step is a real change.
    const unsigned after[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        r.in.process(moves[i]);
        EXPECT_EQ(r.m.confirm_choice(), after[i]) << i;
    }
    r.w.sounds.clear();
    // Choice 1 is already the rightmost, so Right is clamped there instead of wrapping to the
    // leave button.
    r.in.process(key(SDL_SCANCODE_RIGHT));
    EXPECT_TRUE(r.w.sounds.empty()) << "no change, no sound";
    // On the plain pause Start resumes; here it presses the highlighted button, which closes the
    // confirmation and leaves the pause up.
    r.in.process(button(SDL_CONTROLLER_BUTTON_START));
    EXPECT_FALSE(r.m.confirming()) << "Start acts on the confirmation";
    EXPECT_EQ(r.m.screen(), Screen::pause) << "Keep Playing stays";
}

// An axis moves the selection once when it reaches 16000 either way, then stays latched until its
// value drops below 8000 in magnitude. X and Y latch separately.
TEST(FrontEndEvents, TheStickLatchesPerAxisAndXMovesOnlyOnTheTitle) {
    Rig r;
    reveal_title(r.w, r.m);
    struct Step {
        Uint8 a;
        Sint16 v;
        int selected;
    } steps[] = {
        {SDL_CONTROLLER_AXIS_LEFTY, 16000, 1},   {SDL_CONTROLLER_AXIS_LEFTY, 30000, 1},  // latched
        {SDL_CONTROLLER_AXIS_LEFTY, 9000, 1},    {SDL_CONTROLLER_AXIS_LEFTY, 20000, 1},  // 8000..15999 keeps it
        {SDL_CONTROLLER_AXIS_LEFTY, -7999, 1},   {SDL_CONTROLLER_AXIS_LEFTY, -16000, 0},
        {SDL_CONTROLLER_AXIS_LEFTX, 17000, 1},   {SDL_CONTROLLER_AXIS_RIGHTY, 30000, 1},
    };
    // All steps run on one rig, since the latch carries over. Y at 16000 moves 0 to 1, and 30000,
    // 9000 and 20000 change nothing; -7999 releases the latch, so -16000 moves back to 0. X at
    // 17000 then moves to 1 on its own latch, and the right stick is ignored.
    for (const Step& s : steps) {
        EXPECT_TRUE(r.in.process(axis(s.a, s.v)));
        EXPECT_EQ(r.m.selected(), s.selected) << int(s.a) << " " << s.v;
    }
    EXPECT_EQ(r.m.nav_pad(), 8u) << "pads are their SDL id + 1";
    r.m.show_pause(0);
    // X is still latched from the 17000 step. Centring it first means the next push is ignored
    // because of the pause screen and not because of the latch.
    r.in.process(axis(SDL_CONTROLLER_AXIS_LEFTX, 0));
    r.in.process(axis(SDL_CONTROLLER_AXIS_LEFTX, 30000));
    EXPECT_EQ(r.m.selected(), 0) << "the X axis does nothing on the pause";
}

TEST(FrontEndEvents, PadButtonsChooseGoBackAndResume) {
    Rig r;
    reveal_title(r.w, r.m);
    r.m.show_pause(2);
    r.in.process(button(SDL_CONTROLLER_BUTTON_START));
    EXPECT_EQ(r.m.take_action(), Action::resume) << "Start resumes the pause";
    // Taking the action clears it but leaves the pause on screen, so B can produce a second
    // resume.
    r.in.process(button(SDL_CONTROLLER_BUTTON_B));
    EXPECT_EQ(r.m.take_action(), Action::resume) << "East goes back";
    // Pad 9 moves the pause from entry 0 to 1 and becomes the navigating pad, stored as 10.
    r.in.process(button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 9));
    EXPECT_EQ(r.m.nav_pad(), 10u);
    r.in.process(button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    EXPECT_EQ(r.m.selected(), 1) << "d-pad right does nothing on the pause";
    // The title comes back at entry 0, so two moves land on entry 2, Multiplayer.
    r.m.show_title();
    r.m.move(1);
    r.m.move(1);
    r.in.process(button(SDL_CONTROLLER_BUTTON_A, 4));
    EXPECT_EQ(r.m.take_action(), Action::multiplayer);
    EXPECT_EQ(r.m.acting_pad(), 5u) << "the choosing pad is remembered";
    // A button release is consumed too, as key releases are.
    EXPECT_TRUE(r.in.process(button(SDL_CONTROLLER_BUTTON_A, 4, SDL_CONTROLLERBUTTONUP)));
}

TEST(FrontEndEvents, TheMouseHitTestsTheDrawnRectangles) {
    Rig r;
    reveal_title(r.w, r.m);
    // Rectangles are left, top, right, bottom, and their index is the entry index. Neighbours
    // share an edge value, so y 10 to 19 belongs to entry 1 and y 20 starts entry 2.
    r.m.item_rects = {{0, 0, 100, 10}, {0, 10, 100, 20}, {0, 20, 100, 30}};
    r.w.sounds.clear();
    r.in.process(mouse(SDL_MOUSEMOTION, 50, 15));
    EXPECT_EQ(r.m.selected(), 1);
    // Still inside entry 1, so the two motions together play one sound.
    r.in.process(mouse(SDL_MOUSEMOTION, 60, 19));
    EXPECT_EQ(r.w.sounds, (std::vector<int>{0})) << "a sound only on a change";
    r.in.process(mouse(SDL_MOUSEMOTION, 100, 15));
    EXPECT_EQ(r.m.selected(), 1) << "the right edge is outside";
    // The selection is on entry 1 before this click; the click has to pick entry 2 from its own
    // position and choose it in the same event.
    r.in.process(mouse(SDL_MOUSEBUTTONDOWN, 5, 25));
    EXPECT_EQ(r.m.take_action(), Action::multiplayer);
    r.in.process(mouse(SDL_MOUSEBUTTONDOWN, 5, 25, SDL_BUTTON_RIGHT));
    EXPECT_EQ(r.m.selected(), 7) << "right button goes back";

    r.m.show_pause(0);
    r.m.choose(Action::exit_to_menu);
    // Button indexes match the confirmation choices, 0 to leave and 1 to stay. The highlight
    // starts on 1, so a click at x 10 must confirm the button under the pointer, not the
    // highlighted one.
    r.m.button_rects = {{0, 50, 50, 60}, {50, 50, 100, 60}};
    r.in.process(mouse(SDL_MOUSEBUTTONDOWN, 10, 55));
    EXPECT_TRUE(r.m.exit_black()) << "clicking the leave button confirms";
}

TEST(FrontEndEvents, TheExitFadeAndALaunchHoldSwallowInputAndIdleActivityOnlyWakes) {
    Rig r;
    reveal_title(r.w, r.m);
    r.m.show_pause(0);
    r.m.choose(Action::exit_to_menu);
    // Moves the highlight from Keep Playing to the leave button; choose() then acts on that
    // highlight, which is why Action::none is enough to start the fade.
    r.m.move(-1);
    r.m.choose(Action::none);
    ASSERT_TRUE(r.m.exit_black());
    EXPECT_TRUE(r.in.process(key(SDL_SCANCODE_ESCAPE)));
    EXPECT_TRUE(r.in.process(mouse(SDL_MOUSEBUTTONDOWN, 1, 1)));
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    // Event types the front end doesn't handle are passed on even during the fade.
    EXPECT_FALSE(r.in.process(finger));
    // Escape would have queued a resume on the pause, so an empty action shows that it was
    // swallowed.
    EXPECT_EQ(r.m.take_action(), Action::none);

    Rig h;
    reveal_title(h.w, h.m);
    // With the launch hold on, Down and the stick are consumed, yet neither moves the selection
    // off entry 0.
    h.m.hold_start(true);
    EXPECT_TRUE(h.in.process(key(SDL_SCANCODE_DOWN)));
    EXPECT_TRUE(h.in.process(axis(SDL_CONTROLLER_AXIS_LEFTY, 30000)));
    EXPECT_EQ(h.m.selected(), 0);

    World w;
    // The second timing value is the idle time in seconds. A positive one makes the title start
    // with its menu hidden.
    Model m(w, Timing{1, 30});
    EventInput in(m);
    reveal_title(w, m);
    ASSERT_TRUE(m.idle_hidden()) << "an idle title starts hidden";
    EXPECT_TRUE(in.process(key(SDL_SCANCODE_RETURN)));
    EXPECT_EQ(m.take_action(), Action::none) << "the first press only wakes";
    EXPECT_FALSE(m.idle_hidden());
    in.process(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(m.take_action(), Action::new_profile);
}

// Keys on the title under "Loading..." (its menu hidden) once chose on the
// hidden menu: Escape then Return exited, Down then Return opened a profile.
TEST(FrontEndEvents, TheTitleWaitingForTheGameTakesNoInput) {
    // On a visible title these would select, choose or join. Escape followed by Return is the pair
    // that would reach Exit.
    const SDL_Event presses[] = {key(SDL_SCANCODE_ESCAPE), key(SDL_SCANCODE_RETURN), key(SDL_SCANCODE_DOWN),
                                 key(SDL_SCANCODE_RETURN), button(SDL_CONTROLLER_BUTTON_A),
                                 button(SDL_CONTROLLER_BUTTON_DPAD_DOWN), axis(SDL_CONTROLLER_AXIS_LEFTY, 30000),
                                 mouse(SDL_MOUSEBUTTONDOWN, 1, 1)};
    struct Case {
        const char* what;
        bool ready;  // the game said it is ready (the start's black may still be up)
    } cases[] = {{"the game not ready", false}, {"the start's black still up", true}};
    for (const Case& c : cases) {
        Rig r;
        // show_title() alone leaves the title waiting, unlike reveal_title(), which the other
        // tests use to get a working menu.
        r.m.show_title();
        r.m.set_game_ready(c.ready);
        JoinContext join;
        join.enabled = true;
        // Only seat 1 has a join key; zero entries give a seat no key.
        join.join_keys = {0, SDL_SCANCODE_KP_ENTER, 0, 0};
        r.m.set_join_context(join);
        ASSERT_TRUE(r.m.waiting_for_game()) << c.what;
        for (const SDL_Event& e : presses) EXPECT_TRUE(r.in.process(e)) << c.what << ": consumed";
        // Keypad Enter is seat 1's join key, so with the menu showing it would claim that seat.
        r.in.process(key(SDL_SCANCODE_KP_ENTER));
        EXPECT_EQ(r.m.take_action(), Action::none) << c.what;
        EXPECT_EQ(r.m.selected(), 0) << c.what;
        EXPECT_EQ(r.m.join().seats[1].state, kSeatFree) << c.what << ": no join on a title not shown";
    }
    // Once the menu shows, the same keys act on it.
    Rig r;
    reveal_title(r.w, r.m);
    ASSERT_FALSE(r.m.waiting_for_game());
    r.in.process(key(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(r.m.selected(), 7) << "Escape on the title goes to Exit";
}

TEST(FrontEndEvents, JoinKeysAndPadsJoinOnTheTitleWhileJoinsAreOn) {
    Rig r;
    reveal_title(r.w, r.m);
    JoinContext c;
    c.enabled = true;
    c.join_keys = {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, 0, 0};
    r.m.set_join_context(c);
    // Before a launch, Return is both the choose key and seat 0's join key, and choosing wins.
    // Keypad Enter belongs to seat 1 and joins at once, which starts the launch and frees Return
    // to join.
    r.in.process(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(r.m.join().seats[0].state, kSeatFree) << "seat 0's key chooses until a launch runs";
    EXPECT_EQ(r.m.take_action(), Action::new_profile);
    r.in.process(key(SDL_SCANCODE_KP_ENTER));
    EXPECT_EQ(r.m.join().seats[1].state, kSeatClaimed);
    EXPECT_TRUE(r.m.starting());
    r.in.process(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(r.m.join().seats[0].state, kSeatClaimed) << "during the launch seat 0's key joins";

    // A pad that navigated chooses; any other pad joins.
    Rig p;
    reveal_title(p.w, p.m);
    p.m.set_join_context(c);
    // Pad 5 navigates first, so its A button chooses entry 1. Pad 6 never navigated, so its Start
    // claims seat 0, stored as 7.
    p.in.process(button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 5));
    p.in.process(button(SDL_CONTROLLER_BUTTON_A, 5));
    EXPECT_EQ(p.m.take_action(), Action::load_profile);
    p.in.process(button(SDL_CONTROLLER_BUTTON_START, 6));
    EXPECT_EQ(p.m.join().seats[0].pad, 7u);
    p.in.process(button(SDL_CONTROLLER_BUTTON_A, 5));
    EXPECT_EQ(p.m.join().seats[1].pad, 6u) << "once a launch runs the navigating pad joins too";

    // SDL's first joystick (instance 0) is a pad like any other, not "no pad".
    Rig z;
    reveal_title(z.w, z.m);
    z.m.set_join_context(c);
    // Instance 0 is stored as pad 1, keeping 0 free to mean that no pad is involved.
    z.in.process(button(SDL_CONTROLLER_BUTTON_A, 0));
    EXPECT_EQ(z.m.join().seats[0].pad, 1u) << "a pad that never navigated joins";

    Rig off;
    reveal_title(off.w, off.m);
    off.in.process(button(SDL_CONTROLLER_BUTTON_A, 6));
    EXPECT_EQ(off.m.join().seats[0].state, kSeatFree) << "joins are off by default";
}

}  // namespace
}  // namespace qel::front_end::test
