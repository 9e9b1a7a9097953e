// Checks of the game files at every start. Messages are complete texts for a
// message box and the log: a headline, the path, a blank line, the reason.
#include "runtime/import/game_files.h"

#include <atomic>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "runtime/disk/fsys_disk.h"
#include "runtime/import/chd/chd_image.h"
#include "runtime/import/digest.h"
#include "runtime/import/zip_reader.h"
#include "runtime/platform/files/bounded_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

std::string decimal(std::uint64_t v) { return std::to_string(v); }

// Follows symbolic links, so a link to a regular file counts. A missing path, a directory or a
// failed query gives false instead of an exception.
bool is_regular(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(fs::path(path), ec);
    return !ec && fs::is_regular_file(st);
}

// The digest a file is held to: the release's own, else the one the caller
// recorded at import, else none (size only). Unpinned digests are logged.
std::string expected_digest(const std::string& pinned, const std::string& recorded, const std::string& what,
                            std::atomic<bool>& noted, const GameFileChecks& checks) {
    // A pinned digest wins over a recorded one and is returned without a note.
    if (!pinned.empty()) return pinned;
    const std::string line = "Game files: this build pins no SHA-256 for " + what + "; " +
                             (recorded.empty() ? "none was recorded at import either, so only its size is checked"
                                               : "it is held to the digest recorded at import");
    // A caller's log receives the note on every call and leaves `noted` untouched. Without one,
    // the atomic exchange lets a single caller print it, even when several threads check at once.
    if (checks.log)
        checks.log(line);
    else if (!noted.exchange(true))
        std::cout << line << std::endl;
    // May be empty, which the callers take as "compare the size only".
    return recorded;
}

// process-wide: each note is said once per process
std::atomic<bool> g_program_noted{false};
std::atomic<bool> g_sound_rom_noted{false};

std::string shown_digest(const std::string& expected) { return expected.empty() ? "not recorded" : expected; }

// The result refers either into `checks` or to the static text, so it must not outlive `checks`.
const std::string& advice_of(const GameFileChecks& checks) {
    return checks.advice.empty() ? where_files_go() : checks.advice;
}

// Falls back in two steps: the ROM-set advice, then the general advice, then where_files_go().
const std::string& rom_set_advice_of(const GameFileChecks& checks) {
    return checks.rom_set_advice.empty() ? advice_of(checks) : checks.rom_set_advice;
}

// Turns a failure to read the archive into a complete message. The advice follows the reason
// without a separator because it brings its own blank line.
std::vector<std::uint8_t> read_sound_rom_member(const std::string& rom_set, const GameFileChecks& checks) {
    const ReleaseFacts& f = *checks.facts;
    try {
        return read_zip_member(rom_set, f.sound_rom_member);
    } catch (const std::exception& e) {
        throw std::runtime_error("The sound ROM " + f.sound_rom_member + " could not be read from the ROM archive:\n" +
                                 rom_set + "\n\n" + e.what() + rom_set_advice_of(checks));
    }
}

// Steps shared by both ROM-set functions; `sound_rom` receives the member as
// soon as it has been read, before its size and digest are judged.
void check_sound_rom(const std::string& rom_set, std::vector<std::uint8_t>& sound_rom, const GameFileChecks& checks) {
    const ReleaseFacts& f = *checks.facts;
    if (!is_regular(rom_set))
        throw std::runtime_error(absent_file_headline("The ROM archive", rom_set) +
                                 "\n\nIt is the arcade ROM set tolvank.zip, which holds the sound boot ROM " +
                                 f.sound_rom_member + "." + rom_set_advice_of(checks));
    // Fills the caller's vector before the checks below, so after a size or digest refusal it
    // still holds the rejected bytes.
    sound_rom = read_sound_rom_member(rom_set, checks);
    const std::string expected =
        expected_digest(f.sound_rom_sha256, checks.recorded_sound_rom_sha256,
                        "the sound ROM " + f.sound_rom_member, g_sound_rom_noted, checks);
    // Hashed even when there is no digest to compare with, since a size refusal also reports it.
    const std::string actual = sha256_fast::hex(sound_rom.data(), sound_rom.size());
    // The digests are compared as text, so the expected one must be in lower case like the output
    // of hex(). With an empty one, a member of the right size passes.
    if (sound_rom.size() != f.sound_rom_size || (!expected.empty() && actual != expected))
        throw std::runtime_error(f.sound_rom_member + " in the ROM archive is not the expected sound ROM:\n" + rom_set +
                                 "\n\nExpected " + decimal(f.sound_rom_size) + " bytes, SHA-256 " +
                                 shown_digest(expected) + ". Found " + decimal(sound_rom.size()) + " bytes, SHA-256 " +
                                 actual + ".");
}

}  // namespace

// The text begins with a blank line because callers append it directly to a finished sentence.
const std::string& where_files_go() {
    static const std::string text =
        "\n\nPut tolvank.img and tolvank.zip in a folder named \"roms\" in the folder you start qel_port from, "
        "beside the program or up to four folders above it, or pass --disk PATH and --rom-zip PATH. A CHD "
        "(tolvank.chd) is imported once: qel_port --import-roms tolvank.zip --import-disk tolvank.chd";
    return text;
}

std::vector<std::uint8_t> read_game_executable_from_disk(const std::string& disk_image) {
    return read_game_executable_from_disk(disk_image, GameFileChecks{});
}

