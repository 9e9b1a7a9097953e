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

// How many threads a large copy takes: helped, as many as the idle
// processors and the usable ones allow, up to three (three with none idle);
// both ways tried first, then the faster way so far.
TEST(BlockCopy, HelpersFollowIdleProcessorsOrElseTheFasterCopies) {
    HelperChoice idle;
    EXPECT_EQ(idle.shares(8, 5), 3u);
    EXPECT_EQ(idle.shares(8, 1), 2u);
    EXPECT_EQ(idle.shares(2, 5), 2u);
    EXPECT_EQ(idle.shares(1, 5), 1u);
    EXPECT_EQ(idle.shares(1, 0), 1u);

    // Busy machine: both ways tried first, then the faster one, only a
    // clearly faster helped way taking helpers.
    HelperChoice busy;
    EXPECT_EQ(busy.shares(3, 0), 3u);
    busy.record(3, 0, 900);
    EXPECT_EQ(busy.shares(3, 0), 1u);
    busy.record(1, 0, 300);
    EXPECT_EQ(busy.shares(3, 0), 1u);
    HelperChoice close;
    close.record(3, 0, 280);
    close.record(1, 0, 300);
    EXPECT_EQ(close.shares(3, 0), 1u) << "faster by less than an eighth";
    // Copies with processors idle are a kind of their own: untried, they
    // go helped, whatever the busy copies showed.
    EXPECT_EQ(busy.shares(3, 2), 3u);
}

// A run of copies, each made with `idle(copy)` processors idle and taking
// what `cost(copy, helped, idle)` says per byte (the load as it is then),
// the choice recording every copy. Per kind (0: no processor idle, 1: some),
// how many copies were made and how many took helpers, in total and from
// copy `from` on.
struct CopyRun {
    uint64_t made[2] = {}, helped[2] = {}, helped_from[2] = {};
};

template <typename Idle, typename Cost>
CopyRun run_copies(uint64_t copies, Idle idle_of, Cost cost, uint64_t from = 0) {
    HelperChoice choice;
    CopyRun run;
    for (uint64_t copy = 0; copy < copies; ++copy) {
        const unsigned idle = idle_of(copy);
        const unsigned shares = choice.shares(3, idle);
        choice.record(shares, idle, cost(copy, shares > 1, idle));
        const int kind = idle > 0;
        ++run.made[kind];
        run.helped[kind] += shares > 1;
        if (copy >= from) run.helped_from[kind] += shares > 1;
    }
    return run;
}

unsigned none_idle(uint64_t) { return 0; }
unsigned two_idle(uint64_t) { return 2; }

// The slower way is tried again only now and then: each retry that finds
// it still slower waits twice as long for the next, up to kRetryAtMost
// copies, so that a helped copy that waits for its helpers' turn, or an
// alone one beside idle helpers, costs little over a long run.
TEST(BlockCopy, RetriesOfTheSlowerWayGrowRarerWhileItStaysSlower) {
    constexpr uint64_t kCopies = 8192;
    const uint64_t rarest = kCopies / HelperChoice::kRetryAtMost;
    struct Case {
        const char* what;
        unsigned (*idle)(uint64_t);
        uint64_t helped_cost;     // alone costs 300
        uint64_t set_aside = 0;   // every this many copies, one takes 3000
    };
    const Case cases[] = {
        {"no processor idle, helpers wait their turn", none_idle, 900},
        {"no processor idle, this process's processors free", none_idle, 100},
        {"processors idle, helpers run", two_idle, 100},
        {"processors idle, yet helpers wait their turn", two_idle, 900},
        {"now and then a copy's thread set aside by the system", none_idle, 450, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CopyRun run = run_copies(kCopies, c.idle, [&](uint64_t copy, bool helped, unsigned) -> uint64_t {
            if (c.set_aside && copy % c.set_aside == c.set_aside - 1) return 3000;
            return helped ? c.helped_cost : 300;
        });
        const int kind = c.idle(0) > 0;
        const uint64_t slower = c.helped_cost > 300 ? run.helped[kind] : kCopies - run.helped[kind];
        EXPECT_GE(slower, rarest);
        EXPECT_LE(slower, rarest + 8) << "no more retries than a doubling wait allows";
    }
    const CopyRun first = run_copies(2, two_idle, [](uint64_t, bool helped, unsigned) -> uint64_t {
        return helped ? 100 : 300;
    });
    EXPECT_EQ(first.helped[1], 1u) << "both ways tried first, helped first";
}

// The load changing under the copies: the choice follows within a retry's
// wait, the retried way's new time taking the place of its old mean.
TEST(BlockCopy, ChoiceFollowsTheLoadAsItChanges) {
    struct Case {
        const char* what;
        unsigned (*idle)(uint64_t);
        uint64_t helped_before, helped_after;   // alone stays at 300
    };
    const Case cases[] = {
        {"this process's processors come free", none_idle, 900, 100},
        {"this process's processors get busy", none_idle, 100, 900},
        {"processors idle now and then, helpers kept waiting", two_idle, 100, 900},
        {"processors idle now and then, helpers running again", two_idle, 900, 100},
    };
    constexpr uint64_t kChange = 4096, kCopies = kChange + 4 * HelperChoice::kRetryAtMost;
    constexpr uint64_t kSettled = kChange + HelperChoice::kRetryAtMost + 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CopyRun run = run_copies(
            kCopies, c.idle,
            [&](uint64_t copy, bool helped, unsigned) -> uint64_t {
                if (!helped) return 300;
                return copy < kChange ? c.helped_before : c.helped_after;
            },
            kSettled);
        const int kind = c.idle(0) > 0;
        if (c.helped_after < 300)
            EXPECT_GE(run.helped_from[kind], kCopies - kSettled - 4);
        else
            EXPECT_LE(run.helped_from[kind], 4u);
    }
}

// Copies made while processors sat idle went helped and fast; they are no
// measure of a helped copy made with none idle, and do not draw those into
// taking helpers that wait for their turn, nor the other way round.
TEST(BlockCopy, CopiesMadeWithAndWithoutIdleProcessorsAreMeasuredApart) {
    const CopyRun run = run_copies(
        8192, [](uint64_t copy) -> unsigned { return copy % 2 ? 0 : 2; },
        [](uint64_t, bool helped, unsigned idle) -> uint64_t {
            if (!helped) return 300;
            return idle ? 100 : 900;
        });
    EXPECT_LE(run.helped[0], run.made[0] / 64) << run.helped[0] << " of " << run.made[0] << " busy copies helped";
    EXPECT_GE(run.helped[1], run.made[1] - run.made[1] / 64) << run.helped[1] << " of " << run.made[1];
}

}  // namespace
}  // namespace qel
