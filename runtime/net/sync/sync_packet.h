// Synchronization packets: everything the multiplayer service sends through
// a transport besides the transports' own traffic ("QES" version 2, a 37-byte
// header and up to 1,133 payload bytes), the seat table's resume pieces and
// the digest of a compressed machine checkpoint.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/net/wire/bytes.h"

namespace qel::net {

enum class SyncMessage : std::uint8_t {
    request = 1,
    begin = 2,
    chunk = 3,
    loaded = 4,
    resume = 5,
    lockstep = 6,
    accept = 7,
    probe = 8,
    probe_reply = 9,
};

struct SyncPacket {
    SyncMessage kind = SyncMessage::request;
    std::uint64_t epoch = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t value = 0;
    Bytes payload;
};

constexpr std::size_t kSyncHeaderSize = 37;
constexpr std::size_t kSyncMaxPacket = 1170;
constexpr std::size_t kSyncMaxPayload = kSyncMaxPacket - kSyncHeaderSize;
constexpr std::uint64_t kMaxCheckpointSize = 64ull << 20;
constexpr std::size_t kCheckpointChunk = 1100;
constexpr std::size_t kResumePieceBytes = 1000;

Bytes encode_sync(const SyncPacket& packet);
std::optional<SyncPacket> decode_sync(const Bytes& bytes);

// 64-bit FNV-1a of the compressed checkpoint bytes (seat table included).
std::uint64_t checkpoint_digest(const Bytes& checkpoint);

// The payloads of the resume pieces of a seat table: a u32 header (low 16
// bits the table's length, high 16 bits the piece's offset, both modulo
// 65,536) and up to 1,000 bytes; an empty table is one 4-byte piece.
std::vector<Bytes> resume_pieces(const Bytes& seat_table);

struct ResumePiece {
    std::uint32_t table_length = 0;
    std::uint32_t offset = 0;
    Bytes bytes;
};
// None when the payload is shorter than its header.
std::optional<ResumePiece> read_resume_piece(const Bytes& payload);

}  // namespace qel::net
