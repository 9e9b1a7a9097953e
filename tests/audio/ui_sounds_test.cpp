// Interface sounds: the length and peak of every kind, the echoes and the
// fade, and playing on a device of their own: a restart resets the voice,
// gains above 1 play at 1, none and gain 0 never open the device, the
// environment switch turns them off silently, and a missing device says so once.
#include "runtime/audio/ui_sounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "runtime/audio/output/audio_environment.h"
#include "tests/audio/fake_audio_device.h"
#include "tests/audio/signal_measure.h"

namespace qel {
namespace {

TEST(UiSoundSynthesis, LengthsAndPeaksOfEveryKind) {
    // Frames: the longest contribution plus the 4656-frame echo tail.
    struct Case {
        UiSound sound;
        std::size_t frames;
        float peak;
    };
    const Case cases[] = {
        {UiSound::move, 4320 + 4656, 0.06f},          {UiSound::confirm, 45600 + 4656, 0.15f},
        {UiSound::back, 26400 + 4656, 0.11f},         {UiSound::note_1, 52800 + 4656, 0.16f},
        {UiSound::note_2, 52800 + 4656, 0.16f},       {UiSound::note_3, 52800 + 4656, 0.16f},
        {UiSound::note_4, 52800 + 4656, 0.16f},       {UiSound::tier_1, 33600 + 4656, 0.13f},
        {UiSound::tier_2, 3360 + 38400 + 4656, 0.15f}, {UiSound::tier_3, 8640 + 48000 + 4656, 0.19f},
    };
    for (const Case& c : cases) {
        const std::vector<float> s = synthesise_ui_sound(c.sound);
        ASSERT_EQ(s.size(), 2 * c.frames) << int(c.sound);
        float peak = 0;
        for (float v : s) peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, c.peak, 1e-6f) << int(c.sound);
        EXPECT_EQ(s[s.size() - 1], 0.0f) << "faded to 0 at the final frame";
        EXPECT_EQ(s[s.size() - 2], 0.0f);
    }
    EXPECT_EQ(synthesise_ui_sound(static_cast<UiSound>(10)), synthesise_ui_sound(UiSound::note_4));
    EXPECT_EQ(synthesise_ui_sound(static_cast<UiSound>(200)), synthesise_ui_sound(UiSound::note_4));
    // The bells differ by pitch: note_1 and note_4 are not the same sound.
    EXPECT_NE(synthesise_ui_sound(UiSound::note_1), synthesise_ui_sound(UiSound::note_4));
}

TEST(UiSoundSynthesis, TheTapIsSpreadWithTwoEarlyEchoes) {
    // The move sound's tap is 4320 frames long: after it only the echoes
    // sound, 0.2 of the tap on the left 3407 frames late and on the right
    // 4656 frames late.
    const std::vector<float> s = synthesise_ui_sound(UiSound::move);
    for (std::size_t i = 0; i < 200; ++i) EXPECT_EQ(s[2 * i], s[2 * i + 1]) << "before any echo, both channels alike";
    const std::size_t i = 4400;  // past the tap: left holds the echo of frame 993, right that of -256 (none)
    EXPECT_NEAR(s[2 * i], 0.2f * s[2 * (i - 3407)], 1e-7f);
    EXPECT_EQ(s[2 * i + 1], 0.0f);
    const std::size_t j = 4656 + 100;
    EXPECT_NEAR(s[2 * j + 1], 0.2f * s[2 * (j - 4656)], 1e-7f);
}

class UiSoundsTest : public ::testing::Test {
protected:
    test::FakeAudioDevices devices{};
    std::ostringstream out;
};

TEST_F(UiSoundsTest, ARestartResetsTheVoiceAndTheGainIsCappedAtOne) {
    UiSounds sounds(&devices, &out, false);
    const std::vector<float> move = synthesise_ui_sound(UiSound::move);
    sounds.play(UiSound::move, 0.5f);
    ASSERT_TRUE(sounds.is_open());
    EXPECT_EQ(devices.opens, 1);
    const std::vector<float> first = devices.pull(1000);
    for (std::size_t k = 0; k < 2000; ++k) ASSERT_FLOAT_EQ(first[k], 0.5f * move[k]) << k;

    sounds.play(UiSound::move, 3.0f);  // restarts from the beginning at gain 1
    const std::vector<float> again = devices.pull(1000);
    for (std::size_t k = 0; k < 2000; ++k) ASSERT_FLOAT_EQ(again[k], move[k]) << k;
    EXPECT_TRUE(sounds.playing(UiSound::move));

    // Two sounds mix; the voice ends with its buffer.
    sounds.play(UiSound::confirm, 1.0f);
    const std::vector<float> confirm = synthesise_ui_sound(UiSound::confirm);
    const std::vector<float> both = devices.pull(10);
    EXPECT_FLOAT_EQ(both[0], move[2000] + confirm[0]);
    devices.pull(static_cast<int>(move.size() / 2));
    EXPECT_FALSE(sounds.playing(UiSound::move));
    EXPECT_TRUE(sounds.playing(UiSound::confirm));
    EXPECT_EQ(devices.opens, 1) << "one device for every sound";
    EXPECT_EQ(out.str(), "");
}

TEST_F(UiSoundsTest, NothingToPlayOpensNoDevice) {
    UiSounds sounds(&devices, &out, false);
    sounds.play(UiSound::none, 1.0f);
    sounds.play(UiSound::back, 0.0f);
    sounds.play(UiSound::back, -1.0f);
    sounds.play(UiSound::back, std::nanf(""));
    EXPECT_EQ(devices.opens, 0);
    EXPECT_FALSE(sounds.is_open());
}

TEST_F(UiSoundsTest, TheSwitchTurnsThemOffSilently) {
    struct Case {
        const char* value;  // null: unset
        bool off;
    };
    const Case cases[] = {{"0", true}, {"00", false}, {"", false}, {"1", false}, {nullptr, false}};
    for (const Case& c : cases) {
        if (c.value)
            ::setenv("QEL_MENU_SOUNDS", c.value, 1);
        else
            ::unsetenv("QEL_MENU_SOUNDS");
        EXPECT_EQ(AudioEnvironment::from_process().menu_sounds_off, c.off) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv("QEL_MENU_SOUNDS");

    UiSounds sounds(&devices, &out, true);
    EXPECT_FALSE(sounds.open());
    sounds.play(UiSound::confirm, 1.0f);
    EXPECT_EQ(devices.opens, 0);
    EXPECT_EQ(out.str(), "");
}

TEST_F(UiSoundsTest, AMissingDeviceIsReportedOnceAndClosingIsFinal) {
    devices.refuse_all = true;
    UiSounds sounds(&devices, &out, false);
    sounds.play(UiSound::move, 1.0f);
    sounds.play(UiSound::move, 1.0f);
    EXPECT_FALSE(sounds.open());
    EXPECT_EQ(devices.opens, 1);
    EXPECT_EQ(out.str(), "Menu sounds: no playback device (no audio device)\n");

    devices.refuse_all = false;
    UiSounds closing(&devices, &out, false);
    ASSERT_TRUE(closing.open());
    closing.close();
    EXPECT_EQ(devices.closed.size(), 1u);
    closing.play(UiSound::move, 1.0f);
    EXPECT_FALSE(closing.is_open());
    EXPECT_EQ(devices.opens, 2) << "a closed set never reopens";
}

TEST_F(UiSoundsTest, AnotherDeviceRateStepsThroughTheSounds) {
    devices.device_rate = 24000;
    UiSounds sounds(&devices, &out, false);
    sounds.play(UiSound::move, 1.0f);
    const std::vector<float> move = synthesise_ui_sound(UiSound::move);
    const std::vector<float> half = devices.pull(100);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(half[2 * i], move[4 * i]) << i;
}

}  // namespace
}  // namespace qel
