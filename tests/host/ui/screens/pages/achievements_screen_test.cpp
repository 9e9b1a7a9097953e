// The Achievements screen in headless interface frames, fed a snapshot of
// the real definitions: the tabs and cards the layout log shows, the order
// of unlocked cards, the header texts, and the input table moving the
// selection and the tabs.
#include "runtime/host/ui/screens/pages/achievements_screen.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/ui_context.h"
#include "tests/host/ui/screens/screen_events.h"

namespace qel {
namespace {

using achievements::Entry;
using achievements::Snapshot;

// The entries point into the definition table instead of copying it, so the table has to outlive
// every snapshot made here.
Snapshot all_locked() {
    Snapshot s;
    for (const achievements::Definition& d : achievements::definitions()) {
        s.entries.push_back(Entry{&d, false, 0, 0});
        s.total_points += d.points;
    }
    return s;
}

// Keeps the count and the earned points in step with the entries. An unknown key changes nothing
// and reports nothing, and unlocking the same key twice counts it twice.
void unlock(Snapshot& s, const char* key, std::int64_t at) {
    for (Entry& e : s.entries)
        if (std::string(e.definition->key) == key) {
            e.unlocked = true;
            e.unlocked_at = at;
            e.progress = e.definition->target;
            ++s.unlocked_count;
            s.earned_points += e.definition->points;
        }
}

SDL_Event key(SDL_Scancode code) { return test::key_down(code); }
SDL_Event pad(int button) { return test::pad_down(button); }
using test::stick;

// The layout log is shared by the whole process, so its switch is saved before each test and put
// back afterwards. The screen's two callbacks capture the fixture: a test changes `snapshot` and
// the next frame works with the new data, and no screen may outlive its fixture.
class AchievementsPage : public testing::Test {
protected:
    void SetUp() override {
        was_ = ui_layout::log().enabled;
        ui_layout::log().enabled = true;
    }
    void TearDown() override { ui_layout::log().enabled = was_; }

    std::unique_ptr<AchievementsScreen> screen() {
        return std::make_unique<AchievementsScreen>([this](UiSound s) { sounds.push_back(s); },
                                                    [this] { return snapshot; });
    }
    // One frame; the layout log's rows of it.
    std::string frame(AchievementsScreen& s, float w = 1280, float h = 720) {
        ctx_.make_current();
        ctx_.begin_frame(w, h, 1.0f / 60);
        s.draw(1.0f);
        ctx_.end_frame();
        return ui_layout::log().lines;
    }
    // The keys of the cards in the log, in the order they were drawn.
    static std::vector<std::string> cards(const std::string& log) {
        std::vector<std::string> keys;
        std::size_t at = 0;
        // A card logs several rows, so only its title row counts, which yields each key once per
        // drawn title. The title mark has to come before the next tab; otherwise it belongs to a
        // later row. In "\tcard:frenzy:title\t" the key starts 6 characters after the match and
        // the mark is at 12, which leaves "frenzy". Without a further tab `at` becomes npos and
        // the search ends.
        while ((at = log.find("\tcard:", at)) != std::string::npos) {
            const std::size_t end = log.find(":title\t", at);
            const std::size_t tab = log.find('\t', at + 1);
            if (end != std::string::npos && end < tab) keys.push_back(log.substr(at + 6, end - at - 6));
            at = tab;
        }
        return keys;
    }

