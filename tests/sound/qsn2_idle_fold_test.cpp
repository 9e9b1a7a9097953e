// Idle folding of the sound DSP: the polling-loop and self-jump tests and
// folds against single steps, the quiet-prefix rules, and the board's folds
// against one-cycle advances at many budgets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/sound/dsp_rig.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel {
namespace {

using namespace dspasm;
using dsp_rig::Rig;

// The loop's closing jump targets this address, so the words from polling_loop have to be loaded
// here.
constexpr unsigned kLoop = 0x20;
// Seven words, costing seven cycles a pass while the call is not taken. The mark and closing
// condition must match the values later given to the fold, which takes them as arguments.
std::vector<uint32_t> polling_loop(uint32_t mark, uint32_t cond) {
    return {0x80B5DA, 0x227A0F, call(0x40, NE), ld(AY0, mark), 0x0D02A3, 0x26E20F, jump(kLoop, cond)};
}

void same_snapshot(const Adsp2104& a, const Adsp2104& b, const std::string& where) {
    // Both buffers start zeroed, so bytes that save does not write compare equal.
    Adsp2104::Snapshot sa{}, sb{};
    a.save(sa);
    b.save(sb);
    for (size_t k = 0; k < sizeof sa.bytes; ++k) ASSERT_EQ(sa.bytes[k], sb.bytes[k]) << where << " byte " << k;
}

// A rig sitting at the polling loop, prepared by setup words run first.
struct PollRig {
    Rig r{0, {}};
    // Runs the setup from 0x100, one step per word, and sets I7 and the program counter
    // afterwards, so the rig ends at kLoop whatever the setup did. A DO in the setup leaves its
    // loop end active, which is how the loop-end cases arise.
    PollRig(uint32_t mark, uint32_t cond, uint32_t i7, const std::vector<uint32_t>& setup) {
        r.load(polling_loop(mark, cond), kLoop);
        r.load(setup, 0x100);
        r.dsp.set_pc(0x100);
        for (size_t k = 0; k < setup.size(); ++k) r.dsp.execute(1);
        r.dsp.set_ireg(7, i7);
        r.dsp.set_pc(kLoop);
    }
};

TEST(PollingFold, TestTable) {
    struct Case {
        const char* name;
        uint32_t mark, cond, i7;
        std::vector<uint32_t> setup;
        bool expect;
        // Makes the conditions that the setup instructions do not: a raised interrupt line or a
        // trace callback.
        std::function<void(Rig&)> prepare = nullptr;
    };
    // LT keeps the loop going while I7 is below the mark, GE from the mark upward. With overflow
    // set and AV_LATCH on, the sign test is inverted, so 0x100 against 0x200 fails LT and passes
    // GE. A loop end at kLoop + 3 falls among the seven words, one at kLoop + 7 just past them. LE
    // is refused although 0x100 is also less than or equal to 0x200.
    const Case cases[] = {
        {"lt_below_mark", 0x200, LT, 0x100, {}, true},
        {"lt_at_mark_ends_the_loop", 0x200, LT, 0x200, {}, false},
        {"ge_below_mark_ends_the_loop", 0x200, GE, 0x100, {}, false},
        {"ge_at_mark", 0x200, GE, 0x200, {}, true},
        {"mark_beyond_14_bits", 0x4000, LT, 0x100, {}, false},
        {"other_condition", 0x200, LE, 0x100, {}, false},
        {"av_latch_inverts_lt", 0x200, LT, 0x100, {mode({{AV_LATCH, true}}), ldr(3, ASTAT, 0x04)}, false},
        {"av_latch_inverts_ge", 0x200, GE, 0x100, {mode({{AV_LATCH, true}}), ldr(3, ASTAT, 0x04)}, true},
        {"av_without_latch_counts_nothing", 0x200, LT, 0x100, {ldr(3, ASTAT, 0x04)}, true},
        {"loop_end_inside", 0x200, LT, 0x100, {do_until(kLoop + 3, NOT_CE)}, false},
        {"loop_end_after_it", 0x200, LT, 0x100, {do_until(kLoop + 7, NOT_CE)}, true},
        {"eligible_interrupt", 0x200, LT, 0x100, {ldr(3, IMASK, 0x20)}, false,
         [](Rig& r) { r.dsp.set_irq(2, true); }},
        {"trace_set", 0x200, LT, 0x100, {}, false,
         [](Rig& r) { r.dsp.trace = [](const Adsp2104&, unsigned) {}; }},
    };
    for (const Case& c : cases) {
        PollRig p(c.mark, c.cond, c.i7, c.setup);
        if (c.prepare) c.prepare(p.r);
        EXPECT_EQ(p.r.dsp.can_repeat_polling_loop(c.mark, c.cond), c.expect) << c.name;
        const uint64_t cycles = p.r.dsp.cycle_count();
        EXPECT_EQ(p.r.dsp.repeat_polling_loop(c.mark, c.cond, 3), c.expect) << c.name;
        // Three passes of seven cycles make 21; a refused fold must leave the count alone.
        EXPECT_EQ(p.r.dsp.cycle_count() - cycles, c.expect ? 21u : 0u) << c.name;
    }
    PollRig p(0x200, LT, 0x100, {});
    EXPECT_FALSE(p.r.dsp.repeat_polling_loop(0x200, LT, 0));   // no iterations: nothing changes
    // A fold that runs leaves ppc at kLoop + 6, so 0 shows that this one wrote nothing there.
    EXPECT_EQ(p.r.dsp.ppc(), 0u);
}

// n folded iterations leave the core exactly as 7n single steps do.
TEST(PollingFold, IterationsMatchSingleSteps) {
    struct State {
        const char* name;
        uint32_t cond, i7;
        std::vector<uint32_t> setup;
    };
    // Each state keeps the loop going against mark 0x200. 0x01FF is the largest value LT accepts
    // without overflow and 0x0200 the smallest for GE, while 0x0456 loops under LT because latched
    // overflow inverts the test.
    const State states[] = {
        {"plain", LT, 0x0123, {}},
        {"flags_above_the_alu_kept", LT, 0x0000, {ldr(3, ASTAT, 0xF9)}},
        {"av_latched", LT, 0x0456, {mode({{AV_LATCH, true}}), ldr(3, ASTAT, 0x0C)}},
        {"equal_under_ge", GE, 0x0200, {}},
        {"secondary_bank", LT, 0x01FF, {mode({{SEC_REG, true}})}},
    };
    for (const State& s : states) {
        for (uint64_t n : {1u, 2u, 5u, 13u}) {
            const std::string where = std::string(s.name) + " n " + std::to_string(n);
            PollRig folded(0x200, s.cond, s.i7, s.setup), stepped(0x200, s.cond, s.i7, s.setup);
            ASSERT_TRUE(folded.r.dsp.repeat_polling_loop(0x200, s.cond, n)) << where;
            for (uint64_t k = 0; k < 7 * n; ++k) ASSERT_EQ(stepped.r.dsp.execute(1), 1u) << where;
            same_snapshot(folded.r.dsp, stepped.r.dsp, where);
            // The snapshots show just that the two cores agree; these checks pin the values, so a
            // mistake common to both would still be caught.
            EXPECT_EQ(folded.r.dsp.reg(Adsp2104::AR), s.i7) << where;
            EXPECT_EQ(folded.r.dsp.pc(), kLoop) << where;
            EXPECT_EQ(folded.r.dsp.ppc(), kLoop + 6) << where;
        }
    }
}

TEST(SelfJumpFold, TestTableAndExecutionsMatchSingleSteps) {
    struct Case {
        const char* name;
        uint32_t word;   // at 0x30
        std::vector<uint32_t> setup;
        bool expect;
    };
    // A jump qualifies when it targets its own address, its condition holds, and neither a loop
    // end nor an eligible interrupt can break in. NOT_CE is refused even with 50 in the counter,
    // because testing it counts the counter down and so each execution changes state.
    const Case cases[] = {
        {"always", jump(0x30), {}, true},
        {"eq_holds", jump(0x30, EQ), {ldr(3, ASTAT, 0x01)}, true},
        {"eq_fails", jump(0x30, EQ), {ldr(3, ASTAT, 0x00)}, false},
        {"not_ce", jump(0x30, NOT_CE), {ldr(3, CNTR, 50)}, false},
        {"elsewhere", jump(0x31), {}, false},
        {"not_a_jump", call(0x30), {}, false},
        {"at_the_loop_end", jump(0x30), {do_until(0x30, NOT_CE)}, false},
        {"eligible_interrupt", jump(0x30), {ldr(3, ICNTL, 0x04), ldr(3, IMASK, 0x01)}, false},
    };
    for (const Case& c : cases) {
        Rig folded(0, {}), stepped(0, {});
        for (Rig* r : {&folded, &stepped}) {
            r->pm[0x30] = c.word;
            r->load(c.setup, 0x100);
            r->dsp.set_pc(0x100);
            for (size_t k = 0; k < c.setup.size(); ++k) r->dsp.execute(1);
            // Raised after the setup, so ICNTL and IMASK are already in place when the line
            // changes.
            if (std::string(c.name) == "eligible_interrupt") r->dsp.set_irq(5, true);
            r->dsp.set_pc(0x30);
        }
        EXPECT_EQ(folded.dsp.can_repeat_self_jump(c.word), c.expect) << c.name;
        if (!c.expect) continue;
        const uint64_t n = 9;
        ASSERT_TRUE(folded.dsp.repeat_self_jump(c.word, n)) << c.name;
        // A self-jump returns two cycles even for a budget of one, so the nine executions come to
        // 18 cycles.
        for (uint64_t k = 0; k < n; ++k) ASSERT_EQ(stepped.dsp.execute(1), 2u) << c.name;
        same_snapshot(folded.dsp, stepped.dsp, c.name);
    }
}

TEST(QuietPrefix, LimitAndQuietWords) {
    Rig r(0, {});
    r.dsp.set_pc(0x100);
    EXPECT_EQ(r.dsp.quiet_prefix_limit(32), 32u);
    r.dsp.set_pc(0x3FF0);
    // Addresses 0x3FF0 to 0x3FFF are left, which is 16 words.
    EXPECT_EQ(r.dsp.quiet_prefix_limit(32), 16u);   // the top of program memory
    r.pm[0x200] = do_until(0x208, NOT_CE);
    r.dsp.set_pc(0x200);
    r.dsp.execute(1);
    // The DO has moved the program counter to 0x201, so 0x201 to 0x207 remain before the end at
    // 0x208.
    EXPECT_EQ(r.dsp.quiet_prefix_limit(32), 7u);    // never onto the loop end
    r.dsp.set_pc(0x208);
    EXPECT_EQ(r.dsp.quiet_prefix_limit(32), 0u);
    r.dsp.set_pc(0x300);                            // the loop end lies behind
    EXPECT_EQ(r.dsp.quiet_prefix_limit(5), 5u);
    r.dsp.trace = [](const Adsp2104&, unsigned) {};
    EXPECT_EQ(r.dsp.quiet_prefix_limit(5), 0u);

    struct Word {
        uint32_t word;
        bool quiet;
    };
    // Computation, shifts and transfers among groups 0 to 2 are quiet for the register numbers up
    // to 11 tried here. Group 3, register 12, memory accesses and program flow are not. NOT_CE
    // spoils an otherwise quiet operation, since testing it changes the counter.
    const Word words[] = {
        {nop(), true}, {sat_mr(), true}, {divs(0, 0), true}, {divq(1), true}, {modify(2, 1), true},
        {shift_imm(LSH_LO, 0, 3), true}, {shift_move(LSH_LO, 0, AX0, AR), true},
        {shift(LSH_LO, 0, EQ), true}, {shift(LSH_LO, 0, NOT_CE), false},
        {alu(X_PLUS_Y, XAX0, YAY0), true}, {alu(X_PLUS_Y, XAX0, YAY0, NOT_CE), false},
        {alu_move(amf_alu(X_PLUS_Y, XAX0, YAY0), AX1, AR), true},
        {ldr(1, 3, 0x100), true}, {ldr(2, 11, 4), true}, {ldr(1, 12, 0), false}, {ldr(3, ASTAT, 0), false},
        {ld(AX0, 0xFFFF), true},
        {move(0, AX0, 1, 11), true}, {move(1, 0, 2, 12), false}, {move(2, 12, 0, AX0), false},
        {move(3, ASTAT, 0, AX0), false}, {move(0, AX0, 3, ASTAT), false},
        {flag_out(0x30), false}, {jump(0x10), false}, {dm_read(0, AX0, 0x100), false},
        {dm_dag(false, AX0, 0, 0), false}, {pm_dag(false, AY0, 4, 4), false}, {idle(), false},
        {stack(0x10), false}, {0x01000000, false}, {0xFFFFFFFF, false},
    };
    for (const Word& w : words) EXPECT_EQ(Adsp2104::is_quiet_register_opcode(w.word), w.quiet) << std::hex << w.word;
}

// ---- The board ----------------------------------------------------------

using qsn_test::Host;
using qsn_test::place;
using qsn_test::synthetic_rom;

void same_board(Host& a, Host& b, const std::string& where, bool memory) {
    ASSERT_EQ(a.board->cycles(), b.board->cycles()) << where;
    // A two-cycle self-jump can overrun a one-cycle advance, so the debt is compared along with
    // the cycle count.
    ASSERT_EQ(a.board->debt(), b.board->debt()) << where;
    ASSERT_EQ(a.board->stats().poll_reads, b.board->stats().poll_reads) << where;
    same_snapshot(a.board->dsp(), b.board->dsp(), where);
    // The walk covers 65,536 words, so the caller asks for it just at the end of a run.
    for (uint32_t i = 0; memory && i < 0x10000; ++i) ASSERT_EQ(a.board->sram_word(i), b.board->sram_word(i)) << where << " " << i;
    ASSERT_EQ(a.blocks.size(), b.blocks.size()) << where;
}

// The same program advanced by folds and by one cycle per call (which steps
// every instruction) matches after every call, for many budgets.
TEST(BoardFolds, FoldsMatchOneCycleAdvancesAtManyBudgets) {
    struct Program {
        const char* name;
        std::vector<uint32_t> words;
        const char* folds;   // the statistic that must have grown
    };
    // Switches board RAM on, then sets I7 to 0x100, below the mark of 0x200, so LT keeps the loop
    // going. The routine at 0x40 is the target of the loop's call.
    const std::vector<uint32_t> poll = place(
        {{0x00, {ld(AX0, 0x0800), dm_write(0, AX0, 0x0480), ldr(2, 3, 0x100), jump(kLoop)}},
         {kLoop, polling_loop(0x200, LT)},
         {0x40, {ld(AX1, 0x55), rts()}}});
    // ASTAT starts with the zero flag set. The add at address 2 has to clear it, or the NE jump at
    // address 3 would fall through instead of spinning.
    const std::vector<uint32_t> spin = place({{0x00, {ldr(3, ASTAT, 1), ld(AX0, 3), alu(X_PLUS_Y, XAX0, YAY0), jump(3, NE)}}});
    const Program programs[] = {
        {"polling_loop", poll, "polling"},
        {"self_jump", spin, "self_jump"},
        {"sound_program", qsn_test::sound_program(), "self_jump"},
    };
    for (const Program& p : programs) {
        for (uint64_t budget : {2u, 3u, 7u, 8u, 9u, 13u, 50u, 333u, 1001u}) {
            const std::string where = std::string(p.name) + " budget " + std::to_string(budget);
            Host folded(synthetic_rom(p.words)), stepped(synthetic_rom(p.words));
            // An event inside the run that no fold may pass.
            for (Host* h : {&folded, &stepped}) h->board->schedule_at(Qsn2::irq1_clear, 1234, 0);
            for (uint64_t done = 0; done < 2500; done += budget) {
                ASSERT_TRUE(folded.run_cycles(budget)) << where;
                // One-cycle advances leave no room for a fold, which makes this board the
                // reference.
                for (uint64_t k = 0; k < budget; ++k) ASSERT_TRUE(stepped.run_cycles(1)) << where;
                same_board(folded, stepped, where + " at " + std::to_string(done + budget), done + budget >= 2500);
                // A failed ASSERT in same_board returns from that helper alone, so the test has to
                // stop itself here.
                if (HasFatalFailure()) return;
            }
            // The event at cycle 1234 lies inside the 2500-cycle run and must be dispatched once,
            // however the budgets divide the time around it.
            EXPECT_EQ(folded.board->stats().dispatches[Qsn2::irq1_clear], 1u) << where;
            const auto& s = folded.board->stats();
            // Growth is demanded from a budget of 9 upward; smaller budgets are checked for equal
            // results but may fold nothing.
            if (budget >= 9) {
                EXPECT_GT(std::string(p.folds) == "polling" ? s.polling_fold : s.self_jump_fold, 0u) << where;
            }
            EXPECT_EQ(stepped.board->stats().polling_fold + stepped.board->stats().self_jump_fold, 0u) << where;
        }
    }
}

// The advance loop runs quiet instructions as prefixes of at most 32 and
// every other instruction as a single step, even where none of them touches
// the board.
TEST(BoardFolds, QuietRunsArePrefixesOfAtMost32AndOtherWordsSingleSteps) {
    // 40 quiet adds fill addresses 0 to 39. Each jump at 40 to 49 goes to the next address, so
    // none is a self-jump that could be folded; the word at 50 is.
    std::vector<uint32_t> prog(40, alu(X_PLUS_Y, XAX0, YAY0));
    for (uint32_t k = 40; k < 50; ++k) prog.push_back(jump(k + 1));
    prog.push_back(jump(50));
    Host h(synthetic_rom(prog));
    ASSERT_EQ(h.board->dsp().pc(), 0u);
    const Qsn2::Stats before = h.board->stats();
    ASSERT_TRUE(h.run_cycles(33));
    EXPECT_EQ(h.board->stats().prefix - before.prefix, 32u) << "one prefix of 32, then one more instruction";
    EXPECT_EQ(h.board->stats().scalar - before.scalar, 1u);
    ASSERT_TRUE(h.run_cycles(7));
    // Of the 40 adds, 32 went as a prefix and one as a single step, so these seven bring the
    // prefix count to 39.
    EXPECT_EQ(h.board->stats().prefix - before.prefix, 39u);
    EXPECT_EQ(h.board->dsp().pc(), 40u);
    ASSERT_TRUE(h.run_cycles(10));
    EXPECT_EQ(h.board->stats().scalar - before.scalar, 11u) << "ten jumps, one step each";
    EXPECT_EQ(h.board->stats().prefix - before.prefix, 39u);
    EXPECT_EQ(h.board->dsp().pc(), 50u);
}

// Quiet time the board reports for a DSP at the start of its program: the
// quiet prefix there, as board ticks.
uint64_t ticks_for(uint64_t q) { return q / 4 * 25 + ((q % 4) * 25 + 24) / 4; }

// ticks_for counts 25 ticks to 4 cycles, and its added 24 gives the last whole tick before cycle q
// + 1 completes. A prefix of 0 gives 6 ticks, 5 gives 37 and 32 gives 206.
TEST(BoardFolds, QuietPrefixBoundsTheQuietTime) {
    const uint32_t device = dm_read(0, AX0, 0x3FE5);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        uint64_t prefix;
    };
    std::vector<uint32_t> long_run(40, alu(X_PLUS_Y, XAX0, YAY0));
    // The quiet time reaches further than the register-only words: reads and writes of internal
    // data RAM and reads of program memory are counted too. A device register, the word at 0x0B5D,
    // unmapped data, NOT_CE, a group 3 move or a branch ends it.
    const Case cases[] = {
        {"up_to_a_device_register", {nop(), nop(), ld(AX0, 1), nop(), nop(), device}, 5},
        {"capped_at_32", long_run, 32},
        {"polling_word_read", {nop(), nop(), nop(), dm_read(0, AX0, 0x0B5D)}, 3},
        {"polling_word_write", {nop(), dm_write(0, AX0, 0x0B5D)}, 1},
        {"not_ce", {nop(), nop(), alu(X_PLUS_Y, XAX0, YAY0, NOT_CE)}, 2},
        {"group3_move", {nop(), nop(), nop(), nop(), move(3, ASTAT, 0, AX0)}, 4},
        {"internal_data_ram", {nop(), dm_read(0, AX0, 0x3800), dm_write(1, 0, 0x39FF), nop(), device}, 4},
        {"unmapped_data", {nop(), dm_read(0, AX0, 0x0800)}, 1},
        {"program_memory_reads", {pm_dag(false, AY0, 4, 4), shift_pm(false, LSH_LO, 0, AX0, 4, 4), device}, 2},
        {"branch", {nop(), jump(0x10)}, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> prog = c.words;
        // Pads with the device read, so a prefix that runs past a case's own words stops there.
        // The 40 adds of long_run are more than the cap, so 32 is the limit that shows.
        prog.resize(64, device);
        Host h(synthetic_rom(prog));
        EXPECT_EQ(h.board->quiet_bus_ticks(), ticks_for(c.prefix)) << c.name;
    }
    // Never onto the loop end, and a program write is seen at once.
    std::vector<uint32_t> loop = {do_until(6, NOT_CE), nop(), nop(), nop(), nop(), nop(), nop(), device};
    loop.resize(64, device);
    Host h(synthetic_rom(loop));
    EXPECT_EQ(h.board->quiet_bus_ticks(), ticks_for(0));   // the DO itself is not quiet
    ASSERT_TRUE(h.run_cycles(1));
    // The DO at 0 has run, so addresses 1 to 5 count and the loop end at 6 does not.
    EXPECT_EQ(h.board->quiet_bus_ticks(), ticks_for(5)) << "the loop body up to its end";
    h.board->write_program(3, device);
    // The device read now at address 3 leaves addresses 1 and 2. No cycle has passed since the
    // last query, so a count kept from then would still say 5.
    EXPECT_EQ(h.board->quiet_bus_ticks(), ticks_for(2)) << "after a program write";
}

}  // namespace
}  // namespace qel
