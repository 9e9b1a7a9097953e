// The totals file achievements.ini: lifetime counters, masks, completed
// levels, unlock times and hero records, one "key=value" line each. It is
// written whole under a temporary name and moved over the old file.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>
#include <vector>

#include "runtime/platform/files/bounded_file.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/profile/achievement_state.h"

namespace qel::achievements {

namespace {

constexpr const char* kHeader = "# Tolvane Ashkeep: Velquor achievements. Lifetime totals; edit at your own risk.";

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%" PRIx32, v);
    return text;
}

using State = Tracker::State;
const std::pair<const char*, std::uint64_t State::*> kCounters[] = {
    {"kills", &State::kills},     {"generators", &State::generators}, {"treasure", &State::treasure},
    {"keys", &State::keys},       {"potions", &State::potions},       {"crates", &State::crates},
    {"powerups", &State::powerups},
};
const std::pair<const char*, std::uint32_t State::*> kWords[] = {
    {"classes", &State::classes}, {"kinds", &State::kinds},           {"bosses", &State::bosses},
    {"secrets", &State::secrets}, {"realms", &State::realms},         {"best_runes", &State::best_runes},
    {"best_level", &State::best_level},
};

// Seconds of play truncated to a whole number; a value edited in by hand
// that is negative, not a number or beyond the counter's range is clamped.
std::uint64_t whole_seconds(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds >= 18446744073709549568.0) return 18446744073709549568ull;
    return std::uint64_t(seconds);
}

}  // namespace

namespace {

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole number written with its base ("0x" hexadecimal, a leading 0
// octal, else decimal) and an optional sign, nothing else; an empty value is
// 0. False for text that is no such number. A number beyond [low, high] is
// clamped to it and `clamped` set.
bool whole_number(const std::string& value, long double low, long double high, long double& out, bool& clamped) {
    const std::string text = trimmed(value);
    out = 0;
    if (text.empty()) return true;
    std::size_t at = 0;
    const bool negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+') at = 1;
    if (at == text.size() || !std::isalnum(static_cast<unsigned char>(text[at]))) return false;
    const char* begin = text.c_str() + at;
    char* stop = nullptr;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(begin, &stop, 0);
    if (stop != text.c_str() + text.size()) return false;
    const long double v = errno == ERANGE ? 1e30L : static_cast<long double>(magnitude);
    out = negative ? -v : v;
    if (out < low || out > high) {
        out = out < low ? low : high;
        clamped = true;
    }
    return true;
}

bool counter(const std::string& value, std::uint64_t& out, bool& clamped) {
    long double v = 0;
    if (!whole_number(value, 0, 18446744073709551615.0L, v, clamped)) return false;
    out = v >= 18446744073709551615.0L ? ~0ull : static_cast<std::uint64_t>(v);
    return true;
}

bool word(const std::string& value, std::uint32_t& out, bool& clamped) {
    long double v = 0;
    if (!whole_number(value, 0, 4294967295.0L, v, clamped)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool time_value(const std::string& value, std::int64_t& out, bool& clamped) {
    long double v = 0;
    if (!whole_number(value, -9223372036854775807.0L - 1, 9223372036854775807.0L, v, clamped)) return false;
    out = v >= 9223372036854775807.0L ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(v);
    return true;
}

// A realm: a signed decimal number, nothing else.
bool realm_of(const std::string& text, std::int32_t& out) {
    if (text.empty() || text.size() > 11) return false;
    std::size_t at = text[0] == '-' ? 1 : 0;
    if (at == text.size()) return false;
    for (std::size_t i = at; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// Six values separated by commas: five whole numbers and the seconds.
bool hero_line(const std::string& value, HeroRecord& out, bool& clamped) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t comma; (comma = value.find(',', at)) != std::string::npos; at = comma + 1)
        parts.push_back(value.substr(at, comma - at));
    parts.push_back(value.substr(at));
    if (parts.size() != 6) return false;
    std::uint64_t* fields[] = {&out.kills, &out.generators, &out.treasure, &out.potions, &out.levels};
    for (std::size_t i = 0; i < 5; ++i)
        if (trimmed(parts[i]).empty() || !counter(parts[i], *fields[i], clamped)) return false;
    const std::string seconds = trimmed(parts[5]);
    char* stop = nullptr;
    out.seconds = std::strtod(seconds.c_str(), &stop);
    return !seconds.empty() && stop == seconds.c_str() + seconds.size();
}

}  // namespace

namespace {

constexpr const char* kKeptHeader = "# Lines that could not be read, kept as they were:";

// The keys a record line may begin with: whole names and prefixes.
std::vector<std::string> record_keys() {
    std::vector<std::string> keys{"unlocked.", "completed.", "hero."};
    for (const auto& [name, field] : kCounters) keys.push_back(std::string(name) + "=");
    for (const auto& [name, field] : kWords) keys.push_back(std::string(name) + "=");
    return keys;
}

// Takes one record line into `read`; false when it is no record the file
// can hold (nothing is taken then).
bool take_record(const std::string& line, State& read, bool& clamped) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos || line.find('\0') != std::string::npos) return false;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key.rfind("unlocked.", 0) == 0 && key.size() > 9) {
        std::int64_t when = 0;
        if (!time_value(value, when, clamped)) return false;
        read.unlocked[key.substr(9)] = when;
        return true;
    }
    if (key.rfind("completed.", 0) == 0) {
        std::int32_t realm = 0;
        std::uint32_t bits = 0;
        if (!realm_of(key.substr(10), realm) || !word(value, bits, clamped)) return false;
        read.completed[realm] = bits;
        return true;
    }
    if (key.rfind("hero.", 0) == 0 && key.size() > 5) {
        HeroRecord record;
        if (!hero_line(value, record, clamped)) return false;
        read.heroes[key.substr(5)] = record;
        return true;
    }
    for (const auto& [name, field] : kCounters)
        if (key == name) return counter(value, read.*field, clamped);
    for (const auto& [name, field] : kWords)
        if (key == name) return word(value, read.*field, clamped);
    return false;
}

// The longest record a damaged line is searched for: no line the program
// writes is longer (a hero's record is about 150 bytes), and the bound keeps
// the search linear in the line.
constexpr std::size_t kLongestRecord = 512;

// Every whole record in a line that is none as a whole (a line end between
// records damaged into another byte, or lost): a record starts where a key
// starts and runs to the next key's start after its '=' (or to the line's
// end), less trailing blanks and, where the value does not read with it and
// another record follows, one byte (the damaged line end). Records are taken
// into `read` in line order; returns them.
std::vector<std::string> take_records_within(const std::string& line, const std::vector<std::string>& keys,
                                             State& read, bool& clamped) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < line.size(); ++at)
        for (const std::string& key : keys)
            if (line.compare(at, key.size(), key) == 0) {
                starts.push_back(at);
                break;
            }
    std::vector<std::string> taken;
    std::size_t next = 0;  // the first start after the record's '='
    for (std::size_t i = 0; i < starts.size();) {
        const std::size_t from = starts[i];
        const std::size_t eq = line.find('=', from);
        if (eq == std::string::npos) break;
        if (next <= i) next = i + 1;
        while (next < starts.size() && starts[next] <= eq) ++next;
        const std::size_t to = next < starts.size() ? starts[next] : line.size();
        bool whole = false;
        if (to - from <= kLongestRecord) {
            std::string record = line.substr(from, to - from);
            while (!record.empty() && (record.back() == ' ' || record.back() == '\t')) record.pop_back();
            whole = take_record(record, read, clamped);
            if (!whole && to < line.size() && record.size() > eq - from + 2) {
                record.pop_back();
                whole = take_record(record, read, clamped);
            }
            if (whole) taken.push_back(record);
        }
        i = whole ? next : i + 1;
    }
    return taken;
}

