// The renderer's device objects on the recording device: every render
// target, view, buffer and heap in its format and size, the sample count
// negotiated with the device, and construction failures that name what
// failed and leave nothing on the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/support/error_text.h"

namespace qel::scene_render {
namespace {

using gpu::Format;
namespace state = gpu::state;
using test::FakeEnvironment;
using test::small_options;

// The device stands before the renderer so that it is destroyed after it: members go in reverse
// order, and the renderer still needs the device to give its objects back. Keep this order when
// adding fields.
struct Built {
    gpu::RecordingDevice device;
    FakeEnvironment env;
    std::unique_ptr<SceneRenderer::Impl> impl;
    // Building is a separate step so that a test can first make the device refuse something or set
    // an environment value; neither would reach a renderer built in the constructor. If the
    // construction throws, impl stays null.
    void build(const RenderOptions& o) { impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup()); }
};

// One expected render target. The pointer to member lets a single loop read any target out of
// SceneTargets, and initial is the state the target must be in right after construction, before a
// command list has run.
struct TargetRow {
    const char* label;
    gpu::Resource SceneTargets::*member;
    Format format;
    char size;  // 'W' output, 'A' arcade grid, 'B' bloom
    bool multisampled, render_target;
    gpu::ResourceStates initial;
};

// The label does double duty: it must equal the name the texture was created with, and its wording
// decides when the target should exist. "resolve" anywhere in it means several samples only,
// "water" at its start means the single-sampled pass only, and other rows are expected in both. A
// new row needs a label that fits these rules.
const TargetRow kTargets[] = {
    {"colour target", &SceneTargets::colour, Format::r8g8b8a8_unorm, 'W', true, true, state::render_target},
    {"motion target", &SceneTargets::motion, Format::r16g16_float, 'W', true, true, state::render_target},
    {"accumulation target", &SceneTargets::accumulation, Format::r16g16b16a16_float, 'W', true, true, state::render_target},
    {"depth target", &SceneTargets::depth, Format::d32_float, 'W', true, true, state::depth_write},
    {"colour resolve", &SceneTargets::colour_resolve, Format::r8g8b8a8_unorm, 'W', false, false, state::pixel_shader_resource},
    {"motion resolve", &SceneTargets::motion_resolve, Format::r16g16_float, 'W', false, false, state::pixel_shader_resource},
    {"accumulation resolve", &SceneTargets::accumulation_resolve, Format::r16g16b16a16_float, 'W', false, false,
     state::pixel_shader_resource},
    {"destination copy", &SceneTargets::destination_copy, Format::r8g8b8a8_unorm, 'W', false, false,
     state::pixel_shader_resource},
    {"soft shaft depth copy", &SceneTargets::soft_depth_copy, Format::r32_float, 'W', false, true,
     state::pixel_shader_resource},
    {"water colour", &SceneTargets::water_colour, Format::r16g16b16a16_float, 'W', false, true, state::render_target},
    {"water surface", &SceneTargets::water_surface, Format::r16g16b16a16_float, 'W', false, true, state::render_target},
    {"water geometry", &SceneTargets::water_geometry, Format::r16g16_float, 'W', false, true, state::render_target},
    {"water depth copy", &SceneTargets::water_depth_copy, Format::d32_float, 'W', false, false, state::pixel_shader_resource},
    {"arcade colour", &SceneTargets::arcade_colour, Format::r8g8b8a8_unorm, 'A', false, true, state::render_target},
    {"arcade destination copy", &SceneTargets::arcade_destination_copy, Format::r8g8b8a8_unorm, 'A', false, true,
     state::pixel_shader_resource},
    {"arcade base", &SceneTargets::arcade_base, Format::r8g8b8a8_unorm, 'A', false, false, state::pixel_shader_resource},
    {"arcade ratio", &SceneTargets::arcade_ratio, Format::r16g16b16a16_float, 'A', false, true, state::pixel_shader_resource},
    {"arcade smooth ratio", &SceneTargets::arcade_smooth_ratio, Format::r16g16b16a16_float, 'A', false, true,
     state::pixel_shader_resource},
    {"arcade depth", &SceneTargets::arcade_depth, Format::d32_float, 'A', false, true, state::depth_write},
    {"bloom a", &SceneTargets::bloom_a, Format::r11g11b10_float, 'B', false, true, state::pixel_shader_resource},
    {"bloom b", &SceneTargets::bloom_b, Format::r11g11b10_float, 'B', false, true, state::pixel_shader_resource},
};

// Options under which every target but the ray-traced ones exists: water
// makes one sample, so a second renderer shows the resolves.
RenderOptions everything_single() {
    // The odd-looking size shows the rounding. The bloom targets are expected at 18 by 13, a
    // quarter of 70 by 50 (17.5 by 12.5) taken upward; a size divisible by four would not tell
    // rounding up from cutting off.
    RenderOptions o = small_options(70, 50);
    // On a grid 384 high this aspect gives 384 * 16/9 = 682.667 columns, so the arcade targets
    // differ in width from the plain 512 and their rounding shows too.
    o.aspect = 16.0f / 9.0f;
    o.water_quality = 1;
    o.transparency = 1;
    o.materials = 1;
    return o;
}

// Two passes cover the whole table, since no single set of options makes both the water targets
// and the resolves. Each row is checked for presence first and for its description after that.
TEST(RendererDeviceObjects, EveryTargetHasItsFormatSizeSamplesAndState) {
    for (const std::uint32_t requested : {1u, 4u}) {
        Built b;
        RenderOptions o = everything_single();
        // Water would bring the sample count back to one, so the pass with four samples turns it
        // off and expects its targets to be missing.
        if (requested > 1) {
            o.water_quality = 0;
            o.samples = requested;
        }
        b.build(o);
        const SceneRenderer::Impl& r = *b.impl;
        EXPECT_EQ(r.samples, requested);
        // Taking off 0.01 before rounding up keeps a width that is whole but for float error from
        // gaining a column: 512.00003 stays 512, while 682.667 still becomes 683.
        EXPECT_EQ(r.arcade_width, 683u) << "ceil(682.667 - 0.01)";
        EXPECT_EQ(r.bloom_width, 18u);
        EXPECT_EQ(r.bloom_height, 13u);
        for (const TargetRow& row : kTargets) {
            const gpu::Resource t = r.targets.*row.member;
            // "resolve" is searched in the whole label, "water" only at its start: rfind with
            // position 0 can match nowhere else. The resolve rule is applied first in the choice
            // below.
            const bool resolve = std::string(row.label).find("resolve") != std::string::npos;
            const bool water = std::string(row.label).rfind("water", 0) == 0;
            const bool expected = resolve ? requested > 1 : water ? requested == 1 : true;
            // The check runs in both directions, so a target made without need fails as surely as
            // a missing one. It asserts because the description of an absent texture cannot be
            // read further down.
            ASSERT_EQ(bool(t), expected) << row.label << " with " << requested << " samples";
            if (!t) continue;
            const gpu::TextureDesc& d = b.device.texture_desc(t);
            EXPECT_EQ(d.name, row.label);
            EXPECT_EQ(d.format, row.format) << row.label;
            const std::uint32_t w = row.size == 'W' ? 70 : row.size == 'A' ? 683 : 18;
            const std::uint32_t h = row.size == 'W' ? 50 : row.size == 'A' ? 384 : 13;
            EXPECT_EQ(d.width, w) << row.label;
            EXPECT_EQ(d.height, h) << row.label;
            // A row not marked multisampled stays at one sample in both passes; the resolves and
            // copies are read as ordinary textures.
            EXPECT_EQ(d.samples, row.multisampled ? requested : 1u) << row.label;
            EXPECT_EQ(d.render_target, row.render_target) << row.label;
            EXPECT_EQ(b.device.state_of(t), row.initial) << row.label;
        }
        // The options ask for no ray tracing, so none of its three targets may exist. Joining them
        // with "or" makes a single stray one fail the check.
        EXPECT_FALSE(r.targets.rt_gbuffer || r.targets.rt_albedo || r.targets.rt_material);
    }
}

// The slot numbers are written out rather than taken from the renderer: moving a view to another
// slot must show up as a failure, because shaders and passes find views by these numbers.
TEST(RendererDeviceObjects, ViewsFollowTheSlotPlan) {
    Built b;
    b.build(everything_single());
    const SceneRenderer::Impl& r = *b.impl;
    const SceneTargets& t = r.targets;
    const std::pair<std::uint32_t, gpu::Resource> rtvs[] = {
        {0, t.colour},         {1, t.motion},        {2, t.accumulation}, {3, t.arcade_colour},
        {4, t.arcade_ratio},   {5, t.arcade_smooth_ratio}, {9, t.bloom_a}, {10, t.bloom_b},
        {11, t.water_colour},  {12, t.water_surface}, {13, t.water_geometry}, {14, t.soft_depth_copy},
        {15, t.arcade_destination_copy}};
    for (const auto& [slot, res] : rtvs) EXPECT_EQ(b.device.descriptor(r.rtv, slot), res) << "rtv " << slot;
    // These three slots are kept free in the plan instead of being closed up, so the later numbers
    // are the same with and without ray tracing.
    for (std::uint32_t slot : {6u, 7u, 8u}) EXPECT_FALSE(b.device.descriptor(r.rtv, slot)) << "no ray-traced views";
    EXPECT_EQ(b.device.descriptor(r.dsv, 0), t.depth);
    EXPECT_FALSE(b.device.read_only_view(r.dsv, 0));
    EXPECT_EQ(b.device.descriptor(r.dsv, 1), t.arcade_depth);
    EXPECT_FALSE(b.device.descriptor(r.dsv, 2)) << "the 2D layer's own";
    // The main depth target has two views, slot 0 for writing and slot 3 read-only. The read-only
    // one lets a pass test against the depth while it also samples it, which a writable view does
    // not allow.
    EXPECT_EQ(b.device.descriptor(r.dsv, 3), t.depth);
    EXPECT_TRUE(b.device.read_only_view(r.dsv, 3));
    // Some resources appear in several slots on purpose: the water colour in 20, 23 and 24, and
    // neutral maps 1 to 3 again in 29 to 31. With one sample, slots 2, 3 and 5 show the targets
    // themselves, as no resolves exist.
    const std::pair<std::uint32_t, gpu::Resource> srvs[] = {
        {0, r.flat_ripples},    {1, t.destination_copy},  {2, t.colour},          {3, t.motion},
        {4, t.depth},           {5, t.accumulation},      {6, t.arcade_colour},   {7, t.arcade_destination_copy},
        {8, t.arcade_base},     {9, t.arcade_ratio},      {10, t.arcade_smooth_ratio}, {14, t.bloom_a},
        {15, t.bloom_b},        {16, r.neutral_maps[0]},  {17, r.neutral_maps[1]}, {18, r.neutral_maps[2]},
        {19, r.neutral_maps[3]}, {20, t.water_colour},    {21, t.water_surface},  {22, t.water_depth_copy},
        {23, t.water_colour},   {24, t.water_colour},     {25, t.water_geometry}, {28, t.soft_depth_copy},
        {29, r.neutral_maps[1]}, {30, r.neutral_maps[2]}, {31, r.neutral_maps[3]}};
    for (const auto& [slot, res] : srvs) EXPECT_EQ(b.device.descriptor(r.srv, slot), res) << "srv " << slot;

    // With several samples the resolves stand in slots 2, 3 and 5.
    Built ms;
    // The plain options also leave out the soft depth copy and the bloom targets, so the same
    // renderer shows that optional targets are absent when no feature calls for them.
    RenderOptions o = small_options();
    o.samples = 2;
    ms.build(o);
    EXPECT_EQ(ms.device.descriptor(ms.impl->srv, 2), ms.impl->targets.colour_resolve);
    EXPECT_EQ(ms.device.descriptor(ms.impl->srv, 3), ms.impl->targets.motion_resolve);
    EXPECT_EQ(ms.device.descriptor(ms.impl->srv, 5), ms.impl->targets.accumulation_resolve);
    EXPECT_FALSE(ms.impl->targets.soft_depth_copy) << "no soft shafts, no special effects";
    EXPECT_FALSE(ms.impl->targets.bloom_a);
}

TEST(RendererDeviceObjects, BuffersAndHeapsHaveTheirSizes) {
    Built b;
    b.build(small_options());
    const SceneRenderer::Impl& r = *b.impl;
    // Both frame contexts are listed because each owns a full set of per-frame buffers; only the
    // static vertices and indices are shared. 32ull << 20 is 33554432 bytes, a size that returns
    // in the vertex buffer test at the end.
    const std::pair<gpu::Resource, std::uint64_t> buffers[] = {
        {r.static_vertices, 64ull << 20},        {r.static_indices, 32ull << 20},
        {r.ctx[0].dynamic_vertices, 32ull << 20}, {r.ctx[0].draw_constants, 24ull << 20},
        {r.ctx[0].frame_constants, 4096},         {r.ctx[0].query_buffer, 400},
        {r.ctx[1].dynamic_vertices, 32ull << 20}, {r.ctx[1].draw_constants, 24ull << 20},
        {r.ctx[1].frame_constants, 4096},         {r.ctx[1].query_buffer, 400}};
    for (const auto& [buffer, size] : buffers) {
        const gpu::BufferDesc& d = b.device.buffer_desc(buffer);
        EXPECT_EQ(d.size, size) << d.name;
        // The query buffer is the one the CPU reads, so it needs the readback heap; the rest are
        // written by the CPU and lie in the upload heap. The buffer's name makes the choice.
        EXPECT_EQ(d.heap, d.name == "query buffer" ? gpu::HeapType::readback : gpu::HeapType::upload) << d.name;
    }
    // Were the two pointers equal, recording one frame would overwrite vertices that the GPU may
    // still be reading for the frame before.
    EXPECT_NE(r.ctx[0].vertex_ptr, r.ctx[1].vertex_ptr) << "each context has its own ring, mapped once";
    EXPECT_NE(r.static_vertex_ptr, nullptr);
    int heaps = 0;
    for (const gpu::RecordedCall& c : b.device.calls())
        if (c.op == "create_descriptor_heap") {
            // The heaps are matched in the order of their creation, so exchanging two creations
            // fails even with the right sizes. The first two sizes just cover the highest slots of
            // the plan, 15 for render targets and 3 for depth.
            const std::uint64_t expected[] = {16, 4, 16416};
            // Stops at a fourth heap before the index could run past the three expected sizes.
            ASSERT_LT(heaps, 3);
            EXPECT_EQ(c.args[2], expected[heaps++]);
        }
    EXPECT_EQ(heaps, 3);
}

TEST(RendererDeviceObjects, TheRootSignatureHasSevenParametersAndFourSamplers) {
    RenderOptions o = small_options();
    o.anisotropy = 8;
    const gpu::RootSignatureDesc d = scene_root_signature(scene_samplers(o));
    // Fourteen registers come from seven parameters: two constant buffers, eight textures and four
    // samplers, where t3 to t6 share the table at parameter 5 and the samplers take no parameter
    // at all.
    EXPECT_EQ(gpu::binding_layout(d).size(), 14u);
    std::string layout;
    for (const gpu::RegisterBinding& b : gpu::binding_layout(d)) layout += b.name() + "@" + std::to_string(b.parameter) + " ";
    // Each entry reads register@parameter, and -1 marks a static sampler. The numbers must agree
    // with the indices passed to set_constant_buffer and set_table when a pass is recorded.
    EXPECT_EQ(layout, "b0@0 b1@1 t0@2 t1@3 t2@4 t3@5 t4@5 t5@5 t6@5 t7@6 s0@-1 s1@-1 s2@-1 s3@-1 ");
    EXPECT_EQ(d.parameters[5].visibility, gpu::Visibility::all) << "the vertex and tessellation stages read heights";
    EXPECT_EQ(d.parameters[2].visibility, gpu::Visibility::pixel);
    using gpu::AddressMode;
    // The sampler's index holds its addressing in two bits: bit 0 clamps u and bit 1 clamps v.
    // Sampler 2, for example, wraps u and clamps v.
    const AddressMode u[4] = {AddressMode::wrap, AddressMode::clamp, AddressMode::wrap, AddressMode::clamp};
    const AddressMode v[4] = {AddressMode::wrap, AddressMode::wrap, AddressMode::clamp, AddressMode::clamp};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.samplers[i].address, u[i]);
        EXPECT_EQ(d.samplers[i].address_v, v[i]);
        EXPECT_EQ(d.samplers[i].address_w, AddressMode::clamp);
        EXPECT_EQ(d.samplers[i].max_anisotropy, 8u);
        EXPECT_FALSE(d.samplers[i].point_mips);
    }
    // The same options are used again with two changes. The exact path must pick its mip level
    // without blending between levels, and anisotropy 1 must arrive unchanged.
    o.anisotropy = 1;
    o.exact565 = 1;
    const gpu::RootSignatureDesc exact = scene_root_signature(scene_samplers(o));
    EXPECT_EQ(exact.samplers[0].max_anisotropy, 1u);
    EXPECT_TRUE(exact.samplers[0].point_mips);
    EXPECT_TRUE(exact.input_layout);
}

