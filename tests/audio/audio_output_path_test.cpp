// Audio output path over a stand-in device: the cushion and fade-in, resync,
// drift trim, device choice, outages with their retry, pausing, the queue
// reading, the ring and its overflow, the feeder thread and the trace.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/audio/output/audio_output_path.h"
#include "tests/audio/fake_audio_device.h"
#include "tests/support/error_text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::error_of;

// Runs AudioOutputPath against a fake device and a clock that moves only when a test adds to it,
// so cushion lengths, retry times and queue readings come out as fixed numbers. Most tests build a
// path with make(), hand it stereo blocks with feed(), play device frames with drain() and then
// compare the samples and the counters in audio_diagnostics(). feed() calls feed_audio directly,
// so its effects can be checked as soon as it returns; submit_audio goes through the ring to the
// feeder thread instead. At 48 kHz, 48 frames are 1 ms, which links the frame counts to the
// millisecond counters.
constexpr double kRate = 48000.0;

class OutputPathTest : public ::testing::Test {
protected:
    // The options point at the fixture's own device, clock and streams, so a path built from them
    // must be gone before the fixture is. Paths local to a test body meet this.
    AudioOutputOptions options(bool legacy = false) {
        AudioOutputOptions o;
        o.api = &devices;
        // The clock is read through the fixture at each call, so a later clock += reaches a path
        // that is already built.
        o.clock = [this] { return clock; };
        o.legacy_cushion = legacy;
        o.trace_path = std::string();
        o.out = &out;
        o.err = &err;
        return o;
    }
    // The game fade is set to full before the first block, so the tests can expect the sample
    // values they fed.
    std::unique_ptr<AudioOutputPath> make(bool legacy = false) {
        auto path = std::make_unique<AudioOutputPath>(options(legacy));
        path->set_game_fade(1.0f);
        return path;
    }
    // A block of `frames` stereo frames of one value.
    static std::vector<float> dc(std::size_t frames, float value) { return std::vector<float>(frames * 2, value); }
    // The block must be interleaved stereo: half its size is passed as the frame count, so dc(480,
    // v) is one 10 ms block.
    static void feed(AudioOutputPath& path, const std::vector<float>& block) {
        path.feed_audio(block.data(), block.size() / 2, 48000, 1.0f, 2);
    }
    // Plays everything queued and returns the left channel.
    std::vector<float> drain(std::size_t frames) {
        // The result is read with a stride of two samples per frame, so this works only while the
        // device is open in stereo. Frames beyond the queued audio come back as zeros.
        std::vector<float> all = devices.pull(static_cast<int>(frames));
        std::vector<float> left(frames);
        for (std::size_t i = 0; i < frames; ++i) left[i] = all[2 * i];
        return left;
    }

    test::FakeAudioDevices devices{};
    std::chrono::steady_clock::time_point clock{std::chrono::seconds(1000)};
    std::ostringstream out, err;
};

// The cases pin the corners of a piecewise linear curve and the midpoints between them: flat at
// 0.9965 up to 25, rising to 1 at 85, flat to 135, then 1.004 at 240 and 1.006 from 360 on. For
// example 187.5 lies halfway between 135 and 240 and gives 1.002.
TEST(DriftTrim, TargetFollowsTheQueueBeyondTheReserve) {
    struct Case {
        double e, target;
    };
    for (Case c : {Case{-100, 0.9965}, Case{25, 0.9965}, Case{55, 1 - 0.0035 * 0.5}, Case{85, 1}, Case{110, 1},
                   Case{135, 1}, Case{187.5, 1.002}, Case{240, 1.004}, Case{300, 1.005}, Case{360, 1.006},
                   Case{5000, 1.006}}) {
        EXPECT_NEAR(drift_target(c.e), c.target, 1e-12) << c.e;
    }
}

