// Recording GPU device: what a scene renderer asks beyond one target —
// several render targets with blending of their own, multisampled targets
// with their negotiation and resolve, read-only depth views, indexed draws,
// hull, domain and geometry stages, and stepped timestamps.
#include "runtime/gpu/device/recording/recording_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/error_text.h"

namespace qel::gpu {
namespace {

using Kind = RootParameter::Kind;

// Sets up a small scene on a RecordingDevice, records draws, clears, resolves and queries, and
// compares the recorded text or the exact error message. Scene makes the textures, views and root
// signature; scene_pipeline() gives a description that a test alters before creating the pipeline,
// and bind() supplies what a draw needs beyond targets and pipeline. The table it binds points at
// the depth texture, so such a draw passes only while shaders may read that texture. A refused
// call throws and leaves the list usable, which lets one test walk through several refusals in
// turn.
ShaderCode code(const char* entry, const char* profile) { return {entry, profile, {1, 2, 3, 4}}; }

// A scene-like set-up: colour and motion targets, a depth texture with a
// writable and a read-only view, and a root signature with one texture
// table (t0) and a constant buffer.
struct Scene {
    static constexpr std::uint32_t kW = 16, kH = 8;
    RecordingDevice device;
    Resource colour, motion, depth, constants, indices, vertices;
    DescriptorHeap rtv, dsv, srv;
    RootSignature root;
    std::unique_ptr<CommandList> list;

    Scene() {
        colour = device.create_texture({kW, kH, Format::r8g8b8a8_unorm, true, state::render_target, "colour"});
        motion = device.create_texture({kW, kH, Format::r16g16_float, true, state::render_target, "motion"});
        depth = device.create_texture({kW, kH, Format::d32_float, true, state::depth_write, "depth"});
        rtv = device.create_descriptor_heap(DescriptorKind::render_target, 4);
        dsv = device.create_descriptor_heap(DescriptorKind::depth, 4);
        srv = device.create_descriptor_heap(DescriptorKind::shader_resource, 4);
        device.write_descriptor(rtv, 0, colour);
        device.write_descriptor(rtv, 1, motion);
        device.write_descriptor(dsv, 0, depth);
        device.write_read_only_depth_view(dsv, 3, depth);
        // Slot 2 is the only one filled, so a table aimed at slot 0 reads an empty descriptor.
        device.write_descriptor(srv, 2, depth);
        RootSignatureDesc d;
        d.parameters = {{Kind::constant_buffer, 0}, {Kind::table, 0, 1, Visibility::pixel}};
        d.input_layout = true;
        root = device.create_root_signature(d);
        constants = device.create_buffer({4096, HeapType::upload, state::generic_read, "constants"});
        indices = device.create_buffer({64, HeapType::upload, state::generic_read, "indices"});
        vertices = device.create_buffer({1024, HeapType::upload, state::generic_read, "vertices"});
        list = device.create_command_list();
    }

    // The first colour target keeps the default format of PipelineDesc, which the first test shows
    // to be r8g8b8a8_unorm, and more_targets adds the second for motion. The three floats of
    // POSITION make the stride 12. Depth is both tested and written, so a test that draws through
    // the read-only view has to clear depth_state.write.
    PipelineDesc scene_pipeline(const char* name) const {
        PipelineDesc p;
        p.root = root;
        p.vs = code("vs", "vs_5_0");
        p.ps = code("ps", "ps_5_0");
        p.layout = {{"POSITION", Format::r32g32b32_float, 0}};
        p.vertex_stride = 12;
        p.depth = Format::d32_float;
        p.depth_state = {true, true, CompareFunc::greater_equal};
        p.more_targets = {{Format::r16g16_float, {}, write_mask::all}};
        p.name = name;
        return p;
    }

