// The atmosphere in a frame on the recording device: the living fog's
// froxel passes after the objects on a device that computes (the full-screen
// fog pass on one that does not), each wrapped in the scene depth's trip to
// its shader view and followed by the main pass's bindings; a frame without
// objects drops the fog's history; the sky's aerial perspective between the
// opaque and the translucent objects, once; a change of level resets the
// sky's measurements; the bloom's four draws; auto exposure in the bloom's
// place; nothing of it with the options off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_compute.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_shader.h"
#include "runtime/renderer/atmosphere/volume_constants.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/gore_state.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

std::vector<std::string> ops_of(const gpu::RecordingDevice& device) {
    std::vector<std::string> ops;
    for (const gpu::RecordedCall& c : device.executed()) ops.push_back(c.op);
    return ops;
}

std::size_t count(const std::vector<std::string>& ops, const char* op) {
    return std::size_t(std::count(ops.begin(), ops.end(), op));
}

// Index of the first barrier of `resource` from `before` to `after`, at or
// after `from`; the call count when there is none.
std::size_t barrier_at(const gpu::RecordingDevice& device, std::size_t from, gpu::Resource resource,
                       gpu::ResourceStates before, gpu::ResourceStates after) {
    const auto& calls = device.executed();
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].op == "barrier" && calls[i].args.size() >= 3 && calls[i].args[0] == resource.id &&
            calls[i].args[1] == before && calls[i].args[2] == after)
            return i;
    return calls.size();
}

std::size_t first_of(const std::vector<std::string>& ops, std::size_t from, const char* op) {
    for (std::size_t i = from; i < ops.size(); ++i)
        if (ops[i] == op) return i;
    return ops.size();
}

struct AtmoFrame {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);
    FrameRequest req;

    AtmoFrame(const RenderOptions& o, bool compute, const test::FakeEnvironment& env = {},
              TextureSupply* names = nullptr) {
        if (compute) device.offer_ray_tracing({});
        impl = names != nullptr ? std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup(), names)
                                : std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup());
    }
    ~AtmoFrame() { impl.reset(); }
    // The two squares; the near one translucent when asked.
    void squares(bool translucent_near = false) {
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl->resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
        r.adopt_mesh(0x80100100u, test::square_mesh(0.5f, test::kRedTexture, 255));
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -0.6f, 0, 5));
        frame.objects[0].model_04 = 4.0f;
        frame.objects[1].model_04 = 0.7f;
        if (translucent_near) frame.objects[1].deferred = 1;
        frame.draw_order = {0, 1};
    }
    // The guest's level word (realm in bits 8 and up, level below).
    void atmosphere_level(std::uint32_t word) { std::memcpy(ram.data() + 0x21CBE8, &word, 4); }
    // The frame's gore (when it has any) goes with the request, as the
    // scene driver hands it on.
    void render(std::uint32_t mode = 0x400B, const ViewState& view = test::plain_view(), float time = 0,
                const scene::SceneFrame* previous = nullptr) {
        req = test::request_for(frame, view);
        req.previous = previous;
        req.values.game_mode = mode;
        req.values.time = time;
        req.ram = scene::GuestRam{ram.data()};
        req.gore.state = frame.gore.full.get();
        req.gore.level = frame.gore.level;
        impl->render(req, caller.views, nullptr);
    }
};

RenderOptions fog_options(int level) {
    RenderOptions o = test::small_options();
    o.living_fog = level;
    o.chimney_smoke = 0;  // the effects' chimney smoke computes too
    return o;
}

TEST(AtmospherePlug, TheFroxelFogRunsAfterTheObjectsWithTheDepthReadable) {
    AtmoFrame f(fog_options(1), true);
    ASSERT_NE(f.impl->atmosphere_state, nullptr);
    ASSERT_NE(f.impl->atmosphere_state->fog_compute, nullptr) << "a device that computes gets the froxel fog";
    EXPECT_EQ(f.impl->atmosphere_state->fog_passes, nullptr);
    f.squares();
    f.render();
    const auto ops = ops_of(f.device);
    const std::size_t last_object = std::size_t(std::find(ops.rbegin(), ops.rend(), "draw_indexed").base() - ops.begin());
    const std::size_t dispatch = first_of(ops, 0, "dispatch");
    ASSERT_LT(dispatch, ops.size()) << "the fog computes";
    EXPECT_GT(dispatch, last_object) << "after the objects";
    const gpu::ResourceStates readable = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;
    const gpu::Resource depth = f.impl->targets.depth;
    const std::size_t in = barrier_at(f.device, last_object, depth, gpu::state::depth_write, readable);
    EXPECT_LT(in, dispatch) << "the depth is readable before the fog";
    std::size_t last_dispatch = dispatch;
    for (std::size_t i = dispatch; i < ops.size(); ++i)
        if (ops[i] == "dispatch") last_dispatch = i;
    const std::size_t apply = first_of(ops, last_dispatch, "draw");
    const std::size_t out = barrier_at(f.device, last_dispatch, depth, readable, gpu::state::depth_write);
    ASSERT_LT(apply, ops.size()) << "the fog is laid over the colour";
    EXPECT_LT(apply, out) << "the depth comes back after the apply";
    bool main_again = false;
    for (std::size_t i = out; i < ops.size() && i < out + 12; ++i)
        if (ops[i] == "set_render_targets" && f.device.executed()[i].text.find("depth") != std::string::npos)
            main_again = true;
    EXPECT_TRUE(main_again) << "the main pass is bound again";
    EXPECT_EQ(f.impl->atmosphere_state->fog_frames, 1u);
    EXPECT_EQ(f.device.state_of(depth), gpu::state::depth_write);
    // The next frame continues.
    f.render();
    EXPECT_EQ(f.impl->atmosphere_state->fog_frames, 2u);
}

// Names for texture set 3: a wall and a self-luminous torch.
struct FireNames final : TextureSupply {
    bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc&) override { return false; }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam&, std::uint32_t, scene::Image&, std::string&) override { return false; }
    bool load(const scene::GuestRam&, std::uint32_t, scene::Image&) override { return false; }
    std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t set) override {
        if (set != 3) return {};
        return {"WALL", "TORCH2"};
    }
};

