// Save folder: the choice between --save-dir and the pure-play defaults, and
// the set-up that resets, backs up and opens the folder's files.
#include "runtime/app/saves/save_folder.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "runtime/app/start/command_line.h"
#include "runtime/app/saves/hero_files.h"
#include "runtime/app/saves/play_saves.h"
#include "runtime/app/saves/save_backups.h"
#include "runtime/app/start/start_switches.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/folder_lock.h"
#include "runtime/platform/memory/guest_ram.h"

namespace qel {
namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool digits(const std::string& text) {
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The save file a temporary name of the save folder's writes stands for:
// the durable write's own ".<file>.<pid>.<n>.tmp", the fixed "<file>.tmp" and
// the CMOS export's ".qel-nvram-<n>.tmp"; none for any other name.
std::optional<std::string> leftover_target(const std::string& name) {
    const std::string tmp = ".tmp";
    if (name.size() <= tmp.size() || name.compare(name.size() - tmp.size(), tmp.size(), tmp) != 0) return std::nullopt;
    const std::string stem = name.substr(0, name.size() - tmp.size());
    for (const char* file : {kProfileSaveName, kHeroesSaveName, kCmosSaveName, kOverlaySaveName, kAchievementsSaveName}) {
        if (stem == file) return file;
        const std::string prefix = std::string(".") + file + ".";
        if (stem.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = stem.substr(prefix.size());
        const std::size_t dot = rest.find('.');
        if (dot != std::string::npos && digits(rest.substr(0, dot)) && digits(rest.substr(dot + 1))) return file;
    }
    const std::string nvram = ".qel-nvram-";
    if (stem.compare(0, nvram.size(), nvram) == 0 && digits(stem.substr(nvram.size()))) return kCmosSaveName;
    return std::nullopt;
}

// The portrait a temporary name of the portraits' folder stands for: the
// durable write's own ".<file>.<pid>.<n>.tmp", and the fixed "<file>.partial"
// of earlier versions; none for any other name.
std::optional<std::string> portrait_leftover_target(const std::string& name) {
    const std::string partial = ".partial";
    if (name.size() > partial.size() && name.compare(name.size() - partial.size(), partial.size(), partial) == 0)
        return name.substr(0, name.size() - partial.size());
    const std::string tmp = ".tmp";
    if (name.size() <= tmp.size() + 1 || name[0] != '.' ||
        name.compare(name.size() - tmp.size(), tmp.size(), tmp) != 0)
        return std::nullopt;
    const std::string stem = name.substr(1, name.size() - 1 - tmp.size());
    const std::size_t last = stem.rfind('.');
    if (last == std::string::npos || last == 0) return std::nullopt;
    const std::size_t before = stem.rfind('.', last - 1);
    if (before == std::string::npos || before == 0 || !digits(stem.substr(last + 1)) ||
        !digits(stem.substr(before + 1, last - before - 1)))
        return std::nullopt;
    return stem.substr(0, before);
}

// The overlay's staging folder, ".qel-save-<ticks>-<n>".
bool overlay_staging_name(const std::string& name) {
    const std::string prefix = ".qel-save-";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    return dash != std::string::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

// A whole leftover of `target` takes its place when it is newer than it (or
// it is missing); the others go. What was done, as the start says it.
void settle_whole_leftovers(const fs::path& folder, const std::string& target, std::vector<fs::path> whole,
                            LeftoverSaves& result) {
    std::error_code e;
    std::sort(whole.begin(), whole.end(), [](const fs::path& a, const fs::path& b) {
        std::error_code ea, eb;
        return fs::last_write_time(a, ea) > fs::last_write_time(b, eb);
    });
    const fs::path file = folder / target;
    const fs::path& newest = whole.front();
    const bool exists = fs::is_regular_file(fs::symlink_status(file, e));
    std::error_code et, en;
    const fs::file_time_type target_time = exists ? fs::last_write_time(file, et) : fs::file_time_type::min();
    const fs::file_time_type newest_time = fs::last_write_time(newest, en);
    const fs::perms kept = exists ? fs::status(file, e).permissions() : fs::perms(0644);
    if (!et && !en && (!exists || newest_time > target_time)) {
        std::error_code moved;
        fs::rename(newest, file, moved);
        if (!moved) {
            fs::permissions(file, kept, moved);
            result.notes.push_back("Saves: took " + target + " from " + newest.lexically_relative(folder).string() +
                                   ", the whole copy an earlier run wrote and ended before moving into place");
            whole.erase(whole.begin());
        }
    } else {
        result.notes.push_back("Saves: kept " + target + " as it was; the whole copy " +
                               newest.lexically_relative(folder).string() +
                               " an earlier run left is not newer than it and was removed");
    }
    for (const fs::path& p : whole)
        if (fs::remove(p, e)) ++result.removed;
}

// A kept name whose symbolic links lead round in a circle names no file and
// can never be read or written: it is moved aside to <name>.damaged-<time>
// (-<n> after it when that is taken), so that the start goes on as for a
// first start of that file, and the start says so.
void move_aside_link_loops(const fs::path& folder, std::ostream& err) {
    for (const char* name : {kProfileSaveName, kHeroesSaveName, kAchievementsSaveName, kCmosSaveName,
                             kOverlaySaveName, kResetMarkerName, kPortraitsFolderName, kAutobackupFolderName}) {
        const fs::path path = folder / name;
        std::error_code own, through;
        if (!fs::is_symlink(fs::symlink_status(path, own))) continue;
        (void)fs::status(path, through);
        if (through != std::errc::too_many_symbolic_link_levels) continue;
        const std::string base = path.string() + ".damaged-" + std::to_string(std::time(nullptr));
        std::string aside;
        int moved = -1, why = 0;
        for (int serial = 0; serial < 100 && moved != 0; ++serial) {
            aside = serial == 0 ? base : base + "-" + std::to_string(serial);
            moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
            why = moved == 0 ? 0 : errno;
            if (why != 0 && why != EEXIST) break;
        }
        err << "Saves: " << path.string() << " is a symbolic link that leads round to itself ("
            << through.message() << ")";
        if (moved == 0)
            err << "; it is moved aside to " << aside << ", and the game starts without it\n";
        else
            err << " and cannot be moved aside (" << std::error_code(why, std::generic_category()).message()
                << "); the game starts without it, and it stays as it is\n";
    }
}

// Play mode without any diagnostic option, settings menu or explicit save
// option: the only runs that keep saves without being told where.
bool pure_play_run(const CommandLineOptions& o) {
    return o.play_mode && o.pure_play && !o.settings_menu && !o.no_saves && o.disk_overlay.empty() &&
           o.nvram_image.empty() && o.save_nvram.empty();
}

}  // namespace

bool offer_play_without_saves(const std::string& reason, CommandLineOptions& options,
                              const std::function<int(const std::string& text)>& ask, std::ostream& out) {
    if (!pure_play_run(options) || !options.save_dir.empty() || !ask) return false;
    // The box's reason without the options a player at a desktop cannot add.
    const std::string first = reason.substr(0, reason.find('\n'));
    if (ask("The game " + first + "\n\nYou can play without saves: the progress and the heroes of this session "
            "are not kept.") != 0)
        return false;
    options.no_saves = true;
    out << "Saves: the save folder cannot be made; this session plays without saves, as the player chose" << std::endl;
    return true;
}

SaveEnvironment read_save_environment(const ProcessEnvironment& env) {
    SaveEnvironment saves;
    const StartSwitches switches = read_start_switches(env);
    saves.save_dir = switches.save_dir;
    saves.castle_preparer = switches.prepare_castle_cache.has_value();
    saves.demo_preparer = switches.attract_demo_prepare.has_value();
    return saves;
}

SavePlaces save_places(const fs::path& data_root, const fs::path& located_disk, const fs::path& located_rom_zip) {
    return SavePlaces{data_root, user_data_path(), located_disk, located_rom_zip};
}

std::vector<fs::path> default_save_folders(const SavePlaces& places, const SaveEnvironment& env) {
    std::vector<fs::path> folders;
    if (env.save_dir && !env.save_dir->empty()) folders.push_back(*env.save_dir);
    if (!places.data_root.empty()) folders.push_back(places.data_root / "saves");
    if (!places.user_data.empty()) folders.push_back(places.user_data / "saves");
    // X/roms/tolvank.img keeps its saves in X/saves.
    if (!places.located_disk.empty()) folders.push_back(places.located_disk.parent_path().parent_path() / "saves");
    if (!places.located_rom_zip.empty())
        folders.push_back(places.located_rom_zip.parent_path().parent_path() / "saves");
    return folders;
}

fs::path choose_save_folder(const CommandLineOptions& options, const SavePlaces& places, const SaveEnvironment& env) {
    check_save_options(options);
    if (!options.save_dir.empty()) return options.save_dir;
    if (!pure_play_run(options)) return {};
    const std::vector<fs::path> folders = default_save_folders(places, env);
    return folders.empty() ? fs::path() : folders.front();
}

LeftoverSaves settle_leftover_temporaries(const fs::path& folder) {
    LeftoverSaves result;
    std::map<std::string, std::vector<fs::path>> whole;
    std::error_code ec;
    std::vector<fs::path> staging;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        const std::string name = it->path().filename().string();
        // The overlay's write stages its file in a folder of its own.
        if (overlay_staging_name(name) && fs::is_directory(fs::symlink_status(it->path(), e))) {
            staging.push_back(it->path());
            const fs::path staged = it->path() / "overlay.tmp";
            if (whole_save_mark(staged)) whole[kOverlaySaveName].push_back(staged);
            else if (fs::is_regular_file(fs::symlink_status(staged, e)) && fs::remove(staged, e)) ++result.removed;
            continue;
        }
        const std::optional<std::string> target = leftover_target(name);
        if (!target || !fs::is_regular_file(fs::symlink_status(it->path(), e))) continue;
        if (whole_save_mark(it->path())) whole[*target].push_back(it->path());
        else if (fs::remove(it->path(), e)) ++result.removed;
    }
    for (auto& [target, files] : whole) settle_whole_leftovers(folder, target, std::move(files), result);
    // The portraits' folder, the same way.
    const fs::path portraits = folder / kPortraitsFolderName;
    std::map<std::string, std::vector<fs::path>> whole_portraits;
    for (fs::directory_iterator it(portraits, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        const std::optional<std::string> target = portrait_leftover_target(it->path().filename().string());
        if (!target || !fs::is_regular_file(fs::symlink_status(it->path(), e))) continue;
        if (whole_save_mark(it->path())) whole_portraits[*target].push_back(it->path());
        else if (fs::remove(it->path(), e)) ++result.removed;
    }
    for (auto& [target, files] : whole_portraits)
        settle_whole_leftovers(portraits, target, std::move(files), result);
    // An emptied staging folder goes too; one holding anything else stays.
    for (const fs::path& f : staging) {
        std::error_code e;
        fs::remove(f, e);
    }
    return result;
}

int remove_leftover_temporaries(const fs::path& folder) { return settle_leftover_temporaries(folder).removed; }

SaveFolderSetup set_up_save_folder(const fs::path& folder, CommandLineOptions& options, PlaySaves& saves,
                                   const SaveEnvironment& env, HeroFiles& heroes, std::ostream& out,
                                   std::ostream& err) {
    return set_up_save_folder(folder, options, saves, env, heroes, save_stamp_now(), out, err);
}

SaveFolderSetup set_up_save_folder(const fs::path& folder, CommandLineOptions& options, PlaySaves& saves,
                                   const SaveEnvironment& env, HeroFiles& heroes, const std::string& stamp,
                                   std::ostream& out, std::ostream& err) {
    SaveFolderSetup setup;
    if (folder.empty()) {
        // A player's run that keeps nothing says so plainly, and how to keep
        // the saves; a run that writes a CMOS image or an overlay of its own
        // keeps those.
        if (options.play_mode && options.disk_overlay.empty() && options.save_nvram.empty() &&
            !env.castle_preparer && !env.demo_preparer)
            out << "Saves: this run keeps none (no heroes, achievements or game saves are written): "
                << (options.no_saves        ? "--no-saves was given"
                    : !options.pure_play    ? "a run with diagnostic options keeps them only in a folder named "
                                              "with --save-dir DIR"
                                            : "no folder for them was found; --save-dir DIR names one")
                << "\n";
        return setup;
    }
    setup.folder = folder;

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec)
        throw SaveFolderUnavailable("cannot create the save folder " + folder.string() + ": " + ec.message() +
                                 ".\nStart qel_port with --save-dir DIR (or --data DIR for all of its files) to keep "
                                 "the saves in a folder you can write to, or with --no-saves to play without saves.");

    // A reset waits for the player's own start; a preparer would only make a
    // checkpoint of the saves about to be moved away.
    if (env.castle_preparer && regular_file(folder / kResetMarkerName)) {
        setup.end_preparer = true;
        return setup;
    }

    const fs::path profile = folder / kProfileSaveName;
    const std::string overlay = (folder / kOverlaySaveName).string();
    const std::string cmos = (folder / kCmosSaveName).string();
    // One writer per save folder. A background preparer writes no saves and
    // runs beside its own program, which holds the lock.
    if (!env.castle_preparer && !env.demo_preparer) {
        std::error_code lock_error;
        switch (lock_folder(folder, lock_error)) {
        case FolderLockResult::taken: break;
        case FolderLockResult::held_elsewhere: setup.read_only = true; break;
        case FolderLockResult::failed:
            err << "Saves: cannot lock the save folder " << folder.string() << " (" << lock_error.message()
                << "); a second copy of the program started on it would write it as well\n";
            break;
        }
    }
    if (setup.read_only) {
        err << "Saves: another copy of qel_port is using the save folder " << folder.string()
            << "; this copy plays with its saves as they are and writes none of them\n";
        check_play_saves(folder);
        heroes.heroes_open((folder / kHeroesSaveName).string());
        heroes.profile_open(folder);
        if (const std::string note = missing_heroes_note(folder); !note.empty()) err << note << "\n";
        heroes.hold_writes();
        if (regular_file(cmos)) options.nvram_image = cmos;
        setup.read_only_overlay = overlay;
        out << "Saves are read from " << folder.string() << " (not written: another copy of the program keeps them)\n";
        return setup;
    }
    move_aside_link_loops(folder, err);
    const LeftoverSaves leftovers = settle_leftover_temporaries(folder);
    for (const std::string& note : leftovers.notes) out << note << "\n";
    if (leftovers.removed > 0)
        out << "Saves: removed " << leftovers.removed << " temporary " << (leftovers.removed == 1 ? "file" : "files")
            << " that interrupted saves left in " << folder.string() << "\n";

    reset_play_saves(folder, stamp, out, err, options.reset_saves);
    // A damaged save refuses the start before the backup: a start that does
    // not play never costs one of the kept backups.
    check_play_saves(folder);
    backup_play_saves(folder, false, stamp, out, err);

    heroes.heroes_open((folder / kHeroesSaveName).string());
    g_saves_before_profile = !regular_file(profile) && regular_file(folder / kOverlaySaveName);
    heroes.profile_open(folder);
    if (const std::string note = missing_heroes_note(folder); !note.empty()) err << note << "\n";
    if (!regular_file(profile)) heroes.profile_wipe();

    saves.turn_on(cmos, overlay);
    options.disk_overlay = overlay;
    options.save_nvram = cmos;
    // A first start imports no CMOS: the board keeps its default contents.
    if (regular_file(cmos)) options.nvram_image = cmos;
    out << "Saves are kept in " << folder.string() << "\n";
    return setup;
}

}  // namespace qel
