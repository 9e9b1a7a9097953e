// The curtain's course: boot black and the first reveal's gate, the
// minimum black after an exit, the launch hold and its lift, and the exit
// fade that produces "exit to menu" exactly once.
#include <gtest/gtest.h>

#include "world_fixture.h"

namespace qel::front_end::test {
namespace {

struct GateStep {
    double dt;             // clock step before the call
    std::uint64_t shown_b; // scene frames presented so far
    bool black_after;      // boot black still held after set_game_ready(true)
};

// Runs steps of set_game_ready(true) on a title that booted dark.
void run_gate(World& w, Model& m, const std::vector<GateStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        w.t += steps[i].dt;
        w.pic.shown_b = steps[i].shown_b;
        m.set_game_ready(true);
        EXPECT_EQ(m.boot_black(), steps[i].black_after) << "step " << i;
    }
}

TEST(FrontEndReveal, GateWaitsForThreeSceneFramesSettledOrGivesUpAfterThreeSeconds) {
    for (const double slowmo : {1.0, 4.0}) {
        SCOPED_TRACE(slowmo);
        {
            World w;
            Model m(w, {slowmo, 0});
            m.show_title();
            m.set_game_ready(false);
            EXPECT_TRUE(m.boot_black());
            EXPECT_EQ(m.transition_phase(nullptr), "boot_black");
            // The gate starts at the first ready call, sees the counter move
            // 0.2 s later and needs 0.35 s (not stretched) and three frames.
            run_gate(w, m, {{0.1, 10, true}, {0.2, 11, true}, {0.3, 13, true}, {0.04, 12, true},
                            {0.02, 13, false}});
            ASSERT_EQ(w.lines.size(), 1u);
            EXPECT_EQ(w.lines[0], "Front end: launch picture ready after 560 ms (wide scene); fading in");
            // The first reveal fades over 1 s x slowmo; the menu enters 0.12 s x slowmo later.
            EXPECT_DOUBLE_EQ(m.curtain().duration, 1.0 * slowmo);
            EXPECT_DOUBLE_EQ(m.entered_at(), w.t + 0.12 * slowmo);
            EXPECT_FALSE(m.title_menu_revealed());
            EXPECT_EQ(m.transition_phase(nullptr), "lift");
        }
        {
            World w;
            Model m(w, {slowmo, 0});
            m.show_title();
            run_gate(w, m, {{0.1, 5, true}, {2.9, 5, true}, {0.01, 5, true}, {0.1, 5, false}});
            ASSERT_EQ(w.lines.size(), 1u);
            EXPECT_EQ(w.lines[0], "Front end: launch picture ready after 3010 ms (no scene source); fading in");
            EXPECT_FALSE(m.launch_revealed());  // still black at the fade's start
            w.t += 0.5 * slowmo;
            EXPECT_TRUE(m.launch_revealed());
        }
    }
}

TEST(FrontEndReveal, AfterExitTheStillReadyGameWaitsFourSecondsAndFadesFast) {
    World w;
    Model m(w, {2, 0});
    reveal_title(w, m);
    m.show_pause(1);
    m.choose(Action::exit_to_menu);
    m.move(-1);
    m.choose(Action::none);
    w.t += 1;
    ASSERT_EQ(m.take_action(), Action::exit_to_menu);
    m.show_title();
    ASSERT_TRUE(m.boot_black());
    const std::size_t lines = w.lines.size();
    // Ready all along: the boot black holds 4 s x slowmo, then lifts over 0.45 s x slowmo.
    const std::vector<GateStep> steps = {{0.1, 0, true}, {7.8, 0, true}, {0.2, 0, false}};
    run_gate(w, m, steps);
    EXPECT_DOUBLE_EQ(m.curtain().duration, 0.9);
    EXPECT_EQ(w.lines.size(), lines);  // the gate line belongs to the first reveal only

    // A game that reports itself not ready in between reveals as soon as it is ready again.
    m.show_pause(0);
    m.choose(Action::exit_to_menu);
    m.move(-1);
    m.choose(Action::none);
    w.t += 1;
    ASSERT_EQ(m.take_action(), Action::exit_to_menu);
    m.show_title();
    m.set_game_ready(false);
    w.t += 0.5;
    m.set_game_ready(true);
    EXPECT_FALSE(m.boot_black());
}

TEST(FrontEndExit, ConfirmedExitFadesThenProducesTheActionOnce) {
    World w;
    Model m(w);
    reveal_title(w, m);
    m.show_pause(0);
    m.move(3);
    m.choose(Action::exit_to_menu);
    EXPECT_TRUE(m.confirming());
    EXPECT_EQ(m.confirm_choice(), 1u);  // "Keep Playing" preselected
    m.move(-1);
    EXPECT_EQ(m.selected_label(), "Exit to Menu (confirm)");
    m.choose(Action::resume);  // the action argument is ignored while confirming
    EXPECT_TRUE(m.exit_black());
    EXPECT_EQ(m.transition_phase(nullptr), "exit_black");
    const double begun = w.t;
    struct Step {
        double at;
        Action taken;
    } steps[] = {{0.0, Action::none}, {0.1, Action::none}, {0.279, Action::none},
                 {0.28, Action::exit_to_menu}, {0.3, Action::none}, {2.0, Action::none}};
    for (const Step& s : steps) {
        w.t = begun + s.at;
        EXPECT_EQ(m.take_action(), s.taken) << "at " << s.at;
        EXPECT_DOUBLE_EQ(m.curtain_level(), s.at >= 0.28 ? 1.0 : m.curtain().value(w.t));
    }
    // hide() during the exit fade does not start a leave animation.
    m.hide();
    EXPECT_EQ(m.hidden_from(), Screen::none);
}

TEST(FrontEndExit, KeepPlayingAndActionsChosenMeanwhileAreNotReplacedByTheExit) {
    World w;
    Model m(w);
    reveal_title(w, m);
    m.show_pause(0);
    m.choose(Action::exit_to_menu);
    m.choose(Action::none);  // "Keep Playing"
    EXPECT_FALSE(m.confirming());
    EXPECT_FALSE(m.exit_black());
    w.t += 1;
    EXPECT_EQ(m.take_action(), Action::none);

    // The exit is produced only while the pause screen is still shown.
    m.choose(Action::exit_to_menu);
    m.move(-1);
    m.choose(Action::none);
    w.t += 1;
    m.show_title();
    EXPECT_EQ(m.take_action(), Action::none);
}

TEST(FrontEndLaunchHold, HoldsTheFrozenPictureAndLiftsWhenTheNewScreenIsShown) {
    World w;
    Model m(w, {2, 0});
    reveal_title(w, m);
    w.pic.hold_supported = true;
    w.pic.state = 0x8001;
    w.pic.shown_b = 50;
    m.hold_start(true);
    EXPECT_TRUE(m.starting());
    EXPECT_EQ(m.hold_ticket(), 1u);
    EXPECT_FALSE(m.start_black());
    EXPECT_EQ(m.transition_phase(nullptr), "start_black");
    m.hold_start(true);  // a second start changes nothing
    EXPECT_EQ(w.requests, 1u);
    w.t += 0.52;  // 0.26 s x slowmo
    EXPECT_TRUE(m.start_black());
    EXPECT_EQ(m.transition_phase(nullptr), "start_hold");
    EXPECT_FALSE(m.held_picture_shown());
    w.ready_ticket = 1;
    EXPECT_TRUE(m.held_picture_shown());
    EXPECT_FALSE(m.idle_hidden());

    // The front-end pass hides the front end when the game's screen is up;
    // the curtain waits for a new gameplay picture, two frames on.
    w.pic.taken_ns = w.now_ns();
    m.hide();
    EXPECT_TRUE(m.lift_pending());
    struct Step {
        double dt;
        std::uint32_t shown_state;
        std::uint64_t shown_b;
        bool lifted;
    } steps[] = {
        {0.1, 0x8001, 52, false},  // not a gameplay state
        {0.1, 0x4000 | 0x8001, 52, false},
        {0.1, 0x4002, 51, false},  // one frame only
        {0.1, 0x4002, 52, true},
    };
    for (const Step& s : steps) {
        w.t += s.dt;
        w.pic.shown_state = s.shown_state;
        w.pic.shown_b = s.shown_b;
        w.pic.taken_ns = w.now_ns();
        m.frame(1.0 / 60);
        EXPECT_EQ(!m.lift_pending(), s.lifted) << std::hex << s.shown_state;
    }
    ASSERT_FALSE(w.lines.empty());
    EXPECT_EQ(w.lines.back(), "Front end: the new screen is on the picture after 400 ms; the black lifts");
    EXPECT_EQ(m.transition_phase(nullptr), "start_lift");
    w.t += 0.89;
    EXPECT_TRUE(m.transition_active());
    w.t += 0.02;
    EXPECT_FALSE(m.transition_active());
    m.frame(1.0 / 60);
    EXPECT_EQ(m.hidden_from(), Screen::none);
}

TEST(FrontEndLaunchHold, PictureReadyFollowsTheSourceThatDeliveredLast) {
    struct Case {
        const char* name;
        double taken_ago;    // seconds before the request; < 0 never
        double content_ago;
        double resume_after; // seconds after the request the arcade picture resumed; < 0 not yet
        double wait;         // seconds after the request that are checked
        bool ready;
    } cases[] = {
        {"no picture source moved", -1, -1, -1, 0.1, true},
        {"arcade picture changed, not resumed", -1, 0.5, -1, 0.1, false},
        {"arcade picture resumed", -1, 0.5, 0.05, 0.1, true},
        {"old arcade change", -1, 1.5, -1, 0.1, true},
        {"scene source, no new frames", 0.2, -1, -1, 0.1, false},
        {"gives up after 2.5 s", 0.2, 0.5, -1, 2.51, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Model m(w);
        reveal_title(w, m);
        m.hold_start(true);
        w.t += 0.3;
        const std::int64_t req = w.now_ns();
        w.pic.taken_ns = c.taken_ago < 0 ? 0 : req - static_cast<std::int64_t>(c.taken_ago * 1e9);
        w.pic.a_content_ns = c.content_ago < 0 ? 0 : req - static_cast<std::int64_t>(c.content_ago * 1e9);
        w.pic.a_resume_ns = c.resume_after < 0 ? 0 : req + static_cast<std::int64_t>(c.resume_after * 1e9);
        m.hide();
        w.t += c.wait;
        m.frame(0.016);
        EXPECT_EQ(!m.lift_pending(), c.ready);
    }
}

TEST(FrontEndLaunchHold, AbandonedHoldLiftsOnceNoSeatIsBusyAndStartsFromADarkAttract) {
    World w;
    Model m(w);
    reveal_title(w, m);
    w.attract = 1.4;  // clamped to 1: already dark, no fade and no held picture
    w.pic.hold_supported = true;
    m.hold_start(true);
    EXPECT_DOUBLE_EQ(m.curtain().duration, 0);
    EXPECT_EQ(m.hold_ticket(), 0u);
    EXPECT_TRUE(m.start_black());
    w.busy = true;
    m.hold_start(false);
    EXPECT_TRUE(m.starting());
    w.busy = false;
    w.t += 0.5;
    m.hold_start(false);
    EXPECT_FALSE(m.starting());
    EXPECT_DOUBLE_EQ(m.entered_at(), w.t);
    w.t += 0.1;
    EXPECT_EQ(m.transition_phase(nullptr), "lift");
    w.t += 0.36;
    EXPECT_EQ(m.transition_phase(nullptr), "");
    EXPECT_FALSE(m.transition_active());
}

}  // namespace
}  // namespace qel::front_end::test
