// The ripple step on the Vulkan device (lavapipe here) against its CPU
// twin: 60 stepped frames of a hero walking through the grid in the rain,
// with a scroll and a restart on the way, end in the same state within a
// small tolerance (the GPU's exp and sqrt differ from the host's in the
// last bits, and the state is stored in 16-bit floats on both sides):
// every channel within 0.02.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/surfaces/gpu/ripple_sim.h"
#include "runtime/renderer/surfaces/ripple.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::scene_render::surfaces {
namespace {

float from_half(std::uint16_t h) {
    const int e = (h >> 10) & 31, m = h & 1023;
    const float sign = (h & 0x8000) ? -1.0f : 1.0f;
    if (e == 0) return sign * std::ldexp(float(m), -24);
    if (e == 31) return sign * INFINITY;
    return sign * std::ldexp(float(m | 1024), e - 25);
}

TEST(RippleSimVulkan, SixtyFramesAgreeWithTheCpuTwin) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    if (device->ray_tracing() == nullptr) GTEST_SKIP() << "The Vulkan device runs no compute shaders";
    const gpu::DescriptorHeap heap = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16184);
    RippleSim sim(*device, heap, {}, gpu::ShaderCache(std::nullopt));
    const auto list = device->create_command_list();
    const gpu::Fence fence = device->create_fence(0);

    ripple::Grid twin;
    std::vector<ripple::Cell> state(std::size_t(ripple::kGrid) * ripple::kGrid), next;
    for (int f = 0; f < 60; ++f) {
        ripple::Frame frame;
        frame.center_x = 10.0f + 0.35f * float(f);  // walks about 20 units: a scroll of a few cells a frame
        frame.center_z = -4.0f;
        frame.dt = f == 7 ? 0.0f : 1.0f / 60.0f;  // one frame without a known step
        frame.rain_rate = 40.0f;
        frame.reset = f == 30;
        frame.stamp_count = 2;
        frame.stamps[0] = {frame.center_x, frame.center_z, 1.35f, 0.85f, 0.95f, 0.72f, 0, 0};
        frame.stamps[1] = {frame.center_x - 3, frame.center_z + 2, 2.2f, -1.1f, 0.9f, 0.95f, 0, 0};
        list->set_descriptor_heap(heap);
        sim.execute(*list, unsigned(f), frame);
        list->close();
        device->execute(*list);
        device->signal(fence, std::uint64_t(f) + 1);
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, std::uint64_t(f) + 1), gpu::WaitResult::ready);
        list->reset();
        ripple::reference_step(twin.advance(frame), state, next, true);
        state.swap(next);
    }

    const int latest = sim.current_srv() == 16180 ? 0 : 1;
    const gpu::Resource tex = sim.state(latest);
    const std::uint32_t pitch = ripple::kGrid * 8;
    const gpu::Resource back =
        device->create_buffer({std::uint64_t(pitch) * ripple::kGrid, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
    const gpu::ResourceStates read = gpu::state::pixel_shader_resource | gpu::state::non_pixel_shader_resource;
    list->barrier(tex, read, gpu::state::copy_source);
    list->copy_texture_to_buffer(back, 0, pitch, tex);
    list->barrier(tex, gpu::state::copy_source, read);
    list->close();
    device->execute(*list);
    device->signal(fence, 100);
    ASSERT_EQ(qel::test::wait_for_fence(*device, fence, 100), gpu::WaitResult::ready);
    std::vector<std::uint16_t> halves(std::size_t(ripple::kGrid) * ripple::kGrid * 4);
    std::memcpy(halves.data(), device->map(back), halves.size() * 2);

    float worst[4] = {0, 0, 0, 0};
    int moving = 0;
    for (std::size_t i = 0; i < state.size(); ++i)
        for (int k = 0; k < 4; ++k) {
            const float gpu_value = from_half(halves[i * 4 + std::size_t(k)]);
            worst[k] = std::max(worst[k], std::fabs(gpu_value - state[i][std::size_t(k)]));
            if (k == 0 && std::fabs(state[i][0]) > 0.01f) ++moving;
        }
    EXPECT_GT(moving, 1000) << "the surface moves";
    EXPECT_LT(worst[0], 0.02f) << "height";
    EXPECT_LT(worst[1], 0.02f) << "previous height";
    // The trail falls by 0.00075 a frame, about one 16-bit step near 1, so
    // the two sides' rounding of each store adds up over the frames.
    EXPECT_LT(worst[2], 0.02f) << "trail";
    EXPECT_LT(worst[3], 0.02f) << "wake";
}

}  // namespace
}  // namespace qel::scene_render::surfaces
