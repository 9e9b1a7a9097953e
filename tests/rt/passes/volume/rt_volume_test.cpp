// The traced volume on the recording device: which passes run for a tier
// and contact mode, their dispatch sizes and order, the ping-pong textures
// and their tracked states, the constant ring and the timings read two
// frames late.
#include "runtime/rt/passes/volume/rt_volume.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/rt/passes/rt_fixture.h"

namespace qel::rt {
namespace {

// Records frames of the volume into a command list, executes them on the recording device and
// compares the resulting command text, resource states and timings with fixed values. A test
// describes a frame with run(), may adjust it, and hands it to pass(), which returns the text of
// the volume's own commands. The volume lives as long as the fixture, so its frame counter,
// texture states, constant slots and timestamps carry over from one pass() to the next, and the
// order of the calls decides what a test sees.
struct RtVolumeTest : ::testing::Test, test::RtWorld {
    std::unique_ptr<RtVolume> vol;
    gpu::Resource tlas, geos;
    std::array<std::uint8_t, RtVolume::kCbBytes> cb{};
    RtVolumeTest() {
        // The volume's block of views starts at descriptor 40 of the shared heap; the view lookup
        // in the ping-pong test counts from the same number.
        vol = std::make_unique<RtVolume>(device, heap, 40, kWidth, kHeight, setup(false).shaders);
        tlas = device.create_buffer({4096, gpu::HeapType::gpu, gpu::state::raytracing_acceleration_structure, "tlas", true});
        geos = device.create_buffer({960, gpu::HeapType::upload, gpu::state::generic_read, "geos"});
    }
    VolumeRun run(int tier, int contact) {
        VolumeRun r;
        r.constants = cb.data();
        r.tier = tier;
        r.contact = contact;
        r.grid = {128, 96, 40};
        // Left, top, right and bottom: 60 - 4 = 56 pixels wide and 42 - 2 = 40 high.
        r.window = {4, 2, 60, 42};
        return r;
    }
    std::vector<std::string> pass(const VolumeRun& r, std::uint64_t frequency = 0) {
        list->reset();
        list->set_descriptor_heap(heap);
        const gpu::TargetView target{rtv, 0};
        list->set_render_targets(std::span<const gpu::TargetView>(&target, 1), {});
        list->set_viewport({0, 0, float(kWidth), float(kHeight)});
        list->set_scissor({4, 2, 60, 42});
        vol->execute(*list, r, {tlas, geos, vb, ib}, frequency);
        list->close();
        // The device's log grows across passes, so its size is taken before this list executes.
        // The 4 skips the heap, render target, viewport and scissor commands recorded above;
        // another setup command there would have to raise it, or it would appear as the volume's
        // output.
        const std::size_t before = device.executed().size() + 4;
        device.execute(*list);
        std::vector<std::string> out;
        for (std::size_t i = before; i < device.executed().size(); ++i) out.push_back(device.executed()[i].text);
        return out;
    }
    std::string id(RtVolume::Texture t) const { return "r" + std::to_string(vol->texture(t).id); }
};

TEST_F(RtVolumeTest, TheFramePassesRunInOrderWithTheirGroupCounts) {
    // Timestamps by their index alone.
    std::vector<std::string> lines = only(pass(run(2, 2)), {"dispatch", "draw", "write_timestamp", "resolve"});
    // Cuts the text between the command's name and its bracket, which these checks do not depend
    // on. Dispatches and draws stay whole because their blob names and counts are compared.
    for (std::string& l : lines)
        if (l.rfind("dispatch", 0) != 0 && l.rfind("draw", 0) != 0) l = l.substr(0, l.find(' ')) + l.substr(l.find('['));
    // The 128x96x40 grid gives 128/4, 96/4, 40/4 = 32x24x10 groups for the inject and 128/8, 96/8
    // = 16x12 for the integration, one group deep. The 56x40 window gives 56/8 by 40/8 = 7x5 for
    // both contact passes. Neighbouring timestamps enclose the volume, contact and apply work in
    // turn.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"write_timestamp[0]", "dispatch kVolCSVolInject 32x24x10",
                                        "dispatch kVolCSVolIntegrate 16x12x1", "write_timestamp[1]",
                                        "dispatch kVolCSContactRaw 7x5x1", "dispatch kVolCSContactTemporal 7x5x1",
                                        "write_timestamp[2]", "draw 3 x1 from 0", "write_timestamp[3]",
                                        "resolve_timestamps[0+4] -> r16+0"}));
    EXPECT_EQ(vol->frame_counter(), 1u);
    EXPECT_TRUE(vol->volume_ran());
    EXPECT_TRUE(vol->contact_ran());
}

