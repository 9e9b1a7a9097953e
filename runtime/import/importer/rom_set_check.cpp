// ROM-set check of the import. The archive is read with the same reader and
// the same size limit as the checks at every start (read_whole_file and
// read_zip_member_from_bytes); this unit only turns that reader's refusals
// into messages for the player and compares each member with the release.
#include "runtime/import/importer/rom_set_check.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "runtime/import/digest.h"
#include "runtime/import/importer/manifest.h"
#include "runtime/import/zip_reader.h"

namespace qel::import {
namespace {

namespace fs = std::filesystem;

std::string hex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The reader's refusal for `member` of the archive `name`, said for the player.
[[noreturn]] void refuse(const std::string& reason, const std::string& name, const RomMemberFact& member) {
    const std::string& m = member.name;
    if (starts_with(reason, "zip: file too small")) throw std::runtime_error(name + " is not a ZIP archive.");
    if (starts_with(reason, "zip: no end-of-directory record"))
        throw std::runtime_error(name + " is not a ZIP archive (no directory found).");
    if (starts_with(reason, "zip: corrupt directory"))
        throw std::runtime_error(name + ": the ZIP directory is damaged.");
    if (starts_with(reason, "zip: " + m + " not found in "))
        throw std::runtime_error(name + " does not contain " + m + " (" + member.description +
                                 "). This is not the tolvank arcade ROM set, or an incomplete one." + where());
    if (starts_with(reason, "zip: corrupt local header"))
        throw std::runtime_error(name + ": " + m + " is damaged (bad local header).");
    if (starts_with(reason, "zip: member data out of range"))
        throw std::runtime_error(name + ": " + m + " is damaged (data out of range).");
    if (starts_with(reason, "zip: unsupported compression method"))
        throw std::runtime_error(name + ": " + m + " uses an unsupported compression method.");
    if (starts_with(reason, "zip: size or CRC mismatch"))
        throw std::runtime_error(name + ": " + m + " does not match the CRC stored in the archive (damaged archive).");
    throw std::runtime_error(name + ": " + m + " is damaged (it does not decompress).");
}

// The SHA-256 the release pins for a member, if any.
const std::string* pinned_sha256(const ReleaseFacts& f, const std::string& member) {
    if (member == f.sound_rom_member && !f.sound_rom_sha256.empty()) return &f.sound_rom_sha256;
    if (member == f.boot_eprom_member && !f.boot_eprom_sha256.empty()) return &f.boot_eprom_sha256;
    return nullptr;
}

}  // namespace

const std::string& where() {
    static const std::string text =
        "\n\nYou need the Tolvane Ashkeep arcade set: the ROM set tolvank.zip and the hard disk tolvank.chd (or "
        "that disk converted to a raw image, 3,228,696,576 bytes). The game ships no game files.";
    return text;
}

RomSetDigests verify_rom_set(const fs::path& zip) { return verify_rom_set(zip, release_facts()); }

RomSetDigests verify_rom_set(const fs::path& zip, const ReleaseFacts& facts) {
    const std::string path = path_text(zip);
    const std::string name = path_text(zip.filename());
    std::error_code ec;
    if (!fs::is_regular_file(zip, ec) || ec) throw std::runtime_error("The ROM set was not found:\n" + path + where());
    const std::uintmax_t size = fs::file_size(zip, ec);
    if (!ec && size > kZipSizeLimit)
        throw std::runtime_error(name + " is too large for an arcade ROM set (" + std::to_string(size) +
                                 " bytes; at most " + std::to_string(kZipSizeLimit) + ")." + where());
    std::vector<std::uint8_t> archive;
    try {
        archive = read_whole_file(zip.string());
    } catch (const std::exception&) {
        throw std::runtime_error("Cannot open the ROM set:\n" + path);
    }

    RomSetDigests digests;
    for (const RomMemberFact& member : facts.rom_members) {
        std::vector<std::uint8_t> bytes;
        try {
            bytes = read_zip_member_from_bytes(archive, path, member.name);
        } catch (const std::exception& e) {
            refuse(e.what(), name, member);
        }
        const std::uint32_t crc = crc32(bytes.data(), bytes.size(), 0);
        if (bytes.size() != member.size || (member.crc32 && crc != *member.crc32))
            throw std::runtime_error(member.name + " in " + name + " is a wrong or bad dump: " +
                                     std::to_string(bytes.size()) + " bytes, CRC " + hex8(crc) + "; expected " +
                                     std::to_string(member.size) + " bytes" +
                                     (member.crc32 ? ", CRC " + hex8(*member.crc32) : std::string()) + "." + where());
        // The checks at start hold these members to their SHA-256 as well.
        const std::string sha256 = sha256_fast::hex(bytes.data(), bytes.size());
        if (const std::string* pinned = pinned_sha256(facts, member.name); pinned && *pinned != sha256)
            throw std::runtime_error(member.name + " in " + name + " is a wrong or bad dump: SHA-256 " + sha256 +
                                     "; expected " + *pinned + "." + where());
        digests.crc32[member.name] = crc;
        if (member.name == facts.sound_rom_member) digests.sound_rom_sha256 = sha256;
        if (member.name == facts.boot_eprom_member) digests.boot_eprom_sha256 = sha256;
    }
    return digests;
}

}  // namespace qel::import
