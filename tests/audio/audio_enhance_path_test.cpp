// Enhanced board audio through the whole path: the board's 16-bit blocks
// become enhancement records (their words checked case by case), travel the
// ring to the feeder, run through the enhancer and reach a stand-in device
// whose callback the test pulls: the resampler's DC gain and latency, the
// ducking depths, the 5.1 and 7.1 channel maps, the limiter's bound and the
// dither of a 16-bit device.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <sstream>
#include <thread>

#include "runtime/audio/enhance/enhancer_limiter.h"
#include "runtime/audio/output/qsn_audio_output.h"
#include "runtime/sound/qsn_stem_filter.h"
#include "tests/audio/fake_audio_device.h"
#include "tests/audio/signal_measure.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// SDL sample format codes: the low byte is the width in bits, 0x100 marks float and 0x1000
// big-endian order. The two 16-bit codes differ only in byte order, so a check for 16-bit output
// has to accept both.
constexpr std::uint16_t kF32 = 0x8120, kS16Big = 0x9010, kS16Little = 0x8010;

// The numbers are cast straight to the enums, so they follow the enumerators' values: resampler 1
// is high quality, spatial 3 is 5.1 and 4 is 7.1. Dynamics and reverb keep their defaults.
AudioEnhanceOptions opts(std::uint8_t resampler, std::uint8_t spatial, std::uint8_t music, std::uint8_t voice,
                         std::uint8_t ducking) {
    AudioEnhanceOptions o;
    o.resampler = AudioResampler(resampler);
    o.spatial = AudioSpatial(spatial);
    o.music = music != 0;
    o.voice = voice != 0;
    o.ducking = ducking != 0;
    return o;
}

// Board frames (sample 0 is the host's right channel, sample 1 its left).
std::vector<std::int16_t> board(std::size_t frames, const std::function<double(std::size_t)>& left,
                                const std::function<double(std::size_t)>& right, std::size_t start = 0) {
    // `start` is the board frame at which the block begins. Passing 625, 1250 and so on lets a
    // sine run through consecutive blocks without a phase jump at the joins.
    std::vector<std::int16_t> pcm(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // The upper clamp keeps full scale inside 16 bits: 32768 x 0.99997 rounds to 32767, while
        // 1.0 would give 32768, which does not fit. -1.0 maps to -32768, which does, and 0.25
        // becomes 8192.
        pcm[2 * i] = static_cast<std::int16_t>(std::lround(32768.0 * std::clamp(right(start + i), -1.0, 0.99997)));
        pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround(32768.0 * std::clamp(left(start + i), -1.0, 0.99997)));
    }
    return pcm;
}

std::function<double(std::size_t)> level(double v) {
    return [v](std::size_t) { return v; };
}
// The index counts board frames at 31,250 Hz, not device frames, so `hz` is the true pitch once
// the path has brought the signal to the device rate.
std::function<double(std::size_t)> sine(double hz, double amp) {
    return [hz, amp](std::size_t i) { return amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 31250.0); };
}

class EnhancedPath : public ::testing::Test {
protected:
    // The options hold pointers to the fixture's fake devices and streams, so a path built from
    // them must be gone before the fixture is. The tests keep their paths as locals for that
    // reason.
    AudioOutputOptions options() {
        AudioOutputOptions o;
        o.api = &devices;
        o.legacy_cushion = true;  // a 60 ms cushion, no trim: the block follows at a known frame
        o.trace_path = std::string();
        o.out = &out;
        o.err = &err;
        o.engine = {};
        return o;
    }
    // The room is a host-wide value that outlives a test. An assertion that ends a test early
    // would skip its own reset, so each test here starts by clearing it.
    void SetUp() override { set_host_audio_room(0); }
    test::FakeAudioDevices devices{};
    std::ostringstream out, err;
};

