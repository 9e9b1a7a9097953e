// Game files of probe programs for play runs of the built program: a probe
// (such as the kill probe, a stand-in game playing a level whose player 1
// slays an enemy every 16 frames) as the game program at the game program's
// size on a disk image, beside a sound ROM whose boot-loader stand-in waits
// for the game's start word, as the real boot loader waits for its download.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "runtime/import/release_facts.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"
#include "tests/sound/qsn2_fixture.h"

namespace qel::testing {

// A probe program's game files: the program at the game program's size on
// a disk image, and the ROM set with the boot-loader stand-in.
inline void write_probe_game_files(const std::filesystem::path& elf, const std::filesystem::path& disk,
                                   const std::filesystem::path& zip) {
    std::vector<std::uint8_t> program = read_bytes(elf);
    ASSERT_FALSE(program.empty());
    ASSERT_LE(program.size(), release_facts().game_program_size);
    program.resize(release_facts().game_program_size, 0);
    write_game_disk(disk, program);
    import_test::write_bytes(
        zip.string(),
        import_test::build_zip({import_test::ZipEntry("marlosio.bin", qsn_test::boot_loader_rom())}).bytes);
}

#ifdef QEL_TEST_KILL_PROBE_ELF
inline void write_kill_probe_files(const std::filesystem::path& disk, const std::filesystem::path& zip) {
    write_probe_game_files(QEL_TEST_KILL_PROBE_ELF, disk, zip);
}
#endif

}  // namespace qel::testing
