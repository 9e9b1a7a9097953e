// Voodoo2 FIFOs: word rings in pairs and the command FIFO's hole accounting.
#include "runtime/graphics/voodoo/voodoo_fifos.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace qel::graphics {
namespace {

// Words in a storage span; refuses partial words, unbounded sizes and null
// storage.
uint32_t word_count(std::span<uint8_t> storage) {
    const uint64_t bytes = storage.size();
    if (bytes % 4 != 0 || bytes >= (uint64_t(1) << 33))
        throw std::invalid_argument("Voodoo FIFO storage must contain a bounded whole number of 32-bit words");
    // A zero-length span passes even with null data and yields zero words, so a ring can exist
    // without storage.
    if (bytes != 0 && storage.data() == nullptr) throw std::invalid_argument("Voodoo FIFO has null storage");
    // The limit above keeps the result below 2^31, so sums such as write_ + capacity_ in the ring
    // code fit in 32 bits.
    return uint32_t(bytes / 4);
}

uint32_t saturating_add(uint32_t a, uint32_t b) {
    const uint32_t sum = a + b;
    // Unsigned overflow shows as a sum below either operand: 0xFFFFFFFF + 2 wraps to 1 and is
    // returned as 0xFFFFFFFF.
    return sum < a ? std::numeric_limits<uint32_t>::max() : sum;
}

}  // namespace

WordFifo::WordFifo()
    : storage_(reinterpret_cast<uint8_t*>(inline_.data()), sizeof(inline_)), capacity_(inline_words) {}

WordFifo::WordFifo(std::span<uint8_t> storage) { configure(storage); }

WordFifo::WordFifo(const WordFifo& other) { *this = other; }

WordFifo& WordFifo::operator=(const WordFifo& other) {
    if (this == &other) return *this;
    inline_ = other.inline_;
    // A copied span would still point into the other object's inline_, so the copy is bound to its
    // own array. Rings on outside storage share the same words after a copy but keep separate
    // indices.
    storage_ = other.on_inline_store() ? std::span<uint8_t>(reinterpret_cast<uint8_t*>(inline_.data()), sizeof(inline_))
                                       : other.storage_;
    capacity_ = other.capacity_;
    write_ = other.write_;
    read_ = other.read_;
    return *this;
}

bool WordFifo::on_inline_store() const {
    return storage_.data() == reinterpret_cast<const uint8_t*>(inline_.data());
}

void WordFifo::configure(std::span<uint8_t> storage) {
    // This may throw, so it runs before any member changes and a refused span leaves the ring as
    // it was.
    const uint32_t words = word_count(storage);
    storage_ = storage;
    capacity_ = words;
    write_ = read_ = 0;
}

uint32_t WordFifo::load(uint32_t index) const {
    uint32_t value;
    // memcpy reads the byte span without any alignment or aliasing requirement.
    std::memcpy(&value, storage_.data() + size_t(index) * 4, 4);
    return value;
}

void WordFifo::store(uint32_t index, uint32_t value) {
    std::memcpy(storage_.data() + size_t(index) * 4, &value, 4);
}

// Equal indices mean empty, never full. When write_ has wrapped, the two parts are added: capacity
// 128, read_ 126 and write_ 2 give 2 + 2 = 4 words.
uint32_t WordFifo::items() const { return write_ >= read_ ? write_ - read_ : write_ + (capacity_ - read_); }

// With capacity 128, a push is refused once 126 words are held, so write_ cannot catch up with
// read_. The check covers both words, so a failed push stores nothing.
void WordFifo::push_pair(uint32_t first, uint32_t second) {
    // Three free slots keep a full ring distinguishable from an empty one.
    if (capacity_ <= 2 || items() >= capacity_ - 2)
        throw std::overflow_error("Voodoo word FIFO lacks two slots for an atomic pair");
    // Each step wraps on its own, because a pair may straddle the end of the ring. With capacity
    // 128 and write_ 126, the words go to 126 and 127 and write_ becomes 0.
    uint32_t next = write_ + 1 == capacity_ ? 0 : write_ + 1;
    store(write_, first);
    store(next, second);
    write_ = next + 1 == capacity_ ? 0 : next + 1;
}

uint64_t WordFifo::pop_pair() {
    // This also catches a ring without storage, whose indices are both 0.
    if (items() <= 1) throw std::underflow_error("Voodoo word FIFO lacks a complete pair");
    const uint32_t next = read_ + 1 == capacity_ ? 0 : read_ + 1;
    const uint64_t value = uint64_t(load(read_)) | (uint64_t(load(next)) << 32);
    read_ = next + 1 == capacity_ ? 0 : next + 1;
    return value;
}

uint32_t WordFifo::peek(uint32_t i) const {
    if (i >= items()) throw std::underflow_error("Voodoo word FIFO peek exceeds available items");
    // The check above implies a nonzero capacity, so the modulo is defined. With capacity 128,
    // read_ 126 and i 3, the slot is 129 % 128 = 1.
    const uint64_t index = (uint64_t(read_) + i) % capacity_;
    return load(uint32_t(index));
}

void WordFifo::clear() { write_ = read_ = 0; }

