// ROM-set check of the import: proves that the chosen archive holds every
// member the game needs, undamaged and of the supported release, before
// anything is copied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "runtime/import/release_facts.h"

namespace qel::import {

// The help text appended to messages that say the files are the wrong ones
// or incomplete.
const std::string& where();

// What the check computed of the members, for the manifest: the CRC-32 of
// every member it checked and the SHA-256 of the sound ROM and boot EPROM.
struct RomSetDigests {
    std::map<std::string, std::uint32_t> crc32;
    std::string sound_rom_sha256;
    std::string boot_eprom_sha256;
};

// Returns normally when every member of the release facts' table is present
// and right; otherwise throws std::runtime_error with a message for the
// player. Members are found and read exactly as the checks at start read
// them, so an archive that passes here also passes there. Only reads.
RomSetDigests verify_rom_set(const std::filesystem::path& zip);
RomSetDigests verify_rom_set(const std::filesystem::path& zip, const ReleaseFacts& facts);

}  // namespace qel::import
