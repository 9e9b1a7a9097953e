// The Hall of Heroes over an in-memory profile store: the 42-entry roster
// and its tabs, the input table and the stick's repeat, switching the shown
// profile hero, a hero's statistics read from its passport block, the
// experience rule, and the layout log of a headless frame.
#include "runtime/host/ui/screens/hall_of_heroes_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/ui_context.h"
#include "tests/host/ui/screens/screen_events.h"
#include "runtime/profile/profile_store.h"

namespace qel {
namespace {

// Both wrappers give the tests short names for the shared event builders. They build press events,
// so a test of a key release fills an SDL_Event itself.
SDL_Event key(SDL_Scancode code) { return test::key_down(code); }
SDL_Event pad(int button) { return test::pad_down(button); }

// Stores the high byte first, the order in which read_legacy reads the block: 0x1234 at 10 puts
// 0x12 at 10 and 0x34 at 11. The index is not checked, so at + 1 must lie inside the vector.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}
// Shifts by 24, 16, 8 and 0, so the highest byte lands first. Negative values arrive as their
// two's complement: -25 is written as FF FF FF E7.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// A block that read_legacy accepts but that holds no progress: zeros after the two leading bytes.
// Tests write only the fields they need on top of it, so each other field reads as zero.
std::vector<std::uint8_t> block() {
    std::vector<std::uint8_t> b(512, 0);
    b[0] = 0x20;
    b[1] = 0x01;
    return b;
}

// The profile store is shared by the whole process, so it is emptied before and after each test; a
// profile left behind would change the hero count the next test sees. The tests drive a screen
// through its events or through frame(), then read its public fields and the recorded sounds.
class Hall : public testing::Test {
protected:
    void SetUp() override {
        profile::open({});
        profile::wipe();
    }
    void TearDown() override { profile::wipe(); }

    // The sound callback holds the fixture's address, so a screen must not outlive the test.
    // Screens of one test append to the same list, which is why the tests clear it before they
    // count.
    std::unique_ptr<HallOfHeroesScreen> screen() {
        auto s = std::make_unique<HallOfHeroesScreen>();
        s->play_sound = [this](UiSound u) { sounds.push_back(u); };
        return s;
    }
    // Draws one headless frame and returns its layout text. The context has to be current and the
    // frame begun before draw() runs. The result is returned by value, so it stays usable after
    // the next frame.
    std::string frame(HallOfHeroesScreen& s, float w = 1280, float h = 720) {
        ctx_.make_current();
        ctx_.begin_frame(w, h, 1.0f / 60);
        s.draw(1.0f);
        ctx_.end_frame();
        return ui_layout::log().lines;
    }

