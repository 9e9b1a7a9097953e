// What the forgiving read of a settings file found: the lines it could not
// read (skipped; their settings keep their defaults) and the lines whose key
// this build does not know (kept), each with its line number, and the texts
// that tell the user about them at start-up and in the settings menu.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace qel {

// A kept line whose key another part of the program reads: no warning.
inline constexpr const char* kUpdateEndpointKey = "update_endpoint";

struct SkippedSettingsLine {
    std::size_t line = 0;  // from 1
    std::string text;      // the line as it stood (trimmed; the start of a line too long to keep)
    std::string reason;
    bool kept = true;      // kept, commented out, by the next save
};

struct UnknownSettingsKey {
    std::size_t line = 0;
    std::string key;
    std::string nearest;  // the known key most like it
};

struct SettingsLoadReport {
    std::string path;  // the file as it was named
    std::vector<SkippedSettingsLine> skipped;
    std::vector<UnknownSettingsKey> unknown;
    // The line of each setting the file gave (of a key given twice, the
    // later one); the start settles the bindings' clashes by it.
    std::map<std::string, std::size_t> given_lines;
    bool empty() const { return skipped.empty() && unknown.empty(); }
};

// The key of the settings file most like `key`: one that differs only in
// letter case, else the one with the fewest single-letter edits (the first
// in file order on a tie).
std::string nearest_settings_key(const std::string& key);
// A key of older builds that a settings file may still hold and that is now
// read and dropped without a word; no longer a setting to give.
bool retired_settings_key(const std::string& key);

// One warning per note, each naming the file and the line: the skipped
// lines, then the unknown keys, each in line order.
std::vector<std::string> settings_load_warnings(const SettingsLoadReport& report);

// The settings menu's notice: a heading naming the file, then a line per
// note; empty when there is nothing to tell.
std::vector<std::string> settings_load_menu_notes(const SettingsLoadReport& report);

}  // namespace qel
