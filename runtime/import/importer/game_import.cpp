// Game-file import. The disk is read exactly once: a raw image in 8 MiB
// blocks that are hashed (and copied, when asked) in the same pass, a CHD
// decompressed, written and hashed in one pass. New files go to working or
// temporary names and are renamed over their targets only once verified.
#include "runtime/import/importer/game_import.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/disk/disk_identity.h"
#include "runtime/import/atomic_file.h"
#include "runtime/import/chd/chd_image.h"
#include "runtime/import/digest.h"
#include "runtime/import/importer/file_writer.h"
#include "runtime/import/game_files.h"
#include "runtime/import/importer/rom_set_check.h"
#include "runtime/import/zip_reader.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/unique_fd.h"
#include "runtime/widescreen_gameplay/program_digests.h"

namespace qel::import {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kReadBlock = 8388608;               // 8 MiB
constexpr std::uint64_t kFreeSpaceMargin = 64ull << 20;     // beyond the image itself
const char* const kCancelled = "The import was cancelled. Nothing was changed.";

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// The data folder's import lock, held until the import ends and then removed
// (the system drops the lock with the process, so a killed import never
// blocks the next one). A lock whose file was removed meanwhile by the import
// that ended is no lock: the file at the name must be the one locked. A file
// system without locks imports unguarded, as before.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder) : path_(folder / kImportLockName) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            UniqueFd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (!fd) return;
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK)
                    fail("Another import into " + path_text(folder) +
                         " is running. Wait until it has ended, then try again; nothing was changed.");
                return;
            }
            struct stat held {}, named {};
            if (::fstat(fd.get(), &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                fd_ = std::move(fd);
                return;
            }
        }
    }
    ~FolderLock() {
        if (fd_) ::unlink(path_.c_str());
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    fs::path path_;
    UniqueFd fd_;
};

// Working files of earlier imports that were killed; under the lock no other
// import can own one.
void remove_stale_working_files(const fs::path& folder) {
    const std::string prefix = std::string(kDiskImageName) + ".";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0 || name.size() < 8 || name.compare(name.size() - 8, 8, ".partial") != 0)
            continue;
        std::error_code remove_ec;
        if (!fs::is_directory(it->symlink_status(remove_ec))) fs::remove(it->path(), remove_ec);
    }
}

// Sets the stage and its byte counts first, then the item text.
void enter(Progress& p, Stage stage, std::uint64_t total, const std::string& item) {
    p.stage.exchange(stage);
    p.done_bytes.exchange(0);
    p.total_bytes.exchange(total);
    std::lock_guard<std::mutex> lock(p.mutex);
    p.item = item;
}

void check_cancel(const Progress& p) {
    if (p.cancel.load()) fail(kCancelled);
}

std::uint64_t size_or_zero(const fs::path& p) {
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

bool same_absolute(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    const fs::path x = fs::absolute(a, ea).lexically_normal();
    const fs::path y = fs::absolute(b, eb).lexically_normal();
    return !ea && !eb && x == y;
}

std::string gigabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    return text;
}

std::optional<std::uint64_t> volume_space(const fs::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
    return std::uint64_t(st.f_bavail) * st.f_frsize;
}

void check_free_space(const fs::path& folder, const Options& o) {
    const std::optional<std::uint64_t> free = o.available_space ? o.available_space(folder) : volume_space(folder);
    const std::uint64_t image = o.facts->raw_disk_size;
    if (free && *free < image + kFreeSpaceMargin)
        fail("Not enough free space in " + path_text(folder) + ": the disk image needs " + gigabytes(image) + ", " +
             gigabytes(*free) + " are free.");
}

std::string local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string absolute_text(const fs::path& p) {
    std::error_code ec;
    const fs::path a = fs::absolute(p, ec);
    return path_text(ec ? p : a);
}

