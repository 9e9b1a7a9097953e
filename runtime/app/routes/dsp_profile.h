// DSP profile: counts the sound DSP's executed instructions per program
// address from a given main-CPU cycle on, for the profile file at shutdown.
#pragma once

#include <cstdint>

#include "runtime/machine/machine.h"

namespace qel {

struct DspProfile {
    static constexpr uint32_t kProgramWords = 16384;

    DspProfile(Machine* machine, uint64_t first_cycle);
    // Removes the instruction callback if installed.
    ~DspProfile();
    DspProfile(const DspProfile&) = delete;
    DspProfile& operator=(const DspProfile&) = delete;

    // Installs the DSP instruction callback with this profile as user pointer.
    void install();
    // Clears the DSP instruction callback. Never throws.
    void uninstall() noexcept;

    // One DSP instruction; counted while the CPU's cycle count is at least
    // first_cycle. The address is taken modulo kProgramWords.
    void instruction(uint32_t address, uint32_t word);
    static void instruction_callback(uint32_t pc, uint32_t word, void* user);

    // ---- The profile (plain data for the shutdown's writer) ----
    Machine* machine;
    uint64_t first_cycle;
    uint64_t instructions = 0;    // counted instructions
    uint64_t opcode_changes = 0;  // counted ones whose word differed from the last seen at that address
    uint64_t counts[kProgramWords] = {};
    uint32_t last_words[kProgramWords] = {};

private:
    bool installed_ = false;
};

}  // namespace qel
