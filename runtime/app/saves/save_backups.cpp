// Save backups: automatic copies under "autobackup" with their pruning, and
// the reset that moves the CMOS image and the disk overlay into backup-<stamp>.
#include "runtime/app/saves/save_backups.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "runtime/board/board_io/cmos_image.h"
#include "runtime/board/ide/ide_controller.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/profile/achievements.h"
#include "runtime/profile/console_entries.h"
#include "runtime/profile/profile_store.h"

namespace qel {
namespace fs = std::filesystem;

namespace {

bool regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// process-wide: a test's seam for the rename of a reset
SaveResetHooks g_reset_hooks{&std::rename};

std::error_code move_file(const fs::path& from, const fs::path& to) {
    if (g_reset_hooks.rename_file(from.c_str(), to.c_str()) == 0) return {};
    return std::error_code(errno, std::generic_category());
}

bool is_wipe_backup(const std::string& name) { return name.rfind("wipe-", 0) == 0; }

// The files a backup holds: every file the player keeps.
constexpr const char* kBackedUpNames[] = {kOverlaySaveName, kCmosSaveName, kProfileSaveName, kHeroesSaveName,
                                          kAchievementsSaveName};

// What the profile.txt at `path` holds: whether it is a regular file, holds a
// hero that reads, or is there but holds none (it cannot be read, or no line
// of it reads); the names of its heroes and the retired keys of the heroes
// removed from it.
struct ProfileReading {
    bool present = false;
    bool heroes = false;
    bool unreadable = false;
    std::map<std::string, std::string> named;  // name -> passport key
    std::set<std::string> retired;
};

ProfileReading read_profile(const fs::path& path) {
    ProfileReading reading;
    if (!regular_file(path)) return reading;
    reading.present = true;
    const FileRead read = read_bounded_file(path, profile::kProfileFileLimit, true);
    if (read.fault != FileReadFault::none) {
        reading.unreadable = true;
        return reading;
    }
    const profile::ProfileTally tally = profile::tally_profile(std::string(read.bytes.begin(), read.bytes.end()));
    reading.heroes = tally.heroes > 0;
    reading.unreadable = tally.heroes == 0 && tally.unreadable > 0;
    for (const auto& [name, key] : tally.named) reading.named.emplace(name, key);
    reading.retired.insert(tally.retired.begin(), tally.retired.end());
    return reading;
}

// The names of the backup folders of one kind, oldest first.
std::vector<std::string> backup_names(const fs::path& autobackup, bool wipe) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(autobackup, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!fs::is_directory(it->symlink_status(type_ec))) continue;
        const std::string name = it->path().filename().string();
        if (is_wipe_backup(name) == wipe) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The newest backup of any kind whose profile holds heroes that read;
// empty when none does.
fs::path newest_hero_backup(const fs::path& autobackup) {
    fs::path newest;
    for (const bool wipe : {false, true}) {
        const std::vector<std::string> names = backup_names(autobackup, wipe);
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            if (read_profile(autobackup / *it / kProfileSaveName).heroes) {
                if (newest.empty() || *it > newest.filename().string()) newest = autobackup / *it;
                break;
            }
    }
    return newest;
}

// A hero a backup holds that the save folder's profile lacks, although the
// player did not remove it: the profile holds no hero of its name and has
// not retired its passport key (a hero removed on the profile screen), and
// no New Game erased the save after the backup was made (its "wipe-" backup
// is as new or newer). With the newest backup that holds it.
struct MissingHero {
    std::string name;
    std::string backup;  // the backup folder's name
};

std::vector<MissingHero> missing_heroes(const fs::path& save_folder) {
    const ProfileReading current = read_profile(save_folder / kProfileSaveName);
    const fs::path autobackup = save_folder / kAutobackupFolderName;
    const std::vector<std::string> wipes = backup_names(autobackup, true);
    const std::string last_wipe = wipes.empty() ? std::string() : wipes.back().substr(5);
    const std::vector<std::string> names = backup_names(autobackup, false);
    std::vector<MissingHero> missing;
    std::set<std::string> seen;
    for (auto it = names.rbegin(); it != names.rend() && *it > last_wipe; ++it)
        for (const auto& [name, key] : read_profile(autobackup / *it / kProfileSaveName).named)
            if (!current.named.count(name) && !current.retired.count(key) && seen.insert(name).second)
                missing.push_back({name, *it});
    return missing;
}

// The unlocks a backup's achievements.ini holds that the save folder's
// lacks, each with the newest backup that holds it (unlocks only grow).
std::map<std::string, std::string> missing_unlocks(const fs::path& save_folder) {
    const std::vector<std::string> held = achievements::unlocked_in((save_folder / kAchievementsSaveName).string());
    const std::set<std::string> current(held.begin(), held.end());
    const fs::path autobackup = save_folder / kAutobackupFolderName;
    std::map<std::string, std::string> missing;
    for (const bool wipe : {false, true})
        for (const std::string& name : backup_names(autobackup, wipe)) {
            const fs::path copy = autobackup / name / kAchievementsSaveName;
            if (!regular_file(copy)) continue;
            for (const std::string& key : achievements::unlocked_in(copy.string())) {
                if (current.count(key)) continue;
                std::string& newest = missing[key];
                if (name.substr(wipe ? 5 : 0) > newest.substr(is_wipe_backup(newest) ? 5 : 0)) newest = name;
            }
        }
    return missing;
}

// Keeps the kBackupsKept newest backups of one kind; names sort by age.
// Kept whatever else goes: the newest backup that holds each hero the
// profile lacks without the player having removed it, and the newest that
// holds each unlock the achievements lack; and a save folder whose profile
// does not read pushes out no backup whose heroes do. No start is ever a
// reason to lose a hero or an unlock, and a hero the player removed is not
// kept for ever.
void prune_backups(const fs::path& save_folder, bool wipe) {
    const fs::path autobackup = save_folder / kAutobackupFolderName;
    const std::vector<std::string> names = backup_names(autobackup, wipe);
    if (names.size() <= static_cast<std::size_t>(kBackupsKept)) return;
    std::set<std::string> kept;
    for (const MissingHero& hero : missing_heroes(save_folder)) kept.insert(hero.backup);
    for (const auto& [key, backup] : missing_unlocks(save_folder)) kept.insert(backup);
    const bool profile_unreadable = read_profile(save_folder / kProfileSaveName).unreadable;
    for (std::size_t i = 0; names.size() - i > static_cast<std::size_t>(kBackupsKept); ++i) {
        if (kept.count(names[i])) continue;
        if (profile_unreadable && read_profile(autobackup / names[i] / kProfileSaveName).heroes) continue;
        std::error_code remove_ec;
        fs::remove_all(autobackup / names[i], remove_ec);
    }
}

// The newest backup folder of a kind; empty when there is none.
fs::path newest_backup(const fs::path& autobackup, bool wipe) {
    std::string newest;
    std::error_code ec;
    for (fs::directory_iterator it(autobackup, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!fs::is_directory(it->symlink_status(type_ec))) continue;
        const std::string name = it->path().filename().string();
        if (is_wipe_backup(name) == wipe && name > newest) newest = name;
    }
    return newest.empty() ? fs::path() : autobackup / newest;
}

// The most bytes a save file of each kind holds.
std::uint64_t largest_save_file(const std::string& name) {
    if (name == kCmosSaveName) return kCmosImageBytes;
    if (name == kOverlaySaveName) return largest_ide_overlay_file();
    if (name == kHeroesSaveName) return console::kHeroesFileLimit;
    if (name == kAchievementsSaveName) return achievements::kTotalsFileLimit;
    return profile::kProfileFileLimit;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    if (!regular_file(a) || !regular_file(b) || fs::file_size(a, ea) != fs::file_size(b, eb) || ea || eb) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 16), q(1 << 16);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    }
    return x.eof() && y.eof() && !x.bad() && !y.bad();
}

