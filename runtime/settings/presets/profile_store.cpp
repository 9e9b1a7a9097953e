// Named settings profiles.
#include "runtime/settings/presets/profile_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Keeps whole settings records as files beside the settings file, and reads, lists, renames and
// deletes them. Every operation on a named profile goes through path_of, which cleans the name and
// turns it into a slug, so two names with the same slug mean the same file. save puts a line with
// the display name in front of the text that PcSettings writes, and load and list accept only
// files that begin with that line. The only state is the folder; existence and contents are looked
// up on disk at each call. This constant has to stay the length of kHeader, 24 characters with the
// blank at its end.
constexpr std::size_t kHeaderLength = 24;

std::string utf8(const fs::path& p) { return p.string(); }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// A profile is a settings file; the settings file's own bound serves. A
// FIFO, device or folder in the profiles' folder is refused, never waited
// on or read.
constexpr std::uint64_t kProfileLimit = 16u << 20;

// The bound of 16 << 20 is 16777216 bytes; save, load and list all read through here, so it holds
// for each of them.
std::string read_all(const fs::path& path) { return read_text_within(path, kProfileLimit, "settings profile"); }

// Returns the display name from the first line, or an empty string when the text is no profile. "#
// QEL settings profile: Couch" gives "Couch". Callers take the empty result as the sign of a
// foreign file.
std::string header_name(const std::string& text) {
    // Without a line break find returns npos, and substr then takes the whole text as the first
    // line.
    std::string line = text.substr(0, text.find('\n'));
    // A file with CRLF line ends would otherwise give a name ending in a carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line of exactly 24 characters has the header but no name after it and counts as no
    // profile; the length test also keeps substr below within the line.
    if (line.size() <= kHeaderLength || line.compare(0, kHeaderLength, ProfileStore::kHeader) != 0) return {};
    return line.substr(kHeaderLength);
}

// Looks at the entry itself and does not follow links, so a link whose target is gone still
// occupies the name. A status that cannot be read counts as nothing there.
bool something_at(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(p, ec);
    return !ec && fs::exists(st);
}

// Changes ASCII letters only and keeps the length, so positions found in the lowered text hold for
// the original too; list depends on that.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Ignores failure, so that cleaning up never hides the result or the exception that matters to the
// caller.
void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace

// Trims first and checks afterwards, so outer blanks count neither towards the length nor as
// control characters. Cleaning a cleaned name returns it unchanged, which lets save and rename
// pass cleaned names on to path_of, where they are cleaned again.
std::string ProfileStore::clean_name(const std::string& name) {
    std::size_t b = 0, e = name.size();
    // An explicit list keeps the result independent of the locale and works for negative char
    // values, which std::isspace does not accept.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (b < e && space(name[b])) ++b;
    while (e > b && space(name[e - 1])) --e;
    std::string cleaned = name.substr(b, e - b);
    if (cleaned.empty()) throw std::invalid_argument("a profile needs a name");
    // The size is in bytes: a letter that takes two bytes in UTF-8 uses two of the 32.
    if (cleaned.size() > 32) throw std::invalid_argument("a profile name has at most 32 characters");
    bool letter = false;
    // The unsigned type matters: with a signed char the test for 0x80 and above would never hold,
    // and std::isalnum must not be given a negative value.
    for (unsigned char c : cleaned) {
        // A line break inside the name would split the header line, and header_name would read
        // back only the first part.
        if (c < 0x20 || c == 0x7F) throw std::invalid_argument("a profile name cannot contain control characters");
        // Any byte from 0x80 up counts as a letter, so names in other scripts pass without being
        // decoded.
        if (c >= 0x80 || std::isalnum(c)) letter = true;
    }
    // A name such as "---" has nothing that slug could keep.
    if (!letter) throw std::invalid_argument("a profile name needs a letter or digit");
    return cleaned;
}

// "Couch Co-op!" becomes "couch-co-op", and the UTF-8 bytes C3 89 become "c389". The mapping is
// not one to one: "My Set" and "my-set" both give "my-set" and therefore share a file.
std::string ProfileStore::slug(const std::string& name) {
    std::string out;
    bool dash = false;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
            dash = false;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
            dash = false;
        } else if (c >= 0x80) {
            // Two hex digits and the terminating zero.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            out += hex;
            dash = false;
        } else if (!out.empty() && !dash) {
            // Reached only after some output and when the last character is not a dash already, so
            // there is no leading dash and a run such as " - " gives one.
            out += '-';
            dash = true;
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    // The fallback serves direct callers; a name that passed clean_name leaves at least one
    // character here.
    return out.empty() ? "profile" : out;
}

