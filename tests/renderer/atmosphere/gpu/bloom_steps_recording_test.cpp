// The emissive bloom's steps on the recording back end: the glow size, the
// three quarter-resolution passes and the add (each reads what the one
// before wrote, in a readable state, which the recording device checks),
// the scene copy made first, and the destination copy table set back.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/atmosphere/gpu/finish/bloom_steps.h"

namespace qel::atmosphere {
namespace {

TEST(BloomSteps, GlowIsAQuarterRoundedUp) {
    struct Case {
        std::uint32_t in, out;
    };
    for (const Case c : {Case{1280, 320}, Case{721, 181}, Case{1, 1}, Case{3, 1}, Case{5, 2}})
        EXPECT_EQ(bloom_size(c.in), c.out) << c.in;
}

TEST(BloomSteps, QuarterPassesThenTheAdd) {
    gpu::RecordingDevice device;
    using K = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc rd;
    rd.parameters = {{K::constant_buffer, 0}, {K::constant_buffer, 1}, {K::table, 0, 1, gpu::Visibility::pixel},
                     {K::table, 1, 1, gpu::Visibility::pixel}, {K::table, 2, 1, gpu::Visibility::pixel}};
    const gpu::RootSignature root = device.create_root_signature(rd);
    auto pipeline = [&](gpu::Format f, const char* name) {
        gpu::PipelineDesc p;
        p.root = root;
        p.vs = {"VSPost", "vs_5_0", std::vector<std::uint8_t>(4, 1)};
        p.ps = {name, "ps_5_0", std::vector<std::uint8_t>(4, 1)};
        p.target = f;
        p.name = name;
        return device.create_pipeline(p);
    };
    BloomPipelines p{pipeline(gpu::Format::r11g11b10_float, "down"), pipeline(gpu::Format::r11g11b10_float, "h"),
                     pipeline(gpu::Format::r11g11b10_float, "v"), pipeline(gpu::Format::r8g8b8a8_unorm, "add")};
    BloomTargets t;
    t.width = 64, t.height = 48;
    t.rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 3);
    const gpu::DescriptorHeap srv = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 4);
    namespace st = gpu::state;
    const gpu::Resource scene =
        device.create_texture({64, 48, gpu::Format::r8g8b8a8_unorm, true, st::render_target, "scene"});
    const gpu::Resource copy =
        device.create_texture({64, 48, gpu::Format::r8g8b8a8_unorm, false, st::pixel_shader_resource, "copy"});
    t.glow_a = device.create_texture({16, 12, gpu::Format::r11g11b10_float, true, st::pixel_shader_resource, "A"});
    t.glow_b = device.create_texture({16, 12, gpu::Format::r11g11b10_float, true, st::pixel_shader_resource, "B"});
    t.rt_scene = 0, t.rt_glow_a = 1, t.rt_glow_b = 2;
    t.sr_scene_copy = 1, t.sr_glow_a = 2, t.sr_glow_b = 3;
    device.write_descriptor(t.rtv, 0, scene);
    device.write_descriptor(t.rtv, 1, t.glow_a);
    device.write_descriptor(t.rtv, 2, t.glow_b);
    device.write_descriptor(srv, 1, copy);
    device.write_descriptor(srv, 2, t.glow_a);
    device.write_descriptor(srv, 3, t.glow_b);
    const gpu::Resource constants =
        device.create_buffer({8192, gpu::HeapType::upload, gpu::state::generic_read, "constants"});

    auto list = device.create_command_list();
    list->set_root_signature(root);
    list->set_descriptor_heap(srv);
    list->set_constant_buffer(0, constants, 0);
    list->set_constant_buffer(1, constants, 4096);
    for (std::uint32_t k = 2; k < 5; ++k) list->set_table(k, 1);
    int copies = 0;
    for (int frame = 0; frame < 2; ++frame)  // the glow targets end as they began
        record_bloom(*list, p, t, [&](gpu::CommandList&) { ++copies; }, {0, 0, 64, 48}, {0, 0, 64, 40});
    list->close();
    device.execute(*list);
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(device.executed_lines("draw").size(), 8u);
    // The add reads glow A and the scene copy; then the destination copy
    // table names the scene copy again.
    const auto tables = device.executed_lines("set_table");
    ASSERT_GE(tables.size(), 3u);
    EXPECT_EQ(tables[tables.size() - 3], "set_table 2 slot 2");
    EXPECT_EQ(tables[tables.size() - 2], "set_table 3 slot 1");
    EXPECT_EQ(tables.back(), "set_table 4 slot 1");
}

}  // namespace
}  // namespace qel::atmosphere
