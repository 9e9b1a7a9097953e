// A Vulkan test over the fog scene's target (fog_pass_scene.h): its colour
// target and depth bound in a fog pass's targets, the upload and read-back
// buffers, a fence and a command list; the depth is loaded from stored
// values and the colour target read back after the list has run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_passes.h"
#include "tests/gpu/target_read_back.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_pass_scene.h"
#include "tests/renderer/atmosphere/gpu/fog/fog_scene_targets.h"

namespace qel::atmosphere::test {

class FogVulkanFixture : public qel::test::VulkanDeviceFixture {
protected:
    // The scene's targets bound in `pass` (fog_scene_targets.h), the depth
    // first in the common state.
    void make_targets(FogPassTargets& pass, std::uint32_t srv_slots) {
        const FogSceneTargets t = make_fog_scene_targets(*device, pass, gpu::state::common, srv_slots);
        colour = t.colour;
        depth = t.depth;
    }
    void make_list_and_buffers() {
        fence = device->create_fence(0);
        list = device->create_command_list();
        upload = device->create_buffer({kWidth * kHeight * 4, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        back = device->create_buffer({kWidth * kHeight * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
    }

    // Copies stored depth values into the depth, which the passes then read in `read_as`.
    void load_depth(const std::vector<float>& stored, gpu::ResourceStates read_as) {
        std::memcpy(device->map(upload), stored.data(), stored.size() * 4);
        list->barrier(depth, depth_state, gpu::state::copy_dest);
        list->copy_buffer_to_texture(depth, upload, 0, kWidth * 4);
        list->barrier(depth, gpu::state::copy_dest, read_as);
        depth_state = read_as;
    }

    // Runs what the list holds and waits for it.
    gpu::WaitResult execute() { return qel::test::run_list(*device, *list, fence, fence_value); }
    // The read-back buffer's pixels (0xAABBGGRR).
    std::vector<std::uint32_t> read_back() {
        std::vector<std::uint32_t> px(kWidth * kHeight);
        std::memcpy(px.data(), device->map(back), px.size() * 4);
        return px;
    }
    // Runs the list and returns the colour target's pixels.
    std::vector<std::uint32_t> finish() {
        return qel::test::read_target_after(*device, *list, fence, fence_value, colour, back, kWidth, kHeight);
    }

    static int channel(std::uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); }
    static int sum(std::uint32_t p) { return channel(p, 0) + channel(p, 1) + channel(p, 2); }
    static std::uint32_t at(const std::vector<std::uint32_t>& px, std::uint32_t x, std::uint32_t y) {
        return px[y * kWidth + x];
    }

    gpu::Resource colour, depth, upload, back;
    gpu::ResourceStates depth_state = gpu::state::common;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
};

}  // namespace qel::atmosphere::test
