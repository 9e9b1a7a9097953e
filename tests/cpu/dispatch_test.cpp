// The run slice and the dispatcher with a hand-written function table: option
// checks, stops, pc_bias, transfers, the HLE hook, and stepping limits.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "runtime/machine/machine.h"
#include "runtime/cpu/hooks/code_characters.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/stop.h"
#include "runtime/profile/profile_hooks.h"

namespace {

constexpr uint32_t kAddiu = 0x24420001;   // addiu v0, v0, 1
// The target field 0x400 shifted left by two gives 0x1000; the top four address bits come from the
// delay slot's own address. The same word therefore jumps to 0xA0001000 when it runs from the
// kseg1 alias.
constexpr uint32_t kJump = 0x08000400;    // j 0x80001000
constexpr uint32_t kNop = 0;

// A global, because loop_fn's signature is fixed by the function table and has no room for a test
// parameter. The fixture's constructor clears it again.
bool raise_in_delay_slot = false;

// A slow form of the loop at 0x80001000: addiu; j back; nop. Returns to the
// dispatcher after every iteration.
void loop_fn(uint8_t*, recomp_context* ctx) {
    // The case labels are the addresses the function was written for, so the bias is taken off the
    // pc here and added back to each address handed to the runtime. Entered at 0xA0001000 with
    // bias 0x20000000, the switch sees 0x80001000.
    const uint32_t b = ctx->pc_bias;
    switch (ctx->pc - b) {
        case 0x80001000:
            // The step comes before the instruction's effect, so a run that stops here leaves v0
            // untouched and can report this pc as the next instruction.
            qel_step_predecoded(ctx, 0x80001000 + b, kAddiu, 1);
            // ADDIU works on 32 bits and sign-extends the result into the 64-bit register:
            // 0x7FFFFFFF plus 1 is stored as 0xFFFFFFFF80000000.
            ctx->gpr[2] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx->gpr[2] + 1)));
            [[fallthrough]];
        case 0x80001004:
            qel_step_predecoded(ctx, 0x80001004 + b, kJump, 0x101);
            // Set before the delay slot's step, so the runtime can tell that the jump is still
            // pending, and cleared before the pc moves to the target. Interrupts and cycle limits
            // depend on this order: taken in between, they would lose the jump.
            ctx->in_delay_slot = 1;
            ctx->branch_pc = 0x80001004 + b;
            // Bit 8 of Cause is software interrupt 0. Raising it after the jump's step and before
            // the slot's step makes it pending at the one point where it must not be taken yet.
            if (raise_in_delay_slot) ctx->cp0[kCp0Cause] |= 0x100;
            qel_step_predecoded(ctx, 0x80001008 + b, kNop, 1);
            ctx->in_delay_slot = 0;
            ctx->pc = 0x80001000 + b;
            return;
        // Entered directly, the word in the delay slot is an ordinary instruction: no jump was
        // executed before it, so the pc runs on to 0x8000100C, the end of the function.
        case 0x80001008:
            qel_step_predecoded(ctx, 0x80001008 + b, kNop, 1);
            ctx->pc = 0x8000100C + b;
            return;
        default:
            qel_invalid_entry(ctx, 0x80001000 + b, 0x8000100C + b);
    }
}

// Returns with the pc and the counters as they were, which is what the no-progress check has to
// catch.
void idle_fn(uint8_t*, recomp_context*) {}

void transfer_fn(uint8_t*, recomp_context* ctx) { qel_transfer(ctx, 0xBFC00000); }

// The lookup tests compare this function's address; they do not call it.
void* block_code(uint8_t*, recomp_context*) { return nullptr; }

const qel_block_entry kBlocks[] = {{0x80001000, 0, &block_code}, {0x80002000, 0, &block_code}};
struct Register {
    // A constructor of a static object does the registration, so no test has to call it before
    // looking up a block.
    Register() { qel_register_blocks(kBlocks, 2); }
} register_blocks;

}  // namespace

extern "C" {
// Each row gives the start address, the size in bytes, the function and its name. Twelve bytes
// cover loop_fn's three instructions, so 0x8000100C is the first address outside it. The rows are
// in ascending address order, and the count below must match them.
const qel_function_entry qel_functions[] = {
    {0x80001000, 12, &loop_fn, "func_80001000"},
    {0x80002000, 4, &idle_fn, "func_80002000"},
    {0x80003000, 4, &transfer_fn, "func_80003000"},
};
const uint32_t qel_function_count = 3;
}

