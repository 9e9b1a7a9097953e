// IDE bus-master DMA: registers, PRD tables, READ and WRITE DMA, failures.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <functional>

#include "runtime/board/ide/ide_controller.h"
#include "tests/board/support/ide_fixture.h"

namespace qel {
namespace {

using test::IdeRig;
using test::pattern_byte;

// Lays out one eight-byte table entry: the address in bytes 0 to 3 and the count in bytes 4 and 5,
// low byte first, then a zero byte and the end mark in bit 7 of byte 7. Address 0x40000 with count
// 0x400 and last set gives 00 00 04 00 00 04 00 80. Indexing is unchecked, so at + 7 must lie
// inside ram.
void put_prd(std::vector<std::uint8_t>& ram, std::uint32_t at, std::uint32_t address, std::uint16_t count, bool last) {
    for (int i = 0; i < 4; ++i) ram[at + i] = std::uint8_t(address >> (8 * i));
    ram[at + 4] = std::uint8_t(count);
    ram[at + 5] = std::uint8_t(count >> 8);
    ram[at + 6] = 0;
    ram[at + 7] = last ? 0x80 : 0;
}

// Sector s of the run must carry the pattern of disk sector first + s, so data from the wrong
// place or in the wrong order fails.
bool ram_holds_sectors(const std::vector<std::uint8_t>& ram, std::uint32_t at, std::uint32_t first, std::uint32_t n) {
    for (std::uint32_t s = 0; s < n; ++s)
        for (std::uint32_t i = 0; i < 512; ++i)
            if (ram[at + s * 512 + i] != pattern_byte(first + s, i)) return false;
    return true;
}

struct DmaRig {
    DmaRig() { rig.settle(); }
    // The start bit is added here and callers pass just the direction: 0x08 moves disk data into
    // memory, so start(0x08) writes 0x09, and 0x00 moves memory to disk.
    void start(std::uint8_t direction) { rig.ide->busmaster_write(0, 1, direction | 0x01); }
    void table(std::uint32_t at) { rig.ide->busmaster_write(4, 4, at); }
    std::uint8_t bm_status() { return std::uint8_t(rig.ide->busmaster_read(2, 1)); }
    IdeRig rig;
};

class IdeDmaTest : public ::testing::Test, public DmaRig {};

TEST_F(IdeDmaTest, RegisterAccessRules) {
    // The table address is aligned to four bytes: the low two bits of 0x77 are dropped, leaving
    // 0x74.
    table(0x12345677);
    EXPECT_EQ(rig.ide->busmaster_read(4, 4), 0x12345674u);
    rig.ide->busmaster_write(5, 1, 0xAB);
    EXPECT_EQ(rig.ide->busmaster_read(4, 4), 0x1234AB74u);
    EXPECT_EQ(rig.ide->busmaster_read(6, 2), 0x1234u);
    rig.ide->busmaster_write(0, 1, 0xFF);
    EXPECT_EQ(rig.ide->busmaster_read(0, 1), 0x09u);
    rig.ide->busmaster_write(0, 1, 0x00);
    EXPECT_EQ(rig.ide->busmaster_read(0, 4) & 0xFFFF00FF, 0x00u);
    EXPECT_EQ(rig.ide->busmaster_read(1, 1), 0u);
    EXPECT_EQ(rig.ide->busmaster_read(3, 1), 0u);

    rig.ide->busmaster_write(2, 1, 0x60);
    EXPECT_EQ(bm_status() & 0x60, 0x60);
    rig.ide->busmaster_write(2, 1, 0x99);  // bits 0, 3, 4, 7 are not writable
    EXPECT_EQ(bm_status(), 0x00);

    // Two bytes from offset 7 would end past the eight-byte register block. A width of 3 is
    // refused as such even at offset 0, with a different exception type.
    EXPECT_THROW(rig.ide->busmaster_read(7, 2), std::out_of_range);
    EXPECT_THROW(rig.ide->busmaster_write(8, 1, 0), std::out_of_range);
    EXPECT_THROW(rig.ide->busmaster_write(0, 3, 0), std::invalid_argument);
    try {
        rig.ide->busmaster_write(7, 2, 0);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "IDE bus-master register range");
    }
}

TEST_F(IdeDmaTest, StatusWritesClearErrorAndInterrupt) {
    table(0x100);
    // The buffer ends at 0x1FF00 + 0x200 = 0x20100, across the boundary at 0x20000, and that
    // failure sets the error and interrupt bits together.
    put_prd(rig.ram, 0x100, 0x1FF00, 0x200, true);
    rig.lba(0, 1);
    rig.command(0xC8);
    start(0x08);
    rig.run_events();
    ASSERT_EQ(bm_status() & 0x06, 0x06);
    rig.ide->busmaster_write(2, 1, 0x06);
    EXPECT_EQ(bm_status() & 0x06, 0);
}

TEST_F(IdeDmaTest, ReadOneSectorThroughOneEntry) {
    table(0x100);
    put_prd(rig.ram, 0x100, 0x2000, 0x200, true);
    rig.lba(33, 1);
    rig.command(0xC8);
    start(0x08);
    EXPECT_EQ(bm_status() & 0x01, 0x01);
    rig.run_events();
    EXPECT_EQ(bm_status() & 0x07, 0x04);  // inactive, no error, interrupt
    EXPECT_TRUE(ram_holds_sectors(rig.ram, 0x2000, 33, 1));
    // The 512 bytes are reported in two parts: the first 510 through the range callback and the
    // last word, at 0x21FE, through the word callback.
    EXPECT_EQ(rig.dma_ranges, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0x2000, 510}}));
    EXPECT_EQ(rig.dma_words, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0x2000 + 510, 2}}));
    EXPECT_EQ(rig.rising_edges(), 1);
    EXPECT_EQ(rig.status(), 0x50);
    EXPECT_EQ(rig.ide->transfer(), IdeController::Transfer::none);
}

