// The engine's world emitters: which rules apply where, how sources are
// scored, cut and capped, the order of the random draws that start a voice,
// and one-shots (arming, the distance-weighted choice, the source limit, the
// moored-boat rule and the points on a box they play at).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "runtime/audio/design/clips/clip_codec.h"
#include "tests/audio/design/audio_fixtures.h"
#include "tests/audio/design/engine_fixture.h"

namespace qel {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr std::int32_t kRealm = 3;
constexpr std::uint32_t kLevel = 0x305;

// An engine in realm 3, level 0x305, with the listener at the origin, one
// emitter bed whose loops have the given lengths in frames, and one event
// rule ("SHOT/HIT", rule 0) for one-shots to start. Rules, boxes, shots and
// snapshot sources are added straight to the engine's tables.
struct EmitterScene {
    SoundEngine e;

    explicit EmitterScene(std::vector<std::uint64_t> loop_frames = {4800}, std::vector<BedClip> extra = {}) {
        std::vector<Bed> beds(1);
        beds[0].key = kScopeEmitterBed + 1;
        std::vector<BedClip> bed_clips;
        for (std::uint64_t n : loop_frames) {
            beds[0].clips.push_back(static_cast<std::int32_t>(bed_clips.size()));
            bed_clips.emplace_back().pcm.assign(2 * n, 1000);
        }
        for (BedClip& c : extra) {
            beds[0].clips.push_back(static_cast<std::int32_t>(bed_clips.size()));
            bed_clips.push_back(std::move(c));
        }
        std::vector<Clip> clips(1);
        clips[0].pcm.assign(480, 500);
        e.impl().install(std::move(clips), {test::rule("SHOT/HIT", 1)}, std::move(bed_clips), std::move(beds), 1.0f);
        m().stats.ambience_realm = kRealm;
        m().stats.ambience_level = kLevel;
        m().sources.level = static_cast<std::int32_t>(kLevel);
    }
    SoundEngine::Impl& m() { return e.impl(); }

