// The particle layer on the recording device: the pool size by the
// renderer's own GPU effects, the level and QEL_SPFX_POOL; a missing atlas;
// the kind table as uploaded; the compute and draw sequence of a frame with
// new particles (the pool cleared once at the first recording), the
// constant block's counts, a frame whose groups no longer fit in the ring,
// the quiet frame that records nothing once every particle is gone, and
// the reactive-mask draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/core/upload_ring.h"
#include "runtime/renderer/effects/special_fx/layers/particles/kind_table.h"
#include "runtime/renderer/effects/special_fx/layers/particles/particle_layer.h"

namespace qel::spfx {
namespace {

// Drives ParticleLayer through init, prepare, record, mask and resolve on a RecordingDevice, then
// judges the executed operations and the uploaded bytes. The atlas is handed over with set_picture
// before init, so most tests need no asset file. prepare works out the frame's counts and
// constants, and record uploads them and issues the compute and draw work, so the order within a
// frame is fixed. Rig keeps the device, layer, heaps and upload ring together, and Uploads
// remembers the pointers the layer was given so that a test can copy the contents back.
Image white_atlas() { return Image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 255)}; }

TEST(ParticleLayer, PoolSizeFollowsTheGpuEffectsTheLevelAndTheSwitch) {
    struct Case {
        bool gpu_fx, high;
        int env_pool;
        std::uint32_t pool, cap;
    };
    // Pool and cap are separate results. A requested 300 lowers both, whereas 30000 enlarges the
    // pool but leaves the cap at 8192, the smaller of the request and the level's cap.
    const Case cases[] = {
        {false, false, 0, 4096, 4096},     // own pool
        {false, true, 0, 4096, 4096},      // the level does not grow the own pool
        {true, false, 0, 8192, 8192},      // the standard caps
        {true, true, 0, 24576, 24576},     // the high caps
        {false, false, 100, 4096, 4096},   // below 256: ignored
        {false, false, 300, 300, 300},     // used
        {true, false, 30000, 30000, 8192}, // the cap stays at the level's
    };
    gpu::RecordingDevice device;
    // Compute has to be offered before init; without it the simulation pipeline cannot be made and
    // init throws, as a later test shows.
    device.offer_ray_tracing({});
    for (const Case& c : cases) {
        // A new layer for each case, since the environment and the picture have to be set before
        // init picks the sizes.
        ParticleLayer layer;
        LayerEnv env;
        env.pool = c.env_pool;
        layer.set_env(env);
        layer.set_picture(white_atlas());
        SpfxInitContext ic;
        ic.device = &device;
        ic.gpu_fx = c.gpu_fx;
        ic.high = c.high;
        ASSERT_TRUE(layer.init(ic));
        EXPECT_EQ(layer.pool_size(), c.pool) << c.env_pool << " " << c.gpu_fx << " " << c.high;
        EXPECT_EQ(layer.pool_cap(), c.cap) << c.env_pool << " " << c.gpu_fx << " " << c.high;
        // The buffer follows the pool, not the cap: the last case must hold 30000 particles
        // although its cap is 8192.
        EXPECT_EQ(device.buffer_desc(layer.pool_buffer()).size, std::uint64_t{c.pool} * sizeof(Particle));
    }
}

TEST(ParticleLayer, FourSamplesBuildTheMultisampledShadersAndTheLogSaysWhatWasMade) {
    gpu::RecordingDevice device;
    device.offer_ray_tracing({});
    ParticleLayer layer;
    LayerEnv env;
    env.log_level = 1;
    env.test_dt = 0.02f;
    layer.set_env(env);
    layer.set_picture(white_atlas());
    SpfxInitContext ic;
    ic.device = &device;
    ic.samples = 4;
    ic.gpu_fx = true;
    // Capturing starts before init and ends after the 60th prepare, so one string holds both the
    // start-up line and the periodic report.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(layer.init(ic));
    // Frames without a step advance by the test step; the 60th frame reports.
    auto frame = std::make_unique<SpfxFrame>();
    frame->unit = 1.0f;
    SpfxView view;
    view.height = 64;
    // prepare alone advances the clock and the report counter; nothing has to be recorded for
    // this.
    for (int i = 0; i < 60; ++i) layer.prepare(*frame, view);
    const std::string err = testing::internal::GetCapturedStderr();
    // The picture is 16 * 16 * 4 = 1024 bytes, which prints as 0.0 MB.
    EXPECT_NE(err.find("special_fx particles: pool 8192 (cap 8192, gpu_fx caps), atlas 16 px (0.0 MB)\n"),
              std::string::npos)
        << err;
    // The match stops after "cpu " because the measured time that follows differs from run to run.
    EXPECT_NE(err.find("spfx particles: live ~0 / 8192, spawned 0 in 60 frames, groups 0, cpu "), std::string::npos)
        << err;
    // 60 steps of 0.02 make 1.2 seconds. The tolerance allows for the rounding that builds up over
    // repeated float additions.
    EXPECT_NEAR(layer.emission().time(), 60 * 0.02f, 1e-4);
    EXPECT_FLOAT_EQ(layer.constants().tm[3], 0.02f);
}

