// The machine's connection to the board: disk attachment and the four
// callbacks through which the board observes and stalls the CPU.
#include <stdexcept>

#include "runtime/board/board_error.h"
#include "runtime/board/hardware.h"
#include "runtime/machine/machine.h"
#include "runtime/cpu/stop.h"

namespace qel {
namespace {

// Ties one Machine to the board through callbacks that carry the machine as an untyped user
// pointer, which this helper turns back into a reference. attach_disk hands guest RAM to the board
// and registers the callbacks; from then on the board can bring the CPU clock up to date, report
// DMA writes, charge device waits and signal resets. The pointer is the machine itself, so
// detach_machine_from_board has to run before the machine is destroyed.
Machine& self(void* user) { return *static_cast<Machine*>(user); }

void observe_cpu(void* user, uint32_t) { self(user).materialize_cpu_clock(); }

// A DMA write into guest RAM breaks a load-linked reservation on its 32-byte
// block, and is traced in 2-byte units.
void dma_write(uint32_t address, uint64_t count, void* user) {
    Machine& m = self(user);
    recomp_context& ctx = m.ctx;
    if (ctx.ll_bit) {
        // The mask rounds the reservation down to its block, and the test is an overlap of two
        // half-open ranges: with ll_address 0x1234 the block is 0x1220 to 0x123F, so a 16-byte
        // write at 0x1210 ends just short of it, while 17 bytes clear ll_bit. The end is summed in
        // 64 bits so that it cannot wrap at 4 GiB.
        uint64_t block = ctx.ll_address & ~uint64_t{0x1F};
        if (address < block + 32 && block < uint64_t{address} + count) ctx.ll_bit = 0;
    }
    if (!m.trace_file) return;
    if (count > 2) {
        for (uint64_t i = 0; i < count; i += 2)
            std::fprintf(m.trace_file, "E,%llu,%s,%08x,%08x,%016llx\n", static_cast<unsigned long long>(ctx.cycles),
                         "dma_write", ctx.pc, static_cast<uint32_t>(address + i), 2ULL);
    } else {
        std::fprintf(m.trace_file, "E,%llu,%s,%08x,%08x,%016llx\n", static_cast<unsigned long long>(ctx.cycles),
                     "dma_write", ctx.pc, address, static_cast<unsigned long long>(count));
    }
}

void cpu_wait(uint32_t cycles, void* user) {
    Machine& m = self(user);
    if (!m.options.diagnostic_clock && !m.options.interpreter_costs)
        qel_fail(&m.ctx, "device CPU wait requires an external scheduler or an explicit clock profile", m.ctx.pc,
                 cycles);
    m.trace_event("device_cpu_wait", m.ctx.pc, 0, cycles);
    // The wait is scaled by a fifth of cpu_clock_divisor in integer arithmetic: a divisor of 10
    // turns 100 wait cycles into 200 charged ones. Widening first keeps the product from
    // overflowing 32 bits.
    uint64_t charge = uint64_t{cycles} * (m.cpu_clock_divisor / 5);
    m.device_wait_cycles += charge;
    qel_advance_cycles(&m.ctx, charge);
}

void reset_line(uint32_t line, bool level, void* user) {
    Machine& m = self(user);
    m.trace_event("device_reset_line", m.ctx.pc, line, level);
    if (line == 3 && level)
        throw Stop("system_reset",
                   "the RTC watchdog requested a board reboot; the persistent NVRAM survives it, the run ends here",
                   m.ctx.pc, 3);
}

}  // namespace

void Machine::attach_disk(const std::string& path) {
    if (executing) throw std::runtime_error("cannot attach a disk while guest executes");
    output_guard.add_input(path, "original disk image", false);
    if (!qel_hardware_attach_disk(path.c_str(), ram.data(), ram.size()))
        throw std::runtime_error("IDE attach failed: " + (path.empty() ? std::string() : path + ": ") +
                                 qel_hardware_last_error());
    // Set before the callbacks are registered, because detach_machine_from_board looks at this
    // flag to decide whether there is anything to remove.
    disk_attached = true;
    disk_path = path;
    qel_hardware_set_cpu_observe_callback(&observe_cpu, this);
    qel_hardware_set_dma_write_callback(&dma_write, this);
    qel_hardware_set_cpu_wait_callback(&cpu_wait, this);
    qel_hardware_set_reset_callback(&reset_line, this);
}

// Removes this machine's callbacks and the disk from the board. The board may
// refuse entry (a failed device); the machine is going away regardless.
void detach_machine_from_board(Machine& m) {
    if (!m.disk_attached && !m.qsn_attached) return;
    try {
        if (m.disk_attached) qel_hardware_set_cpu_observe_callback(nullptr, nullptr);
        if (m.qsn_attached) {
            qel_hardware_set_qsn_pcm_callback(nullptr, nullptr);
            qel_hardware_detach_qsn();
        }
        if (!m.disk_attached) return;
        qel_hardware_set_cpu_wait_callback(nullptr, nullptr);
        qel_hardware_set_reset_callback(nullptr, nullptr);
        qel_hardware_set_dma_write_callback(nullptr, nullptr);
        qel_hardware_detach_disk();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Machine: could not detach from the board: %s\n", e.what());
    }
    // Also reached after a refused detach, so a second call returns at once.
    m.disk_attached = false;
    m.qsn_attached = false;
}

}  // namespace qel
