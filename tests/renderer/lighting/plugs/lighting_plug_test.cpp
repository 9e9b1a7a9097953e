// The ray-traced lighting in a frame on the recording device (which offers
// ray tracing and records, never runs, the passes): the frame's objects go
// into the acceleration structures as they are drawn, the lighting is
// recorded once, after the opaque draws and before the first blended one
// (or after the objects when none is blended), over the scene colour with
// the depth and auxiliary targets read as shader resources, and the main
// pass is bound again. A frame without traced objects records no lighting;
// a lighting that cannot be made leaves the renderer without ray tracing.
// The mood's values, the ghosts, the world list and the light sources feed
// the frame's block.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/atmosphere/sky/sky_constants.h"
#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/rules/rt_registration.h"
#include "runtime/renderer/slime/living_slime.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/rules/ram_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;
using test::small_options;

constexpr gpu::ResourceStates kShaderRead =
    gpu::state::non_pixel_shader_resource | gpu::state::pixel_shader_resource;

gpu::RayTracingFeatures full_ray_tracing() {
    gpu::RayTracingFeatures f;
    f.acceleration_structures = f.ray_queries = f.heap_indexing = f.full_binding = f.build_commands = true;
    return f;
}

// Stand-in code whose bytes name the blob: the recording device only
// records pipelines.
gpu::ShaderCode stand_in(std::string_view blob) {
    return gpu::ShaderCode{std::string(blob), "cs_6_6", std::vector<std::uint8_t>(blob.begin(), blob.end())};
}

struct TracedFrame {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    std::string said;

    explicit TracedFrame(int rt_level, DeviceBinding binding = {},
                         const std::function<void(RenderOptions&)>& tweak = {}) {
        device.offer_ray_tracing(full_ray_tracing());
        RenderOptions o = small_options();
        o.rt_level = rt_level;
        if (tweak) tweak(o);
        binding.device = &device;
        if (!binding.rt_shaders) binding.rt_shaders = stand_in;
        ::testing::internal::CaptureStderr();
        impl = std::make_unique<SceneRenderer::Impl>(o, binding, test::FakeEnvironment{}.lookup());
        said = ::testing::internal::GetCapturedStderr();
    }
    ~TracedFrame() { impl.reset(); }

    // An opaque square far away and a translucent one nearer, listed
    // blended first; the game marks the translucent one as blended (its
    // node's transparency), which sends it past the lighting.
    void two_squares(bool second_blended = true) {
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl->resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
        r.adopt_mesh(0x80100100u, test::square_mesh(0.5f, test::kRedTexture, 255));
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -0.6f, 0, 5));
        frame.objects[1].deferred = second_blended ? 1 : 0;
        frame.objects[1].node_02 = second_blended ? 0x40 : 0;
        frame.objects[0].model_04 = 4.0f;
        frame.objects[1].model_04 = 0.5f;
        frame.draw_order = {1, 0};
    }
    std::size_t render() {
        const std::size_t before = device.executed().size();
        impl->render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        return before;
    }
    const std::vector<gpu::RecordedCall>& calls() const { return device.executed(); }
    // Index of the first call at or after `from` whose op is `op` (the end when none).
    std::size_t find(const std::string& op, std::size_t from = 0) const {
        for (std::size_t i = from; i < calls().size(); ++i)
            if (calls()[i].op == op) return i;
        return calls().size();
    }
    std::size_t count(const std::string& op, std::size_t from = 0) const {
        std::size_t n = 0;
        for (std::size_t i = from; i < calls().size(); ++i) n += calls()[i].op == op;
        return n;
    }
    // The indexed draws of the object pass after `from`, as their first
    // vertices (one mesh per object).
    // The first transition of `r` out of `before` at or after `from`.
    std::size_t transition(std::size_t from, gpu::Resource r, gpu::ResourceStates before) const {
        for (std::size_t i = from; i < calls().size(); ++i)
            if (calls()[i].op == "barrier" && calls()[i].args[0] == r.id && calls()[i].args[1] == before) return i;
        return calls().size();
    }
    std::vector<std::size_t> object_draws(std::size_t from) const {
        std::vector<std::size_t> out;
        for (std::size_t i = from; i < calls().size(); ++i)
            if (calls()[i].op == "draw_indexed") out.push_back(i);
        return out;
    }
};

TEST(LightingPlug, ADeviceThatTracesGetsTheLightingObjectAndItsLevels) {
    TracedFrame f(2);
    ASSERT_NE(f.impl->rt_lighting, nullptr) << f.said;
    EXPECT_EQ(f.said.find("not available"), std::string::npos) << f.said;
    EXPECT_EQ(f.impl->rt_effective, 2);
    EXPECT_TRUE(f.impl->targets.rt_gbuffer && f.impl->targets.rt_albedo && f.impl->targets.rt_material);
}

TEST(LightingPlug, TheLightingIsRecordedOnceBetweenTheOpaqueAndTheBlendedDraws) {
    TracedFrame f(2);
    ASSERT_NE(f.impl->rt_lighting, nullptr);
    f.two_squares();
    const std::size_t start = f.render();
    EXPECT_TRUE(f.impl->rt_apply_state.applied);
    EXPECT_TRUE(f.impl->rt_apply_state.executed);
    EXPECT_EQ(f.impl->stats.rt_level_shown, 2u);

    const std::size_t top = f.find("build_top", start);
    ASSERT_LT(top, f.calls().size()) << "the frame's instances are built";
    EXPECT_EQ(f.calls()[top].args[4], 2u) << "both objects are instanced";
    EXPECT_EQ(f.count("build_bottom", start), 2u) << "one structure per mesh";
    EXPECT_EQ(f.count("build_top", start), 1u) << "the lighting runs once";
    const std::size_t first_build = f.find("build_bottom", start);
    ASSERT_LT(first_build, f.calls().size());

    // The blended square was listed first and is drawn last, after the
    // lighting; the opaque one before it.
    const std::vector<std::size_t> draws = f.object_draws(start);
    ASSERT_GE(draws.size(), 2u);
    EXPECT_LT(draws.front(), first_build) << "the opaque draw comes first";

    // Before the lighting the depth leaves its depth state with the motion
    // and G-buffer targets, and only the colour is bound; after it they
    // come back and the main pass is bound again before the next draw.
    const std::size_t into = f.transition(start, f.impl->targets.depth, gpu::state::depth_write);
    ASSERT_LT(into, first_build) << "the depth is read by the lighting";
    const gpu::Resource aux[4] = {f.impl->targets.motion, f.impl->targets.rt_gbuffer, f.impl->targets.rt_albedo,
                                  f.impl->targets.rt_material};
    for (int k = 0; k < 4; ++k) {
        const gpu::RecordedCall& c = f.calls()[into + 1 + std::size_t(k)];
        EXPECT_EQ(c.op, "barrier") << "the transitions go together";
        EXPECT_EQ(c.args[0], aux[k].id) << k;
        EXPECT_EQ(c.args[1], gpu::state::render_target) << k;
    }
    bool colour_alone = false;
    for (std::size_t i = into; i < first_build; ++i)
        if (f.calls()[i].op == "set_render_targets" && f.calls()[i].text.find("depth") == std::string::npos)
            colour_alone = true;
    EXPECT_TRUE(colour_alone);
    const std::size_t back = f.transition(into + 1, f.impl->targets.depth, kShaderRead);
    ASSERT_LT(back, f.calls().size()) << "the transitions are undone";
    EXPECT_GT(back, f.find("build_top", start));
    EXPECT_EQ(f.calls()[back].args[2], gpu::state::depth_write);
    bool blended_after = false;
    for (std::size_t d : draws) blended_after |= d > back;
    EXPECT_TRUE(blended_after) << "the blended square is drawn over the lit picture";
    const std::size_t rebound = f.find("set_render_targets", back);
    ASSERT_LT(rebound, f.calls().size());
    EXPECT_NE(f.calls()[rebound].text.find("depth"), std::string::npos) << "the main pass with its depth";
    EXPECT_EQ(f.device.state_of(f.impl->targets.depth), gpu::state::depth_write);
    EXPECT_EQ(f.device.state_of(f.impl->targets.rt_gbuffer), gpu::state::render_target);

    // The block handed to the lighting: the scene's levels and the median
    // radius of the frame's objects (the element n/2 of {0.5, 4}).
    EXPECT_EQ(f.impl->rt_params.level, 2);
    EXPECT_FLOAT_EQ(f.impl->rt_params.scale, 4.0f);
    EXPECT_EQ(f.impl->rt_params.srv[0], 4u);
    EXPECT_FALSE(f.impl->rt_params.history) << "no previous frame";
}