TEST(RendererDeviceObjects, TheSampleCountIsNegotiatedAndTheChangeReported) {
    Built b;
    // Only the motion format refuses four samples. The targets of one pass must share a sample
    // count, so a single refusal brings all of them down to two.
    b.device.refuse_samples(Format::r16g16_float, 4);
    RenderOptions o = small_options();
    o.samples = 4;
    ::testing::internal::CaptureStderr();
    b.build(o);
    // The whole text is compared, including the line's end, so a second message or a repeated one
    // would fail as well.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "scene renderer: MSAA 4x requested, using 2x on this GPU\n");
    EXPECT_EQ(b.impl->samples, 2u);
    // The options are rewritten along with the count, so code that reads either sees the same
    // number.
    EXPECT_EQ(b.impl->options.samples, 2u);
    EXPECT_EQ(b.device.texture_desc(b.impl->targets.motion).samples, 2u);
}

// This device has not been offered ray tracing, so the request must be dropped with one message
// and without touching the rest. The four samples matter here: a renderer that went to one sample
// before learning that tracing is unavailable would fail.
TEST(RendererDeviceObjects, RayTracingIsUnavailableAndItsLevelsGoToZero) {
    Built b;
    RenderOptions o = small_options();
    o.rt_level = 2;
    o.samples = 4;
    ::testing::internal::CaptureStderr();
    b.build(o);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "scene renderer: ray-traced lighting not available: the GPU or driver has no DXR 1.1 (inline ray "
              "tracing)\n");
    EXPECT_EQ(b.impl->levels.rt_level, 0);
    EXPECT_EQ(b.impl->samples, 4u) << "without ray tracing the samples stay";
    EXPECT_EQ(b.impl->rt_effective, 0);
}

