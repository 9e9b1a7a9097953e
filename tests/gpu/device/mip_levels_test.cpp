// Mip levels of sampled textures: the chain's sizes, the descriptions a
// device refuses, and per-level copies into and out of a texture on both
// back ends, each level keeping its own texels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

// Covers mip chains from plain arithmetic up to real copies. The first two tests check level sizes
// and the descriptions check_mip_levels accepts. round_trip then sends a known pattern through an
// upload buffer into a texture, and back through a readback buffer, and its callers compare the
// two sets of bytes. It takes a Device reference, so the recording and Vulkan back ends run the
// same steps.
TEST(MipLevels, ChainSizesHalveAndStopAtOne) {
    TextureDesc d{5, 3, Format::r8g8b8a8_unorm, false, state::common, "t"};
    // Halving rounds down and is held at 1: width goes 5, 2, 1 and height 3, 1, 1. Level 3 lies
    // past the end of the chain and still gives 1 x 1 rather than 0.
    const std::uint32_t expected[4][2] = {{5, 3}, {2, 1}, {1, 1}, {1, 1}};
    for (std::uint32_t l = 0; l < 4; ++l) {
        EXPECT_EQ(mip_width(d, l), expected[l][0]) << l;
        EXPECT_EQ(mip_height(d, l), expected[l][1]) << l;
    }
    EXPECT_EQ(full_mip_chain(5, 3), 3u);
    EXPECT_EQ(full_mip_chain(1, 1), 1u);
    // The longer side sets the length: 256 halves eight times to reach 1, which makes nine levels,
    // while the height stays at 1 from level 4 on.
    EXPECT_EQ(full_mip_chain(256, 16), 9u);
}

// An 8 x 8 texture has levels of 8, 4, 2 and 1, so four are accepted and five are not. Zero levels
// are refused too, as is more than one level on a render target or a multisampled texture.
TEST(MipLevels, DescriptionsWithImpossibleLevelsAreRefused) {
    struct Case {
        std::uint32_t w, h, levels, samples;
        bool target, ok;
    } cases[] = {
        {8, 8, 4, 1, false, true},  {8, 8, 5, 1, false, false}, {8, 8, 0, 1, false, false},
        {8, 8, 2, 1, true, false},  {8, 8, 1, 1, true, true},   {8, 8, 2, 4, false, false},
    };
    RecordingDevice device;
    for (const Case& c : cases) {
        TextureDesc d{c.w, c.h, Format::r8g8b8a8_unorm, c.target, state::copy_dest, "t"};
        d.mip_levels = c.levels;
        d.samples = c.samples;
        if (c.ok) {
            EXPECT_NO_THROW(check_mip_levels(d)) << c.levels;
        } else {
            EXPECT_THROW(check_mip_levels(d), std::invalid_argument) << c.levels << " levels";
        }
        // The device must refuse the same descriptions by itself. The four-sample row is left to
        // check_mip_levels alone.
        if (!c.ok && c.samples == 1) {
            EXPECT_THROW(device.create_texture(d), std::invalid_argument);
        }
    }
}

