// Single-producer single-consumer word ring.
#include "runtime/audio/output/spsc_word_ring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace qel {

// Passes whole records of words from one producer thread to one consumer thread without locks.
// push() copies a record in and then publishes it with a single release store of write_; the
// consumer checks readable(), copies with peek() and gives the room back with advance(). Each side
// changes only its own index and reads the other's with acquire.
SpscWordRing::SpscWordRing(std::uint64_t capacity) : capacity_(capacity), mask_(capacity - 1) {
    if (capacity < 2 || (capacity & (capacity - 1)) != 0)
        throw std::invalid_argument("ring capacity must be a power of two");
    void* storage = ::operator new[](capacity * sizeof(std::uint32_t), std::align_val_t(64));
    std::memset(storage, 0, capacity * sizeof(std::uint32_t));
    words_.reset(static_cast<std::uint32_t*>(storage));
}

void SpscWordRing::AlignedFree::operator()(std::uint32_t* words) const {
    ::operator delete[](words, std::align_val_t(64));
}

std::uint64_t SpscWordRing::free_words() const {
    // The acquire pairs with the release in advance(): the consumer has finished copying the words
    // before their slots count as free.
    return capacity_ - (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

std::uint64_t SpscWordRing::readable() const {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
}

void SpscWordRing::copy_in(std::uint64_t at, const std::uint32_t* words, std::uint64_t count) {
    // A record without payload may pass a null pointer, which memcpy must not be given even for
    // zero bytes.
    if (count == 0) return;
    const std::uint64_t slot = at & mask_;
    // Splits a copy that crosses the end: with capacity 8, index 14 and 4 words, slot 6 takes 2
    // words and slot 0 the other 2.
    const std::uint64_t first = std::min(count, capacity_ - slot);
    std::memcpy(words_.get() + slot, words, first * sizeof(std::uint32_t));
    if (first < count) std::memcpy(words_.get(), words + first, (count - first) * sizeof(std::uint32_t));
}

bool SpscWordRing::push(const std::uint32_t* header, std::uint64_t header_words, const std::uint32_t* payload,
                        std::uint64_t payload_words) {
    const std::uint64_t total = header_words + payload_words;
    // The first test catches a sum that wrapped around 64 bits.
    if (total < header_words || total > free_words()) return false;
    const std::uint64_t at = write_.load(std::memory_order_relaxed);
    copy_in(at, header, header_words);
    copy_in(at + header_words, payload, payload_words);
    // One store after both copies, so the consumer never sees a header without its payload.
    write_.store(at + total, std::memory_order_release);
    return true;
}

void SpscWordRing::peek(std::uint32_t* out, std::uint64_t offset, std::uint64_t count) const {
    if (count == 0) return;
    const std::uint64_t slot = (read_.load(std::memory_order_relaxed) + offset) & mask_;
    const std::uint64_t first = std::min(count, capacity_ - slot);
    std::memcpy(out, words_.get() + slot, first * sizeof(std::uint32_t));
    if (first < count) std::memcpy(out + first, words_.get(), (count - first) * sizeof(std::uint32_t));
}

void SpscWordRing::advance(std::uint64_t count) {
    read_.store(read_.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

}  // namespace qel
