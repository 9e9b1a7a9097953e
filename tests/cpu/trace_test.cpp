// Execution traces of a run: header, instruction and register rows, event
// rows and the closing row of the stop, over a hand-written slow form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/cpu/stop.h"

namespace {

// Runs a Machine on two small hand-written functions and compares the CSV trace it writes with
// expected text. The functions are found through the qel_functions table; their
// qel_step_predecoded calls produce the instruction rows, and the stop that ends the run produces
// the last row. The TraceTest fixture puts the loop's words in RAM and names a trace file in a
// temporary directory, traced() builds the options, and lines_of and fields split the result. Two
// comment lines come first, so instruction rows start at lines[2], or at lines[3] when register
// rows are on.
constexpr uint32_t kAddiu = 0x24420001;   // addiu v0, v0, 1
constexpr uint32_t kJump = 0x08000400;    // j 0x80001000
constexpr uint32_t kNop = 0;

// The loop at 0x80001000: addiu; j back; nop.
void loop_fn(uint8_t*, recomp_context* ctx) {
    const uint32_t b = ctx->pc_bias;
    // The loop has no exit of its own: a run ends when one of the steps throws the stop.
    for (;;) {
        qel_step_predecoded(ctx, 0x80001000 + b, kAddiu, 1);
        // The addition comes after its step, so a trace row shows v0 before the instruction. The
        // sum is cut to 32 bits and sign-extended, as ADDIU requires: 0x7FFFFFFF + 1 gives
        // 0xFFFFFFFF80000000.
        ctx->gpr[2] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx->gpr[2] + 1)));
        qel_step_predecoded(ctx, 0x80001004 + b, kJump, 0x101);
        // Must be set before the nop is stepped and cleared after it, so that the step knows the
        // nop belongs to the jump at branch_pc.
        ctx->in_delay_slot = 1;
        ctx->branch_pc = 0x80001004 + b;
        qel_step_predecoded(ctx, 0x80001008 + b, kNop, 1);
        ctx->in_delay_slot = 0;
    }
}

// One nop, then a runtime refusal that names another pc than the context's.
void refusing_fn(uint8_t*, recomp_context* ctx) {
    qel_step_predecoded(ctx, 0x80002000 + ctx->pc_bias, kNop, 1);
    qel_fail(ctx, "test refusal", 0x80002abc, 0x1234);
}

}  // namespace

extern "C" {
// Each row gives the start address, the size in bytes, the function and its name: three
// instructions make 12 bytes, one makes 4.
const qel_function_entry qel_functions[] = {
    {0x80001000, 12, &loop_fn, "func_80001000"},
    {0x80002000, 4, &refusing_fn, "func_80002000"},
};
// Must equal the number of rows above.
const uint32_t qel_function_count = 2;
}

namespace qel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A file that cannot be opened gives an empty list, so callers check the size before they index.
std::vector<std::string> lines_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    // rfind with position 0 can match only at the start of the line, and the comparison adds 1 or
    // 0.
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
    return n;
}

// An empty field between commas is kept, but one after a trailing comma is not.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, ',');) out.push_back(f);
    return out;
}

const char* const kHeader = "# QEL instruction trace; clock=%s; CPU=250000000; system_bus=100000000";
const char* const kIColumns = "# I,instructions,cpu_cycles,pc,word,v0,sp,ra,status,cause";
const char* const kRColumns =
    "# R,instruction,pc,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,r13,r14,r15,r16,r17,r18,r19,r20,r21,r22,r23,r24,"
    "r25,r26,r27,r28,r29,r30,r31,hi,lo,fcr31,cp0Count";

std::string header(const char* clock) {
    char buf[256];
    std::snprintf(buf, sizeof buf, kHeader, clock);
    return buf;
}

