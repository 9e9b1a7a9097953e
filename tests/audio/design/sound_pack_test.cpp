// Sound packs: versions 1, 2 and 3 built here load into the expected tables,
// damaged packs are refused with one message each, saving writes a version-1
// pack that reads back the same.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/audio/design/clips/clip_codec.h"
#include "runtime/audio/design/engine_state.h"
#include "runtime/audio/design/clips/sound_map.h"
#include "tests/audio/design/audio_fixtures.h"

namespace qel {
namespace {

using test::Bytes;

// One rule in the form a pack stores it. It is an aggregate, so the tests fill it by position:
// {"A/B", 0, 1, 1, 0, 1, 0, {0}} means not replacing, positional, gain 1, pitch 0, chance 1, delay
// 0 and clip 0. A new field in the middle would shift the meaning of those lists.
struct RuleSpec {
    std::string key;
    std::uint8_t replace = 0, positional = 1;
    float gain = 1.0f, pitch = 0.0f, chance = 1.0f, delay = 0.0f;
    std::vector<std::int32_t> clips;
};

// The header is 20 bytes: the magic at 0, the version at 8, the rate at 12 and the master gain at
// 16. The damaged-pack test cuts a good pack at 12 and 16 to drop the rate or the gain.
std::string header(std::uint32_t version, float gain = 1.0f, std::uint32_t rate = 48000) {
    // The explicit length takes exactly eight bytes of the magic, whether or not one of them is
    // zero.
    return Bytes().raw(std::string(kPackMagic, 8)).u32(version).u32(rate).f32(gain).data;
}

// Each rule is the key length, the key, two flag bytes, four floats, the clip count and the clip
// indices. "ambient/rain" with two clips takes 4 + 12 + 2 + 16 + 4 + 8 = 46 bytes. Nothing is
// checked here, so the same function builds rules that must be refused.
std::string rules(std::vector<RuleSpec> const& list) {
    Bytes b;
    b.u32(static_cast<std::uint32_t>(list.size()));
    for (RuleSpec const& r : list) {
        b.u32(static_cast<std::uint32_t>(r.key.size())).raw(r.key).u8(r.replace).u8(r.positional);
        b.f32(r.gain).f32(r.pitch).f32(r.chance).f32(r.delay).u32(static_cast<std::uint32_t>(r.clips.size()));
        for (auto c : r.clips) b.i32(c);
    }
    return b.data;
}

// The stored count covers the samples of both channels, not frames: {-4, 5, -6, 7} in stereo
// stores 4 for two frames. An odd stereo count passes through unchanged, which one damaged case
// needs.
std::string v1_clip(std::uint32_t channels, std::vector<std::int16_t> const& s) {
    return Bytes().u32(channels).u32(static_cast<std::uint32_t>(s.size())).i16s(s).data;
}

// The ids index the table of bed clips, not the clips that rules use. With one bed clip, only id 0
// is valid.
std::string bed(std::int32_t key, float gain, std::vector<std::int32_t> const& ids) {
    Bytes b;
    b.i32(key).f32(gain).u32(static_cast<std::uint32_t>(ids.size()));
    for (auto i : ids) b.i32(i);
    return b.data;
}

// Each table starts with its entry count, so count(0) alone is a complete empty table and a huge
// count alone is enough to test a limit.
std::string count(std::uint32_t n) { return Bytes().u32(n).data; }

// A good version-1 pack, assembled from its parts so that tests can change one.
struct V1Parts {
    // The master gain differs from the default of 1, so a loader that ignored the stored value
    // would fail the test.
    std::string head = header(1, 0.75f);
    // The keys mix lower and upper case because loading is expected to turn them into upper case.
    // The indices 0 and 1 need both clips of clip_part, so a test that shortens the clip table may
    // have to change the rules too.
    std::string rule_part = rules({{"ambient/rain", 0, 1, 0.5f, 0.1f, 1.0f, 0.0f, {0, 1}},
                                   {"WEAPON/HIT", 1, 0, 1.0f, 0.0f, 0.5f, 2.0f, {1}}});
    std::string clip_part = count(2) + v1_clip(1, {1, 2, 3}) + v1_clip(2, {-4, 5, -6, 7});
    std::string bed_part = count(1) + bed(3, -0.5f, {0});
    // A version-1 bed clip has no channel field. Its four samples are two stereo frames, one more
    // than the single frame that is refused.
    std::string bed_clip_part = count(1) + Bytes().u32(4).i16s({10, 11, 12, 13}).data;
    std::string trailer = "END1";
    // The order is fixed by the format: rules come before the clips they index, and beds before
    // the bed clips they index.
    std::string bytes() const { return head + rule_part + clip_part + bed_part + bed_clip_part + trailer; }
};

class Packs : public ::testing::Test {
protected:
    // Writing twice under the default name gives the same path, so a test that needs two packs
    // side by side must name one of them.
    std::string write(std::string const& bytes, std::string const& name = "pack.qelsnd") {
        return dir.write(name, bytes);
    }
    test::ScratchDir dir;
};

TEST_F(Packs, Version1LoadsTheTablesAsStored) {
    // Bytes after the trailer must not make the load fail.
    std::string path = write(V1Parts().bytes() + "anything after the trailer");
    SoundEngine engine;
    std::string error;
    ASSERT_TRUE(engine.load_pack(path, error)) << error;
    auto const& m = engine.impl();
    ASSERT_EQ(m.rules.size(), 2u);
    // The key is stored in upper case and split at the slash into bank and name.
    EXPECT_EQ(m.rules[0].key, "AMBIENT/RAIN");
    EXPECT_EQ(m.rules[0].bank, "AMBIENT");
    EXPECT_EQ(m.rules[0].name, "RAIN");
    EXPECT_FALSE(m.rules[0].replace);
    EXPECT_TRUE(m.rules[0].positional);
    EXPECT_FLOAT_EQ(m.rules[0].gain, 0.5f);
    EXPECT_FLOAT_EQ(m.rules[0].pitch_var, 0.1f);
    EXPECT_EQ(m.rules[0].clips, (std::vector<std::int32_t>{0, 1}));
    // The rule bytes hold no such value, so these 3 seconds are set by the loader and not read
    // from the pack.
    EXPECT_FLOAT_EQ(m.rules[0].max_seconds, 3.0f);
    EXPECT_TRUE(m.rules[1].replace);
    EXPECT_FALSE(m.rules[1].positional);
    EXPECT_FLOAT_EQ(m.rules[1].delay, 2.0f);
    ASSERT_EQ(m.clips.size(), 2u);
    EXPECT_EQ(m.clips[0].pcm, (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_EQ(m.clips[1].channels, 2u);
    ASSERT_EQ(m.beds.size(), 1u);
    EXPECT_EQ(m.beds[0].key, 3);
    // A negative gain is kept for a bed, while a negative master gain or rule gain makes the pack
    // invalid.
    EXPECT_FLOAT_EQ(m.beds[0].gain, -0.5f);
    EXPECT_EQ(m.bed_clips[0].pcm, (std::vector<std::int16_t>{10, 11, 12, 13}));
    EXPECT_FLOAT_EQ(m.master_gain, 0.75f);
    EXPECT_TRUE(m.any_replacing);
    // The lookup ignores case: the stored key is WEAPON/HIT. Only that rule has its replace flag
    // set, so AMBIENT/RAIN answers false although it has a rule.
    EXPECT_TRUE(engine.replaces("weapon/hit"));
    EXPECT_FALSE(engine.replaces("AMBIENT/RAIN"));
    // Rule clips and bed clips both count: 3 + 4 + 4 = 11 samples of two bytes, 22 bytes.
    EXPECT_EQ(engine.stats().clip_bytes, (3u + 4u + 4u) * 2u);
}

TEST_F(Packs, LoadMapReadsAPackByItsMagicWhateverItsName) {
    std::string path = write(V1Parts().bytes(), "looks_like_text.txt");
    SoundEngine engine;
    std::string error;
    ASSERT_TRUE(engine.load_map(path, error, nullptr)) << error;
    EXPECT_EQ(engine.impl().rules.size(), 2u);
    // Shorter than 8 bytes: a (rule-less) text map.
    SoundEngine other;
    EXPECT_FALSE(other.load_map(write("QELSND", "short.txt"), error, nullptr));
    EXPECT_EQ(error, dir.file("short.txt") + ":1: expected KEY MODE GAIN_DB PITCH_VAR [OPTION=VALUE ...] FILE [FILE...]");
}

TEST_F(Packs, EmptyPackInstallsEmptyTables) {
    SoundEngine engine;
    std::string error;
    // Negative zero equals zero, so it is a valid master gain despite its sign bit. The four zero
    // counts stand for rules, clips, beds and bed clips.
    ASSERT_TRUE(engine.load_pack(write(header(1, -0.0f) + count(0) + count(0) + count(0) + count(0) + "END1"), error))
        << error;
    EXPECT_TRUE(engine.impl().rules.empty());
}

TEST_F(Packs, Version2DecodesVorbisClipsAndKeepsBedsCompressed) {
    std::string ogg_mono = test::ogg_vorbis_bytes(dir.file("a.ogg"), 48000, 1, test::tone(4800, 1, 48000));
    std::string ogg_bed = test::ogg_vorbis_bytes(dir.file("b.ogg"), 48000, 2, test::tone(9600, 2, 48000, 220));
    // A compressed clip stores channels, sample count, byte size and then the data. The count is
    // 4000 although the tone was made with 4800, so the load must cut the decoded samples to the
    // stored count.
    std::string clip = Bytes().u32(1).u32(4000).u32(static_cast<std::uint32_t>(ogg_mono.size())).raw(ogg_mono).data;
    // The count again covers both channels, so 2 * 9000 samples must load as 9000 frames.
    std::string bed_clip =
        Bytes().u32(2 * 9000).u32(static_cast<std::uint32_t>(ogg_bed.size())).raw(ogg_bed).data;
    std::string path = write(header(2) + rules({{"A/B", 0, 1, 1, 0, 1, 0, {0}}}) + count(1) + clip + count(1) +
                             bed(65543, 1.0f, {0}) + count(1) + bed_clip + "END1");
    SoundEngine engine;
    std::string error;
    ASSERT_TRUE(engine.load_pack(path, error)) << error;
    auto const& m = engine.impl();
    ASSERT_EQ(m.clips[0].pcm.size(), 4000u);
    int peak = 0;
    for (auto v : m.clips[0].pcm) peak = std::max(peak, std::abs(int(v)));
    // Vorbis is lossy, so the peak may lie 1500 to either side of half scale. This still catches
    // silence, clipping and a wrong scale.
    EXPECT_NEAR(peak, 16383, 1500);
    BedClip const& bc = m.bed_clips[0];
    EXPECT_TRUE(bc.streamed());
    EXPECT_TRUE(bc.pcm.empty());
    EXPECT_EQ(bc.frames, 9000u);
    // The clip counts as decoded samples of two bytes, the bed as its compressed size, because the
    // bed is not decoded on load.
    EXPECT_EQ(engine.stats().clip_bytes, 4000u * 2 + ogg_bed.size());
}

TEST_F(Packs, Version3DecodesOpusClipsAfterTheirPreSkip) {
    std::string c = test::opus_container(1, 312, 10);
    std::string b = test::opus_container(2, 312, 20);
    // Only the sample count claimed for the clip varies, so the good and the short pack differ in
    // nothing else.
    auto pack = [&](std::uint32_t clip_samples) {
        return header(3) + rules({{"A/B", 0, 1, 1, 0, 1, 0, {0}}}) + count(1) +
               Bytes().u32(1).u32(clip_samples).u32(static_cast<std::uint32_t>(c.size())).raw(c).data + count(1) +
               bed(3, 1.0f, {0}) + count(1) +
               Bytes().u32(2 * (19200 - 312)).u32(static_cast<std::uint32_t>(b.size())).raw(b).data + "END1";
    };
    SoundEngine engine;
    std::string error;
    ASSERT_TRUE(engine.load_pack(write(pack(9600 - 312)), error)) << error;
    // The ten packets decode to 9600 samples and the first 312 are dropped, which leaves 9288.
    EXPECT_EQ(engine.impl().clips[0].pcm.size(), 9600u - 312u);
    EXPECT_TRUE(engine.impl().bed_clips[0].opus != nullptr);
    // One sample more than the packets hold after the pre-skip.
    SoundEngine short_one;
    std::string path = write(pack(9600 - 311), "short.qelsnd");
    EXPECT_FALSE(short_one.load_pack(path, error));
    EXPECT_EQ(error, "Opus clip decodes short: " + path);
    // The decode fails after the tables were read, yet none of them may reach the engine.
    EXPECT_TRUE(short_one.impl().clips.empty());
}

TEST_F(Packs, SavingWritesAVersion1PackThatReadsBackTheSame) {
    std::string b = test::opus_container(2, 312, 20);
    // The bed claims 18000 frames, fewer than the 19200 - 312 = 18888 its packets hold, so saving
    // must respect the stored count and not write all that decodes.
    std::string src = write(header(3, 0.5f) + rules({{"x/y", 1, 0, 0.25f, 0.2f, 0.5f, 1.0f, {0}}}) + count(1) + Bytes().u32(1).u32(9600 - 312).u32(
                                static_cast<std::uint32_t>(test::opus_container(1, 312, 10).size())).raw(
                                test::opus_container(1, 312, 10)).data +
                            count(1) + bed(5, 2.0f, {0}) + count(1) +
                            Bytes().u32(2 * 18000).u32(static_cast<std::uint32_t>(b.size())).raw(b).data + "END1");
    SoundEngine engine;
    std::string error;
    ASSERT_TRUE(engine.load_pack(src, error)) << error;
    std::string out = dir.file("saved.qelsnd");
    // The target exists before the save, so this also checks that saving replaces an old file.
    write("old contents", "saved.qelsnd");
    ASSERT_TRUE(engine.save_pack(out, error)) << error;
    SoundEngine again;
    ASSERT_TRUE(again.load_map(out, error, nullptr)) << error;
    auto const& a = engine.impl();
    auto const& r = again.impl();
    EXPECT_EQ(r.rules[0].key, "X/Y");
    EXPECT_TRUE(r.rules[0].replace);
    EXPECT_FALSE(r.rules[0].positional);
    EXPECT_FLOAT_EQ(r.rules[0].chance, 0.5f);
    // The comparison is with the samples the first engine decoded, so Opus loss does not matter:
    // version 1 stores them as they are.
    EXPECT_EQ(r.clips[0].pcm, a.clips[0].pcm);
    EXPECT_FALSE(r.bed_clips[0].streamed());
    // The source bed was still compressed, so saving had to decode it. The reloaded bed holds
    // plain samples: 18000 frames in two channels, 36000 values.
    EXPECT_EQ(r.bed_clips[0].pcm, a.bed_clips[0].decoded().pcm);
    EXPECT_EQ(r.bed_clips[0].pcm.size(), 36000u);
    EXPECT_EQ(r.beds[0].key, 5);
    EXPECT_FLOAT_EQ(r.master_gain, 0.5f);
    // No temporary file is left beside the pack.
    int files = 0;
    // Everything but the source pack is counted, so the expected 1 is the saved pack itself.
    for (auto const& e : std::filesystem::directory_iterator(dir.path())) files += e.path().filename() != "pack.qelsnd";
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(engine.save_pack(dir.file("no/such/folder/p.qelsnd"), error));
    // A missing folder is not created, and the message names the path the caller asked for.
    EXPECT_EQ(error, "cannot create " + dir.file("no/such/folder/p.qelsnd"));
}

TEST_F(Packs, DamagedPacksAreRefusedWithTheirMessage) {
    // Each case changes a fresh copy of the good parts, so no damage carries over to the next
    // case.
    auto with = [](auto change) {
        V1Parts p;
        change(p);
        return p.bytes();
    };
    std::string good = V1Parts().bytes();
    // It claims 268435456 samples in four bytes of data. The pack must be refused for that ratio,
    // without an attempt to allocate or decode so much.
    std::string big_v2_clip = Bytes().u32(1).u32(268435456).u32(4).raw("OggS").data;
    // The message is only the prefix, because the path is known once the case is written and is
    // appended in the loop.
    struct Case {
        char const* what;
        std::string bytes;
        char const* message;
    } cases[] = {
        {"short file", "QELSND", "not a sound pack: "},
        {"wrong magic", "QELSND2" + good.substr(7), "not a sound pack: "},
        {"version 4", with([](V1Parts& p) { p.head = header(4); }), "unsupported sound pack version or rate: "},
        {"rate 44100", with([](V1Parts& p) { p.head = header(1, 1.0f, 44100); }),
         "unsupported sound pack version or rate: "},
        {"no rate", good.substr(0, 12), "unsupported sound pack version or rate: "},
        {"no master gain", good.substr(0, 16), "corrupt sound pack: "},
        {"negative gain", with([](V1Parts& p) { p.head = header(1, -0.5f); }), "corrupt sound pack: "},
        {"NaN gain", with([](V1Parts& p) { p.head = header(1, std::nanf("")); }), "corrupt sound pack: "},
        {"too many rules", with([](V1Parts& p) { p.rule_part = count(100001); }), "corrupt sound pack: "},
        {"key without slash", with([](V1Parts& p) { p.rule_part = rules({{"RAIN", 0, 1, 1, 0, 1, 0, {}}}); }),
         "corrupt or truncated sound pack: "},
        {"key of 257 bytes",
         with([](V1Parts& p) { p.rule_part = rules({{"A/" + std::string(255, 'K'), 0, 1, 1, 0, 1, 0, {}}}); }),
         "corrupt or truncated sound pack: "},
        {"chance 1.5", with([](V1Parts& p) { p.rule_part = rules({{"A/B", 0, 1, 1, 0, 1.5f, 0, {}}}); }),
         "corrupt or truncated sound pack: "},
        {"pitch 0.6", with([](V1Parts& p) { p.rule_part = rules({{"A/B", 0, 1, 1, 0.6f, 1, 0, {}}}); }),
         "corrupt or truncated sound pack: "},
        {"negative rule gain", with([](V1Parts& p) { p.rule_part = rules({{"A/B", 0, 1, -1, 0, 1, 0, {}}}); }),
         "corrupt or truncated sound pack: "},
        {"delay 2.5", with([](V1Parts& p) { p.rule_part = rules({{"A/B", 0, 1, 1, 0, 1, 2.5f, {}}}); }),
         "corrupt or truncated sound pack: "},
        {"clip index out of range", with([](V1Parts& p) { p.rule_part = rules({{"A/B", 0, 1, 1, 0, 1, 0, {2}}}); }),
         "corrupt or truncated sound pack: "},
        {"three channels", with([](V1Parts& p) { p.clip_part = count(1) + v1_clip(3, {1, 2, 3}); }),
         "corrupt or truncated sound pack: "},
        {"samples beyond the file", with([](V1Parts& p) { p.clip_part = count(1) + Bytes().u32(1).u32(1000000).data; }),
         "corrupt or truncated sound pack: "},
        {"bed clip of one frame", with([](V1Parts& p) { p.bed_clip_part = count(1) + Bytes().u32(2).i16s({1, 2}).data; }),
         "corrupt or truncated sound pack: "},
        {"bed index out of range", with([](V1Parts& p) { p.bed_part = count(1) + bed(3, 1, {1}); }),
         "corrupt or truncated sound pack: "},
        {"too many beds", with([](V1Parts& p) { p.bed_part = count(4097); }), "corrupt or truncated sound pack: "},
        {"trailer END2", with([](V1Parts& p) { p.trailer = "END2"; }), "corrupt or truncated sound pack: "},
        {"no trailer", with([](V1Parts& p) { p.trailer = ""; }), "corrupt or truncated sound pack: "},
        {"stereo clip of 3 samples",
         with([](V1Parts& p) {
             // The default rules refer to clip 1, which a table of one clip lacks. Without this
             // the rules would be at fault too, and that has a different message.
             p.rule_part = count(0);
             // Three samples are one and a half stereo frames.
             p.clip_part = count(1) + v1_clip(2, {1, 2, 3});
         }),
         "corrupt sound pack clip: "},
        {"clip without samples",
         with([](V1Parts& p) {
             p.rule_part = count(0);
             p.clip_part = count(1) + v1_clip(1, {});
         }),
         "corrupt sound pack clip: "},
        {"compressed clip larger than its bytes can hold",
         header(2) + count(0) + count(1) + big_v2_clip + count(0) + count(0) + "END1",
         "corrupt or truncated sound pack: "},
        {"compressed bed clip that does not open",
         header(2) + count(0) + count(0) + count(0) + count(1) + Bytes().u32(8).u32(4).raw("junk").data + "END1",
         "corrupt or truncated sound pack: "},
    };
    for (Case const& c : cases) {
        std::string path = write(c.bytes);
        SoundEngine engine;
        std::string error;
        EXPECT_FALSE(engine.load_pack(path, error)) << c.what;
        EXPECT_EQ(error, c.message + path) << c.what;
        // A refused pack must leave nothing behind, not even the rules read before the damage was
        // met.
        EXPECT_TRUE(engine.impl().rules.empty()) << c.what;
    }
}

TEST_F(Packs, SampleCountsBeyondTheMemoryBudgetAreRefusedBeforeDecoding) {
    // 200 small Opus clips that each claim 4 M samples: within what their bytes
    // could expand to, far beyond the budget together.
    std::string c = test::opus_container(1, 0, 10);
    // This keeps the claim within 8192 samples per byte, which takes at least 489 bytes, so that a
    // single clip is not refused for its own ratio.
    ASSERT_GE(c.size() * 8192, 4000000u);
    std::string clip = Bytes().u32(1).u32(4000000).u32(static_cast<std::uint32_t>(c.size())).raw(c).data;
    std::string clips = count(200);
    // Together the clips claim 800 million samples, 1.6 GB at two bytes each.
    for (int i = 0; i < 200; ++i) clips += clip;
    std::string path = write(header(3) + count(0) + clips + count(0) + count(0) + "END1");
    SoundEngine engine;
    std::string error;
    EXPECT_FALSE(engine.load_pack(path, error));
    // Ten packets hold only 9600 samples, so decoding any clip would end in the "decodes short"
    // message. Getting this one instead shows that the total is checked first.
    EXPECT_EQ(error, "sound pack needs more memory than allowed: " + path);
}

}  // namespace
}  // namespace qel