// A device that traces draws the scene single-sampled whatever was asked:
// the lighting's G-buffer targets have one sample, and no resolve exists.
TEST(RendererDeviceObjects, RayTracingOnATracingDeviceDrawsSingleSampled) {
    Built b;
    gpu::RayTracingFeatures f;
    // All five features are switched on together through the chained assignment; the test is about
    // a device that can do everything the lighting asks for.
    f.acceleration_structures = f.ray_queries = f.heap_indexing = f.full_binding = f.build_commands = true;
    b.device.offer_ray_tracing(f);
    RenderOptions o = small_options();
    o.rt_level = 2;
    o.samples = 4;
    // The binding is made by hand because Built::build passes on the device alone, and this test
    // has to supply ray tracing shaders too.
    DeviceBinding binding{&b.device};
    binding.rt_shaders = [](std::string_view blob) {  // stand-in code: the device only records
        return gpu::ShaderCode{std::string(blob), "cs_6_6", std::vector<std::uint8_t>(blob.begin(), blob.end())};
    };
    ::testing::internal::CaptureStderr();
    b.impl = std::make_unique<SceneRenderer::Impl>(o, binding, b.env.lookup());
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Going to one sample is the renderer's own choice here, not a refusal by the device, so the
    // message about the sample count must not appear.
    EXPECT_EQ(said.find("MSAA"), std::string::npos) << said;
    // Asserted before the targets are looked at: without the lighting there is no G-buffer to
    // describe, and the captured text then tells why it was not made.
    ASSERT_NE(b.impl->rt_lighting, nullptr) << said;
    EXPECT_EQ(b.impl->samples, 1u);
    EXPECT_EQ(b.impl->options.samples, 1u);
    EXPECT_EQ(b.device.texture_desc(b.impl->targets.colour).samples, 1u);
    EXPECT_EQ(b.device.texture_desc(b.impl->targets.rt_gbuffer).samples, 1u);
    EXPECT_EQ(b.impl->levels.rt_level, 2);
}

