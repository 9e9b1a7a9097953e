// Controller rumble: request merging, the played vibration and its report,
// turbo cues and the operator-test pulse.
#include "runtime/host/input/controller_rumble.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "runtime/host/input/player_seats.h"
#include "runtime/settings/pc_settings.h"

namespace qel {
namespace {

// Gathers vibration requests in one atomic word per player and plays them on the seats'
// controllers. A word holds the low strength in its top byte, the high strength in the next and
// the milliseconds in the lower half; zero means nothing is waiting. Requests merge into the word,
// and play_rumble empties it as it reads. Turbo cues wait as a tier until play_turbo_cues puts
// their pattern into the same word, for the next play_rumble to send.
std::uint32_t field_low(std::uint32_t w) { return w >> 24; }
std::uint32_t field_high(std::uint32_t w) { return (w >> 16) & 0xFF; }
std::uint32_t field_ms(std::uint32_t w) { return w & 0xFFFF; }

std::uint32_t strength_byte(float v) {
    // NaN is caught first because clamp would pass it through, and converting it to an integer is
    // undefined. The product truncates, so 0.5 gives 127.
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return static_cast<std::uint32_t>(c * 255.0f);
}

// The first successful vibration of each player is reported once a process.
std::array<std::atomic<bool>, 4>& rumble_logged() {
    // process-wide: the first vibration of each player is reported once a process
    static std::array<std::atomic<bool>, 4> logged{};
    return logged;
}

}  // namespace

std::uint32_t rumble_word(std::uint32_t low, std::uint32_t high, std::uint32_t ms) {
    // Each value is capped to its field so that it cannot spill into the next one: 40, 115 and 60
    // pack to 0x2873003C.
    return (std::min(low, 255u) << 24) | (std::min(high, 255u) << 16) | std::min(ms, 65535u);
}

std::uint32_t merge_rumble_words(std::uint32_t a, std::uint32_t b) {
    // Takes the larger of each field separately: 200/0 for 50 ms with 10/100 for 300 ms gives
    // 200/100 for 300 ms.
    const std::uint32_t m = rumble_word(std::max(field_low(a), field_low(b)), std::max(field_high(a), field_high(b)),
                                        std::max(field_ms(a), field_ms(b)));
    // A request of all zeros becomes 1 (no strength, 1 ms), since 0 would read as an empty slot.
    return m == 0 ? 1 : m;
}

std::uint32_t turbo_pattern(int tier) {
    switch (tier) {
    // Unpacked, tier 1 is low 40, high 115 for 60 ms; tier 2 is 80, 160 for 75 ms; tier 3 is 170,
    // 110 for 90 ms.
    case 1: return 0x2873003C;
    case 2: return 0x50A0004B;
    case 3: return 0xAA6E005A;
    default: return 0;
    }
}

void ControllerRumble::rumble(int player, float low, float high, unsigned milliseconds, unsigned kind) {
    if (player < 0 || player > 3 || (kinds_.load() & kind) == 0) return;
    const std::uint32_t word = rumble_word(strength_byte(low), strength_byte(high), std::min(milliseconds, 65535u));
    std::atomic<std::uint32_t>& slot = words_[static_cast<std::size_t>(player)];
    std::uint32_t old = slot.load();
    // A failed exchange reloads old, so the merge is redone with the newest word and a request
    // made at the same moment is not lost.
    while (!slot.compare_exchange_weak(old, merge_rumble_words(old, word))) {
    }
}

void ControllerRumble::turbo_cue(int player, int tier) {
    if (player < 0 || player > 3 || tier < 1 || tier > 3) return;
    // A later tier replaces one that has not been taken yet.
    turbo_[static_cast<std::size_t>(player)].store(tier);
}

void ControllerRumble::play_rumble(const Pass& pass, const Motors& motors, std::ostream& log) {
    const PcSettings& s = *pass.settings;
    // These bits are what rumble tests its kind against, so a changed setting reaches new requests
    // only after this pass.
    kinds_.store((s.rumble_hits ? 1u : 0u) | (s.rumble_combat ? 2u : 0u) | (s.rumble_pickups ? 4u : 0u) |
                 (s.rumble_progress ? 8u : 0u));
    const float strength = std::isnan(s.rumble_strength) ? 0.0f : std::clamp(s.rumble_strength, 0.0f, 1.0f);
    const bool party = pass.party_player >= 0 && pass.party_player <= 3;
    for (int i = 0; i < 4; ++i) {
        // The word is taken before the settings and device are checked, so a request that cannot
        // play now does not come out late.
        const std::uint32_t word = words_[static_cast<std::size_t>(i)].exchange(0);
        if (word == 0) continue;
        if (party && i != pass.party_player) continue;   // taken and dropped
        // In a party the local player uses the first seat and first configuration, whatever its
        // player number.
        const int seat = party ? 0 : i;
        const int config = party ? 0 : std::clamp(pass.config_players[static_cast<std::size_t>(i)], 0, 3);
        if (!s.rumble[static_cast<std::size_t>(config)]) continue;
        const SeatDevice* device = pass.seats ? pass.seats->seat_device(seat) : nullptr;
        if (device == nullptr) continue;
        const auto scaled = [strength](std::uint32_t byte) {
            // A byte of 255 at strength 0.5 gives 32767.
            return static_cast<std::uint16_t>(static_cast<double>(byte) / 255.0 * strength * 65535.0);
        };
        const std::uint16_t low = scaled(field_low(word)), high = scaled(field_high(word));
        const std::uint32_t ms = field_ms(word);
        const bool ok = motors(*device, low, high, ms);
        // Only a success sets the flag, so failures are logged each time and do not use up the
        // player's one success line.
        if (ok && rumble_logged()[static_cast<std::size_t>(i)].exchange(true)) continue;
        log << "Rumble: player " << (i + 1) << " low " << low << " high " << high << " for " << ms << " ms on "
            << device->name << (ok ? "" : " (the controller has no motors)") << "\n";
    }
}

void ControllerRumble::play_turbo_cues(const Pass& pass, const std::function<void(int)>& sound) {
    const PcSettings& s = *pass.settings;
    const bool party = pass.party_player >= 0 && pass.party_player <= 3;
    for (int i = 0; i < 4; ++i) {
        if (party && i != pass.party_player) continue;
        const std::size_t p = static_cast<std::size_t>(i);
        // Zero means no second pulse is due. The pulse replaces a waiting word instead of merging
        // with it.
        if (second_pulse_at_[p] != 0 && pass.now_ticks >= second_pulse_at_[p]) {
            second_pulse_at_[p] = 0;
            words_[p].store(kTurboSecondPulse);
        }
        // The tier is taken even when the player's cues are off, so switching them on later does
        // not play an old one.
        const int tier = turbo_[p].exchange(0);
        if (tier < 1 || tier > 3 || !s.turbo_cues[party ? 0 : p]) continue;
        if (sound) sound(6 + tier);
        words_[p].store(turbo_pattern(tier));
        if (tier == 3) second_pulse_at_[p] = pass.now_ticks + kTurboSecondPulseDelayMs;
    }
}

bool ControllerRumble::sdl_motors(const SeatDevice& device, std::uint16_t low, std::uint16_t high, std::uint32_t ms) {
    // SDL returns 0 on success; a seat device without a gamepad counts as failed before SDL is
    // called.
    return device.gamepad != nullptr && SDL_GameControllerRumble(device.gamepad, low, high, ms) == 0;
}

}  // namespace qel
