// The engine's mix: rate changes, distance and direction of voices, start
// delays, bed choice and weather, thunder, the reverb's gains and the limiter.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/audio/design/world/scene_audio_hints.h"
#include "tests/audio/design/engine_fixture.h"

namespace qel {
namespace {

// An engine whose clip 0 is `pcm` (mono unless stated) with one rule over it.
void one_clip(SoundEngine& e, std::vector<std::int16_t> pcm, bool positional = true, unsigned channels = 1,
              std::vector<Bed> beds = {}, std::vector<BedClip> bed_clips = {}) {
    std::vector<Clip> clips(1);
    clips[0].pcm = std::move(pcm);
    clips[0].channels = channels;
    Rule r = test::rule("A/B");
    r.positional = positional;
    std::vector<Rule> rules = {r, test::rule("WEATHER/THUNDER")};
    e.impl().install(std::move(clips), std::move(rules), std::move(bed_clips), std::move(beds), 1.0f);
}

Voice& add_voice(SoundEngine& e, float x, float y, float z, bool explosion = false) {
    Voice v;
    v.clip = 0;
    v.rule = 0;
    v.positional = true;
    v.has_pos = true;
    v.explosion = explosion;
    v.pos[0] = x, v.pos[1] = y, v.pos[2] = z;
    e.impl().voices.push_back(v);
    return e.impl().voices.back();
}

TEST(Mix, RateChangesKeepThePitch) {
    SoundEngine e;
    one_clip(e, std::vector<std::int16_t>(48000, 100));
    add_voice(e, 0, 0, 0).step = 1.0;
    std::vector<float> out(2 * 256);
    e.mix(out.data(), 256, 44100.0);
    EXPECT_DOUBLE_EQ(e.impl().voices[0].step, 48000.0 / 44100.0);
    EXPECT_DOUBLE_EQ(e.impl().output_rate, 44100.0);
    e.mix(out.data(), 256, 900.0);  // ignored
    EXPECT_DOUBLE_EQ(e.impl().output_rate, 44100.0);
}

TEST(Mix, DistanceAndDirectionShapeTheVoice) {
    struct Case {
        float x, z;
        bool explosion;
        float gain;
    } cases[] = {{8, 0, false, 1.0f}, {33, 0, false, 0.5f}, {18, 0, true, 1.0f}, {0, 3, false, 0.88f}};
    for (Case const& c : cases) {
        SoundEngine e;
        one_clip(e, std::vector<std::int16_t>(48000, 100));
        add_voice(e, c.x, 0, c.z, c.explosion);
        std::vector<float> out(2 * 128);
        e.mix(out.data(), 128, 48000.0);
        Voice const& v = e.impl().voices[0];
        EXPECT_NEAR(std::hypot(v.cur_gain[0], v.cur_gain[1]), c.gain, 1e-4) << c.x << " " << c.z;
    }
    // Straight behind at distance 1: low-passed at 7000 Hz.
    SoundEngine e;
    one_clip(e, std::vector<std::int16_t>(48000, 100));
    add_voice(e, 0, 0, 1);
    std::vector<float> out(2 * 128);
    e.mix(out.data(), 128, 48000.0);
    EXPECT_NEAR(e.impl().voices[0].cur_coef, 1.0f - std::exp(-2.0f * 3.14159265f * 7000.0f / 48000.0f), 1e-5);
    // A source on the right (yaw 0: right is -x) pans right.
    SoundEngine r;
    one_clip(r, std::vector<std::int16_t>(48000, 100));
    add_voice(r, -10, 0, 0);
    r.mix(out.data(), 128, 48000.0);
    EXPECT_GT(r.impl().voices[0].cur_gain[1], r.impl().voices[0].cur_gain[0]);
}

TEST(Mix, DelayedVoicesStartAtTheirFirstSample) {
    SoundEngine e;
    one_clip(e, std::vector<std::int16_t>(4800, 16000), false);
    Voice& v = add_voice(e, 0, 0, 0);
    v.positional = false;
    v.delay = 24000;
    std::vector<float> out(2 * 480);
    for (int block = 0; block < 50; ++block) {
        std::fill(out.begin(), out.end(), 0.0f);
        e.mix(out.data(), 480, 48000.0);
        for (float s : out) ASSERT_EQ(s, 0.0f) << block;
    }
    std::fill(out.begin(), out.end(), 0.0f);
    e.mix(out.data(), 480, 48000.0);
    EXPECT_NEAR(out[0], 16000.0f / 32767.0f, 1e-4);
}

TEST(Mix, TheLimiterHoldsAFullScaleSampleAt089125) {
    SoundEngine e;
    one_clip(e, {32767, 0, 0, 0}, false);
    Voice& v = add_voice(e, 0, 0, 0);
    v.positional = false;
    std::vector<float> out(2 * 64, 0.0f);
    e.mix(out.data(), 64, 48000.0);
    EXPECT_FLOAT_EQ(out[0], 0.89125f);
    EXPECT_FLOAT_EQ(out[1], 0.89125f);
    // Finished voices are retired; after the reverb tail nothing is touched.
    EXPECT_TRUE(e.impl().voices.empty());
    for (int i = 0; i < 3100; ++i) e.mix(out.data(), 64, 48000.0);
    std::vector<float> quiet(2 * 64, 7.0f);
    e.mix(quiet.data(), 64, 48000.0);
    for (float s : quiet) EXPECT_EQ(s, 7.0f);
}

std::vector<Bed> three_beds() {
    std::vector<Bed> beds(3);
    beds[0].key = -2;
    beds[1].key = 3;
    beds[2].key = 0x10000 | 0x305;
    for (Bed& b : beds) b.clips = {0};
    return beds;
}

std::vector<BedClip> one_bed_clip() {
    std::vector<BedClip> c(1);
    c[0].pcm.assign(2 * 4800, 1000);
    return c;
}

TEST(Mix, LevelBedsBeatRealmBedsBeatDefaultBeds) {
    struct Case {
        std::int32_t realm;
        std::uint32_t level;
        int playing;
    } cases[] = {{3, 0x305, 2}, {3, 0x306, 1}, {4, 0x306, 0}, {-1, 0xFFFFFFFFu, -1}};
    for (Case const& c : cases) {
        SoundEngine e;
        one_clip(e, {1}, true, 1, three_beds(), one_bed_clip());
        e.impl().stats.ambience_realm = c.realm;
        e.impl().stats.ambience_level = c.level;
        std::vector<float> out(2 * 480);
        for (int i = 0; i < 10; ++i) e.mix(out.data(), 480, 48000.0);
        for (int b = 0; b < 3; ++b) EXPECT_EQ(e.impl().beds[b].level > 0.0f, b == c.playing) << c.realm << " " << b;
    }
}

// The mixer's clock in these tests: the weather channel's stamps are aged
// against it, so a stall of the test's own thread changes nothing.
std::int64_t g_block_ms = 1'000'000;
std::int64_t block_clock() { return g_block_ms; }

TEST(Mix, WeatherBedsNeedAFreshChannelAndThunderComesOnce) {
    auto& ch = scene_render::weather::live_channel();
    std::vector<Bed> beds(1);
    beds[0].key = 0x20000 | 1;
    beds[0].clips = {0};
    auto weather_engine = [&](SoundEngine& e) {
        one_clip(e, {1}, true, 1, beds, one_bed_clip());
        e.impl().stats.ambience_realm = 2;
        e.impl().stats.ambience_level = 0x201;
        e.impl().clock_ms = &block_clock;
    };
    ch.kind = 1;
    ch.intensity = 0.8f;
    ch.storm = 0.0f;
    std::vector<float> out(2 * 480);
    // A channel stamped at most 1.2 s before the block is fresh; an older
    // one, or one stamped after the block's time, is not.
    struct Age {
        std::int64_t ms;
        bool fresh;
    } const ages[] = {{1201, false}, {1200, true}, {0, true}, {-1, false}, {60'000, false}};
    for (Age const& age : ages) {
        SoundEngine e;
        weather_engine(e);
        ch.stamp = static_cast<std::uint64_t>(g_block_ms - age.ms);
        e.mix(out.data(), 480, 48000.0);
        EXPECT_EQ(e.impl().beds[0].level > 0.0f, age.fresh) << "stamped " << age.ms << " ms before the block";
    }
    SoundEngine e;
    weather_engine(e);
    ch.stamp = static_cast<std::uint64_t>(g_block_ms - 1201);
    e.mix(out.data(), 480, 48000.0);
    EXPECT_EQ(e.impl().beds[0].level, 0.0f);
    ch.stamp = static_cast<std::uint64_t>(g_block_ms);
    e.mix(out.data(), 480, 48000.0);
    EXPECT_GT(e.impl().beds[0].level, 0.0f);
    // The storm crosses 0.35: one thunder between 1.0 and 1.9 s later, none again within 10 s.
    ch.storm = 0.5f;
    int first = -1;
    std::uint64_t thunders = 0;
    for (int block = 0; block < 1000; ++block) {  // 10 s
        g_block_ms += 10;
        ch.stamp = static_cast<std::uint64_t>(g_block_ms);
        if (block == 300) ch.storm = 0.0f;
        if (block == 301) ch.storm = 0.5f;
        e.mix(out.data(), 480, 48000.0);
        if (e.stats().started > thunders) {
            thunders = e.stats().started;
            if (first < 0) first = block;
        }
    }
    EXPECT_EQ(thunders, 1u);
    EXPECT_GE(first, 99);
    EXPECT_LE(first, 190);
    // Once the channel is no longer stamped, its weather goes.
    for (int block = 0; block < 500; ++block) {
        g_block_ms += 10;
        e.mix(out.data(), 480, 48000.0);
    }
    EXPECT_EQ(e.impl().beds[0].level, 0.0f);
    ch.stamp = 0;
    ch.kind = 0;
}

TEST(Mix, ReverbLineGainsFollowRt60) {
    Fdn f;
    f.rt60 = 1.0f;
    f.prepare(48000.0);
    EXPECT_NEAR(f.gains[0], std::pow(10.0f, -3.0f * 2477.0f / 48000.0f), 1e-6);
    EXPECT_NEAR(f.gains[0], 0.70f, 0.01f);
    // A wet level of 0 silences the output while the network keeps running.
    f.wet = 0.0f;
    float l = 1, r = 1;
    for (int i = 0; i < 5000; ++i) f.run(i == 0 ? 1.0f : 0.0f, l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_FALSE(f.silent());
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// An engine with one torch emitter (ref 2, far 30) over a point box at the origin.
void emitter_engine(SoundEngine& e) {
    std::vector<Bed> beds(1);
    beds[0].key = 262144 + 4;
    beds[0].clips = {0};
    std::vector<BedClip> bed_clips(1);
    bed_clips[0].pcm.assign(2 * 4800, 8000);
    std::vector<Clip> clips(1);
    clips[0].pcm.assign(4800, 1000);
    Rule shot = test::rule("EMITSHOT/S3_K6_0.2_0.3_F20_W1_N10");
    std::vector<Rule> rules = {test::rule("EMIT/S3_K6_R2_F30_V2_M0_P0_W1_N4", 0),
                               test::rule("EMITBOX/S3_K6_0_0_0_0_1_0_N9", 0), shot};
    e.impl().install(std::move(clips), std::move(rules), std::move(bed_clips), std::move(beds), 1.0f);
    e.impl().stats.ambience_realm = 3;
    e.impl().stats.ambience_level = 0x305;
}

TEST(Emitters, DistanceLawFromRefToFar) {
    struct Case {
        float d;
        float factor;  // expected distance factor; < 0: no voice
    } cases[] = {{2.0f, 1.0f}, {0.85f * 30.0f, 2.0f / 25.5f * 0.5f}, {30.0f, -1.0f}};
    for (Case const& c : cases) {
        SoundEngine e;
        emitter_engine(e);
        float at[3] = {c.d, 0.5f, 0.0f};
        e.set_listener(at, 0.0f);
        std::vector<float> out(2 * 480);
        e.mix(out.data(), 480, 48000.0);
        auto const& voices = e.impl().emit_voices;
        if (c.factor < 0) {
            EXPECT_TRUE(voices.empty()) << c.d;
            continue;
        }
        ASSERT_EQ(voices.size(), 1u) << c.d;
        EmitVoice const& v = voices[0];
        EXPECT_EQ(v.source, (6u << 16) | 0x4009u);
        float swell = std::pow(10.0f, (0.6f * std::sin(v.phase[0]) + 0.4f * std::sin(v.phase[1])) * 1.5f / 20.0f);
        EXPECT_NEAR(std::hypot(v.gain_l, v.gain_r), swell * c.factor, 1e-4) << c.d;
        EXPECT_GT(v.level, 0.0f);
        EXPECT_EQ(e.stats().emitters, 1u);
    }
}

TEST(Emitters, ARuleVoicesItsNearestSourcesAndACountOfZeroMeansOne) {
    // Five point boxes 1, 2, 3, 4 and 5 units from the listener.
    struct Case {
        const char* count;
        std::vector<std::uint32_t> tags;  // the boxes voiced, nearest first
    } cases[] = {{"V0", {1}}, {"V1", {1}}, {"V3", {1, 2, 3}}, {"V9", {1, 2, 3, 4, 5}}};
    for (Case const& c : cases) {
        SoundEngine e;
        std::vector<Bed> beds(1);
        beds[0].key = 262144 + 4;
        beds[0].clips = {0};
        std::vector<BedClip> bed_clips(1);
        bed_clips[0].pcm.assign(2 * 4800, 8000);
        std::vector<Rule> rules = {test::rule(std::string("EMIT/S3_K6_R2_F30_") + c.count + "_M0_P0_W1_N4", 0)};
        for (int k = 1; k <= 5; ++k)
            rules.push_back(test::rule("EMITBOX/S3_K6_" + std::to_string(k) + "_0_0_" + std::to_string(k) + "_1_0_N" +
                                           std::to_string(k),
                                       0));
        e.impl().install({}, std::move(rules), std::move(bed_clips), std::move(beds), 1.0f);
        e.impl().stats.ambience_realm = 3;
        e.impl().stats.ambience_level = 0x305;
        float at[3] = {0.0f, 0.5f, 0.0f};
        e.set_listener(at, 0.0f);
        std::vector<float> out(2 * 480);
        e.mix(out.data(), 480, 48000.0);
        std::vector<std::uint32_t> tags;
        for (EmitVoice const& v : e.impl().emit_voices) tags.push_back(v.source & 0xFFFu);
        EXPECT_EQ(tags, c.tags) << c.count;
    }
}

TEST(Emitters, OneShotsPlayOnTheTopOfTheirBox) {
    SoundEngine e;
    emitter_engine(e);
    float at[3] = {3.0f, 0.0f, 0.0f};
    e.set_listener(at, 0.0f);
    std::vector<float> out(2 * 480);
    for (int i = 0; i < 100 && e.stats().emitter_shots == 0; ++i) e.mix(out.data(), 480, 48000.0);
    ASSERT_GE(e.stats().emitter_shots, 1u);
    Voice const& v = e.impl().voices.back();
    EXPECT_FLOAT_EQ(v.pos[1], 1.0f);
    EXPECT_TRUE(e.impl().rules[v.rule].ambient);
    // Leaving the scope fades the loop out and removes it.
    e.impl().stats.ambience_realm = -1;
    for (int i = 0; i < 400; ++i) e.mix(out.data(), 480, 48000.0);
    EXPECT_TRUE(e.impl().emit_voices.empty());
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

TEST(Spots, FlyBysStartAtFarAndAimBesideTheListener) {
    SoundEngine e;
    std::vector<Clip> clips(1);
    clips[0].pcm.assign(48000, 1000);
    Rule spot = test::rule("AMBSPOT/S3_0.5_0.5_10_40_M20_7");
    e.impl().install(std::move(clips), {spot}, {}, {}, 1.0f);
    ASSERT_EQ(e.impl().spots.size(), 1u);
    e.impl().stats.ambience_realm = 3;
    std::vector<float> out(2 * 480);
    for (int i = 0; i < 200 && e.impl().voices.empty(); ++i) e.mix(out.data(), 480, 48000.0);
    ASSERT_EQ(e.impl().voices.size(), 1u);
    Voice const& v = e.impl().voices[0];
    EXPECT_TRUE(v.moving);
    EXPECT_NEAR(std::hypot(v.vel[0], v.vel[2]), 20.0f, 1e-3);
    // Started 40 units out (it has moved for at most one block since).
    EXPECT_NEAR(std::hypot(v.pos[0], v.pos[2]), 40.0f, 0.5f);
    // Its path passes 10 units from the listener.
    float ux = v.vel[0] / 20.0f, uz = v.vel[2] / 20.0f;
    EXPECT_NEAR(std::fabs(v.pos[0] * uz - v.pos[2] * ux), 40.0f * 10.0f / std::hypot(40.0f, 10.0f), 0.05f);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// Caught: a mix that renders under the engine's lock (the run thread waits a
// whole block), or one that loses the run thread's changes made meanwhile.
TEST(MixLocking, TheRunThreadStartsAndStealsVoicesWhileABlockRenders) {
    SoundEngine e;
    std::vector<Clip> clips(1);
    clips[0].pcm.assign(48000, 1000);
    Rule r = test::rule("A/B");
    r.positional = false;
    e.impl().install(std::move(clips), {r}, {}, {}, 1.0f);
    for (int k = 0; k < 4; ++k) e.trigger("A", "B", nullptr, 0, static_cast<float>(k));
    SoundEngine::Impl& m = e.impl();
    const std::uint64_t oldest = m.voices[0].serial;
    float gains = 0.0f;
    for (Voice const& v : m.voices) gains += v.gain;
    std::vector<float> out(2 * 480, 0.0f);
    {
        std::lock_guard lock(m.mutex);
        ASSERT_TRUE(m.plan_block(480, 48000.0));
    }
    // While the block renders the lock is free: a fifth voice of the rule
    // starts at once and steals the oldest.
    ASSERT_TRUE(m.mutex.try_lock());
    m.mutex.unlock();
    ASSERT_TRUE(e.trigger("A", "B", nullptr, 0, 10.0f));
    m.render_block(out.data());
    {
        std::lock_guard lock(m.mutex);
        m.finish_block();
    }
    ASSERT_EQ(m.voices.size(), 4u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NE(m.voices[k].serial, oldest);
        EXPECT_DOUBLE_EQ(m.voices[k].read_pos, 480.0) << "rendered and written back";
    }
    EXPECT_DOUBLE_EQ(m.voices[3].read_pos, 0.0) << "the new voice starts with the next block";
    // The stolen voice still sounded in the block it was planned in.
    EXPECT_NEAR(out[0], gains * 1000.0f / 32767.0f, 1e-5f);
    std::fill(out.begin(), out.end(), 0.0f);
    e.mix(out.data(), 480, 48000.0);
    EXPECT_DOUBLE_EQ(m.voices[3].read_pos, 480.0);
}

}  // namespace
}  // namespace qel
