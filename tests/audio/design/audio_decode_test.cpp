// Audio file decoding: every supported format at other rates comes out at
// 48 kHz with the requested channels, limits set `truncated`, the ten-minute
// limit, truncated and hostile files, and bad or missing files fail with
// their message.
#include "runtime/audio/design/clips/audio_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

#include "tests/audio/design/audio_fixtures.h"

namespace qel {
namespace {

// One row of the format table. `name` becomes part of the test's name, so it has to be unique and
// made of characters gtest accepts; `ext` only names the scratch file, while `format` is the
// libsndfile container and subtype that decide what gets written.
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
    // The same file is decoded as mono and as stereo, so the table's one-channel files cover
    // widening and its two-channel files cover mixing down.
    for (unsigned want : {1u, 2u}) {
        DecodedAudio out;
        std::string error;
        // The closing 0 means the caller sets no frame limit of its own; the ten-minute limit
        // still applies.
        ASSERT_TRUE(decode_audio_file(path, out, error, 48000, want, 0)) << error;
        EXPECT_EQ(out.sample_rate, 48000u);
        EXPECT_EQ(out.channels, want);
        EXPECT_FALSE(out.truncated);
        // Samples are interleaved, so dividing by the channel count gives frames: half a second at
        // 48 kHz is 24000, whatever rate the file had.
        std::size_t frames = out.samples.size() / want;
        // Opus may add its own pre-roll padding; the others are exact to a frame.
        EXPECT_NEAR(static_cast<double>(frames), 24000.0, c.format == (SF_FORMAT_OGG | SF_FORMAT_OPUS) ? 1000 : 2);
        // The tone keeps its pitch: count rising zero crossings over the middle 0.25 s.
        int crossings = 0;
        // Frames 6000 to 17999 leave out an eighth of a second at each end, away from codec
        // padding. The window lasts 12000 / 48000 = 0.25 s, and 440 Hz x 0.25 s gives the 110
        // crossings expected below. The index counts frames, and `i * want` picks the first
        // channel.
        for (std::size_t i = 6001; i < 18000; ++i) {
            // Strictly below zero before and zero or more after: a sample of exactly 0 on the way
            // up is counted once, not twice.
            if (out.samples[(i - 1) * want] < 0 && out.samples[i * want] >= 0) ++crossings;
        }
        EXPECT_NEAR(crossings, 110, 2) << c.name;
    }
}

// The lambda names each instance after its row, so a failure shows up as ".../flac44k" instead of
// a bare index.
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
    // The limit counts output frames, not frames of the file: 4800 frames at 48 kHz in stereo are
    // 9600 samples. Counted at the file's 24 kHz, the same limit would give twice as many.
    ASSERT_TRUE(decode_audio_file(path, out, error, 48000, 2, 4800));
    EXPECT_EQ(out.samples.size(), 9600u);
    EXPECT_TRUE(out.truncated);
    // A limit above the file's length keeps everything and is not truncated.
    ASSERT_TRUE(decode_audio_file(path, out, error, 48000, 2, 96000));
    EXPECT_NEAR(static_cast<double>(out.samples.size() / 2), 48000.0, 2);
    // `out` still carried the mark from the first call, so this also shows that a decode resets
    // it.
    EXPECT_FALSE(out.truncated);
}

TEST(DecodeAudio, BadFilesFailWithTheirMessage) {
    test::ScratchDir dir;
    std::string junk = dir.write("junk.wav", "this is not audio at all, not even close");
    std::string empty = dir.file("empty.wav");
    // With no samples this writes a valid header and zero frames, which is a different failure
    // from the junk file's unreadable header.
    test::write_audio(empty, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, {});
    // The last two rows use the same empty file. Asking for 9 channels must give the format
    // message and not the "no audio frames" one, which fixes the order of the two checks.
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
    // Each row gets a fresh `error`, so a message left by the row before cannot make a later one
    // pass.
    for (Case const& c : cases) {
        DecodedAudio out;
        std::string error;
        EXPECT_FALSE(decode_audio_file(c.path, out, error, 48000, c.channels, 0));
        EXPECT_EQ(error, c.error);
    }
}

