// Enhanced board audio through SDL's disk audio driver: board blocks at
// 31,250 Hz go through the record, the ring, the feeder and the enhancer's
// 128-tap resampler to a 48 kHz device, and the file the driver writes holds
// the level at unit DC gain, the board's channels swapped, the step's first
// output at once full (the resampler adds no delay of its own to the
// output's timeline) and exactly the frames the resampler could compute.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/audio/host_pcm_output.h"
#include "runtime/audio/output/qsn_audio_output.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EnhancedDiskDriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before SDL starts and before any thread of this test program.
        file = fs::temp_directory_path() / ("qel_enhanced_disk_audio_" + std::to_string(::getpid()) + ".raw");
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove(file); }
    static fs::path file;
};
fs::path EnhancedDiskDriverTest::file;

TEST_F(EnhancedDiskDriverTest, TheResampledBoardLevelReachesTheFileAtUnitGain) {
    AudioEnhanceOptions o;
    o.resampler = AudioResampler::high_quality;
    AudioDiagnostics stats;
    {
        AudioOutputOptions options;
        options.legacy_cushion = true;  // no drift trim: the stream plays at exactly 48 kHz
        options.trace_path = std::string();
        options.engine = {};
        AudioOutputPath path(options);
        path.set_game_fade(1.0f);
        HostPcmOutput output;
        // 200 ms: board sample 1 (the host's left) at 0.25, sample 0 at -0.125.
        std::vector<std::int16_t> pcm(2 * 625);
        for (std::size_t i = 0; i < 625; ++i) {
            pcm[2 * i] = -4096;
            pcm[2 * i + 1] = 8192;
        }
        for (int block = 0; block < 10; ++block)
            ASSERT_TRUE(submit_qsn_audio(path, output, pcm.data(), 625, 31250, 1, nullptr, nullptr, o));
        // Fed, then played out: the device writes in real time, so wait for
        // the file to hold the cushion, the 200 ms and some buffers more.
        EXPECT_TRUE(test::eventually([&] { return path.audio_diagnostics().frames >= 9502; }));
        EXPECT_TRUE(test::eventually(
            [&] {
                std::error_code ec;
                return fs::file_size(file, ec) >= (2880 + 9502 + 4096) * 2 * sizeof(float);
            },
            10ms));
        stats = path.audio_diagnostics();
    }
    EXPECT_TRUE(stats.device_opened);
    EXPECT_EQ(stats.game_rate, 48000u) << "the enhancer feeds at the device rate";
    // Outputs at 64 + k x 0.651 below 6250 board frames.
    EXPECT_EQ(stats.frames, 9502u);

    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples(fs::file_size(file) / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    const std::size_t frames = samples.size() / 2;
    std::size_t onset = 0;
    while (onset < frames && std::fabs(samples[2 * onset]) < 1e-4f) ++onset;
    ASSERT_LT(onset + 9502, frames);
    EXPECT_GT(samples[2 * onset], 0.9f * 0.25f) << "the first output of the step is already near its level";
    for (std::size_t i = onset + 100; i < onset + 9400; ++i) {
        ASSERT_NEAR(samples[2 * i], 0.25f, 1e-4f) << i - onset;
        ASSERT_NEAR(samples[2 * i + 1], -0.125f, 1e-4f) << i - onset;
    }
    // The limiter's 47-frame look-ahead holds the last frames back: what
    // leaves is the 9502 frames less those still in its delay line.
    std::size_t end = onset;
    while (end < frames && std::fabs(samples[2 * end]) > 1e-4f) ++end;
    EXPECT_EQ(end - onset, 9502u - 47u);
}

}  // namespace
}  // namespace qel
