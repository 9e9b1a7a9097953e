// The Hall of Heroes over an in-memory profile store: the 42-entry roster
// and its tabs, the input table and the stick's repeat, switching the shown
// profile hero, a hero's statistics read from its passport block, the
// experience rule, and the layout log of a headless frame.
#include "runtime/host/ui/screens/pages/hall_of_heroes_screen.h"

#include <gtest/gtest.h>

#include <sstream>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/ui_context.h"
#include "tests/host/ui/screens/screen_events.h"
#include "runtime/heroes/code_char_art.h"
#include "runtime/profile/console_entries.h"
#include "runtime/profile/profile_store.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

SDL_Event key(SDL_Scancode code) { return test::key_down(code); }
SDL_Event pad(int button) { return test::pad_down(button); }

// Writes big-endian: put16(b, 52, 2) leaves b[52] = 0 and b[53] = 2. Nothing checks the offset, so
// at + 1 must lie inside the vector.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}
// Big-endian as well, with shifts of 24, 16, 8 and 0. A negative number goes in as its two's
// complement: -25 becomes 0xFFFFFFE7, stored as FF FF FF E7.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// The smallest passport block these tests use: 512 zero bytes behind two set leading bytes.
// read_legacy takes it as valid with no class played, so a test writes just the fields it is
// about.
std::vector<std::uint8_t> block() {
    std::vector<std::uint8_t> b(512, 0);
    b[0] = 0x20;
    b[1] = 0x01;
    return b;
}

// Wipes the profile store on both sides of a test, because the store outlives the fixture: a
// profile left by one test would change save_index and the summary in the next.
class Hall : public testing::Test {
protected:
    void SetUp() override {
        profile::open({});
        profile::wipe();
    }
    void TearDown() override { profile::wipe(); }

    // The sound callback captures the fixture, so the screen has to be destroyed before it; a
    // local in the test body is. Screens made in the same test append to the same list.
    std::unique_ptr<HallOfHeroesScreen> screen() {
        auto s = std::make_unique<HallOfHeroesScreen>();
        s->play_sound = [this](UiSound u) { sounds.push_back(u); };
        return s;
    }
    // Runs one whole frame without a window and returns a copy of the layout log, which a later
    // frame cannot change. Tests that read the lines set log.enabled first. Drawing also writes
    // back to the screen: columns, rows, the clamped selection and the scroll range.
    std::string frame(HallOfHeroesScreen& s, float w = 1280, float h = 720) {
        ctx_.make_current();
        ctx_.begin_frame(w, h, 1.0f / 60);
        s.draw(1.0f);
        ctx_.end_frame();
        return ui_layout::log().lines;
    }

    // Collects across calls, so a test clears it, or notes its size, before the step whose sound
    // it checks.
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
    // The index has to equal the entry's position, because unlocked_entries() is read by it. A
    // secret character also carries a class below 8, the range before the alter egos start at 8.
    for (const RosterEntry& e : r) {
        EXPECT_EQ(e.index, &e - r.data());
        if (e.kind == secret) {
            EXPECT_LT(e.hero_class, 8) << e.key;
        }
    }
    for (int t = 0; t < 4; ++t) EXPECT_EQ(int(HallOfHeroesScreen::filtered_roster(t).size()), kHallTabCounts[std::size_t(t)]);
    // Filtering keeps the index into the full roster: position 0 of the Secret tab is entry 16,
    // and its last position, 25, is entry 41.
    EXPECT_EQ(HallOfHeroesScreen::filtered_roster(3).front()->index, 16);
}

