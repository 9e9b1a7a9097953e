// The checkpoint's block copy: every byte of the block, none outside it,
// whatever the alignment of either end and the length; and a list of blocks
// copied in shares among threads, wherever the shares' boundaries fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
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

// Blocks of odd lengths at odd places, some empty and some shorter than a
// share's 4 KiB step, copied whole whatever the number of shares (more
// shares than 4 KiB steps included), and by the call that picks the shares
// itself.
TEST(BlockCopy, BlocksCopiedInSharesAreCopiedWholeAndNothingElse) {
    constexpr uint64_t kGuard = 64;
    const uint64_t lengths[] = {kStreamingCopyBytes + 4097, 0, 5, 4096 * 3 + 1, kSharedCopyBytes + 11, 100};
    uint64_t total = 0;
    for (uint64_t length : lengths) total += length + 2 * kGuard + 3;
    std::vector<uint8_t> source(total), destination(total);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 29 + (i >> 11));
    std::vector<BlockCopy> blocks;
    uint64_t at = 0;
    for (uint64_t length : lengths) {
        at += kGuard + 3;
        blocks.push_back({destination.data() + at + 1, source.data() + at, length});
        at += length + kGuard;
    }
    for (unsigned shares : {1u, 2u, 3u, 5u, 7u, 0u}) {
        SCOPED_TRACE(shares == 0 ? std::string("shares picked by the call") : std::to_string(shares) + " shares");
        std::fill(destination.begin(), destination.end(), uint8_t{0xEE});
        if (shares == 0)
            copy_blocks(blocks.data(), blocks.size());
        else
            copy_blocks_in_shares(blocks.data(), blocks.size(), shares);
        std::vector<bool> inside(destination.size(), false);
        for (const BlockCopy& b : blocks) {
            const auto* to = static_cast<const uint8_t*>(b.destination);
            const auto* from = static_cast<const uint8_t*>(b.source);
            uint64_t wrong = 0;
            for (uint64_t i = 0; i < b.length; ++i) wrong += to[i] != from[i];
            EXPECT_EQ(wrong, 0u) << "block of " << b.length << " bytes";
            for (uint64_t i = 0; i < b.length; ++i) inside[static_cast<size_t>(to - destination.data()) + i] = true;
        }
        uint64_t outside = 0;
        for (size_t i = 0; i < destination.size(); ++i) outside += !inside[i] && destination[i] != 0xEE;
        EXPECT_EQ(outside, 0u);
    }
}

// Shared copies one after another, through the helpers kept from copy to
// copy: each copy's blocks get that copy's bytes, and once a copy has
// returned nothing writes into its blocks again (the copy before the last
// still holds its own bytes when the next one is done).
TEST(BlockCopy, SuccessiveSharedCopiesEachPlaceTheirOwnBytesAndNothingLater) {
    const uint64_t length = kSharedCopyBytes + 4096 * 5 + 7;
    std::vector<uint8_t> source(length);
    std::vector<uint8_t> destinations[2] = {std::vector<uint8_t>(length), std::vector<uint8_t>(length)};
    auto byte_of = [](unsigned round, size_t i) { return static_cast<uint8_t>(i * 13 + (i >> 12) + round * 71); };
    for (unsigned round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        for (size_t i = 0; i < length; ++i) source[i] = byte_of(round, i);
        std::vector<uint8_t>& to = destinations[round % 2];
        std::fill(to.begin(), to.end(), uint8_t{0});
        const BlockCopy block{to.data(), source.data(), length};
        copy_blocks_in_shares(&block, 1, 2 + round % 2);
        uint64_t wrong = 0;
        for (size_t i = 0; i < length; ++i) wrong += to[i] != byte_of(round, i);
        EXPECT_EQ(wrong, 0u);
        if (round == 0) continue;
        const std::vector<uint8_t>& before = destinations[(round + 1) % 2];
        uint64_t changed = 0;
        for (size_t i = 0; i < length; ++i) changed += before[i] != byte_of(round - 1, i);
        EXPECT_EQ(changed, 0u) << "the copy before";
    }
}

}  // namespace
// How many threads a large copy takes: with idle processors as many as they
// and the usable ones allow, up to three; with none, the way the recorded
// copies went clearly faster, the other way tried again every kRetryEvery
// copies, and a change of load followed within a few copies.
TEST(BlockCopy, HelpersFollowIdleProcessorsOrElseTheFasterCopies) {
    HelperChoice idle;
    EXPECT_EQ(idle.shares(8, 5), 3u);
    EXPECT_EQ(idle.shares(8, 1), 2u);
    EXPECT_EQ(idle.shares(2, 5), 2u);
    EXPECT_EQ(idle.shares(1, 5), 1u);
    EXPECT_EQ(idle.shares(1, 0), 1u);

    // Busy machine: both ways tried first, then the faster one.
    HelperChoice busy;
    EXPECT_EQ(busy.shares(3, 0), 3u);
    busy.record(3, 900);
    EXPECT_EQ(busy.shares(3, 0), 1u);
    busy.record(1, 300);   // helpers that wait their turn: alone is faster
    unsigned helped = 0;
    for (uint64_t i = 0; i < 4 * HelperChoice::kRetryEvery; ++i) helped += busy.shares(3, 0) > 1;
    EXPECT_EQ(helped, 4u) << "only the retries take helpers";

    // The processors of this process free again: helped copies get faster
    // than alone ones, and the choice follows within a few retries.
    busy.record(3, 280);   // faster, but not by enough
    EXPECT_EQ(busy.shares(3, 0), 1u);
    for (int retry = 0; retry < 8; ++retry) busy.record(3, 100);
    unsigned alone = 0;
    for (uint64_t i = 0; i < 2 * HelperChoice::kRetryEvery; ++i) alone += busy.shares(3, 0) == 1;
    EXPECT_EQ(alone, 2u);
    // Idle processors decide on their own, whatever was recorded.
    EXPECT_EQ(busy.shares(3, 2), 3u);
}

}  // namespace qel