class TraceTest : public ::testing::Test {
protected:
    // The loop at 0x80001000 lies at physical 0x1000, so its words go to that offset in RAM. No
    // ELF file is loaded, so program_loaded is set by hand. The process id in the directory name
    // keeps test processes running at the same time apart.
    TraceTest() : m(8 << 20) {
        const uint32_t code[] = {kAddiu, kJump, kNop};
        std::memcpy(m.ram.data() + 0x1000, code, sizeof code);
        m.program_loaded = true;
        dir = std::filesystem::temp_directory_path() / ("qel_trace_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        path = dir / "trace.csv";
    }
    // The machine is destroyed only after this body, so its trace file can still be open here;
    // POSIX allows an open file to be removed.
    ~TraceTest() override { std::filesystem::remove_all(dir); }

    RunOptions traced(uint64_t budget) {
        RunOptions o;
        o.instruction_budget = budget;
        o.trace_path = path.string();
        return o;
    }

    Machine m;
    std::filesystem::path dir, path;
};

TEST_F(TraceTest, HeaderNamesTheClockProfile) {
    struct Case {
        bool diagnostic, costs, hotspots;
        const char* name;
    };
    const Case cases[] = {
        {true, false, false, "DIAGNOSTIC_ONE_CYCLE_PER_INSTRUCTION"},
        {false, true, false, "REFERENCE_INTERPRETER_INSTRUCTION_COSTS_SCHEDULER_PARITY_UNVERIFIED"},
        {false, true, true, "REFERENCE_INTERPRETER_PLUS_DRC_HOTSPOTS_SCHEDULER_PARITY_UNVERIFIED"},
        {false, false, false, "EXTERNAL_CYCLE_SOURCE_REQUIRED"},
    };
    // The same machine runs four times over one path, so each pass also relies on the file being
    // started afresh.
    for (const Case& c : cases) {
        RunOptions o = traced(3);
        o.diagnostic_clock = c.diagnostic;
        o.interpreter_costs = c.costs;
        o.drc_hotspots = c.hotspots;
        m.run(0x80001000, o);
        std::vector<std::string> lines = lines_of(path);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], header(c.name));
        EXPECT_EQ(lines[1], kIColumns);
        EXPECT_EQ(count_prefix(lines, "# R,"), 0u);
    }
}

TEST_F(TraceTest, InstructionRowsAndTheClosingStopRow) {
    m.ctx.gpr[29] = 0xFFFFFFFF801FFF00ull;
    m.ctx.gpr[31] = 0x80000123;
    RunOptions o = traced(5);
    o.interpreter_costs = true;
    RunResult r = m.run(0x80001000, o);
    ASSERT_EQ(r.kind, "instruction_budget");
    // With a budget of 5 the rows are addiu, j, nop, addiu, j and then the nop of the second jump.
    // The stop comes at the next addiu, hence 6 instructions and pc 80001000 in the last row.
    std::vector<std::string> lines = lines_of(path);
    // The budget ends on the jump; its delay slot still runs and is traced.
    ASSERT_EQ(count_prefix(lines, "I,"), 6u);
    // Rows hold v0 before the instruction and the cycles before its cost.
    std::vector<std::string> first = fields(lines[2]), fourth = fields(lines[5]);
    ASSERT_EQ(first.size(), 10u);
    char status[9], cause[9];
    // Status and Cause are read after the run but compared with the first row; this works because
    // the loop does not write them.
    std::snprintf(status, sizeof status, "%08x", static_cast<uint32_t>(m.ctx.cp0[kCp0Status]));
    std::snprintf(cause, sizeof cause, "%08x", static_cast<uint32_t>(m.ctx.cp0[kCp0Cause]));
    const std::vector<std::string> want = {"I",        "1",        "0",        "80001000", "24420001", "0000000000000000",
                                           "ffffffff801fff00", "0000000080000123", status, cause};
    EXPECT_EQ(first, want);
    EXPECT_EQ(fourth[0], "I");
    EXPECT_EQ(fourth[1], "4");
    // Three instructions at one cycle each came before the fourth, and v0 is 1 from the first
    // addiu.
    EXPECT_EQ(fourth[2], "3");
    EXPECT_EQ(fourth[3], "80001000");
    EXPECT_EQ(fourth[5], "0000000000000001");
    EXPECT_EQ(lines.back(), "E,6,instruction_budget,80001000,80001000,0000000000000000");
}