// The fog's volume constants as the froxel passes were handed them in the
// last frame: the slot of the fog's upload ring that holds lights or, when
// none does, the first written one.
atmosphere::VolFrame fog_volume_constants(gpu::RecordingDevice& device) {
    atmosphere::VolFrame out;
    for (std::uint32_t id = 1; id < 4096; ++id) {
        const gpu::Resource r{id};
        try {
            if (device.buffer_desc(r).name != "fog upload") continue;
        } catch (const std::exception&) {
            continue;
        }
        const auto* base = static_cast<const std::uint8_t*>(device.map(r));
        for (std::uint64_t slot = 0; slot < 4; ++slot) {
            atmosphere::VolFrame v;
            std::memcpy(&v, base + slot * atmosphere::FogCompute::kSlotBytes, sizeof v);
            if (v.misc.x > 0) return v;
            if (v.screen.x != 0 && out.screen.x == 0) out = v;
        }
    }
    return out;
}

// The frame's dynamic lights reach the fog: a burning torch gives the fog a
// light at the torch whose reach covers the fog next to it and not the fog
// far from it; a frame without the torch hands the fog no light.
TEST(AtmospherePlug, ATorchLightsTheFogNearItAndNotFar) {
    constexpr std::uint32_t kWall = 0x00030000u, kFire = 0x00030001u;
    for (const bool torch : {true, false}) {
        SCOPED_TRACE(torch ? "a torch" : "no torch");
        FireNames names;
        AtmoFrame f(fog_options(1), true, {}, &names);
        SceneResources& r = *f.impl->resources;
        const auto flame = test::solid(4, 4, 0xFFA040FFu), grey = test::solid(4, 4, 0x808080FFu);
        r.adopt_texture(kFire, r.prepare_texture(flame.data(), 4, 4, 0, true, "fire"), 0, -1, 0);
        r.adopt_texture(kWall, r.prepare_texture(grey.data(), 4, 4, 0, true, "wall"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(6.0f, kWall, 255));
        r.adopt_mesh(0x80100100u, test::square_mesh(0.4f, kFire, 255));
        f.frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 30));
        f.frame.objects[0].model_04 = 6.0f;
        if (torch) {
            f.frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, 3, 0, 12));
            f.frame.objects[1].model_04 = 0.5f;
        }
        for (std::uint16_t i = 0; i < f.frame.objects.size(); ++i) f.frame.draw_order.push_back(i);
        f.render();
        ASSERT_EQ(f.impl->atmosphere_state->fog_frames, 1u);
        const atmosphere::VolFrame v = fog_volume_constants(f.device);
        const std::uint32_t lights = std::uint32_t(v.misc.x);
        if (!torch) {
            EXPECT_EQ(lights, 0u);
            continue;
        }
        ASSERT_GE(lights, 1u);
        const float torch_at[3] = {3, 0, 12};
        int lit = -1;
        float best = 1e30f;
        for (std::uint32_t i = 0; i < lights; ++i) {
            const atmosphere::V4& p = v.light_data[3 * i];
            const float d = std::hypot(p.x - torch_at[0], p.y - torch_at[1], p.z - torch_at[2]);
            if (d < best) best = d, lit = int(i);
        }
        ASSERT_GE(lit, 0);
        EXPECT_LT(best, 1.5f) << "a light at the torch";
        const atmosphere::V4& p = v.light_data[3 * lit];
        const float reach = p.w;
        const float near[3] = {torch_at[0] + 1.0f, 0.5f, torch_at[2]};
        const float far[3] = {torch_at[0] - 60.0f, 0.0f, torch_at[2] + 60.0f};
        EXPECT_LT(std::hypot(near[0] - p.x, near[1] - p.y, near[2] - p.z), reach) << "the fog beside the torch is lit";
        EXPECT_GT(std::hypot(far[0] - p.x, far[1] - p.y, far[2] - p.z), reach) << "the fog far away is not";
        const atmosphere::V4& colour = v.light_data[3 * lit + 2];
        EXPECT_GT(colour.x, colour.z) << "the torch's orange";
    }
}

// A death spray in the frame's gore makes blood mist in the living fog while
// the frame draws gore, and none with gore off.
TEST(AtmospherePlug, ADeathSprayMakesBloodMistOnlyWithGoreOn) {
    for (const int level : {1, 0}) {
        SCOPED_TRACE(level);
        AtmoFrame f(fog_options(1), true);
        f.squares();
        auto gore = std::make_shared<gore::GoreState>();
        gore::GoreBurst spray;
        spray.pos[0] = 0, spray.pos[1] = 0, spray.pos[2] = 12;
        spray.colour[0] = 0.6f;
        spray.radius = 1.5f;
        spray.birth = 2.02f;
        spray.duration = 0.4f;
        spray.kind = 8;  // a death spray of flesh
        gore->bursts.push_back(spray);
        f.frame.gore.full = gore;
        f.frame.gore.level = std::uint8_t(level);
        f.render(0x400B, test::plain_view(), 2.0f);
        const scene::SceneFrame previous = f.frame;
        f.render(0x400B, test::plain_view(), 2.05f, &previous);
        ASSERT_NE(f.impl->atmosphere_state->fog, nullptr);
        EXPECT_EQ(f.impl->atmosphere_state->fog->smoke().mist_puffs().empty(), level == 0);
    }
}

// A cache flush (a level change) forgets what the fog read of the meshes:
// the next level's mesh at the same guest address is read afresh, not the
// old one's triangles.
TEST(AtmospherePlug, ACacheFlushMakesTheFogReadTheMeshesAgain) {
    AtmoFrame f(fog_options(1), true);
    // Two squares as the geometry cache gives them, with their guest
    // addresses (the fog's cache key).
    const auto adopt = [&](float far_half) {
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *f.impl->resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        auto far = test::square_mesh(far_half, test::kRedTexture, 255);
        far->address = 0x80100000u;
        auto near = test::square_mesh(0.5f, test::kRedTexture, 255);
        near->address = 0x80100100u;
        r.adopt_mesh(0x80100000u, std::move(far));
        r.adopt_mesh(0x80100100u, std::move(near));
    };
    adopt(4.0f);
    f.frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
    f.frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -0.6f, 0, 5));
    f.frame.objects[0].model_04 = 4.0f;
    f.frame.objects[1].model_04 = 0.7f;
    f.frame.draw_order = {0, 1};
    f.render();
    AtmosphereState& a = *f.impl->atmosphere_state;
    ASSERT_NE(a.fog, nullptr);
    ASSERT_EQ(a.fog_inputs.cached_meshes(), 2u);
    ASSERT_EQ(a.fog->cached_meshes(), 2u);
    const auto far_x = [&] {
        for (const atmosphere::FogObject& o : a.fog_inputs.frame().objects)
            if (o.mesh != nullptr && (o.mesh_key & 0xFFFFFFFFu) == 0x80100000u) return std::fabs(o.mesh->positions[0]);
        return -1.0f;
    };
    EXPECT_FLOAT_EQ(far_x(), 4.0f);
    f.impl->flush_caches();
    EXPECT_EQ(a.fog_inputs.cached_meshes(), 0u);
    EXPECT_EQ(a.fog->cached_meshes(), 0u);
    // The next level puts a larger square at the same address.
    adopt(9.0f);
    f.render();
    EXPECT_FLOAT_EQ(far_x(), 9.0f) << "the new mesh, not the flushed one";
}