TEST(DecodeAudio, TheTenMinuteLimitTakesAFileOfExactlyItsLengthAndRefusesOneFrameMore) {
    // At 4000 Hz (the lowest usable rate) ten minutes are 2,400,000 frames.
    test::ScratchDir dir;
    constexpr std::size_t kTen = 4000u * 600u;
    // Only the length matters here, so the samples are constant: ten minutes plus one frame, with
    // the exact file leaving out the last.
    std::vector<float> samples(kTen + 1, 0.25f);
    const std::string exact = dir.file("exact.wav"), longer = dir.file("longer.wav");
    test::write_audio(exact, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4000, 1, std::vector<float>(samples.begin(), samples.end() - 1));
    test::write_audio(longer, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4000, 1, samples);
    DecodedAudio out;
    std::string error;
    // The output rate equals the file's rate, so the frame counts compare exactly, with no
    // rounding from resampling.
    ASSERT_TRUE(decode_audio_file(exact, out, error, 4000, 1, 0)) << error;
    EXPECT_EQ(out.samples.size(), kTen);
    EXPECT_FALSE(out.truncated);
    // Without a limit from the caller, one frame too many fails the whole decode; it is not cut to
    // ten minutes.
    EXPECT_FALSE(decode_audio_file(longer, out, error, 4000, 1, 0));
    EXPECT_EQ(error, "audio file longer than 10 minutes: " + longer);
    // With a limit of its own the caller gets the limit and the mark.
    ASSERT_TRUE(decode_audio_file(longer, out, error, 4000, 1, kTen)) << error;
    EXPECT_EQ(out.samples.size(), kTen);
    EXPECT_TRUE(out.truncated);
    // Reaching the limit is not enough to set the mark: there must be audio beyond it. Here the
    // file ends on the very frame where the limit falls.
    ASSERT_TRUE(decode_audio_file(exact, out, error, 4000, 1, kTen)) << error;
    EXPECT_FALSE(out.truncated) << "a file of exactly the limit";
}

// A 16-bit mono WAV of `frames` frames with its header fields patched.
std::string wav_bytes(test::ScratchDir const& dir, std::size_t frames) {
    const std::string path = dir.file("source.wav");
    test::write_audio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, test::tone(frames, 1, 8000));
    return test::read_bytes(path);
}
// Overwrites four bytes in place, low byte first as WAV stores them; the string must already reach
// `at + 4`. Writing 0xFFFFFF00 at 40 leaves the bytes 00 FF FF FF.
void put32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}
// The two-byte counterpart of put32, also low byte first and in place.
void put16(std::string& bytes, std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<char>(v);
    bytes[at + 1] = static_cast<char>(v >> 8);
}