// Kept lines belong to the file they were read from, so they must not travel with a profile. With
// "player" as the source, the first-start quality detection does not replace the enhancement level
// the profile brings.
PcSettings ProfileStore::stored_part(const PcSettings& settings) {
    PcSettings part = settings;
    part.unknown_lines.clear();
    part.unread_lines.clear();
    part.quality_source = "player";
    return part;
}

// Compares what would be stored, so two records that differ only in kept lines or in
// quality_source are the same.
bool ProfileStore::same(const PcSettings& a, const PcSettings& b) { return stored_part(a) == stored_part(b); }

// The path is made absolute here, so a later change of the working directory does not move the
// profiles. When that fails the folder stays empty, which has the same effect as an empty path:
// path_of throws, exists is false and list is empty.
ProfileStore::ProfileStore(std::string settings_path) {
    if (settings_path.empty()) return;
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(settings_path), ec);
    if (ec) return;
    folder = utf8(absolute.parent_path());
}

// "Couch Co-op" gives "qel_profile.couch-co-op.ini" in the folder. A session without a folder is
// reported before the name is checked; a bad name then throws std::invalid_argument from
// clean_name.
std::string ProfileStore::path_of(const std::string& name) const {
    if (folder.empty()) throw std::runtime_error("profiles are not available in this session (no settings file)");
    return utf8(fs::path(folder) / ("qel_profile." + slug(clean_name(name)) + ".ini"));
}

// Answers for the slug, not the exact display name: with "My Set" stored, "my-set" exists as well.
// A bad name still throws once there is a folder.
bool ProfileStore::exists(const std::string& name) const {
    if (folder.empty()) return false;
    return something_at(fs::path(path_of(name)));
}

// Everything that can be refused is checked before the first write: the name, an existing profile
// when replace is false, and the values themselves. The old profile stays in place until the
// complete new text takes over its path.
void ProfileStore::save(const std::string& name, const PcSettings& settings, bool replace) const {
    const std::string cleaned = clean_name(name);
    const fs::path target = fs::path(path_of(cleaned));
    if (!replace && something_at(target))
        throw std::runtime_error("a profile named " + quoted(cleaned) + " exists already");
    const PcSettings part = stored_part(settings);
    part.validate();

    // PcSettings writes to a path, so its text goes through a helper file and is read back to get
    // the name line in front. The helper's name ends in ".ini.body", which list does not match.
    const fs::path body_path = fs::path(utf8(target) + ".body");
    part.save(utf8(body_path), nullptr);
    std::string body;
    try {
        body = read_all(body_path);
    } catch (...) {
        // The helper goes away on this path too, and the bare throw passes the read error on
        // unchanged.
        remove_quietly(body_path);
        throw;
    }
    remove_quietly(body_path);

    // The name line has to come first because header_name looks at no other line. PcSettings::load
    // later reads the file with this line still in it.
    const std::string text = std::string(kHeader) + cleaned + "\n" + body;
    // Staged as the profile's name plus ".tmp"; the bytes reach the disk before
    // they replace the old profile, so a crash right after the move cannot
    // leave an empty profile behind.
    const fs::path staging = fs::path(utf8(target) + ".tmp");
    DurableFileOptions options;
    // Gives the same name whatever number it is handed, and only the file name without the folder.
    // The reference to staging is fine because options do not outlive it.
    options.temporary_name = [&staging](int) { return utf8(staging.filename()); };
    // With one fixed staging name, a leftover of an interrupted save sits exactly where the next
    // one wants to write.
    options.remove_stale = true;
    options.retry_transient = true;
    options.report_folder_sync = true;
    try {
        write_file_durably(target, text.data(), text.size(), options);
    } catch (const DurableFileError& e) {
        // The message names the file the failed step dealt with: the profile for the move and the
        // folder sync, the staging file for the earlier steps.
        switch (e.step()) {
        case DurableStep::replace:
        case DurableStep::sync_folder:
            throw std::runtime_error("cannot replace " + utf8(target) + ": " + e.code().message());
        case DurableStep::flush:
        case DurableStep::close:
            throw std::runtime_error("cannot write " + utf8(staging) + ": " + e.code().message());
        default:
            throw std::runtime_error("cannot write " + utf8(staging));
        }
    }
}

