// Sound events and rules: voices per rule with retrigger, chance, clip choice
// and stealing; player step and enemy death re-voicing; the suppression set;
// install's derived records and bed seeding.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/audio/design/engine_fixture.h"

namespace qel {
namespace {

// Each request carries the same id, so the tests tell events apart by bank, name and time alone.
SoundEvent request(std::string bank, std::string name, float t) {
    SoundEvent ev;
    ev.id = 0x00010002;
    ev.bank = std::move(bank);
    ev.name = std::move(name);
    ev.t = t;
    return ev;
}

// The second request comes 0.02 s after the first and is dropped as a retrigger, but it still
// counts as matched: three requests match, two voices start. Lower and upper case spellings reach
// the same rule.
TEST(Rules, RetriggerWithinThirtyMillisecondsStartsOneVoice) {
    SoundEngine e;
    test::install(e, {test::rule("WEAPON/HIT")});
    e.event(request("weapon", "hit", 0.0f));
    e.event(request("weapon", "hit", 0.02f));
    EXPECT_EQ(e.stats().voices, 1u);
    EXPECT_EQ(e.stats().retrigger_skips, 1u);
    e.event(request("WEAPON", "HIT", 0.05f));  // 0.03 after the last start
    EXPECT_EQ(e.stats().voices, 2u);
    EXPECT_EQ(e.stats().events, 3u);
    EXPECT_EQ(e.stats().matched, 3u);
    // These two fit no rule. They raise the event count from 3 to 5 and leave the matched count at
    // 3.
    e.event(request("weapon", "miss", 1.0f));
    e.event(request("", "hit", 1.0f));
    EXPECT_EQ(e.stats().events, 5u);
    EXPECT_EQ(e.stats().matched, 3u);
}

// Replays the generator beside the engine and works out each random property of the voice by hand.
// An extra draw, or one taken in another order, would change the expected values.
TEST(Rules, FixedSeedGivesFixedVoices) {
    SoundEngine e;
    Rule r = test::rule("A/EXPLOSION_BIG", 3);
    r.pitch_var = 0.2f;
    r.gain = 0.5f;
    r.delay = 0.1f;
    test::install(e, {r});
    e.set_start_delay(2.0);  // clamped to 0.5
    SoundEvent ev = request("a", "explosion_big", 1.0f);
    ev.has_channel = true;
    ev.vol = 128;
    e.event(ev);
    test::Draws d;
    // Three clips share the range evenly, so a draw of 0.5 gives floor(1.5) = clip 1. The
    // remainder would fold a draw of exactly 1.0 back to clip 0.
    std::size_t pick = static_cast<std::size_t>(std::floor(d.next() * 3.0f)) % 3;
    // The second draw sets the pitch and the third the level. With pitch_var 0.2 the step lies
    // between 0.8 and 1.2, and the level moves by at most 1 dB either way.
    float u1 = d.next(), u2 = d.next();
    Voice const& v = e.impl().voices.at(0);
    EXPECT_EQ(v.clip, static_cast<std::int32_t>(pick));
    EXPECT_DOUBLE_EQ(v.step, 1.0 + (2.0 * u1 - 1.0) * 0.2f);
    // The rule's own delay and the clamped start delay add up: 0.1 + 0.5 s is 28800 frames at
    // 48000 Hz.
    EXPECT_EQ(v.delay, static_cast<std::int64_t>((0.1f + 0.5) * 48000.0));
    EXPECT_TRUE(v.explosion);
    EXPECT_FLOAT_EQ(v.gain, 128.0f / 255.0f * 0.5f * 1.8836f * std::pow(10.0f, (u2 - 0.5f) * 2.0f / 20.0f));
    EXPECT_EQ(v.serial, 1u);
}

// A chance of 0 starts nothing and is counted as a skip. A rule with two clips must alternate,
// while a rule with one clip has to repeat it.
TEST(Rules, ChanceSkipsCountAndTwoClipsNeverRepeat) {
    SoundEngine e;
    Rule never = test::rule("A/NEVER");
    never.chance = 0.0f;
    test::install(e, {never, test::rule("A/PAIR", 2), test::rule("A/ONE", 1)});
    e.event(request("a", "never", 0.0f));
    EXPECT_EQ(e.stats().chance_skips, 1u);
    // No clip has the number -1, so the first round passes whatever is drawn. Rounds are 0.1 s
    // apart to stay clear of the retrigger window.
    std::int32_t last = -1;
    for (int i = 0; i < 20; ++i) {
        e.event(request("a", "pair", 0.1f * static_cast<float>(i)));
        std::int32_t clip = e.impl().voices.back().clip;
        EXPECT_NE(clip, last) << i;
        last = clip;
        e.event(request("a", "one", 0.1f * static_cast<float>(i)));
        EXPECT_EQ(e.impl().voices.back().clip, 0);
    }
}

TEST(Rules, VoicesAreStolenPerRuleAndOverall) {
    SoundEngine e;
    std::vector<Rule> rules;
    for (int i = 0; i < 20; ++i) rules.push_back(test::rule("R/" + std::to_string(i)));
    test::install(e, rules);
    // The limit is four voices per rule, so the fifth start removes serial 1 and leaves serials 2
    // to 5.
    for (int k = 0; k < 5; ++k) e.event(request("r", "0", 0.1f * static_cast<float>(k)));
    EXPECT_EQ(e.stats().voices, 4u);
    EXPECT_EQ(e.stats().stolen, 1u);
    EXPECT_EQ(e.impl().voices.front().serial, 2u);  // the oldest of the rule went
    // Fifteen more rules with four voices each fill the engine: 4 + 60 = 64, with no further
    // steal.
    for (int r = 1; r < 16; ++r) {
        for (int k = 0; k < 4; ++k) e.event(request("r", std::to_string(r), 0.1f * static_cast<float>(k)));
    }
    EXPECT_EQ(e.stats().voices, 64u);
    // Rule 16 has no voice of its own yet, so only the overall limit of 64 can force this steal.
    // Serial 2 goes although its event time of 0.1 is later than the 0.0 of many newer voices: age
    // is the order of starting, not the event time.
    e.event(request("r", "16", 0.0f));
    EXPECT_EQ(e.stats().voices, 64u);
    EXPECT_EQ(e.stats().stolen, 2u);
    EXPECT_EQ(e.impl().voices.front().serial, 3u);
}

// Without STEP rules the hero's own sound plays. With them the request is matched as before, but a
// STEP rule is voiced in its place, chosen by the floor in the sound's name and the hero's kind of
// step.
TEST(Rules, PlayerStepsAreReVoicedWhenTheMapHasAStepSet) {
    SoundEngine plain;
    test::install(plain, {test::rule("HERO/S_STEPWOOD1")});
    plain.event(request("hero", "s_stepwood1", 1.0f));
    EXPECT_EQ(plain.stats().voices, 1u);

    SoundEngine e;
    test::install(e, {test::rule("HERO/S_STEPWOOD1"), test::rule("STEP/PLR_LIGHT_STONE"),
                      test::rule("STEP/PLR_SOFT_WOOD")});
    // The player stands exactly where the event sounds, which is how the step finds its owner. He
    // faces +x, so his right foot is towards +z.
    auto& p = e.impl().players[1];
    p.active = true;
    p.hero = 2;  // soft steps
    p.x = 5, p.z = 5;
    p.dir_x = 1, p.dir_z = 0;
    SoundEvent ev = request("hero", "s_stepwood1", 1.0f);
    ev.has_pos = true;
    ev.pos[0] = 5, ev.pos[2] = 5;
    e.event(ev);
    ASSERT_EQ(e.stats().voices, 1u);
    EXPECT_EQ(e.impl().rules[e.impl().voices[0].rule].key, "STEP/PLR_SOFT_WOOD");
    EXPECT_FLOAT_EQ(e.impl().voices[0].pos[2], 5.0f + 0.35f);  // the first foot is on the right
    EXPECT_EQ(e.stats().step_cues, 1u);
    EXPECT_EQ(e.stats().matched, 1u);
    ev.t = 1.1f;
    e.event(ev);  // the same player 0.1 s later: swallowed
    EXPECT_EQ(e.stats().voices, 1u);
    ev.t = 1.2f;
    e.event(ev);
    EXPECT_EQ(e.stats().voices, 2u);
    // The second voice is on the left foot, so the swallowed step at 1.1 did not use up a turn of
    // the feet.
    EXPECT_FLOAT_EQ(e.impl().voices[1].pos[2], 5.0f - 0.35f);
}

// Runs each request twice, with and without an ENEMY_DEATH rule. Only the engine that has one may
// silence it, and a silenced request still counts as matched.
TEST(Rules, EnemyDeathRequestsStaySilentWhenTheEngineVoicesDeaths) {
    // The near misses change one part of a silenced request: bank WAR instead of ORC for
    // S_ORDIEC1, a final X instead of C in ORCDIEX, or no digits after GOLXKILL.
    struct Case {
        char const* bank;
        char const* name;
        bool silent;
    } cases[] = {
        {"ORC", "S_ORDIEC1", true},     {"ORC", "ORCDIEC", true},     {"ORC", "DIEC", false},
        {"ORC", "ODIEF", false},       {"ORC", "ORCDIEX", false},    {"WAR", "S_ORDIEC1", false},
        {"DRAGON", "XXDIEC", false},   {"LICH", "MAGDIEF", true},    {"LICH", "XXDIEF", false},
        {"OSKEL", "BGRUNTDIEC", true}, {"OSKEL", "S_XXDIEC", false}, {"GOLEM", "GOLXKILL12", true},
        {"GOLEM", "GOLXKILL", false},
    };
    for (Case const& c : cases) {
        SoundEngine e;
        std::string key = std::string(c.bank) + "/" + c.name;
        test::install(e, {test::rule(key), test::rule("ENEMY_DEATH/GRUNT")});
        e.event(request(c.bank, c.name, 1.0f));
        EXPECT_EQ(e.stats().voices, c.silent ? 0u : 1u) << key;
        EXPECT_EQ(e.stats().matched, 1u) << key;
        SoundEngine without;
        test::install(without, {test::rule(key)});
        without.event(request(c.bank, c.name, 1.0f));
        EXPECT_EQ(without.stats().voices, 1u) << key;
    }
}

// A trigger raises the cue counter of its bank, with DRAGON counted as a boss. One that finds no
// rule returns false and leaves the counters alone, so gore stays at 1.
TEST(Rules, TriggersCountByBank) {
    SoundEngine e;
    test::install(e, {test::rule("GORE/BLOOD_BURST"), test::rule("STEP/X"), test::rule("IDLE/Y"), test::rule("DRAGON/Z")});
    float pos[3] = {1, 2, 3};
    EXPECT_TRUE(e.trigger("gore", "blood_burst", pos, 0, 1.0f));
    EXPECT_TRUE(e.trigger("STEP", "X", nullptr, 0, 1.0f));
    EXPECT_TRUE(e.trigger("IDLE", "Y", nullptr, 0, 1.0f));
    EXPECT_TRUE(e.trigger("DRAGON", "Z", nullptr, 0x80001000u, 1.0f));
    EXPECT_FALSE(e.trigger("GORE", "NOTHING", nullptr, 0, 1.0f));
    SoundEngineStats s = e.stats();
    EXPECT_EQ(s.gore_cues, 1u);
    EXPECT_EQ(s.step_cues, 1u);
    EXPECT_EQ(s.idle_cues, 1u);
    EXPECT_EQ(s.boss_cues, 1u);
    EXPECT_TRUE(e.impl().voices[0].has_pos);
    EXPECT_FLOAT_EQ(e.impl().voices[0].pos[1], 2.0f);
    // With no position given, the voice keeps the address passed to the trigger.
    EXPECT_EQ(e.impl().voices[3].pos_addr, 0x80001000u);
}

// A sound-bank directory in fake RAM: banks (name, base number, sounds).
void write_directory(test::FakeRam& ram, std::vector<std::pair<std::string, std::uint16_t>> const& banks,
                     std::vector<std::vector<std::string>> const& sounds) {
    // The header holds the bank count at +4 and the two array addresses at +16 and +20. Bank
    // records take 44 bytes and sound records 28. The gap before the sounds has room for 87 banks;
    // more would overlap them.
    std::uint32_t dir = 0x80300000u, bank_recs = 0x80300100u, sound_recs = 0x80301000u;
    ram.u32(0x8021CDDCu, dir);
    ram.u32(dir + 4, static_cast<std::uint32_t>(banks.size()));
    ram.u32(dir + 16, bank_recs);
    ram.u32(dir + 20, sound_recs);
    // Runs on across banks because they share one sound array: after two ORC sounds, the next bank
    // starts at index 2. The caller must pass a sound list for each bank.
    std::int16_t first = 0;
    for (std::size_t b = 0; b < banks.size(); ++b) {
        std::uint32_t rec = bank_recs + static_cast<std::uint32_t>(b) * 44;
        ram.str(rec + 16, banks[b].first);
        ram.i16(rec + 36, static_cast<std::int16_t>(sounds[b].size()));
        ram.i16(rec + 38, first);
        ram.u16(rec + 42, banks[b].second);
        for (auto const& s : sounds[b]) ram.str(sound_recs + static_cast<std::uint32_t>(first++) * 28, s);
    }
}

TEST(Rules, SuppressionSetHoldsTheBoardSoundsOfReplacingRules) {
    SoundEngine e;
    test::install(e, {test::rule("ORC/S_GRUNT", 1, true), test::rule("ORC/S_HIT", 1, false),
                      test::rule("WIZARD/S_ZAP", 1, true), test::rule("ABCDEFGHIJKLMNOP/S_X", 1, true),
                      test::rule("NOBANK/S_Y", 1, true)});
    test::FakeRam ram;
    // The third bank's name is stored with 15 characters while its rule has 16. NOBANK is missing
    // from the directory, so its rule adds nothing.
    write_directory(ram, {{"ORC", 100}, {"WIZARD", 4000}, {"ABCDEFGHIJKLMNO", 200}},
                    {{"S_HIT", "S_GRUNT"}, {"S_A", "S_B", "S_ZAP"}, {"S_X"}});
    ram.update(e);
    auto bits = e.suppression_set();
    // Sound n is bit n % 8 of byte n / 8, so 101 is bit 5 of byte 12.
    auto bit = [&](unsigned n) { return (bits[n / 8] >> (n % 8)) & 1; };
    EXPECT_EQ(bit(101), 1);   // ORC base 100 + position 1
    EXPECT_EQ(bit(100), 0);   // S_HIT only layers
    EXPECT_EQ(bit(4002), 1);
    EXPECT_EQ(bit(200), 0);   // a 16-character bank name never matches
    EXPECT_EQ(e.stats().suppressed_indices, 2u);
    // Without replacing rules the set stays empty.
    SoundEngine layer_only;
    test::install(layer_only, {test::rule("ORC/S_GRUNT")});
    ram.update(layer_only);
    EXPECT_EQ(layer_only.stats().suppressed_indices, 0u);
    // A directory pointer outside RAM leaves it empty.
    SoundEngine off;
    test::install(off, {test::rule("ORC/S_GRUNT", 1, true)});
    // The directory itself stays in place, so the pointer alone accounts for the empty set.
    ram.u32(0x8021CDDCu, 0x00300000u);
    ram.update(off);
    EXPECT_EQ(off.stats().suppressed_indices, 0u);
}

TEST(Install, BedsAreSeededFromTheFixedGenerator) {
    auto beds = [] {
        std::vector<Bed> b(3);
        b[0].key = b[1].key = b[2].key = 7;
        for (Bed& x : b) x.clips = {0};
        return b;
    };
    SoundEngine a, b;
    test::install(a, {}, beds());
    test::install(b, {}, beds());
    auto const& ab = a.impl().beds;
    // All three beds share a key: the first gets the shallow swell of 1.5 dB and the later ones 4
    // dB.
    EXPECT_FLOAT_EQ(ab[0].depth_db, 1.5f);
    EXPECT_FLOAT_EQ(ab[1].depth_db, 4.0f);
    EXPECT_FLOAT_EQ(ab[2].depth_db, 4.0f);
    test::Draws d;
    // Bed 0 takes the first four draws, in the order phase a, phase b, rate a, rate b. The rates
    // fall in 0.03 to 0.08 and 0.011 to 0.041.
    float r1 = d.next(), r2 = d.next(), r3 = d.next(), r4 = d.next();
    EXPECT_FLOAT_EQ(ab[0].phase_a, r1 * 2.0f * 3.14159265f);
    EXPECT_FLOAT_EQ(ab[0].phase_b, r2 * 2.0f * 3.14159265f);
    EXPECT_FLOAT_EQ(ab[0].rate_a, 0.03f + 0.05f * r3);
    EXPECT_FLOAT_EQ(ab[0].rate_b, 0.011f + 0.03f * r4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ab[i].phase_a, b.impl().beds[i].phase_a);
}

// Each kind of key appears once in a form that yields a record, beside variants that yield none: a
// reference distance equal to the far distance, K26, a bed without clips, a shortest shot interval
// of 0.1, and a spot interval starting at 0.
TEST(Install, EncodedKeysThatDoNotParseStayPlainRules) {
    std::vector<Bed> beds(3);
    beds[0].key = 262144 + 4, beds[0].clips = {0};
    beds[1].key = 262144 + 4, beds[1].clips = {0};
    beds[2].key = 262144 + 5;  // no clips
    SoundEngine e;
    test::install(e,
                  {test::rule("EMIT/S3_K6_R2_F30_V2_M0_P0_W1_N4", 0), test::rule("EMIT/S3_K6_R30_F30_V2_M0_P0_W1_N4", 0),
                   test::rule("EMIT/S3_K26_R2_F30_V2_M0_P0_W1_N4", 0), test::rule("EMIT/S3_K6_R2_F30_V2_M0_P0_W1_N5", 0),
                   test::rule("EMITSHOT/S3_K24_0.1_3_F20_W1_N9", 0), test::rule("EMITSHOT/S3_K24_1_3_F20_W1_N9", 0),
                   test::rule("AMBSPOT/S3_0_2_0_5_9", 0), test::rule("AMBSPOT/S3_1_2_0_5_9", 0)},
                  beds);
    auto const& m = e.impl();
    ASSERT_EQ(m.emit_rules.size(), 1u);
    EXPECT_EQ(m.emit_rules[0].bed, 1);  // the later of two matching beds
    ASSERT_EQ(m.emit_shots.size(), 1u);
    EXPECT_TRUE(m.rules[4].ambient);    // no shot, still ambient
    ASSERT_EQ(m.spots.size(), 1u);
    EXPECT_EQ(e.stats().emitter_rules, 2u);
    // A key that became an emitter also stays in the index under its full text.
    EXPECT_EQ(m.index.at("EMIT/S3_K6_R2_F30_V2_M0_P0_W1_N4"), std::vector<int>{0});
}

}  // namespace
}  // namespace qel
