/*
 * Checks how a realm, a level and the ray tracing switch become one set of lighting values, and
 * how those values reach their users. The resolve tests compare its result with fixed numbers or
 * with a second computation written in the test. State is the other half: configure settles its
 * switches from the arguments, a renderer record and the environment, and exposure, fill_rt,
 * frame_objects and frame_mood then give results that depend on them. Several tests reuse one
 * State, so a later call has to replace what an earlier one left.
 */
#include "runtime/renderer/lighting/relight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>


namespace qel::scene_render::relight {
namespace {

// Sets variables for one test and removes them after.
struct Env {
    std::vector<std::string> names;
    void set(const char* name, const char* value) {
        ::setenv(name, value, 1);
        names.push_back(name);
    }
    // The names are unset, not put back to an older value, so a setting from outside the test run
    // is gone once a test has used its name.
    ~Env() {
        for (const std::string& n : names) ::unsetenv(n.c_str());
    }
};

TEST(LightingMood, RealmOneLevel101) {
    // A pointer to member in each row lets one loop check the fields and name the one that fails;
    // a new field is checked only if it gets a row.
    struct Expect {
        float Values::*field;
        float value;
        const char* name;
    };
    const Values v = resolve(1, 1, 0x101, false);
    const Expect cases[] = {
        {&Values::fill, 0.224f, "fill"},       {&Values::pool, 0.882f, "pool"},
        {&Values::s, 0.887f, "s"},             {&Values::p, 2.607f, "p"},
        {&Values::floor, 0.342f, "floor"},     {&Values::vertex_shade, 0.690f, "vertex_shade"},
        {&Values::unshaded, 0.626f, "unshaded"}, {&Values::guard, 0.626f, "guard"},
        {&Values::actor_ambient, 0.521f, "actor_ambient"}, {&Values::rim, 0.256f, "rim"},
        {&Values::fog, 0.418f, "fog"},         {&Values::traced_light, 1.486f, "traced_light"},
        {&Values::reach, 0.604f, "reach"},     {&Values::knee, 0.618f, "knee"},
        {&Values::exposure, -1.0f, "exposure"}, {&Values::art, 0.88f, "art"},
        {&Values::art_scale, 0.95f, "art_scale"},
    };
    // The expected numbers have three decimals, so rounding alone can put them off by 0.0005; the
    // tolerance sits just above that.
    for (const Expect& e : cases) EXPECT_NEAR(v.*e.field, e.value, 0.0006f) << e.name;

    // With ray tracing the pool takes the traced targets.
    const Values rt = resolve(1, 1, 0x101, true);
    // The 0.12 equals one minus the art of 0.88, so u is 0.9856 and the pool 0.95 - 0.39 * 0.9856,
    // about 0.566, against 0.882 without ray tracing.
    const float u = 1 - 0.12f * 0.12f;
    EXPECT_NEAR(rt.pool, 0.95f + (0.56f - 0.95f) * u, 1e-5f);
    EXPECT_NE(rt.s, v.s);
}

TEST(LightingMood, MoodOffAndTableFallbacks) {
    const Values defaults;
    for (uint32_t level : {0x101u, 0x800u, 0x12345u}) {
        // Mood 0 has to ignore realm and level. Comparing the bytes of the whole struct also
        // covers fields added later.
        const Values off = resolve(0, 3, level, false);
        EXPECT_EQ(std::memcmp(&off, &defaults, sizeof off), 0);
    }
    // An unknown level uses its realm's art level; an unknown realm row 0.
    EXPECT_FLOAT_EQ(resolve(1, 5, 0x999, false).art, 0.9f);
    EXPECT_FLOAT_EQ(resolve(1, 40, 0x999, false).art, 0.5f);
    EXPECT_FLOAT_EQ(resolve(1, 5, 0x999, false).art_scale, 1.0f);
    // 0xFFFFFFFF has a record with a negative art level: realm art, record scale.
    EXPECT_FLOAT_EQ(resolve(1, 6, 0xFFFFFFFFu, false).art, 0.98f);
    EXPECT_TRUE(known_level(0x600));
    EXPECT_FALSE(known_level(0x999));
}

TEST(LightingMood, VertexLevelRecordWeight) {
    // The vertex multiplier from the curve of the values and a vertex level L.
    auto expected = [](const Values& v, float L, float t) {
        // The curve joins a power term and a linear floor term as a root of squares, and never
        // returns more than its input.
        auto c = [&](float y) {
            const float a = v.s * std::pow(std::max(y, 0.0001f), v.p), b = v.floor * y;
            return std::min(std::sqrt(a * a + b * b), y);
        };
        // L is held to 0.05..1 before the curve. When P1 is lower than P0, 62% of the gap is given
        // back: P0 0.5 and P1 0.25 give (0.155 + 0.25) / 0.5 = 0.81. The division runs only with
        // P0 above P1, so P0 is not zero there.
        const float P0 = c(L < 0.05f ? 0.05f : std::min(L, 1.0f)), P1 = c(t);
        return P1 < P0 ? ((P0 - P1) * 0.62f + P1) / P0 : 1.0f;
    };
    // Level 0x104's weight is exactly 0.01: realm 1's baked row (L 0.824)
    // decides, not its own 0.863; 0x105 (weight 0.06) uses its own 0.816.
    const Values a = resolve(1, 1, 0x104, false);
    EXPECT_NEAR(a.vertex_shade, expected(a, 0.824f, 0.424f), 1e-5f);
    // Shows that the two vertex levels give clearly different multipliers, so the match above
    // can't come from either one.
    EXPECT_GT(std::fabs(a.vertex_shade - expected(a, 0.863f, 0.424f)), 1e-4f);
    const Values b = resolve(1, 1, 0x105, false);
    EXPECT_NEAR(b.vertex_shade, expected(b, 0.816f, 0.424f), 1e-5f);
    // Level 0x800 (weight 0.05, L 0) takes 0.05, below realm 8's fill
    // reference: the multiplier stays 1.
    EXPECT_FLOAT_EQ(resolve(1, 8, 0x800, false).vertex_shade, 1.0f);
}

TEST(LightingMood, ConfigureOptions) {
    struct Case {
        const char* specular;
        float value;
    };
    // Numbers are held to 0..8, so 12 gives 8 and -1 gives 0, but a plain 1 means on and gives 2,
    // not 1.
    for (const Case& c : {Case{"on", 2}, Case{"ON", 2}, Case{"12", 8}, Case{"-1", 0}, Case{"1", 2},
                          Case{"off", 0}, Case{"3.5", 3.5f}}) {
        const RendererRecord record = renderer_record_with({}, {{"QEL_SCENE_RT_SPECULAR", c.specular}});
        State s;
        s.configure(-1, -1, false, record);
        EXPECT_FLOAT_EQ(s.specular, c.value) << c.specular;
        // A second argument of 0 or more overrides the record, with 5 giving the plain on value of
        // 2; -1 leaves the choice to the record.
        s.configure(-1, 0, false, record);
        EXPECT_FLOAT_EQ(s.specular, 0) << c.specular;
        s.configure(-1, 5, false, record);
        EXPECT_FLOAT_EQ(s.specular, 2) << c.specular;
        // A true third argument wins over the record's text.
        s.configure(-1, -1, true, record);
        EXPECT_FLOAT_EQ(s.specular, 0) << c.specular;
    }
    struct Lights {
        const char* text;
        bool on;
        float gain, reach;
    };
    // A lone 1 is a switch, not a gain, and keeps 0.8 and 1.3. A zero reach turns the lights off
    // and drops the gain given with it.
    for (const Lights& c : {Lights{"1.5,2", true, 1.5f, 2}, Lights{"0", false, 0.8f, 1.3f},
                            Lights{"0.5,0", false, 0.8f, 1.3f}, Lights{"1", true, 0.8f, 1.3f}}) {
        Env env;
        env.set("QEL_SCENE_LIGHTING_MOOD_LIGHTS", c.text);
        State s;
        s.configure(-1, -1, false, RendererRecord{});
        EXPECT_EQ(s.lights, c.on) << c.text;
        EXPECT_FLOAT_EQ(s.light_gain, c.gain) << c.text;
        EXPECT_FLOAT_EQ(s.light_reach, c.reach) << c.text;
    }
    {
        Env env;
        const RendererRecord record = renderer_record_with({}, {{"QEL_SCENE_LIGHTING_MOOD", "moody"}});
        // The shares treat bad numbers differently: 2 is cut to 1, while -1 gives 0.8 instead of
        // being cut to 0.
        env.set("QEL_SCENE_LIGHTING_MOOD_WORLD", "2,-1");
        State s;
        s.configure(-1, -1, false, record);
        EXPECT_EQ(s.mood, 1);
        EXPECT_FLOAT_EQ(s.hue_share, 1.0f);
        EXPECT_FLOAT_EQ(s.relief_share, 0.8f);
        s.configure(0, -1, false, record);
        EXPECT_EQ(s.mood, 0);
        s.configure(-1, -1, true, record);
        EXPECT_EQ(s.mood, 0);
    }
}

TEST(LightingMood, ExposureAndRtBlock) {
    State s;
    // The nines mark fields that exposure has not written.
    ExposureMood out{9, 9, 9, 9, 9, 9};
    Values v;
    s.exposure(out, &v);
    EXPECT_FLOAT_EQ(out.ev_min, 9);  // mood off: nothing written
    rt::Params::Relight rt;
    s.specular = 3;
    s.roughness = 0.25f;
    // The specular and roughness values are passed on even with the mood off; only the on switch
    // stays false.
    s.fill_rt(rt, v, true);
    EXPECT_FALSE(rt.on);
    EXPECT_FLOAT_EQ(rt.mood_a, 3);
    EXPECT_FLOAT_EQ(rt.mood_b, 0.25f);

    s.mood = 1;
    struct Case {
        float art, exposure, ev_max;
    };
    // A negative exposure means none is set, and ev_max then follows the art: 1 gives 0.8 and 0.5
    // gives 0.5, as 0.2 + 0.6 * art does. An exposure of 0 counts as set and gives 0.
    for (const Case& c : {Case{1, -1, 0.8f}, Case{1, 0.5f, 0.5f}, Case{0.5f, -1, 0.5f}, Case{1, 0, 0}}) {
        v.art = c.art;
        v.exposure = c.exposure;
        s.exposure(out, &v);
        EXPECT_FLOAT_EQ(out.ev_min, -0.3f);
        EXPECT_NEAR(out.ev_max, c.ev_max, 1e-6f) << c.art << " " << c.exposure;
    }
    s.exposure(out, nullptr);
    EXPECT_FLOAT_EQ(out.ev_max, 0.2f);

    // Resolved afresh because the loop above overwrote art and exposure. The last cap below is
    // then 0.03 + 0.05 * 0.88 = 0.074.
    v = resolve(1, 1, 0x101, false);
    s.fill_rt(rt, v, false);
    EXPECT_FALSE(rt.on);
    s.fill_rt(rt, v, true);
    EXPECT_TRUE(rt.on);
    EXPECT_FLOAT_EQ(rt.curve_p, v.p);
    EXPECT_FLOAT_EQ(rt.caps[6], 0.26f);
    EXPECT_FLOAT_EQ(rt.extra_caps[1], 0.03f + 0.05f * 0.88f);
}

TEST(LightingMood, FrameScaleIsSixMedianRadii) {
    State s;
    std::vector<scene::SceneObject> objects(5);
    const float radii[] = {3, 1e6f, 1, 0, 2};
    for (size_t i = 0; i < 5; ++i) objects[i].model_04 = radii[i];
    s.frame_objects(objects);
    EXPECT_FLOAT_EQ(s.frame_scale, 0);  // mood and debug view off
    // The debug view alone is enough to have the scale worked out; the mood is still off.
    s.debug = true;
    s.frame_objects(objects);
    EXPECT_FLOAT_EQ(s.frame_scale, 12);  // radii 1, 2, 3: element 1 is 2
}

TEST(LightingMood, FrameMoodCarriesTheGatheredLights) {
    State s;
    s.mood = 1;
    rt::Params list;
    list.light_count = 2;
    list.lights[0].range = 3;
    // This reserved slot comes out as the light's kind in the mood's list.
    list.lights[1].reserved[3] = 1;
    const Values v = resolve(1, 1, 0x101, false);
    MoodValues m = s.frame_mood(v, &list);
    EXPECT_FLOAT_EQ(m.v[0], v.s);
    EXPECT_FLOAT_EQ(m.v[16], v.art_scale);
    EXPECT_FLOAT_EQ(m.world[0], 0.85f);
    ASSERT_EQ(m.lights.size(), 2u);
    EXPECT_FLOAT_EQ(m.lights[1].kind, 1);
    s.lights = false;
    EXPECT_TRUE(s.frame_mood(v, &list).lights.empty());
}

}  // namespace
}  // namespace qel::scene_render::relight