// The screen-space contact shadows draw inside the 3D window, and under
// adaptive sampling a scale below one half runs "high" as "low".
TEST(AtmospherePlug, ContactShadowsDrawInTheWindowAndDropToLowAtASmallSampleScale) {
    struct Case {
        const char* what;
        int adaptive;
        float scale;
        float level;  // the contact level the pass's constants carry
    } cases[] = {
        {"fixed sampling", 0, 0.4f, 2},
        {"adaptive, full scale", 1, 1.0f, 2},
        {"adaptive, scale 0.4", 1, 0.4f, 1},
    };
    for (const Case& c : cases) {
        RenderOptions o = test::small_options();
        o.contact_shadows = 2;
        o.adaptive_samples = c.adaptive;
        AtmoFrame f(o, false);
        ASSERT_NE(f.impl->screen_space, nullptr) << c.what;
        f.squares();
        f.impl->sample_scale = c.scale;
        ViewState view = test::plain_view();
        view.clip_left = 128;  // a quarter of the 512 units in
        view.clip_top = 288;   // a quarter of the 384 lines down
        f.render(0x400B, view);
        // The scissor set just before the contact pass's draw.
        const auto& calls = f.device.executed();
        std::string scissor;
        bool drawn = false;
        for (std::size_t i = 0; i + 1 < calls.size() && !drawn; ++i) {
            if (calls[i].op != "barrier" || calls[i].args.size() < 3 || calls[i].args[0] != f.impl->targets.depth.id ||
                calls[i].args[1] != gpu::state::depth_write)
                continue;
            for (std::size_t k = i + 1; k < calls.size(); ++k) {
                if (calls[k].op == "set_scissor") scissor = calls[k].text;
                if (calls[k].op == "draw") {
                    drawn = true;
                    break;
                }
            }
        }
        ASSERT_TRUE(drawn) << c.what;
        EXPECT_EQ(scissor, "set_scissor 16 12 64 48") << c.what << ": the 3D window of the 64 x 48 target";
        atmosphere::VolFrame vol;
        std::memcpy(&vol, f.impl->screen_space->passes().slot_bytes(0), sizeof vol);
        EXPECT_EQ(vol.contact.x, c.level) << c.what;
    }
}

// The contact pass's GPU time reaches the frame's statistics, two frames
// after it was recorded.
TEST(AtmospherePlug, TheContactShadowsTimeReachesTheStatistics) {
    RenderOptions o = test::small_options();
    o.contact_shadows = 1;
    AtmoFrame f(o, false);
    f.device.set_timestamp_step(1000);
    f.squares();
    f.render();
    EXPECT_EQ(f.impl->stats.volume_contact_ms, 0.0) << "nothing read back yet";
    for (int i = 0; i < 3; ++i) f.render();
    EXPECT_GT(f.impl->stats.volume_contact_ms, 0.0);
}

// The fog's content test sees the texture cache's record of a texture
// during a frame: decoded, with its mean colour; an unknown texture and a
// call outside a frame give nothing.
TEST(AtmospherePlug, TheFogsTextureContentComesFromTheTextureCache) {
    AtmoFrame f(fog_options(1), true);
    f.squares();
    f.render();
    AtmosphereState& a = *f.impl->atmosphere_state;
    ASSERT_NE(a.fog_names, nullptr);
    EXPECT_FALSE(a.fog_names->texture(test::kRedTexture).decoded) << "outside a frame";
    f.impl->request = &f.req;
    const atmosphere::FogTextureFacts red = a.fog_names->texture(test::kRedTexture);
    const atmosphere::FogTextureFacts unknown = a.fog_names->texture(0x00630007u);
    f.impl->request = nullptr;
    ASSERT_TRUE(red.decoded);
    EXPECT_NEAR(red.mean[0], 0xE0 / 255.0f, 0.02f);
    EXPECT_NEAR(red.mean[1], 0x20 / 255.0f, 0.02f);
    EXPECT_NEAR(red.mean[2], 0x10 / 255.0f, 0.02f);
    EXPECT_FALSE(unknown.decoded);
}

TEST(AtmospherePlug, TheFogRunsOnlyWhereItsRulesLetIt) {
    struct Case {
        const char* what;
        int level;
        bool objects;
        std::uint32_t mode;
        std::uint8_t exact;
        std::uint64_t frames, drops;
    } cases[] = {
        {"a level frame", 1, true, 0x400B, 0, 1, 0},
        {"the two-player level mode", 2, true, 0x400F, 0, 1, 0},
        {"living fog off", 0, true, 0x400B, 0, 0, 0},
        {"a mode without fog", 1, true, 0x4000, 0, 0, 0},
        {"a frame without objects drops the history", 1, false, 0x400B, 0, 0, 1},
        {"the exact mode", 1, true, 0x400B, 1, 0, 0},
    };
    for (const Case& c : cases) {
        RenderOptions o = fog_options(c.level);
        o.exact565 = c.exact;
        AtmoFrame f(o, true);
        if (c.objects) f.squares();
        f.render(c.mode);
        const auto ops = ops_of(f.device);
        const std::uint64_t frames = f.impl->atmosphere_state->fog_frames;
        EXPECT_EQ(frames, c.frames) << c.what;
        EXPECT_EQ(f.impl->atmosphere_state->fog_history_drops, c.drops) << c.what;
        if (c.frames == 0) {
            EXPECT_EQ(count(ops, "dispatch"), 0u) << c.what;
        }
    }
}

