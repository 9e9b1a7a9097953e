// The kill probe's game files for play runs of the built program: the probe
// (a stand-in game playing a level whose player 1 slays an enemy every 16
// frames) as the game program at the game program's size on a disk image,
// beside a blank sound ROM, which boots the sound board's DSP idle.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "runtime/import/release_facts.h"
#include "tests/app/game_disk_fixture.h"
#include "tests/import/scratch_dir.h"
#include "tests/import/zip_fixture.h"

namespace qel::testing {

inline void write_kill_probe_files(const std::filesystem::path& disk, const std::filesystem::path& zip) {
    std::vector<std::uint8_t> program = read_bytes(QEL_TEST_KILL_PROBE_ELF);
    ASSERT_FALSE(program.empty());
    ASSERT_LE(program.size(), release_facts().game_program_size);
    program.resize(release_facts().game_program_size, 0);
    write_game_disk(disk, program);
    import_test::write_bytes(
        zip.string(),
        import_test::build_zip({import_test::ZipEntry("marlosio.bin", std::vector<std::uint8_t>(32768, 0))}).bytes);
}

}  // namespace qel::testing