// Uploads a distinct byte pattern into every level of a 6 x 5 texture,
// reads every level back and returns what was read, level by level.
std::vector<std::vector<std::uint8_t>> round_trip(Device& device, bool placed, std::vector<std::vector<std::uint8_t>>& sent) {
    TextureDesc d{6, 5, Format::r8g8b8a8_unorm, false, state::copy_dest, "mipped"};
    d.mip_levels = 3;  // 6x5, 3x2, 1x1
    TextureHeap heap{};
    Resource tex;
    if (placed) {
        // The heap is sized from the device's own figure for this description, since a texture can
        // need more memory than its texels add up to.
        const TextureAllocation a = device.texture_allocation_info(d, 0);
        heap = device.create_texture_heap(a.size);
        tex = device.create_placed_texture(heap, 0, d);
    } else {
        tex = device.create_texture(d);
    }
    const std::uint32_t pitch = 256;
    // Each level gets a slot of five rows, the height of level 0, so the slots start at 0, 1280
    // and 2560 and can't overlap.
    const Resource up = device.create_buffer({3 * 5 * pitch, HeapType::upload, state::generic_read, "up"});
    const Resource down = device.create_buffer({3 * 5 * pitch, HeapType::readback, state::copy_dest, "down"});
    auto* bytes = static_cast<std::uint8_t*>(device.map(up));
    sent.assign(3, {});
    for (std::uint32_t l = 0; l < 3; ++l) {
        const std::uint32_t w = mip_width(d, l), h = mip_height(d, l);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w * 4; ++x) {
                // Level 0 ends at 4 * 13 + 23 = 75, level 1 runs from 80 to 104 and level 2 from
                // 160 to 163. The ranges don't meet and nothing wraps past 255, so a level copied
                // to the wrong place shows.
                const std::uint8_t v = std::uint8_t(l * 80 + y * 13 + x);
                bytes[l * 5 * pitch + y * pitch + x] = v;
                // Kept without the row padding: 120, 24 and 4 bytes. The read back below drops the
                // padding as well, so the two compare directly.
                sent[l].push_back(v);
            }
    }
    auto list = device.create_command_list();
    for (std::uint32_t l = 0; l < 3; ++l) list->copy_buffer_to_texture_level(tex, l, up, l * 5 * pitch, pitch);
    // The texture was created in copy_dest, so the uploads need no barrier, but reading from it
    // does.
    list->barrier(tex, state::copy_dest, state::copy_source);
    for (std::uint32_t l = 0; l < 3; ++l) list->copy_texture_level_to_buffer(down, l * 5 * pitch, pitch, tex, l);
    list->close();
    device.execute(*list);
    const Fence fence = device.create_fence(0);
    device.signal(fence, 1);
    // The readback buffer holds the texels only once the device has run the list, so the wait must
    // come before its bytes are read and before anything is destroyed.
    EXPECT_EQ(qel::test::wait_for_fence(device, fence, 1), WaitResult::ready);
    std::vector<std::vector<std::uint8_t>> got(3);
    const auto* back = static_cast<const std::uint8_t*>(device.map(down));
    for (std::uint32_t l = 0; l < 3; ++l)
        for (std::uint32_t y = 0; y < mip_height(d, l); ++y)
            got[l].insert(got[l].end(), back + l * 5 * pitch + y * pitch,
                          back + l * 5 * pitch + y * pitch + mip_width(d, l) * 4);
    device.destroy(fence);
    device.destroy(down);
    device.destroy(up);
    device.destroy(tex);
    // The heap goes after the texture placed in it; a committed texture leaves the handle empty.
    if (heap) device.destroy_texture_heap(heap);
    return got;
}

TEST(MipLevels, RecordingDeviceKeepsEachLevelsTexels) {
    RecordingDevice device;
    std::vector<std::vector<std::uint8_t>> sent;
    const auto got = round_trip(device, false, sent);
    EXPECT_EQ(got, sent);
    // A level past the chain is refused when recorded.
    TextureDesc d{4, 4, Format::r8g8b8a8_unorm, false, state::copy_dest, "t"};
    d.mip_levels = 2;
    const Resource t = device.create_texture(d);
    const Resource b = device.create_buffer({4096, HeapType::upload, state::generic_read, "b"});
    auto list = device.create_command_list();
    // With two levels the valid indices are 0 and 1. The refusal comes while recording, and the
    // list stays usable for the copy that follows.
    EXPECT_THROW(list->copy_buffer_to_texture_level(t, 2, b, 0, 256), std::logic_error);
    list->copy_buffer_to_texture_level(t, 1, b, 0, 256);
    list->close();
    device.execute(*list);
    // Level 1 of a 4 x 4 texture is 2 x 2 at four bytes a texel: 16 bytes, without the 256-byte
    // pitch of the source.
    EXPECT_EQ(device.texture_level_bytes(t, 1).size(), 2u * 2 * 4);
}

TEST(MipLevels, VulkanDeviceKeepsEachLevelsTexels) {
    std::unique_ptr<Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    // Both ways of giving the texture its memory are tried, each with its own sent bytes.
    for (const bool placed : {false, true}) {
        std::vector<std::vector<std::uint8_t>> sent;
        const auto got = round_trip(*device, placed, sent);
        EXPECT_EQ(got, sent) << (placed ? "placed" : "committed");
    }
}

}  // namespace
}  // namespace qel::gpu
