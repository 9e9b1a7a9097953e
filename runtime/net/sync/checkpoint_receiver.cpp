// Checkpoint reassembly.
#include "runtime/net/sync/checkpoint_receiver.h"

#include <cstring>
#include <stdexcept>

namespace qel::net {

// Rebuilds a checkpoint from its chunks: begin() sets the announced size and digest, append()
// extends the prefix or parks a chunk that is ahead of it, and check() hashes the data once it is
// complete. The verdict then stays until the next begin().
void CheckpointReceiver::begin(std::uint64_t size, std::uint64_t digest) {
    if (size == 0 || size > kMaxCheckpointSize) throw std::runtime_error("invalid checkpoint size");
    size_ = size;
    digest_ = digest;
    data_.clear();
    data_.reserve(size);
    pending_.clear();
    pending_bytes_ = 0;
    verdict_ = not_checked;
}

bool CheckpointReceiver::join(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
    const std::uint64_t held = data_.size();
    // Needs offset to be at most the held size, or the subtraction wraps; both callers test this
    // first. With 100 bytes held, 30 bytes at offset 90 have 10 compared and 20 appended.
    const std::uint64_t overlap = std::min<std::uint64_t>(held - offset, size);
    if (overlap && std::memcmp(data_.data() + offset, bytes, overlap) != 0) return false;
    data_.insert(data_.end(), bytes + overlap, bytes + size);
    return true;
}

bool CheckpointReceiver::append(const SyncPacket& packet) {
    // The offset is tested before the subtraction, which therefore cannot wrap.
    if (packet.size != size_ || packet.value != digest_ || packet.offset > size_ ||
        packet.payload.size() > size_ - packet.offset)
        return false;
    if (packet.payload.empty()) return true;
    if (packet.offset > data_.size()) {
        const auto it = pending_.find(packet.offset);
        if (it != pending_.end()) return it->second == packet.payload;
        if (pending_bytes_ + packet.payload.size() > size_) return false;
        pending_.emplace(packet.offset, packet.payload);
        pending_bytes_ += packet.payload.size();
        return true;
    }
    if (!join(packet.offset, packet.payload.data(), packet.payload.size())) return false;
    // One chunk may close the gap to several parked ones, so this repeats until the next offset
    // lies beyond the prefix.
    while (!pending_.empty() && pending_.begin()->first <= data_.size()) {
        const auto node = pending_.extract(pending_.begin());
        pending_bytes_ -= node.mapped().size();
        if (!join(node.key(), node.mapped().data(), node.mapped().size())) return false;
    }
    return true;
}

CheckpointReceiver::Verdict CheckpointReceiver::check() {
    if (verdict_ == not_checked && complete()) verdict_ = checkpoint_digest(data_) == digest_ ? intact : damaged;
    return verdict_;
}

}  // namespace qel::net
