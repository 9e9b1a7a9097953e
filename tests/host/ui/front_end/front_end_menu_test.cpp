// The menu's entries, navigation and refusals, and idle hiding of the title.
#include <gtest/gtest.h>

#include <cmath>

#include "world_fixture.h"

namespace qel::front_end::test {
namespace {

std::vector<std::string> labels(const Model& m) {
    std::vector<std::string> out;
    for (const Item& i : m.items()) out.push_back(i.label);
    return out;
}

TEST(FrontEndMenu, EntriesFollowTheScreenContinueAndPartyRole) {
    World w;
    Model m(w);
    EXPECT_TRUE(m.items().empty());
    reveal_title(w, m);
    using V = std::vector<std::string>;
    EXPECT_EQ(labels(m), (V{"New Profile", "Load Profile", "Multiplayer", "Quick Join", "Hall of Heroes",
                            "Achievements", "Options", "Exit"}));
    EXPECT_FALSE(m.items()[3].enabled);
    m.continue_detail = "Brann";
    m.presence = {true, 4, 1};
    EXPECT_EQ(m.items().front().label, "Continue");
    EXPECT_TRUE(m.items()[4].enabled);
    EXPECT_EQ(m.selected_label(), "Continue  \u00b7  Brann");
    m.show_pause(7);
    EXPECT_EQ(m.player(), 3);
    EXPECT_EQ(labels(m), (V{"Resume", "Achievements", "Options", "Exit to Menu", "Multiplayer Party"}));
    m.party_role = 1;
    EXPECT_EQ(m.items()[3].label, "Leave Party");
    m.move(3);
    m.choose(Action::exit_to_menu);
    EXPECT_EQ(m.selected_label(), "Keep Playing (confirm)");
    m.move(-1);
    EXPECT_EQ(m.selected_label(), "Exit to Menu (confirm)");
    // The leave keeps listing the pause entries while it fades out.
    m.back();
    m.hide();
    EXPECT_EQ(labels(m).front(), "Resume");
    w.t += 0.2;
    m.frame(0.016);
    EXPECT_TRUE(m.items().empty());
}

TEST(FrontEndMenu, MovingWrapsAndConfirmationMovesPlayOnlyOnChange) {
    World w;
    Model m(w);
    reveal_title(w, m);
    struct Step {
        int delta;
        int selected;
    } steps[] = {{-1, 7}, {1, 0}, {1, 1}, {-2, 7}, {9, 0}};
    for (const Step& s : steps) {
        w.sounds.clear();
        m.move(s.delta);
        EXPECT_EQ(m.selected(), s.selected) << s.delta;
        EXPECT_EQ(w.sounds, std::vector<int>{kSoundMove});
    }
    m.show_pause(0);
    m.choose(Action::exit_to_menu);
    struct Confirm {
        int delta;
        unsigned choice;
        std::size_t sounds;
    } moves[] = {{1, 1, 0}, {-1, 0, 1}, {-3, 0, 0}, {0, 1, 1}};
    for (const Confirm& c : moves) {
        w.sounds.clear();
        m.move(c.delta);
        EXPECT_EQ(m.confirm_choice(), c.choice) << c.delta;
        EXPECT_EQ(w.sounds.size(), c.sounds) << c.delta;
    }
}

TEST(FrontEndMenu, QuickJoinRefusalsKeepThePendingActionAndBackGoesToExit) {
    struct Case {
        OnlinePresence presence;
        const char* status;
        Action taken;
        int sound;
    } cases[] = {
        {{false, 0, 0}, "Online play is not connected.", Action::none, kSoundBack},
        {{true, 3, 0}, "No open online games right now.", Action::none, kSoundBack},
        {{true, 3, 2}, "", Action::quick_join, kSoundChoose},
    };
    for (const Case& c : cases) {
        World w;
        Model m(w);
        reveal_title(w, m);
        m.presence = c.presence;
        m.status = "old";
        m.choose(Action::quick_join, 42, true);
        EXPECT_EQ(m.status, c.status);
        ASSERT_EQ(w.sounds.size(), 1u);
        EXPECT_EQ(w.sounds[0], c.sound);
        EXPECT_EQ(m.acting_pad(), c.taken == Action::none ? 0u : 42u);
        EXPECT_EQ(m.take_action(), c.taken);
    }
    World w;
    Model m(w);
    reveal_title(w, m);
    m.back();
    EXPECT_EQ(m.selected(), 7);
    EXPECT_EQ(m.take_action(), Action::none);
    m.back();
    EXPECT_EQ(w.sounds, std::vector<int>{kSoundBack});  // the second back does nothing
    m.choose(Action::load_profile, 9, false);
    EXPECT_EQ(m.acting_pad(), 0u);  // chosen by keyboard or mouse
    EXPECT_EQ(m.take_action(), Action::load_profile);
    m.show_pause(0);
    m.back();
    EXPECT_EQ(m.take_action(), Action::resume);
}

TEST(FrontEndIdle, TitleStartsHiddenWakesOnTouchAndHidesAfterTheIdleTime) {
    World w;
    Model m(w, {1, 5});
    reveal_title(w, m);
    struct Step {
        double dt;    // clock time that passes, drawn in frames of at most 0.1 s
        bool act;     // user activity after those frames
        bool woke;    // that activity only woke the menu
        bool hidden;  // idle_hidden() afterwards
        float alpha;  // menu_alpha after the frames
    } steps[] = {
        {0.0, false, false, true, 0.0f},          // hidden until the first touch, at once
        {0.1, true, true, false, 0.0f},           // the first touch only wakes it
        {0.1, true, false, false, 0.1f / 0.18f},  // fading in by dt / 0.18; awake, events count
        {4.85, false, false, false, 1.0f},
        {0.2, false, false, true, 0.875f},        // 5 s idle: fades out by dt / 0.8
        {0.1, false, false, true, 0.75f},
        {0.1, true, true, false, 0.625f},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        const int frames = s.dt > 0 ? static_cast<int>(std::ceil(s.dt / 0.1 - 1e-9)) : 1;
        for (int f = 0; f < frames; ++f) {
            w.t += s.dt / frames;
            m.frame(s.dt / frames);
        }
        EXPECT_NEAR(m.menu_alpha(), s.alpha, 1e-5) << "step " << i;
        if (s.act) {
            EXPECT_EQ(m.activity(), s.woke) << "step " << i;
        }
        EXPECT_EQ(m.idle_hidden(), s.hidden) << "step " << i;
    }
}

TEST(FrontEndIdle, NeverHidesWhenOffWhileSeatsAreBusyDuringAHoldOrAfterAGapInDrawing) {
    {
        World w;
        Model m(w, {1, 0});
        reveal_title(w, m);
        w.t += 1000;
        EXPECT_FALSE(m.idle_hidden());
    }
    World w;
    Model m(w, {1, 5});
    reveal_title(w, m);
    m.touch();
    w.t += 6;
    w.busy = true;
    EXPECT_FALSE(m.idle_hidden());
    w.busy = false;
    m.hold_start(true);
    EXPECT_FALSE(m.idle_hidden());
    m.show_pause(0);
    EXPECT_FALSE(m.idle_hidden());  // only the title hides
    m.show_title();
    m.touch();
    w.t += 6;  // a stretch without frames does not count as idle time
    m.frame(0.016);
    EXPECT_FALSE(m.idle_hidden());
    w.t += 5.01;
    EXPECT_TRUE(m.idle_hidden());
}

}  // namespace
}  // namespace qel::front_end::test