TEST_F(Hall, KeysMoveTheSelectionClampedAndChangeTabsWrapping) {
    auto s = screen();
    // No frame is drawn in this test, so the grid is set by hand. Down and up then move by 5, and
    // Page Down by 5 x 2 = 10.
    s->columns = 5;
    s->rows = 2;
    // The steps share one screen, so each row starts where the row before it ended. From 2, Up
    // gives 2 - 5 = -3, clamped to 0 with a sound; the next Up changes nothing and stays silent. Q
    // on tab 0 wraps to tab 3 and puts the selection back to 0, and End there stops at 25, the
    // last of 26 secret characters.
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
        // The screen reports a key as handled even when it does nothing, as X and the second End
        // show, so the missing sound is what tells that nothing changed.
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
    // False leaves the press to the drawing, which finds the tile or tab under the mouse. The
    // right button is handled here instead and closes the screen.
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
    // Set by hand to the last of the three profiles, so that one step forward has to wrap.
    s->save_index = 2;
    s->process_event(pad(SDL_CONTROLLER_BUTTON_X));
    EXPECT_EQ(s->save_index, 0) << "three heroes: 2 + 1 wraps to 0";
    EXPECT_TRUE(s->pad_active);
    s->process_event(pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER));
    EXPECT_EQ(s->tab, 3);
    s->process_event(pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER));
    EXPECT_EQ(s->tab, 0);
    // F does from the keyboard what X does on the pad, moving 0 to 1, and a key press also clears
    // pad_active again.
    s->process_event(key(SDL_SCANCODE_F));
    EXPECT_EQ(s->save_index, 1);
    EXPECT_FALSE(s->pad_active);

    // The stick held right: at once, then after 0.34 s, then every 0.11 s.
    s->stick_x = 0.8f;
    s->stick_step(0.01f);
    EXPECT_EQ(s->selected, 1);
    // The first move came with the push itself. These 33 steps bring the hold to about 0.33 s,
    // short of the 0.34 s pause, and the 0.02 s after them passes it. The same pattern then checks
    // the repeat: 0.10 s more is too short for 0.11 s, and another 0.02 s is enough. The sums stay
    // clear of the exact limits, where float rounding could decide.
    for (int i = 0; i < 33; ++i) s->stick_step(0.01f);
    EXPECT_EQ(s->selected, 1) << "0.33 s held";
    s->stick_step(0.02f);
    EXPECT_EQ(s->selected, 2);
    for (int i = 0; i < 10; ++i) s->stick_step(0.01f);
    EXPECT_EQ(s->selected, 2);
    s->stick_step(0.02f);
    EXPECT_EQ(s->selected, 3);
    // Centring the stick clears the held direction, so the next push moves at once instead of
    // waiting for the repeat.
    s->stick_x = 0;
    s->stick_step(0.01f);
    EXPECT_EQ(s->held_direction, 0);
    // Negative y is up. From 3 a row up gives 3 - 5 = -2, which clamps to 0.
    s->stick_y = -0.9f;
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

// The fields are big-endian at fixed offsets. Class c has a 20-byte record: its level at 64 + 20c,
// its experience at 68 + 20c and its 16-bit attributes from 76 + 20c. For class 5 that puts the
// level at 164 and attribute 2 at 176 + 4 = 180. An empty vector gives a legacy that is not valid.
TEST_F(Hall, ALegacyIsReadFromThePassportBlock) {
    EXPECT_FALSE(HallOfHeroesScreen::read_legacy({}).valid);
    std::vector<std::uint8_t> b = block();
    put32(b, 4, std::uint32_t(-25));           // gold stays negative
    // The top three bits of 0xE3 must not count. The two bytes together have six set bits, but
    // with the word cut to its low 13 bits 0xE301 becomes 0x0301, which has three. Thirteen is
    // also the total the legacy box shows.
    b[10] = 0xE3, b[11] = 0x01;                // runestones 0x0301: 3 set bits
    put32(b, 24, std::uint32_t(-1));           // a negative total reads 0
    put32(b, 28, 12);
    put16(b, 52, 2);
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
    // Class 3 counts through its experience although its level is 0, and class 5 through its
    // level.
    EXPECT_EQ(l.classes_played, 2);
    EXPECT_EQ(l.classes[3].level, 0);
    EXPECT_EQ(l.classes[5].level, 99);
    EXPECT_EQ(l.best_level, 99);
    EXPECT_EQ(l.classes[5].attributes[2], 77);
    EXPECT_EQ(l.max_attribute, 77);

    // Without class 5 the best level comes from class 3 alone. The stored level stays 0 in
    // classes[3]; just best_level is raised to 1. A block in which no class was played keeps 0.
    std::vector<std::uint8_t> only3 = block();
    put32(only3, 68 + 20 * 3, 5);
    EXPECT_EQ(HallOfHeroesScreen::read_legacy(only3).best_level, 1) << "played at level 0 counts as 1";
    EXPECT_EQ(HallOfHeroesScreen::read_legacy(block()).best_level, 0);
}