// Whether `backup` holds exactly the save files `present` in the folder, byte for byte.
bool holds_the_saves(const fs::path& backup, const fs::path& save_folder, const std::vector<const char*>& present) {
    for (const char* name : kBackedUpNames) {
        const bool here = std::find_if(present.begin(), present.end(),
                                       [&](const char* p) { return std::string(p) == name; }) != present.end();
        if (here != regular_file(backup / name)) return false;
        if (here && !same_bytes(save_folder / name, backup / name)) return false;
    }
    return true;
}

}  // namespace

SaveResetHooks& save_reset_hooks() { return g_reset_hooks; }

void reset_save_reset_hooks() { g_reset_hooks = SaveResetHooks{&std::rename}; }

std::string save_stamp_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

fs::path create_unique_folder(const fs::path& parent, const std::string& base) {
    // Names continue after the highest serial present, so a folder made
    // after pruning never sorts before the ones kept.
    int serial = 0;
    std::error_code scan_ec;
    for (fs::directory_iterator it(parent, scan_ec), end; !scan_ec && it != end; it.increment(scan_ec)) {
        const std::string name = it->path().filename().string();
        if (name == base) {
            serial = std::max(serial, 1);
        } else if (name.size() == base.size() + 3 && name.compare(0, base.size(), base) == 0 &&
                   name[base.size()] == '-' && std::isdigit(static_cast<unsigned char>(name[base.size() + 1])) &&
                   std::isdigit(static_cast<unsigned char>(name[base.size() + 2]))) {
            serial = std::max(serial, std::stoi(name.substr(base.size() + 1)) + 1);
        }
    }
    for (; serial < 100; ++serial) {
        std::string name = base;
        if (serial > 0) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "-%02d", serial);
            name += suffix;
        }
        const fs::path folder = parent / name;
        std::error_code ec;
        if (fs::create_directory(folder, ec)) return folder;
        // Taken (a folder, a file or a link): never reuse it, try the next name.
        if (!ec || ec == std::errc::file_exists) continue;
        throw fs::filesystem_error("cannot create " + folder.string(), folder, ec);
    }
    throw fs::filesystem_error("every name for " + (parent / base).string() + " is taken", parent / base,
                               std::make_error_code(std::errc::file_exists));
}

