// Achievements: the 40 built-in achievements and the process-wide tracker
// that learns from guest RAM what the players do, keeps the lifetime totals
// in achievements.ini and reports unlocks to the launcher. The tracker is
// polled on the run thread and read on the main thread, under its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/profile/launcher_client.h"

namespace qel::achievements {

// The most of achievements.ini that is read: the file holds a few KB, 40
// unlock times and a record per hero played.
inline constexpr std::uint64_t kTotalsFileLimit = 4ull << 20;

enum class Tier : std::uint8_t { Quick = 0, Seasoned = 1, Heroic = 2, Legendary = 3 };

// One built-in achievement; definitions live for the whole process.
struct Definition {
    std::uint32_t id = 0;               // 1..40, also the cell of its emblem
    const char* key = nullptr;          // "first_blood": the totals file and the launcher name it so
    const char* title = nullptr;
    const char* description = nullptr;
    std::uint32_t points = 0;           // 5, 10, 25 or 50 by tier
    Tier tier = Tier::Quick;
    std::uint32_t target = 0;           // progress goal
    const char* category = nullptr;     // "progression", "win" or ""
};

// The 40 achievements in their table order (grouped by tier, not by id).
const std::vector<Definition>& definitions();
// The definition of an id, or null.
const Definition* find_definition(std::uint32_t id);

// "Quick", "Seasoned", "Heroic" or "Legendary"; empty above 3.
const char* tier_name(Tier tier);

struct HeroRecord {
    std::uint64_t kills = 0, generators = 0, treasure = 0, potions = 0, levels = 0;
    double seconds = 0;
};

struct Entry {
    const Definition* definition = nullptr;
    bool unlocked = false;
    std::int64_t unlocked_at = 0;  // seconds since 1970, 0 when locked
    std::uint32_t progress = 0;    // 0..target
};

struct Snapshot {
    std::vector<Entry> entries;  // one per definition, table order
    std::uint32_t unlocked_count = 0, earned_points = 0, total_points = 0;
    bool tracking = true;
    std::string reason;
};

// The clocks the tracker reads: steady time for its save and reconnect
// spacing, the calendar for unlock times. Tests step their own.
struct TrackerClocks {
    std::function<std::int64_t()> steady_ns;
    std::function<std::int64_t()> unix_seconds;
};

// A reader of guest memory: the little-endian word at a guest address, 0
// where there is none.
using GuestReader = std::function<std::uint32_t(std::uint32_t address)>;

class Tracker {
public:
    Tracker();
    // Saves the totals file when it has unsaved changes.
    ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // Reads the totals file at `path` (empty: the tracker runs unsaved),
    // connects the launcher and prints "Achievements: N of 40 unlocked (path)".
    // Without `write` the file is read but never written ("not saved"): an
    // other process keeps the save folder.
    void load(const std::string& path, const std::string& version, bool write = true);
    // The same, then takes back what copies of the file (`copies`: the save
    // backups' achievements.ini) hold and the file lost, unlocks and totals
    // alike (they only grow), says so and saves; a tracker that does not
    // write takes nothing back.
    void load(const std::string& path, const std::string& version, bool write,
              const std::vector<std::string>& copies);
    void set_tracking(bool on, const std::string& reason);
    // Whether the unlocks are kept in a totals file: false before a load,
    // for a tracker run unsaved, and for one that another copy of the
    // program keeps the folder of.
    bool keeps_unlocks() const;
    // Maps a player index 0..3 to the name of the profile seated there.
    void set_name_source(std::function<std::string(unsigned player)> source);
    // The players whose play counts (bit per player); no lock.
    static void set_player_mask(unsigned mask);
    // Once per run-thread slice; the full work runs once per game frame.
    void poll(const GuestReader& reader);
    Snapshot snapshot() const;
    HeroRecord hero_record(const std::string& name, unsigned hero_class) const;
    // Unlocks one definition now (frame 0) unless it is unlocked already.
    void unlock(const Definition* definition);
    // The definitions unlocked since the previous call, in unlock order;
    // the tracker's list is left empty.
    std::vector<const Definition*> take_new_unlocks();
    // Saves the totals file when it has unsaved changes.
    void flush();

    void set_clocks(TrackerClocks clocks);

    struct State;

private:
    std::unique_ptr<State> state_;
    mutable std::mutex mutex_;
};

Tracker& tracker();

// The keys of the unlocks a totals file at `path` holds, read as the
// tracker reads it and saying nothing of what cannot be read; none for a
// file that is missing or cannot be read.
std::vector<std::string> unlocked_in(const std::string& path);

}  // namespace qel::achievements