// Reads the file twice, once for the name line and once through PcSettings::load. The values are
// validated before they are returned, so a caller never receives a record that fails validation.
PcSettings ProfileStore::load(const std::string& name) const {
    const fs::path path = fs::path(path_of(name));
    if (!something_at(path)) throw std::runtime_error("no profile named " + quoted(clean_name(name)));
    // Refuses an ordinary settings file that was merely given a profile's file name.
    if (header_name(read_all(path)).empty()) throw std::runtime_error(utf8(path) + " is not a settings profile");
    PcSettings settings = PcSettings::load(utf8(path));
    settings.validate();
    // Lines kept from the profile would otherwise end up in the settings file the next time the
    // record is saved.
    settings.unknown_lines.clear();
    settings.unread_lines.clear();
    return settings;
}

// The display name is stored inside the file, so renaming means writing the profile again under
// the new name. The old file goes last: if loading or saving fails, it is still there.
void ProfileStore::rename(const std::string& old_name, const std::string& new_name) const {
    const std::string old_clean = clean_name(old_name);
    const std::string new_clean = clean_name(new_name);
    const PcSettings settings = load(old_clean);
    // From "my set" to "My Set" only the name line changes and the path stays. The existence check
    // has to be left out then, or the profile would be in its own way.
    const bool same_file = slug(old_clean) == slug(new_clean);
    if (!same_file && exists(new_clean))
        throw std::runtime_error("a profile named " + quoted(new_clean) + " exists already");
    // Replacing is allowed because a clash with another profile was ruled out just above.
    save(new_clean, settings, true);
    // Going on would delete the file that was just written.
    if (same_file) return;
    std::error_code ec;
    fs::remove(fs::path(path_of(old_clean)), ec);
    // At this point both profiles exist, so the message says that the renaming itself worked.
    if (ec) throw std::runtime_error("renamed, but the old file could not be removed: " + ec.message());
}

// fs::remove returns false without an error when there is nothing to delete. That case throws too,
// only without a reason at the end of the message.
void ProfileStore::remove(const std::string& name) const {
    const fs::path path = fs::path(path_of(name));
    std::error_code ec;
    const bool removed = fs::remove(path, ec);
    if (removed && !ec) return;
    std::string text = "cannot delete the profile " + quoted(clean_name(name));
    if (ec) text += ": " + ec.message();
    throw std::runtime_error(text);
}

// A damaged profile is listed with its error instead of being left out, so it can still be shown
// and dealt with. An unavailable or unreadable folder gives an empty list.
std::vector<SettingsProfile> ProfileStore::list() const {
    std::vector<SettingsProfile> profiles;
    if (folder.empty()) return profiles;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    // increment with an error code does not throw, unlike ++; a failure ends the loop and keeps
    // the entries found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string file_name = utf8(it->path().filename());
        const std::string lowered = lower(file_name);
        // "qel_profile." has 12 characters and ".ini" has 4, so 17 is the shortest name with
        // something in between. Testing the size first also keeps size() - 4 from wrapping around.
        // The comparison ignores case through the lowered copy.
        if (file_name.size() < 17 || lowered.compare(0, 12, "qel_profile.") != 0 ||
            lowered.compare(lowered.size() - 4, 4, ".ini") != 0)
            continue;
        std::error_code status_error;
        // status follows links, so a link to a regular file is listed, while a folder or a FIFO is
        // passed over before anything opens it.
        if (!fs::is_regular_file(fs::status(it->path(), status_error)) || status_error) continue;
        // Starts with the middle of the file name: "qel_profile.couch.ini" has 21 characters, so 5
        // are taken from position 12, "couch". It stays the name when the header cannot be read.
        SettingsProfile entry{file_name.substr(12, file_name.size() - 16), utf8(it->path()), {}};
        try {
            const std::string header = header_name(read_all(it->path()));
            if (header.empty()) {
                entry.error = "not a settings profile (no profile name line)";
            } else {
                // Set before the values are checked, so a profile with bad values is listed under
                // its display name together with the error.
                entry.name = header;
                PcSettings::load(entry.path).validate();
            }
        } catch (const std::exception& e) {
            // Caught for each file, so one bad profile does not cost the rest of the list.
            entry.error = e.what();
        }
        profiles.push_back(std::move(entry));
    }
    // Sorts by name without regard to case. The casts are needed because std::tolower must not be
    // given a negative value.
    std::sort(profiles.begin(), profiles.end(), [](const SettingsProfile& a, const SettingsProfile& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) {
                                                return std::tolower(static_cast<unsigned char>(x)) <
                                                       std::tolower(static_cast<unsigned char>(y));
                                            });
    });
    return profiles;
}

}  // namespace qel
