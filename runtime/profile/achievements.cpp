// The achievement tracker: unlocks, progress, the counted achievements and
// the operations the run thread and the interface call.
#include "runtime/profile/achievements.h"

#include <bit>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "runtime/platform/process/process_finishers.h"
#include "runtime/profile/achievement_state.h"

namespace qel::achievements {

namespace {

// process-wide: the achievements of the process's one player profile
unsigned g_player_mask = 0xF;

// The steady clock times intervals and is not moved by changes to the wall clock; the wall clock
// gives the Unix seconds stored with each unlock.
TrackerClocks system_clocks() {
    return {[] {
                return std::int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
            },
            [] {
                return std::int64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
            }};
}

// Ties the achievement `id` to a key of `completed`; `levels` are the bit numbers that count in
// that realm's mask.
struct RealmPath {
    std::uint32_t id;
    std::int32_t realm;
    std::vector<unsigned> levels;
};

const std::vector<RealmPath>& realm_paths() {
    // Level numbers may have gaps: realm 1 lists 0, 1, 3, 4 and 5, so bit 2 of its mask adds
    // nothing to achievement 19.
    static const std::vector<RealmPath> paths = {
        {19, 1, {0, 1, 3, 4, 5}}, {20, 2, {0, 1, 2, 3, 4, 5}}, {21, 3, {0, 1, 2, 3, 4}}, {22, 4, {0, 1, 2, 3, 4}},
        {23, 7, {0, 1, 2, 3, 4}}, {24, 9, {0, 1, 2, 3, 4}},    {25, 10, {0, 2, 3, 5}},   {26, 11, {1, 2, 3, 4}},
    };
    return paths;
}

// Compares in 64 bits before narrowing, so a total of 4294967297 gives the target and does not
// wrap to 1.
std::uint32_t capped(std::uint64_t value, std::uint32_t target) {
    return value < target ? std::uint32_t(value) : target;
}

}  // namespace

unsigned player_mask_for_poll() { return g_player_mask; }

// A definition with a key unlocks once: a repeat returns before anything is queued, printed or
// sent. One without a key is queued and printed at each call, but is neither stored nor sent to
// the launcher. A null definition is ignored, so `unlock_id` can pass on a failed lookup.
void Tracker::State::unlock(const Definition* definition, std::uint32_t frame) {
    if (definition == nullptr) return;
    const std::string key = definition->key ? definition->key : "";
    if (!key.empty()) {
        if (unlocked.count(key)) return;
        unlocked[key] = clocks.unix_seconds();
        dirty = true;
    }
    new_unlocks.push_back(definition);
    std::cout << "Achievement unlocked: " << (definition->title ? definition->title : "") << " ("
              << definition->points << ")\n"
              << std::flush;
    if (!key.empty()) launcher.event("ach_" + key, frame);
}

// Computed afresh from the totals at each call, never above the target. Ids without a counter or
// realm path have no partial progress: they give the full target once unlocked, else 0.
std::uint32_t Tracker::State::progress(const Definition& d) const {
    switch (d.id) {
    case 1:
    case 9:
    case 34: return capped(kills, d.target);
    case 2: return capped(generators, d.target);
    case 7: return capped(crates, d.target);
    // The masks hold one bit per distinct thing, so progress is the number of set bits: 0b1011
    // gives 3, however often each was met.
    case 17: return capped(unsigned(std::popcount(classes)), d.target);
    case 29: return capped(unsigned(std::popcount(kinds)), d.target);
    case 31: return capped(unsigned(std::popcount(bosses)), d.target);
    case 33: return capped(unsigned(std::popcount(secrets)), d.target);
    case 18:
    case 36: return capped(best_level, d.target);
    case 30: return capped(best_runes, d.target);
    default: break;
    }
    for (const RealmPath& path : realm_paths()) {
        if (path.id != d.id) continue;
        const auto it = completed.find(path.realm);
        if (it == completed.end()) return 0;
        unsigned n = 0;
        // Counts only the listed levels: for achievement 19 a mask of 0x07 has bits 0, 1 and 2
        // set, but gives 2 because level 2 is not listed.
        for (unsigned level : path.levels) n += (it->second >> level) & 1u;
        return capped(n, d.target);
    }
    return d.key && unlocked.count(d.key) ? d.target : 0;
}

// Unlocks whatever the totals now satisfy. It goes by totals rather than by events, so calling it
// again is harmless: keys already unlocked are skipped.
void Tracker::State::check_counts(std::uint32_t frame) {
    for (const Definition& d : definitions()) {
        // A target of 0 would be met by any progress, so such definitions are left to explicit
        // unlocks.
        if (d.target == 0 || unlocked.count(d.key)) continue;
        // Definitions with a target of 1 are also left to explicit unlocks, except id 1, whose
        // progress comes from the kill counter.
        if (progress(d) >= d.target && (d.target != 1 || d.id == 1)) unlock(&d, frame);
    }
}

// Finds the record by name and class together, so one name played as two classes has two records.
// A missing record is created zeroed. Null means there is nothing to credit: class above 15, no
// name source or an empty name. The pointer goes into the map and stays valid while other heroes
// are added, but not once `heroes` is replaced, as `load_file` does.
HeroRecord* Tracker::State::hero_of(const GuestReader& reader, unsigned player, std::uint32_t block) {
    const std::uint32_t hero_class = reader(block + 0x008);
    if (hero_class > 15 || !name_source) return nullptr;
    const std::string name = name_source(player);
    if (name.empty()) return nullptr;
    return &heroes[hero_key(name, hero_class)];
}

// Sends every stored unlock, including those from earlier runs, so a launcher that has just
// connected learns of them.
void Tracker::State::announce_unlocked(std::uint32_t frame) {
    for (const auto& [key, when] : unlocked) launcher.event("ach_" + key, frame);
}

Tracker::Tracker() : state_(std::make_unique<State>()) { state_->clocks = system_clocks(); }

// Writes only when something is unsaved, so an untouched totals file is not rewritten.
Tracker::~Tracker() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_->dirty) state_->save_file();
}

