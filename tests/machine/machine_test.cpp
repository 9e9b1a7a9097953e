// qel::Machine construction: RAM bounds, reset state and the coverage bitmap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "runtime/machine/machine.h"

namespace qel {
namespace {

TEST(Machine, RamSizeBounds) {
    // Both limits are inclusive: 4 << 20 and 128 << 20 are accepted, and the loop below tries one
    // byte beyond each, and zero.
    EXPECT_NO_THROW(Machine(4194304));
    EXPECT_NO_THROW(Machine(134217728));
    for (uint64_t bad : {uint64_t{4194303}, uint64_t{134217729}, uint64_t{0}}) {
        try {
            Machine m(bad);
            // FAIL returns from the test, so the first size wrongly accepted ends the loop.
            FAIL() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "RAM must be between 4 and 128 MiB");
        }
    }
}

TEST(Machine, PowerOnState) {
    Machine m(8 << 20);
    EXPECT_EQ(m.ctx.machine, &m);
    EXPECT_EQ(m.ctx.quiet, &m.quiet);
    // The two pointers differ in type, so they are compared as void*. They are equal only while
    // the context sits at offset 0 of Machine.
    EXPECT_EQ(static_cast<void*>(&m.ctx), static_cast<void*>(&m)) << "the context leads the machine";
    EXPECT_EQ(m.ctx.cp0[kCp0Status], 0x00400004u);
    EXPECT_EQ(m.ctx.cp0[kCp0Random], 47u);
    EXPECT_EQ(m.ctx.cp0[kCp0PrId], 0x2300u);
    EXPECT_EQ(m.ctx.cp0[kCp0Config], 0xB00264B0u);
    EXPECT_EQ(m.ctx.cp0[kCp0Compare], 0xFFFFFFFFu);
    EXPECT_EQ(m.ctx.fcr0, 0x2300u);
    EXPECT_EQ(m.ctx.status_shadow, 0x00400004u);
    EXPECT_EQ(m.ctx.fr, 0);
    for (const recomp_tlb_entry& e : m.ctx.tlb) {
        EXPECT_EQ(e.page_mask, 0u);
        EXPECT_EQ(e.entry_hi, 0xFFFFFFFFu);
        EXPECT_EQ(e.entry_lo0, 0xFFFFFFF8u);
        EXPECT_EQ(e.entry_lo1, 0xFFFFFFF8u);
    }
    EXPECT_EQ(m.ram.size(), 8u << 20);
    // A step of 4093 is just under a 4096-byte page, so every page is sampled, and the offset
    // within the page moves back by 3 each time: 0, 4093, 4090 and so on.
    for (size_t i = 0; i < m.ram.size(); i += 4093) ASSERT_EQ(m.ram[i], 0);
    EXPECT_EQ(m.cpu_clock_divisor, 5u);
    EXPECT_EQ(m.options.instruction_budget, 100000u);
    EXPECT_FALSE(m.executing);
}

TEST(Machine, CoverageBitmapWrittenAtDestruction) {
    auto path = std::filesystem::temp_directory_path() / ("qel_cov_" + std::to_string(::getpid()) + ".bin");
    ::setenv("QEL_COVERAGE_OUT", path.c_str(), 1);
    {
        // The bitmap is written by the destructor, so this inner scope must close before the
        // variable is unset.
        Machine m(8 << 20);
        EXPECT_EQ(m.coverage.size(), 262145u);
    }
    ::unsetenv("QEL_COVERAGE_OUT");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 262145u);
    std::filesystem::remove(path);
}

TEST(Machine, CoverageNeverOverwritesAnInput) {
    auto path = std::filesystem::temp_directory_path() / ("qel_cov_in_" + std::to_string(::getpid()) + ".bin");
    { std::FILE* f = std::fopen(path.c_str(), "wb"); std::fputs("input", f); std::fclose(f); }
    ::setenv("QEL_COVERAGE_OUT", path.c_str(), 1);
    {
        Machine m(8 << 20);
        // Registering the path as an input is what makes the destructor leave it alone, although
        // QEL_COVERAGE_OUT names it.
        m.output_guard.add_input(path.string(), "original ELF", false);
    }
    ::unsetenv("QEL_COVERAGE_OUT");
    // Five bytes is the length of "input"; a written bitmap would be 262145.
    EXPECT_EQ(std::filesystem::file_size(path), 5u);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace qel
