// Reassembly of a compressed machine checkpoint from chunks that may come
// out of order: the contiguous prefix grows in place, chunks ahead of it
// wait by offset (never more bytes than announced), and a chunk that
// contradicts bytes already held makes the stream invalid.
#pragma once

#include <cstdint>
#include <map>

#include "runtime/net/sync/sync_packet.h"

namespace qel::net {

class CheckpointReceiver {
public:
    enum Verdict : std::uint32_t { not_checked = 0, intact = 1, damaged = 2 };

    // Throws std::runtime_error "invalid checkpoint size" for 0 or above 64 MiB.
    void begin(std::uint64_t size, std::uint64_t digest);
    // False: the stream is invalid and its content is not to be used.
    bool append(const SyncPacket& packet);
    // All bytes are in: checks the digest once and keeps the verdict.
    bool complete() const { return size_ != 0 && data_.size() == size_; }
    Verdict check();

    std::uint64_t size() const { return size_; }
    std::uint64_t digest() const { return digest_; }
    const Bytes& data() const { return data_; }
    std::size_t pending_chunks() const { return pending_.size(); }
    std::uint64_t pending_bytes() const { return pending_bytes_; }
    Verdict verdict() const { return verdict_; }

private:
    // Appends the part of `bytes` at `offset` beyond the prefix, after
    // checking that its overlap with the prefix matches.
    bool join(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size);

    std::uint64_t size_ = 0;
    std::uint64_t digest_ = 0;
    Bytes data_;
    std::map<std::uint64_t, Bytes> pending_;
    std::uint64_t pending_bytes_ = 0;
    Verdict verdict_ = not_checked;
};

}  // namespace qel::net
