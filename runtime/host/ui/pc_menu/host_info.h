// Host facts: what the PC menu and the setup screens show about this PC
// and this run (build, program, settings file, save folder, game files and
// their statuses, the renderer, the vendor libraries beside the program,
// the graphics device and driver), the ray-tracing support the graphics
// device reported, whether a party session runs, and whether a named
// anti-aliasing, upscaling or latency technique can be used here.
#pragma once

#include <string>
#include <vector>

namespace qel {

struct PcMenuHostInfo {
    std::string version;          // the first line of --version: the release and the game release it plays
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
    std::vector<std::string> runtime_libraries;  // file names in runtime_dlls beside the program
    bool filled = false;          // true once published
    bool scene_source = false;    // QEL_SCENE_SOURCE set, not empty and not "0"
    std::string graphics_device;  // the Vulkan device's name; empty before a device was made
    std::string graphics_driver;  // the Vulkan driver's name and version text
};

struct MenuTechniqueStatus {
    bool available = true;
    std::string reason;  // empty when available
};

// The texts the About section shows for what this PC does not have.
inline constexpr const char* kNoGraphicsDevice = "not available (no graphics device was started)";
inline constexpr const char* kNoVendorLibraries = "not available (no vendor libraries in the runtime_dlls folder beside the program)";

void set_pc_menu_host_info(const PcMenuHostInfo& info);
// The record last published (empty, `filled` false, before the first).
PcMenuHostInfo pc_menu_host_info();
// Its save folder alone (asked every pass of the main loop).
std::string pc_menu_save_folder();
// Records the graphics device's names into the published record.
void set_pc_menu_graphics_device(const std::string& device, const std::string& driver);

// True when the vendor libraries hold one of the NVIDIA files.
bool pc_menu_ships_nvidia(const PcMenuHostInfo& info);

// The graphics device's answer: unsupported with the reason (an empty
// reason says "this graphics card cannot trace rays").
void set_pc_menu_ray_tracing(bool supported, const std::string& reason);
// Available while nothing was recorded.
MenuTechniqueStatus pc_menu_ray_tracing_status();
MenuTechniqueStatus pc_menu_technique_status(const std::string& name, const PcMenuHostInfo& info);

void set_pc_menu_multiplayer(bool session);
bool pc_menu_multiplayer();

}  // namespace qel
