// The totals file achievements.ini: lifetime counters, masks, completed
// levels, unlock times and hero records, one "key=value" line each. It is
// written whole under a temporary name and moved over the old file.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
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

// The file holds a few KB: 40 unlock times and a record per hero played.
constexpr std::uint64_t kTotalsFileLimit = 4ull << 20;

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

// Lines that cannot be read are kept as they were and written back after the
// state's own entries, so a damaged line never costs what it held; the rest
// of the file still loads, and saving goes on. Values beyond their field are
// taken clamped. A file that is there but cannot be read at all (a folder, a
// device, too large, no permission) is kept as it is and never written.
void Tracker::State::load_file() {
    if (path.empty()) return;
    const FileRead file = read_bounded_file(path, kTotalsFileLimit);
    if (file.fault == FileReadFault::cannot_open && file.error == ENOENT) return;
    if (file.fault != FileReadFault::none) {
        refused = true;
        std::cerr << "Achievements: " << file_read_fault_text(file, path, kTotalsFileLimit)
                  << "; it is kept as it is, and this run's achievements are not saved\n";
        return;
    }
    const std::string text(file.bytes.begin(), file.bytes.end());

    State read;
    std::size_t damaged = 0, out_of_range = 0, number = 0;
    std::string first_damaged, first_clamped;
    std::istringstream lines(text);
    for (std::string raw; std::getline(lines, raw);) {
        ++number;
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        bool known = eq != std::string::npos && line.find('\0') == std::string::npos;
        bool clamped = false;
        if (!known) {
        } else if (key.rfind("unlocked.", 0) == 0 && key.size() > 9) {
            std::int64_t when = 0;
            known = time_value(value, when, clamped);
            if (known) read.unlocked[key.substr(9)] = when;
        } else if (key.rfind("completed.", 0) == 0) {
            std::int32_t realm = 0;
            std::uint32_t bits = 0;
            known = realm_of(key.substr(10), realm) && word(value, bits, clamped);
            if (known) read.completed[realm] = bits;
        } else if (key.rfind("hero.", 0) == 0 && key.size() > 5) {
            HeroRecord record;
            known = hero_line(value, record, clamped);
            if (known) read.heroes[key.substr(5)] = record;
        } else {
            known = false;
            for (const auto& [name, field] : kCounters)
                if (key == name) known = counter(value, read.*field, clamped);
            for (const auto& [name, field] : kWords)
                if (key == name) known = word(value, read.*field, clamped);
        }
        if (!known) {
            read.kept.push_back(raw);
            if (damaged++ == 0) first_damaged = "line " + std::to_string(number) + ": " + escaped_bytes(line, 48);
        } else if (clamped && out_of_range++ == 0) {
            first_clamped = "line " + std::to_string(number) + ": " + escaped_bytes(line, 48);
        }
    }
    if (damaged != 0)
        std::cerr << "Achievements: " << damaged << (damaged == 1 ? " line" : " lines") << " of " << path
                  << " cannot be read (" << first_damaged << "); kept in the file as "
                  << (damaged == 1 ? "it was" : "they were") << "\n";
    if (out_of_range != 0)
        std::cerr << "Achievements: " << out_of_range << (out_of_range == 1 ? " value" : " values") << " of " << path
                  << " beyond what the total can hold (" << first_clamped << ") taken as the nearest it can\n";
    for (const auto& [name, field] : kCounters) this->*field = read.*field;
    for (const auto& [name, field] : kWords) this->*field = read.*field;
    completed = std::move(read.completed);
    unlocked = std::move(read.unlocked);
    heroes = std::move(read.heroes);
    kept = std::move(read.kept);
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
        text += "# Lines that could not be read, kept as they were:\n";
        for (const std::string& k : kept) text += k + "\n";
    }

    // The temporary name is the durable write's own, unique to this process
    // and write.
    const std::filesystem::path target(path);
    DurableFileOptions options;
    options.missing_folder = DurableFileOptions::MissingFolder::create;
    last_save = now_ns();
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