TEST(LightingPlug, WithoutABlendedDrawTheLightingFollowsTheObjects) {
    TracedFrame f(2);
    f.two_squares(false);
    const std::size_t start = f.render();
    ASSERT_TRUE(f.impl->rt_apply_state.executed);
    const std::vector<std::size_t> draws = f.object_draws(start);
    ASSERT_GE(draws.size(), 2u);
    const std::size_t top = f.find("build_top", start);
    EXPECT_GT(top, draws[1]) << "both squares are drawn before the lighting";
    EXPECT_EQ(f.count("build_top", start), 1u);
}

TEST(LightingPlug, AFrameWithoutTracedObjectsRecordsNoLightingAndDropsTheHistory) {
    TracedFrame f(2);
    f.two_squares();
    f.render();
    ASSERT_TRUE(f.impl->rt_lighting->history_valid() || f.impl->rt_apply_state.executed);
    scene::SceneFrame empty;
    f.frame = empty;
    const std::size_t start = f.render();
    EXPECT_TRUE(f.impl->rt_apply_state.applied);
    EXPECT_FALSE(f.impl->rt_apply_state.executed);
    EXPECT_EQ(f.count("build_top", start), 0u);
    EXPECT_EQ(f.transition(start, f.impl->targets.rt_gbuffer, gpu::state::render_target), f.calls().size());
    EXPECT_FALSE(f.impl->rt_lighting->history_valid());
    EXPECT_EQ(f.impl->stats.rt_level_shown, 0u);
}

TEST(LightingPlug, ASecondFrameKeepsTheMeshStructuresAndAFlushForgetsThem) {
    TracedFrame f(2);
    f.two_squares();
    f.render();
    const std::size_t start = f.render();
    EXPECT_EQ(f.count("build_bottom", start), 0u) << "the meshes were built once";
    EXPECT_EQ(f.count("build_top", start), 1u) << "the top level every frame";
    EXPECT_EQ(f.impl->rt_lighting->accel().blas_count(), 2u);
    ASSERT_FALSE(f.impl->rt_ghosts.empty());
    f.impl->flush_caches();
    EXPECT_EQ(f.impl->rt_lighting->accel().blas_count(), 0u) << "the flushed meshes' structures go with them";
    EXPECT_TRUE(f.impl->rt_ghosts.empty()) << "so do the ghosts keyed by the flushed meshes";
    EXPECT_EQ(f.impl->ghost_instances, 0u);
}

TEST(LightingPlug, TheExactArcadeModeAndLevelZeroTraceNothing) {
    {
        TracedFrame f(0);
        EXPECT_EQ(f.impl->rt_lighting, nullptr);
        f.two_squares();
        const std::size_t start = f.render();
        EXPECT_FALSE(f.impl->rt_apply_state.applied);
        EXPECT_EQ(f.count("build_top", start), 0u);
    }
    {
        TracedFrame f(2);
        f.impl->options.exact565 = 1;
        f.two_squares();
        const std::size_t start = f.render();
        EXPECT_FALSE(f.impl->rt_apply_state.applied);
        EXPECT_EQ(f.count("build_top", start), 0u);
    }
}

// An indirect-light level alone traces the frame as the other levels do.
TEST(LightingPlug, AnIndirectLightRequestAloneTracesTheFrame) {
    TracedFrame f(0, {}, [](RenderOptions& o) { o.rt_gi_level = 1; });
    ASSERT_NE(f.impl->rt_lighting, nullptr) << f.said;
    f.two_squares();
    const std::size_t start = f.render();
    EXPECT_TRUE(f.impl->rt_apply_state.applied);
    EXPECT_EQ(f.count("build_top", start), 1u);
}

