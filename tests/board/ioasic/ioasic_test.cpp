// I/O ASIC: packed window, register actions, DSP FIFO, sound latches, interrupt.
#include "runtime/board/ioasic/ioasic.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/board/support/ioasic_fakes.h"

namespace qel {
namespace {

using test::FakeSoundBoard;
using test::LevelProbe;

// Byte offset of the window slot that reaches register `reg` once shuffled.
uint32_t shuffled_offset(uint32_t reg) {
    // Indexed by register, giving the slot: register 4 sits in slot 15, hence byte offset 30.
    // `reg` must be 0..15, as nothing checks it here.
    constexpr uint32_t slot_of[16] = {4, 5, 6, 7, 15, 13, 14, 8, 9, 10, 12, 11, 0, 1, 2, 3};
    return slot_of[reg] * 2;
}

class IoasicTest : public ::testing::Test {
protected:
    void SetUp() override {
        io.attach_sound_board(&board);
        io.set_irq_callback(irq.sink());
        // Port p yields 0x1110 * (p + 1) with bit 16 set on top, so port 0 returns 0x11110. The
        // extra bit shows whether a read trims the result to 16 bits.
        for (unsigned p = 0; p < 4; ++p) io.set_input_callback(p, [p] { return 0x10000u | (0x1110u * (p + 1)); });
    }
    // Works only as the first step, while offset 0 still has its unshuffled meaning. A failed
    // ASSERT here leaves just this helper, and the calling test runs on.
    void shuffle() { ASSERT_TRUE(io.write_packed(0, 2, 0x00e2)) << io.last_error(); }
    // Goes through the window, so it triggers the register's read action, and needs shuffle()
    // first. io.reg() is used where the stored word is wanted instead.
    uint16_t read_reg(uint32_t reg) {
        uint64_t v = 0;
        EXPECT_TRUE(io.read_packed(shuffled_offset(reg), 2, v)) << io.last_error();
        return static_cast<uint16_t>(v);
    }
    bool write_reg(uint32_t reg, uint16_t value) { return io.write_packed(shuffled_offset(reg), 2, value); }