// From 1.006 the way back is 0.006, which at 0.0003 a step takes 20 steps. The loop compares with
// exactly 1.0, so without the snap a rounding residue could keep it running to the limit of 100.
TEST(DriftTrim, SlewsAtMostThreeTenThousandthsAndSnapsToOne) {
    double d = 1.006;
    int steps = 0;
    while (d != 1.0 && steps < 100) {
        const double next = drift_step(d, 1.0);
        // A full step is expected while at least 0.0003 is left; the last step may cover only the
        // remainder.
        EXPECT_NEAR(d - next, d - 1.0 < 0.0003 ? d - 1.0 : 0.0003, 1e-9);
        d = next;
        ++steps;
    }
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(steps, 20);
    // A target within a few millionths of 1 also yields exactly 1, not a value beside it.
    EXPECT_EQ(drift_step(1.0, 1.000005), 1.0);
    EXPECT_NEAR(drift_step(1.0, 0.99), 0.9997, 1e-12);
}

TEST_F(OutputPathTest, FirstBlockGetsTheLongCushionAndNoFade) {
    auto path = make();
    feed(*path, dc(480, 0.5f));
    // The first block already trims the ratio to 0.9997 (an empty queue is
    // below the band), so edges land within a couple of frames.
    const std::vector<float> left = drain(5280 + 480 + 100);
    // The cushion is 110 ms or 5280 input frames; at 0.9997 it lasts about 5281.6 device frames.
    // Four frames are left unchecked on each side of an edge for this shift and the resampler.
    for (std::size_t i = 0; i < 5276; ++i) ASSERT_EQ(left[i], 0.0f) << i;
    for (std::size_t i = 5284; i < 5280 + 476; ++i) ASSERT_NEAR(left[i], 0.5f, 1e-6) << i;
    EXPECT_EQ(left[5280 + 480 + 50], 0.0f);
    const AudioDiagnostics d = path->audio_diagnostics();
    EXPECT_TRUE(d.device_opened);
    EXPECT_EQ(d.device_rate, 48000u);
    EXPECT_EQ(d.silence_ms, 110.0);
    EXPECT_EQ(d.cushion_ms, 110.0);
    EXPECT_EQ(d.blocks, 1u);
    EXPECT_EQ(d.frames, 480u);
}

// The same size of gap is treated differently from the start of playback: 40 ms of silence instead
// of 110, and a 12 ms fade because sound was already playing before.
TEST_F(OutputPathTest, AnUnderrunGetsTheShortCushionAndAFadeIn) {
    auto path = make();
    feed(*path, dc(480, 0.5f));
    // Cushion and block together last about 5762 device frames, so playing 6000 surely runs the
    // queue dry.
    drain(6000);
    feed(*path, dc(1000, 0.5f));
    const std::vector<float> left = drain(1920 + 1000);
    for (std::size_t i = 0; i < 1916; ++i) ASSERT_NEAR(left[i], 0.0f, 1e-6) << i;  // 40 ms
    const std::size_t m = 576;                                                    // 12 ms
    for (std::size_t i : {0ul, 100ul, 288ul, 500ul, 575ul}) {
        // Raised cosine from 0 to the block's level: at frame 288 of 576 the gain is 0.5 and the
        // sample 0.25. The curve climbs at most about 0.0014 a frame, so the tolerance allows for
        // the shift of a frame or two that the trim causes.
        EXPECT_NEAR(left[1920 + i], 0.5 * (0.5 - 0.5 * std::cos(M_PI * i / m)), 3e-3) << i;
    }
    EXPECT_NEAR(left[1920 + m + 4], 0.5f, 1e-6);
    const AudioDiagnostics d = path->audio_diagnostics();
    EXPECT_EQ(d.silence_ms, 150.0);
    // Both blocks met an empty queue, yet the count is 1: the very first block is a start, not an
    // underrun.
    EXPECT_EQ(d.empty_queue_blocks, 1u);
    EXPECT_EQ(d.dry_blocks, 1u);
    EXPECT_EQ(d.dry_episodes, 1u);
}