// The levels set between frames take effect at the next frame, clamped to
// 0..4; a change breaks the lighting's history; they do nothing without the
// lighting, and the path-tracing level only where path tracing was allowed.
TEST(LightingPlug, TheLevelsSetBetweenFramesTakeEffectAtTheNextFrame) {
    struct Case {
        const char* name;
        int start_rt, start_pt;
        int set_rt, set_pt;
        int rt, pt;  // the levels then reported
        bool traces;  // the next frame records a lighting
    };
    const Case cases[] = {
        {"ray tracing raised above the top", 1, 0, 9, 0, 4, 0, true},
        {"ray tracing lowered below zero", 2, 0, -3, 0, 0, 0, false},
        {"path tracing where it is allowed", 2, 1, 2, 9, 2, 4, true},
        {"path tracing where it was not allowed", 2, 0, 2, 3, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpu::RecordingDevice device;
        device.offer_ray_tracing(full_ray_tracing());
        CallerTargets caller(device, 64, 48);
        RenderOptions o = small_options();
        o.rt_level = c.start_rt;
        o.pt_level = c.start_pt;
        DeviceBinding binding{&device};
        binding.rt_shaders = stand_in;
        SceneRenderer renderer(o, binding);
        ASSERT_TRUE(renderer.rt_available());
        const auto red = test::solid(4, 4, 0xE02010FFu);
        renderer.adopt_texture(test::kRedTexture, renderer.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        renderer.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
        frame.draw_order = {0};
        renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        renderer.set_rt_level(c.set_rt);
        renderer.set_pt_level(c.set_pt);
        EXPECT_EQ(renderer.rt_level(), c.rt);
        EXPECT_EQ(renderer.pt_level(), c.pt);
        const std::size_t before = device.executed_lines("build_top").size();
        renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        EXPECT_EQ(device.executed_lines("build_top").size() - before, c.traces ? 1u : 0u);
    }
    // Without a lighting nothing is stored.
    gpu::RecordingDevice plain;
    SceneRenderer none(small_options(), DeviceBinding{&plain});
    none.set_rt_level(3);
    none.set_pt_level(3);
    EXPECT_EQ(none.rt_level(), 0);
    EXPECT_EQ(none.pt_level(), 0);
}

TEST(LightingPlug, ALightingThatCannotBeMadeSaysWhyAndTheFrameRunsWithoutIt) {
    DeviceBinding b;
    b.rt_shaders = [](std::string_view blob) -> gpu::ShaderCode {
        throw std::runtime_error(std::string(blob) + " failed (no ray queries in this compiler)");
    };
    TracedFrame f(2, b);
    EXPECT_EQ(f.impl->rt_lighting, nullptr);
    EXPECT_NE(f.said.find("scene renderer: ray-traced lighting not available: "), std::string::npos) << f.said;
    EXPECT_NE(f.said.find("kCSTrace failed (no ray queries in this compiler)"), std::string::npos) << f.said;
    EXPECT_EQ(f.impl->rt_effective, 0);
    EXPECT_EQ(f.impl->levels.rt_level, 0);
    f.two_squares();
    const std::size_t start = f.render();
    EXPECT_EQ(f.count("build_top", start), 0u);
    EXPECT_FALSE(f.impl->rt_apply_state.applied);
}

// Each renderer reads the record it was built from: the highlights, the
// light sources and the bounce levels of its traced frames, each its own
// beside renderers built from other records.
TEST(LightingPlug, EachRendererReadsTheRecordItWasBuiltFrom) {
    struct Built {
        const char* what;
        std::vector<std::pair<std::string, std::string>> record;
        float specular;
        int hero, baked, bounce_quality, bounce_depth, translucent;
    };
    const Built built[] = {
        {"record A",
         {{"QEL_SCENE_RT_SPECULAR", "3.5"}, {"QEL_SCENE_BOUNCE_QUALITY", "1"}, {"QEL_SCENE_BOUNCE_DEPTH", "4"}},
         3.5f, 0, 0, 1, 4, 0},
        {"record B",
         {{"QEL_SCENE_HERO_LIGHT", "soft"}, {"QEL_SCENE_TRANSLUCENT_SHADOWS", "2"}},
         0.0f, 1, 0, 3, 2, 2},
    };
    std::vector<std::unique_ptr<TracedFrame>> frames;
    for (const Built& b : built) {
        DeviceBinding binding;
        binding.record = std::make_shared<const RendererRecord>(renderer_record_with({}, b.record));
        frames.push_back(std::make_unique<TracedFrame>(2, binding, [](RenderOptions& o) {
            o.bounce_quality = o.bounce_depth = o.translucent_shadows = -1;
        }));
        ASSERT_NE(frames.back()->impl->rt_lighting, nullptr) << frames.back()->said;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Built& b = built[i];
        TracedFrame& f = *frames[i];
        SCOPED_TRACE(b.what);
        f.two_squares();
        f.render();
        ASSERT_TRUE(f.impl->rt_apply_state.executed);
        EXPECT_FLOAT_EQ(f.impl->mood.specular, b.specular);
        EXPECT_FLOAT_EQ(f.impl->rt_params.relight.mood_a, b.specular) << "the traced block's highlights";
        EXPECT_EQ(f.impl->light_sources.hero, b.hero);
        EXPECT_EQ(f.impl->light_sources.baked, b.baked);
        EXPECT_EQ(f.impl->rt_params.bounce_quality, b.bounce_quality);
        EXPECT_EQ(f.impl->rt_params.bounce_depth, b.bounce_depth);
        EXPECT_EQ(f.impl->rt_params.translucent_shadows, b.translucent);
    }
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// Guest memory holding the current realm and level words.
struct GuestLevel {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(scene::kGuestRamSize);
    GuestLevel(std::uint32_t realm, std::uint32_t level) {
        std::memcpy(&bytes[0x21CE90], &realm, 4);
        std::memcpy(&bytes[0x21CBE8], &level, 4);
    }
    scene::GuestRam ram() const { return {bytes.data()}; }
};

// The mood's values are those of the guest's current level word (realm 1,
// level 1 is 0x101), not of its realm number; a traced frame takes the
// traced variant, and its block goes to the lighting instead of its lights
// to the frame constants.
TEST(LightingPlug, TheMoodTakesTheValuesOfTheGuestsCurrentLevel) {
    const GuestLevel guest(1, 0x101);
    for (const int rt_level : {0, 2}) {
        SCOPED_TRACE(rt_level);
        gpu::RecordingDevice device;
        device.offer_ray_tracing(full_ray_tracing());
        CallerTargets caller(device, 64, 48);
        RenderOptions o = small_options();
        o.rt_level = rt_level;
        o.lighting_mood = 1;
        DeviceBinding b{&device};
        b.rt_shaders = stand_in;
        ::testing::internal::CaptureStderr();
        SceneRenderer::Impl impl(o, b, test::FakeEnvironment{}.lookup());
        scene::SceneFrame frame;
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl.resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
        frame.draw_order = {0};
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = 0x400B;
        req.ram = guest.ram();
        impl.render(req, caller.views, nullptr);
        ::testing::internal::GetCapturedStderr();
        const relight::Values expect = relight::resolve(1, 1, 0x101, rt_level > 0);
        EXPECT_NEAR(impl.frame_cb.relight1[0], 0.626f, 0.0006f) << "the level's unshaded surfaces";
        EXPECT_FLOAT_EQ(impl.frame_cb.relight0[0], expect.s);
        EXPECT_FLOAT_EQ(impl.frame_cb.relight1[1], expect.actor_ambient);
        if (rt_level > 0) {
            ASSERT_TRUE(impl.rt_apply_state.executed);
            EXPECT_FLOAT_EQ(impl.rt_params.relight.curve_s, expect.s) << "the traced block has the traced variant";
        }
    }
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// The ghosts: an object that left the frame goes on casting shadows once
// it kept still for two refreshes, not when it moved, and not after the
// frame sequence broke.
TEST(LightingPlug, AnObjectThatLeftTheFrameStaysAGhostWhileItKeptStill) {
    enum class Then { still, moved, gap };
    struct Case {
        Then then;
        std::uint64_t instances;  // in the frame without the small square
        const char* what;
    };
    const Case cases[] = {{Then::still, 2, "still: the small square is a ghost"},
                          {Then::moved, 1, "moved in its last frame: no ghost"},
                          {Then::gap, 1, "the sequence broke: no ghost"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu::RecordingDevice device;
        device.offer_ray_tracing(full_ray_tracing());
        CallerTargets caller(device, 64, 48);
        RenderOptions o = small_options();
        o.rt_level = 2;
        DeviceBinding b{&device};
        b.rt_shaders = stand_in;
        SceneRenderer renderer(o, b);
        scene::SceneFrame frame;
        test::two_squares(renderer, frame);
        for (int i = 0; i < 3; ++i) {
            if (i == 2 && c.then == Then::moved) frame.objects[1].world[9] += 0.5f;
            renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        }
        if (c.then == Then::gap) renderer.rt_world_gap();
        frame.objects.pop_back();
        frame.draw_order = {0};
        const std::size_t start = device.executed().size();
        renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        std::uint64_t instances = 0;
        for (std::size_t i = start; i < device.executed().size(); ++i)
            if (device.executed()[i].op == "build_top") instances = device.executed()[i].args[4];
        EXPECT_EQ(instances, c.instances);
    }
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// The ray-tracing world: an object of the frame's world list that the
// frame no longer draws is instanced from the geometry remembered when it
// was drawn; with the world off the ghosts do it instead, and a flush
// makes the remembered geometry stale: the object is then asked of the
// object loop, which builds it again.
TEST(LightingPlug, TheWorldListInstancesWhatLeftTheViewFromItsRememberedGeometry) {
    struct Case {
        int world_mode;
        bool flush;
        std::uint64_t instances;  // in the frame that draws the large square alone
        std::size_t structures;   // bottom-level structures built in that frame
        const char* what;
    };
    const Case cases[] = {{1, false, 2, 0, "near world: the small square from memory"},
                          {0, false, 2, 0, "world off: the small square as a ghost"},
                          {1, true, 2, 2, "after a flush the stale memory is built again"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu::RecordingDevice device;
        device.offer_ray_tracing(full_ray_tracing());
        CallerTargets caller(device, 64, 48);
        RenderOptions o = small_options();
        o.rt_level = 2;
        o.rt_world = c.world_mode;
        DeviceBinding b{&device};
        b.rt_shaders = stand_in;
        SceneRenderer renderer(o, b);
        scene::SceneFrame frame;
        test::two_squares(renderer, frame);
        frame.rt_world = std::make_shared<const std::vector<scene::SceneObject>>(frame.objects);
        for (int i = 0; i < 3; ++i) renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        if (c.flush) {
            renderer.flush_caches();
            test::two_squares(renderer, frame);  // the adopted meshes again, as the scene source would
            frame.objects.resize(2);
            frame.draw_order = {0, 1};
        }
        frame.objects.resize(1);
        frame.draw_order = {0};
        const std::size_t start = device.executed().size();
        renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        std::uint64_t instances = 0;
        std::size_t structures = 0;
        for (std::size_t i = start; i < device.executed().size(); ++i) {
            if (device.executed()[i].op == "build_top") instances = device.executed()[i].args[4];
            structures += device.executed()[i].op == "build_bottom";
        }
        EXPECT_EQ(instances, c.instances);
        EXPECT_EQ(structures, c.structures);
    }
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// Texture names without texels: set 3 holds a torch at index 1.
class NamedSupply final : public TextureSupply {
public:
    bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc&) override { return false; }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam&, std::uint32_t, scene::Image&, std::string&) override { return false; }
    bool load(const scene::GuestRam&, std::uint32_t, scene::Image&) override { return false; }
    std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t set) override {
        if (set == 3) return {"STONE", "TORCH01"};
        return {};
    }
};

// The light sources join the traced frame's lights when one of them is on:
// a drawn run whose texture is named a torch becomes a flame emitter at its
// place; with every light source off they are not asked.
TEST(LightingPlug, TheLightSourcesFindTheFramesEmittersWhenOneIsOn) {
    for (const int flames : {0, 1}) {
        SCOPED_TRACE(flames);
        gpu::RecordingDevice device;
        device.offer_ray_tracing(full_ray_tracing());
        CallerTargets caller(device, 64, 48);
        RenderOptions o = small_options();
        o.rt_level = 2;
        o.baked_lights = o.hero_light = 0;
        o.living_flames = flames;
        DeviceBinding b{&device};
        b.rt_shaders = stand_in;
        NamedSupply supply;
        SceneRenderer::Impl impl(o, b, test::FakeEnvironment{}.lookup(), &supply);
        const GuestLevel guest(1, 0x101);
        scene::SceneFrame frame;
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl.resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 1, 2, 20));
        frame.draw_order = {0};
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = guest.ram();
        impl.render(req, caller.views, nullptr);
        ASSERT_TRUE(impl.rt_apply_state.executed);
        EXPECT_EQ(impl.light_sources.applies, flames > 0 ? 1u : 0u);
        if (flames == 0) continue;
        ASSERT_EQ(impl.light_sources.frame_emitters.size(), 1u) << "the torch run";
        const LightSources::FrameEmitter& e = impl.light_sources.frame_emitters[0];
        EXPECT_EQ(e.texture, test::kRedTexture);
        EXPECT_EQ(e.torch, 1u) << "named a torch";
        EXPECT_NEAR(e.view_pos[2], 20.0f, 0.01f);
        EXPECT_NEAR(e.view_pos[0], 1.0f, 0.01f);
    }
}

// A shown sprite whose texture is named self-luminous is a light source of
// the frame; one that hides itself, or a plain texture, is not.
TEST(LightingPlug, AShownLuminousSpriteIsALightSource) {
    constexpr std::uint32_t kTorch = 0x00030001u, kStone = 0x00030000u;
    struct Case {
        const char* what;
        std::uint32_t texture;
        std::uint8_t hidden;
        bool emits;
    };
    for (const Case& c : {Case{"a torch sprite", kTorch, 0, true}, Case{"a hidden torch sprite", kTorch, 1, false},
                          Case{"a stone sprite", kStone, 0, false}}) {
        SCOPED_TRACE(c.what);
        gpu::RecordingDevice device;
        device.offer_ray_tracing(full_ray_tracing());
        CallerTargets caller(device, 64, 48);
        RenderOptions o = small_options();
        o.rt_level = 2;
        o.baked_lights = o.hero_light = 0;
        o.living_flames = 1;
        DeviceBinding b{&device};
        b.rt_shaders = stand_in;
        NamedSupply supply;
        SceneRenderer::Impl impl(o, b, test::FakeEnvironment{}.lookup(), &supply);
        const GuestLevel guest(1, 0x101);
        scene::SceneFrame frame;
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl.resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, -3, 0, 30));
        frame.draw_order = {0};
        scene::SpriteNode sprite;
        sprite.node = 0x80500000u;
        sprite.sprite = 0x80500040u;
        sprite.texture = c.texture;
        sprite.s_04 = c.hidden;
        sprite.view_position[0] = sprite.position[0] = 2;
        sprite.view_position[2] = sprite.position[2] = 12;
        sprite.s_34[0] = sprite.s_34[1] = 1.0f;
        frame.sprites.push_back(sprite);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = guest.ram();
        impl.render(req, caller.views, nullptr);
        ASSERT_TRUE(impl.rt_apply_state.executed);
        bool found = false;
        for (const LightSources::FrameEmitter& e : impl.light_sources.frame_emitters)
            found = found || e.key == (std::uint64_t(0x80500000u) << 16 | 0xFFFFu);
        EXPECT_EQ(found, c.emits);
    }
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// With churn diagnostics on, the count is how many instanced objects
// appeared or went since the previous traced frame.
TEST(LightingPlug, TheChurnCountsTheInstancedObjectsThatCameOrWent) {
    gpu::RecordingDevice device;
    device.offer_ray_tracing(full_ray_tracing());
    CallerTargets caller(device, 64, 48);
    RenderOptions o = small_options();
    o.rt_level = 2;
    DeviceBinding b{&device};
    b.rt_shaders = stand_in;
    test::FakeEnvironment env;
    env.values["QEL_SCENE_RT_CHURN"] = "";
    SceneRenderer::Impl impl(o, b, env.lookup());
    ASSERT_TRUE(impl.levels.rt_churn) << "present, even empty, switches it on";
    scene::SceneFrame frame;
    const auto red = test::solid(4, 4, 0xE02010FFu);
    SceneResources& r = *impl.resources;
    r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
    r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
    r.adopt_mesh(0x80100100u, test::square_mesh(0.5f, test::kRedTexture, 255));
    frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
    frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -0.6f, 0, 5));
    frame.draw_order = {0, 1};
    const struct {
        std::size_t objects;
        std::uint32_t churn;
    } steps[] = {{2, 2}, {2, 0}, {1, 1}, {1, 0}};
    for (const auto& s : steps) {
        frame.objects.resize(s.objects);
        frame.draw_order.resize(s.objects);
        impl.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
        EXPECT_EQ(impl.churn_count, s.churn) << s.objects << " objects";
    }
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// A mesh replaced in the mesh cache takes its structure and its ghost with
// it: the next traced frame builds the new mesh's structure.
TEST(LightingPlug, AReplacedMeshIsBuiltAgain) {
    TracedFrame f(2);
    f.two_squares(false);
    f.render();
    f.render();
    ASSERT_EQ(f.impl->rt_lighting->accel().blas_count(), 2u);
    ASSERT_EQ(f.impl->rt_ghosts.size(), 2u);
    f.impl->resources->adopt_mesh(0x80100100u, test::square_mesh(0.75f, test::kRedTexture, 255));
    const std::size_t start = f.render();
    EXPECT_EQ(f.count("build_bottom", start), 1u) << "only the replaced mesh";
    EXPECT_EQ(f.impl->rt_lighting->accel().blas_count(), 2u);
    EXPECT_EQ(f.impl->rt_ghosts.size(), 2u);
}

// The traced volume light and contact shadows of a traced frame: recorded
// right after the lighting's composite, before the blended draws, over the
// colour target; their contact shadows stand in for the screen-space pass.
// A living-fog frame lights no volume. A volume that cannot be made says so
// once and the lighting goes on.
struct VolumeFrame : TracedFrame {
    explicit VolumeFrame(int volumetrics, int contact, int living_fog = 0, DeviceBinding binding = {})
        : TracedFrame(2, binding, [=](RenderOptions& o) {
              o.rt_volumetrics = volumetrics;
              o.contact_shadows = contact;
              o.living_fog = living_fog;
          }) {}
    // The volume's dispatches from `from` on.
    std::vector<std::string> volume_passes(std::size_t from) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < calls().size(); ++i)
            if (calls()[i].op == "dispatch" && calls()[i].text.find("kVol") != std::string::npos)
                out.push_back(calls()[i].text);
        return out;
    }
    // How often the screen-space contact pipeline was bound from `from` on.
    std::size_t screen_space_contacts(std::size_t from) const {
        std::uint64_t id = 0;
        for (const gpu::RecordedCall& c : device.calls())
            if (c.op == "create_pipeline" && c.text.find("PSContactSS") != std::string::npos) id = c.args[0];
        std::size_t n = 0;
        for (std::size_t i = from; i < calls().size(); ++i)
            n += id != 0 && calls()[i].op == "set_pipeline" && calls()[i].args[0] == id;
        return n;
    }
};