void backup_play_saves(const fs::path& save_folder, bool wipe) {
    backup_play_saves(save_folder, wipe, save_stamp_now(), std::cout, std::cerr);
}

void backup_play_saves(const fs::path& save_folder, bool wipe, const std::string& stamp, std::ostream& out,
                       std::ostream& err) {
    std::vector<const char*> present;
    for (const char* name : kBackedUpNames)
        if (regular_file(save_folder / name)) present.push_back(name);
    if (present.empty()) return;
    // A save file larger than any its reader takes (a sparse 3 GiB profile)
    // is damaged: it is not copied, and no backup is made, so none of the
    // good ones kept is pushed out.
    for (const char* name : present) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(save_folder / name, ec);
        const std::uint64_t most = largest_save_file(name);
        if (!ec && size <= most) continue;
        err << "Save backup skipped: " << name << ": "
            << (ec ? ec.message() : std::to_string(size) + " bytes, more than the " + std::to_string(most) +
                                        " a save of its kind holds");
        if (std::string(name) == kProfileSaveName) {
            err << "; the heroes in it were not read, and the game starts without them";
            if (const fs::path held = newest_hero_backup(save_folder / kAutobackupFolderName); !held.empty())
                err << " (the backup " << held.string() << " holds heroes that read: copy its " << kProfileSaveName
                    << " into " << save_folder.string() << " to play them again)";
        }
        err << "\n";
        return;
    }

    const fs::path autobackup = save_folder / kAutobackupFolderName;
    // A start whose saves are those of the newest backup adds nothing: it
    // would only push an older, different backup out.
    if (const fs::path newest = newest_backup(autobackup, wipe);
        !newest.empty() && holds_the_saves(newest, save_folder, present)) {
        out << "Play saves: unchanged since the backup in " << newest.string() << std::endl;
        return;
    }
    fs::path target;
    try {
        std::error_code ec;
        fs::create_directories(autobackup, ec);
        if (ec) throw fs::filesystem_error("cannot create " + autobackup.string(), autobackup, ec);
        target = create_unique_folder(autobackup, (wipe ? "wipe-" : "") + stamp);
    } catch (const fs::filesystem_error& e) {
        err << "Save backup skipped: " << e.code().message() << " (" << e.path1().string() << ")\n";
        return;
    }
    for (const char* name : present) {
        try {
            // Whole under a temporary name, then moved over: a backup never
            // holds half a file under the real name.
            copy_file_durably(save_folder / name, target / name);
        } catch (const std::exception& e) {
            // A backup that misses a file (a full disk) would count as one of
            // the five kept and push a whole one out: it goes, and none is pruned.
            err << "Save backup skipped: " << name << ": " << e.what() << "\n";
            std::error_code remove_ec;
            fs::remove_all(target, remove_ec);
            return;
        }
    }
    prune_backups(save_folder, wipe);
    out << "Play saves: backed up to " << target.string() << std::endl;
}

