// Synchronization packet codec, resume pieces and the checkpoint digest.
#include "runtime/net/sync/sync_packet.h"

#include <algorithm>
#include <cstring>

#include "runtime/platform/fnv1a.h"

namespace qel::net {

namespace {
// Turns sync packets into bytes and back, splits a seat table into resume pieces, reads a piece
// back and hashes checkpoints. The decoder refuses anything whose magic, version, kind or sizes do
// not fit, so its callers get either a whole packet or nothing.
constexpr std::uint8_t kMagic[3] = {'Q', 'E', 'S'};
constexpr std::uint8_t kVersion = 2;
}  // namespace

// The header is 3 + 1 + 1 + 4 * 8 = 37 bytes. Limits are not checked here: a payload above
// kSyncMaxPayload is encoded, but decode_sync() refuses it.
Bytes encode_sync(const SyncPacket& packet) {
    Bytes out;
    out.reserve(kSyncHeaderSize + packet.payload.size());
    put_raw(out, kMagic, 3);
    put_u8(out, kVersion);
    put_u8(out, static_cast<std::uint8_t>(packet.kind));
    put_u64(out, packet.epoch);
    put_u64(out, packet.offset);
    put_u64(out, packet.size);
    put_u64(out, packet.value);
    put_raw(out, packet.payload.data(), packet.payload.size());
    return out;
}

std::optional<SyncPacket> decode_sync(const Bytes& bytes) {
    if (bytes.size() < kSyncHeaderSize || bytes.size() > kSyncMaxPacket) return std::nullopt;
    if (std::memcmp(bytes.data(), kMagic, 3) != 0 || bytes[3] != kVersion) return std::nullopt;
    const std::uint8_t kind = bytes[4];
    // These are the bounds of SyncMessage, so a new kind must raise the upper one or its packets
    // are dropped.
    if (kind < 1 || kind > 9) return std::nullopt;
    ByteReader in(bytes);
    in.raw(5);
    SyncPacket p;
    p.kind = static_cast<SyncMessage>(kind);
    p.epoch = in.u64();
    p.offset = in.u64();
    p.size = in.u64();
    p.value = in.u64();
    if (!in.ok() || p.size > kMaxCheckpointSize || p.offset > p.size) return std::nullopt;
    p.payload = in.rest();
    return p;
}

std::uint64_t checkpoint_digest(const Bytes& checkpoint) {
    return fnv1a64(kFnvOffsetBasis, checkpoint.data(), checkpoint.size());
}

std::vector<Bytes> resume_pieces(const Bytes& seat_table) {
    std::vector<Bytes> pieces;
    std::size_t at = 0;
    // The body runs before the test, so an empty table still yields one piece.
    do {
        const std::size_t n = std::min(kResumePieceBytes, seat_table.size() - at);
        Bytes piece;
        // A table of 2,500 bytes gives pieces at offsets 0, 1,000 and 2,000 holding 1,000, 1,000
        // and 500 bytes, each header repeating the length 2,500.
        put_le32(piece, static_cast<std::uint32_t>((seat_table.size() & 0xFFFF) | ((at & 0xFFFF) << 16)));
        put_raw(piece, seat_table.data() + at, n);
        pieces.push_back(std::move(piece));
        at += n;
    } while (at < seat_table.size());
    return pieces;
}

std::optional<ResumePiece> read_resume_piece(const Bytes& payload) {
    ByteReader in(payload);
    const std::uint32_t header = in.u32();
    if (!in.ok()) return std::nullopt;
    ResumePiece piece;
    piece.table_length = header & 0xFFFF;
    piece.offset = header >> 16;
    piece.bytes = in.rest();
    return piece;
}

}  // namespace qel::net
