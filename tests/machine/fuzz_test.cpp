// Damaged machine inputs: seeded mutations of a small valid program, machine
// checkpoint, CPU state, clock seed and CMOS image are each loaded or refused
// with the loader's error, within the allocation limits.
#include <gtest/gtest.h>

#include <cfenv>
#include <stdexcept>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/machine/state_files.h"
#include "tests/support/checkpoint_fixture.h"
#include "tests/support/elf_builder.h"
#include "tests/support/fuzz/fuzz_runner.h"

namespace qel {
namespace {

namespace fz = test::fuzz;
using fz::Bytes;
using fz::Verdict;

constexpr uint64_t kRam = 4 << 20;

TEST(MachineFuzz, Programs) {
    Machine m(kRam);
    test::ElfSpec spec;
    // Each mutation starts from the ELF that build_elf makes of these two segments, so the
    // unmodified program is a small one of four words.
    spec.segments.push_back({1, 0x80001000, test::words({0x24020001, 0x03E00008, 0x00000000}), 0x100});
    spec.segments.push_back({1, 0xA0003000, test::words({0x11223344})});
    fz::Plan plan;
    plan.seed = 101;
    // This is the 52-byte ELF32 header plus one 32-byte program header for each of the two
    // segments, 116 bytes in all.
    plan.scan_head = 52 + 2 * 32;
    // The limits after the lambda start from the RAM size plus 1 MiB, 5 MiB here, so they must
    // grow with kRam.
    fz::run("ELF", fz::binary_mutations(test::build_elf(spec), plan), [&](const Bytes& b) {
        return fz::refused_by<std::runtime_error>([&] { load_elf_image(m, b, "fuzz.elf"); });
    }, {kRam + (1 << 20), 100000});
}

TEST(MachineFuzz, Checkpoints) {
    qel_hardware_reset();
    Machine m(kRam);
    test::vary_machine(m, 3);
    // The saved state serves twice: as the input to mutate and as the state put back after each
    // attempt.
    const Bytes original = m.save_network_state();
    fz::Plan plan;
    plan.seed = 102;
    plan.edits = 100;
    plan.scan_head = 96;
    plan.scan_tail = 64;  // the graphics section's FIFOs and frame
    fz::run("machine checkpoint", fz::binary_mutations(original, plan), [&](const Bytes& b) {
        const Verdict v = fz::refused_by<std::runtime_error>([&] { m.load_network_state(b, true); });
        // A mutation that is accepted changes the machine, so the original goes back after each
        // attempt and every mutation meets the same state. The verdict is taken first, and a
        // failure of this load is outside refused_by.
        m.load_network_state(original, false);
        return v;
    }, {3 * original.size(), 200000});
}

TEST(MachineFuzz, CpuStateAndClockSeed) {
    fz::MemoryFile file;
    Machine m(kRam);
    const std::string path = file.path();
    const std::string cpu = "# reference\nformat=QEL_CPU_STATE_V1\npc=0x80001000\nr1=5\nr31=-8\nhi=0x10\n"
                            "f2=0x3ff0000000000000\ncp0_12=0x34000000\nfcr31=0x01000000\ncount_phase=1\n";
    fz::Plan plan;
    plan.seed = 103;
    fz::run("CPU state", fz::text_mutations(cpu, plan), [&](const Bytes& b) {
        file.write(b);
        return fz::refused_by<std::runtime_error>([&] { m.load_cpu_state(path); });
    });
    // An accepted fcr31 field also sets the host's rounding mode, which would otherwise carry over
    // into the code that runs next.
    std::fesetround(FE_TONEAREST);
    fz::run("clock seed", fz::text_mutations("2024-02-29T12:34:56", plan), [&](const Bytes& b) {
        return fz::refused_by<std::runtime_error>([&] { parse_rtc_seed(fz::to_text(b)); });
    });
}

class AttachedFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        qel_hardware_reset();
        m.attach_disk(disk.path());
    }
    // Declared before the machine, so the disk is destroyed after it.
    test::SparseDisk disk;
    Machine m{kRam};
};

TEST_F(AttachedFuzz, CmosImages) {
    fz::MemoryFile file;
    const std::string path = file.path();
    fz::Plan plan;
    plan.seed = 104;
    plan.edits = 40;
    plan.scan_head = 16;
    // The loader refuses any image that is not exactly 32768 bytes.
    Bytes nvram(32768);
    // Neighbouring bytes differ by 7 modulo 256, and since 7 is odd each run of 256 bytes holds
    // every value once.
    for (std::size_t i = 0; i < nvram.size(); ++i) nvram[i] = static_cast<uint8_t>(i * 7);
    fz::run("CMOS image", fz::binary_mutations(nvram, plan), [&](const Bytes& b) {
        file.write(b);
        return fz::refused_by<std::runtime_error>([&] { m.load_nvram_image(path); });
    });
}

}  // namespace
}  // namespace qel