    Snapshot snapshot = all_locked();
    std::vector<UiSound> sounds;
    ui::UiContext ctx_;
    bool was_ = false;
};

TEST_F(AchievementsPage, TheLogShowsThePageItsTabsTheSummaryAndTheCards) {
    // An unlock time of 0 still counts as unlocked: the card logs its "when" row and no progress
    // row.
    unlock(snapshot, "first_blood", 0);
    auto s = screen();
    const std::string log = frame(*s);
    EXPECT_EQ(log.rfind("F\tachievements\t1280\t720\n", 0), 0u) << log;
    for (const char* item : {"\theader\theader\t", "\tbody\tbody\t", "\tfooter\tfooter\t", "\ttitle\t", "\twon\t",
                             "\tpoints\t", "\ttab:All\t", "\ttab:Quick\t", "\ttab:Seasoned\t", "\ttab:Heroic\t",
                             "\ttab:Legendary\t", "\tcard:first_blood:when\t", "\tcard:spawn_killer:prog\t"})
        EXPECT_NE(log.find(item), std::string::npos) << item << "\n" << log;
    EXPECT_EQ(s->count, 40);
    EXPECT_EQ(s->columns, 2) << "the body at 1280 x 720 is wide enough for two";
    EXPECT_EQ(log.find("\tpaused\t"), std::string::npos) << "recording";
    EXPECT_EQ(log.find("\tcard:first_blood:prog\t"), std::string::npos);
    EXPECT_EQ(log.find("\tcard:needs_food:prog\t"), std::string::npos) << "a target of 1 shows no progress";
    EXPECT_EQ(log.find("\tempty\t"), std::string::npos);
}

TEST_F(AchievementsPage, UnlockedCardsComeFirstNewestFirstAndLockedOnesKeepTheTableOrder) {
    // Unlocked out of table order on purpose: frenzy and monster_masher share the time 2000, and
    // the table order puts monster_masher first although frenzy was unlocked before it here.
    unlock(snapshot, "frenzy", 2000);
    unlock(snapshot, "crate_cracker", 3000);
    unlock(snapshot, "monster_masher", 2000);
    const std::vector<Entry> all = AchievementsScreen::tab_entries(snapshot, 0);
    ASSERT_EQ(all.size(), 40u);
    std::vector<std::string> first;
    for (int i = 0; i < 5; ++i) first.push_back(all[std::size_t(i)].definition->key);
    EXPECT_EQ(first, (std::vector<std::string>{"crate_cracker", "monster_masher", "frenzy", "first_blood",
                                                "spawn_killer"}))
        << "equal unlock times keep the table order";
    // Tab 0 holds everything and the tiers follow in the order of the tab row, so 2 is Seasoned
    // and 4 is Legendary.
    const std::vector<Entry> seasoned = AchievementsScreen::tab_entries(snapshot, 2);
    ASSERT_EQ(seasoned.size(), 12u);
    EXPECT_STREQ(seasoned[0].definition->key, "monster_masher");
    EXPECT_STREQ(seasoned[2].definition->key, "giant_slayer");
    EXPECT_EQ(AchievementsScreen::tab_entries(snapshot, 4).size(), 8u);
    auto s = screen();
    std::vector<std::string> drawn = cards(frame(*s));
    ASSERT_GE(drawn.size(), 3u);
    EXPECT_EQ(drawn[0], "crate_cracker");
}

TEST_F(AchievementsPage, HeaderTextsNumbersAndDates) {
    EXPECT_EQ(AchievementsScreen::grouped(0), "0");
    EXPECT_EQ(AchievementsScreen::grouped(999), "999");
    EXPECT_EQ(AchievementsScreen::grouped(1000), "1,000");
    EXPECT_EQ(AchievementsScreen::grouped(1234567), "1,234,567");
    EXPECT_EQ(AchievementsScreen::won_text(0), "Won ");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // This is midnight UTC at the start of 5 March. A zone west of Greenwich would print 04 Mar,
    // which is why the test pins the time zone first.
    EXPECT_EQ(AchievementsScreen::won_text(1772668800), "Won 05 Mar 2026");

    snapshot.tracking = false;
    auto s = screen();
    std::string log = frame(*s);
    EXPECT_NE(log.find("\tpaused\t"), std::string::npos) << log;
    // The same screen picks up the reason on its next frame. Only the presence of the "paused" row
    // is checked, with and without a reason, not its words.
    snapshot.reason = "an input replay plays";
    log = frame(*s);
    EXPECT_NE(log.find("\tpaused\t"), std::string::npos);
}

TEST_F(AchievementsPage, AnEmptyTierSaysSoAndMovesDoNothing) {
    std::vector<Entry> kept;
    for (const Entry& e : snapshot.entries)
        if (e.definition->tier != achievements::Tier::Legendary) kept.push_back(e);
    // Only the entries shrink; the snapshot's totals still include the Legendary tier.
    snapshot.entries = kept;
    auto s = screen();
    frame(*s);
    s->set_tab(4);
    const std::string log = frame(*s);
    EXPECT_EQ(s->count, 0);
    EXPECT_NE(log.find("\tbody\tempty\t"), std::string::npos) << log;
    // Drops whatever played so far, so that the check below sees the two keys alone. Both are
    // consumed, yet End must leave the selection at 0: with no cards, count - 1 would be -1.
    sounds.clear();
    EXPECT_TRUE(s->process_event(key(SDL_SCANCODE_DOWN)));
    EXPECT_TRUE(s->process_event(key(SDL_SCANCODE_END)));
    EXPECT_EQ(s->selected, 0);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(AchievementsPage, KeysAndPadMoveTheSelectionAndTheTabs) {
    auto s = screen();
    frame(*s);
    ASSERT_EQ(s->columns, 2);
    // Each step continues from the state the previous one left. Down and Up move by a row of two,
    // and the page keys by three rows: 39 - 6 = 33. Left from the left column or Right from the
    // right column changes the tab instead, which wraps from 0 to 4 and resets the selection to 0.
    struct Step {
        SDL_Event event;
        int tab, selected;
    } steps[] = {
        {key(SDL_SCANCODE_DOWN), 0, 2},   {key(SDL_SCANCODE_RIGHT), 0, 3},  {key(SDL_SCANCODE_LEFT), 0, 2},
        {key(SDL_SCANCODE_LEFT), 4, 0},   {key(SDL_SCANCODE_E), 0, 0},      {key(SDL_SCANCODE_Q), 4, 0},
        {key(SDL_SCANCODE_TAB), 0, 0},    {key(SDL_SCANCODE_END), 0, 39},   {key(SDL_SCANCODE_PAGEUP), 0, 33},
        {key(SDL_SCANCODE_HOME), 0, 0},   {key(SDL_SCANCODE_PAGEDOWN), 0, 6}, {key(SDL_SCANCODE_UP), 0, 4},
        {key(SDL_SCANCODE_RIGHT), 0, 5},  {key(SDL_SCANCODE_RIGHT), 1, 0},
        {pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), 0, 0}, {pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN), 0, 2},
        {pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), 0, 3},   {pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), 1, 0},
    };
    for (const Step& st : steps) {
        EXPECT_TRUE(s->process_event(st.event));
        // `count` and `columns` come from the last drawn frame, so the new tab is drawn before the
        // next step relies on them.
        frame(*s);
        EXPECT_EQ(s->tab, st.tab);
        EXPECT_EQ(s->selected, st.selected);
    }
    EXPECT_FALSE(s->done());
    sounds.clear();
    s->process_event(pad(SDL_CONTROLLER_BUTTON_B));
    EXPECT_TRUE(s->done());
    EXPECT_EQ(sounds, std::vector<UiSound>{UiSound::back});
}