// A failure at any creation names what failed, and everything made before
// it is given back: the device holds nothing of the renderer afterwards.
TEST(RendererDeviceObjects, AFailedConstructionNamesItsLabelAndLeavesNothing) {
    // The labels are spread over the course of construction, from a first target to the scene
    // pipeline, so that the clean-up is tried with little and with much already made. A label
    // works only if the options below really lead to an object of that name.
    const char* labels[] = {"colour target", "depth target", "colour resolve", "destination copy",
                            "soft shaft depth copy", "arcade depth", "bloom b", "static indices",
                            "dynamic vertices", "draw constants", "frame constants", "query buffer",
                            "neutral albedo map", "flat ripple field", "special pipeline 0",
                            "special pipeline 1013", "special pipeline 14", "scene pipeline"};
    for (const char* label : labels) {
        Built b;
        RenderOptions o = small_options();
        // Two samples bring the resolves into being, materials the bloom targets, and special
        // effects the soft shaft depth copy and further special pipelines; without them some of
        // the labels would never be met.
        o.samples = 2;
        o.materials = 1;
        o.special_fx = 1;
        // Counted on the untouched device, so the comparison holds even if the device keeps
        // objects of its own.
        const std::size_t before = b.device.live_objects();
        b.device.refuse_named(label);
        // The constructor throws inside make_unique, so impl is still null when the objects are
        // counted. What was made so far must have been released by the members' own destructors
        // during unwinding, not by the renderer's later destruction.
        const std::string error = qel::test::error_of([&] { b.build(o); });
        // rfind at position 0 tests that the message starts with this text; the reason in the
        // brackets is left open.
        EXPECT_EQ(error.rfind(std::string("GPU: ") + label + " failed (", 0), 0u) << error;
        EXPECT_EQ(b.device.live_objects(), before) << label;
    }
}

