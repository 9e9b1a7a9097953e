// The audio settings reach the sound a running output plays: the same tone
// goes through one output path to a stand-in device before and after a
// change is applied the way the running program applies the menu's settings
// (the mixing settings after each host poll, the master volume on Apply),
// and the device's samples after the change differ as the setting says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <vector>

#include "runtime/app/routes/platform_sink.h"
#include "runtime/audio/audio_enhance.h"
#include "runtime/audio/host_pcm_output.h"
#include "runtime/audio/output/qsn_audio_output.h"
#include "runtime/host/settings/applied_settings.h"
#include "runtime/settings/pc_settings.h"
#include "tests/audio/fake_audio_device.h"
#include "tests/audio/signal_measure.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

constexpr int kBlocks = 12;           // per phase, 20 ms each at 31,250 Hz
constexpr std::size_t kFrames = 625;  // board frames per block

// A 500 Hz tone on the board's left channel only (sample 1 of a frame).
std::vector<std::int16_t> tone_block(std::size_t start, double amplitude) {
    std::vector<std::int16_t> pcm(2 * kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        const double t = double(start + i) / 31250.0;
        pcm[2 * i + 1] = std::int16_t(std::lround(32767.0 * amplitude * std::sin(2 * std::numbers::pi * 500.0 * t)));
    }
    return pcm;
}

struct Levels {
    double left = 0, right = 0;  // 500 Hz amplitude in each device channel
};

class AudioSettingsOutput : public ::testing::Test {
protected:
    void TearDown() override {
        float last = -1;
        apply_audio_boost(PcSettings{}, last, false);
    }
    // Plays the tone with `before`, then with `after` applied, and returns
    // the levels of 100 ms near the end of each phase.
    std::pair<Levels, Levels> play(const PcSettings& before, const PcSettings& after, double amplitude) {
        AudioOutputOptions o;
        o.api = &devices;
        o.legacy_cushion = true;
        o.trace_path = std::string();
        o.out = &out;
        o.err = &err;
        o.engine = {};
        AudioOutputPath path(o);
        path.set_game_fade(1.0f);
        HostPcmOutput& host = host_pcm_output();
        float last_boost = -1;
        std::uint64_t fed = 0;
        std::size_t board_at = 0;
        const auto phase = [&](const PcSettings& s) {
            // As the running program: the mixing settings after a host poll,
            // the master volume when the settings are applied.
            apply_audio_boost(s, last_boost, false);
            path.set_volume(s.volume);
            for (int b = 0; b < kBlocks; ++b, board_at += kFrames) {
                const auto pcm = tone_block(board_at, amplitude);
                EXPECT_TRUE(submit_qsn_audio(path, host, pcm.data(), kFrames, 31250, 1, nullptr, nullptr,
                                             AudioEnhanceSettings::from_settings(s)));
            }
            // The feeder converts on its own thread; the next phase starts
            // once this one has reached the device queue.
            const std::uint64_t want = fed + std::uint64_t(kBlocks * kFrames * 48000 / 31250) - 200;
            EXPECT_TRUE(test::eventually([&] { return path.audio_diagnostics().frames >= want; }));
            fed = path.audio_diagnostics().frames;
            return fed;
        };
        // The device takes each phase before the next is applied: the
        // master volume acts where the device pulls.
        unsigned ch = 2;
        const auto levels = [&](const std::vector<float>& x) {
            const std::size_t from = x.size() / ch - 4800 - 400;
            return Levels{test::amplitude_at(x, ch, 0, from, 4800, 500.0, 48000.0),
                          test::amplitude_at(x, ch, 1, from, 4800, 500.0, 48000.0)};
        };
        const std::uint64_t end1 = phase(before);
        ch = std::max(1u, path.published_device_channels());
        const std::vector<float> first = devices.pull(int(2880 + end1));
        const std::uint64_t end2 = phase(after);
        const std::vector<float> second = devices.pull(int(end2 - end1));
        return {levels(first), levels(second)};
    }
    test::FakeAudioDevices devices{};
    std::ostringstream out, err;
};

double db(double a, double b) { return 20.0 * std::log10(std::max(a, 1e-9) / std::max(b, 1e-9)); }