TEST(AtmospherePlug, ADeviceWithoutComputeDrawsTheFullScreenFog) {
    AtmoFrame f(fog_options(1), false);
    ASSERT_NE(f.impl->atmosphere_state->fog_passes, nullptr);
    EXPECT_EQ(f.impl->atmosphere_state->fog_compute, nullptr);
    f.squares();
    f.render();
    EXPECT_EQ(f.impl->atmosphere_state->fog_frames, 1u);
    EXPECT_EQ(count(ops_of(f.device), "dispatch"), 0u);
    EXPECT_EQ(f.device.state_of(f.impl->targets.depth), gpu::state::depth_write);
}

RenderOptions sky_options() {
    RenderOptions o = test::small_options();
    o.sky = 1;
    return o;
}

TEST(AtmospherePlug, TheAerialPerspectiveRunsOnceBetweenTheOpaqueAndTheTranslucentObjects) {
    AtmoFrame f(sky_options(), false);
    ASSERT_NE(f.impl->atmosphere_state->sky, nullptr) << "sky level 1 makes the pass";
    ASSERT_TRUE(f.impl->atmosphere_state->sky->ready());
    f.squares(true);
    f.render();
    ASSERT_TRUE(f.impl->atmosphere_state->sky_prepared);
    ASSERT_TRUE(f.impl->atmosphere_state->sky_applied);
    const auto ops = ops_of(f.device);
    // The draws of the objects are indexed; the sky draws full-screen
    // triangles between them, after a fresh copy of the colour.
    const std::size_t first_object = first_of(ops, 0, "draw_indexed");
    const std::size_t second_object = first_of(ops, first_object + 1, "draw_indexed");
    ASSERT_LT(second_object, ops.size());
    std::size_t sky_draws = 0, copies = 0;
    for (std::size_t i = first_object; i < second_object; ++i) {
        if (ops[i] == "draw" && f.device.executed()[i].args[0] == 3) ++sky_draws;
        if (ops[i] == "copy_texture_region") ++copies;
    }
    EXPECT_GE(sky_draws, 1u) << "the aerial draws";
    EXPECT_LE(sky_draws, 2u);
    EXPECT_GE(copies, 1u) << "over a fresh copy of the colour";
    EXPECT_EQ(f.device.state_of(f.impl->targets.depth), gpu::state::depth_write);
}

TEST(AtmospherePlug, OnADeviceThatComputesTheSkyMeasuresBeforeItsAerialDraws) {
    RenderOptions o = sky_options();
    o.chimney_smoke = 0;
    AtmoFrame f(o, true);
    ASSERT_NE(f.impl->atmosphere_state->sky_measure, nullptr);
    f.squares(true);
    f.render();
    const auto ops = ops_of(f.device);
    const std::size_t first_object = first_of(ops, 0, "draw_indexed");
    const std::size_t second_object = first_of(ops, first_object + 1, "draw_indexed");
    const std::size_t dispatch = first_of(ops, first_object, "dispatch");
    ASSERT_LT(dispatch, second_object) << "measured inside the aerial step";
    const std::size_t aerial = first_of(ops, dispatch, "draw");
    EXPECT_LT(aerial, second_object) << "then the aerial draws";
    const std::size_t copy = first_of(ops, second_object, "copy_buffer");
    EXPECT_LT(copy, ops.size()) << "the table goes to its read-back at the frame end";
    EXPECT_EQ(f.impl->atmosphere_state->sky_measure->measured(), 1u);
    EXPECT_FALSE(f.impl->atmosphere_state->sky_table_valid) << "nothing measured comes back yet";
}

// With the edge fade on (realm 2 at its first level) the void map is made
// between the measurement and the aerial draws: the scan, the row pass and
// the column pass, and the surface pass reads the map. A realm without the
// fade (12) makes no map and reads the pass's own near-void tiles.
TEST(AtmospherePlug, TheVoidMapRunsBetweenTheMeasurementAndTheAerialDrawsWhenTheEdgeFades) {
    RenderOptions o = sky_options();
    o.chimney_smoke = 0;
    struct Case {
        std::uint32_t realm;
        bool mapped;
    };
    for (const Case& c : {Case{2, true}, Case{12, false}}) {
        AtmoFrame f(o, true);
        ASSERT_NE(f.impl->atmosphere_state->sky_void, nullptr);
        std::memcpy(f.ram.data() + 0x21CE90, &c.realm, 4);
        f.squares(true);
        f.render(0x400F);
        const auto& a = *f.impl->atmosphere_state;
        ASSERT_EQ(a.sky_frame.realm, std::int32_t(c.realm));
        EXPECT_EQ(a.sky->prepared().constants.edge[0] > 0, c.mapped) << c.realm;
        std::vector<std::string> dispatches;
        std::size_t last_dispatch = 0, tiles_bound = 0, aerial = 0;
        const auto& calls = f.device.executed();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].op == "dispatch") dispatches.push_back(calls[i].text), last_dispatch = i;
            if (calls[i].op == "set_shader_resource" && calls[i].args[0] == atmosphere::sky_root::tiles &&
                calls[i].args[1] == a.sky_void->tiles().id)
                tiles_bound = i;
            if (calls[i].op == "draw" && calls[i].args[0] == 3 && aerial == 0 && i > last_dispatch) aerial = i;
        }
        if (c.mapped) {
            EXPECT_EQ(dispatches, (std::vector<std::string>{"dispatch CSSkyMeasure 1x1x1", "dispatch CSSkyVoidScan 1x1x1",
                                                            "dispatch CSSkyVoidDist 1x1x1",
                                                            "dispatch CSSkyVoidDist 1x1x1",
                                                            "dispatch CSSkyVoidMask 1x6x1"}));
            EXPECT_GT(tiles_bound, last_dispatch) << "the aerial pass reads this frame's map";
            EXPECT_LT(tiles_bound, aerial);
            EXPECT_EQ(a.sky_void->recorded(), 1u);
        } else {
            EXPECT_EQ(dispatches, (std::vector<std::string>{"dispatch CSSkyMeasure 1x1x1"}));
            EXPECT_EQ(tiles_bound, 0u);
            EXPECT_EQ(a.sky_void->recorded(), 0u);
        }
    }
}

