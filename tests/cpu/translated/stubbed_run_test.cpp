// A translation made with a forced-stub list: the listed blocks stay in the
// slow form even while quiet batching is armed, and compute the same results.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "runtime/machine/machine.h"
#include "tools/translate/elf_image.h"

namespace {

struct SpinResult {
    qel::RunResult result;
    uint64_t v0;
    uint32_t word;
    QuietCycles quiet;
};

SpinResult spin(uint32_t iterations) {
    auto elf = qel::translate::ElfImage::load(QEL_FIXTURE_ELF);
    auto m = std::make_unique<qel::Machine>(8u << 20);
    m->load_elf(QEL_FIXTURE_ELF);
    m->disk_attached = true;
    qel::RunOptions o;
    o.interpreter_costs = true;
    o.instruction_budget = 1000000;
    m->ctx.gpr[4] = iterations;
    SpinResult r;
    r.result = m->run(elf.symbol("fx_spin"), o);
    r.v0 = m->ctx.gpr[2];
    std::memcpy(&r.word, m->ram_base() + (elf.symbol("fx_data") & 0x7FFFFF), 4);
    r.quiet = m->quiet;
    return r;
}

TEST(ForcedStubs, ListedBlocksRunSlowlyWithTheSameResults) {
    const uint32_t n = 1000;
    SpinResult r = spin(n);
    // The loop on the host: v0 += a0; word ^= v0; v0 <<= 1 (in the delay slot).
    uint32_t word = 0x11223344, v0 = 0;
    for (uint32_t a0 = n; a0 != 0; --a0) {
        v0 += a0;
        word ^= v0;
        v0 <<= 1;
    }
    EXPECT_EQ(r.result.kind, "guest_exception");
    EXPECT_EQ(r.result.instructions, 3 + 7ull * n + 1);
    EXPECT_EQ(r.word, word);
    EXPECT_EQ(r.v0, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v0))));
    EXPECT_EQ(r.quiet.fast_blocks, 0u) << "a forced stub was admitted as a block";
    EXPECT_EQ(r.quiet.refusals, 0u) << "stubs go to the slow form without an admission test";
}

}  // namespace
