// The achievement poll: once per game frame it reads the game's state, its
// player blocks, enemy slots and breakable objects from guest RAM, compares
// them with the previous frame's and unlocks what the players achieved.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "runtime/profile/achievement_state.h"

namespace qel::achievements {

namespace {

// A lifetime counter grows up to its largest value and stays there: a total
// edited up to it (or beyond, taken clamped) never wraps to a small one.
void add_to(std::uint64_t& total, std::uint64_t n) {
    constexpr std::uint64_t kMost = ~std::uint64_t(0);
    total = n > kMost - total ? kMost : total + n;
}

constexpr std::uint32_t kFrameWord = 0x8021CC18, kGameState = 0x8021CC00, kLevelId = 0x8021CBE8;
constexpr std::uint32_t kPlayersInGame = 0x8021CC44, kGameTime = 0x8021CF58, kLevelKind = 0x8021D16C;
constexpr std::uint32_t kEnemyCount = 0x8021CD28, kEnemySlots = 0x80220BB0, kEnemyStride = 0x368;
constexpr std::uint32_t kObjectFirst = 0x8021CDA8, kObjectCount = 0x8021CDA0, kObjectStride = 0xD8;
constexpr std::uint32_t kPlayerBlocks = 0x8021E3F0, kPlayerStride = 0x964;
constexpr std::uint32_t kPlaying = 0x400F, kLevelDone = 0x4011, kNoLevel = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxEnemies = 40, kMaxObjects = 4096;
constexpr std::int64_t kSaveSpacingNs = 10'000'000'000, kConnectSpacingNs = 30'000'000'000;

float as_float(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A byte or halfword comes from the aligned word that holds it.
std::uint32_t read_part(const GuestReader& read, std::uint32_t address, unsigned width) {
    const unsigned shift = 8 * (address % 4);
    const std::uint32_t word = read(address - address % 4);
    return width == 1 ? (word >> shift) & 0xFFu : (word >> shift) & 0xFFFFu;
}

bool in_ram(std::uint32_t address) { return address >= 0x80000000u && address <= 0x807FFFFFu; }

// A counter's rise since the last poll; a drop or a jump of 5000 or more
// (a new game, a restored checkpoint) is none.
std::uint32_t delta(bool playing, std::uint32_t now, std::uint32_t before) {
    return playing && now >= before && now - before < 5000 ? now - before : 0;
}

}  // namespace

// What one poll reads of the game's frame.
struct Tracker::State::PollFrame {
    std::uint32_t frame = 0, state = 0, level = 0, in_game = 0;
    float time = 0;
    bool playing = false, in_a_game = false;
};

// What one poll reads of a player's block.
struct Tracker::State::PlayerReading {
    std::uint32_t block = 0, player_state = 0;
    std::uint32_t kills = 0, generators = 0, treasure = 0, keys = 0, potions = 0, runes = 0, held = 0;
    float health = 0, turbo = 0;
    std::array<float, 10> timers{};
};

namespace {

Tracker::State::PlayerReading read_player(const GuestReader& read, std::uint32_t block, std::uint32_t player_state) {
    Tracker::State::PlayerReading r;
    r.block = block;
    r.player_state = player_state;
    r.kills = read(block + 0x1CC), r.generators = read(block + 0x1D0), r.treasure = read(block + 0x1D4);
    r.keys = read(block + 0x1D8), r.potions = read(block + 0x1DC);
    r.runes = unsigned(std::popcount(read(block + 0x7B8) & 0x1FFFu));
    r.held = read(block + 0x778);
    r.health = as_float(read(block + 0x758)), r.turbo = as_float(read(block + 0x75C));
    for (unsigned n = 0; n < 10; ++n) r.timers[n] = as_float(read(block + 0x108 + 0x10 * n));
    return r;
}

}  // namespace

void Tracker::State::poll(const GuestReader& read) {
    if (!loaded || !tracking) return;
    launcher.pump();
    PollFrame f;
    f.frame = read(kFrameWord);
    if (f.frame == last_frame) return;
    last_frame = f.frame;

    f.state = read(kGameState), f.level = read(kLevelId), f.in_game = read(kPlayersInGame);
    f.time = as_float(read(kGameTime));
    f.playing = f.state == kPlaying;
    f.in_a_game = (f.state & 0xC000u) == 0x4000u;

    poll_level_start(read, f);
    const unsigned mask = player_mask_for_poll();
    for (unsigned i = 0; i < 4; ++i) poll_player(read, f, i, mask);
    poll_enemy_slots(read, f);
    poll_breakables(read, f);
    poll_level_end(read, f);

    last_state = f.state;
    check_counts(f.frame);
    save_and_connect(f.frame);
}

// A new level resets the level's records; the realms and the secret levels
// reached count at once.
void Tracker::State::poll_level_start(const GuestReader& read, const PollFrame& f) {
    if (f.playing && f.level != level_id) {
        const std::uint32_t realm = f.level >> 8;
        level_id = f.level;
        hit = fell = potion_used = false;
        level_start = f.time;
        level_kind = std::int32_t(read(kLevelKind));
        for (PlayerTrack& t : players) {
            t.turbo_armed = false;
            t.blast_end = -1.0f;
            t.blast_kills = 0;
        }
        if (realm >= 1 && realm <= 11) realms |= 1u << realm;
        if (realm == 12) {
            const std::uint32_t bit = 1u << (f.level & 31u);
            if (!(secrets & bit)) dirty = true;
            secrets |= bit;
            unlock_id(14, f.frame);
        }
    }
    if (!f.in_a_game) level_id = kNoLevel;
}

void Tracker::State::poll_player(const GuestReader& read, const PollFrame& f, unsigned player, unsigned mask) {
    PlayerTrack& t = players[player];
    const std::uint32_t block = kPlayerBlocks + kPlayerStride * player;
    const std::uint32_t player_state = read(block + 0x0C8);
    if (!((f.in_game >> player) & 1u) || !((mask >> player) & 1u) || player_state == 0 || !f.in_a_game) {
        t = PlayerTrack{};
        return;
    }
    const PlayerReading r = read_player(read, block, player_state);
    if (!t.seen) {
        // The first sight of a player only records where its counters stand.
        t.kills = r.kills, t.generators = r.generators, t.treasure = r.treasure, t.keys = r.keys;
        t.potions = r.potions, t.runes = r.runes, t.potions_held = r.held, t.health = r.health, t.turbo = r.turbo;
        for (unsigned n = 0; n < 10; ++n) t.powerup_timers[n] = std::isfinite(r.timers[n]) ? r.timers[n] : 0.0f;
        t.turbo_armed = std::isfinite(r.turbo) && r.turbo >= 99.0f;
        t.seen = true;
        t.player_state = r.player_state;
        return;
    }
    // Deltas and the lifetime counters.
    PlayerReading rise;
    rise.kills = delta(f.playing, r.kills, t.kills), rise.generators = delta(f.playing, r.generators, t.generators);
    rise.treasure = delta(f.playing, r.treasure, t.treasure), rise.keys = delta(f.playing, r.keys, t.keys);
    rise.potions = delta(f.playing, r.potions, t.potions);
    t.kills = r.kills, t.generators = r.generators, t.treasure = r.treasure, t.keys = r.keys, t.potions = r.potions;
    add_to(kills, rise.kills), add_to(generators, rise.generators), add_to(treasure, rise.treasure);
    add_to(keys, rise.keys), add_to(potions, rise.potions);

    credit_hero(read, f, player, r, rise);
    t.last_time = f.time;
    if (rise.kills) poll_kills(f, t, rise.kills);

    // Runestones.
    if (f.playing && r.runes > t.runes) unlock_id(13, f.frame);
    t.runes = r.runes;
    if (r.runes > best_runes) best_runes = r.runes;

    if (r.player_state == 1) {
        poll_living_hero(read, f, t, r);
    } else if (f.playing && (r.player_state == 10 || r.player_state == 11) && t.player_state == 1) {
        fell = true;
    }
    t.potions_held = r.held, t.health = r.health, t.turbo = r.turbo, t.player_state = r.player_state;
}

// The hero's own statistics: what the player gained this frame and the
// seconds it played alive.
void Tracker::State::credit_hero(const GuestReader& read, const PollFrame& f, unsigned player,
                                 const PlayerReading& r, const PlayerReading& rise) {
    if (!f.playing) return;
    const PlayerTrack& t = players[player];
    float step = 0;
    if (r.player_state == 1) {
        const float d = f.time - t.last_time;
        if (std::isfinite(d) && d > 0.0f && d < 1.0f) step = d;
    }
    const bool gained = rise.kills || rise.generators || rise.treasure || rise.potions;
    if (!gained && !(step > 0)) return;
    if (HeroRecord* h = hero_of(read, player, r.block)) {
        add_to(h->kills, rise.kills), add_to(h->generators, rise.generators), add_to(h->treasure, rise.treasure);
        add_to(h->potions, rise.potions);
        h->seconds += step;
        if (gained) dirty = true;
    }
}

// Kills: the shared five-second window and the potion blast.
void Tracker::State::poll_kills(const PollFrame& f, PlayerTrack& t, std::uint32_t new_kills) {
    dirty = true;
    kill_times.emplace_back(f.time, new_kills);
    // Older than 5 s, or from before the game time started again.
    while (!kill_times.empty() &&
           !(f.time - kill_times.front().first <= 5.0f && f.time >= kill_times.front().first))
        kill_times.pop_front();
    std::uint64_t recent = 0;
    for (const auto& [when, n] : kill_times) recent += n;
    if (recent > 14) unlock_id(10, f.frame);
    if (f.playing && !(f.time > t.blast_end)) {
        t.blast_kills += new_kills;
        if (t.blast_kills >= 5) unlock_id(5, f.frame);
    }
}

// A hero alive in the level: its class and level, and while the level plays
// its health, turbo, potions and power-ups against the previous frame's.
void Tracker::State::poll_living_hero(const GuestReader& read, const PollFrame& f, PlayerTrack& t,
                                      const PlayerReading& r) {
    const std::uint32_t hero_class = read(r.block + 0x008);
    if (hero_class <= 15) {
        if (!(classes & (1u << hero_class))) dirty = true;
        classes |= 1u << hero_class;
        if (f.playing && hero_class >= 8) unlock_id(37, f.frame);
    }
    const std::uint32_t hero_level = read(r.block + 0x790);
    if (hero_level >= 1 && hero_level <= 99 && hero_level > best_level) {
        best_level = hero_level;
        dirty = true;
    }
    if (!f.playing) return;
    if (t.player_state == 1) {
        if (std::isfinite(r.health) && std::isfinite(t.health)) {
            if (t.health - r.health >= 2.0f) hit = true;
            const float rise = r.health - t.health;
            if (rise >= 40.0f && rise <= 160.0f && t.health < 100.0f) unlock_id(3, f.frame);
        }
        if (std::isfinite(r.turbo)) {
            if (r.turbo >= 99.0f) {
                t.turbo_armed = true;
            } else if (t.turbo_armed && std::isfinite(t.turbo) && t.turbo - r.turbo >= 25.0f) {
                unlock_id(4, f.frame);
                t.turbo_armed = false;
            } else if (r.turbo < 25.0f) {
                t.turbo_armed = false;
            }
        }
        if (r.held < t.potions_held && t.potions_held - r.held <= 2) {
            potion_used = true;
            t.blast_end = f.time + 2.5f;
            t.blast_kills = 0;
        }
    }
    unsigned active = 0;
    for (unsigned n = 0; n < 10; ++n) {
        const float v = r.timers[n];
        const bool finite = std::isfinite(v);
        if (finite && v > 0.5f && !(t.powerup_timers[n] > 0.0f)) {
            add_to(powerups, 1);
            dirty = true;
        }
        t.powerup_timers[n] = finite ? v : 0.0f;
        if (finite && v > 0.0f) ++active;
    }
    if (active >= 3) unlock_id(8, f.frame);
}

// Enemy slots: the kinds slain, and the one enemy whose end counts alone.
void Tracker::State::poll_enemy_slots(const GuestReader& read, const PollFrame& f) {
    const std::uint32_t enemies = std::min(read(kEnemyCount), kMaxEnemies);
    enemy_states.resize(kMaxEnemies, 0);
    for (std::uint32_t j = 0; j < enemies; ++j) {
        const std::uint32_t slot = kEnemySlots + kEnemyStride * j;
        const std::uint32_t es = read(slot + 0x09C), kind = read(slot), word = read(slot + 0x1DC);
        if (f.playing && enemy_states[j] == 1) {
            if (es == 10 && kind <= 29) {
                if (!(kinds & (1u << kind))) dirty = true;
                kinds |= 1u << kind;
            }
            if (kind == 24 && (es == 10 || (es == 0 && word <= 0x3FFFF))) unlock_id(12, f.frame);
        }
        enemy_states[j] = es;
    }
}

// Breakable objects: a record that was intact and breakable and now is not.
void Tracker::State::poll_breakables(const GuestReader& read, const PollFrame& f) {
    if (!f.playing) {
        crate_level = kNoLevel;
        return;
    }
    const std::uint32_t first = read(kObjectFirst);
    const std::uint32_t n = std::min(read(kObjectCount), kMaxObjects);
    if (f.level != crate_level) {
        crate_slots.assign(n, Item{});
        crate_level = f.level;
    }
    if (crate_slots.size() < n) crate_slots.resize(n);
    if (!in_ram(first) || n == 0) return;
    for (std::uint32_t r = 0; r < n; ++r) {
        const std::uint32_t record = first + kObjectStride * r;
        const std::uint32_t descriptor = read(record);
        const bool intact =
            read_part(read, record + 0xAC, 2) != 0xFFFFu && read_part(read, record + 0xB7, 1) != 0xFFu;
        const bool breakable = in_ram(descriptor) && read(descriptor) == 2;
        Item& item = crate_slots[r];
        if (item.armed && item.descriptor == descriptor && !intact) {
            add_to(crates, 1);
            dirty = true;
        }
        item.descriptor = descriptor;
        item.armed = intact && breakable;
    }
}

// The level's end: what was finished, by whom, how fast and how cleanly.
void Tracker::State::poll_level_end(const GuestReader& read, const PollFrame& f) {
    if (!(f.state == kLevelDone && last_state != kLevelDone && level_id != kNoLevel)) return;
    const std::uint32_t frame = f.frame, in_game = f.in_game;
    unlock_id(6, frame);
    if (std::popcount(in_game & 0xFu) >= 2) unlock_id(15, frame);
    const std::uint32_t done_realm = level_id >> 8, number = level_id & 0xFFu;
    if (done_realm >= 1 && done_realm <= 11 && number < 32) {
        completed[std::int32_t(done_realm)] |= 1u << number;
        dirty = true;
    }
    for (unsigned i = 0; i < 4; ++i)
        if ((in_game >> i) & 1u)
            if (HeroRecord* h = hero_of(read, i, kPlayerBlocks + kPlayerStride * i)) {
                add_to(h->levels, 1);
                dirty = true;
            }
    for (unsigned i = 0; i < 4; ++i) {
        if (!((in_game >> i) & 1u)) continue;
        const float h = as_float(read(kPlayerBlocks + kPlayerStride * i + 0x758));
        if (std::isfinite(h) && h > 0.0f && h < 50.0f) unlock_id(16, frame);
    }
    const float d = f.time - level_start;
    if (!hit && d >= 60.0f) unlock_id(27, frame);
    if (done_realm >= 1 && done_realm <= 11 && level_kind < 0 && d > 5.0f && d <= 120.0f) unlock_id(38, frame);
    if (level_kind >= 30 && level_kind <= 40) {
        bosses |= 1u << (level_kind - 30);
        unlock_id(11, frame);
        if (!fell) unlock_id(28, frame);
        if (!potion_used) unlock_id(39, frame);
        if (level_kind == 39) unlock_id(32, frame);
        if (level_kind == 40) unlock_id(35, frame);
        if (!fell && (level_kind == 39 || level_kind == 40)) unlock_id(40, frame);
    }
    level_id = kNoLevel;
}

// The totals file is written at most every ten seconds, and the launcher is
// looked for again every thirty while it is not there.
void Tracker::State::save_and_connect(std::uint32_t frame) {
    const std::int64_t now = now_ns();
    if (dirty && now - last_save > kSaveSpacingNs) save_file();
    if (!launcher.connected() && now - last_connect > kConnectSpacingNs) {
        last_connect = now;
        if (launcher.connect(version)) announce_unlocked(frame);
    }
}

}  // namespace qel::achievements