// Construction makes the special pipelines its features call for, in
// their order, and with the pre-build option the common scene pipelines.
TEST(RendererDeviceObjects, TheSpecialPipelinesAndThePrebuiltSetAreMade) {
    // order lists the special pipelines by number in the order they are made, and prebuilt counts
    // the scene pipelines made ahead of the first frame. Options not set by a case stay as
    // small_options gives them.
    struct Case {
        const char* what;
        std::function<void(RenderOptions&)> set;
        std::vector<std::uint32_t> order;
        std::uint32_t prebuilt;
    } cases[] = {
        {"plain", [](RenderOptions&) {}, {0, 1, 2, 1000, 3, 1024, 4, 5, 6, 7, 1020, 8, 9, 10}, 40},
        {"four samples", [](RenderOptions& o) { o.samples = 4; },
         {0, 1, 2, 1000, 3, 1024, 4, 5, 6, 7, 1020, 8, 9, 10}, 48},
        {"special effects, water, bloom",
         [](RenderOptions& o) {
             // These features put their pipelines in the middle of the list (1021 to 1013, after
             // 1000) and at its end (11 to 14), so the order shows more than a longer tail.
             o.special_fx = 1;
             o.water_quality = 1;
             o.materials = 1;
         },
         {0, 1, 2, 1000, 1021, 1010, 1011, 1022, 1023, 1012, 1013, 3, 1024, 4, 5, 6, 7, 1020, 8, 9, 10, 11, 12, 13, 14},
         40},
        {"no pre-build", [](RenderOptions& o) { o.prewarm = 0; }, {0, 1, 2, 1000, 3, 1024, 4, 5, 6, 7, 1020, 8, 9, 10},
         0},
    };
    for (const Case& c : cases) {
        Built b;
        // The special effects engine's own pipelines (light pass, layers) are
        // not the renderer's: its layer mask 0 makes none.
        b.env.values["QEL_SPFX_LAYERS"] = "0";
        RenderOptions o = small_options();
        c.set(o);
        b.build(o);
        // Handles grow with creation, so ordering by handle gives the order made.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> by_handle;
        // The container's own order says nothing about creation, so each pair puts the handle
        // first and the sort goes by it.
        for (const auto& [n, p] : b.impl->special) by_handle.emplace_back(p.id, number(n));
        std::sort(by_handle.begin(), by_handle.end());
        std::vector<std::uint32_t> order;
        for (const auto& [id, n] : by_handle) order.push_back(n);
        EXPECT_EQ(order, c.order) << c.what;
        std::size_t created = 0;
        for (const gpu::RecordedCall& call : b.device.calls()) created += call.op == "create_pipeline";
        // Counts every pipeline the device was asked for, so one made outside both groups is
        // noticed: the plain case must come to 14 + 40 = 54, the one with special effects to 25 +
        // 40 = 65.
        EXPECT_EQ(created, c.order.size() + c.prebuilt) << c.what;
        EXPECT_EQ(b.impl->pipelines->pipeline_states(), c.prebuilt) << c.what;
        EXPECT_TRUE(present(b.impl->shaders.deliver)) << c.what;
        EXPECT_TRUE(present(b.impl->shaders.ps_early)) << c.what << ": early depth is on by default";
    }
}

