// The accepted spans in translated code: a guest program calls the polynomial
// at 0x80116A7C and the matrix routine whose rows start at 0x800C69C4, and
// the run leaves the same registers, FCR31, CP0, RAM, counts and stop whether
// the slow forms run the spans natively, step them, or the program is
// interpreted; the span counters show the spans were taken.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "tools/translate/elf_image.h"
#include "tools/translate/translator.h"

namespace qel {
namespace {

constexpr uint64_t kRam = 8u << 20;
constexpr uint32_t kInputs = 0x200000, kResults = 0x210000;   // physical
constexpr uint32_t kInexactEnable = 1u << 7, kOverflowEnable = 1u << 9, kDivideEnable = 1u << 10;

const translate::ElfImage& fixture() {
    static const translate::ElfImage elf = translate::ElfImage::load(QEL_SPAN_FIXTURE_ELF);
    return elf;
}

// One round of the driver: the polynomial's x, scale and inner scale, the
// vector, the 4 x 4 matrix (row by row), and where the polynomial loads its
// 1.0 and row 0 its last term from (0: the round's own inputs, in kseg0).
struct Round {
    float x = 0.75f, scale = 1.5f, inner = 1.0f;
    uint32_t one_at = 0, term_at = 0;
    float vec[4] = {0.5f, 1.25f, -0.75f, 2.0f};
    float matrix[16] = {1.0f,  0.5f, 0.25f, -1.0f, 0.1f,  0.2f,  0.3f, 0.4f,
                        -2.0f, 1.5f, 0.75f, 0.6f,  0.35f, -0.8f, 1.1f, 0.9f};
};

struct Case {
    const char* name;
    uint32_t fcr31;
    std::vector<Round> rounds;
    bool fr = false;      // Status.FR set
    bool kseg1 = false;   // run through the kseg1 alias
    // Expected with the spans on.
    uint64_t publishes, commits, rollbacks, batches;
    uint32_t trap_pc = 0;   // EPC of the exception that ends the run; 0: the driver's syscall
    unsigned trap_code = 15;
    uint64_t begun_then_stepped = 0;   // matrix spans left to stepping after their begin
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

enum class Way { kInterpreted, kStepped, kSpans, kSpansFast };

struct Outcome {
    RunResult result;
    recomp_context ctx;
    std::vector<uint8_t> ram;
    uint64_t prefix_attempts, publishes, published, batches, matrix_begun, commits, committed, rollbacks;
};

Outcome run(const Case& c, Way way) {
    qel_hardware_reset();
    auto m = std::make_unique<Machine>(kRam);
    m->load_elf(QEL_SPAN_FIXTURE_ELF);
    m->disk_attached = true;   // lazy clocks, as the game runs
    for (size_t r = 0; r < c.rounds.size(); ++r) {
        const Round& in = c.rounds[r];
        uint8_t* p = m->ram.data() + kInputs + 128 * r;
        std::memcpy(p, &in.x, 4);
        std::memcpy(p + 4, &in.scale, 4);
        std::memcpy(p + 8, &in.inner, 4);
        std::memcpy(p + 12, in.vec, 16);
        std::memcpy(p + 32, in.matrix, 64);
        const float one = 1.0f;
        std::memcpy(p + 124, &one, 4);
        const float term = -0.375f;
        std::memcpy(p + 100, &term, 4);
        const uint32_t here = 0x80000000u + kInputs + 128 * static_cast<uint32_t>(r);
        const uint32_t one_at = in.one_at ? in.one_at : here + 124, term_at = in.term_at ? in.term_at : here + 100;
        std::memcpy(p + 28, &one_at, 4);
        std::memcpy(p + 96, &term_at, 4);
    }
    m->ctx.gpr[4] = c.fcr31;
    m->ctx.gpr[5] = c.rounds.size();
    if (c.fr) {
        m->ctx.cp0[kCp0Status] |= 1u << 26;
        qel_refresh_status_caches(&m->ctx);
    }
    if (way == Way::kInterpreted) {
        m->hle_hook = [](GuestCpu& mm, uint32_t& at) {
            guest_interpret(mm.ram.data(), &mm.ctx, at);
            return true;
        };
    }
    RunOptions o;
    o.interpreter_costs = true;
    o.instruction_budget = 1'000'000;
    o.interpret_untranslated = false;
    o.quiet_instruction_hooks = way == Way::kSpansFast;
    const bool spans = way == Way::kSpans || way == Way::kSpansFast;
    o.native_arithmetic_prefixes = o.native_fp_batches = o.native_matrix_spans = spans;
    Outcome out;
    out.result = m->run(fixture().symbol("sp_main") + (c.kseg1 ? 0x20000000u : 0u), o);
    out.ctx = m->ctx;
    out.ram.assign(m->ram.begin(), m->ram.end());
    out.prefix_attempts = m->prefix_attempts;
    out.publishes = m->prefix_publishes;
    out.published = m->prefix_published_instructions;
    out.batches = m->accepted_fp_batches;
    out.matrix_begun = m->matrix_spans_begun;
    out.commits = m->matrix_spans_committed;
    out.committed = m->matrix_instructions_committed;
    out.rollbacks = m->matrix_rollbacks;
    return out;
}

void expect_same(const Outcome& a, const Outcome& b, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(a.result.kind, b.result.kind);
    EXPECT_EQ(a.result.message, b.result.message);
    EXPECT_EQ(a.result.pc, b.result.pc);
    EXPECT_EQ(a.result.instructions, b.result.instructions);
    EXPECT_EQ(a.result.cycles, b.result.cycles);
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.gpr[r], b.ctx.gpr[r]) << "r" << r;
    for (unsigned r = 0; r < 32; ++r) EXPECT_EQ(a.ctx.fpr[r], b.ctx.fpr[r]) << "f" << r;
    EXPECT_EQ(a.ctx.fcr31, b.ctx.fcr31);
    EXPECT_EQ(std::memcmp(a.ctx.fp_cc, b.ctx.fp_cc, 8), 0) << "condition codes";
    for (unsigned r : {kCp0Status, kCp0Cause, kCp0Epc, kCp0BadVAddr, kCp0Count, kCp0Compare})
        EXPECT_EQ(a.ctx.cp0[r], b.ctx.cp0[r]) << "cp0 " << r;
    EXPECT_EQ(a.ctx.pc, b.ctx.pc);
    EXPECT_EQ(a.ctx.instructions, b.ctx.instructions);
    EXPECT_EQ(a.ctx.cycles, b.ctx.cycles);
    EXPECT_EQ(a.ctx.pending_cycles, b.ctx.pending_cycles);
    EXPECT_TRUE(a.ram == b.ram) << "guest RAM differs";
}

Round round(float x, float scale = 1.5f, float inner = 1.0f) {
    Round r;
    r.x = x;
    r.scale = scale;
    r.inner = inner;
    return r;
}

// Row 1 overflows at its fourth instruction (the vector's third element times
// a huge entry); the last row at its second.
Round row1_overflow() {
    Round r;
    r.vec[2] = 1e30f;
    r.matrix[2] = 1.0f;
    r.matrix[6] = 1e30f;
    return r;
}
Round one_at(uint32_t address) {
    Round r;
    r.one_at = address;
    return r;
}
Round term_at(uint32_t address) {
    Round r;
    r.term_at = address;
    return r;
}
Round tail_overflow() {
    Round r;
    r.matrix[12] = 1e30f;
    r.matrix[13] = 1.0f;
    r.matrix[14] = 1e30f;
    return r;
}

const Case kCases[] = {
    {"no_enables", 0, {round(0.75f), round(-0.3f, 0.5f, 1.1f), round(3.0f, 2.0f)}, false, false, 3, 12, 0, 3},
    {"overflow_enabled", kOverflowEnable, {round(1.25f), round(-2.0f, 0.25f)}, false, false, 2, 8, 0, 2},
    {"round_down_fr1", kOverflowEnable | 3, {round(0.6f), round(-1.7f, 3.0f, 0.9f)}, true, false, 2, 8, 0, 2},
    {"kseg1", kOverflowEnable, {round(0.75f), round(1.5f)}, false, true, 2, 8, 0, 2},
    // |x| above 2 with overflow enabled: the prefix is stepped, the rows still run natively.
    {"prefix_out_of_range", kOverflowEnable, {round(3.0f), round(0.75f)}, false, false, 1, 8, 0, 1},
    // Instruction 32 overflows: the prefix is published up to it before the exception.
    {"trap_at_prefix_end", kOverflowEnable, {round(0.75f), round(1.9f, 1e38f)}, false, false, 2, 4, 0, 2,
     0x80116AFC},
    // x = 0 passes the prefix's admission, but the division inside traps: stepped.
    {"trap_inside_prefix", kDivideEnable, {round(0.5f), round(0.0f)}, false, false, 1, 4, 0, 2, 0x80116AC8},
    {"row1_rolls_back", kOverflowEnable, {round(0.75f), row1_overflow()}, false, false, 2, 5, 1, 2, 0x800C6A0C},
    {"tail_rolls_back", kOverflowEnable, {tail_overflow()}, false, false, 1, 3, 1, 1, 0x800C6A7C},
    // The polynomial's load reads RAM through kseg1 natively; from an odd
    // address it leaves the prefix to stepping, which raises the address error.
    {"load_through_kseg1", kOverflowEnable, {one_at(0xA0200000u + 124)}, false, false, 1, 4, 0, 1},
    {"load_outside_window", kOverflowEnable, {round(0.75f), one_at(0x80200000u + 128 + 126)}, false, false, 1, 4, 0,
     2, 0x80116AA8, 4},
    {"matrix_load_outside_window", kOverflowEnable, {round(0.75f), term_at(0x80200000u + 128 + 101)}, false, false,
     2, 4, 0, 2, 0x800C69D8, 4, 1},
    // Inexact enabled: nothing is accepted and stepping traps at the first rounding.
    {"inexact_enabled", kInexactEnable, {round(0.75f)}, false, false, 0, 0, 0, 0, 0x80116A98},
};

class TranslatedSpans : public ::testing::TestWithParam<Case> {};

TEST_P(TranslatedSpans, SpansOnOffAndInterpretedAgree) {
    const Case& c = GetParam();
    const Outcome interpreted = run(c, Way::kInterpreted);
    const Outcome stepped = run(c, Way::kStepped);
    const Outcome spans = run(c, Way::kSpans);
    const Outcome fast = run(c, Way::kSpansFast);
    ASSERT_EQ(interpreted.result.kind, "guest_exception") << interpreted.result.message;
    const unsigned code = (interpreted.ctx.cp0[kCp0Cause] >> 2) & 31;
    if (c.trap_pc) {
        EXPECT_EQ(code, c.trap_code);
        EXPECT_EQ(static_cast<uint32_t>(interpreted.ctx.cp0[kCp0Epc]), c.trap_pc + (c.kseg1 ? 0x20000000u : 0u));
    } else {
        EXPECT_EQ(code, 8u) << "the driver's syscall";
    }
    expect_same(interpreted, stepped, "interpreted vs stepped");
    expect_same(interpreted, spans, "interpreted vs spans");
    expect_same(interpreted, fast, "interpreted vs spans with blocks");

    for (const Outcome* o : {&interpreted, &stepped}) {
        EXPECT_EQ(o->publishes + o->batches + o->matrix_begun + o->commits + o->rollbacks, 0u);
    }
    EXPECT_EQ(interpreted.prefix_attempts, 0u) << "the interpreter knows no spans";
    for (const Outcome* o : {&spans, &fast}) {
        SCOPED_TRACE(o == &spans ? "spans" : "spans with blocks");
        EXPECT_EQ(o->publishes, c.publishes);
        EXPECT_EQ(o->published, 33 * c.publishes);
        EXPECT_EQ(o->batches, c.batches);
        EXPECT_EQ(o->commits, c.commits);
        EXPECT_EQ(o->rollbacks, c.rollbacks);
        EXPECT_EQ(o->matrix_begun, c.commits + c.rollbacks + c.begun_then_stepped);
        EXPECT_GE(o->committed, 6 * c.commits);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixture, TranslatedSpans, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The generator emits all five spans for the fixture, in the functions that
// hold them, and steps a span whose instructions include a listed pc.
TEST(TranslatedSpansGenerator, EmitsTheFixturesSpans) {
    const translate::Translation tr = translate::translate(fixture(), translate::Options{});
    const uint32_t matrix = fixture().symbol("sp_matrix"), poly = fixture().symbol("sp_polynomial");
    ASSERT_EQ(tr.spans.size(), 5u);
    const char* names[5] = {"arithmetic_prefix", "matrix_span_0", "matrix_span_1", "matrix_span_2", "matrix_span_3"};
    const uint32_t pcs[5] = {0x80116A7C, 0x800C69C4, 0x800C6A00, 0x800C6A3C, 0x800C6A78};
    for (unsigned k = 0; k < 5; ++k) {
        SCOPED_TRACE(names[k]);
        EXPECT_EQ(tr.spans[k].name, names[k]);
        EXPECT_EQ(tr.spans[k].pc, pcs[k]);
        char fn[32];
        std::snprintf(fn, sizeof fn, "func_%08X", k == 0 ? poly : matrix);
        EXPECT_EQ(tr.spans[k].function, fn);
    }
    EXPECT_TRUE(tr.refused_spans.empty());
    EXPECT_NE(tr.function_table.find("qel::set_accepted_span_words"), std::string::npos);

    translate::Options hooked;
    hooked.forced_stubs = {0x80116A7C + 4 * 20};
    const translate::Translation tr2 = translate::translate(fixture(), hooked);
    EXPECT_EQ(tr2.spans.size(), 4u);
    ASSERT_EQ(tr2.refused_spans.size(), 1u);
    EXPECT_EQ(tr2.refused_spans[0], "arithmetic_prefix at 0x80116a7c: the listed pc 0x80116acc lies inside it");
}

}  // namespace
}  // namespace qel