TEST(ParticleLayer, AMissingAtlasDropsTheLayerAndLeavesNothingBehind) {
    gpu::RecordingDevice device;
    // The baseline for the leak check: whatever init creates before it gives up must be released
    // again.
    const std::size_t before = device.live_objects();
    ::setenv("QEL_SPFX_ASSETS", "/nonexistent-spfx-assets", 1);
    ParticleLayer layer;
    SpfxInitContext ic;
    ic.device = &device;
    testing::internal::CaptureStderr();
    // The result is kept rather than asserted at once, so that the capture is ended and the
    // environment variable removed before the test can leave early.
    const bool ok = layer.init(ic);
    const std::string err = testing::internal::GetCapturedStderr();
    // Searched while the variable is still set, so the lookup sees the same environment as init
    // did. If a file turns up by another route, the missing case cannot be produced and the test
    // is skipped.
    const bool found = !find_asset("particles.png").empty();
    ::unsetenv("QEL_SPFX_ASSETS");
    if (found) GTEST_SKIP() << "a particles.png lies where the layer looks";
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("special_fx particles: assets/fx/particles.png not found"), std::string::npos) << err;
    EXPECT_EQ(device.live_objects(), before);
}

TEST(ParticleLayer, ADeviceWithoutComputeThrowsAndLeavesNothingBehind) {
    // Compute is deliberately not offered on this device.
    gpu::RecordingDevice device;
    const std::size_t before = device.live_objects();
    ParticleLayer layer;
    layer.set_picture(white_atlas());
    SpfxInitContext ic;
    ic.device = &device;
    // A hand-written try block lets the message be checked as well as the throw. ADD_FAILURE does
    // not end the test, so the object count below is still compared if init returns normally.
    try {
        (void)layer.init(ic);
        ADD_FAILURE() << "init went on without compute";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("special fx: particle sim pipeline failed"), std::string::npos) << e.what();
    }
    EXPECT_EQ(device.live_objects(), before);
}

