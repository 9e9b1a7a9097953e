// Run files: the inputs and outputs of one run with their guard roles.
#include "runtime/app/saves/run_files.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/app/saves/save_backups.h"
#include "runtime/app/start/command_line.h"

namespace qel {
namespace {

// Gathers the paths a run reads and writes and hands them to the output path guard, which then
// judges the outputs. register_run_files adds the inputs first, then the save folders through
// add_save_folder_inputs, then the outputs, and only then validates. The guard carries all the
// state between these steps, so their order matters. Nothing is opened or written here; a refusal
// leaves as an exception.
struct Input {
    const std::string& path;
    const char* role;
    bool persistent;
};

// Looks at the entry itself and does not follow a link, so a link whose target is gone still
// counts as existing. A status that cannot be read counts as absent.
bool entry_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

void add_save_folder_inputs(OutputPathGuard& guard, const std::filesystem::path& save_folder) {
    // Joined to an empty folder, the names below would become relative paths and point into the
    // working directory.
    if (save_folder.empty()) return;
    // The CMOS and the overlay keep the roles their play saves write them
    // under; nothing else writes the others through the guard.
    guard.add_input(save_folder / kCmosSaveName, "CMOS", true);
    guard.add_input(save_folder / kOverlaySaveName, "disk overlay", true);
    guard.add_input(save_folder / kProfileSaveName, "the player's hero profiles", true);
    guard.add_input(save_folder / kHeroesSaveName, "the player's hero list", true);
    guard.add_input(save_folder / kAchievementsSaveName, "the player's achievements", true);
    guard.add_input(save_folder / kResetMarkerName, "the saves' reset marker", true);
    guard.protect_directory(save_folder / kAutobackupFolderName, "folder of the player's save backups");
    guard.protect_directory(save_folder / kPortraitsFolderName, "folder of the player's hero portraits");
    // The folders a reset moved the saves into.
    std::error_code ec;
    // Matches by name prefix alone, as in "backup-20240131-120000". A folder that is missing or
    // cannot be listed sets ec, which ends the scan without an error.
    for (std::filesystem::directory_iterator it(save_folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("backup-", 0) == 0)
            guard.protect_directory(it->path(), "folder of the player's reset saves");
}

void register_run_files(OutputPathGuard& guard, const CommandLineOptions& o, const std::string& settings_path,
                        const std::function<void(OutputPathGuard&)>& plan_outputs, const RunGameFiles& game_files) {
    // The entries marked true (settings, disk overlay, CMOS) come back among the outputs under the
    // same role text, so a role changed here has to change there too.
    const Input inputs[] = {
        {o.program_file, "original ELF", false},
        {o.disk_image, "original disk image", false},
        {o.disk_info, "inspected disk image", false},
        {o.ram_image, "reference RAM", false},
        {o.cpu_state, "reference CPU state", false},
        {o.nile_state, "reference Nile state", false},
        {o.rtc_state, "reference RTC state", false},
        {o.uart_state, "reference UART state", false},
        {settings_path, "settings", true},
        {o.disk_overlay, "disk overlay", true},
        {o.nvram_image, "CMOS", true},
        {o.qsn_rom, "original QSN ROM", false},
        {o.rom_zip, "original ROM archive", false},
        {o.menu_save_test, "menu save test draft", false},
        {o.virtual_pad_script, "virtual pad script", false},
        {o.input_replay, "input replay", false},
    };
    for (const Input& input : inputs) guard.add_input(input.path, input.role, input.persistent);
    guard.add_input(game_files.program, "program", false);
    guard.add_input(game_files.located_disk, "located disk image", false);
    guard.add_input(game_files.located_rom_set, "located ROM set", false);
    for (const std::filesystem::path& file : game_files.imported) guard.add_input(file, "imported game files", false);
    guard.add_input(o.mod_pack, "mod pack", false);
    // The run's own save folder, and every other folder the player's saves
    // may be in: a run that keeps none, or keeps them elsewhere, writes over
    // none of them either.
    std::vector<std::filesystem::path> folders;
    if (!game_files.save_folder.empty()) folders.push_back(game_files.save_folder);
    for (const std::filesystem::path& folder : game_files.player_save_folders) {
        std::error_code ec;
        // Makes spellings comparable: from /home, both "a/../saves" and "/home/saves" become
        // "/home/saves". The comparison is by text, so links are not resolved.
        const std::filesystem::path absolute = std::filesystem::absolute(folder, ec).lexically_normal();
        const bool listed = std::any_of(folders.begin(), folders.end(), [&](const std::filesystem::path& f) {
            std::error_code fec;
            return std::filesystem::absolute(f, fec).lexically_normal() == absolute;
        });
        // The list grows as it is searched, so repeats among the player's folders are dropped as
        // well as a repeat of the run's own.
        if (!listed) folders.push_back(folder);
    }
    for (const std::filesystem::path& folder : folders) add_save_folder_inputs(guard, folder);

    // Holds strings by value because some entries are built on the spot: a capture "f.png" adds
    // "f.png.json". An output that is not wanted stays as an empty path.
    std::vector<std::pair<std::string, const char*>> outputs = {
        {o.audio_capture, "audio capture"},
        {o.dsp_profile, "DSP profile"},
        {o.sound_program, "sound program image"},
        {o.live_input_audit, "live input audit"},
        {o.input_replay_audit, "input replay audit"},
        {o.frame_capture, "frame capture"},
        {o.frame_capture.empty() ? std::string() : o.frame_capture + ".json", "frame metadata"},
        {o.trace_file, "trace"},
        {o.snapshot, "snapshot"},
        {o.save_settings, "settings"},
        {o.disk_overlay, "disk overlay"},
        {o.save_nvram, "CMOS"},
        {o.window_run ? settings_path : std::string(), "settings"},
    };
    // Every output is registered, the planned ones included, before the first is validated, so the
    // checks work against the full set whatever the order of the list.
    for (const auto& [path, role] : outputs) guard.add_output(path, role);
    if (plan_outputs) plan_outputs(guard);
    // Every refused output is named at once, so that one start tells all
    // that has to change.
    std::string refusals;
    // Covers the outputs listed above; those from plan_outputs are only registered here.
    for (const auto& [path, role] : outputs) {
        if (path.empty()) continue;
        try {
            guard.validate_output(path, role);
        } catch (const std::runtime_error& e) {
            // Newlines go between messages only: refusals "a" and "b" give "a\nb", with none at
            // the end.
            refusals += (refusals.empty() ? "" : "\n") + std::string(e.what());
        }
    }
    if (!refusals.empty()) throw std::runtime_error(refusals);

    // This file and the replay audit must be new, so even a dangling link in their place stops the
    // run.
    if (!o.dsp_profile.empty() && entry_exists(o.dsp_profile))
        throw std::runtime_error("DSP profile output already exists");
    if (!o.input_replay_audit.empty() && entry_exists(o.input_replay_audit))
        throw std::runtime_error("input replay audit output already exists");
}

}  // namespace qel