TEST(LightingPlug, TheTracedVolumeFollowsTheLightingAndPrecedesTheBlendedDraws) {
    VolumeFrame f(2, 2);
    ASSERT_NE(f.impl->rt_lighting, nullptr) << f.said;
    f.two_squares();
    const std::size_t start = f.render();
    ASSERT_NE(f.impl->rt_volume, nullptr);
    EXPECT_EQ(f.volume_passes(start),
              (std::vector<std::string>{"dispatch kVolCSVolInject 32x24x10", "dispatch kVolCSVolIntegrate 16x12x1",
                                        "dispatch kVolCSContactRaw 8x6x1", "dispatch kVolCSContactTemporal 8x6x1"}));
    const std::size_t composite = f.transition(start, f.impl->targets.depth, gpu::state::depth_write);
    const std::size_t inject = f.find("dispatch", composite);
    std::size_t last_draw = f.calls().size();
    for (std::size_t i = inject; i < f.calls().size(); ++i)
        if (f.calls()[i].op == "draw") {
            last_draw = i;
            break;
        }
    const std::vector<std::size_t> draws = f.object_draws(start);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_LT(composite, inject);
    EXPECT_LT(last_draw, draws[1]) << "the volume's apply draws before the blended object";
    EXPECT_GT(last_draw, draws[0]);
    EXPECT_TRUE(f.impl->rt_apply_state.volume_contact);
    EXPECT_EQ(f.screen_space_contacts(start), 0u) << "the traced contact shadows stand in for them";
    EXPECT_EQ(f.impl->rt_volume->frame_counter(), 1u);
    EXPECT_EQ(f.impl->rt_volume->last_window()[2], 64u);
}

