// Title music: track preparation, the cross-fade between theme and game
// audio, the release of the game audio, pausing, the theme's gain, device
// changes and failures, and the playlist's one-ahead decode.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "runtime/audio/title_music.h"
#include "tests/audio/fake_audio_device.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// Samples are interleaved left and right, so a track of N frames holds 2 x N values and frame i
// starts at index 2 x i. The tests below rely on that when they index into tracks and pulled
// audio.
std::vector<std::int16_t> constant_track(std::size_t frames, std::int16_t value) {
    return std::vector<std::int16_t>(frames * 2, value);
}

TEST(TitleTrack, FadesBothEndsAndSetsTheGainFromThePeak) {
    struct Case {
        std::size_t frames;
        std::uint32_t rate;
        std::size_t fade;
    };
    // The expected fade is a fiftieth of a second, 31250 / 50 = 625 and 48000 / 50 = 960 frames,
    // but no more than a quarter of the track: 100 frames leave 25 at each end.
    for (Case c : {Case{31250, 31250, 625}, Case{100, 31250, 25}, Case{48000, 48000, 960}}) {
        std::vector<std::int16_t> pcm = constant_track(c.frames, 16000);
        const float gain = prepare_title_track(pcm, c.rate);
        EXPECT_NEAR(gain, 31128.65f / 16000.0f, 1e-4f);
        for (std::size_t i : {std::size_t{0}, std::size_t{1}, c.fade / 3, c.fade - 1}) {
            // The ramp truncates towards zero: with a fade of 625, frame 208 becomes 16000 x 208 /
            // 625 = 5324.8, stored as 5324. Frame 0 is exactly 0.
            const auto expected = static_cast<std::int16_t>(16000L * static_cast<long>(i) / static_cast<long>(c.fade));
            EXPECT_EQ(pcm[2 * i], expected) << c.frames << " frame " << i;
            EXPECT_EQ(pcm[2 * i + 1], expected);
            // The tail mirrors the head, counted back from the last frame, so the track also ends
            // on exactly 0.
            EXPECT_EQ(pcm[2 * (c.frames - 1 - i)], expected) << c.frames << " tail " << i;
        }
        // The first frame past the fade already has its full value; the ramp never reaches it
        // within the fade itself.
        EXPECT_EQ(pcm[2 * c.fade], 16000) << c.frames;
        EXPECT_EQ(pcm[2 * (c.frames - 1 - c.fade)], 16000) << c.frames;
    }
    std::vector<std::int16_t> negative = constant_track(200, 0);
    // Index 200 is the left sample of frame 100, in the middle of the track and outside both
    // 50-frame fades. Its magnitude, 32768, does not fit in a signed 16-bit value, so the peak has
    // to be taken in a wider type.
    negative[200] = -32768;
    EXPECT_NEAR(prepare_title_track(negative, 31250), 31128.65f / 32768.0f, 1e-6f);
    std::vector<std::int16_t> silent = constant_track(200, 0);
    // Silence counts as a peak of 1, which keeps the gain finite instead of dividing by zero.
    EXPECT_NEAR(prepare_title_track(silent, 31250), 31128.65f, 1e-2f);
}

