// The half-resolution clouds on the recording back end: a marched frame
// writes this frame's march (unordered), reads it with the history that
// holds the last result and writes the other history, then flips the
// history the aerial pass reads; a frame without march dispatches nothing
// and keeps the history. The sky pass built for this path binds the
// resolved clouds' views and writes the cloud constants after its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_clouds.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_void.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_pass.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_shader.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

constexpr std::uint32_t kBase = 100;

struct CloudFixture {
    qel::test::ScratchDir dir{"qel-sky-clouds"};
    gpu::RecordingDevice device;
    gpu::DescriptorHeap heap;
    gpu::Resource constants, table;

    CloudFixture() {
        device.offer_ray_tracing({});
        heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 128);
        constants = device.create_buffer({1024, gpu::HeapType::upload, gpu::state::generic_read, "sky constants"});
        table = device.create_buffer({304, gpu::HeapType::upload, gpu::state::generic_read, "sky table"});
        device.write_descriptor(heap, 4,
                                device.create_texture({64, 48, gpu::Format::r32_float, false,
                                                       gpu::state::pixel_shader_resource, "depth"}));
    }
    void frame(SkyClouds& c, bool march) {
        auto list = device.create_command_list();
        c.record(*list, constants, 512, table, 4, march);
        list->close();
        device.execute(*list);
    }
    // Dispatches with the tables and constant buffers set before each.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const gpu::RecordedCall& c : device.executed())
            if (c.op == "dispatch" || c.op == "set_compute_table" || c.op == "set_compute_constant_buffer")
                out.push_back(c.text);
        return out;
    }
};

TEST(SkyCloudsRecording, MarchThenResolveIntoTheOtherHistoryWhichTheAerialPassThenReads) {
    CloudFixture f;
    SkyClouds c(f.device, gpu::ShaderCache(f.dir.path()), f.heap, kBase, 63, 47, false, false);
    EXPECT_EQ(c.half_width(), 32u);
    EXPECT_EQ(c.half_height(), 24u);
    EXPECT_EQ(c.read_slot(), kBase + 14);
    f.frame(c, true);
    EXPECT_EQ(c.history(), 1);
    EXPECT_EQ(c.read_slot(), kBase + 16);
    const std::string cb0 = "set_compute_constant_buffer 0 r" + std::to_string(f.constants.id) + "+0";
    const std::string cb1 = "set_compute_constant_buffer 1 r" + std::to_string(f.constants.id) + "+512";
    const auto marched = [&](std::uint32_t inputs, std::uint32_t outputs) {
        return std::vector<std::string>{cb0,
                                        cb1,
                                        "set_compute_table 2 slot 4",
                                        "set_compute_table 4 slot " + std::to_string(kBase),
                                        "dispatch CSCloudMarch 4x3x1",
                                        cb0,
                                        cb1,
                                        "set_compute_table 2 slot " + std::to_string(kBase + inputs),
                                        "set_compute_table 3 slot " + std::to_string(kBase + outputs),
                                        "dispatch CSCloudResolve 4x3x1"};
    };
    EXPECT_EQ(f.steps(), marched(2, 6)) << "history 0 read, history 1 written";
    f.frame(c, false);
    EXPECT_EQ(f.steps().size(), 10u) << "a frame without march dispatches nothing";
    EXPECT_EQ(c.read_slot(), kBase + 16) << "and keeps the last result";
    f.frame(c, true);
    std::vector<std::string> want = marched(2, 6);
    const auto second = marched(8, 12);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(f.steps(), want) << "history 1 read, history 0 written";
    EXPECT_EQ(c.read_slot(), kBase + 14);
    EXPECT_EQ(c.marched(), 2u);
    // What the aerial pass reads is readable; the history just read waits
    // as a shader resource too, the march textures likewise.
    const gpu::ResourceStates readable = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;
    EXPECT_EQ(f.device.state_of(c.history_colour(0)), readable);
    EXPECT_EQ(f.device.state_of(c.history_shade(0)), readable);
    EXPECT_EQ(f.device.state_of(c.march_colour()), readable);
}