TEST_F(OutputPathTest, CushionLengthsDependOnGainAndLegacyMode) {
    {
        auto path = make();
        path->set_volume(0.001f);  // gain below 0.005: the long cushion
        feed(*path, dc(480, 0.5f));
        drain(6000);
        feed(*path, dc(480, 0.5f));
        // Two long cushions of 110 ms each; at full gain the second would be 40 ms and the sum
        // 150.
        EXPECT_EQ(path->audio_diagnostics().silence_ms, 220.0);
    }
    {
        auto path = make(true);
        feed(*path, dc(480, 0.5f));
        drain(6000);
        feed(*path, dc(480, 0.5f));
        // The half second goes in whole; the trim is worked out from the queue a block finds, so
        // it is the block after this one that meets the long queue.
        feed(*path, dc(48000 / 2, 0.5f));  // a long queue does not trim in legacy mode
        feed(*path, dc(480, 0.5f));
        const AudioDiagnostics d = path->audio_diagnostics();
        EXPECT_EQ(d.silence_ms, 120.0);
        EXPECT_EQ(d.trimmed_blocks, 0u);
    }
}

// The limit is 750 ms plus the reserve of 40, so 790 ms. The 800 ms that the second block finds
// exceed it: the queue is thrown away and the block starts over behind a new 110 ms cushion.
TEST_F(OutputPathTest, AQueueBeyondThreeQuartersOfASecondPlusReserveIsCleared) {
    auto path = make();
    path->set_audio_reserve_ms(40);
    feed(*path, dc(48000 * 69 / 100, 0.25f));  // 110 ms cushion + 690 ms = 800 ms
    feed(*path, dc(480, 0.5f));
    const AudioDiagnostics d = path->audio_diagnostics();
    EXPECT_EQ(d.resyncs, 1u);
    // The reading is the queue as the block found it, before the clearing.
    EXPECT_NEAR(d.queue_ms_last, 800.0, 0.01);
    EXPECT_EQ(d.silence_ms, 220.0);
    // The fade covers the whole 480-frame block (shorter than 12 ms).
    const std::vector<float> left = drain(5290 + 480);
    for (std::size_t i = 0; i < 5276; ++i) ASSERT_NEAR(left[i], 0.0f, 1e-6) << i;
    const std::size_t start = 5280 + 3;  // the cushion at the 0.9994 ratio of a resync
    // Halfway through a 480-frame fade the gain is 0.5, so a level of 0.5 reads 0.25.
    EXPECT_NEAR(left[start + 240], 0.25f, 3e-3);
    EXPECT_NEAR(left[start + 400], 0.5f * (0.5f - 0.5f * std::cos(float(M_PI) * 400 / 480)), 3e-3);
}

TEST_F(OutputPathTest, ALongQueueTrimsTheRatioAndItReturnsToOneInTheNeutralBand) {
    auto path = make();
    feed(*path, dc(480, 0.1f));
    feed(*path, dc(48000 / 2, 0.1f));  // now ~620 ms queued
    // Starting from 1, the ratio needs 20 blocks to reach 1.006, so 25 blocks are enough. The long
    // block itself found 120 ms queued, inside the neutral band, and so stepped the ratio back to
    // 1 and did not count as trimmed.
    for (int i = 0; i < 25; ++i) feed(*path, dc(48, 0.1f));
    // Trimmed: the first block (empty queue, 0.9997) and the 25 after the long one.
    EXPECT_EQ(path->audio_diagnostics().trimmed_blocks, 26u);
    // Play the queue down to ~100 ms, then hold it there: the trim winds
    // back to exactly 1 and blocks stop counting as trimmed.
    const double queued = path->audio_diagnostics().queue_ms_last + 1.0;
    // Each device frame consumes 1.006 input frames, hence the division: from 645 ms, 545 ms or
    // 26,160 input frames go in about 26,004 device frames.
    drain(static_cast<std::size_t>((queued - 100.0) * 48.0 / 1.006));
    // The way back takes 20 steps, so 30 rounds leave some spare. Feeding and playing 480 frames a
    // round keeps the queue level.
    for (int i = 0; i < 30; ++i) {
        feed(*path, dc(480, 0.1f));
        drain(480);
    }
    const AudioDiagnostics held = path->audio_diagnostics();
    EXPECT_NEAR(held.queue_ms_last, 100.0, 5.0);
    feed(*path, dc(480, 0.1f));
    // A block counts as trimmed unless the ratio is exactly 1, so a ratio that merely came close
    // would still raise the counter here.
    EXPECT_EQ(path->audio_diagnostics().trimmed_blocks, held.trimmed_blocks);
}