TEST_F(Hall, ExperienceLevelsAndNumbers) {
    // The steps grow at first, 1,060 to level 2 and 1,120 more to level 3, and are a flat 4,600
    // from level 60: 174,400 at level 62 plus 37 x 4,600 gives 344,600 at level 99.
    struct Case {
        int level;
        std::int64_t xp;
    } cases[] = {{1, 0}, {2, 1060}, {60, 165200}, {61, 169800}, {62, 174400}, {99, 344600}};
    for (const Case& c : cases) EXPECT_EQ(HallOfHeroesScreen::xp_for_level(c.level), c.xp) << c.level;
    // Progress is measured between two level thresholds: (1620 - 1060) / (2180 - 1060) = 560 /
    // 1120 = 0.5. The top level reads full whatever the experience, and experience below the
    // level's own threshold reads 0 rather than a negative share.
    EXPECT_FLOAT_EQ(HallOfHeroesScreen::level_progress(2, 1060 + (2180 - 1060) / 2), 0.5f);
    EXPECT_FLOAT_EQ(HallOfHeroesScreen::level_progress(99, 0), 1.0f);
    EXPECT_FLOAT_EQ(HallOfHeroesScreen::level_progress(5, 0), 0.0f);
    EXPECT_EQ(HallOfHeroesScreen::thousands(0), "0");
    EXPECT_EQ(HallOfHeroesScreen::thousands(999), "999");
    EXPECT_EQ(HallOfHeroesScreen::thousands(-1234), "-1,234");
    EXPECT_EQ(HallOfHeroesScreen::thousands(1234567), "1,234,567");
    // The magnitude of INT64_MIN does not fit in a signed 64-bit number, so the digits cannot be
    // had by simply negating the value.
    EXPECT_EQ(HallOfHeroesScreen::thousands(INT64_MIN), "-9,223,372,036,854,775,808");
}