// Finds and reads the program but judges neither its size nor its digest;
// verify_and_read_game_executable() does that. `checks.facts` must not be null.
std::vector<std::uint8_t> read_game_executable_from_disk(const std::string& disk_image, const GameFileChecks& checks) {
    const std::string& program = checks.facts->game_program_path;
    try {
        const std::unique_ptr<GameDisk> disk =
            checks.open_disk ? checks.open_disk(disk_image) : open_fsys_game_disk(disk_image);
        // Compares where the two file headers lie on the disk, not names or contents. A program
        // found at the expected path is refused if the volume header names another one to boot.
        if (disk->file_header_sector(program) != disk->boot_executable_header_sector())
            throw std::runtime_error(program + " is not the executable named by the disk boot sector");
        return disk->read_file(program);
    } catch (const FsysError& e) {
        // Only file-system refusals are reworded here; other exceptions, such as the mismatch
        // above, pass through with their own text.
        throw std::runtime_error(std::string("cannot read the game executable from the disk image: ") + e.what());
    }
}

std::vector<std::uint8_t> verify_and_read_game_executable(const std::string& disk_image) {
    return verify_and_read_game_executable(disk_image, GameFileChecks{});
}

// Goes from cheap checks to costly ones: file type, CHD, size, then the program read and hashed.
// Only the program is hashed, so changes elsewhere in an image of the right size go unnoticed
// here.
std::vector<std::uint8_t> verify_and_read_game_executable(const std::string& disk_image, const GameFileChecks& checks) {
    const ReleaseFacts& f = *checks.facts;
    const std::string& path = disk_image;
    if (!is_regular(path))
        throw std::runtime_error(absent_file_headline("The game disk image", path) +
                                 "\n\nIt is the Tolvane Ashkeep hard disk as a raw image named tolvank.img (" +
                                 decimal(f.raw_disk_size) + " bytes)." + advice_of(checks));
    // Must come before the size check, which would otherwise report a CHD merely as a file of the
    // wrong size.
    if (import::is_chd_file(path))
        throw std::runtime_error("The game disk image is a CHD:\n" + path +
                                 "\n\nThe game runs from the raw hard disk image inside it, which an import makes "
                                 "once." + advice_of(checks));
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(fs::path(path), ec);
    // `ec` is tested as well because file_size() returns the largest possible value on failure,
    // which is no real size to compare or show.
    if (ec || size != f.raw_disk_size) {
        const std::string found = ec ? std::string("an unreadable file") : decimal(size) + " bytes";
        throw std::runtime_error("The game disk image has the wrong size:\n" + path + "\n\nFound " + found +
                                 ", expected " + decimal(f.raw_disk_size) +
                                 " bytes. It must be the raw (uncompressed) Tolvane Ashkeep " + f.version +
                                 " hard disk image, not a CHD." + advice_of(checks));
    }
    std::vector<std::uint8_t> program;
    try {
        program = read_game_executable_from_disk(path, checks);
    } catch (const std::exception& e) {
        // Wraps the inner reason, so the user sees the headline and path first, then the cause,
        // then the advice.
        throw std::runtime_error("The game disk image could not be read as a Tolvane hard disk:\n" + path + "\n\n" +
                                 e.what() + advice_of(checks));
    }
    // Stands outside the try block so that a wrong version is not reported as an unreadable disk.
    const std::string expected = expected_digest(f.game_program_sha256, checks.recorded_program_sha256,
                                                 "the game program " + f.game_program_path, g_program_noted, checks);
    const std::string actual = sha256_fast::hex(program.data(), program.size());
    if (program.size() != f.game_program_size || (!expected.empty() && actual != expected))
        throw std::runtime_error("The game program on the disk image is not the supported version:\n" + path +
                                 "\n\nThis build runs Tolvane Ashkeep " + f.version + " only (program " +
                                 f.game_program_path + ", " + decimal(f.game_program_size) + " bytes, SHA-256 " +
                                 shown_digest(expected) + "). Found " + decimal(program.size()) + " bytes, SHA-256 " +
                                 actual + ".");
    // These are the very bytes that were hashed, so the caller need not read the image again.
    return program;
}

std::vector<std::uint8_t> verify_and_read_sound_rom(const std::string& rom_set) {
    return verify_and_read_sound_rom(rom_set, GameFileChecks{});
}

// The vector is local, so unlike verify_and_read_rom_set() a refusal hands no bytes to the caller.
std::vector<std::uint8_t> verify_and_read_sound_rom(const std::string& rom_set, const GameFileChecks& checks) {
    std::vector<std::uint8_t> sound_rom;
    check_sound_rom(rom_set, sound_rom, checks);
    return sound_rom;
}

void verify_and_read_rom_set(const std::string& rom_set, std::vector<std::uint8_t>& sound_rom,
                             std::vector<std::uint8_t>& boot_eprom, std::string& boot_eprom_error) {
    verify_and_read_rom_set(rom_set, sound_rom, boot_eprom, boot_eprom_error, GameFileChecks{});
}

// The two members are treated differently: a bad sound ROM throws before the boot EPROM outputs
// are touched, while an unreadable boot EPROM is only reported through `boot_eprom_error`.
void verify_and_read_rom_set(const std::string& rom_set, std::vector<std::uint8_t>& sound_rom,
                             std::vector<std::uint8_t>& boot_eprom, std::string& boot_eprom_error,
                             const GameFileChecks& checks) {
    // Each member is read from the archive on its own: its end, its directory
    // and the member, never the whole file.
    check_sound_rom(rom_set, sound_rom, checks);
    // Clears what an earlier call may have left, so that old bytes or an old error cannot be taken
    // for this archive's result.
    boot_eprom.clear();
    boot_eprom_error.clear();
    try {
        // Neither size nor digest is checked here; the bytes are passed on as read.
        boot_eprom = read_zip_member(rom_set, checks.facts->boot_eprom_member);
    } catch (const std::exception& e) {
        boot_eprom.clear();
        boot_eprom_error = e.what();
    }
}

}  // namespace qel
