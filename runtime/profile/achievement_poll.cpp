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

void Tracker::State::poll(const GuestReader& read) {
    if (!loaded || !tracking) return;
    launcher.pump();
    const std::uint32_t frame = read(kFrameWord);
    if (frame == last_frame) return;
    last_frame = frame;

    const std::uint32_t state = read(kGameState), level = read(kLevelId), in_game = read(kPlayersInGame);
    const float time = as_float(read(kGameTime));
    const bool playing = state == kPlaying;
    const std::uint32_t realm = level >> 8;

    // Level start.
    if (playing && level != level_id) {
        level_id = level;
        hit = fell = potion_used = false;
        level_start = time;
        level_kind = std::int32_t(read(kLevelKind));
        for (PlayerTrack& t : players) {
            t.turbo_armed = false;
            t.blast_end = -1.0f;
            t.blast_kills = 0;
        }
        if (realm >= 1 && realm <= 11) realms |= 1u << realm;
        if (realm == 12) {
            const std::uint32_t bit = 1u << (level & 31u);
            if (!(secrets & bit)) dirty = true;
            secrets |= bit;
            unlock_id(14, frame);
        }
    }
    const bool in_a_game = (state & 0xC000u) == 0x4000u;
    if (!in_a_game) level_id = kNoLevel;

    const unsigned mask = player_mask_for_poll();
    for (unsigned i = 0; i < 4; ++i) {
        PlayerTrack& t = players[i];
        const std::uint32_t block = kPlayerBlocks + kPlayerStride * i;
        const std::uint32_t player_state = read(block + 0x0C8);
        if (!((in_game >> i) & 1u) || !((mask >> i) & 1u) || player_state == 0 || !in_a_game) {
            t = PlayerTrack{};
            continue;
        }
        const std::uint32_t k = read(block + 0x1CC), g = read(block + 0x1D0), tr = read(block + 0x1D4),
                            ky = read(block + 0x1D8), po = read(block + 0x1DC);
        const std::uint32_t runes = unsigned(std::popcount(read(block + 0x7B8) & 0x1FFFu));
        const std::uint32_t held = read(block + 0x778);
        const float health = as_float(read(block + 0x758)), turbo = as_float(read(block + 0x75C));
        std::array<float, 10> timers{};
        for (unsigned n = 0; n < 10; ++n) timers[n] = as_float(read(block + 0x108 + 0x10 * n));
        if (!t.seen) {
            t.kills = k, t.generators = g, t.treasure = tr, t.keys = ky, t.potions = po;
            t.runes = runes, t.potions_held = held, t.health = health, t.turbo = turbo;
            for (unsigned n = 0; n < 10; ++n) t.powerup_timers[n] = std::isfinite(timers[n]) ? timers[n] : 0.0f;
            t.turbo_armed = std::isfinite(turbo) && turbo >= 99.0f;
            t.seen = true;
            t.player_state = player_state;
            continue;
        }
        // Deltas and the lifetime counters.
        const std::uint32_t dk = delta(playing, k, t.kills), dg = delta(playing, g, t.generators),
                            dt = delta(playing, tr, t.treasure), dy = delta(playing, ky, t.keys),
                            dp = delta(playing, po, t.potions);
        t.kills = k, t.generators = g, t.treasure = tr, t.keys = ky, t.potions = po;
        kills += dk, generators += dg, treasure += dt, keys += dy, potions += dp;

        // The hero's own statistics.
        if (playing) {
            float step = 0;
            if (player_state == 1) {
                const float d = time - t.last_time;
                if (std::isfinite(d) && d > 0.0f && d < 1.0f) step = d;
            }
            if (dk || dg || dt || dp || step > 0) {
                if (HeroRecord* h = hero_of(read, i, block)) {
                    h->kills += dk, h->generators += dg, h->treasure += dt, h->potions += dp;
                    h->seconds += step;
                    if (dk || dg || dt || dp) dirty = true;
                }
            }
        }
        t.last_time = time;

        // Kills: the shared five-second window and the potion blast.
        if (dk) {
            dirty = true;
            kill_times.emplace_back(time, dk);
            // Older than 5 s, or from before the game time started again.
            while (!kill_times.empty() && !(time - kill_times.front().first <= 5.0f &&
                                            time >= kill_times.front().first))
                kill_times.pop_front();
            std::uint64_t recent = 0;
            for (const auto& [when, n] : kill_times) recent += n;
            if (recent > 14) unlock_id(10, frame);
            if (playing && !(time > t.blast_end)) {
                t.blast_kills += dk;
                if (t.blast_kills >= 5) unlock_id(5, frame);
            }
        }

        // Runestones.
        if (playing && runes > t.runes) unlock_id(13, frame);
        t.runes = runes;
        if (runes > best_runes) best_runes = runes;

        if (player_state == 1) {
            const std::uint32_t hero_class = read(block + 0x008);
            if (hero_class <= 15) {
                if (!(classes & (1u << hero_class))) dirty = true;
                classes |= 1u << hero_class;
                if (playing && hero_class >= 8) unlock_id(37, frame);
            }
            const std::uint32_t hero_level = read(block + 0x790);
            if (hero_level >= 1 && hero_level <= 99 && hero_level > best_level) {
                best_level = hero_level;
                dirty = true;
            }
            if (playing) {
                if (t.player_state == 1) {
                    if (std::isfinite(health) && std::isfinite(t.health)) {
                        if (t.health - health >= 2.0f) hit = true;
                        const float rise = health - t.health;
                        if (rise >= 40.0f && rise <= 160.0f && t.health < 100.0f) unlock_id(3, frame);
                    }
                    if (std::isfinite(turbo)) {
                        if (turbo >= 99.0f) {
                            t.turbo_armed = true;
                        } else if (t.turbo_armed && std::isfinite(t.turbo) && t.turbo - turbo >= 25.0f) {
                            unlock_id(4, frame);
                            t.turbo_armed = false;
                        } else if (turbo < 25.0f) {
                            t.turbo_armed = false;
                        }
                    }
                    if (held < t.potions_held && t.potions_held - held <= 2) {
                        potion_used = true;
                        t.blast_end = time + 2.5f;
                        t.blast_kills = 0;
                    }
                }
                unsigned active = 0;
                for (unsigned n = 0; n < 10; ++n) {
                    const float v = timers[n];
                    const bool finite = std::isfinite(v);
                    if (finite && v > 0.5f && !(t.powerup_timers[n] > 0.0f)) {
                        ++powerups;
                        dirty = true;
                    }
                    t.powerup_timers[n] = finite ? v : 0.0f;
                    if (finite && v > 0.0f) ++active;
                }
                if (active >= 3) unlock_id(8, frame);
            }
        } else if (playing && (player_state == 10 || player_state == 11) && t.player_state == 1) {
            fell = true;
        }
        t.potions_held = held, t.health = health, t.turbo = turbo, t.player_state = player_state;
    }

    // Enemy slots.
    const std::uint32_t enemies = std::min(read(kEnemyCount), kMaxEnemies);
    enemy_states.resize(kMaxEnemies, 0);
    for (std::uint32_t j = 0; j < enemies; ++j) {
        const std::uint32_t slot = kEnemySlots + kEnemyStride * j;
        const std::uint32_t es = read(slot + 0x09C), kind = read(slot), word = read(slot + 0x1DC);
        if (playing && enemy_states[j] == 1) {
            if (es == 10 && kind <= 29) {
                if (!(kinds & (1u << kind))) dirty = true;
                kinds |= 1u << kind;
            }
            if (kind == 24 && (es == 10 || (es == 0 && word <= 0x3FFFF))) unlock_id(12, frame);
        }
        enemy_states[j] = es;
    }

    // Breakable objects.
    if (playing) {
        const std::uint32_t first = read(kObjectFirst);
        const std::uint32_t n = std::min(read(kObjectCount), kMaxObjects);
        if (level != crate_level) {
            crate_slots.assign(n, Item{});
            crate_level = level;
        }
        if (crate_slots.size() < n) crate_slots.resize(n);
        if (in_ram(first) && n != 0) {
            for (std::uint32_t r = 0; r < n; ++r) {
                const std::uint32_t record = first + kObjectStride * r;
                const std::uint32_t descriptor = read(record);
                const bool intact = read_part(read, record + 0xAC, 2) != 0xFFFFu && read_part(read, record + 0xB7, 1) != 0xFFu;
                const bool breakable = in_ram(descriptor) && read(descriptor) == 2;
                Item& item = crate_slots[r];
                if (item.armed && item.descriptor == descriptor && !intact) {
                    ++crates;
                    dirty = true;
                }
                item.descriptor = descriptor;
                item.armed = intact && breakable;
            }
        }
    } else {
        crate_level = kNoLevel;
    }

    // Level end.
    if (state == kLevelDone && last_state != kLevelDone && level_id != kNoLevel) {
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
                    ++h->levels;
                    dirty = true;
                }
        for (unsigned i = 0; i < 4; ++i) {
            if (!((in_game >> i) & 1u)) continue;
            const float h = as_float(read(kPlayerBlocks + kPlayerStride * i + 0x758));
            if (std::isfinite(h) && h > 0.0f && h < 50.0f) unlock_id(16, frame);
        }
        const float d = time - level_start;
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

    last_state = state;
    check_counts(frame);

    const std::int64_t now = now_ns();
    if (dirty && now - last_save > kSaveSpacingNs) save_file();
    if (!launcher.connected() && now - last_connect > kConnectSpacingNs) {
        last_connect = now;
        if (launcher.connect(version)) announce_unlocked(frame);
    }
}

}  // namespace qel::achievements