TEST_F(Hall, AFrameLogsThePageTheSummaryTabsTilesAndDossier) {
    ui_layout::Log& log = ui_layout::log();
    // The log is shared by the whole process, so the test puts its switch back at the end.
    const bool was = log.enabled;
    log.enabled = true;
    auto empty = screen();
    std::string lines = frame(*empty);
    // rfind with position 0 matches at the very start or not at all, so the page line has to come
    // first in the log.
    EXPECT_EQ(lines.rfind("F\thall_of_heroes\t1280\t720\n", 0), 0u) << lines;
    for (const char* part : {"\ttab:All\t", "\ttab:Secret\t", "\tname:0\t", "\tmeta:0\t", "\tdossier:name\t",
                             "\tdossier:lv\t", "\tsave_summary\t"})
        EXPECT_NE(lines.find(part), std::string::npos) << part << "\n" << lines;
    // "Unplayed" under a short name is not cut to the name's width.
    int metas = 0;
    std::istringstream rows(lines);
    for (std::string row; std::getline(rows, row);) {
        // An item row holds its key and then, split by tabs, x0, y0, x1, y1, the natural width and
        // the available width. The search from at + 1 finds the tab that ends the key, and the
        // numbers start after it.
        const std::size_t at = row.find("\tmeta:");
        if (row.rfind("I\t", 0) != 0 || at == std::string::npos) continue;
        std::istringstream cells(row.substr(row.find('\t', at + 1) + 1));
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0, natural = 0, available = 0;
        cells >> x0 >> y0 >> x1 >> y1 >> natural >> available;
        // Half a pixel is allowed for rounding. The count of rows guards the loop itself: if no
        // row matched, the width check would pass without having looked at anything.
        EXPECT_LE(natural, available + 0.5f) << row;
        ++metas;
    }
    EXPECT_GT(metas, 0);

    ASSERT_TRUE(profile::create("ADA").ok);
    // Class 0 at level 99, stored under the profile's name. The screen reads the block from the
    // store, which is how entry 0 gets an experience line in its dossier.
    std::vector<std::uint8_t> b = block();
    put16(b, 64, 99);
    put32(b, 68, 400000);
    profile::note_block("ADA", b, false);
    auto s = screen();
    frame(*s);
    EXPECT_EQ(s->columns * s->rows > 0, true);
    EXPECT_GE(s->columns, 2);
    // A selection past the end can be set from outside; the drawing brings it back to 41, the last
    // of 42 entries.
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
    // The middle dot in UTF-8, two bytes. It is written as escapes so that the test does not
    // depend on the source file's encoding.
    const std::string dot = "\xC2\xB7";
    EXPECT_EQ(HallOfHeroesScreen::level_text(true, 99), "Level 99  " + dot + "  MAX");
    EXPECT_EQ(HallOfHeroesScreen::level_text(true, 7), "Level 7");
    EXPECT_EQ(HallOfHeroesScreen::level_text(false, 7), "Unplayed");
    EXPECT_EQ(HallOfHeroesScreen::next_text(true, true, 99, 400000), "Maximum level reached");
    // Level 2 starts at 1,060, so 60 experience leaves 1,000 to go.
    EXPECT_EQ(HallOfHeroesScreen::next_text(true, true, 1, 60), "1,000 XP to Level 2");
    // The second flag tells whether the profile has save data at all. It picks between the two
    // texts for a class that was not played.
    EXPECT_EQ(HallOfHeroesScreen::next_text(false, true, 1, 0), "Not yet played in this save");
    EXPECT_EQ(HallOfHeroesScreen::next_text(false, false, 1, 0), "No save data yet");
    // A legacy that is not valid turns the summary into the "no battles yet" text, so the test
    // sets valid before the gold and class counts can show.
    HeroLegacy none;
    EXPECT_EQ(HallOfHeroesScreen::summary_text({}, 0, none),
              "No profile yet   " + dot + "   Start a New Profile to record hero progress");
    EXPECT_EQ(HallOfHeroesScreen::summary_text({"ADA"}, 0, none), "ADA   " + dot + "   New hero, no battles yet");
    HeroLegacy some;
    some.valid = true;
    some.gold = 12345;
    some.classes_played = 2;
    // A best level of 0 is shown as 1. The arrows around the name appear here because there are
    // two profiles to switch between; with ADA alone there are none.
    some.best_level = 0;
    EXPECT_EQ(HallOfHeroesScreen::summary_text({"ADA", "BOB"}, 1, some),
              "<  BOB  >   " + dot + "   12,345 Gold   " + dot + "   2 of 16 Classes Played   " + dot + "   Best Level 1");
}