TEST(ParticleLayer, TheKindTableHoldsEveryKindAndRect) {
    const KindCB cb = kind_cb();
    // Spot checks across the table: ember, arc, ring, flame_burst.
    EXPECT_FLOAT_EQ(cb.kinds[0].mot[2], 1.4f);
    // m[0] is the kind's first rect and m[1] its number of rects, which is how the range check
    // below uses them; m[2] holds the flags.
    EXPECT_EQ(cb.kinds[0].m[0], 35u);
    EXPECT_EQ(cb.kinds[0].m[2], kind_flag::add | kind_flag::vel);
    EXPECT_EQ(cb.kinds[18].m[1], 6u);
    EXPECT_EQ(cb.kinds[18].m[2], kind_flag::add | kind_flag::axis | kind_flag::flicker);
    EXPECT_EQ(cb.kinds[22].m[2], kind_flag::add | kind_flag::ring);
    EXPECT_FLOAT_EQ(cb.kinds[22].shp[0], 0.25f);
    EXPECT_EQ(cb.kinds[25].m[0], 41u);
    EXPECT_EQ(cb.kinds[3].m[3], 2u);   // smoke: second colour by luminance
    EXPECT_EQ(cb.kinds[24].m[3], 3u);  // fog
    // Every kind's rects lie inside the 86, and the rest of the table is zero.
    for (std::uint32_t k = 0; k < kKindCount; ++k) {
        EXPECT_GE(cb.kinds[k].m[1], 1u) << k;
        // First plus count is one past the last rect, so equality with kRectCount is still in
        // range.
        EXPECT_LE(cb.kinds[k].m[0] + cb.kinds[k].m[1], kRectCount) << k;
    }
    for (std::uint32_t k = kKindCount; k < 32; ++k) EXPECT_EQ(cb.kinds[k].m[1], 0u);
    struct Rect {
        std::uint32_t i;
        float x0, y0, x1, y1;
    };
    // Rects 0 to 34 follow a grid of 1/8 cells, eight to a row: 34 = 4 * 8 + 2 gives x 0.25 and y
    // 0.5. From 35 on the cells are 1/16 wide and start to the right of rect 34. Rect 44 ends that
    // row at x 1, and 45 starts again at y 0.625, below the large cells. Index 86 is one past the
    // last rect and must be zero.
    for (const Rect r : {Rect{0, 0, 0, 0.125f, 0.125f}, Rect{9, 0.125f, 0.125f, 0.25f, 0.25f},
                         Rect{34, 0.25f, 0.5f, 0.375f, 0.625f}, Rect{35, 0.375f, 0.5f, 0.4375f, 0.5625f},
                         Rect{44, 0.9375f, 0.5f, 1.0f, 0.5625f}, Rect{45, 0, 0.625f, 0.0625f, 0.6875f},
                         Rect{61, 0, 0.6875f, 0.0625f, 0.75f}, Rect{85, 0.5f, 0.75f, 0.5625f, 0.8125f},
                         Rect{86, 0, 0, 0, 0}}) {
        EXPECT_FLOAT_EQ(cb.rects[r.i][0], r.x0) << r.i;
        EXPECT_FLOAT_EQ(cb.rects[r.i][1], r.y0) << r.i;
        EXPECT_FLOAT_EQ(cb.rects[r.i][2], r.x1) << r.i;
        EXPECT_FLOAT_EQ(cb.rects[r.i][3], r.y1) << r.i;
    }
}

// The ring as the renderer offers it, keeping what each request returned.
struct Uploads {
    UploadRing* ring = nullptr;
    std::vector<void*> given;
    // A static function with a user pointer, as the record context takes a callback and its user
    // data separately. Refused requests are stored too, as null, so positions in `given` match the
    // order of the layer's requests.
    static void* call(void* user, std::uint64_t bytes, BufferSpan* where) {
        auto& u = *static_cast<Uploads*>(user);
        void* p = u.ring->allocate(bytes, where);
        u.given.push_back(p);
        return p;
    }
};