TEST_F(RtVolumeTest, WhatRunsForATierAndContactMode) {
    // Nothing at all, and the frame is not counted.
    EXPECT_TRUE(pass(run(0, 0)).empty());
    EXPECT_EQ(vol->frame_counter(), 0u);
    // Contact only: no volume texture changes state, the apply still draws.
    auto lines = pass(run(0, 2));
    EXPECT_EQ(only(lines, {"dispatch", "draw"}),
              (std::vector<std::string>{"dispatch kVolCSContactRaw 7x5x1", "dispatch kVolCSContactTemporal 7x5x1", "draw 3 x1 from 0"}));
    // Unordered access is also the state these textures had before any work, so a stray transition
    // in the contact-only frame would show here.
    for (auto t : {RtVolume::volume0, RtVolume::volume1, RtVolume::integrated, RtVolume::column})
        EXPECT_EQ(vol->texture_state(t), gpu::state::unordered_access) << t;
    EXPECT_FALSE(vol->volume_ran());
    // A window of zero width: no contact dispatch, the apply draws.
    VolumeRun r = run(1, 2);
    r.window = {10, 2, 10, 42};
    lines = pass(r);
    EXPECT_EQ(only(lines, {"dispatch", "draw"}),
              (std::vector<std::string>{"dispatch kVolCSVolInject 32x24x10", "dispatch kVolCSVolIntegrate 16x12x1", "draw 3 x1 from 0"}));
    // The contact-only frame and the zero-width one count; the first, empty call does not.
    EXPECT_EQ(vol->frame_counter(), 2u);
}

TEST_F(RtVolumeTest, ThePingPongTexturesAlternateAndRedundantTransitionsAreSkipped) {
    const gpu::ResourceStates read = gpu::state::non_pixel_shader_resource | gpu::state::pixel_shader_resource;
    pass(run(2, 2));  // frame 0 writes volume[0] and history[0]
    EXPECT_EQ(device.state_of(vol->texture(RtVolume::volume0)), read);
    EXPECT_EQ(device.state_of(vol->texture(RtVolume::history0)), read);
    const auto lines = pass(run(2, 2));  // frame 1 writes volume[1], reads volume[0]
    const auto barriers = only(lines, {"barrier"});
    // volume[0] is already readable: only volume[1] moves before the inject.
    ASSERT_FALSE(barriers.empty());
    EXPECT_NE(barriers[0].find(id(RtVolume::volume1)), std::string::npos) << barriers[0];
    EXPECT_EQ(barriers[0].find(id(RtVolume::volume0)), std::string::npos) << barriers[0];
    EXPECT_EQ(device.state_of(vol->texture(RtVolume::volume1)), read);
    EXPECT_EQ(device.state_of(vol->texture(RtVolume::history1)), read);
    // The volume skips barriers on the strength of its own record of states, so that record has to
    // agree with the device's for each texture after the frames.
    for (std::uint32_t t = 0; t < RtVolume::kTextures; ++t)
        EXPECT_EQ(device.state_of(vol->texture(RtVolume::Texture(t))), vol->texture_state(RtVolume::Texture(t))) << t;
    // The block's views: unordered access at 0..6, shader resource at 24..30.
    auto* recording = static_cast<gpu::RecordingRayTracing*>(device.ray_tracing());
    EXPECT_EQ(recording->view(heap, 40 + 5).resource, vol->texture(RtVolume::history0));
}

TEST_F(RtVolumeTest, ConstantsGoToTheFramesRingSlot) {
    // Five frames wrap a ring of four slots: frame 3 lands in slot 3 and frame 4 in slot 0. The
    // fill value names the frame, so 0x14 in slot 0 means frame 4 replaced frame 0's 0x10.
    for (int f = 0; f < 5; ++f) {
        cb.fill(std::uint8_t(0x10 + f));
        pass(run(1, 0));
    }
    // Frame 4 wrote slot 0 again; frames 1..3 keep theirs.
    EXPECT_EQ(vol->slot_bytes(0)[0], 0x14);
    // The last byte shows that the whole block arrived, not just its start.
    EXPECT_EQ(vol->slot_bytes(0)[RtVolume::kCbBytes - 1], 0x14);
    // All frames pass the same cb buffer, now full of 0x14, so 0x13 here also shows that a slot
    // holds a copy.
    EXPECT_EQ(vol->slot_bytes(3)[0], 0x13);
}

TEST_F(RtVolumeTest, TimingsAreReadTwoFramesLate) {
    device.set_timestamp_step(1000);  // ticks per timestamp; 1 MHz below: 1 ms each
    pass(run(2, 2), 1000000);
    pass(run(2, 2), 1000000);
    EXPECT_EQ(vol->times().volume_ms, 0.0);  // no slot two frames back yet
    pass(run(2, 2), 1000000);
    // The third frame reads what the first one stamped: neighbouring stamps lie 1000 ticks apart,
    // and 1000 / 1000000 s is 1 ms.
    EXPECT_NEAR(vol->times().volume_ms, 1.0, 1e-9);
    EXPECT_NEAR(vol->times().contact_ms, 1.0, 1e-9);
    EXPECT_NEAR(vol->times().apply_ms, 1.0, 1e-9);
}

TEST_F(RtVolumeTest, CreationFailuresNameTheObject) {
    gpu::RecordingDevice plain;
    const auto h = plain.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 64);
    try {
        RtVolume v(plain, h, 0, 8, 8, setup(false).shaders);
        ADD_FAILURE() << "made without ray tracing";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("volume root signature failed"), std::string::npos) << e.what();
    }
    // std::invalid_argument is a logic_error, which the runtime_error handler below would not
    // catch. The test therefore passes only if the volume turns the failure into its own error and
    // keeps the source's text within it.
    const ShaderSource missing = [](std::string_view blob) -> gpu::ShaderCode {
        throw std::invalid_argument("no code for " + std::string(blob));
    };
    try {
        RtVolume v(device, heap, 40, kWidth, kHeight, missing);
        ADD_FAILURE() << "made without shader code";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("volume compute pipeline failed (no code for kVolCSVolInject)"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace qel::rt