// The secret characters stay locked until the game gives them: shown to a
// player in this run, or entered at the game's code entry on this PC with
// the initials and code the game's table gives them.
TEST_F(Hall, SecretCharactersAreLockedUntilTheGameGivesThem) {
    // The codes seen so far are kept outside the screen and the fixture, so they are cleared here
    // and again at the end. Otherwise an entry unlocked by one test would be open in the next.
    code_char_art::reset_for_tests();
    test::ScratchDir dir("qel-hall-codes");
    const std::string heroes_txt = dir.file("heroes.txt");
    std::ofstream(heroes_txt) << console::heroes_text({{"ZED", "999", 1, 0}, {"BOB", "123", 1, 1}});
    console::heroes_open(heroes_txt);
    const std::vector<RosterEntry>& roster = HallOfHeroesScreen::full_roster();
    const std::string dot = "\xC2\xB7";

    // ZED 999 is already in the file, yet the secret characters are all still locked: until a poll
    // has read the game's table, nothing links that code to entry 41.
    std::array<bool, 42> open = HallOfHeroesScreen::unlocked_entries();
    for (const RosterEntry& e : roster) EXPECT_EQ(open[std::size_t(e.index)], e.kind != secret) << e.name;
    EXPECT_EQ(HallOfHeroesScreen::code_label(roster[41], false), "??? " + dot + " ---");

    // The game's table: Frost Marshal (FRM) and Wisp Lantern (WSP, entered
    // here as ZED 999).
    std::vector<std::uint8_t> ram(8u << 20);
    // The mask turns a guest address into an offset: 0x8021E4B8 becomes 0x0021E4B8, which lies
    // inside the 8 MiB. The bytes are copied in the host's own order, unlike the big-endian
    // passport fields.
    const auto put = [&](std::uint32_t a, const void* v, std::size_t n) { std::memcpy(&ram[a & 0x1FFFFFFF], v, n); };
    const auto row = [&](int i, std::uint32_t player, std::uint32_t cls, const char* ini, const char* code,
                         const char* model) {
        const std::uint32_t e = code_char_art::kTable + code_char_art::kEntryBytes * std::uint32_t(i);
        put(e, &player, 4);
        put(e + 4, &cls, 4);
        // Three letters and their terminator fill the four bytes up to the next field. Longer
        // initials would run into the code at offset 12.
        put(e + 8, ini, std::strlen(ini) + 1);
        put(e + 12, code, std::strlen(code) + 1);
        put(e + 16, model, std::strlen(model) + 1);
    };
    row(0, 0, 0x20, "AAA", "111", "FRM");
    row(25, 0, 0x21, "ZED", "999", "WSP");
    // The poll reads the table from guest memory. Row 25 now gives ZED 999 to WSP, which matches
    // the stored entry and opens entry 41. Row 0's AAA 111 is not in the file, so entry 16 stays
    // locked.
    code_char_art::poll(hero_roster::Guest{ram.data(), ram.size()}, PackSwitches{});
    ASSERT_EQ(roster[41].key, "wsp");
    open = HallOfHeroesScreen::unlocked_entries();
    EXPECT_TRUE(open[41]) << "entered at the code entry here";
    EXPECT_FALSE(open[16]) << "AAA 111 was never entered";
    EXPECT_EQ(HallOfHeroesScreen::code_label(roster[41], true), "ZED " + dot + " 999");

    // Player 1 on the select screen with Frost Marshal's initials and code.
    const std::uint32_t state = 5, cls = 0x20, matching = 2;
    put(0x8021E4B8, &state, 4);
    put(0x8021E3F8, &cls, 4);
    put(0x8021CC64, &matching, 4);
    put(0x8021E5F8, "AAA", 4);
    put(0x8021E610, "111", 4);
    // The change in guest memory counts once a poll has seen it. The initials and code match row
    // 0, and so does the class word 0x20.
    code_char_art::poll(hero_roster::Guest{ram.data(), ram.size()}, PackSwitches{});
    EXPECT_TRUE(HallOfHeroesScreen::unlocked_entries()[16]) << "the game gave it to a player";

    // A locked entry draws as "Locked" without its code; the frame logs it
    // as any other entry.
    ui_layout::Log& log = ui_layout::log();
    const bool was = log.enabled;
    log.enabled = true;
    auto s = screen();
    s->set_tab(3);
    // Set after the tab, since changing tabs puts the selection back to 0. Position 1 of this tab
    // is roster entry 17, which neither the file nor the poll has unlocked.
    s->selected = 1;
    const std::string lines = frame(*s);
    EXPECT_NE(lines.find("\tdossier:code\t"), std::string::npos);
    EXPECT_NE(lines.find("\tname:1\t"), std::string::npos);
    log.enabled = was;
    console::heroes_open("");
    code_char_art::reset_for_tests();
}

