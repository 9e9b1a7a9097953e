// Checkpoint reassembly: out of order, repeats, contradictions, sizes and
// digests.
#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/net/sync/checkpoint_receiver.h"

namespace qel::net {
namespace {

// The i * 7 part alone repeats every 256 bytes; i >> 5 grows by 8 over that distance, so bytes 256
// apart always differ and a chunk put down at a wrong multiple of 256 shows in the comparison.
Bytes checkpoint_of(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
    return b;
}

// The size and digest are those of the whole checkpoint, not of the slice: they name the stream
// the chunk belongs to. offset + n must stay within `all`, since the slice is taken by iterators;
// n may be 0.
SyncPacket chunk_of(const Bytes& all, std::size_t offset, std::size_t n) {
    SyncPacket p;
    p.kind = SyncMessage::chunk;
    p.offset = offset;
    p.size = all.size();
    p.value = checkpoint_digest(all);
    p.payload.assign(all.begin() + offset, all.begin() + offset + n);
    return p;
}

TEST(CheckpointReceiver, BeginRefusesImpossibleSizes) {
    CheckpointReceiver r;
    // The limit is 64 MiB, 67,108,864 bytes: one byte more is refused here, and the limit itself
    // is taken below.
    for (std::uint64_t size : {0ull, 67'108'865ull}) {
        try {
            r.begin(size, 1);
            // Reached only when begin returns without throwing.
            ADD_FAILURE() << size;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "invalid checkpoint size");
        }
    }
    EXPECT_NO_THROW(r.begin(67'108'864, 1));
    EXPECT_EQ(r.data().capacity(), 67'108'864u) << "the announced size is reserved";
}

TEST(CheckpointReceiver, AssemblesOutOfOrderAndAcceptsRepeats) {
    const Bytes all = checkpoint_of(3000);
    CheckpointReceiver r;
    r.begin(all.size(), checkpoint_digest(all));
    // The tail, bytes 2,200 to 2,999, comes while the prefix is still empty, so it is held as
    // pending. Its repeat must not be counted twice.
    EXPECT_TRUE(r.append(chunk_of(all, 2200, 800)));
    EXPECT_EQ(r.pending_chunks(), 1u);
    EXPECT_EQ(r.pending_bytes(), 800u);
    EXPECT_TRUE(r.append(chunk_of(all, 2200, 800))) << "the same pending chunk again";
    // The prefix now ends at 1,100, but the gap up to 2,200 keeps the tail pending.
    EXPECT_TRUE(r.append(chunk_of(all, 0, 1100)));
    EXPECT_EQ(r.data().size(), 1100u);
    EXPECT_TRUE(r.append(chunk_of(all, 0, 1100))) << "the same prefix chunk again";
    EXPECT_FALSE(r.complete());
    // No verdict on the digest is given while bytes are missing.
    EXPECT_EQ(r.check(), CheckpointReceiver::not_checked);
    // Filling the gap also draws in the pending tail: 1,100 + 1,100 + 800 = 3,000 bytes, with
    // nothing left pending.
    EXPECT_TRUE(r.append(chunk_of(all, 1100, 1100)));
    EXPECT_EQ(r.pending_chunks(), 0u);
    EXPECT_EQ(r.pending_bytes(), 0u);
    EXPECT_EQ(r.data(), all);
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.check(), CheckpointReceiver::intact);
    // An overlapping chunk that agrees is fine.
    EXPECT_TRUE(r.append(chunk_of(all, 500, 1000)));
    // Offset 3,000 equals the size, the last offset allowed; 3,001 is refused in the next test.
    SyncPacket empty = chunk_of(all, 3000, 0);
    EXPECT_TRUE(r.append(empty)) << "an empty payload has no effect";
}

TEST(CheckpointReceiver, RefusesContradictionsOversizeAndOtherStreams) {
    const Bytes all = checkpoint_of(3000);
    struct Case {
        const char* what;
        // Chunks that must be accepted first, to bring the receiver into the state that `bad`
        // contradicts.
        std::vector<SyncPacket> before;
        SyncPacket bad;
    };
    SyncPacket other_pending = chunk_of(all, 1100, 1100);
    other_pending.payload[5] ^= 1;
    // Covers 600 to 1,599 against a held prefix of 1,100 bytes; the changed byte is the one at
    // 600, inside the overlap.
    SyncPacket other_prefix = chunk_of(all, 600, 1000);
    other_prefix.payload[0] ^= 1;  // overlaps bytes already held
    SyncPacket other_digest = chunk_of(all, 0, 10);
    other_digest.value ^= 1;
    SyncPacket other_size = chunk_of(all, 0, 10);
    other_size.size = 2999;
    // Eleven bytes from 2,990 end at 3,001, one past the size.
    SyncPacket past_end = chunk_of(all, 2990, 10);
    past_end.payload.push_back(0);
    SyncPacket offset_past = chunk_of(all, 0, 0);
    offset_past.offset = 3001;
    // Chunks ahead of the prefix may not add up to more than the size.
    SyncPacket ahead_a = chunk_of(all, 100, 2900);
    // Both chunks carry true bytes, but neither starts at 0, so both would have to be held: 2,900
    // + 200 = 3,100, above 3,000.
    SyncPacket ahead_b = chunk_of(all, 50, 200);
    const Case cases[] = {
        {"different bytes at 1,100", {chunk_of(all, 1100, 1100)}, other_pending},
        {"contradicts the prefix", {chunk_of(all, 0, 1100)}, other_prefix},
        {"another digest", {}, other_digest},
        {"another size", {}, other_size},
        {"payload past the size", {}, past_end},
        {"offset past the size", {}, offset_past},
        {"held bytes above the size", {ahead_a}, ahead_b},
    };
    for (const Case& c : cases) {
        // A fresh receiver for each case, so that no refusal can come from what an earlier case
        // left behind.
        CheckpointReceiver r;
        r.begin(all.size(), checkpoint_digest(all));
        for (const SyncPacket& p : c.before) ASSERT_TRUE(r.append(p)) << c.what;
        EXPECT_FALSE(r.append(c.bad)) << c.what;
    }
}

TEST(CheckpointReceiver, DamagedBytesFailTheDigestCheck) {
    const Bytes all = checkpoint_of(2000);
    CheckpointReceiver r;
    // The announced digest is off by one bit while the bytes are true, which gives the same
    // mismatch as damaged bytes. The chunks must carry the same wrong digest, or append would
    // refuse them as another stream's and the final check would never be reached.
    r.begin(all.size(), checkpoint_digest(all) ^ 0x10);
    SyncPacket a = chunk_of(all, 0, 1100);
    SyncPacket b = chunk_of(all, 1100, 900);
    a.value = b.value = checkpoint_digest(all) ^ 0x10;
    ASSERT_TRUE(r.append(b));
    ASSERT_TRUE(r.append(a));
    ASSERT_TRUE(r.complete());
    EXPECT_EQ(r.check(), CheckpointReceiver::damaged);
}

}  // namespace
}  // namespace qel::net
