// Tests of the Voodoo2 PCI write decode: window routes, chip selects, byte
// swaps and the alternate register order, queueing behind a stall, the
// command-FIFO window, and the PCI/memory FIFO stall rules.
#include <cstdio>
#include <vector>

#include "runtime/graphics/voodoo/voodoo_dump.h"
#include "tests/graphics/voodoo/pci_test_support.h"

namespace {

using namespace pci_test;

TEST(PciWrite, RefusedOffsetsChangeNothing) {
    // The offsets are either not a multiple of 4 or past the 16 MiB window. 0x1000110 would hit
    // fbzMode at 0x110 if the high bits were simply cut off, which the fbzMode check would show.
    for (uint32_t offset : {0x1000000u, 0x000002u, 0x1000110u, 0x400001u, 0xFFFFFFFFu}) {
        auto d = make_device();
        EXPECT_EQ(failure_of([&] { d->write(offset, 0x1234, kAll); }),
                  "Voodoo2 device: unaligned/out-of-range PCI write")
            << std::hex << offset;
        EXPECT_EQ(fbi(*d, "fbzMode"), 0u);
        EXPECT_FALSE(d->impl().quiet_valid);
    }
}

// Where a register write lands: value expected in each of FBI, TMU0, TMU1.
struct DecodeCase {
    const char* what;
    uint32_t fbi_init0, fbi_init3;
    uint32_t offset, data;
    const char* name;
    // Indexed by register bank in the loop below, so a chip that was not selected must read 0.
    uint32_t expect[3];
};

TEST(PciWrite, RegisterDecodeTable) {
    // Byte-offset bits 10, 11 and 12 select FBI, TMU0 and TMU1; with no select bit set all three
    // take the write. Thus 0x001300 is bit 12 plus textureMode at 0x300. Offset bit 20 asks for a
    // byte swap and works only with fbiInit0 bit 3: 0x00123456 becomes 0x56341200, of which startR
    // keeps 24 bits. Offset bit 21 asks for the alternate order and needs fbiInit3 bit 0; fbzMode
    // is index 0x110 / 4 = 68, so it is not remapped.
    const DecodeCase cases[] = {
        {"all chips", 0, 0, 0x000110, 0xFFFFFFFF, "fbzMode", {0x003FFFFF, 0x003FFFFF, 0x003FFFFF}},
        {"TMU1 select only", 0, 0, 0x001300, 0x55, "textureMode", {0, 0, 0x55}},
        {"TMU0 select only", 0, 0, 0x000B00, 0x66, "textureMode", {0, 0x66, 0}},
        {"FBI select on a TMU register", 0, 0, 0x000700, 0x77, "textureMode", {0, 0, 0}},
        {"bit 13 alone names no chip", 0, 0, 0x002110, 0x1234, "fbzMode", {0, 0, 0}},
        {"byte swap on", 1u << 3, 0, 0x100020, 0x00123456, "startR", {0x341200, 0, 0}},
        {"byte swap off", 0, 0, 0x100020, 0x00123456, "startR", {0x123456, 0, 0}},
        {"alternate order maps 9 to dRdX", 0, 1, 0x200024, 0x5A5A, "dRdX", {0x5A5A, 0, 0}},
        {"alternate order maps 11 to startG", 0, 1, 0x20002C, 0x4242, "startG", {0x4242, 0, 0}},
        {"plain order keeps 9 as startG", 0, 0, 0x200024, 0x5A5A, "startG", {0x5A5A, 0, 0}},
        {"alias only below index 64", 0, 1, 0x200110, 0x99, "fbzMode", {0x99, 0x99, 0x99}},
    };
    for (const auto& c : cases) {
        auto d = make_device();
        // Must come before the two init registers, whose writes depend on init enable bit 0.
        d->set_init_enable(1, kAll);
        put(*d, "fbiInit0", c.fbi_init0);
        put(*d, "fbiInit3", c.fbi_init3);
        d->write(c.offset, c.data, kAll);
        for (uint32_t bank = 0; bank < 3; ++bank)
            EXPECT_EQ(d->raster().register_value(bank, reg(c.name)), c.expect[bank]) << c.what << " bank " << bank;
    }
}

TEST(PciWrite, HalfWordStoreIsExecutedOrQueuedWithItsLanes) {
    auto d = make_device();
    // Nothing is held yet, so this store of the upper half takes effect at once.
    d->write(at("fbzColorPath"), 0x12340000, 0xFFFF0000);
    EXPECT_EQ(fbi(*d, "fbzColorPath"), 0x12340000u);

    d->set_init_enable(2, kAll);
    hold_fifos(*d);
    d->write(at("fbzColorPath"), 0x00005678, 0x0000FFFF);
    d->write(0x400000 + 8, 0xABCD0000, 0xFFFF0000);
    // Each queued write takes two words, a header and then the data, so two stores make four
    // items.
    ASSERT_EQ(d->impl().pci_fifo.items(), 4u);
    EXPECT_EQ(d->impl().pci_fifo.peek(0), (1u << 29) | 0x700u | reg("fbzColorPath"));
    EXPECT_EQ(d->impl().pci_fifo.peek(1), 0x00005678u);
    // The header carries the word offset inside its window: byte 8 of the frame-buffer window is
    // word 2. The flags above it differ from those of the register store.
    EXPECT_EQ(d->impl().pci_fifo.peek(2), (1u << 30) | (1u << 28) | 2u);
    // The queued lower half must not show in the register until the FIFO is drained.
    EXPECT_EQ(fbi(*d, "fbzColorPath"), 0x12340000u);
}

TEST(PciWrite, DrawingStallsLaterFifoWritesOnlyWithThePciFifoEnabled) {
    for (bool fifo_enabled : {true, false}) {
        auto d = make_device();
        // The twin gets the same set-up and draws the same triangle directly on its raster. That
        // yields the cycle count to expect without disturbing the device under test.
        auto twin = make_device();
        for (VoodooDevice* dev : {d.get(), twin.get()}) {
            small_layout(*dev, fifo_enabled ? 3 : 1);
            put(*dev, "fbzMode", drawing_state()[0].value);
            // triangleCMD is left out because it would start the drawing before the cost can be
            // measured.
            for (const Write& w : raw_triangle())
                if (std::string(w.name) != "triangleCMD") put(*dev, w.name, w.value);
        }
        const uint32_t cycles = twin->raster().write_register(0x700 | reg("triangleCMD"), 0);
        ASSERT_GT(cycles, 0u);

        // Taken before the command, since the deadline counts from the time at which drawing
        // starts.
        const Time before = d->impl().device_time;
        put(*d, "triangleCMD", 0);
        ASSERT_TRUE(d->impl().stall_deadline.has_value());
        EXPECT_EQ(*d->impl().stall_deadline, before.plus_core_cycles(cycles));

        put(*d, "fbzMode", 0x5);
        if (fifo_enabled) {
            // One header and one data word wait, and the register keeps its old value.
            EXPECT_EQ(d->impl().pci_fifo.items(), 2u);
            EXPECT_NE(fbi(*d, "fbzMode"), 0x5u);
            // Writes outside the FIFO order still land at once.
            put(*d, "videoDimensions", 0x00300040);
            put(*d, "fbiInit3", 0x7);
            EXPECT_EQ(fbi(*d, "videoDimensions"), 0x00300040u);
            EXPECT_EQ(fbi(*d, "fbiInit3"), 0x7u);
            // Past the deadline the next access drains the queue.
            d->advance(100'000'000);
            d->read(0, kAll);
            EXPECT_EQ(fbi(*d, "fbzMode"), 0x5u);
            EXPECT_FALSE(d->impl().stall_deadline.has_value());
        } else {
            // Without the PCI FIFO there is nowhere to queue, so the write takes effect even
            // though a stall deadline was set.
            EXPECT_EQ(d->impl().pci_fifo.items(), 0u);
            EXPECT_EQ(fbi(*d, "fbzMode"), 0x5u);
        }
    }
}

TEST(PciWrite, InitRegistersDuringAStallNeedInitEnable) {
    auto d = make_device();
    // Value 2 turns on the PCI FIFO but leaves bit 0, the init-register enable, off.
    d->set_init_enable(2, kAll);
    hold_fifos(*d);
    put(*d, "fbiInit3", 0x7);
    // The register still holds its earlier value. The write is dropped, not postponed, as the
    // empty FIFO at the end confirms.
    EXPECT_EQ(fbi(*d, "fbiInit3"), 0x001E4000u);
    d->set_init_enable(3, kAll);
    put(*d, "fbiInit3", 0x7);
    EXPECT_EQ(fbi(*d, "fbiInit3"), 0x7u);
    EXPECT_EQ(d->impl().pci_fifo.items(), 0u);
}

TEST(PciWrite, CommandFifoWindowTakesWordsAndDropsFifoRegisters) {
    auto d = make_device();
    command_fifo_on(*d);
    put(*d, "fbzColorPath", 0x1234);
    put(*d, "swapbufferCMD", 0);
    const auto diag = d->diagnostic_state();
    // Both direct register writes count as dropped, the swap included.
    EXPECT_EQ(diag.dropped_writes, 2u);
    EXPECT_EQ(diag.pending_swaps, 1u) << "a dropped direct swap still counts as pending";
    // Status bits 28 to 30 report the pending swaps, so software sees the dropped one too.
    EXPECT_EQ((d->read(at("status"), kAll) >> 28) & 7, 1u);
    EXPECT_EQ(fbi(*d, "fbzColorPath"), 0u);
    EXPECT_EQ(d->raster().swaps(), 0u);

    // A one-word no-op at the ring's start executes during the write.
    d->write(kCommandWindow, 0x00000000, kAll);
    // read_pointer is a word address, so the byte address of the ring is divided by 4; the no-op
    // moved it on by one.
    EXPECT_EQ(d->impl().command_fifo.read_pointer, kCommandRing / 4 + 1);
    EXPECT_EQ(d->diagnostic_state().packets, 1u);

    // Bit 18 of the window offset swaps the bytes of the stored word.
    hold_fifos(*d);
    d->write(kCommandWindow + (1u << 18) + 4, 0x11223344, kAll);
    EXPECT_EQ(d->impl().command_fifo.word(kCommandRing / 4 + 1), 0x44332211u);
    EXPECT_EQ(d->impl().command_fifo.depth, 1u);
}

TEST(PciWrite, PciFifoLowWaterMarkStallsTheCpu) {
    for (bool stall_enable : {true, false}) {
        auto d = make_device();
        d->set_init_enable(3, kAll);
        // Bit 4 enables the stall and the field from bit 6 sets the mark, here 4 pairs or 8 words.
        put(*d, "fbiInit0", (stall_enable ? 1u << 4 : 0) | (4u << 6));
        hold_fifos(*d);
        for (int pair = 1; pair <= 63; ++pair) {
            put(*d, "fbzMode", uint32_t(pair));
            // 60 pairs leave 7 free words, at or below the mark of 4 pairs.
            EXPECT_EQ(d->stalled(), stall_enable && pair >= 60) << pair;
        }
        // A stall only reports the state and does not block writes: pairs 61 to 63 are still
        // taken, and the 64th throws because one free word is left.
        EXPECT_EQ(failure_of([&] { put(*d, "fbzMode", 64); }), "Voodoo word FIFO lacks two slots for an atomic pair");
        EXPECT_EQ(d->impl().pci_fifo.items(), 126u);
    }
}

TEST(PciWrite, MemoryFifoMoveKeepsTheOrderOfWrites) {
    struct Case {
        bool lfb_may_move;
        uint32_t memory_words, pci_words;
    };
    // When frame-buffer writes may not move, the first one stays in the PCI FIFO and the later
    // fbzMode write has to wait behind it, giving 4 words there. If fbzMode moved alone, it would
    // overtake the older write. With bit 11 set both move.
    for (const Case c : {Case{false, 0, 4}, Case{true, 4, 0}}) {
        auto d = make_device();
        d->set_init_enable(3, kAll);
        // Rows 400-401, a free-space mark that moves at every push.
        put(*d, "fbiInit4", (401u << 18) | (400u << 8) | (63u << 2));
        put(*d, "fbiInit0", (1u << 13) | (c.lfb_may_move ? 1u << 11 : 0) | (0x7FFu << 14));
        // Rows 400 and 401 are 2 * 4096 bytes, or 2048 words.
        ASSERT_EQ(d->impl().memory_fifo.capacity(), 2048u);
        hold_fifos(*d);
        d->write(0x400000, 0x1111, kAll);
        put(*d, "fbzMode", 3);
        EXPECT_EQ(d->impl().memory_fifo.items(), c.memory_words);
        EXPECT_EQ(d->impl().pci_fifo.items(), c.pci_words);
        EXPECT_FALSE(d->stalled());
    }
}

TEST(PciWrite, MemoryFifoWithoutStorageOverflows) {
    auto d = make_device();
    d->set_init_enable(3, kAll);
    put(*d, "fbiInit4", (9u << 18) | (10u << 8) | (63u << 2));  // stop below start: no rows
    put(*d, "fbiInit0", 1u << 13);
    hold_fifos(*d);
    // The memory FIFO is enabled but has capacity 0, so the write enters the PCI FIFO and fails
    // when it should move on.
    EXPECT_EQ(failure_of([&] { put(*d, "fbzMode", 1); }), "Voodoo2 device: framebuffer FIFO overflow");
    EXPECT_EQ(d->impl().pci_fifo.items(), 2u);  // the pair stays in the PCI FIFO
}

TEST(PciWrite, InitEnableIsMaskedAndRecorded) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    qel::graphics::VoodooDump dump(file, "tmpfile");
    auto d = make_device();
    d->impl().dump = &dump;
    d->set_init_enable(0x3, kAll);
    // The second call has a mask of 0x1 and therefore clears bit 0 alone: 3 becomes 2, not 0.
    d->set_init_enable(0x0, 0x1);
    EXPECT_EQ(d->impl().init_enable, 0x2u);
    // Both buffers must be emptied, the dump's first and then the stream's, before the file is
    // read back.
    dump.flush();
    std::fflush(file);
    std::rewind(file);
    // Four words at the start of the file, then two records of two words each.
    std::vector<uint32_t> words(4 + 4);
    ASSERT_EQ(std::fread(words.data(), 4, words.size(), file), words.size());
    EXPECT_EQ(words[4], 11u | (1u << 8));
    EXPECT_EQ(words[5], 3u);
    EXPECT_EQ(words[6], 11u | (1u << 8));
    // The record holds the merged register value 2, not the 0 that was passed in.
    EXPECT_EQ(words[7], 2u);
    // Detached so that the device no longer refers to the local dump.
    d->impl().dump = nullptr;
}

TEST(PciWrite, QuietTickCacheSurvivesWritesThatScheduleNothing) {
    auto d = make_device();
    // This call fills the cache whose validity is checked below.
    const uint64_t quiet = d->quiet_bus_ticks();
    put(*d, "fbzMode", 1);
    EXPECT_TRUE(d->impl().quiet_valid);
    EXPECT_EQ(d->quiet_bus_ticks(), quiet);
    d->set_init_enable(2, kAll);
    // Changing init enable discards the cached value, unlike the plain register write above.
    EXPECT_FALSE(d->impl().quiet_valid);
}

}  // namespace