TEST_F(OutputPathTest, TheTrimChangesHowFastTheDeviceConsumes) {
    auto path = make();
    feed(*path, dc(480, 0.1f));
    feed(*path, dc(48000 / 2, 0.1f));
    for (int i = 0; i < 30; ++i) feed(*path, dc(48, 0.1f));  // the drift settles at 1.006
    // The last reading was taken before its own 48 frames were added; the extra 1 ms puts them
    // back.
    const double queued_before = path->audio_diagnostics().queue_ms_last + 1.0;
    drain(10000);  // consumes 10060 input frames at 1.006
    feed(*path, dc(48, 0.1f));
    const double queued_after = path->audio_diagnostics().queue_ms_last;
    // 10,000 device frames take 10,060 input frames, about 209.6 ms; without the trim it would be
    // 208.3, well outside the tolerance.
    EXPECT_NEAR(queued_before - queued_after, 10000 * 1.006 / 48.0, 0.1);
}

TEST_F(OutputPathTest, ChosenDeviceThatIsNotConnectedFallsBackToTheDefault) {
    devices.names = {"Speakers"};
    auto path = make();
    // The device opens at the first block and not when the path is built, so a name set here
    // already decides the first open.
    path->set_device_name("USB Headset");
    feed(*path, dc(48, 0.1f));
    EXPECT_EQ(out.str(), "Audio output: system default (\"USB Headset\" is not connected)\n");
    ASSERT_EQ(devices.opened.size(), 1u);
    EXPECT_EQ(devices.opened[0], "");

    // Choosing a connected device reopens at the next block on that device.
    out.str("");
    path->set_device_name("Speakers");
    feed(*path, dc(48, 0.1f));
    EXPECT_EQ(out.str(), "Audio output: Speakers\n");
    ASSERT_EQ(devices.opened.size(), 2u);
    EXPECT_EQ(devices.opened[1], "Speakers");
    // The first device is closed once as the second opens, so the path does not hold both.
    EXPECT_EQ(devices.closed.size(), 1u);
}

TEST_F(OutputPathTest, WithNoDeviceBlocksAreDroppedAndOpensAreTriedOncePerSecond) {
    devices.refuse_all = true;
    auto path = make();
    // The ten blocks arrive at 0 to 450 ms, all within a second of the first attempt, so they
    // cause one open between them.
    for (int i = 0; i < 10; ++i) {
        feed(*path, dc(480, 0.1f));
        clock += 50ms;
    }
    EXPECT_EQ(devices.opens, 1);
    EXPECT_EQ(path->audio_diagnostics().dropped_blocks, 10u);
    EXPECT_FALSE(path->audio_diagnostics().device_opened);
    clock += 500ms;
    // Exactly 1000 ms after the first attempt, which is enough for the second.
    feed(*path, dc(480, 0.1f));
    EXPECT_EQ(devices.opens, 2);
    const std::string unavailable =
        "Host audio playback unavailable: no audio device. Original DSP execution and PCM capture continue; "
        "playback blocks are discarded until a device opens.\n";
    // The message appears once per outage: the second failed attempt adds nothing.
    EXPECT_EQ(err.str(), unavailable);

    devices.refuse_all = false;
    clock += 1001ms;
    feed(*path, dc(480, 0.1f));
    EXPECT_TRUE(path->audio_diagnostics().device_opened);
    EXPECT_EQ(err.str(),
              unavailable + "Host audio playback recovered; playing current DSP output without an outage backlog.\n");
    // Only blocks that reached a device count; the 11 dropped ones are neither counted here nor
    // played later.
    EXPECT_EQ(path->audio_diagnostics().blocks, 1u);
}