    // The board and the probe are declared before `io` so that they outlive it: members are
    // destroyed in reverse order, and `io` has been handed references to both.
    FakeSoundBoard board;
    LevelProbe irq;
    Ioasic io;
};

TEST_F(IoasicTest, Port0ReadsConstantUntilShuffleThenSlot4IsPort0) {
    uint64_t v = 0;
    ASSERT_TRUE(io.read_packed(0, 2, v));
    EXPECT_EQ(v, 0x2001u);
    shuffle();
    EXPECT_TRUE(io.shuffled());
    // Byte offset 8 is slot 4, since a slot is two bytes wide.
    ASSERT_TRUE(io.read_packed(8, 2, v));
    EXPECT_EQ(v, 0x1110u);  // low 16 bits of the source's result
}

TEST_F(IoasicTest, AliasSlotsAboveFifteenNeedTheShuffle) {
    uint64_t v = 0;
    EXPECT_FALSE(io.read_packed(0x20, 1, v));
    EXPECT_EQ(io.last_error(), "unverified IOASIC unshuffled register alias beyond 15");
    EXPECT_FALSE(io.write_packed(0x20, 2, 1));
    EXPECT_EQ(io.last_error(), "unverified IOASIC unshuffled register alias beyond 15");
    shuffle();
    uint64_t low = 0, high = 0;
    ASSERT_TRUE(io.read_packed(0x00, 2, low));
    // Offset 0x20 is slot 16, which wraps to slot 0 once the shuffle is on.
    ASSERT_TRUE(io.read_packed(0x20, 2, high));
    EXPECT_EQ(low, high);
    EXPECT_TRUE(io.last_error().empty());
}

TEST_F(IoasicTest, PackedAccessChecks) {
    struct Case {
        uint32_t offset, width;
        const char* error;  // null: the access passes the checks
    };
    // The window is 0x40 bytes, 32 slots of two. An access must be aligned to its own width, so
    // 0x3c takes 4 bytes but not 8. Offset 0x38 passes even though no shuffle was done:
    // valid_packed() does not cover the alias rule, which the read and write calls apply
    // themselves.
    const Case cases[] = {
        {2, 4, "unaligned IOASIC packed access"},
        {0x38, 8, nullptr},
        {0x3c, 8, "unaligned IOASIC packed access"},
        {0x3c, 4, nullptr},
        {0, 3, "invalid IOASIC packed width"},
        {0, 16, "invalid IOASIC packed width"},
        {0, 0, "invalid IOASIC packed width"},
        {0x40, 1, "IOASIC packed offset outside CS6 register map"},
        {0x40, 8, "IOASIC packed offset outside CS6 register map"},
        {0x3f, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.width);
        EXPECT_EQ(io.valid_packed(c.offset, c.width), c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(io.last_error(), c.error);
            // A marker value, to show that a refused read leaves the caller's variable alone.
            uint64_t v = 0x5a5a;
            EXPECT_FALSE(io.read_packed(c.offset, c.width, v));
            EXPECT_EQ(v, 0x5a5au);
            EXPECT_FALSE(io.write_packed(c.offset, c.width, 0));
        }
    }
}

TEST_F(IoasicTest, ShuffledByteReadAtTopSlotIsHighByteOfRegister4) {
    shuffle();
    ASSERT_TRUE(write_reg(4, 0xabcd));
    uint64_t v = 0;
    // Offset 0x3f is the odd byte of slot 31, which wraps to slot 15 and so to register 4. Odd
    // offsets give the high byte, even ones the low byte.
    ASSERT_TRUE(io.read_packed(0x3f, 1, v));
    EXPECT_EQ(v, 0xabu);
    ASSERT_TRUE(io.read_packed(0x3e, 1, v));
    EXPECT_EQ(v, 0xcdu);
}

TEST_F(IoasicTest, ByteWriteClearsTheOtherByteAndWideWritesSplitByRegister) {
    shuffle();
    ASSERT_TRUE(write_reg(7, 0xffff));
    // The odd offset puts 0x12 in the high half. The low half becomes zero and does not keep its
    // 0xff.
    ASSERT_TRUE(io.write_packed(shuffled_offset(7) + 1, 1, 0x12));
    EXPECT_EQ(read_reg(7), 0x1200);
    // Slots 14 and 15 are registers 6 and 4: one 4-byte write fills both.
    ASSERT_TRUE(io.write_packed(28, 4, 0x4321'0765));
    EXPECT_EQ(io.reg(6), 0x0765);
    EXPECT_EQ(io.reg(4), 0x4321);
    uint64_t v = 0;
    // The lowest slot lands in the lowest 16 bits, so port 0's 0x1110 is at the right.
    ASSERT_TRUE(io.read_packed(8, 8, v));  // slots 4..7: ports 0..3
    EXPECT_EQ(v, 0x4440'3330'2220'1110u);
}

TEST_F(IoasicTest, EarlyWritesLeaveTheStoredWord) {
    ASSERT_TRUE(io.write_packed(14, 2, 0x7777));
    EXPECT_EQ(io.reg(7), 0);
}

TEST_F(IoasicTest, FailingPieceKeepsEarlierPiecesWritten) {
    shuffle();
    // Slots 8 and 9 are registers 7 and 8; the sound control write fails.
    board.fail_on = "reset_line";
    // The low half, 0x00aa, goes to register 7 first. The high half, 5, then reaches register 8,
    // whose write drives the board's reset line. Nothing is rolled back when that fails.
    EXPECT_FALSE(io.write_packed(16, 4, 0x0005'00aa));
    EXPECT_EQ(io.last_error(), "QSN2 reset line failed: board halted");
    EXPECT_EQ(io.reg(7), 0x00aa);
    EXPECT_EQ(io.reg(8), 0x0005);  // the stored word stays changed
}

TEST_F(IoasicTest, InputPortSources) {
    shuffle();
    // An empty function removes the source, and reading the port then fails instead of returning a
    // default.
    io.set_input_callback(1, {});
    uint64_t v = 0;
    EXPECT_FALSE(io.read_packed(shuffled_offset(1), 2, v));
    EXPECT_EQ(io.last_error(), "IOASIC input port 1 has no explicit input source");
    EXPECT_THROW(io.set_input_callback(4, [] { return 0u; }), std::out_of_range);
    try {
        io.set_input_callback(4, {});
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "IOASIC input port must be 0..3");
    }
    io.set_input_callback(1, [] { return 0xbeefu; });
    EXPECT_EQ(read_reg(1), 0xbeef);
}

TEST_F(IoasicTest, FifoDropsTheWordBeyondCapacityAndStillNotifies) {
    // The 513th write still returns true: a full FIFO is not an error to the caller. Its
    // notification repeats the count of 512.
    for (uint32_t i = 0; i < 513; ++i) ASSERT_TRUE(io.fifo_write(static_cast<uint16_t>(i)));
    EXPECT_EQ(io.fifo_count(), 512u);
    ASSERT_EQ(board.notified_counts.size(), 513u);
    EXPECT_EQ(board.notified_counts[511], 512u);
    EXPECT_EQ(board.notified_counts[512], 512u);
    EXPECT_EQ(board.last_capacity, 512u);
    // Only the stored words are journalled for the shadow boards.
    size_t written_events = 0;
    for (const auto& e : board.events) written_events += e.kind == 0;
    EXPECT_EQ(written_events, 512u);
    for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(io.fifo_read(1000), i);
    EXPECT_EQ(io.fifo_read(1000), 0);  // empty
}

TEST_F(IoasicTest, SoundStatusReportsFifoFillAndLatches) {
    shuffle();
    board.control = 0x0800;  // bit 11 set, bit 10 clear
    board.data2 = 0xa55a;
    // The top byte is that of data2, 0xa55a giving 0xa5. The two control bits together account for
    // 0x80 and 0x40, and 0x08 means the FIFO is empty.
    EXPECT_EQ(read_reg(10), 0xa500 | 0x80 | 0x40 | 0x08);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(io.fifo_write(1));
    board.control = 0x0400;
    // With 256 of 512 words stored, 0x10 replaces the empty bit. It stays on when the FIFO is full
    // and 0x20 joins it.
    EXPECT_EQ(read_reg(10), 0xa500 | 0x10);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(io.fifo_write(1));
    EXPECT_EQ(read_reg(10), 0xa500 | 0x20 | 0x10);
}

TEST_F(IoasicTest, FifoFullMarkAndSoundControlReset) {
    shuffle();
    // The mark sets the full bit and clears the empty bit although no word is stored, so status
    // does not follow from the word count alone.
    ASSERT_TRUE(io.fifo_full_write());
    EXPECT_EQ(board.events.back(), (FakeSoundBoard::Event{1, 0}));
    uint16_t status = read_reg(10);
    EXPECT_TRUE(status & 0x20);
    EXPECT_FALSE(status & 0x08);
    EXPECT_FALSE(io.reg(14) & 0x08);
    // Gives the reset below a stored word to drop as well as the mark.
    ASSERT_TRUE(io.fifo_write(7));
    ASSERT_TRUE(write_reg(8, 0x0001));  // bit 2 clear: FIFO reset, board released
    EXPECT_EQ(io.fifo_count(), 0u);
    EXPECT_FALSE(io.fifo_marked_full());
    EXPECT_EQ(board.reset_levels.back(), false);
    EXPECT_EQ(board.events.back(), (FakeSoundBoard::Event{2, 1}));
    status = read_reg(10);
    EXPECT_FALSE(status & 0x20);
    EXPECT_TRUE(status & 0x08);
    ASSERT_TRUE(write_reg(8, 0x0004));  // bit 0 clear: board held in reset, FIFO kept
    EXPECT_EQ(board.reset_levels.back(), true);
    EXPECT_EQ(board.events.back(), (FakeSoundBoard::Event{2, 0}));
}

TEST_F(IoasicTest, DspSeesEmptyOnceWithinSixteenUnitsOfEmptyingRead) {
    ASSERT_TRUE(io.fifo_write(0x1234));
    EXPECT_EQ(io.fifo_read(100), 0x1234);
    ASSERT_TRUE(io.fifo_write(0x5678));
    // The read at 100 emptied the FIFO, and 115 is 15 units later, so the DSP is told "empty"
    // although a word has arrived since. That answer is given once, and the repeated query sees
    // the real state.
    EXPECT_EQ(io.fifo_status_for_dsp(115), 0x08);
    EXPECT_EQ(io.fifo_status_for_dsp(115), 0x00);
    // Outside the window the true state is reported.
    EXPECT_EQ(io.fifo_read(200), 0x5678);
    ASSERT_TRUE(io.fifo_write(1));
    // 216 is exactly 16 units after the read at 200, the first value outside the window. 199 lies
    // before the read and is outside too.
    EXPECT_EQ(io.fifo_status_for_dsp(216), 0x00);
    EXPECT_EQ(io.fifo_status_for_dsp(199), 0x00);
}

TEST_F(IoasicTest, SerialLoopbackFollowsCarriageReturnWithLineFeed) {
    shuffle();
    // Bit 11 of register 4 turns the loopback on.
    ASSERT_TRUE(write_reg(4, 0x0800));
    ASSERT_TRUE(write_reg(5, 0x000d));
    // Each read of register 6 consumes a character: 0x0d first, then the added 0x0a. The third
    // read has bit 12 clear but still shows the last character.
    EXPECT_EQ(read_reg(6), 0x300d);
    EXPECT_EQ(read_reg(6), 0x300a);
    EXPECT_EQ(read_reg(6), 0x200a);
    ASSERT_TRUE(write_reg(4, 0));
    // Wipes the 0x200a left by the loopback, so the final check sees only what the next write
    // sets.
    ASSERT_TRUE(write_reg(6, 0));
    ASSERT_TRUE(write_reg(5, 0x0041));  // without loopback only bit 13 is set
    EXPECT_EQ(io.reg(6), 0x2000);
}

TEST_F(IoasicTest, InterruptEnableAndStatusSources) {
    shuffle();
    // Attaching the probe already recorded one level in SetUp, which would spoil the list compared
    // at the end.
    irq.levels.clear();
    ASSERT_TRUE(write_reg(15, 0x0003));  // bit 1: never set in the status
    EXPECT_FALSE(io.irq_output());
    // The output is high when bit 0 is set and another enabled bit is also set in the status:
    // 0x0009 is bit 0 plus the FIFO-empty bit.
    ASSERT_TRUE(write_reg(15, 0x0009));  // bit 3: FIFO empty
    EXPECT_TRUE(io.irq_output());
    ASSERT_TRUE(io.fifo_write(1));
    EXPECT_FALSE(io.irq_output());
    ASSERT_TRUE(write_reg(15, 0x0081));  // host-to-DSP latch empty
    EXPECT_TRUE(io.irq_output());
    io.sound_input_empty(false);
    EXPECT_FALSE(io.irq_output());
    ASSERT_TRUE(write_reg(15, 0x0041));
    io.sound_output_full(true);
    EXPECT_TRUE(io.irq_output());
    EXPECT_EQ(io.reg(14) & 0xc0, 0x40);
    ASSERT_TRUE(write_reg(15, 0x0040));  // enable bit clear
    EXPECT_FALSE(io.irq_output());
    // Only changes are reported. Writing 0x0003 left the output low and 0x0041 took effect only
    // when the latch filled, so neither adds an entry.
    EXPECT_EQ(irq.levels, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(IoasicTest, StatusCarriesSerialBits) {
    shuffle();
    ASSERT_TRUE(write_reg(6, 0x1f00));
    ASSERT_TRUE(write_reg(15, 0x0001));  // recompute
    // Bits 8 to 12 come from register 6. With the fixed 0x2001 and the input-empty and FIFO-empty
    // bits, the sum is 0x3f89.
    EXPECT_EQ(io.reg(14), 0x2001 | 0x80 | 0x08 | 0x1f00);
    // Bit 12 of the enable word picks one of those serial bits as the interrupt source.
    ASSERT_TRUE(write_reg(15, 0x1001));
    EXPECT_TRUE(io.irq_output());
}

TEST_F(IoasicTest, SetIrqCallbackReportsCurrentLevel) {
    shuffle();
    ASSERT_TRUE(write_reg(15, 0x0009));
    LevelProbe second;
    io.set_irq_callback(second.sink());
    // One entry, made by the attachment itself: the level rose before this probe was there.
    EXPECT_EQ(second.levels, std::vector<bool>{true});
}

TEST_F(IoasicTest, SoundLatchHandshake) {
    shuffle();
    ASSERT_TRUE(write_reg(9, 0x1234));
    EXPECT_EQ(board.written, std::vector<uint16_t>{0x1234});
    board.replies = {0xcafe};
    // Reading register 11 fetches the reply and acknowledges it in one go, while writing the
    // register acknowledges without fetching.
    EXPECT_EQ(read_reg(11), 0xcafe);
    EXPECT_EQ(board.acknowledgments, 1);
    ASSERT_TRUE(write_reg(11, 0));
    EXPECT_EQ(board.acknowledgments, 2);
}

TEST_F(IoasicTest, SoundBoardFailuresCarryTheirTexts) {
    shuffle();
    struct Case {
        const char* op;
        bool read;
        uint32_t reg;
        const char* error;
    };
    // Two operations share register 10 and two share the read of register 11, so the text is what
    // tells which step failed. A failed acknowledgment fails the read as well. "acknowledge"
    // appears twice because the automatic and explicit paths report different texts.
    const Case cases[] = {
        {"control_read", true, 10, "QSN2 control read failed: board halted"},
        {"data2_read", true, 10, "QSN2 data2 read failed: board halted"},
        {"data_read", true, 11, "QSN2 data read failed: board halted"},
        {"acknowledge", true, 11, "QSN2 automatic acknowledgment failed: board halted"},
        {"reset_line", false, 8, "QSN2 reset line failed: board halted"},
        {"data_write", false, 9, "QSN2 data write failed: board halted"},
        {"acknowledge", false, 11, "QSN2 explicit acknowledgment failed: board halted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        board.fail_on = c.op;
        uint64_t v = 0;
        if (c.read) {
            EXPECT_FALSE(io.read_packed(shuffled_offset(c.reg), 2, v));
        } else {
            EXPECT_FALSE(io.write_packed(shuffled_offset(c.reg), 2, 5));
        }
        EXPECT_EQ(io.last_error(), c.error);
    }
    board.fail_on = "fifo_notify";
    EXPECT_FALSE(io.fifo_write(1));
    EXPECT_EQ(io.last_error(), "QSN2 FIFO write notification failed: board halted");
    // The word is stored before the board is told, so a failed notification does not take it back.
    EXPECT_EQ(io.fifo_count(), 1u);  // the word itself was taken
    EXPECT_FALSE(io.fifo_full_write());
    EXPECT_EQ(io.last_error(), "QSN2 FIFO full notification failed: board halted");
}

TEST(IoasicWithoutBoard, SoundOperationsNeedTheBoard) {
    Ioasic io;
    ASSERT_TRUE(io.write_packed(0, 2, 0x00e2));
    struct Case {
        bool read;
        uint32_t reg;
        const char* error;
    };
    const Case cases[] = {
        {false, 8, "QSN2/ADSP-2104 backend required for IOASIC sound register write"},
        {false, 9, "QSN2/ADSP-2104 backend required for IOASIC sound register write"},
        {false, 11, "QSN2/ADSP-2104 backend required for IOASIC sound register write"},
        {true, 10, "QSN2/ADSP-2104 backend required for IOASIC sound status read"},
        {true, 11, "QSN2/ADSP-2104 backend required for IOASIC sound data read/acknowledgment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        uint64_t v = 0;
        const bool ok = c.read ? io.read_packed(shuffled_offset(c.reg), 2, v)
                               : io.write_packed(shuffled_offset(c.reg), 2, 1);
        EXPECT_FALSE(ok);
        EXPECT_EQ(io.last_error(), c.error);
    }
    EXPECT_FALSE(io.fifo_write(1));
    EXPECT_EQ(io.last_error(), "QSN2/ADSP-2104 backend required for IOASIC FIFO write notification");
    // Unlike a failing notification, a missing board is noticed before anything is stored, so the
    // count stays 0.
    EXPECT_EQ(io.fifo_count(), 0u);
    EXPECT_FALSE(io.fifo_full_write());
    EXPECT_EQ(io.last_error(), "QSN2/ADSP-2104 backend required for IOASIC FIFO full notification");
    EXPECT_FALSE(io.fifo_marked_full());
    // Without a board an emptying read leaves no stamp.
    EXPECT_EQ(io.fifo_status_for_dsp(5), 0x08);
}

TEST_F(IoasicTest, ResetClearsFifoShuffleAndInterruptButKeepsRegisters) {
    shuffle();
    ASSERT_TRUE(write_reg(7, 0x4242));
    ASSERT_TRUE(write_reg(15, 0x0009));
    ASSERT_TRUE(io.fifo_full_write());
    io.sound_output_full(true);
    // Raises the output, so that the reset has a high level to drop.
    ASSERT_TRUE(write_reg(15, 0x0041));
    ASSERT_TRUE(io.irq_output());
    io.sound_output_full(false);
    io.sound_output_full(true);
    // Emptied so that both lists hold only what reset() itself causes.
    board.events.clear();
    irq.levels.clear();
    io.reset();
    EXPECT_FALSE(io.shuffled());
    EXPECT_FALSE(io.fifo_marked_full());
    EXPECT_EQ(io.fifo_count(), 0u);
    EXPECT_EQ(io.reg(15), 0);
    EXPECT_EQ(io.reg(7), 0x4242);
    // Reset returns the latches to input empty (0x80) and output not full, which together with the
    // empty FIFO gives 0x2089 in register 14.
    EXPECT_EQ(io.sound_latch_bits(), 0x80);
    EXPECT_EQ(io.reg(14), 0x2089);
    EXPECT_FALSE(io.irq_output());
    EXPECT_EQ(irq.levels, std::vector<bool>{false});
    EXPECT_EQ(board.events, (std::vector<FakeSoundBoard::Event>{{2, 1}}));
}

TEST_F(IoasicTest, ExportFifoListsOldestFirstAcrossTheWrap) {
    for (int i = 0; i < 510; ++i) ASSERT_TRUE(io.fifo_write(0));
    // Moves the read and write positions to 510 of 512, so the next four words occupy places 510,
    // 511, 0 and 1.
    for (int i = 0; i < 510; ++i) io.fifo_read(1);
    for (uint16_t w = 1; w <= 4; ++w) ASSERT_TRUE(io.fifo_write(w));
    ASSERT_TRUE(io.fifo_full_write());
    // Longer than the result and filled with 9s, so the export must replace the contents, not
    // append or overwrite in part.
    std::vector<uint16_t> words{9, 9, 9, 9, 9, 9};
    bool full = false;
    uint32_t stamp = 0;
    io.export_fifo(words, full, stamp);
    EXPECT_EQ(words, (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_TRUE(full);
    // The time passed to the read that emptied the FIFO.
    EXPECT_EQ(stamp, 1u);
}

TEST(IoasicConstruction, SoundControlStartsReleased) {
    Ioasic io;
    // Bit 0 set means the sound board is not held in reset.
    EXPECT_EQ(io.reg(8), 1);
    EXPECT_EQ(io.reg(14), 0x2089);
    EXPECT_FALSE(io.irq_output());
    Ioasic moved = std::move(io);
    EXPECT_EQ(moved.reg(8), 1);
}

}  // namespace
}  // namespace qel