TEST_F(AchievementsPage, OneColumnSendsLeftAndRightToTheTabs) {
    auto s = screen();
    frame(*s, 640, 720);
    ASSERT_EQ(s->columns, 1);
    s->process_event(key(SDL_SCANCODE_DOWN));
    EXPECT_EQ(s->selected, 1);
    // With a single column there is no neighbour to the right, so the key changes the tab. The two
    // Left presses below then go from tab 1 to 0 and wrap to 4.
    s->process_event(key(SDL_SCANCODE_RIGHT));
    EXPECT_EQ(s->tab, 1);
    EXPECT_EQ(s->selected, 0);
    s->process_event(key(SDL_SCANCODE_LEFT));
    s->process_event(key(SDL_SCANCODE_LEFT));
    EXPECT_EQ(s->tab, 4);
}

TEST_F(AchievementsPage, AHeldStickMovesOnceUntilItRestsAndTheMouseWheelScrolls) {
    auto s = screen();
    frame(*s);
    // Only the first of these four moves the selection, by one row to 2. Falling to 9000 does not
    // release the stick, but 7999 does, so the next push reaches 4.
    s->process_event(stick(SDL_CONTROLLER_AXIS_LEFTY, 20000));
    s->process_event(stick(SDL_CONTROLLER_AXIS_LEFTY, 30000));
    s->process_event(stick(SDL_CONTROLLER_AXIS_LEFTY, 9000));
    s->process_event(stick(SDL_CONTROLLER_AXIS_LEFTY, 20000));
    EXPECT_EQ(s->selected, 2) << "no second move before the stick rests";
    s->process_event(stick(SDL_CONTROLLER_AXIS_LEFTY, 7999));
    s->process_event(stick(SDL_CONTROLLER_AXIS_LEFTY, 20000));
    EXPECT_EQ(s->selected, 4);
    // The axes are held separately: Y is still pushed at 20000, yet X moves at once, from 4 to 5.
    s->process_event(stick(SDL_CONTROLLER_AXIS_LEFTX, 20000));
    EXPECT_EQ(s->selected, 5);
    s->process_event(stick(SDL_CONTROLLER_AXIS_LEFTX, 0));
    s->process_event(stick(SDL_CONTROLLER_AXIS_LEFTX, 20000));
    EXPECT_EQ(s->selected, 5) << "the stick never changes tab";
    EXPECT_EQ(s->tab, 0);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    EXPECT_TRUE(s->process_event(wheel));
    EXPECT_FALSE(s->follow);
    // Each wheel notch is worth 0.6 of a row, and a negative y scrolls down. The wheel also stops
    // the view from following the selection.
    EXPECT_FLOAT_EQ(s->scroll_target, 2 * s->row_pitch * 0.6f);
    // 120 frames are two seconds of interface time. The comparison allows only a few rounding
    // steps, so the easing has to land on its target and not just come near it.
    for (int i = 0; i < 120; ++i) frame(*s);
    EXPECT_FLOAT_EQ(s->scroll, s->scroll_target) << "the view eases onto its aim";

    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = 5;
    click.button.y = 700;
    EXPECT_FALSE(s->process_event(click)) << "a left click outside the tabs goes on";
    // At the same spot, the right button is consumed and closes the screen.
    click.button.button = SDL_BUTTON_RIGHT;
    EXPECT_TRUE(s->process_event(click));
    EXPECT_TRUE(s->done());
}

TEST_F(AchievementsPage, ASelectionBeyondAShrunkListIsClampedByTheNextFrame) {
    auto s = screen();
    frame(*s);
    s->process_event(key(SDL_SCANCODE_END));
    EXPECT_EQ(s->selected, 39);
    snapshot.entries.resize(10);
    // Drawing takes the shorter list and pulls the selection from 39 back to the last card, 10 - 1
    // = 9.
    frame(*s);
    EXPECT_EQ(s->count, 10);
    EXPECT_EQ(s->selected, 9);
}

}  // namespace
}  // namespace qel