namespace qel {
namespace {

class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() : m(8 << 20) {
        const uint32_t code[] = {kAddiu, kJump, kNop};
        // The guest's RAM has to hold the same words that loop_fn passes to its steps; a differing
        // word ends the run as modified_instruction. Physical 0x1000 is what both 0x80001000 and
        // 0xA0001000 refer to.
        std::memcpy(m.ram.data() + 0x1000, code, sizeof code);
        m.program_loaded = true;
        raise_in_delay_slot = false;
    }
    RunResult run(uint32_t pc, RunOptions o) { return m.run(pc, o); }
    Machine m;
};

struct BadOptions {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each one edits a
    // fresh default RunOptions.
    void (*edit)(RunOptions&);
    const char* text;
};

TEST_F(DispatchTest, InvalidOptionsRunNothing) {
    const BadOptions cases[] = {
        {"budget0", [](RunOptions& o) { o.instruction_budget = 0; }, "instruction budget must be nonzero"},
        {"two_profiles", [](RunOptions& o) { o.diagnostic_clock = o.interpreter_costs = true; }, "select only one clock profile"},
        {"hotspots_alone", [](RunOptions& o) { o.drc_hotspots = true; },
         "DRC hotspots require the explicit interpreter-cost profile and cannot use diagnostic/external clocks"},
        {"hotspots_diag", [](RunOptions& o) { o.drc_hotspots = o.diagnostic_clock = true; },
         "DRC hotspots require the explicit interpreter-cost profile and cannot use diagnostic/external clocks"},
        {"registers_no_path", [](RunOptions& o) { o.trace_registers = true; }, "register tracing requires a trace path"},
        {"overflow", [](RunOptions& o) { o.instruction_budget = ~uint64_t{0}; },
         "execution budget would overflow the monotonic counters"},
    };
    for (const BadOptions& c : cases) {
        RunOptions o;
        c.edit(o);
        // Marker values show that a refused run leaves the context alone. The 7 also matters to
        // the overflow row: 7 plus a budget of 2^64 - 1 would wrap around to 6.
        m.ctx.instructions = 7;
        m.ctx.pc = 0x1234;
        try {
            run(0x80001000, o);
            ADD_FAILURE() << c.name;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.text) << c.name;
        }
        EXPECT_EQ(m.ctx.instructions, 7u) << c.name;
        EXPECT_EQ(m.ctx.pc, 0x1234u) << c.name;
        EXPECT_FALSE(m.executing);
    }
}

TEST_F(DispatchTest, BootRomEntryInEverySegment) {
    // The kseg1, kseg0 and unmapped low forms of physical 0x1FC00000. The result keeps the pc in
    // the form it was given, not a folded one.
    for (uint32_t pc : {0xBFC00000u, 0x9FC00000u, 0x1FC00000u}) {
        RunResult r = run(pc, RunOptions{});
        EXPECT_EQ(r.kind, "boot_rom_entry");
        EXPECT_EQ(r.pc, pc);
        EXPECT_EQ(r.word, pc);
        EXPECT_EQ(r.message, "the game jumped into the boot ROM at " + hex32(pc) +
                                 " (board reboot); restarting from the native boot state is not implemented");
    }
}

TEST_F(DispatchTest, MissingTranslation) {
    RunOptions o;
    o.interpret_untranslated = false;   // else the interpreter takes the pc
    RunResult r = run(0x80005000, o);
    EXPECT_EQ(r.kind, "missing_translation");
    EXPECT_EQ(r.message, "no generated code chunk contains 0x80005000");
    EXPECT_EQ(r.pc, 0x80005000u);
}