std::string missing_heroes_note(const fs::path& save_folder) {
    const fs::path profile = save_folder / kProfileSaveName;
    const ProfileReading current = read_profile(profile);
    if (current.unreadable) {
        std::string text = "Profiles: no hero of " + profile.string() + " can be read";
        if (const fs::path held = newest_hero_backup(save_folder / kAutobackupFolderName); !held.empty())
            text += "; the heroes are in the backup " + held.string() + ": copy its " + kProfileSaveName + " into " +
                    save_folder.string() + " (with the game closed) to play them again";
        else
            text += ", and no backup in " + (save_folder / kAutobackupFolderName).string() + " holds any that read";
        return text;
    }
    const std::vector<MissingHero> missing = missing_heroes(save_folder);
    if (missing.empty()) return {};
    // The heroes by the backup that holds them, newest backup first.
    std::vector<std::pair<std::string, std::vector<std::string>>> by_backup;
    for (const MissingHero& hero : missing) {
        if (by_backup.empty() || by_backup.back().first != hero.backup) by_backup.push_back({hero.backup, {}});
        by_backup.back().second.push_back(hero.name);
    }
    std::string text = "Profiles: " + profile.string() +
                       (current.heroes ? " lacks heroes that the save backups hold: "
                                       : " holds no hero, and the save backups hold heroes: ");
    for (std::size_t b = 0; b < by_backup.size(); ++b) {
        const std::vector<std::string>& heroes = by_backup[b].second;
        if (b > 0) text += "; ";
        for (std::size_t h = 0; h < heroes.size(); ++h)
            text += (h == 0 ? "" : h + 1 == heroes.size() ? " and " : ", ") + heroes[h];
        text += " in the backup " + (save_folder / kAutobackupFolderName / by_backup[b].first).string();
    }
    text += current.heroes ? std::string(". Copy a hero's line from that backup's ") + kProfileSaveName + " into " +
                                 profile.string() + " (with the game closed) to play the hero again"
                           : std::string(". Copy the ") + kProfileSaveName + " of a backup into " +
                                 save_folder.string() + " (with the game closed) to play its heroes again";
    return text;
}

std::vector<fs::path> backed_up_copies(const fs::path& save_folder, const std::string& name) {
    const fs::path autobackup = save_folder / kAutobackupFolderName;
    std::vector<std::string> folders;
    for (const bool wipe : {false, true})
        for (const std::string& folder : backup_names(autobackup, wipe)) folders.push_back(folder);
    // Newest first, whatever their kind.
    const auto stamp = [](const std::string& folder) { return folder.substr(is_wipe_backup(folder) ? 5 : 0); };
    std::sort(folders.begin(), folders.end(),
              [&](const std::string& a, const std::string& b) { return stamp(a) > stamp(b); });
    std::vector<fs::path> copies;
    for (const std::string& folder : folders)
        if (regular_file(autobackup / folder / name)) copies.push_back(autobackup / folder / name);
    return copies;
}

