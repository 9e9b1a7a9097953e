// The achievement tracker's state, shared by its operations, its totals file
// and its poll; every use holds the tracker's lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/profile/achievements.h"
#include "runtime/profile/launcher_client.h"

namespace qel::achievements {

// The players whose play counts (Tracker::set_player_mask).
unsigned player_mask_for_poll();

struct Tracker::State {
    // What the previous poll saw of one player.
    struct PlayerTrack {
        bool seen = false, turbo_armed = false;
        std::uint32_t kills = 0, generators = 0, treasure = 0, keys = 0, potions = 0, runes = 0, potions_held = 0;
        float health = std::numeric_limits<float>::quiet_NaN(), turbo = std::numeric_limits<float>::quiet_NaN();
        std::array<float, 10> powerup_timers{};
        float last_time = std::numeric_limits<float>::quiet_NaN();
        float blast_end = -1.0f;
        std::uint32_t blast_kills = 0, player_state = 0;
    };
    // One breakable-object record of the level.
    struct Item {
        std::uint32_t descriptor = 0;
        bool armed = false;
    };

    std::string path, version;
    bool loaded = false, tracking = true, dirty = false;
    // The totals file is never written: it exists but cannot be read (it is
    // kept as it is), or another process writes the save folder.
    bool refused = false;
    // The file there could not be read (or only in part): the next save moves
    // it aside first.
    bool set_aside = false;
    // Lines of the file that could not be read, written back as they were.
    std::vector<std::string> kept;
    std::string reason;
    LauncherClient launcher;
    std::int64_t last_save = 0, last_connect = 0;
    std::map<std::string, std::int64_t> unlocked;
    std::uint64_t kills = 0, generators = 0, treasure = 0, keys = 0, potions = 0, crates = 0, powerups = 0;
    std::uint32_t classes = 0, kinds = 0, bosses = 0, secrets = 0, realms = 0;
    std::uint32_t best_runes = 0, best_level = 0;
    std::map<std::int32_t, std::uint32_t> completed;
    std::map<std::string, HeroRecord> heroes;
    std::function<std::string(unsigned)> name_source;
    std::vector<const Definition*> new_unlocks;
    std::uint32_t last_frame = 0xFFFFFFFFu, last_state = 0, level_id = 0xFFFFFFFFu;
    std::array<PlayerTrack, 4> players{};
    std::vector<std::uint32_t> enemy_states;
    std::vector<Item> crate_slots;
    std::uint32_t crate_level = 0xFFFFFFFFu;
    std::deque<std::pair<float, std::uint32_t>> kill_times;
    bool hit = false, fell = false, potion_used = false;
    float level_start = 0;
    std::int32_t level_kind = -1;
    TrackerClocks clocks;

    std::int64_t now_ns() const { return clocks.steady_ns(); }
    static std::string hero_key(const std::string& name, unsigned hero_class) {
        return name + "#" + std::to_string(hero_class);
    }
    void unlock(const Definition* definition, std::uint32_t frame);
    void unlock_id(std::uint32_t id, std::uint32_t frame) { unlock(find_definition(id), frame); }
    std::uint32_t progress(const Definition& definition) const;
    void check_counts(std::uint32_t frame);
    HeroRecord* hero_of(const GuestReader& reader, unsigned player, std::uint32_t block);
    void announce_unlocked(std::uint32_t frame);
    // Reads the totals file at `path`; `quiet` says nothing of what cannot
    // be read (a copy of the file read for what it holds).
    void load_file(bool quiet = false);
    void save_file();
    // Takes in what `held` (a copy of the file, read) holds beyond this
    // state: the unlocks it lacks (their keys added to `unlocks`), the
    // larger counters and bests, the mask bits and the hero records' larger
    // values; the state is then unsaved. True when any total was taken.
    bool take_back(const State& held, std::vector<std::string>& unlocks);
    void poll(const GuestReader& reader);

    // The steps of one poll, in order; each reads what it needs of the frame.
    struct PollFrame;
    struct PlayerReading;
    void poll_level_start(const GuestReader& read, const PollFrame& f);
    void poll_player(const GuestReader& read, const PollFrame& f, unsigned player, unsigned mask);
    void credit_hero(const GuestReader& read, const PollFrame& f, unsigned player, const PlayerReading& r,
                     const PlayerReading& rise);
    void poll_kills(const PollFrame& f, PlayerTrack& t, std::uint32_t new_kills);
    void poll_living_hero(const GuestReader& read, const PollFrame& f, PlayerTrack& t, const PlayerReading& r);
    void poll_enemy_slots(const GuestReader& read, const PollFrame& f);
    void poll_breakables(const GuestReader& read, const PollFrame& f);
    void poll_level_end(const GuestReader& read, const PollFrame& f);
    void save_and_connect(std::uint32_t frame);
};

}  // namespace qel::achievements