TEST_F(IdeDmaTest, ReadSpansEntriesIncludingAFull64KiBEntry) {
    // 130 sectors: 64 KiB at 0x10000 (count 0), then 1 KiB at 0x40000.
    table(0x200);
    put_prd(rig.ram, 0x200, 0x10000, 0, false);
    put_prd(rig.ram, 0x208, 0x40000, 0x400, true);
    rig.lba(100, 130);
    rig.command(0xC8);
    // The wait for the first sector is sampled before time moves; the extra tick carries the clock
    // past that event.
    const std::uint64_t seek = rig.ide->quiet_bus_ticks() + 1;
    start(0x08);
    const std::uint64_t ticks = rig.run_events();
    EXPECT_EQ(ticks, seek + 129 * 1540);  // 15.4 us per further sector
    EXPECT_TRUE(ram_holds_sectors(rig.ram, 0x10000, 100, 128));
    EXPECT_TRUE(ram_holds_sectors(rig.ram, 0x40000, 228, 2));
    EXPECT_EQ(rig.rising_edges(), 1);
    EXPECT_EQ(bm_status() & 0x07, 0x04);
    // The pointer advances eight bytes per entry and ends up after the last: 0x200 + 2 * 8 =
    // 0x210.
    EXPECT_EQ(rig.ide->bus_master().prd_pointer, 0x210u);
}

TEST_F(IdeDmaTest, EngineStartedBeforeTheCommandWaitsForData) {
    table(0x100);
    put_prd(rig.ram, 0x100, 0x3000, 0x400, true);
    // The engine is active here with no command issued; it must neither fail nor use up its table
    // before the drive has data.
    start(0x08);
    rig.lba(40, 2);
    rig.command(0xC8);
    rig.run_events();
    EXPECT_TRUE(ram_holds_sectors(rig.ram, 0x3000, 40, 2));
}