std::string damaged_save_message(const fs::path& save_folder, const fs::path& file, const std::string& reason) {
    // A reason that ends in the file's path says it once only.
    std::string why = reason;
    const std::string named = ": " + file.string();
    if (why.size() > named.size() && why.compare(why.size() - named.size(), named.size(), named) == 0)
        why.resize(why.size() - named.size());
    std::string text = "The save file " + file.string() + " is damaged (" + why +
                       "); the game does not start with it, and the save files were left as they were.\n\n";
    const fs::path autobackup = save_folder / kAutobackupFolderName;
    const fs::path newest = newest_backup(autobackup, false);
    if (!newest.empty())
        text += "Earlier saves are kept in " + autobackup.string() + " (the newest in " + newest.string() +
                "): copy " + file.filename().string() + " from one of them into " + save_folder.string() +
                " to go on from there.\n";
    text += std::string("Or start once with --reset-saves (or choose Reset saves on the settings menu's General tab) "
                        "to begin new saves; the damaged files are then kept in a backup- folder there.");
    return text;
}

void check_play_saves(const fs::path& save_folder) {
    const fs::path cmos = save_folder / kCmosSaveName;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(cmos, ec))) {
        try {
            (void)read_cmos_image(cmos);
        } catch (const std::exception& e) {
            throw std::runtime_error(damaged_save_message(save_folder, cmos, e.what()));
        }
    }
    const fs::path overlay = save_folder / kOverlaySaveName;
    if (fs::exists(fs::symlink_status(overlay, ec))) {
        try {
            check_ide_overlay_file(overlay.string());
        } catch (const std::exception& e) {
            throw std::runtime_error(damaged_save_message(save_folder, overlay, e.what()));
        }
    }
}

SaveReset reset_play_saves(const fs::path& save_folder, const std::string& stamp, std::ostream& out,
                           std::ostream& err, bool asked) {
    const fs::path marker = save_folder / kResetMarkerName;
    const bool marked = regular_file(marker);
    if (!marked && !asked) return SaveReset::none;

    // The reset as the player asked for it.
    const std::string reset = marked ? "Saves reset (settings menu, General tab)" : "Saves reset (--reset-saves)";
    std::vector<const char*> present;
    for (const char* name : {kCmosSaveName, kOverlaySaveName})
        if (regular_file(save_folder / name)) present.push_back(name);

    fs::path backup;
    std::vector<const char*> moved;
    std::string failure;
    try {
        backup = create_unique_folder(save_folder, "backup-" + stamp);
        for (const char* name : present) {
            const std::error_code ec = move_file(save_folder / name, backup / name);
            if (ec) {
                failure = "cannot move " + (save_folder / name).string() + " into " + backup.string() + ": " +
                          ec.message();
                break;
            }
            moved.push_back(name);
        }
    } catch (const fs::filesystem_error& e) {
        failure = "cannot create " + e.path1().string() + ": " + e.code().message();
    }

    if (!failure.empty()) {
        // Half a reset would pair an old overlay with a blank CMOS: put back
        // what already moved and leave the marker for the next start.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            move_file(backup / *it, save_folder / *it);
        }
        if (!backup.empty()) {
            std::error_code ec;
            fs::remove(backup, ec);
        }
        err << reset << " did not happen: " << failure
            << "; the saves stay as they were and the reset is tried again at the next start\n";
        return SaveReset::failed;
    }

    std::error_code ec;
    if (marked) fs::remove(marker, ec);
    if (ec)
        err << reset << ": the marker " << marker.string() << " could not be removed: " << ec.message() << "\n";
    out << reset << ": the previous files are in " << backup.string() << "\n";
    return SaveReset::done;
}

}  // namespace qel