void Tracker::load(const std::string& path, const std::string& version, bool write) {
    load(path, version, write, {});
}

void Tracker::load(const std::string& path, const std::string& version, bool write,
                   const std::vector<std::string>& copies) {
    std::lock_guard<std::mutex> lock(mutex_);
    State& s = *state_;
    s.path = path;
    // Set before anything can save: `save_file` returns at once while it is true, though the
    // totals are still read and tracked.
    if (!write) s.refused = true;
    s.version = version;
    s.load_file();
    // Copies are merged only where the result can be saved.
    if (!s.path.empty() && !s.refused) {
        std::vector<std::string> unlocks;
        bool totals = false;
        for (const std::string& copy : copies) {
            State held;
            held.path = copy;
            held.load_file(true);
            // `take_back` stands on the left of `||` so that it runs for each copy; the other way
            // round, the first copy to raise a total would stop the later ones from being merged.
            totals = s.take_back(held, unlocks) || totals;
        }
        if (totals || !unlocks.empty()) {
            std::cerr << "Achievements: " << s.path << " had lost what the save backups hold; taken back from them:";
            if (!unlocks.empty()) {
                std::cerr << " " << unlocks.size() << (unlocks.size() == 1 ? " unlock (" : " unlocks (");
                for (std::size_t i = 0; i < unlocks.size(); ++i) std::cerr << (i ? ", " : "") << unlocks[i];
                std::cerr << ")" << (totals ? " and" : "");
            }
            std::cerr << (totals ? " larger totals\n" : "\n");
            // Written at once rather than at the next flush. If the write fails, `dirty` stays set
            // and a later save tries again.
            s.save_file();
        }
    }
    s.loaded = true;
    // Comes after the merge, so unlocks taken back from the copies are announced too.
    if (s.launcher.connect(version)) s.announce_unlocked(0);
    s.last_connect = s.now_ns();
    std::cout << "Achievements: " << s.unlocked.size() << " of " << definitions().size() << " unlocked ("
              << (s.path.empty() || s.refused ? std::string("not saved") : s.path) << ")\n"
              << std::flush;
}

// False until `load` has finished, and afterwards when there is no path or writing is refused.
bool Tracker::keeps_unlocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->loaded && !state_->path.empty() && !state_->refused;
}

void Tracker::set_tracking(bool on, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_->tracking = on;
    // A reason is held only while tracking is off; turning it on clears the old one.
    state_->reason = on ? std::string() : reason;
}

void Tracker::set_name_source(std::function<std::string(unsigned)> source) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_->name_source = std::move(source);
}

// Keeps the low four bits, one for each entry of `State::players`: 0x13 becomes 0x3.
void Tracker::set_player_mask(unsigned mask) { g_player_mask = mask & 0xFu; }

void Tracker::poll(const GuestReader& reader) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_->poll(reader);
}

// Builds a copy under the lock, so the caller can read it without holding the lock; only the
// definition pointers refer to shared data.
Snapshot Tracker::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const State& s = *state_;
    Snapshot snap;
    for (const Definition& d : definitions()) {
        Entry e;
        e.definition = &d;
        const auto it = s.unlocked.find(d.key);
        e.unlocked = it != s.unlocked.end();
        e.unlocked_at = e.unlocked ? it->second : 0;
        // An unlocked entry shows its full target even if the counters stand lower, as they may
        // when the file holds the unlock but not the total.
        e.progress = e.unlocked ? d.target : s.progress(d);
        snap.total_points += d.points;
        if (e.unlocked) {
            ++snap.unlocked_count;
            snap.earned_points += d.points;
        }
        snap.entries.push_back(e);
    }
    snap.tracking = s.tracking;
    snap.reason = s.reason;
    return snap;
}

HeroRecord Tracker::hero_record(const std::string& name, unsigned hero_class) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looks up with `find`, not `[]`, so asking about an unknown hero returns zeros without adding
    // a record that would then be saved.
    const auto it = state_->heroes.find(State::hero_key(name, hero_class));
    return it == state_->heroes.end() ? HeroRecord{} : it->second;
}

void Tracker::unlock(const Definition* definition) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_->unlock(definition, 0);
}

std::vector<const Definition*> Tracker::take_new_unlocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empties the queue as it returns it, so each queued unlock is handed out once; a second
    // caller would not see it.
    return std::exchange(state_->new_unlocks, {});
}

void Tracker::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_->dirty) state_->save_file();
}

void Tracker::set_clocks(TrackerClocks clocks) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_->clocks = std::move(clocks);
}

Tracker& tracker() {
    // Never destroyed, so a run thread still polling at exit finds it whole;
    // its unsaved totals are written once more when the process exits.
    // process-wide: the achievements of the process's one player profile, written once more at exit
    static Tracker* const t = [] {
        auto* made = new Tracker();
        // Registered inside the static's initialiser, so it happens once however many threads ask
        // for the tracker first. `flush` takes the lock, so this save cannot overlap a poll.
        at_process_end([] { tracker().flush(); });
        return made;
    }();
    return *t;
}

}  // namespace qel::achievements
