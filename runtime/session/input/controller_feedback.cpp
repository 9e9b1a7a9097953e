// Controller feedback: the rules from guest RAM to vibration requests.
#include "runtime/session/input/controller_feedback.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace qel {
namespace {

namespace fr = feedback_ram;
using fr::kEndOfLevel;
using fr::kGameState;
using fr::kPlayerRecord;
using fr::kPlayerStride;
using fr::kPlayersInGame;
using rumble_kind::kCombat;
using rumble_kind::kHits;
using rumble_kind::kPickups;
using rumble_kind::kProgress;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Copies the bits unchanged, so the result can be NaN or infinite and callers test it before
// comparing.
float ram_float(const GuestRamWords& ram, std::uint64_t offset) {
    const std::uint32_t bits = ram.u32(offset);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool level_played(std::uint32_t game_state) { return (game_state & 0xC000) == 0x4000; }

// Larger by 1 to 4,999 as unsigned 32-bit values.
bool increased(std::uint32_t now, std::uint32_t before) {
    // A counter that fell wraps to a huge difference and is rejected: from 5 to 3 gives
    // 4294967294. A reset or reloaded counter therefore fires nothing.
    const std::uint32_t d = now - before;
    return d >= 1 && d <= 4999;
}

PlayerFeedbackRecord read_record(const GuestRamWords& ram, std::uint64_t r) {
    PlayerFeedbackRecord v;
    v.state = ram.u32(r + fr::kState);
    v.kills = ram.u32(r + fr::kKills);
    v.spawners = ram.u32(r + fr::kSpawners);
    for (std::size_t k = 0; k < 3; ++k) v.pickups[k] = ram.u32(r + fr::kPickups + 4 * k);
    v.potions = ram.u32(r + fr::kPotions);
    // Only the low 13 bits count as runes; the mask drops the other three bits of the halfword.
    v.runes = static_cast<std::uint32_t>(std::popcount(ram.u16(r + fr::kRunes) & 0x1FFFu));
    v.level = ram.u32(r + fr::kLevel);
    for (unsigned k = 0; k < 10; ++k) {
        const float f = ram_float(ram, r + fr::kPowerUps + 16 * k);
        if (std::isfinite(f) && f > 0.5f) v.power_ups |= 1u << k;
    }
    const float gauge = ram_float(ram, r + fr::kGauge);
    // Infinities become NaN too, so the gauge rule in events() needs one finite test for each
    // side.
    v.gauge = std::isfinite(gauge) ? gauge : kNaN;
    v.valid = true;
    return v;
}

// Compares two consecutive records of player p. The caller guarantees that `was` is valid; several
// rules may fire in one call.
void events(int p, const PlayerFeedbackRecord& was, const PlayerFeedbackRecord& now, RumbleTarget& t) {
    const bool was_playing = was.state == 1;
    if (now.state != 1) {
        // Fires only on the step out of state 1, so moving on from 10 to 11 does not repeat it.
        if ((now.state == 10 || now.state == 11) && was_playing) t.rumble(p, 1.0f, 0.8f, 650, kHits);
        return;
    }
    // Back from 10 or 11 to 1 is a revival. The counters are not compared on that call, since
    // `was` was not playing.
    if (was.state == 10 || was.state == 11) t.rumble(p, 0.25f, 0.5f, 180, kHits);
    if (was_playing) {
        if (increased(now.kills, was.kills)) {
            // Strength grows with the kills since the last call: one gives 0.20, and six or more
            // reach the cap of 0.6.
            const float d = static_cast<float>(now.kills - was.kills);
            t.rumble(p, std::min(0.12f + 0.08f * d, 0.6f), 0.45f, 60, kCombat);
        }
        if (increased(now.spawners, was.spawners)) t.rumble(p, 0.7f, 0.55f, 240, kCombat);
        // A gain in potions wraps to a large value, so only a loss of one or two counts as use.
        const std::uint32_t used = was.potions - now.potions;
        if (used == 1 || used == 2) t.rumble(p, 1.0f, 1.0f, 550, kCombat);
        if (increased(now.pickups[0], was.pickups[0])) t.rumble(p, 0.0f, 0.3f, 45, kPickups);
        if (increased(now.pickups[1], was.pickups[1])) t.rumble(p, 0.1f, 0.45f, 80, kPickups);
        if (increased(now.pickups[2], was.pickups[2])) t.rumble(p, 0.2f, 0.5f, 100, kPickups);
        if ((now.power_ups & ~was.power_ups) != 0) t.rumble(p, 0.2f, 0.55f, 150, kPickups);
        if (now.runes > was.runes) t.rumble(p, 0.4f, 0.6f, 250, kPickups);
        if (now.level <= 99 && now.level > was.level) t.rumble(p, 0.5f, 0.7f, 350, kProgress);
    }
    // Only a drop of 25 or more within one call counts; a slower drain stays silent.
    if (was_playing && std::isfinite(now.gauge) && std::isfinite(was.gauge) && was.gauge - now.gauge >= 25.0f)
        t.rumble(p, 0.9f, 0.9f, 400, kCombat);
}

}  // namespace

void controller_feedback(const GuestRamWords& ram, bool demo_playing, ControllerFeedbackState& s,
                         RumbleTarget& target) {
    const std::uint32_t game_state = ram.u32(kGameState);
    const std::uint32_t players = ram.u32(kPlayersInGame);
    for (int p = 0; p < 4; ++p) {
        const std::size_t i = static_cast<std::size_t>(p);
        const std::uint64_t r = kPlayerRecord + kPlayerStride * i;
        // Demo play counts as nobody playing, which also clears the remembered values below.
        const bool playing = !demo_playing && level_played(game_state) && ((players >> p) & 1u);
        const std::uint32_t state = ram.u32(r + fr::kState);

        // Health: hits and heals.
        bool flag = false;
        if (playing && state == 1) {
            flag = true;
            const float health = ram_float(ram, r + fr::kHealth);
            const float prev = s.last_health[i];
            if (std::isfinite(health) && std::isfinite(prev)) {
                // Losses under 2 are ignored and the strength tops out at 40. A loss of 20 gives x
                // = 0.5, hence 0.675, 0.5 and 220.
                if (prev - health >= 2.0f) {
                    const float x = std::min((prev - health) / 40.0f, 1.0f);
                    target.rumble(p, 0.35f + 0.65f * x, 0.25f + 0.5f * x, static_cast<unsigned>(120.0f + 200.0f * x),
                                  kHits);
                } else if (health - prev >= 40.0f && health - prev <= 160.0f) {
                    target.rumble(p, 0.15f, 0.35f, 120, kPickups);
                }
            }
            // Stored even when it is not finite; the finite tests then skip the next comparison as
            // well.
            s.last_health[i] = health;
        } else {
            // Forgetting the health keeps a rejoin or revival from looking like a hit or a heal.
            s.last_health[i] = kNaN;
        }

        // Events against the previous call's values.
        if (playing && state != 0) {
            const PlayerFeedbackRecord now = read_record(ram, r);
            // The first record after joining is only stored, since there is nothing yet to compare
            // it with.
            if (s.feedback[i].valid) events(p, s.feedback[i], now, target);
            s.feedback[i] = now;
        } else {
            s.feedback[i] = PlayerFeedbackRecord{};
        }

        // The gauge's tiers.
        if (ram.holds(r + fr::kGauge, 4)) {
            const float gauge = ram_float(ram, r + fr::kGauge);
            if (flag && std::isfinite(gauge)) {
                const int tier = gauge >= 99.999f ? 3 : gauge >= 59.999f ? 2 : gauge >= 29.999f ? 1 : 0;
                // One cue for the tier reached, on a rise only: a jump from 10 to 70 cues tier 2
                // and not tier 1. Falling back updates the stored tier, so climbing again cues
                // again.
                if (tier > 0 && s.turbo_level[i] < tier) target.turbo_cue(p, tier);
                s.turbo_level[i] = tier;
            } else {
                // With -1 stored, a player who comes back with a gauge already in a tier gets its
                // cue at once.
                s.turbo_level[i] = -1;
            }
        } else {
            s.turbo_level[i] = flag ? 0 : -1;
        }
    }

    // The end of a level.
    if (game_state == kEndOfLevel && !demo_playing && level_played(s.last_rumble_state) &&
        s.last_rumble_state != kEndOfLevel) {
        // Reached once per level end, because the previous call's state must be a played one other
        // than the end state.
        const std::uint32_t level = ram.u32(fr::kLevelWord);
        const bool strong = level >= 30 && level <= 40;
        for (int p = 0; p < 4; ++p)
            if ((players >> p) & 1u)
                target.rumble(p, strong ? 1.0f : 0.4f, strong ? 0.8f : 0.6f, strong ? 900 : 300, kProgress);
    }
    // Stored last, since the test above needs the previous call's state, and stored in demo play
    // too.
    s.last_rumble_state = game_state;
}

}  // namespace qel
