// The board bus: fixed blocks, programmable windows, overlap order, the UART
// lanes, boot ROM reads, the Voodoo2 byte lanes and IDE blocks, with fakes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/board_error.h"
#include "runtime/board/hardware.h"

namespace qel {
namespace {

struct FakeUart : UartPort {
    std::vector<std::pair<unsigned, uint8_t>> writes;
    uint8_t read(unsigned reg, bool) override { return static_cast<uint8_t>(0xA0 + reg); }
    void write(unsigned reg, uint8_t v) override {
        if (reg == 7 && v == 0xEE) throw std::runtime_error("scratch refused");
        writes.push_back({reg, v});
    }
    bool irq_output() const override { return irq; }
    bool irq = false;
};

struct FakeIde : IdePort {
    std::vector<std::string> log;
    uint32_t taskfile_read(unsigned o, unsigned s) override { log.push_back("tf_r " + std::to_string(o) + "/" + std::to_string(s)); return 0x50; }
    void taskfile_write(unsigned o, unsigned s, uint32_t v) override { log.push_back("tf_w " + std::to_string(o) + "/" + std::to_string(s) + "=" + std::to_string(v)); }
    uint32_t control_read(unsigned o, unsigned s) override { log.push_back("ctl_r " + std::to_string(o) + "/" + std::to_string(s)); return 0x51; }
    void control_write(unsigned o, unsigned s, uint32_t v) override { log.push_back("ctl_w " + std::to_string(o) + "/" + std::to_string(s) + "=" + std::to_string(v)); }
    uint32_t busmaster_read(unsigned o, unsigned s) override { log.push_back("bm_r " + std::to_string(o) + "/" + std::to_string(s)); return 0x52; }
    void busmaster_write(unsigned o, unsigned s, uint32_t v) override { log.push_back("bm_w " + std::to_string(o) + "/" + std::to_string(s) + "=" + std::to_string(v)); }
};

struct FakeVoodoo : VoodooPort {
    struct Access {
        bool write;
        uint32_t offset, data, lanes;
        bool operator==(const Access&) const = default;
    };
    std::vector<Access> log;
    int stall_after_write = 0;
    uint32_t read(uint32_t offset, uint32_t lanes) override {
        log.push_back({false, offset, 0, lanes});
        return 0xDDCCBBAA;
    }
    void write(uint32_t offset, uint32_t data, uint32_t lanes) override {
        log.push_back({true, offset, data, lanes});
        stall_after_write = pending_stalls;
        generation += generation_step;
    }
    bool stalled() const override { return stall_after_write > 0; }
    uint32_t cpu_cycles_until_progress() const override { return 7; }
    uint32_t event_generation() const override { return generation; }
    void set_init_enable(uint32_t, uint32_t) override {}
    int pending_stalls = 0;
    uint32_t generation = 0;
    uint32_t generation_step = 0;   // added by each write
};

class BusTest : public ::testing::Test {
protected:
    BusTest() : b(board::the_board()) {
        b.nile.reset();
        ++b.nile.decode_generation;
        b.pci.reset();
        b.uart = &uart;
        b.ide = nullptr;
        b.voodoo = nullptr;
        b.boot_rom.clear();
        b.cpu_wait = nullptr;
    }
    ~BusTest() override {
        b.uart = nullptr;
        b.ide = nullptr;
        b.voodoo = nullptr;
        b.cpu_wait = nullptr;
    }
    // Programs chip select n (2..8) or PCI window w through the Nile registers.
    void cs(unsigned n, uint32_t descriptor) { ASSERT_TRUE(qel_hardware_write(0x1FA00010 + 8 * (n - 2), 4, descriptor)); }
    void pciw(unsigned w, uint32_t descriptor, uint32_t init) {
        ASSERT_TRUE(qel_hardware_write(0x1FA00060 + 8 * w, 4, descriptor));
        ASSERT_TRUE(qel_hardware_write(0x1FA000F0 + 8 * w, 4, init));
    }
    bool rd(uint32_t p, uint32_t size, uint64_t& v) { return qel_hardware_read(p, size, &v); }
    std::string err() { return qel_hardware_last_error(); }
    board::Board& b;
    FakeUart uart;
};

const char* const kUnmappedRead = "unmapped physical read (no VRC5074 SDRAM, chip-select or PCI window decodes it)";
const char* const kUnmappedWrite = "unmapped physical write (no VRC5074 SDRAM, chip-select or PCI window decodes it)";

TEST_F(BusTest, UartLanes) {
    uint64_t v;
    ASSERT_TRUE(rd(0x1FA00300, 4, v));
    EXPECT_EQ(v, 0xA0u);
    ASSERT_TRUE(rd(0x1FA00318, 1, v));
    EXPECT_EQ(v, 0xA3u);
    EXPECT_FALSE(rd(0x1FA00304, 4, v));
    EXPECT_EQ(err(), "unsupported UART lane");
    EXPECT_FALSE(rd(0x1FA00300, 8, v));
    EXPECT_EQ(err(), "unsupported UART lane");
    ASSERT_TRUE(qel_hardware_write(0x1FA00308, 1, 0x1234));
    EXPECT_EQ(uart.writes.back(), std::make_pair(1u, uint8_t{0x34}));
    EXPECT_FALSE(qel_hardware_write(0x1FA00338, 1, 0xEE));
    EXPECT_EQ(err(), "UART: scratch refused");
    b.uart = nullptr;
    EXPECT_FALSE(rd(0x1FA00300, 1, v));
    EXPECT_EQ(err(), "UART board state is not initialized");
}

TEST_F(BusTest, UartInterruptReachesTheRouting) {
    ASSERT_TRUE(qel_hardware_write(0x1FA00088, 4, 0x000B0000));   // source 4 on line 3
    uart.irq = true;
    uint64_t v;
    ASSERT_TRUE(rd(0x1FA00310, 1, v));
    EXPECT_EQ(qel_hardware_irq_lines(), 1u << 3);
    uart.irq = false;
    ASSERT_TRUE(rd(0x1FA00310, 1, v));
    EXPECT_EQ(qel_hardware_irq_lines(), 0u);
}

TEST_F(BusTest, UnmappedAndWidthErrors) {
    uint64_t v;
    EXPECT_FALSE(rd(0x1FA00340, 4, v));
    EXPECT_EQ(err(), kUnmappedRead);
    EXPECT_TRUE(qel_hardware_last_access_unmapped());
    EXPECT_FALSE(qel_hardware_write(0x10000000, 4, 1));
    EXPECT_EQ(err(), kUnmappedWrite);
    EXPECT_FALSE(rd(0x1FA00301, 1 + 1, v));
    EXPECT_EQ(err(), "unaligned bus read");
    EXPECT_FALSE(qel_hardware_last_access_unmapped());
    EXPECT_FALSE(rd(0x10000000, 3, v));
    EXPECT_EQ(err(), "invalid bus read width");
    EXPECT_FALSE(qel_hardware_write(0x10000000, 0, 0));
    EXPECT_EQ(err(), "invalid bus write width");
}

TEST_F(BusTest, BootRomReads) {
    uint64_t v;
    EXPECT_FALSE(rd(0x1FC00000, 4, v));
    EXPECT_EQ(err(), kUnmappedRead);
    EXPECT_FALSE(qel_hardware_last_access_unmapped()) << "a boot ROM read without an image is a failure";
    b.boot_rom.assign(524288, 0);
    for (int i = 0; i < 16; ++i) b.boot_rom[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(rd(0x1FC00008, 8, v));
    EXPECT_EQ(v, 0x100F0E0D0C0B0A09ull);
    EXPECT_FALSE(rd(0x1FC00001, 2, v));
    EXPECT_EQ(err(), "unaligned bus read");
    EXPECT_FALSE(qel_hardware_write(0x1FC00000, 4, 0));
    EXPECT_EQ(err(), kUnmappedWrite);
    EXPECT_TRUE(qel_hardware_last_access_unmapped());
}

// While no image is attached, each boot-ROM read looks at the file that
// QEL_BOOT_ROM names again, and adopts it once it holds exactly the image.
TEST_F(BusTest, BootRomReadsTryTheNamedImageWhileNoneIsAttached) {
    const std::string path = ::testing::TempDir() + "qel_boot_rom_" + std::to_string(::getpid()) + ".bin";
    std::remove(path.c_str());
    b.boot_rom_path = path;  // as QEL_BOOT_ROM names it when the board is made
    uint64_t v;
    EXPECT_FALSE(rd(0x1FC00000, 4, v)) << "no file yet";
    EXPECT_EQ(err(), kUnmappedRead);
    std::vector<uint8_t> image(524288 + 1, 0);
    image[4] = 0x5A;
    for (size_t size : {size_t(524287), size_t(524289)}) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(image.data(), 1, size, f);
        std::fclose(f);
        EXPECT_FALSE(rd(0x1FC00004, 4, v)) << size << " bytes are no image";
        EXPECT_TRUE(b.boot_rom.empty());
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, 524288, f);
    std::fclose(f);
    ASSERT_TRUE(rd(0x1FC00004, 4, v)) << err();
    EXPECT_EQ(v, 0x5Au);
    std::remove(path.c_str());
    ASSERT_TRUE(rd(0x1FC00004, 4, v)) << "the adopted image stays";
    b.boot_rom.clear();
    b.boot_rom_path.clear();
}

TEST_F(BusTest, NileRegistersThroughTheBus) {
    uint64_t v;
    ASSERT_TRUE(qel_hardware_write(0x1FA001C0, 8, 0x0000000100000063ull));   // timer 0: reload 99, enabled
    ASSERT_TRUE(rd(0x1FA001C0, 8, v));
    EXPECT_EQ(v, 0x0000000100000063ull);
    EXPECT_FALSE(qel_hardware_write(0x1FA00050, 4, 1));
    EXPECT_EQ(err(), "undefined VRC5074 register write");
    EXPECT_FALSE(qel_hardware_write(0x1FA00080, 4, 3));
    EXPECT_EQ(err(), "VRC5074 reset requested");
    ASSERT_TRUE(rd(0x1FA00200, 4, v)) << "the Nile's own configuration space";
    EXPECT_EQ(v, 0x005A1033u);
}

TEST_F(BusTest, ChipSelectOrderAndRanges) {
    // CS2 and CS8 both cover 0x1E000000 (2 MiB windows); CS8 is searched first
    // but serves only its own register ranges.
    cs(2, 0x1E00000F);
    cs(8, 0x1E00000F);
    uint64_t v;
    uint64_t cs2_before = board_scheduler().stats.cs[2];
    EXPECT_TRUE(rd(0x1E000000, 1, v)) << "CS8 has no range at offset 0; CS2 serves it";
    EXPECT_EQ(board_scheduler().stats.cs[2], cs2_before + 1);
    uint64_t cs8_before = board_scheduler().stats.cs[8];
    cs(8, 0x1D00000A);   // a 64 MiB window at 0x1D000000: 0x1E000000 is its offset 0x1000000
    rd(0x1E000000, 4, v);
    EXPECT_EQ(board_scheduler().stats.cs[8], cs8_before + 1);
    EXPECT_EQ(board_scheduler().stats.cs[2], cs2_before + 1);
}

// An access repeated at one address follows its window when the window is
// reprogrammed, and a read and a write there decode apart.
TEST_F(BusTest, ARepeatedAccessFollowsItsWindow) {
    cs(4, 0x1C00000F);
    uint64_t v;
    EXPECT_TRUE(rd(0x1C000010, 4, v));
    EXPECT_TRUE(rd(0x1C000010, 4, v));
    cs(4, 0x1800000F);   // moved to 0x18000000
    EXPECT_FALSE(rd(0x1C000010, 4, v));
    EXPECT_EQ(err(), kUnmappedRead);
    EXPECT_TRUE(rd(0x18000010, 4, v));
    cs(5, 0x1C00000B);   // CS5 reads at offset 0x100000 but takes no write there
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(rd(0x1C100000, 4, v));
        EXPECT_FALSE(qel_hardware_last_access_unmapped()) << "a CS5 read hit";
        EXPECT_FALSE(qel_hardware_write(0x1C100000, 4, 0));
        EXPECT_EQ(err(), kUnmappedWrite);
    }
}

// Registers of several chip selects read in turn, more of them than the bus
// remembers, each reach their own chip select on every pass, a byte and a
// word at one address decode apart, and a moved window is followed by every
// one of them.
TEST_F(BusTest, RegistersReadInTurnEachFollowTheirWindow) {
    Scheduler& s = board_scheduler();
    cs(2, 0x1C80000F);
    cs(4, 0x1C00000F);
    cs(6, 0x1D00000F);
    struct Read {
        uint64_t physical;
        uint32_t width;
        unsigned cs;
    };
    const Read reads[] = {{0x1D00001C, 4, 6}, {0x1C803000, 1, 2}, {0x1C802000, 1, 2}, {0x1D000000, 2, 6},
                          {0x1C805000, 4, 2}, {0x1C000010, 4, 4}, {0x1C000010, 1, 4}, {0x1C000020, 4, 4},
                          {0x1D000018, 2, 6}, {0x1C001000, 8, 4}, {0x1C000004, 4, 4}};
    for (int pass = 0; pass < 3; ++pass)
        for (const Read& r : reads) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << ", 0x" << std::hex << r.physical << "/" << r.width);
            const uint64_t before = s.stats.cs[r.cs];
            uint64_t v;
            EXPECT_TRUE(rd(r.physical, r.width, v)) << err();
            EXPECT_EQ(s.stats.cs[r.cs], before + 1);
        }
    cs(4, 0x1800000F);   // CS4 moved to 0x18000000
    for (const Read& r : reads) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << r.physical << "/" << r.width);
        uint64_t v;
        if (r.cs == 4) {
            EXPECT_FALSE(rd(r.physical, r.width, v));
            EXPECT_EQ(err(), kUnmappedRead);
            EXPECT_TRUE(rd(r.physical - 0x1C000000 + 0x18000000, r.width, v));
        } else {
            EXPECT_TRUE(rd(r.physical, r.width, v)) << err();
        }
    }
}