namespace qel::front_end::test {
namespace {

// The title camera moves only while the title shows with its menu more than
// half faded in.
TEST(FrontEndTitleCamera, WantedOnlyWhileTheTitleShowsItsMenu) {
    World w;
    Model m(w);
    EXPECT_FALSE(m.title_camera_wanted()) << "no screen yet";
    reveal_title(w, m);
    m.frame(0.1);
    EXPECT_TRUE(m.title_camera_wanted());
    m.show_pause(0);
    EXPECT_FALSE(m.title_camera_wanted()) << "the pause screen";
    m.show_title();
    EXPECT_TRUE(m.title_camera_wanted());
    m.hide();
    EXPECT_FALSE(m.title_camera_wanted()) << "hidden";
}

// An idle title fades its menu out: the camera stops once it is half gone.
TEST(FrontEndTitleCamera, AnIdleTitleStopsTheCameraOnceItsMenuIsHalfFaded) {
    World w;
    Model m(w, {1, 5});
    reveal_title(w, m);
    m.activity();
    for (int f = 0; f < 48; ++f) {
        w.t += 0.1;
        m.frame(0.1);
    }
    EXPECT_NEAR(m.menu_alpha(), 1.0f, 1e-5);
    EXPECT_TRUE(m.title_camera_wanted());
    // 5 s idle: the menu fades by 0.125 per 0.1 s.
    for (int f = 0; f < 10; ++f) {
        w.t += 0.1;
        m.frame(0.1);
    }
    EXPECT_FALSE(m.title_camera_wanted()) << "menu at " << m.menu_alpha();
}

}  // namespace
}  // namespace qel::front_end::test