TEST_F(EnhancedPath, RecordWordsByCase) {
    // What the run thread queues for one board block of 16 frames.
    struct Case {
        const char* what;
        AudioEnhanceOptions options;
        std::optional<AudioDeviceSpec> device;  // the system's default device
        // A pointer alone does not put a stem in the record: its option must be on too. "voice
        // stem only" passes both pointers with music off and gets no music stem.
        bool music, voice;                      // stem pointers the board gives
        std::uint64_t frames;
        // Bit 0 is the music stem, bit 1 the voice stem and bit 2 the stem mode. The mode is set
        // when a stem option is on even if its pointer is missing, so music on without a music
        // pointer gives 4.
        std::uint32_t stems;
        std::uint32_t rate, channels, s16;
    };
    // The rate is the default device's, or 48,000 when no device is known or it reports 0 Hz.
    // Channels come from the spatial choice as well as the device: a mono device still gets a
    // stereo record.
    const Case cases[] = {
        {"no device known", opts(1, 0, 0, 0, 0), std::nullopt, false, false, 16, 0, 48000, 2, 0},
        {"44.1 kHz mono device", opts(1, 0, 0, 0, 0), AudioDeviceSpec{44100, 1, 512, kF32}, false, false, 16, 0,
         44100, 2, 0},
        {"device at 0 Hz", opts(1, 0, 0, 0, 0), AudioDeviceSpec{0, 2, 512, kF32}, false, false, 16, 0, 48000, 2, 0},
        {"16-bit big-endian 5.1 device", opts(1, 3, 0, 0, 0), AudioDeviceSpec{48000, 6, 512, kS16Big}, false, false,
         16, 0, 48000, 6, 16},
        {"16-bit little-endian device", opts(1, 0, 0, 0, 0), AudioDeviceSpec{96000, 2, 512, kS16Little}, false,
         false, 16, 0, 96000, 2, 16},
        {"music on, only a voice pointer, voice original", opts(0, 0, 1, 0, 0), std::nullopt, false, true, 16, 4,
         48000, 2, 0},
        {"both stems", opts(0, 0, 1, 1, 0), std::nullopt, true, true, 16, 7, 48000, 2, 0},
        {"music stem only", opts(0, 0, 1, 1, 0), std::nullopt, true, false, 16, 5, 48000, 2, 0},
        {"voice stem only", opts(0, 0, 0, 1, 0), std::nullopt, true, true, 16, 6, 48000, 2, 0},
        {"zero frames without stems", opts(1, 0, 0, 0, 0), std::nullopt, true, true, 0, 0, 48000, 2, 0},
        {"zero frames with a stem pointer", opts(0, 0, 1, 0, 0), std::nullopt, true, false, 0, 4, 48000, 2, 0},
    };
    const auto mix = board(16, level(0.25), level(-0.5));
    const auto music = board(16, level(0.125), level(0.125));
    const auto voice = board(16, level(-0.0625), level(-0.0625));
    // The counters belong to the process and may already hold counts from other tests, so they are
    // raised rather than set, and the words are later compared with their current values.
    qsn_stem_stats.voice_plays += 3;
    qsn_stem_stats.narrator_plays += 1;
    set_host_audio_room(3);
    for (const Case& c : cases) {
        devices.default_spec = c.device;
        AudioOutputPath path(options());
        HostPcmOutput host(2.5f);
        std::vector<std::uint32_t> words;
        // The rate is passed as a fraction: 62501 / 2 is 31,250.5 Hz, which word 13 holds rounded
        // up to 31251.
        const AudioEnhanceRecord r =
            encode_enhanced_block(path, host, mix.data(), c.frames, 62501, 2, c.music ? music.data() : nullptr,
                                  c.voice ? voice.data() : nullptr, c.options, words);
        // The number of stereo signals in the record: the mix plus one for each stem present. With
        // stems = 7 that is 3, so 16 frames need 20 + 2 x 16 x 3 = 116 words; with stems = 4 only
        // the mix follows the header.
        const std::uint64_t s = 1 + (c.stems & 1) + ((c.stems >> 1) & 1);
        ASSERT_EQ(words.size(), 20 + 2 * c.frames * s) << c.what;
        EXPECT_EQ(words[0], c.frames) << c.what;
        EXPECT_EQ(words[1], c.stems) << c.what;
        EXPECT_EQ(words[2], 0u);
        EXPECT_EQ(words[8], c.rate) << c.what;
        EXPECT_EQ(words[9], c.channels) << c.what;
        EXPECT_EQ(words[10], c.s16) << c.what;
        float gain;
        std::memcpy(&gain, &words[11], 4);
        EXPECT_EQ(gain, 2.5f);
        EXPECT_EQ(words[12], 3u) << "the room";
        EXPECT_EQ(words[13], 31251u) << "the host rate of 31,250.5 Hz";
        // 64-bit counts are split over two words, low half first.
        EXPECT_EQ(words[16] | (std::uint64_t{words[17]} << 32), qsn_stem_stats.voice_plays.load());
        EXPECT_EQ(words[18] | (std::uint64_t{words[19]} << 32), qsn_stem_stats.narrator_plays.load());
        EXPECT_EQ(r.options, c.options);
        // A record of zero frames ends after its 20 header words, so there is no sample to read at
        // word 20.
        if (c.frames == 0) continue;
        float f;
        std::memcpy(&f, &words[20], 4);
        // Exact comparison works because the levels are powers of two: 0.25 is 8192 / 32768 with
        // no rounding. The value also proves the swap, since the board's first sample is the right
        // channel at -0.5.
        EXPECT_EQ(f, 0.25f) << "mix left first";
        if (c.stems & 2) {
            // Skips the header and the signals before the voice: word 84 when music is present (s
            // = 3), word 52 when the voice directly follows the mix (s = 2).
            std::memcpy(&f, &words[20 + 2 * 16 * (s - 1)], 4);
            EXPECT_EQ(f, -0.0625f) << "the voice last";
        }
    }
    set_host_audio_room(0);
}

