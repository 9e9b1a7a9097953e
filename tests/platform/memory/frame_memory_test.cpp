// The heap's frame-memory policy: memory a frame frees is taken again by
// the next without a page fault, on the thread that started the process and
// on one started after the policy, as the CPU Vulkan driver's threads are.
#include "runtime/platform/memory/frame_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/platform/process/process_threads.h"

namespace qel {
namespace {

std::uint64_t thread_faults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return std::uint64_t(u.ru_minflt) + std::uint64_t(u.ru_majflt);
}

// A frame's worth of blocks of the CPU driver's size: 96 MiB in 64 KiB
// blocks and a few larger ones, each written whole, then freed; the page
// faults of the last of `frames` such frames.
std::uint64_t faults_of_frame(int frames) {
    constexpr std::size_t kBlock = 65552, kBlocks = 1536;
    const std::size_t larger[] = {108512, 216368, 577792, std::size_t(4) << 20};
    std::uint64_t faults = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const std::uint64_t before = thread_faults();
        std::vector<void*> blocks;
        blocks.reserve(kBlocks + std::size(larger));
        for (std::size_t i = 0; i < kBlocks; ++i) blocks.push_back(std::malloc(kBlock));
        for (std::size_t size : larger) blocks.push_back(std::malloc(size));
        for (std::size_t i = 0; i < blocks.size(); ++i)
            std::memset(blocks[i], int(i), i < kBlocks ? kBlock : larger[i - kBlocks]);
        for (void* b : blocks) std::free(b);
        faults = thread_faults() - before;
    }
    return faults;
}

TEST(FrameMemory, ASecondFrameTakesTheFirstFramesFreedMemoryWithoutFaultsOnAnyThread) {
    ASSERT_TRUE(other_thread_names().empty()) << "the policy is set before any thread has a heap";
    ASSERT_TRUE(keep_frame_memory());
    // 96 MiB is 24,576 pages; a handed-back frame faults in all of them.
    EXPECT_LT(faults_of_frame(2), 256u) << "on the starting thread";
    std::uint64_t worker = 0;
    std::thread t([&] { worker = faults_of_frame(2); });
    t.join();
    EXPECT_LT(worker, 256u) << "on a thread started after the policy";
}

TEST(FrameMemory, AFrameReachingPastEveryEarlierOneFindsTheRoomReadiedForIt) {
    ASSERT_TRUE(other_thread_names().empty()) << "the policy is set before any thread has a heap";
    ASSERT_TRUE(keep_frame_memory());
    ready_heap_room(std::size_t(112) << 20);
    // Readied once, the room is not made again.
    const std::uint64_t before = thread_faults();
    ready_heap_room(std::size_t(112) << 20);
    EXPECT_LT(thread_faults() - before, 16u) << "the same room was readied twice";
    // The first frame of its size, on a driver's thread: without the room
    // it faults in all of its 24,576 pages.
    std::uint64_t worker = 0;
    std::thread t([&] { worker = faults_of_frame(1); });
    t.join();
    EXPECT_LT(worker, 256u);
}

}  // namespace
}  // namespace qel
