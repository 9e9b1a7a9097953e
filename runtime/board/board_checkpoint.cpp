// Board checkpoint sections in their fixed order: boot ROM identity, system
// controller, PCI configuration, SDRAM targets, graphics interrupt level,
// UART, IDE controller, board I/O, I/O ASIC, sound board, graphics device.
#include "runtime/board/board_checkpoint.h"

#include <stdexcept>
#include <string>

#include "runtime/board/board.h"
#include "runtime/board/board_error.h"
#include "runtime/board/ide/ide_controller.h"
#include "runtime/board/scheduler.h"
#include "runtime/board/uart/uart16550.h"
#include "runtime/platform/fnv1a.h"

namespace qel {
namespace {

// process-wide: the devices the process's one board checkpoints beside its own
CheckpointDevice* g_sound = nullptr;
CheckpointDevice* g_graphics = nullptr;

void require_safe_boundary() {
    const Scheduler& s = board_scheduler();
    if (s.advance_depth != 0 || s.access_depth != 0 || s.catchup_depth != 0 ||
        (g_sound && g_sound->completions_pending()))
        throw std::runtime_error("hardware checkpoint is not at a safe boundary");
}

void sync_all() {
    if (!board_scheduler().sync_devices(kAllDevices)) throw std::runtime_error(board::last_error().text);
}

// Presence flag: saved as the live presence, refused on load when it differs.
bool presence(StateArchive& ar, bool present) {
    bool stored = present;
    ar.value(stored);
    if (stored != present) throw std::runtime_error("checkpoint device profile mismatch");
    return present;
}

// A device that the scheduler runs but that has no describing routine would
// be left out of the checkpoint silently; refuse instead.
void optional_device(StateArchive& ar, CheckpointDevice* device, Device scheduled, const char* name) {
    const bool running = board_scheduler().devices[static_cast<unsigned>(scheduled)] != nullptr;
    if (running && !device) throw std::runtime_error(std::string(name) + " has no checkpoint routine");
    if (presence(ar, device != nullptr)) device->state(ar);
}

}  // namespace

void set_sound_checkpoint(CheckpointDevice* device) { g_sound = device; }
void set_graphics_checkpoint(CheckpointDevice* device) { g_graphics = device; }

uint64_t boot_rom_digest(const std::vector<uint8_t>& image) {
    return fnv1a64(kFnvOffsetBasis, image.data(), image.size());
}

void hardware_checkpoint_barrier() {
    require_safe_boundary();
    sync_all();
    if (g_sound) g_sound->settle();
}

void hardware_network_state(StateArchive& ar) {
    board::Board& b = board::the_board();
    Scheduler& sched = board_scheduler();
    require_safe_boundary();
    if (!ar.is_loading()) sync_all();

    ar.compared(boot_rom_digest(b.boot_rom), "checkpoint boot ROM mismatch");

    SystemController& nile = b.nile;
    ar(nile.regs_, nile.remain_, nile.pending_, nile.lines_);
    ar(b.pci.spaces, b.pci.sdram_target);
    ar(b.voodoo_pci_irq);
    // Every cached physical decode is rebuilt from the restored registers.
    ++nile.decode_generation;

    if (presence(ar, b.uart_device != nullptr)) b.uart_device->state(ar);
    if (presence(ar, b.ide_device != nullptr)) {
        b.ide_device->state([&ar](void* data, uint64_t length) { ar.bytes(data, length); }, ar.is_loading());
    }
    b.marlo_io.state(ar);
    b.ioasic.state(ar);
    optional_device(ar, g_sound, Device::sound_board, "sound board");
    optional_device(ar, g_graphics, Device::voodoo, "graphics device");

    if (!ar.is_loading()) return;
    // Nothing the scheduler cached about the old device times survives.
    sched.reset_state();
    nile.invalidate_routing();
    board::LastError& e = board::last_error();
    e.detail.clear();
    e.text = "";
    b.output.clear();
    if (g_sound) g_sound->clear_pending_completion();
    board::refresh_routing();
}

}  // namespace qel
