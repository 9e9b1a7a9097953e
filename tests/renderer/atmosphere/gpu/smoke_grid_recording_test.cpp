// The low-resolution smoke run on the recording back end: the grid's
// scissor rounding on a table of views, and the order of one run (begin,
// two destination refreshes, end): what each draw reads and writes, the
// states every target ends in, the timestamps and the counters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/atmosphere/gpu/smoke_grid.h"

namespace qel::atmosphere {
namespace {

// Works through a table of views, each with the grid width and the rectangle expected from it. The
// view counts its vertical edges upwards from the bottom of the 384-high picture, while the
// rectangle counts down from the top, so the second view value gives the top edge and the fourth
// the bottom edge.
TEST(SmokeGridScissor, RoundsTheViewOntoTheGrid) {
    struct Case {
        SmokeView view;
        std::uint32_t lo_w;
        gpu::Rect want;
    };
    // In the fractional row the left edge 10.4 becomes 10 and the right edge 200.5 becomes 201.
    // The top is 384 - 300.6 = 83.4, which becomes 83, and the bottom is 384 - 20.5 = 363.5, which
    // becomes 364. In the clamped row 384 - 400 = -16 becomes 0 and 384 + 3 = 387 becomes 384.
    const Case cases[] = {
        {{0, 384, 512, 0, 0, false}, 512, {0, 0, 512, 384}},
        {{-5, 400, 600, -3, 0, false}, 512, {0, 0, 512, 384}},          // clamped to the picture
        {{10.4f, 300.6f, 200.5f, 20.5f, 0, false}, 512, {10, 83, 201, 364}},
        {{0, 384, 512, 40, 64, false}, 640, {0, 0, 640, 344}},          // the margin widens the right edge
        {{0, 384, 512, 40, 64, true}, 640, {0, 0, 640, 384}},           // the fill band takes the bottom
        {{0, 384, 512, 40, 0, true}, 512, {0, 0, 512, 344}},            // no margin: no fill band
        {{0, 384, 512, 0, 64, false}, 600, {0, 0, 600, 384}},           // never past the grid
    };
    for (const Case& c : cases) {
        const gpu::Rect r = smoke_grid_scissor(c.view, c.lo_w);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        // The margin and the bottom value are printed on failure because several rows share the
        // same edges and differ just in these inputs and the fill flag.
        EXPECT_EQ(r.right, c.want.right) << c.view.margin;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.view.bottom;
    }
}

class SmokeGridRecording : public ::testing::Test {
protected:
    void SetUp() override {
        using K = gpu::RootParameter::Kind;
        gpu::RootSignatureDesc rd;
        // The position in this list is the parameter index used by bind: 0 and 1 are the constant
        // buffers, and 2, 3 and 4 are one-slot pixel tables for t0, t1 and t2. Reordering the
        // entries breaks bind and the check on table 4 in the first test.
        rd.parameters = {{K::constant_buffer, 0}, {K::constant_buffer, 1}, {K::table, 0, 1, gpu::Visibility::pixel},
                         {K::table, 1, 1, gpu::Visibility::pixel}, {K::table, 2, 1, gpu::Visibility::pixel}};
        root = device.create_root_signature(rd);
        // Reads the root member through the captured fixture, so the root signature has to be
        // created before the first call.
        auto pipeline = [&](gpu::Format colour, const char* name) {
            gpu::PipelineDesc p;
            p.root = root;
            p.vs = {"VSPost", "vs_5_0", std::vector<std::uint8_t>(4, 1)};
            p.ps = {name, "ps_5_0", std::vector<std::uint8_t>(4, 1)};
            p.target = colour;
            // An unknown colour format selects a depth-only pipeline. The always comparison lets
            // the depth that the shader outputs replace whatever the target held, without a test
            // against the old value.
            if (colour == gpu::Format::unknown) {
                p.depth = gpu::Format::d32_float;
                p.depth_state = {true, true, gpu::CompareFunc::always};
            }
            p.name = name;
            return device.create_pipeline(p);
        };
        pipes.down = pipeline(gpu::Format::r8g8b8a8_unorm, "down");
        pipes.down_depth = pipeline(gpu::Format::unknown, "down depth");
        pipes.lo_refresh = pipeline(gpu::Format::r8g8b8a8_unorm, "refresh");
        pipes.ratio = pipeline(gpu::Format::r16g16b16a16_float, "ratio");
        pipes.smooth = pipeline(gpu::Format::r16g16b16a16_float, "smooth");
        pipes.apply = pipeline(gpu::Format::r8g8b8a8_unorm, "apply");
        pipes.smoke = pipeline(gpu::Format::r8g8b8a8_unorm, "smoke");

        t.rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 16);
        t.dsv = device.create_descriptor_heap(gpu::DescriptorKind::depth, 2);
        t.srv = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 12);
        // Height follows from width: 64 gives the 64x48 scene size, and the other width used, 512,
        // gives the 512x384 grid size. The target flag says whether the texture may be drawn to.
        auto tex = [&](std::uint32_t w, gpu::Format f, bool target, gpu::ResourceStates s, const char* name) {
            return device.create_texture({w, w == 64 ? 48u : 384u, f, target, s, name});
        };
        namespace st = gpu::state;
        // These have to agree with the 512x384 textures created below, because the grid's scissor
        // and its targets describe the same picture.
        t.lo_w = 512, t.lo_h = 384;
        t.scene_colour = tex(64, gpu::Format::r8g8b8a8_unorm, true, st::render_target, "scene");
        // Not a draw target, since the run fills it through the renderer's copy routine and then
        // samples it. The states given to these textures are the ones a run expects to find when
        // it begins.
        t.colour_copy = tex(64, gpu::Format::r8g8b8a8_unorm, false, st::pixel_shader_resource, "copy");
        t.scene_depth = tex(64, gpu::Format::d32_float, true, st::depth_write, "depth");
        t.arcade_colour = tex(512, gpu::Format::r8g8b8a8_unorm, true, st::render_target, "arcade colour");
        t.arcade_copy = tex(512, gpu::Format::r8g8b8a8_unorm, true, st::pixel_shader_resource, "arcade copy");
        t.arcade_base = tex(512, gpu::Format::r8g8b8a8_unorm, false, st::pixel_shader_resource, "arcade base");
        t.arcade_ratio = tex(512, gpu::Format::r16g16b16a16_float, true, st::pixel_shader_resource, "ratio");
        t.arcade_smooth = tex(512, gpu::Format::r16g16b16a16_float, true, st::pixel_shader_resource, "smooth");
        t.arcade_depth = tex(512, gpu::Format::d32_float, true, st::depth_write, "arcade depth");
        t.accumulation = tex(64, gpu::Format::r16g16b16a16_float, true, st::render_target, "accumulation");
        // Each view is written after its texture exists, into the slot number that the targets
        // structure itself assigns. The tests therefore compare against those slot members and not
        // against literal numbers.
        device.write_descriptor(t.srv, t.sr_accumulation, t.accumulation);
        device.write_descriptor(t.rtv, t.rt_scene, t.scene_colour);
        device.write_descriptor(t.rtv, t.rt_arcade, t.arcade_colour);
        device.write_descriptor(t.rtv, t.rt_arcade_copy, t.arcade_copy);
        device.write_descriptor(t.rtv, t.rt_ratio, t.arcade_ratio);
        device.write_descriptor(t.rtv, t.rt_smooth, t.arcade_smooth);
        device.write_descriptor(t.dsv, t.ds_arcade, t.arcade_depth);
        device.write_descriptor(t.srv, t.sr_colour_copy, t.colour_copy);
        device.write_descriptor(t.srv, t.sr_arcade, t.arcade_colour);
        device.write_descriptor(t.srv, t.sr_arcade_copy, t.arcade_copy);
        device.write_descriptor(t.srv, t.sr_base, t.arcade_base);
        device.write_descriptor(t.srv, t.sr_ratio, t.arcade_ratio);
        device.write_descriptor(t.srv, t.sr_smooth, t.arcade_smooth);
        device.write_descriptor(t.srv, t.sr_depth, t.scene_depth);
        // One buffer serves both constant parameters: bind points the first at offset 0 and the
        // second at 4096, half of its 8192 bytes.
        constants = device.create_buffer({8192, gpu::HeapType::upload, gpu::state::generic_read, "constants"});
    }

