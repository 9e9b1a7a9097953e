// The traced volume's frames: their constants from the volume object's
// own state.
#include "runtime/renderer/atmosphere/gpu/volume_path.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/rt/passes/rt_fixture.h"

namespace qel::atmosphere {
namespace {

// A traced frame's constants come from the volume object's own state: the
// history flags follow what its last frame ran, the ring slot and the
// ping-pong slots its frame counter; big windows trace mode-2 contact
// shadows at a lower density.
struct TracedVolumeFrame : ::testing::Test, qel::rt::test::RtWorld {
    std::unique_ptr<qel::rt::RtVolume> vol;
    gpu::Resource tlas, geos;
    TracedVolumeFrame() {
        vol = std::make_unique<qel::rt::RtVolume>(device, heap, 40, kWidth, kHeight, setup(false).shaders);
        tlas = device.create_buffer({4096, gpu::HeapType::gpu, gpu::state::raytracing_acceleration_structure, "tlas", true});
        geos = device.create_buffer({960, gpu::HeapType::upload, gpu::state::generic_read, "geos"});
    }
    static VolumeParams params(int tier, int contact) {
        VolumeParams p;
        p.tier = tier;
        p.contact = contact;
        p.history = true;
        p.window[2] = 64;
        p.window[3] = 48;
        p.screen[2] = 1;
        p.view_rot[0] = p.view_rot[4] = p.view_rot[8] = 1;
        p.cam_up[1] = 1;
        return p;
    }
    // Records one frame; the constant block it wrote.
    VolFrame frame(const VolumeParams& p, bool density = true) {
        list->reset();
        list->set_descriptor_heap(heap);
        const gpu::TargetView target{rtv, 0};
        list->set_render_targets(std::span<const gpu::TargetView>(&target, 1), {});
        list->set_viewport({0, 0, float(kWidth), float(kHeight)});
        list->set_scissor({0, 0, 64, 48});
        const std::uint64_t slot = vol->frame_counter() & 3;
        record_traced_volume(*list, *vol, p, {tlas, geos, vb, ib}, 0, density);
        list->close();
        device.execute(*list);
        VolFrame cb;
        std::memcpy(&cb, vol->slot_bytes(std::uint32_t(slot)), sizeof cb);
        return cb;
    }
};

TEST_F(TracedVolumeFrame, HistoryFlagsFollowWhatTheLastFrameRan) {
    EXPECT_EQ(frame(params(2, 2)).misc.y, 0.0f);   // nothing ran before
    EXPECT_EQ(frame(params(2, 2)).misc.y, 3.0f);   // both histories reusable
    VolumeParams moved = params(2, 2);
    moved.window[2] = 60;                          // another window: the volume restarts
    EXPECT_EQ(frame(moved).misc.y, 2.0f);
    vol->reset_history();                          // a frame with nothing to trace
    EXPECT_EQ(frame(moved).misc.y, 0.0f);
    VolumeParams none = params(2, 2);
    none.history = false;
    EXPECT_EQ(frame(none).misc.y, 0.0f);
    // The ping-pong slots follow the volume's frame counter (5 frames so far).
    const VolFrame odd = frame(params(1, 0));
    EXPECT_EQ(odd.u0.x, 40u + 0u);
    EXPECT_EQ(odd.u0.y, 40u + 1u);
    EXPECT_EQ(odd.screen.w, 5.0f);
}

TEST_F(TracedVolumeFrame, BigWindowsTraceModeTwoContactAtALowerDensity) {
    struct Case {
        std::uint32_t w, h;
        int contact;
        bool density;
        float sent;
    };
    for (const Case c : {Case{2560, 1600, 2, true, 1.25f}, Case{2560, 1440, 2, true, 2.0f},
                         Case{2560, 1600, 2, false, 2.0f}, Case{2560, 1600, 1, true, 1.0f}}) {
        VolumeParams p = params(0, c.contact);
        p.window[2] = c.w;
        p.window[3] = c.h;
        EXPECT_EQ(frame(p, c.density).contact.x, c.sent) << c.w << "x" << c.h << " " << c.contact << " " << c.density;
    }
    // Nothing to do: nothing recorded, no frame counted.
    const std::uint64_t before = vol->frame_counter();
    frame(params(0, 0));
    EXPECT_EQ(vol->frame_counter(), before);
}

}  // namespace
}  // namespace qel::atmosphere
