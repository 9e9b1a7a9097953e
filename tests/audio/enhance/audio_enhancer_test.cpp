// Audio enhancer: output channels by mode and device, which options
// resample, the latency, the voice and narrator windows, the ducking depths,
// the 5.1 and 7.1 channel maps with their delays, the limiter's bound, the
// dither of 16-bit devices, the room and the errors that change nothing.
#include "runtime/audio/enhance/audio_enhancer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "runtime/audio/enhance/enhancer_limiter.h"
#include "tests/audio/signal_measure.h"

namespace qel {
namespace {

using test::amplitude_at;

AudioEnhanceOptions opts(std::uint8_t resampler, std::uint8_t dynamics, std::uint8_t spatial, std::uint8_t reverb,
                         std::uint8_t music, std::uint8_t voice, std::uint8_t ducking) {
    AudioEnhanceOptions o;
    o.resampler = AudioResampler(resampler);
    o.dynamics = AudioDynamics(dynamics);
    o.spatial = AudioSpatial(spatial);
    o.reverb = AudioReverb(reverb);
    o.music = music != 0;
    o.voice = voice != 0;
    o.ducking = ducking != 0;
    return o;
}

std::vector<float> tone(std::size_t frames, double hz, double rate, float left, float right, std::size_t start = 0) {
    std::vector<float> v(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double s = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(start + i) / rate);
        v[2 * i] = static_cast<float>(left * s);
        v[2 * i + 1] = static_cast<float>(right * s);
    }
    return v;
}

std::vector<float> add(std::vector<float> a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    return a;
}

TEST(AudioEnhancer, OutputChannelsFollowTheModeAndTheDeviceAndResamplingTheOptions) {
    struct Case {
        AudioEnhanceOptions options;
        unsigned device_channels;
        unsigned channels;
        bool resamples;
    };
    const Case cases[] = {
        {opts(0, 0, 0, 0, 0, 0, 0), 8, 2, false}, {opts(0, 0, 1, 0, 0, 0, 0), 2, 2, false},
        {opts(0, 0, 3, 0, 0, 0, 0), 6, 6, false}, {opts(0, 0, 3, 0, 0, 0, 0), 5, 2, false},
        {opts(0, 0, 3, 0, 0, 0, 0), 8, 6, false}, {opts(0, 0, 4, 0, 0, 0, 0), 8, 8, false},
        {opts(0, 0, 4, 0, 0, 0, 0), 7, 6, false}, {opts(0, 0, 4, 0, 0, 0, 0), 6, 6, false},
        {opts(0, 0, 4, 0, 0, 0, 0), 4, 2, false}, {opts(1, 0, 0, 0, 0, 0, 0), 2, 2, true},
        {opts(0, 0, 0, 0, 1, 0, 0), 2, 2, true},  {opts(0, 0, 0, 0, 0, 1, 0), 2, 2, true},
        {opts(0, 2, 2, 2, 0, 0, 1), 2, 2, false},
    };
    for (const Case& c : cases) {
        AudioEnhancer e;
        e.configure(c.options, 44100, c.device_channels, 0);
        EXPECT_EQ(e.output_channels(), c.channels) << int(c.options.spatial) << " on " << c.device_channels;
        EXPECT_EQ(e.resamples(), c.resamples);
        EXPECT_EQ(e.device_rate(), 44100u);
        EXPECT_EQ(e.options(), c.options);
    }
    AudioEnhancer zero;
    zero.configure(opts(1, 0, 0, 0, 0, 0, 0), 0, 2, 0);
    EXPECT_EQ(zero.device_rate(), 48000u) << "a device rate of 0 is 48000";
}

TEST(AudioEnhancer, FramesOutAndLatencyByPath) {
    struct Case {
        AudioEnhanceOptions options;
        const char* what;
        std::size_t frames_out;  // of 1000 at 31,250 Hz into 48,000 Hz
        std::uint64_t latency;
    };
    const Case cases[] = {
        {opts(0, 0, 1, 0, 0, 0, 0), "wide only: no resampling", 1000, 30},  // limiter L = floor(31.25)
        {opts(0, 1, 0, 0, 0, 0, 0), "dynamics only", 1000, 30},
        {opts(1, 0, 0, 0, 0, 0, 0), "high-quality resampler", 1438, 98 + 47},
        {opts(0, 0, 0, 0, 1, 0, 0), "music enhanced without a music stem", 1438, 98 + 47},
    };
    const auto mix = tone(1000, 300.0, 31250.0, 0.2f, 0.2f);
    for (const Case& c : cases) {
        AudioEnhancer e;
        e.configure(c.options, 48000, 2, 0);
        std::vector<float> out;
        e.process_stems(mix.data(), nullptr, nullptr, 1000, 31250.0, 0.0f, {}, out);
        // Outputs at 64 + k x 0.651 below 1000: 1438.
        EXPECT_EQ(out.size() / 2, c.frames_out) << c.what;
        EXPECT_EQ(e.latency_frames(), c.latency) << c.what;
        EXPECT_EQ(e.stats().frames_in, 1000u);
        EXPECT_EQ(e.stats().frames_out, c.frames_out);
    }
    // Before any block the window is 48 frames: lround(98.304) + 47.
    AudioEnhancer fresh;
    fresh.configure(opts(1, 0, 0, 0, 0, 0, 0), 48000, 2, 0);
    EXPECT_EQ(fresh.latency_frames(), 47u) << "no source rate known yet";
    std::vector<float> out;
    fresh.process_stems(mix.data(), nullptr, nullptr, 10, 31250.0, 0.0f, {}, out);
    EXPECT_EQ(fresh.latency_frames(), 145u);
}

TEST(AudioEnhancer, ErrorsChangeNothing) {
    AudioEnhancer e;
    e.configure(opts(1, 0, 0, 0, 0, 0, 0), 48000, 2, 0);
    std::vector<float> out;
    const std::vector<float> mix(200, 0.1f);
    auto message = [&](const float* m, double rate) {
        try {
            e.process_stems(m, nullptr, nullptr, 100, rate, 0.0f, {}, out);
        } catch (const std::invalid_argument& x) {
            return std::string(x.what());
        }
        return std::string("(none)");
    };
    EXPECT_EQ(message(nullptr, 31250.0), "missing audio samples");
    EXPECT_EQ(message(mix.data(), 7999.0), "audio source rate out of range");
    EXPECT_EQ(message(mix.data(), 192001.0), "audio source rate out of range");
    EXPECT_EQ(message(mix.data(), std::nan("")), "audio source rate out of range");
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(e.stats().frames_in, 0u);
    EXPECT_EQ(e.latency_frames(), 47u) << "the failed blocks set no source rate";
    e.process_stems(nullptr, nullptr, nullptr, 0, 31250.0, 0.0f, {}, out);  // no frames, no samples needed
}

// Blocks of 3125 frames (0.1 s) at 31,250 Hz with the mix, music and voice
// given; returns the 48 kHz stereo output of every block.
struct StemRun {
    AudioEnhancer enhancer;
    std::vector<std::vector<float>> blocks;
    void block(const std::vector<float>& mix, const std::vector<float>* music, const std::vector<float>* voice,
               const AudioEnhanceInputs& inputs) {
        std::vector<float> out;
        enhancer.process_stems(mix.data(), music ? music->data() : nullptr, voice ? voice->data() : nullptr,
                               mix.size() / 2, 31250.0, 0.0f, inputs, out);
        blocks.push_back(std::move(out));
    }
};

TEST(AudioEnhancer, AVoiceCueKeepsTheVoiceStemInUseForSixSecondsOfSourceFrames) {
    // Mix = voice, a quiet 1 kHz tone: while the voice stem is in use it goes
    // through the voice chain (+2.5 dB make-up below the knee); after 6 s it
    // stays in the effects and leaves at its own level.
    StemRun run;
    run.enhancer.configure(opts(0, 0, 0, 0, 0, 1, 0), 48000, 2, 0);
    for (int b = 0; b < 64; ++b) {
        const auto v = tone(3125, 1000.0, 31250.0, 0.005f, 0.005f, static_cast<std::size_t>(b) * 3125);
        run.block(v, nullptr, &v, AudioEnhanceInputs{1, 0, 0});  // one cue, then no change
    }
    auto level_db = [&](int b) {
        return 20.0 * std::log10(amplitude_at(run.blocks[static_cast<std::size_t>(b)], 2, 0, 600, 4176, 1000.0, 48000.0) /
                                 0.005);
    };
    EXPECT_NEAR(level_db(30), 2.5, 0.3) << "inside the window";
    EXPECT_NEAR(level_db(59), 2.5, 0.3) << "the last block of the 6 s";
    EXPECT_NEAR(level_db(62), 0.0, 0.05) << "after the window";
}

TEST(AudioEnhancer, DuckingDepthsForCharacterVoicesAndTheNarrator) {
    // Music a 500 Hz tone, voice a 3 kHz tone, mix their sum: the music's
    // 500 Hz level with ducking against the same run without.
    struct Case {
        bool narrator;
        bool ducking;
        double depth_db;
    };
    const Case cases[] = {{false, true, -4.5 * 0.33}, {true, true, -4.5}, {false, false, 0.0}};
    for (const Case& c : cases) {
        StemRun run;
        run.enhancer.configure(opts(0, 0, 0, 0, 1, 1, c.ducking ? 1 : 0), 48000, 2, 0);
        for (int b = 0; b < 10; ++b) {
            const std::size_t at = static_cast<std::size_t>(b) * 3125;
            const auto music = tone(3125, 500.0, 31250.0, 0.1f, 0.1f, at);
            const auto voice = tone(3125, 3000.0, 31250.0, 0.05f, 0.05f, at);
            run.block(add(music, voice), &music, &voice, AudioEnhanceInputs{1, c.narrator ? 1u : 0u, 0});
        }
        const double level = amplitude_at(run.blocks[8], 2, 0, 0, 4704, 500.0, 48000.0);
        EXPECT_NEAR(20.0 * std::log10(level / 0.1), c.depth_db, 0.05)
            << (c.narrator ? "narrator" : "characters") << (c.ducking ? "" : ", ducking off");
    }
}

TEST(AudioEnhancer, ThreeStemsRunTogetherAsTheMixWhenTheChainsAreQuiet) {
    // The effects residual and both stems resample in one pass: with the
    // music a low tone (the chains leave it alone) and no voice in use, the
    // output is the resampled mix.
    StemRun stems, plain;
    stems.enhancer.configure(opts(0, 0, 0, 0, 1, 1, 0), 48000, 2, 0);
    plain.enhancer.configure(opts(1, 0, 0, 0, 0, 0, 0), 48000, 2, 0);
    for (int b = 0; b < 4; ++b) {
        const std::size_t at = static_cast<std::size_t>(b) * 3125;
        const auto music = tone(3125, 1000.0, 31250.0, 0.2f, 0.2f, at);
        const auto effects = tone(3125, 2500.0, 31250.0, 0.1f, -0.1f, at);
        const auto mix = add(music, effects);
        stems.block(mix, &music, nullptr, {});
        plain.block(mix, nullptr, nullptr, {});
    }
    for (int b = 1; b < 4; ++b) {
        const auto& s = stems.blocks[static_cast<std::size_t>(b)];
        const auto& p = plain.blocks[static_cast<std::size_t>(b)];
        ASSERT_EQ(s.size(), p.size());
        for (std::size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(s[i], p[i], 2e-3f) << b << " " << i;
    }
}

// 48 kHz blocks (no resampling), the mode and device channels given.
std::vector<float> surround_run(std::uint8_t spatial, unsigned device_channels, float left, float right,
                                std::size_t frames, unsigned& channels) {
    AudioEnhancer e;
    e.configure(opts(0, 0, spatial, 0, 0, 0, 0), 48000, device_channels, 0);
    channels = e.output_channels();
    std::vector<float> mix(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        mix[2 * i] = left;
        mix[2 * i + 1] = right;
    }
    std::vector<float> out;
    e.process_stems(mix.data(), nullptr, nullptr, frames, 48000.0, 0.0f, {}, out);
    return out;
}

TEST(AudioEnhancer, SurroundChannelMapsAndDelays) {
    // A level step from frame 0 at 48 kHz; every output leaves 47 frames
    // late (the limiter's look-ahead), the side feeds a further 10 ms (5.1)
    // or 6 ms (7.1 sides) and the 7.1 backs 16 ms, the back pair crossed.
    struct Case {
        const char* what;
        std::uint8_t spatial;
        unsigned device_channels;
        float left, right;
        unsigned channels;
        std::vector<float> settled;        // per channel, after 40 ms
        std::vector<std::size_t> onsets;   // first frame above 1e-4 per channel (frames: none)
    };
    constexpr std::size_t kNone = 4800;
    const Case cases[] = {
        {"5.1 side", 3, 6, 0.1f, -0.1f, 6, {0.1f, -0.1f, 0, 0, 0.05f, -0.05f}, {47, 47, kNone, kNone, 47 + 480, 47 + 480}},
        {"7.1 side", 4, 8, 0.1f, -0.1f, 8, {0.1f, -0.1f, 0, 0, -0.04f, 0.04f, 0.045f, -0.045f},
         {47, 47, kNone, kNone, 47 + 768, 47 + 768, 47 + 288, 47 + 288}},
        {"7.1 on 6 channels", 4, 6, 0.1f, -0.1f, 6, {0.1f, -0.1f, 0, 0, 0.05f, -0.05f},
         {47, 47, kNone, kNone, 47 + 480, 47 + 480}},
        {"5.1 mono", 3, 6, 0.1f, 0.1f, 6, {0.015f, 0.015f, 0.1398212f, 0.035f, 0, 0}, {47, 47, 47, 47, kNone, kNone}},
        {"5.1 on stereo", 3, 2, 0.1f, -0.1f, 2, {0.1f, -0.1f}, {47, 47}},
    };
    for (const Case& c : cases) {
        unsigned channels = 0;
        const auto out = surround_run(c.spatial, c.device_channels, c.left, c.right, kNone, channels);
        ASSERT_EQ(channels, c.channels) << c.what;
        ASSERT_EQ(out.size(), kNone * channels);
        for (unsigned ch = 0; ch < channels; ++ch) {
            EXPECT_NEAR(out[(kNone - 1) * channels + ch], c.settled[ch], 1.5e-3f) << c.what << " channel " << ch;
            const std::size_t first = test::onset(out, channels, ch, 1e-4f);
            // The low-passed feeds rise over a few frames.
            EXPECT_GE(first, c.onsets[ch]) << c.what << " channel " << ch;
            EXPECT_LE(first, c.onsets[ch] + (c.onsets[ch] == kNone ? 0 : 8)) << c.what << " channel " << ch;
        }
    }
}

TEST(AudioEnhancer, NoSampleLeavesTheLimiterAboveMinusOneDbfs) {
    struct Case {
        std::uint8_t spatial, dynamics, reverb;
        unsigned device_channels;
        float gain_db;
        float level;
    };
    const Case cases[] = {{0, 0, 0, 2, 24.0f, 1.0f}, {4, 0, 1, 8, 12.0f, 1.0f}, {2, 2, 2, 2, 6.0f, 0.9f},
                          {1, 1, 0, 2, 0.0f, 3.0f}, {3, 0, 0, 6, 18.0f, 0.2f}};
    for (const Case& c : cases) {
        AudioEnhancer e;
        e.configure(opts(1, c.dynamics, c.spatial, c.reverb, 0, 0, 0), 48000, c.device_channels, 0);
        std::vector<float> out;
        for (int b = 0; b < 20; ++b) {
            // Bursts and steps: a tone whose level jumps every block.
            auto mix = tone(3125, 220.0 + 37.0 * b, 31250.0, c.level * ((b % 3) + 1) / 3.0f, -c.level,
                            static_cast<std::size_t>(b) * 3125);
            for (std::size_t i = 0; i < mix.size(); i += 97) mix[i] = (b % 2) ? c.level * 1.5f : -c.level;
            e.process_stems(mix.data(), nullptr, nullptr, 3125, 31250.0, c.gain_db, {}, out);
        }
        float peak = 0;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, stemdsp::EnhancerLimiter::kThreshold * (1.0f + 1e-6f)) << "spatial " << int(c.spatial);
        EXPECT_GT(e.stats().limited_frames, 0u);
        EXPECT_NEAR(e.stats().peak, peak, 1e-7f);
    }
}

TEST(AudioEnhancer, SixteenBitDevicesGetTriangularDitherOfOneLsb) {
    const std::vector<float> silence(2 * 4000, 0.0f);
    for (unsigned s16 : {0u, 16u}) {
        AudioEnhancer e;
        e.configure(opts(0, 0, 1, 0, 0, 0, 0), 48000, 2, s16);
        std::vector<float> out;
        e.process_stems(silence.data(), nullptr, nullptr, 4000, 48000.0, 0.0f, {}, out);
        double sum = 0, peak = 0, power = 0;
        for (float v : out) {
            sum += v;
            power += double(v) * v;
            peak = std::max(peak, double(std::fabs(v)));
        }
        if (s16 == 0) {
            EXPECT_EQ(peak, 0.0) << "float devices get no noise";
            continue;
        }
        EXPECT_LE(peak, 1.0 / 32768.0);
        EXPECT_GT(peak, 0.5 / 32768.0);
        EXPECT_NEAR(sum / out.size(), 0.0, 0.05 / 32768.0);
        // Triangular noise of (u1 - u2) x 2^-15 has a variance of 1/6 LSB squared.
        EXPECT_NEAR(power / out.size() * 32768.0 * 32768.0, 1.0 / 6.0, 0.02);
    }
}

TEST(AudioEnhancer, RoomsFollowTheRealmAndDecayByTheirTime) {
    // An impulse through the room alone: the wet tail 0.3..0.6 s later holds
    // more energy in the cavern than in the open air; "subtle" ignores the room.
    auto tail = [](std::uint8_t reverb, AudioRoom room) {
        AudioEnhancer e;
        e.configure(opts(0, 0, 0, reverb, 0, 0, 0), 48000, 2, 0);
        std::vector<float> mix(2 * 48000, 0.0f), out;
        for (std::size_t i = 2 * 9600; i < 2 * 9610; ++i) mix[i] = 0.5f;  // after the wet level has eased in
        e.process_stems(mix.data(), nullptr, nullptr, 48000, 48000.0, 0.0f, AudioEnhanceInputs{0, 0, room}, out);
        double energy = 0;
        for (std::size_t i = 2 * (9600 + 14400); i < 2 * (9600 + 28800); ++i) energy += double(out[i]) * out[i];
        return energy;
    };
    const double open_air = tail(2, 1), cavern = tail(2, 3), subtle_cavern = tail(1, 3), subtle = tail(1, 0);
    EXPECT_GT(cavern, 20.0 * open_air);
    EXPECT_EQ(subtle_cavern, subtle);
    EXPECT_GT(subtle, 0.0);
    EXPECT_EQ(tail(0, 3), 0.0) << "reverb off";
}

TEST(AudioEnhancer, HeadphonesCrossEachChannelToTheFarEarLate) {
    AudioEnhancer e;
    e.configure(opts(0, 0, 2, 0, 0, 0, 0), 48000, 2, 0);
    std::vector<float> mix(2 * 400, 0.0f), out;
    mix[2 * 100] = 0.5f;  // a click on the left
    e.process_stems(mix.data(), nullptr, nullptr, 400, 48000.0, 0.0f, {}, out);
    const std::size_t left = test::onset(out, 2, 0, 1e-3f), right = test::onset(out, 2, 1, 1e-3f);
    EXPECT_EQ(left, 100u + 47u);
    // 261.1 us = 12.53 frames at 48 kHz.
    EXPECT_GE(right, left + 12);
    EXPECT_LE(right, left + 14);
    EXPECT_GT(test::channel_peak(out, 2, 0), test::channel_peak(out, 2, 1));
}

}  // namespace
}  // namespace qel