// At the ultra level on a device that computes the clouds are marched at
// half resolution: not before the sky was seen (no measurement says so
// yet), then, once the table shows open sky, on every frame within the
// hold, between the measurement and the aerial draws, which read the
// resolved history. Without compute, or with QEL_SCENE_SKY_CLOUD_FULL, the
// aerial shaders march them themselves.
TEST(AtmospherePlug, UltraCloudsAreMarchedAtHalfResolutionOnceTheSkyIsSeen) {
    RenderOptions o = sky_options();
    o.sky = 2;
    o.chimney_smoke = 0;
    AtmoFrame f(o, true);
    AtmosphereState& a = *f.impl->atmosphere_state;
    ASSERT_NE(a.sky_clouds, nullptr);
    ASSERT_TRUE(a.sky->cloud_half());
    const std::uint32_t realm = 2;
    std::memcpy(f.ram.data() + 0x21CE90, &realm, 4);
    f.squares(true);
    const auto marches = [&] {
        std::size_t n = 0;
        for (const std::string& line : f.device.executed_lines("dispatch"))
            if (line.rfind("dispatch CSCloudMarch", 0) == 0) ++n;
        return n;
    };
    f.render(0x400F);
    EXPECT_EQ(marches(), 0u) << "the sky was not seen yet";
    // The measurement says the sky is in view.
    a.sky_table_valid = true;
    a.sky_table[16] = {0.5f, 0.2f, 1, 0};
    a.sky_table[18][0] = 0.3f;
    f.render(0x400F);
    EXPECT_EQ(marches(), 1u);
    EXPECT_EQ(a.sky_clouds->marched(), 1u);
    const auto tables = f.device.executed_lines("set_table");
    const std::string bound = "set_table " + std::to_string(atmosphere::sky_root::clouds) + " slot " +
                              std::to_string(a.sky_clouds->read_slot());
    EXPECT_NE(std::find(tables.begin(), tables.end(), bound), tables.end()) << "the aerial draws read the result";

    for (const bool compute : {false, true}) {
        test::FakeEnvironment env;
        if (compute) env.values["QEL_SCENE_SKY_CLOUD_FULL"] = "1";
        AtmoFrame full(o, compute, env);
        EXPECT_EQ(full.impl->atmosphere_state->sky_clouds, nullptr);
        ASSERT_NE(full.impl->atmosphere_state->sky, nullptr);
        EXPECT_FALSE(full.impl->atmosphere_state->sky->cloud_half());
    }
}

TEST(AtmospherePlug, TheSkyDebugLineShowsTheSharesAndTheBinsAsColours) {
    std::array<atmosphere::F4, 19> t{};
    t[0] = {1.0f, 0.5f, 0.0f, 1};
    t[15] = {2.0f, -1.0f, 0.2f, 1};  // clamped to 0..1
    t[16] = {0.25f, 0.125f, 1, 1};
    t[17] = {0, 0, 0, -12.25f};
    const std::string line = sky_read_back_line(1.5, t);
    EXPECT_EQ(line.rfind("sky: 1.500 ms, open 0.250 far 0.125 frames 1 void 1 y -12.2, table FF7F00 000000", 0), 0u)
        << line;
    EXPECT_NE(line.find(" FF0033\n"), std::string::npos) << line;
}

// The frame constants' fog table at a longer draw distance: kept in shape
// (stretched) at level 1 and, with the sky on, at the maximum; refitted to
// the saturating curve at the maximum without the sky; the frame's own at
// level 0.
TEST(AtmospherePlug, TheFogTableFollowsTheDrawDistanceAndTheSky) {
    struct Case {
        const char* what;
        int draw_distance, sky;
        bool no_maxfog, remapped, keep_shape;
    } cases[] = {
        {"the frame's table", 0, 0, false, false, false},
        {"level 1 stretched in shape", 1, 0, false, true, true},
        {"the maximum without a sky is refitted", 2, 0, true, true, false},
        {"the maximum turns the sky on, which keeps the shape", 2, 0, false, true, true},
    };
    std::array<std::uint8_t, 64> table;
    for (std::size_t i = 0; i < 64; ++i) table[i] = std::uint8_t(std::min<std::size_t>(4 * i, 255));
    for (const Case& c : cases) {
        RenderOptions o = test::small_options();
        o.draw_distance = c.draw_distance;
        o.sky = c.sky;
        test::FakeEnvironment env;
        if (c.no_maxfog) env.values["QEL_SCENE_SKY_NO_MAXFOG"] = "1";
        AtmoFrame f(o, false, env);
        EXPECT_EQ(f.impl->atmosphere_state->sky_level, c.draw_distance == 2 && !c.no_maxfog ? 1 : 0) << c.what;
        f.squares();
        f.req = test::request_for(f.frame, test::plain_view());
        f.req.values.game_mode = 0x400B;
        std::copy(table.begin(), table.end(), f.req.values.fog_table);
        f.impl->render(f.req, f.caller.views, nullptr);
        const std::array<float, 64> want = c.remapped ? atmosphere::remap_fog_table(table, c.draw_distance, c.keep_shape)
                                                      : std::array<float, 64>{};
        int differ = 0;
        for (std::size_t i = 0; i < 64; ++i) {
            const float got = FrameCB::packed(f.impl->frame_cb.fogt, i);
            const float expect = c.remapped ? want[i] : float(table[i]);
            EXPECT_FLOAT_EQ(got, expect) << c.what << " entry " << i;
            if (got != float(table[i])) ++differ;
        }
        EXPECT_EQ(differ > 0, c.remapped) << c.what;
    }
}

TEST(AtmospherePlug, ALevelChangeResetsTheSkysMeasurements) {
    AtmoFrame f(sky_options(), false);
    f.squares();
    f.render();
    f.render();
    EXPECT_EQ(f.impl->atmosphere_state->sky_scene_changes, 0u) << "the same level";
    f.atmosphere_level(0x0302);
    f.render();
    EXPECT_EQ(f.impl->atmosphere_state->sky_scene_changes, 1u) << "the level word changed";
    f.render(0x400F);
    EXPECT_EQ(f.impl->atmosphere_state->sky_scene_changes, 2u) << "the mode changed";
}

TEST(AtmospherePlug, TheSkyIsOffUnlessItsLevelAsks) {
    struct Case {
        const char* what;
        int sky;
        std::uint8_t exact;
        bool made;
    } cases[] = {
        {"level 1", 1, 0, true},
        {"level 2", 2, 0, true},
        {"off", 0, 0, false},
        {"the exact mode", 2, 1, false},
    };
    for (const Case& c : cases) {
        RenderOptions o = sky_options();
        o.sky = c.sky;
        o.exact565 = c.exact;
        AtmoFrame f(o, false);
        EXPECT_EQ(f.impl->atmosphere_state->sky != nullptr, c.made) << c.what;
        f.squares(true);
        f.render();
        EXPECT_EQ(f.impl->atmosphere_state->sky_applied, c.made) << c.what;
    }
}

