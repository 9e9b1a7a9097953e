// The checkpoint's block copy: every byte of the block, none outside it,
// whatever the alignment of either end and the length.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/state/block_copy.h"

namespace qel {
namespace {

TEST(BlockCopy, CopiesExactlyTheBlockAtAnyAlignmentAndLength) {
    constexpr uint64_t kGuard = 64;
    const uint64_t lengths[] = {0, 1, 63, 64, kStreamingCopyBytes - 1, kStreamingCopyBytes,
                                kStreamingCopyBytes + 77};
    const uint64_t max_length = kStreamingCopyBytes + 77;
    std::vector<uint8_t> source(max_length + 2 * kGuard);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    std::vector<uint8_t> destination(max_length + 2 * kGuard);
    for (uint64_t length : lengths)
        for (uint64_t to : {uint64_t{0}, uint64_t{1}, uint64_t{15}, uint64_t{16}, uint64_t{33}})
            for (uint64_t from : {uint64_t{0}, uint64_t{3}, uint64_t{16}}) {
                std::fill(destination.begin(), destination.end(), uint8_t{0xEE});
                copy_block(destination.data() + kGuard + to, source.data() + from, length);
                const uint8_t* out = destination.data();
                uint64_t wrong = 0, outside = 0;
                for (uint64_t i = 0; i < length; ++i) wrong += out[kGuard + to + i] != source[from + i];
                for (uint64_t i = 0; i < kGuard + to; ++i) outside += out[i] != 0xEE;
                for (uint64_t i = kGuard + to + length; i < destination.size(); ++i) outside += out[i] != 0xEE;
                EXPECT_EQ(wrong, 0u) << "length " << length << ", destination +" << to << ", source +" << from;
                EXPECT_EQ(outside, 0u) << "length " << length << ", destination +" << to << ", source +" << from;
            }
}

}  // namespace
}  // namespace qel