// The member order matters: the device comes first, so it is built before and destroyed after the
// layer, ring and list that use it. `uploads` points at this object's own ring, so a copied or
// moved Rig would still refer to the old one.
struct Rig {
    gpu::RecordingDevice device;
    ParticleLayer layer;
    std::unique_ptr<SpfxFrame> frame = std::make_unique<SpfxFrame>();
    SpfxView view;
    UploadRing ring{device};
    Uploads uploads{&ring, {}};
    gpu::DescriptorHeap heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16248);
    gpu::DescriptorHeap rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 2);
    gpu::Resource frame_cb = device.create_buffer({4096, gpu::HeapType::upload, gpu::state::generic_read, "frame"});
    std::unique_ptr<gpu::CommandList> list = device.create_command_list();

    Rig() {
        device.offer_ray_tracing({});
        layer.set_picture(white_atlas());
        SpfxInitContext ic;
        ic.device = &device;
        EXPECT_TRUE(layer.init(ic));
        // Slot 4 is the one context() names as depth_srv, and render targets 0 and 1 are the
        // colour and mask targets that run() binds. These numbers have to change together.
        device.write_descriptor(heap, 4, device.create_texture({64, 64, gpu::Format::r32_float, false,
                                                                gpu::state::pixel_shader_resource, "depth"}));
        device.write_descriptor(rtv, 0, device.create_texture({64, 64, gpu::Format::r8g8b8a8_unorm, true,
                                                               gpu::state::render_target, "colour"}));
        device.write_descriptor(rtv, 1, device.create_texture({64, 64, gpu::Format::r8_unorm, true,
                                                               gpu::state::render_target, "mask"}));
        frame->dt = 1.0f / 60.0f;
        frame->unit = 1.0f;
        view.width = 64, view.height = 64;
        view.ref_w = view.ref_h = 64;
        view.proj_x = view.proj_y = 64;
        view.near = 1.0f;
    }
    // Appends an emitter that stays in the frame, so later prepare calls see it again. A second
    // call would add another emitter with the same id.
    void fire() {
        SpfxEmitter& e = frame->emitters[frame->count++];
        e = SpfxEmitter{};
        e.id = 9;
        e.weight = 4;
        e.element = std::uint8_t(Element::fire);
        e.intensity = 1.0f;
        e.pixels = 1e6f;
        e.radius = 1.0f;
        e.pos[2] = 10.0f;
    }
    // The context borrows pointers into the Rig and is valid while the Rig lives. No mask target
    // is set here; run() adds it for the mask stage.
    SpfxRecordContext context(std::uint32_t stage) {
        SpfxRecordContext c;
        c.list = list.get();
        c.device = &device;
        c.stage = stage;
        c.target = {rtv, 0};
        c.heap = heap;
        c.depth_srv = 4;
        c.frame_cb = {frame_cb, 0};
        c.user = &uploads;
        c.upload = Uploads::call;
        c.layer = 1;
        c.view = &view;
        return c;
    }
    // Records one stage on a fresh list and returns the ops it executed.
    std::vector<std::string> run(std::uint32_t stage, bool with_mask = false, bool fresh_ring = true) {
        // With fresh_ring false the ring is left as the caller filled it, which is how a test
        // makes uploads fail. The caller then has to begin the ring and clear `given` itself.
        if (fresh_ring) {
            ring.begin(0);
            uploads.given.clear();
        }
        // The device's log grows across runs, so the current end is noted and only later entries
        // are returned.
        const std::size_t from = device.executed().size();
        list->set_render_target(rtv, 0);
        list->set_viewport({0, 0, 64, 64});
        list->set_scissor({0, 0, 64, 64});
        layer.record(context(stage));
        // The mask goes on the same list after the effects stage, with its own target bound first,
        // so one execution covers both.
        if (with_mask) {
            SpfxRecordContext m = context(stage::mask);
            m.mask_target = {rtv, 1};
            list->set_render_target(rtv, 1);
            layer.mask(m);
        }
        // The operations appear in the executed log after execute, and the reset makes the list
        // ready for the next run.
        list->close();
        device.execute(*list);
        list->reset();
        std::vector<std::string> ops;
        for (std::size_t i = from; i < device.executed().size(); ++i) ops.push_back(device.executed()[i].op);
        return ops;
    }
    static bool has(const std::vector<std::string>& ops, const std::string& op) {
        return std::find(ops.begin(), ops.end(), op) != ops.end();
    }
};

