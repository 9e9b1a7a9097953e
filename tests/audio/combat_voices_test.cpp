// Combat voices: triggers, durations, the chime's pitch cycle, clamping,
// restarts, the fixed noise sequence and the voice formulas themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/audio/combat_voices.h"

namespace qel {
namespace {

// Checks CombatVoices::mix, which adds the voices whose bits are set to an interleaved stereo
// block in place and keeps them sounding through later calls. Most tests mix into silence, so that
// what the block holds afterwards is the voices alone, and compare it with durations, a second
// instance or formulas worked out here in double precision. Countdowns, the noise position and the
// chime's pitch step live in the object, which is why each case starts with a fresh one.
std::vector<float> silence(std::size_t frames) { return std::vector<float>(frames * 2, 0.0f); }

// Returns one past the last frame that is not silent, and 0 for an untouched block. Zero samples
// inside a voice, such as a tone's crossings, therefore do not shorten the result.
std::size_t touched_frames(const std::vector<float>& block) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < block.size() / 2; ++i)
        if (block[2 * i] != 0.0f || block[2 * i + 1] != 0.0f) last = i + 1;
    return last;
}

TEST(CombatVoices, NoBitsOrOnlyHighBitsLeaveTheBlockBitIdentical) {
    // Voices use bits 0 to 11; bit 12 alone and all bits from 12 up must trigger nothing.
    for (unsigned bits : {0u, 1u << 12, 0xFFFFF000u}) {
        CombatVoices voices;
        std::vector<float> block(512);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(0.01f * i);
        const std::vector<float> before = block;
        voices.mix(block, 48000.0, bits);
        EXPECT_EQ(block, before) << std::hex << bits;
        EXPECT_FALSE(voices.sounding());
    }
}

TEST(CombatVoices, EachVoiceSoundsForItsDurationAtTheBlockRate) {
    struct Case {
        int voice;
        double rate;
    };
    for (Case c : {Case{0, 48000.0}, Case{0, 31250.0}, Case{5, 44100.0}, Case{11, 48000.0}}) {
        CombatVoices voices;
        std::vector<float> block = silence(40000);
        voices.mix(block, c.rate, 1u << c.voice);
        const double expected = CombatVoices::kDurations[c.voice] * c.rate;
        // Single-precision countdown: a few frames of rounding over long voices.
        EXPECT_NEAR(static_cast<double>(touched_frames(block)), expected, 2.0 + expected * 3e-4) << c.voice << " at " << c.rate;
        // Also shows that the 40,000 frames were long enough; a voice cut off by the end of the
        // block would still be sounding.
        EXPECT_FALSE(voices.sounding());
    }
}

TEST(CombatVoices, VoicesCarryOverFromBlockToBlock) {
    CombatVoices split;
    CombatVoices whole;
    std::vector<float> a = silence(700), b = silence(700), both = silence(1400);
    // 0x801 starts voices 0 and 11. The second block passes no bits, so it only continues them,
    // and exact equality requires the whole state to survive the block boundary.
    split.mix(a, 48000.0, 0x801);
    split.mix(b, 48000.0, 0);
    whole.mix(both, 48000.0, 0x801);
    for (std::size_t i = 0; i < 2800; ++i) ASSERT_EQ(i < 1400 ? a[i] : b[i - 1400], both[i]) << i;
}

TEST(CombatVoices, ChimePitchCyclesThroughFourValues) {
    CombatVoices voices;
    // The fifth trigger is back at the first value. The pitch moves on with each trigger, even
    // though 16 frames are too few for the chime before it to end.
    const float expected[] = {1.0f, 1.028f, 0.986f, 1.045f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        std::vector<float> block = silence(16);
        voices.mix(block, 48000.0, 1u << 10);
        EXPECT_FLOAT_EQ(voices.pitch(), expected[i]) << i;
        EXPECT_EQ(voices.chimes(), static_cast<unsigned>(i + 1));
    }
}

TEST(CombatVoices, ClampsOnlyTheFramesWhereAVoiceSounded) {
    CombatVoices voices;
    std::vector<float> block(2 * 4000, 1.5f);  // beyond full scale on purpose
    voices.mix(block, 48000.0, 1u << 0);
    // 0.036 s at 48 kHz are 1728 frames. Two frames on either side of the end stay unchecked,
    // since the rounded countdown may stop slightly early or late.
    const std::size_t sounded = static_cast<std::size_t>(0.036 * 48000.0);
    for (std::size_t i = 0; i + 2 < sounded; ++i) EXPECT_LE(block[2 * i], 1.0f) << i;
    for (std::size_t i = sounded + 2; i < 4000; ++i) ASSERT_EQ(block[2 * i], 1.5f) << i;
}

double noise_at(int frame);

