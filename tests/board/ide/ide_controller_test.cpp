// IDE controller: registers, ATA commands, timing, block interrupts and PIO transfers.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/board/ide/ide_controller.h"
#include "tests/board/support/ide_fixture.h"

namespace qel {
namespace {

using test::IdeRig;
using test::pattern_byte;

// Builds the 512 bytes a read of an unwritten sector should return. The bytes depend on the sector
// number, so data from a wrong sector does not compare equal.
std::vector<std::uint8_t> sector_bytes(std::uint32_t sector) {
    std::vector<std::uint8_t> v(512);
    for (std::uint32_t i = 0; i < 512; ++i) v[i] = pattern_byte(sector, i);
    return v;
}

// Turns the outcome of a call into text, so one comparison checks both the exception type and its
// message. E has to be caught before std::exception, which would otherwise take it too. A
// different standard exception comes back with a prefix, and a call that returns normally gives
// "no error"; neither equals an expected message.
template <typename E>
std::string error_text(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong exception: ") + e.what();
    }
    return "no error";
}

// The clocks tried lie one step outside each end of the accepted range, and register 8 is one past
// the last task-file register, 7. No image is attached, so the arguments are checked even when
// there is no drive to reach.
TEST(IdeControllerHost, MisuseThrows) {
    EXPECT_EQ(error_text<std::invalid_argument>([] { IdeController c(0); }), "IDE bus clock must be 1..1000000000 Hz");
    EXPECT_EQ(error_text<std::invalid_argument>([] { IdeController c(1'000'000'001); }),
              "IDE bus clock must be 1..1000000000 Hz");
    IdeController c(100'000'000);
    EXPECT_EQ(error_text<std::invalid_argument>([&] { c.taskfile_read(1, 3); }),
              "IDE access width must be 1, 2, or 4 bytes");
    EXPECT_EQ(error_text<std::invalid_argument>([&] { c.control_write(6, 8, 0); }),
              "IDE access width must be 1, 2, or 4 bytes");
    EXPECT_EQ(error_text<std::out_of_range>([&] { c.taskfile_write(8, 1, 0); }), "ATA taskfile register");
}

// With no drive on the bus, reads return all ones across the access width, as undriven lines
// would.
TEST(IdeControllerHost, WithoutImageEverythingFloats) {
    IdeController c(100'000'000);
    EXPECT_EQ(c.taskfile_read(7, 1), 0xFFu);
    EXPECT_EQ(c.taskfile_read(0, 2), 0xFFFFu);
    EXPECT_EQ(c.taskfile_read(2, 4), 0xFFFFFFFFu);
    EXPECT_EQ(c.control_read(6, 1), 0xFFu);
    EXPECT_EQ(c.control_read(6, 2), 0xFFFFu);
    // A four-byte control read is the exception: only its low 16 bits read as ones.
    EXPECT_EQ(c.control_read(7, 4), 0xFFFFu);
    // The command is dropped without scheduling an event, so there is no deadline to report. The
    // task file still holds its reset signature.
    c.taskfile_write(7, 1, 0xEC);
    EXPECT_EQ(c.pending_event(), IdeController::Event::none);
    EXPECT_EQ(c.quiet_bus_ticks(), IdeController::kNoDeadline);
    EXPECT_EQ(c.task_file().error, 0x01);
    EXPECT_EQ(c.task_file().sector_number, 1);
    EXPECT_EQ(c.geometry().cylinders, 6256u);
}

// Power-on reset runs in two halves of 200,000 ticks, which is 2 ms each at 10 ns a tick. Status
// goes from 0x80 (busy) to 0xD0 (busy, ready, seek complete) and then to 0x50 once busy drops.
TEST(IdeControllerReset, BusyThenReadyThenSignature) {
    IdeRig rig;
    EXPECT_EQ(rig.ide->task_file().status, 0x80);
    // quiet_bus_ticks counts the ticks that can pass before anything happens, so it is one less
    // than the distance to the event: 199,999 for an event at 200,000.
    EXPECT_EQ(rig.ide->quiet_bus_ticks(), 200'000u - 1);
    rig.ide->advance(200'000);
    EXPECT_EQ(rig.ide->task_file().status, 0xD0);
    // Stops one tick short, to show that the event is still pending and that the next single tick
    // fires it.
    rig.ide->advance(199'999);
    EXPECT_EQ(rig.ide->pending_event(), IdeController::Event::reset_done);
    rig.ide->advance(1);
    EXPECT_EQ(rig.ide->task_file().status, 0x50);
    EXPECT_EQ(rig.error(), 0x01);
    EXPECT_EQ(rig.ide->taskfile_read(2, 1), 1u);
    EXPECT_EQ(rig.ide->taskfile_read(3, 1), 1u);
    EXPECT_TRUE(rig.edges.empty());  // the signature raises no interrupt
    EXPECT_EQ(rig.ide->bus_ticks(), 400'000u);
}

// No settle call here: the drive must still be busy. Both registers then return 0x80 and 0x40 set,
// although the stored status just after power-on is 0x80 alone.
TEST(IdeControllerReset, BusyRegistersReadAsStatusWithoutAcknowledging) {
    IdeRig rig;
    EXPECT_EQ(rig.ide->taskfile_read(3, 1) & 0xC0, 0xC0u);
    EXPECT_EQ(rig.ide->taskfile_read(1, 1) & 0xC0, 0xC0u);
}

TEST(IdeControllerReset, SoftwareResetRepeatsTheSecondHalf) {
    IdeRig rig;
    rig.settle();
    rig.ide->taskfile_write(1, 1, 0x01);  // 8-bit on
    rig.command(0xEF);
    rig.run_events();
    ASSERT_TRUE(rig.ide->eight_bit());
    rig.ide->taskfile_write(2, 1, 8);
    rig.command(0xC6);
    ASSERT_EQ(rig.ide->multiple_count(), 8);

    // Setting SRST (0x04) makes the drive busy and drops the interrupt that the 0xC6 command left
    // raised. The second reset half starts when the bit is cleared, not when it is set.
    rig.ide->control_write(6, 1, 0x04);
    EXPECT_TRUE(rig.ide->task_file().status & 0x80);
    EXPECT_FALSE(rig.ide->irq_level());
    rig.ide->taskfile_write(7, 1, 0xEC);  // ignored while SRST is set
    // The command register still shows 0xC6, which proves that 0xEC was not even latched.
    EXPECT_EQ(rig.ide->task_file().command, 0xC6);
    rig.ide->control_write(6, 1, 0x00);
    EXPECT_EQ(rig.ide->task_file().status, 0xD0);
    EXPECT_FALSE(rig.ide->eight_bit());
    EXPECT_EQ(rig.ide->multiple_count(), 0);
    EXPECT_EQ(rig.run_events(), 200'000u);
    EXPECT_EQ(rig.ide->task_file().status, 0x50);

    // With revert-to-defaults off the 8-bit mode survives a reset.
    for (std::uint8_t feature : {0x01, 0x66}) {
        // The reset above cleared 8-bit mode, so feature 0x01 has to turn it on again before 0x66
        // stops resets from reverting settings.
        rig.ide->taskfile_write(1, 1, feature);
        rig.command(0xEF);
        rig.run_events();
    }
    rig.ide->control_write(6, 1, 0x04);
    rig.ide->control_write(6, 1, 0x00);
    EXPECT_TRUE(rig.ide->eight_bit());
}

// Both reads return the status, but only the one through the task file lowers the interrupt line.
// Code that polls must use the alternate register if it is not to lose an interrupt.
TEST(IdeControllerIrq, StatusAcknowledgesAlternateStatusDoesNot) {
    IdeRig rig;
    rig.settle();
    rig.command(0x70);  // SEEK interrupts at once
    ASSERT_TRUE(rig.ide->irq_level());
    rig.alt_status();
    EXPECT_TRUE(rig.ide->irq_level());
    rig.status();
    EXPECT_FALSE(rig.ide->irq_level());
    ASSERT_EQ(rig.edges.size(), 2u);
    EXPECT_TRUE(rig.edges[0].level);
    EXPECT_FALSE(rig.edges[1].level);
    // The bus-master bit is latched: it is still set here although the line has already fallen.
    EXPECT_TRUE(rig.ide->bus_master().status & 0x04);  // a rise sets the bus-master interrupt bit
}

// nIEN (0x02) hides the line without discarding the interrupt. The command completes while masked,
// and clearing the bit lets the line rise.
TEST(IdeControllerIrq, NienMasksTheLineAndInstallReportsTheLevel) {
    IdeRig rig;
    rig.settle();
    rig.ide->control_write(6, 1, 0x02);
    rig.command(0xE3);
    EXPECT_FALSE(rig.ide->irq_level());
    rig.ide->control_write(6, 1, 0x00);
    EXPECT_TRUE(rig.ide->irq_level());
    std::vector<bool> seen;
    // Installing a callback calls it at once with the current level, so a listener that arrives
    // late does not miss a line that is already high.
    rig.ide->set_irq_callback([&](bool level) { seen.push_back(level); });
    EXPECT_EQ(seen, std::vector<bool>{true});
    rig.ide->taskfile_write(6, 1, 0x10);  // device 1 selected: line low
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// At 100 MHz, 90 pulses a second means a period of 1,111,111.1 ticks. The 400,000 ticks of reset
// plus 711,112 make 1,111,112, just past it. Reading status uses up the pulse, so the second read
// finds the bit clear.
TEST(IdeControllerIrq, IndexPulseAtMostNinetyTimesASecond) {
    IdeRig rig;
    rig.run_events();
    EXPECT_FALSE(rig.status() & 0x02);  // 400,000 ticks since power-on
    rig.ide->advance(711'112);
    EXPECT_TRUE(rig.status() & 0x02);
    EXPECT_FALSE(rig.status() & 0x02);
    // Integer division gives 1,111,111 ticks, a fraction short of the period, so one more tick is
    // needed.
    rig.ide->advance(100'000'000 / 90);
    EXPECT_FALSE(rig.status() & 0x02);
    rig.ide->advance(1);
    EXPECT_TRUE(rig.alt_status() & 0x02);
}

TEST(IdeControllerIdentify, DataAndInterrupt) {
    IdeRig rig;
    rig.settle();
    rig.command(0xEC);
    EXPECT_TRUE(rig.ide->task_file().status & 0x80);
    EXPECT_EQ(rig.run_events(), 1000u);  // 10 us
    EXPECT_EQ(rig.rising_edges(), 1);
    EXPECT_EQ(rig.status() & 0x08, 0x08);
    std::vector<std::uint16_t> words;
    // Data has to be drained completely: the 256th word clears DRQ (0x08) and ends the transfer.
    for (int i = 0; i < 256; ++i) words.push_back(std::uint16_t(rig.ide->taskfile_read(0, 2)));
    EXPECT_EQ(rig.status() & 0x08, 0);
    EXPECT_EQ(rig.ide->transfer(), IdeController::Transfer::none);
    EXPECT_EQ(words[0], 0x045A);
    EXPECT_EQ(words[1], 8);
    EXPECT_EQ(words[3], 4);
    EXPECT_EQ(words[6], 16);
    EXPECT_EQ(words[10], 0x3030);
    EXPECT_EQ(words[23], 0x312E);  // "1."
    EXPECT_EQ(words[24], 0x3020);  // "0 "
    std::string model;
    // ATA strings store the first character of each pair in the high byte. Words 27 to 46 give 40
    // characters, padded with spaces.
    for (int w = 27; w <= 46; ++w) {
        model += char(words[w] >> 8);
        model += char(words[w] & 0xFF);
    }
    EXPECT_EQ(model, "QEL Compressed Hard Disk                ");
    EXPECT_EQ(words[47], 0x8010);
    // Capacity is split over two words, low word first: 8 cylinders * 4 heads * 16 sectors = 512,
    // so word 57 holds 512 and word 58 holds 0.
    EXPECT_EQ(words[57], 512);
    EXPECT_EQ(words[58], 0);
    EXPECT_EQ(words[100], 512);
    EXPECT_EQ(words[63], 0x0407);
    EXPECT_EQ(words[67], 0x014D);
    EXPECT_EQ(words[88], 0);
}

// Every sector is announced by its own interrupt. The status read inside the loop lowers the line,
// which lets the next sector produce a new rising edge; three sectors give three edges.
TEST(IdeControllerPio, ReadSectorsInterruptsPerSector) {
    IdeRig rig;
    rig.settle();
    rig.lba(10, 3);
    rig.command(0x20);
    for (std::uint32_t s = 10; s < 13; ++s) {
        SCOPED_TRACE(s);
        EXPECT_GT(rig.run_events(), 0u);
        EXPECT_TRUE(rig.ide->irq_level());
        // The mask picks busy (0x80), data request (0x08) and error (0x01); only data request may
        // be set.
        EXPECT_EQ(rig.status() & 0x89, 0x08);
        EXPECT_FALSE(rig.ide->irq_level());
        EXPECT_EQ(rig.read_pio_sector(), sector_bytes(s));
    }
    EXPECT_EQ(rig.rising_edges(), 3);
    EXPECT_EQ(rig.ide->transfer(), IdeController::Transfer::none);
    EXPECT_EQ(rig.ide->taskfile_read(0, 2), 0xFFFFu);  // nothing left to read
    EXPECT_EQ(rig.ide->taskfile_read(3, 1), 12u);      // address stays on the last sector
}

// With blocks of 8, a 20-sector read interrupts before sectors 1, 9 and 17. The last block is
// short, with 4 sectors.
TEST(IdeControllerPio, ReadMultipleInterruptsPerBlock) {
    IdeRig rig;
    rig.settle();
    rig.ide->taskfile_write(2, 1, 8);
    rig.command(0xC6);
    EXPECT_EQ(rig.ide->multiple_count(), 8);
    // SET MULTIPLE raised an interrupt of its own. It is acknowledged here so that it is not taken
    // for the first block's.
    rig.status();
    rig.edges.clear();
    rig.lba(0, 20);
    rig.command(0xC4);
    rig.run_events();
    std::vector<int> interrupt_at;
    for (int s = 1; s <= 20; ++s) {
        if (rig.ide->irq_level()) interrupt_at.push_back(s);
        rig.status();
        EXPECT_EQ(rig.read_pio_sector(), sector_bytes(std::uint32_t(s - 1))) << s;
        rig.run_events();
    }
    EXPECT_EQ(interrupt_at, (std::vector<int>{1, 9, 17}));
}

// Accepted and refused counts both interrupt at once, so the host has to look at the error bit to
// tell them apart: 0x50 against 0x51. The count 32 is a power of two but above the limit, and 0 is
// refused as well. A new rig for each count keeps an earlier setting from carrying over.
TEST(IdeControllerPio, SetMultipleModeAcceptsPowersOfTwoUpTo16) {
    for (const int count : {1, 2, 3, 4, 8, 16, 32, 0}) {
        IdeRig rig;
        rig.settle();
        rig.ide->taskfile_write(2, 1, std::uint32_t(count));
        rig.command(0xC6);
        const bool ok = count == 1 || count == 2 || count == 4 || count == 8 || count == 16;
        SCOPED_TRACE(count);
        EXPECT_TRUE(rig.ide->irq_level());
        if (ok) {
            EXPECT_EQ(rig.ide->multiple_count(), count);
            EXPECT_EQ(rig.status(), 0x50);
        } else {
            EXPECT_EQ(rig.error(), 0x04);
            EXPECT_EQ(rig.status(), 0x51);
            EXPECT_EQ(rig.ide->last_failure(), "unsupported multiple-sector block count");
        }
    }
}

// A refused command still interrupts, with ERR in the status and ABRT (0x04) in the error
// register. The failure text gives the command in decimal, so 0x55 appears as 85. The two MULTIPLE
// commands fail because a fresh drive has no block size set.
TEST(IdeControllerPio, RefusalsSetAbortAndInterrupt) {
    struct Row {
        std::uint8_t command;
        std::string failure;
    };
    const std::vector<Row> rows = {
        {0xC4, "READ MULTIPLE without block count"},
        {0xC5, "WRITE MULTIPLE without block count"},
        {0x55, "unsupported ATA command 85"},
        {0xFF, "unsupported ATA command 255"},
    };
    for (const Row& row : rows) {
        IdeRig rig;
        rig.settle();
        rig.command(row.command);
        EXPECT_EQ(rig.ide->last_failure(), row.failure);
        EXPECT_EQ(rig.error(), 0x04);
        EXPECT_TRUE(rig.ide->irq_level());
        EXPECT_EQ(rig.status(), 0x51);
        EXPECT_EQ(rig.ide->transfer(), IdeController::Transfer::none);
    }
}

// A write asks for data immediately, with no event to wait for. Each full sector then keeps the
// drive busy for 10,000 ticks before it lands in the overlay, raising the revision by one. The
// image file must stay byte for byte the same.
TEST(IdeControllerPio, WriteSectorsGoToTheOverlayOnly) {
    IdeRig rig;
    rig.settle();
    const std::uint64_t revision = rig.ide->overlay_revision();
    rig.lba(100, 2);
    rig.command(0x30);
    std::vector<std::vector<std::uint8_t>> written;
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(rig.alt_status() & 0x88, 0x08);
        std::vector<std::uint8_t> data(512, std::uint8_t(0x40 + s));
        written.push_back(data);
        rig.write_pio_sector(data);
        EXPECT_TRUE(rig.alt_status() & 0x80);  // committed after 100 us
        EXPECT_EQ(rig.run_events(), 10'000u);
        EXPECT_TRUE(rig.ide->irq_level());
        rig.status();
    }
    EXPECT_EQ(rig.rising_edges(), 2);
    EXPECT_EQ(rig.ide->overlay().size(), 2u);
    EXPECT_EQ(rig.ide->overlay_revision(), revision + 2);
    EXPECT_EQ(test::read_file_bytes(rig.image_path), rig.image);

    // Reads one sector before and one after the written pair, so the result has to merge image and
    // overlay sector by sector.
    rig.lba(99, 4);
    rig.command(0x20);
    const std::vector<std::vector<std::uint8_t>> expected = {sector_bytes(99), written[0], written[1], sector_bytes(102)};
    for (const auto& want : expected) {
        rig.run_events();
        EXPECT_EQ(rig.read_pio_sector(), want);
    }
}

// Twenty sectors in blocks of 8 interrupt after 8, 16 and 20. Only the two full blocks go through
// a busy phase; the short last block interrupts without one.
TEST(IdeControllerPio, WriteMultipleCommitsBlocksAndInterruptsPerBlock) {
    IdeRig rig;
    rig.settle();
    rig.ide->taskfile_write(2, 1, 8);
    rig.command(0xC6);
    rig.status();
    rig.edges.clear();
    rig.lba(200, 20);
    rig.command(0xC5);
    std::vector<int> interrupt_after, delayed;
    for (int s = 1; s <= 20; ++s) {
        rig.write_pio_sector(std::vector<std::uint8_t>(512, std::uint8_t(s)));
        // Busy must be sampled before run_events, which completes the commit and clears it.
        if (rig.ide->task_file().status & 0x80) delayed.push_back(s);
        rig.run_events();
        if (rig.ide->irq_level()) interrupt_after.push_back(s);
        rig.status();
    }
    EXPECT_EQ(interrupt_after, (std::vector<int>{8, 16, 20}));
    EXPECT_EQ(delayed, (std::vector<int>{8, 16}));
    ASSERT_EQ(rig.ide->overlay().size(), 20u);
    for (int s = 1; s <= 20; ++s) EXPECT_EQ(rig.ide->overlay().at(199 + s)[0], s);
}

TEST(IdeControllerPio, ChsAddressingWalksTracksAndHeads) {
    IdeRig rig;  // 8 cylinders, 4 heads, 16 sectors
    rig.settle();
    // Cylinder 1, head 3, sector 15: LBA (1*4+3)*16+14 = 126; three sectors
    // cross to head 0 of cylinder 2 (LBA 127, 128).
    rig.ide->taskfile_write(2, 1, 3);
    rig.ide->taskfile_write(3, 1, 15);
    rig.ide->taskfile_write(4, 1, 1);
    rig.ide->taskfile_write(5, 1, 0);
    // 0xA3 leaves the LBA bit (0x40) clear, which selects cylinder/head/sector addressing, and its
    // low four bits choose head 3.
    rig.ide->taskfile_write(6, 1, 0xA3);
    rig.command(0x20);
    for (std::uint32_t lba : {126u, 127u, 128u}) {
        rig.run_events();
        EXPECT_EQ(rig.read_pio_sector(), sector_bytes(lba)) << lba;
    }
    // The registers end on the last sector read, LBA 128: cylinder 2, head 0, sector 1, since
    // (2*4+0)*16+0 = 128.
    EXPECT_EQ(rig.ide->taskfile_read(3, 1), 1u);
    EXPECT_EQ(rig.ide->taskfile_read(4, 1), 2u);
    EXPECT_EQ(rig.ide->taskfile_read(6, 1), 0xA0u);
}

// CHS sectors count from 1, so sector 0 maps to no LBA. The command is accepted and fails 40 ticks
// later with error 0x80, not with the abort code 0x04 of a refused command.
TEST(IdeControllerPio, ChsSectorZeroIsAMediaFailure) {
    IdeRig rig;
    rig.settle();
    rig.ide->taskfile_write(2, 1, 1);
    rig.ide->taskfile_write(3, 1, 0);
    rig.ide->taskfile_write(6, 1, 0xA0);
    rig.command(0x20);
    EXPECT_EQ(rig.run_events(), 40u);
    EXPECT_EQ(rig.error(), 0x80);
    EXPECT_EQ(rig.status(), 0x51);
    EXPECT_EQ(rig.ide->last_failure(), "ATA read outside image or short host read");
}

// The image has 512 sectors, so LBA 512 is the first one outside it. The write still takes its 512
// bytes of data and fails afterwards, and nothing may reach the overlay.
TEST(IdeControllerPio, AccessOutsideTheImageFails) {
    IdeRig rig;
    rig.settle();
    rig.lba(512, 1);
    rig.command(0x20);
    rig.run_events();
    EXPECT_EQ(rig.error(), 0x80);
    EXPECT_EQ(rig.ide->last_failure(), "ATA read outside image or short host read");

    rig.lba(512, 1);
    rig.command(0x30);
    rig.write_pio_sector(std::vector<std::uint8_t>(512, 1));
    rig.run_events();
    EXPECT_EQ(rig.error(), 0x80);
    EXPECT_EQ(rig.ide->last_failure(), "ATA write outside image");
    EXPECT_TRUE(rig.ide->overlay().empty());
}

// A move costs 130,000 ticks plus 162,500 for each cylinder crossed: 4 cylinders give 780,000 and
// 3 give 617,500. Staying on the cylinder costs 40. The steps share one rig because each time
// depends on where the previous one left the heads.
TEST(IdeControllerPio, SeekTimeFollowsCylinderDistance) {
    IdeRig rig;
    rig.settle();
    struct Step {
        std::uint32_t lba;
        std::uint64_t ticks;
    };
    // 64 sectors per cylinder, 8 cylinders.
    const std::vector<Step> steps = {
        {5, 40},                            // cylinder 0 again: 400 ns
        {6, 40},
        {4 * 64, 130'000 + 650'000},        // half the cylinders: 1.3 ms + 6.5 ms
        {4 * 64 + 3, 40},
        {7 * 64, 130'000 + 487'500},        // three cylinders: 1.3 ms + 4.875 ms
        {600, 40},                          // outside the image: no seek
    };
    for (const Step& step : steps) {
        rig.lba(step.lba, 1);
        rig.command(0x20);
        // The quiet span ends one tick before the event, hence the + 1.
        EXPECT_EQ(rig.ide->quiet_bus_ticks() + 1, step.ticks) << step.lba;
        rig.run_events();
        rig.read_pio_sector();
        rig.status();
    }
}

TEST(IdeControllerPio, SectorCountZeroMeans256) {
    IdeRig rig;
    rig.settle();
    rig.lba(0, 0);
    EXPECT_EQ(rig.ide->taskfile_read(2, 1), 0u);
    rig.command(0x20);
    int sectors = 0;
    // The limit of 300 ends the loop if the transfer never finishes; the count below then fails
    // the test.
    while (rig.ide->transfer() != IdeController::Transfer::none && sectors < 300) {
        rig.run_events();
        EXPECT_EQ(rig.read_pio_sector(), sector_bytes(std::uint32_t(sectors))) << sectors;
        rig.status();
        ++sectors;
    }
    EXPECT_EQ(sectors, 256);
}

// While data is waiting, writing a task-file register aborts the transfer with ABRT and clears
// DRQ. Rewriting the drive/head register with the value it already holds is harmless, so a driver
// may select the same drive again in mid-transfer.
TEST(IdeControllerPio, WriteDuringDrqAbortsTheTransfer) {
    IdeRig rig;
    rig.settle();
    rig.lba(3, 2);
    rig.command(0x20);
    rig.run_events();
    ASSERT_TRUE(rig.ide->task_file().status & 0x08);
    rig.ide->taskfile_write(6, 1, 0x40);  // same drive/head value: no abort
    EXPECT_EQ(rig.ide->transfer(), IdeController::Transfer::read);
    rig.ide->taskfile_write(2, 1, 5);
    EXPECT_EQ(rig.ide->transfer(), IdeController::Transfer::none);
    EXPECT_EQ(rig.error(), 0x04);
    EXPECT_EQ(rig.status() & 0x09, 0x01);
    EXPECT_EQ(rig.ide->taskfile_read(2, 1), 5u);  // the write itself still lands
}

// Bit 0x10 selects device 1, whose status reads 0 and whose commands start nothing. Diagnostics
// (0x90) is the exception: it runs for 200,000 ticks and resets the drive/head register to 0. That
// selects device 0 again, which is why status then reads 0x50.
TEST(IdeControllerPio, Device1IsAbsent) {
    IdeRig rig;
    rig.settle();
    rig.ide->taskfile_write(6, 1, 0xB0);
    EXPECT_EQ(rig.status(), 0);
    EXPECT_EQ(rig.ide->control_read(7, 1), 0u);
    rig.command(0xEC);
    EXPECT_EQ(rig.ide->pending_event(), IdeController::Event::none);
    rig.command(0x90);  // diagnostics reach the channel anyway
    EXPECT_EQ(rig.run_events(), 200'000u);
    EXPECT_EQ(rig.ide->task_file().drive_head, 0);
    EXPECT_EQ(rig.status(), 0x50);
    EXPECT_EQ(rig.ide->control_read(7, 1), 1u);
}

// Completion has to be found by polling status: the flush ends after 10 us without raising the
// line.
TEST(IdeControllerPio, FlushCacheCompletesWithoutInterrupt) {
    IdeRig rig;
    rig.settle();
    rig.command(0xE7);
    EXPECT_EQ(rig.run_events(), 1000u);
    EXPECT_FALSE(rig.ide->irq_level());
    EXPECT_EQ(rig.status(), 0x50);
}

TEST(IdeControllerPio, InitializeDeviceParameters) {
    IdeRig rig;
    rig.settle();
    rig.ide->taskfile_write(2, 1, 32);
    // The low four bits hold the highest head number, so 1 means two heads. The sector count
    // register supplies the sectors per track, and 0 there is refused below.
    rig.ide->taskfile_write(6, 1, 0x01);
    rig.command(0x91);
    rig.run_events();
    EXPECT_EQ(rig.ide->geometry().sectors, 32u);
    EXPECT_EQ(rig.ide->geometry().heads, 2u);
    EXPECT_EQ(rig.ide->identify_data()[6], 16);  // IDENTIFY data are not rebuilt
    EXPECT_TRUE(rig.ide->irq_level());
    rig.ide->taskfile_write(2, 1, 0);
    rig.command(0x91);
    rig.run_events();
    EXPECT_EQ(rig.ide->last_failure(), "invalid ATA track geometry");
    EXPECT_EQ(rig.status(), 0x51);
}

TEST(IdeControllerPio, SetFeatures) {
    struct Row {
        std::uint8_t feature;
        std::uint8_t count;
        bool accepted;
        // The low byte of each word lists the modes on offer (0x07 is modes 0 to 2) and the high
        // byte marks the chosen one. Count 0x22 selects multiword mode 2, giving 0x0407 in word
        // 63. Count 0x12 moves the mark to word 62 and clears it in word 63. Refused rows keep the
        // defaults.
        std::uint16_t word62, word63;
    };
    const std::vector<Row> rows = {
        {0x03, 0x22, true, 0x0007, 0x0407},   // multiword DMA mode 2
        {0x03, 0x21, true, 0x0007, 0x0207},   // multiword DMA mode 1
        {0x03, 0x12, true, 0x0407, 0x0007},   // single-word DMA mode 2
        {0x03, 0x23, false, 0x0007, 0x0407},  // multiword mode 3 not offered
        {0x03, 0x45, false, 0x0007, 0x0407},  // Ultra DMA mode 5
        {0x03, 0x40, false, 0x0007, 0x0407},  // Ultra DMA mode 0
        {0x03, 0x0C, true, 0x0007, 0x0007},   // PIO flow control mode 4
        {0x03, 0x0A, true, 0x0007, 0x0407},   // PIO flow control mode 2
        {0x03, 0x0D, false, 0x0007, 0x0407},
        {0x03, 0x01, true, 0x0007, 0x0407},   // default PIO mode 1
        {0x03, 0x02, false, 0x0007, 0x0407},
        {0x03, 0x18, false, 0x0007, 0x0407},  // type 3
        {0x88, 0x00, true, 0x0007, 0x0407},
        {0x99, 0x00, true, 0x0007, 0x0407},
        {0xAA, 0x00, true, 0x0007, 0x0407},
        {0x55, 0x00, false, 0x0007, 0x0407},
    };
    for (const Row& row : rows) {
        IdeRig rig;
        rig.settle();
        rig.ide->taskfile_write(1, 1, row.feature);
        rig.ide->taskfile_write(2, 1, row.count);
        rig.command(0xEF);
        rig.run_events();
        SCOPED_TRACE(std::to_string(row.feature) + "/" + std::to_string(row.count));
        EXPECT_TRUE(rig.ide->irq_level());
        EXPECT_EQ(rig.status(), row.accepted ? 0x50 : 0x51);
        if (!row.accepted) {
            EXPECT_EQ(rig.ide->last_failure(), "unsupported ATA feature or transfer mode");
        }
        EXPECT_EQ(rig.ide->identify_data()[62], row.word62);
        EXPECT_EQ(rig.ide->identify_data()[63], row.word63);
    }
}

// In 8-bit mode one byte access moves on by one byte, so 512 reads drain exactly one sector and
// end the transfer.
TEST(IdeControllerPio, EightBitModeMovesOneBytePerAccess) {
    IdeRig rig;
    rig.settle();
    rig.ide->taskfile_write(1, 1, 0x01);
    rig.command(0xEF);
    rig.run_events();
    rig.lba(7, 1);
    rig.command(0x20);
    rig.run_events();
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 512; ++i) got.push_back(std::uint8_t(rig.ide->taskfile_read(0, 1)));
    EXPECT_EQ(got, sector_bytes(7));
    EXPECT_EQ(rig.ide->transfer(), IdeController::Transfer::none);
}

TEST(IdeControllerPio, WideDataAccessIsTwoWords) {
    IdeRig rig;
    rig.settle();
    rig.lba(9, 1);
    rig.command(0x20);
    rig.run_events();
    const auto want = sector_bytes(9);
    const std::uint32_t first = rig.ide->taskfile_read(0, 4);
    // The first word read fills the low half, and within a word the lower byte comes first, so
    // sector bytes 0 to 3 land in bits 0 to 31 in order.
    EXPECT_EQ(first, std::uint32_t(want[0] | want[1] << 8 | want[2] << 16 | want[3] << 24));
}

// Three sectors are checked with a single interrupt at the end, and the host has no data to drain.
TEST(IdeControllerPio, VerifyReadsWithoutDataPhase) {
    IdeRig rig;
    rig.settle();
    rig.lba(20, 3);
    rig.command(0x40);
    rig.run_events();
    EXPECT_EQ(rig.ide->transfer(), IdeController::Transfer::none);
    EXPECT_EQ(rig.rising_edges(), 1);
    EXPECT_EQ(rig.status(), 0x50);
}

// The buffer commands move 512 bytes between host and drive buffer without touching the disk, so
// the overlay stays empty. The write interrupts as soon as the last byte arrives; the read needs
// 40 ticks before its data is ready.
TEST(IdeControllerPio, BufferCommandsRoundTrip) {
    IdeRig rig;
    rig.settle();
    rig.command(0xE8);
    std::vector<std::uint8_t> data(512);
    for (int i = 0; i < 512; ++i) data[i] = std::uint8_t(255 - i);
    rig.write_pio_sector(data);
    EXPECT_TRUE(rig.ide->irq_level());
    rig.status();
    rig.command(0xE4);
    EXPECT_EQ(rig.run_events(), 40u);
    EXPECT_EQ(rig.read_pio_sector(), data);
    EXPECT_EQ(rig.ide->transfer(), IdeController::Transfer::none);
    EXPECT_TRUE(rig.ide->overlay().empty());
}

}  // namespace
}  // namespace qel
