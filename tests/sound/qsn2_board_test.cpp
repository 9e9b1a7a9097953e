// QSN2 board: construction and boot page, time base and scheduler, the data
// map and registers, failures, and the synthetic sound program end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "runtime/sound/qsn2.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel::dsp_test {
// Drives a QSN2 board through a Host that owns the ROM image, advances the board in bus ticks or
// DSP cycles, and records the PCM blocks and latch signals that come back. Mapped parks the core
// on a jump to itself, so a test can write registers and memory through the board and look at the
// effect. run_on_board then loads DSP address registers by executing a few words directly on the
// core, which leaves board time where it was. The equivalence tests give two hosts the same
// program, advance them in different ways, and compare core snapshots, board time, debt and audio.
// Where a shortcut is under test, its counter in stats() is checked too, because equal results
// alone would not show that the shortcut ran.
std::span<const Adsp2104::FixedEntry> handler_table();
}

namespace qel {
namespace {

using namespace qsn_test;

// A null pointer is refused even with the right size, and one byte too few is enough to be
// refused. The message is compared in full, so rewording it in the board breaks this test.
TEST(Qsn2ConstructTest, RomSizeIsExact) {
    std::vector<uint8_t> rom(32768, 0);
    EXPECT_THROW(Qsn2(nullptr, 32768), std::invalid_argument);
    EXPECT_THROW(Qsn2(rom.data(), 32767), std::invalid_argument);
    try {
        Qsn2 b(rom.data(), 100);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "QSN2 requires exactly 32768 bytes of original marlosio.bin boot ROM");
    }
}

// The length byte counts groups of eight words, less one: 63 gives 64 x 8 = 512 words. Each word
// carries its own index, so checking word 511 shows that the load reached the end of the page and
// kept its order. A length byte of 64 would mean 520 words and must be refused at construction.
TEST(Qsn2ConstructTest, BootPageLengthByte) {
    std::vector<uint8_t> rom(32768, 0);
    std::vector<uint32_t> words(512);
    for (unsigned i = 0; i < 512; ++i) words[i] = 0x400000 | i;
    put_page(rom, 0, words, 64);    // length byte 63: 512 words
    auto b = std::make_unique<Qsn2>(rom.data(), rom.size());
    EXPECT_EQ(b->program_word(511), 0x400000u | 511);
    rom[3] = 64;
    EXPECT_THROW(Qsn2(rom.data(), rom.size()), std::out_of_range);
}

// A bus tick is worth 4/25 of a DSP cycle, and the phase holds the units left over. 25 single
// ticks add 100 units, which is 4 cycles with phase 0, the same as one call with 25. After the
// phase of 3 below, 1000 ticks give 4003 units: 160 cycles and phase 3 again. Dropping the
// remainder at each call would leave the single ticks at zero cycles.
TEST(Qsn2TimeTest, TickConversionKeepsThePhase) {
    Host a, b;
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(a.board->advance_bus_ticks(1));
    ASSERT_TRUE(b.board->advance_bus_ticks(25));
    EXPECT_EQ(a.board->cycles(), 4u);
    EXPECT_EQ(b.board->cycles(), 4u);
    EXPECT_EQ(a.board->tick_phase(), b.board->tick_phase());
    ASSERT_TRUE(a.board->advance_bus_ticks(7));   // 28 units: one cycle, phase 3
    EXPECT_EQ(a.board->cycles(), 5u);
    EXPECT_EQ(a.board->tick_phase(), 3u);
    ASSERT_TRUE(a.board->advance_bus_ticks(1000));
    EXPECT_EQ(a.board->cycles(), 5u + 160u);
}

TEST(Qsn2TimeTest, ZeroAdvanceChangesNothing) {
    Host h;
    ASSERT_TRUE(h.board->advance_dsp_cycles(0));
    EXPECT_EQ(h.board->cycles(), 0u);
    EXPECT_EQ(h.board->dsp().cycle_count(), 0u);
}

TEST(Qsn2TimeTest, DebtIsPaidBeforeExecuting) {
    std::vector<uint8_t> rom = synthetic_rom(place({{0, {idle(), nop(), nop()}}}));
    Host h(rom);
    ASSERT_TRUE(h.run_cycles(1));      // IDLE ends its call with one cycle owed
    EXPECT_EQ(h.board->debt(), 1u);
    EXPECT_EQ(h.board->dsp().cycle_count(), 1u);
    // This cycle only settles the debt: board time moves on while the core's own count stays at 1.
    // The third call executes again and brings it to 2.
    ASSERT_TRUE(h.run_cycles(1));
    EXPECT_EQ(h.board->debt(), 0u);
    EXPECT_EQ(h.board->dsp().cycle_count(), 1u);
    ASSERT_TRUE(h.run_cycles(1));
    EXPECT_EQ(h.board->dsp().cycle_count(), 2u);
}

// Events with equal due times are ordered by when they were last armed. The word left in the
// output latch shows which one got there first: 0x1111 from ack_stage2, or 0x000A when ack2 ran
// ahead of it.
TEST(Qsn2SchedulerTest, EqualDueTimesRunInArmingOrder) {
    Host h;
    h.board->schedule_at(Qsn2::ack_stage2, 100, 0x1111);
    h.board->schedule_at(Qsn2::ack2, 100, 0);
    ASSERT_TRUE(h.run_cycles(101));
    uint16_t w = 0;
    ASSERT_TRUE(h.board->data_read(w));
    EXPECT_EQ(w, 0x1111);   // ack_stage2 published first; ack2 waits for the latch

    Host r;
    r.board->schedule_at(Qsn2::ack_stage2, 100, 0x1111);
    r.board->schedule_at(Qsn2::ack2, 100, 0);
    r.board->schedule_at(Qsn2::ack_stage2, 100, 0x1111);   // re-armed: now behind ack2
    ASSERT_TRUE(r.run_cycles(101));
    ASSERT_TRUE(r.board->data_read(w));
    EXPECT_EQ(w, 0x000A);
}

TEST(Qsn2FoldTest, SelfJumpFoldMatchesSingleSteps) {
    // Folding the jump to itself leaves the board and core exactly where
    // stepping would: two board cycles per execution, an odd window owes one.
    std::vector<uint8_t> rom = synthetic_rom(place({{0, {ldr(3, ASTAT, 1), jump(1, EQ)}}}));
    // ASTAT is loaded with 1 so that EQ holds and the jump is taken each time. Calls of one cycle
    // leave no room for a fold, so the second host serves as the stepped reference.
    Host folded(rom), stepped(rom);
    ASSERT_TRUE(folded.run_cycles(1001));
    for (int i = 0; i < 1001; ++i) ASSERT_TRUE(stepped.run_cycles(1));
    EXPECT_GT(folded.board->stats().self_jump_fold, 0u);
    EXPECT_EQ(folded.board->cycles(), stepped.board->cycles());
    EXPECT_EQ(folded.board->debt(), stepped.board->debt());
    EXPECT_EQ(folded.board->dsp().cycle_count(), stepped.board->dsp().cycle_count());
    EXPECT_EQ(folded.board->dsp().pc(), 1u);
    // The quiet query lets the machine run up to the next event.
    folded.board->schedule_at(Qsn2::irq1_clear, folded.board->cycles() + 401, 0);
    // One of the 401 cycles is used up here, which leaves 400 before the event. The bound asks for
    // at least 390 cycles' worth of ticks, 390 x 25 / 4 = 2437, so the query may stop a little
    // short but must not give up early.
    ASSERT_TRUE(folded.run_cycles(1));
    EXPECT_GE(folded.board->quiet_bus_ticks(), 390u * 25 / 4);
}

// Builds a loop at 0x20 that reads the polling word, calls 0x40 if it is not zero, and compares I7
// with a mark of 0x200. I7 is set to 0x100, below the mark, so LT closes the loop and GE lets it
// fall through. The routine at 0x40 leaves 0x55 in AX1 as proof that the call was taken.
std::vector<uint32_t> polling_program(uint32_t cond) {
    return place({{0x00, {ldr(2, 3, 0x100), jump(0x20)}},
                  {0x20, {0x80B5DA, 0x227A0F, call(0x40, NE), ld(AY0, 0x200), 0x0D02A3, 0x26E20F, jump(0x20, cond)}},
                  {0x40, {ld(AX1, 0x55), rts()}}});
}

TEST(Qsn2FoldTest, PollingLoopFoldMatchesSingleSteps) {
    std::vector<uint8_t> rom = synthetic_rom(polling_program(LT));
    Host fast(rom), slow(rom);
    ASSERT_TRUE(fast.run_cycles(10001));
    for (int i = 0; i < 10001; ++i) ASSERT_TRUE(slow.run_cycles(1));
    EXPECT_GT(fast.board->stats().polling_fold, 7000u);
    EXPECT_EQ(slow.board->stats().polling_fold, 0u);
    EXPECT_EQ(fast.board->cycles(), slow.board->cycles());
    EXPECT_EQ(fast.board->debt(), slow.board->debt());
    // Reads that a fold skips must still be counted, since the board takes cycles away according
    // to how often the polling word has been read.
    EXPECT_EQ(fast.board->stats().poll_reads, slow.board->stats().poll_reads);
    // Mid-iteration states differ only by where the last fold stopped; run
    // both to the same loop boundary and compare the cores.
    for (Host* h : {&fast, &slow}) {
        // Both conditions are needed: pc alone can already be 0x20 while the core still owes a
        // cycle for the jump. The limit of 20 keeps a host that never reaches the boundary from
        // hanging the test; the cycle comparison that follows would then show the difference.
        for (int i = 0; i < 20 && !(h->board->dsp().pc() == 0x20 && h->board->debt() == 0); ++i)
            ASSERT_TRUE(h->run_cycles(1));
    }
    EXPECT_EQ(fast.board->cycles(), slow.board->cycles());
    EXPECT_EQ(fast.board->dsp().reg(Adsp2104::AF), slow.board->dsp().reg(Adsp2104::AF));
    EXPECT_EQ(fast.board->dsp().astat(), slow.board->dsp().astat());
    EXPECT_EQ(fast.board->dsp().cycle_count(), slow.board->dsp().cycle_count());
    // A non-zero polling word makes the loop call out.
    fast.board->write_data(0x0B5D, 1);
    ASSERT_TRUE(fast.run_cycles(50));
    EXPECT_EQ(fast.board->dsp().reg(Adsp2104::AX1), 0x55);
}

TEST(Qsn2FoldTest, PollingLoopThatWouldExitIsStepped) {
    std::vector<uint8_t> rom = synthetic_rom(polling_program(GE));   // I7 < mark: GE fails, the loop ends
    Host h(rom);
    ASSERT_TRUE(h.run_cycles(200));
    EXPECT_EQ(h.board->stats().polling_fold, 0u);
}

TEST(Qsn2FoldTest, NoFoldForAFailingConditionOrAPendingInterrupt) {
    std::vector<uint8_t> rom = synthetic_rom(place({{0, {ldr(3, IMASK, 0x01), jump(1, TRUE)}}, {0x18, {rti()}}}));
    Host h(rom);
    ASSERT_TRUE(h.run_cycles(100));
    uint64_t folds = h.board->stats().self_jump_fold;
    EXPECT_GT(folds, 0u);
    Adsp2104& dsp = h.board->dsp();
    EXPECT_TRUE(dsp.can_repeat_self_jump(jump(1, TRUE)));
    dsp.set_irq(5, true);
    EXPECT_FALSE(dsp.can_repeat_self_jump(jump(1, TRUE)));
    ASSERT_TRUE(h.run_cycles(2));
    EXPECT_FALSE(dsp.line_latch(5));            // the interrupt was taken instead
    EXPECT_EQ(dsp.ppc(), 0x18u);
    // Nothing in this program sets the zero flag, so a jump on EQ would fall through and must not
    // be folded.
    EXPECT_FALSE(dsp.can_repeat_self_jump(jump(1, EQ)));
    EXPECT_FALSE(dsp.can_repeat_self_jump(jump(1, NOT_CE)));
}

// At cycle 10 a due time of 9 is already past. It is refused with an exception instead of being
// run late.
TEST(Qsn2SchedulerTest, RefusesToRunBackwards) {
    Host h;
    ASSERT_TRUE(h.run_cycles(10));
    EXPECT_THROW(h.board->schedule_at(Qsn2::ack2, 9, 0), std::runtime_error);
}

// A caller may skip ahead by the quiet ticks without looking at the board, so the answer has to be
// zero while an acknowledge waits for its sync or an event is due at the current cycle.
TEST(Qsn2SchedulerTest, QuietTicksAreZeroWhileWorkIsPending) {
    Host h;
    ASSERT_TRUE(h.run_cycles(40));
    EXPECT_GT(h.board->quiet_bus_ticks(), 0u);
    ASSERT_TRUE(h.board->acknowledge());
    EXPECT_TRUE(h.board->sync_pending());
    EXPECT_EQ(h.board->quiet_bus_ticks(), 0u);
    ASSERT_TRUE(h.run_cycles(1));
    EXPECT_FALSE(h.board->sync_pending());
    h.board->schedule_at(Qsn2::irq1_clear, h.board->cycles(), 0);
    EXPECT_EQ(h.board->quiet_bus_ticks(), 0u);
}

// The answer must round down to whole cycles short of the event. From phase 0, 56 ticks are 224
// units and still only 8 cycles, while 57 ticks are 228 units and reach the ninth, where the event
// is due.
TEST(Qsn2SchedulerTest, QuietTicksNeverOvershootTheNextEvent) {
    Host h;
    ASSERT_TRUE(h.run_cycles(40));
    h.board->schedule_at(Qsn2::irq1_clear, h.board->cycles() + 9, 0);
    uint64_t q = h.board->quiet_bus_ticks();
    uint64_t before = h.board->cycles();
    ASSERT_TRUE(h.board->advance_bus_ticks(q));
    EXPECT_LE(h.board->cycles() - before, 8u);
    EXPECT_EQ(h.board->stats().dispatches[Qsn2::irq1_clear], 0u);
}

// Failure is final: even the reset line is refused. Refused calls return false without moving
// time, so the board stays at cycle 10, and zero quiet ticks keep a caller from skipping ahead on
// it.
TEST(Qsn2FailureTest, FailedBoardRefusesEverything) {
    Host h;
    ASSERT_TRUE(h.run_cycles(10));
    h.board->fail("broken");
    EXPECT_EQ(h.board->last_error(), "QSN2: broken");
    uint16_t w;
    EXPECT_FALSE(h.board->control_read(w));
    EXPECT_FALSE(h.board->data_read(w));
    EXPECT_FALSE(h.board->data2_read(w));
    EXPECT_FALSE(h.board->data_write(1));
    EXPECT_FALSE(h.board->acknowledge());
    EXPECT_FALSE(h.board->reset_line(true));
    EXPECT_FALSE(h.board->fifo_notify(0, 512));
    EXPECT_FALSE(h.board->advance_bus_ticks(1000));
    EXPECT_EQ(h.board->cycles(), 10u);
    EXPECT_EQ(h.board->quiet_bus_ticks(), 0u);
}

// ---- Data map -------------------------------------------------------------

struct Mapped : Host {
    // The program is one jump to itself at 0, so the core changes no memory or registers while a
    // test works on the map.
    Mapped() : Host(synthetic_rom(place({{0, {jump(0)}}}))) {}
    // Writes one of the board's registers from 0x480 up. Register 0 chooses the bank layout, the
    // ROM window and the boot page; registers 1 and 2 set up the DRAM window and its page.
    void sdrc(unsigned reg, uint16_t v) { board->write_data((uint16_t)(0x480 + reg), v); }
};

// Here data address 0x0800 is SRAM word 0, and the window ends at 0x37FF, word 0x2FFF. The polling
// word lies inside that range but has storage of its own, so SRAM word 0x35D stays zero after the
// write.
TEST(Qsn2MapTest, BankLayoutZero) {
    Mapped m;
    m.sdrc(0, 0x0800);
    m.board->write_data(0x0800, 0x1111);
    m.board->write_data(0x37FF, 0x2222);
    EXPECT_EQ(m.board->sram_word(0), 0x1111);
    EXPECT_EQ(m.board->sram_word(0x2FFF), 0x2222);
    m.board->write_data(0x0B5D, 0x4321);
    EXPECT_EQ(m.board->read_data(0x0B5D), 0x4321);   // the polling word is never memory
    EXPECT_EQ(m.board->sram_word(0x0B5D - 0x0800), 0);
    EXPECT_EQ(m.board->read_data(0x0800), 0x1111);
}

// In this layout the SRAM banks do not follow the address order: 0x1800 reaches word 0x3000 while
// the higher 0x2800 reaches word 0x2000. The range 0x0800 to 0x17FF is left unmapped and reads as
// all ones.
TEST(Qsn2MapTest, BankLayoutOne) {
    Mapped m;
    m.sdrc(0, 0x1800);
    m.board->write_data(0x1800, 0x5555);
    EXPECT_EQ(m.board->sram_word(0x3000), 0x5555);
    EXPECT_EQ(m.board->read_data(0x0800), 0xFFFF);
    EXPECT_EQ(m.board->read_data(0x17FF), 0xFFFF);
    m.board->write_data(0x2800, 0x6666);
    EXPECT_EQ(m.board->sram_word(0x2000), 0x6666);
}

TEST(Qsn2MapTest, RomWindow) {
    Mapped m;
    std::vector<uint8_t>& rom = m.rom;
    (void)rom;
    // ROM page 2 at 0x3000, 4096 words.
    m.sdrc(0, 0x0800 | 0x0100 | 0x20 | 1);
    EXPECT_EQ(m.board->read_data(0x3000), 0);
    Mapped r;
    // Each ROM byte fills one data word, so byte 5 of page 2 appears at 0x3005 as 0x00AB. The
    // changed image goes into a new host, which is the one that is read.
    r.rom[2 * 4096 + 5] = 0xAB;
    Host h(r.rom);
    h.board->write_data(0x480, 0x0800 | 0x0100 | 0x20 | 1);
    EXPECT_EQ(h.board->read_data(0x3005), 0xAB);
    EXPECT_EQ(h.board->read_data(0x3FFF), h.rom[2 * 4096 + 0xFFF]);
    Mapped bad;
    EXPECT_THROW(bad.sdrc(0, 0x20 | 2), std::runtime_error);
}

// A DRAM page is 1024 words: page 3 starts at word 3072 and page 4 at word 4096, both seen at
// 0x3000.
TEST(Qsn2MapTest, DramWindowAndPageChange) {
    Mapped m;
    m.sdrc(0, 0x0800);
    m.sdrc(2, 3);
    m.sdrc(1, 2);
    m.board->write_data(0x3000, 0x7777);
    EXPECT_EQ(m.board->dram()[3072], 0x7777);
    m.sdrc(2, 4);
    m.board->write_data(0x3000, 0x8888);
    EXPECT_EQ(m.board->dram()[4096], 0x8888);
    EXPECT_EQ(m.board->read_data(0x3000), 0x8888);
    // The DSP's direct pointers follow the page too.
    m.board->write_program(0, dm_read(0, AX0, 0x3001));
    // The page changes after the program is stored and before it runs. A data pointer still aimed
    // at page 4 would miss the 0x9999 written to page 3, because the core reads this window
    // without going through read_data.
    m.sdrc(2, 3);
    m.board->write_data(0x3001, 0x9999);
    m.board->dsp().set_pc(0);
    m.board->dsp().execute(1);
    EXPECT_EQ(m.board->dsp().reg(Adsp2104::AX0), 0x9999);
}

// Program words from 0x0800 up exist only after register 0 has enabled the external memory.
// Without that, the write to 0x0900 is lost and the read returns all ones.
TEST(Qsn2MapTest, ExternalProgramMemory) {
    Mapped m;
    m.sdrc(0, 0x0800);
    m.board->write_program(0x0900, 0x123456);
    EXPECT_EQ(m.board->read_program(0x0900), 0x123456u);
    Mapped off;
    off.board->write_program(0x0900, 0x123456);
    EXPECT_EQ(off.board->read_program(0x0900), 0xFFFFFFFFu);
    EXPECT_EQ(off.board->read_program(0x0300), 0xFFFFFFFFu);
}

// Cycles taken by the polling word count towards what execute() reports but not towards the core's
// cycle_count(), which is why 3000 run cycles show up as 1000. Seven reads are placed in a row to
// reach the threshold, and the NOPs after them use up the rest of the budget.
TEST(Qsn2MapTest, PollingWordEatsCyclesFromTheSeventhRead) {
    Mapped m;
    std::vector<uint32_t> prog(7, dm_read(0, AX0, 0x0B5D));
    for (unsigned i = 0; i < 7; ++i) m.board->write_program((uint16_t)i, prog[i]);
    for (unsigned i = 7; i < 0x200; ++i) m.board->write_program((uint16_t)i, nop());
    m.board->dsp().set_pc(0);
    EXPECT_EQ(m.board->dsp().execute(3000), 3000u);
    EXPECT_EQ(m.board->dsp().cycle_count(), 1000u);   // 2,000 taken by the seventh read
    m.board->write_data(0x0B5D, 1);                    // a write resets the count
    m.board->dsp().set_pc(0);
    EXPECT_EQ(m.board->dsp().execute(3000), 3000u);
    EXPECT_EQ(m.board->dsp().cycle_count(), 2000u);
}

// An output flag reads back what was written to it, whatever its pin says, so bit 0 stays 1 with
// all pins low. Reading 0x3FE5 has a side effect on the inputs: the first read gives 0x0001 and
// the second 0x0007.
TEST(Qsn2MapTest, ControlRegisters) {
    Mapped m;
    EXPECT_EQ(m.board->read_data(0x3FE0), 0xFFFF);
    m.board->write_data(0x3FE6, 0x0001);   // flag 0 is an output
    m.board->write_data(0x3FE5, 0x0001);
    m.board->set_flag_pins(0x0000);
    EXPECT_EQ(m.board->read_data(0x3FE5), 0x0001);
    EXPECT_EQ(m.board->read_data(0x3FE5), 0x0007);   // pins 1 and 2 toggle at each read
    EXPECT_THROW(m.board->write_data(0x3FF2, 0x0020), std::runtime_error);
}

TEST(Qsn2MapTest, SystemControlBootReloadsAndResetsTheDsp) {
    std::vector<uint8_t> rom = synthetic_rom(place({{0, {ld(AX0, 1), jump(1)}}}));
    put_page(rom, 1, place({{0, {ld(AX0, 2), jump(1)}}}), 1);
    Host h(rom);
    ASSERT_TRUE(h.run_cycles(5));
    EXPECT_EQ(h.board->dsp().reg(Adsp2104::AX0), 1);
    // The page has to be chosen before the boot bit is written, because that write reloads program
    // memory at once. The bit then clears itself, so register 31 reads 0 again.
    h.board->write_data(0x480, 1 << 7);    // boot page 1
    h.board->write_data(0x3FFF, 0x0200);
    EXPECT_EQ(h.board->control_register(31), 0);
    EXPECT_EQ(h.board->program_word(0), ld(AX0, 2));
    ASSERT_TRUE(h.run_cycles(5));
    EXPECT_EQ(h.board->dsp().reg(Adsp2104::AX0), 2);
}

// ---- Timer and serial port -------------------------------------------------

struct TimerBoard : Mapped {
    // Registers are numbered from 0x3FE0: 27 is the timer scale, 28 the count and 29 the period.
    void write(unsigned reg, uint16_t v) { board->write_data((uint16_t)(0x3FE0 + reg), v); }
    uint16_t tcount() { return board->read_data(0x3FFC); }
};

// The interrupt comes when the count passes zero, so a count of 9 at scale 2 is due after (9 + 1)
// x 2 = 20 cycles. Six cycles in, three steps have gone and the count reads 6. After the reload a
// full period takes (99 + 1) x 2 = 200 cycles, which puts the next one at 220.
TEST(Qsn2TimerTest, CountsDownAndInterruptsEveryPeriod) {
    TimerBoard t;
    t.write(27, 1);      // scale 2
    t.write(29, 99);
    t.write(28, 9);
    t.board->timer_enable(true);
    EXPECT_EQ(t.board->timer(Qsn2::internal).due, 20u);
    ASSERT_TRUE(t.run_cycles(6));
    EXPECT_EQ(t.tcount(), 6);
    ASSERT_TRUE(t.run_cycles(15));
    EXPECT_EQ(t.board->stats().dispatches[Qsn2::internal], 1u);
    EXPECT_EQ(t.board->timer(Qsn2::internal).due, 220u);
    EXPECT_EQ(t.tcount(), 99);            // reloaded, e = 10 -> period - 0
    EXPECT_TRUE(t.board->dsp().line_latch(5));
}

TEST(Qsn2TimerTest, RegisterWritesRestartOrNot) {
    TimerBoard t;
    t.write(29, 99);
    t.write(28, 50);
    t.board->timer_enable(true);
    ASSERT_TRUE(t.run_cycles(10));
    // The due time is 51 here. Writing the scale it already has must not move that, or a program
    // that refreshes its registers would delay its own interrupt.
    uint64_t due = t.board->timer(Qsn2::internal).due;
    t.write(27, 0);    // same scale: nothing
    EXPECT_EQ(t.board->timer(Qsn2::internal).due, due);
    t.write(27, 3);    // new scale: the count so far (40) restarts with scale 4
    EXPECT_EQ(t.board->timer(Qsn2::internal).due, 10u + 4 * 41);
    TimerBoard d;
    d.write(29, 77);   // disabled: only stored
    EXPECT_EQ(d.board->timer(Qsn2::internal).due, Qsn2::kNotArmed);
    d.board->timer_enable(true);
    ASSERT_TRUE(d.run_cycles(5));
    // Switching the timer off writes the running count back to register 28. From 0 the first cycle
    // reloads 77 and the other four count down to 73.
    d.board->timer_enable(false);
    EXPECT_EQ(d.board->timer(Qsn2::internal).due, Qsn2::kNotArmed);
    EXPECT_EQ(d.board->control_register(28), 77 - 4);   // counted 0 -> period -> down
}

// A count of 5 at scale 1 is due every 6 cycles, which would give 16 interrupts in 100 cycles.
// Only the first is dispatched for a period this short.
TEST(Qsn2TimerTest, ShortUnscaledPeriodInterruptsOnce) {
    TimerBoard t;
    t.write(29, 5);
    t.write(28, 5);
    t.board->timer_enable(true);
    ASSERT_TRUE(t.run_cycles(100));
    EXPECT_EQ(t.board->stats().dispatches[Qsn2::internal], 1u);
}

// With these five words at the timer's vector 0x18, the board arms no timer event at all. The
// count must still look alive to the program, so it is worked out from elapsed time when read:
// 1000 - 30 = 970.
TEST(Qsn2TimerTest, RefreshStubIsNeverScheduled) {
    const uint32_t stub[5] = {0x0C0030, 0x804828, 0x904828, 0x0C0020, 0x0A001F};
    std::vector<uint32_t> prog = place({{0, {jump(0)}}});
    for (unsigned i = 0; i < 5; ++i) prog[0x18 + i] = stub[i];
    Host h(synthetic_rom(prog));
    h.board->write_data(0x3FFD, 1000);
    h.board->write_data(0x3FFC, 1000);
    h.board->timer_enable(true);
    EXPECT_EQ(h.board->timer(Qsn2::internal).due, Qsn2::kNotArmed);
    ASSERT_TRUE(h.run_cycles(30));
    EXPECT_EQ(h.board->read_data(0x3FFC), 970);
}

// Runs a few instructions on the board's DSP from internal program RAM.
void run_on_board(Qsn2& b, const std::vector<uint32_t>& words) {
    // The words go to 0x100, clear of the program at 0 and of the interrupt vectors. The budget is
    // one cycle for each word, so only words that take a single cycle may be passed. The core is
    // run directly, so no board time passes and due times can be worked out from the current board
    // cycle.
    for (size_t i = 0; i < words.size(); ++i) b.write_program((uint16_t)(0x100 + i), words[i]);
    b.dsp().set_pc(0x100);
    b.dsp().execute((unsigned)words.size());
}

TEST(Qsn2SportTest, AutobufferRegisterSelection) {
    Mapped m;
    m.board->write_data(0x3FFF, 0x0800);
    // I4, M register bits = 1: increment from M5.
    m.board->write_data(0x3FEF, (4 << 9) | (1 << 7) | 2);
    run_on_board(*m.board, {ldr(2, 0, 0x1235), ldr(2, 8, 64), ldr(2, 5, 2), ldr(2, 4, 7)});
    m.board->sport_transmit(1, 0);
    EXPECT_EQ(m.board->dsp().ireg(4), 0x1230u);
    // The wait is length x period / 4m, with m = 2 from M5. M4 holds 7 to catch a wrong choice of
    // register: 64 is not a multiple of 28, so that setup would be refused.
    EXPECT_EQ(m.board->timer(Qsn2::audio).due, 64u * 512 / 8);
}

TEST(Qsn2SportTest, RefusedSetups) {
    Mapped m;
    m.board->write_data(0x3FFF, 0x0800);
    m.board->write_data(0x3FEF, 2);
    run_on_board(*m.board, {ldr(1, 8, 102), ldr(1, 4, 1)});   // not a multiple of 4m
    EXPECT_THROW(m.board->sport_transmit(1, 0), std::runtime_error);
    // A step of 0 would make the divisor 4m zero, so it is refused like a length that does not
    // divide evenly.
    run_on_board(*m.board, {ldr(1, 8, 256), ldr(1, 4, 0)});
    EXPECT_THROW(m.board->sport_transmit(1, 0), std::runtime_error);
    EXPECT_THROW(m.board->sport_transmit(2, 0), std::out_of_range);
    EXPECT_THROW(m.board->sport_receive(2), std::out_of_range);
    EXPECT_EQ(m.board->sport_receive(1), 0u);
    Mapped off;   // SPORT1 disabled: the audio event is disarmed
    off.board->write_data(0x3FEF, 2);
    // No length or step has been loaded, yet nothing is thrown: with the port disabled the event
    // is disarmed before the buffer setup is looked at.
    off.board->sport_transmit(1, 0);
    EXPECT_EQ(off.board->timer(Qsn2::audio).due, Qsn2::kNotArmed);
}

TEST(Qsn2SportTest, HalfBuffersAndWrapInterrupt) {
    Mapped m;
    m.board->write_data(0x3FFF, 0x0800);
    m.board->write_data(0x3FEF, 2);
    run_on_board(*m.board, {ldr(1, 0, 0x3800), ldr(1, 8, 256), ldr(1, 4, 1)});
    for (unsigned i = 0; i < 256; ++i) m.board->write_data((uint16_t)(0x3800 + i), (uint16_t)i);
    uint64_t start = m.board->cycles();
    m.board->sport_transmit(1, 0);
    ASSERT_TRUE(m.run_cycles(32768));
    ASSERT_EQ(m.blocks.size(), 1u);
    EXPECT_EQ(m.blocks[0].frames, 64u);
    EXPECT_EQ(m.blocks[0].num, 16000000u);
    EXPECT_EQ(m.blocks[0].den, 512u);
    EXPECT_EQ(m.blocks[0].at_cycle, start + 32768);
    EXPECT_EQ(m.blocks[0].samples[0], 0);
    EXPECT_EQ(m.blocks[0].samples[127], 127);
    EXPECT_FALSE(m.board->dsp().line_latch(1));
    ASSERT_TRUE(m.run_cycles(32768));
    ASSERT_EQ(m.blocks.size(), 2u);
    EXPECT_EQ(m.blocks[1].samples[0], 128);
    EXPECT_TRUE(m.board->dsp().line_latch(1));          // wrapped: line 1 rose
    EXPECT_EQ(m.board->dsp().ireg(0), 0x3800u);
    ASSERT_TRUE(m.run_cycles(1));
    EXPECT_EQ(m.board->stats().dispatches[Qsn2::irq1_clear], 1u);
}

// With 12 words and a step of 3, half a buffer holds two samples, one stereo frame. Blocks this
// short show an error in the period quickly, as it would add up over ten of them.
TEST(Qsn2SportTest, FractionalPeriodDoesNotDrift) {
    Mapped m;
    m.board->write_data(0x3FFF, 0x0800);
    m.board->write_data(0x3FF1, 6);          // (6 + 1) x 64 = 448 cycles per frame
    m.board->write_data(0x3FF2, 0x4000);
    m.board->write_data(0x3FEF, 2);
    run_on_board(*m.board, {ldr(1, 0, 0x3800), ldr(1, 8, 12), ldr(1, 4, 3)});
    m.board->sport_transmit(1, 0);
    // L x period / 4m = 12 x 448 / 12 = 448 cycles per half-buffer, exact.
    ASSERT_TRUE(m.run_cycles(448 * 10));
    EXPECT_EQ(m.blocks.size(), 10u);
    EXPECT_EQ(m.blocks[0].den, 448u);
    EXPECT_EQ(m.blocks[0].frames, 1u);
}

TEST(Qsn2SportTest, MissingSinkFailsTheBlock) {
    Mapped m;
    m.board->set_pcm_sink(nullptr);
    m.board->write_data(0x3FFF, 0x0800);
    m.board->write_data(0x3FEF, 2);
    // Eight words give a first block after 8 x 512 / 4 = 1024 cycles, well within the 2000 run
    // below. The missing sink is noticed only then, not when the transmit is set up.
    run_on_board(*m.board, {ldr(1, 0, 0x3800), ldr(1, 8, 8), ldr(1, 4, 1)});
    m.board->sport_transmit(1, 0);
    EXPECT_THROW(m.run_cycles(2000), std::runtime_error);
}

TEST(Qsn2SportTest, Sport0TickSkipsAfterAControlRead) {
    Mapped m;
    m.board->write_data(0x3FFF, 0x1000);
    EXPECT_EQ(m.board->timer(Qsn2::sport0).due, 160u);
    ASSERT_TRUE(m.run_cycles(161));
    EXPECT_TRUE(m.board->dsp().line_latch(3));
    EXPECT_EQ(m.board->timer(Qsn2::sport0).due, 16160u);
    run_on_board(*m.board, {ld(AX0, 0)});
    ASSERT_TRUE(m.run_cycles(16160 - 161 - 2));
    m.board->read_data(0x402);   // the DSP reads the output control word
    // The line has to drop and the latch be cleared first, or the latch left by the first tick
    // would look like a new interrupt.
    m.board->dsp().set_irq(3, false);
    run_on_board(*m.board, {ldr(3, IFC, 0x08)});   // clear the old latch
    ASSERT_TRUE(m.run_cycles(3));
    EXPECT_FALSE(m.board->dsp().line_latch(3));
    EXPECT_EQ(m.board->stats().dispatches[Qsn2::sport0], 2u);
}

// ---- The synthetic sound program -----------------------------------------------

TEST(Qsn2ProgramTest, AnswersMailboxWordsThroughTheLatches) {
    Host h;
    ASSERT_TRUE(h.run_cycles(200));
    for (uint16_t word : {0x0123, 0x0042, 0x7FFF}) {
        size_t empties = h.input_empty.size();
        ASSERT_TRUE(h.board->data_write(word));
        ASSERT_GT(h.input_empty.size(), empties);
        EXPECT_FALSE(h.input_empty.back());        // the latch is full
        uint16_t status = 0;
        ASSERT_TRUE(h.board->control_read(status));
        EXPECT_EQ(status & 0x0800, 0);
        ASSERT_TRUE(h.wait_reply()) << word;
        EXPECT_TRUE(h.input_empty.back());         // the DSP took the word
        uint16_t reply = 0;
        ASSERT_TRUE(h.board->data_read(reply));
        EXPECT_EQ(reply, (uint16_t)(word << 1));
        EXPECT_FALSE(h.output_full.back());
        ASSERT_TRUE(h.board->acknowledge());
        ASSERT_TRUE(h.run_cycles(1));
        ASSERT_TRUE(h.board->control_read(status));
        EXPECT_EQ(status, 0x0C00);
    }
    EXPECT_EQ(h.wait_cycles, 0u);
}

TEST(Qsn2ProgramTest, DeliversStereoBlocksPacedByTheTimer) {
    Host h;
    const uint64_t half = 32768;
    // Eight half-buffers converted from cycles to ticks, plus 2000 ticks, or 320 cycles, for the
    // program to start its transmit.
    ASSERT_TRUE(h.board->advance_bus_ticks(half * 8 * 25 / 4 + 2000));
    ASSERT_EQ(h.blocks.size(), 8u);
    for (size_t b = 0; b < h.blocks.size(); ++b) {
        const PcmRecord& r = h.blocks[b];
        EXPECT_EQ(r.frames, 64u);
        EXPECT_EQ(r.num / r.den, 31250u);
        if (b == 0) continue;   // the program's first frame slot is written one round late
        EXPECT_EQ(r.at_cycle - h.blocks[b - 1].at_cycle, half);
        for (size_t f = 0; f < r.frames; ++f) {
            EXPECT_EQ(r.samples[2 * f + 1], 0x1234) << b << ":" << f;
            if (f > 0) {
                EXPECT_EQ(r.samples[2 * f] - r.samples[2 * f - 2], 1) << b << ":" << f;
            }
        }
        // The ramp carries on across blocks.
        EXPECT_EQ(r.samples[0] - h.blocks[b - 1].samples[126], 1);
    }
    EXPECT_EQ(h.board->frames_out(), 8u * 64);
    EXPECT_GT(h.board->stats().prefix, 0u);
    EXPECT_GT(h.board->stats().self_jump_fold, 100000u);   // the waiting loop is folded
}

TEST(Qsn2ProgramTest, MailboxKeepsWorkingWhileAudioRuns) {
    // 100000 cycles is past three half-buffers of 32768, so the wrap interrupt has already been at
    // work when the word arrives.
    Host h;
    ASSERT_TRUE(h.run_cycles(100000));
    ASSERT_TRUE(h.board->data_write(0x0100));
    ASSERT_TRUE(h.wait_reply());
    uint16_t reply = 0;
    ASSERT_TRUE(h.board->data_read(reply));
    EXPECT_EQ(reply, 0x0200);
}

TEST(Qsn2ProgramTest, BlocksAndFoldsMatchSingleCycleAdvances) {
    // One host: the board advanced in long stretches (instruction blocks and
    // folds); the other: one cycle per call, which steps every instruction.
    // Host words arrive at the same board times; every observable matches.
    Host fast, slow;
    struct Event { uint64_t at; uint16_t word; };
    // 40003 comes three cycles after the word before it, to test a second write while the first
    // may still be in progress. All times are reached exactly, because a long step ends at the
    // next entry.
    const Event script[] = {{1000, 0x0011}, {40000, 0x0123}, {40003, 0x0456}, {99999, 0x7FFF}};
    std::vector<std::pair<uint64_t, uint16_t>> replies_fast, replies_slow;
    // Runs one host through the script and notes each reply with the cycle at which it was seen.
    // An ASSERT inside leaves only this lambda, so the number of replies is checked again after
    // both runs.
    auto run = [&](Host& h, bool stepwise, std::vector<std::pair<uint64_t, uint16_t>>& replies) {
        size_t next = 0;
        for (uint64_t c = 0; c < 140000;) {
            if (next < std::size(script) && c == script[next].at) {
                ASSERT_TRUE(h.board->data_write(script[next++].word));
            }
            uint64_t until = next < std::size(script) ? script[next].at : 140000;
            // The fast host runs long stretches except while a reply is
            // awaited, where both look at every cycle.
            uint64_t step = (stepwise || replies.size() < next) ? 1 : until - c;
            ASSERT_TRUE(h.run_cycles(step));
            c += step;
            if (h.output_is_full()) {
                uint16_t w;
                ASSERT_TRUE(h.board->data_read(w));
                ASSERT_TRUE(h.board->acknowledge());
                replies.push_back({c, w});
            }
        }
    };
    run(fast, false, replies_fast);
    run(slow, true, replies_slow);
    EXPECT_EQ(replies_fast, replies_slow);
    ASSERT_EQ(replies_fast.size(), 4u);
    EXPECT_GT(fast.board->stats().prefix + fast.board->stats().self_jump_fold, 10000u);
    EXPECT_EQ(slow.board->stats().self_jump_fold, 0u);
    Adsp2104::Snapshot sa{}, sb{};
    fast.board->dsp().save(sa);
    slow.board->dsp().save(sb);
    EXPECT_EQ(std::memcmp(sa.bytes, sb.bytes, sizeof sa.bytes), 0);
    EXPECT_EQ(fast.board->cycles(), slow.board->cycles());
    EXPECT_EQ(fast.board->debt(), slow.board->debt());
    ASSERT_EQ(fast.blocks.size(), slow.blocks.size());
    for (size_t i = 0; i < fast.blocks.size(); ++i) {
        EXPECT_EQ(fast.blocks[i].samples, slow.blocks[i].samples);
        EXPECT_EQ(fast.blocks[i].at_cycle, slow.blocks[i].at_cycle);
    }
}

TEST(Qsn2ProgramTest, TraceSeesEveryInstructionAtItsBoardTime) {
    Host h;
    std::vector<uint64_t> times;
    // The callback runs before the instruction's cycles are added, so the first time is 0. With a
    // trace set, the board may not run instructions in blocks, as those inside a block would share
    // one board time; the prefix count of 0 confirms this.
    h.board->dsp().trace = [&](const Adsp2104&, unsigned) { times.push_back(h.board->cycles()); };
    ASSERT_TRUE(h.run_cycles(100));
    ASSERT_GE(times.size(), 30u);
    for (size_t i = 1; i < times.size(); ++i) ASSERT_GT(times[i], times[i - 1]);
    EXPECT_EQ(times[0], 0u);
    EXPECT_EQ(h.board->stats().prefix, 0u);
}

TEST(Qsn2ProgramTest, InterpreterAndBoardAgreeOverABootedRun) {
    Host a;
    a.board->dsp().set_translation(false);
    Host b;   // pre-decoded handlers for every word of the program
    b.board->dsp().set_handler_table(dsp_test::handler_table());
    // A word without an entry in the table would not be run by a pre-decoded handler, and the
    // comparison would cover less than it seems to.
    for (uint32_t w : sound_program()) ASSERT_NE(Adsp2104::fixed_lookup(w, dsp_test::handler_table()), nullptr);
    // Long enough for two half-buffers, 65536 cycles, so back() below has a block to return.
    ASSERT_TRUE(a.run_cycles(70001));
    ASSERT_TRUE(b.run_cycles(70001));
    Adsp2104::Snapshot sa{}, sb{};
    a.board->dsp().save(sa);
    b.board->dsp().save(sb);
    EXPECT_EQ(std::memcmp(sa.bytes, sb.bytes, sizeof sa.bytes), 0);
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    EXPECT_EQ(a.blocks.back().samples, b.blocks.back().samples);
}

}  // namespace
}  // namespace qel
