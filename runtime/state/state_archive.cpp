// State archive: the bounded byte primitive and the end-of-input check.
#include "runtime/state/state_archive.h"

namespace qel {

void StateArchive::bytes(void* data, uint64_t length) {
    if (length > kLimit - position) throw std::runtime_error("checkpoint size exceeds limit");
    if (out_bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_bytes->insert(out_bytes->end(), p, p + length);
    } else {
        const uint64_t size = in_bytes ? in_bytes->size() : 0;
        if (position > size || length > size - position) throw std::runtime_error("truncated checkpoint");
        if (length) std::memcpy(data, in_bytes->data() + position, length);
    }
    position += length;
}

void StateArchive::memory(void* data, uint64_t length) {
    if (skip_memories) return;
    if (!defers_memories()) {
        bytes(data, length);
        return;
    }
    if (length > kLimit - position) throw std::runtime_error("checkpoint size exceeds limit");
    const uint64_t size = in_bytes ? in_bytes->size() : 0;
    if (position > size || length > size - position) throw std::runtime_error("truncated checkpoint");
    deferred_.push_back({data, position, length});
    position += length;
}

void StateArchive::after_memories(std::function<void()> step) {
    if (defers_memories())
        after_.push_back(std::move(step));
    else
        step();
}

void StateArchive::apply_deferred() {
    for (const Deferred& d : deferred_)
        if (d.length) std::memcpy(d.data, in_bytes->data() + d.position, d.length);
    deferred_.clear();
    for (auto& step : after_) step();
    after_.clear();
}

void StateArchive::finish() const {
    if (out_bytes) return;
    if (position != (in_bytes ? in_bytes->size() : 0)) throw std::runtime_error("checkpoint trailing bytes");
}

}  // namespace qel
