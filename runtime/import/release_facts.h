// Release facts: every size, path, member name and digest of the one
// supported release (Tolvane Ashkeep AK 2.52), in one record that every
// check of the game files reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel {

// A member of the ROM-set archive that the import verifies.
struct RomMemberFact {
    std::string name;
    std::uint64_t size = 0;
    std::string description;         // used in messages
    std::optional<std::uint32_t> crc32;  // unset: not pinned by this build
};

// Digest texts are lower-case hexadecimal; an empty text means this build
// pins no digest for that file, and the value recorded at import is used.
struct ReleaseFacts {
    std::string version;                 // "AK 2.52"
    std::uint64_t raw_disk_size = 0;     // bytes of the raw disk image
    std::string raw_disk_sha1;
    std::string chd_sha1;
    std::string game_program_path;       // in the disk's file system
    std::uint64_t game_program_size = 0;
    std::string game_program_sha256;
    std::string sound_rom_member;
    std::uint64_t sound_rom_size = 0;
    std::string sound_rom_sha256;
    std::string boot_eprom_member;
    std::uint64_t boot_eprom_size = 0;
    std::string boot_eprom_sha256;
    std::vector<RomMemberFact> rom_members;  // in the order the import checks them
};

// The facts of the supported release.
const ReleaseFacts& release_facts();

}  // namespace qel
