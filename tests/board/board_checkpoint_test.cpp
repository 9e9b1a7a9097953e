// Board checkpoint: device presence, boot ROM identity, the IDE section
// (overlay order, duplicates, geometry, overlay save after a load), the
// scheduler reset after a load and the optional device slots.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/board/board.h"
#include "runtime/board/board_checkpoint.h"
#include "runtime/board/board_error.h"
#include "runtime/board/hardware.h"
#include "runtime/board/ide/ide_controller.h"
#include "runtime/machine/machine.h"
#include "runtime/board/scheduler.h"
#include "runtime/machine/state_files.h"
#include "runtime/board/uart/uart16550.h"
#include "tests/support/checkpoint_fixture.h"

namespace qel {
namespace {

using test::failure_of;

constexpr uint64_t kRam = 4 << 20;
// Offsets into a saved checkpoint, added up from the sizes of what comes before, with the RAM as
// the largest part. A field added to or removed from an earlier section moves all of them, and the
// tests that edit or read single bytes would then hit the wrong field.
constexpr size_t kBoardAt = 20 + 1651 + kRam;
constexpr size_t kUartPresence = kBoardAt + 8 + 547 + 776 + 1;

// Measures the UART's body by saving it alone, so the offsets behind it follow the UART's format
// by themselves. It needs a board that has its UART, because it uses the device without a check.
size_t uart_body_bytes() {
    std::vector<uint8_t> body;
    StateArchive ar = StateArchive::saving(body);
    board::the_board().uart_device->state(ar);
    return body.size();
}

// Start of the IDE body (after its presence flag) in a board with a UART.
size_t ide_body_at() { return kUartPresence + 1 + uart_body_bytes() + 1; }
// Offsets inside the IDE body.
constexpr size_t kIdeBound = 24, kIdeHeads = 69, kIdeOverlayCount = 1101;

// The machine is a member, so it is built before SetUp resets the board and destroyed after
// TearDown has reset it again.
class BoardCheckpoint : public ::testing::Test {
protected:
    void SetUp() override { qel_hardware_reset(); }
    void TearDown() override {
        // The slots hold plain pointers to devices on a test's stack, which are gone by now, so
        // they are cleared before the reset. Doing this here also covers a test that stopped at a
        // failed assertion.
        set_sound_checkpoint(nullptr);
        set_graphics_checkpoint(nullptr);
        // A boot ROM left behind would change the digest in the checkpoints of every later test.
        board::the_board().boot_rom.clear();
        qel_hardware_reset();
    }
    Machine m{kRam};
};

// With no input the digest is the 64-bit FNV offset basis. For one byte it is the basis XOR 0x61,
// multiplied by the FNV prime 0x100000001B3 and cut to 64 bits.
TEST_F(BoardCheckpoint, BootRomDigest) {
    EXPECT_EQ(boot_rom_digest({}), 0xCBF29CE484222325ull);
    EXPECT_EQ(boot_rom_digest({'a'}), 0xAF63DC4C8601EC8Cull) << "FNV-1a of \"a\"";
}

TEST_F(BoardCheckpoint, BootRomMustMatch) {
    const std::vector<uint8_t> without = m.save_network_state();
    std::vector<uint8_t> rom(524288, 0x11);
    ASSERT_TRUE(qel_hardware_attach_boot_rom(rom.data(), rom.size()));
    EXPECT_EQ(failure_of([&] { m.load_network_state(without, true); }), "checkpoint boot ROM mismatch")
        << "a checkpoint without a boot ROM is refused by a board with one";
    const std::vector<uint8_t> with_one = m.save_network_state();
    // One byte differs and the size stays the same, so the refusal must come from the image's
    // contents and not from its presence or length.
    rom[100] = 0x22;
    ASSERT_TRUE(qel_hardware_attach_boot_rom(rom.data(), rom.size()));
    EXPECT_EQ(failure_of([&] { m.load_network_state(with_one, true); }), "checkpoint boot ROM mismatch");
}

TEST_F(BoardCheckpoint, UartPresenceMustMatch) {
    board::Board& b = board::the_board();
    const size_t with_uart = m.save_network_state().size();
    // Measured before the UART is taken out, since measuring it needs the device.
    const size_t body = uart_body_bytes();
    auto uart = std::move(b.uart_device);
    UartPort* port = b.uart;
    // The owner and the port are two separate members. Both must be empty for the board to count
    // as one without a UART.
    b.uart = nullptr;
    const std::vector<uint8_t> without = m.save_network_state();
    EXPECT_EQ(without[kUartPresence], 0);
    // The presence byte is written in either case, so the two checkpoints differ in length by
    // exactly the body.
    EXPECT_EQ(without.size(), with_uart - body) << "no UART body";
    // Both go back before the load: the refusal is that of a board with a UART meeting a
    // checkpoint without one.
    b.uart_device = std::move(uart);
    b.uart = port;
    EXPECT_EQ(failure_of([&] { m.load_network_state(without, true); }), "checkpoint device profile mismatch");
}

TEST_F(BoardCheckpoint, SystemControllerAndPciRoundTrip) {
    board::Board& b = board::the_board();
    // The register array is indexed by 32-bit word, so byte offset 0x1C4 is element 113 and 0x40
    // is element 16.
    b.nile.regs_[0x1C4 / 4] = 0;
    b.nile.regs_[0x40 / 4] = 0x12345678;
    b.nile.remain_[2] = 777;
    b.pci.spaces[1][4] = 0xABCD0000;
    b.pci.sdram_target[1] = 9;
    b.voodoo_pci_irq = true;
    const uint64_t generation = b.nile.decode_generation;
    const std::vector<uint8_t> bytes = m.save_network_state();
    EXPECT_GT(b.nile.decode_generation, generation) << "saving also drops cached decodes";
    // Every value is wiped after the save. Without this a load that did nothing would pass,
    // because the board would still hold what was saved.
    b.nile.regs_[0x40 / 4] = 0;
    b.nile.remain_[2] = 0;
    b.pci.spaces[1][4] = 0;
    b.pci.sdram_target[1] = 0;
    b.voodoo_pci_irq = false;
    m.load_network_state(bytes, false);
    EXPECT_EQ(b.nile.regs_[0x40 / 4], 0x12345678u);
    EXPECT_EQ(b.nile.remain_[2], 777u);
    EXPECT_EQ(b.pci.spaces[1][4], 0xABCD0000u);
    EXPECT_EQ(b.pci.sdram_target[1], 9u);
    EXPECT_TRUE(b.voodoo_pci_irq);
}

TEST_F(BoardCheckpoint, LoadDropsEveryCachedSchedulingDecision) {
    const std::vector<uint8_t> bytes = m.save_network_state();
    Scheduler& s = board_scheduler();
    board::Board& b = board::the_board();
    // These values are planted after the save, so only the load can remove them. A quiet span or
    // bound worked out for the old state would make the scheduler skip events of the loaded one.
    s.quiet_valid = true;
    s.quiet_remaining = 1000;
    s.bound_valid = kAllDevices;
    for (uint64_t& v : s.bound) v = 50;
    for (uint64_t& v : s.applied) v = 3;
    // Neither the UART output nor the error text is restored from the checkpoint; the load empties
    // both.
    b.output = {'x'};
    board::set_error_text("stale failure");
    m.load_network_state(bytes, false);
    EXPECT_FALSE(s.quiet_valid);
    EXPECT_EQ(s.quiet_remaining, 0u);
    EXPECT_EQ(s.bound_valid, 0u);
    EXPECT_EQ(s.deferred_ticks, 0u);
    for (unsigned d = 0; d < kDeviceCount; ++d) {
        EXPECT_EQ(s.bound[d], 0u);
        EXPECT_EQ(s.applied[d], 0u);
    }
    EXPECT_TRUE(b.output.empty());
    EXPECT_STREQ(qel_hardware_last_error(), "");
}

class IdeCheckpoint : public BoardCheckpoint {
protected:
    void SetUp() override {
        // The base SetUp has to be called by hand, as this one overrides it, and it comes first so
        // that the disk is attached to a freshly reset board.
        BoardCheckpoint::SetUp();
        m.attach_disk(disk.path());
    }
    IdeController& ide() { return *board::the_board().ide_device; }
    void write_sector(uint32_t sector, uint8_t fill) {
        std::vector<uint8_t> data(512, fill);
        // The sector is widened before the multiplication: in 32 bits the byte offset would wrap
        // from sector 8388608 on. The write goes through the controller and ends up in the overlay
        // that the checkpoint carries.
        ide().write_bytes(uint64_t{sector} * 512, data.data(), data.size());
    }
    test::SparseDisk disk;
};

TEST_F(IdeCheckpoint, OverlaySectorsInAscendingOrder) {
    // Written as 7, 3, 5 and expected back as 3, 5, 7, so that equal overlays give equal bytes
    // whatever order they were written in.
    for (uint32_t sector : {7u, 3u, 5u}) write_sector(sector, static_cast<uint8_t>(sector));
    const std::vector<uint8_t> bytes = m.save_network_state();
    const size_t at = ide_body_at() + kIdeOverlayCount;
    uint64_t count;
    std::memcpy(&count, bytes.data() + at, 8);
    ASSERT_EQ(count, 3u);
    for (unsigned i = 0; i < 3; ++i) {
        uint32_t sector;
        // After the 8-byte count each entry takes 516 bytes, a 4-byte sector number and its 512
        // bytes of data, so entry 1 starts 524 bytes after the count. These offsets need not be
        // aligned, hence the copy.
        std::memcpy(&sector, bytes.data() + at + 8 + i * 516, 4);
        EXPECT_EQ(sector, 3u + 2 * i);
        // Each sector was filled with its own number, so this shows that the data moved together
        // with its key when the entries were sorted.
        EXPECT_EQ(bytes[at + 8 + i * 516 + 4], sector);
    }
}

TEST_F(IdeCheckpoint, RefusedIdeBodies) {
    // Two entries are needed: the repeated sector case turns the second one's key from 5 into 3.
    write_sector(3, 1);
    write_sector(5, 2);
    const std::vector<uint8_t> saved = m.save_network_state();
    const size_t ide_at = ide_body_at();
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
        const char* text;
    };
    // Each case damages one field of a good checkpoint. In the last one, setting the count's third
    // byte to 2 turns 2 entries into 0x20002, or 131074, which must be refused by the limit before
    // that many entries are read.
    const std::vector<Case> cases = {
        {"IDE presence", [](auto& b) { b[ide_body_at() - 1] = 0; }, "checkpoint device profile mismatch"},
        {"disk identity", [ide_at](auto& b) { b[ide_at] ^= 1; }, "checkpoint disk identity mismatch"},
        {"17 heads", [ide_at](auto& b) { b[ide_at + kIdeHeads] = 17; }, "invalid IDE checkpoint"},
        {"0 heads", [ide_at](auto& b) { b[ide_at + kIdeHeads] = 0; }, "invalid IDE checkpoint"},
        {"repeated sector",
         [ide_at](auto& b) {
             std::memcpy(b.data() + ide_at + kIdeOverlayCount + 8 + 516, b.data() + ide_at + kIdeOverlayCount + 8, 4);
         },
         "duplicate checkpoint key"},
        {"overlay count", [ide_at](auto& b) { b[ide_at + kIdeOverlayCount + 2] = 2; }, "checkpoint map exceeds limit"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = saved;
        c.edit(bytes);
        // Taken anew for each case and compared after the refusal: a load that fails halfway, even
        // behind the RAM and the UART, must leave nothing of the bad checkpoint in the machine.
        const std::vector<uint8_t> before = m.save_network_state();
        EXPECT_EQ(failure_of([&] { m.load_network_state(bytes, true); }), c.text) << c.name;
        EXPECT_TRUE(m.save_network_state() == before) << c.name;
    }
}

TEST_F(IdeCheckpoint, LoadThenSaveDiffersOnlyInTheOverlayFileFlag) {
    write_sector(9, 9);
    std::vector<uint8_t> saved = m.save_network_state();
    // As taken right after an overlay save: the overlay file is current.
    saved[ide_body_at() + kIdeBound] = 1;
    m.load_network_state(saved, false);
    std::vector<uint8_t> again = m.save_network_state();
    EXPECT_EQ(again[ide_body_at() + kIdeBound], 0) << "the next overlay save writes the file";
    // With this one byte set back, the rest must match exactly, so the flag is the only thing a
    // load does not carry over.
    again[ide_body_at() + kIdeBound] = 1;
    EXPECT_TRUE(again == saved);
}

// A device that joins the checkpoint through the optional slots.
class FakeDevice : public CheckpointDevice {
public:
    // The same routine serves saving and loading; the archive decides the direction, which keeps
    // the order of the fields the same in both.
    void state(StateArchive& ar) override {
        ++calls;
        ar(value, flag);
    }
    void settle() override { ++settled; }
    bool completions_pending() const override { return pending; }
    void clear_pending_completion() override { cleared = true; }
    uint32_t value = 0x5A5A;
    bool flag = true;
    int calls = 0, settled = 0;
    bool pending = false, cleared = false;
};

TEST_F(BoardCheckpoint, OptionalDevicesJoinWhenPresent) {
    test::reset_board_without_graphics();
    // Both fakes live on this test's stack while the slots point to them; the fixture's TearDown
    // empties the slots.
    FakeDevice sound, graphics;
    set_sound_checkpoint(&sound);
    set_graphics_checkpoint(&graphics);
    const std::vector<uint8_t> both = m.save_network_state();
    EXPECT_EQ(sound.settled, 1) << "the barrier settles the sound board";
    // One call for one save: the device is written in a single pass, with no extra pass to measure
    // it.
    EXPECT_EQ(sound.calls, 1);
    EXPECT_EQ(graphics.calls, 1);
    sound.value = 0;
    graphics.flag = false;
    m.load_network_state(both, false);
    EXPECT_EQ(sound.value, 0x5A5Au);
    EXPECT_TRUE(graphics.flag);
    EXPECT_TRUE(sound.cleared);

    // A completion still under way cannot be put into a checkpoint, so the save is refused. The
    // flag is lowered again afterwards, or the next save would fail for this reason instead of
    // reaching its own check.
    sound.pending = true;
    EXPECT_EQ(failure_of([&] { m.save_network_state(); }), "hardware checkpoint is not at a safe boundary");
    sound.pending = false;

    // The mismatch is tried both ways: first a checkpoint with graphics on a board without, then
    // one without graphics on a board that has it.
    set_graphics_checkpoint(nullptr);
    EXPECT_EQ(failure_of([&] { m.load_network_state(both, true); }), "checkpoint device profile mismatch");
    const std::vector<uint8_t> sound_only = m.save_network_state();
    set_graphics_checkpoint(&graphics);
    EXPECT_EQ(failure_of([&] { m.load_network_state(sound_only, true); }), "checkpoint device profile mismatch");
}

TEST_F(BoardCheckpoint, ScheduledDeviceWithoutARoutineIsNotLeftOut) {
    // A device with nothing due that accepts any advance, so scheduling cannot be what makes the
    // save fail.
    struct Quiet : ScheduledDevice {
        uint64_t quiet_bus_ticks() override { return kNoEvent; }
        bool advance(uint64_t, std::string&) override { return true; }
    } sound;
    ScheduledDevice*& slot = board_scheduler().devices[static_cast<unsigned>(Device::sound_board)];
    ScheduledDevice* before = slot;
    slot = &sound;
    // A save that merely skipped the device would produce a checkpoint that looks complete but
    // lacks its state. Once a routine is registered the same save goes through.
    EXPECT_EQ(failure_of([&] { m.save_network_state(); }), "sound board has no checkpoint routine");
    FakeDevice routine;
    set_sound_checkpoint(&routine);
    EXPECT_NO_THROW(m.save_network_state());
    // The scheduler must not keep a pointer to this local device. Only EXPECT checks come before
    // this line, so a failed one still gets here.
    slot = before;
}

}  // namespace
}  // namespace qel