TEST_F(OutputPathTest, AnUnpluggedDeviceTakesTheOutagePathAndComesBackWithinTheRetryTime) {
    auto path = make();
    feed(*path, dc(480, 0.1f));
    devices.unplug();
    // The loss is noticed while feeding: this block is dropped, the device closed and the retry
    // time starts.
    feed(*path, dc(480, 0.1f));
    EXPECT_FALSE(devices.is_open());
    EXPECT_NE(err.str().find("Host audio playback unavailable: the device was lost."), std::string::npos);
    clock += 900ms;
    feed(*path, dc(480, 0.1f));
    EXPECT_EQ(devices.opens, 1);
    clock += 100ms;
    feed(*path, dc(480, 0.5f));  // 1 s after the loss: reopened
    EXPECT_TRUE(devices.is_open());
    EXPECT_EQ(devices.opens, 2);
    const AudioDiagnostics d = path->audio_diagnostics();
    EXPECT_EQ(d.device_losses, 1u);
    // Dropped were the block that met the loss and the one 900 ms later; delivered were the very
    // first and the one that reopened the device.
    EXPECT_EQ(d.dropped_blocks, 2u);
    EXPECT_EQ(d.blocks, 2u);
    // The new device plays the current block after a short cushion, no backlog.
    const std::vector<float> left = drain(1920 + 480);
    EXPECT_NEAR(left[1900], 0.0f, 1e-6);
    EXPECT_NEAR(left[1920 + 240], 0.25f, 3e-3);
}

TEST_F(OutputPathTest, ADeviceThatStopsTakingAudioIsAnOutageNotAFailure) {
    auto path = make();
    // One frame more than ten seconds at 48 kHz, in a single block. The refusal has to end in the
    // counters for a loss and a dropped block, without an exception reaching the caller.
    const std::vector<float> huge = dc(48000 * 10 + 1, 0.0f);
    EXPECT_EQ(error_of([&] { feed(*path, huge); }), "(no error)");
    EXPECT_EQ(path->audio_diagnostics().device_losses, 1u);
    EXPECT_EQ(path->audio_diagnostics().dropped_blocks, 1u);
}

TEST_F(OutputPathTest, PausingBeforeTheFirstOpenLeavesTheStreamPaused) {
    auto path = make();
    // No device exists yet, so the pause has to be remembered and applied when the first block
    // opens one.
    path->set_audio_paused(true);
    feed(*path, dc(480, 0.5f));
    EXPECT_EQ(drain(6000), std::vector<float>(6000, 0.0f));
    path->set_audio_paused(false);
    // The paused pull consumed nothing: the whole 110 ms cushion still comes first, and the block
    // follows it.
    const std::vector<float> left = drain(5280 + 10);
    EXPECT_FLOAT_EQ(left[5280 + 5], 0.5f);
}

TEST_F(OutputPathTest, QueueReadingAndReserve) {
    auto path = make();
    EXPECT_EQ(path->audio_queue_ms(), -1.0);
    feed(*path, dc(480, 0.1f));
    // The queue is measured before the block is added, so the first block reports 0 although it
    // leaves 120 ms behind.
    EXPECT_EQ(path->audio_queue_ms(), 0.0);
    feed(*path, dc(480, 0.1f));
    EXPECT_NEAR(path->audio_queue_ms(), 0.1 * 120.0, 1e-9);  // 10 % of the way to 120 ms
    clock += 250ms;
    // A reading stays valid up to and including 250 ms of age; 1 ms later it becomes -1, the same
    // answer as before any block.
    EXPECT_NEAR(path->audio_queue_ms(), 12.0, 1e-9);
    clock += 1ms;
    EXPECT_EQ(path->audio_queue_ms(), -1.0);
    path->set_audio_reserve_ms(-5);
    EXPECT_EQ(path->audio_reserve_ms(), 0.0);
    path->set_audio_reserve_ms(1000);
    EXPECT_EQ(path->audio_reserve_ms(), 400.0);
}