// Interpreted code that runs into translated code hands over to it, whether
// the interpreter runs unit after unit or returns after each one: into the
// next page's transfer function, and from a page with the exception vector's
// function into the loop function.
TEST_F(DispatchTest, InterpretedCodeRunsIntoTranslatedCode) {
    struct Start {
        uint32_t pc;
        const char* stop;
    };
    // Four instructions of 4 bytes lead from 0x80002FF0 to transfer_fn at 0x80003000, and from
    // 0x80000FF0 to loop_fn at 0x80001000. The first start ends in the boot ROM, the second loops
    // until the budget is used up.
    const Start starts[] = {{0x80002FF0u, "boot_rom_entry"}, {0x80000FF0u, "instruction_budget"}};
    for (const Start& st : starts) {
        for (bool unit_runs : {true, false}) {
            Machine mm(8 << 20);
            mm.program_loaded = true;
            const uint32_t code[] = {kAddiu, kJump, kNop};
            std::memcpy(mm.ram.data() + 0x1000, code, sizeof code);
            // The mask drops the segment bits: 0x80002FF0 becomes RAM offset 0x2FF0.
            for (uint32_t i = 0; i < 4; ++i) std::memcpy(mm.ram.data() + (st.pc & 0x1FFFFFFF) + 4 * i, &kAddiu, 4);
            RunOptions o;
            o.instruction_budget = 20;
            // The interpreter's count is shared between machines and keeps growing, so the test
            // compares the difference. Exactly 4 shows that the translated function took over at
            // its first instruction.
            const uint64_t interpreted = guest_interp_stats().instructions;
            guest_interp_unit_runs = unit_runs;
            const RunResult r = mm.run(st.pc, o);
            // The flag is global; later tests must find it on again.
            guest_interp_unit_runs = true;
            EXPECT_EQ(r.kind, st.stop) << std::hex << st.pc;
            EXPECT_EQ(guest_interp_stats().instructions - interpreted, 4u) << std::hex << st.pc;
            // A lower bound, because loop_fn goes on adding to v0: with 16 of the 20 instructions
            // left, its addiu runs 6 more times and v0 reaches 10.
            EXPECT_GE(mm.ctx.gpr[2], 4u);
        }
    }
}

TEST_F(DispatchTest, OddPcRaisesAddressError) {
    RunResult r = run(0x80001001, RunOptions{});
    EXPECT_EQ(r.kind, "guest_exception");
    EXPECT_EQ(m.ctx.cp0[kCp0BadVAddr], 0x80001001u);
    // Bits 2 to 6 of Cause hold the exception code; 4 is an address error on a load or an
    // instruction fetch.
    EXPECT_EQ((m.ctx.cp0[kCp0Cause] >> 2) & 31, 4u);
}

TEST_F(DispatchTest, NoProgressIsRefused) {
    // Without this refusal the dispatcher would call the same function at the same pc forever.
    RunResult r = run(0x80002000, RunOptions{});
    EXPECT_EQ(r.kind, "unsupported");
    EXPECT_EQ(r.message, "generated chunk made no progress");
}

TEST_F(DispatchTest, TransferLandsInDispatcher) {
    RunResult r = run(0x80003000, RunOptions{});
    EXPECT_EQ(r.kind, "boot_rom_entry") << "the transfer's pc is dispatched next";
    EXPECT_EQ(r.pc, 0xBFC00000u);
}

TEST_F(DispatchTest, InstructionBudgetAndIdleStateAfterTheSlice) {
    RunOptions o;
    o.instruction_budget = 10;
    o.diagnostic_clock = true;
    recomp_context* before = qel_active_context();
    RunResult r = run(0x80001000, o);
    EXPECT_EQ(r.kind, "instruction_budget");
    EXPECT_EQ(r.message, "bounded execution reached its instruction budget");
    EXPECT_EQ(r.instructions, 10u);
    EXPECT_EQ(r.cycles, 10u) << "one cycle per instruction";
    // Three rounds of three instructions make 9, and the tenth is the addiu of the fourth round.
    // The run thus stops before the jump at 0x80001004, with v0 at 4.
    EXPECT_EQ(r.pc, 0x80001000u + 4 * (10 % 3));
    EXPECT_EQ(m.ctx.gpr[2], 4u);
    EXPECT_TRUE(r.diagnostic_clock);
    EXPECT_FALSE(m.executing);
    EXPECT_EQ(m.ctx.fast_ram, 0);
    EXPECT_EQ(qel_active_context(), before);
}

TEST_F(DispatchTest, Kseg1AliasRunsWithBias) {
    RunOptions o;
    o.instruction_budget = 4;
    RunResult r = run(0xA0001000, o);
    EXPECT_EQ(r.kind, "instruction_budget");
    EXPECT_EQ(m.ctx.pc_bias, 0x20000000u);
    // The fourth instruction is the addiu of the second round, so the stop address also shows that
    // the jump back stayed in kseg1.
    EXPECT_EQ(r.pc, 0xA0001004u);
}

TEST_F(DispatchTest, CycleSliceWaitsForTheDelaySlot) {
    RunOptions o;
    o.interpreter_costs = true;
    // The addiu and the jump cost one cycle each, so the limit is met with the delay slot
    // outstanding. Stopping there would lose the jump; the slot runs as a third instruction and
    // the slice ends at the target.
    o.cycle_budget = 2;   // reached right after the jump is charged
    RunResult r = run(0x80001000, o);
    EXPECT_EQ(r.kind, "cycle_slice");
    EXPECT_EQ(r.pc, 0x80001000u) << "the delay slot completes first";
    EXPECT_EQ(r.instructions, 3u);
}

