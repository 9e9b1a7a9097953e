// Audio enhancement: option texts and packing, the host-wide values and the
// record's word format.
#include "runtime/audio/audio_enhance.h"
#include "runtime/audio/enhance/audio_enhancer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "runtime/settings/settings_catalog.h"

namespace qel {
namespace {

// A record with the seven audio choices' words, in the options' order.
PcSettings with_words(const char* const (&words)[7]) {
    PcSettings s;
    s.audio_resampler = words[0];
    s.audio_dynamics = words[1];
    s.audio_spatial = words[2];
    s.audio_reverb = words[3];
    s.audio_music = words[4];
    s.audio_voice = words[5];
    s.audio_ducking = words[6];
    return s;
}

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(AudioEnhanceOptions, TextsPackAndFailAtTheFirstUnknownOne) {
    const AudioEnhanceOptions o = AudioEnhanceOptions::from_settings(
        with_words({"high_quality", "night", "surround_7_1", "realm", "enhanced", "enhanced", "on"}));
    EXPECT_EQ(o.pack(), 0x0001010102040201ull);
    EXPECT_EQ(AudioEnhanceOptions::unpack(o.pack()), o);
    EXPECT_EQ(AudioEnhanceOptions::unpack(0xFF00000000000000ull), AudioEnhanceOptions{});  // byte 7 ignored
    EXPECT_TRUE(o.enhanced());
    const AudioEnhanceOptions plain =
        AudioEnhanceOptions::from_settings(with_words({"standard", "full", "stereo", "off", "original", "original", "on"}));
    EXPECT_FALSE(plain.enhanced()) << "ducking alone keeps the plain path";

    struct Case {
        const char* texts[7];
        const char* error;
    };
    const Case cases[] = {
        {{"standard", "full", "", "off", "original", "original", "off"}, "unknown audio_spatial: "},
        {{"standard", "full", "Stereo", "off", "original", "original", "off"}, "unknown audio_spatial: Stereo"},
        {{"fast", "full", "stereo", "off", "original", "original", "loud"}, "unknown audio_resampler: fast"},
        {{"standard", "full", "stereo", "off", "original", "original", "loud"}, "unknown audio_ducking: loud"},
        {{"standard", "full", "stereo", "hall", "original", "original", "off"}, "unknown audio_reverb: hall"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { AudioEnhanceOptions::from_settings(with_words(c.texts)); }), c.error);
}

// The words of a table, as a set.
template <class E, std::size_t N>
std::set<std::string> words_of(const AudioChoice<E> (&table)[N]) {
    std::set<std::string> out;
    for (const AudioChoice<E>& c : table) out.insert(c.word);
    return out;
}

// Each audio choice is read by its table of words and values: the settings
// catalog offers exactly the table's words (a word the menu offers that the
// table lacks would fail the audio's read), and a value is the one its word
// names, not the word's place in the catalog's list (the menu may show them
// in any order).
TEST(AudioEnhanceOptions, EachChoiceIsReadByItsTableOfWordsAndValues) {
    const std::pair<const char*, std::set<std::string>> tables[] = {
        {"audio_resampler", words_of(kAudioResamplerChoices)}, {"audio_dynamics", words_of(kAudioDynamicsChoices)},
        {"audio_spatial", words_of(kAudioSpatialChoices)},     {"audio_reverb", words_of(kAudioReverbChoices)},
        {"audio_music", words_of(kAudioMusicChoices)},         {"audio_voice", words_of(kAudioVoiceChoices)},
        {"audio_ducking", words_of(kAudioDuckingChoices)}};
    for (const auto& [key, words] : tables) {
        const SettingInfo* row = setting_descriptor(key);
        ASSERT_NE(row, nullptr) << key;
        EXPECT_EQ(std::set<std::string>(row->words.begin(), row->words.end()), words) << key;
        for (const MenuChoice& c : row->menu_text.choices) EXPECT_EQ(words.count(c.value), 1u) << key << " " << c.value;
    }
    for (const AudioChoice<AudioReverb>& c : kAudioReverbChoices) {
        PcSettings s;
        s.audio_reverb = c.word;
        EXPECT_EQ(AudioEnhanceOptions::from_settings(s).reverb, c.value) << c.word;
        EXPECT_STREQ(audio_choice_word(c.value), c.word);
    }
    EXPECT_EQ(AudioEnhanceOptions::from_settings(with_words({"standard", "tv", "headphones", "subtle", "original",
                                                              "enhanced", "off"})),
              (AudioEnhanceOptions{AudioResampler::standard, AudioDynamics::tv, AudioSpatial::headphones,
                                   AudioReverb::subtle, false, true, false}));
}

TEST(AudioEnhanceGlobals, MusicGainAndRoomNames) {
    const std::pair<float, float> volumes[] = {{150.0f, 1.0f}, {-5.0f, 0.0f}, {50.0f, 0.25f}, {100.0f, 1.0f}};
    for (auto [percent, gain] : volumes) {
        EXPECT_FLOAT_EQ(music_gain_of(percent), gain) << percent;
        PcSettings s;
        s.audio_music_volume = percent;
        EXPECT_FLOAT_EQ(AudioEnhanceSettings::from_settings(s).music_gain, gain) << "the settings' gain, " << percent;
    }
    EXPECT_FLOAT_EQ(music_gain_of(std::nanf("")), 0.0f);
    EXPECT_STREQ(audio_room_name(0), "unknown");
    EXPECT_STREQ(audio_room_name(3), "cavern");
    EXPECT_STREQ(audio_room_name(5), "unknown");
    set_host_audio_room(4);
    EXPECT_EQ(AudioEnhanceInputs::current().room, 4);
    set_host_audio_room(0);
}

AudioEnhanceRecord sample_record(std::uint32_t frames, std::uint32_t stems) {
    AudioEnhanceRecord r;
    r.frames = frames;
    r.stems = stems;
    r.source_rate = 31250.5;
    r.options.music = true;
    r.device_rate = 44100;
    r.device_channels = 6;
    r.device_s16 = 16;
    r.gain_db = 3.5f;
    r.inputs = {0x100000002ull, 7, 2};
    r.host_rate = 31251;
    r.host_ratio = 0.99998f;
    r.music_gain = 0.36f;
    return r;
}

TEST(AudioEnhanceRecord, WordFormatRoundTripsAndStemsFollowTheMix) {
    const std::vector<float> mix = {1, 2, 3, 4}, music = {5, 6, 7, 8}, voice = {9, 10, 11, 12};
    std::vector<std::uint32_t> words(3, 0xAA);
    const AudioEnhanceRecord r = sample_record(2, 7);
    r.encode(mix.data(), music.data(), voice.data(), words);
    ASSERT_EQ(words.size(), 20u + 2 * 2 * 3);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], 0u);
    EXPECT_EQ(words[12], 2u);
    EXPECT_EQ(words[13], 31251u);
    EXPECT_EQ(words[16], 2u);
    EXPECT_EQ(words[17], 1u);
    float f;
    std::memcpy(&f, &words[20 + 4], 4);
    EXPECT_EQ(f, 5.0f);  // music right after the mix
    std::memcpy(&f, &words[20 + 8], 4);
    EXPECT_EQ(f, 9.0f);