// Runs TitleMusic against fake devices and a simulated clock. The output path and the theme share
// those devices, so the open counts and pulled samples in the tests cover both.
class TitleMusicTest : public ::testing::Test {
protected:
    TitleMusicTest() {
        AudioOutputOptions o;
        o.api = &devices;
        o.legacy_cushion = false;
        o.trace_path = std::string();
        o.out = &out;
        o.err = &err;
        path = std::make_unique<AudioOutputPath>(o);
        music = std::make_unique<TitleMusic>(*path, &err);
    }
    // The theme was built on a reference to the path, so it goes first and the path after it.
    ~TitleMusicTest() override {
        music.reset();
        path.reset();
    }
    // On the title screen with the menu revealed and the first picture shown.
    static TitleMusicInputs title_screen() {
        TitleMusicInputs in;
        // Bit 8 stands for the first picture having been shown; with it clear the game audio is
        // held silent.
        in.game_status = 1u << 8;
        in.window_shown = true;
        in.front_end_screen = 1;
        in.launch_revealed = true;
        in.title_menu_revealed = true;
        in.attract_sound_off = true;
        in.volume = 1.0f;
        in.menu_music_volume = 100.0f;
        return in;
    }
    // Moves the simulated clock in 10 ms steps with one update per step and no real waiting. The
    // clock carries on between calls, so run(310ms) followed by run(50ms) is 36 updates over 360
    // ms.
    void run(const TitleMusicInputs& in, std::chrono::milliseconds total) {
        for (auto spent = 0ms; spent < total; spent += 10ms) {
            now += 10ms;
            music->update(in, now);
        }
    }

    // Declared before the path and the theme, so the devices and the two streams outlive both:
    // members are destroyed in reverse order.
    test::FakeAudioDevices devices{};
    std::ostringstream out, err;
    std::unique_ptr<AudioOutputPath> path;
    std::unique_ptr<TitleMusic> music;
    std::chrono::steady_clock::time_point now{std::chrono::seconds(50)};
};

TEST_F(TitleMusicTest, TooShortOrTooSlowThemesAreIgnored) {
    // Each limit is tested on its own: one frame at a good rate, then enough frames at 7999 Hz.
    // Two frames at 8000 Hz are the smallest theme accepted.
    music->set_title_music(constant_track(1, 100), 31250, 1.0f);
    EXPECT_FALSE(music->installed());
    music->set_title_music(constant_track(100, 100), 7999, 1.0f);
    EXPECT_FALSE(music->installed());
    music->set_title_music(constant_track(2, 100), 8000, 1.0f);
    EXPECT_TRUE(music->installed());
}

TEST_F(TitleMusicTest, OnTheTitleTheGameFadesOutAndTheThemeFadesIn) {
    music->set_title_music(constant_track(31250, 16000), 31250, 0.034669653f);
    music->update(title_screen(), now);
    EXPECT_TRUE(music->game_audio_released());
    run(title_screen(), 310ms);  // 0.3 s, give or take the float steps
    EXPECT_EQ(music->game_audio_level(), 0.0f);
    EXPECT_EQ(path->game_fade(), 0.0f);
    // The game is already silent here while the theme is still rising; it reaches full level
    // within the next 50 ms.
    EXPECT_LT(music->title_level(), 1.0f);
    run(title_screen(), 50ms);
    EXPECT_EQ(music->title_level(), 1.0f);
    EXPECT_TRUE(music->playing());
    // Full level: min(track gain 1.9455, 10^((12 + 8) / 20) x 0.0347) x volume x menu volume.
    EXPECT_NEAR(music->applied_gain(), 0.34669653f, 1e-5f);
    // The theme plays on the device: its samples scaled by that gain.
    const std::vector<float> played = devices.pull(2000);
    // Device frame 1500 lies beyond the fade at the head of the track, so the source sample is the
    // constant 16000 and the result is about 0.488 x 0.3467 = 0.169.
    EXPECT_NEAR(played[2 * 1500], 16000.0f / 32768.0f * 0.34669653f, 1e-4f);
}

TEST_F(TitleMusicTest, TheBoostRaisesTheThemeCeilingAboveTwelveDb) {
    music->set_title_music(constant_track(31250, 16000), 31250, 0.034669653f);
    TitleMusicInputs in = title_screen();
    in.output_gain_db = 18.0f;
    in.volume = 0.5f;
    in.menu_music_volume = 150.0f;  // clamped to 100
    run(in, 500ms);
    // The boost of 18 dB replaces the 12 dB floor: 10^(26 / 20) is about 19.95, times 0.0347 gives
    // 0.692, still below the track gain of 1.9455. Half volume then leaves about 0.346, and the
    // menu volume counts as 1.
    EXPECT_NEAR(music->applied_gain(), std::pow(10.0f, 26.0f / 20.0f) * 0.034669653f * 0.5f, 1e-5f);
}