TEST(AtmospherePlug, TheBloomDrawsFourPassesThroughTheGlowTargets) {
    RenderOptions o = test::small_options();
    o.materials = 1;
    AtmoFrame f(o, false);
    f.squares();
    f.render();
    EXPECT_EQ(f.impl->atmosphere_state->bloom_passes, 1u);
    const gpu::Resource a = f.impl->targets.bloom_a, b = f.impl->targets.bloom_b;
    ASSERT_TRUE(a && b);
    const std::size_t into_a = barrier_at(f.device, 0, a, gpu::state::pixel_shader_resource, gpu::state::render_target);
    const std::size_t into_b =
        barrier_at(f.device, into_a, b, gpu::state::pixel_shader_resource, gpu::state::render_target);
    const std::size_t into_a_again =
        barrier_at(f.device, into_b, a, gpu::state::pixel_shader_resource, gpu::state::render_target);
    const auto ops = ops_of(f.device);
    ASSERT_LT(into_a_again, ops.size()) << "down, across, down again";
    const std::size_t add = first_of(ops, into_a_again + 2, "draw");
    ASSERT_LT(add, ops.size()) << "the glow is added";
    EXPECT_EQ(f.device.state_of(a), gpu::state::pixel_shader_resource);
    EXPECT_EQ(f.device.state_of(b), gpu::state::pixel_shader_resource);

    RenderOptions plain = test::small_options();
    AtmoFrame g(plain, false);
    g.squares();
    g.render();
    EXPECT_EQ(g.impl->atmosphere_state->bloom_passes, 0u) << "no glow targets without the material model";
}

// A particle system of the game's multiply smoke (other colour x zero):
// three cards over the far square.
void smoke_cards(scene::SceneFrame& frame) {
    scene::ParticleSystem s;
    s.node = 0x80400000u;
    s.flags = 0x40000000u;
    s.first_particle = std::uint32_t(frame.particles.size());
    s.particle_count = 3;
    for (int k = 0; k < 3; ++k) {
        scene::Particle p;
        p.position[0] = 0.3f * float(k);
        p.position[2] = 20.0f;
        p.size = 2.0f;
        p.rgba[scene::kParticleRed] = 255, p.rgba[scene::kParticleGreen] = 128;
        p.rgba[scene::kParticleBlue] = 0, p.rgba[scene::kParticleAlpha] = 255;
        frame.particles.push_back(p);
    }
    frame.particle_systems.push_back(s);
}

TEST(AtmospherePlug, SmokeCardsRunOnTheArcadeGridAndComeBackAsARatio) {
    struct Case {
        const char* what;
        std::uint8_t grid;
        bool runs;
    } cases[] = {{"the arcade grid", 2, true}, {"ordinary blending", 0, false}};
    for (const Case& c : cases) {
        RenderOptions o = test::small_options();
        o.smoke_grid = c.grid;
        AtmoFrame f(o, false);
        EXPECT_EQ(f.impl->atmosphere_state->smoke != nullptr, c.runs) << c.what;
        f.squares();
        smoke_cards(f.frame);
        f.render();
        const SceneTargets& t = f.impl->targets;
        const auto ops = ops_of(f.device);
        // The grid's base copy, then the ratio drawn and applied.
        const std::size_t base = barrier_at(f.device, 0, t.arcade_base, gpu::state::pixel_shader_resource,
                                            gpu::state::copy_dest);
        const std::size_t ratio = barrier_at(f.device, base, t.arcade_ratio, gpu::state::pixel_shader_resource,
                                             gpu::state::render_target);
        if (!c.runs) {
            EXPECT_EQ(base, ops.size()) << c.what << ": no grid";
            continue;
        }
        ASSERT_LT(base, ops.size()) << c.what << ": the picture so far on the grid";
        ASSERT_LT(ratio, ops.size()) << c.what << ": the ratio";
        std::size_t cards = 0;
        for (std::size_t i = base; i < ratio; ++i)
            if (ops[i] == "draw" && f.device.executed()[i].args[0] != 3) ++cards;
        EXPECT_GE(cards, 1u) << c.what << ": the cards are drawn on the grid";
        EXPECT_EQ(f.impl->atmosphere_state->smoke->ended(), 1u) << c.what;
        EXPECT_FALSE(f.impl->atmosphere_state->smoke->open()) << c.what;
        EXPECT_EQ(f.device.state_of(t.depth), gpu::state::depth_write) << c.what;
        EXPECT_EQ(f.device.state_of(t.colour), gpu::state::render_target) << c.what;
        EXPECT_FALSE(bool(f.impl->submitter->forced_pipeline)) << c.what << ": the cards' pipeline is let go";
    }
}

RenderOptions exposure_options() {
    RenderOptions o = fog_options(0);
    o.materials = 1;  // the glow targets
    o.auto_exposure = 1;
    return o;
}

