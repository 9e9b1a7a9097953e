// Running a test's command list on a device and reading a render target
// back: the list is closed, executed and waited for through the test's
// fence (its value counted up), and an RGBA8 target comes back as words.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "tests/support/eventually.h"

namespace qel::test {

// Runs what `list` holds and waits for it; the device's last answer.
inline gpu::WaitResult run_list(gpu::Device& device, gpu::CommandList& list, gpu::Fence fence, std::uint64_t& value) {
    list.close();
    device.execute(list);
    device.signal(fence, ++value);
    return wait_for_fence(device, fence, value);
}

// The w x h words of the RGBA8 render target `target` after what `list`
// holds, copied through the read-back buffer `back`; the target stays a
// render target and the list is reset for the next frame. A run the device
// does not finish fails the test.
inline std::vector<std::uint32_t> read_target_after(gpu::Device& device, gpu::CommandList& list, gpu::Fence fence,
                                                    std::uint64_t& value, gpu::Resource target, gpu::Resource back,
                                                    std::uint32_t w, std::uint32_t h) {
    list.barrier(target, gpu::state::render_target, gpu::state::copy_source);
    list.copy_texture_to_buffer(back, 0, w * 4, target);
    list.barrier(target, gpu::state::copy_source, gpu::state::render_target);
    EXPECT_EQ(run_list(device, list, fence, value), gpu::WaitResult::ready);
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    std::memcpy(px.data(), device.map(back), px.size() * 4);
    list.reset();
    return px;
}

}  // namespace qel::test
