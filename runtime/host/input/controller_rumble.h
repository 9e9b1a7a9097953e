// Controller rumble: the run thread's vibration requests merged lock-free
// into one word per player and played on the main thread through SDL, the
// turbo cues of a hero's rage tiers (a chime and a vibration pattern, the
// full tier with a second, stronger pulse).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>

namespace qel {

struct PcSettings;
class PlayerSeats;
struct SeatDevice;

// Vibration groups, each switched by a setting.
namespace rumble_kind {
inline constexpr unsigned kHits = 1;      // rumble_hits: hits and deaths
inline constexpr unsigned kCombat = 2;    // rumble_combat
inline constexpr unsigned kPickups = 4;   // rumble_pickups
inline constexpr unsigned kProgress = 8;  // rumble_progress
}  // namespace rumble_kind

// Where the game's controller feedback goes. Any thread.
class RumbleTarget {
public:
    virtual ~RumbleTarget() = default;
    // Strengths 0..1 of the low- and high-frequency motors.
    virtual void rumble(int player, float low, float high, unsigned milliseconds, unsigned kind) = 0;
    // Turbo tier 1..3 reached.
    virtual void turbo_cue(int player, int tier) = 0;
};

// A pending vibration word: bits 24..31 low strength, 16..23 high strength
// (0..255), 0..15 milliseconds; 0 = none.
std::uint32_t rumble_word(std::uint32_t low, std::uint32_t high, std::uint32_t ms);
// Two words merged field by field to the larger value (0 merged becomes 1).
std::uint32_t merge_rumble_words(std::uint32_t a, std::uint32_t b);
// The turbo cue pattern of tier 1..3, and the full tier's second pulse.
std::uint32_t turbo_pattern(int tier);
inline constexpr std::uint32_t kTurboSecondPulse = 0xE68C008C;
inline constexpr std::uint64_t kTurboSecondPulseDelayMs = 170;

class ControllerRumble final : public RumbleTarget {
public:
    // Plays a vibration on a controller; false when it has no motors.
    using Motors = std::function<bool(const SeatDevice& device, std::uint16_t low, std::uint16_t high,
                                      std::uint32_t milliseconds)>;

    // ---- Any thread ----
    // Ignored for a player above 3 or a group switched off.
    void rumble(int player, float low, float high, unsigned milliseconds, unsigned kind) override;
    // Kept for tiers 1..3 and players 0..3; anything else is ignored.
    void turbo_cue(int player, int tier) override;
    std::uint32_t pending(int player) const { return words_[static_cast<std::size_t>(player)].load(); }
    unsigned enabled_kinds() const { return kinds_.load(); }

    // ---- Main thread, once per pump pass ----
    // What the pass plays on. In a party (`party_player` 0..3) only that
    // player's requests count, on seat 0 with player 1's settings.
    struct Pass {
        const PcSettings* settings = nullptr;
        const PlayerSeats* seats = nullptr;
        std::array<int, 4> config_players{0, 1, 2, 3};
        int party_player = -1;
        std::uint64_t now_ticks = 0;   // SDL ticks in milliseconds
    };
    // Takes every pending word and plays it; the report lines go to `log`.
    void play_rumble(const Pass& pass, const Motors& motors, std::ostream& log);
    // Plays the pending turbo cues: `sound` gets the interface sound (6 +
    // tier) and the pattern replaces the player's pending vibration.
    void play_turbo_cues(const Pass& pass, const std::function<void(int sound)>& sound);

    // SDL's vibration of a seated controller.
    static bool sdl_motors(const SeatDevice& device, std::uint16_t low, std::uint16_t high, std::uint32_t ms);

private:
    std::array<std::atomic<std::uint32_t>, 4> words_{};
    std::array<std::atomic<std::int32_t>, 4> turbo_{};
    std::atomic<unsigned> kinds_{15};
    std::array<std::uint64_t, 4> second_pulse_at_{};
};

}  // namespace qel