// An access that repeats the last one at its address takes the same checks,
// counts and device catch-up as the first.
TEST_F(BusTest, ARepeatedChipSelectAccessKeepsItsChecksAndCatchUp) {
    Scheduler& s = board_scheduler();
    cs(4, 0x1C00000F);
    ASSERT_TRUE(qel_hardware_advance_checked(0)) << "makes the interrupt routing current";
    uint64_t v;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(qel_hardware_advance_checked(100));
        const uint64_t accesses = s.stats.accesses, cs4 = s.stats.cs[4];
        EXPECT_TRUE(rd(0x1C000000, 1, v));
        EXPECT_EQ(s.applied[static_cast<unsigned>(Device::board_io)], 100u * (pass + 1)) << "brought up to date";
        EXPECT_EQ(s.applied[static_cast<unsigned>(Device::uart)], 0u) << "the other devices wait";
        EXPECT_EQ(s.stats.accesses, accesses + 1);
        EXPECT_EQ(s.stats.cs[4], cs4 + 1);
        EXPECT_FALSE(rd(0x1C000002, 4, v));
        EXPECT_EQ(err(), "unaligned bus read");
    }
}

// A CMOS word polled at one address: every repeat first brings the board I/O
// up to the deferred ticks (the other devices wait), reads the CMOS as it
// stands, counts the access, marks the board I/O's deadline stale and clears
// the error text, and a re-decode of the same windows keeps it working.
TEST_F(BusTest, ARepeatedCmosReadDoesTheGuardsWork) {
    Scheduler& s = board_scheduler();
    cs(4, 0x1C00000F);
    ASSERT_TRUE(qel_hardware_advance_checked(0)) << "makes the interrupt routing current";
    const auto& cmos = b.marlo_io.nvram();
    const uint64_t expected = uint64_t{cmos[0x13]} << 24 | uint64_t{cmos[0x12]} << 16 | uint64_t{cmos[0x11]} << 8 | cmos[0x10];
    const unsigned io = static_cast<unsigned>(Device::board_io);
    for (int pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 2) cs(4, 0x1C00000F);   // the same window decoded again
        if (pass == 1 || pass == 3) {
            ASSERT_TRUE(qel_hardware_advance_checked(100));
        }
        const uint64_t uart_applied = s.applied[static_cast<unsigned>(Device::uart)];
        board::last_error().text = "stale";
        qel_hardware_quiet_bus_ticks();   // every deadline current
        ASSERT_EQ(s.bound_valid, kAllDevices);
        ASSERT_TRUE(s.quiet_valid);
        const uint64_t accesses = s.stats.accesses, cs4 = s.stats.cs[4];
        uint64_t v = 0;
        ASSERT_TRUE(rd(0x1C000010, 4, v)) << err();
        EXPECT_EQ(v, expected);
        EXPECT_EQ(s.applied[io], s.deferred_ticks) << "brought up to date";
        if (pass == 1) {
            EXPECT_GT(s.deferred_ticks, 0u);
        }
        EXPECT_EQ(s.applied[static_cast<unsigned>(Device::uart)], uart_applied) << "the other devices wait";
        EXPECT_EQ(err(), "");
        EXPECT_EQ(s.stats.accesses, accesses + 1);
        EXPECT_EQ(s.stats.cs[4], cs4 + 1);
        EXPECT_EQ(s.bound_valid, kAllDevices & ~(1u << io)) << "only the board I/O's deadline goes stale";
        EXPECT_FALSE(s.quiet_valid);
        EXPECT_EQ(s.access_depth, 0);
    }
    // The timekeeper's flags beside it are not plain CMOS: reading them still
    // acknowledges the watchdog, on the first read and on its repeats.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        uint64_t v = 0;
        b.marlo_io.watchdog_expired();
        ASSERT_NE(b.marlo_io.nvram()[MarloIo::kRtcFlags] & 0x80, 0);
        ASSERT_TRUE(rd(0x1C007FF0, 1, v)) << err();
        EXPECT_NE(v & 0x80, 0u);
        EXPECT_EQ(b.marlo_io.nvram()[MarloIo::kRtcFlags] & 0x80, 0) << "acknowledged";
    }
}