TEST(CombatVoices, RetriggerRestartsTheVoiceWithItsNoiseFilterCleared) {
    CombatVoices voices;
    std::vector<float> first = silence(300);
    voices.mix(first, 48000.0, 1u << 5);
    std::vector<float> restarted = silence(600);
    voices.mix(restarted, 48000.0, 1u << 5);
    // Only the 600 frames since the restart are taken off; a trigger that let the old countdown
    // run on would show 900.
    EXPECT_NEAR(voices.remaining(5), CombatVoices::kDurations[5] - 600.0f / 48000.0f, 1e-5f);
    // t = 0 again: the tone is 0 and the filter starts from 0, so only
    // 0.01 * (0.08 * n) of the 301st noise value remains.
    EXPECT_NEAR(restarted[0], 0.01 * 0.08 * noise_at(300), 1e-7);
}

TEST(CombatVoices, TheNoiseSequenceIsTheSameInEveryRun) {
    CombatVoices a, b;
    std::vector<float> x = silence(5000), y = silence(5000);
    // All twelve voices at once. Equal output from two objects used one after the other means that
    // each has its own generator with the same start; a shared one would have moved on.
    a.mix(x, 31250.0, 0xFFF);
    b.mix(y, 31250.0, 0xFFF);
    EXPECT_EQ(x, y);
}

// The formulas evaluated independently (double precision) for single voices.
double noise_at(int frame) {
    std::uint32_t rng = 5489;
    // Unsigned arithmetic wraps at 32 bits, which the sequence relies on. The generator steps
    // before each use, so frame 0 gets the first value after the seed, not the seed. The upper 24
    // bits are then scaled to the range from -1 up to, but not including, 1.
    for (int i = 0; i <= frame; ++i) rng = rng * 1664525u + 1013904223u;
    return (rng >> 8) * std::ldexp(1.0, -23) - 1.0;
}

TEST(CombatVoices, VoiceValuesFollowTheirFormulas) {
    const double rate = 48000.0;
    struct Case {
        int voice;
        // e is the share of the voice still to come, falling from 1 towards 0, t the seconds since
        // the trigger and n the frame's noise value.
        double (*value)(double e, double t, double n);
    };
    const Case cases[] = {
        {0, [](double e, double t, double n) { return e * e * (0.007 * std::sin(2 * M_PI * 740 * t) + 0.004 * n); }},
        {3,
         [](double e, double t, double n) {
             return e * e * e *
                    (0.006 * std::sin(2 * M_PI * 1900 * t) + 0.004 * std::sin(2 * M_PI * 3150 * t) + 0.003 * n);
         }},
        {8,
         [](double e, double t, double n) {
             return std::pow(e, 1.5) * (0.0032 * std::sin(2 * M_PI * 3400 * t) +
                                        0.0025 * e * std::sin(2 * M_PI * 4730 * t) +
                                        0.0018 * e * e * std::sin(2 * M_PI * 6120 * t) + 0.0018 * e * e * n);
         }},
    };
    for (const Case& c : cases) {
        CombatVoices voices;
        std::vector<float> block = silence(1200);
        voices.mix(block, rate, 1u << c.voice);
        const float d = CombatVoices::kDurations[c.voice];
        // The voice's clock is its single-precision countdown, as specified.
        float remaining = d;
        const float step = static_cast<float>(1.0 / rate);
        // Each frame is evaluated before the countdown moves, so frame 0 has e = 1 and t = 0.
        // Voice 0 then reduces to 0.004 * n. Repeating the subtraction in float gathers the same
        // rounding as the voice itself.
        for (int frame = 0; frame < 1200 && remaining > 0.0f; ++frame, remaining -= step) {
            if (frame != 0 && frame != 1 && frame != 37 && frame != 400 && frame != 1000) continue;
            const double t = d - remaining;
            const double expected = c.value(remaining / d, t, noise_at(frame));
            EXPECT_NEAR(block[2 * frame], expected, 2e-6) << "voice " << c.voice << " frame " << frame;
            EXPECT_EQ(block[2 * frame], block[2 * frame + 1]);
        }
    }
}

TEST(CombatVoices, ChimeAndThumpAreStereo) {
    for (int voice : {10, 11}) {
        CombatVoices voices;
        std::vector<float> block = silence(2000);
        voices.mix(block, 48000.0, 1u << voice);
        int differ = 0;
        // Counting starts at frame 100 because the thump begins alike on both sides, as its first
        // frame shows in the next test.
        for (int i = 100; i < 2000; ++i) differ += block[2 * i] != block[2 * i + 1];
        EXPECT_GT(differ, 1000) << voice;
    }
}

TEST(CombatVoices, ThumpAtItsFirstFramesMatchesTheFormula) {
    CombatVoices voices;
    std::vector<float> block = silence(8);
    voices.mix(block, 48000.0, 1u << 11);
    // Frame 0: t = 0, so every sine is 0 and r = 0; only the noise terms remain.
    const double n0 = noise_at(0);
    // The filtered noise after a single step from 0. Together the two terms give 0.03208 * n0, the
    // same on both channels.
    const double s0 = 0.16 * n0;
    const double expected = 0.038 * s0 + 0.026 * n0;
    EXPECT_NEAR(block[0], expected, 1e-6);
    EXPECT_NEAR(block[1], expected, 1e-6);
}

}  // namespace
}  // namespace qel
