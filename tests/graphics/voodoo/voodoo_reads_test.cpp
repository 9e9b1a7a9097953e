// Tests of Voodoo2 register and frame-buffer reads: the status word, the
// read kinds, the beam position, the statistics override, and the
// diagnostics snapshot and read report built from them.
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/graphics/voodoo/pci_test_support.h"

namespace {

using namespace pci_test;

// The callback keeps a pointer to this object, so a Waits must be declared before its device and
// must not be moved or copied while the device lives.
struct Waits {
    std::vector<unsigned> cycles;
    VoodooDevice::Callbacks callbacks() {
        VoodooDevice::Callbacks c;
        c.cpu_wait = [this](unsigned n) { cycles.push_back(n); };
        return c;
    }
};

TEST(StatusRead, Table) {
    struct Case {
        const char* what;
        std::function<void(VoodooDevice&)> arrange;
        uint32_t expect;
    };
    // Expected words split into fields: bits 0-5 PCI FIFO room, bit 6 vertical blank, bits 7-9
    // busy, bit 10 displayed buffer, bits 12-27 memory FIFO room, bits 28-30 pending swaps.
    const std::vector<Case> cases = {
        {"idle", [](VoodooDevice&) {}, 0x0FFFF03F},
        {"126 words queued",
         [](VoodooDevice& d) {
             // 63 pairs are 126 words and take the six-bit room field from 63 down to 0.
             for (int i = 0; i < 63; ++i) d.impl().pci_fifo.push_pair(0x100u | reg("fogMode"), 0);
             hold_fifos(d);
         },
         0x0FFFF380},
        {"busy", [](VoodooDevice& d) { hold_fifos(d); }, 0x0FFFF3BF},
        {"vertical blank and swaps held at 7",
         [](VoodooDevice& d) {
             d.impl().in_vblank = true;
             // The field has three bits, so 9 must saturate at 7; plain truncation would give 1.
             d.impl().pending_swaps = 9;
         },
         0x7FFFF07F},
        {"memory FIFO free pairs",
         [](VoodooDevice& d) {
             d.set_init_enable(1, kAll);
             put(d, "fbiInit4", (400u << 18) | (400u << 8));  // one row: 1024 words
             put(d, "fbiInit0", 1u << 13);
             // 1024 words hold 512 pairs. With one queued 511 are free, and the field reports one
             // less, 510.
             d.impl().memory_fifo.push_pair(0, 0);
         },
         (510u << 12) | 0x3F},
        {"displayed buffer", [](VoodooDevice& d) { put(d, "swapbufferCMD", 0); }, 0x0FFFF43F},
    };
    for (const Case& c : cases) {
        Waits waits;
        auto d = make_device(waits.callbacks());
        c.arrange(*d);
        EXPECT_EQ(d->read(0, kAll), c.expect) << c.what;
        EXPECT_EQ(d->diagnostic_state().status, c.expect) << c.what;
        // A single entry after both calls shows that the status read costs 1000 cycles and the
        // snapshot costs none.
        EXPECT_EQ(waits.cycles, std::vector<unsigned>{1000}) << c.what;
    }
}

TEST(RegisterRead, OffsetsAndKinds) {
    Waits waits;
    auto d = make_device(waits.callbacks());
    EXPECT_EQ(failure_of([&] { d->read(0x000402, kAll); }), "Voodoo2 device: unaligned/out-of-range PCI read");
    EXPECT_EQ(failure_of([&] { d->read(0x1000000, kAll); }), "Voodoo2 device: unaligned/out-of-range PCI read");
    // A rejected address throws before any wait is charged.
    EXPECT_TRUE(waits.cycles.empty());
    // Chip-select and window bits play no part in a register read.
    EXPECT_EQ(d->read(0x000400, kAll), 0x0FFFF03Fu);
    EXPECT_EQ(d->read(0x100000, kAll), 0x0FFFF03Fu);
    // Both addresses fold to register index 0, and the two rejected reads above are not counted.
    EXPECT_EQ(d->impl().register_reads[0], 2u);
    EXPECT_EQ(d->read(0x800000, kAll), 0xFFFFFFFFu);
    EXPECT_EQ(d->read(0xFFFFFC, kAll), 0xFFFFFFFFu);

    // These registers cannot be read back: the result is 0 and invalid_reads goes up. The all-ones
    // reads above do not count there.
    EXPECT_EQ(d->read(at("hSync"), kAll), 0u);
    EXPECT_EQ(d->read(at("startR"), kAll), 0u);
    EXPECT_EQ(d->diagnostic_state().invalid_reads, 2u);
    d->raster().set_device_register(reg("fbzMode"), 0xFFFFFFFF, false);
    // All ones come back cut to the 22 bits of fbzMode.
    EXPECT_EQ(d->read(at("fbzMode"), kAll), 0x003FFFFFu);
    EXPECT_EQ(d->read(at("fbiInit0"), kAll), 0x00000410u);

    // fbiInit2 answers with the DAC read byte while initEnable bit 2 is set.
    d->set_init_enable(1, kAll);
    // The first write puts 0x01 in DAC register 7, and the second (bit 11 set) reads register 5,
    // which then answers 0x55.
    put(*d, "dacData", 0x0701);
    put(*d, "dacData", 0x0D00);
    EXPECT_EQ(d->read(at("fbiInit2"), kAll), 0x80000040u);
    d->set_init_enable(5, kAll);
    EXPECT_EQ(d->read(at("fbiInit2"), kAll), 0x55u);

    // Depth and holes are set in the FIFO state itself, so the reads must come from there and not
    // from a stored register value.
    d->impl().command_fifo.depth = 7;
    d->impl().command_fifo.holes = 3;
    EXPECT_EQ(d->read(at("cmdFifoDepth"), kAll), 7u);
    EXPECT_EQ(d->read(at("cmdFifoHoles"), kAll), 3u);
}

TEST(RegisterRead, BeamPosition) {
    Waits waits;
    auto d = make_device(waits.callbacks());
    Impl& s = d->impl();
    // Default timing: frame position 0 is screen line y end + 1 = 384 = 0.
    s.frame_position = 10 * s.line_period + 5 * s.pixel_period;
    EXPECT_EQ(d->read(at("vRetrace"), kAll), 10u);
    EXPECT_EQ(d->read(at("hvRetrace"), kAll), (5u << 16) | 10u);
    // Vertical blank forces the line number to 0, while the horizontal half of hvRetrace keeps its
    // 5.
    s.in_vblank = true;
    EXPECT_EQ(d->read(at("vRetrace"), kAll), 0u);
    EXPECT_EQ(d->read(at("hvRetrace"), kAll), 5u << 16);
    // Four reads leave two waits, so not every beam read costs CPU time.
    EXPECT_EQ(waits.cycles, (std::vector<unsigned>{2, 2}));
}

TEST(RegisterRead, StatisticsOverrideAfterACount) {
    // The settings must be in place when the device is built; they are removed right after so that
    // later tests do not inherit them. The first is a bit mask, and its bit 0 selects fbiPixelsIn.
    setenv("QEL_VOODOO_STATS_ZERO", "1", 1);
    setenv("QEL_VOODOO_STATS_ZERO_AFTER", "2", 1);
    setenv("QEL_VOODOO_STATS_VALUE", "0", 1);
    auto d = make_device();
    unsetenv("QEL_VOODOO_STATS_ZERO");
    unsetenv("QEL_VOODOO_STATS_ZERO_AFTER");
    unsetenv("QEL_VOODOO_STATS_VALUE");
    d->raster().set_device_register(reg("fbiPixelsIn"), 1234, false);
    d->raster().set_device_register(reg("fbiChromaFail"), 77, false);
    const uint64_t digest = d->impl().stats_read_digest;
    std::vector<uint32_t> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(d->read(at("fbiPixelsIn"), kAll));
    // Two reads pass the real count through, then the override value 0 takes over.
    EXPECT_EQ(seen, (std::vector<uint32_t>{1234, 1234, 0, 0}));
    EXPECT_EQ(d->read(at("fbiChromaFail"), kAll), 77u);  // its bit is clear
    // Overridden and untouched statistics reads both count: four plus one.
    EXPECT_EQ(d->impl().stats_reads, 5u);
    EXPECT_NE(d->impl().stats_read_digest, digest);
}

TEST(FrameBufferRead, CountsDigestsAndReadsThroughTheRaster) {
    auto d = make_device();
    small_layout(*d);
    d->write(0x400000 + 8, 0x12345678, kAll);
    const uint32_t value = d->read(0x400008, kAll);
    EXPECT_EQ(value, d->raster().read_lfb(8));
    EXPECT_EQ(d->impl().lfb_read_count, 1u);
    // One FNV-style step from the starting digest, wrapping at 64 bits. The upper half takes the
    // full address 0x400008, not the offset 8 given to the raster.
    EXPECT_EQ(d->impl().lfb_read_digest, (0x14650FB0739D0383ull ^ (0x400008ull << 32 | value)) * 0x100000001B3ull);
}

TEST(Diagnostics, SnapshotOfAFreshDevice) {
    auto d = make_device();
    const auto s = d->diagnostic_state();
    EXPECT_EQ(s.status & 0x0FFFF000u, 0x0FFFF000u);
    EXPECT_EQ(s.status & 0x3Fu, 63u);
    // The period is in attoseconds, for 57 frames a second, rounded down.
    EXPECT_EQ(s.frame_period, 1'000'000'000'000'000'000ull / 57);
    EXPECT_EQ(s.visible_width, 512u);
    EXPECT_EQ(s.visible_height, 384u);
    EXPECT_FALSE(s.stall_pending || s.stalled || s.timing_valid || s.in_vblank);
    hold_fifos(*d);
    d->impl().pci_fifo.push_pair(0x100u | reg("fogMode"), 0);
    const auto held = d->diagnostic_state();
    EXPECT_TRUE(held.stall_pending);
    EXPECT_EQ(held.status & 0x380u, 0x380u);
    // Usage counts words, so one pair gives 2.
    EXPECT_EQ(held.pci_fifo_used, 2u);
}

TEST(Diagnostics, ReadReportIsOneLine) {
    auto d = make_device();
    testing::internal::CaptureStderr();
    d->impl().print_read_report();
    // With nothing read, both hashes still show their starting value and no register is listed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "VOODOO register reads: lfb=0 lfb_value_hash=14650fb0739d0383 stats_value_hash=14650fb0739d0383 "
              "skipped_triangles=0 lfb_reads_after_skip=0 statistics_reads_after_skip=0\n");
    d->read(0, kAll);
    d->read(at("fbzMode"), kAll);
    d->read(at("fbzMode"), kAll);
    testing::internal::CaptureStderr();
    d->impl().print_read_report();
    const std::string line = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests only the start of the line. Registers appear with byte offset
    // and count: fbzMode is index 0x44, times 4 is 0x110.
    EXPECT_EQ(line.rfind("VOODOO register reads: status(0x000)=1 fbzMode(0x110)=2 lfb=0 ", 0), 0u) << line;
}

}  // namespace
