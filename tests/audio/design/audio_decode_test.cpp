// Audio file decoding: every supported format at other rates comes out at
// 48 kHz with the requested channels, limits set `truncated`, bad files fail
// with their message.
#include "runtime/audio/design/clips/audio_decode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/audio/design/audio_fixtures.h"

namespace qel {
namespace {

struct FormatCase {
    char const* name;
    char const* ext;
    int format;
    unsigned rate;
    unsigned channels;
};

class DecodeFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecodeFormats, ComesOutAt48kHzWithTheRequestedChannels) {
    FormatCase c = GetParam();
    test::ScratchDir dir;
    std::string path = dir.file(std::string("tone.") + c.ext);
    // 0.5 s of 440 Hz at the file's own rate.
    test::write_audio(path, c.format, c.rate, c.channels, test::tone(c.rate / 2, c.channels, c.rate));
    for (unsigned want : {1u, 2u}) {
        DecodedAudio out;
        std::string error;
        ASSERT_TRUE(decode_audio_file(path, out, error, 48000, want, 0)) << error;
        EXPECT_EQ(out.sample_rate, 48000u);
        EXPECT_EQ(out.channels, want);
        EXPECT_FALSE(out.truncated);
        std::size_t frames = out.samples.size() / want;
        // Opus may add its own pre-roll padding; the others are exact to a frame.
        EXPECT_NEAR(static_cast<double>(frames), 24000.0, c.format == (SF_FORMAT_OGG | SF_FORMAT_OPUS) ? 1000 : 2);
        // The tone keeps its pitch: count rising zero crossings over the middle 0.25 s.
        int crossings = 0;
        for (std::size_t i = 6001; i < 18000; ++i) {
            if (out.samples[(i - 1) * want] < 0 && out.samples[i * want] >= 0) ++crossings;
        }
        EXPECT_NEAR(crossings, 110, 2) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeFormats,
    ::testing::Values(FormatCase{"wav22k", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1},
                      FormatCase{"wav96k", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2},
                      FormatCase{"flac44k", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
                      FormatCase{"vorbis32k", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 32000, 2},
                      FormatCase{"opus16k", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 16000, 1}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(DecodeAudio, FrameLimitCutsAndMarksTruncated) {
    test::ScratchDir dir;
    std::string path = dir.file("long.wav");
    test::write_audio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 24000, 1, test::tone(24000, 1, 24000));
    DecodedAudio out;
    std::string error;
    ASSERT_TRUE(decode_audio_file(path, out, error, 48000, 2, 4800));
    EXPECT_EQ(out.samples.size(), 9600u);
    EXPECT_TRUE(out.truncated);
    // A limit above the file's length keeps everything and is not truncated.
    ASSERT_TRUE(decode_audio_file(path, out, error, 48000, 2, 96000));
    EXPECT_NEAR(static_cast<double>(out.samples.size() / 2), 48000.0, 2);
    EXPECT_FALSE(out.truncated);
}

TEST(DecodeAudio, BadFilesFailWithTheirMessage) {
    test::ScratchDir dir;
    std::string junk = dir.write("junk.wav", "this is not audio at all, not even close");
    std::string empty = dir.file("empty.wav");
    test::write_audio(empty, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, {});
    struct Case {
        std::string path;
        unsigned channels;
        std::string error;
    } cases[] = {
        {dir.file("missing.wav"), 1, "cannot open " + dir.file("missing.wav")},
        {junk, 1, "unsupported or corrupt audio file " + junk},
        {empty, 1, "no audio frames in " + empty},
        {empty, 9, "unusable audio format in " + empty},
    };
    for (Case const& c : cases) {
        DecodedAudio out;
        std::string error;
        EXPECT_FALSE(decode_audio_file(c.path, out, error, 48000, c.channels, 0));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Resample, KeepsLevelAndLength) {
    auto in = test::tone(44100, 1, 44100, 1000.0, 0.5f);
    auto out = resample_audio(in, 1, 44100, 48000);
    ASSERT_EQ(out.size(), 48000u);
    float peak = 0;
    for (std::size_t i = 1000; i < 47000; ++i) peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 0.5f, 0.02f);
}

}  // namespace
}  // namespace qel
