// Run files: every file the run reads or writes, registered with the run's
// output path guard before anything is written, so that no output lands on
// an input, on another output or on a link.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/platform/files/output_path_guard.h"

namespace qel {

struct CommandLineOptions;

// The game files a run reads that its options do not name: the program
// itself, the game files found near it and the files of the import it plays.
// No output may overwrite any of them.
struct RunGameFiles {
    std::filesystem::path program;
    std::filesystem::path located_disk, located_rom_set;
    std::vector<std::filesystem::path> imported;
    // The save folder (empty: the run keeps no saves). Every file the player
    // keeps there is an input no output may replace: the CMOS and the disk
    // overlay (written back by the play saves only), the hero profiles, the
    // hero list, the achievements and the reset marker, and the folders of
    // the backups and the hero portraits.
    std::filesystem::path save_folder;
    // The folders a player's saves may be kept in (default_save_folders):
    // guarded as the run's own are, whatever folder the run keeps.
    std::vector<std::filesystem::path> player_save_folders;
};

// Adds the files and folders the player keeps in `save_folder` to `guard`
// (nothing for an empty folder). The CMOS and the disk overlay keep the
// roles the play saves write them under; the rest may be written by no
// output of the run.
void add_save_folder_inputs(OutputPathGuard& guard, const std::filesystem::path& save_folder);

// Adds the run's inputs (with their roles; the settings file, the disk
// overlay and the CMOS image may be written back; `game_files` are
// immutable), then its outputs, then the outputs that `plan_outputs` plans
// (the frame gallery's), and checks every output the run names. Throws
// std::runtime_error with the guard's messages, one line for each output
// refused, or "DSP profile output already exists" / "input replay audit
// output already exists" when those files are there before the run.
void register_run_files(OutputPathGuard& guard, const CommandLineOptions& options, const std::string& settings_path,
                        const std::function<void(OutputPathGuard&)>& plan_outputs = {},
                        const RunGameFiles& game_files = {});

}  // namespace qel
