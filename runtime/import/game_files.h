// Checks of the game files at every start: the raw disk image by size, the
// game program read from its file system and the sound ROM by size and
// SHA-256, and the boot EPROM read from the ROM set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/import/game_disk.h"
#include "runtime/import/release_facts.h"

namespace qel {

// How the checks run. The defaults are the supported release and the disk's
// file-system reader; the caller adds the digests recorded at import for the
// files whose digest the release facts leave unpinned.
struct GameFileChecks {
    const ReleaseFacts* facts = &release_facts();
    std::string recorded_program_sha256;
    std::string recorded_sound_rom_sha256;
    GameDiskOpener open_disk;                       // empty: open_fsys_game_disk
    std::function<void(const std::string&)> log;    // empty: standard output, once per file and process
    // Appended to the messages about missing or unreadable files (it begins
    // with a blank line); empty: where_files_go(). The application names
    // the folders it searched and the import command for a CHD here.
    std::string advice;
    // The same for the messages about the ROM set, which tell nothing of the
    // disk; empty: `advice`.
    std::string rom_set_advice;
};

// The general advice appended to messages about missing or unreadable files.
const std::string& where_files_go();

std::vector<std::uint8_t> read_game_executable_from_disk(const std::string& disk_image);
std::vector<std::uint8_t> read_game_executable_from_disk(const std::string& disk_image,
                                                         const GameFileChecks& checks);

std::vector<std::uint8_t> verify_and_read_game_executable(const std::string& disk_image);
std::vector<std::uint8_t> verify_and_read_game_executable(const std::string& disk_image,
                                                          const GameFileChecks& checks);

std::vector<std::uint8_t> verify_and_read_sound_rom(const std::string& rom_set);
std::vector<std::uint8_t> verify_and_read_sound_rom(const std::string& rom_set, const GameFileChecks& checks);

// The sound ROM as above, and the boot EPROM member from the same archive; a
// boot EPROM that cannot be read leaves `boot_eprom` empty and says why in
// `boot_eprom_error`.
void verify_and_read_rom_set(const std::string& rom_set, std::vector<std::uint8_t>& sound_rom,
                             std::vector<std::uint8_t>& boot_eprom, std::string& boot_eprom_error);
void verify_and_read_rom_set(const std::string& rom_set, std::vector<std::uint8_t>& sound_rom,
                             std::vector<std::uint8_t>& boot_eprom, std::string& boot_eprom_error,
                             const GameFileChecks& checks);

}  // namespace qel
