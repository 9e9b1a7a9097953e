// DSP profile: per-address execution counts of the sound DSP.
#include "runtime/app/routes/dsp_profile.h"

#include "runtime/board/hardware.h"

namespace qel {

DspProfile::DspProfile(Machine* machine_, uint64_t first_cycle_) : machine(machine_), first_cycle(first_cycle_) {}

DspProfile::~DspProfile() { uninstall(); }

void DspProfile::install() {
    // The board keeps the bare address of this object, so it must stay where it is until
    // uninstall(). The flag follows the call: if that throws, there is nothing to clear later.
    qel_hardware_set_qsn_instruction_callback(&DspProfile::instruction_callback, this);
    installed_ = true;
}

void DspProfile::uninstall() noexcept {
    if (!installed_) return;
    installed_ = false;
    try {
        qel_hardware_set_qsn_instruction_callback(nullptr, nullptr);
    } catch (...) {
    }
}

void DspProfile::instruction(uint32_t address, uint32_t word) {
    if (machine && machine->ctx.cycles < first_cycle) return;
    // Address 16389 lands on slot 5. A zero count marks a slot's first visit, which is not a
    // change of opcode whatever the word.
    const uint32_t at = address % kProgramWords;
    if (counts[at] != 0 && last_words[at] != word) ++opcode_changes;
    ++counts[at];
    last_words[at] = word;
    ++instructions;
}

void DspProfile::instruction_callback(uint32_t pc, uint32_t word, void* user) {
    static_cast<DspProfile*>(user)->instruction(pc, word);
}

}  // namespace qel