// After the scene the picture is copied, metered (one compute group on a
// device that computes, a pixel pass elsewhere), its glow built in the glow
// targets and the scene colour toned; the bloom does not run then, and the
// main pass is bound again.
TEST(AtmospherePlug, AutoExposureMetersAndTonesThePictureInPlaceOfTheBloom) {
    for (const bool compute : {true, false}) {
        const char* what = compute ? "a device that computes" : "a device without compute";
        AtmoFrame f(exposure_options(), compute);
        ASSERT_NE(f.impl->atmosphere_state->exposure, nullptr) << what;
        f.squares();
        f.render();
        EXPECT_EQ(f.impl->atmosphere_state->exposure_runs, 1u) << what;
        EXPECT_EQ(f.impl->atmosphere_state->bloom_passes, 0u) << what << ": the exposure brings its own glow";
        const auto ops = ops_of(f.device);
        const auto& calls = f.device.executed();
        const std::size_t last_object =
            std::size_t(std::find(ops.rbegin(), ops.rend(), "draw_indexed").base() - ops.begin());
        const std::size_t copy = first_of(ops, last_object, "copy_texture_region");
        ASSERT_LT(copy, ops.size()) << what << ": a fresh copy of the picture";
        EXPECT_EQ(count(ops, "dispatch"), compute ? 1u : 0u) << what << ": the meter";
        if (compute) {
            EXPECT_GT(first_of(ops, 0, "dispatch"), copy) << what;
        }
        const gpu::Resource a = f.impl->targets.bloom_a, b = f.impl->targets.bloom_b;
        const std::size_t bright =
            barrier_at(f.device, copy, a, gpu::state::pixel_shader_resource, gpu::state::render_target);
        const std::size_t across =
            barrier_at(f.device, bright, b, gpu::state::pixel_shader_resource, gpu::state::render_target);
        ASSERT_LT(across, ops.size()) << what << ": the bright pass, then the blur";
        // The tone pass: a full-screen draw into the scene colour (target 0
        // of the renderer's heap) inside the 3D window.
        std::size_t tone = ops.size();
        for (std::size_t i = across; i < ops.size(); ++i)
            if (ops[i] == "set_render_target" && calls[i].args[0] == f.impl->rtv.id && calls[i].args[1] == 0) {
                tone = first_of(ops, i, "draw");
                break;
            }
        ASSERT_LT(tone, ops.size()) << what << ": the scene colour is toned";
        EXPECT_EQ(calls[tone].args[0], 3u) << what;
        bool main_again = false;
        for (std::size_t i = tone; i < ops.size() && i < tone + 12; ++i)
            if (ops[i] == "set_render_targets" && calls[i].text.find("depth") != std::string::npos) main_again = true;
        EXPECT_TRUE(main_again) << what << ": the main pass is bound again";
        EXPECT_EQ(f.device.state_of(a), gpu::state::pixel_shader_resource) << what;
        EXPECT_EQ(f.device.state_of(b), gpu::state::pixel_shader_resource) << what;
        // A second frame meters again with the other slot.
        f.render();
        EXPECT_EQ(f.impl->atmosphere_state->exposure_runs, 2u) << what;
    }
}

TEST(AtmospherePlug, AutoExposureIsMadeOnlyWhenItsSwitchAsks) {
    struct Case {
        const char* what;
        int option;
        const char* variable;
        std::uint8_t exact, effects;
        bool made;
    } cases[] = {
        {"the option on", 1, nullptr, 0, 1, true},
        {"the option off over the variable", 0, "on", 0, 1, false},
        {"the variable on", -1, "on", 0, 1, true},
        {"the variable 1", -1, "1", 0, 1, true},
        {"the variable's words in either case", -1, "On", 0, 1, true},
        {"the variable off", -1, "off", 0, 1, false},
        {"neither", -1, nullptr, 0, 1, false},
        {"the exact mode", 1, nullptr, 1, 1, false},
        {"the enhancements off", 1, nullptr, 0, 0, false},
    };
    for (const Case& c : cases) {
        RenderOptions o = exposure_options();
        o.auto_exposure = c.option;
        o.exact565 = c.exact;
        o.effects = c.effects;
        test::FakeEnvironment env;
        if (c.variable != nullptr) env.values["QEL_SCENE_AUTO_EXPOSURE"] = c.variable;
        AtmoFrame f(o, false, env);
        const bool made = f.impl->atmosphere_state && f.impl->atmosphere_state->exposure;
        EXPECT_EQ(made, c.made) << c.what;
        f.squares();
        f.render();
        if (f.impl->atmosphere_state) {
            EXPECT_EQ(f.impl->atmosphere_state->exposure_runs, c.made ? 1u : 0u) << c.what;
        }
    }
}

// A frame without scene geometry is not metered (the bloom's turn) and the
// next metered frame adopts its exposure at once; a camera that jumps more
// than 12 units between metered frames is a cut too, one that stays is not.
TEST(AtmospherePlug, AutoExposureAdoptsAfterAnEmptyFrameAndAtACut) {
    AtmoFrame f(exposure_options(), false);
    f.render();
    AtmosphereState& a = *f.impl->atmosphere_state;
    EXPECT_EQ(a.exposure_runs, 0u) << "nothing drawn, nothing metered";
    EXPECT_TRUE(a.exposure_frames->adopt_pending());
    EXPECT_EQ(a.bloom_passes, 1u) << "the bloom runs when the exposure did not";
    f.squares();
    f.render();
    EXPECT_EQ(a.exposure_runs, 1u);
    EXPECT_FALSE(a.exposure_frames->adopt_pending());
    EXPECT_EQ(a.exposure_frames->cuts(), 1u) << "adopted after the empty frame";
    f.render();
    EXPECT_EQ(a.exposure_frames->cuts(), 1u) << "the same camera follows smoothly";
    ViewState moved = test::plain_view();
    moved.camera[9] += 13.0f;
    f.render(0x400B, moved);
    EXPECT_EQ(a.exposure_frames->cuts(), 2u) << "a jump of 13 units is a cut";
    moved.camera[9] += 5.0f;
    f.render(0x400B, moved);
    EXPECT_EQ(a.exposure_frames->cuts(), 2u) << "a step of 5 is not";
}

// On the sky decks (realm 11, levels 2 and 3) with the void below measured,
// the sky replaces the one translucent ring of the cloud bowl: mesh kind 12,
// flag bits 0x800 and 0x1000, wider than 300 times the drop to the void.
TEST(AtmospherePlug, TheSkyReplacesTheCloudBowlRingOnTheDecks) {
    AtmoFrame f(sky_options(), false);
    f.squares(true);
    const std::uint32_t realm = 11;
    std::memcpy(f.ram.data() + 0x21CE90, &realm, 4);
    f.atmosphere_level(0x0B02);
    AtmosphereState& a = *f.impl->atmosphere_state;
    a.sky_table_valid = true;
    a.sky_table[16][3] = 1.0f;    // the void below is measured ...
    a.sky_table[17][3] = -50.0f;  // ... 50 under the floor
    f.render(0x400F);
    ASSERT_TRUE(a.sky_prepared);
    ASSERT_TRUE(a.sky->prepared().deck_mode) << "the world below replaces the cloud-sea cards";
    const auto ring_mesh = test::square_mesh(8000.0f, test::kRedTexture, 255);  // 16000 across > 300 x 50
    const auto small_mesh = test::square_mesh(4000.0f, test::kRedTexture, 255);
    scene::SceneObject ring = test::object_at(0x80200400u, 0x80100400u, 0, 0, 40);
    ring.deferred = 1;
    ring.flags = 0x1800;
    f.impl->request = &f.req;
    struct Case {
        const char* what;
        int kind;
        std::uint32_t flags;
        std::uint8_t translucent;
        bool wide;
        bool skipped;
    } cases[] = {
        {"the ring", 12, 0x1800, 1, true, true},
        {"another mesh kind", 0, 0x1800, 1, true, false},
        {"one flag bit missing", 12, 0x0800, 1, true, false},
        {"an opaque object", 12, 0x1800, 0, true, false},
        {"too narrow for the drop", 12, 0x1800, 1, false, false},
    };
    for (const Case& c : cases) {
        scene::SceneObject o = ring;
        o.flags = c.flags;
        o.deferred = c.translucent;
        EXPECT_EQ(f.impl->sky_skips_object(o, c.wide ? *ring_mesh : *small_mesh, c.kind), c.skipped) << c.what;
    }
    scene::Mesh empty;
    EXPECT_FALSE(f.impl->sky_skips_object(ring, empty, 12)) << "a mesh without vertices";
    f.impl->request = nullptr;
    EXPECT_FALSE(f.impl->sky_skips_object(ring, *ring_mesh, 12)) << "outside a frame";

    // Another level of the realm has no decks (the void measured again
    // after the change of level).
    f.atmosphere_level(0x0B01);
    f.render(0x400F);
    a.sky_table_valid = true;
    f.render(0x400F);
    ASSERT_TRUE(a.sky_frame.void_known);
    f.impl->request = &f.req;
    EXPECT_FALSE(f.impl->sky_skips_object(ring, *ring_mesh, 12)) << "level 1";
    f.impl->request = nullptr;
}

