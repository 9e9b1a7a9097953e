// Rule clip and bed clip preparation: trimming, cut and fades, normalising,
// loop making, and the clip keys that share one prepared file.
#include "runtime/audio/design/clips/clip_prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace qel {
namespace {

// Decoded audio the fake decoder hands out by path, and how often it was asked.
std::map<std::string, DecodedAudio> g_files;
std::map<std::string, int> g_calls;
std::map<std::string, std::uint64_t> g_limits;

bool fake_decoder(std::string const& path, DecodedAudio& out, std::string& error, unsigned, unsigned channels,
                  std::uint64_t max_frames) {
    ++g_calls[path];
    g_limits[path] = max_frames;
    auto it = g_files.find(path);
    if (it == g_files.end()) {
        error = "cannot open " + path;
        return false;
    }
    out = it->second;
    if (out.channels != channels) {  // the fake stores mono; widen on request
        std::vector<float> s;
        for (float v : out.samples) s.insert(s.end(), channels, v);
        out.samples = s;
        out.channels = channels;
    }
    std::uint64_t frames = out.samples.size() / channels;
    if (max_frames && frames > max_frames) {
        out.samples.resize(max_frames * channels);
        out.truncated = true;
    }
    return true;
}

DecodedAudio mono(std::vector<float> s) {
    DecodedAudio a;
    a.samples = std::move(s);
    a.channels = 1;
    a.sample_rate = 48000;
    return a;
}

class ClipPrep : public ::testing::Test {
protected:
    void SetUp() override {
        g_files.clear();
        g_calls.clear();
        g_limits.clear();
    }
};

TEST_F(ClipPrep, TrimStartsFiveMillisecondsBeforeTheClick) {
    std::vector<float> s(2 * 48000 + 1000, 0.0f);
    s[96000] = 0.5f;                 // the click after two seconds of silence
    s[96500] = 0.5f * 0.002f;        // last frame that still reaches 0.2 % of the peak
    s[96600] = 0.5f * 0.0019f;       // below the threshold: trimmed away
    std::vector<std::int16_t> pcm;
    ASSERT_TRUE(shape_rule_clip(s, 1, false, 3.0f, false, pcm));
    EXPECT_EQ(pcm.size(), 240u + 501u);
    // 240 frames of lead-in, the fades leave the click itself untouched.
    EXPECT_EQ(pcm[240], to_pcm16(0.5f));
    EXPECT_EQ(pcm.back(), 0);
    EXPECT_EQ(pcm.front(), 0);
}

TEST_F(ClipPrep, LongFilesAreCutToTheLimitWithALongFade) {
    auto loud = std::vector<float>(10 * 48000, 0.25f);
    std::vector<std::int16_t> pcm;
    ASSERT_TRUE(shape_rule_clip(loud, 1, false, 3.0f, false, pcm));
    ASSERT_EQ(pcm.size(), 144000u);
    // Fade-out over 6000 frames: (j / 6000)^2 at j frames before the end.
    EXPECT_EQ(pcm[144000 - 1 - 3000], to_pcm16(0.25f * 0.25f));
    EXPECT_EQ(pcm[144000 - 1 - 6000], to_pcm16(0.25f));
    auto short_one = std::vector<float>(48000, 0.25f);
    ASSERT_TRUE(shape_rule_clip(short_one, 1, false, 3.0f, false, pcm));
    ASSERT_EQ(pcm.size(), 48000u);
    EXPECT_EQ(pcm[48000 - 1 - 120], to_pcm16(0.25f * 0.25f));  // 240-frame fade
    EXPECT_EQ(pcm[48000 - 1 - 240], to_pcm16(0.25f));
    // The fade-in: frame i of the first 96 is scaled by i / 96.
    EXPECT_EQ(pcm[48], to_pcm16(0.25f * 0.5f));
}

TEST_F(ClipPrep, NormalisingFollowsTheLoudnessTarget) {
    // Loudest 50 ms with an RMS of 0.01 and a peak of 0.05: gain 0.1259 / 0.01.
    std::vector<float> s(48000, 0.0f);
    // Spikes of 0.05 every 25 frames: every 2400-frame window away from the
    // fades holds 96 of them, an RMS of 0.01.
    for (std::size_t i = 10000; i < 16000; ++i) s[i] = (i % 25 == 0) ? 0.05f : 0.0f;
    std::vector<std::int16_t> off, on;
    ASSERT_TRUE(shape_rule_clip(s, 1, false, 3.0f, false, off));
    ASSERT_TRUE(shape_rule_clip(s, 1, false, 3.0f, true, on));
    ASSERT_EQ(off.size(), on.size());
    std::size_t at = 240;  // the first loud frame, after the lead-in
    EXPECT_NEAR(static_cast<double>(on[at]) / off[at], 12.59, 0.01);
}

TEST_F(ClipPrep, SilentAudioGivesNoClip) {
    std::vector<std::int16_t> pcm;
    EXPECT_FALSE(shape_rule_clip(std::vector<float>(4800, 0.0f), 1, false, 3.0f, true, pcm));
    EXPECT_FALSE(shape_rule_clip({}, 1, false, 3.0f, true, pcm));
}

TEST_F(ClipPrep, BedLoopsCrossFadeTheirTailIntoTheirHead) {
    struct Case {
        std::size_t frames;
        bool ok;
        std::size_t loop;
    } cases[] = {{192000, true, 144000}, {191520, false, 0}, {20 * 48000, true, 864000}};
    for (Case const& c : cases) {
        std::vector<float> s(c.frames * 2);
        for (std::size_t i = 0; i < c.frames; ++i) s[i * 2] = s[i * 2 + 1] = 0.1f * std::sin(0.01f * float(i));
        std::vector<std::int16_t> pcm;
        EXPECT_EQ(shape_bed_clip(s, pcm), c.ok) << c.frames;
        EXPECT_EQ(pcm.size(), c.loop * 2) << c.frames;
    }
    // With a constant input the equal-power fade stays at sin + cos of the gain.
    std::vector<float> flat(192000 * 2, 0.3f);
    std::vector<std::int16_t> pcm;
    ASSERT_TRUE(shape_bed_clip(flat, pcm));
    EXPECT_EQ(pcm[0], to_pcm16(0.1f));       // frame 0: only the tail (cos 0)
    EXPECT_EQ(pcm[100000 * 2], to_pcm16(0.1f));  // past the cross-fade: the gained input
}

TEST_F(ClipPrep, ClipKeysShareFilesPerChannelsLimitAndNormalising) {
    g_files["/m/hit.wav"] = mono(std::vector<float>(4800, 0.3f));
    g_files["/m/amb.wav"] = mono(std::vector<float>(300000, 0.2f));
    std::vector<std::string> warnings;
    ClipPreparer prep("/m", &warnings, &fake_decoder);
    Rule a, b, c, d;
    prep.add_rule_file("hit.wav", 1, 3.0f, true, a);
    prep.add_rule_file("hit.wav", 2, 3.0f, true, b);
    prep.add_rule_file("hit.wav", 1, 3.0004f, true, c);  // prints as 3.000: shared
    prep.add_rule_file("/m/hit.wav", 1, 3.0f, false, d);
    EXPECT_EQ(a.clips, std::vector<std::int32_t>{0});
    EXPECT_EQ(b.clips, std::vector<std::int32_t>{1});
    EXPECT_EQ(c.clips, std::vector<std::int32_t>{0});
    EXPECT_EQ(d.clips, std::vector<std::int32_t>{2});
    EXPECT_EQ(prep.clips()[1].channels, 2u);
    EXPECT_EQ(g_limits["/m/hit.wav"], 192000u);  // (3 + 1) s at 48 kHz
    Bed x, y, z;
    prep.add_bed_file("amb.wav", 30.0f, x);
    prep.add_bed_file("amb.wav", 30.0f, y);
    prep.add_bed_file("amb.wav", 60.0f, z);
    EXPECT_EQ(x.clips, std::vector<std::int32_t>{0});
    EXPECT_EQ(y.clips, std::vector<std::int32_t>{0});
    EXPECT_EQ(z.clips, std::vector<std::int32_t>{1});
    EXPECT_EQ(prep.keys().count("bed|/m/amb.wav|30.000000"), 1u);
    EXPECT_EQ(prep.keys().count("/m/hit.wav|1|3.000|1"), 1u);
    EXPECT_EQ(g_limits["/m/amb.wav"], 60u * 48000u);
    // Failures are not remembered: a missing file is asked for (and warned) again.
    Rule e;
    prep.add_rule_file("gone.wav", 1, 3.0f, true, e);
    prep.add_rule_file("gone.wav", 1, 3.0f, true, e);
    EXPECT_EQ(g_calls["/m/gone.wav"], 2);
    EXPECT_EQ(warnings, (std::vector<std::string>{"cannot open /m/gone.wav", "cannot open /m/gone.wav"}));
}

}  // namespace
}  // namespace qel
