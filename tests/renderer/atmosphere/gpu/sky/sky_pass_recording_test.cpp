// The sky pass on the recording back end: which draws a frame records for
// the realm's look, that an unprepared slot or an unready pass records
// nothing, and that a failed build leaves no objects behind.
#include <gtest/gtest.h>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_pass.h"
#include "runtime/renderer/atmosphere/gpu/sky/sky_shader.h"
#include "tests/support/scratch_dir.h"

namespace qel::atmosphere {
namespace {

// Drives the sky pass on a recording device and judges it by the executed draws, the live object
// count and the shader cache counters. A frame goes through prepare for a slot, then aerial for
// the same slot into an open list, which must be closed and executed before its draws appear in
// the log. One test makes a pipeline fail by name and then retries on the same pass, while the
// shader test needs no device and checks file names, keys and macros alone.
SkyFrame frame_of(int realm) {
    SkyFrame f;
    f.realm = realm;
    f.viewp[0] = 256, f.viewp[1] = 192, f.viewp[2] = 256, f.viewp[3] = 192;
    f.window[2] = 64, f.window[3] = 48;
    return f;
}

TEST(SkyPassRecording, DrawsFollowTheRealmsLook) {
    qel::test::ScratchDir dir{"qel-sky-recording"};
    gpu::RecordingDevice device;
    // The setup starts with the sample count, then the level. With one sample the pass can use the
    // depth test, unlike the four-sample pass in the next test.
    SkyPass pass(device, {1, 1, 64, 48});
    ASSERT_TRUE(pass.init(gpu::ShaderCache(dir.path())));
    EXPECT_TRUE(pass.depth_test());
    // The scratch directory starts empty, so nothing can come from the cache and all four shaders
    // are compiled.
    EXPECT_EQ(pass.compiled(), 4u);
    SkyInputs in;
    in.srv = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 4);
    in.colour_slot = 1, in.depth_slot = 2;
    device.write_descriptor(in.srv, 1,
                            device.create_texture({64, 48, gpu::Format::r8g8b8a8_unorm, false,
                                                   gpu::state::pixel_shader_resource, "scene copy"}));
    device.write_descriptor(
        in.srv, 2,
        device.create_texture({64, 48, gpu::Format::r32_float, false, gpu::state::pixel_shader_resource, "depth copy"}));
    // The scene colour target and the read-only scene depth the pipelines test.
    const gpu::DescriptorHeap rtv = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    const gpu::DescriptorHeap dsv = device.create_descriptor_heap(gpu::DescriptorKind::depth, 1);
    device.write_descriptor(
        rtv, 0, device.create_texture({64, 48, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "scene"}));
    device.write_read_only_depth_view(
        dsv, 0, device.create_texture({64, 48, gpu::Format::d32_float, true, gpu::state::depth_read, "depth"}));
    struct Case {
        int realm;
        std::size_t draws;  // open-air realms also paint the empty pixels
    };
    // Realm 2 is open air and gets two draws; the others get one, including 99, so the surface
    // draw does not depend on an open-air look.
    for (const Case& c : {Case{2, 2}, Case{12, 1}, Case{5, 1}, Case{99, 1}}) {
        auto list = device.create_command_list();
        // The log keeps the draws of earlier cases, so each case counts its own by difference:
        // realm 2 takes the total from 0 to 2, and realm 12 must then take it to 3.
        const std::size_t before = device.executed_lines("draw").size();
        pass.prepare(1, frame_of(c.realm));
        list->set_render_target_and_depth(rtv, 0, dsv, 0);
        list->set_viewport({0, 0, 64, 48});
        list->set_scissor({0, 0, 64, 48});
        pass.aerial(*list, 1, in);
        // An extra draw from this call would push the difference above c.draws and fail the case.
        pass.aerial(*list, 0, in);  // slot 0 was never prepared
        list->close();
        device.execute(*list);
        EXPECT_EQ(device.executed_lines("draw").size() - before, c.draws) << "realm " << c.realm;
        EXPECT_FALSE(device.executed_lines("set_shader_resource").empty());
    }
}

TEST(SkyPassRecording, FailedBuildLeavesNothingAndDrawsNothing) {
    qel::test::ScratchDir dir{"qel-sky-recording"};
    gpu::RecordingDevice device;
    // Taken before the pass exists, so objects made by its constructor would count as left behind
    // too.
    const std::size_t before = device.live_objects();
    device.refuse_named("sky aerial pipeline");
    SkyPass pass(device, {4, 2, 64, 48});
    EXPECT_FALSE(pass.depth_test());  // multisampled targets: the shaders split the pixels
    EXPECT_FALSE(pass.init(gpu::ShaderCache(dir.path())));
    EXPECT_EQ(device.live_objects(), before);
    // Preparing is allowed after a failed init. The aerial call below gets default inputs and no
    // render target, so it has to return without drawing.
    pass.prepare(0, frame_of(2));
    auto list = device.create_command_list();
    pass.aerial(*list, 0, SkyInputs{});
    list->close();
    device.execute(*list);
    EXPECT_TRUE(device.executed_lines("draw").empty());
    device.refuse_named("");
    // A failed init does not spoil the pass: the same object can be initialised again.
    EXPECT_TRUE(pass.init(gpu::ShaderCache(dir.path())));
    EXPECT_EQ(pass.from_cache(), 4u);  // the first attempt compiled and stored all four
}

TEST(SkyShader, EveryVariantHasItsOwnCacheFile) {
    EXPECT_NE(sky_shader_file("PSSkyAerialEmpty", 0), sky_shader_file("PSSkyAerialEmpty", 1));
    EXPECT_NE(sky_shader_key("VSSky", 0), sky_shader_key("PSSkyBackground", 0));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix,
    // which carries the entry name and the variant number.
    EXPECT_EQ(sky_shader_file("VSSky", 2).rfind("sky_VSSky_2_", 0), 0u);
    EXPECT_EQ(sky_macros(true, false).size(), 1u);
    EXPECT_EQ(sky_macros(true, true).size(), 2u);
    const auto debug = sky_macros(false, false, true, true);
    // Guards the indexing below, which also fixes the order of the macros: debug view first, then
    // half-resolution clouds.
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[0].first, "SKY_DEBUG_VIEW");
    EXPECT_EQ(debug[1].first, "SKY_CLOUD_HALF");
}

}  // namespace
}  // namespace qel::atmosphere
