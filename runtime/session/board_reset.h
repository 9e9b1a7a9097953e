// Board resets served by the run thread between slices: the stopped machine
// is rebooted from the boot hand-off without leaving the process. The New
// Game wipe and the return of this PC's saves after a party ride on the
// Exit-to-Menu reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/session/run_context.h"

namespace qel {

enum class ResetKind {
    forced,        // a test set the run's forced reset cycle
    watchdog,      // "system_reset"
    exit_to_menu,  // "user_exit" while Exit to Menu is requested
    boot_vector,   // "boot_rom_entry"
};

// Serves one reset; false when it may not be served (not a native boot, no
// boot image, or the limit of unrequested resets reached): the run then ends
// with the slice's result. Exceptions of the save operations pass through.
bool serve_board_reset(RunContext& run, ResetKind kind);

// The New Game wipe and the return of the own saves (parts of a reset).
void new_game_wipe(RunContext& run);
void return_own_saves(RunContext& run);

// Writes a blank CMOS image into the board: the current image with its first
// 0x7FF0 bytes set to 0xFF, keeping the clock bytes; a refusal is logged.
void factory_nvram();

// Exactly `size` bytes from the start of the file, or nothing when it cannot
// be opened or is shorter.
std::vector<std::uint8_t> read_whole(const std::string& path, std::size_t size);

}  // namespace qel