    const AudioEnhanceRecord back = AudioEnhanceRecord::decode(words.data());
    EXPECT_EQ(back.frames, 2u);
    EXPECT_EQ(back.stems, 7u);
    EXPECT_EQ(back.source_rate, 31250.5);
    EXPECT_EQ(back.options, r.options);
    EXPECT_EQ(back.device_rate, 44100u);
    EXPECT_EQ(back.device_channels, 6u);
    EXPECT_EQ(back.device_s16, 16u);
    EXPECT_EQ(back.gain_db, 3.5f);
    EXPECT_EQ(back.inputs.voice_plays, 0x100000002ull);
    EXPECT_EQ(back.inputs.narrator_plays, 7u);
    EXPECT_EQ(back.host_ratio, 0.99998f);
    EXPECT_EQ(back.music_gain, 0.36f);

    // A voice stem alone follows the mix directly.
    const AudioEnhanceRecord only_voice = sample_record(2, 6);
    only_voice.encode(mix.data(), nullptr, voice.data(), words);
    ASSERT_EQ(words.size(), 20u + 8);
    std::memcpy(&f, &words[20 + 4], 4);
    EXPECT_EQ(f, 9.0f);
    words[2] = 2;
    EXPECT_THROW(AudioEnhanceRecord::decode(words.data()), std::invalid_argument);
}

// The largest absolute sample of the second half of `out`.
float late_peak(const std::vector<float>& out) {
    float peak = 0.0f;
    for (std::size_t i = out.size() / 2; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
    return peak;
}

// Caught: the music volume was a word of the process that the audio feeder
// read as it ran each block, so a volume put in force while blocks waited in
// the ring changed blocks submitted before it, and two output paths could
// not play at two volumes. Each block carries the gain of its submission.
TEST(AudioEnhanceRecord, EachBlockPlaysAtTheMusicGainItWasSubmittedWith) {
    constexpr std::uint32_t kFrames = 4800;
    std::vector<float> music(2 * kFrames);
    for (std::size_t i = 0; i < music.size(); ++i)
        music[i] = 0.2f * float(std::sin(2.0 * 3.141592653589793 * 300.0 * double(i / 2) / 48000.0));
    AudioEnhanceRecord r;
    r.frames = kFrames;
    r.stems = AudioEnhanceRecord::kStemMode | AudioEnhanceRecord::kMusicPresent;
    r.source_rate = 48000.0;
    r.options.music = true;
    r.device_rate = 48000;
    r.device_channels = 2;
    const auto played = [&](AudioEnhancer& enhancer, float gain) {
        AudioEnhanceRecord block = r;
        block.music_gain = gain;
        std::vector<std::uint32_t> words;
        block.encode(music.data(), music.data(), nullptr, words);  // the mix is all music
        const AudioEnhanceRecord back = AudioEnhanceRecord::decode(words.data());
        std::vector<float> out;
        back.run(enhancer, reinterpret_cast<const float*>(words.data() + AudioEnhanceRecord::kHeaderWords), out);
        return late_peak(out);
    };
    AudioEnhancer one;
    const float full = played(one, 1.0f);
    const float silent = played(one, 0.0f);
    const float full_again = played(one, 1.0f);
    EXPECT_GT(full, 0.1f) << "the music at its own level";
    EXPECT_LT(silent, 0.01f * full) << "the next block, submitted at 0 %, plays no music";
    EXPECT_NEAR(full_again, full, 0.05f * full) << "and the one after it at full gain again";
    AudioEnhancer other;
    EXPECT_LT(played(other, 0.0f), 0.01f * full) << "another path at its own gain";
}

}  // namespace
}  // namespace qel