    std::vector<UiSound> sounds;
    ui::UiContext ctx_;
};

TEST_F(Hall, TheRosterHoldsHeroesAlterEgosAndSecretCharactersInItsTabs) {
    const std::vector<RosterEntry>& r = HallOfHeroesScreen::full_roster();
    ASSERT_EQ(r.size(), 42u);
    EXPECT_EQ(r[0].name, "Warrior");
    EXPECT_EQ(r[0].kind, base_hero);
    EXPECT_EQ(r[8].name, "Minotaur");
    EXPECT_EQ(r[8].kind, alter_ego);
    EXPECT_EQ(r[8].hero_class, 8);
    EXPECT_EQ(r[16].kind, secret);
    EXPECT_EQ(r[16].key, "frm");
    EXPECT_EQ(r[16].name, "Frost Marshal") << "the name the game's code-character table gives";
    for (const RosterEntry& e : r) {
        // The loop variable must stay a reference: the pointer difference gives the entry's
        // position only while e is the element inside the vector, not a copy.
        EXPECT_EQ(e.index, &e - r.data());
        // A secret character has a class from 0 to 7, unlike the Minotaur above, an alter ego with
        // a class of its own, 8.
        if (e.kind == secret) {
            EXPECT_LT(e.hero_class, 8) << e.key;
        }
    }
    for (int t = 0; t < 4; ++t) EXPECT_EQ(int(HallOfHeroesScreen::filtered_roster(t).size()), kHallTabCounts[std::size_t(t)]);
    // A filtered entry keeps its index in the full roster: the first one in tab 3 is number 16,
    // not 0.
    EXPECT_EQ(HallOfHeroesScreen::filtered_roster(3).front()->index, 16);
}

TEST_F(Hall, KeysMoveTheSelectionClampedAndChangeTabsWrapping) {
    auto s = screen();
    // No frame is drawn here, so the grid that the row and page moves depend on is set by hand: a
    // row is 5 entries and a page is 5 * 2 = 10.
    s->columns = 5;
    s->rows = 2;
    // The steps run on one screen, each from where the last one ended. Up from 2 would give -3 and
    // stops at 0; End in tab 0 gives 41. Q goes from tab 0 round to tab 3 and resets the
    // selection, and End there gives 25, the last of its 26 entries.
    struct Step {
        SDL_Scancode key;
        int tab, selected;
        bool sound;
    } steps[] = {
        {SDL_SCANCODE_RIGHT, 0, 1, true},   {SDL_SCANCODE_D, 0, 2, true},      {SDL_SCANCODE_DOWN, 0, 7, true},
        {SDL_SCANCODE_W, 0, 2, true},       {SDL_SCANCODE_UP, 0, 0, true},     {SDL_SCANCODE_UP, 0, 0, false},
        {SDL_SCANCODE_PAGEDOWN, 0, 10, true}, {SDL_SCANCODE_END, 0, 41, true}, {SDL_SCANCODE_DOWN, 0, 41, false},
        {SDL_SCANCODE_Q, 3, 0, true},       {SDL_SCANCODE_END, 3, 25, true},   {SDL_SCANCODE_END, 3, 25, false},
        {SDL_SCANCODE_HOME, 3, 0, true},    {SDL_SCANCODE_E, 0, 0, true},      {SDL_SCANCODE_TAB, 1, 0, true},
        {SDL_SCANCODE_X, 1, 0, false},
    };
    for (const Step& st : steps) {
        sounds.clear();
        // Even a key without a function, such as X, is consumed; only a step that changes
        // something makes a sound.
        EXPECT_TRUE(s->process_event(key(st.key)));
        EXPECT_EQ(s->tab, st.tab) << SDL_GetScancodeName(st.key);
        EXPECT_EQ(s->selected, st.selected) << SDL_GetScancodeName(st.key);
        EXPECT_EQ(sounds.size(), st.sound ? 1u : 0u) << SDL_GetScancodeName(st.key);
    }
    SDL_Event up{};
    up.type = SDL_KEYUP;
    EXPECT_TRUE(s->process_event(up));
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    EXPECT_FALSE(s->process_event(click)) << "the drawing handles clicks";
    click.button.button = SDL_BUTTON_RIGHT;
    sounds.clear();
    EXPECT_TRUE(s->process_event(click));
    EXPECT_TRUE(s->done());
    EXPECT_EQ(sounds, std::vector<UiSound>{UiSound::back});
}

TEST_F(Hall, ThePadSwitchesHeroesAndTheStickRepeatsAfterAPause) {
    ASSERT_TRUE(profile::create("ADA").ok);
    ASSERT_TRUE(profile::create("BOB").ok);
    ASSERT_TRUE(profile::create("CID").ok);
    auto s = screen();
    // Starts on the last of the three heroes so that the next step has to wrap.
    s->save_index = 2;
    s->process_event(pad(SDL_CONTROLLER_BUTTON_X));
    EXPECT_EQ(s->save_index, 0) << "three heroes: 2 + 1 wraps to 0";
    EXPECT_TRUE(s->pad_active);
    s->process_event(pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER));
    EXPECT_EQ(s->tab, 3);
    s->process_event(pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER));
    EXPECT_EQ(s->tab, 0);
    s->process_event(key(SDL_SCANCODE_F));
    EXPECT_EQ(s->save_index, 1);
    // pad_active follows the latest device: the pad button set it and the F key clears it.
    EXPECT_FALSE(s->pad_active);

    // The stick held right: at once, then after 0.34 s, then every 0.11 s.
    s->stick_x = 0.8f;
    s->stick_step(0.01f);
    EXPECT_EQ(s->selected, 1);
    // 33 steps add up to 0.33 s, just under the pause; the next 0.02 s passes 0.34. The sums stay
    // clear of the limits themselves because 0.01f has no exact binary value.
    for (int i = 0; i < 33; ++i) s->stick_step(0.01f);
    EXPECT_EQ(s->selected, 1) << "0.33 s held";
    s->stick_step(0.02f);
    EXPECT_EQ(s->selected, 2);
    // 0.10 s since the last move is short of the 0.11 s repeat, and the 0.02 s after it crosses
    // it.
    for (int i = 0; i < 10; ++i) s->stick_step(0.01f);
    EXPECT_EQ(s->selected, 2);
    s->stick_step(0.02f);
    EXPECT_EQ(s->selected, 3);
    // Centring the stick clears the held direction, so the next push counts as new and moves
    // without the pause.
    s->stick_x = 0;
    s->stick_step(0.01f);
    EXPECT_EQ(s->held_direction, 0);
    s->stick_y = -0.9f;
    // From entry 3 a row up would be 3 - 5 = -2, which stops at 0.
    s->stick_step(1.0f);
    EXPECT_EQ(s->selected, 0) << "up by a row of 5, clamped";

