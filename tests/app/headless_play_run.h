// Test helper: a headless play run of the built program over probe game
// files, on a save folder of its own, started as a scripted player's run
// starts it. The scratch folder holds the working folder, the save folder
// and the game disk and ROM set the test writes there (write_probe_game_files).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/child_process.h"
#include "tests/support/scratch_dir.h"

namespace qel::testing {

struct HeadlessPlayRun {
    HeadlessPlayRun() {
        std::filesystem::create_directories(cwd);
        std::filesystem::create_directories(saves);
    }
    // Starts `binary` with --play --headless on the save folder and the game
    // files, without fast boot or attract demos, with `extra` variables and
    // `args` after the run's own.
    StartedChild start(const std::string& binary, std::map<std::string, std::string> extra = {},
                       const std::vector<std::string>& args = {}) const {
        extra.emplace("XDG_CACHE_HOME", (scratch.path() / "cache").string());
        extra.emplace("SDL_AUDIODRIVER", "dummy");
        extra.emplace("QEL_NO_FAST_BOOT", "1");
        extra.emplace("QEL_NO_ATTRACT_DEMOS", "1");
        std::vector<std::string> all = {"--play",      "--headless",  "--save-dir", saves.string(),
                                        "--disk",      disk.string(), "--rom-zip",  zip.string()};
        all.insert(all.end(), args.begin(), args.end());
        return start_child(binary, all, cwd, extra);
    }

    test::ScratchDir scratch;
    std::filesystem::path cwd = scratch.path() / "cwd";
    std::filesystem::path saves = scratch.path() / "saves";
    std::filesystem::path disk = scratch.path() / "disk.img", zip = scratch.path() / "set.zip";
};

}  // namespace qel::testing