TEST_F(EnhancedPath, DuckingAloneTakesThePlainPathAndEnhancementsTheEnhancedOne) {
    struct Case {
        AudioEnhanceOptions options;
        std::uint32_t fed_rate;
    };
    // The fed rate follows the resampler choice: 48,000 with high quality, otherwise the board's
    // own 31,250, even when the spatial choice alone turns enhancement on.
    const Case cases[] = {{opts(0, 0, 0, 0, 1), 31250}, {opts(1, 0, 0, 0, 1), 48000}, {opts(0, 1, 0, 0, 0), 31250}};
    for (const Case& c : cases) {
        AudioOutputPath path(options());
        path.set_game_fade(1.0f);
        HostPcmOutput host;
        const auto pcm = board(625, level(0.1), level(0.1));
        ASSERT_TRUE(submit_qsn_audio(path, host, pcm.data(), 625, 31250, 1, nullptr, nullptr, c.options));
        EXPECT_TRUE(test::eventually([&] { return path.audio_diagnostics().blocks >= 1; }));
        EXPECT_EQ(path.audio_diagnostics().game_rate, c.fed_rate);
    }
}

// Plays board blocks of 625 frames (20 ms at 31,250 Hz) through the path
// and returns every frame the device took after the 60 ms cushion. The
// device is pulled only at the end, so the blocks must stay below the 0.75 s
// of queue at which the path clears the device queue.
struct Played {
    // Interleaved samples, so the frame count is the size divided by `channels`.
    std::vector<float> frames;
    unsigned channels = 0;
};

class WholePath : public EnhancedPath {
protected:
    Played play(const AudioEnhanceOptions& o, int blocks, const std::function<double(std::size_t)>& left,
                const std::function<double(std::size_t)>& right, const std::function<double(std::size_t)>* music,
                const std::function<double(std::size_t)>* voice, float gain_db = 0.0f) {
        // 30 blocks of 20 ms are 0.6 s, which stays under the 0.75 s limit.
        EXPECT_LE(blocks, 30);
        Played p;
        // A new path for each call, so no filter, limiter or ducking state carries over from one
        // case to the next.
        AudioOutputPath path(options());
        path.set_game_fade(1.0f);
        HostPcmOutput host(gain_db);
        std::uint64_t expected = 0;
        for (int b = 0; b < blocks; ++b) {
            const std::size_t at = static_cast<std::size_t>(b) * 625;
            std::vector<std::int16_t> m, v;
            const auto mix = board(625, left, right, at);
            if (music) m = board(625, *music, *music, at);
            if (voice) v = board(625, *voice, *voice, at);
            EXPECT_TRUE(submit_qsn_audio(path, host, mix.data(), 625, 31250, 1, music ? m.data() : nullptr,
                                         voice ? v.data() : nullptr, o));
        }
        // Outputs at 64 + k x 0.651 below the frames given.
        expected = static_cast<std::uint64_t>(std::floor((blocks * 625.0 - 64.0 - 1e-9) / (31250.0 / 48000.0))) + 1;
        // For 10 blocks, (6250 - 64) / 0.65104 is 9501.7, so outputs 0 to 9501 can be computed:
        // 9502 frames. Waiting for at least that many and then comparing exactly also catches a
        // surplus.
        EXPECT_TRUE(test::eventually([&] { return path.audio_diagnostics().frames >= expected; }));
        EXPECT_EQ(path.audio_diagnostics().frames, expected);
        p.channels = path.published_device_channels();
        const std::vector<float> all = devices.pull(static_cast<int>(2880 + expected));
        // Drops the cushion of 60 ms x 48 kHz = 2880 frames. The offset is in samples, hence the
        // factor of the channel count.
        p.frames.assign(all.begin() + 2880 * p.channels, all.end());
        return p;
    }
};

