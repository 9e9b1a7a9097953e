// Game-state cues: the engine's view of guest RAM once per audio block
// (listener, followed voices, play state, suppression arming, boss roars,
// player and enemy footsteps, enemy deaths and idle sounds, the world-sound
// snapshot for the emitters).
#include <cmath>
#include <cstdio>

#include "runtime/audio/design/engine_state.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel {
namespace {

// Everything here hangs off one update per call, made under the engine mutex: it moves the
// listener and followed voices first, then works out whether the game is in play, and only then
// runs the boss, player and enemy trackers. Each tracker reads guest records at fixed addresses
// and compares them with what the previous call stored, so a cue marks a change rather than a
// state. Cues leave through fire() as events stamped with game time, and the rate limits therefore
// also run on game time and must cope with it jumping backwards. Leaving play clears the tracked
// state, so nothing is compared across the gap. The world-sound snapshot is refreshed last, in
// play or not.
constexpr std::uint32_t kGameState = 0x8021CC00u;
constexpr std::uint32_t kPauseWord = 0x8021CDD0u;
constexpr std::uint32_t kRealmWord = 0x8021CE90u;
constexpr std::uint32_t kLevelWord = 0x8021CBE8u;
constexpr std::uint32_t kGameTime = 0x8021CF58u;
constexpr std::uint32_t kCameraIndex = 0x8021CF04u;
constexpr std::uint32_t kCameras = 0x8022C310u;
constexpr std::uint32_t kArmGateA = 0x801540C4u;
constexpr std::uint32_t kArmGateB = 0x8020E24Cu;
constexpr std::uint32_t kBossLevel = 0x8021D16Cu;
constexpr std::uint32_t kBossArena = 0x8021D168u;
constexpr std::uint32_t kBossRecords = 0x80236990u;
constexpr std::uint32_t kPlayers = 0x8021E3FCu;
constexpr std::uint32_t kHeroKinds = 0x8015B8C0u;
constexpr std::uint32_t kEnemyCount = 0x8021CD28u;
constexpr std::uint32_t kEnemies = 0x80220BB0u;

bool finite3(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// Covers kinds 0 to 29; a higher kind gives an empty name, though death_cue already turns those
// away before calling.
char const* death_name(std::uint32_t kind) {
    static char const* const kNames[30] = {
        "SCORPION", "TROLL", "DEMON",     "RAT",   "GRUNT",    "KNIGHT",    "SNAKE",  "SORCERER", "MUMMY", "SPIDER",
        "LIZARDMAN", "TREEFOLK", "MAGGOT", "ZOMBIE", "PLAGUE", "WOLF",      "ICE_GRUNT", "ICE_DEMON", "DOG", "SKELETON",
        "GHOST",    "ACID",  "HAND",      "IMP",   "BRUTE",    "STATUE",    "GOLEM",  "DEATH",    "IT",    "GARGOYLE"};
    return kind < 30 ? kNames[kind] : "";
}

char const* idle_name(std::uint32_t kind) {
    static char const* const kIdle[41] = {
        "INSECT_CHITTER", "BEAST_GROWL",      "DEMON_BREATH",   "RAT_SQUEAK",     "ORC_SNARL",      "ORC_SNARL",
        "REPTILE_HISS",   "SPECTRAL_WHISPER", "UNDEAD_GROAN",   "INSECT_CHITTER", "REPTILE_HISS",   "TREANT_CREAK",
        "SLIME_GURGLE",   "UNDEAD_GROAN",     "SLIME_GURGLE",   "WOLF_SNARL",     "ORC_SNARL",      "DEMON_BREATH",
        "WOLF_SNARL",     "SKEL_RATTLE",      "SPECTRAL_WHISPER", "SLIME_GURGLE", "INSECT_CHITTER", "ORC_SNARL",
        "DEMON_BREATH",   "ORC_SNARL",        "GOLEM_CREAK",    "DEATH_WHISPER",  "SPECTRAL_WHISPER", "BEAST_GROWL",
        "BEAST_GROWL",    "BEAST_GROWL",      "SPECTRAL_WHISPER", "INSECT_CHITTER", "SLIME_GURGLE", "BEAST_GROWL",
        "SPECTRAL_WHISPER", "SKEL_RATTLE",    "DEMON_BREATH",   "DEMON_BREATH",   "GOLEM_CREAK"};
    return kind <= 40 ? kIdle[kind] : "ORC_SNARL";
}

struct Gait {
    char const* name;
    // Horizontal distance, in world units, that an enemy covers between two step cues.
    float stride;
    bool material;  // the name takes the floor material's suffix
};

Gait gait(std::uint32_t kind) {
    switch (kind) {
        case 0: case 9: case 22: return {"ENEMY_SKITTER_", 1.45f, true};
        case 33: return {"ENEMY_SKITTER_", 2.2f, true};
        case 1: case 11: return {"ENEMY_GIANT_", 3.1f, true};
        case 24: case 38: case 39: return {"ENEMY_GIANT_", 3.6f, true};
        case 26: case 35: case 40: return {"ENEMY_GIANT_", 3.4f, true};
        case 31: return {"ENEMY_GIANT_", 3.2f, true};
        case 2: case 17: return {"ENEMY_BOOT_", 2.3f, true};
        case 4: case 10: case 16: case 23: return {"ENEMY_BOOT_", 2.15f, true};
        case 3: return {"ENEMY_PAW_", 1.25f, true};
        case 15: case 18: return {"ENEMY_PAW_", 1.6f, true};
        case 5: return {"ENEMY_ARMOUR_", 2.25f, true};
        case 6: return {"ENEMY_SLITHER_", 1.9f, true};
        case 12: case 14: case 21: return {"ENEMY_SLITHER_", 1.85f, true};
        case 34: return {"ENEMY_SLITHER_", 2.8f, true};
        case 8: case 13: return {"ENEMY_SHAMBLE_", 2.0f, true};
        case 19: return {"ENEMY_SKEL_", 2.05f, true};
        // Names without a material suffix carry no trailing underscore, because they are passed to
        // fire() as they stand.
        case 29: case 30: return {"ENEMY_WING", 3.8f, false};
        case 32: case 36: return {"ENEMY_HOVER", 3.6f, false};
        case 7: case 20: case 27: case 28: case 37: return {"ENEMY_HOVER", 3.4f, false};
        default: return {"ENEMY_BOOT_", 2.2f, true};  // 25 and every kind above 40
    }
}

// Builds a positioned event with a fixed position. A caller that wants the sound to follow its
// object sets pos_addr on the result, as the boss and idle cues do.
SoundEvent host_event(float t, float x, float y, float z) {
    SoundEvent ev;
    ev.t = t;
    ev.has_pos = true;
    ev.pos[0] = x, ev.pos[1] = y, ev.pos[2] = z;
    return ev;
}

}  // namespace

void SoundEngine::update(unsigned char const* ram, std::size_t len) {
    std::lock_guard lock(impl_->mutex);
    impl_->update(GuestRamView(ram, len));
}

// Expects the caller to hold the engine mutex. Later steps depend on earlier ones: enemy tracking
// measures distances from the listener set at the top.
void SoundEngine::Impl::update(GuestRamView const& ram) {
    std::uint32_t cam = ram.u32(kCameraIndex);
    // Camera records are 320 bytes apart, so index 2 reads from 0x8022C590. An index above 7
    // leaves the listener where it was.
    if (cam <= 7) {
        std::uint32_t rec = kCameras + 320 * cam;
        float yaw = ram.f32(rec), x = ram.f32(rec + 0x78), y = ram.f32(rec + 0x7C), z = ram.f32(rec + 0x80);
        // A half-written or wild camera record is ignored as a whole, so position and yaw always
        // change together.
        if (finite3(x, y, z) && std::isfinite(yaw) && std::fabs(x) < 100000.0f && std::fabs(z) < 100000.0f) {
            listener[0] = x, listener[1] = y, listener[2] = z;
            listener_yaw = yaw;
        }
    }
    for (Voice& v : voices) {
        if (v.pos_addr == 0) continue;
        float p[3] = {ram.f32(v.pos_addr), ram.f32(v.pos_addr + 4), ram.f32(v.pos_addr + 8)};
        float moved = std::fabs(p[0] - v.pos[0]) + std::fabs(p[1] - v.pos[1]) + std::fabs(p[2] - v.pos[2]);
        // The distance is the sum of the three axis moves, so 5 + 4 + 4 = 13 counts as a jump. A
        // jump suggests that the record now holds another object; the voice then stops following
        // and keeps its last position. Writing the test as !(moved <= 12) also catches NaN.
        if (!ram.contains(v.pos_addr, 12) || !finite3(p[0], p[1], p[2]) || !(moved <= 12.0f)) {
            v.pos_addr = 0;
        } else {
            std::copy(p, p + 3, v.pos);
        }
    }
    if (any_replacing) rebuild_suppression(ram);

    std::uint32_t state = ram.u32(kGameState), pause = ram.u32(kPauseWord);
    std::uint32_t realm_word = ram.u32(kRealmWord), level_word = ram.u32(kLevelWord);
    bool in_play = state == 0x400F && pause == 0;
    // Out of play the ambience realm reads -1 and the level 0xFFFFFFFF. The level is also withheld
    // when the realm word is out of range, so a valid level never appears beside an invalid realm.
    stats.ambience_realm = (in_play && realm_word < 256) ? static_cast<std::int32_t>(realm_word) : -1;
    stats.ambience_level = (in_play && realm_word < 256 && level_word < 0x10000) ? level_word : 0xFFFFFFFFu;
    armed = any_replacing && in_play && ram.i32(kArmGateA) >= 0 && ram.u32(kArmGateB) != 4;
    stats.armed = armed;

    // Called out of play as well, since that is how boss_section gets cleared.
    boss_tap(ram, in_play, pause);
    level = level_word;
    realm = realm_word;

    float t = ram.f32(kGameTime);
    if (in_play) {
        // A new level reuses the same slots for other enemies, so old identities and times must
        // go. The value -10 puts the last cue far enough back that one at time 0 passes its gap
        // test.
        if (level_word != tracked_level) {
            tracked_level = level_word;
            for (EnemyTrack& e : enemy_tracks) e.id = 0, e.seen = false, e.died = false;
            for (PlayerTrack& p : players) p.sample_time = -1.0f, p.speed = 0.0f, p.peak_speed = 0.0f, p.step_time = -10.0f;
            enemy_step_time = -10.0f;
            idle_time = -1.0f;
            death_time.fill(-10.0f);
        }
        if (water_source.mutex && water_source.hints) {
            // Taken while the engine mutex is held; code holding the water mutex must not wait for
            // the engine mutex, or the two could deadlock. The copy is made only when the
            // generation has changed.
            std::lock_guard wl(*water_source.mutex);
            if (water_source.hints->generation != water.generation) water = *water_source.hints;
        }
        if (std::isfinite(t) && t >= 0.0f) {
            track_players(ram, t);
            track_enemies(ram, t);
        }
    } else {
        // A pause also lands here. Forgetting the enemies makes the first block after it a fresh
        // baseline. tracked_level stays, so resuming the same level does not repeat the level
        // reset.
        for (EnemyTrack& e : enemy_tracks) e.id = 0, e.seen = false, e.died = false;
        for (PlayerTrack& p : players) p.active = false, p.sample_time = -1.0f;
        idle_time = -1.0f;
        death_time.fill(-10.0f);
    }

    if (!emit_rules.empty() || !emit_shots.empty()) {
        std::uint32_t generation;
        {
            std::lock_guard wl(world_sound::g_mutex);
            generation = world_sound::g_set.generation;
        }
        // The stored generation is 64-bit and starts at -1, which no 32-bit generation equals, so
        // the first pass always copies.
        if (static_cast<std::int64_t>(generation) != sources_generation) {
            std::lock_guard wl(world_sound::g_mutex);
            sources.level = world_sound::g_set.level;
            // Read again under the second lock, because the set may have been replaced since the
            // comparison. Recording the generation actually copied keeps the snapshot and its
            // number in step.
            sources.generation = world_sound::g_set.generation;
            sources.count = world_sound::g_set.count;
            // Only the first count entries are copied; those beyond it may be left over from an
            // older set.
            std::copy(world_sound::g_set.sources.begin(), world_sound::g_set.sources.begin() + sources.count,
                      sources.sources.begin());
            sources_generation = sources.generation;
        }
    }
}

// Fires a roar when a boss record starts a move whose name is on the list for its level. The first
// pass after the conditions become true only records baselines, so a move already under way stays
// silent.
void SoundEngine::Impl::boss_tap(GuestRamView const& ram, bool in_play, std::uint32_t pause) {
    std::uint32_t l = ram.u32(kBossLevel);
    bool run = in_play && l >= 30 && l <= 40 && pause == 0 && ram.u32(kBossArena) == kBossRecords &&
               ram.u32(kBossRecords) != 0;
    if (!run) {
        boss_section = false;
        return;
    }
    float t = ram.f32(kGameTime);
    int records = l == 31 ? 4 : 1;
    for (int r = 0; r < records; ++r) {
        std::uint32_t rec = kBossRecords + 648u * static_cast<std::uint32_t>(r);
        std::uint32_t obj = ram.u32(rec);
        int move = obj ? ram.i16(rec + 0x100) : -1;
        float used = 0.0f;
        std::uint32_t table = ram.u32(rec + 0x1AC);
        // The table holds one float per move, and the check covers it up to and including this
        // entry: move 3 needs 16 usable bytes and reads at offset 12.
        if (move >= 0 && ram.usable(table, static_cast<std::size_t>(move + 1) * 4)) used = ram.f32(table + 4u * move);
        bool fresh;
        // Storing a NaN here is harmless: the next comparison against it is false, so the same
        // move does not pass as new once the value is readable again.
        if (move < 0 || (move == boss_move[r] && !std::isfinite(used))) {
            boss_move[r] = static_cast<std::int16_t>(move);
            boss_used[r] = used;
            continue;
        }
        // A repeat of the same move shows only as a rise in its value: 4.0 to 4.5 is fresh, 4.0 to
        // 4.1 is not. Baselines are stored before the filters below, so a rejected move is not
        // tried again on the next block.
        fresh = move != boss_move[r] || used > boss_used[r] + 0.25f;
        boss_move[r] = static_cast<std::int16_t>(move);
        boss_used[r] = used;
        if (!fresh || !boss_section || !ram.usable(obj, 0x104) || move >= ram.i16(obj + 0xEC)) continue;
        std::uint32_t moves = ram.u32(obj + 0x100);
        std::uint32_t entry = moves + 128u * static_cast<std::uint32_t>(move);
        if (!ram.usable(entry, 128)) continue;
        // The name starts at byte 8 and is limited to 119 bytes, which keeps the read inside the
        // 128-byte entry just checked.
        std::string name = ram.str(entry + 8, 119);
        auto is = [&](std::initializer_list<char const*> names) {
            for (char const* n : names) {
                if (name == n) return true;
            }
            return false;
        };
        char const* bank = nullptr;
        char const* cue = nullptr;
        static char const* const kChimera[4] = {"S_CHIMROAR4", "S_CHIMROAR3", "S_CHIMROAR2", "S_CHIMROAR1"};
        if (l == 30 && is({"START", "TAUNT", "ROAR"})) bank = "DRAGON", cue = "S_DRGROAR";
        else if (l == 31 && is({"ROAR"})) bank = "CHIMERA", cue = kChimera[r];
        else if (l == 32 && is({"TAUNT", "ROAR"})) bank = "GENIE", cue = "S_DJINNROAR";
        else if (l == 35 && is({"TAUNT", "ROAR"})) bank = "YETI", cue = "S_YETIROAR";
        else if (l == 36 && is({"TAUNT", "ROAR"})) bank = "WRAITH", cue = "S_WRAITHROAR";
        // Levels within 30 to 40 that have no branch above, such as 33, end here, as do moves with
        // other names.
        if (!bank) continue;
        SoundEvent ev = host_event(t, ram.f32(rec + 0x30), ram.f32(rec + 0x34), ram.f32(rec + 0x38));
        ev.pos_addr = rec + 0x30;
        if (fire(bank, cue, ev)) ++stats.boss_cues;
        // The log line is written whether or not fire() accepted the cue. The file is opened on
        // the first cue and tried just once, so a failed open leaves logging off.
        if (!boss_cue_log.empty()) {
            if (!boss_log_opened) {
                boss_log_opened = true;
                boss_log = open_diagnostic_output(boss_cue_log, "boss cue log", OutputMode::replace, guard);
            }
            if (boss_log) {
                std::fprintf(boss_log, "t=%.3f level=0x%X rec=%d move=%d used=%.3f -> %s/%s\n", double(t), l, r, move,
                             double(used), bank, cue);
                std::fflush(boss_log);
            }
        }
    }
    boss_section = true;
}

// Keeps a smoothed horizontal speed, a slowly falling peak and a heading for each of the four
// player slots.
void SoundEngine::Impl::track_players(GuestRamView const& ram, float t) {
    for (std::uint32_t i = 0; i < 4; ++i) {
        PlayerTrack& p = players[i];
        std::uint32_t rec = kPlayers + 0x964u * i;
        if (ram.u32(rec) == 0) {
            p.active = false;
            p.sample_time = -1.0f;
            continue;
        }
        p.active = true;
        p.hero = ram.u32(kHeroKinds + 4 * i);
        // A flag bit in the record selects which of its two positions is read.
        std::uint32_t at = (ram.u8(rec + 0x8F2) & 0x20) ? rec + 0xB0 : rec + 0x28;
        float x = ram.f32(at), y = ram.f32(at + 4), z = ram.f32(at + 8);
        if (!std::isfinite(x) || !std::isfinite(z)) {
            p.sample_time = -1.0f;
            continue;
        }
        p.x = x, p.y = y, p.z = z;
        float dt = t - p.sample_time;
        // After a first sample, a gap over half a second or a clock running backwards, the
        // distance covered means nothing, so only the baseline moves and the speed is kept.
        if (dt > 0.5f || p.sample_time < 0.0f || dt < 0.0f) {
            p.prev_x = x, p.prev_z = z, p.sample_time = t;
            continue;
        }
        // The baseline is left alone here, so short blocks add up until at least 0.05 s can be
        // measured.
        if (dt < 0.05f) continue;
        float d = std::hypot(x - p.prev_x, z - p.prev_z);
        // A move of more than 8 units is treated as a teleport and leaves the speed unchanged.
        // Otherwise the speed goes halfway to the new value: 0.5 units in 0.1 s is 5, which takes
        // a speed of 3 to 4.
        float v = d > 8.0f ? p.speed : d / dt;
        p.speed += (v - p.speed) * 0.5f;
        if (d > 0.05f && d <= 8.0f) {
            p.dir_x = (x - p.prev_x) / d;
            p.dir_z = (z - p.prev_z) / d;
        }
        // The peak loses about 2 percent per second and never falls below the current speed.
        p.peak_speed = std::max(p.peak_speed * (1.0f - 0.02f * dt), p.speed);
        p.prev_x = x, p.prev_z = z, p.sample_time = t;
    }
}

void SoundEngine::Impl::track_enemies(GuestRamView const& ram, float t) {
    // One known key stands for the whole death bank; without it the death branch is off.
    bool deaths = index.find("ENEMY_DEATH/GRUNT") != index.end();
    std::uint32_t n = std::min<std::uint32_t>(ram.u32(kEnemyCount), 25);
    auto death_cue = [&](std::uint32_t kind, float x, float y, float z) {
        if (kind > 29) return;
        float& last = death_time[kind];
        // Limits each kind to one death cue per 45 ms: after one at 10.00, another at 10.03 is
        // dropped and one at 10.05 passes. A last time later than now means that the clock went
        // back, and does not block. The time is stored only if fire() succeeds.
        if (!(last > t || t - last >= 0.045f)) return;
        if (fire("ENEMY_DEATH", death_name(kind), host_event(t, x, y, z))) last = t;
    };
    std::vector<IdleCandidate> idle;
    for (std::uint32_t k = 0; k < 25; ++k) {
        EnemyTrack& e = enemy_tracks[k];
        std::uint32_t slot = kEnemies + 872u * k;
        if (k >= n) {
            if (deaths && e.seen && !e.died && e.health <= 0.0f) {
                death_cue(e.kind, e.x, e.y, e.z);
                e.died = true;
            }
            e.seen = false;
            continue;
        }
        std::uint32_t kind = ram.u32(slot), identity = ram.u32(slot + 4), st = ram.u32(slot + 0x9C);
        float health = ram.f32(slot + 0x1E4);
        float x = ram.f32(slot + 0x2C), y = ram.f32(slot + 0x30), z = ram.f32(slot + 0x34);
        bool fin = finite3(x, y, z);
        // State 10 counts once per identity; a different identity in the same slot counts anew.
        bool dying = st == 10 && (!e.died || identity != e.id);
        // Catches a tracked enemy that runs out of health without being seen in state 10. The
        // negated test treats NaN health as dead.
        bool killed = e.seen && identity != 0 && !e.died && identity == e.id && !(health > 0.0f);
        bool vanished = e.seen && !e.died && (identity == 0 || st == 0) && e.health <= 0.0f;
        if (deaths && (dying || killed || vanished)) {
            std::uint32_t k_kind = (dying || killed) ? kind : e.kind;
            if ((dying || killed) && fin) death_cue(k_kind, x, y, z);
            else death_cue(k_kind, e.x, e.y, e.z);
            // Keeping the identity with the died mark stops the same body from sounding again
            // while it stays in the slot.
            e.id = identity;
            e.seen = false;
            e.died = true;
        } else if (identity != 0 && st != 0 && st != 10 && health > 0.0f) {
            if (!fin) {
                e.seen = false;
                continue;
            }
            float dx = x - listener[0], dz = z - listener[2];
            float d2 = dz * dz + dx * dx;
            // Idle sounds consider enemies within 32 units of the listener, measured horizontally
            // and compared as squares.
            if (d2 <= 1024.0f && idle.size() < 25) idle.push_back({slot, kind, {x, y, z}});
            if (e.seen && identity == e.id) {
                float step = std::hypot(x - e.x, z - e.z);
                e.kind = kind, e.health = health, e.x = x, e.y = y, e.z = z;
                // Tiny jitter adds no stride, and a jump of more than 6 units is taken as a
                // relocation rather than walking.
                if (step > 0.002f && step <= 6.0f) {
                    e.stride += step;
                    Gait g = gait(kind);
                    if (e.stride >= g.stride) {
                        // The remainder carries over to keep the rhythm even: with a stride of
                        // 2.15, a total of 2.40 leaves 0.25. This happens before the distance and
                        // gap tests, so a step they suppress is used up, not postponed.
                        e.stride = std::fmod(e.stride, g.stride);
                        // The gap is shared by all enemies, to thin out crowds: 85 ms for one
                        // within 12 units, 160 ms further out, and no step cue beyond 34 units.
                        float gap = d2 <= 144.0f ? 0.085f : 0.16f;
                        if (d2 <= 1156.0f && (t < enemy_step_time || t - enemy_step_time >= gap)) {
                            std::string name = g.name;
                            if (g.material) name += floor_mat_suffix(step_material(x, y, z));
                            if (fire("STEP", name, host_event(t, x, y, z))) {
                                enemy_step_time = t;
                                ++stats.step_cues;
                            }
                        }
                    }
                }
            } else {
                // A new identity, or an enemy not tracked on the previous block, only sets the
                // baseline; otherwise the distance from the slot's old position would count as a
                // stride.
                e.id = identity, e.kind = kind, e.x = x, e.y = y, e.z = z, e.health = health;
                e.stride = 0.0f;
                e.seen = true;
                e.died = false;
            }
        } else {
            if (identity == 0 || st == 0) e.died = false;
            e.seen = false;
        }
    }
    if (idle.empty()) return;
    // The timer is armed before anything plays, and armed again if the game clock falls more than
    // 10 s behind it. At t = 12, a random value of 0.4 sets it to 15.2.
    if (idle_time < 0.0f || t < idle_time - 10.0f) {
        idle_time = t + 2.2f + next_random() * 2.5f;
    } else if (t >= idle_time) {
        auto c = idle.size();
        // The remainder keeps the index in range even for a random value of exactly 1: with 4
        // candidates, 4 % 4 picks the first.
        IdleCandidate const& pick = idle[static_cast<std::size_t>(std::floor(next_random() * static_cast<float>(c))) % c];
        SoundEvent ev = host_event(t, pick.pos[0], pick.pos[1], pick.pos[2]);
        ev.pos_addr = pick.slot + 0x2C;
        if (fire("IDLE", idle_name(pick.kind), ev)) ++stats.idle_cues;
        // Rescheduled even when fire() refuses the cue, so a missing sound is not retried every
        // block.
        idle_time = t + 2.8f + next_random() * 3.0f;
    }
}

}  // namespace qel
