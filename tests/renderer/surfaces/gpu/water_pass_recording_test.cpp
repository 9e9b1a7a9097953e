// The water pass on the recording back end: an empty list records nothing,
// a flush before the ray-traced lighting is applied keeps its batches, the
// solid list clears only the surface target and traces one output, the
// depth is copied once a frame, a refused submit ends the draws, and the
// rectangle is the batches' union unless one has none.
#include "runtime/renderer/surfaces/gpu/water_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"

namespace qel::scene_render::surfaces {
namespace {

// Drives the water pass with a fake renderer and reads back what it recorded. A test queues
// batches in one of the pass's lists and calls the fixture's flush(), which runs the pass,
// executes the command list and returns the text of the new commands. During the flush the pass
// calls Host, which binds enough state for a draw and counts or keeps the requests it gets. Checks
// then combine the command text, Host's fields and the resource states. The pass and device live
// through a whole test, so batches and the depth-copied flag carry over from one flush to the
// next.
constexpr std::uint32_t kW = 64, kH = 48;

// A renderer stand-in: it binds what a real submit binds and keeps what
// it was asked.
class Host : public WaterHost {
public:
    Host(gpu::RecordingDevice& d, gpu::Resource vb) : device(d), vertices(vb) {
        gpu::RootSignatureDesc desc;
        // This becomes root parameter 0, the index bind() sets the constant buffer at.
        desc.parameters.push_back({gpu::RootParameter::Kind::constant_buffer, 0, 1, gpu::Visibility::all});
        desc.input_layout = true;
        root = device.create_root_signature(desc);
        constants = device.create_buffer({256, gpu::HeapType::upload, gpu::state::generic_read, "constants"});
    }
    bool lighting_pending() override { return pending; }
    void copy_destination(gpu::CommandList&) override { ++copies; }
    void bind_vertex_buffer(gpu::CommandList& list) override {
        // One buffer serves as both vertices and indices, and its contents are never filled in.
        list.set_vertex_buffer(vertices, 0, 4096, 44);
        list.set_index_buffer(vertices, 0, 4096);
    }
    bool submit(gpu::CommandList& list, const WaterBatch& batch, gpu::Pipeline pipeline, std::uint32_t) override {
        // Refuses before binding or noting anything, so submitted holds accepted batches only.
        // With a budget of 1 the first call succeeds and the second returns false.
        if (budget == 0) return false;
        --budget;
        bind(list, pipeline);
        submitted.push_back(batch.draw);
        pipelines.push_back(pipeline.id);
        return true;
    }
    bool submit_resolve(gpu::CommandList& list, gpu::Pipeline pipeline, const std::array<float, 4>& r,
                        std::uint32_t) override {
        bind(list, pipeline);
        relief = r;
        ++resolves;
        return true;
    }
    // The arguments are kept whatever the answer is. The answer itself shows up again in
    // traced_last_flush() and in the second relief value.
    bool trace_water(gpu::CommandList&, const gpu::Rect& rect, bool both) override {
        traced_rect = rect;
        both_outputs = both;
        return rt_water;
    }
    void forget_bindings() override { ++forgets; }

    // The root signature goes first, because changing it drops the root arguments set before, here
    // the constant buffer.
    void bind(gpu::CommandList& list, gpu::Pipeline pipeline) {
        list.set_root_signature(root);
        list.set_pipeline(pipeline);
        list.set_constant_buffer(0, constants, 0);
        list.set_viewport({0, 0, float(kW), float(kH)});
    }

