// The totals file achievements.ini: lifetime counters, masks, completed
// levels, unlock times and hero records, one "key=value" line each. It is
// written whole under a temporary name and moved over the old file; a file
// that is there but cannot be taken is kept as it is and never written.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "runtime/platform/files/durable_file.h"
#include "runtime/profile/achievement_state.h"

namespace qel::achievements {

namespace {

constexpr const char* kHeader = "# Tolvane Ashkeep: Velquor achievements. Lifetime totals; edit at your own risk.";

// An unsigned number with its base taken from the text ("0x" hexadecimal,
// a leading 0 octal); it stops at the first character that is not a digit.
std::uint64_t number(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 0); }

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

void Tracker::State::load_file() {
    if (path.empty()) return;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return;
    std::string text;
    const char* why = nullptr;
    try {
        std::ifstream in(path, std::ios::binary);
        if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in || in.bad()) why = "it cannot be read";
    } catch (const std::exception&) {
        why = "it cannot be read";
    }
    if (!why && text.find('\0') != std::string::npos) why = "it holds bytes that are not text";

    State read;
    bool any_entry = false, any_line = false;
    std::istringstream lines(why ? std::string() : text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        any_line = true;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key.rfind("unlocked.", 0) == 0) {
            read.unlocked[key.substr(9)] = std::int64_t(number(value));
            any_entry = true;
        } else if (key.rfind("completed.", 0) == 0) {
            read.completed[std::int32_t(std::strtol(key.c_str() + 10, nullptr, 10))] = std::uint32_t(number(value));
            any_entry = true;
        } else if (key.rfind("hero.", 0) == 0) {
            unsigned long long k, g, t, p, l;
            double s;
            if (std::sscanf(value.c_str(), "%llu,%llu,%llu,%llu,%llu,%lf", &k, &g, &t, &p, &l, &s) == 6) {
                read.heroes[key.substr(5)] = HeroRecord{k, g, t, p, l, s};
                any_entry = true;
            }
        } else {
            for (const auto& [name, field] : kCounters)
                if (key == name) {
                    read.*field = number(value);
                    any_entry = true;
                }
            for (const auto& [name, field] : kWords)
                if (key == name) {
                    read.*field = std::uint32_t(number(value));
                    any_entry = true;
                }
        }
    }
    if (!why && any_line && !any_entry) why = "none of its lines is an achievement total";
    if (why) {
        refused = true;
        std::cerr << "Achievements: " << path << " cannot be used (" << why
                  << "); it is kept as it is, and this run's achievements are not saved\n";
        return;
    }
    for (const auto& [name, field] : kCounters) this->*field = read.*field;
    for (const auto& [name, field] : kWords) this->*field = read.*field;
    completed = std::move(read.completed);
    unlocked = std::move(read.unlocked);
    heroes = std::move(read.heroes);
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

    const std::filesystem::path target(path);
    DurableFileOptions options;
    options.temporary_name = [name = target.filename().string()](int) { return name + ".tmp"; };
    options.remove_stale = true;
    options.missing_folder = DurableFileOptions::MissingFolder::create;
    last_save = now_ns();
    try {
        write_file_durably(target, text.data(), text.size(), options);
    } catch (const DurableFileError& e) {
        if (e.step() == DurableStep::replace)
            std::cerr << "Achievements: cannot save " << path << ": " << e.code().message() << "\n";
        else
            std::cerr << "Achievements: cannot write " << path << ".tmp\n";
        return;
    }
    dirty = false;
}

}  // namespace qel::achievements