// Whether `line` begins with `header` but for at most two damaged bytes.
bool damaged_header(const std::string& line, const char* header) {
    const std::size_t size = std::strlen(header);
    if (line.size() < size) return false;
    int differ = 0;
    for (std::size_t i = 0; i < size && differ <= 2; ++i) differ += line[i] != header[i];
    return differ <= 2;
}

// The file's lines: a line ends at LF, CR LF or a lone CR (a file whose
// line ends were turned into CRs still reads line by line). A last line
// without its end counts only when `whole` (not cut off by the bound).
std::vector<std::string> lines_of(const std::string& text, bool whole) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            if (whole) lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

}  // namespace

// Lines that cannot be read are kept as they were and written back after the
// state's own entries, so a damaged line never costs what it held; the rest
// of the file still loads, and saving goes on. Values beyond their field are
// taken clamped. A record joined to the program's own header line (its line
// end damaged or lost) is taken, and a line turned into a comment that holds
// a record is taken and said. A file that is there but cannot be read (a
// folder, a device, no permission) is moved aside before the next save; of
// one larger than the bound, the whole lines within the bound are taken
// before it is moved aside. Saving goes on either way.
void Tracker::State::load_file(bool quiet) {
    if (path.empty()) return;
    std::ostream null(nullptr);
    std::ostream& notes = quiet ? null : std::cerr;
    FileRead file = read_bounded_file(path, kTotalsFileLimit);
    if (file.fault == FileReadFault::cannot_open && file.error == ENOENT) return;
    const bool oversized = file.fault == FileReadFault::too_large;
    if (file.fault != FileReadFault::none) {
        set_aside = true;
        const std::string fault = file_read_fault_text(file, path, kTotalsFileLimit);
        if (oversized) file = read_file_head(path, kTotalsFileLimit);
        if (oversized && file.fault == FileReadFault::none) {
            notes << "Achievements: " << fault << "; the whole lines of its first " << kTotalsFileLimit
                  << " bytes are taken, and it is moved aside to " << path
                  << ".damaged-<time> before this run's achievements are saved\n";
        } else {
            notes << "Achievements: " << fault << "; it is moved aside to " << path
                  << ".damaged-<time> before this run's achievements are saved\n";
            return;
        }
    }
    const std::string text(file.bytes.begin(), file.bytes.end());
    static const std::vector<std::string> keys = record_keys();

    State read;
    std::size_t damaged = 0, out_of_range = 0, number = 0;
    std::string first_damaged, first_clamped;
    for (const std::string& line : lines_of(text, !oversized)) {
        ++number;
        if (line.empty()) continue;
        bool clamped = false;
        bool known = false;
        std::string kept_line = line;
        // A line that holds records but is none as a whole: each whole one is
        // taken, said, and the line is not kept (kept, it would take them
        // again over the newer totals at the next start).
        const auto salvage = [&](const std::string& text, bool say) {
            const std::vector<std::string> taken = take_records_within(text, keys, read, clamped);
            if (taken.empty()) return false;
            if (say) {
                notes << "Achievements: line " << number << " of " << path << " is damaged; the "
                      << (taken.size() == 1 ? "record" : std::to_string(taken.size()) + " records") << " in it";
                const char* separator = " (";
                for (const std::string& record : taken) {
                    notes << separator << escaped_bytes(record, 48);
                    separator = ", ";
                }
                notes << ") " << (taken.size() == 1 ? "is" : "are") << " taken\n";
            }
            return true;
        };
        if (line[0] != '#') {
            known = take_record(line, read, clamped) || salvage(line, true);
        } else {
            // The program's own comment lines, with a record joined to them
            // when the line end between was damaged (a byte in its place) or
            // lost.
            std::string rest;
            bool own = false;
            for (const char* header : {kHeader, kKeptHeader})
                if (line.rfind(header, 0) == 0) {
                    rest = line.substr(std::strlen(header));
                    own = true;
                }
            bool said = false;
            if (!own)
                for (const char* header : {kHeader, kKeptHeader})
                    if (damaged_header(line, header)) {
                        // A header with a damaged byte whose line end was lost too.
                        rest = line.substr(std::strlen(header));
                        own = said = true;
                    }
            if (own) {
                if (rest.size() <= 1) continue;  // at most the damaged line end
                // Joined to the program's header, a record is the known damage,
                // taken unsaid; joined to a damaged one, it is said.
                known = said ? salvage(rest, true)
                             : take_record(rest, read, clamped) || take_record(rest.substr(1), read, clamped) ||
                                   salvage(rest, false);
                kept_line = rest;
            } else {
                // A record whose first byte became '#', or with a '#' put
                // before it: taken, and said, for the program writes no such
                // line.
                std::string record;
                const std::string after = line.substr(1);
                for (const std::string& key : keys) {
                    if (after.rfind(key, 0) == 0) record = after;
                    else if (after.rfind(key.substr(1), 0) == 0) record = key[0] + after;
                    if (!record.empty()) break;
                }
                if (record.empty()) continue;  // a comment
                known = take_record(record, read, clamped);
                if (known)
                    notes << "Achievements: line " << number << " of " << path << " is a comment holding the record "
                          << escaped_bytes(record, 48) << "; it is taken\n";
            }
        }
        if (!known) {
            if (!oversized) read.kept.push_back(kept_line);
            if (damaged++ == 0) first_damaged = "line " + std::to_string(number) + ": " + escaped_bytes(line, 48);
        } else if (clamped && out_of_range++ == 0) {
            first_clamped = "line " + std::to_string(number) + ": " + escaped_bytes(line, 48);
        }
    }
    if (damaged != 0)
        notes << "Achievements: " << damaged << (damaged == 1 ? " line" : " lines") << " of " << path
              << " cannot be read (" << first_damaged << "); "
              << (oversized ? std::string("kept in the file moved aside")
                                : std::string("kept in the file as ") + (damaged == 1 ? "it was" : "they were"))
                  << "\n";
    if (out_of_range != 0)
        notes << "Achievements: " << out_of_range << (out_of_range == 1 ? " value" : " values") << " of " << path
              << " beyond what the total can hold (" << first_clamped << ") taken as the nearest it can\n";
    for (const auto& [name, field] : kCounters) this->*field = read.*field;
    for (const auto& [name, field] : kWords) this->*field = read.*field;
    completed = std::move(read.completed);
    unlocked = std::move(read.unlocked);
    heroes = std::move(read.heroes);
    kept = std::move(read.kept);
}