// With one sample the copy is a plain texture copy, which may cover a part; with two it has to be
// a resolve. The counter and the executed commands must agree in both cases.
TEST(RendererDeviceObjects, CopiesOfTheColourTargetMatchTheSampleCount) {
    for (const std::uint32_t samples : {1u, 2u}) {
        Built b;
        RenderOptions o = small_options();
        o.samples = samples;
        b.build(o);
        SceneRenderer::Impl& r = *b.impl;
        // The list is opened by hand, as no frame is begun in this test.
        r.list->reset();
        // The first and third values are equal, so the area has no width. It must neither record a
        // command nor raise the counter.
        r.copy_destination(5, 5, 5, 9);  // empty: nothing at all
        EXPECT_EQ(r.destination_copies, 0u);
        r.copy_destination_for_read();
        if (samples == 1) r.copy_destination(2, 3, 10, 7);
        r.list->close();
        b.device.execute(*r.list);
        EXPECT_EQ(b.device.executed_lines(samples == 1 ? "copy_texture_region" : "resolve_texture").size(),
                  samples == 1 ? 2u : 1u);
        EXPECT_EQ(r.destination_copies, samples == 1 ? 2u : 1u);
        // Both textures are back in the states they had after construction. Another copy, or
        // drawing on, relies on finding them there.
        EXPECT_EQ(b.device.state_of(r.targets.destination_copy), state::pixel_shader_resource);
        EXPECT_EQ(b.device.state_of(r.targets.colour), state::render_target);
    }
}

