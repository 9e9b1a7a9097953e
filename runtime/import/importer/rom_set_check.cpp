// ROM-set check of the import. The members are found and read by the same
// reader as the checks at every start (by base name, only the archive's end,
// directory and the members themselves); this unit turns that reader's
// refusals into messages for the player and compares each member with the
// release before the CRC-32 stored in the archive.
#include "runtime/import/importer/rom_set_check.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "runtime/import/digest.h"
#include "runtime/import/importer/manifest.h"
#include "runtime/import/zip_reader.h"
#include "runtime/platform/files/bounded_file.h"

namespace qel::import {
namespace {

namespace fs = std::filesystem;

std::string hex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

// The reader's refusal for `member` of the archive `name` (at `path`), said
// for the player: the damage with the member's name as stored, a missing or
// wrong set with the help text.
[[noreturn]] void refuse(const ZipError& e, const std::string& path, const std::string& name,
                         const RomMemberFact& member) {
    using K = ZipError::Kind;
    const std::string& stored = e.stored_name;
    switch (e.kind) {
    case K::cannot_open: throw std::runtime_error("Cannot open the ROM set:\n" + path);
    case K::not_a_zip: throw std::runtime_error(name + " is not a ZIP archive.");
    case K::no_directory: throw std::runtime_error(name + " is not a ZIP archive (no directory found).");
    case K::zip64_or_damaged:
        throw std::runtime_error(name + " is a ZIP64 or damaged archive; an arcade ROM set is a plain ZIP.");
    case K::directory_unreadable: throw std::runtime_error(name + ": cannot read the ZIP directory.");
    case K::directory: throw std::runtime_error(name + ": the ZIP directory is damaged.");
    case K::not_found:
        throw std::runtime_error(name + " does not contain " + member.name + " (" + member.description +
                                 "). This is not the tolvank arcade ROM set, or an incomplete one." + where());
    case K::local_header: throw std::runtime_error(name + ": " + stored + " is damaged (bad local header).");
    case K::out_of_range: throw std::runtime_error(name + ": " + stored + " is damaged (data out of range).");
    case K::unreadable: throw std::runtime_error(name + ": cannot read " + stored + ".");
    case K::method:
        throw std::runtime_error(name + ": " + stored + " uses an unsupported compression method (" +
                                 std::to_string(e.method) + ").");
    case K::crc_mismatch:
        throw std::runtime_error(name + ": " + member.name +
                                 " does not match the CRC stored in the archive (damaged archive).");
    case K::does_not_decompress: break;
    }
    throw std::runtime_error(name + ": " + stored + " is damaged (it does not decompress).");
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
    if (!fs::is_regular_file(zip, ec) || ec) throw std::runtime_error(absent_file_headline("The ROM set", path) + where());

    RomSetDigests digests;
    for (const RomMemberFact& member : facts.rom_members) {
        ZipMember read;
        try {
            read = take_zip_member(zip.string(), member.name);
        } catch (const ZipError& e) {
            refuse(e, path, name, member);
        }
        const std::vector<std::uint8_t>& bytes = read.bytes;
        const std::uint32_t crc = crc32(bytes.data(), bytes.size(), 0);
        if (bytes.size() != member.size || (member.crc32 && crc != *member.crc32))
            throw std::runtime_error(member.name + " in " + name + " is a wrong or bad dump: " +
                                     std::to_string(bytes.size()) + " bytes, CRC " + hex8(crc) + "; expected " +
                                     std::to_string(member.size) + " bytes" +
                                     (member.crc32 ? ", CRC " + hex8(*member.crc32) : std::string()) + "." + where());
        if (crc != read.directory_crc)
            refuse(ZipError(ZipError::Kind::crc_mismatch, "zip: size or CRC mismatch", read.stored_name), path, name,
                   member);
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