TEST_F(AudioSettingsOutput, AChangeIsHeardInTheSamplesThatFollowIt) {
    struct Case {
        const char* what;
        std::function<void(PcSettings&)> change;
        double amplitude;
        // Checks the levels before and after.
        std::function<void(const Levels&, const Levels&)> check;
    };
    const Case cases[] = {
        {"master volume at half is 6 dB down", [](PcSettings& s) { s.volume = 0.5f; }, 0.3,
         [](const Levels& a, const Levels& b) { EXPECT_NEAR(db(b.left, a.left), -6.02, 0.3); }},
        {"loudness boost of 12 dB raises a quiet tone", [](PcSettings& s) { s.audio_boost_db = 12.0f; }, 0.05,
         [](const Levels& a, const Levels& b) { EXPECT_NEAR(db(b.left, a.left), 12.0, 0.5); }},
        {"night dynamics raise a quiet tone", [](PcSettings& s) { s.audio_dynamics = "night"; }, 0.05,
         [](const Levels& a, const Levels& b) { EXPECT_GT(db(b.left, a.left), 3.0); }},
        // The tone is on the left alone: what reaches the right channel
        // after the change is the setting's doing.
        {"wide stereo moves sound into the other channel", [](PcSettings& s) { s.audio_spatial = "wide"; }, 0.3,
         [](const Levels& a, const Levels& b) {
             EXPECT_LT(a.right, 1e-4);
             EXPECT_GT(b.right, 0.05);
         }},
        {"headphones move sound into the other channel", [](PcSettings& s) { s.audio_spatial = "headphones"; }, 0.3,
         [](const Levels& a, const Levels& b) {
             EXPECT_LT(a.right, 1e-4);
             EXPECT_GT(b.right, 0.1);
         }},
        {"room reverb adds to the other channel", [](PcSettings& s) { s.audio_reverb = "subtle"; }, 0.3,
         [](const Levels& a, const Levels& b) {
             EXPECT_LT(a.right, 1e-4);
             EXPECT_GT(b.right, 0.002);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both phases on the enhanced path, so that only the change differs.
        PcSettings before;
        before.audio_resampler = "high_quality";
        before.audio_music = before.audio_voice = "original";
        PcSettings after = before;
        c.change(after);
        const auto [a, b] = play(before, after, c.amplitude);
        EXPECT_GT(a.left, 0.5 * c.amplitude) << "the tone plays before the change";
        c.check(a, b);
    }
}

// The settings' read and the host audio's choices know the same words: each
// word a settings file or the menu may give an audio choice reaches the host
// audio as its typed choice when the settings are put in force (so nothing
// there can fail on a word the settings took), and a word outside them is
// refused by the check of the settings' read.
TEST(AudioSettingsChoices, EveryWordTheSettingsAcceptReachesTheHostAudioTyped) {
    struct Case {
        const char* key;
        std::vector<const char*> words;  // in the order of the choice's values
        int (*value)(const AudioEnhanceOptions&);
    };
    const Case cases[] = {
        {"audio_resampler", {"standard", "high_quality"}, [](const AudioEnhanceOptions& o) { return int(o.resampler); }},
        {"audio_dynamics", {"full", "tv", "night"}, [](const AudioEnhanceOptions& o) { return int(o.dynamics); }},
        {"audio_spatial",
         {"stereo", "wide", "headphones", "surround_5_1", "surround_7_1"},
         [](const AudioEnhanceOptions& o) { return int(o.spatial); }},
        {"audio_reverb", {"off", "subtle", "realm"}, [](const AudioEnhanceOptions& o) { return int(o.reverb); }},
        {"audio_music", {"original", "enhanced"}, [](const AudioEnhanceOptions& o) { return int(o.music); }},
        {"audio_voice", {"original", "enhanced"}, [](const AudioEnhanceOptions& o) { return int(o.voice); }},
        {"audio_ducking", {"off", "on"}, [](const AudioEnhanceOptions& o) { return int(o.ducking); }},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            PcSettings s;
            s.set(c.key, c.words[i]);
            EXPECT_NO_THROW(s.validate()) << c.key << "=" << c.words[i];
            const AppliedSettings in_force = applied_settings_of(s, nullptr);
            EXPECT_EQ(c.value(in_force.audio.options), int(i)) << c.key << "=" << c.words[i];
        }
        // Settings are checked whole where they are read (the file's load,
        // the menu's Apply): a word outside the choice's is refused there.
        PcSettings s;
        s.set(c.key, "loudest");
        EXPECT_THROW(s.validate(), std::runtime_error) << c.key;
    }
}

}  // namespace
}  // namespace qel