// Everything the steps share.
struct Run {
    fs::path folder, rom_zip, disk;
    Progress& progress;
    const Options& options;
    const ReleaseFacts& facts;
    std::string disk_name, disk_path;
    fs::path target, partial;
    bool previous_names_target = false;  // the previous manifest's image is the target
    std::string previous_sha1;           // and the raw SHA-1 it recorded
    std::string disk_source = "raw";
    fs::path disk_image;
    std::string raw_sha1, chd_sha1;
    std::uint64_t raw_crc64 = 0;  // the CRC-64 of the disk's raw data, taken in the same pass as its SHA-1
    bool written = false;  // the image was decompressed or copied into the working file
    std::unique_ptr<FileWriter> image = {};  // that working file, until it replaces the target
};

// Moves the verified working file over the target. A target that cannot be
// replaced is kept when the previous import recorded it with the raw SHA-1
// this import has just proved, so it holds the same disk.
void replace_target(Run& r) {
    // The file about to replace the target must be the one this import wrote
    // and hashed, whole.
    if (!r.image->holds(r.facts.raw_disk_size)) {
        r.image.reset();
        fail("The working file " + path_text(r.partial) + " was changed by another program while it was written; " +
             path_text(r.target) + " was left as it was. Try again.");
    }
    try {
        r.image->commit();
        r.image.reset();
        return;
    } catch (const std::exception&) {
        r.image.reset();
    }
    const bool verified = r.previous_names_target && !r.raw_sha1.empty() && r.previous_sha1 == r.raw_sha1;
    if (verified && size_or_zero(r.target) == r.facts.raw_disk_size) return;
    fail("Cannot replace " + path_text(r.target) + ". Close other programs that use it and try again.");
}

}  // namespace

std::string chd_header_problem(const fs::path& path, const std::string& name, const ReleaseFacts& f,
                               ChdInfo* header) {
    ChdInfo info;
    try {
        ChdImage image(path);
        info = image.info;
    } catch (const std::exception& e) {
        return name + " cannot be read as a CHD: " + e.what();
    }
    if (header != nullptr) *header = info;
    if (!info.parent_sha1.empty())
        return name + " is a CHD difference file that needs a parent; use the complete tolvank.chd.";
    // A differently compressed CHD of the same data has another overall
    // SHA-1 but the same raw SHA-1, so either names the release.
    const bool pinned = !f.chd_sha1.empty() || !f.raw_disk_sha1.empty();
    const bool names_release = !pinned || (!f.chd_sha1.empty() && info.sha1 == f.chd_sha1) ||
                               (!f.raw_disk_sha1.empty() && info.raw_sha1 == f.raw_disk_sha1);
    if (info.logical_bytes != f.raw_disk_size || !names_release)
        return name + " is a different disk (CHD SHA-1 " + info.sha1 + ", " + std::to_string(info.logical_bytes) +
               " bytes). This build needs the " + f.version + " disk" +
               (f.chd_sha1.empty() ? " of " + std::to_string(f.raw_disk_size) + " bytes" : ", CHD SHA-1 " + f.chd_sha1) +
               ".";
    return {};
}