    profile::wipe();
    ASSERT_TRUE(profile::create("ADA").ok);
    auto one = screen();
    sounds.clear();
    one->cycle_save(1);
    EXPECT_EQ(one->save_index, 0);
    EXPECT_TRUE(sounds.empty()) << "one hero: nothing to switch";
}

TEST_F(Hall, ALegacyIsReadFromThePassportBlock) {
    EXPECT_FALSE(HallOfHeroesScreen::read_legacy({}).valid);
    std::vector<std::uint8_t> b = block();
    put32(b, 4, std::uint32_t(-25));           // gold stays negative
    // The top three bits of 0xE3 are set on purpose: counted, they would give 6 instead of 3, so
    // the reader has to mask them off.
    b[10] = 0xE3, b[11] = 0x01;                // runestones 0x0301: 3 set bits
    put32(b, 24, std::uint32_t(-1));           // a negative total reads 0
    put32(b, 28, 12);
    put16(b, 52, 2);
    // Class records are 20 bytes apart: for class c the level is at 64 + 20c, the experience at 68
    // + 20c and the 16-bit attributes start at 76 + 20c. Class 3 thus has its level at 124 and its
    // experience at 128.
    put16(b, 64 + 20 * 3, 0);                  // class 3 at level 0 ...
    put32(b, 68 + 20 * 3, 5);                  // ... with experience 5 counts as played
    put16(b, 64 + 20 * 5, 150);                // level 150 reads 99
    put32(b, 72 + 20 * 5, 4);
    put16(b, 76 + 20 * 5 + 4, 77);             // Magic of class 5
    const HeroLegacy l = HallOfHeroesScreen::read_legacy(b);
    ASSERT_TRUE(l.valid);
    EXPECT_EQ(l.gold, -25);
    EXPECT_EQ(l.runestones, 3);
    EXPECT_EQ(l.foes_slain, 0);
    EXPECT_EQ(l.generators, 12);
    EXPECT_EQ(l.vharek_slain, 2);
    EXPECT_EQ(l.classes_played, 2);
    EXPECT_EQ(l.classes[3].level, 0);
    EXPECT_EQ(l.classes[5].level, 99);
    EXPECT_EQ(l.best_level, 99);
    EXPECT_EQ(l.classes[5].attributes[2], 77);
    EXPECT_EQ(l.max_attribute, 77);

    std::vector<std::uint8_t> only3 = block();
    // Only best_level is raised to 1 for a class played at level 0; the class's own level stays 0,
    // as checked above. A block without any played class keeps 0.
    put32(only3, 68 + 20 * 3, 5);
    EXPECT_EQ(HallOfHeroesScreen::read_legacy(only3).best_level, 1) << "played at level 0 counts as 1";
    EXPECT_EQ(HallOfHeroesScreen::read_legacy(block()).best_level, 0);
}

TEST_F(Hall, ExperienceLevelsAndNumbers) {
    // From level 60 on, each level costs 4,600 more: 165,200 + 4,600 = 169,800, and 37 levels
    // after 62 give 174,400 + 170,200 = 344,600.
    struct Case {
        int level;
        std::int64_t xp;
    } cases[] = {{1, 0}, {2, 1060}, {60, 165200}, {61, 169800}, {62, 174400}, {99, 344600}};
    for (const Case& c : cases) EXPECT_EQ(HallOfHeroesScreen::xp_for_level(c.level), c.xp) << c.level;
    // Level 2 runs from 1,060 to 2,180, so 1,620 is halfway. The next two lines hold the ends:
    // level 99 is full whatever the experience, and experience below the level's start gives 0,
    // not a negative share.
    EXPECT_FLOAT_EQ(HallOfHeroesScreen::level_progress(2, 1060 + (2180 - 1060) / 2), 0.5f);
    EXPECT_FLOAT_EQ(HallOfHeroesScreen::level_progress(99, 0), 1.0f);
    EXPECT_FLOAT_EQ(HallOfHeroesScreen::level_progress(5, 0), 0.0f);
    EXPECT_EQ(HallOfHeroesScreen::thousands(0), "0");
    EXPECT_EQ(HallOfHeroesScreen::thousands(999), "999");
    EXPECT_EQ(HallOfHeroesScreen::thousands(-1234), "-1,234");
    EXPECT_EQ(HallOfHeroesScreen::thousands(1234567), "1,234,567");
    // The positive of INT64_MIN does not fit in 64 signed bits, so the formatter cannot simply
    // negate its argument.
    EXPECT_EQ(HallOfHeroesScreen::thousands(INT64_MIN), "-9,223,372,036,854,775,808");
}

