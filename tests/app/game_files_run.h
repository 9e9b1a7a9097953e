// Fixture of the whole runs that play a stand-in game program from game
// files of the release's sizes in a scratch folder: the working folder, the
// cache folder (empty, as a player's first start finds it; named to this
// process too) and the game disk and ROM set that write_probe_game_files
// makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/app/kill_probe_fixture.h"
#include "tests/support/scratch_dir.h"

namespace qel::testing {

class GameFilesRun : public ::testing::Test {
protected:
    // Writes the game files with the program `elf` as the game's program.
    void write_game_files(const std::filesystem::path& elf) {
        std::filesystem::create_directories(cwd);
        std::filesystem::create_directories(in);
        // The cache folder this process and its runs use.
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        write_probe_game_files(elf, disk, zip);
    }

    test::ScratchDir scratch;
    std::filesystem::path cwd = scratch.path() / "cwd";
    std::filesystem::path in = scratch.path() / "in";
    std::filesystem::path cache = scratch.path() / "cache";
    std::filesystem::path disk = in / "tolvank.img";
    std::filesystem::path zip = in / "tolvank.zip";
};

}  // namespace qel::testing
