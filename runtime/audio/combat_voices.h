// Combat voices: twelve short procedural accents (hits, deaths, gib landings,
// a four-pitch chime, a low thump with a ringing chord) that the host adds to
// the board's sound. Each voice is a formula of sines, filtered noise and
// envelopes evaluated per frame; nothing is sampled. Not thread-safe: the host
// output holds its level mutex around every call.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qel {

class CombatVoices {
public:
    static constexpr int kVoices = 12;
    static constexpr std::array<float, kVoices> kDurations = {0.036f, 0.022f, 0.065f, 0.030f, 0.048f, 0.095f,
                                                              0.085f, 0.105f, 0.155f, 0.165f, 0.195f, 0.58f};
    static constexpr std::array<float, 4> kChimePitch = {1.0f, 1.028f, 0.986f, 1.045f};

    // Starts the voices whose bits are set (bit n: voice n; bits 12 and up
    // are ignored), then adds every sounding voice to `block` (interleaved
    // stereo at `rate` Hz) in place, clamping the frames it touched to -1..1.
    void mix(std::vector<float>& block, double rate, unsigned bits);

    bool sounding() const;
    float remaining(int voice) const { return remaining_[voice]; }
    std::uint32_t chimes() const { return chimes_; }
    float pitch() const { return pitch_; }

private:
    std::array<float, kVoices> remaining_{};
    std::array<float, kVoices> state_{};
    std::uint32_t rng_ = 5489;
    std::uint32_t chimes_ = 0;
    float pitch_ = 1.0f;
};

}  // namespace qel