TEST_F(OutputPathTest, BlocksAreValidated) {
    auto path = make();
    // 128 samples, more than the two frames of up to eight channels that the calls below read.
    const std::vector<float> block(8 * 16, 0.0f);
    for (std::uint32_t channels : {1u, 4u, 0u})
        EXPECT_EQ(error_of([&] { path->submit_audio(block.data(), 2, 48000, 1.0f, channels); }),
                  "invalid audio channel count");
    for (std::uint32_t channels : {2u, 6u, 8u}) path->feed_audio(block.data(), 2, 48000, 1.0f, channels);
    EXPECT_EQ(path->audio_diagnostics().blocks, 3u);
    // NaN needs a case of its own: every ordered comparison with it is false, so a plain test for
    // too small or too large would let it through.
    for (auto [rate, ratio] : {std::pair{7999u, 1.0f}, {192001u, 1.0f}, {48000u, 0.0f}, {48000u, NAN}, {48000u, 101.0f}})
        EXPECT_EQ(error_of([&] { path->submit_audio(block.data(), 2, rate, ratio, 2); }), "invalid audio buffer/rate");
    // A null buffer or zero frames is accepted as nothing to do before the other arguments are
    // looked at, so the zero rate, ratio and channel count raise no error.
    EXPECT_TRUE(path->submit_audio(nullptr, 10, 0, 0.0f, 0));
    EXPECT_TRUE(path->submit_audio(block.data(), 0, 0, 0.0f, 0));
}

TEST_F(OutputPathTest, SurroundBlocksFoldToTheStereoDevice) {
    auto path = make();
    std::vector<float> block(6 * 480, 0.0f);
    for (std::size_t i = 0; i < 480; ++i) block[6 * i + 2] = 0.5f;  // centre only
    path->feed_audio(block.data(), 480, 48000, 1.0f, 6);
    // Pulled directly because drain() assumes two samples a frame; here a frame has six and the
    // signal sits at index 2.
    std::vector<float> all = devices.pull(5280 + 10);  // the device opened with the block's 6 channels
    EXPECT_EQ(path->audio_diagnostics().device_channels, 6u);
    EXPECT_FLOAT_EQ(all[6 * (5280 + 5) + 2], 0.5f);
}

TEST_F(OutputPathTest, SideStreamsShareTheDeviceAndLearnOfItsChange) {
    auto path = make();
    // A start value unlike the expected one shows that the call really writes the epoch.
    std::uint64_t epoch = 99;
    std::string error;
    // The side stream opens the device itself, before any game block. It is declared after the
    // path and so destroyed before it.
    auto theme = path->open_side_stream(StreamFormat{SampleFormat::s16, 2, 48000},
                                        [](AudioStream& s, int additional, int) {
                                            // The request counts bytes, so half of it is the
                                            // number of 16-bit samples, and put() takes bytes
                                            // again. 8192 of 32768 comes out as 0.25.
                                            std::vector<std::int16_t> v(static_cast<std::size_t>(additional) / 2, 8192);
                                            s.put(v.data(), v.size() * 2);
                                        },
                                        epoch, error);
    ASSERT_TRUE(theme) << error;
    EXPECT_EQ(epoch, path->device_epoch());
    EXPECT_FLOAT_EQ(drain(10)[5], 0.25f);
    feed(*path, dc(480, 0.5f));  // the game joins the open device
    EXPECT_EQ(devices.opens, 1);
    path->set_device_name("Other");
    feed(*path, dc(480, 0.5f));
    // The caller still holds the epoch from opening; comparing it with the path's tells it that
    // its stream belongs to an earlier device.
    EXPECT_NE(epoch, path->device_epoch());
    EXPECT_EQ(devices.opens, 2);
}

TEST(SpscWordRing, CapacityMustBeAPowerOfTwo) {
    // 1 is a power of two as well, but is refused along with 0.
    for (std::uint64_t bad : {0ull, 1ull, 3ull, 1000ull})
        EXPECT_EQ(error_of([&] { SpscWordRing ring(bad); }), "ring capacity must be a power of two");
}

