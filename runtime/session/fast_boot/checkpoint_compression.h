// Checkpoint compression "QEZ1": machine checkpoints packed as run and literal
// tokens (no dictionary, no entropy stage; equal input gives equal output).
// Used for the fast-boot, replay and attract demo checkpoints and for the
// checkpoint sent to a joining player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::net {

// The largest checkpoint a stream may declare (the checkpoint archive's limit).
constexpr std::uint64_t kMaxCheckpointBytes = 64ull << 20;

// Packs `checkpoint` into a stream: "QEZ1", the u64 little-endian size, then
// tokens 0x00 (literal: varint length, bytes) and 0x01 (run: varint count,
// byte). Runs of 8 or more equal bytes become run tokens.
std::vector<std::uint8_t> compress_checkpoint(const std::vector<std::uint8_t>& checkpoint);

// Restores a checkpoint from a stream; never writes past the declared size or
// reads past the stream. Throws std::runtime_error with one of
// "checkpoint stream is not compressed state", "invalid checkpoint size",
// "corrupt checkpoint stream" or "truncated checkpoint stream".
std::vector<std::uint8_t> decompress_checkpoint(const std::vector<std::uint8_t>& stream);
std::vector<std::uint8_t> decompress_checkpoint(const std::uint8_t* stream, std::size_t size);

}  // namespace qel::net