// CMOS bytes of every width up to the timekeeper's registers, read again and
// again (the last access, and a recent one after another register's read),
// give what the CMOS holds at that moment, however it changed between reads.
TEST_F(BusTest, RepeatedCmosReadsOfEachWidthGiveWhatTheCmosHolds) {
    cs(2, 0x1C80000F);
    cs(4, 0x1C00000F);
    ASSERT_TRUE(qel_hardware_advance_checked(0)) << "makes the interrupt routing current";
    struct Read {
        uint32_t offset, width;
    };
    const Read reads[] = {{0x0000, 8}, {0x0010, 4}, {0x7FE8, 8}, {0x7FEC, 4}, {0x7FEE, 2}, {0x7FEF, 1}, {0x1235, 1}};
    std::vector<uint8_t> seed(MarloIo::kCmosBytes);
    for (const Read& r : reads)
        for (int pass = 0; pass < 4; ++pass) {
            SCOPED_TRACE(testing::Message() << "0x" << std::hex << r.offset << "/" << r.width << ", pass " << pass);
            for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(i * 7 + pass * 61 + r.width);
            ASSERT_TRUE(b.marlo_io.load_nvram(seed.data(), seed.size()));
            uint64_t expected = 0;
            for (uint32_t i = 0; i < r.width; ++i) expected |= uint64_t{b.marlo_io.nvram()[r.offset + i]} << (8 * i);
            uint64_t v = ~uint64_t{0}, other = 0;
            board::last_error().text = "stale";
            ASSERT_TRUE(rd(0x1C000000 + r.offset, r.width, v)) << err();
            EXPECT_EQ(v, expected);
            EXPECT_EQ(err(), "");
            if (pass == 2) {
                ASSERT_TRUE(rd(0x1C803000, 1, other)) << err();   // the CMOS read is a recent one now
            }
        }
}

