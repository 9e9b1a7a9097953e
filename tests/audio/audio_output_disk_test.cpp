// The whole road through SDL's disk audio driver: board PCM at 31,250 Hz is
// converted, queued, fed and resampled to the 48,000 Hz device, and the file
// the driver writes shows the long first cushion, the drift trim of a long
// queue (tones 0.6 % sharp), the board's channel order swapped, and after an
// underrun the short cushion and the 12 ms fade-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/audio/output/audio_output_path.h"
#include "runtime/audio/host_pcm_output.h"
#include "runtime/audio/output/qsn_audio_output.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kBoardRate = 31250.0;
constexpr double kDeviceRate = 48000.0;

// Board frames: sample 0 silent, sample 1 carrying the signal (the host's
// left channel after the swap).
std::vector<std::int16_t> board_tone(double hz, std::size_t frames, std::size_t start) {
    std::vector<std::int16_t> pcm(frames * 2, 0);
    for (std::size_t i = 0; i < frames; ++i)
        pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(2 * M_PI * hz * (start + i) / kBoardRate)));
    return pcm;
}

// Frequency from the rising zero crossings of left[from, to), interpolated.
double measured_hz(const std::vector<float>& left, std::size_t from, std::size_t to) {
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (left[i - 1] < 0.0f && left[i] >= 0.0f) {
            const double t = (i - 1) + left[i - 1] / (left[i - 1] - left[i]);
            if (first < 0) first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) / (last - first) * kDeviceRate : 0.0;
}

class DiskDriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before SDL starts and before any thread of this test program.
        file = fs::temp_directory_path() / ("qel_disk_audio_" + std::to_string(::getpid()) + ".raw");
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove(file); }
    // The stereo frames the driver has written so far.
    static std::size_t played_frames() {
        std::error_code error;
        const auto bytes = fs::file_size(file, error);
        return error ? 0 : static_cast<std::size_t>(bytes / (2 * sizeof(float)));
    }
    // Waits until the driver wrote `seconds` of device frames (and a few
    // of its buffers) beyond `from` frames; the device plays in real time.
    static bool played_at_least(double seconds, std::size_t from = 0) {
        const auto want = from + static_cast<std::size_t>(seconds * kDeviceRate) + 4096;
        return test::eventually([&] { return played_frames() >= want; }, 10ms);
    }
    static fs::path file;
};
fs::path DiskDriverTest::file;

TEST_F(DiskDriverTest, BoardToneComesOutAtTheDeviceRateWithCushionTrimAndFadeIn) {
    AudioDiagnostics stats;
    {
        AudioOutputOptions options;
        options.legacy_cushion = false;
        options.trace_path = std::string();
        AudioOutputPath path(options);
        path.set_game_fade(1.0f);
        HostPcmOutput output;
        // 600 ms in one burst: 200 ms each of 500, 1000 and 2000 Hz.
        const double tones[] = {500.0, 1000.0, 2000.0};
        for (int block = 0; block < 30; ++block) {
            const auto pcm = board_tone(tones[block / 10], 625, static_cast<std::size_t>(block % 10) * 625);
            ASSERT_TRUE(submit_qsn_audio(path, output, pcm.data(), 625, 31250, 1));
        }
        // The burst plays out (the driver wrote the cushion, the burst and
        // its own buffers): the next burst finds the queue empty.
        EXPECT_TRUE(played_at_least(0.110 + 0.600));
        std::vector<std::int16_t> level(625 * 2, 0);
        for (std::size_t i = 0; i < 625; ++i) level[2 * i + 1] = 8192;
        const std::size_t before = played_frames();
        for (int block = 0; block < 5; ++block) ASSERT_TRUE(submit_qsn_audio(path, output, level.data(), 625, 31250, 1));
        // Fed and played: the short cushion, the 100 ms of the blocks and
        // some silence after them.
        EXPECT_TRUE(test::eventually([&] { return path.audio_diagnostics().blocks >= 35; }));
        EXPECT_TRUE(played_at_least(0.500, before));
        stats = path.audio_diagnostics();
    }
    EXPECT_TRUE(stats.device_opened);
    EXPECT_EQ(stats.device_rate, 48000u);
    EXPECT_EQ(stats.device_channels, 2u);
    EXPECT_EQ(stats.game_rate, 31250u);
    EXPECT_EQ(stats.blocks, 35u);
    EXPECT_EQ(stats.resyncs, 0u);
    EXPECT_EQ(stats.silence_ms, 150.0);  // 110 ms first, 40 ms after the underrun

    // The driver writes the device's float frames as they are.
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples(fs::file_size(file) / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    const std::size_t frames = samples.size() / 2;
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = samples[2 * i];
        right[i] = samples[2 * i + 1];
    }
    ASSERT_GT(frames, 60000u);

    // The burst's last blocks trimmed the ratio to 1.006; it plays at that.
    const double ratio = 1.006;
    std::size_t onset = 0;
    while (onset < frames && std::fabs(left[onset]) < 1e-3f) ++onset;
    const double cushion = 0.110 * kDeviceRate / ratio;
    EXPECT_GE(onset, static_cast<std::size_t>(cushion) - 4);
    EXPECT_LE(onset, static_cast<std::size_t>(cushion) + 3 * 512);  // plus the device's first buffers

    const double segment = 6250.0 * kDeviceRate / kBoardRate / ratio;
    for (int s = 0; s < 3; ++s) {
        const auto from = static_cast<std::size_t>(onset + segment * s + segment * 0.1);
        const auto to = static_cast<std::size_t>(onset + segment * (s + 1) - segment * 0.1);
        const double expected = 500.0 * (1 << s) * ratio;
        EXPECT_NEAR(measured_hz(left, from, to), expected, expected * 3e-4) << "tone " << s;
        float peak = 0;
        for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(left[i]));
        EXPECT_NEAR(peak, 0.5f, 0.01f) << "tone " << s;
    }
    // The first block is not faded: the first 500 Hz cycle is already full.
    float first_peak = 0;
    for (std::size_t i = onset; i < onset + 100; ++i) first_peak = std::max(first_peak, std::fabs(left[i]));
    EXPECT_GT(first_peak, 0.49f);

    std::size_t end = onset + static_cast<std::size_t>(3 * segment) + 200;
    while (end > onset && std::fabs(left[end]) < 1e-3f) --end;
    EXPECT_NEAR(static_cast<double>(end - onset), 3 * segment, 25.0);
    float right_peak = 0;
    for (std::size_t i = 0; i < end; ++i) right_peak = std::max(right_peak, std::fabs(right[i]));
    EXPECT_EQ(right_peak, 0.0f) << "board sample 0 is the host's right channel";

    // After the underrun: at least the 40 ms cushion, then a raised-cosine
    // fade over 12 ms of input (375 board frames) at the trim then in force.
    std::size_t rise10 = end + 1;
    while (rise10 < frames && left[rise10] < 0.025f) ++rise10;
    std::size_t rise90 = rise10;
    while (rise90 < frames && left[rise90] < 0.225f) ++rise90;
    ASSERT_LT(rise90, frames);
    EXPECT_GE(rise10 - end, static_cast<std::size_t>(0.040 * kDeviceRate / ratio));
    const double fade = 375.0 * kDeviceRate / kBoardRate / 1.0045;
    EXPECT_NEAR(static_cast<double>(rise90 - rise10), 0.5904 * fade, 6.0);
    EXPECT_NEAR(left[rise90 + 400], 0.25f, 1e-3f);
}

}  // namespace
}  // namespace qel