TEST(DecodeAudio, TruncatedAndHostileFilesGetTheirMessageAndNothingLarge) {
    test::ScratchDir dir;
    // 1000 frames of 16-bit mono are 2000 data bytes, so the file has 2044 bytes with its header.
    const std::string whole = wav_bytes(dir, 1000);
    // Every patch offset and cut below counts from this layout. If the writer put another chunk
    // before "data", the patches would hit other fields, so the test stops here.
    ASSERT_EQ(whole.substr(36, 4), "data") << "the canonical 44-byte header";
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::size_t frames;   // when ok
        const char* error;    // when not, before the path
    };
    std::string huge = whole;
    put32(huge, 4, 0xFFFFFFF0u);   // RIFF size
    put32(huge, 40, 0xFFFFFF00u);  // data size: far beyond the file
    std::string no_channels = whole;
    // Offset 22 is the channel count in the format chunk, and offset 24, patched next, is the
    // sample rate.
    put16(no_channels, 22, 0);
    std::string no_rate = whole;
    put32(no_rate, 24, 0);
    // The cuts are counted in bytes: 44 + 2 * 500 = 1044 keeps 500 whole frames, and one byte more
    // leaves half a frame, which must be dropped. A cut at 30 ends inside the format chunk.
    const Case cases[] = {
        {"cut in the data", whole.substr(0, 44 + 2 * 500), true, 500, ""},
        {"cut inside a frame", whole.substr(0, 44 + 2 * 500 + 1), true, 500, ""},
        {"declared far longer than it is", huge, true, 1000, ""},
        {"cut in the header", whole.substr(0, 30), false, 0, "unsupported or corrupt audio file "},
        {"zero channels", no_channels, false, 0, "unsupported or corrupt audio file "},
        {"zero rate", no_rate, false, 0, "unsupported or corrupt audio file "},
        {"header only", whole.substr(0, 44), false, 0, "no audio frames in "},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write(std::string(c.what) + ".wav", c.bytes);
        DecodedAudio out;
        std::string error;
        // Decoding at the file's own 8000 Hz keeps the expected frame counts exact.
        const bool ok = decode_audio_file(path, out, error, 8000, 1, 0);
        EXPECT_EQ(ok, c.ok) << c.what << ": " << error;
        if (c.ok) {
            EXPECT_EQ(out.samples.size(), c.frames) << c.what;
            EXPECT_FALSE(out.truncated) << c.what;
        } else {
            EXPECT_EQ(error, c.error + path) << c.what;
        }
        // Capacity, not size, shows what was reserved. The huge header declares over two billion
        // 16-bit samples, while the longest row really holds 1000, so a buffer sized from the
        // header would exceed this bound.
        EXPECT_LT(out.samples.capacity(), 64u * 1024u) << c.what << ": nothing large was allocated";
    }
}

TEST(DecodeAudio, AMissingFileIsToldFromOneThatCannotBeRead) {
    test::ScratchDir dir;
    const std::string folder = dir.file("folder.wav");
    std::filesystem::create_directory(folder);
    const std::string locked = dir.file("locked.wav");
    test::write_audio(locked, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, test::tone(100, 1, 8000));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    DecodedAudio out;
    std::string error;
    EXPECT_FALSE(decode_audio_file(dir.file("missing.wav"), out, error, 48000, 1, 0));
    EXPECT_EQ(error, "cannot open " + dir.file("missing.wav"));
    EXPECT_FALSE(decode_audio_file(folder, out, error, 48000, 1, 0));
    EXPECT_EQ(error, "unsupported or corrupt audio file " + folder) << "a folder exists: it is not missing";
    // Regression: a FIFO held the decode until a writer came.
    const std::string fifo = dir.file("fifo.ogg");
    // Mode 0600 lets the test's user open the FIFO, so permissions are not what makes the decode
    // fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Neither path is a regular file: opening a FIFO for reading normally waits for a writer, and
    // /dev/zero never reaches an end. The decoder has to refuse both without waiting or reading
    // on.
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        EXPECT_FALSE(decode_audio_file(path, out, error, 48000, 1, 0)) << path;
        EXPECT_EQ(error, "unsupported or corrupt audio file " + path);
    }
    // A trial open finds out whether the permissions bind this user. Root reads the file in spite
    // of them, and then the expected failure cannot be produced.
    if (std::FILE* f = std::fopen(locked.c_str(), "rb")) {
        std::fclose(f);  // running with the power to read anything: nothing to show
    } else {
        EXPECT_FALSE(decode_audio_file(locked, out, error, 48000, 1, 0));
        EXPECT_EQ(error, "unsupported or corrupt audio file " + locked);
    }
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST(Resample, KeepsLevelAndLength) {
    auto in = test::tone(44100, 1, 44100, 1000.0, 0.5f);
    auto out = resample_audio(in, 1, 44100, 48000);
    // One second in must be one second out: 44100 frames become exactly 48000.
    ASSERT_EQ(out.size(), 48000u);
    float peak = 0;
    // The first and last 1000 frames are left out, so only the steady part is measured. At 1000 Hz
    // there are 48 samples to a cycle, so one lies close enough to each crest to read at least
    // 0.498 of the 0.5 amplitude.
    for (std::size_t i = 1000; i < 47000; ++i) peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, 0.5f, 0.02f);
}

}  // namespace
}  // namespace qel
