// The process environment as it stood at start: main takes a copy before
// the first thread, and every diagnostic switch, folder variable and
// option outside the published option words is read from that copy, so
// no reader ever walks the live environment while something may write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel {

// Copies the whole process environment as the start copy. Called by main
// before any thread exists, and again by the start-up steps that still
// write the environment (while the process has one thread), so the copy
// holds what they exported.
void take_start_environment();

// Takes the copy again when one was taken; nothing otherwise.
void refresh_start_environment();

// Whether main took the copy in this process.
bool start_environment_taken();

// The start value of `name`, null when it was unset. The text stays valid
// for the life of the process. A process that never took the copy (a
// library test) reads the live environment for names no scoped value
// below speaks for.
const char* start_value(const char* name);

// start_value as a text of its own: nullopt when unset.
std::optional<std::string> start_text(const char* name);

// Every "NAME=value" entry of the start copy whose name begins with one of
// `prefixes`, in the environment's order (the live environment's when no
// copy was taken).
std::vector<std::string> start_entries_with_prefix(const std::vector<std::string>& prefixes);

// Whether what was read from the start copy when it stood at `seen` still
// holds; when not, `seen` moves to the copy's present state. In a process
// that never took the copy nothing read holds (the live environment may
// have changed).
bool start_record_current(std::uint64_t& seen);

// A record of switches read from the start copy, read again only when the
// copy changed: once in a run, at every use in a library test that sets
// variables as it goes. For one thread at a time.
template <class Record>
class StartRecord {
public:
    explicit StartRecord(Record (*read)()) : read_(read) {}
    const Record& get() {
        if (!start_record_current(seen_) || !value_) value_ = read_();
        return *value_;
    }

private:
    Record (*read_)();
    std::uint64_t seen_ = 0;
    std::optional<Record> value_;
};

// Tests: `name` reads as `value` (unset for nullopt) for this object's
// life, for every reader in the process, without a write to the real
// environment. Scopes nest; each puts back what it found.
class ScopedStartValue {
public:
    ScopedStartValue(std::string name, std::optional<std::string> value);
    ~ScopedStartValue();
    ScopedStartValue(const ScopedStartValue&) = delete;
    ScopedStartValue& operator=(const ScopedStartValue&) = delete;

private:
    const void* before_;
};

}  // namespace qel
