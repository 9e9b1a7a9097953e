// State archive: the bounded byte primitive and the end-of-input check.
#include "runtime/state/state_archive.h"

#include <algorithm>

#include "runtime/platform/memory/guest_ram.h"
#include "runtime/state/block_copy.h"

namespace qel {

// Gives the place to write in only when all `length` bytes fit inside the old ones. With 100 old
// bytes, position 90 and length 20, the output is cut to 90 and null returned; position then
// equals the size, so later values are appended too.
uint8_t* StateArchive::overwrite_at(uint64_t length) {
    if (length <= out_bytes->size() && position <= out_bytes->size() - length) return out_bytes->data() + position;
    // The old bytes end before this value does: what follows is appended.
    if (position < out_bytes->size()) out_bytes->resize(static_cast<std::size_t>(position));
    return nullptr;
}

void StateArchive::bytes(void* data, uint64_t length) {
    // Each advance of `position` is checked against kLimit first, so this subtraction cannot wrap,
    // and a huge `length` cannot slip through as an overflowing sum would.
    if (length > kLimit - position) throw std::runtime_error("checkpoint size exceeds limit");
    if (out_bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        uint8_t* at = overwrite_ ? overwrite_at(length) : nullptr;
        if (at)
            std::memcpy(at, p, length);
        else
            out_bytes->insert(out_bytes->end(), p, p + length);
    } else {
        const uint64_t size = in_bytes ? in_bytes->size() : 0;
        if (position > size || length > size - position) throw std::runtime_error("truncated checkpoint");
        if (length) std::memcpy(data, in_bytes->data() + position, length);
    }
    position += length;
}

void StateArchive::memory(void* data, uint64_t length) {
    // Skipping leaves `position` where it is, so bytes saved with the images skipped must be
    // loaded with them skipped too.
    if (skip_memories) return;
    if (length > kLimit - position) throw std::runtime_error("checkpoint size exceeds limit");
    if (out_bytes && defer_memories) {
        // The image's room in the output: over the old bytes where they
        // reach that far, else appended (and filled in later).
        uint8_t* at = overwrite_ ? overwrite_at(length) : nullptr;
        // An append goes by the vector's size, not `position`: the two differ when saving() was
        // given a vector that already held bytes.
        const uint64_t offset = at ? position : out_bytes->size();
        if (!at) out_bytes->resize(static_cast<std::size_t>(offset + length));
        // An offset is kept, not a pointer, because later appends may reallocate the output.
        // `data` itself must stay valid until apply_deferred().
        deferred_.push_back({data, offset, length});
        position += length;
        return;
    }
    if (!defers_memories()) {
        bytes(data, length);
        return;
    }
    const uint64_t size = in_bytes ? in_bytes->size() : 0;
    // The range is checked now because apply_deferred() reads it from the input without a further
    // check.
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

namespace {

// The blocks of one deferred image: the whole of it, or each run of the
// pages `pages` marks.
void add_copies(std::vector<BlockCopy>& copies, uint8_t* to, const uint8_t* from, uint64_t length,
                const std::vector<uint8_t>* pages) {
    if (!pages) {
        copies.push_back({to, from, length});
        return;
    }
    constexpr uint64_t page = MemoryPageChoice::kPageBytes;
    // A partial last page counts as a page, and pages beyond the end of `pages` are not copied.
    // For length 10000 and marks 1, 0, 1 the runs are bytes 0 to 4096 and 8192 to 10000, the last
    // one cut to the length.
    const uint64_t count = std::min<uint64_t>(pages->size(), (length + page - 1) / page);
    for (uint64_t first = 0; first < count;) {
        if (!(*pages)[first]) {
            ++first;
            continue;
        }
        uint64_t end = first + 1;
        while (end < count && (*pages)[end]) ++end;
        const uint64_t at = first * page;
        copies.push_back({to + at, from + at, std::min(length, end * page) - at});
        first = end;
    }
}

}  // namespace

uint64_t StateArchive::apply_deferred(MemoryPageChoice* choice) {
    // Gathered into one list, so that copy_blocks() weighs the sharing among threads by the total
    // of the images.
    std::vector<BlockCopy> copies;
    copies.reserve(deferred_.size());
    for (const Deferred& d : deferred_) {
        const std::vector<uint8_t>* pages = choice ? choice->pages_to_copy(d.data, d.length, d.position) : nullptr;
        if (out_bytes) {
            add_copies(copies, out_bytes->data() + d.position, static_cast<const uint8_t*>(d.data), d.length, pages);
        } else {
            // A whole image going into watched memory takes no write fault
            // per page.
            if (!pages) qel_guest_ram_prepare_overwrite(d.data, d.length);
            add_copies(copies, static_cast<uint8_t*>(d.data), in_bytes->data() + d.position, d.length, pages);
        }
    }
    uint64_t copied = 0;
    for (const BlockCopy& c : copies) copied += c.length;
    copy_blocks(copies.data(), copies.size());
    deferred_.clear();
    // Steps run in the order they were added. A step must not add another to this archive while it
    // defers, as growing `after_` would invalidate the loop.
    for (auto& step : after_) step();
    after_.clear();
    return copied;
}

void StateArchive::finish() {
    if (out_bytes) {
        if (overwrite_ && position < out_bytes->size()) out_bytes->resize(static_cast<std::size_t>(position));
        return;
    }
    // Deferred images have already advanced `position`, so this check can come before
    // apply_deferred().
    if (position != (in_bytes ? in_bytes->size() : 0)) throw std::runtime_error("checkpoint trailing bytes");
}

}  // namespace qel