TEST_F(Hall, AFrameLogsThePageTheSummaryTabsTilesAndDossier) {
    ui_layout::Log& log = ui_layout::log();
    const bool was = log.enabled;
    log.enabled = true;
    auto empty = screen();
    std::string lines = frame(*empty);
    // rfind with position 0 can match only at the very start, so this checks that the page line
    // comes first.
    EXPECT_EQ(lines.rfind("F\thall_of_heroes\t1280\t720\n", 0), 0u) << lines;
    // The tabs on both sides make a label match whole: name:1 would not be found inside name:10.
    for (const char* part : {"\ttab:All\t", "\ttab:Secret\t", "\tname:0\t", "\tmeta:0\t", "\tdossier:name\t",
                             "\tdossier:lv\t", "\tsave_summary\t"})
        EXPECT_NE(lines.find(part), std::string::npos) << part << "\n" << lines;

    ASSERT_TRUE(profile::create("ADA").ok);
    std::vector<std::uint8_t> b = block();
    put16(b, 64, 99);
    put32(b, 68, 400000);
    profile::note_block("ADA", b, false);
    auto s = screen();
    frame(*s);
    EXPECT_EQ(s->columns * s->rows > 0, true);
    EXPECT_GE(s->columns, 2);
    // Far past the last entry, 41; the frame must bring it back before a tile or the dossier uses
    // it.
    s->selected = 99;
    frame(*s);
    EXPECT_EQ(s->selected, 41) << "clamped by the frame";
    s->selected = 0;
    lines = frame(*s);
    EXPECT_NE(lines.find("\tlegacy:title\t"), std::string::npos);
    EXPECT_NE(lines.find("\tdossier:xp\t"), std::string::npos);
    log.enabled = was;
}

TEST_F(Hall, TheTextsOfTheHeaderAndTheDossier) {
    // The UTF-8 bytes of the middle dot, written out so that the test does not depend on the
    // source file's encoding.
    const std::string dot = "\xC2\xB7";
    EXPECT_EQ(HallOfHeroesScreen::level_text(true, 99), "Level 99  " + dot + "  MAX");
    EXPECT_EQ(HallOfHeroesScreen::level_text(true, 7), "Level 7");
    EXPECT_EQ(HallOfHeroesScreen::level_text(false, 7), "Unplayed");
    EXPECT_EQ(HallOfHeroesScreen::next_text(true, true, 99, 400000), "Maximum level reached");
    // Level 2 starts at 1,060, so 60 points leave 1,000 to go.
    EXPECT_EQ(HallOfHeroesScreen::next_text(true, true, 1, 60), "1,000 XP to Level 2");
    EXPECT_EQ(HallOfHeroesScreen::next_text(false, true, 1, 0), "Not yet played in this save");
    EXPECT_EQ(HallOfHeroesScreen::next_text(false, false, 1, 0), "No save data yet");
    HeroLegacy none;
    EXPECT_EQ(HallOfHeroesScreen::summary_text({}, 0, none),
              "No profile yet   " + dot + "   Start a New Profile to record hero progress");
    EXPECT_EQ(HallOfHeroesScreen::summary_text({"ADA"}, 0, none), "ADA   " + dot + "   New hero, no battles yet");
    HeroLegacy some;
    some.valid = true;
    some.gold = 12345;
    some.classes_played = 2;
    // A hero who has played but has best level 0 is shown as level 1. With two names the text also
    // gets the arrows around the shown hero, which a single name does not.
    some.best_level = 0;
    EXPECT_EQ(HallOfHeroesScreen::summary_text({"ADA", "BOB"}, 1, some),
              "<  BOB  >   " + dot + "   12,345 Gold   " + dot + "   2 of 16 Classes Played   " + dot + "   Best Level 1");
}

}  // namespace
}  // namespace qel