TEST(SpscWordRing, ARecordOfExactlyTheFreeSpaceFitsAndOneMoreWordDoesNot) {
    SpscWordRing ring(16);
    const std::uint32_t header[3] = {1, 2, 3};
    std::vector<std::uint32_t> payload(20);
    for (std::uint32_t i = 0; i < 20; ++i) payload[i] = 100 + i;
    ASSERT_TRUE(ring.push(header, 3, payload.data(), 7));
    ring.advance(6);  // the writer is now 10 words on, so the next record wraps
    EXPECT_EQ(ring.free_words(), 12u);
    // 3 + 10 words are one more than the 12 free. The refused record must leave no part of itself
    // behind, so 4 words stay readable.
    EXPECT_FALSE(ring.push(header, 3, payload.data(), 10));
    EXPECT_EQ(ring.readable(), 4u);
    ASSERT_TRUE(ring.push(header, 3, payload.data(), 9));
    EXPECT_EQ(ring.free_words(), 0u);
    std::vector<std::uint32_t> got(16);
    // Offsets count from the reader: first the last 4 words of the first record, then the 12 of
    // the second, which starts at word 10 and runs over the end of the 16.
    ring.peek(got.data(), 0, 16);
    const std::vector<std::uint32_t> expected = {103, 104, 105, 106, 1, 2, 3, 100, 101, 102, 103, 104, 105, 106, 107, 108};
    EXPECT_EQ(got, expected);
}

TEST_F(OutputPathTest, AFullRingDropsTheRecordWithACountInsteadOfThrowing) {
    AudioOutputOptions o = options();
    o.ring_words = 1024;
    AudioOutputPath path(o);
    const std::vector<float> block(2 * 600, 0.0f);
    // 600 stereo frames are 1200 words, more than the whole ring, so the result does not depend on
    // how fast the feeder drains it.
    EXPECT_FALSE(path.submit_audio(block.data(), 600, 48000, 1.0f, 2));
    EXPECT_FALSE(path.submit_audio(block.data(), 600, 48000, 1.0f, 2));
    EXPECT_EQ(path.audio_diagnostics().overflow_blocks, 2u);
    EXPECT_TRUE(path.submit_audio(block.data(), 100, 48000, 1.0f, 2));
}

TEST_F(OutputPathTest, TheFeederDrainsTheRingBeforeItStops) {
    int feeds = 0;
    AudioOutputOptions o = options();
    // The count is raised during feeding, on the feeder thread, and is read only after the path is
    // destroyed, so a plain int will do.
    o.engine.set_start_delay = [&](double) { ++feeds; };  // called once per fed block
    {
        AudioOutputPath path(o);
        path.set_game_fade(1.0f);
        const std::vector<float> block(2 * 480, 0.1f);
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(path.submit_audio(block.data(), 480, 48000, 1.0f, 2));
    }
    EXPECT_EQ(feeds, 50);
}

TEST_F(OutputPathTest, TheTraceIsGuardedAndReplacesItsTargetWhenClosed) {
    const fs::path dir = fs::temp_directory_path() / ("qel_audio_trace_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path trace = dir / "trace.txt";
    { std::ofstream(trace) << "previous run"; }
    {
        AudioOutputOptions o = options();
        o.trace_path = trace.string();
        AudioOutputPath path(o);
        path.set_simulation_cycles(500000);
        feed(path, dc(480, 0.1f));
        clock += 10ms;
        feed(path, dc(480, 0.1f));
        std::ifstream old(trace);
        // While the path is open the earlier trace stays whole; the new text takes its place only
        // when the path is destroyed.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "previous run");
    }
    std::ifstream in(trace);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // Each line begins with the time since the first block and the queue that block found, both in
    // ms: 110 of cushion plus 10 of audio give 120, as nothing was played in between.
    EXPECT_EQ(text, "0.000 0.000 480 2.000\n10.000 120.000 480 2.000\n");

    OutputPathGuard guard;
    // The guarded file is never created, so the match has to work on the path alone. The refusal
    // disables just the trace, and the block is still fed.
    guard.add_input((dir / "cmos.bin").string(), "CMOS image", false);
    AudioOutputOptions o = options();
    o.trace_path = (dir / "cmos.bin").string();
    o.guard = &guard;
    AudioOutputPath path(o);
    feed(path, dc(480, 0.1f));
    EXPECT_NE(err.str().find("Host audio trace disabled"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "cmos.bin"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qel
