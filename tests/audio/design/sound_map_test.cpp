// Sound map reading: every line kind into the exact tables and encoded keys,
// the tokenizer and scope rules, and one message per malformed line.
#include "runtime/audio/design/clips/sound_map.h"

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

#include "runtime/audio/design/engine_state.h"
#include "tests/audio/design/audio_fixtures.h"

namespace qel {
namespace {

// Supplies a fresh folder with two real sound files. hit.wav lasts half a second, which is too
// short for an ambience bed; amb.wav is long enough for one. Maps written into the same folder can
// name them without a path.
class SoundMapFiles : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_audio(dir.file("hit.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1,
                          test::tone(11025, 1, 22050));
        test::write_audio(dir.file("amb.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 2,
                          test::tone(40000, 2, 8000, 200.0));
    }
    test::ScratchDir dir;
};

// Converts decibels to a linear factor as the tables store it: -6 gives about 0.501 and -3 about
// 0.708.
float db(float v) { return std::pow(10.0f, v / 20.0f); }

// Loads one map holding the different line kinds and checks the result twice, first as rules with
// encoded keys and then as the records read back from those keys. Rules, beds and clips refer to
// each other by index, so the order of the lines matters throughout.
TEST_F(SoundMapFiles, EveryLineKindBuildsTheExactTables) {
    std::string map = dir.write("sfx.txt",
                                "# sound design\n"
                                "master_gain_db -6dB\n"
                                "weapon/hit replace -3 0.1 hit.wav chance=0.5 delay=0.25 max=2 norm=off\n"
                                "step/plr_light_stone layer-2d 0 0 hit.wav\n"
                                "ambience 3 -2 amb.wav\n"
                                "ambience L7 0 max=60 amb.wav\n"
                                "ambverb default 2.5 0.4 0.2\n"
                                "ambspot 5 -4 2 6 10 40 move=3 pitch=0.1 hit.wav\n"
                                "ambspot default 0 1 2 0 5 hit.wav\n"
                                "emitter L258 torch -1 2 30 voices=3 mod=gust width=0.5 amb.wav\n"
                                "emitbox 3 lava 10 0 5 -2 4 1\n"
                                "emitshot default drip 0 1 3 20 where=top hit.wav\n"
                                "\"quoted/key\" layer 0 0 hit.wav\r\n");
    SoundEngine engine;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(engine.load_map(map, error, &warnings)) << error;
    EXPECT_TRUE(warnings.empty());
    auto const& m = engine.impl();

    std::vector<std::string> keys;
    for (Rule const& r : m.rules) keys.push_back(r.key);
    // The two ambience lines give beds and no rule, so eleven sound lines leave nine keys. Scopes
    // are encoded as numbers: default is -2 and L258 is 65536 + 258 = 65794. The M3 part of the
    // first AMBSPOT key comes from move=3 and is absent from the second, which has no such option.
    EXPECT_EQ(keys, (std::vector<std::string>{"WEAPON/HIT", "STEP/PLR_LIGHT_STONE", "AMBVERB/S-2_2.5_0.4_0.2",
                                              "AMBSPOT/S5_2_6_10_40_M3_8", "AMBSPOT/S-2_1_2_0_5_9",
                                              "EMIT/S65794_K6_R2_F30_V3_M2_P0_W0.5_N10",
                                              "EMITBOX/S3_K1_10_0_5_-2_4_1_N11", "EMITSHOT/S-2_K24_1_3_F20_W1_N12",
                                              "QUOTED/KEY"}));
    Rule const& hit = m.rules[0];
    EXPECT_EQ(hit.bank, "WEAPON");
    EXPECT_EQ(hit.name, "HIT");
    EXPECT_TRUE(hit.replace);
    // Positional is the default; only a mode ending in -2d turns it off, as in the next rule.
    EXPECT_TRUE(hit.positional);
    EXPECT_FLOAT_EQ(hit.gain, db(-3));
    EXPECT_FLOAT_EQ(hit.pitch_var, 0.1f);
    EXPECT_FLOAT_EQ(hit.chance, 0.5f);
    EXPECT_FLOAT_EQ(hit.delay, 0.25f);
    EXPECT_FLOAT_EQ(hit.max_seconds, 2.0f);
    EXPECT_FALSE(hit.normalize);
    EXPECT_FALSE(m.rules[1].positional);
    EXPECT_FALSE(m.rules[1].replace);
    EXPECT_FLOAT_EQ(m.rules[3].pitch_var, 0.1f);
    // No max= was given, so this is the ambspot default of 12 seconds. The emitshot default
    // further down is 8, and the ambspot default pitch variation is 0.04.
    EXPECT_FLOAT_EQ(m.rules[3].max_seconds, 12.0f);
    EXPECT_FLOAT_EQ(m.rules[3].gain, db(-4));
    EXPECT_FLOAT_EQ(m.rules[4].pitch_var, 0.04f);
    EXPECT_FLOAT_EQ(m.rules[5].gain, db(-1));
    EXPECT_FALSE(m.rules[5].positional);
    EXPECT_FLOAT_EQ(m.rules[7].max_seconds, 8.0f);

    // Clips: one per clip key; the two ambspot rules share theirs.
    std::vector<std::vector<std::int32_t>> clip_lists;
    // An empty list is normal here: ambverb and emitbox lines name no file, and an emitter keeps
    // its file in a bed. Index 2 appears twice because both ambspots load hit.wav with the same
    // limit.
    for (Rule const& r : m.rules) clip_lists.push_back(r.clips);
    EXPECT_EQ(clip_lists, (std::vector<std::vector<std::int32_t>>{{0}, {1}, {}, {2}, {2}, {}, {}, {3}, {4}}));
    // Five clips come from the single file hit.wav, since the options that shape the loaded audio
    // are part of a clip's identity. The mono source is held with one channel for a positional
    // rule and with two for the -2d one.
    ASSERT_EQ(m.clips.size(), 5u);
    EXPECT_EQ(m.clips[0].channels, 1u);
    EXPECT_EQ(m.clips[1].channels, 2u);

    ASSERT_EQ(m.beds.size(), 3u);
    // Bed keys use separate number ranges so that the kinds cannot collide: a plain realm is its
    // own number, a level starts at 65536, and an emitter's bed is 262144 plus its line number,
    // here 10.
    EXPECT_EQ(m.beds[0].key, 3);
    EXPECT_FLOAT_EQ(m.beds[0].gain, db(-2));
    EXPECT_EQ(m.beds[1].key, 65536 + 7);
    EXPECT_EQ(m.beds[2].key, 262144 + 10);
    EXPECT_EQ(m.beds[0].clips, std::vector<std::int32_t>{0});
    // The same amb.wav gets its own bed clip here because max=60 differs from the default limit.
    // Bed clips are numbered in their own list, apart from the rule clips.
    EXPECT_EQ(m.beds[1].clips, std::vector<std::int32_t>{1});
    EXPECT_EQ(m.beds[2].clips, std::vector<std::int32_t>{0});  // same file and limit as the first
    EXPECT_EQ(m.bed_clips.size(), 2u);
    EXPECT_FLOAT_EQ(m.master_gain, db(-6));

    // Install's positional records, read back from the encoded keys.
    ASSERT_EQ(m.spots.size(), 2u);
    EXPECT_EQ(m.spots[0].scope, 5);
    EXPECT_FLOAT_EQ(m.spots[0].move, 3.0f);
    EXPECT_FLOAT_EQ(m.spots[0].far, 40.0f);
    EXPECT_EQ(m.spots[1].scope, -2);
    // A movement speed that the key does not carry reads back as 0.
    EXPECT_FLOAT_EQ(m.spots[1].move, 0.0f);
    ASSERT_EQ(m.amb_verbs.size(), 1u);
    EXPECT_FLOAT_EQ(m.amb_verbs[0].rt60, 2.5f);
    ASSERT_EQ(m.emit_rules.size(), 1u);
    // This is an index into the beds: the emitter's bed was added after the two ambience ones.
    EXPECT_EQ(m.emit_rules[0].bed, 2);
    EXPECT_EQ(m.emit_rules[0].kind, 6u);
    EXPECT_EQ(m.emit_rules[0].voices, 3u);
    EXPECT_EQ(m.emit_rules[0].mod, 2u);
    EXPECT_FLOAT_EQ(m.emit_rules[0].gain, db(-1));
    ASSERT_EQ(m.emit_boxes.size(), 1u);
    // The map gives the x range as 10 then -2. The corners are sorted per axis, so a box may be
    // written from either end.
    EXPECT_FLOAT_EQ(m.emit_boxes[0].min[0], -2.0f);
    EXPECT_FLOAT_EQ(m.emit_boxes[0].max[0], 10.0f);
    EXPECT_EQ(m.emit_boxes[0].tag, 0x4000 | 11);
    ASSERT_EQ(m.emit_shots.size(), 1u);
    EXPECT_EQ(m.emit_shots[0].where, 1u);
    // Points back at the rule that holds the clips and gain, so the order of the rules must not
    // change after these records are built.
    EXPECT_EQ(m.emit_shots[0].rule, 7);
    // Set on the ambspot and emitshot rules, and left off for an ordinary sound replacement.
    EXPECT_TRUE(m.rules[3].ambient);
    EXPECT_TRUE(m.rules[7].ambient);
    EXPECT_FALSE(m.rules[0].ambient);
    SoundEngineStats s = engine.stats();
    // Rules without clips, such as the ambverb and emitbox ones, are included in this count.
    EXPECT_EQ(s.rules, 9u);
    EXPECT_EQ(s.clips, 5u);
    EXPECT_EQ(s.beds, 3u);
    EXPECT_EQ(s.emitter_rules, 2u);
}

TEST_F(SoundMapFiles, LineNumbersPast65535WrapForEmittersOnly) {
    std::string text(65540, '\n');
    text += "emitter 3 torch 0 2 30 amb.wav\nambspot 3 0 1 2 0 5 hit.wav\n";
    std::string map = dir.write("long.txt", text);
    SoundEngine engine;
    std::string error;
    ASSERT_TRUE(engine.load_map(map, error, nullptr)) << error;
    auto const& m = engine.impl();
    ASSERT_EQ(m.rules.size(), 2u);
    // Also pins the emitter defaults: two voices, no modulation, no pitch variation and a width of
    // 1.
    EXPECT_EQ(m.rules[0].key, "EMIT/S3_K6_R2_F30_V2_M0_P0_W1_N5");
    EXPECT_EQ(m.beds[0].key, 262144 + 5);
    EXPECT_EQ(m.rules[1].key, "AMBSPOT/S3_1_2_0_5_65542");
}

// A file that cannot be used is a warning and the load still succeeds, unlike a malformed line,
// which fails the whole map. A rule, bed or emitter is dropped only when none of its files is
// left.
TEST_F(SoundMapFiles, UnusableFilesWarnAndDropTheirLine) {
    // A readable file whose samples are zero throughout, to tell silence apart from a failed open.
    test::write_audio(dir.file("quiet.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1,
                      std::vector<float>(4800, 0.0f));
    std::string map = dir.write("w.txt",
                                "a/b layer 0 0 gone.wav\n"
                                "a/c layer 0 0 quiet.wav hit.wav\n"
                                "ambience 4 0 hit.wav\n"
                                "emitter 4 flag 0 2 30 foo=1\n");
    SoundEngine engine;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(engine.load_map(map, error, &warnings)) << error;
    std::string folder = dir.path().string() + "/";
    // Warnings come in map order, with the file's message ahead of the one for the dropped line.
    // For an emitter, an unrecognised NAME=VALUE word counts as a file name, so foo=1 ends in a
    // failed open; a plain BANK/NAME rule rejects such a word as a bad option.
    EXPECT_EQ(warnings, (std::vector<std::string>{"cannot open " + folder + "gone.wav", "A/B: no playable file, rule dropped",
                                                  "silent file " + folder + "quiet.wav",
                                                  "ambience too short or silent: " + folder + "hit.wav",
                                                  "ambience 4: no playable file, bed dropped",
                                                  "cannot open " + folder + "foo=1",
                                                  "emitter 4 flag: no playable file, emitter dropped"}));
    EXPECT_EQ(engine.impl().rules.size(), 1u);  // A/C keeps its one good file
    EXPECT_EQ(engine.impl().rules[0].clips.size(), 1u);
    // The emitter's bed must go too, or an unused bed without clips would stay in the table.
    EXPECT_TRUE(engine.impl().beds.empty());
}

TEST(SoundMap, EmptyAndCommentOnlyMapsInstallNothing) {
    test::ScratchDir dir;
    for (std::string text : {"", "\n\n# only comments\n   \t\n"}) {
        SoundEngine engine;
        std::string error;
        ASSERT_TRUE(engine.load_map(dir.write("e.txt", text), error, nullptr));
        EXPECT_TRUE(engine.impl().rules.empty());
        EXPECT_FLOAT_EQ(engine.impl().master_gain, 1.0f);
    }
    SoundEngine engine;
    std::string error;
    // A value that is not a number leaves the gain at 1 and does not fail the load. A wrong number
    // of values does fail it, as the malformed line cases show.
    ASSERT_TRUE(engine.load_map(dir.write("g.txt", "master_gain_db loud\n"), error, nullptr));
    EXPECT_FLOAT_EQ(engine.impl().master_gain, 1.0f);
    EXPECT_FALSE(engine.load_map(dir.file("none.txt"), error, nullptr));
    EXPECT_EQ(error, "cannot open sound map " + dir.file("none.txt"));
    // A directory exists but is no map, and gives the same message as a missing file.
    EXPECT_FALSE(engine.load_map(dir.path().string(), error, nullptr));
    EXPECT_EQ(error, "cannot open sound map " + dir.path().string());
    // Regression: a FIFO or a device in place of the map held the loader for
    // ever (a FIFO waits for a writer, /dev/zero never ends).
    const std::string fifo = dir.file("fifo.txt");
    // Nothing ever opens the other end, so a loader that blocked on it would make this test hang
    // and not report a failed expectation.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        EXPECT_FALSE(engine.load_map(path, error, nullptr)) << path;
        EXPECT_EQ(error, "cannot open sound map " + path);
    }
}

TEST(SoundMap, Tokens) {
    // The cases pin where a token ends. A closing quote ends it at once, so "a b"c gives two
    // tokens. A # starts a comment only where a token could begin, so x#y stays whole. A quote in
    // the middle of a word is an ordinary character, and an empty pair of quotes yields an empty
    // token.
    struct Case {
        std::string line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"\"a b\"c", {"a b", "c"}},
        {"x#y", {"x#y"}},
        {"x #y z", {"x"}},
        {"  \"\" q\"r ", {"", "q\"r"}},
        {"\"# not a comment\" k", {"# not a comment", "k"}},
        {"\t\v\f", {}},
    };
    for (Case const& c : cases) {
        std::vector<std::string> tokens;
        std::string error;
        ASSERT_TRUE(tokenize_map_line(c.line, tokens, error)) << c.line;
        EXPECT_EQ(tokens, c.tokens) << c.line;
    }
    std::vector<std::string> tokens;
    std::string error;
    // Fails because the quote opens at the start of a token and the line ends before it closes.
    EXPECT_FALSE(tokenize_map_line("a \"b c", tokens, error));
    EXPECT_EQ(error, "unterminated quote");
}

TEST(SoundMap, Scopes) {
    // Scopes share one integer. Realms 0..255 stand for themselves, L adds 65536 and W adds
    // 131072, so L65535 becomes 131071, the last value below the W range, and L65536 has to be
    // refused. Numbers take the C prefixes: 0x10 is 16 and 010 is 8. The L and W letters work in
    // either case, but default must be lower case.
    struct Case {
        char const* text;
        bool ok;
        std::int32_t scope;
    } cases[] = {
        {"default", true, -2}, {"0", true, 0},        {"255", true, 255},       {"0x10", true, 16},
        {"010", true, 8},      {"l7", true, 65543},   {"L65535", true, 131071}, {"W1", true, 131073},
        {"w4", true, 131076},  {"L65536", false, 0},  {"W0", false, 0},         {"W5", false, 0},
        {"-1", false, 0},      {"256", false, 0},     {"Default", false, 0},    {"L", false, 0},
        {"", false, 0},        {"3x", false, 0},
    };
    for (Case const& c : cases) {
        // A value that no case produces, to show that a failed parse leaves the caller's variable
        // untouched.
        std::int32_t scope = 12345;
        EXPECT_EQ(parse_scope(c.text, scope), c.ok) << c.text;
        EXPECT_EQ(scope, c.ok ? c.scope : 12345) << c.text;
    }
}

TEST(SoundMap, EachMalformedLineGivesItsMessage) {
    // Most lines are valid except for one fault, often just past a limit, such as PITCH_VAR 0.6
    // against 0.5. The files named do not exist, yet the error is about the syntax, since a
    // missing file would only warn. An empty delay= is accepted, so that line fails for having no
    // file.
    struct Case {
        char const* line;
        std::string message;
    } cases[] = {
        {"weapon/hit layer 0 0", "expected KEY MODE GAIN_DB PITCH_VAR [OPTION=VALUE ...] FILE [FILE...]"},
        {"/STEP layer 0 0 a.wav", "KEY must be BANK/NAME"},
        {"STEP/ layer 0 0 a.wav", "KEY must be BANK/NAME"},
        {"a/b LAYER 0 0 a.wav", "MODE must be replace, layer, replace-2d or layer-2d"},
        {"a/b -2d 0 0 a.wav", "MODE must be replace, layer, replace-2d or layer-2d"},
        {"a/b layer inf 0 a.wav", "bad GAIN_DB"},
        {"a/b layer 3dB 0 a.wav", "bad GAIN_DB"},
        {"a/b layer 0 0.6 a.wav", "PITCH_VAR must be 0..0.5"},
        {"a/b layer 0 nan a.wav", "PITCH_VAR must be 0..0.5"},
        {"a/b layer 0 0 max=0 a.wav", "unknown or invalid option max=0 (max=, chance=, delay=, norm=on|off)"},
        {"a/b layer 0 0 norm=ON a.wav", "unknown or invalid option norm=ON (max=, chance=, delay=, norm=on|off)"},
        {"a/b layer 0 0 hit=1.wav", "unknown or invalid option hit=1.wav (max=, chance=, delay=, norm=on|off)"},
        {"a/b layer 0 0 delay= chance=0.5", "rule has no files"},
        {"a/b layer 0 0 \"a.wav", "unterminated quote"},
        {"ambience 3 0", "expected ambience REALM|default GAIN_DB [max=S] FILE [FILE...]"},
        {"ambience Default 0 a.ogg", "bad REALM (REALM 0..255, L<level id> or default)"},
        {"ambience 3 x a.ogg", "bad GAIN_DB"},
        {"ambience 3 0 max=4 a.ogg", "max= for ambience must be 5..120"},
        {"ambverb 3 1 0.5", "expected ambverb SCOPE RT60 DAMP WET"},
        {"ambverb 300 1 0.5 0.1", "expected ambverb SCOPE RT60 DAMP WET"},
        {"ambverb 3 x 0.5 0.1", "bad number x"},
        {"ambverb 3 13 0.5 0.1", "ambverb needs RT60 0.1..12, DAMP 0..1, WET 0..1"},
        {"ambspot 3 0 1 2 0 5", "expected ambspot SCOPE GAIN_DB MIN_S MAX_S NEAR FAR [pitch=P] [max=S] FILE [FILE...]"},
        {"ambspot 256 0 1 2 0 5 a.wav", "bad SCOPE (REALM 0..255, L<level id> or default)"},
        {"ambspot 3 0 1 2 0 five a.wav", "bad number five"},
        {"ambspot 3 0 0.4 2 0 5 a.wav", "ambspot needs 0.5 <= MIN <= MAX and 0 <= NEAR <= FAR"},
        {"ambspot 3 0 1 2 6 5 a.wav", "ambspot needs 0.5 <= MIN <= MAX and 0 <= NEAR <= FAR"},
        {"ambspot 3 0 1 2 0 5 move=201 a.wav", "move= for ambspot must be 0..200 units per second"},
        {"ambspot 3 0 1 2 0 5 max=40 a.wav", "unknown or invalid option max=40 (max=, chance=, delay=, norm=on|off)"},
        {"ambspot 3 0 1 2 0 5 pitch=0.6 a.wav", "PITCH_VAR must be 0..0.5"},
        {"ambspot 3 0 1 2 0 5 pitch=0.1", "rule has no files"},
        {"emitter 3 torch 0 2 30",
         "expected emitter SCOPE KIND GAIN_DB REF FAR [voices=N] [mod=none|speed|gust|exposure] [pitch=P] [width=W] "
         "[max=S] FILE [FILE...]"},
        {"emitter 3 torch 0 2 far a.wav",
         "expected emitter SCOPE KIND GAIN_DB REF FAR [voices=N] [mod=none|speed|gust|exposure] [pitch=P] [width=W] "
         "[max=S] FILE [FILE...]"},
        {"emitter x torch 0 2 30 a.wav", "bad SCOPE (REALM 0..255, L<level id> or default)"},
        {"emitter 3 nonesuch 0 2 30 a.wav", "unknown emitter KIND nonesuch (world_sound_hints kind_name)"},
        {"emitter 3 none 0 2 30 a.wav", "unknown emitter KIND none (world_sound_hints kind_name)"},
        {"emitter 3 torch 0 30 30 a.wav", "emitter needs 0.1 <= REF < FAR <= 400"},
        {"emitter 3 torch 0 2 30 voices=9 a.wav", "voices= must be 1..8"},
        {"emitter 3 torch 0 2 30 mod=fast a.wav", "mod= must be none, speed, gust or exposure"},
        {"emitter 3 torch 0 2 30 pitch=0.4 a.wav", "pitch= must be 0..0.3"},
        {"emitter 3 torch 0 2 30 width=2 a.wav", "width= must be 0..1"},
        {"emitter 3 torch 0 2 30 max=4 a.wav", "max= for emitter must be 5..120"},
        {"emitter 3 torch 0 2 30 voices=2", "emitter has no files"},
        {"emitbox 3 lava 0 0 0 1 1 1 9", "expected emitbox SCOPE KIND X0 Y0 Z0 X1 Y1 Z1"},
        {"emitbox W5 lava 0 0 0 1 1 1", "expected emitbox SCOPE KIND X0 Y0 Z0 X1 Y1 Z1"},
        {"emitbox 3 lavax 0 0 0 1 1 1", "unknown emitbox KIND lavax"},
        {"emitbox 3 lava 0 0 0 1 1 100001", "bad coordinate 100001"},
        {"emitshot 3 drip 0 1 3",
         "expected emitshot SCOPE KIND GAIN_DB MIN_S MAX_S FAR [where=inside|top|edge] [pitch=P] [max=S] FILE "
         "[FILE...]"},
        {"emitshot 3 drop 0 1 3 20 a.wav", "unknown emitshot KIND drop"},
        {"emitshot 3 drip 0 0.1 3 20 a.wav", "emitshot needs 0.2 <= MIN <= MAX and 0 < FAR <= 400"},
        {"emitshot 3 drip 0 1 3 0 a.wav", "emitshot needs 0.2 <= MIN <= MAX and 0 < FAR <= 400"},
        {"emitshot 3 drip 0 1 3 20 where=under a.wav", "where= must be inside, top or edge"},
        {"master_gain_db", "master_gain_db takes one number"},
        {"master_gain_db 1 2", "master_gain_db takes one number"},
    };
    test::ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "maps");
    for (Case const& c : cases) {
        // The header and the blank line put the tested line third, which also shows that comments
        // and blank lines count in the reported number.
        std::string path = dir.write("maps/sfx.txt", std::string("# header\n\n") + c.line + "\n");
        // A new engine per case, so the empty rule table below belongs to this load alone.
        SoundEngine engine;
        std::string error;
        EXPECT_FALSE(engine.load_map(path, error, nullptr)) << c.line;
        EXPECT_EQ(error, path + ":3: " + c.message) << c.line;
        // A failed load must leave the tables as they were, which for a new engine means empty.
        EXPECT_TRUE(engine.impl().rules.empty());
    }
}

TEST(SoundMap, AnErrorInstallsNothingEvenAfterGoodLines) {
    test::ScratchDir dir;
    test::write_audio(dir.file("hit.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, test::tone(4800, 1, 48000));
    std::string path = dir.write("m.txt", "a/b layer 0 0 hit.wav\nambverb 3 1\n");
    SoundEngine engine;
    std::string error;
    EXPECT_FALSE(engine.load_map(path, error, nullptr));
    EXPECT_EQ(error, path + ":2: expected ambverb SCOPE RT60 DAMP WET");
    EXPECT_TRUE(engine.impl().rules.empty());
    EXPECT_TRUE(engine.impl().clips.empty());
}

}  // namespace
}  // namespace qel
