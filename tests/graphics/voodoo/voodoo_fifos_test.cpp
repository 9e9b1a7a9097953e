// Voodoo2 FIFOs: word-ring pairs, storage and state checks, the command
// FIFO's hole accounting and the memory FIFO's placement.
#include "runtime/graphics/voodoo/voodoo_fifos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::graphics {
namespace {

// Runs f and compares the whole exception text, so a reworded message fails the test as surely as
// a missing throw. An exception of any other type is not caught here and ends the calling test.
template <typename Exception>
void expect_throw(const std::function<void()>& f, const std::string& message) {
    try {
        f();
        // A non-fatal failure, so the checks that follow the call still run.
        ADD_FAILURE() << "expected: " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(e.what(), message);
    }
}

// Compares the ring's raw positions. They count 32-bit words, not pairs: 63 queued pairs from a
// fresh ring read as write 126, read 0.
void expect_state(const WordFifo& fifo, uint32_t capacity, uint32_t write, uint32_t read) {
    const WordFifoState s = fifo.state();
    EXPECT_EQ(s.capacity, capacity);
    EXPECT_EQ(s.write, write);
    EXPECT_EQ(s.read, read);
}

TEST(WordFifo, PciFifoHoldsSixtyThreePairsAndRefusesTheNextUnchanged) {
    WordFifo fifo;
    EXPECT_EQ(fifo.capacity(), 128u);
    EXPECT_TRUE(fifo.on_inline_store());
    // 63 pairs fill 126 of 128 words. One slot always stays empty, so only one more word would
    // fit, and a pair is never split.
    for (uint32_t i = 0; i < 63; ++i) fifo.push_pair(i, ~i);
    EXPECT_EQ(fifo.items(), 126u);
    expect_throw<std::overflow_error>([&] { fifo.push_pair(1, 2); },
                                      "Voodoo word FIFO lacks two slots for an atomic pair");
    // The refused push must not have stored its first word either: write stays at 126.
    expect_state(fifo, 128, 126, 0);
    // The oldest pair is i = 0, with 0 in the low half and ~0 in the high half.
    EXPECT_EQ(fifo.pop_pair(), uint64_t(~0u) << 32);
}

TEST(WordFifo, FreeWordsLeaveTheOneSlotTheRingKeepsEmpty) {
    WordFifo fifo;
    EXPECT_EQ(fifo.free_words(), 127u);
    fifo.push_pair(1, 2);
    EXPECT_EQ(fifo.free_words(), 125u);
    // Starts at 1 because one pair is already queued; the total is 63 pairs, and 127 - 126 leaves
    // 1.
    for (uint32_t i = 1; i < 63; ++i) fifo.push_pair(i, i);
    EXPECT_EQ(fifo.free_words(), 1u) << "the free word is the one the ring never fills";
    fifo.pop_pair();
    EXPECT_EQ(fifo.free_words(), 3u);
    // 32 bytes make 8 words, of which 7 are usable.
    std::vector<uint8_t> small(8 * 4);
    WordFifo outside{std::span<uint8_t>(small)};
    EXPECT_EQ(outside.capacity(), 8u);
    EXPECT_EQ(outside.free_words(), 7u);
}

TEST(WordFifo, PairsAcrossTheEndComeBackInOrderWithTheFirstWordLow) {
    // Capacity 128 wraps between pairs; capacity 5 wraps inside a pair.
    for (uint32_t words : {128u, 5u}) {
        std::vector<uint32_t> store(words);
        // With 5 words, pairs go to slots 0-1 and 2-3; after one pop the third pair takes slot 4
        // and then slot 0, which splits it across the end.
        WordFifo fifo(std::span<uint8_t>(reinterpret_cast<uint8_t*>(store.data()), words * 4));
        uint32_t next_in = 0, next_out = 0;
        for (int round = 0; round < 200; ++round) {
            // A push needs two free words plus the slot that stays empty, hence the 3. With
            // capacity 5 this stops at 4 items.
            while (fifo.items() + 3 <= fifo.capacity()) {
                // The 0x1000 offset tells the second word from the first, so swapped halves would
                // show up as well as lost pairs.
                fifo.push_pair(next_in, next_in + 0x1000);
                ++next_in;
            }
            const uint64_t pair = fifo.pop_pair();
            ASSERT_EQ(uint32_t(pair), next_out) << words;
            ASSERT_EQ(uint32_t(pair >> 32), next_out + 0x1000) << words;
            ++next_out;
        }
        EXPECT_GT(next_in, words);   // the ring has wrapped many times
    }
}

TEST(WordFifo, PeekPopAndClearRespectTheFill) {
    WordFifo fifo;
    expect_throw<std::underflow_error>([&] { fifo.pop_pair(); }, "Voodoo word FIFO lacks a complete pair");
    expect_throw<std::underflow_error>([&] { fifo.peek(0); }, "Voodoo word FIFO peek exceeds available items");
    fifo.push_pair(7, 8);
    EXPECT_EQ(fifo.peek(0), 7u);
    EXPECT_EQ(fifo.peek(1), 8u);
    // Index 2 equals the number of queued words, the first index out of range.
    expect_throw<std::underflow_error>([&] { fifo.peek(2); }, "Voodoo word FIFO peek exceeds available items");
    fifo.clear();
    EXPECT_TRUE(fifo.empty());
    // clear puts both positions back to 0 instead of moving read up to write.
    expect_state(fifo, 128, 0, 0);
}

TEST(WordFifo, StorageIsChecked) {
    // Static so that the lambdas without captures can name it, and aligned because the FIFO treats
    // it as 32-bit words.
    alignas(4) static uint8_t bytes[8];
    expect_throw<std::invalid_argument>([] { WordFifo f(std::span<uint8_t>(bytes, 6)); },
                                        "Voodoo FIFO storage must contain a bounded whole number of 32-bit words");
    // Only the size is looked at; the huge span is never touched.
    expect_throw<std::invalid_argument>(
        [] { WordFifo f(std::span<uint8_t>(bytes, size_t(1) << 33)); },
        "Voodoo FIFO storage must contain a bounded whole number of 32-bit words");
    expect_throw<std::invalid_argument>([] { WordFifo f(std::span<uint8_t>(static_cast<uint8_t*>(nullptr), 4)); },
                                        "Voodoo FIFO has null storage");

    // A null pointer is refused only with a non-zero size. An empty span binds as a ring of
    // capacity 0 that refuses each push and pop.
    WordFifo none(std::span<uint8_t>(static_cast<uint8_t*>(nullptr), 0));
    EXPECT_EQ(none.capacity(), 0u);
    expect_throw<std::overflow_error>([&] { none.push_pair(1, 2); },
                                      "Voodoo word FIFO lacks two slots for an atomic pair");
    expect_throw<std::underflow_error>([&] { none.pop_pair(); }, "Voodoo word FIFO lacks a complete pair");

    // Tiny rings never get a pair in (capacity 1 must not wrap the free check).
    for (size_t n : {4u, 8u}) {
        // One pair needs three slots, two for its words and one left empty, so capacities 1 and 2
        // are both too small.
        WordFifo tiny(std::span<uint8_t>(bytes, n));
        EXPECT_THROW(tiny.push_pair(1, 2), std::overflow_error) << n;
    }

    // A refused configure keeps the old binding.
    WordFifo fifo;
    // The queued pair makes write 2, so the check after the refused configure would notice lost
    // positions as well as lost storage.
    fifo.push_pair(1, 2);
    EXPECT_THROW(fifo.configure(std::span<uint8_t>(bytes, 6)), std::invalid_argument);
    expect_state(fifo, 128, 2, 0);
    fifo.configure(std::span<uint8_t>(bytes, 8));
    // An accepted configure drops the queued pair and starts the new 2-word ring at 0.
    expect_state(fifo, 2, 0, 0);
}

TEST(WordFifo, SetStateAcceptsOnlyPositionsThatFitTheStorage) {
    struct Case {
        uint32_t words;   // storage words (128 = inline store)
        WordFifoState state;
        bool accepted;
    };
    // A state fits when its capacity equals the bound storage, both positions are below it and the
    // fill is a whole number of pairs. {128, 0, 126} is a wrapped ring: (0 - 126) mod 128 = 2
    // words. With no storage, only all zeros pass.
    const Case cases[] = {
        {128, {128, 10, 4}, true},  {128, {128, 0, 126}, true},   {128, {128, 128, 0}, false},
        {128, {128, 0, 128}, false}, {128, {64, 0, 0}, false},    {0, {0, 0, 0}, true},
        {0, {0, 0, 2}, false},       {0, {0, 2, 0}, false},
        {128, {128, 3, 0}, false},   // odd fill: half an entry
        {128, {128, 1, 2}, false},   // 127 words: more than a ring may hold
    };
    for (const Case& c : cases) {
        WordFifo fifo;
        if (c.words == 0) fifo.configure({});
        // Moves write to 2, so that a refused state which still reset the ring would differ from
        // the saved one. A ring without storage cannot take this push.
        if (c.words != 0) fifo.push_pair(0, 0);
        const WordFifoState before = fifo.state();
        if (c.accepted) {
            fifo.set_state(c.state);
            expect_state(fifo, c.state.capacity, c.state.write, c.state.read);
        } else {
            expect_throw<std::invalid_argument>([&] { fifo.set_state(c.state); },
                                                "Voodoo word FIFO state does not match bound storage");
            expect_state(fifo, before.capacity, before.write, before.read);
        }
    }
}

TEST(WordFifo, CopiesOfAnInlineRingUseTheirOwnStore) {
    WordFifo a;
    a.push_pair(5, 6);
    // The copy takes over the positions as they are now, so a's later pop and push must not
    // disturb the pair still queued in b.
    WordFifo b(a);
    a.pop_pair();
    a.push_pair(9, 9);
    EXPECT_TRUE(b.on_inline_store());
    EXPECT_EQ(b.pop_pair(), (uint64_t(6) << 32) | 5);
}

struct CommandFifoFixture : ::testing::Test {
    std::vector<uint32_t> memory = std::vector<uint32_t>(0x2000);
    // The span borrows memory, which must be declared first and must not be resized while the FIFO
    // is in use.
    CommandFifo fifo{std::span<uint8_t>(reinterpret_cast<uint8_t*>(memory.data()), memory.size() * 4)};