TEST_F(DispatchTest, BreakpointStopsOnADelaySlot) {
    RunOptions o;
    // Unlike a cycle limit, a breakpoint may stop between a jump and its slot. The addiu and the
    // jump are counted, the nop is not.
    o.stop_pc = 0x80001008;
    RunResult r = run(0x80001000, o);
    EXPECT_EQ(r.kind, "breakpoint");
    EXPECT_EQ(r.message, "stopped before the requested instruction");
    EXPECT_EQ(r.pc, 0x80001008u);
    EXPECT_EQ(r.instructions, 2u);
}

TEST_F(DispatchTest, HostPollEndsTheRun) {
    RunOptions o;
    o.instruction_budget = 1000000;
    int polls = 0;
    // The first poll lets the run go on and the second ends it, so the instruction count covers
    // the stretch between two polls.
    m.host_poll = [&] { return ++polls < 2; };
    RunResult r = run(0x80001000, o);
    EXPECT_EQ(r.kind, "user_exit");
    EXPECT_EQ(r.message, "host window closed");
    EXPECT_EQ(r.word, 0u);
    EXPECT_EQ(polls, 2);
    EXPECT_GE(r.instructions, 65536u);
}

TEST_F(DispatchTest, ActiveContextOnlyDuringARun) {
    EXPECT_EQ(qel_active_context(), nullptr);
    recomp_context* seen = nullptr;
    m.host_poll = [&] {
        seen = qel_active_context();
        return false;
    };
    run(0x80001000, RunOptions{});
    EXPECT_EQ(seen, &m.ctx);
    EXPECT_EQ(qel_active_context(), nullptr);
    // Starts out non-null, so a null afterwards must have come from the call on the other thread.
    // The join makes the result readable here.
    recomp_context* other_thread = &m.ctx;
    std::thread([&] { other_thread = qel_active_context(); }).join();
    EXPECT_EQ(other_thread, nullptr);
}

TEST_F(DispatchTest, ModifiedWordStopsWithTheLongText) {
    uint32_t zero = 0;
    std::memcpy(m.ram.data() + 0x1000, &zero, 4);
    RunOptions o;
    o.interpret_untranslated = false;   // else the interpreter runs the new word
    RunResult r = run(0x80001000, o);
    EXPECT_EQ(r.kind, "modified_instruction");
    EXPECT_EQ(r.message,
              "RAM instruction 0x00000000 differs from generated word 0x24420001; a matching translation is required");
}

TEST_F(DispatchTest, InterruptWaitsUntilAfterTheDelaySlot) {
    // Exception vector words the game installs, then IE with IM0, BEV clear.
    const uint32_t vec[] = {0x080044A5, 0x341A0003};
    std::memcpy(m.ram.data() + 0x180, vec, sizeof vec);
    m.ctx.cp0[kCp0Status] = 0x101;
    // Status was written directly, so the values cached from it must be brought up to date before
    // the run, or the interrupt enable could go unseen.
    qel_refresh_status_caches(&m.ctx);
    raise_in_delay_slot = true;
    RunOptions o;
    o.dispatch_exceptions = true;
    o.interpret_untranslated = false;
    RunResult r = run(0x80001000, o);
    EXPECT_EQ(r.kind, "missing_translation") << "the handler at 0x80011294 has no translation here";
    EXPECT_EQ(r.pc, 0x80011294u);
    EXPECT_EQ(m.ctx.cp0[kCp0Epc], 0x80001000u) << "taken at the branch target, after the delay slot";
    // The mask covers BD in bit 31 and the exception code in bits 2 to 6. An interrupt has code 0,
    // and a set BD would mean that it was taken inside the delay slot.
    EXPECT_EQ(m.ctx.cp0[kCp0Cause] & 0x8000007Cu, 0u) << "code 0, BD clear";
    EXPECT_EQ(m.ctx.gpr[26], 3u);
}

