// The start copy of the process environment: immutable sets behind an
// atomic pointer, every one kept for the life of the process, so readers on
// any thread take no lock and the texts they hold stay valid.
#include "runtime/platform/process/start_environment.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

// process-wide: the C library's own environment table
extern char** environ;

namespace qel {
namespace {

struct StartSet {
    // Names with their values; an empty optional is a name a test unset.
    std::unordered_map<std::string, std::optional<std::string>> values;
    std::vector<std::string> entries;  // "NAME=value" in the environment's order (complete sets)
    bool complete = false;             // the whole environment: a name not held is unset
};

struct Sets {
    std::mutex mutex;
    std::deque<StartSet> kept;
    std::atomic<const StartSet*> current{nullptr};
    std::atomic<bool> taken{false};
    std::atomic<std::uint64_t> generation{1};  // moves on every change of the current set
};

Sets& sets() {
    // process-wide: the start copy of the process environment, outliving every static reader at exit
    static Sets* s = new Sets;  // outlives every static reader at exit
    return *s;
}

const StartSet* publish(StartSet set) {
    Sets& s = sets();
    std::lock_guard lock(s.mutex);
    s.kept.push_back(std::move(set));
    const StartSet* made = &s.kept.back();
    s.current.store(made, std::memory_order_release);
    s.generation.fetch_add(1, std::memory_order_acq_rel);
    return made;
}

StartSet copy_of_environment() {
    StartSet set;
    set.complete = true;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const char* equals = std::strchr(*e, '=');
        if (equals == nullptr) continue;
        std::string name(*e, static_cast<std::size_t>(equals - *e));
        set.entries.emplace_back(*e);
        set.values.try_emplace(std::move(name), std::string(equals + 1));  // the first of a doubled name wins, as getenv's
    }
    return set;
}

bool starts_with_one_of(const std::string& entry, const std::vector<std::string>& prefixes) {
    for (const std::string& p : prefixes)
        if (entry.compare(0, p.size(), p) == 0) return true;
    return false;
}

}  // namespace

void take_start_environment() {
    publish(copy_of_environment());
    sets().taken.store(true, std::memory_order_release);
}

void refresh_start_environment() {
    if (start_environment_taken()) take_start_environment();
}

bool start_environment_taken() { return sets().taken.load(std::memory_order_acquire); }

bool start_record_current(std::uint64_t& seen) {
    const std::uint64_t now = sets().generation.load(std::memory_order_acquire);
    const bool current = start_environment_taken() && seen == now;
    seen = now;
    return current;
}

std::optional<std::string> start_text(const char* name) {
    const char* v = start_value(name);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

const char* start_value(const char* name) {
    if (const StartSet* set = sets().current.load(std::memory_order_acquire)) {
        auto it = set->values.find(name);
        if (it != set->values.end()) return it->second ? it->second->c_str() : nullptr;
        if (set->complete) return nullptr;
    }
    return std::getenv(name);
}

std::vector<std::string> start_entries_with_prefix(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    const StartSet* set = sets().current.load(std::memory_order_acquire);
    if (set != nullptr && set->complete) {
        for (const std::string& e : set->entries)
            if (starts_with_one_of(e, prefixes)) out.push_back(e);
        return out;
    }
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (starts_with_one_of(*e, prefixes)) out.emplace_back(*e);
    return out;
}

ScopedStartValue::ScopedStartValue(std::string name, std::optional<std::string> value)
    : before_(sets().current.load(std::memory_order_acquire)) {
    const StartSet* below = static_cast<const StartSet*>(before_);
    StartSet set = below != nullptr ? *below : StartSet{};
    if (set.complete) {
        std::erase_if(set.entries, [&](const std::string& e) {
            return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
        });
        if (value) set.entries.push_back(name + "=" + *value);
    }
    set.values[std::move(name)] = std::move(value);
    publish(std::move(set));
}

ScopedStartValue::~ScopedStartValue() {
    Sets& s = sets();
    std::lock_guard lock(s.mutex);
    s.current.store(static_cast<const StartSet*>(before_), std::memory_order_release);
    s.generation.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace qel
