// A guest program programs the system controller's timer 2, takes three of
// its interrupts through the routing and the exception vector, acknowledges
// each and returns by ERET; in the fast and the slow form alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "tools/translate/elf_image.h"

namespace qel {
namespace {

// Runs the guest routine bx_timer of one ELF fixture on a freshly reset board and compares what it
// leaves in its registers. run_timer prepares the board, the machine and, if asked, a disk, then
// runs the guest and copies the registers into an Outcome before the machine goes away. The first
// test checks the slow form by itself; the second runs both forms with a disk and expects equal
// results.
const translate::ElfImage& fixture() {
    static const translate::ElfImage elf = translate::ElfImage::load(QEL_BOARD_FIXTURE_ELF);
    return elf;
}

struct Outcome {
    RunResult result;
    uint64_t s0, s1, v0;
    QuietCycles quiet;
};

Outcome run_timer(bool fast, bool with_disk) {
    qel_hardware_reset();
    Machine m(8 << 20);
    m.load_elf(QEL_BOARD_FIXTURE_ELF);
    std::string disk;
    if (with_disk) {
        // The process id in the name keeps test processes that run at the same time off each
        // other's disk file.
        disk = (std::filesystem::temp_directory_path() / ("qel_timer_disk_" + std::to_string(::getpid()))).string();
        int fd = ::open(disk.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        // Sets the length without writing data, so the file can stay sparse and take little real
        // space.
        EXPECT_EQ(::ftruncate(fd, 3228696576LL), 0);
        ::close(fd);
        m.attach_disk(disk);
    }
    RunOptions o;
    o.interpreter_costs = true;
    o.dispatch_exceptions = true;
    o.instruction_budget = 2000000;
    // Only the slow form overrides this option; the fast form relies on its default.
    if (!fast) o.quiet_instruction_hooks = false;
    Outcome out;
    out.result = m.run(fixture().symbol("bx_timer"), o);
    out.s0 = m.ctx.gpr[16];
    out.s1 = m.ctx.gpr[17];
    out.v0 = m.ctx.gpr[2];
    out.quiet = m.quiet;
    if (with_disk) std::filesystem::remove(disk);
    return out;
}

TEST(TimerInterrupt, TakenThroughTheVectorAndReturnedByEret) {
    Outcome slow = run_timer(false, false);
    EXPECT_EQ(slow.result.kind, "boot_rom_entry") << slow.result.message;
    EXPECT_EQ(slow.s0, 3u) << "three interrupts handled";
    uint32_t loop_begin = fixture().symbol("bx_timer");
    uint32_t loop_end = fixture().symbol("bx_timer_done");
    // The cast keeps the low 32 bits of the saved register, to match the 32-bit symbol addresses.
    EXPECT_GE(static_cast<uint32_t>(slow.s1), loop_begin);
    EXPECT_LT(static_cast<uint32_t>(slow.s1), loop_end) << "EPC pointed into the spin loop";
    EXPECT_GT(slow.v0, 100u);
}

TEST(TimerInterrupt, FastBlocksWithADiskGiveTheSlowResult) {
    // Both runs have a disk, so the form is the only difference between them.
    Outcome slow = run_timer(false, true);
    Outcome fast = run_timer(true, true);
    EXPECT_EQ(fast.result.kind, "boot_rom_entry") << fast.result.message;
    EXPECT_EQ(fast.result.instructions, slow.result.instructions);
    EXPECT_EQ(fast.result.cycles, slow.result.cycles);
    EXPECT_EQ(fast.s0, 3u);
    EXPECT_EQ(fast.s1, slow.s1);
    EXPECT_EQ(fast.v0, slow.v0);
    EXPECT_GT(fast.quiet.fast_blocks, 0u) << "blocks were admitted";
    EXPECT_EQ(slow.quiet.fast_blocks, 0u);
}

}  // namespace
}  // namespace qel