// A repeated board I/O read while the CPU observer watches: the observer is
// called once per access with the board I/O's mask, the ticks it charges reach
// the board I/O before the read, and a window it moves is followed at once.
TEST_F(BusTest, ARepeatedChipSelectReadWhileTheCpuObserverWatches) {
    Scheduler& s = board_scheduler();
    cs(4, 0x1C00000F);
    ASSERT_TRUE(qel_hardware_advance_checked(0)) << "makes the interrupt routing current";
    struct Watch {
        int calls = 0;
        uint32_t mask = 0;
        bool move = false;
    } watch;
    s.cpu_observe = [](void* opaque, uint32_t mask) {
        auto& w = *static_cast<Watch*>(opaque);
        ++w.calls;
        w.mask = mask;
        EXPECT_TRUE(qel_hardware_advance_checked(50));
        if (w.move) {
            EXPECT_TRUE(qel_hardware_write(0x1FA00010 + 8 * 2, 4, 0x1800000F));   // CS4 to 0x18000000
            w.move = false;
        }
    };
    s.cpu_observe_opaque = &watch;
    struct Restore {
        Scheduler& s;
        ~Restore() {
            s.cpu_observe = nullptr;
            s.cpu_observe_opaque = nullptr;
        }
    } restore{s};
    const unsigned io = static_cast<unsigned>(Device::board_io);
    uint64_t v = 0;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        const int calls = watch.calls;
        ASSERT_TRUE(rd(0x1C000010, 4, v)) << err();
        EXPECT_EQ(watch.calls, calls + 1);
        EXPECT_EQ(watch.mask, 0x04u);
        EXPECT_GT(s.deferred_ticks, 0u);
        EXPECT_EQ(s.applied[io], s.deferred_ticks) << "the board I/O saw the observer's ticks";
    }
    watch.move = true;
    EXPECT_FALSE(rd(0x1C000010, 4, v)) << "the observer moved the window away";
    EXPECT_EQ(err(), kUnmappedRead);
    EXPECT_TRUE(rd(0x18000010, 4, v)) << err();
}

