// The memory a command list gives the driver for its commands: blocks of any
// size and alignment that hold what is written into them, moved whole by a
// reallocation, and taken again from what was freed, so that a recording
// like the last one takes nothing new from the process heap.
#include "runtime/gpu/device/vulkan/command_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qel::gpu::vulkan {
namespace {

struct Ask {
    std::size_t size, alignment;
};

// Sizes about the classes' steps and past the largest class, alignments
// below, at and past the header's.
const Ask kAsks[] = {{0, 1},     {1, 1},    {15, 8},   {16, 16},    {17, 8},     {100, 16}, {4095, 8},
                     {4096, 16}, {4097, 8}, {24, 64},  {300, 4096}, {70000, 16}, {8, 8},    {640, 8}};

std::uint8_t pattern(std::size_t block, std::size_t i) { return std::uint8_t(block * 31 + i * 7 + 1); }

// Takes every ask through the allocation callback and fills each block.
std::vector<void*> take_all(CommandMemory& m) {
    const VkAllocationCallbacks& c = *m.callbacks();
    std::vector<void*> out;
    for (std::size_t b = 0; b < std::size(kAsks); ++b) {
        void* p = c.pfnAllocation(c.pUserData, kAsks[b].size, kAsks[b].alignment, VK_SYSTEM_ALLOCATION_SCOPE_OBJECT);
        EXPECT_NE(p, nullptr) << "ask " << b;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kAsks[b].alignment, 0u) << "ask " << b;
        for (std::size_t i = 0; i < kAsks[b].size; ++i) static_cast<std::uint8_t*>(p)[i] = pattern(b, i);
        out.push_back(p);
    }
    return out;
}

TEST(CommandMemory, BlocksOfEverySizeAndAlignmentHoldWhatIsWrittenIntoThemApartFromEachOther) {
    CommandMemory m;
    const std::vector<void*> blocks = take_all(m);
    EXPECT_EQ(m.live(), std::size(kAsks));
    // Written one after another: no block overlaps another or its header.
    for (std::size_t b = 0; b < blocks.size(); ++b)
        for (std::size_t i = 0; i < kAsks[b].size; ++i)
            ASSERT_EQ(static_cast<std::uint8_t*>(blocks[b])[i], pattern(b, i)) << "ask " << b << " byte " << i;
    for (void* p : blocks) m.callbacks()->pfnFree(m.callbacks()->pUserData, p);
    m.callbacks()->pfnFree(m.callbacks()->pUserData, nullptr);
    EXPECT_EQ(m.live(), 0u);
}

TEST(CommandMemory, ARecordingLikeTheLastTakesNothingNewFromTheHeap) {
    std::atomic<std::uint64_t> heap_blocks{0};
    CommandMemory m(&heap_blocks);
    // A recording of many small commands, as a frame's draws give.
    const auto record = [&] {
        std::vector<void*> commands;
        for (int i = 0; i < 5000; ++i) commands.push_back(m.allocate(std::size_t(24 + (i % 7) * 40), 8));
        for (void* p : commands) {
            EXPECT_NE(p, nullptr);
            std::memset(p, 0xA5, 24);
        }
        return commands;
    };
    std::vector<void*> first = record();
    const std::uint64_t after_first = heap_blocks.load();
    EXPECT_GT(after_first, 0u);
    EXPECT_LT(after_first, 100u) << "small blocks share the slabs";
    for (void* p : first) m.release(p);
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<void*> again = record();
        EXPECT_EQ(heap_blocks.load(), after_first) << "frame " << frame;
        for (void* p : again) m.release(p);
    }
    EXPECT_EQ(m.live(), 0u);
}

TEST(CommandMemory, AReallocationKeepsTheBytesThatFitAndZeroBytesFree) {
    CommandMemory m;
    const VkAllocationCallbacks& c = *m.callbacks();
    const auto fill = [](void* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) static_cast<std::uint8_t*>(p)[i] = pattern(3, i);
    };
    const auto holds = [](const void* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (static_cast<const std::uint8_t*>(p)[i] != pattern(3, i)) return false;
        return true;
    };
    // From nothing, within a class, across classes, into a block of its
    // own, and back down.
    const std::size_t sizes[] = {40, 48, 200, 9000, 64, 12};
    void* p = c.pfnReallocation(c.pUserData, nullptr, 24, 8, VK_SYSTEM_ALLOCATION_SCOPE_OBJECT);
    ASSERT_NE(p, nullptr);
    fill(p, 24);
    std::size_t held = 24;
    for (const std::size_t n : sizes) {
        p = c.pfnReallocation(c.pUserData, p, n, 16, VK_SYSTEM_ALLOCATION_SCOPE_OBJECT);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_TRUE(holds(p, std::min(held, n))) << "to " << n << " bytes";
        fill(p, n);
        held = n;
        EXPECT_EQ(m.live(), 1u);
    }
    EXPECT_EQ(c.pfnReallocation(c.pUserData, p, 0, 8, VK_SYSTEM_ALLOCATION_SCOPE_OBJECT), nullptr);
    EXPECT_EQ(m.live(), 0u);
}

}  // namespace
}  // namespace qel::gpu::vulkan