TEST(ParticleLayer, AFrameOfNewParticlesSpawnsSimulatesAndDrawsThePool) {
    Rig rig;
    rig.fire();
    rig.layer.prepare(*rig.frame, rig.view);
    const std::uint32_t fresh = rig.layer.emission().new_particles();
    ASSERT_GT(fresh, 0u);
    EXPECT_EQ(rig.layer.constants().cnt[0], 4096u);
    EXPECT_EQ(rig.layer.constants().cnt[2], fresh);
    EXPECT_EQ(rig.layer.constants().cnt[3], 0u);  // the head before this frame
    const auto ops = rig.run(stage::effects);
    // The first recording clears the pool before the spawn step.
    const std::vector<std::string> want = {
        "write_timestamp", "barrier", "set_descriptor_heap", "set_compute_root_signature",
        "set_compute_constant_buffer", "set_compute_constant_buffer", "set_compute_constant_buffer",
        "set_compute_shader_resource", "set_compute_shader_resource", "set_compute_shader_resource",
        "set_compute_table", "set_compute_pipeline", "dispatch", "uav_barrier", "set_compute_pipeline", "dispatch",
        "barrier", "set_descriptor_heap", "set_root_signature", "set_constant_buffer", "set_constant_buffer",
        "set_constant_buffer", "set_shader_resource", "set_shader_resource", "set_shader_resource", "set_table",
        "set_table", "set_pipeline", "draw", "write_timestamp"};
    // run() binds the target, viewport and scissor before the layer records, so the comparison
    // starts at the layer's first timestamp and goes on to the end of the list.
    auto first = std::find(ops.begin(), ops.end(), "write_timestamp");
    ASSERT_NE(first, ops.end());
    EXPECT_EQ(std::vector<std::string>(first, ops.end()), want);
    // This counts over everything the device has executed, so the exact number holds because it is
    // the Rig's first run.
    const auto pipes = rig.device.executed_lines("set_compute_pipeline");
    ASSERT_EQ(pipes.size(), 2u);
    EXPECT_NE(pipes[0].find("clear"), std::string::npos) << pipes[0];
    EXPECT_NE(pipes[1].find("sim"), std::string::npos) << pipes[1];
    const auto dispatches = rig.device.executed_lines("dispatch");
    EXPECT_NE(dispatches.back().find("64"), std::string::npos) << dispatches.back();  // 4096 / 64 groups
    const auto draws = rig.device.executed_lines("draw");
    ASSERT_FALSE(draws.empty());
    EXPECT_NE(draws.back().find("4096"), std::string::npos) << draws.back();
    // The uploads: the constant block (as prepared), the groups, no points.
    ASSERT_EQ(rig.uploads.given.size(), 2u);
    // Copied out before the ring is begun again, while the bytes written for this recording are
    // still in place.
    PartCB up;
    std::memcpy(&up, rig.uploads.given[0], sizeof up);
    EXPECT_EQ(up.cnt[1], rig.layer.emission().groups().size());
    EXPECT_EQ(up.cnt[2], fresh);
    GroupGpu g0;
    std::memcpy(&g0, rig.uploads.given[1], sizeof g0);
    EXPECT_EQ(g0.idx[1], rig.layer.emission().groups()[0].idx[1]);
    EXPECT_TRUE(rig.layer.drew());
    EXPECT_FALSE(rig.layer.clear_pending());
    // The atlas went to the layer's descriptor 0, the pool's writable view to 1.
    EXPECT_TRUE(bool(rig.device.descriptor(rig.heap, layer_descriptor(1, 0))));

    // The next frame: no clear, one spawn step; the head moved on.
    rig.layer.prepare(*rig.frame, rig.view);
    // The head started at 0 and moved on by the first frame's count, which is less than the pool,
    // so no wrap is involved.
    EXPECT_EQ(rig.layer.constants().cnt[3], fresh);
    const auto next = rig.run(stage::effects);
    // The single dispatch is the simulation step. The barrier that separated the clear from the
    // step is gone along with the clear.
    EXPECT_EQ(std::count(next.begin(), next.end(), "dispatch"), 1);
    EXPECT_FALSE(Rig::has(next, "uav_barrier"));
}

TEST(ParticleLayer, ARecordedSlotIsTimedAndReadOnce) {
    Rig rig;
    rig.device.set_timestamp_step(250000);  // 0.25 ms between stamps
    rig.fire();
    rig.layer.prepare(*rig.frame, rig.view);
    // Recorded by hand instead of through run(), because resolve has to go on the same list before
    // it is closed.
    rig.ring.begin(0);
    rig.list->set_render_target(rig.rtv, 0);
    rig.list->set_viewport({0, 0, 64, 64});
    rig.list->set_scissor({0, 0, 64, 64});
    rig.layer.record(rig.context(stage::effects));
    rig.layer.resolve(*rig.list, 0);
    rig.layer.resolve(*rig.list, 1);  // slot 1 was not recorded
    rig.list->close();
    rig.device.execute(*rig.list);
    rig.list->reset();
    // Reading uses up the slot: the first call returns the time between the two stamps, and a
    // repeat returns 0, the same as for slot 1, which was not recorded.
    EXPECT_GT(rig.layer.read_ms(0), 0.0);
    EXPECT_EQ(rig.layer.read_ms(0), 0.0) << "a slot is read once";
    EXPECT_EQ(rig.layer.read_ms(1), 0.0);
}