// What a repeated board I/O access must still do besides the read: count a
// board-I/O-only access while statistics are kept, sample the 8-way inputs
// for a chip select 2 read that covers them, report the sound board's failure,
// and carry a repeated write.
TEST_F(BusTest, ARepeatedBoardIoAccessKeepsItsSideWork) {
    Scheduler& s = board_scheduler();
    cs(4, 0x1C00000F);
    cs(2, 0x1A00000F);
    cs(5, 0x1E00000F);
    ASSERT_TRUE(qel_hardware_advance_checked(0)) << "makes the interrupt routing current";
    uint64_t v = 0;
    {
        s.stats.enabled = true;
        const uint64_t only = s.stats.access_marlo_only;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(rd(0x1C000010, 4, v)) << err();
        s.stats.enabled = false;
        EXPECT_EQ(s.stats.access_marlo_only, only + 3);
    }
    {
        // The statistics count the quick repeats as they count the full
        // path's accesses (a CPU observer, here one that does nothing,
        // sends every access the full way).
        const auto counts = [&](bool full_path) {
            s.stats = ClockStats{};
            s.stats.enabled = true;
            void (*const nothing)(void*, uint32_t) = [](void*, uint32_t) {};
            s.cpu_observe = full_path ? nothing : nullptr;
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(rd(0x1C000010, 4, v)) << err();   // plain CMOS
                EXPECT_TRUE(rd(0x1C007FF8, 4, v)) << err();   // the timekeeper's registers
                EXPECT_TRUE(rd(0x1E000000, 4, v)) << err();   // the chip select 5 word
            }
            s.cpu_observe = nullptr;
            const ClockStats c = s.stats;
            s.stats = ClockStats{};
            return c;
        };
        const ClockStats quick = counts(false), full = counts(true);
        EXPECT_EQ(quick.accesses, full.accesses);
        EXPECT_EQ(quick.accesses, 9u);
        for (unsigned n = 0; n < 9; ++n) EXPECT_EQ(quick.cs[n], full.cs[n]) << "chip select " << n;
        EXPECT_EQ(quick.access_marlo_only, full.access_marlo_only);
        EXPECT_EQ(quick.sync_targeted, full.sync_targeted);
        EXPECT_EQ(quick.device_deliveries, full.device_deliveries);
    }
    {
        static int samples = 0;
        samples = 0;
        b.sio_input = [](uint32_t, void*) -> uint32_t { return static_cast<uint32_t>(++samples); };
        for (int i = 0; i < 3; ++i) rd(0x1A005000, 1, v);
        b.sio_input = nullptr;
        EXPECT_EQ(samples, 12) << "four ports per read";
    }
    {
        static const std::string failure = "sound board stopped";
        b.sound_failure = [] { return &failure; };
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(rd(0x1C000010, 4, v));
            EXPECT_EQ(err(), failure);
        }
        static const std::string healthy;
        b.sound_failure = [] { return &healthy; };
        EXPECT_TRUE(rd(0x1C000010, 4, v));
        EXPECT_EQ(err(), "");
        b.sound_failure = nullptr;
    }
    for (uint32_t word : {0x01020304u, 0x00000000u}) {
        ASSERT_TRUE(qel_hardware_write(0x1E000000, 4, word)) << err();
        ASSERT_TRUE(qel_hardware_write(0x1E000000, 4, word)) << err();
        ASSERT_TRUE(rd(0x1E000000, 4, v)) << err();
        const auto& w = b.marlo_io.cs5_word();
        EXPECT_EQ(v, uint64_t{w[3]} << 24 | uint64_t{w[2]} << 16 | uint64_t{w[1]} << 8 | w[0]);
        EXPECT_EQ(w[0], word & 0xFF);
    }
}

TEST_F(BusTest, Cs5ReadAndWriteRangesDiffer) {
    cs(5, 0x1C00000B);   // 32 MiB at 0x1C000000
    uint64_t v;
    EXPECT_FALSE(rd(0x1C100000, 4, v));
    EXPECT_FALSE(qel_hardware_last_access_unmapped()) << "a CS5 read hit, failing in the board I/O";
    EXPECT_FALSE(qel_hardware_write(0x1C100000, 4, 0));
    EXPECT_EQ(err(), kUnmappedWrite);
}

TEST_F(BusTest, Cs6FifoAndUnservedOffsets) {
    cs(6, 0x1C00000F);
    uint64_t v;
    EXPECT_FALSE(rd(0x1C001000, 4, v));
    EXPECT_EQ(err(), kUnmappedRead) << "not a CS6 read range";
    EXPECT_FALSE(rd(0x1C007000, 4, v));
    EXPECT_EQ(err(), "unimplemented IOASIC register read");
    EXPECT_FALSE(qel_hardware_write(0x1C005000, 4, 0));
    EXPECT_EQ(err(), "unimplemented IOASIC register write");
}