TEST(LightingPlug, WhatTheFrameAsksOfTheTracedVolume) {
    {  // Neither volume nor contact: no volume object at all.
        VolumeFrame f(0, 0);
        f.two_squares();
        f.render();
        EXPECT_EQ(f.impl->rt_volume, nullptr);
        EXPECT_TRUE(f.impl->rt_apply_state.executed);
    }
    {  // A living-fog frame lights no volume; the contact shadows stay.
        VolumeFrame f(3, 1, 1);
        f.two_squares();
        const std::size_t start = f.render();
        ASSERT_NE(f.impl->rt_volume, nullptr);
        EXPECT_EQ(f.volume_passes(start), (std::vector<std::string>{"dispatch kVolCSContactRaw 8x6x1",
                                                                    "dispatch kVolCSContactTemporal 8x6x1"}));
        EXPECT_FALSE(f.impl->rt_volume->volume_ran());
    }
}

// The renderer's statistics carry the volume's GPU times, which it reads
// two frames late: none for the first two frames, then the stamped steps.
TEST(LightingPlug, TheStatisticsCarryTheTracedVolumesTimesTwoFramesLate) {
    VolumeFrame f(2, 2);
    ASSERT_NE(f.impl->rt_lighting, nullptr) << f.said;
    f.device.set_timestamp_step(250000);  // 0.25 ms between stamps at 1 GHz
    f.two_squares();
    for (int i = 0; i < 2; ++i) {
        f.render();
        EXPECT_EQ(f.impl->stats.volume_ms, 0.0) << "frame " << i;
        EXPECT_EQ(f.impl->stats.volume_contact_ms, 0.0);
        EXPECT_EQ(f.impl->stats.volume_apply_ms, 0.0);
    }
    f.render();
    ASSERT_NE(f.impl->rt_volume, nullptr);
    EXPECT_NEAR(f.impl->stats.volume_ms, 0.25, 1e-9);
    EXPECT_NEAR(f.impl->stats.volume_contact_ms, 0.25, 1e-9);
    EXPECT_NEAR(f.impl->stats.volume_apply_ms, 0.25, 1e-9);
    EXPECT_EQ(f.impl->stats.volume_ms, f.impl->rt_volume->times().volume_ms);
}

// A living-fog frame's fog follows the traced volume, before the blended
// draws, and does not run again after the objects.
TEST(LightingPlug, TheLivingFogOfATracedFrameFollowsTheVolume) {
    VolumeFrame f(2, 1, 1);
    f.two_squares();
    const std::size_t start = f.render();
    EXPECT_TRUE(f.impl->rt_apply_state.volume_fog);
    const std::vector<std::size_t> draws = f.object_draws(start);
    ASSERT_EQ(draws.size(), 2u);
    std::vector<std::size_t> fog;
    for (std::size_t i = start; i < f.calls().size(); ++i)
        if (f.calls()[i].op == "dispatch" && f.calls()[i].text.rfind("dispatch CSFog", 0) == 0) fog.push_back(i);
    ASSERT_FALSE(fog.empty()) << "the living fog ran";
    const std::vector<std::string> contact = f.volume_passes(start);
    ASSERT_FALSE(contact.empty());
    EXPECT_GT(fog.front(), f.find("dispatch", f.transition(start, f.impl->targets.depth, gpu::state::depth_write)));
    EXPECT_LT(fog.back(), draws[1]) << "before the blended object";

    EXPECT_GT(fog.front(), draws[0]);
}