TEST_F(WholePath, TheResamplerHasUnitDcGainAndTheLimiterLookAheadAsItsLatency) {
    const Played p = play(opts(1, 0, 0, 0, 0), 10, level(0.25), level(-0.125), nullptr, nullptr);
    ASSERT_EQ(p.channels, 2u);
    // The step at the first board frame is half way at output frame 0 of
    // the resampler, which leaves 47 frames later (1 ms window at 48 kHz).
    EXPECT_EQ(test::onset(p.frames, 2, 0, 0.125f), 47u);
    // The resampler's 128 taps reach 64 board frames to either side, or about 98 output frames.
    // From 100 frames after the onset the window lies wholly on the constant level, so the tight
    // tolerance holds.
    for (std::size_t i = 47 + 100; i < p.frames.size() / 2; ++i) {
        ASSERT_NEAR(p.frames[2 * i], 0.25f, 2e-5f) << i;
        ASSERT_NEAR(p.frames[2 * i + 1], -0.125f, 2e-5f) << i;
    }
}

TEST_F(WholePath, DuckingDepthsReachTheDevice) {
    struct Case {
        const char* what;
        bool narrator;
        // The gain change expected on the music: -4.5 dB under the narrator, and 0.33 of that,
        // -1.485 dB, under a character voice. The 0.1 amplitude then falls to about 0.060 and
        // 0.084.
        double depth_db;
    };
    const Case cases[] = {{"character voice", false, -4.5 * 0.33}, {"narrator", true, -4.5}};
    // The stems lie at separate frequencies, so measuring the output at 500 Hz gives the music's
    // level without the voice. The mix is their exact sum.
    const auto music = sine(500.0, 0.1), voice = sine(3000.0, 0.05);
    const auto mix = [&](std::size_t i) { return music(i) + voice(i); };
    for (const Case& c : cases) {
        // A fresh enhancer has seen no cue yet: one voice cue, and one narrator cue or none.
        qsn_stem_stats.voice_plays = 1;
        // Must be set before the blocks are submitted, because each record carries the counts of
        // its submission. It is assigned, not raised, so the narrator's count from one case cannot
        // leak into another.
        qsn_stem_stats.narrator_plays = c.narrator ? 1 : 0;
        const Played p = play(opts(0, 0, 1, 1, 1), 30, mix, mix, &music, &voice);
        // 0.4..0.5 s: 50 cycles of 500 Hz and 300 of 3 kHz at 48 kHz.
        const double a = test::amplitude_at(p.frames, 2, 0, 19200, 4800, 500.0, 48000.0);
        EXPECT_NEAR(20.0 * std::log10(a / 0.1), c.depth_db, 0.05) << c.what;
    }
}

TEST_F(WholePath, SurroundChannelMaps) {
    struct Case {
        const char* what;
        std::uint8_t spatial;
        int device_channels;
        double left, right;
        // One value per output channel; the length is also the channel count the device must have
        // opened with.
        std::vector<float> settled;
    };
    // In the mono case the front three keep the input pair's power: 2 x 0.015² + 0.1398212² = 0.02
    // = 2 x 0.1². Opposite left and right leave the centre and the low-frequency channel silent. A
    // device with too few channels gets the smaller layout, so 7.1 on six channels gives the 5.1
    // numbers.
    const Case cases[] = {
        {"5.1, side signal", 3, 6, 0.1, -0.1, {0.1f, -0.1f, 0, 0, 0.05f, -0.05f}},
        {"5.1, mono", 3, 6, 0.1, 0.1, {0.015f, 0.015f, 0.1398212f, 0.035f, 0, 0}},
        {"7.1, side signal", 4, 8, 0.1, -0.1, {0.1f, -0.1f, 0, 0, -0.04f, 0.04f, 0.045f, -0.045f}},
        {"7.1 on a 6-channel device", 4, 6, 0.1, -0.1, {0.1f, -0.1f, 0, 0, 0.05f, -0.05f}},
        {"5.1 on a stereo device", 3, 2, 0.1, -0.1, {0.1f, -0.1f}},
    };
    for (const Case& c : cases) {
        devices.default_spec = AudioDeviceSpec{48000, c.device_channels, 512, kF32};
        const Played p = play(opts(1, c.spatial, 0, 0, 0), 10, level(c.left), level(c.right), nullptr, nullptr);
        // Fatal, because the loop below indexes `settled` by the device's channels.
        ASSERT_EQ(p.channels, c.settled.size()) << c.what;
        // The last frame, some 0.2 s after the step, is read so that the filters' transients have
        // died away.
        const std::size_t last = p.frames.size() / p.channels - 1;
        for (std::size_t ch = 0; ch < p.channels; ++ch)
            EXPECT_NEAR(p.frames[last * p.channels + ch], c.settled[ch], 2e-3f) << c.what << ", channel " << ch;
    }
}