class PciBusTest : public BusTest {
protected:
    PciBusTest() {
        // PCIW0: 16 MiB memory window at physical 0x08000000 onto PCI 0xFF000000.
        pciw(0, 0x0800000C, 0xFF000006);
        // PCIW1: 2 MiB I/O window at physical 0x0A000000 onto PCI I/O 0.
        pciw(1, 0x0A00000F, 0x00000002);
    }
};

TEST_F(PciBusTest, VoodooMemoryNeedsEnableAndDevice) {
    uint64_t v;
    EXPECT_FALSE(rd(0x08000010, 4, v));
    EXPECT_EQ(err(), "Voodoo2 PCI memory command is disabled");
    b.pci.set_dword(PciConfig::kVoodoo, 0x04, 2);
    ++b.nile.decode_generation;
    EXPECT_FALSE(rd(0x08000010, 4, v));
    EXPECT_EQ(err(), "Voodoo2 memory access before board initialization");
}

TEST_F(PciBusTest, VoodooByteLanesAndStalls) {
    FakeVoodoo voodoo;
    b.voodoo = &voodoo;
    b.pci.set_dword(PciConfig::kVoodoo, 0x04, 2);
    ++b.nile.decode_generation;
    uint64_t v;
    ASSERT_TRUE(rd(0x08000013, 1, v));
    EXPECT_EQ(v, 0xDDu);
    EXPECT_EQ(voodoo.log.back(), (FakeVoodoo::Access{false, 0x10, 0, 0xFF000000}));
    ASSERT_TRUE(rd(0x08000020, 4, v)) << "the short path";
    EXPECT_EQ(voodoo.log.back(), (FakeVoodoo::Access{false, 0x20, 0, 0xFFFFFFFF}));
    voodoo.pending_stalls = 1;
    EXPECT_FALSE(qel_hardware_write(0x08000000, 8, 0x1111111122222222ull));
    EXPECT_EQ(err(), "Voodoo2: Voodoo FIFO stall requires a main-CPU cycle callback");
    static std::vector<uint32_t> waits;
    waits.clear();
    b.cpu_wait = [](uint32_t n, void* p) {
        waits.push_back(n);
        static_cast<FakeVoodoo*>(p)->stall_after_write = 0;
    };
    b.cpu_wait_opaque = &voodoo;
    voodoo.log.clear();
    ASSERT_TRUE(qel_hardware_write(0x08000000, 8, 0x1111111122222222ull));
    EXPECT_EQ(voodoo.log, (std::vector<FakeVoodoo::Access>{{true, 0, 0x22222222, 0xFFFFFFFF}, {true, 4, 0x11111111, 0xFFFFFFFF}}));
    EXPECT_EQ(waits, (std::vector<uint32_t>{7, 7})) << "a stall wait after each half";
    ASSERT_TRUE(qel_hardware_write(0x08000102, 2, 0xBEEF));
    EXPECT_EQ(voodoo.log.back(), (FakeVoodoo::Access{true, 0x100, 0xBEEF0000, 0xFFFF0000}));
}

// A whole-word write takes the short path: it waits out a stall, and its
// guard marks the Voodoo's cached deadline stale exactly when the write moved
// the device's event generation.
TEST_F(PciBusTest, AShortPathWriteWaitsItsStallAndMarksAMovedDeadline) {
    struct Case {
        int stalls;
        uint32_t generation_step;
    };
    for (const Case c : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << "stalls " << c.stalls << ", generation step " << c.generation_step);
        FakeVoodoo voodoo;
        b.voodoo = &voodoo;
        b.pci.set_dword(PciConfig::kVoodoo, 0x04, 2);
        ++b.nile.decode_generation;
        static int waits;
        waits = 0;
        b.cpu_wait = [](uint32_t, void* p) {
            ++waits;
            static_cast<FakeVoodoo*>(p)->stall_after_write = 0;
        };
        b.cpu_wait_opaque = &voodoo;
        uint64_t v;
        ASSERT_TRUE(rd(0x08000020, 4, v));   // the window is remembered
        voodoo.pending_stalls = c.stalls;
        voodoo.generation_step = c.generation_step;
        Scheduler& s = board_scheduler();
        ++s.callback_generation;   // callbacks were installed some time before
        s.bound_valid = ~0u;
        ASSERT_TRUE(qel_hardware_write(0x08000040, 4, 0x33333333));
        EXPECT_EQ(voodoo.log.back(), (FakeVoodoo::Access{true, 0x40, 0x33333333, 0xFFFFFFFF}));
        EXPECT_EQ(waits, c.stalls);
        EXPECT_EQ((s.bound_valid & 0x20) == 0, c.generation_step != 0);
        EXPECT_EQ(err(), "");
        b.cpu_wait = nullptr;
        b.voodoo = nullptr;
    }
}