TEST(SkyCloudsRecording, TheSkyPassForTheHalfPathBindsTheResolvedCloudsAndWritesTheirConstants) {
    CloudFixture f;
    SkyPassSetup setup{1, 2, 64, 48};
    setup.cloud_half = true;
    setup.cloud_steps = 7;
    setup.allow_depth_test = false;
    SkyPass pass(f.device, setup);
    ASSERT_TRUE(pass.init(gpu::ShaderCache(f.dir.path())));
    EXPECT_EQ(pass.compiled(), 4u);
    SkyFrame frame;
    frame.realm = 2;  // open air, high clouds
    frame.sky_visible = true;
    frame.viewp[0] = 256, frame.viewp[1] = 192, frame.viewp[2] = 256, frame.viewp[3] = 192;
    frame.window[2] = 64, frame.window[3] = 48;
    const SkyPrepared& p = pass.prepare(1, frame);
    ASSERT_TRUE(p.clouds_now) << "the high layer while the sky is seen";
    EXPECT_EQ(p.constants.dbg[1], 1.0f) << "the sky pixels read the half-resolution clouds";
    SkyCloudConstants written;
    std::memcpy(&written, static_cast<const std::uint8_t*>(f.device.map(pass.constants(1))) + 512, sizeof written);
    EXPECT_EQ(written.cmisc[2], 7.0f) << "the march's steps";
    EXPECT_EQ(std::memcmp(&written, &p.cloud, sizeof written), 0);
    SkyClouds clouds(f.device, gpu::ShaderCache(f.dir.path()), f.heap, kBase, 64, 48, false, false);
    f.frame(clouds, true);  // the resolved history is readable now
    SkyInputs in;
    in.srv = f.heap;
    in.colour_slot = 1, in.depth_slot = 4, in.cloud_slot = clouds.read_slot();
    f.device.write_descriptor(f.heap, 1,
                              f.device.create_texture({64, 48, gpu::Format::r8g8b8a8_unorm, false,
                                                       gpu::state::pixel_shader_resource, "scene copy"}));
    const gpu::DescriptorHeap rtv = f.device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    f.device.write_descriptor(
        rtv, 0, f.device.create_texture({64, 48, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "out"}));
    auto list = f.device.create_command_list();
    list->set_render_target(rtv, 0);
    list->set_viewport({0, 0, 64, 48});
    list->set_scissor({0, 0, 64, 48});
    pass.aerial(*list, 1, in);
    list->close();
    f.device.execute(*list);
    const auto tables = f.device.executed_lines("set_table");
    EXPECT_NE(std::find(tables.begin(), tables.end(),
                        "set_table " + std::to_string(sky_root::clouds) + " slot " + std::to_string(kBase + 16)),
              tables.end());
}

// Over multisampled targets the compute passes read the depth at sample 0
// (their own shader variants) and the sky pass for the half path tests no
// depth; all of them build, as do the panorama test view's variants.
TEST(SkyCloudsRecording, TheMultisampledVariantsBuild) {
    CloudFixture f;
    EXPECT_NO_THROW(SkyClouds(f.device, gpu::ShaderCache(f.dir.path()), f.heap, kBase, 64, 48, true, false));
    EXPECT_NO_THROW(SkyVoid(f.device, gpu::ShaderCache(f.dir.path()), f.heap, 5, 64, 48, true));
    SkyPassSetup setup{4, 2, 64, 48};
    setup.cloud_half = true;
    SkyPass pass(f.device, setup);
    EXPECT_FALSE(pass.depth_test());
    EXPECT_TRUE(pass.init(gpu::ShaderCache(f.dir.path())));
    // And the panorama test view's.
    EXPECT_NO_THROW(SkyClouds(f.device, gpu::ShaderCache(f.dir.path()), f.heap, kBase, 64, 48, false, true));
    SkyPassSetup view{1, 2, 64, 48};
    view.cloud_half = true;
    view.panorama = 1;
    SkyPass panorama(f.device, view);
    EXPECT_TRUE(panorama.init(gpu::ShaderCache(f.dir.path())));
}

TEST(SkyCloudsRecording, ADeviceWithoutComputeIsRefused) {
    qel::test::ScratchDir dir{"qel-sky-clouds"};
    gpu::RecordingDevice device;
    const gpu::DescriptorHeap heap = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 128);
    EXPECT_THROW(SkyClouds(device, gpu::ShaderCache(dir.path()), heap, kBase, 64, 48, false, false),
                 std::runtime_error);
}

}  // namespace
}  // namespace qel::atmosphere