    EmitRule& rule(std::uint32_t kind, std::uint32_t voices = 20, float ref = 2.0f, float far = 30.0f,
                   std::uint32_t mod = 0) {
        EmitRule r;
        r.scope = kRealm;
        r.bed = 0;
        r.kind = kind;
        r.voices = voices;
        r.mod = mod;
        r.gain = 1.0f;
        r.ref = ref;
        r.far = far;
        r.pitch = 0.0f;
        m().emit_rules.push_back(r);
        m().emit_scope_key = -1;
        return m().emit_rules.back();
    }
    // A point box (or a box up to `to`) of the realm's scope.
    void box(std::uint32_t kind, float x, float y, float z, std::uint16_t id, float const* to = nullptr) {
        EmitBox b;
        b.scope = kRealm;
        b.kind = kind;
        b.min[0] = x, b.min[1] = y, b.min[2] = z;
        for (int a = 0; a < 3; ++a) b.max[a] = to ? to[a] : b.min[a];
        b.tag = id;
        m().emit_boxes.push_back(b);
    }
    void source(std::uint8_t kind, std::uint16_t id, float x, float speed = 0.0f, std::uint8_t dynamic = 0) {
        world_sound::Source& s = m().sources.sources[m().sources.count++];
        s.kind = kind;
        s.id = id;
        s.min[0] = s.max[0] = x;
        s.speed = speed;
        s.dynamic = dynamic;
    }
    EmitShot& shot(std::uint32_t kind, float min_s, float max_s, float far = 30.0f, std::uint32_t where = 0) {
        EmitShot s;
        s.scope = kRealm;
        s.rule = 0;
        s.kind = kind;
        s.where = where;
        s.min_s = min_s;
        s.max_s = max_s;
        s.far = far;
        m().emit_shots.push_back(s);
        m().emit_scope_key = -1;
        return m().emit_shots.back();
    }
    void at(float x, float y = 0.0f, float z = 0.0f) {
        float p[3] = {x, y, z};
        e.set_listener(p, 0.0f);
    }
    void select() {
        m().emit_resolve_scopes();
        m().emit_select();
    }
    // Fires every shot now: resolves, makes each armed shot due and runs it.
    void fire_shots() {
        m().emit_resolve_scopes();
        for (EmitShot& s : m().emit_shots) s.next_time = 0.001;
        m().emit_run_shots(0.01);
    }
    std::set<std::uint32_t> wanted() {
        std::set<std::uint32_t> ids;
        for (EmitVoice const& v : m().emit_voices)
            if (v.target > 0.0f) ids.insert(v.source & 0xFFFFu);
        return ids;
    }
};

// A random state whose draw number `nth` (1 = the next draw) lies in [lo, hi).
std::uint32_t state_for(int nth, float lo, float hi) {
    for (std::uint32_t s = 1;; ++s) {
        test::Draws d{s};
        float r = 0.0f;
        for (int i = 0; i < nth; ++i) r = d.next();
        if (r >= lo && r < hi) return s;
    }
}

// Caught: a wrong resolution priority (level, realm, default), a rule of
// another scope applying, or emitters that play while the realm is unknown.
TEST(EmitterScopes, LevelRulesHideRealmRulesWhichHideDefaultRules) {
    struct Case {
        std::int32_t realm;
        std::uint32_t level;
        std::int32_t scope;  // the torch rules' resolved scope
    } cases[] = {{3, 0x305, 0x10305}, {3, 0x306, 3}, {4, 0x401, kScopeDefault}, {-1, 0x305, -1}};
    for (Case const& c : cases) {
        EmitterScene s;
        for (std::int32_t scope : {kScopeDefault, 3, 0x10305, 7}) s.rule(6).scope = scope;
        s.m().stats.ambience_realm = c.realm;
        s.m().stats.ambience_level = c.level;
        s.m().emit_resolve_scopes();
        EXPECT_EQ(s.m().emit_rule_scope[6], c.scope) << c.realm << " " << c.level;
        EXPECT_EQ(s.m().emit_rule_scope[7], -1) << "a kind without rules";
    }
}

// Caught: snapshot sources of another level (or of none) voiced, boxes of
// another scope voiced, or boxes dropped when the snapshot does not apply.
TEST(EmitterScopes, SnapshotSourcesOfTheCurrentLevelThenBoxesOfTheRulesScope) {
    struct Case {
        std::uint32_t level;     // the current level
        std::int32_t snapshot;   // the snapshot's level
        std::set<std::uint32_t> voiced;
    } cases[] = {{0x305, 0x305, {5, 7}}, {0x305, 0x306, {7}}, {0xFFFFFFFFu, -1, {7}}};
    for (Case const& c : cases) {
        EmitterScene s;
        s.rule(6);
        s.source(6, 5, 2.0f);
        s.source(7, 6, 2.0f);  // another kind
        s.box(6, 3.0f, 0, 0, 7);
        s.box(6, 4.0f, 0, 0, 8);
        s.m().emit_boxes.back().scope = 4;  // another realm's box
        s.m().stats.ambience_level = c.level;
        s.m().sources.level = c.snapshot;
        s.select();
        EXPECT_EQ(s.wanted(), c.voiced) << c.level << " " << c.snapshot;
    }
}

// Caught: a wrong distance law, fade towards far, modulation or bound.
TEST(EmitterSelection, CandidatesScoreGainDistanceAndModulation) {
    struct Case {
        char const* what;
        float d;         // the source's distance on +x
        float ref, far;
        std::uint32_t mod;
        float value, gust;
        float score;     // < 0: no candidate
    } cases[] = {
        {"within ref", 1.0f, 2.0f, 30.0f, 0, 0.0f, 0.5f, 0.5f},
        {"beyond ref", 8.0f, 2.0f, 30.0f, 0, 0.0f, 0.5f, 0.5f * 2.0f / 8.0f},
        {"in the fade", 24.0f, 2.0f, 30.0f, 0, 0.0f, 0.5f, 0.5f * (2.0f / 24.0f) * (20.0f / 27.0f)},
        {"at far", 30.0f, 2.0f, 30.0f, 0, 0.0f, 0.5f, -1.0f},
        {"inside, ref 0", 0.0f, 0.0f, 30.0f, 0, 0.0f, 0.5f, 0.5f},
        {"speed 4", 1.0f, 2.0f, 30.0f, 1, 4.0f, 0.5f, 0.5f * 0.65f},
        {"speed 16", 1.0f, 2.0f, 30.0f, 1, 16.0f, 0.5f, 0.5f},
        {"speed -1", 1.0f, 2.0f, 30.0f, 1, -1.0f, 0.5f, 0.5f * 0.3f},
        {"gust 0.5", 1.0f, 2.0f, 30.0f, 2, 0.0f, 0.5f, 0.5f * 0.925f},
        {"gust 1", 1.0f, 2.0f, 30.0f, 2, 0.0f, 1.0f, 0.5f * 1.2f},
        {"exposure 0.5", 1.0f, 2.0f, 30.0f, 3, 0.5f, 0.5f, 0.5f * 0.25f},
        {"exposure 2", 1.0f, 2.0f, 30.0f, 3, 2.0f, 0.0f, 0.5f * 0.7f},
        {"exposure 0", 1.0f, 2.0f, 30.0f, 3, 0.0f, 1.0f, -1.0f},
    };
    for (Case const& c : cases) {
        EmitterScene s;
        s.rule(6, 1, c.ref, c.far, c.mod).gain = 0.5f;
        s.source(6, 42, c.d, c.value);
        s.m().gust = c.gust;
        s.select();
        auto const& cands = s.m().emit_cands;
        if (c.score < 0) {
            EXPECT_TRUE(cands.empty()) << c.what;
            EXPECT_TRUE(s.m().emit_voices.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(cands.size(), 1u) << c.what;
        EXPECT_EQ(cands[0].key, (6u << 16) | 42u) << c.what;
        EXPECT_NEAR(cands[0].gain, c.score, 2e-6f * c.score) << c.what;
        EXPECT_EQ(s.m().stats.emitters, 1u) << c.what;
    }
}

// Caught: no cut at 14, a cut that keeps the wrong ones, or a missing or
// misplaced bonus for sources already playing.
TEST(EmitterSelection, FourteenLoudestAreKeptAndPlayingOnesScoreThirteenTenths) {
    EmitterScene s;
    s.rule(6);
    for (std::uint16_t i = 0; i < 15; ++i) s.box(6, 3.0f + i, 0, 0, i);  // 3 .. 17 units away
    s.select();
    ASSERT_EQ(s.m().emit_cands.size(), 14u) << "the 15th candidate is dropped";
    for (std::uint32_t i = 0; i < 14; ++i) EXPECT_TRUE(s.wanted().count(i)) << i;
    EXPECT_FALSE(s.wanted().count(14));
    for (std::size_t i = 1; i < s.m().emit_cands.size(); ++i)
        EXPECT_GT(s.m().emit_cands[i - 1].gain, s.m().emit_cands[i].gain) << "loudest first";

    s.select();  // every kept source now plays: its score is 1.3 times its raw score
    EXPECT_NEAR(s.m().emit_cands[0].gain, 1.3f * 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(s.m().emit_cands[13].gain, 1.3f * 2.0f / 16.0f, 1e-6f);

    struct Case {
        float newcomer;  // the newcomer's distance
        bool enters;     // it displaces the weakest playing source (16 units away)
    } cases[] = {{15.9f, false}, {13.0f, false}, {12.0f, true}};  // 16 / 1.3 = 12.3
    for (Case const& c : cases) {
        EmitterScene t;
        t.rule(6);
        for (std::uint16_t i = 0; i < 14; ++i) t.box(6, 3.0f + i, 0, 0, i);
        t.select();
        t.box(6, -c.newcomer, 0, 0, 99);
        t.select();
        EXPECT_EQ(t.wanted().count(99), c.enters ? 1u : 0u) << c.newcomer;
        EXPECT_EQ(t.wanted().count(13), c.enters ? 0u : 1u) << c.newcomer;
        EXPECT_EQ(t.m().stats.emitters, 14u) << c.newcomer;
    }
}

// Caught: more than 20 emitter voices, fading voices not counted, or the
// bound not freeing once the mixer drops a faded voice.
TEST(EmitterSelection, TwentyVoicesIncludingFadingOnesStopNewStarts) {
    EmitterScene s;
    s.rule(6);
    for (std::uint16_t i = 0; i < 14; ++i) s.box(6, 3.0f + i, 0, 0, i);
    for (std::uint16_t i = 0; i < 14; ++i) s.box(6, 1003.0f + i, 0, 0, 100 + i);
    s.select();
    ASSERT_EQ(s.m().emit_voices.size(), 14u);
    s.at(1000.0f);  // the first 14 fade, the other 14 are wanted
    s.select();
    EXPECT_EQ(s.m().emit_voices.size(), 20u);
    EXPECT_EQ(s.m().stats.emitters, 6u);
    EXPECT_EQ(s.wanted(), (std::set<std::uint32_t>{100, 101, 102, 103, 104, 105})) << "loudest first";
    s.select();
    EXPECT_EQ(s.m().emit_voices.size(), 20u) << "no new voice while 20 exist";
    // The mixer drops two faded voices: two more start.
    auto& voices = s.m().emit_voices;
    voices.erase(voices.begin(), voices.begin() + 2);
    s.select();
    EXPECT_EQ(voices.size(), 20u);
    EXPECT_EQ(s.m().stats.emitters, 8u);
    EXPECT_TRUE(s.wanted().count(106) && s.wanted().count(107));
}

// Caught: draws taken in another order or with other ranges (clip, start,
// pitch, two phases, two rates per new voice, voices in candidate order), a
// start position rounded to a frame, or a streamed loop opened elsewhere.
TEST(EmitterSelection, NewVoicesDrawClipStartPitchPhasesAndRatesInOrder) {
    BedClip streamed;
    streamed.data = std::make_shared<std::string>(test::opus_container(2, 120, 30));
    streamed.opus = std::make_shared<OpusIndex>();
    ASSERT_TRUE(streamed.opus->parse(*streamed.data));
    streamed.frames = 28000;
    std::uint64_t const lengths[] = {1000, 2000, 3000, 28000};
    for (std::uint32_t seed : {0x9E3779B9u, 1u, 0xDEADBEEFu, 77u, 123456u}) {
        EmitterScene s({1000, 2000, 3000}, {streamed});
        s.rule(6).pitch = 0.2f;
        s.box(6, 1.0f, 0, 0, 1);   // louder: starts first
        s.box(6, 6.0f, 0, 0, 2);
        s.m().rng_state = seed;
        s.select();
        ASSERT_EQ(s.m().emit_voices.size(), 2u);
        test::Draws d{seed};
        for (std::uint32_t id : {1u, 2u}) {
            EmitVoice const& v = s.m().emit_voices[id - 1];
            EXPECT_EQ(v.source, (6u << 16) | id);
            auto clip = static_cast<std::int32_t>(std::floor(static_cast<double>(d.next()) * 4.0)) % 4;
            EXPECT_EQ(v.bed_clip, clip) << seed;
            double at = static_cast<double>(d.next()) * static_cast<double>(lengths[clip]);
            if (clip == 3) {
                ASSERT_TRUE(v.stream) << seed;
                EXPECT_EQ(v.stream->position(), static_cast<std::uint64_t>(std::floor(at))) << seed;
                EXPECT_DOUBLE_EQ(v.read_pos, at - std::floor(at)) << seed;
            } else {
                EXPECT_FALSE(v.stream) << seed;
                EXPECT_DOUBLE_EQ(v.read_pos, at) << seed;
            }
            EXPECT_FLOAT_EQ(v.pitch, 1.0f + (2.0f * d.next() - 1.0f) * 0.2f) << seed;
            EXPECT_FLOAT_EQ(v.phase[0], kTwoPi * d.next()) << seed;
            EXPECT_FLOAT_EQ(v.phase[1], kTwoPi * d.next()) << seed;
            EXPECT_FLOAT_EQ(v.rate[0], 0.04f + 0.06f * d.next()) << seed;
            EXPECT_FLOAT_EQ(v.rate[1], 0.013f + 0.03f * d.next()) << seed;
            EXPECT_EQ(v.level, 0.0f);
            EXPECT_EQ(v.target, 1.0f);
        }
        EXPECT_EQ(s.m().rng_state, d.x) << "fourteen draws and no more";
        s.select();
        EXPECT_EQ(s.m().rng_state, d.x) << "playing voices draw nothing";
    }
}

// Caught: an arming delay other than min x 0.3 + max x r x 0.6, a later delay
// other than min + (max - min) x r, or a disarmed shot keeping its countdown.
TEST(EmitterShots, ArmingWaitsLessThanTheLaterShots) {
    struct Case {
        float min_s, max_s;
        std::uint32_t seed;
    } cases[] = {{0.2f, 0.5f, 0x9E3779B9u}, {3.0f, 9.0f, 5u}, {1.0f, 1.0f, 0xC0FFEEu}};
    for (Case const& c : cases) {
        EmitterScene s;
        EmitShot& shot = s.shot(6, c.min_s, c.max_s);
        s.box(6, 1.0f, 0, 0, 1);
        s.m().rng_state = c.seed;
        test::Draws d{c.seed};
        s.m().emit_resolve_scopes();
        s.m().emit_run_shots(0.01);
        double first = c.min_s * 0.3 + static_cast<double>(c.max_s) * d.next() * 0.6;
        EXPECT_NEAR(shot.next_time, first, 1e-9) << c.min_s << " armed, not counted down";
        s.m().emit_run_shots(first - 0.001);
        EXPECT_EQ(s.m().stats.emitter_shots, 0u);
        s.m().emit_run_shots(0.002);
        EXPECT_EQ(s.m().stats.emitter_shots, 1u);
        double later = c.min_s + static_cast<double>(c.max_s - c.min_s) * d.next();
        EXPECT_NEAR(shot.next_time, later, 1e-9) << c.min_s;
        // Out of scope the shot is disarmed; back in scope it arms again.
        s.m().stats.ambience_realm = 4;
        s.m().emit_resolve_scopes();
        s.m().emit_run_shots(0.01);
        EXPECT_EQ(shot.next_time, -1.0);
    }
    // With the realm unknown the mixer does not run the shots at all (a
    // playing voice keeps the mixer from skipping the block).
    EmitterScene s;
    s.rule(6);
    EmitShot& shot = s.shot(6, 3.0f, 9.0f);
    shot.next_time = 2.5;
    s.m().stats.ambience_realm = -1;
    s.e.trigger("SHOT", "HIT", nullptr, 0, 0.0f);
    std::vector<float> out(2 * 480);
    s.e.mix(out.data(), 480, 48000.0);
    EXPECT_EQ(shot.next_time, 2.5);
}

// Caught: an even choice among the sources instead of 1 / (1 + 0.25 d), a
// walk that stops one source early or late, or sources beyond `far` taken.
TEST(EmitterShots, ASourceIsChosenByDistanceWeight) {
    // Point sources 0, 4 and 12 units away weigh 1, 0.5 and 0.25 (of 1.75),
    // and one 31 units away is out of reach.
    struct Case {
        float lo, hi;  // the choice's draw
        float x;       // the chosen source
    } cases[] = {{0.01f, 0.56f, 0.0f}, {0.58f, 0.85f, 4.0f}, {0.86f, 1.0f, 12.0f}};
    for (Case const& c : cases) {
        EmitterScene s;
        s.shot(6, 1.0f, 2.0f);
        for (float x : {0.0f, 4.0f, 12.0f, 31.0f}) s.box(6, x, 0, 0, 1);
        s.m().rng_state = state_for(2, c.lo, c.hi);  // after the next countdown's draw
        s.fire_shots();
        ASSERT_EQ(s.m().stats.emitter_shots, 1u) << c.lo;
        EXPECT_EQ(s.m().voices.back().pos[0], c.x) << c.lo;
    }
}

// Caught: a shot choosing among more than 32 sources, or counting the
// sources out of reach or skipped towards the 32.
TEST(EmitterShots, AShotChoosesAmongItsFirstThirtyTwoSources) {
    EmitterScene s;
    s.shot(19, 1.0f, 2.0f);
    s.source(19, 1, 50.0f, 4.0f, 1);  // out of reach
    s.source(19, 2, 1.0f, 0.1f, 1);   // a moored boat
    for (int i = 0; i < 40; ++i) s.box(19, 1.0f + 0.01f * static_cast<float>(i), 0, 0, 1);
    s.m().rng_state = state_for(2, 0.999f, 1.0f);
    s.fire_shots();
    ASSERT_EQ(s.m().stats.emitter_shots, 1u);
    EXPECT_FLOAT_EQ(s.m().voices.back().pos[0], 1.31f) << "the 32nd source in reach";
}

// Caught: moored boats that still sound, or the rule applied to other kinds,
// to boats without the flag or to boats at half speed and more.
TEST(EmitterShots, MooredBoatsAreSkipped) {
    struct Case {
        std::uint8_t kind, flags;
        float speed;
        bool skipped;
    } cases[] = {{19, 1, 0.4f, true},  {19, 3, 0.0f, true},   {19, 1, 0.5f, false},
                 {19, 0, 0.1f, false}, {19, 2, 0.1f, false}, {18, 1, 0.1f, false}};
    for (Case const& c : cases) {
        EmitterScene s;
        s.shot(c.kind, 1.0f, 2.0f);
        s.source(c.kind, 1, 2.0f, c.speed, c.flags);
        s.source(c.kind, 2, 5.0f, 3.0f, 1);
        s.m().rng_state = state_for(2, 0.0f, 0.05f);  // the first source gathered
        s.fire_shots();
        ASSERT_EQ(s.m().stats.emitter_shots, 1u);
        EXPECT_EQ(s.m().voices.back().pos[0], c.skipped ? 5.0f : 2.0f)
            << int(c.kind) << " " << int(c.flags) << " " << c.speed;
    }
}

// Caught: points outside the box, a top that is not the box's top, or an edge
// that snaps to a side instead of walking the outline of the x-z rectangle.
TEST(EmitterShots, ShotsPlayInsideOnTopOrOnTheOutline) {
    float const to[3] = {4.0f, 3.0f, 2.0f};  // from (0, 1, 0); outline 12 units long
    struct Case {
        std::uint32_t where;
        float lo, hi;  // the outline draw (the sixth)
        int side;      // 0 along min z, 1 along max z, 2 along min x, 3 along max x
    } cases[] = {{0, 0.0f, 1.0f, -1},   {1, 0.0f, 1.0f, -1},   {2, 0.01f, 0.05f, 0},  {2, 0.28f, 0.33f, 0},
                 {2, 0.34f, 0.38f, 1},  {2, 0.62f, 0.66f, 1},  {2, 0.67f, 0.70f, 2},  {2, 0.80f, 0.83f, 2},
                 {2, 0.84f, 0.87f, 3},  {2, 0.96f, 0.999f, 3}};
    for (Case const& c : cases) {
        EmitterScene s;
        s.shot(6, 1.0f, 2.0f, 30.0f, c.where);
        s.box(6, 0.0f, 1.0f, 0.0f, 1, to);
        std::uint32_t seed = state_for(6, c.lo, c.hi);
        s.m().rng_state = seed;
        s.fire_shots();
        ASSERT_EQ(s.m().stats.emitter_shots, 1u);
        float const* pos = s.m().voices.back().pos;
        test::Draws d{seed};
        d.next(), d.next();  // the next countdown, the choice
        float x = 4.0f * d.next(), y = 1.0f + 2.0f * d.next(), z = 2.0f * d.next();
        float p = 12.0f * d.next();
        std::string what = std::to_string(c.where) + " " + std::to_string(c.lo);
        EXPECT_FLOAT_EQ(pos[1], c.where == 0 ? y : 3.0f) << what;
        // The expected point: inside, or along one side of the outline.
        float const ex[] = {x, p, p - 4.0f, 0.0f, 4.0f};
        float const ez[] = {z, 0.0f, 2.0f, p - 8.0f, p - 10.0f};
        EXPECT_FLOAT_EQ(pos[0], ex[c.side + 1]) << what;
        EXPECT_FLOAT_EQ(pos[2], ez[c.side + 1]) << what;
    }
}

}  // namespace
}  // namespace qel