TEST_F(DispatchTest, HleHookMustMoveThePc) {
    // Returning true claims the pc as handled. With the pc unchanged the dispatcher would ask the
    // hook about the same address again, so the run is refused instead.
    m.hle_hook = [](GuestCpu&, uint32_t& pc) { return pc == 0x80001000; };
    RunResult r = run(0x80001000, RunOptions{});
    EXPECT_EQ(r.kind, "unsupported");
    EXPECT_EQ(r.message, "HLE hook did not set a continuation");
    m.hle_hook = [](GuestCpu&, uint32_t& pc) {
        if (pc != 0x80001000) return false;
        pc = 0xBFC00000;
        return true;
    };
    EXPECT_EQ(run(0x80001000, RunOptions{}).kind, "boot_rom_entry");
}

TEST_F(DispatchTest, TraceHeaderAndClosingRow) {
    // The process id keeps test processes running at the same time from writing to the same file.
    auto path = std::filesystem::temp_directory_path() / ("qel_trace_" + std::to_string(::getpid()) + ".csv");
    RunOptions o;
    o.trace_path = path.string();
    o.instruction_budget = 2;
    o.diagnostic_clock = true;
    RunResult r = run(0x80001000, o);
    EXPECT_EQ(r.kind, "instruction_budget");
    std::ifstream in(path);
    std::string line, last;
    std::getline(in, line);
    EXPECT_EQ(line, "# QEL instruction trace; clock=DIAGNOSTIC_ONE_CYCLE_PER_INSTRUCTION; CPU=250000000; system_bus=100000000");
    std::getline(in, line);
    EXPECT_EQ(line, "# I,instructions,cpu_cycles,pc,word,v0,sp,ra,status,cause");
    std::getline(in, line);
    // The row is written before the instruction takes effect: the counters already include the
    // addiu, while v0 still reads zero.
    EXPECT_EQ(line, "I,1,1,80001000,24420001,0000000000000000,0000000000000000,0000000000000000,00400004,00000000");
    while (std::getline(in, line)) last = line;
    // The budget of 2 is reached on the jump, its slot makes the count 3, and the closing row
    // gives the jump's target as the pc.
    EXPECT_EQ(last, "E,3,instruction_budget,80001000,80001000,0000000000000000")
        << "the budget ends on the jump, whose delay slot still runs";
    std::filesystem::remove(path);
}

TEST_F(DispatchTest, TracePathEqualToAnInputIsRefused) {
    auto path = std::filesystem::temp_directory_path() / ("qel_input_" + std::to_string(::getpid()) + ".bin");
    // The temporary stream is closed at the end of this statement, so the byte is on disk before
    // the run tries to use the path.
    std::ofstream(path) << "x";
    m.output_guard.add_input(path.string(), "original ELF", false);
    RunOptions o;
    o.trace_path = path.string();
    EXPECT_THROW(run(0x80001000, o), std::runtime_error);
    // The size shows that the refusal came before the file was opened for writing, which would
    // have truncated it.
    EXPECT_EQ(std::filesystem::file_size(path), 1u);
    std::filesystem::remove(path);
}

TEST(Registry, FunctionLookup) {
    Machine m(8 << 20);
    EXPECT_EQ(m.find_function(0x80001008)->start, 0x80001000u);
    EXPECT_EQ(m.find_function(0xA0001004)->start, 0x80001000u) << "kseg1 folds to kseg0";
    EXPECT_EQ(m.find_function(0x8000100C), nullptr) << "gap between functions";
    EXPECT_EQ(m.find_function(0x80003004), nullptr) << "past the last function";
    // Folding applies to kseg1, not to the low addresses, even though 0x00001000 names the same
    // RAM.
    EXPECT_EQ(m.find_function(0x00001000), nullptr);
    // The exception vector is found although this file's table has no row for it.
    EXPECT_STREQ(m.find_function(0x80000180)->name, "installed_general_exception_vector");
    EXPECT_STREQ(m.find_function(0xA0000184)->name, "installed_general_exception_vector");
}

TEST(Registry, BlockLookupFillsSlotAndMemo) {
    qel_block_entry slot{};
    // The vector has a function but no registered block, so the lookup misses and the slot stays
    // empty.
    EXPECT_EQ(qel_block_lookup(&slot, 0x80000180), nullptr);
    EXPECT_EQ(qel_block_lookup(&slot, 0xA0000184), nullptr);
    EXPECT_EQ(slot.code, nullptr);
    EXPECT_EQ(qel_block_lookup(&slot, 0xA0001000), &block_code);
    EXPECT_EQ(slot.pc, 0xA0001000u) << "the pc as given is cached, not the folded one";
    qel_block_entry other{};
    EXPECT_EQ(qel_block_lookup(&other, 0xA0001000), &block_code);
    // A block is found by its exact start: 0x80001004 lies inside loop_fn but begins no registered
    // block.
    EXPECT_EQ(qel_block_lookup(&other, 0x80001004), nullptr);
    EXPECT_EQ(other.pc, 0xA0001000u) << "a miss leaves the slot alone";
}