namespace {

// Passes the decompressed disk on to the working file, taking its CRC-64 on
// the way.
class CrcWriter : public Writer {
public:
    explicit CrcWriter(Writer& out) : out_(out) {}
    void write(const void* data, std::size_t size) override {
        crc_ = crc64(crc_, data, size);
        out_.write(data, size);
    }
    std::uint64_t crc() const { return crc_; }

private:
    Writer& out_;
    std::uint64_t crc_ = 0;
};

void import_chd(Run& r) {
    const ReleaseFacts& f = r.facts;
    ChdInfo info;
    const std::string problem = chd_header_problem(r.disk, r.disk_name, f, &info);
    if (!problem.empty()) fail(problem + where());
    // Without a pinned digest the data is held to what the header promises.
    const std::string expected_raw = f.raw_disk_sha1.empty() ? info.raw_sha1 : f.raw_disk_sha1;

    check_free_space(r.folder, r.options);
    enter(r.progress, Stage::decompressing_chd, info.logical_bytes, r.disk_name + " (" + info.codecs + ")");
    std::string sha1;
    {
        r.image = std::make_unique<FileWriter>(r.target, r.partial.filename().string());
        try {
            CrcWriter crc(*r.image);
            sha1 = decompress_chd(r.disk, info, crc, r.progress);
            r.image->close();
            r.raw_crc64 = crc.crc();
        } catch (const std::exception& e) {
            // Cancelled: the job's own cancel message goes on unchanged.
            r.image.reset();
            if (r.progress.cancel.load()) throw;
            fail(r.disk_name + " is damaged: " + e.what() +
                 ". Get a good copy of the CHD (a CHD tool's verify command reports damaged CHDs)." + where());
        }
    }
    if (sha1 != expected_raw) {
        r.image.reset();
        fail(r.disk_name + " is damaged: its data has SHA-1 " + sha1 + ", the CHD header promises " + expected_raw +
             "." + where());
    }
    r.raw_sha1 = sha1;
    r.chd_sha1 = f.chd_sha1.empty() ? info.sha1 : f.chd_sha1;
    r.disk_source = "chd";
    r.written = true;
}

void import_raw(Run& r) {
    const ReleaseFacts& f = r.facts;
    const std::uint64_t size = size_or_zero(r.disk);
    if (size != f.raw_disk_size)
        fail(r.disk_name + " is neither a CHD nor the raw disk image (" + std::to_string(size) +
             " bytes; the raw image is " + std::to_string(f.raw_disk_size) + " bytes)." + where());
    const bool copying = r.options.copy_raw_disk && !same_absolute(r.disk, r.target) && !same_file(r.disk, r.target);
    if (copying) check_free_space(r.folder, r.options);
    enter(r.progress, copying ? Stage::copying_disk : Stage::verifying_disk, f.raw_disk_size, r.disk_name);

    std::ifstream in(r.disk, std::ios::binary);
    if (!in) fail("cannot open " + r.disk_path);
    if (copying) r.image = std::make_unique<FileWriter>(r.target, r.partial.filename().string());
    FileWriter* out = r.image.get();
    Sha1 sha1;
    std::uint64_t crc = 0;
    std::uint64_t read = 0;
    try {
        std::vector<char> block(kReadBlock);
        for (;;) {
            check_cancel(r.progress);
            in.read(block.data(), std::streamsize(block.size()));
            const std::uint64_t got = std::uint64_t(in.gcount());
            if (got == 0) break;
            sha1.update(block.data(), got);
            crc = crc64(crc, block.data(), got);
            if (out) out->write(block.data(), got);
            read += got;
            r.progress.done_bytes.fetch_add(got);
        }
        if (out) out->close();
    } catch (...) {
        r.image.reset();
        throw;
    }
    const std::string digest = sha1.hex();
    if (read != f.raw_disk_size) {
        r.image.reset();
        fail("Cannot read all of " + r.disk_path + ".");
    }
    if (!f.raw_disk_sha1.empty() && digest != f.raw_disk_sha1) {
        r.image.reset();
        fail(r.disk_name + " is a wrong or damaged disk image: SHA-1 " + digest + ", expected " + f.raw_disk_sha1 +
             " (the raw data of tolvank.chd" + (f.chd_sha1.empty() ? std::string() : ", CHD SHA-1 " + f.chd_sha1) +
             ")." + where());
    }
    r.raw_sha1 = digest;
    r.raw_crc64 = crc;
    r.chd_sha1 = f.chd_sha1;
    if (copying) {
        r.disk_source = "raw_copy";
        r.written = true;
    } else {
        std::error_code ec;
        r.disk_image = fs::absolute(r.disk, ec);
        if (ec) r.disk_image = r.disk;
    }
}

// The game program from the disk's file system, read as the checks at start
// read it, and held to the release's size and digest.
std::vector<std::uint8_t> read_program(Run& r, std::string& sha256) {
    const ReleaseFacts& f = r.facts;
    enter(r.progress, Stage::reading_program, 0, f.game_program_path);
    GameFileChecks checks;
    checks.facts = &f;
    checks.open_disk = r.options.open_disk;
    std::vector<std::uint8_t> program;
    try {
        program = read_game_executable_from_disk((r.written ? r.partial : r.disk_image).string(), checks);
    } catch (const std::exception& e) {
        fail(std::string("The disk image is not a Tolvane Ashkeep hard disk: ") + e.what() + where());
    }
    sha256 = sha256_fast::hex(program.data(), program.size());
    if (program.size() != f.game_program_size || (!f.game_program_sha256.empty() && sha256 != f.game_program_sha256))
        fail("The disk holds a different version of the game (program " + f.game_program_path + ": " +
             std::to_string(program.size()) + " bytes, SHA-256 " + sha256 + "). This build runs " + f.version +
             " only (" + (f.game_program_sha256.empty() ? std::to_string(f.game_program_size) + " bytes"
                                                          : "SHA-256 " + f.game_program_sha256) +
             ")." + where());
    return program;
}

// Writes a whole file under a temporary name and renames it into place.
void write_atomically(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    write_file_atomically(path_text(path), bytes);
}

// The ROM set copied whole into the folder, streamed: an archive of any size
// the check passed is kept without holding it in memory. A source that cannot
// be read to its end leaves the folder's copy as it was.
void copy_archive(const fs::path& zip, const fs::path& copy) {
    try {
        copy_file_atomically(zip.string(), path_text(copy));
    } catch (const CopySourceError&) {
        fail("Cannot read " + path_text(zip));
    }
}

// The facts with the digests a previous import recorded in place of those
// this build does not pin.
ReleaseFacts held_to(const ReleaseFacts& pinned, const RecordedDigests& recorded) {
    ReleaseFacts f = pinned;
    const auto take = [](std::string& field, const std::string& value, std::size_t digits) {
        if (field.empty() && value.size() == digits) field = value;
    };
    take(f.raw_disk_sha1, recorded.disk_raw_sha1, 40);
    take(f.game_program_sha256, recorded.executable_sha256, 64);
    take(f.sound_rom_sha256, recorded.sound_rom_sha256, 64);
    take(f.boot_eprom_sha256, recorded.boot_eprom_sha256, 64);
    return f;
}

// The ROM members' digests against those the folder's import recorded.
void check_against_previous(const RomSetDigests& found, const GameData& previous, const fs::path& zip,
                            const ReleaseFacts& f) {
    const struct {
        const std::string& member;
        const std::string& now;
        const std::string& recorded;
    } members[] = {
        {f.sound_rom_member, found.sound_rom_sha256, previous.digests.sound_rom_sha256},
        {f.boot_eprom_member, found.boot_eprom_sha256, previous.digests.boot_eprom_sha256},
    };
    for (const auto& m : members) {
        if (m.recorded.size() != 64 || m.now == m.recorded) continue;
        fail(m.member + " in " + path_text(zip.filename()) + " is not the " + m.member + " of the import in " +
             path_text(previous.folder) + " (made " + previous.imported_at + "): SHA-256 " + m.now +
             ", that import recorded " + m.recorded +
             ". It is a wrong or bad dump; the earlier import is kept as it was. To import another set anyway, "
             "delete " + path_text(previous.manifest) + " first." + where());
    }
}

}  // namespace

