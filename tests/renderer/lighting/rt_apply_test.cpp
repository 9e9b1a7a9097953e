/*
 * Drives the ray tracing steps of a frame with hooks that only note their names, so the order of
 * the steps can be compared as a list of strings. The block of parameters passes from hook to
 * hook: fill writes levels, cap_levels lowers one, the light hooks raise the count, and execute
 * notes what has arrived. RtApplyState carries the outcome between calls of one frame. The
 * remaining tests look at two helpers by themselves: the copy of the mood and lights into the
 * water's parameters, and the text of the debug line.
 */
#include "runtime/renderer/lighting/rt_apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/renderer/lighting/dynamic_lights.h"

namespace qel::scene_render {
namespace {

// Hooks that record their calls in order, and what the block held then.
struct Recorder {
    std::vector<std::string> calls;
    bool ready = true;
    // The hooks hold a pointer to this recorder, so it has to outlive them and stay where it is.
    // Tests may replace single hooks in the returned set.
    RtApplyHooks hooks() {
        RtApplyHooks h;
        h.ready = [this] {
            calls.push_back("ready");
            return ready;
        };
        h.discard_history = [this] { calls.push_back("discard_history"); };
        h.started = [this] { calls.push_back("started"); };
        h.lights_begin = [this] { calls.push_back("lights_begin"); };
        h.lights_end = [this] { calls.push_back("lights_end"); };
        h.world_sweep = [this] { calls.push_back("world_sweep"); };
        h.ghosts = [this] { calls.push_back("ghosts"); };
        h.churn = [this] { calls.push_back("churn"); };
        // Writes a level of 4 that cap_levels lowers to 2, so the level noted by execute tells
        // whether the cap ran after the fill.
        h.fill = [this](rt::Params& p) {
            calls.push_back("fill");
            p.level = 4;
            p.pt_level = 1;
        };
        h.cap_levels = [this](rt::Params& p) {
            calls.push_back("cap_levels");
            p.level = 2;
        };
        h.mood = [this](rt::Params::Relight& r) {
            calls.push_back("mood");
            r.on = true;
        };
        h.options = [this](rt::Params&) { calls.push_back("options"); };
        h.sky = [this](std::array<float, 3>& sky) {
            calls.push_back("sky");
            sky = {0.1f, 0.2f, 0.3f};
        };
        h.scale = [this](float& s) {
            calls.push_back("scale");
            s = 3.5f;
            return true;
        };
        // Offers one real light through LightOffer, so the hooks after it should find a count of
        // 1.
        h.dynamic_lights = [this](rt::Params& p) {
            calls.push_back("dynamic_lights");
            LightOffer o(p);
            o.offer({0, 0, 5}, {1, 1, 1}, 1, 3, 1);
        };
        h.effect_lights = [this](rt::Params& p) {
            calls.push_back("effect_lights:" + std::to_string(p.light_count));
        };
        // Notes the count before raising it, so the number in the string is what the earlier light
        // hooks left.
        h.light_sources = [this](rt::Params& p) {
            calls.push_back("light_sources:" + std::to_string(p.light_count));
            ++p.light_count;
        };
        h.water = [this](const rt::Params&) { calls.push_back("water"); };
        h.copy_picture = [this] { calls.push_back("copy_picture"); };
        h.debug = [this](const std::string&) { calls.push_back("debug"); };
        // Puts the level, the mood switch and the history flag into the string, so one comparison
        // checks both the order and what the block held at the trace.
        h.execute = [this](const rt::Params& p) {
            calls.push_back("execute:" + std::to_string(p.level) + (p.relight.on ? ":mood" : "") +
                            (p.history ? ":history" : ""));
        };
        h.volume = [this](const rt::Params&) { calls.push_back("volume"); };
        return h;
    }
};

TEST(RtApply, StepsRunOnceInTheirOrder) {
    Recorder r;
    RtApplySwitches sw;
    sw.world_mode = 1;
    sw.churn = true;
    sw.sky = true;
    sw.light_sources = true;
    sw.water = true;
    sw.debug = true;
    // With both of these set, the trace is expected to see history.
    sw.previous_frame = true;
    sw.traced_before = true;
    sw.own_rt_level = 3;
    RtApplyState state;
    rt::Params p;
    EXPECT_TRUE(rt_apply_steps(state, sw, r.hooks(), p));
    // The order matters because later steps use what earlier ones wrote: the cap needs the filled
    // level, the light hooks share one count between lights_begin and lights_end, and water, debug
    // and execute come after the lights are gathered.
    const std::vector<std::string> want = {"ready",          "started",          "world_sweep",     "ghosts",
                                           "churn",          "fill",             "cap_levels",      "mood",
                                           "options",        "sky",              "scale",           "lights_begin",
                                           "dynamic_lights", "effect_lights:1",  "light_sources:1", "lights_end",
                                           "water",          "copy_picture",     "debug",
                                           "execute:2:mood:history",             "volume"};
    EXPECT_EQ(r.calls, want);
    EXPECT_TRUE(state.executed);
    // One light comes from dynamic_lights and one from light_sources.
    EXPECT_EQ(state.traced_lights, 2u);
    EXPECT_FLOAT_EQ(p.scale, 3.5f);
    EXPECT_FLOAT_EQ(p.sky[2], 0.3f);
    EXPECT_EQ(p.srv, (std::array<uint32_t, 4>{4, 11, 12, 3}));
    EXPECT_EQ(p.srv_extra, (std::array<uint32_t, 2>{1, 13}));

    // The second call site of the same frame does nothing.
    r.calls.clear();
    // The same state object is passed again, and the call returns before even asking ready.
    EXPECT_FALSE(rt_apply_steps(state, sw, r.hooks(), p));
    EXPECT_TRUE(r.calls.empty());
}

TEST(RtApply, SwitchedOffStepsAndAnUnreadyFrame) {
    Recorder r;
    RtApplySwitches sw;
    sw.world_mode = 0;
    sw.own_rt_level = 2;
    RtApplyState state;
    rt::Params p;
    RtApplyHooks h = r.hooks();
    // This fill leaves level alone and sets pt_level to 0, unlike the recorder's own.
    h.fill = [&](rt::Params& q) { r.calls.push_back("fill"); q.pt_level = 0; };
    // An empty hook is skipped, not called, so a caller may leave this step out.
    h.cap_levels = nullptr;
    EXPECT_TRUE(rt_apply_steps(state, sw, h, p));
    const std::vector<std::string> want = {"ready",          "started",         "ghosts",     "fill",
                                           "mood",           "options",         "scale",      "lights_begin",
                                           "dynamic_lights", "effect_lights:1", "lights_end", "execute:2:mood",
                                           "volume"};
    EXPECT_EQ(r.calls, want);  // no sweep, churn, sky, light sources, water, copy or debug line
    // The count kept in the state stays 0 here, although effect_lights found one offered light in
    // the block.
    EXPECT_EQ(state.traced_lights, 0u);
    EXPECT_FALSE(p.history);

    Recorder idle;
    idle.ready = false;
    RtApplyState fresh;
    EXPECT_FALSE(rt_apply_steps(fresh, sw, idle.hooks(), p));
    // An unready frame drops the history and stops before started, so no later hook runs.
    EXPECT_EQ(idle.calls, (std::vector<std::string>{"ready", "discard_history"}));
    // The frame counts as applied without a trace having run; code that needs a traced result has
    // to look at executed.
    EXPECT_TRUE(fresh.applied);
    EXPECT_FALSE(fresh.executed);
}

// The water gets the mood's switch, curve, vertex shade and traced-light
// factor, and the first 16 lights that are neither cards nor dark nor of no
// reach.
TEST(RtApply, WaterLightPrototype) {
    rt::Params p;
    p.relight.on = true;
    p.relight.curve_s = 1.5f;
    p.relight.curve_p = 0.8f;
    p.relight.curve_floor = 0.1f;
    p.relight.vertex_shade = 0.6f;
    p.relight.traced_light = 1.25f;
    p.light_count = 30;
    for (uint32_t i = 0; i < 30; ++i) {
        rt::Params::Light& l = p.lights[i];
        // The x position is the light's index, so the positions copied to the water tell which
        // lights were taken.
        l.pos = {float(i), 0, 0};
        l.range = 10;
        l.intensity = 1;
        l.color = {1, 0.5f, 0.25f};
    }
    p.lights[1].reserved[3] = 0.75f;  // a card
    // The card limit is exclusive: 0.5 still passes as a light, 0.75 does not.
    p.lights[2].reserved[3] = 0.5f;   // at the limit: taken
    p.lights[3].intensity = 0;
    p.lights[4].range = -1;
    p.lights[40].range = 10;          // beyond the frame's count
    p.lights[40].intensity = 1;
    rt::WaterParams w;
    // A stale count that the call has to replace, not add to.
    w.light_count = 99;
    water_light_prototype(p, w);
    EXPECT_EQ(w.flag0, 1);
    // The order is curve s, curve p, curve floor, vertex shade; the traced-light factor travels
    // apart from them in rays_w.
    EXPECT_EQ(w.rl0, (std::array<float, 4>{1.5f, 0.8f, 0.1f, 0.6f}));
    EXPECT_FLOAT_EQ(w.rays_w, 1.25f);
    ASSERT_EQ(w.light_count, 16u);
    // Lights 1, 3 and 4 are passed over without using up a slot, so 0 and 2 are followed by 5 to
    // 18, which makes 16.
    const float taken[] = {0, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(w.lpos[i][0], taken[i]) << i;
    // The fourth component of the position holds the range, and that of the colour below holds the
    // intensity.
    EXPECT_EQ(w.lpos[0][3], 10.0f);
    EXPECT_EQ(w.lcol[0], (std::array<float, 4>{1, 0.5f, 0.25f, 1}));
    p.light_count = 0;
    p.relight.on = false;
    // The same block is used again, so the count has to fall from 16 to 0 and the switch from 1 to
    // 0.
    water_light_prototype(p, w);
    EXPECT_EQ(w.light_count, 0u);
    EXPECT_EQ(w.flag0, 0);
    EXPECT_EQ(w.lpos[0][0], 0.0f) << "no light of the last frame stays";
}

TEST(RtApply, DebugLineFormat) {
    rt::Params p;
    p.light = {0.1f, 0.2f, 0.3f, 0.5f};
    p.shade = {1, 2, 3, 4};
    p.scale = 2.5f;
    p.light_count = 7;
    p.window = {0, 10, 640, 470};
    // The instance and acceleration structure counts come from the arguments, the rest from the
    // block. The light count is printed as it stands, with no light filled in, and the camera's up
    // values are the block's defaults. The text ends with its own line break.
    EXPECT_EQ(rt_debug_line(p, 12, 5),
              "rt: light 0.100 0.200 0.300 I 0.5 shade 1.0 2.0 3.0 4.0 scale 2.50 instances 12 blas 5 lights 7 window "
              "0 10 640 470 camY 0.00 1.00 0.00\n");
}

}  // namespace
}  // namespace qel::scene_render
