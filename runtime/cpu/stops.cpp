// Orderly stops of guest execution, the active context and what the runtime
// sets up at process start.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "runtime/cpu/guest_cpu.h"
#include "runtime/cpu/hooks/code_characters.h"
#include "runtime/cpu/cpu_internal.h"
#include "runtime/cpu/interp/guest_interp.h"
#include "runtime/cpu/stop.h"
#include "runtime/profile/profile_hooks.h"
#include "runtime/cpu/cpu_switches.h"

namespace qel {

// process-wide: the context of the guest CPU a thread runs, for the generated code, which takes no run
constinit thread_local recomp_context* active_context = nullptr;
bool fast_transfer_enabled = true;
uint8_t g_cheat_turbo[8] = {};

std::string hex32(uint32_t value) {
    char buf[11];
    std::snprintf(buf, sizeof buf, "0x%08x", value);
    return buf;
}

void unbound_context(const recomp_context* ctx) {
    throw Stop("runtime", "unbound guest context", ctx ? ctx->pc : 0, 0);
}

void execution_stop(const char* kind, const char* message, uint32_t pc, uint32_t word) {
    throw Stop(kind, message, pc, word);
}

void guest_crash_stop(GuestCpu& m) {
    throw Stop("guest_crash", m.fault.crash_text + "; the handler did not resume it within 2 s (crash screen)",
               m.fault.crash_pc, 0);
}

void modified_instruction_stop(GuestCpu& m, uint32_t pc, uint32_t ram_word, uint32_t generated_word) {
    m.trace_event("modified_instruction", pc, pc, ram_word);
    recomp_context& ctx = m.ctx;
    if (!ctx.in_delay_slot && ctx.pc == pc && guest_interp_eligible(m, pc))
        throw Stop("modified_instruction", "modified code word", pc, pc);
    throw Stop("modified_instruction",
               "RAM instruction " + hex32(ram_word) + " differs from generated word " + hex32(generated_word) +
                   "; a matching translation is required",
               pc, pc);
}

namespace {

void seat_move(int a, int b) {
    std::swap(g_cheat_turbo[a], g_cheat_turbo[b]);
    std::swap(g_cheat_turbo[4 + a], g_cheat_turbo[4 + b]);
    std::swap(code_characters::state()[a], code_characters::state()[b]);
}

// Start-up of the runtime: the fast-transfer switch and the seat-move callback.
// The unmapped-access record sets itself up beside the memory paths.
// process-wide: registered at load, before any run
struct RuntimeStartup {
    RuntimeStartup() {
        fast_transfer_enabled = read_cpu_switches().fast_transfer;
        profile_play::on_move = &seat_move;
    }
} runtime_startup;

}  // namespace
}  // namespace qel

extern "C" {

recomp_context* qel_active_context(void) {
    recomp_context* ctx = qel::active_context;
    if (!ctx) return nullptr;
    qel::machine_of(ctx).materialize_cpu_clock();
    return ctx;
}

void qel_fail(recomp_context* ctx, const char* message, uint32_t pc, uint32_t word) {
    if (ctx && ctx->machine && ctx->machine->trace_file)
        std::fprintf(ctx->machine->trace_file, "E,%llu,%s,%08x,%08x,%016llx\n",
                     static_cast<unsigned long long>(ctx->machine->ctx.instructions), message, pc, word, 0ULL);
    throw qel::Stop("unsupported", message, pc, word);
}

void qel_cheat_turbo_reset(void) {
    for (auto& b : qel::g_cheat_turbo) b = 0;
}

}  // extern "C"
