// Voodoo2 FIFOs: the word rings (PCI FIFO, memory FIFO) and the command FIFO
// that the guest fills with packets in frame-buffer memory.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qel::graphics {

// Saved position of a word ring.
struct WordFifoState {
    uint32_t capacity = 0;
    uint32_t write = 0;
    uint32_t read = 0;
};

// A ring of 32-bit words filled and drained in pairs (address word, data
// word). It lives on its inline store or on an outside span it does not own.
// Address word: kind in bits 31-30 (0 register, 1 LFB, 2 texture, 3 invalid),
// LFB lane-skip flags in bits 29-28, target or word offset in bits 27-0.
class WordFifo {
public:
    static constexpr uint32_t inline_words = 128;

    WordFifo();                                   // inline store, capacity 128
    explicit WordFifo(std::span<uint8_t> storage);
    // Copies keep a ring on the inline store on their own inline store.
    WordFifo(const WordFifo& other);
    WordFifo& operator=(const WordFifo& other);

    // Rebinds the ring to `storage` and empties it.
    void configure(std::span<uint8_t> storage);
    // Throws std::overflow_error unless three slots are free.
    void push_pair(uint32_t first, uint32_t second);
    // First word in bits 31-0, second in bits 63-32; std::underflow_error when empty.
    uint64_t pop_pair();
    uint32_t items() const;
    bool empty() const { return write_ == read_; }
    // The word `i` places after the read index; std::underflow_error past items().
    uint32_t peek(uint32_t i) const;
    // Drops everything queued (both indices back to 0).
    void clear();

    uint32_t capacity() const { return capacity_; }
    // Words that may still be queued: one slot of the ring always stays
    // empty; none without storage.
    uint32_t free_words() const { return capacity_ == 0 ? 0 : capacity_ - items() - 1; }
    WordFifoState state() const { return {capacity_, write_, read_}; }
    // Throws std::invalid_argument when the position does not fit the storage.
    void set_state(const WordFifoState& state);

    // Checkpoints save and restore the inline store's words directly.
    std::array<uint32_t, inline_words>& inline_store() { return inline_; }
    const std::array<uint32_t, inline_words>& inline_store() const { return inline_; }
    bool on_inline_store() const;
    std::span<uint8_t> storage() const { return storage_; }

private:
    uint32_t load(uint32_t index) const;
    void store(uint32_t index, uint32_t value);

    std::array<uint32_t, inline_words> inline_{};
    std::span<uint8_t> storage_;
    uint32_t capacity_ = 0;
    uint32_t write_ = 0;
    uint32_t read_ = 0;
};

// The command FIFO: a ring in frame-buffer memory between `base` and `end`,
// with the hardware's accounting of words that arrive out of order (holes).
// Register execution sets the fields; draining reads `ram` directly with the
// same checks as peek(0) and consume(1).
class CommandFifo {
public:
    // `ram` is the whole frame-buffer memory; std::invalid_argument when empty.
    explicit CommandFifo(std::span<uint8_t> ram);

    // The guest's write at byte `offset` of the command-FIFO window; returns
    // whether the word landed inside the ring. Throws std::invalid_argument
    // for an unaligned offset or base before anything changes.
    bool write_direct(uint32_t offset, uint32_t value);
    // Word `offset` after the read pointer; std::underflow_error past depth.
    uint32_t peek(uint32_t offset) const;
    // Moves the read pointer on by `count` words; std::underflow_error past depth.
    void consume(uint32_t count);
    // The frame-buffer word at a (masked) word address.
    uint32_t word(uint32_t word_address) const;

    std::span<uint8_t> ram;
    uint32_t mask = 0;            // words in ram - 1
    bool enabled = false;         // fbiInit7 bit 8
    bool count_holes = false;     // fbiInit7 bit 10 clear
    uint32_t base = 0;            // byte address of the first ring word
    uint32_t end = 0;             // byte address past the ring
    uint32_t read_pointer = 0;    // word address, unmasked
    uint32_t amin = 0;            // highest byte address written in order
    uint32_t amax = 0;            // highest byte address written
    uint32_t depth = 0;           // words ready from read_pointer on
    uint32_t holes = 0;           // unwritten words between amin and amax
};

// The memory FIFO's storage for the given fbiInit0 and fbiInit4: 4 KiB rows
// start (bits 17-8) to stop (bits 27-18, at most 511) inclusive, at most 128
// rows. Empty when the memory FIFO is disabled (fbiInit0 bit 13), when stop
// is below start, or when the rows do not lie inside `framebuffer`.
std::span<uint8_t> memory_fifo_storage(std::span<uint8_t> framebuffer, uint32_t fbi_init0, uint32_t fbi_init4);

}  // namespace qel::graphics