std::vector<std::string> unlocked_in(const std::string& path) {
    Tracker::State read;
    read.path = path;
    read.load_file(true);
    std::vector<std::string> keys;
    for (const auto& [key, when] : read.unlocked) keys.push_back(key);
    return keys;
}

bool Tracker::State::take_back(const State& held, std::vector<std::string>& unlocks) {
    bool rose = false;
    const std::size_t unlocks_before = unlocks.size();
    for (const auto& [key, when] : held.unlocked)
        if (unlocked.emplace(key, when).second) unlocks.push_back(key);
    // Counters and bests only grow, and the masks only gain bits: a value a
    // copy of the file held and the file now lacks was lost.
    const auto at_least = [&rose](auto& value, auto held_value) {
        if (held_value > value) {
            value = held_value;
            rose = true;
        }
    };
    for (const auto& [name, field] : kCounters) at_least(this->*field, held.*field);
    for (std::uint32_t State::*mask : {&State::classes, &State::kinds, &State::bosses, &State::secrets, &State::realms})
        at_least(this->*mask, this->*mask | held.*mask);
    at_least(best_runes, held.best_runes);
    at_least(best_level, held.best_level);
    for (const auto& [realm, bits] : held.completed) at_least(completed[realm], completed[realm] | bits);
    for (const auto& [key, record] : held.heroes) {
        const auto [at, added] = heroes.emplace(key, record);
        if (added) {
            rose = true;
            continue;
        }
        HeroRecord& mine = at->second;
        at_least(mine.kills, record.kills);
        at_least(mine.generators, record.generators);
        at_least(mine.treasure, record.treasure);
        at_least(mine.potions, record.potions);
        at_least(mine.levels, record.levels);
        at_least(mine.seconds, record.seconds);
    }
    if (rose || unlocks.size() != unlocks_before) dirty = true;
    return rose;
}

