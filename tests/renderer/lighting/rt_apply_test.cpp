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
    RtApplyHooks hooks() {
        RtApplyHooks h;
        h.ready = [this] {
            calls.push_back("ready");
            return ready;
        };
        h.discard_history = [this] { calls.push_back("discard_history"); };
        h.world_sweep = [this] { calls.push_back("world_sweep"); };
        h.ghosts = [this] { calls.push_back("ghosts"); };
        h.churn = [this] { calls.push_back("churn"); };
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
        h.dynamic_lights = [this](rt::Params& p) {
            calls.push_back("dynamic_lights");
            LightOffer o(p);
            o.offer({0, 0, 5}, {1, 1, 1}, 1, 3, 1);
        };
        h.effect_lights = [this](rt::Params& p) {
            calls.push_back("effect_lights:" + std::to_string(p.light_count));
        };
        h.light_sources = [this](rt::Params& p) {
            calls.push_back("light_sources:" + std::to_string(p.light_count));
            ++p.light_count;
        };
        h.water = [this](const rt::Params&) { calls.push_back("water"); };
        h.copy_picture = [this] { calls.push_back("copy_picture"); };
        h.debug = [this](const std::string&) { calls.push_back("debug"); };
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
    sw.previous_frame = true;
    sw.traced_before = true;
    sw.own_rt_level = 3;
    RtApplyState state;
    rt::Params p;
    EXPECT_TRUE(rt_apply_steps(state, sw, r.hooks(), p));
    const std::vector<std::string> want = {"ready",          "world_sweep",      "ghosts",          "churn",
                                           "fill",           "cap_levels",       "mood",            "options",
                                           "sky",            "scale",            "dynamic_lights",  "effect_lights:1",
                                           "light_sources:1", "water",           "copy_picture",    "debug",
                                           "execute:2:mood:history",             "volume"};
    EXPECT_EQ(r.calls, want);
    EXPECT_TRUE(state.executed);
    EXPECT_EQ(state.traced_lights, 2u);
    EXPECT_FLOAT_EQ(p.scale, 3.5f);
    EXPECT_FLOAT_EQ(p.sky[2], 0.3f);
    EXPECT_EQ(p.srv, (std::array<uint32_t, 4>{4, 11, 12, 3}));
    EXPECT_EQ(p.srv_extra, (std::array<uint32_t, 2>{1, 13}));

    // The second call site of the same frame does nothing.
    r.calls.clear();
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
    h.fill = [&](rt::Params& q) { r.calls.push_back("fill"); q.pt_level = 0; };
    h.cap_levels = nullptr;
    EXPECT_TRUE(rt_apply_steps(state, sw, h, p));
    const std::vector<std::string> want = {"ready", "ghosts", "fill", "mood", "options", "scale", "dynamic_lights",
                                           "effect_lights:1", "execute:2:mood", "volume"};
    EXPECT_EQ(r.calls, want);  // no sweep, churn, sky, light sources, water, copy or debug line
    EXPECT_EQ(state.traced_lights, 0u);
    EXPECT_FALSE(p.history);

    Recorder idle;
    idle.ready = false;
    RtApplyState fresh;
    EXPECT_FALSE(rt_apply_steps(fresh, sw, idle.hooks(), p));
    EXPECT_EQ(idle.calls, (std::vector<std::string>{"ready", "discard_history"}));
    EXPECT_TRUE(fresh.applied);
    EXPECT_FALSE(fresh.executed);
}

TEST(RtApply, DebugLineFormat) {
    rt::Params p;
    p.light = {0.1f, 0.2f, 0.3f, 0.5f};
    p.shade = {1, 2, 3, 4};
    p.scale = 2.5f;
    p.light_count = 7;
    p.window = {0, 10, 640, 470};
    EXPECT_EQ(rt_debug_line(p, 12, 5),
              "rt: light 0.100 0.200 0.300 I 0.5 shade 1.0 2.0 3.0 4.0 scale 2.50 instances 12 blas 5 lights 7 window "
              "0 10 640 470 camY 0.00 1.00 0.00\n");
}

}  // namespace
}  // namespace qel::scene_render
