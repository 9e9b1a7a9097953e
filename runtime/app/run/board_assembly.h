// Board assembly: turns the run's settled inputs into one ready qel::Machine,
// with the game program placed, native boot or captured state applied, and
// disk, sound ROM, boot EPROM, CMOS, timekeeper and overlay attached in order.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "runtime/machine/machine.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/bridge/scene_source_link.h"
#include "runtime/settings/pc_settings.h"

namespace qel {

struct CommandLineOptions;

// What the run settled before assembly.
struct BoardInputs {
    // Bytes already verified by the game-file checks or the fast-boot
    // preparation; empty when none were prepared.
    std::vector<std::uint8_t> program_bytes;
    std::vector<std::uint8_t> sound_rom_bytes;
    std::vector<std::uint8_t> boot_eprom_bytes;
    std::string boot_eprom_error;   // the preparation's failure text, if any
    // Play saves: the CMOS file to import (empty: none) and the disk overlay.
    std::string nvram_image;
    std::string disk_overlay;
    bool play_saves = false;
    // A fast-boot checkpoint is ready: placing the program waits for it.
    bool fast_boot_ready = false;
    bool window_run = false;
    // The primary display's height in pixels, handed to the board with the
    // renderer record for a render scale of "match" (0: no display known).
    int screen_height = 0;
};

struct AssembledBoard {
    std::unique_ptr<Machine> machine;
    std::uint32_t start_address = 0;
    bool program_loaded = false;
    std::vector<std::uint8_t> program_bytes;
    std::vector<std::uint8_t> cmos_baseline;   // play saves only
};

// Whether a window run makes the renderer record of its settings while its
// PC layer starts (runs without a window do it at assembly): a
// game run's window, not the settings menu's; a headless one only for the
// offscreen diagnostic presenter (QEL_SCENE_OFFSCREEN set).
bool window_run_bridges_renderer_settings(const CommandLineOptions& options, bool offscreen_diagnostic);

// Runs every assembly step in its fixed order, printing one line per input
// taken to `out` and the boot EPROM warning to `err`. Failures throw
// std::runtime_error with the failing loader's message. The run's scene
// source is told the game disk first, and started when it was asked for at
// launch once the renderer record is made.
AssembledBoard assemble_board(const CommandLineOptions& options, const PcSettings& settings, BoardInputs inputs,
                              const OutputPathGuard& guard, std::ostream& out, std::ostream& err,
                              gpu::SceneSourceLink& scene_source);

}  // namespace qel
