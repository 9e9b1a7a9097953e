// Audio enhancement: the options that say which enhancements the host output
// applies to the board's sound and the music stem's gain (what an Apply puts
// in force, carried with each block), the room of the host reverb, and the
// enhancement record that carries one board block with its stems, options and
// gain through the output path's ring to the enhancer (audio_enhancer.h) that
// the feeder runs it through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/settings/pc_settings.h"

namespace qel {

// The choices of the audio settings. The numbers are the packed record's
// (AudioEnhanceOptions::pack), not the places of the words.
enum class AudioResampler : std::uint8_t { standard, high_quality };
enum class AudioDynamics : std::uint8_t { full, tv, night };
enum class AudioSpatial : std::uint8_t { stereo, wide, headphones, surround_5_1, surround_7_1 };
enum class AudioReverb : std::uint8_t { off, subtle, realm };

// One word of a setting and the value it stands for.
template <class E>
struct AudioChoice {
    const char* word;
    E value;
};

// Each audio setting's words with their values: the one table a word is
// read by and a value named by. The settings catalog lists the same words
// (in its own order, which the menu shows).
inline constexpr AudioChoice<AudioResampler> kAudioResamplerChoices[] = {
    {"standard", AudioResampler::standard}, {"high_quality", AudioResampler::high_quality}};
inline constexpr AudioChoice<AudioDynamics> kAudioDynamicsChoices[] = {
    {"full", AudioDynamics::full}, {"tv", AudioDynamics::tv}, {"night", AudioDynamics::night}};
inline constexpr AudioChoice<AudioSpatial> kAudioSpatialChoices[] = {
    {"stereo", AudioSpatial::stereo},
    {"wide", AudioSpatial::wide},
    {"headphones", AudioSpatial::headphones},
    {"surround_5_1", AudioSpatial::surround_5_1},
    {"surround_7_1", AudioSpatial::surround_7_1}};
inline constexpr AudioChoice<AudioReverb> kAudioReverbChoices[] = {
    {"off", AudioReverb::off}, {"subtle", AudioReverb::subtle}, {"realm", AudioReverb::realm}};
// audio_music, audio_voice: "original", "enhanced"; audio_ducking: "off", "on".
inline constexpr AudioChoice<bool> kAudioMusicChoices[] = {{"original", false}, {"enhanced", true}};
inline constexpr AudioChoice<bool> kAudioVoiceChoices[] = {{"original", false}, {"enhanced", true}};
inline constexpr AudioChoice<bool> kAudioDuckingChoices[] = {{"off", false}, {"on", true}};

// The word of `value` in its table ("" for a value the table lacks).
const char* audio_choice_word(AudioReverb value);

struct AudioEnhanceOptions {
    AudioResampler resampler = AudioResampler::standard;
    AudioDynamics dynamics = AudioDynamics::full;
    AudioSpatial spatial = AudioSpatial::stereo;
    AudioReverb reverb = AudioReverb::off;
    bool music = false;    // "original", "enhanced"
    bool voice = false;    // "original", "enhanced"
    bool ducking = false;  // "off", "on"

    // The record's audio choices, each read by its setting's table; the
    // first unknown word throws std::invalid_argument "unknown audio_<key>: "
    // followed by the word.
    static AudioEnhanceOptions from_settings(const PcSettings& settings);
    // Byte i holds field i; byte 7 is 0 (and ignored by unpack).
    std::uint64_t pack() const;
    static AudioEnhanceOptions unpack(std::uint64_t word);
    // Whether a block takes the enhanced path (ducking alone does not).
    bool enhanced() const {
        return resampler != AudioResampler::standard || dynamics != AudioDynamics::full ||
               spatial != AudioSpatial::stereo || reverb != AudioReverb::off || music || voice;
    }
    bool operator==(const AudioEnhanceOptions&) const = default;
};

// The music stem's gain of a music volume: (clamp(percent, 0, 100) / 100)
// squared (0 for NaN).
float music_gain_of(float percent);

// What the enhanced path takes of the settings in force: the options and
// the music stem's gain. Each block carries the value of its submission.
struct AudioEnhanceSettings {
    AudioEnhanceOptions options;
    float music_gain = 1.0f;

    AudioEnhanceSettings() = default;
    // The options at full music gain.
    AudioEnhanceSettings(const AudioEnhanceOptions& o, float gain = 1.0f) : options(o), music_gain(gain) {}
    // The options (see AudioEnhanceOptions::from_settings, whose error it
    // throws) and the music volume's gain.
    static AudioEnhanceSettings from_settings(const PcSettings& settings);
    bool operator==(const AudioEnhanceSettings&) const = default;
};

// The room of the host reverb: 0 none known, 1 open air, 2 hall, 3 cavern, 4 chamber.
using AudioRoom = std::uint8_t;
const char* audio_room_name(AudioRoom room);  // "unknown" outside 1..4

void set_host_audio_room(AudioRoom room);
AudioRoom host_audio_room();

struct AudioEnhanceInputs {
    std::uint64_t voice_plays = 0;
    std::uint64_t narrator_plays = 0;
    AudioRoom room = 0;
    // The sound board's voice and narrator cue counters and the current room.
    static AudioEnhanceInputs current();
};

class AudioEnhancer;

struct AudioEnhanceRecord {
    static constexpr std::uint32_t kHeaderWords = 20;
    static constexpr std::uint32_t kMusicPresent = 1, kVoicePresent = 2, kStemMode = 4;

    std::uint32_t frames = 0;
    std::uint32_t stems = 0;
    double source_rate = 0.0;
    AudioEnhanceOptions options;
    float music_gain = 1.0f;  // the music stem's gain in force when the block was submitted
    std::uint32_t device_rate = 48000;
    std::uint32_t device_channels = 2;
    std::uint32_t device_s16 = 0;
    float gain_db = 0.0f;
    AudioEnhanceInputs inputs;
    std::uint32_t host_rate = 0;
    float host_ratio = 1.0f;

    // Number of payload words that follow the header.
    std::uint64_t payload_words() const;
    // The whole record (header and payload) into `out`, resized to fit.
    void encode(const float* mix, const float* music, const float* voice, std::vector<std::uint32_t>& out) const;
    // The record of a 20-word header (word 2 must be 0).
    static AudioEnhanceRecord decode(const std::uint32_t* header);
    // Configures the enhancer and processes the payload into `out` (cleared first).
    void run(AudioEnhancer& enhancer, const float* payload, std::vector<float>& out) const;
};

}  // namespace qel
