// Host PCM output: rate rounding, conversion, boost and limiter, level
// statistics, the combat-voice trigger word, the boost setting and the tap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

#include "runtime/audio/design/world/world_sound_sources.h"
#include "runtime/audio/output/audio_environment.h"
#include "runtime/audio/host_pcm_output.h"
#include "tests/support/error_text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using test::error_of;

// Both samples of a frame are alike (i / 2 is the frame index: samples 0 and 1 are 32767, samples
// 2 and 3 are -32768), so the channel swap of the conversion leaves the block as it is. Two frames
// or more reach a peak of exactly 1.0, since -32768 / 32768 is -1.
std::vector<std::int16_t> full_scale(std::size_t frames) {
    std::vector<std::int16_t> pcm(frames * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = (i / 2) % 2 ? -32768 : 32767;
    return pcm;
}

// pending_combat_sounds is shared by the whole process and drained by the conversion calls. It is
// cleared on both sides of a test so that a leftover voice bit can't sound in another test's
// block.
class HostPcmOutputTest : public ::testing::Test {
protected:
    void SetUp() override { pending_combat_sounds = 0; }
    void TearDown() override { pending_combat_sounds = 0; }
};

TEST(HostAudioRate, RoundsHalfUpAndKeepsTheExactRateAsARatio) {
    struct Case {
        std::uint32_t num, den, hz;
        float ratio;
    };
    // 62501 / 2 is 31250.5, which rounds up to 31251 and leaves a ratio just under 1; 100000 / 3
    // rounds down to 33333, so its ratio is just over 1. 8000 and 192000 are the ends of the range
    // and still pass.
    for (Case c : {Case{44100, 1, 44100, 1.0f}, Case{31251, 1, 31251, 1.0f}, Case{62501, 2, 31251, 31250.5f / 31251},
                   Case{8000, 1, 8000, 1.0f}, Case{192000, 1, 192000, 1.0f}, Case{100000, 3, 33333, 33333.333f / 33333}}) {
        const HostAudioRate r = host_audio_rate(c.num, c.den);
        EXPECT_EQ(r.hz, c.hz) << c.num << "/" << c.den;
        EXPECT_FLOAT_EQ(r.ratio, c.ratio) << c.num << "/" << c.den;
    }
    EXPECT_LT(host_audio_rate(62501, 2).ratio, 1.0f);
}

TEST(HostAudioRate, RefusesZeroTermsAndRatesOutsideTheBackendRange) {
    EXPECT_EQ(error_of([] { host_audio_rate(0, 1); }), "audio source rate must be a positive rational");
    EXPECT_EQ(error_of([] { host_audio_rate(44100, 0); }), "audio source rate must be a positive rational");
    // 15999 / 2 is 7999.5, which would round up to the accepted 8000. The range check therefore
    // has to use the exact rate, not the rounded one.
    EXPECT_EQ(error_of([] { host_audio_rate(15999, 2); }), "audio source rate is outside the host backend range");
    EXPECT_EQ(error_of([] { host_audio_rate(192001, 1); }), "audio source rate is outside the host backend range");
}

TEST(MarloPcmToStereo, SwapsTheSamplesOfAFrameAndScales) {
    const std::int16_t pcm[] = {1000, -2000, -32768, 32767};
    const std::vector<float> out = marlo_pcm_to_stereo(pcm, 2);
    ASSERT_EQ(out.size(), 4u);
    // Frame 0 is (1000, -2000) and leaves as (-2000, 1000). The divisor is 32768 on both sides of
    // zero, so -32768 maps to exactly -1 while 32767 stays just below 1.
    EXPECT_EQ(out[0], -2000.0f / 32768.0f);
    EXPECT_EQ(out[1], 1000.0f / 32768.0f);
    EXPECT_EQ(out[2], 32767.0f / 32768.0f);
    EXPECT_EQ(out[3], -1.0f);
    EXPECT_TRUE(marlo_pcm_to_stereo(nullptr, 0).empty());
    EXPECT_EQ(error_of([] { marlo_pcm_to_stereo(nullptr, 1); }), "missing QSN PCM samples");
    // The array holds two frames, so the refusal must come before a sample is read or memory is
    // reserved; 0x10000000 stereo frames of floats would take 2 GiB.
    EXPECT_EQ(error_of([&] { marlo_pcm_to_stereo(pcm, 0x10000000ull); }), "QSN PCM block exceeds host queue bounds");
}

TEST_F(HostPcmOutputTest, WithoutBoostAFullScaleBlockPassesUnchanged) {
    HostPcmOutput out;
    const auto pcm = full_scale(256);
    const std::vector<float> block = out.to_stereo(pcm.data(), 256, 48000.0);
    // Exact equality holds because at 0 dB the limiter stays out of the way, even though full
    // scale lies above the ceiling that the boosted path keeps to.
    EXPECT_EQ(block, marlo_pcm_to_stereo(pcm.data(), 256));
    const HostOutputLevel level = out.level_stats();
    EXPECT_EQ(level.frames, 256u);
    EXPECT_EQ(level.limited_frames, 0u);
    EXPECT_EQ(level.peak_in, 1.0f);
    EXPECT_EQ(level.peak_out, 1.0f);
    EXPECT_EQ(out.limiter_gain(), 1.0f);
}

TEST_F(HostPcmOutputTest, BoostIsLimitedAtMinusOneDbfsAndReleasesWithAFifthOfASecond) {
    HostPcmOutput out(6.0f);
    const auto loud = full_scale(64);
    const std::vector<float> block = out.to_stereo(loud.data(), 64, 48000.0);
    // Frame 0 is already at the ceiling, so the gain drops at once, without an attack ramp. The
    // tolerance covers the small difference between 32767 and -32768.
    for (float v : block) EXPECT_NEAR(std::fabs(v), HostPcmOutput::kCeiling, 1e-4f);
    EXPECT_EQ(out.level_stats().limited_frames, 64u);
    EXPECT_NEAR(out.level_stats().peak_out, HostPcmOutput::kCeiling, 1e-6f);
    const float g0 = out.limiter_gain();
    EXPECT_NEAR(g0, HostPcmOutput::kCeiling / std::pow(10.0f, 6.0f / 20.0f), 1e-4f);

    // 0.2 s of silence: the gain climbs 1 - 1/e of the way back to unity.
    std::vector<std::int16_t> quiet(2 * 9600, 0);
    out.to_stereo(quiet.data(), 9600, 48000.0);
    // 9600 frames at 48000 Hz are 0.2 s, one time constant, so the distance to unity shrinks by a
    // factor of e. From g0 of about 0.447 the gain reaches 1 - 0.553 x 0.368, about 0.796.
    const float expected = 1.0f - (1.0f - g0) * std::exp(-1.0f);
    EXPECT_NEAR(out.limiter_gain(), expected, 1e-3f);
    // The gain is still below 1 during the release, yet these frames don't count as limited: none
    // of them went over the ceiling.
    EXPECT_EQ(out.level_stats().limited_frames, 64u);

    // A quiet boosted signal is simply louder.
    const std::int16_t soft[] = {1000, 1000};
    out.to_stereo(soft, 1, 48000.0);
    // The gain is still rising, so a block of a single frame is used: the gain read afterwards is
    // then the one this frame was scaled by.
    const std::vector<float> again = out.to_stereo(soft, 1, 48000.0);
    EXPECT_NEAR(again[0], 1000.0f / 32768.0f * std::pow(10.0f, 0.3f) * out.limiter_gain(), 1e-6f);
}

TEST_F(HostPcmOutputTest, UnityPathAppliesNoBoostButCountsFrames) {
    HostPcmOutput out(12.0f);
    const auto loud = full_scale(32);
    EXPECT_EQ(out.to_stereo_unity(loud.data(), 32, 48000.0), marlo_pcm_to_stereo(loud.data(), 32));
    const HostOutputLevel level = out.level_stats();
    EXPECT_EQ(level.frames, 32u);
    EXPECT_EQ(level.peak_in, 1.0f);
    // The unity path records the input peak but no output peak, so peak_out keeps its starting
    // value.
    EXPECT_EQ(level.peak_out, 0.0f);
    EXPECT_EQ(out.limiter_gain(), 1.0f);
}

TEST_F(HostPcmOutputTest, AnEmptyBlockKeepsTheTriggersAndTheStatistics) {
    HostPcmOutput out;
    pending_combat_sounds = 1;
    // A block without frames has nowhere to mix a voice. If it drained the word, the sound would
    // be lost; the 100-frame block below takes it instead.
    EXPECT_TRUE(out.to_stereo(nullptr, 0, 48000.0).empty());
    EXPECT_EQ(pending_combat_sounds.load(), 1u);
    EXPECT_EQ(out.level_stats().frames, 0u);
    std::vector<std::int16_t> quiet(2 * 100, 0);
    const std::vector<float> block = out.to_stereo(quiet.data(), 100, 48000.0);
    EXPECT_EQ(pending_combat_sounds.load(), 0u);
    EXPECT_NE(block, std::vector<float>(200, 0.0f));  // voice 0 sounded
}

TEST_F(HostPcmOutputTest, TheSoundDesignEngineMasksTheGoreVoices) {
    std::vector<std::int16_t> quiet(2 * 2000, 0);
    std::atomic<bool> engine_active{false};
    // A new instance for each call starts with no voice still sounding, so two results differ only
    // through the word and the flag.
    auto play = [&](std::uint32_t word, bool engine) {
        HostPcmOutput out;
        out.set_gore_audio_flag(&engine_active);
        engine_active = engine;
        pending_combat_sounds = word;
        return out.to_stereo(quiet.data(), 2000, 48000.0);
    };
    const std::vector<float> masked = play(0xFFF, true);
    // 0xC07 has bits 0, 1, 2, 10 and 11 set; the mask takes bits 3 to 9 out of 0xFFF.
    EXPECT_EQ(masked, play(0xC07, false)) << "only voices 0, 1, 2, 10 and 11 may start";
    // Shows that voices 3 to 9 are audible without the engine, so the equality above doesn't hold
    // merely because they are silent.
    EXPECT_NE(masked, play(0xFFF, false));
}

TEST_F(HostPcmOutputTest, TheProcessOutputFollowsTheEnginesGoreFlag) {
    // Regression: the process's instance never looked at the engine's flag.
    std::vector<std::int16_t> quiet(2 * 2000, 0);
    auto play = [&](bool engine) {
        hd_gore_audio_active = engine;
        pending_combat_sounds = 1u << 5;  // a gore voice only
        std::vector<float> block = host_pcm_output().to_stereo_unity(quiet.data(), 2000, 48000.0);
        // Let the voice end before the next call.
        std::vector<std::int16_t> rest(2 * 48000, 0);
        // The process's instance outlives the call and would carry the voice's tail into the next
        // block, hence a full second of silence.
        host_pcm_output().to_stereo_unity(rest.data(), 48000, 48000.0);
        return block;
    };
    EXPECT_EQ(play(true), std::vector<float>(4000, 0.0f));
    EXPECT_NE(play(false), std::vector<float>(4000, 0.0f));
    // The fixture resets only the trigger word, so the flag has to be put back here.
    hd_gore_audio_active = false;
}

TEST(HostOutputGain, IsClampedAndMustBeFinite) {
    HostPcmOutput out;
    out.set_gain_db(-3.0f);
    EXPECT_EQ(out.gain_db(), 0.0f);
    out.set_gain_db(30.0f);
    EXPECT_EQ(out.gain_db(), 24.0f);
    out.set_gain_db(6.5f);
    // Infinity is refused, not clamped to 24, and a refused value leaves the earlier 6.5 dB in
    // force.
    EXPECT_EQ(error_of([&] { out.set_gain_db(NAN); }), "host output gain must be finite");
    EXPECT_EQ(error_of([&] { out.set_gain_db(INFINITY); }), "host output gain must be finite");
    EXPECT_EQ(out.gain_db(), 6.5f);
}

TEST(HostOutputGain, EnvironmentTextMustBeAWholeFiniteNumber) {
    struct Case {
        const char* text;
        float db;
    };
    // Unusable text gives 0 dB instead of an error: "6dB" has trailing characters, and "inf"
    // doesn't become the maximum, while the finite "40" is clamped to 24.
    for (Case c : {Case{"", 0}, Case{"6", 6}, Case{"6dB", 0}, Case{"40", 24}, Case{"-4", 0}, Case{"nan", 0},
                   Case{"inf", 0}, Case{"2.5", 2.5f}}) {
        EXPECT_EQ(parse_gain_db(c.text), c.db) << c.text;
    }
}

TEST_F(HostPcmOutputTest, TapRecordsEveryBlockAndReplacesItsTargetOnlyWhenClosed) {
    const fs::path dir = fs::temp_directory_path() / ("qel_host_tap_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path path = dir / "tap.raw";
    { std::ofstream(path) << "old"; }
    {
        HostPcmOutput out(6.0f, path.string());
        const auto loud = full_scale(3);
        const std::vector<float> block = out.to_stereo(loud.data(), 3, 31250.0);
        out.to_stereo(nullptr, 0, 31250.0);
        // Until close_tap() the target still holds its old content, so a run that stops early
        // doesn't destroy an earlier recording.
        std::ifstream old(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
        out.close_tap();
        std::ifstream in(path, std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        // One record is an 8-byte double rate, a 4-byte frame count and the float samples: 12 + 24
        // = 36 bytes for 3 frames. The empty block left no record.
        ASSERT_EQ(bytes.size(), 12u + 6 * 4);
        double rate;
        std::uint32_t frames;
        std::memcpy(&rate, bytes.data(), 8);
        std::memcpy(&frames, bytes.data() + 8, 4);
        EXPECT_EQ(rate, 31250.0);
        EXPECT_EQ(frames, 3u);
        EXPECT_EQ(std::memcmp(bytes.data() + 12, block.data(), 24), 0) << "the tap holds the limited output";
    }
    {
        // A path the run reads is refused; conversion goes on without a tap.
        OutputPathGuard guard;
        // The guard goes by the registered path; the file itself is never created in this test.
        guard.add_input((dir / "game.chd").string(), "disk image", false);
        HostPcmOutput out(0.0f, (dir / "game.chd").string(), &guard);
        const std::int16_t one[] = {1, 2};
        EXPECT_EQ(out.to_stereo(one, 1, 31250.0).size(), 2u);
        EXPECT_FALSE(fs::exists(dir / "game.chd"));
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel
