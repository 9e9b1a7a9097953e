// PCI configuration spaces: power-on values, BAR sizing, read and write rules.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/board/board_error.h"
#include "runtime/board/pci_config.h"

namespace qel {
namespace {

// Each device answers to one address bit, and the low byte of the address is the register offset,
// so a test address is the select bit ORed with the offset.
constexpr uint32_t kNileSel = 1u << 21, kVoodooSel = 1u << 24, kIdeSel = 1u << 26;

// Bus master reads return their offset under a fixed 0xAB tag, and writes are logged in order, so
// a test can see which offsets and values PciConfig passes on.
struct FakeIde : IdePort {
    std::vector<std::pair<unsigned, uint32_t>> bm_writes;
    uint32_t taskfile_read(unsigned, unsigned) override { return 0; }
    void taskfile_write(unsigned, unsigned, uint32_t) override {}
    uint32_t control_read(unsigned, unsigned) override { return 0; }
    void control_write(unsigned, unsigned, uint32_t) override {}
    uint32_t busmaster_read(unsigned offset, unsigned) override { return 0xAB000000u | offset; }
    void busmaster_write(unsigned offset, unsigned, uint32_t v) override { bm_writes.push_back({offset, v}); }
};

// Only the value given to set_init_enable is kept; the other methods are inert stubs that satisfy
// the interface.
struct FakeVoodoo : VoodooPort {
    uint32_t init_enable = 0;
    uint32_t read(uint32_t, uint32_t) override { return 0; }
    void write(uint32_t, uint32_t, uint32_t) override {}
    bool stalled() const override { return false; }
    uint32_t cpu_cycles_until_progress() const override { return 0; }
    uint32_t event_generation() const override { return 0; }
    void set_init_enable(uint32_t v, uint32_t) override { init_enable = v; }
};

class PciTest : public ::testing::Test {
protected:
    PciTest() {
        pci.reset();
        // Connected after the reset, so gen starts at 0 for each test and counts only the decode
        // changes that the test itself causes.
        pci.decode_generation = &gen;
    }
    // Clears the result first and expects the cycle to succeed; cycles meant to fail call pci
    // directly.
    uint64_t rd(uint32_t a, uint32_t size = 4) {
        uint64_t v = 0;
        EXPECT_TRUE(pci.cycle_read(a, size, v)) << std::hex << a;
        return v;
    }
    void wr(uint32_t a, uint64_t v, uint32_t size = 4) { EXPECT_TRUE(pci.cycle_write(a, size, v)) << std::hex << a; }
    PciConfig pci;
    uint64_t gen = 0;
};

TEST_F(PciTest, PowerOnIdentity) {
    // Offset 0 holds the device ID in the high half and the vendor ID in the low half. Offset 8
    // holds the class code above the revision, here revision 0x05.
    EXPECT_EQ(rd(kNileSel | 0x00), 0x005A1033u);
    EXPECT_EQ(rd(kVoodooSel | 0x00), 0x0002121Au);
    EXPECT_EQ(rd(kIdeSel | 0x08), 0x01018A05u);
    EXPECT_EQ(rd(kIdeSel | 0x50), 0x00000C40u);
}

TEST_F(PciTest, BarSizing) {
    // Writing all ones and reading back shows the size: address bits that stay clear are inside
    // the window. 0xFF000008 without its low flag bits is 0xFF000000, a window of 0x01000000
    // bytes.
    wr(kVoodooSel | 0x10, 0xFFFFFFFF);
    EXPECT_EQ(rd(kVoodooSel | 0x10), 0xFF000008u);
    EXPECT_EQ(gen, 1u) << "moving the graphics window rebuilds the decode";
    // Bit 0 marks an I/O BAR. Without the low two bits, the masks give sizes of 8, 4, 8, 4 and 16
    // bytes.
    const uint32_t expected[5] = {0xFFFFFFF9, 0xFFFFFFFD, 0xFFFFFFF9, 0xFFFFFFFD, 0xFFFFFFF1};
    for (uint32_t i = 0; i < 5; ++i) {
        wr(kIdeSel | (0x10 + 4 * i), 0xFFFFFFFF);
        EXPECT_EQ(rd(kIdeSel | (0x10 + 4 * i)), expected[i]) << i;
    }
    pci.reset();
    EXPECT_EQ(rd(kIdeSel | 0x11, 1), 0x01u) << "bits 15-8 of masked BAR0 0x1F1";
}

TEST_F(PciTest, AbsentDevicesAndIdsel) {
    // An absent device reads as all ones at the width of the access and accepts writes without an
    // error, unlike an address that selects no device at all.
    EXPECT_EQ(rd((1u << 22) | 0x00, 1), 0xFFu);
    EXPECT_EQ(rd((1u << 22) | 0x00, 8), 0xFFFFFFFFFFFFFFFFull);
    wr((1u << 22) | 0x04, 0x12345678);
    uint64_t v;
    EXPECT_FALSE(pci.cycle_read(0x80000000u, 4, v));
    EXPECT_STREQ(board::last_error().text, "PCI configuration transfer without IDSEL");
    // Eight bytes from 0xFC would run to 0x104, past the 256-byte space, while eight from 0xF8 end
    // exactly at 0x100.
    EXPECT_FALSE(pci.cycle_read(kNileSel | 0xFC, 8, v));
    EXPECT_STREQ(board::last_error().text, "invalid PCI configuration offset");
    EXPECT_EQ(rd(kNileSel | 0xF8, 8), 0u);
}

TEST_F(PciTest, FixedAndMaskedRegisters) {
    wr(kVoodooSel | 0x54, 0);
    EXPECT_EQ(rd(kVoodooSel | 0x54), 0x00006002u);
    FakeVoodoo voodoo;
    // Must be attached before the write to 0x40, which fails without a device. The device gets the
    // raw value, while the register reads back with its fixed bits applied.
    pci.voodoo = &voodoo;
    wr(kVoodooSel | 0x40, 0xFFFFFFFF);
    EXPECT_EQ(voodoo.init_enable, 0xFFFFFFFFu);
    EXPECT_EQ(rd(kVoodooSel | 0x40), 0xFFF44FFFu) << "bits 14 and 18 set, 12-13, 15-17, 19 clear";
    wr(kVoodooSel | 0x04, 0x0000FFFF);
    EXPECT_EQ(rd(kVoodooSel | 0x04), 0x2u);
    wr(kIdeSel | 0x04, 0x0000FFFC);
    EXPECT_EQ(rd(kIdeSel | 0x04), 0x1BFu) << "bits 2-5, 7, 8 written; 0 and 1 kept";
    wr(kIdeSel | 0x50, 0x4);
    EXPECT_EQ(rd(kIdeSel | 0x50) & 4, 0u);
    // These two writes land in sdram_target and not in the readable register, so the value has to
    // be checked there.
    wr(kNileSel | 0x18, 0x11111111);
    wr(kNileSel | 0x20, 0x22222222);
    EXPECT_EQ(rd(kNileSel | 0x18), 0u);
    EXPECT_EQ(pci.sdram_target[0], 0x11111111u);
    EXPECT_EQ(pci.sdram_target[1], 0x22222222u);
    // A one-byte write takes its data from the low bits of the value and replaces just the byte at
    // that offset: 0x8A becomes 0x8F.
    wr(kIdeSel | 0x09, 0x8F, 1);
    EXPECT_EQ(rd(kIdeSel | 0x08), 0x01018F05u) << "only the programming interface byte is writable";
}

TEST_F(PciTest, InitEnableNeedsTheDevice) {
    uint64_t v = 0;
    EXPECT_FALSE(pci.cycle_write(kVoodooSel | 0x40, 4, 0x1234));
    EXPECT_STREQ(board::last_error().text, "Voodoo2 initEnable write before board initialization");
    // The failed write has already updated the register, and reading it needs no device. The 0xFFF
    // mask leaves out the fixed bits from 12 up.
    ASSERT_TRUE(pci.cycle_read(kVoodooSel | 0x40, 4, v));
    EXPECT_EQ(v & 0xFFF, 0x234u) << "the merged value stays";
}

TEST_F(PciTest, IdeBusMasterMirror) {
    uint64_t v;
    EXPECT_FALSE(pci.cycle_read(kIdeSel | 0x70, 4, v));
    EXPECT_STREQ(board::last_error().text, "IDE configuration DMA access without disk attachment");
    FakeIde ide;
    pci.ide = &ide;
    EXPECT_EQ(rd(kIdeSel | 0x74), 0xAB000004u);
    // Offsets from 0x70 map to bus master offsets from 0. A two-byte write is passed on as single
    // bytes, low byte first.
    wr(kIdeSel | 0x72, 0xBBAA, 2);
    EXPECT_EQ(ide.bm_writes, (std::vector<std::pair<unsigned, uint32_t>>{{2, 0xAA}, {3, 0xBB}}));
    EXPECT_FALSE(pci.cycle_write(kIdeSel | 0x78, 4, 0));
    EXPECT_STREQ(board::last_error().text, "secondary IDE DMA channel not implemented");
    EXPECT_FALSE(pci.cycle_write(kIdeSel | 0x60, 4, 0));
    EXPECT_STREQ(board::last_error().text, "unsupported PCI device-specific configuration write");
}

TEST_F(PciTest, EightByteWriteKeepsItsLowHalfOnFailure) {
    // The low half goes to 0x3C first; the high half then goes to 0x40 and fails because no Voodoo
    // is attached. The first half is not rolled back.
    EXPECT_FALSE(pci.cycle_write(kVoodooSel | 0x3C, 8, 0x0000123400000001ull));
    EXPECT_EQ(rd(kVoodooSel | 0x3C) & 0xFFFF, 0x0001u);
}

}  // namespace
}  // namespace qel
