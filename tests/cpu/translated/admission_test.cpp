// Block admission of translated code, entered directly through a function's
// wrapper with a prepared context: each refusal reason is counted under its
// name, admitted blocks charge up front, and the chain test keeps control from
// passing between functions when it must not.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "runtime/machine/machine.h"
#include "runtime/cpu/runtime.h"
#include "tools/translate/elf_image.h"

namespace {

const qel::translate::ElfImage& fixture() {
    static const qel::translate::ElfImage elf = qel::translate::ElfImage::load(QEL_FIXTURE_ELF);
    return elf;
}
uint32_t sym(const char* name) { return fixture().symbol(name); }

// A machine with the fixture loaded and a context that admits blocks:
// batching armed with credit, a cost pending, kernel mode.
std::unique_ptr<qel::Machine> armed_machine(uint32_t pc) {
    auto m = std::make_unique<qel::Machine>(8u << 20);
    m->load_elf(QEL_FIXTURE_ELF);
    m->ctx.pc = pc;
    m->ctx.gpr[31] = 0;
    m->quiet.armed = 1;
    m->quiet.budget = 1000;
    m->ctx.pending_cycles = 1;
    m->ctx.fast_ram = 1;
    return m;
}

// Enters the translated function of the context's pc as the dispatcher would.
// A refused block continues in the slow form, whose step may end the call
// with a stop (a modified word, a user-mode fetch); that is expected here.
void enter(qel::Machine& m) {
    const qel_function_entry* f = m.find_function(m.ctx.pc);
    ASSERT_NE(f, nullptr);
    try {
        f->fn(m.ram_base(), &m.ctx);
    } catch (const std::exception&) {
    }
}

struct RefusalCase {
    const char* reason;
    unsigned index;   // in qel_fast_stat_refusals
    std::function<void(qel::Machine&)> setup;
    // Blocks admitted after the refusal: once the delay slot is stepped the
    // rest of the block may run as a block; every other reason still holds.
    uint64_t rest_blocks = 0;
};

const RefusalCase kRefusals[] = {
    {"not_armed", 0, [](qel::Machine& m) { m.quiet.armed = 0; }},
    {"not_armed_without_the_ram_window", 0, [](qel::Machine& m) { m.ctx.fast_ram = 0; }},
    {"credit", 1, [](qel::Machine& m) { m.quiet.budget = 1; }},
    {"code_changed", 2,
     [](qel::Machine& m) {
         uint32_t word = 0x24020005;   // addiu v0,zero,5 over the block's first word
         std::memcpy(m.ram_base() + (sym("fx_probe") & 0x7FFFFF), &word, 4);
     }},
    {"delay_slot_entry", 3,
     [](qel::Machine& m) {
         m.ctx.branch_pending = 1;
         m.ctx.last_pc = sym("fx_probe") - 4;
     },
     1},
    {"llbit", 4, [](qel::Machine& m) { m.ctx.ll_bit = 1; }},
    {"not_kernel", 5, [](qel::Machine& m) { m.ctx.cp0[kCp0Status] = 0x10; }},
    {"irq_pending", 6,
     [](qel::Machine& m) {
         m.ctx.pending_cycles = 0;
         m.ctx.cp0[kCp0Status] = 0x401;   // IE with IM2, EXL and ERL clear
         m.ctx.cp0[kCp0Cause] = 0x400;    // IP2 pending
     }},
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, EachReasonIsCountedUnderItsName) {
    const RefusalCase& c = GetParam();
    auto m = armed_machine(sym("fx_probe"));
    c.setup(*m);
    uint64_t before[7];
    std::memcpy(before, qel_fast_stat_refusals, sizeof before);
    enter(*m);
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(qel_fast_stat_refusals[i] - before[i], i == c.index ? 1u : 0u) << c.reason << " counter " << i;
    EXPECT_EQ(m->quiet.refusals, 1u);
    EXPECT_EQ(m->quiet.fast_blocks, c.rest_blocks);
}

INSTANTIATE_TEST_SUITE_P(Reasons, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.reason); });

struct AdmitCase {
    const char* what;
    const char* symbol;
    std::function<void(qel::Machine&)> setup;
    uint64_t pending_after;
    uint64_t instructions;
};

const AdmitCase kAdmits[] = {
    {"the inline test", "fx_probe", [](qel::Machine&) {}, 1, 4},
    {"pending 0 without a deliverable interrupt, through the rare path", "fx_probe",
     [](qel::Machine& m) { m.ctx.pending_cycles = 0; }, 1, 4},
    {"a branch pending elsewhere, through the rare path", "fx_probe",
     [](qel::Machine& m) {
         m.ctx.branch_pending = 1;
         m.ctx.last_pc = 0x80000000u;
     },
     1, 4},
    {"a DIV in the delay slot leaves its cost pending", "fx_divslot", [](qel::Machine&) {}, 36, 2},
    {"a DIV in the delay slot, rare path", "fx_divslot", [](qel::Machine& m) { m.ctx.pending_cycles = 0; }, 36, 2},
};

class Admission : public ::testing::TestWithParam<AdmitCase> {};

TEST_P(Admission, AdmittedBlockChargesUpFront) {
    const AdmitCase& c = GetParam();
    const uint32_t start = sym(c.symbol);
    auto m = armed_machine(start);
    c.setup(*m);
    enter(*m);
    EXPECT_EQ(m->quiet.fast_blocks, 1u) << c.what;
    EXPECT_EQ(m->quiet.refusals, 0u) << c.what;
    EXPECT_EQ(m->ctx.instructions, c.instructions) << c.what;
    EXPECT_EQ(m->ctx.pending_cycles, c.pending_after) << c.what;
    EXPECT_EQ(m->ctx.branch_pending, 0);
    EXPECT_EQ(m->ctx.pc, 0u) << "JR ra with ra = 0 leaves for the dispatcher";
}

INSTANTIATE_TEST_SUITE_P(Cases, Admission, ::testing::ValuesIn(kAdmits),
                         [](const ::testing::TestParamInfo<AdmitCase>& p) { return "case" + std::to_string(p.index); });

struct ChainCase {
    const char* what;
    std::function<void(qel::Machine&)> setup;
};

const ChainCase kChainRefusals[] = {
    {"Cause shows a line the board does not drive", [](qel::Machine& m) { m.ctx.cp0[kCp0Cause] = 0x800; }},
    {"an interrupt is deliverable",
     [](qel::Machine& m) {
         m.ctx.cp0[kCp0Status] = 0x8001;   // IE, IM7
         m.ctx.cp0[kCp0Cause] = 0x8000;
         m.ctx.timer_pending = 1;
     }},
};

class Chain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(Chain, RefusedChainReturnsToTheDispatcherAtTheTarget) {
    const ChainCase& c = GetParam();
    auto m = armed_machine(sym("fx_calls"));
    c.setup(*m);
    enter(*m);
    EXPECT_EQ(m->quiet.fast_blocks, 1u) << c.what;
    EXPECT_EQ(m->ctx.pc, sym("fx_square")) << c.what;
    EXPECT_EQ(m->ctx.gpr[31], static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(sym("fx_calls") + 0x18)))) << "JAL linked before leaving";
}

INSTANTIATE_TEST_SUITE_P(Cases, Chain, ::testing::ValuesIn(kChainRefusals),
                         [](const ::testing::TestParamInfo<ChainCase>& p) { return "case" + std::to_string(p.index); });

}  // namespace
