// Synchronization packets: layout, limits and refusals; resume pieces.
#include <gtest/gtest.h>

#include "runtime/net/sync/sync_packet.h"

namespace qel::net {
namespace {

// The offset lies below the size, so a sample of any kind passes the range checks and a test can
// then spoil one thing at a time.
SyncPacket sample(SyncMessage kind, std::size_t payload) {
    SyncPacket p;
    p.kind = kind;
    p.epoch = 0x1122334455667788ull;
    p.offset = 1100;
    p.size = 3000;
    p.value = 0xCAFEF00DDEADBEEFull;
    for (std::size_t i = 0; i < payload; ++i) p.payload.push_back(static_cast<std::uint8_t>(i * 31));
    return p;
}

TEST(SyncPacket, LayoutAndRoundTrip) {
    const SyncPacket p = sample(SyncMessage::chunk, 1133);
    const Bytes b = encode_sync(p);
    // 3 bytes of magic, the version, the kind and four 8-byte fields make a 37-byte header; 37 +
    // 1,133 = 1,170, the largest packet taken.
    ASSERT_EQ(b.size(), 1170u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 5), (Bytes{'Q', 'E', 'S', 2, 3}));
    // Each field starts with its lowest byte: 0x88 ends the epoch 0x1122334455667788, and 1,100
    // (0x44C) gives 0x4C at byte 13.
    EXPECT_EQ(b[5], 0x88);
    EXPECT_EQ(b[13], 1100 & 0xFF);
    EXPECT_EQ(b[21], 3000 & 0xFF);
    EXPECT_EQ(b[29], 0xEF);
    const auto back = decode_sync(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, SyncMessage::chunk);
    EXPECT_EQ(back->epoch, p.epoch);
    EXPECT_EQ(back->offset, p.offset);
    EXPECT_EQ(back->size, p.size);
    EXPECT_EQ(back->value, p.value);
    EXPECT_EQ(back->payload, p.payload);

    // A header with no payload is a whole packet.
    const auto probe = decode_sync(encode_sync(sample(SyncMessage::probe, 0)));
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->payload.empty());
    for (int k = 1; k <= 9; ++k)
        EXPECT_TRUE(decode_sync(encode_sync(sample(static_cast<SyncMessage>(k), 4)))) << "kind " << k;
}

TEST(SyncPacket, RefusesMalformedPackets) {
    const Bytes good = encode_sync(sample(SyncMessage::begin, 10));
    // Changes one byte in a copy of a packet that decodes, so the refusal can only come from that
    // byte.
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // encode_sync writes these values as given; the limits are enforced by decode_sync.
    auto sized = [](std::uint64_t size, std::uint64_t offset) {
        SyncPacket p = sample(SyncMessage::chunk, 1);
        p.size = size;
        p.offset = offset;
        return encode_sync(p);
    };
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The cases sit just outside each limit: 36 is one byte short of the header, a 1,134-byte
    // payload one too long, and kinds 0 and 10 flank the valid 1 to 9.
    const Case cases[] = {
        {"36 bytes", Bytes(good.begin(), good.begin() + 36)},
        {"1,171 bytes", encode_sync(sample(SyncMessage::chunk, 1134))},
        {"magic", with(1, 'X')},
        {"version 1", with(3, 1)},
        {"version 3", with(3, 3)},
        {"kind 0", with(4, 0)},
        {"kind 10", with(4, 10)},
        {"size 64 MiB + 1", sized(67'108'865, 0)},
        {"offset above size", sized(3000, 3001)},
        {"empty", {}},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode_sync(c.bytes)) << c.what;
    // The one payload byte lies past the size here, yet the packet decodes: decoding compares only
    // the offset with the size. It is CheckpointReceiver::append that refuses a payload running
    // past the end.
    EXPECT_TRUE(decode_sync(sized(67'108'864, 67'108'864))) << "the largest size, offset at its end";
}

TEST(ResumePieces, SplitAndRead) {
    struct Case {
        std::size_t table;
        std::size_t pieces;
    };
    // A piece holds up to 1,000 table bytes, so 1,001 needs two. An empty table still yields one
    // piece.
    const Case cases[] = {{0, 1}, {1, 1}, {1000, 1}, {1001, 2}, {2500, 3}, {70'000, 70}};
    for (const Case& c : cases) {
        Bytes table(c.table);
        for (std::size_t i = 0; i < c.table; ++i) table[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
        const auto pieces = resume_pieces(table);
        ASSERT_EQ(pieces.size(), c.pieces) << c.table;
        Bytes joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const auto piece = read_resume_piece(pieces[i]);
            ASSERT_TRUE(piece);
            EXPECT_LE(piece->bytes.size(), 1000u);
            // The length travels in 16 bits: 70,000 is sent as 4,464.
            EXPECT_EQ(piece->table_length, c.table & 0xFFFF);
            // Piece 66 starts at 66,000 and carries 464. Past 65,535 the offset alone no longer
            // places a piece, so the bytes are joined in the order of the pieces.
            EXPECT_EQ(piece->offset, (i * 1000) & 0xFFFF) << "offsets wrap at 65,536";
            joined.insert(joined.end(), piece->bytes.begin(), piece->bytes.end());
            // A piece travels as the payload of a sync packet, so the header has to fit beside it.
            EXPECT_LE(pieces[i].size() + kSyncHeaderSize, kSyncMaxPacket);
        }
        EXPECT_EQ(joined, table);
    }
    // The four bytes are the 16-bit length and the 16-bit offset, both 0; anything shorter than
    // these four is refused.
    EXPECT_EQ(resume_pieces({}).front(), (Bytes{0, 0, 0, 0}));
    EXPECT_FALSE(read_resume_piece({1, 2, 3}));
}

TEST(CheckpointDigest, IsFnv1a64OfTheBytes) {
    // With no bytes to mix in, FNV-1a returns its starting value unchanged.
    EXPECT_EQ(checkpoint_digest({}), 0xCBF29CE484222325ull);
    EXPECT_EQ(checkpoint_digest({'a'}), 0xAF63DC4C8601EC8Cull);
}

}  // namespace
}  // namespace qel::net