    // Everything a draw needs besides its targets and pipeline.
    void bind() {
        // The root signature comes before its parameters, and the heap before the table that
        // points into it: parameter 1 starts at slot 2, the depth texture.
        list->set_root_signature(root);
        list->set_descriptor_heap(srv);
        list->set_table(1, 2);
        list->set_constant_buffer(0, constants, 0);
        list->set_viewport({0, 0, float(kW), float(kH)});
        list->set_scissor({0, 0, int(kW), int(kH)});
        list->set_vertex_buffer(vertices, 0, 1024, 12);
    }

    std::string last_call() const { return device.calls().back().text; }
};

TEST(GpuRecordingSceneTargets, PipelinesListTheirTargetsStagesAndBlendsAndRefuseImpossibleOnes) {
    Scene s;
    PipelineDesc p = s.scene_pipeline("scene");
    p.blend = {true, BlendFactor::dest_color, BlendFactor::src_color};
    // Four entries and the first target make five, the largest number allowed. In the text a mask
    // of 0 or 7 is printed, while the full mask of targets 3 and 4 is left out, as is blending
    // that is off.
    p.more_targets = {{Format::r16g16_float, {}, 0},
                      {Format::r16g16b16a16_float, {true, BlendFactor::one, BlendFactor::one, BlendOp::max}, 7},
                      {Format::r8g8b8a8_unorm, {}, write_mask::all},
                      {Format::r8g8b8a8_unorm, {}, write_mask::all}};
    p.hs = code("hs", "hs_5_0");
    p.ds = code("ds", "ds_5_0");
    p.gs = code("gs", "gs_5_0");
    p.topology = Topology::patch_list;
    p.cull = CullMode::back;
    p.front_counter_clockwise = true;
    p.samples = 4;
    p.alpha_to_coverage = true;
    s.device.create_pipeline(p);
    // The first argument of the recorded call is the new pipeline's number, so the expected text
    // does not depend on how many objects were made before.
    EXPECT_EQ(s.last_call(),
              "create_pipeline p" + std::to_string(s.device.calls().back().args[0]) +
                  " vs+hs+ds+gs+ps format 28 blend depth 40 func 6 test write factors 8,6 | target 1 format 34 "
                  "mask 0 | target 2 format 10 blend factors 1,1 max mask 7 | target 3 format 28 | target 4 format 28 "
                  "patches 3 cull back ccw samples 4 alpha-to-coverage");
    EXPECT_EQ(colour_formats(p), (std::vector<Format>{Format::r8g8b8a8_unorm, Format::r16g16_float,
                                                      Format::r16g16b16a16_float, Format::r8g8b8a8_unorm,
                                                      Format::r8g8b8a8_unorm}));
    PipelineDesc depth_only = s.scene_pipeline("depth only");
    depth_only.target = Format::unknown;
    depth_only.more_targets.clear();
    EXPECT_TRUE(colour_formats(depth_only).empty());

    // Captureless lambdas convert to the plain function pointer, so a row can carry its own
    // change. Five extra entries already make six targets, because the main one counts too.
    struct Case {
        const char* what;
        void (*change)(PipelineDesc&);
        std::string error;
    } cases[] = {
        {"hull alone", [](PipelineDesc& d) { d.hs = code("hs", "hs_5_0"); d.topology = Topology::patch_list; },
         "create_pipeline: bad has only one of the hull and domain stages"},
        {"patches without stages", [](PipelineDesc& d) { d.topology = Topology::patch_list; },
         "create_pipeline: bad draws patches without hull and domain stages"},
        {"stages without patches", [](PipelineDesc& d) { d.hs = code("hs", "hs_5_0"); d.ds = code("ds", "ds_5_0"); },
         "create_pipeline: bad has hull and domain stages without patches"},
        {"six targets", [](PipelineDesc& d) { d.more_targets.assign(5, ColourTarget{}); },
         "create_pipeline: bad has more than five render targets"},
        {"three samples", [](PipelineDesc& d) { d.samples = 3; }, "create_pipeline: bad has 3 samples"},
        {"depth as a colour target", [](PipelineDesc& d) { d.more_targets = {{Format::d32_float, {}, 15}}; },
         "create_pipeline: bad names a render target without a colour format"},
        {"no pixel shader", [](PipelineDesc& d) { d.ps = {}; }, "create_pipeline: bad lacks shader code"},
    };
    for (const Case& c : cases) {
        PipelineDesc d = s.scene_pipeline("bad");
        c.change(d);
        EXPECT_EQ(test::error_of([&] { s.device.create_pipeline(d); }), c.error) << c.what;
    }
    // Format 34 is the motion target's r16g16_float. The main target's format still takes four
    // samples, so the check has to look at the further targets as well.
    s.device.refuse_samples(Format::r16g16_float, 4);
    PipelineDesc four = s.scene_pipeline("four");
    four.samples = 4;
    EXPECT_EQ(test::error_of([&] { s.device.create_pipeline(four); }),
              "create_pipeline: four has 4 samples, which format 34 lacks");
}

TEST(GpuRecordingSceneTargets, DrawsCheckEveryBoundTargetAgainstThePipeline) {
    Scene s;
    const Pipeline two = s.device.create_pipeline(s.scene_pipeline("two"));
    PipelineDesc one_desc = s.scene_pipeline("one");
    one_desc.more_targets.clear();
    const Pipeline one = s.device.create_pipeline(one_desc);
    s.bind();
    s.list->barrier(s.depth, state::depth_write, state::depth_write);
    const TargetView both[2] = {{s.rtv, 0}, {s.rtv, 1}};
    // Depth stays in the depth-write state, as the writable view in slot 0 requires. The table
    // samples that same texture, so no draw in this test can get through, and the messages show
    // which rule is tested first.
    s.list->set_render_targets(both, {s.dsv, 0});
    s.list->set_pipeline(one);
    // The table would be refused here as well, but the count is reported, so targets are checked
    // before descriptors.
    EXPECT_EQ(test::error_of([&] { s.list->draw(3, 1, 0, 0); }),
              "command list 1: draw into 2 render targets with a pipeline made for 1");
    s.list->set_pipeline(two);
    // The texture table reads the depth texture, which is in DEPTH_WRITE.
    EXPECT_EQ(test::error_of([&] { s.list->draw(3, 1, 0, 0); }),
              "command list 1: draw reads depth in state 0x10, not a shader-resource state");
    // The targets swapped: the first is R16G16, not what the pipeline names.
    const TargetView swapped[2] = {{s.rtv, 1}, {s.rtv, 0}};
    s.list->set_render_targets(swapped, {s.dsv, 0});
    EXPECT_EQ(test::error_of([&] { s.list->draw(3, 1, 0, 0); }),
              "command list 1: draw into motion with a pipeline made for another format");
    // Targets of one draw share a size.
    const Resource small = s.device.create_texture({8, 8, Format::r16g16_float, true, state::render_target, "small"});
    // The format is the right one for the second target, so size is the only difference: 8 x 8
    // against 16 x 8. It is reported on binding and not on drawing.
    s.device.write_descriptor(s.rtv, 2, small);
    const TargetView mixed[2] = {{s.rtv, 0}, {s.rtv, 2}};
    EXPECT_EQ(test::error_of([&] { s.list->set_render_targets(mixed, {}); }),
              "command list 1: set_render_targets: small differs in size or samples from colour");
    // A depth-only pipeline draws with no colour target bound.
    PipelineDesc depth_desc = s.scene_pipeline("depth only");
    depth_desc.target = Format::unknown;
    depth_desc.more_targets.clear();
    const Pipeline depth_only = s.device.create_pipeline(depth_desc);
    s.list->set_render_targets({}, {s.dsv, 0});
    s.list->set_pipeline(two);
    EXPECT_EQ(test::error_of([&] { s.list->draw(3, 1, 0, 0); }),
              "command list 1: draw into 0 render targets with a pipeline made for 2");
    s.list->set_pipeline(depth_only);
    // With this pipeline the draw passes the target checks and gets as far as the table, whose
    // slot 0 was not written.
    s.list->set_table(1, 0);
    EXPECT_EQ(test::error_of([&] { s.list->draw(3, 1, 0, 0); }), "command list 1: draw reads empty descriptor slot 0");
    s.list->set_table(1, 2);
    EXPECT_EQ(test::error_of([&] { s.list->set_render_targets({}, {}); }),
              "command list 1: set_render_targets binds no target");
    const TargetView six[6] = {};
    EXPECT_EQ(test::error_of([&] { s.list->set_render_targets(six, {}); }),
              "command list 1: set_render_targets binds more than five render targets");
}

// A read-only depth view tests against the depth texture while shaders
// sample it: the texture is in DEPTH_READ | PIXEL_SHADER_RESOURCE, and no
// pipeline that writes depth may draw through the view.
TEST(GpuRecordingSceneTargets, AReadOnlyDepthViewTestsWhileShadersSampleTheDepth) {
    Scene s;
    const Pipeline writes = s.device.create_pipeline(s.scene_pipeline("writes"));
    PipelineDesc tests_desc = s.scene_pipeline("tests");
    tests_desc.depth_state.write = false;
    const Pipeline tests = s.device.create_pipeline(tests_desc);
    // The constructor wrote one such view, so exactly one is expected. The call keeps its own op
    // name, although its text starts with write_descriptor like that of a plain view and differs
    // by the ending.
    int read_only_views = 0;
    for (const RecordedCall& c : s.device.calls())
        if (c.op == "write_read_only_depth_view") {
            ++read_only_views;
            EXPECT_EQ(c.text, "write_descriptor h" + std::to_string(s.dsv.id) + "[3] = r" + std::to_string(s.depth.id) +
                                  " read-only");
        }
    EXPECT_EQ(read_only_views, 1);
    s.bind();
    const TargetView both[2] = {{s.rtv, 0}, {s.rtv, 1}};
    s.list->clear_depth(s.dsv, 0, 0.0f);
    // The texture is in the right state, as the clear just before proves, so the view alone causes
    // this refusal.
    EXPECT_EQ(test::error_of([&] { s.list->clear_depth(s.dsv, 3, 0.0f); }),
              "command list 1: clear_depth through a read-only depth view");
    // The state combines 0x20 and 0x80, which gives the 0xa0 in the message further down. The
    // read-only view accepts it for testing and the table for sampling.
    s.list->barrier(s.depth, state::depth_write, state::depth_read | state::pixel_shader_resource);
    s.list->set_render_targets(both, {s.dsv, 3});
    s.list->set_pipeline(writes);
    EXPECT_EQ(test::error_of([&] { s.list->draw(3, 1, 0, 0); }),
              "command list 1: draw writing depth through a read-only depth view");
    s.list->set_pipeline(tests);
    s.list->draw(3, 1, 0, 0);
    // The writable view needs DEPTH_WRITE, which a sampled texture is not in.
    s.list->set_render_targets(both, {s.dsv, 0});
    EXPECT_EQ(test::error_of([&] { s.list->draw(3, 1, 0, 0); }),
              "command list 1: draw depth target: depth is in state 0xa0, not 0x10");
    // The list has not been executed yet, so the state reported is the one reached in recording.
    EXPECT_EQ(s.device.state_of(s.depth), state::depth_read | state::pixel_shader_resource);
    // Writing a plain view into the slot makes it writable again.
    s.device.write_descriptor(s.dsv, 3, s.depth);
    // The clear needs both steps: the slot has to hold a writable view again, and the texture has
    // to be back in the depth-write state.
    s.list->barrier(s.depth, state::depth_read | state::pixel_shader_resource, state::depth_write);
    s.list->clear_depth(s.dsv, 3, 0.0f);
    EXPECT_EQ(test::error_of([&] { s.device.write_read_only_depth_view(s.dsv, 1, s.colour); }),
              "write_read_only_depth_view needs a depth texture");
    EXPECT_EQ(test::error_of([&] { s.device.write_read_only_depth_view(s.rtv, 1, s.depth); }),
              "write_read_only_depth_view needs a depth heap");
}

TEST(GpuRecordingSceneTargets, MultisampledTargetsDrawAndResolveButNeverCopy) {
    Scene s;
    TextureDesc ms{Scene::kW, Scene::kH, Format::r8g8b8a8_unorm, true, state::render_target, "ms colour"};
    ms.samples = 4;
    const Resource colour4 = s.device.create_texture(ms);
    ms.format = Format::r16g16_float;
    ms.name = "ms motion";
    const Resource motion4 = s.device.create_texture(ms);
    ms.format = Format::d32_float;
    ms.initial = state::depth_write;
    ms.name = "ms depth";
    const Resource depth4 = s.device.create_texture(ms);
    s.device.write_descriptor(s.rtv, 2, colour4);
    s.device.write_descriptor(s.rtv, 3, motion4);
    s.device.write_descriptor(s.dsv, 1, depth4);
    // Counted from the end: three descriptor writes follow the creation of the depth texture, so
    // the fourth call from the end is that creation. A device call added in between shifts the
    // index.
    EXPECT_NE(s.device.calls()[s.device.calls().size() - 4].text.find("samples 4"), std::string::npos);
    TextureDesc sampled{4, 4, Format::r8g8b8a8_unorm, false, state::common, "plain"};
    // Format and count match the first multisampled texture, which was accepted. The flag that is
    // true there is false here, and the texture is refused.
    sampled.samples = 4;
    EXPECT_EQ(test::error_of([&] { s.device.create_texture(sampled); }),
              "create_texture: plain cannot have 4 samples");

    PipelineDesc p = s.scene_pipeline("ms");
    p.samples = 4;
    const Pipeline ms_pipeline = s.device.create_pipeline(p);
    const Pipeline single = s.device.create_pipeline(s.scene_pipeline("single"));
    s.bind();
    const TargetView ms_targets[2] = {{s.rtv, 2}, {s.rtv, 3}};
    EXPECT_EQ(test::error_of([&] { s.list->set_render_targets(ms_targets, {s.dsv, 0}); }),
              "command list 1: set_render_targets: depth differs in samples from ms colour");
    EXPECT_EQ(test::error_of([&] {
                  const TargetView mixed[2] = {{s.rtv, 2}, {s.rtv, 1}};
                  s.list->set_render_targets(mixed, {});
              }),
              "command list 1: set_render_targets: motion differs in size or samples from ms colour");
    s.list->set_render_targets(ms_targets, {s.dsv, 1});
    // The table still samples the one-sample scene depth, so that texture has to leave the
    // depth-write state before a draw. The multisampled depth bound as a target is another texture
    // and stays writable.
    s.list->barrier(s.depth, state::depth_write, state::pixel_shader_resource);
    s.list->set_pipeline(single);
    EXPECT_EQ(test::error_of([&] { s.list->draw(3, 1, 0, 0); }),
              "command list 1: draw into ms colour of 4 samples with a pipeline made for 1");
    s.list->set_pipeline(ms_pipeline);
    s.list->draw(3, 1, 0, 0);

    const Resource readback = s.device.create_buffer({Scene::kW * Scene::kH * 4, HeapType::readback, state::copy_dest, "rb"});
    // The source is put into the state a copy needs, so the refusal below is about its samples and
    // not about its state.
    s.list->barrier(colour4, state::render_target, state::copy_source);
    EXPECT_EQ(test::error_of([&] { s.list->copy_texture_to_buffer(readback, 0, Scene::kW * 4, colour4); }),
              "command list 1: copy_texture_to_buffer from the multisampled ms colour");
    s.list->barrier(colour4, state::copy_source, state::resolve_source);
    EXPECT_EQ(test::error_of([&] { s.list->resolve_texture(s.colour, colour4); }),
              "command list 1: resolve_texture destination: colour is in state 0x4, not 0x1000");
    s.list->barrier(s.colour, state::render_target, state::resolve_dest);
    // The motion texture is also still a render target, but the message names size and format, so
    // these are compared before the destination's state.
    EXPECT_EQ(test::error_of([&] { s.list->resolve_texture(s.motion, colour4); }),
              "command list 1: resolve_texture between ms colour and motion, which differ in size or format");
    EXPECT_EQ(test::error_of([&] { s.list->resolve_texture(colour4, colour4); }),
              "command list 1: resolve_texture needs a multisampled source and a one-sample destination");
    s.list->resolve_texture(s.colour, colour4);
    s.list->close();
    s.device.execute(*s.list);
    EXPECT_EQ(s.device.executed_lines("resolve_texture").size(), 1u);
}

TEST(GpuRecordingSceneTargets, SampleCountsAreRoundedDownAndHalvedUntilEveryFormatTakesThem) {
    RecordingDevice device;
    const Format scene[4] = {Format::r8g8b8a8_unorm, Format::r16g16_float, Format::d32_float,
                             Format::r16g16b16a16_float};
    struct Case {
        // The count is rounded down to a power of two and held between 1 and 8: 0 gives 1, 3 gives
        // 2, 7 gives 4, and 12 and 64 give 8.
        std::uint32_t requested, expected;
    } plain[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {6, 4}, {7, 4}, {8, 8}, {12, 8}, {64, 8}};
    for (const Case& c : plain) EXPECT_EQ(negotiate_samples(device, c.requested, scene), c.expected) << c.requested;
    // One format without 4 samples makes a request of 4 (or 6) give 2; one
    // without 8 as well makes 8 give 2 too.
    device.refuse_samples(Format::r16g16_float, 4);
    EXPECT_EQ(negotiate_samples(device, 4, scene), 2u);
    EXPECT_EQ(negotiate_samples(device, 6, scene), 2u);
    EXPECT_EQ(negotiate_samples(device, 8, scene), 8u);
    device.refuse_samples(Format::d32_float, 8);
    // Refusals add up on the device: 8 falls to d32_float, 4 to r16g16_float, and 2 is the first
    // count all four formats take. Once 2 is refused as well, the result is 1.
    EXPECT_EQ(negotiate_samples(device, 8, scene), 2u);
    device.refuse_samples(Format::r8g8b8a8_unorm, 2);
    EXPECT_EQ(negotiate_samples(device, 8, scene), 1u);
    // Without formats nothing can object, so the request stands in spite of the refusals above.
    EXPECT_EQ(negotiate_samples(device, 8, std::span<const Format>()), 8u);
}

TEST(GpuRecordingSceneTargets, IndexedDrawsStayInsideTheirIndexBuffer) {
    Scene s;
    const Pipeline p = s.device.create_pipeline(s.scene_pipeline("indexed"));
    s.bind();
    // The combined state, the read-only view and a pipeline without depth writes go together here,
    // because the table samples the depth texture during the draw.
    s.list->barrier(s.depth, state::depth_write, state::depth_read | state::pixel_shader_resource);
    const TargetView both[2] = {{s.rtv, 0}, {s.rtv, 1}};
    s.list->set_render_targets(both, {s.dsv, 3});
    PipelineDesc no_write = s.scene_pipeline("indexed, no depth write");
    no_write.depth_state.write = false;
    s.list->set_pipeline(s.device.create_pipeline(no_write));
    (void)p;
    EXPECT_EQ(test::error_of([&] { s.list->draw_indexed(3, 1, 0, 0, 0); }),
              "command list 1: draw_indexed without an index buffer");
    // 16 bytes from offset 2 would end at 18, well inside the 64 bytes, so it is the offset that
    // does not suit.
    EXPECT_EQ(test::error_of([&] { s.list->set_index_buffer(s.indices, 2, 16); }),
              "command list 1: set_index_buffer: 16 bytes at 2 do not fit indices");
    // Bytes 16 to 63 are bound, which is twelve 4-byte indices. Index numbers in a draw count from
    // the start of this range and not of the buffer.
    s.list->set_index_buffer(s.indices, 16, 48);
    // Indices 6 to 11 are the last six, an exact fit; starting at 7 would reach index 12 and need
    // 13 x 4 = 52 bytes. The negative base is accepted and takes no part in that range.
    s.list->draw_indexed(6, 1, 6, -2, 0);
    EXPECT_EQ(test::error_of([&] { s.list->draw_indexed(6, 1, 7, 0, 0); }),
              "command list 1: draw_indexed of indices 7 to 12 passes the end of the index buffer's 48 bytes");
    s.list->close();
    s.device.execute(*s.list);
    EXPECT_EQ(s.device.executed_lines("draw_indexed"), std::vector<std::string>{"draw_indexed 6 x1 from 6 base -2"});
}

TEST(GpuRecordingSceneTargets, TimestampsLieTheChosenStepApart) {
    RecordingDevice device;
    const QueryHeap times = device.create_timestamp_heap(4);
    const Resource back = device.create_buffer({32, HeapType::readback, state::copy_dest, "times"});
    auto list = device.create_command_list();
    device.set_timestamp_step(9000000);  // 9 ms at 1 GHz
    list->write_timestamp(times, 0);
    list->write_timestamp(times, 1);
    list->resolve_timestamps(times, 0, 2, back, 0);
    list->close();
    device.execute(*list);
    std::uint64_t t[2];
    std::memcpy(t, device.map(back), sizeof t);
    EXPECT_EQ(t[1] - t[0], 9000000u);
    // 9000000 x 1000 / 1000000000 = 9, which holds only when the device reports a frequency of 1
    // GHz.
    EXPECT_EQ(double(t[1] - t[0]) * 1000.0 / double(device.info().timestamp_frequency), 9.0);
}

TEST(GpuRecordingSceneTargets, EveryKindOfObjectIsDestroyedByItsHandle) {
    RecordingDevice device;
    const std::size_t before = device.live_objects();
    const DescriptorHeap heap = device.create_descriptor_heap(DescriptorKind::shader_resource, 2);
    RootSignatureDesc d;
    d.parameters = {{Kind::table, 0, 1}};
    const RootSignature root = device.create_root_signature(d);
    PipelineDesc p;
    p.root = root;
    p.vs = code("vs", "vs_5_0");
    p.ps = code("ps", "ps_5_0");
    const Pipeline pipeline = device.create_pipeline(p);
    const Fence fence = device.create_fence(0);
    const QueryHeap queries = device.create_timestamp_heap(2);
    EXPECT_EQ(device.live_objects(), before + 5);
    // With the GPU held, the signal stays pending, which gives the fence something to take along
    // when it is destroyed.
    device.hold_gpu(true);
    device.signal(fence, 1);
    // A fence handle carrying the heap's number: the kind is checked as well as the number, and
    // the heap survives to be destroyed below.
    EXPECT_EQ(test::error_of([&] { device.destroy(Fence{heap.id}); }),
              "destroy: handle " + std::to_string(heap.id) + " names an object of another kind");
    device.destroy(pipeline);
    device.destroy(root);
    device.destroy(heap);
    device.destroy(fence);
    device.destroy(queries);
    EXPECT_EQ(device.live_objects(), before);
    EXPECT_EQ(device.held_signals(), 0u) << "the destroyed fence's pending signal went with it";
    // Letting the GPU go finds no signal left to deliver, so the last recorded call is still the
    // destruction of the query heap.
    device.hold_gpu(false);
    EXPECT_EQ(device.calls().back().text, "destroy q" + std::to_string(queries.id));
}

}  // namespace
}  // namespace qel::gpu
