// ADSP-2104 pre-decoded handlers: instruction classes, the table lookup, and
// agreement of generated handlers with the interpreter after every instruction.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "runtime/sound/dsp/adsp2104.h"
#include "runtime/sound/dsp/adsp2104_semantics.h"
#include "tests/sound/dsp_asm.h"

namespace qel::dsp_test {
// Checks how instruction words are classified, how handlers are found by word, and whether a core
// running handlers behaves exactly like one that interprets. Handler tables come from
// handler_table() or from one-entry arrays built on fixed_op<N>, and reach a core through
// set_handler_table. The agreement tests give two cores the same program, data and interrupts,
// then compare return values, snapshots, memories and bus activity after each execute call. The
// remaining tests compare error messages and check that a decoded entry follows both the word in
// program memory and the translation switch.
std::span<const Adsp2104::FixedEntry> handler_table();
}

namespace qel {
namespace {

using namespace dspasm;
using C = Adsp2104::OpClass;

// One word placed at one program address, with the expected decode. The address is part of the
// input because a jump's class depends on it.
struct ClassCase {
    const char* name;
    uint32_t word;
    unsigned address;
    C op_class;
    // Stays 0 unless the word carries a direct data address. That field sits above the low four
    // bits: 0x90482A shifted right by 4 and cut to 14 bits gives 0x0482.
    uint16_t data_address;
};

class DecodeTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(DecodeTest, Class) {
    const ClassCase& c = GetParam();
    Adsp2104::Decoded e;
    Adsp2104::decode_entry(e, c.address, c.word);
    EXPECT_EQ(e.word, c.word);
    EXPECT_EQ(e.op_class, c.op_class);
    EXPECT_EQ(e.address, c.data_address);
    EXPECT_EQ(e.handler, Adsp2104::fixed_lookup(c.word));   // the build's own table (empty by default)
}

// Each row's name becomes the test's name, so it must be unique and hold only letters, digits and
// underscores. Some rows pin which rule wins. An invalid register makes a direct read opaque but
// keeps its address 0x0500, while a group 3 destination makes it control with address 0. A jump to
// 0x123 is opaque at 0x123 and quiet at 0x124, yet a call to its own address stays quiet.
INSTANTIATE_TEST_SUITE_P(
    Groups, DecodeTest,
    ::testing::Values(
        ClassCase{"unmapped_word", 0xFFFFFFFF, 0, C::opaque, 0},
        ClassCase{"nop", nop(), 0, C::quiet, 0},
        ClassCase{"io_space", 0x010000, 0, C::opaque, 0},
        ClassCase{"idle", idle(), 0, C::opaque, 0},
        ClassCase{"flag_out", flag_out(0x30), 0, C::quiet, 0},
        ClassCase{"stack_control", stack(0x10), 0, C::control, 0},
        ClassCase{"rts", rts(), 0, C::control, 0},
        ClassCase{"mode", mode({{AR_SAT, true}}), 0, C::control, 0},
        ClassCase{"move_from_group3", move(0, AX0, 3, ASTAT), 0, C::control, 0},
        ClassCase{"move_to_group3", move(3, MSTAT, 0, AX0), 0, C::control, 0},
        ClassCase{"move_to_bad_group1", move(1, 13, 0, AX0), 0, C::opaque, 0},
        ClassCase{"move_plain", move(1, 2, 0, AX0), 0, C::quiet, 0},
        ClassCase{"shift_pm_read", shift_pm(false, 0, 0, AX0, 4, 4), 0, C::quiet, 0},
        ClassCase{"shift_pm_write", shift_pm(true, 0, 0, AX0, 4, 4), 0, C::program_write, 0},
        ClassCase{"shift_dm1_read", shift_dm(false, 0, 0, AX0, 0, 0), 0, C::dag1_read, 0},
        ClassCase{"shift_dm1_write", shift_dm(true, 0, 0, AX0, 0, 0), 0, C::dag1_write, 0},
        ClassCase{"shift_dm2_read", shift_dm(false, 0, 0, AX0, 4, 4), 0, C::dag2_read, 0},
        ClassCase{"shift_dm2_write", shift_dm(true, 0, 0, AX0, 4, 4), 0, C::dag2_write, 0},
        ClassCase{"jump_to_itself", jump(0x123, EQ), 0x123, C::opaque, 0},
        ClassCase{"jump_elsewhere", jump(0x123, EQ), 0x124, C::quiet, 0},
        ClassCase{"call", call(0x10), 0x10, C::quiet, 0},
        ClassCase{"alu", alu(X_PLUS_Y, 0, 0), 0, C::quiet, 0},
        ClassCase{"load_group1_bad", ldr(1, 12, 1), 0, C::opaque, 0},
        ClassCase{"load_group2_ok", ldr(2, 11, 1), 0, C::quiet, 0},
        ClassCase{"load_group3", ldr(3, IMASK, 1), 0, C::control, 0},
        ClassCase{"load_data", ld(AX0, 1), 0, C::quiet, 0},
        ClassCase{"pm_read_with_alu", pm_dag(false, AX0, 4, 4), 0, C::quiet, 0},
        ClassCase{"pm_write_with_alu", pm_dag(true, AX0, 4, 4), 0, C::program_write, 0},
        ClassCase{"dm1_read", 0x600055, 0, C::dag1_read, 0},
        ClassCase{"dm1_write", dm_dag(true, AX0, 0, 0), 0, C::dag1_write, 0},
        ClassCase{"dm2_read", dm_dag(false, AX0, 4, 4), 0, C::dag2_read, 0},
        ClassCase{"dm2_write", dm_dag(true, AX0, 4, 4), 0, C::dag2_write, 0},
        ClassCase{"direct_read_i0", dm_read(1, 0, 0x0500), 0, C::direct_read, 0x0500},
        ClassCase{"direct_read_bad_group1", dm_read(1, 12, 0x0500), 0, C::opaque, 0x0500},
        ClassCase{"direct_read_group3", dm_read(3, IMASK, 0x0500), 0, C::control, 0},
        ClassCase{"direct_write", 0x90482A, 0, C::direct_write, 0x0482},
        ClassCase{"immediate_store_dag1", dm_imm(5, 0, 0), 0, C::dag1_write, 0},
        ClassCase{"immediate_store_dag2", dm_imm(5, 4, 4), 0, C::dag2_write, 0},
        ClassCase{"dual_read", dual_read(0, 0, 0, 0, 0, 0, 0), 0, C::dag1_read, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LookupTest, SortedTableSearch) {
    auto table = dsp_test::handler_table();
    // Fatal, because with an empty table the loops below would check nothing and table.back()
    // would be undefined.
    ASSERT_GT(table.size(), 400u);
    // Strictly ascending order also rules out duplicate words, so each word has one handler.
    for (size_t i = 1; i < table.size(); ++i) ASSERT_LT(table[i - 1].word, table[i].word);
    for (const auto& e : table) EXPECT_EQ(Adsp2104::fixed_lookup(e.word, table), e.handler);
    EXPECT_EQ(Adsp2104::fixed_lookup(0xFFFFFF, table), nullptr);   // past the last entry
    EXPECT_EQ(Adsp2104::fixed_lookup(table.back().word + 1, table), nullptr);
    // An empty table must give null even for the lowest possible word.
    EXPECT_EQ(Adsp2104::fixed_lookup(0x000000, {}), nullptr);
    // The build's own table: empty by default, sorted when generated.
    const auto own = Adsp2104::fixed_table();
    // Starting at 1 lets an empty table pass without computing size() - 1, which would wrap
    // around.
    for (size_t i = 1; i < own.size(); ++i) ASSERT_LT(own[i - 1].word, own[i].word);
    for (const auto& e : own) EXPECT_EQ(Adsp2104::fixed_lookup(e.word), e.handler);
}

// Two cores over identical buses: one interprets, one runs handlers.
struct Pair {
    // The buses are declared before the cores because members are constructed in declaration order
    // and each core is built on its bus.
    FlatBus bus_i, bus_h;
    Adsp2104 interp{bus_i}, fixed{bus_h};
    // Both cores get the same words, but only one is given the table. A word missing from the
    // table is interpreted there too, so a comparison says something about a handler only when its
    // word is listed.
    explicit Pair(std::span<const Adsp2104::FixedEntry> table) {
        interp.set_translation(false);
        fixed.set_translation(true);
        fixed.set_handler_table(table);
    }
    void load(const std::vector<uint32_t>& words, unsigned at = 0) {
        bus_i.load(words, at);
        bus_h.load(words, at);
    }
    // The snapshots start zeroed, so bytes that save might leave unwritten still compare equal.
    // The buses are compared as well, since timer calls and transmits are counted there. A failing
    // ASSERT returns from this helper only, so a caller that loops has to check HasFatalFailure
    // itself.
    void expect_same(const std::string& where) {
        Adsp2104::Snapshot a{}, b{};
        interp.save(a);
        fixed.save(b);
        ASSERT_EQ(std::memcmp(a.bytes, b.bytes, sizeof a.bytes), 0) << where << " pc " << interp.ppc();
        ASSERT_EQ(bus_i.dm, bus_h.dm) << where;
        ASSERT_EQ(bus_i.pm, bus_h.pm) << where;
        ASSERT_EQ(bus_i.timer_calls, bus_h.timer_calls) << where;
        ASSERT_EQ(bus_i.transmits, bus_h.transmits) << where;
    }
};

TEST(AgreementTest, GeneratedProgramsMatchTheInterpreterAfterEveryInstruction) {
    auto table = dsp_test::handler_table();
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        Pair p(table);
        std::vector<uint32_t> prog(60);
        // Drawing the words from the table guarantees that each generated instruction has a
        // handler. The jump at address 60 then closes the program into a loop.
        for (auto& w : prog) w = table[rng() % table.size()].word;
        p.load(prog);
        p.load({jump(0)}, 60);
        for (unsigned k = 0; k < 0x4000; ++k) {
            uint16_t v = (uint16_t)rng();
            p.bus_i.dm[k] = p.bus_h.dm[k] = v;
        }
        for (unsigned step = 0; step < 4000; ++step) {
            // The line and level are drawn once and given to both cores. Separate draws would make
            // them diverge for reasons unrelated to the handlers.
            if (step % 97 == 0) {
                unsigned line = rng() % 6;
                bool level = rng() & 1;
                p.interp.set_irq(line, level);
                p.fixed.set_irq(line, level);
            }
            // Budgets of 1 to 3 make calls end at varying points, so stopping in the middle of a
            // sequence is compared too.
            unsigned budget = 1 + rng() % 3;
            unsigned ri = p.interp.execute(budget);
            unsigned rh = p.fixed.execute(budget);
            ASSERT_EQ(ri, rh) << "seed " << seed << " step " << step;
            p.expect_same("seed " + std::to_string(seed) + " step " + std::to_string(step));
            // Leaves at the first mismatch; cores that have diverged would otherwise fail at each
            // later step.
            if (HasFatalFailure()) return;
        }
    }
}

// N is a template parameter because fixed_op<N> is instantiated per word, which also gives each
// word its own static table.
template <uint32_t N>
void expect_handler_matches(const std::vector<uint32_t>& prologue) {
    static const Adsp2104::FixedEntry entry[] = {{N, &Adsp2104::fixed_op<N>}};
    // These values set no flag, AZ, AN, and AN with AV, so a conditional word such as 0x180000 is
    // tested both taken and not taken.
    for (unsigned astat : {0x00u, 0x01u, 0x02u, 0x06u}) {
        Pair p(entry);
        std::vector<uint32_t> prog = prologue;
        prog.push_back(ldr(3, ASTAT, astat));
        prog.push_back(N);
        p.load(prog);
        // 0x90482A stores to 0x0482, so the preset 0x1357 exposes a missing store. 0x600055 reads
        // through I1, which the prologue points at 0x0011.
        p.bus_i.dm[0x0482] = p.bus_h.dm[0x0482] = 0x1357;
        p.bus_i.dm[0x0011] = p.bus_h.dm[0x0011] = 0x2468;
        // The budget equals the number of words, one cycle each: five prologue words, the ASTAT
        // load and N make 7, so N is the last to run.
        unsigned ri = p.interp.execute((unsigned)prog.size());
        unsigned rh = p.fixed.execute((unsigned)prog.size());
        EXPECT_EQ(ri, rh);
        p.expect_same("word " + std::to_string(N));
    }
}

TEST(AgreementTest, RepresentativeHandlers) {
    std::vector<uint32_t> prologue = {ld(AY0, 0x8001), ld(AR, 0x0042), ldr(1, 1 /*I1*/, 0x11), ldr(1, 5 /*M1*/, 1),
                                      ldr(1, 9 /*L1*/, 0)};
    expect_handler_matches<0x000000>(prologue);
    expect_handler_matches<0x180000>(prologue);
    expect_handler_matches<0x220004>(prologue);
    expect_handler_matches<0x400000>(prologue);
    expect_handler_matches<0x600055>(prologue);
    expect_handler_matches<0x90482A>(prologue);
}

TEST(AgreementTest, JumpToSelfHandlerEndsTheCall) {
    static const Adsp2104::FixedEntry entry[] = {{0x180000, &Adsp2104::fixed_op<0x180000>}};
    FlatBus bus;
    Adsp2104 core(bus);
    core.set_handler_table(entry);
    bus.pm[0] = 0x180000;
    core.execute(1);   // ASTAT 0: EQ fails
    core.set_pc(0);
    // Loads ASTAT with 1, so the EQ condition that failed on the first pass holds on the next and
    // the jump to address 0 is taken.
    bus.pm[1] = ldr(3, ASTAT, 1);
    core.set_pc(1);
    core.execute(1);
    bus.pm[2] = jump(0);
    core.set_pc(0);
    EXPECT_EQ(core.execute(10), 11u);
    EXPECT_EQ(core.pc(), 0u);
}

// Returns the message thrown by word N, or an empty string if nothing is thrown. N sits at address
// 1 behind a NOP, which runs outside the try block so that only N's own failure is caught.
template <uint32_t N>
std::string handler_failure() {
    static const Adsp2104::FixedEntry entry[] = {{N, &Adsp2104::fixed_op<N>}};
    FlatBus bus;
    Adsp2104 core(bus);
    core.set_handler_table(entry);
    bus.pm[0] = nop();
    bus.pm[1] = N;
    core.execute(1);
    try {
        core.execute(1);
    } catch (const std::runtime_error& e) {
        // When the exception arrives, the position is already past the failing word, but only the
        // NOP's cycle has been counted.
        EXPECT_EQ(core.pc(), 2u);
        EXPECT_EQ(core.cycle_count(), 1u);
        return e.what();
    }
    return "";
}

// Takes the word at run time, as no handler is instantiated. It must sit at address 1 as in
// handler_failure, because the message contains the address.
std::string interpreter_failure(uint32_t word) {
    FlatBus bus;
    Adsp2104 core(bus);
    core.set_translation(false);
    bus.pm[0] = nop();
    bus.pm[1] = word;
    core.execute(1);
    try {
        core.execute(1);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(AgreementTest, HandlersFailLikeTheInterpreter) {
    EXPECT_EQ(handler_failure<ldr(3, SSTAT, 1)>(), interpreter_failure(ldr(3, SSTAT, 1)));
    EXPECT_EQ(handler_failure<ldr(1, 12, 0x2AB)>(), interpreter_failure(ldr(1, 12, 0x2AB)));
    EXPECT_EQ(handler_failure<move(0, AX0, 3, 11)>(), interpreter_failure(move(0, AX0, 3, 11)));
    // The comparisons above would also hold if neither side threw; this one pins the exact text,
    // where 0001 is the failing word's address.
    EXPECT_EQ(handler_failure<ldr(3, SSTAT, 1)>(), "ADSP 0001: Writing to an invalid register!\n");
}

TEST(CacheTest, ChangedWordRefillsTheEntry) {
    static const Adsp2104::FixedEntry entry[] = {{ld(AX0, 1), &Adsp2104::fixed_op<ld(AX0, 1)>}};
    FlatBus bus;
    Adsp2104 core(bus);
    core.set_handler_table(entry);
    bus.pm[0] = ld(AX0, 1);
    core.execute(1);
    EXPECT_EQ(core.reg(Adsp2104::AX0), 1);
    // The change goes straight into the bus's memory, so a stale decoded entry would load 1 again
    // instead of 2.
    bus.pm[0] = ld(AX0, 2);   // not in the table: interpreted
    core.set_pc(0);
    core.execute(1);
    EXPECT_EQ(core.reg(Adsp2104::AX0), 2);
    // Going back to the first word checks that the entry is refilled a second time and finds its
    // handler again.
    bus.pm[0] = ld(AX0, 1);
    core.set_pc(0);
    core.execute(1);
    EXPECT_EQ(core.reg(Adsp2104::AX0), 1);
}

// Leaves 0x7777 in AX0, a value the real ld(AX0, 1) cannot produce, so the register shows whether
// the handler or the interpreter ran.
void marker_handler(Adsp2104& core) {
    core.set_pc(core.pc() + 1);
    core.set_reg(Adsp2104::AX0, 0x7777);
    core.eat_cycles(1);   // ends the call like a charged cycle would
}

TEST(CacheTest, DispatchRunsTheTableHandlerOnlyWithTranslationOn) {
    static const Adsp2104::FixedEntry entry[] = {{ld(AX0, 1), &marker_handler}};
    FlatBus bus;
    bus.pm[0] = ld(AX0, 1);
    Adsp2104 core(bus);
    core.set_translation(true);
    core.set_handler_table(entry);
    core.execute(1);
    EXPECT_EQ(core.reg(Adsp2104::AX0), 0x7777);
    // The table stays set and the word was already run through its handler, so the switch alone
    // must bring back the interpreted result, 1.
    core.set_translation(false);
    core.set_pc(0);
    core.execute(1);
    EXPECT_EQ(core.reg(Adsp2104::AX0), 1);
}

// The value asks for the interpreter, so the result is inverted: "1" and "off" both turn
// translation off. A null pointer is accepted, and "0yes" shows that a leading 0 is enough to keep
// translation on.
TEST(CacheTest, InterpreterSwitchValues) {
    EXPECT_TRUE(Adsp2104::translation_for(nullptr));
    EXPECT_TRUE(Adsp2104::translation_for(""));
    EXPECT_TRUE(Adsp2104::translation_for("0"));
    EXPECT_TRUE(Adsp2104::translation_for("0yes"));
    EXPECT_FALSE(Adsp2104::translation_for("1"));
    EXPECT_FALSE(Adsp2104::translation_for("off"));
}

// Setting both states in turn means that neither check can pass merely because of the core's
// initial setting.
TEST(CacheTest, TranslationSwitch) {
    FlatBus bus;
    Adsp2104 core(bus);
    core.set_translation(false);
    EXPECT_FALSE(core.translation());
    core.set_translation(true);
    EXPECT_TRUE(core.translation());
}

}  // namespace
}  // namespace qel