TEST_F(TitleMusicTest, WithAttractSoundTheThemeNeverStartsAndTheGameIsNotFaded) {
    music->set_title_music(constant_track(31250, 16000), 31250, 1.0f);
    TitleMusicInputs in = title_screen();
    in.attract_sound_off = false;
    run(in, 1000ms);
    EXPECT_EQ(music->title_level(), 0.0f);
    EXPECT_EQ(music->game_audio_level(), 1.0f);
    EXPECT_EQ(path->game_fade(), 1.0f);
    // An installed theme alone opens no stream; the device stays untouched while the theme's level
    // remains 0.
    EXPECT_EQ(devices.opens, 0);
}

TEST_F(TitleMusicTest, BeforeTheFirstPictureTheGameAudioIsSilent) {
    TitleMusicInputs in = title_screen();
    in.attract_sound_off = false;
    in.game_status = 0;
    run(in, 500ms);
    // The silence is separate from the cross-fade: the game's own level stays at 1 while the fade
    // sent to the path is 0.
    EXPECT_EQ(music->game_audio_level(), 1.0f);
    EXPECT_EQ(path->game_fade(), 0.0f);
    in.game_status = 1u << 8;
    in.curtain = 0.99f;  // still behind the curtain
    run(in, 100ms);
    EXPECT_EQ(path->game_fade(), 0.0f);
    in.curtain = 0.5f;
    // One 10 ms update is enough to go from 0 to 1, so this silence lifts at once and not through
    // the 0.3 s fade.
    run(in, 10ms);
    EXPECT_EQ(path->game_fade(), 1.0f);
    // Away from the title the release needs the game in play.
    TitleMusic other(*path, &err);
    TitleMusicInputs play;
    play.window_shown = true;
    other.update(play, now);
    EXPECT_FALSE(other.game_audio_released());
    play.game_status = 1u << 31;
    other.update(play, now);
    EXPECT_TRUE(other.game_audio_released());
}

TEST_F(TitleMusicTest, PausingFadesTheThemeOutAndRewindsIt) {
    music->set_title_music(constant_track(31250, 16000), 31250, 1.0f);
    run(title_screen(), 400ms);
    // Gives the theme a position to rewind from; without this the zero checked after the pause
    // would prove nothing.
    devices.pull(1000);
    EXPECT_GT(music->position(), 0u);
    path->set_audio_paused(true);
    // The fade-out takes about 0.6 s: at 550 ms the theme is still audible, and at 610 ms it has
    // stopped and returned to frame 0.
    run(title_screen(), 550ms);
    EXPECT_GT(music->title_level(), 0.0f);
    EXPECT_TRUE(music->playing());
    run(title_screen(), 60ms);
    EXPECT_EQ(music->title_level(), 0.0f);
    EXPECT_FALSE(music->playing());
    EXPECT_EQ(music->position(), 0u);
    EXPECT_EQ(devices.pull(100), std::vector<float>(200, 0.0f));
}

TEST_F(TitleMusicTest, AGameStartKeepsTheThemeUntilTheTitleIsLeft) {
    music->set_title_music(constant_track(31250, 16000), 31250, 1.0f);
    run(title_screen(), 400ms);
    TitleMusicInputs starting = title_screen();
    // The menu is hidden now, but the start request holds the theme at full level while the title
    // screen is still up.
    starting.game_start = true;
    starting.title_menu_revealed = false;
    run(starting, 300ms);
    EXPECT_EQ(music->title_level(), 1.0f);
    TitleMusicInputs play = title_screen();
    play.front_end_screen = 0;
    play.game_status = (1u << 8) | (1u << 31);
    // Both sounds overlap after leaving the title: at 340 ms the game is nearly back while the
    // theme still fades, and by 610 ms the change is complete.
    run(play, 340ms);
    EXPECT_GT(music->game_audio_level(), 0.9f);
    EXPECT_GT(music->title_level(), 0.0f);
    run(play, 270ms);
    EXPECT_EQ(music->title_level(), 0.0f);
    EXPECT_EQ(music->game_audio_level(), 1.0f);
}

