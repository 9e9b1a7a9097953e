// A Vulkan device (lavapipe here) for the post chain's picture tests: a
// list the test records runs to its end, a picture goes up into a source
// texture the chain reads, and a render target comes back as 32-bit words.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::post::test {

class VulkanChainFixture : public ::qel::test::VulkanDeviceFixture {
protected:
    // Records `body` into one list, runs it and waits for it, bounded in
    // CPU time; a device that does not finish fails the test.
    template <class F>
    void run(F&& body) {
        auto list = device->create_command_list();
        body(*list);
        list->close();
        device->execute(*list);
        const gpu::Fence f = device->create_fence(0);
        device->signal(f, 1);
        const gpu::WaitResult result = ::qel::test::wait_for_fence(*device, f, 1);
        device->destroy(f);
        ASSERT_EQ(result, gpu::WaitResult::ready);
    }

    // A w x h RGBA8 texture holding `texels` row by row, ready for the
    // chain to read; the caller destroys it.
    gpu::Resource upload_picture(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& texels) {
        const gpu::Resource t =
            device->create_texture({w, h, gpu::Format::r8g8b8a8_unorm, false, gpu::state::copy_dest, "source"});
        const std::uint64_t bytes = std::uint64_t(w) * h * 4;
        const gpu::Resource up = device->create_buffer({bytes, gpu::HeapType::upload, gpu::state::generic_read, "up"});
        std::memcpy(device->map(up), texels.data(), std::min<std::uint64_t>(bytes, texels.size() * 4));
        run([&](gpu::CommandList& l) {
            l.copy_buffer_to_texture(t, up, 0, w * 4);
            l.barrier(t, gpu::state::copy_dest, gpu::state::pixel_shader_resource);
        });
        device->destroy(up);
        return t;
    }

    // The w x h texels of a render target of 32 bits a texel (RGBA8 or
    // 10-bit), row by row; the target stays a render target.
    std::vector<std::uint32_t> read_target(gpu::Resource target, std::uint32_t w, std::uint32_t h) {
        const std::uint64_t bytes = std::uint64_t(w) * h * 4;
        const gpu::Resource rb = device->create_buffer({bytes, gpu::HeapType::readback, gpu::state::copy_dest, "rb"});
        run([&](gpu::CommandList& l) {
            l.barrier(target, gpu::state::render_target, gpu::state::copy_source);
            l.copy_texture_to_buffer(rb, 0, w * 4, target);
            l.barrier(target, gpu::state::copy_source, gpu::state::render_target);
        });
        std::vector<std::uint32_t> texels(std::size_t(w) * h);
        std::memcpy(texels.data(), device->map(rb), bytes);
        device->destroy(rb);
        return texels;
    }
};

}  // namespace qel::post::test
