// Board checkpoint: the board half of a machine checkpoint (boot ROM
// identity, system controller, PCI configuration, glue and every device) and
// the barrier that brings the board to a point where it can be captured.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/state/state_archive.h"

namespace qel {

// A device that joins the board checkpoint through its own describing
// routine: the sound board and the graphics device, when they exist.
class CheckpointDevice {
public:
    virtual ~CheckpointDevice() = default;
    virtual void state(StateArchive& archive) = 0;
    // Finishes work the device runs ahead of the CPU (the sound board).
    virtual void settle() {}
    // Native completions still queued: the board is then not at a safe point.
    virtual bool completions_pending() const { return false; }
    // Drops the pending-completion flag after a load.
    virtual void clear_pending_completion() {}
};

// Slots of the optional devices; null while the device does not exist.
void set_sound_checkpoint(CheckpointDevice* device);
void set_graphics_checkpoint(CheckpointDevice* device);

// FNV-1a over the boot ROM image (an empty image gives the offset basis).
uint64_t boot_rom_digest(const std::vector<uint8_t>& image);

// Brings every device to the current bus time and settles the sound board.
// Throws std::runtime_error when the board is inside a device advance,
// access or callback, or when synchronisation fails.
void hardware_checkpoint_barrier();

// Describes the board sections, both directions. A failed load leaves the
// sections before the failing one restored.
void hardware_network_state(StateArchive& archive);

}  // namespace qel