// Where the sky runs the scene shader samples far art through the backdrop
// function, and each frame writes the band it fades in over (3 to 5 times
// the focus depth) into the frame constants; upsampling switched off, the
// sky off or the exact mode leave the shader and the band alone.
TEST(AtmospherePlug, TheSkyBackdropBandFollowsTheFocusWhereTheSamplingIsSpliced) {
    struct Case {
        const char* what;
        int sky;
        bool no_upscale;
        std::uint8_t exact;
        bool spliced;
    } cases[] = {
        {"sky level 1", 1, false, 0, true},
        {"sky level 2", 2, false, 0, true},
        {"upsampling off", 1, true, 0, false},
        {"no sky", 0, false, 0, false},
        {"the exact mode", 1, false, 1, false},
    };
    for (const Case& c : cases) {
        RenderOptions o = sky_options();
        o.sky = c.sky;
        o.exact565 = c.exact;
        test::FakeEnvironment env;
        if (c.no_upscale) env.values["QEL_SCENE_SKY_NO_UPSCALE"] = "1";
        AtmoFrame f(o, false, env);
        ASSERT_NE(f.impl->atmosphere_state, nullptr) << c.what;
        EXPECT_EQ(f.impl->atmosphere_state->sky_backdrop, c.spliced) << c.what;
        f.squares();
        f.render();
        const float focus = f.impl->atmosphere_state->sky_frame.focus_depth;
        if (c.spliced) {
            EXPECT_GT(focus, 4.0f) << c.what;
            EXPECT_FLOAT_EQ(f.impl->frame_cb.bloom[1], 3.0f * focus) << c.what;
            EXPECT_FLOAT_EQ(f.impl->frame_cb.bloom[2], 5.0f * focus) << c.what;
        } else {
            EXPECT_EQ(f.impl->frame_cb.bloom[1], 0.0f) << c.what;
            EXPECT_EQ(f.impl->frame_cb.bloom[2], 0.0f) << c.what;
        }
    }
}

// In the replay mode each smoke draw is accumulated at full resolution (the
// accumulation cleared and drawn with the scene depth bound) and replayed
// onto the scene colour by one full-screen draw; the accumulation ends as a
// render target again and the main pass is bound after.
TEST(AtmospherePlug, ReplayModeSmokeIsAccumulatedThenReplayedOntoTheScene) {
    for (const bool multisampled : {false, true}) {
        const char* what = multisampled ? "four samples" : "one sample";
        RenderOptions o = test::small_options();
        o.smoke_grid = 1;
        if (multisampled) o.samples = 4;
        AtmoFrame f(o, false);
        ASSERT_NE(f.impl->atmosphere_state->smoke, nullptr) << what;
        ASSERT_EQ(f.impl->samples, multisampled ? 4u : 1u) << what;
        f.squares();
        smoke_cards(f.frame);
        f.render();
        EXPECT_EQ(f.impl->atmosphere_state->smoke_resolves, 1u) << what << ": one smoke draw, one replay";
        const SceneTargets& t = f.impl->targets;
        const auto ops = ops_of(f.device);
        const auto& calls = f.device.executed();
        std::size_t clear = ops.size();
        for (std::size_t i = 0; i < ops.size(); ++i)
            if (ops[i] == "clear_render_target" && calls[i].args.size() >= 2 && calls[i].args[0] == f.impl->rtv.id &&
                calls[i].args[1] == 2)
                clear = i;
        ASSERT_LT(clear, ops.size()) << what << ": the accumulation is cleared";
        const std::size_t cards = first_of(ops, clear, "draw");
        ASSERT_LT(cards, ops.size()) << what;
        EXPECT_NE(calls[cards].args[0], 3u) << what << ": the cards are accumulated";
        const gpu::Resource read = multisampled ? t.accumulation_resolve : t.accumulation;
        const std::size_t readable = multisampled
                                         ? barrier_at(f.device, cards, t.accumulation_resolve,
                                                      gpu::state::resolve_dest, gpu::state::pixel_shader_resource)
                                         : barrier_at(f.device, cards, read, gpu::state::render_target,
                                                      gpu::state::pixel_shader_resource);
        ASSERT_LT(readable, ops.size()) << what << ": the accumulation is read";
        const std::size_t replay = first_of(ops, readable, "draw");
        ASSERT_LT(replay, ops.size()) << what;
        EXPECT_EQ(calls[replay].args[0], 3u) << what << ": one full-screen replay";
        EXPECT_EQ(f.device.state_of(t.accumulation), gpu::state::render_target) << what;
        EXPECT_EQ(f.device.state_of(t.colour), gpu::state::render_target) << what;
        EXPECT_FALSE(bool(f.impl->submitter->forced_pipeline)) << what;
        bool main_again = false;
        for (std::size_t i = replay; i < ops.size() && i < replay + 12; ++i)
            if (ops[i] == "set_render_targets" && calls[i].text.find("depth") != std::string::npos) main_again = true;
        EXPECT_TRUE(main_again) << what << ": the main pass is bound again";
    }
}

}  // namespace
}  // namespace qel::scene_render