TEST(HallLayout, ThePageScaleFollowsTheWindowAndTheInterfaceScale) {
    struct Case {
        float w, h, ui, want;
    };
    // The figures fit the smaller of width / 935 and height / 760, times the interface scale held
    // between 0.75 and 1.5. The upper limit applies after that product: limited before it, the
    // last case would give 6 x 1.5 = 9 instead of 6.
    const Case cases[] = {
        {1280, 720, 1.0f, 0.947f},   // min(1.369, 0.947)
        {3840, 2160, 1.5f, 4.263f},  // min(4.11, 2.84) x 1.5
        {1280, 720, 3.0f, 1.421f},   // the interface scale at most 1.5
        {1280, 720, 0.2f, 0.711f},   // and at least 0.75
        {300, 200, 1.0f, 0.45f},     // the page scale at least 0.45
        {20000, 20000, 1.5f, 6.0f},  // and at most 6
    };
    for (const Case& c : cases)
        EXPECT_NEAR(HallOfHeroesScreen::page_scale(c.w, c.h, c.ui), c.want, 0.001f) << c.w << "x" << c.h << " " << c.ui;
}

TEST(HallLayout, TheGridTakesTheLargestPortraitsThatFitAndDropsTileLinesBeforeRows) {
    // Name lines of 16 and level lines of 12 pixels at scale 1: a tile is
    // 104 wide; 289 high bare, 297 with its bar, 310 with its level line.
    struct Case {
        const char* name;
        ImRect body;
        int size_level, columns, rows;
        float tile_h, row_gap;
        bool meta, bar;
        ImRect list, dossier;
    };
    // The rows have 14 pixels less than the body's height. At 1000 three rows leave (986 - 930) /
    // 2 = 28 for each gap. At 700 two rows would leave 66, held to 34, and the list, 620 + 34 + 14
    // = 668 high, is centred from 16 to 684. At 901 there are 887 pixels: three tiles with a bar
    // need 891 without any gap, while bare ones need 3 x 289 + 2 x 10 = 887 and just fit. The
    // dossier spans the rows themselves, 7 pixels inside the list at each end.
    const Case cases[] = {
        {"three rows fill the height", ImRect(0, 0, 1000, 1000), 1, 5, 3, 310, 28, true, true,
         ImRect(13, 0, 595, 1000), ImRect(617, 7, 987, 993)},
        {"two rows, the gap at most 34, the dossier on the list's extent", ImRect(0, 0, 1000, 700), 1, 5, 2, 310, 34,
         true, true, ImRect(13, 16, 595, 684), ImRect(617, 23, 987, 677)},
        {"a height that would lose a row drops the level line and the bar", ImRect(0, 0, 1000, 901), 1, 5, 3, 289, 10,
         false, false, ImRect(13, 0, 595, 901), ImRect(617, 7, 987, 894)},
        {"room for two rows of four at three times the size", ImRect(0, 0, 3000, 2000), 3, 7, 2, 0, 0, true, true,
         ImRect(), ImRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HallGrid g = HallOfHeroesScreen::grid_layout(c.body, 1.0f, 16, 12);
        EXPECT_EQ(g.size_level, c.size_level);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.tile_w, 100.0f * float(c.size_level) + 4);
        // A height of 0 marks a case that checks just the size, the columns and the rows.
        if (c.tile_h == 0) continue;
        EXPECT_EQ(g.tile_h, c.tile_h);
        EXPECT_EQ(g.row_gap, c.row_gap);
        EXPECT_EQ(g.row_pitch, c.tile_h + c.row_gap);
        EXPECT_EQ(g.meta, c.meta);
        EXPECT_EQ(g.bar, c.bar);
        // Compared edge by edge, so a failure shows which side moved. Exact equality works because
        // these inputs give whole pixels.
        for (const auto& [got, want] : {std::pair{g.list, c.list}, std::pair{g.dossier, c.dossier}}) {
            EXPECT_EQ(got.Min.x, want.Min.x);
            EXPECT_EQ(got.Min.y, want.Min.y);
            EXPECT_EQ(got.Max.x, want.Max.x);
            EXPECT_EQ(got.Max.y, want.Max.y);
        }
    }
}