TEST(RendererDeviceObjects, GameAreasBecomePixelRectangles) {
    // The width of the wide picture in game units: 512 * (16/9) / (4/3) is about 682.67, which
    // leaves a margin of some 85.33 on each side of the 512.
    const float wide = 16.0f / 9.0f * 512.0f / 1.3333334f;
    // An area is given as left, right, top, bottom with y counted upward from the lower edge,
    // while the pixel rectangle counts downward. In a picture 720 high a bottom of 40 becomes (384
    // - 40) * 720 / 384 = 645; at 1024 by 768, 100.2 and 200.7 become 200.4 and 401.4 and end as
    // 200 and 401.
    struct Case {
        GameArea area;
        std::uint32_t w, h;
        float game_width;
        bool fill_band;
        gpu::Rect expected;
    } cases[] = {
        {{0, 512, 384, 0}, 1920, 1440, 512, false, {0, 0, 1920, 1440}},
        {{-20, 600, 500, -3}, 1920, 1440, 512, false, {0, 0, 1920, 1440}},  // clamped to the picture
        {{64, 448, 352, 32}, 512, 384, 512, false, {64, 32, 448, 352}},
        {{0, 512, 384, 40}, 1280, 720, wide, false, {0, 0, 1280, 645}},     // widened by both margins
        {{0, 512, 384, 40}, 1280, 720, wide, true, {0, 0, 1280, 720}},      // down to the bottom
        {{0, 512, 384, 40}, 512, 384, 512, true, {0, 0, 512, 344}},         // no margin, no band
        {{100.2f, 200.7f, 300, 100}, 1024, 768, 512, false, {200, 168, 401, 568}},
    };
    for (const Case& c : cases) {
        const gpu::Rect r = game_area_in_pixels(c.area, c.w, c.h, c.game_width, c.fill_band);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.w << "x" << c.h << " band " << c.fill_band;
    }
    Built b;
    b.build(small_options(1920, 1440));
    b.impl->begin_frame();
    // With the first argument false the area is ignored and the scissor covers the whole target,
    // although the area passed is a small one.
    b.impl->set_scissor(false, {100, 200, 300, 50});
    EXPECT_EQ(b.impl->scissor.right, 1920);
    EXPECT_EQ(b.impl->scissor.bottom, 1440);
    // The picture is 1920 / 512 = 3.75 times the game's size, so left is 64 * 3.75 = 240 and top
    // is (384 - 352) * 3.75 = 120.
    b.impl->set_scissor(true, {64, 448, 352, 32});
    EXPECT_EQ(b.impl->scissor.left, 240);
    EXPECT_EQ(b.impl->scissor.top, 120);
}