TEST_F(TraceTest, CycleSliceStopIsTheLastRow) {
    // The instruction budget is far above what 4 cycles allow, so the cycle slice ends the run
    // first.
    RunOptions o = traced(1000);
    o.interpreter_costs = true;
    o.cycle_budget = 4;
    RunResult r = m.run(0x80001000, o);
    ASSERT_EQ(r.kind, "cycle_slice");
    std::vector<std::string> lines = lines_of(path);
    char want[96];
    // Built from the result, so the test ties the row to the reported stop without fixing where
    // the slice ends.
    std::snprintf(want, sizeof want, "E,%llu,cycle_slice,%08x,%08x,0000000000000000",
                  static_cast<unsigned long long>(r.instructions), r.pc, r.pc);
    EXPECT_EQ(lines.back(), want);
}

TEST_F(TraceTest, EventsOnlyTraceHasTheColumnsButNoInstructionRows) {
    RunOptions o = traced(7);
    o.trace_instructions = false;
    m.run(0x80001000, o);
    std::vector<std::string> lines = lines_of(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], kIColumns);
    // Seven instructions are two passes of three plus one addiu, so the stop falls on the jump at
    // 80001004 and no delay slot is owed.
    EXPECT_EQ(lines[2], "E,7,instruction_budget,80001004,80001004,0000000000000000") << "E rows carry instructions";
}

TEST_F(TraceTest, RegisterRowsShowZeroR0AndTheConditionCodes) {
    // A nonzero value in the r0 slot must still be printed as zero.
    m.ctx.gpr[0] = 0xDEAD;
    m.ctx.gpr[5] = 0x0123456789ABCDEFull;
    m.ctx.hi = 0x11;
    m.ctx.lo = 0x22;
    m.ctx.fcr31 = 0x00000003;
    m.ctx.fp_cc[0] = 1;
    m.ctx.fp_cc[7] = 1;
    RunOptions o = traced(2);
    o.trace_registers = true;
    o.diagnostic_clock = true;
    m.run(0x80001000, o);
    std::vector<std::string> lines = lines_of(path);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], kRColumns);
    EXPECT_THAT(lines[3], StartsWith("I,1,"));
    std::vector<std::string> row = fields(lines[4]);
    // One tag, the instruction number, the pc, 32 general registers, hi, lo, fcr31 and Count make
    // 39, so register n is at row[3 + n].
    ASSERT_EQ(row.size(), 39u);
    EXPECT_EQ(row[0], "R");
    EXPECT_EQ(row[1], "1");
    EXPECT_EQ(row[2], "80001000");
    EXPECT_EQ(row[3], "0000000000000000") << "r0";
    EXPECT_EQ(row[3 + 5], "0123456789abcdef");
    EXPECT_EQ(row[35], "0000000000000011");
    EXPECT_EQ(row[36], "0000000000000022");
    // The condition codes are held in fp_cc apart from fcr31 and merged for the row: 0x80000000 +
    // 0x00800000 + 0x3.
    EXPECT_EQ(row[37], "80800003") << "cc0 at bit 23, cc7 at bit 31";
    // Only the width is checked, eight hex digits, not the value of Count.
    EXPECT_EQ(row[38].size(), 8u);
    EXPECT_EQ(count_prefix(lines, "R,"), 3u) << "the jump's delay slot runs within the budget of 2";
}

TEST_F(TraceTest, SecondRunOverTheSamePathReplacesTheFirst) {
    // The first run uses instructions 1 to 4. The second starts again at the addiu and its budget
    // counts from there, so it traces 5, 6 and 7 and ends just after a delay slot.
    m.run(0x80001000, traced(4));
    m.run(0x80001000, traced(3));
    std::vector<std::string> lines = lines_of(path);
    EXPECT_EQ(count_prefix(lines, "# QEL"), 1u);
    ASSERT_EQ(count_prefix(lines, "I,"), 3u);
    EXPECT_THAT(lines[2], StartsWith("I,5,")) << "the counter goes on, the rows are the second run's";
}