TEST_F(TitleMusicTest, ADeviceChangeReopensTheThemeStream) {
    devices.names = {"Speakers", "Headset"};
    music->set_title_music(constant_track(31250, 16000), 31250, 1.0f);
    run(title_screen(), 100ms);
    EXPECT_EQ(devices.opens, 1);
    path->set_device_name("Headset");
    // The new device name is noticed during ordinary updates; two of them suffice to reopen the
    // stream and keep the theme playing.
    run(title_screen(), 20ms);
    EXPECT_EQ(devices.opens, 2);
    ASSERT_EQ(devices.opened.size(), 2u);
    EXPECT_EQ(devices.opened[1], "Headset");
    EXPECT_TRUE(music->playing());
    EXPECT_EQ(out.str(), "") << "the theme looks the device up without printing";
}

TEST_F(TitleMusicTest, WithoutAStreamTheThemeIsDroppedOnce) {
    devices.refuse_all = true;
    music->set_title_music(constant_track(31250, 16000), 31250, 1.0f);
    // Of these 50 updates only one tries the device, since the failed open also drops the theme.
    // The fake counts the refused attempt as an open.
    run(title_screen(), 500ms);
    EXPECT_EQ(err.str(), "Title theme: no audio stream (no audio device)\n");
    EXPECT_FALSE(music->installed());
    EXPECT_EQ(devices.opens, 1);
}

TEST_F(TitleMusicTest, APlaylistPlaysTheNextTrackWhenTheCurrentEnds) {
    std::mutex asked_mutex;
    std::vector<std::uint64_t> asked;  // written on the decode workers
    // Returns a copy made under the lock, so the assertions never read the vector while a worker
    // appends to it.
    auto asked_now = [&] {
        std::lock_guard<std::mutex> lock(asked_mutex);
        return asked;
    };
    music->set_title_music(constant_track(1000, 1000), 48000, 1.0f);
    music->set_title_playlist(
        [&](std::uint64_t index) {
            std::lock_guard<std::mutex> lock(asked_mutex);
            asked.push_back(index);
            // The value tells the tracks apart: index 1 gives 3000 and index 2 gives 4000, against
            // 1000 for the installed one.
            return constant_track(2000, static_cast<std::int16_t>(1000 * (index + 2)));
        },
        3);
    run(title_screen(), 400ms);
    ASSERT_TRUE(test::eventually(
        [&] {  // the decode finishes on its worker
            // The updates must go on while polling, because the main side's view of the next track
            // is advanced by them and not by the worker alone.
            run(title_screen(), 10ms);
            return music->next_track_ready();
        },
        1ms));
    ASSERT_EQ(asked_now(), std::vector<std::uint64_t>{1});
    // The first track has 1000 frames at 48 kHz, so frame 500 is in its middle and frame 1400 is
    // about 400 frames into the next one.
    const std::vector<float> played = devices.pull(1500);
    // The first track's middle, then past its end the second track.
    EXPECT_GT(played[2 * 500], 0.0f);
    const float first = played[2 * 500], second = played[2 * 1400];
    EXPECT_NE(first, second);
    run(title_screen(), 10ms);  // frees the old track and asks for the next one
    test::eventually([&] { return asked_now().size() >= 2; }, 1ms);
    // Index 2 is requested only after track 1 has taken over; before the pull the list held index
    // 1 alone. That is the one-ahead rule.
    EXPECT_EQ(asked_now(), (std::vector<std::uint64_t>{1, 2}));
}

}  // namespace
}  // namespace qel