    // The caller's part: the scene root signature, heap and constants.
    void bind(gpu::CommandList& list) {
        list.set_root_signature(root);
        list.set_descriptor_heap(t.srv);
        list.set_constant_buffer(0, constants, 0);
        list.set_constant_buffer(1, constants, 4096);
        // Points all three pixel tables at one valid slot to start with. The passes then set the
        // tables they need, which is why the first test looks for the last setting before a draw.
        for (std::uint32_t p = 2; p < 5; ++p) list.set_table(p, t.sr_colour_copy);
    }

    // Declared first, so it is destroyed after the objects below that were created from it.
    gpu::RecordingDevice device;
    gpu::RootSignature root;
    gpu::Resource constants;
    SmokeGridPipelines pipes;
    SmokeGridTargets t;
};

TEST_F(SmokeGridRecording, OneRunDrawsOnTheGridAndMultipliesTheScene) {
    int copies_made = 0;
    std::vector<std::string> marks;
    SmokeGrid grid(
        pipes, [&](gpu::CommandList&) { ++copies_made; },
        [&](gpu::CommandList&, const char* name) { marks.emplace_back(name); });
    auto list = device.create_command_list();
    bind(*list);
    SmokeView view{0, 384, 512, 40, 0, false};
    // Opens the run, which stays open until end. The scissor becomes available here: with a bottom
    // value of 40 its lower edge is 384 - 40 = 344.
    grid.begin(*list, t, view);
    EXPECT_TRUE(grid.open());
    EXPECT_EQ(grid.grid_scissor().bottom, 344);
    // The renderer draws the smoke cards here (not part of this pass).
    const gpu::Rect boxes[] = {{10, 10, 40, 30}, {100, 50, 140, 90}};
    // Each box is refreshed by a draw and not by a texture copy. The second box reaches x = 140,
    // beyond the 64-pixel-wide scene, so the boxes are in grid pixels.
    grid.copy(*list, t, boxes);
    grid.end(*list, t, {0, 0, 64, 48}, {0, 0, 64, 48});
    EXPECT_FALSE(grid.open());
    // The expectations on the device read the executed log, so the list has to be closed and
    // executed first.
    list->close();
    device.execute(*list);

    EXPECT_EQ(copies_made, 1);                 // single-sampled: the renderer's copy routine
    EXPECT_EQ(grid.copies(), 3u);              // the base plus one per box
    EXPECT_EQ(grid.ended(), 1u);
    EXPECT_EQ(marks, (std::vector<std::string>{"smoke_begin", "smoke_draw", "smoke_end"}));
    // Down, depth down, two refreshes, ratio, smooth, apply.
    EXPECT_EQ(device.executed_lines("draw").size(), 7u);
    // Just the base is a real texture copy; the two box refreshes raise the copies counter but
    // appear as draws. The scene copy is left to the callback, which records nothing here.
    EXPECT_EQ(device.executed_lines("copy_texture_region").size(), 1u);
    EXPECT_TRUE(device.executed_lines("resolve_texture").empty());
    // The depth down reads the scene depth where PSDownDepth samples it: the
    // destination table (t2).
    std::string destination;
    int draws = 0;
    // Keeps the latest setting of the destination table and stops at the second draw, which is the
    // depth down. What remains is the table value in force for that draw.
    for (const gpu::RecordedCall& c : device.executed()) {
        if (c.op == "set_table" && c.args.size() >= 2 && c.args[0] == pipes.destination_table) destination = c.text;
        if (c.op == "draw" && ++draws == 2) break;
    }
    EXPECT_EQ(destination, "set_table 4 slot " + std::to_string(t.sr_depth));

    // A second run starts from the states the first left.
    auto again = device.create_command_list();
    bind(*again);
    grid.begin(*again, t, view);
    grid.end(*again, t, {0, 0, 64, 48}, {0, 0, 64, 48});
    again->close();
    device.execute(*again);
    EXPECT_EQ(grid.ended(), 2u);
    // The executed log accumulates over both lists. The second run has no boxes, so it adds two
    // downs, ratio, smooth and apply: 5 draws on top of the first 7.
    EXPECT_EQ(device.executed_lines("draw").size(), 7u + 5u);
}

