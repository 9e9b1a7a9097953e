// Host facts: the game files' statuses from the disk and ROM set on disk and
// the checks' results, the runtime library list, and the published record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/app/run/host_facts.h"
#include "runtime/app/start/version_text.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Serves as the expected disk size in the first two tests. The status strings below spell the same
// number out with commas, so a change here needs those literals changed too.
constexpr std::uint64_t kRelease = 3228696576ull;

// Makes a file of exactly the given size. The parent folder must already exist: otherwise the
// stream fails silently, no file appears and the resize throws.
void sized_file(const fs::path& p, std::uint64_t bytes) {
    // The temporary stream is closed at the end of this statement, so its byte is written out
    // before the resize sets the final length.
    std::ofstream(p, std::ios::binary).put('x');
    fs::resize_file(p, bytes);  // sparse: no disk space taken
}

TEST(HostFacts, DiskAndSoundRomStatuses) {
    test::ScratchDir dir;
    const fs::path release = dir.path() / "tolvank.img", small = dir.path() / "small.img";
    sized_file(release, kRelease);
    sized_file(small, 4096);
    struct Case {
        fs::path disk;
        bool verified;
        const char* status;
    } cases[] = {
        {dir.path() / "missing.img", false, "not found"},
        {"", true, "not found"},
        {small, false, "found, but 4096 bytes instead of 3,228,696,576"},
        {release, false, "found, 3,228,696,576 bytes (not opened by this window)"},
        {release, true, "found; game program /CODE/vmunix verified (AK 2.52)"},
    };
    // Existence is decided before the verified flag, so an empty path reads "not found" even with
    // true. A wrong size is reported next, with the found size plain and the expected one grouped.
    for (const Case& c : cases) EXPECT_EQ(disk_status_text(c.disk, c.verified, "AK 2.52", kRelease), c.status) << c.disk;

    const fs::path zip = dir.path() / "tolvank.zip";
    // Ten bytes are no real archive; the status depends on the path being a file and on the flag,
    // not on the contents.
    sized_file(zip, 10);
    EXPECT_EQ(sound_rom_status_text("", true), "not found");
    EXPECT_EQ(sound_rom_status_text(dir.path(), true), "not found") << "a folder is no ROM set";
    EXPECT_EQ(sound_rom_status_text(zip, false), "found (not opened by this window)");
    EXPECT_EQ(sound_rom_status_text(zip, true), "found; sound ROM marlosio.bin verified");
}

TEST(HostFacts, RecordTakesTheImportedRomSetAndListsRuntimeLibrariesInOrder) {
    test::ScratchDir dir;
    fs::create_directories(dir.path() / "runtime_dlls" / "sub.so");  // a folder, not a library
    // Shared objects are this build's kit libraries; Windows libraries are not loaded here.
    for (const char* name : {"libb.so", "libA.so", "liba.so", "notes.txt", "sl.dlss.dll"})
        sized_file(dir.path() / "runtime_dlls" / name, 1);
    const fs::path imported = dir.path() / "game" / "tolvank.zip";
    fs::create_directories(imported.parent_path());
    sized_file(imported, 10);

    HostFactsInputs in;
    in.program = dir.path() / "qel_port";
    in.settings_file = dir.path() / "settings.ini";
    in.imported_rom_set = imported;
    in.renderer = "gpu_fast";
    in.release_version = "AK 2.52";
    in.release_disk_bytes = kRelease;
    in.sound_rom_verified = true;
    PcMenuHostInfo info = fill_host_facts(in);
    EXPECT_TRUE(info.filled);
    // rfind with position 0 can only match at the start, so a result of 0 means the text begins
    // with this prefix.
    EXPECT_EQ(info.build.rfind("build ", 0), 0u);
    // About shows the version as --version's first line names it.
    const std::string version = version_text();
    EXPECT_EQ(info.version, version.substr(0, version.find('\n')));
    EXPECT_EQ(info.version.rfind("qel_port ", 0), 0u);
    EXPECT_NE(info.version.find(", plays Tolvane Ashkeep "), std::string::npos);
    EXPECT_EQ(info.rom_set, imported.string());
    EXPECT_EQ(info.sound_rom_status, "found; sound ROM marlosio.bin verified");
    // No disk path was put into the inputs, so the disk stays "not found" although the sound ROM
    // counts as verified.
    EXPECT_EQ(info.disk_status, "not found");
    // The order is by byte value, not alphabetical without case: 'A' (65) sorts before 'a' (97),
    // and that before 'b' (98). The text file, the .dll and the folder sub.so are left out.
    EXPECT_EQ(info.runtime_libraries, (std::vector<std::string>{"libA.so", "liba.so", "libb.so"}));
    EXPECT_TRUE(fs::path(info.settings_file).is_absolute());

    apply_boot_preparation_statuses(info, false, false, "AK 2.52");
    EXPECT_EQ(info.disk_status, "not found") << "statuses stay without what the preparation verified";
    set_pc_menu_host_info(info);
    EXPECT_EQ(pc_menu_host_info().rom_set, info.rom_set);
}

TEST(HostFacts, GroupedNumbers) {
    EXPECT_EQ(grouped_number(0), "0");
    // 999 and 1000 are the two sides of the first comma.
    EXPECT_EQ(grouped_number(999), "999");
    EXPECT_EQ(grouped_number(1000), "1,000");
    EXPECT_EQ(grouped_number(3228696576ull), "3,228,696,576");
}

}  // namespace
}  // namespace qel
