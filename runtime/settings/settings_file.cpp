// Settings file (qel_settings.ini): reading with migration of older files and
// kept unknown lines, single-key assignment, and the staged, guarded,
// durable write.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <unordered_map>
#include <stdexcept>
#include <sstream>
#include <string>
#include <unordered_map>
#include <system_error>

#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/platform/files/link_target.h"
#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/durable_file.h"
#include "runtime/settings/enhancement_levels.h"
#include "runtime/settings/pc_settings.h"
#include "runtime/settings/settings_catalog.h"
#include "runtime/settings/settings_file_report.h"
#include "runtime/settings/settings_text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using settings_io::file_error;

// Validation refuses more entries than these; load stops growing the lists
// one past them so that a hostile file cannot exhaust memory and still fails
// with the same validation message.
constexpr std::size_t kCrtParamLimit = 256;
constexpr std::size_t kKeptLineLimit = 512;

bool blank_byte(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && blank_byte(s[b])) ++b;
    while (e > b && blank_byte(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool crt_param_name_ok(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

constexpr const char* kIgnoredKeys[] = {
    "moving_scenery",  "living_dungeons",       "skip_code_entry",  "hud_anchor",   "movies",
    "texture_enhancement", "preset",            "scene_colour_treatment", "adaptive_quality",
    "beam_simulation", "beam_rate",             "beam_gain",        "beam_lcd_anti_retention",
    "crt_curvature",   "crt_preset_curvature",  "key_volume_up",    "key_volume_down",
    "pad_volume_up",   "pad_volume_down",
};

// Values written by older builds for text settings; true when handled.
bool assign_legacy_text(PcSettings& s, const std::string& key, const std::string& value) {
    if (key == "ray_traced_lighting") {
        if (value == "path") {
            s.ray_traced_lighting = "ultra";
            s.ray_traced_gi = "high";
            return true;
        }
        if (value == "extreme") {
            s.ray_traced_lighting = "ultra";
            return true;
        }
    } else if (key == "ray_traced_gi") {
        if (value == "ultra") {
            s.ray_traced_gi = "high";
            return true;
        }
    } else if (key == "lighting_mood") {
        if (value == "faithful") {
            s.lighting_mood = "arcade";
            return true;
        }
        if (value == "dark" || value == "moody") {
            s.lighting_mood = "enhanced";
            return true;
        }
    } else if (key == "geometry_detail") {
        if (value == "0" || value == "1") {
            s.geometry_detail = value == "0" ? "original" : "enhanced";
            return true;
        }
    } else if (key == "gore") {
        if (value == "0" || value == "1") {
            s.gore = value == "0" ? "off" : "medium";
            return true;
        }
    } else if (key == "frame_generation") {
        if (value == "interpolation") {
            s.frame_generation = "off";
            s.interpolation = true;
            return true;
        }
    } else if (key == "crt_preset") {
        if (value == "none") {
            s.crt_preset = "off";
            return true;
        }
        if (value == "arcade_medium_res" || value == "arcade_medium_res_hdr" || value == "arcade_medium_res_1080p") {
            s.crt_preset = "arcade_cabinet";
            return true;
        }
    } else if (key == "hud_scale") {
        if (!value.empty() && value != "fit" && value != "integer" &&
            ((value[0] >= '0' && value[0] <= '9') || value[0] == '.')) {
            // Older builds stored a numeric HUD factor; any sane factor means fit.
            float factor = 0.0f;
            bool parsed = true;
            try {
                factor = settings_real(value);
            } catch (const std::exception&) {
                parsed = false;
            }
            if (!parsed || !std::isfinite(factor) || factor < 0.5f || factor > 2.0f)
                throw std::runtime_error("hud_scale must be fit or integer");
            s.hud_scale = "fit";
            return true;
        }
    }
    return false;
}

// A binding of a player's action ("p2_attack", "p3_pad_magic"); false for
// any other key.
bool assign_binding(PcSettings& s, const std::string& key, const std::string& value) {
    const int p = setting_player(key);
    if (p < 0) return false;
    const std::string rest = key.substr(3);
    const bool pad = rest.compare(0, 4, "pad_") == 0;
    const std::string action = pad ? rest.substr(4) : rest;
    for (std::size_t a = 0; a < actions.size(); ++a) {
        if (action != actions[a]) continue;
        (pad ? s.pad_bindings : s.key_bindings)[std::size_t(p)][a] = value;
        return true;
    }
    return false;
}

// Assigns one trimmed key and value; false when the key is unknown. Every
// check and parse happens before the record changes.
bool assign_setting(PcSettings& s, const std::string& key, const std::string& value) {
    if (const SettingInfo* setting = setting_descriptor(key)) {
        // The frame cap's own word for a negative count, as older builds said it.
        if (key == "render_cap" && value.size() > 1 && value[0] == '-' &&
            value.find_first_not_of("0123456789", 1) == std::string::npos &&
            value.find_first_not_of('0', 1) != std::string::npos)
            throw std::runtime_error("negative frame cap");
        if (!assign_legacy_text(s, key, value)) {
            const int player = setting_player(key);
            setting_assign(s, *setting, value, setting->per_player() ? std::size_t(player) : 0);
        }
        return true;
    }
    if (key.compare(0, 10, "crt_param.") == 0) {
        std::string name = key.substr(10);
        if (!crt_param_name_ok(name)) throw std::runtime_error("crt_param name must be letters, digits and _");
        float v = settings_real(value);
        for (CrtParam& p : s.crt_params)
            if (p.name == name) {
                p.value = v;
                return true;
            }
        if (s.crt_params.size() <= kCrtParamLimit) s.crt_params.push_back({std::move(name), v});
        return true;
    }
    for (std::size_t i = 0; i < operator_names.size(); ++i)
        if (key == std::string("pad_") + operator_names[i]) {
            operator_pad(s, i) = value;
            return true;
        }
    if (assign_binding(s, key, value)) return true;
    for (const char* ignored : kIgnoredKeys)
        if (key == ignored) return true;
    return false;
}

// The migrations of files written by older builds, in order; each sees the
// record as the earlier ones left it.
struct SeenKeys {
    bool widescreen = false, aspect_ratio = false, pickup_models = false, keep_hero_weapon = false,
         summoning_effects = false, special_fx_tiered = false, projectile_feedback = false;
};

bool matches_level(const PcSettings& s) { return matching_enhancement_preset(s) >= 0; }

void migrate(PcSettings& s, const SeenKeys& seen) {
    if (!seen.projectile_feedback) s.projectile_feedback = s.damage_reactions;
    if (!seen.summoning_effects) s.summoning_effects = s.damage_reactions;
    if (!seen.special_fx_tiered) {
        s.special_fx_tiered = true;
        if (s.special_fx == "off" && !matches_level(s)) {
            for (const char* candidate : {"standard", "high"}) {
                PcSettings copy = s;
                copy.special_fx = candidate;
                if (!seen.keep_hero_weapon) copy.keep_hero_weapon = "on";
                if (!seen.pickup_models) copy.pickup_models = "on";
                if (matches_level(copy)) {
                    s.special_fx = candidate;
                    break;
                }
            }
        }
    }
    if (!seen.keep_hero_weapon && !matches_level(s)) {
        PcSettings copy = s;
        copy.keep_hero_weapon = "on";
        if (matches_level(copy)) s.keep_hero_weapon = "on";
    }
    if (!seen.pickup_models && !matches_level(s)) {
        PcSettings copy = s;
        copy.pickup_models = "on";
        if (!seen.keep_hero_weapon) copy.keep_hero_weapon = "on";
        if (matches_level(copy)) {
            s.pickup_models = "on";
            if (!seen.keep_hero_weapon) s.keep_hero_weapon = "on";
        }
    }
    if (seen.aspect_ratio && !seen.widescreen) {
        const float kFourByThreeLimit = 1.3433334f;
        s.widescreen = !(s.aspect_ratio == "4:3" || (s.aspect_ratio == "custom" && s.custom_aspect <= kFourByThreeLimit));
    }
}

}  // namespace

bool retired_settings_key(const std::string& key) {
    const std::string name = trim(key);
    for (const char* ignored : kIgnoredKeys)
        if (name == ignored) return true;
    return false;
}

void PcSettings::set(const std::string& key, const std::string& value) {
    PcSettings updated = *this;
    if (!assign_setting(updated, trim(key), trim(value))) throw std::runtime_error("unknown settings key: " + key);
    *this = std::move(updated);
}

namespace {

// One line of the file that is not blank or a plain comment: a setting line
// (key and value), a line it could not even split, or an unread line kept
// by an earlier save.
struct FileLine {
    enum class Kind { setting, broken, kept_unread } kind = Kind::setting;
    std::size_t number = 0;
    std::string text;  // trimmed
    std::string key, value;
    std::string reason;  // broken: why; kept_unread: the reason comment before it
};

// A file of more such lines than this is no settings file (a saved one has
// about 330), and the forgiving read keeps at most this many unread lines.
constexpr std::size_t kLineLimit = 65536;
constexpr std::size_t kUnreadLimit = 512;
constexpr std::size_t kUnreadTextLimit = 65536;

std::string in_file(const std::string& path) { return "settings file " + path; }

// Reasons go into one comment line: no control bytes, no blanks at the
// ends (a comment is read back trimmed).
std::string one_line(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    if (text.size() > 1024) text.resize(1024);
    return trim(text);
}

// What the player can do about a settings file that is refused: it is never
// written over here.
constexpr const char* kRefusedFileAdvice =
    "; it is left as it is. Move it away to start with the default settings, or name another settings file with "
    "--settings FILE";

std::runtime_error refused_file(const std::string& why) {
    return std::runtime_error("cannot read PC settings: " + why + kRefusedFileAdvice);
}

// Whether there is a settings file at `path` to read (none: the defaults).
// A path that cannot even be looked at is refused with its reason.
bool settings_file_present(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) return false;
    if (ec) {
        const std::string kind = non_file_kind(file);
        throw refused_file(file.string() + (kind.empty() ? " cannot be looked at" : " is " + kind) + " (" +
                           ec.message() + ")");
    }
    return true;
}

std::vector<FileLine> read_file_lines(const std::string& path) {
    const fs::path file(path);
    std::vector<FileLine> lines;
    // A settings file is a few hundred short lines; a FIFO or a device in its
    // place is refused rather than waited on.
    constexpr std::uint64_t kLimit = 16u << 20;
    FileRead read = read_bounded_file(file, kLimit);
    if (read.fault != FileReadFault::none) throw refused_file(file_read_fault_text(read, file, kLimit));
    std::istringstream in(std::string(read.bytes.begin(), read.bytes.end()));
    std::string line;
    std::string reason;  // of the "# Not read: " comment just before
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        const std::string trimmed = trim(line);
        std::string previous_reason;
        previous_reason.swap(reason);
        if (trimmed.empty()) continue;
        if (trimmed[0] == '#' || trimmed[0] == ';') {
            const std::string unread_prefix = kUnreadLinePrefix, reason_prefix = kUnreadReasonPrefix;
            if (trimmed.compare(0, reason_prefix.size(), reason_prefix) == 0) {
                reason = trimmed.substr(reason_prefix.size());
            } else if (trimmed.size() > unread_prefix.size() &&
                       trimmed.compare(0, unread_prefix.size(), unread_prefix) == 0) {
                FileLine kept;
                kept.kind = FileLine::Kind::kept_unread;
                kept.number = number;
                kept.text = trim(trimmed.substr(unread_prefix.size()));
                kept.reason = previous_reason;
                if (!kept.text.empty()) lines.push_back(std::move(kept));
            }
            continue;
        }
        if (lines.size() >= kLineLimit)
            throw refused_file(path + " has more than " + std::to_string(kLineLimit) +
                               " setting lines; it does not look like a settings file");
        FileLine entry;
        entry.number = number;
        entry.text = trimmed;
        const std::size_t eq = trimmed.find('=');
        if (eq == std::string::npos) {
            entry.kind = FileLine::Kind::broken;
            entry.reason = "settings line missing '='";
        } else {
            entry.key = trim(trimmed.substr(0, eq));
            entry.value = trim(trimmed.substr(eq + 1));
            if (entry.key.empty()) {
                entry.kind = FileLine::Kind::broken;
                entry.reason = "settings line has no key";
            }
        }
        lines.push_back(std::move(entry));
    }
    if (in.bad()) throw file_error("PC settings read failed", file);
    return lines;
}

// Where each kept unknown key sits in the record's unknown lines, so a file
// of many unknown lines is read in time linear in its lines.
using UnknownIndex = std::unordered_map<std::string, std::size_t>;

UnknownIndex index_of(const PcSettings& s) {
    UnknownIndex index;
    for (std::size_t i = 0; i < s.unknown_lines.size(); ++i) index.emplace(s.unknown_lines[i].key, i);
    return index;
}

// One setting line into the record: a known key is assigned, an unknown one
// kept (in the place of its first line, with the last value); true when
// known. Parse errors throw and change nothing.
bool take_line(PcSettings& s, UnknownIndex& unknown, const FileLine& line) {
    if (assign_setting(s, line.key, line.value)) return true;
    if (const auto kept = unknown.find(line.key); kept != unknown.end()) {
        s.unknown_lines[kept->second].value = line.value;
        return false;
    }
    if (s.unknown_lines.size() <= kKeptLineLimit) {
        unknown.emplace(line.key, s.unknown_lines.size());
        s.unknown_lines.push_back({line.key, line.value});
    }
    return false;
}

// Why a forgiving read gives up: `unread` lines it cannot take (the one it
// stopped at among them), of which `unknown` name settings this program does
// not know, past the ones a file keeps.
std::string too_many_unread_lines(const std::string& path, std::size_t unread, std::size_t unknown) {
    const std::string kept = std::to_string(kKeptLineLimit), more = std::to_string(kUnreadLimit);
    if (unknown == unread)
        return path + " names more than " + std::to_string(kKeptLineLimit + kUnreadLimit) +
               " settings this program does not know (a settings file keeps " + kept + " of them, and " + more +
               " more as lines not read); it does not look like a settings file";
    std::string why = path + " has more than " + more + " lines that cannot be read";
    if (unknown > 0)
        why += " (" + std::to_string(unknown) + " of them name settings this program does not know, past the " + kept +
               " such lines a settings file keeps)";
    return why + "; it does not look like a settings file";
}

// How many lines a forgiving read takes between copies of the record it can
// go back to: a line that breaks the record costs at most this many lines
// read again.
constexpr std::size_t kUndoSpan = 64;

// Builds the record from the lines. Strict (no report): the first line that
// cannot be read throws, naming the file and the line. Forgiving: such a line
// is skipped into the report and the record's unread lines; with
// `validate_each` so is a line after which the record no longer validates.
PcSettings build_record(const std::string& path, const std::vector<FileLine>& lines, SettingsLoadReport* report,
                        bool validate_each) {
    PcSettings s;
    UnknownIndex unknown;
    SeenKeys seen;
    // For an undo: the record as it was a few lines back, and the setting
    // lines taken since.
    PcSettings checkpoint;
    std::vector<const FileLine*> taken;
    // Lines of unknown settings past the ones kept: they read well, but are
    // kept only as lines not read.
    std::size_t unknown_past_kept = 0;
    auto skip = [&](const FileLine& line, const std::string& reason) {
        if (report == nullptr)
            throw std::runtime_error(in_file(path) + ", line " + std::to_string(line.number) + ": " + reason);
        if (s.unread_lines.size() >= kUnreadLimit)
            throw refused_file(too_many_unread_lines(path, s.unread_lines.size() + 1, unknown_past_kept));
        if (line.text.size() > kUnreadTextLimit) {
            // Too long to keep for the next save: refused alone, named by its
            // number and its first bytes, and the rest of the file is read.
            report->skipped.push_back({line.number, line.text.substr(0, 64) + "...",
                                       "longer than " + std::to_string(kUnreadTextLimit) + " bytes", false});
            return;
        }
        report->skipped.push_back({line.number, line.text, one_line(reason)});
        s.unread_lines.push_back({line.text, one_line(reason)});
    };
    for (const FileLine& line : lines) {
        if (line.kind == FileLine::Kind::kept_unread) {
            // Kept by an earlier save; validation refuses too many or too long ones.
            s.unread_lines.push_back({line.text, one_line(line.reason)});
            continue;
        }
        if (line.kind == FileLine::Kind::broken) {
            skip(line, line.reason);
            continue;
        }
        bool known = false;
        try {
            known = take_line(s, unknown, line);
        } catch (const std::exception& e) {
            skip(line, e.what());
            continue;
        }
        if (validate_each) {
            try {
                s.validate();
            } catch (const std::exception& e) {
                if (!known && s.unknown_lines.size() > kKeptLineLimit) ++unknown_past_kept;
                // Undo the line: the record again from the copy and the
                // lines taken since (rare, so they are read again).
                PcSettings earlier = checkpoint;
                UnknownIndex earlier_unknown = index_of(earlier);
                for (const FileLine* t : taken) take_line(earlier, earlier_unknown, *t);
                earlier.unread_lines = std::move(s.unread_lines);
                s = std::move(earlier);
                unknown = std::move(earlier_unknown);
                skip(line, e.what());
                continue;
            }
            taken.push_back(&line);
            if (taken.size() >= kUndoSpan) {
                checkpoint = s;
                taken.clear();
            }
        }
        const std::string& key = line.key;
        if (key == "widescreen") seen.widescreen = true;
        if (key == "aspect_ratio") seen.aspect_ratio = true;
        if (key == "pickup_models") seen.pickup_models = true;
        if (key == "keep_hero_weapon") seen.keep_hero_weapon = true;
        if (key == "summoning_effects") seen.summoning_effects = true;
        if (key == "special_fx_tiered") seen.special_fx_tiered = true;
        if (key == "projectile_feedback") seen.projectile_feedback = true;
        if (known && report != nullptr) report->given_lines[key] = line.number;
        if (!known && report != nullptr && key != kUpdateEndpointKey)
            report->unknown.push_back({line.number, key, ""});
    }
    migrate(s, seen);
    return s;
}

// The nearest known key of each unknown one, found once per key however
// many lines repeat it.
void name_nearest_keys(SettingsLoadReport& report) {
    std::unordered_map<std::string, std::string> nearest;
    for (UnknownSettingsKey& u : report.unknown) {
        auto found = nearest.find(u.key);
        if (found == nearest.end()) found = nearest.emplace(u.key, nearest_settings_key(u.key)).first;
        u.nearest = found->second;
    }
}

}  // namespace