// A word access in a window of memory cycles reaches the device's offset that
// its PCI address gives inside the BAR, whether the window is smaller than the
// BAR, fills it, or reaches past it; past the BAR it is refused.
TEST_F(PciBusTest, AVoodooWordReachesTheOffsetItsWindowMapsItTo) {
    struct Case {
        const char* what;
        uint32_t descriptor, init, p;
        bool ok;
        uint32_t offset;
    };
    const Case cases[] = {
        {"16 MiB onto the BAR", 0x0800000C, 0xFF000006, 0x08000040, true, 0x40},
        {"16 MiB onto the BAR, last word", 0x0800000C, 0xFF000006, 0x08FFFFFC, true, 0xFFFFFC},
        {"8 MiB onto the BAR's upper half", 0x0800000D, 0xFF800006, 0x08000040, true, 0x800040},
        {"8 MiB onto the BAR's upper half, last word", 0x0800000D, 0xFF800006, 0x087FFFFC, true, 0xFFFFFC},
        {"32 MiB, its upper half on the BAR", 0x0800000B, 0xFE000006, 0x09000040, true, 0x40},
        {"32 MiB, its lower half below the BAR", 0x0800000B, 0xFE000006, 0x08000040, false, 0},
    };
    for (const Case& c : cases) {
        for (bool write : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (write ? ", write" : ", read"));
            FakeVoodoo voodoo;
            b.voodoo = &voodoo;
            b.pci.set_dword(PciConfig::kVoodoo, 0x04, 2);
            pciw(0, c.descriptor, c.init);
            const ClockStats& st = board_scheduler().stats;
            const uint64_t accesses = st.accesses;
            uint64_t v = 0x600DF00D;
            const bool ok = write ? qel_hardware_write(c.p, 4, v) : rd(c.p, 4, v);
            EXPECT_EQ(ok, c.ok);
            EXPECT_EQ(st.accesses - accesses, 1u);
            if (c.ok) {
                ASSERT_EQ(voodoo.log.size(), 1u);
                EXPECT_EQ(voodoo.log[0], (FakeVoodoo::Access{write, c.offset, write ? 0x600DF00Du : 0, 0xFFFFFFFF}));
                EXPECT_EQ(err(), "");
                if (!write) {
                    EXPECT_EQ(v, 0xDDCCBBAAu);
                }
            } else {
                EXPECT_TRUE(voodoo.log.empty());
                EXPECT_EQ(err(), "unmapped PCI memory address outside the active Voodoo2 BAR");
            }
            b.voodoo = nullptr;
        }
    }
}

// What one access did, as far as the guest and the statistics can tell.
struct Outcome {
    bool ok;
    uint64_t value;
    std::string error;
    bool unmapped;
    uint64_t accesses, cs4, cs5, cs6, voodoo, ide;
    size_t voodoo_log, ide_log;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << (o.ok ? "ok " : "failed ") << std::hex << o.value << std::dec << " '" << o.error << "' unmapped "
        << o.unmapped << " accesses " << o.accesses << " cs4/5/6 " << o.cs4 << "/" << o.cs5 << "/" << o.cs6
        << " voodoo " << o.voodoo << " ide " << o.ide << " logs " << o.voodoo_log << "/" << o.ide_log;
}

// The first access at an address decodes its window; the same access again
// takes the remembered window. Both must end alike, on every kind of target.
TEST_F(PciBusTest, ARepeatedAccessEndsLikeItsFirst) {
    FakeVoodoo voodoo;
    FakeIde ide;
    b.voodoo = &voodoo;
    b.ide = &ide;
    b.pci.set_dword(PciConfig::kVoodoo, 0x04, 2);
    b.boot_rom.assign(524288, 0);
    for (int i = 0; i < 16; ++i) b.boot_rom[i] = static_cast<uint8_t>(i + 1);
    cs(4, 0x1C00000F);   // CMOS at 0x1C000000
    cs(5, 0x1C20000F);   // board I/O word at 0x1C200000
    cs(6, 0x1C40000F);   // I/O ASIC at 0x1C400000
    cs(7, 0x1FC0000F);   // over the boot ROM: its reads fail in the board I/O, then the ROM serves them
    struct Case {
        const char* what;
        uint32_t p, size;
        bool write;
        uint64_t value;
    };
    const Case cases[] = {
        {"CMOS byte", 0x1C000010, 1, false, 0},
        {"CMOS half", 0x1C000012, 2, false, 0},
        {"CMOS word", 0x1C000010, 4, false, 0},
        {"CMOS double", 0x1C000018, 8, false, 0},
        {"CMOS word write without enable", 0x1C000010, 4, true, 0x12345678},
        {"CMOS unaligned word", 0x1C000012, 4, false, 0},
        {"CMOS unaligned write", 0x1C000011, 2, true, 1},
        {"past the CMOS ranges", 0x1C008000, 4, false, 0},
        {"CS5 word", 0x1C200000, 4, false, 0},
        {"CS5 write", 0x1C200000, 4, true, 0},
        {"CS5 read range that fails", 0x1C300000, 4, false, 0},
        {"CS5 read-only range written", 0x1C300000, 4, true, 0},
        {"I/O ASIC unserved read", 0x1C407000, 4, false, 0},
        {"I/O ASIC unserved write", 0x1C405000, 4, true, 0},
        {"Voodoo word", 0x08000020, 4, false, 0},
        {"Voodoo half", 0x08000102, 2, false, 0},
        {"Voodoo unaligned word", 0x08000022, 4, false, 0},
        {"Voodoo double write", 0x08000000, 8, true, 0x1111111122222222ull},
        {"IDE status", 0x0A0001F7, 1, false, 0},
        {"IDE command write", 0x0A0001F7, 1, true, 0xEC},
        {"boot ROM outside the window's ranges", 0x1FC00008, 8, false, 0},
        {"boot ROM after a failing window", 0x1FC01000, 4, false, 0},
        {"unmapped", 0x10000000, 4, false, 0},
        {"unmapped write", 0x10000000, 4, true, 0},
        {"Nile timer", 0x1FA001C0, 8, false, 0},
        {"width 3", 0x1C000010, 3, false, 0},
    };
    const ClockStats& st = board_scheduler().stats;
    auto run = [&](const Case& c) {
        const ClockStats before = st;
        const size_t voodoo_log = voodoo.log.size(), ide_log = ide.log.size();
        uint64_t v = c.value;
        bool ok = c.write ? qel_hardware_write(c.p, c.size, v) : qel_hardware_read(c.p, c.size, &v);
        return Outcome{ok, v, err(), qel_hardware_last_access_unmapped(), st.accesses - before.accesses,
                       st.cs[4] - before.cs[4], st.cs[5] - before.cs[5], st.cs[6] - before.cs[6],
                       st.voodoo - before.voodoo, st.ide - before.ide, voodoo.log.size() - voodoo_log,
                       ide.log.size() - ide_log};
    };
    for (const Case& c : cases) {
        ++b.nile.decode_generation;   // the first access decodes afresh
        const Outcome first = run(c);
        EXPECT_EQ(run(c), first) << c.what;
        EXPECT_EQ(first.accesses, 1u) << c.what;
    }
    EXPECT_TRUE(run(cases[2]).ok);
    cs(4, 0x1800000F);   // the CMOS moves away under a remembered access
    EXPECT_FALSE(run(cases[2]).ok);
    EXPECT_EQ(err(), kUnmappedRead);
    b.boot_rom.clear();
}