// The soft depth copy is refreshed by its pipeline from the sampled depth,
// and the main pass is bound again afterwards.
TEST(RendererDeviceObjects, TheSoftDepthCopyIsRefreshedAndTheMainPassRestored) {
    Built b;
    RenderOptions o = small_options();
    o.special_fx = 1;
    b.build(o);
    SceneRenderer::Impl& r = *b.impl;
    r.begin_frame();
    // Slots 0 and 1 are the colour and motion views of the slot plan, the pair the main pass draws
    // to.
    const gpu::TargetView main[2] = {{r.rtv, 0}, {r.rtv, 1}};
    // A refresh comes in the middle of the main pass, so the pass's bindings are set up first;
    // otherwise there would be nothing to put back.
    r.set_graphics_root_signature();
    r.list->set_constant_buffer(0, r.current->draw_constants, 0);
    r.list->set_constant_buffer(1, r.current->frame_constants, 0);
    r.list->set_table(2, 16);
    r.list->set_table(3, 16);
    r.list->set_viewport({0, 0, 64, 48});
    r.set_scissor(false, {});
    r.bind_vb(0);
    r.resolve_soft_depth(main, {r.dsv, 0});
    EXPECT_FALSE(r.soft_depth_stale);
    EXPECT_EQ(r.soft_depth_refreshes, 1u);
    // The refresh draws with bindings of its own, so the remembered choice is dropped. If it
    // stayed at 0, the next bind_vb(0) would be skipped as a repeat.
    EXPECT_EQ(r.bound_vb, -1) << "the next bind_vb binds again";
    EXPECT_EQ(r.bound_tables[4], 1u);
    r.list->close();
    b.device.execute(*r.list);
    EXPECT_EQ(b.device.executed_lines("draw").size(), 1u);
    const auto bound = b.device.executed_lines("set_render_targets");
    ASSERT_EQ(bound.size(), 2u);
    const std::string h = "h" + std::to_string(r.rtv.id);
    // The copy is drawn to slot 14 with no depth bound, because the depth target is the texture
    // being sampled during that draw. The second binding brings back both main targets and their
    // writable depth.
    EXPECT_EQ(bound[0], "set_render_targets " + h + "[14]");
    EXPECT_EQ(bound[1], "set_render_targets " + h + "[0] " + h + "[1] depth h" + std::to_string(r.dsv.id) + "[0]");
    // The depth must leave its readable state again before the main pass goes on writing to it.
    EXPECT_EQ(b.device.state_of(r.targets.depth), state::depth_write);
    EXPECT_EQ(b.device.state_of(r.targets.soft_depth_copy), state::pixel_shader_resource);
    EXPECT_EQ(b.device.executed_lines("set_index_buffer").size(), 1u);
}

TEST(RendererDeviceObjects, TheVertexBufferIsBoundOnlyWhenItsChoiceChanges) {
    Built b;
    b.build(small_options());
    SceneRenderer::Impl& r = *b.impl;
    r.begin_frame();
    r.bind_vb(0);
    r.bind_vb(0);
    r.bind_vb(1);
    r.bind_vb(2);
    r.bind_vb(0);
    r.list->close();
    b.device.execute(*r.list);
    // Five calls leave three commands: the repeated 0 adds nothing, 1 and 2 together leave a
    // single one on the dynamic ring, and the last 0 returns to the static buffer.
    const auto lines = b.device.executed_lines("set_vertex_buffer");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "set_vertex_buffer r" + std::to_string(r.static_vertices.id) + "+0 67108864 stride 44");
    // The first frame uses context 0. The whole ring of 33554432 bytes is bound from offset 0, so
    // a draw picks its vertices by index and needs no new binding.
    EXPECT_EQ(lines[1], "set_vertex_buffer r" + std::to_string(r.ctx[0].dynamic_vertices.id) + "+0 33554432 stride 44");
    EXPECT_EQ(lines[2], lines[0]);
}

}  // namespace
}  // namespace qel::scene_render
