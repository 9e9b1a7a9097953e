// A machine running a tiny guest loop (addiu v0, v0, 1; beq back; nop) through
// the interpreter, one cycle per instruction, for run-thread tests; and a
// host hook that raises a chosen stop once.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/cpu/stop.h"
#include "runtime/machine/machine.h"
#include "runtime/session/run_context.h"

namespace qel::test {

inline constexpr std::uint32_t kLoopPc = 0x80010000u;
inline constexpr std::uint32_t kLoopWords[] = {0x24420001u, 0x1000FFFEu, 0x00000000u};

// Standard error without the interpreter's one-time notes, which the first
// run of a test process prints.
inline std::string without_interpreter_notes(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 16, "QEL interpreter:") != 0) out += text.substr(at, end - at);
        at = end;
    }
    return out;
}

inline void load_loop(Machine& m) {
    std::memcpy(m.ram.data() + (kLoopPc & 0x1FFFFFFF), kLoopWords, sizeof kLoopWords);
    m.ctx.cp0[kCp0Status] = 0;   // kernel mode, interrupts off
    qel_refresh_status_caches(&m.ctx);
    m.ctx.pc = kLoopPc;
}

struct LoopRun {
    LoopRun() : machine(std::make_unique<Machine>(8u << 20)), run(*machine) {
        load_loop(*machine);
        run.slice_options.diagnostic_clock = true;
        run.resume_pc = kLoopPc;
        run.instruction_limit = 300000;
    }
    // The host hook raises `kind` at its first call, then lets the guest run.
    void raise_once(const std::string& kind) {
        auto fired = std::make_shared<bool>(false);
        Machine* m = machine.get();
        machine->host_poll = [m, kind, fired] {
            if (*fired) return true;
            *fired = true;
            if (kind == "user_exit") return false;
            throw Stop(kind, "test stop", static_cast<std::uint32_t>(m->ctx.pc), 0);
        };
    }
    // A native boot whose hand-off puts the guest back at the loop.
    void native_boot() {
        run.reset.native_boot = true;
        run.reset.boot_image = {1, 2, 3};
        run.reset.native_boot_board_reset = [this](Machine& m, const std::vector<std::uint8_t>& image) {
            boot_images.push_back(image);
            m.ctx.pc = kLoopPc;
        };
        run.reset.services.factory_nvram = [this] { ++blank_cmos; };
    }

    std::unique_ptr<Machine> machine;
    RunContext run;
    std::vector<std::vector<std::uint8_t>> boot_images;
    int blank_cmos = 0;
};

}  // namespace qel::test