TEST(HallLayout, TheLegacyBoxAndTheBattleRecordTexts) {
    const std::string dash = "\xE2\x80\x94";
    HeroLegacy none;
    // Without a valid legacy the labels stay and each value is a dash, so missing data does not
    // read as zero.
    for (const HallPair& c : HallOfHeroesScreen::legacy_columns(none)) EXPECT_EQ(c.first, dash) << c.second;
    EXPECT_EQ(HallOfHeroesScreen::legacy_columns(none)[3].second, "Potions");
    HeroLegacy l;
    l.valid = true;
    l.foes_slain = 12345;
    l.potions = 7;
    l.runestones = 5;
    EXPECT_EQ(HallOfHeroesScreen::legacy_columns(l)[0], HallPair("12,345", "Foes Slain"));
    EXPECT_EQ(HallOfHeroesScreen::legacy_columns(l)[3], HallPair("7", "Potions"));
    EXPECT_EQ(HallOfHeroesScreen::legacy_columns(l)[4], HallPair("5 / 13", "Runestones"));
    // The fourth column has two uses: it shows the potions until the villain has been slain at
    // least once, and that count from then on.
    l.vharek_slain = 2;
    EXPECT_EQ(HallOfHeroesScreen::legacy_columns(l)[3], HallPair("2", "Vharek Slain")) << "the villain twice";

    struct Time {
        double seconds;
        const char* want;
    };
    // Seconds left over are dropped: 3725 is one hour, two minutes and 5 s, shown as "1h 2m".
    // Below a minute the text is "< 1m", and below one second there is nothing to show but the
    // dash.
    for (const Time& t : {Time{3725, "1h 2m"}, Time{3600, "1h 0m"}, Time{60, "1m"}, Time{59, "< 1m"}, Time{1, "< 1m"},
                          Time{0.5, "\xE2\x80\x94"}})
        EXPECT_EQ(HallOfHeroesScreen::battle_time(t.seconds), t.want) << t.seconds;

    achievements::HeroRecord empty;
    // The games played come from the second argument, not from the record, so the first row has a
    // number while an empty record leaves the other five as dashes. For an unplayed class that
    // number is hidden too.
    const auto blank = HallOfHeroesScreen::record_rows(true, 1234, empty);
    EXPECT_EQ(blank[0], HallPair("Games Played", "1,234"));
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(blank[i].second, dash) << blank[i].first;
    EXPECT_EQ(HallOfHeroesScreen::record_rows(false, 1234, empty)[0].second, dash) << "unplayed";
    achievements::HeroRecord r;
    // Any content makes the record present, and its other counts then show as 0. The time is the
    // exception: with no seconds it keeps its dash.
    r.kills = 4321;
    r.levels = 3;
    const auto some = HallOfHeroesScreen::record_rows(true, 2, r);
    EXPECT_EQ(some[1], HallPair("Enemies Slain", "4,321"));
    EXPECT_EQ(some[2], HallPair("Generators Destroyed", "0")) << "a present record shows its zeros";
    EXPECT_EQ(some[4], HallPair("Levels Cleared", "3"));
    EXPECT_EQ(some[5], HallPair("Time in Battle", dash));
    achievements::HeroRecord only_time;
    only_time.seconds = 30;
    EXPECT_EQ(HallOfHeroesScreen::record_rows(true, 2, only_time)[5].second, "< 1m") << "a second in battle counts";
}

// The rectangle of one logged item: x0, y0, x1, y1.
std::optional<ImRect> item_rect(const std::string& lines, const std::string& key) {
    // The tabs on both sides make the key match whole, so "name:1" does not find "name:10". A key
    // that is not logged, or one followed by fewer than four numbers, gives no rectangle.
    const std::string tag = "\t" + key + "\t";
    const std::size_t at = lines.find(tag);
    if (at == std::string::npos) return std::nullopt;
    float x0, y0, x1, y1;
    if (std::sscanf(lines.c_str() + at + tag.size(), "%f\t%f\t%f\t%f", &x0, &y0, &x1, &y1) != 4) return std::nullopt;
    return ImRect(x0, y0, x1, y1);
}

std::size_t count_of(const std::string& lines, const std::string& part) {
    std::size_t n = 0;
    // The search goes on one character further, not past the whole match, so two matches that
    // share a tab are both counted.
    for (std::size_t at = lines.find(part); at != std::string::npos; at = lines.find(part, at + 1)) ++n;
    return n;
}