TEST_F(TraceTest, RefusalRowThenTheStopRowWithTheStopsPc) {
    RunOptions o = traced(100);
    o.interpreter_costs = true;
    o.drc_hotspots = true;
    RunResult r = m.run(0x80002000, o);
    ASSERT_EQ(r.kind, "unsupported");
    std::vector<std::string> lines = lines_of(path);
    ASSERT_GE(lines.size(), 8u);
    const size_t n = lines.size();
    // The refusal writes its own row with the message, then come the four hotspot totals, and the
    // stop row with the kind is last. All six carry the pc passed to qel_fail, not the pc of the
    // nop that was stepped.
    EXPECT_EQ(lines[n - 6], "E,1,test refusal,80002abc,00001234,0000000000000000");
    EXPECT_EQ(lines[n - 5], "E,1,hotspot_matches,80002abc,00000000,0000000000000000");
    EXPECT_EQ(lines[n - 4], "E,1,hotspot_charged_hits,80002abc,00000000,0000000000000000");
    EXPECT_EQ(lines[n - 3], "E,1,hotspot_extra_cycles,80002abc,00000000,0000000000000000");
    EXPECT_EQ(lines[n - 2], "E,1,hotspot_pending_cycles,80002abc,00000000,0000000000000000");
    EXPECT_EQ(lines[n - 1], "E,1,unsupported,80002abc,00001234,0000000000000000");
}

TEST_F(TraceTest, TracePathEqualToAnInputIsRefusedAndTheInputKept) {
    std::filesystem::path input = dir / "disk.img";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the run starts.
    std::ofstream(input, std::ios::binary) << "precious";
    m.output_guard.add_input(input.string(), "original disk image", false);
    RunOptions o;
    o.trace_path = input.string();
    // The path must be refused before the file is opened for writing, since opening it would
    // already empty it.
    EXPECT_THROW(m.run(0x80001000, o), std::runtime_error);
    EXPECT_FALSE(m.executing);
    std::ifstream in(input, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "precious");
    // A refused path does not become an output, and a later traced run works.
    RunResult r = m.run(0x80001000, traced(2));
    EXPECT_EQ(r.kind, "instruction_budget");
}

TEST_F(TraceTest, UnopenableTracePathIsRefused) {
    RunOptions o;
    // The directory "missing" is never created, so opening the file fails.
    o.trace_path = (dir / "missing" / "trace.csv").string();
    try {
        m.run(0x80001000, o);
        ADD_FAILURE() << "run started";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open trace file " + o.trace_path);
    }
}

TEST_F(TraceTest, WithoutAFileEventsAndStepsWriteNothing) {
    m.trace_event("gpu_frame", 1, 2, 3);
    m.trace_step(0x80001000, kAddiu);
    // Default options must carry a finite instruction budget, because the loop would otherwise
    // never end.
    RunResult r = m.run(0x80001000, RunOptions{});
    EXPECT_EQ(r.kind, "instruction_budget");
    EXPECT_EQ(m.trace_file, nullptr);
}

TEST_F(TraceTest, HostEventRowsBetweenRuns) {
    m.run(0x80001000, traced(2));
    m.trace_event("qsn_pcm", 0x80001000, 0x200, 0xFFFFFFFFFFull);
    // The trace file stays open after a run, and this row may still sit in its stdio buffer;
    // lines_of reads through a separate stream and would miss it.
    std::fflush(m.trace_file);
    std::vector<std::string> lines = lines_of(path);
    EXPECT_EQ(lines.back(), "E,3,qsn_pcm,80001000,00000200,000000ffffffffff")
        << "the budget of 2 ends on the jump, whose delay slot still runs";
}

}  // namespace
}  // namespace qel