TEST(LightingPlug, AVolumeThatCannotBeMadeSaysSoOnceAndTheLightingGoesOn) {
    DeviceBinding b;
    b.rt_shaders = [](std::string_view blob) -> gpu::ShaderCode {
        if (blob.rfind("kVol", 0) == 0) throw std::invalid_argument("no code for " + std::string(blob));
        return stand_in(blob);
    };
    VolumeFrame f(2, 2, 0, b);
    ASSERT_NE(f.impl->rt_lighting, nullptr) << f.said;
    f.two_squares();
    ::testing::internal::CaptureStderr();
    f.render();
    const std::size_t second = f.render();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "scene renderer: volumetric fog / contact shadows not available: volume compute pipeline failed (no code "
              "for kVolCSVolInject)\n");
    EXPECT_TRUE(f.impl->rt_volume_failed);
    EXPECT_EQ(f.impl->rt_volume, nullptr);
    EXPECT_TRUE(f.impl->rt_apply_state.executed);
    EXPECT_FALSE(f.impl->rt_apply_state.volume_contact);
    EXPECT_EQ(f.screen_space_contacts(second), 1u) << "without the traced volume the screen-space pass draws them";
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// The host timers of a traced frame report to the lighting's profile, which
// keeps the frames after its first 30: with a clock that moves 1 ms at each
// reading, the lights' timer reads it twice (1 ms) and the frame's work up to
// the lighting reads it once more on each side of the lights (3 ms). With
// the profile off nothing is timed.
TEST(LightingPlug, TheHostTimersOfTracedFramesReportToTheLightingsProfile) {
    for (const bool profile : {true, false}) {
        SCOPED_TRACE(profile);
        auto env = std::make_shared<std::map<std::string, std::string>>();
        if (profile) (*env)["QEL_SCENE_RT_PROFILE"] = "1";
        double now = 0;
        std::string printed;
        DeviceBinding b;
        b.rt_environment = [env](const char* name) -> const char* {
            const auto found = env->find(name);
            return found == env->end() ? nullptr : found->second.c_str();
        };
        b.rt_clock = [&now] { return now += 1.0; };
        b.rt_print = [&printed](const std::string& text) { printed += text; };
        {
            TracedFrame f(2, b);
            f.two_squares();
            for (int i = 0; i < 36; ++i) f.render();
            ASSERT_TRUE(f.impl->rt_apply_state.executed);
            const std::string text = f.impl->rt_lighting->profile_text();
            if (!profile) {
                EXPECT_EQ(text, "");
                EXPECT_EQ(now, 0.0) << "no clock readings";
                continue;
            }
            EXPECT_NE(text.find("rt host profile: "), std::string::npos) << text;
            EXPECT_NE(text.find(" host_apply 3.0000;"), std::string::npos) << text;
            EXPECT_NE(text.find(" host_lights 1.0000;"), std::string::npos) << text;
        }
        EXPECT_NE(printed.find(" host_apply "), std::string::npos) << "printed when the lighting goes";
    }
}

// The renderer's pass timer (a pass-timing file named) places "rt_begin" as
// the lighting starts, "rt_lighting" after it and "rt_volume" after the
// volume; a frame with nothing to trace places only the first.
TEST(LightingPlug, ThePassTimerMarksTheTracedFramesSteps) {
    qel::test::ScratchDir dir{"qel-rt-marks"};
    test::FakeEnvironment env;
    env.values["QEL_SCENE_GPU_PASSES"] = (dir.path() / "passes.txt").string();
    gpu::RecordingDevice device;
    device.offer_ray_tracing(full_ray_tracing());
    CallerTargets caller(device, 64, 48);
    RenderOptions o = small_options();
    o.rt_level = 2;
    o.contact_shadows = 1;
    DeviceBinding b{&device};
    b.rt_shaders = stand_in;
    SceneRenderer::Impl impl(o, b, env.lookup());
    scene::SceneFrame frame;
    SceneRenderer::Impl* r = &impl;
    const auto red = test::solid(4, 4, 0xE02010FFu);
    r->resources->adopt_texture(test::kRedTexture, r->resources->prepare_texture(red.data(), 4, 4, 0, true, "red"), 0,
                                -1, 0);
    r->resources->adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
    const auto marks = [&] {
        std::vector<std::string> out;
        for (std::uint32_t k = 0; k < impl.current->marks; ++k)
            if (impl.current->mark_names[k].rfind("rt_", 0) == 0) out.push_back(impl.current->mark_names[k]);
        return out;
    };
    frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
    frame.draw_order = {0};
    impl.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
    ASSERT_TRUE(impl.rt_apply_state.executed);
    EXPECT_EQ(marks(), (std::vector<std::string>{"rt_begin", "rt_lighting", "rt_volume"}));
    frame.objects.clear();
    frame.draw_order.clear();
    impl.render(test::request_for(frame, test::plain_view()), caller.views, nullptr);
    EXPECT_EQ(marks(), (std::vector<std::string>{"rt_begin"}));
}