// With more than one sample the scene is resolved by the command list itself, so the copy callback
// must stay uncalled. The constructor is also used here without the marks callback.
TEST_F(SmokeGridRecording, MultisampledSceneIsResolvedNotCopied) {
    int copies_made = 0;
    SmokeGrid grid(pipes, [&](gpu::CommandList&) { ++copies_made; });
    // The sample count is given twice, in the targets and in the texture description below, and
    // the two have to match.
    t.samples = 4;
    gpu::TextureDesc ms{64, 48, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "scene 4x"};
    ms.samples = 4;
    t.scene_colour = device.create_texture(ms);
    auto list = device.create_command_list();
    bind(*list);
    grid.begin(*list, t, {});
    grid.end(*list, t, {0, 0, 64, 48}, {0, 0, 64, 48});
    list->close();
    device.execute(*list);
    EXPECT_EQ(copies_made, 0);
    EXPECT_EQ(device.executed_lines("resolve_texture").size(), 1u);
}

TEST_F(SmokeGridRecording, ReplayReadsTheAccumulationAndLeavesItDrawable) {
    int copies_made = 0;
    SmokeGrid grid(pipes, [&](gpu::CommandList&) { ++copies_made; });
    auto list = device.create_command_list();
    bind(*list);
    list->set_viewport({0, 0, 64, 48});  // the renderer's own, kept
    list->set_scissor({0, 0, 64, 48});
    // Two rounds matter because the second resolve starts from the state in which the first left
    // the accumulation. Each round makes one scene copy and one draw, and needs no begin or end
    // around it.
    for (int draw = 0; draw < 2; ++draw) {  // after each accumulated smoke draw
        list->set_render_target(t.rtv, t.rt_scene);
        grid.resolve(*list, t);
    }
    list->close();
    device.execute(*list);
    EXPECT_EQ(copies_made, 2);
    EXPECT_EQ(device.executed_lines("draw").size(), 2u);
}

}  // namespace
}  // namespace qel::atmosphere
