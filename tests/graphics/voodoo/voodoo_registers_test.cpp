// Voodoo2 register execution: chip selection and masking, and the effect of
// each handler kind the device executes itself (swaps, init registers,
// interrupts, CLUT, DAC, command-FIFO window) or passes to the raster service.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/graphics/voodoo/voodoo_device.h"
#include "runtime/graphics/voodoo/voodoo_device_impl.h"

namespace qel::graphics {
namespace {

using Impl = VoodooDevice::Impl;

constexpr uint16_t kFbi = 0x100;
constexpr uint16_t kTmu0 = 0x200;
constexpr uint8_t kFbzMode = 0x44;
constexpr uint8_t kFogColor = 0x4B;

struct Rig {
    std::vector<bool> irq;
    VoodooDevice device{callbacks()};
    Impl& d = device.impl();

    VoodooDevice::Callbacks callbacks() {
        VoodooDevice::Callbacks c;
        c.irq = [this](bool level) { irq.push_back(level); };
        c.frame = [](const VoodooDevice::Frame&) {};
        return c;
    }
    uint32_t fbi(uint8_t index) const { return d.raster.register_value(0, index); }
    uint32_t exec(uint16_t target, uint32_t value) { return d.execute_register(target, value, true); }
};

std::string failure_of(Rig& rig, uint16_t target, uint32_t value) {
    try {
        rig.exec(target, value);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(VoodooRegisters, InvalidAndUnimplementedKinds) {
    Rig rig;
    EXPECT_EQ(rig.exec(kFbi | voodoo_reg::status, 5), 0u);
    EXPECT_EQ(rig.d.invalid_writes, 1u);

    struct Case {
        uint8_t index;
        uint32_t value;
        const char* failure;  // empty: tolerated
    };
    const Case cases[] = {
        {voodoo_reg::maxRgbDelta, 0x80408, ""},
        {voodoo_reg::maxRgbDelta, 0, ""},
        {voodoo_reg::bltCommand, 0x80000003, ""},
        {voodoo_reg::bltCommand, 0, ""},
        {voodoo_reg::maxRgbDelta, 1, "Voodoo2 device: unimplemented reference register write: maxRgbDelta"},
        {voodoo_reg::hBorder, 0, "Voodoo2 device: unimplemented reference register write: hBorder"},
        {voodoo_reg::cmdFifoBump, 0, "Voodoo2 device: unimplemented reference register write: cmdFifoBump"},
        {voodoo_reg::bltCommand, 1, "Voodoo2 device: unimplemented reference register write: bltCommand"},
    };
    uint64_t tolerated = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(failure_of(rig, kFbi | c.index, c.value), c.failure) << int(c.index);
        if (c.failure[0] == '\0') ++tolerated;
        EXPECT_EQ(rig.d.tolerated_writes, tolerated);
    }
}

TEST(VoodooRegisters, ChipSelectionAndMasking) {
    Rig rig;
    // fbzMode (all chips, mask 0x3FFFFF) to TMU0 only reaches the TMU0 bank.
    rig.exec(kTmu0 | kFbzMode, 0xFFFFFFFF);
    EXPECT_EQ(rig.d.raster.register_value(1, kFbzMode), 0x3FFFFFu);
    EXPECT_EQ(rig.fbi(kFbzMode), 0u);
    // fogColor (FBI only) to TMU0 names no chip at all.
    rig.exec(kTmu0 | kFogColor, 0x123456);
    EXPECT_EQ(rig.fbi(kFogColor), 0u);
    rig.exec(kFbi | kFogColor, 0x123456);
    EXPECT_EQ(rig.fbi(kFogColor), 0x123456u);
    // Chip select 0: none through the window, all chips in a packet.
    rig.exec(kFogColor, 0x654321);
    EXPECT_EQ(rig.fbi(kFogColor), 0x123456u);
    rig.d.execute_register(kFogColor, 0x654321, false);
    EXPECT_EQ(rig.fbi(kFogColor), 0x654321u);

    // The device's FBI kinds do nothing for a TMU0-only target.
    rig.d.init_enable = 1;
    const uint32_t init0 = rig.fbi(voodoo_reg::fbiInit0);
    rig.exec(kTmu0 | voodoo_reg::fbiInit0, 0x2000);
    rig.exec(kTmu0 | voodoo_reg::intrCtrl, 0x80000020);
    rig.exec(kTmu0 | voodoo_reg::clutData, 0x05000000);
    rig.exec(kTmu0 | voodoo_reg::cmdFifoBaseAddr, 0x00FF0010);
    EXPECT_EQ(rig.fbi(voodoo_reg::fbiInit0), init0);
    EXPECT_EQ(rig.fbi(voodoo_reg::intrCtrl), 0u);
    EXPECT_EQ(rig.d.clut[5], 0x05292929u);
    EXPECT_EQ(rig.d.command_fifo.end, 0u);
    EXPECT_TRUE(rig.irq.empty());
}

TEST(VoodooRegisters, InitRegistersAreGatedAndResetTheFifos) {
    Rig rig;
    rig.exec(kFbi | voodoo_reg::fbiInit0, 0x12);
    EXPECT_EQ(rig.fbi(voodoo_reg::fbiInit0), 0x410u);  // initEnable bit 0 clear
    rig.d.init_enable = 1;

    rig.exec(kFbi | voodoo_reg::fbiInit7, (1u << 8) | (1u << 10));
    EXPECT_TRUE(rig.d.command_fifo.enabled);
    EXPECT_FALSE(rig.d.command_fifo.count_holes);
    rig.exec(kFbi | voodoo_reg::fbiInit7, 1u << 8);
    EXPECT_TRUE(rig.d.command_fifo.count_holes);

    // Graphics reset empties both word FIFOs and switches the command FIFO off,
    // leaving the stored fbiInit7 as it was.
    rig.d.pci_fifo.push_pair(1, 2);
    rig.exec(kFbi | voodoo_reg::fbiInit0, 0x2);
    EXPECT_EQ(rig.d.pci_fifo.items(), 0u);
    EXPECT_FALSE(rig.d.command_fifo.enabled);
    EXPECT_EQ(rig.fbi(voodoo_reg::fbiInit7), 1u << 8);
    // FIFO reset empties the PCI FIFO.
    rig.d.pci_fifo.push_pair(1, 2);
    rig.exec(kFbi | voodoo_reg::fbiInit0, 0x4);
    EXPECT_EQ(rig.d.pci_fifo.items(), 0u);

    // The memory FIFO lives on frame-buffer rows start..stop of fbiInit4.
    struct Case {
        uint32_t start, stop;
        uint32_t capacity;
    };
    const Case cases[] = {{10, 9, 0}, {0, 600, 128 * 1024}, {2, 5, 4 * 1024}};
    rig.exec(kFbi | voodoo_reg::fbiInit0, 1u << 13);
    for (const Case& c : cases) {
        rig.exec(kFbi | voodoo_reg::fbiInit4, (c.start << 8) | (c.stop << 18));
        EXPECT_EQ(rig.d.memory_fifo.capacity(), c.capacity) << c.start << ".." << c.stop;
    }
    rig.exec(kFbi | voodoo_reg::fbiInit0, 0);
    EXPECT_EQ(rig.d.memory_fifo.capacity(), 0u);
}

TEST(VoodooRegisters, InterruptControlAndUserInterrupt) {
    Rig rig;
    // User interrupt without the enable bit only waits for drawing.
    rig.exec(kFbi | voodoo_reg::userIntrCMD, 0x0C);
    EXPECT_TRUE(rig.irq.empty());
    EXPECT_EQ(rig.fbi(voodoo_reg::intrCtrl), 0u);

    rig.exec(kFbi | voodoo_reg::intrCtrl, 0x20);
    rig.exec(kFbi | voodoo_reg::userIntrCMD, 0x0C);
    EXPECT_EQ(rig.fbi(voodoo_reg::intrCtrl), 0x20u | 0x800u | (3u << 12));
    EXPECT_TRUE(rig.d.irq_raised);
    // A new tag replaces the old one.
    rig.exec(kFbi | voodoo_reg::userIntrCMD, 0x3FC);
    EXPECT_EQ(rig.fbi(voodoo_reg::intrCtrl), 0x20u | 0x800u | (0xFFu << 12));

    // Without bit 31 the line stays; with it the line drops.
    rig.exec(kFbi | voodoo_reg::intrCtrl, 0x20);
    EXPECT_TRUE(rig.d.irq_raised);
    rig.exec(kFbi | voodoo_reg::intrCtrl, 0x80000000);
    EXPECT_FALSE(rig.d.irq_raised);
    EXPECT_EQ(rig.irq, (std::vector<bool>{true, true, false}));
}

TEST(VoodooRegisters, SwapbufferResults) {
    Rig rig;
    EXPECT_EQ(rig.exec(kFbi | voodoo_reg::swapbufferCMD, 0x11), 81'000'000u);
    EXPECT_TRUE(rig.d.swap_waiting);
    EXPECT_EQ(rig.d.swap_value, 0x11u);
    EXPECT_EQ(rig.d.raster.swaps(), 0u);
    EXPECT_EQ(rig.exec(kFbi | voodoo_reg::swapbufferCMD, 0x10), 0u);
    EXPECT_FALSE(rig.d.swap_waiting);
    EXPECT_EQ(rig.d.raster.swaps(), 1u);
    EXPECT_EQ(rig.d.raster.displayed_buffer(), 1u);
}

TEST(VoodooRegisters, ClutWrites) {
    Rig rig;
    rig.d.raster.set_device_register(voodoo_reg::fbiInit1, 0x00200002, false);
    rig.d.clut_stale = false;
    rig.exec(kFbi | voodoo_reg::clutData, 0x21000000);  // entry 33
    EXPECT_FALSE(rig.d.clut_stale);
    rig.exec(kFbi | voodoo_reg::clutData, 0x05102030);
    EXPECT_EQ(rig.d.clut[5], 0x05102030u);
    EXPECT_TRUE(rig.d.clut_stale);
    // The same value again changes nothing.
    rig.d.clut_stale = false;
    rig.exec(kFbi | voodoo_reg::clutData, 0x05102030);
    EXPECT_FALSE(rig.d.clut_stale);
    // fbiInit1 bit 8 (the power-on value has it) locks the table.
    rig.d.raster.set_device_register(voodoo_reg::fbiInit1, 0x00201102, false);
    rig.exec(kFbi | voodoo_reg::clutData, 0x05000000);
    EXPECT_EQ(rig.d.clut[5], 0x05102030u);
}

TEST(VoodooRegisters, DacRegisterAccess) {
    Rig rig;
    rig.exec(kFbi | voodoo_reg::dacData, 0x0542);  // register 5 = 0x42
    EXPECT_EQ(rig.d.dac[5], 0x42);
    rig.exec(kFbi | voodoo_reg::dacData, 0x3199);  // register 0x19 (bits 13-12 -> 4-3)
    EXPECT_EQ(rig.d.dac[0x19], 0x99);
    rig.exec(kFbi | voodoo_reg::dacData, 0x0D00);  // read register 5
    EXPECT_EQ(rig.d.dac_read, 0x42);
    const std::pair<uint32_t, uint8_t> ids[] = {{0x0B, 0x79}, {0x07, 0x71}, {0x01, 0x55}};
    for (const auto& [command, id] : ids) {
        rig.exec(kFbi | voodoo_reg::dacData, 0x0700 | command);
        rig.exec(kFbi | voodoo_reg::dacData, 0x0D00);
        EXPECT_EQ(rig.d.dac_read, id);
    }
}

TEST(VoodooRegisters, CommandFifoWindow) {
    Rig rig;
    rig.exec(kFbi | voodoo_reg::cmdFifoBaseAddr, 0x00FF0010);
    EXPECT_EQ(rig.d.command_fifo.base, 0x10000u);
    EXPECT_EQ(rig.d.command_fifo.end, 0x100000u);
    rig.exec(kFbi | voodoo_reg::cmdFifoAMin, 0xFFFC);
    rig.exec(kFbi | voodoo_reg::cmdFifoAMax, 0x10010);
    EXPECT_EQ(rig.d.command_fifo.amin, 0xFFFCu);
    EXPECT_EQ(rig.d.command_fifo.amax, 0x10010u);
    rig.exec(kFbi | voodoo_reg::cmdFifoRdPtr, 0x10000);
    EXPECT_EQ(rig.d.command_fifo.read_pointer, 0x4000u);
    rig.exec(kFbi | voodoo_reg::cmdFifoDepth, 0x12345);  // masked to 16 bits
    EXPECT_EQ(rig.d.command_fifo.depth, 0x2345u);
    rig.exec(kFbi | voodoo_reg::cmdFifoHoles, 3);
    EXPECT_EQ(rig.d.command_fifo.holes, 3u);
    EXPECT_EQ(rig.fbi(voodoo_reg::cmdFifoDepth), 0x2345u);
}

TEST(VoodooRegisters, LfbWriteReachesTheFrameBuffer) {
    Rig rig;
    rig.d.lfb_write(8, 0xF800001F, 0xFFFFFFFF);  // pixels 4 and 5 of row 0, RGB 5-6-5
    const auto fb = rig.d.raster.framebuffer_storage();
    EXPECT_EQ(fb[8] | (fb[9] << 8), 0x001F);
    EXPECT_EQ(fb[10] | (fb[11] << 8), 0xF800);
}

}  // namespace
}  // namespace qel::graphics