TEST_F(Hall, TheMouseSelectsTilesSwitchesTabsAndCyclesTheShownHero) {
    ui_layout::Log& log = ui_layout::log();
    const bool was = log.enabled;
    log.enabled = true;
    ASSERT_TRUE(profile::create("ADA").ok);
    ASSERT_TRUE(profile::create("BOB").ok);
    auto s = screen();
    // Finds the item in a fresh frame and clicks its centre. The move, the press and the release
    // each get a frame of their own, so the drawing sees the mouse over the item before the button
    // goes down. Returns false if the item was not logged, which fails the caller's assertion.
    const auto click = [&](const std::string& key) {
        const std::optional<ImRect> r = item_rect(frame(*s), key);
        if (!r) return false;
        SDL_Event m{};
        m.type = SDL_MOUSEMOTION;
        m.motion.x = int(r->GetCenter().x);
        m.motion.y = int(r->GetCenter().y);
        ctx_.input().on_event(m);
        frame(*s);
        SDL_Event d{};
        d.type = SDL_MOUSEBUTTONDOWN;
        d.button.button = SDL_BUTTON_LEFT;
        d.button.x = m.motion.x;
        d.button.y = m.motion.y;
        EXPECT_FALSE(s->process_event(d)) << "a left click is the drawing's";
        ctx_.input().on_event(d);
        frame(*s);
        SDL_Event u = d;
        u.type = SDL_MOUSEBUTTONUP;
        ctx_.input().on_event(u);
        frame(*s);
        return true;
    };
    // The number is the position in the shown tab, so after the switch to Secret "name:0" is
    // another character than before.
    ASSERT_TRUE(click("name:3"));
    EXPECT_EQ(s->selected, 3);
    EXPECT_EQ(sounds.size(), 1u);
    ASSERT_TRUE(click("tab:Secret"));
    EXPECT_EQ(s->tab, 3);
    EXPECT_EQ(s->selected, 0);
    const int shown = s->save_index;
    ASSERT_TRUE(click("save_summary"));
    EXPECT_EQ(s->save_index, (shown + 1) % 2) << "a click on the summary shows the other hero";
    // A click on the selected tile changes nothing.
    const std::size_t heard = sounds.size();
    ASSERT_TRUE(click("name:0"));
    EXPECT_EQ(s->selected, 0);
    EXPECT_EQ(sounds.size(), heard);
    log.enabled = was;
}

TEST_F(Hall, AProfileHeroWithoutABlockShowsNoSaveDataAndTheLogHoldsOneFrame) {
    ui_layout::Log& log = ui_layout::log();
    const bool was = log.enabled;
    log.enabled = true;
    ASSERT_TRUE(profile::create("ADA").ok);
    auto s = screen();
    // The first frame's lines are thrown away. If the log kept them, the page line would be
    // counted twice after the second frame.
    frame(*s);
    const std::string lines = frame(*s);
    EXPECT_EQ(count_of(lines, "F\thall_of_heroes\t"), 1u);
    for (const char* key : {"\tdossier:name\t", "\tdossier:lv\t", "\tdossier:rv5\t", "\tlegacy:v4\t",
                            "\tlegacy:l3\t", "\tdossier:sl3\t", "\tdossier:rec\t"})
        EXPECT_EQ(count_of(lines, key), 1u) << key << ": the dossier's measuring leaves no lines\n" << lines;
    EXPECT_EQ(count_of(lines, "\tdossier:code\t"), 0u) << "a class has no code chip";
    // The code characters show their code chip.
    s->set_tab(3);
    EXPECT_EQ(count_of(frame(*s), "\tdossier:code\t"), 1u);
    // Without a block the tiles have no level to show: the page drew at
    // 1280 x 720 one row of six tiles, the list scrolling over seven rows.
    s->set_tab(0);
    frame(*s);
    EXPECT_EQ(s->columns, 6);
    EXPECT_EQ(s->rows, 1);
    // 42 entries in rows of six make seven rows. One is in view, so the list can scroll by the
    // other six.
    EXPECT_FLOAT_EQ(s->scroll_max, 6 * s->row_pitch);
    log.enabled = was;
}

}  // namespace
}  // namespace qel
