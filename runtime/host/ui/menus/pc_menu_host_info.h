// Host facts: what the PC menu shows about this PC and this run (build,
// program, settings file, save folder, game files and their statuses, the
// renderer, runtime libraries). Published by the application's start-up,
// read by the menu on the main thread; any thread may publish.
#pragma once

#include <string>
#include <vector>

namespace qel {

struct PcMenuHostInfo {
    std::string build;            // "build <date> <time>, <compiler and version>"
    std::string program;          // the program's own path
    std::string settings_file;    // absolute path of the settings file
    std::string save_folder;      // the run's save folder (empty: none)
    std::string disk;             // the disk path
    std::string disk_status;
    std::string rom_set;          // the ROM set path
    std::string sound_rom_status;
    std::string notices;          // THIRD_PARTY_NOTICES.md as found, empty when none
    std::string renderer;         // the renderer setting
    bool game_runs = false;       // false in a settings-menu run
    std::vector<std::string> runtime_libraries;
    bool filled = false;          // true once published
    bool scene_source = false;    // QEL_SCENE_SOURCE set, not empty and not "0"
};

void set_pc_menu_host_info(const PcMenuHostInfo& info);
// The record last published (empty, `filled` false, before the first).
PcMenuHostInfo pc_menu_host_info();

}  // namespace qel