TEST(ParticleLayer, GroupsThatDoNotFitSpawnNothingButTheLivingStillMoveAndDraw) {
    Rig rig;
    rig.fire();
    rig.layer.prepare(*rig.frame, rig.view);
    rig.ring.begin(0);
    rig.uploads.given.clear();
    // Leaves 1024 bytes, enough for the constant block but not for the groups that follow it.
    // run() is then told not to begin the ring again, which would free the space.
    ASSERT_NE(rig.ring.allocate(kUploadRingBytes - 1024, nullptr), nullptr);  // room for the constants only
    rig.run(stage::effects, false, false);
    // The refused group request is counted as well, as a null entry after the constants.
    ASSERT_GE(rig.uploads.given.size(), 2u);
    ASSERT_NE(rig.uploads.given[0], nullptr);
    PartCB up;
    std::memcpy(&up, rig.uploads.given[0], sizeof up);
    // prepare did find groups, but the uploaded block has to say zero for both groups and new
    // particles; otherwise the step would read groups that were not uploaded.
    EXPECT_EQ(up.cnt[1], 0u);
    EXPECT_EQ(up.cnt[2], 0u);
    EXPECT_EQ(up.cnt[0], 4096u);
    EXPECT_EQ(rig.device.executed_lines("dispatch").size(), 2u);  // clear and step
    EXPECT_EQ(rig.device.executed_lines("draw").size(), 1u);
    // The ring head and batches keep what prepare gave them.
    EXPECT_EQ(rig.layer.emission().batches().size(), 1u);

    // No room even for the constants: nothing at all.
    rig.layer.prepare(*rig.frame, rig.view);
    rig.ring.begin(0);
    ASSERT_NE(rig.ring.allocate(kUploadRingBytes - 256, nullptr), nullptr);
    rig.run(stage::effects, false, false);
    // The log is cumulative, so a count still at 1 means the second run added no draw.
    EXPECT_EQ(rig.device.executed_lines("draw").size(), 1u);
    EXPECT_FALSE(rig.layer.drew());
}

TEST(ParticleLayer, NothingAliveRecordsNothingAndTheMaskStaysOut) {
    Rig rig;
    // No emitter: the first recording still clears the pool (and draws the
    // cleared pool once).
    rig.layer.prepare(*rig.frame, rig.view);
    auto ops = rig.run(stage::effects, true);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "dispatch"), 2);
    // Then nothing is new and nothing lives: no binds, no draw, no mask.
    rig.frame->dt = 0.0f;
    rig.layer.prepare(*rig.frame, rig.view);
    ops = rig.run(stage::effects, true);
    // These operations include the mask call, so finding no draw covers both the effects stage and
    // the mask.
    EXPECT_FALSE(Rig::has(ops, "draw")) << ops.size();
    EXPECT_FALSE(Rig::has(ops, "dispatch"));
    EXPECT_FALSE(rig.layer.drew());
    // Not its stage: nothing either, even with particles waiting.
    rig.fire();
    // The step was set to zero above and is restored, so the missing dispatch is due to the stage
    // and not to a standing clock.
    rig.frame->dt = 1.0f / 60.0f;
    rig.layer.prepare(*rig.frame, rig.view);
    ops = rig.run(stage::surface);
    EXPECT_FALSE(Rig::has(ops, "dispatch"));
}

TEST(ParticleLayer, TheMaskDrawsThePoolWithTheMaskPipelineAndSpawnsNothing) {
    Rig rig;
    rig.fire();
    rig.layer.prepare(*rig.frame, rig.view);
    const auto ops = rig.run(stage::effects, true);
    const auto draws = rig.device.executed_lines("draw");
    // The effects draw comes first and the mask draw second, which the indexes below rely on.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_NE(draws[1].find("4096"), std::string::npos) << draws[1];
    const auto pipes = rig.device.executed_lines("set_pipeline");
    ASSERT_EQ(pipes.size(), 2u);
    EXPECT_NE(pipes[1], pipes[0]) << "the mask has its own pipeline (one-channel target, max blend)";
    // The mask's own constant block says nothing spawns.
    ASSERT_EQ(rig.uploads.given.size(), 3u);
    // Entries 0 and 1 are the effects stage's constants and groups, so index 2 is the mask's
    // block. Its zero counts keep the mask pass from announcing the same new particles twice.
    PartCB up;
    std::memcpy(&up, rig.uploads.given[2], sizeof up);
    EXPECT_EQ(up.cnt[1], 0u);
    EXPECT_EQ(up.cnt[2], 0u);
    // A mask call without a mask target does nothing.
    rig.layer.prepare(*rig.frame, rig.view);
    rig.run(stage::effects);
    const std::size_t before = rig.device.executed_lines("draw").size();
    rig.layer.mask(rig.context(stage::mask));
    EXPECT_EQ(rig.device.executed_lines("draw").size(), before);
}

}  // namespace
}  // namespace qel::spfx
