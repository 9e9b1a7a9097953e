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

void StateArchive::finish() const {
    if (out_bytes) return;
    if (position != (in_bytes ? in_bytes->size() : 0)) throw std::runtime_error("checkpoint trailing bytes");
}

}  // namespace qel