TEST_F(IdeDmaTest, WordCallbackWithoutRangeCallback) {
    rig.ide->set_dma_write_range_callback(nullptr);
    table(0x100);
    put_prd(rig.ram, 0x100, 0x2000, 0x200, true);
    rig.lba(1, 1);
    rig.command(0xC8);
    start(0x08);
    rig.run_events();
    ASSERT_EQ(rig.dma_words.size(), 256u);
    for (std::uint32_t k = 0; k < 256; ++k) EXPECT_EQ(rig.dma_words[k], (std::pair<std::uint32_t, std::uint64_t>{0x2000 + 2 * k, 2}));
}

TEST_F(IdeDmaTest, WriteDmaCommitsEverySectorOnceInterrupted) {
    // Dividing by 3 makes the three sectors differ, so a swap shows: they start with 0, 170 and
    // 341 - 256 = 85.
    for (int i = 0; i < 3 * 512; ++i) rig.ram[0x5000 + i] = std::uint8_t(i / 3);
    table(0x100);
    put_prd(rig.ram, 0x100, 0x5000, 3 * 512, true);
    rig.lba(300, 3);
    rig.command(0xCA);
    EXPECT_EQ(rig.ide->task_file().status & 0x08, 0x08);
    start(0x00);
    EXPECT_EQ(rig.run_events(), 3 * 10'000u);
    ASSERT_EQ(rig.ide->overlay().size(), 3u);
    for (std::uint32_t s = 0; s < 3; ++s)
        EXPECT_EQ(0, std::memcmp(rig.ide->overlay().at(300 + s).data(), rig.ram.data() + 0x5000 + s * 512, 512));
    EXPECT_EQ(rig.rising_edges(), 1);
    EXPECT_EQ(bm_status() & 0x07, 0x04);
}

TEST_F(IdeDmaTest, StopBitClearsActiveAndLeavesTheCommand) {
    table(0x100);
    put_prd(rig.ram, 0x100, 0x2000, 0x200, false);
    put_prd(rig.ram, 0x108, 0x3000, 0x200, true);
    rig.lba(0, 2);
    rig.command(0xC8);
    start(0x08);
    // One tick past the next event, so one of the two sectors has moved when the engine is
    // stopped.
    rig.ide->advance(rig.ide->quiet_bus_ticks() + 1);  // first sector moves
    rig.ide->busmaster_write(0, 1, 0x08);
    EXPECT_EQ(bm_status() & 0x01, 0);
    rig.run_events();
    EXPECT_EQ(rig.ide->transfer(), IdeController::Transfer::read);  // second sector waits in the buffer
    EXPECT_TRUE(ram_holds_sectors(rig.ram, 0x2000, 0, 1));
}

TEST_F(IdeDmaTest, FailuresAreGuestVisible) {
    struct Row {
        const char* name;
        std::function<void(DmaRig&)> prepare;
        std::uint8_t command;
        std::uint8_t direction;
        std::string failure;
    };
    // The buffer at 0xFFF00 ends at 0x100100 and also crosses a 64 KiB line, yet reports the RAM
    // error, so the RAM check comes first. A count of 0 at 0x10200 means 64 KiB and ends at
    // 0x20200, past the line at 0x20000. The table entry at 0xFFFFC runs to 0x100004.
    const std::vector<Row> rows = {
        {"crossing 64 KiB", [](DmaRig& t) { put_prd(t.rig.ram, 0x100, 0x1FF00, 0x200, true); }, 0xC8, 0x08,
         "IDE PRD buffer crosses a 64 KiB boundary"},
        {"full entry off boundary", [](DmaRig& t) { put_prd(t.rig.ram, 0x100, 0x10200, 0, true); }, 0xC8, 0x08,
         "IDE PRD buffer crosses a 64 KiB boundary"},
        {"buffer outside RAM", [](DmaRig& t) { put_prd(t.rig.ram, 0x100, 0xFFF00, 0x200, true); }, 0xC8, 0x08,
         "IDE PRD buffer outside guest RAM"},
        {"table outside RAM", [](DmaRig& t) { t.table(0xFFFFC); }, 0xC8, 0x08, "IDE PRD table outside guest RAM"},
        {"direction for READ DMA", [](DmaRig& t) { put_prd(t.rig.ram, 0x100, 0x2000, 0x200, true); }, 0xC8, 0x00,
         "IDE DMA direction does not match ATA command"},
        {"direction for WRITE DMA", [](DmaRig& t) { put_prd(t.rig.ram, 0x100, 0x2000, 0x200, true); }, 0xCA, 0x08,
         "IDE DMA direction does not match ATA command"},
        {"8-bit mode",
         [](DmaRig& t) {
             put_prd(t.rig.ram, 0x100, 0x2000, 0x200, true);
             // Feature 0x01 with SET FEATURES (0xEF) turns on 8-bit transfers; that command is run
             // to its end and its status read before the DMA command is sent.
             t.rig.ide->taskfile_write(1, 1, 0x01);
             t.rig.command(0xEF);
             t.rig.run_events();
             t.rig.status();
         },
         0xCA, 0x00, "8-bit ATA DMA mode is not supported"},
    };
    for (const Row& row : rows) {
        DmaRig t;
        t.table(0x100);
        row.prepare(t);
        // Drops edges raised while settling or in prepare, so the count below belongs to the DMA
        // command alone.
        t.rig.edges.clear();
        t.rig.lba(0, 1);
        t.rig.command(row.command);
        t.start(row.direction);
        t.rig.run_events();
        SCOPED_TRACE(row.name);
        EXPECT_EQ(t.rig.ide->last_failure(), row.failure);
        // Whatever the cause, the guest sees the same picture: command aborted, error bit in the
        // drive status, and an inactive engine with error and interrupt set.
        EXPECT_EQ(t.rig.error(), 0x04);
        EXPECT_EQ(t.rig.status(), 0x51);
        EXPECT_EQ(t.bm_status() & 0x07, 0x06);
        EXPECT_EQ(t.rig.rising_edges(), 1);
        EXPECT_EQ(t.rig.ide->transfer(), IdeController::Transfer::none);
    }
}

// PRD pointer overflow needs a 4 GiB guest RAM; reserved, not committed.
TEST(IdeDmaLargeRam, PrdPointerAtTheTopOfTheAddressSpaceOverflows) {
    // RAM must reach the very top of the 32-bit space, or the entry would be refused as lying
    // outside it before the overflow is met.
    const std::uint64_t size = 1ull << 32;
    void* ram = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (ram == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB";
    auto* bytes = static_cast<std::uint8_t*>(ram);
    test::TempDir dir;
    const std::string path = dir.file("disk.img");
    test::write_file(path, test::patterned_image(16));
    {
        // Lives in an inner block so that it is destroyed before its RAM is unmapped.
        IdeController ide(100'000'000);
        ide.attach(path, bytes, size, IdeGeometry{1, 1, 16});
        ide.advance(400'000);
        // The last eight-byte slot: the pointer after it would be 0xFFFFFFF8 + 8 = 2^32, which 32
        // bits cannot hold.
        std::uint8_t* entry = bytes + 0xFFFFFFF8u;
        std::memset(entry, 0, 8);
        // Byte 7 stays 0, so the engine has to go on to a next entry; the one-sector read still
        // needs 510 bytes after these two.
        entry[4] = 2;  // two bytes at address 0, not last
        ide.busmaster_write(4, 4, 0xFFFFFFF8u);
        ide.taskfile_write(2, 1, 1);
        ide.taskfile_write(6, 1, 0x40);
        ide.taskfile_write(7, 1, 0xC8);
        ide.busmaster_write(0, 1, 0x09);
        while (ide.pending_event() != IdeController::Event::none) ide.advance(ide.quiet_bus_ticks() + 1);
        EXPECT_EQ(ide.last_failure(), "IDE PRD pointer overflows");
    }
    ::munmap(ram, size);
}

}  // namespace
}  // namespace qel