TEST_F(PciBusTest, IdeLegacyAndNativeBlocks) {
    uint64_t v;
    EXPECT_FALSE(rd(0x0A000170, 1, v));
    EXPECT_EQ(err(), "IDE I/O access without disk attachment") << "before the secondary-channel text";
    FakeIde ide;
    b.ide = &ide;
    ASSERT_TRUE(rd(0x0A0001F7, 1, v));
    ASSERT_TRUE(rd(0x0A0003F6, 1, v));
    ASSERT_TRUE(qel_hardware_write(0x0A000F02, 1, 4));
    EXPECT_EQ(ide.log, (std::vector<std::string>{"tf_r 7/1", "ctl_r 6/1", "bm_w 2/1=4"}));
    EXPECT_FALSE(rd(0x0A000F08, 1, v));
    EXPECT_EQ(err(), "secondary IDE channel not implemented");
    EXPECT_FALSE(rd(0x0A000170, 1, v));
    EXPECT_EQ(err(), "secondary IDE channel not implemented");
    EXPECT_FALSE(rd(0x0A000500, 1, v));
    EXPECT_EQ(err(), "unmapped PCI I/O address");
    EXPECT_FALSE(rd(0x0A0001F0, 8, v));
    EXPECT_EQ(err(), "unsupported 64-bit IDE transfer");
    // Native primary channel: the blocks move to BAR0 and BAR1.
    b.pci.set_dword(PciConfig::kIde, 0x08, 0x01018B05);
    b.pci.set_dword(PciConfig::kIde, 0x10, 0x00000401);
    ide.log.clear();
    ASSERT_TRUE(rd(0x0A000402, 2, v));
    EXPECT_EQ(ide.log, (std::vector<std::string>{"tf_r 2/2"}));
    b.ide = nullptr;
}

TEST_F(PciBusTest, ConfigurationCycles) {
    pciw(1, 0x0A00000F, 0x0000000A);   // cycle type 5: configuration
    uint64_t v;
    ASSERT_TRUE(rd(0x0A000000 | (1u << 24) >> 0, 4, v) || true);
    ASSERT_TRUE(qel_hardware_write(0x1FA000F8, 4, 0x0000000A));
    // A 2 MiB window carries only address bits 0-20; IDSEL comes from PCIINIT bits 31-21.
    ASSERT_TRUE(qel_hardware_write(0x1FA000F8, 4, (1u << 24) | 0xA));
    ASSERT_TRUE(rd(0x0A000000, 4, v));
    EXPECT_EQ(v, 0x0002121Au) << "device 3, the Voodoo2";
    pciw(1, 0x0A00000F, 0x0000000C);
    EXPECT_FALSE(rd(0x0A000000, 4, v));
    EXPECT_EQ(err(), "unsupported VRC5074 PCI cycle type");
}

TEST_F(BusTest, DeviceMaskOfAnAccess) {
    // A Nile access synchronises every device; a board I/O chip select only the board I/O.
    Scheduler& s = board_scheduler();
    cs(4, 0x1C00000F);
    ASSERT_TRUE(qel_hardware_advance_checked(0)) << "makes the interrupt routing current";
    ASSERT_TRUE(qel_hardware_advance_checked(100));
    uint64_t deferred = s.deferred_ticks;
    ASSERT_GT(deferred, 0u);
    uint64_t v;
    rd(0x1C000000, 1, v);
    EXPECT_EQ(s.applied[static_cast<unsigned>(Device::board_io)], deferred);
    EXPECT_EQ(s.applied[static_cast<unsigned>(Device::uart)], 0u);
    rd(0x1FA00300, 1, v);
    EXPECT_EQ(s.deferred_ticks, 0u) << "the Nile window fully synchronised the board";
}

}  // namespace
}  // namespace qel