TEST(Stop, HelpersAndTexts) {
    EXPECT_EQ(hex32(0x800FB540), "0x800fb540");
    try {
        qel_invalid_entry(nullptr, 0x800FB540, 0x800FB55C);
    } catch (const Stop& s) {
        EXPECT_EQ(s.kind, "invalid_entry");
        EXPECT_STREQ(s.what(), "PC outside chunk 0x800fb540..0x800fb55c");
    }
    try {
        qel_fail(nullptr, "invalid FPR", 1, 2);
    } catch (const Stop& s) {
        EXPECT_EQ(s.kind, "unsupported");
        EXPECT_EQ(s.pc, 1u);
        EXPECT_EQ(s.word, 2u);
    }
    recomp_context unbound{};
    // The zeroed context belongs to no machine. Its pc is set so that the stop can be seen to
    // report where it happened.
    unbound.pc = 0x80000010;
    try {
        qel_step_predecoded(&unbound, 0x80000010, 0, 1);
    } catch (const Stop& s) {
        EXPECT_EQ(s.kind, "runtime");
        EXPECT_STREQ(s.what(), "unbound guest context");
        EXPECT_EQ(s.pc, 0x80000010u);
        EXPECT_EQ(s.word, 0u);
    }
    try {
        qel_unsupported_instruction(nullptr, 0x80000000, 0x7C000000);
    } catch (const Stop& s) {
        EXPECT_EQ(s.kind, "unsupported_instruction");
        EXPECT_STREQ(s.what(), "untranslated MIPS instruction 0x7c000000");
    }
}

TEST(StepFlags, CostsAndDelayBits) {
    // The low byte of the flags is the cycle cost and 0x100 marks an instruction with a delay
    // slot: 36 is a plain divide, 0x101 a one-cycle branch or jump.
    struct Case {
        uint32_t word, flags;
    } cases[] = {
        {0x00850018, 4},     // mult
        {0x00850019, 4},     // multu
        {0x0085001A, 36},    // div
        {0x0085001B, 36},    // divu
        {0x0085001C, 8},     // dmult
        {0x0085001E, 68},    // ddiv
        {0x70850002, 4},     // mul (SPECIAL2)
        {0x70850000, 4},     // madd
        {0x70850004, 1},     // msub is not listed
        {0x00000000, 1},     // nop
        {0x03E00008, 0x101}, // jr ra
        {0x0040F809, 0x101}, // jalr
        {0x0C000400, 0x101}, // jal
        {0x10000003, 0x101}, // beq
        {0x50000003, 0x101}, // beql
        {0x04110003, 0x101}, // bgezal
        {0x04080003, 1},     // tgei: REGIMM with bit 19 set
        {0x45010003, 0x101}, // bc1t
        {0x46000000, 1},     // add.s
    };
    for (const Case& c : cases) EXPECT_EQ(qel_step_flags(c.word), c.flags) << std::hex << c.word;
}

TEST(SeatMove, SwapsTurboAndCodeCharacterState) {
    // Seat i starts with i + 1, so each value names the place it came from. Moving 2 to 0 swaps
    // entries 0 and 2, and also 4 and 6: the second four entries follow the same seats.
    for (int i = 0; i < 8; ++i) g_cheat_turbo[i] = static_cast<uint8_t>(i + 1);
    for (int i = 0; i < 4; ++i) code_characters::state()[i] = 100 + i;
    // Fatal if null, because the next line calls through the pointer.
    ASSERT_NE(profile_play::on_move, nullptr);
    profile_play::on_move(2, 0);
    EXPECT_EQ(g_cheat_turbo[0], 3);
    EXPECT_EQ(g_cheat_turbo[2], 1);
    EXPECT_EQ(g_cheat_turbo[4], 7);
    EXPECT_EQ(g_cheat_turbo[6], 5);
    EXPECT_EQ(code_characters::state()[0], 102);
    EXPECT_EQ(code_characters::state()[2], 100);
    // Both states are global, so they are put back for the tests that follow; the loop then
    // confirms that the turbo reset cleared all eight entries.
    code_characters::state().fill(-1);
    qel_cheat_turbo_reset();
    for (uint8_t b : g_cheat_turbo) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace qel