TEST_F(WholePath, TheLimiterHoldsEveryBoostedSampleAtMinusOneDbfs) {
    // A lopsided square wave of 40 board frames per half, with abrupt jumps for the limiter to
    // catch. At 24 dB, a gain of about 15.8, its 0.9 would reach about 14.
    const auto loud = [](std::size_t i) { return (i / 40) % 2 ? 0.9 : -0.7; };
    for (float gain : {6.0f, 24.0f}) {
        const Played p = play(opts(1, 1, 0, 0, 0), 10, loud, sine(900.0, 0.8), nullptr, nullptr, gain);
        float peak = 0;
        for (float v : p.frames) peak = std::max(peak, std::fabs(v));
        // The slack is for float rounding alone. The lower bound that follows makes sure the
        // limiter does not pass by turning the signal down too far.
        EXPECT_LE(peak, stemdsp::EnhancerLimiter::kThreshold * (1.0f + 1e-6f)) << gain << " dB";
        EXPECT_GT(peak, 0.85f) << gain << " dB";
    }
}

TEST_F(WholePath, ASixteenBitDeviceGetsOneLsbOfDither) {
    for (std::uint16_t format : {kF32, kS16Big}) {
        devices.default_spec = AudioDeviceSpec{48000, 2, 512, format};
        devices.device_format = format;
        // The input is silence, so whatever reaches the device is dither. A float device must get
        // exact zeros.
        const Played p = play(opts(1, 0, 0, 0, 0), 5, level(0.0), level(0.0), nullptr, nullptr);
        const float peak = test::channel_peak(p.frames, 1, 0);
        if (format == kF32) {
            EXPECT_EQ(peak, 0.0f);
        } else {
            // The bounds are in 16-bit steps of 1 / 32768: the dither must exceed half a step
            // somewhere and never pass one whole step.
            EXPECT_GT(peak, 0.5f / 32768.0f);
            EXPECT_LE(peak, 1.0f / 32768.0f);
        }
    }
}

TEST_F(EnhancedPath, EnhancedBlocksOfTwoToThe29FramesAreRefused) {
    AudioOutputPath path(options());
    AudioEnhanceOptions o;
    o.resampler = AudioResampler::high_quality;
    // 2^29 stereo float frames would take 2^32 bytes for the mix alone. The refusal is a
    // runtime_error, a type unrelated to the invalid_argument for a zero rate, so the two checks
    // cannot be mistaken for each other.
    EXPECT_THROW(enhance_record_for(path, o, std::uint64_t{1} << 29, 48000, 1, 0.0f), std::runtime_error);
    EXPECT_THROW(enhance_record_for(path, o, 16, 0, 1, 0.0f), std::invalid_argument) << "the rate is checked first";
    const AudioEnhanceRecord r = enhance_record_for(path, o, 16, 62501, 2, 1.5f);
    EXPECT_EQ(r.device_rate, 48000u) << "no device open yet";
    EXPECT_EQ(r.device_channels, 2u);
    EXPECT_EQ(r.host_rate, 31251u);
    // The source rate keeps the half hertz that the whole-number host rate rounds away.
    EXPECT_DOUBLE_EQ(r.source_rate, 31250.5);
    EXPECT_EQ(r.gain_db, 1.5f);
}

}  // namespace
}  // namespace qel