void Tracker::State::save_file() {
    if (path.empty() || refused) return;
    std::string text = std::string(kHeader) + "\n";
    const auto line = [&text](const std::string& key, const std::string& value) { text += key + "=" + value + "\n"; };
    line("kills", std::to_string(kills));
    line("generators", std::to_string(generators));
    line("treasure", std::to_string(treasure));
    line("keys", std::to_string(keys));
    line("potions", std::to_string(potions));
    line("crates", std::to_string(crates));
    line("powerups", std::to_string(powerups));
    line("classes", hex(classes));
    line("kinds", hex(kinds));
    line("bosses", hex(bosses));
    line("secrets", hex(secrets));
    line("realms", hex(realms));
    line("best_runes", std::to_string(best_runes));
    line("best_level", std::to_string(best_level));
    for (const auto& [realm, bits] : completed) line("completed." + std::to_string(realm), hex(bits));
    for (const auto& [key, when] : unlocked) line("unlocked." + key, std::to_string(when));
    for (const auto& [key, h] : heroes)
        line("hero." + key, std::to_string(h.kills) + "," + std::to_string(h.generators) + "," +
                                std::to_string(h.treasure) + "," + std::to_string(h.potions) + "," +
                                std::to_string(h.levels) + "," +
                                std::to_string(whole_seconds(h.seconds)));

    if (!kept.empty()) {
        text += std::string(kKeptHeader) + "\n";
        for (const std::string& k : kept) text += k + "\n";
    }

    // The temporary name is the durable write's own, unique to this process
    // and write.
    const std::filesystem::path target(path);
    DurableFileOptions options;
    options.missing_folder = DurableFileOptions::MissingFolder::create;
    last_save = now_ns();
    if (set_aside) {
        // What could not be read is kept whole under another name.
        const std::int64_t when = clocks.unix_seconds ? clocks.unix_seconds() : std::int64_t(std::time(nullptr));
        const std::string aside = path + ".damaged-" + std::to_string(when);
        std::error_code moved, ignored;
        std::filesystem::rename(target, aside, moved);
        if (moved && std::filesystem::exists(std::filesystem::symlink_status(target, ignored))) {
            std::cerr << "Achievements: cannot move " << path << " aside to " << aside << ": " << moved.message()
                      << "; this run's achievements stay unsaved until it can\n";
            return;
        }
        if (!moved) std::cerr << "Achievements: " << path << " moved aside to " << aside << "\n";
        set_aside = false;
    }
    try {
        write_file_durably(target, text.data(), text.size(), options);
    } catch (const DurableFileError& e) {
        if (e.step() == DurableStep::replace)
            std::cerr << "Achievements: cannot save " << path << ": " << e.code().message() << "\n";
        else
            std::cerr << with_reason("Achievements: cannot write " + e.temporary().string(), e.code()) << "\n";
        return;
    }
    dirty = false;
}

}  // namespace qel::achievements