void WordFifo::set_state(const WordFifoState& state) {
    // With no storage no index can be below the capacity, so only the position 0, 0 is accepted.
    bool fits = state.capacity == capacity_ &&
                (capacity_ == 0 ? state.write == 0 && state.read == 0
                                : state.write < capacity_ && state.read < capacity_);
    if (fits) {
        // Entries are pairs: an odd fill would leave a half entry behind.
        const uint32_t held = state.write >= state.read ? state.write - state.read
                                                        : state.write + (capacity_ - state.read);
        // The ceiling is the one push_pair keeps: at most 126 held words for a capacity of 128.
        fits = held % 2 == 0 && (capacity_ <= 2 ? held == 0 : held <= capacity_ - 2);
    }
    if (!fits) throw std::invalid_argument("Voodoo word FIFO state does not match bound storage");
    // Only the indices are restored, and only after every check has passed; the queued words must
    // already be in the storage.
    write_ = state.write;
    read_ = state.read;
}

CommandFifo::CommandFifo(std::span<uint8_t> ram_span) {
    const uint32_t words = word_count(ram_span);
    if (words == 0) throw std::invalid_argument("Voodoo command FIFO requires framebuffer RAM");
    ram = ram_span;
    // ANDing with words - 1 cannot give an index past the last word, so word() and write_direct()
    // stay inside ram. For 4 MiB the mask is 0xFFFFF.
    mask = words - 1;
}

uint32_t CommandFifo::word(uint32_t word_address) const {
    uint32_t value;
    std::memcpy(&value, ram.data() + size_t(word_address & mask) * 4, 4);
    return value;
}

bool CommandFifo::write_direct(uint32_t offset, uint32_t value) {
    if (offset % 4 != 0 || base % 4 != 0)
        throw std::invalid_argument("Voodoo FIFO write address is not word aligned");
    const uint32_t addr = base + offset;
    const bool inside = addr < end;
    if (inside) std::memcpy(ram.data() + size_t((addr / 4) & mask) * 4, &value, 4);
    // Without hole counting the word is only stored; depth, amin, amax and holes keep their
    // values.
    if (!count_holes) return inside;

    if (holes == 0 && addr == amin + 4) {
        // The next word in order.
        amin = amax = addr;
        depth = saturating_add(depth, 1);
    } else if (addr < amin) {
        // The ring wrapped back to its base.
        holes = saturating_add(holes, (addr - base) / 4);
        amin = base;
        amax = addr;
        depth = saturating_add(depth, 1);
    } else if (addr < amax) {
        // A hole is filled. With no holes open the word was already counted:
        // a repeated write must not wrap the count and stall the FIFO forever.
        if (holes != 0 && --holes == 0) {
            // Words past a hole become ready only when the last hole closes. From amin 0x1000, a
            // write at 0x100C opens two holes; once 0x1004 and 0x1008 arrive, depth grows by 3 and
            // amin moves to 0x100C.
            if (amax > amin) depth = saturating_add(depth, (amax - amin) / 4);
            amin = amax;
        }
    } else if (addr > amax) {
        // Beyond the highest word: the words skipped become holes (an
        // unaligned amax from its register must not make that -1).
        const uint32_t gap = (addr - amax) / 4;
        if (gap != 0) holes = saturating_add(holes, gap - 1);
        amax = addr;
    }
    // addr == amax: the highest word written again; nothing new arrived.
    return inside;
}

uint32_t CommandFifo::peek(uint32_t offset) const {
    if (offset >= depth) throw std::underflow_error("Voodoo command FIFO peek exceeds available depth");
    // The sum may pass the end of RAM, since word() masks it.
    return word(read_pointer + offset);
}

void CommandFifo::consume(uint32_t count) {
    if (count > depth)
        throw std::underflow_error("Voodoo command FIFO consume exceeds available depth");
    // The pointer is not wrapped at `end` here; it just advances while depth shrinks by the same
    // count, and word() masks it on use.
    read_pointer += count;
    depth -= count;
}

std::span<uint8_t> memory_fifo_storage(std::span<uint8_t> framebuffer, uint32_t fbi_init0, uint32_t fbi_init4) {
    constexpr size_t row_bytes = 4096;
    const uint32_t start = (fbi_init4 >> 8) & 0x3FF;
    uint32_t stop = (fbi_init4 >> 18) & 0x3FF;
    // The cap comes before the comparison below, so a start row of 512 or more always yields an
    // empty span.
    if (stop > 511) stop = 511;
    if ((fbi_init0 & (1u << 13)) == 0 || stop < start) return {};
    const size_t offset = size_t(start) * row_bytes;
    // Both end rows count, hence the + 1. Start 100 and stop 300 differ by 200, which is cut to
    // 127 and gives 128 rows, or 512 KiB.
    const size_t bytes = (size_t(std::min<uint32_t>(stop - start, 127)) + 1) * row_bytes;
    // The offset is tested first so that the subtraction cannot wrap below zero.
    if (offset > framebuffer.size() || bytes > framebuffer.size() - offset) return {};
    return framebuffer.subspan(offset, bytes);
}

}  // namespace qel::graphics