    void SetUp() override {
        fifo.count_holes = true;
        fifo.base = 0x1000;
        fifo.end = 0x2000;
        // amin and amax start one word below the base, so a first write at offset 0 (address
        // 0x1000) counts as the next word in order.
        fifo.amin = fifo.amax = 0xFFC;
        // base, end, amin and amax are byte addresses, but read_pointer counts words: 0x1000 / 4 =
        // 0x400.
        fifo.read_pointer = 0x1000 / 4;
    }
    void expect(uint32_t depth, uint32_t holes, uint32_t amin, uint32_t amax) {
        EXPECT_EQ(fifo.depth, depth);
        EXPECT_EQ(fifo.holes, holes);
        EXPECT_EQ(fifo.amin, amin);
        EXPECT_EQ(fifo.amax, amax);
    }
};

TEST(CommandFifo, NeedsFrameBufferMemory) {
    // Unlike WordFifo, this FIFO does not accept empty storage.
    expect_throw<std::invalid_argument>([] { CommandFifo f{std::span<uint8_t>()}; },
                                        "Voodoo command FIFO requires framebuffer RAM");
    std::vector<uint32_t> words(1024);
    CommandFifo f(std::span<uint8_t>(reinterpret_cast<uint8_t*>(words.data()), 4096));
    // The mask works on word indices: 4096 bytes are 1024 words.
    EXPECT_EQ(f.mask, 1023u);
    EXPECT_FALSE(f.enabled);
    EXPECT_EQ(f.depth, 0u);
}

TEST_F(CommandFifoFixture, InOrderAndOutOfOrderWritesFollowTheHoleTable) {
    struct Step {
        uint32_t offset;
        uint32_t depth, holes, amin, amax;
    };
    // In the second table the write at 8 lands three words past amax 0xFFC and skips two, giving 2
    // holes and no depth. Once offsets 4 and 0 fill them, amin jumps to amax and depth grows by
    // (0x1008 - 0xFFC) / 4 = 3 at once.
    const std::vector<std::vector<Step>> tables = {
        {{0, 1, 0, 0x1000, 0x1000}, {4, 2, 0, 0x1004, 0x1004}, {8, 3, 0, 0x1008, 0x1008}},
        {{8, 0, 2, 0xFFC, 0x1008}, {4, 0, 1, 0xFFC, 0x1008}, {0, 3, 0, 0x1008, 0x1008}},
    };
    for (const auto& table : tables) {
        SetUp();
        // SetUp leaves these two alone, so counts from the first table would otherwise carry into
        // the second.
        fifo.depth = fifo.holes = 0;
        for (const Step& s : table) {
            EXPECT_TRUE(fifo.write_direct(s.offset, 0xA0 + s.offset));
            expect(s.depth, s.holes, s.amin, s.amax);
        }
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(memory[0x400 + i], 0xA0 + i * 4);
    }
}

TEST_F(CommandFifoFixture, RepeatedWritesNeitherWrapTheHoleCountNorHangTheFifo) {
    // Regression: a second write of the highest word took one off a hole count
    // of 0, which wrapped it and kept depth from ever growing again.
    fifo.write_direct(0, 1);
    fifo.write_direct(4, 2);
    fifo.write_direct(4, 2);
    expect(2, 0, 0x1004, 0x1004);
    fifo.write_direct(8, 3);
    expect(3, 0, 0x1008, 0x1008);

    // A word below amax written again with no hole open (amin below amax from
    // the registers) is not a filled hole.
    fifo.amin = 0xFFC;
    fifo.write_direct(4, 2);
    expect(3, 0, 0xFFC, 0x1008);

    // An unaligned amax from its register does not turn the gap into -1 holes.
    fifo.amin = fifo.amax = 0x1009;
    fifo.holes = 0;
    fifo.write_direct(0xC, 4);
    // From 0x1009 to 0x100C is 3 bytes, and 3 / 4 - 1 would be -1. amax still moves to the new
    // address, while amin and depth stay.
    expect(3, 0, 0x1009, 0x100C);
}

TEST_F(CommandFifoFixture, HoleCountsSaturateInsteadOfWrapping) {
    fifo.holes = 0xFFFFFFF0u;
    fifo.amin = fifo.amax = 0x1000;
    // Going from 0x1000 to 0x1800 skips 511 words; added to 0xFFFFFFF0 they would wrap to 0x1EF.
    fifo.write_direct(0x800, 1);
    EXPECT_EQ(fifo.holes, 0xFFFFFFFFu);
}

TEST_F(CommandFifoFixture, WrapBackToTheBaseCountsTheSkippedWordsAsHoles) {
    fifo.amin = fifo.amax = 0x1F00;
    // Address 0x1008 lies below amin, so the writer has gone back to the base. The write itself
    // counts as depth 1, the skipped words 0x1000 and 0x1004 become 2 holes, and amin restarts at
    // the base.
    fifo.write_direct(8, 5);
    expect(1, 2, 0x1000, 0x1008);
    fifo.write_direct(0, 5);
    fifo.write_direct(4, 5);
    // Closing the last hole adds the distance from amin to amax, 8 / 4 words, to the 1 counted at
    // the wrap.
    expect(1 + 8 / 4, 0, 0x1008, 0x1008);
}

TEST_F(CommandFifoFixture, WritesOutsideTheRingStoreNothingButAreAccounted) {
    // end is exclusive: the word at 0x1000 is stored, the one at 0x1004 is not, yet depth and amax
    // advance for both.
    fifo.end = 0x1004;
    EXPECT_TRUE(fifo.write_direct(0, 11));
    EXPECT_FALSE(fifo.write_direct(4, 22));
    EXPECT_EQ(memory[0x401], 0u);
    expect(2, 0, 0x1004, 0x1004);

    // With hole counting off, a write past the end changes no counter either.
    fifo.count_holes = false;
    EXPECT_FALSE(fifo.write_direct(8, 33));
    expect(2, 0, 0x1004, 0x1004);
}

TEST_F(CommandFifoFixture, UnalignedWritesAreRefusedBeforeAnyStore) {
    expect_throw<std::invalid_argument>([&] { fifo.write_direct(2, 1); },
                                        "Voodoo FIFO write address is not word aligned");
    // The check covers the final address, so an unaligned base is refused even with offset 0.
    fifo.base = 0x1002;
    expect_throw<std::invalid_argument>([&] { fifo.write_direct(0, 1); },
                                        "Voodoo FIFO write address is not word aligned");
    expect(0, 0, 0xFFC, 0xFFC);
    for (uint32_t w : memory) ASSERT_EQ(w, 0u);
}

TEST_F(CommandFifoFixture, AddressesWrapModuloTheMemory) {
    // 0x9000 / 4 = 0x2400, which the mask 0x1FFF reduces to word 0x400.
    fifo.base = 0x8000 + 0x1000;   // beyond the 32 KiB memory: masked on store
    // Raised so that the address 0x9000 still lies inside the ring and gets stored.
    fifo.end = 0xFFFFFFFC;
    fifo.count_holes = false;
    fifo.write_direct(0, 0x77);
    EXPECT_EQ(memory[0x400], 0x77u);
    // peek checks depth before it reads, so one word has to be counted as present.
    fifo.depth = 1;
    fifo.read_pointer = 0x2400;   // word address, masked at each use
    EXPECT_EQ(fifo.peek(0), 0x77u);
}

TEST_F(CommandFifoFixture, PeekAndConsumeStopAtTheDepth) {
    expect_throw<std::underflow_error>([&] { fifo.peek(0); }, "Voodoo command FIFO peek exceeds available depth");
    expect_throw<std::underflow_error>([&] { fifo.consume(1); },
                                       "Voodoo command FIFO consume exceeds available depth");
    fifo.write_direct(0, 0x11);
    fifo.write_direct(4, 0x22);
    EXPECT_EQ(fifo.peek(0), 0x11u);
    fifo.consume(1);
    EXPECT_EQ(fifo.peek(0), 0x22u);
    fifo.consume(1);
    EXPECT_EQ(fifo.depth, 0u);
    // Two consumed words move the pointer from 0x400 to 0x402.
    EXPECT_EQ(fifo.read_pointer, 0x1008u / 4);
    EXPECT_THROW(fifo.peek(0), std::underflow_error);
}

TEST(MemoryFifo, PlacementFollowsFbiInit4Rows) {
    // 4 MiB hold 1024 rows of 4096 bytes, so each placement in the table fits.
    std::vector<uint8_t> fb(4u << 20);
    const std::span<uint8_t> span(fb);
    const uint32_t enable = 1u << 13;
    auto init4 = [](uint32_t start, uint32_t stop) { return (start << 8) | (stop << 18); };
    struct Case {
        uint32_t init0, init4;
        size_t offset, bytes;
    };
    // The stop row is included: rows 2 to 2 give one row of 4096 bytes. Stop 1023 is lowered to
    // 511, so start 500 leaves 12 rows, while 0 to 511 would be 512 rows and is cut to 128.
    const Case cases[] = {
        {enable, init4(10, 9), 0, 0},            // stop below start
        {0, init4(0, 10), 0, 0},                 // memory FIFO disabled
        {enable, init4(0, 600), 0, 128 * 4096},  // stop lowered to 511, at most 128 rows
        {enable, init4(2, 2), 2 * 4096, 4096},
        {enable, init4(500, 1023), 500 * 4096, 12 * 4096},
    };
    for (const Case& c : cases) {
        const std::span<uint8_t> s = memory_fifo_storage(span, c.init0, c.init4);
        EXPECT_EQ(s.size(), c.bytes) << std::hex << c.init4;
        if (c.bytes) {
            EXPECT_EQ(s.data(), fb.data() + c.offset);
        }
    }
    // Rows past a small frame buffer give no storage rather than a bad span.
    EXPECT_TRUE(memory_fifo_storage(span.first(8192), enable, init4(1, 5)).empty());
    // 128 rows of 4096 bytes are 131072 words.
    WordFifo memory_fifo(memory_fifo_storage(span, enable, init4(0, 600)));
    EXPECT_EQ(memory_fifo.capacity(), 131072u);
}

}  // namespace
}  // namespace qel::graphics