// The traced sky light is the frame's ambient colour, tinted toward the
// sky's environment colour once the sky has measured its table, for the
// guest's current realm in gameplay; the frame's shade values go with it.
TEST(LightingPlug, TheTracedSkyLightIsTheAmbientColourTintedByTheMeasuredSky) {
    TracedFrame f(2, {}, [](RenderOptions& o) { o.sky = 1; });
    ASSERT_NE(f.impl->atmosphere_state, nullptr);
    ASSERT_NE(f.impl->atmosphere_state->sky, nullptr) << f.said;
    f.two_squares();
    const GuestLevel guest(1, 0x101);
    const auto render = [&] {
        FrameRequest req = test::request_for(f.frame, test::plain_view());
        req.values.game_mode = 0x400B;
        req.values.background = 0xFF804020u;
        req.values.shadeg[0] = 0.25f;
        req.values.shadeg[3] = 0.75f;
        req.ram = guest.ram();
        f.impl->render(req, f.caller.views, nullptr);
        ASSERT_TRUE(f.impl->rt_apply_state.executed);
    };
    render();
    const std::array<float, 3> ambient = {128 / 255.0f, 64 / 255.0f, 32 / 255.0f};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(f.impl->rt_params.sky[std::size_t(c)], ambient[std::size_t(c)], 1e-6f) << c;
    EXPECT_EQ(f.impl->rt_params.shade, (std::array<float, 4>{0.25f, 0, 0, 0.75f}));

    // A measured table whose environment rows are green.
    AtmosphereState& a = *f.impl->atmosphere_state;
    for (std::size_t e = 8; e < 16; ++e) a.sky_table[e] = {0, 1, 0, 1};
    a.sky_table[16] = {1, 0, 1, 0};
    a.sky_table_valid = true;
    render();
    ASSERT_TRUE(a.sky_table_valid) << "the same scene keeps its table";
    float expect[3] = {ambient[0], ambient[1], ambient[2]};
    ASSERT_TRUE(atmosphere::sky_environment(expect, 1, a.sky_table)) << "realm 1 is open to the sky";
    ASSERT_GT(expect[1], ambient[1] + 0.1f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(f.impl->rt_params.sky[std::size_t(c)], expect[c], 1e-5f) << c;
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// An object of the frame's world list that no frame ever drew is asked of
// the object loop: it is instanced (never drawn into the picture) and its
// geometry remembered, so that the next frame instances it from memory.
TEST(LightingPlug, AWorldObjectNeverDrawnIsBuiltOnceThenInstancedFromMemory) {
    TracedFrame f(2, {}, [](RenderOptions& o) { o.rt_world = 1; });
    f.two_squares(false);
    scene::SceneObject hidden = f.frame.objects[1];
    f.frame.objects.pop_back();
    f.frame.draw_order = {0};
    f.frame.rt_world = std::make_shared<const std::vector<scene::SceneObject>>(std::vector<scene::SceneObject>{hidden});
    struct Step {
        std::uint32_t builds, hits, new_structures;
    };
    for (const Step s : {Step{1, 1, 2}, Step{0, 1, 0}}) {
        const std::size_t start = f.render();
        ASSERT_TRUE(f.impl->rt_apply_state.executed);
        const std::size_t top = f.find("build_top", start);
        ASSERT_LT(top, f.calls().size());
        EXPECT_EQ(f.calls()[top].args[4], 2u) << "the drawn square and the world's";
        EXPECT_EQ(f.impl->rt_world.builds, s.builds);
        EXPECT_EQ(f.impl->rt_world.hits, s.hits);
        EXPECT_EQ(f.count("build_bottom", start), s.new_structures);
        EXPECT_EQ(f.object_draws(start).size(), 1u) << "only the frame's own square is drawn";
        EXPECT_TRUE(f.impl->rt_world.pending.empty()) << "the request was answered";
    }
    EXPECT_TRUE(f.impl->rt_ghosts.empty()) << "a frame with a world list of its own keeps no ghosts";
}

// The hero light's inputs from the capture's hero records: a hero with a
// valid record that is in play stands at its recorded place.
TEST(LightingPlug, TheHeroLightsTakeTheHeroesInPlayAtTheirRecordedPlace) {
    scene::SceneFrame frame;
    frame.heroes_valid = true;
    for (std::size_t k = 0; k < 4; ++k) {
        scene::HeroRecord& h = frame.heroes[k];
        h.valid = 1;
        h.b_c8 = 1;
        h.hero_class = std::uint8_t(k);
        h.b_34[0] = float(k);
        h.b_34[1] = 2.5f;
        h.b_3c = -3.0f;
        h.position[0] = 99;  // not the hero's place
    }
    frame.heroes[1].b_c8 = 2;   // not in play
    frame.heroes[2].valid = 0;  // no hero
    LightSourceFrame info;
    hero_light_inputs(frame, info);
    EXPECT_TRUE(info.heroes_valid);
    const bool present[4] = {true, false, false, true};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(info.heroes[k].present, present[k]) << k;
        EXPECT_EQ(info.heroes[k].hero_class, k) << k;
        EXPECT_EQ(info.heroes[k].pos[0], float(k)) << k;
        EXPECT_EQ(info.heroes[k].pos[1], 2.5f) << k;
        EXPECT_EQ(info.heroes[k].pos[2], -3.0f) << k;
    }
    frame.heroes_valid = false;
    hero_light_inputs(frame, info);
    EXPECT_FALSE(info.heroes_valid);
    for (const auto& h : info.heroes) EXPECT_FALSE(h.present);
}

// In a traced gameplay frame a hero in play carries a light at its place,
// seen from the view.
TEST(LightingPlug, AHeroInPlayCarriesALightInTheTracedFrame) {
    TracedFrame f(2, {}, [](RenderOptions& o) {
        o.hero_light = 1;
        o.baked_lights = o.living_flames = 0;
    });
    f.two_squares(false);
    f.frame.heroes_valid = true;
    scene::HeroRecord& h = f.frame.heroes[0];
    h.valid = 1;
    h.b_c8 = 1;
    h.hero_class = 2;
    h.b_34[0] = 1;
    h.b_34[1] = 2;
    h.b_3c = 3;
    FrameRequest req = test::request_for(f.frame, test::plain_view());
    req.view.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10};
    req.values.game_mode = 0x400B;
    f.impl->render(req, f.caller.views, nullptr);
    ASSERT_TRUE(f.impl->rt_apply_state.executed);
    EXPECT_EQ(f.impl->light_sources.hero_out, 1u);
    const rt::Params& p = f.impl->rt_params;
    bool found = false;
    for (std::uint32_t i = 0; i < p.light_count; ++i)
        found |= p.lights[i].pos == std::array<float, 3>{1, 2, 13} && p.lights[i].intensity > 0;
    EXPECT_TRUE(found) << "the hero's light at its place in view space";
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// The ray-reconstruction hand-over: a traced frame publishes its guides
// when the renderer's option or the upscaler's request asks for them and
// its lighting ran: the lighting's two guide images around the renderer's
// albedo target, the states they are left in, the frame's world-to-view
// transform row by row and the render size, under a serial that grows by
// one per publication. Without a wish, without anything traced or without
// ray tracing nothing is published; the renderer withdraws its images when
// it goes.
TEST(LightingPlug, ATracedFrameHandsItsRayReconstructionGuidesOver) {
    struct Case {
        const char* what;
        bool option, requested, objects, traced;
        std::uint64_t serial;  // of the exchange after two frames
    };
    const Case cases[] = {
        {"the renderer's option", true, false, true, true, 2},
        {"the upscaler's request", false, true, true, true, 2},
        {"neither", false, false, true, true, 0},
        {"nothing traced in the frame", true, false, false, true, 0},
        {"no ray tracing", true, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt::GuideExchange exchange;
        exchange.request(c.requested);
        DeviceBinding binding;
        binding.guides = &exchange;
        std::unique_ptr<TracedFrame> f = std::make_unique<TracedFrame>(
            c.traced ? 2 : 0, binding, [&](RenderOptions& o) { o.ray_reconstruction = c.option ? 1 : 0; });
        if (c.objects) f->two_squares(false);
        ViewState view = test::plain_view();
        view.view = {1, 0, 0, 0, 0, -1, 0, 1, 0, 5, 6, 7};
        for (int i = 0; i < 2; ++i) f->impl->render(test::request_for(f->frame, view), f->caller.views, nullptr);
        const rt::RrGuides g = exchange.latest();
        EXPECT_EQ(g.frame, c.serial);
        gpu::Resource normal, specular;
        f->impl->rt_guides(&normal, &specular);
        if (!c.traced) {
            EXPECT_FALSE(normal) << "no lighting, no guide images";
            EXPECT_FALSE(specular);
            continue;
        }
        EXPECT_EQ(f->impl->rr_active, c.option || c.requested);
        if (c.objects) {
            EXPECT_EQ(f->impl->rt_params.ray_reconstruction, c.option || c.requested)
                << "the lighting traces for the reconstruction exactly when it is wanted";
        }
        if (c.serial == 0) continue;
        ASSERT_TRUE(normal && specular) << "the lighting made its guide images";
        EXPECT_EQ(g.normal_roughness, normal);
        EXPECT_EQ(g.specular_albedo, specular);
        EXPECT_EQ(g.diffuse_albedo, f->impl->targets.rt_albedo);
        EXPECT_EQ(f->device.texture_desc(normal).format, gpu::Format::r16g16b16a16_float);
        EXPECT_EQ(f->device.texture_desc(specular).format, gpu::Format::r8g8b8a8_unorm);
        EXPECT_EQ(g.states, (std::array<gpu::ResourceStates, 3>{gpu::state::unordered_access,
                                                                 gpu::state::render_target,
                                                                 gpu::state::unordered_access}));
        EXPECT_EQ(g.world_to_view,
                  (std::array<float, 16>{1, 0, 0, 5, 0, 0, 1, 6, 0, -1, 0, 7, 0, 0, 0, 1}))
            << "the rows of the world-to-view transform, translation last";
        EXPECT_EQ(g.width, 64u);
        EXPECT_EQ(g.height, 48u);

        // Only the written argument changes.
        gpu::Resource untouched{77};
        f->impl->rt_guides(nullptr, &untouched);
        EXPECT_EQ(untouched, specular);
        f.reset();
        const rt::RrGuides gone = exchange.latest();
        EXPECT_FALSE(gone.normal_roughness || gone.diffuse_albedo || gone.specular_albedo)
            << "a renderer that goes withdraws its images";
        EXPECT_EQ(gone.frame, c.serial) << "and the serial shows the change";
    }
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kSlimeCard = 0x80100000u, kSlimeNode = 0x80400000u, kSlimeGrey = 0x00030001u;

// One slime standing at (0, -1, 6) in the view (the view is the world).
void slime_creature(rules::TestRam& t) {
    const std::uint32_t a = slime::creature_table::kBase;
    t.u32(slime::creature_table::kCount, 1);
    t.u32(a, slime::creature_table::kSlimeKind);
    t.u32(a + 0x04, kSlimeNode);
    t.f32(a + 0x2C, 0.0f);
    t.f32(a + 0x30, -1.0f);
    t.f32(a + 0x34, 6.0f);
    t.u32(a + 0x9C, 1);
    t.f32(a + 0x1E4, 10.0f);
}

// The slime card's draw constants (the draw marked as a slime card).
const DrawConstants* slime_card_draw(gpu::RecordingDevice& device) {
    for (std::uint32_t id = 1; id < 4096; ++id) {
        const gpu::Resource r{id};
        try {
            if (device.buffer_desc(r).name != "draw constants") continue;
        } catch (const std::exception&) {
            continue;
        }
        const auto* first = static_cast<const DrawConstants*>(device.map(r));
        if (first->rtpad2 & (1u << 21)) return first;
    }
    return nullptr;
}

// A living slime's card in a traced frame: after its draw (which the card
// step stretches over the slime's dome) the card is registered with the
// lighting as an instance of its own model-view rows, and its ghost keeps
// its world transform: a card that stays put counts still refreshes, one
// that moved starts again with the new transform. Without ray tracing
// nothing is registered.
TEST(LightingPlug, ASlimeCardIsRegisteredAfterItsDrawWithItsOwnRows) {
    struct Step {
        float move;                // added to the card's world x before the frame
        std::uint32_t still;       // the ghost's still refreshes after it
    };
    const Step steps[] = {{0, 0}, {0, 1}, {0, 2}, {0.5f, 0}, {0, 1}};
    for (const bool traced : {true, false}) {
        SCOPED_TRACE(traced ? "traced" : "without ray tracing");
        TracedFrame f(traced ? 2 : 0);
        SceneResources& r = *f.impl->resources;
        const auto grey = test::solid(4, 4, 0x808080FFu);
        r.adopt_texture(kSlimeGrey, r.prepare_texture(grey.data(), 4, 4, 0, true, "grey"), 0, -1, 0);
        r.adopt_mesh(kSlimeCard, test::square_mesh(1.5f, kSlimeGrey, -1, 9));
        f.frame.objects.push_back(test::object_at(kSlimeNode, kSlimeCard, 0, -0.5f, 6));
        f.frame.draw_order = {0};
        rules::TestRam ram;
        slime_creature(ram);
        float time = 3.0f;
        const std::uint64_t key = (std::uint64_t(kSlimeNode) << 32) | f.frame.objects[0].serial;
        for (const Step& s : steps) {
            scene::SceneObject& o = f.frame.objects[0];
            o.world[9] += s.move;
            o.view[9] += s.move;
            FrameRequest req = test::request_for(f.frame, test::plain_view());
            req.ram = ram.ram;
            req.values.time = time += 1.0f / 60;
            f.impl->render(req, f.caller.views, nullptr);
            const DrawConstants* cb = slime_card_draw(f.device);
            ASSERT_NE(cb, nullptr) << "the card became the slime's dome";
            if (!traced) {
                EXPECT_TRUE(f.impl->rt_ghosts.empty()) << "nothing registered";
                continue;
            }
            const rt::AccelStructures& accel = f.impl->rt_lighting->accel();
            ASSERT_EQ(accel.instance_count(), 1u);
            const auto* bytes = static_cast<const std::uint8_t*>(f.device.map(accel.instances()));
            const gpu::InstanceDesc d = gpu::unpack_instance(bytes);
            EXPECT_EQ(d.transform, rules::instance_rows(o.view)) << "the card's own rows, not the stretched ones";
            EXPECT_NE(cb->mv[0][0], d.transform[0]) << "the drawn card is widened over the dome";
            EXPECT_EQ(d.mask, 2u) << "a pre-lit card: not the light-mapped class";
            ASSERT_EQ(f.impl->rt_ghosts.count(key), 1u);
            const rt_glue::Ghost& g = f.impl->rt_ghosts.at(key);
            EXPECT_EQ(g.still_frames, s.still);
            EXPECT_EQ(g.transform, o.world);
            EXPECT_EQ(g.last_seen, f.impl->frame_counter);
        }
    }
}

}  // namespace
}  // namespace qel::scene_render

namespace qel::scene_render {
namespace {

// A draw that writes no depth is traced only with the translucent shadows
// on, then as a light-carrying instance (mask 8, which marks the frame as
// having translucent casters) and never as a ghost; an opaque draw is an
// ordinary instance of its lighting class.
TEST(LightingPlug, ADrawWithoutDepthCarriesLightOnlyWithTranslucentShadows) {
    struct Case {
        int translucent_shadows;
        std::vector<std::uint8_t> masks;  // of the frame's instances, in order
    };
    const Case cases[] = {{0, {2}}, {1, {8, 2}}};  // the small square is drawn first
    for (const Case& c : cases) {
        SCOPED_TRACE(c.translucent_shadows);
        TracedFrame f(2, {}, [&](RenderOptions& o) { o.translucent_shadows = c.translucent_shadows; });
        f.two_squares(false);
        f.frame.objects[1].flags |= 0x80u;  // the small square writes no depth
        f.render();
        const rt::AccelStructures& accel = f.impl->rt_lighting->accel();
        ASSERT_EQ(accel.instance_count(), c.masks.size());
        const auto* bytes = static_cast<const std::uint8_t*>(f.device.map(accel.instances()));
        for (std::size_t i = 0; i < c.masks.size(); ++i)
            EXPECT_EQ(gpu::unpack_instance(bytes + gpu::kInstanceBytes * i).mask, c.masks[i]) << i;
        EXPECT_EQ(accel.has_translucent(), c.translucent_shadows > 0);
        EXPECT_EQ(f.impl->rt_ghosts.size(), 1u) << "the light carrier keeps no ghost";
    }
}

}  // namespace
}  // namespace qel::scene_render