    // A reference: the fixture declares its device ahead of the host, so the device outlives it.
    gpu::RecordingDevice& device;
    gpu::Resource vertices, constants;
    gpu::RootSignature root;
    bool pending = false, rt_water = false;
    // The starting budget is far above the three batches a test queues at most, so submits succeed
    // until a test lowers it.
    unsigned budget = 100, copies = 0, resolves = 0, forgets = 0;
    std::vector<std::size_t> submitted;
    std::vector<std::uint32_t> pipelines;
    std::array<float, 4> relief{};
    gpu::Rect traced_rect{};
    bool both_outputs = false;
};

class WaterPassRecording : public ::testing::Test {
protected:
    void SetUp() override {
        auto target = [&](const char* name, gpu::Format f) {
            return device.create_texture({kW, kH, f, true, gpu::state::render_target, name});
        };
        t.colour = target("water colour", gpu::Format::r8g8b8a8_unorm);
        t.surface = target("water surface", gpu::Format::r16g16b16a16_float);
        t.geometry = target("water geometry", gpu::Format::r16g16_float);
        picture = target("picture", gpu::Format::r8g8b8a8_unorm);
        // Depth and its copy share size and format, as a texture copy needs. The starting states
        // matter too: a flush has to leave both textures in them again.
        t.depth = device.create_texture({kW, kH, gpu::Format::r32_float, false, gpu::state::depth_write, "depth"});
        t.depth_copy =
            device.create_texture({kW, kH, gpu::Format::r32_float, false, gpu::state::pixel_shader_resource, "water depth copy"});
        t.rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 16);
        // Slot 0 is the caller's picture, which flush() names as its target view; slots 11 to 13
        // are the water targets in the order colour, surface, geometry.
        device.write_descriptor(t.rtv, 0, picture);
        device.write_descriptor(t.rtv, 11, t.colour);
        device.write_descriptor(t.rtv, 12, t.surface);
        device.write_descriptor(t.rtv, 13, t.geometry);
        t.width = kW, t.height = kH;
        // Made before the pipelines, which take their root signature from it.
        host = std::make_unique<Host>(device, device.create_buffer({4096, gpu::HeapType::upload,
                                                                     gpu::state::generic_read, "vertices"}));
        gpu::PipelineDesc desc;
        desc.root = host->root;
        desc.target = gpu::Format::r8g8b8a8_unorm;
        desc.vs = {"VS", "vs_5_0", {1, 2, 3, 4}};
        desc.ps = {"PS", "ps_5_0", {1, 2, 3, 4}};
        gpu::ColourTarget surface_target, geometry_target;
        surface_target.format = gpu::Format::r16g16b16a16_float;
        geometry_target.format = gpu::Format::r16g16_float;
        // Further targets follow desc.target, so the order has to stay colour, surface, geometry
        // to match the slots above.
        desc.more_targets = {surface_target, geometry_target};
        for (int d = 0; d < 2; ++d)
            for (int s = 0; s < 2; ++s) {
                // The first index is depth reading, the second the inverted submit flag: a
                // depth-reading batch with the flag off gets d = 1, s = 1 and so "water 3".
                desc.name = "water " + std::to_string(d * 2 + s);
                p.draw[std::size_t(d)][std::size_t(s)] = device.create_pipeline(desc);
            }
        desc.name = "water resolve";
        // The resolve writes just the caller's picture, so the two extra formats must go before
        // the description is used again.
        desc.more_targets.clear();
        p.resolve = device.create_pipeline(desc);
        // The last two arguments come back in the resolve's relief vector, 2 in front and 3 at the
        // end.
        pass = std::make_unique<WaterPass>(t, p, 2, 3);
        list = device.create_command_list();
    }

    // Returns the commands of this flush alone and leaves the list reset for the next one. The
    // scissor is taken by value because the pass may write to the one it is given.
    std::vector<std::string> flush(WaterList which, gpu::Rect scissor = {0, 0, std::int32_t(kW), std::int32_t(kH)}) {
        const gpu::TargetView caller[] = {{t.rtv, 0}};
        pass->flush(*list, *host, caller, {}, scissor, 7, which);
        list->close();
        device.execute(*list);
        list->reset();
        std::vector<std::string> ops;
        // The device's log grows over the whole test; seen marks where the previous flush ended.
        for (std::size_t i = seen; i < device.executed().size(); ++i) ops.push_back(device.executed()[i].text);
        seen = device.executed().size();
        return ops;
    }
    // Counts by prefix, so the choice of text matters: "draw" also matches draw_indexed, while
    // "draw " with its space does not, and "clear_render_target" includes the _rect form.
    static int count(const std::vector<std::string>& ops, const std::string& prefix) {
        int n = 0;
        for (const auto& op : ops) n += op.rfind(prefix, 0) == 0;
        return n;
    }
    // The draw number doubles as the batch's identity in Host::submitted and sets its first index:
    // batch 2 starts at 6.
    static WaterBatch batch(std::size_t draw, gpu::Rect rect, bool depth_read = false, bool submit_flag = true) {
        WaterBatch b;
        b.draw = draw, b.rect = rect, b.depth_read = depth_read, b.submit_flag = submit_flag;
        b.index_count = 6, b.start_index = 3 * std::uint32_t(draw);
        return b;
    }