PcSettings PcSettings::load(const std::string& path) {
    if (!settings_file_present(fs::path(path))) return PcSettings{};
    // Only a regular file is a settings file: the read refuses anything else
    // with its reason.
    PcSettings s = build_record(path, read_file_lines(path), nullptr, false);
    s.validate();
    return s;
}

PcSettings PcSettings::load(const std::string& path, SettingsLoadReport& report) {
    report = SettingsLoadReport{};
    report.path = path;
    if (!settings_file_present(fs::path(path))) return PcSettings{};
    const std::vector<FileLine> lines = read_file_lines(path);
    PcSettings s = build_record(path, lines, &report, false);
    try {
        s.validate();
        name_nearest_keys(report);
        return s;
    } catch (const std::exception&) {
        // Some line gave a value the record cannot take: read again, checking
        // the record after every line, and skip each line that breaks it.
    }
    report = SettingsLoadReport{};
    report.path = path;
    s = build_record(path, lines, &report, true);
    try {
        s.validate();
    } catch (const std::exception& e) {
        throw std::runtime_error(in_file(path) + ": " + e.what());
    }
    name_nearest_keys(report);
    return s;
}

namespace {

// "cannot save PC settings to TARGET: FAILED (system text)" and `advice`.
std::runtime_error save_error(const fs::path& target, const std::string& failed, const std::error_code& code,
                              const std::string& advice) {
    return std::runtime_error(with_reason("cannot save PC settings to " + target.string() + ": " + failed, code) +
                              advice);
}

constexpr const char* kStagingPrefix = ".qel-settings-";

// ".qel-settings-A-B" with A and B decimal: a staging folder of a save.
bool staging_name(const std::string& name) {
    const std::string prefix = kStagingPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    auto digits = [](const std::string& t) {
        return !t.empty() && t.size() <= 10 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

}  // namespace

void settings_io::remove_stale_staging(const fs::path& folder, fs::file_time_type now) {
    // A save that was killed during its write leaves its staging folder. One
    // untouched for a minute is no save in progress; only folders holding
    // nothing but the staged file are ours to remove.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        std::error_code e;
        if (!staging_name(entry.filename().string()) || !fs::is_directory(fs::symlink_status(entry, e))) continue;
        const fs::file_time_type written = fs::last_write_time(entry, e);
        if (e || now - written < std::chrono::minutes(1)) continue;
        bool ours = true;
        for (fs::directory_iterator in(entry, e), stop; !e && in != stop; in.increment(e))
            if (in->path().filename() != "new.ini" || !fs::is_regular_file(fs::symlink_status(in->path(), e))) ours = false;
        if (e || !ours) continue;
        fs::remove(entry / "new.ini", e);
        fs::remove(entry, e);
    }
}

void PcSettings::save(const std::string& path, const OutputPathGuard* guard) const {
    validate();
    OutputPathGuard checks = guard ? *guard : *run_guard();
    if (path.empty()) throw std::invalid_argument("settings output path must not be empty");
    // A settings file that is a link is replaced where it lives, in its own
    // folder, and the link stays.
    const fs::path target = link_target(fs::absolute(fs::path(path)));
    std::error_code link_error;
    if (fs::is_symlink(fs::symlink_status(target, link_error)))
        throw std::runtime_error("cannot save PC settings to " + path + ": it is a symbolic link that leads to no file (" +
                                 target.string() +
                                 " links on). Nothing was changed; make it a link to the settings file, or name "
                                 "another settings file with --settings PATH.");
    checks.add_output(target.string(), "settings");
    checks.validate_output(target.string(), "settings");

    const std::string text = settings_text(*this);

    // The new file is staged in a folder of its own beside the target,
    // ".qel-settings-A-B/new.ini", which goes away again whatever happens
    // short of a kill; those an earlier save left go first.
    const fs::path parent = target.parent_path();
    settings_io::remove_stale_staging(parent, fs::file_time_type::clock::now());
    std::random_device random;
    DurableFileOptions options;
    options.temporary_name = [&random](int) {
        std::uniform_int_distribution<std::uint32_t> draw;
        return kStagingPrefix + std::to_string(draw(random)) + "-" + std::to_string(draw(random));
    };
    options.name_attempts = 32;
    options.staged_file = "new.ini";
    options.retry_transient = true;
    options.report_folder_sync = true;
    options.before_create = [&checks](const fs::path& file) { checks.validate_output(file.string(), "settings staging"); };
    options.before_replace = [&checks, &target] { checks.validate_output(target.string(), "settings"); };
    try {
        write_file_durably(target, text.data(), text.size(), options);
    } catch (const DurableFileError& e) {
        // What failed, on the target and its folder (the staging names mean
        // nothing to the user), and what to do about it.
        const std::string folder = parent.string();
        const std::string other = " or name another settings file with --settings PATH";
        const std::string kept = ". Nothing was changed; ";
        switch (e.step()) {
        case DurableStep::folder:
            throw save_error(target, "its folder " + folder + " cannot be opened", e.code(),
                             kept + "create that folder" + other + ".");
        case DurableStep::stage:
        case DurableStep::reserve:
        case DurableStep::create:
            throw save_error(target, "no new file can be made in its folder " + folder, e.code(),
                             kept + "make the folder writable" + other + " (or another data folder with --data DIR).");
        case DurableStep::write:
        case DurableStep::flush:
        case DurableStep::close:
            throw save_error(target, "writing the new settings into its folder " + folder + " failed", e.code(),
                             kept + "free some space on that drive" + other + ".");
        case DurableStep::sync_folder:
            throw std::runtime_error(with_reason("PC settings written to " + target.string() + ", but its folder " +
                                                     folder + " could not be flushed to disk",
                                                 e.code()) +
                                     ": they may be lost if the power fails now.");
        case DurableStep::replace:
            break;
        }
        throw std::runtime_error(file_error("cannot replace PC settings", target, e.code()).what() + kept +
                                 "make sure " + target.string() + " is a file you may replace" + other + ".");
    }
}

}  // namespace qel
