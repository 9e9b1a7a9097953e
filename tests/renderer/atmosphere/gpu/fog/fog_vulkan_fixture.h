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

namespace qel::atmosphere::test {

class FogVulkanFixture : public qel::test::VulkanDeviceFixture {
protected:
    // The colour target at slot 0 of a new render-target heap and the depth
    // at slot 4 of a new shader-visible heap of `srv_slots`, both in `pass`,
    // which covers the whole target.
    void make_targets(FogPassTargets& pass, std::uint32_t srv_slots) {
        colour = device->create_texture(
            {kWidth, kHeight, gpu::Format::r8g8b8a8_unorm, true, gpu::state::render_target, "scene colour"});
        depth = device->create_texture({kWidth, kHeight, gpu::Format::r32_float, false, gpu::state::common, "depth"});
        pass.rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        pass.srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, srv_slots);
        pass.depth_slot = 4;
        device->write_descriptor(pass.rtv, 0, colour);
        device->write_descriptor(pass.srv, 4, depth);
        pass.viewport = {0, 0, float(kWidth), float(kHeight)};
        pass.scissor = {0, 0, std::int32_t(kWidth), std::int32_t(kHeight)};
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