    gpu::RecordingDevice device;
    WaterTargets t;
    WaterPipelines p;
    gpu::Resource picture;
    std::unique_ptr<Host> host;
    std::unique_ptr<WaterPass> pass;
    std::unique_ptr<gpu::CommandList> list;
    std::size_t seen = 0;
};

TEST_F(WaterPassRecording, AnEmptyListOrPendingLightingRecordsNothing) {
    EXPECT_TRUE(flush(WaterList::main).empty());
    EXPECT_EQ(host->copies, 0u);

    pass->list(WaterList::main).push_back(batch(1, {4, 4, 20, 20}));
    host->pending = true;
    EXPECT_TRUE(flush(WaterList::main).empty());
    EXPECT_EQ(pass->list(WaterList::main).size(), 1u) << "the batches wait for the next flush";
    host->pending = false;
    const auto ops = flush(WaterList::main);
    EXPECT_EQ(count(ops, "draw_indexed"), 1);
    EXPECT_TRUE(pass->list(WaterList::main).empty());
    // Neither the empty flush nor the one held back by pending lighting was counted.
    EXPECT_EQ(pass->flushes(), 1u);

    // Batches wholly outside the scissor are discarded without drawing.
    pass->list(WaterList::main).push_back(batch(2, {120, 90, 140, 100}));
    const auto outside = flush(WaterList::main);
    EXPECT_EQ(count(outside, "clear_render_target"), 0);
    EXPECT_EQ(count(outside, "draw"), 0);
    EXPECT_TRUE(pass->list(WaterList::main).empty());
}

TEST_F(WaterPassRecording, AFlushDrawsResolvesAndRestores) {
    // The union takes the smallest left and top and the largest right and bottom: left 4 and
    // bottom 20 from the first batch, top 2 and right 30 from the second.
    pass->list(WaterList::main) = {batch(1, {4, 4, 20, 20}, false, true), batch(2, {10, 2, 30, 12}, true, false)};
    host->rt_water = true;
    const auto ops = flush(WaterList::main);
    EXPECT_EQ(host->copies, 1u);
    // One clear for each water target, all limited to the union rectangle, which the command text
    // prints as left, top, right, bottom.
    EXPECT_EQ(count(ops, "clear_render_target_rect"), 3);
    for (const auto& op : ops) {
        if (op.rfind("clear_render_target", 0) == 0) {
            EXPECT_NE(op.find("(4 2 30 20)"), std::string::npos) << op;
        }
    }
    EXPECT_EQ(count(ops, "draw_indexed"), 2);
    EXPECT_EQ(count(ops, "draw "), 1) << "one full-screen resolve";
    // Pipelines by depth-read and the inverse of the submit flag.
    EXPECT_EQ(host->pipelines, (std::vector<std::uint32_t>{p.draw[0][0].id, p.draw[1][1].id}));
    // The union rectangle, traced with both outputs.
    EXPECT_EQ(host->traced_rect.left, 4);
    EXPECT_EQ(host->traced_rect.top, 2);
    EXPECT_EQ(host->traced_rect.right, 30);
    EXPECT_EQ(host->traced_rect.bottom, 20);
    EXPECT_TRUE(host->both_outputs);
    EXPECT_TRUE(pass->traced_last_flush());
    // The 1 says the water was traced, since rt_water made the host answer yes; the solid list's
    // flush below gets 0 there.
    EXPECT_EQ(host->relief, (std::array<float, 4>{2, 1, 0, 3}));
    // The water targets are back in the render-target state and the depth where it was.
    EXPECT_EQ(device.state_of(t.colour), gpu::state::render_target);
    EXPECT_EQ(device.state_of(t.surface), gpu::state::render_target);
    EXPECT_EQ(device.state_of(t.depth), gpu::state::depth_write);
    EXPECT_EQ(device.state_of(t.depth_copy), gpu::state::pixel_shader_resource);
    EXPECT_GE(host->forgets, 2u);
}

TEST_F(WaterPassRecording, TheSolidListClearsOnlyTheSurfaceAndTracesOneOutput) {
    pass->list(WaterList::solid) = {batch(1, {0, 0, 8, 8})};
    const auto ops = flush(WaterList::solid);
    EXPECT_EQ(count(ops, "clear_render_target"), 1);
    EXPECT_FALSE(host->both_outputs);
    EXPECT_FALSE(pass->traced_last_flush());
    EXPECT_EQ(host->relief[1], 0.0f);
    // The second and solid lists do not survive the next frame.
    pass->list(WaterList::second).push_back(batch(2, {0, 0, 8, 8}));
    pass->list(WaterList::solid).push_back(batch(3, {0, 0, 8, 8}));
    pass->list(WaterList::main).push_back(batch(4, {0, 0, 8, 8}));
    pass->begin_frame();
    EXPECT_TRUE(pass->list(WaterList::second).empty());
    EXPECT_TRUE(pass->list(WaterList::solid).empty());
    // The main list outlives begin_frame(), so batches held back by pending lighting are not lost
    // at a frame change.
    EXPECT_EQ(pass->list(WaterList::main).size(), 1u);
}

TEST_F(WaterPassRecording, TheDepthIsCopiedOnceAFrameForDepthReadingWater) {
    // Finds depth copies alone: the picture's copy goes through Host::copy_destination, which
    // counts the call and records no command.
    auto copies = [](const std::vector<std::string>& ops) { return count(ops, "copy_texture_region"); };
    pass->list(WaterList::main) = {batch(1, {0, 0, 8, 8}, true)};
    EXPECT_EQ(copies(flush(WaterList::main)), 1);
    pass->list(WaterList::second) = {batch(2, {0, 0, 8, 8}, true)};
    EXPECT_EQ(copies(flush(WaterList::second)), 0) << "already copied this frame";
    // The flag is still set from the first flush, yet a flush without depth readers copies anyway
    // and then clears it, so the next reader has to copy again. The counts run 1, 0, 1, 1, 1.
    pass->list(WaterList::main) = {batch(3, {0, 0, 8, 8}, false)};
    EXPECT_EQ(copies(flush(WaterList::main)), 1);  // a flush without depth readers copies and resets the flag
    EXPECT_FALSE(pass->depth_copied());
    pass->list(WaterList::main) = {batch(4, {0, 0, 8, 8}, true)};
    EXPECT_EQ(copies(flush(WaterList::main)), 1);
    // Without this call the flag left by the previous flush would make the next count 0.
    pass->begin_frame();
    pass->list(WaterList::main) = {batch(5, {0, 0, 8, 8}, true)};
    EXPECT_EQ(copies(flush(WaterList::main)), 1) << "a new frame copies again";
}

TEST_F(WaterPassRecording, ARefusedSubmitEndsTheDrawsButTheBatchesAreDiscarded) {
    pass->list(WaterList::main) = {batch(1, {0, 0, 8, 8}), batch(2, {0, 0, 8, 8}), batch(3, {0, 0, 8, 8})};
    // Batch 1 uses up the budget. Unlike batches waiting for lighting, the refused ones are not
    // kept for a later flush, and the resolve still runs for what was drawn.
    host->budget = 1;
    const auto ops = flush(WaterList::main);
    EXPECT_EQ(count(ops, "draw_indexed"), 1);
    EXPECT_EQ(host->submitted, (std::vector<std::size_t>{1}));
    EXPECT_TRUE(pass->list(WaterList::main).empty());
    EXPECT_EQ(host->resolves, 1u);
}

TEST(WaterRect, UnionWithinTheScissorOrTheWholeScissor) {
    const gpu::Rect scissor{0, 0, 100, 80};
    struct Case {
        const char* what;
        std::vector<WaterBatch> batches;
        gpu::Rect expected;
    };
    auto b = [](gpu::Rect r) {
        WaterBatch w;
        w.rect = r;
        return w;
    };
    // An empty list gives an empty rectangle, but one batch with an empty rectangle widens the
    // result to the whole scissor. Clipping takes the inner edge on each side: left max(-5, 0) = 0
    // and bottom min(90, 80) = 80. A batch wholly outside comes out inverted, left 120 beyond
    // right 100, so emptiness has to be tested as right <= left and not by looking for zeros.
    const Case cases[] = {
        {"none", {}, {0, 0, 0, 0}},
        {"one", {b({10, 10, 20, 30})}, {10, 10, 20, 30}},
        {"union", {b({10, 10, 20, 30}), b({50, 5, 60, 15})}, {10, 5, 60, 30}},
        {"clipped", {b({-5, 70, 20, 90})}, {0, 70, 20, 80}},
        {"an empty one takes the scissor", {b({10, 10, 20, 30}), b({0, 0, 0, 0}), b({200, 200, 300, 300})}, scissor},
        {"outside", {b({120, 90, 140, 100})}, {120, 90, 100, 80}},
    };
    for (const Case& c : cases) {
        const gpu::Rect r = water_rect(c.batches, scissor);
        EXPECT_EQ(r.left, c.expected.left) << c.what;
        EXPECT_EQ(r.top, c.expected.top) << c.what;
        EXPECT_EQ(r.right, c.expected.right) << c.what;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.what;
    }
    // No text at all means mode 0; otherwise the text is read as a signed decimal number.
    EXPECT_EQ(fluid_debug_mode(nullptr), 0);
    EXPECT_EQ(fluid_debug_mode("11"), 11);
    EXPECT_EQ(fluid_debug_mode("-2"), -2);
}

}  // namespace
}  // namespace qel::scene_render::surfaces