ImportHooks& import_hooks() {
    // process-wide: a test's seam for the import
    static ImportHooks hooks;
    return hooks;
}

GameData import_game_data(const fs::path& folder, const fs::path& rom_zip, const fs::path& disk, Progress& progress,
                          const Options& options) {
    // Folder and ROM set.
    {
        std::error_code made;
        fs::create_directories(folder, made);
        std::error_code ec;
        // The way out is a folder that can be written: say which option names one.
        if (!fs::is_directory(folder, ec))
            fail("Cannot create the data folder:\n" + path_text(folder) + (made ? " (" + made.message() + ")" : "") +
                 ".\nStart qel_port with --data-dir DIR (or --data DIR for its settings and saves too) to keep "
                 "the game files in a folder you can write to.");
    }
    const FolderLock lock(folder);
    if (import_hooks().holding_lock) import_hooks().holding_lock(folder);
    remove_stale_working_files(folder);

    // A good import already in the folder is replaced only by files of the
    // same release: where this build pins no digest, those it recorded stand in.
    GameData previous;
    const bool held = load(folder, previous, nullptr, *options.facts);
    const ReleaseFacts facts = held ? held_to(*options.facts, previous.digests) : *options.facts;
    Run r{folder, rom_zip, disk, progress, options, facts, {}, {}, {}, {}, false, {}, "raw", {}, {}, {}, 0, false};
    const ReleaseFacts& f = r.facts;

    enter(progress, Stage::checking_rom_set, 0, path_text(rom_zip.filename()));
    const RomSetDigests rom_digests = verify_rom_set(rom_zip, *options.facts);
    if (held) check_against_previous(rom_digests, previous, rom_zip, *options.facts);
    check_cancel(progress);

    // Disk.
    r.disk_name = path_text(disk.filename());
    r.disk_path = path_text(disk);
    enter(progress, Stage::checking_disk, 0, r.disk_name);
    {
        std::error_code ec;
        if (!fs::is_regular_file(disk, ec) || ec) fail(absent_file_headline("The disk image", r.disk_path) + where());
    }
    r.target = folder / kDiskImageName;
    // Each import writes under a name of its own.
    r.partial = folder / (std::string(kDiskImageName) + "." + std::to_string(::getpid()) + ".partial");
    {
        const std::map<std::string, std::string> previous = read_ini(folder / kManifestName);
        const auto image = previous.find("disk_image");
        const auto sha1 = previous.find("disk_raw_sha1");
        r.previous_names_target = image != previous.end() && same_absolute(text_path(image->second), r.target);
        if (sha1 != previous.end()) r.previous_sha1 = sha1->second;
    }
    if (is_chd_file(disk))
        import_chd(r);
    else
        import_raw(r);

    // Program. A new image is still the working file here: it replaces the
    // target only once its program has passed too, since with no pinned disk
    // digest its size is all that vouched for it so far.
    std::string program_sha256;
    std::vector<std::uint8_t> program;
    try {
        program = read_program(r, program_sha256);
        check_cancel(progress);
    } catch (...) {
        r.image.reset();
        throw;
    }
    if (r.written) {
        enter(progress, Stage::saving, 0, kDiskImageName);
        replace_target(r);
        r.disk_image = r.target;
    }

    // Saving: the program, the ROM set copy, then the manifest.
    enter(progress, Stage::saving, 0, kManifestName);
    const fs::path executable = folder / kExecutableName;
    write_atomically(executable, program);
    const fs::path zip_copy = folder / kRomSetName;
    if (!same_absolute(rom_zip, zip_copy) && !same_file(rom_zip.string(), zip_copy.string()))
        copy_archive(rom_zip, zip_copy);

    GameData data;
    data.folder = folder;
    data.manifest = folder / kManifestName;
    data.disk_image = r.disk_image;
    data.rom_zip = zip_copy;
    data.executable = executable;
    data.disk_source = r.disk_source;
    data.imported_at = local_time_now();
    data.source_disk = absolute_text(disk);
    data.source_roms = absolute_text(rom_zip);
    data.digests.disk_raw_sha1 = r.raw_sha1;
    data.digests.disk_chd_sha1 = r.chd_sha1;
    data.digests.executable_sha256 = program_sha256;
    data.digests.sound_rom_sha256 = rom_digests.sound_rom_sha256;
    data.digests.boot_eprom_sha256 = rom_digests.boot_eprom_sha256;
    data.digests.widescreen_routines = widescreen::digests_text(widescreen::digests_from_program(program));
    const std::string text =
        manifest_text(data, f.raw_disk_size, file_time(data.disk_image), size_or_zero(zip_copy));
    write_atomically(data.manifest, std::vector<std::uint8_t>(text.begin(), text.end()));
    // The disk's CRC-64, which a play save's overlay is tied to, is kept per
    // user for the image the runs open, so that no run reads the disk for it.
    {
        std::error_code ec;
        const fs::path image = fs::absolute(data.disk_image, ec);
        const std::string image_text = (ec ? data.disk_image : image).string();
        if (disk_identity::cache_enabled(f.raw_disk_size))
            if (const auto key = disk_identity::cache_key(image_text, f.raw_disk_size))
                disk_identity::write_cached(disk_identity::kCrcCacheFile, *key, r.raw_crc64);
    }

    {
        std::lock_guard<std::mutex> lock(progress.mutex);
        progress.item = "Imported";
    }
    progress.stage.exchange(Stage::done);
    progress.finished.exchange(true);
    return data;
}

}  // namespace qel::import
