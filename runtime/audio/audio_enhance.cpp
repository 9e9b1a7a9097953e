// Audio enhancement: options, host-wide values and the record's word format.
#include "runtime/audio/audio_enhance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "runtime/audio/enhance/audio_enhancer.h"
#include "runtime/sound/qsn_stem_filter.h"

namespace qel {
namespace {

// Turns the audio settings into typed options and stores one enhancement call as 32-bit words that
// can be run again. On the way out, encode() writes a header and then the sample blocks. On the
// way back, decode() restores the header and run() feeds it with the payload to an AudioEnhancer.
// The two directions must agree on word positions and block order. The current room is a
// process-wide atomic that AudioEnhanceInputs::current() samples along with the play counters.
std::atomic<AudioRoom> g_room{0};

// The value `text` names in `table`; any other word throws
// std::invalid_argument "unknown KEY: WORD".
template <class E, std::size_t N>
E choice_of(const char* key, const AudioChoice<E> (&table)[N], const std::string& text) {
    for (const AudioChoice<E>& c : table)
        if (text == c.word) return c.value;
    throw std::invalid_argument(std::string("unknown ") + key + ": " + text);
}

// Copies the bit pattern rather than converting the number, so a float comes back from float_of()
// exactly as it was.
std::uint32_t bits_of(float f) {
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
float float_of(std::uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
// The low word goes first, whatever the machine's byte order; get64() relies on it.
void put64(std::uint32_t* at, std::uint64_t v) {
    at[0] = static_cast<std::uint32_t>(v);
    at[1] = static_cast<std::uint32_t>(v >> 32);
}
std::uint64_t get64(const std::uint32_t* at) { return at[0] | (std::uint64_t{at[1]} << 32); }

}  // namespace

// Words must match a table entry exactly; the first unknown one throws and no options are
// returned.
AudioEnhanceOptions AudioEnhanceOptions::from_settings(const PcSettings& s) {
    AudioEnhanceOptions o;
    o.resampler = choice_of("audio_resampler", kAudioResamplerChoices, s.audio_resampler);
    o.dynamics = choice_of("audio_dynamics", kAudioDynamicsChoices, s.audio_dynamics);
    o.spatial = choice_of("audio_spatial", kAudioSpatialChoices, s.audio_spatial);
    o.reverb = choice_of("audio_reverb", kAudioReverbChoices, s.audio_reverb);
    o.music = choice_of("audio_music", kAudioMusicChoices, s.audio_music);
    o.voice = choice_of("audio_voice", kAudioVoiceChoices, s.audio_voice);
    o.ducking = choice_of("audio_ducking", kAudioDuckingChoices, s.audio_ducking);
    return o;
}

// Option i takes bits 8i to 8i+7 and the top byte stays 0. With resampler 1, spatial 2 and the
// rest 0 the word is 0x020001. unpack() reads the same positions, so reordering the list changes
// the meaning of stored records.
std::uint64_t AudioEnhanceOptions::pack() const {
    const std::uint8_t bytes[7] = {std::uint8_t(resampler), std::uint8_t(dynamics), std::uint8_t(spatial),
                                   std::uint8_t(reverb),    std::uint8_t(music),    std::uint8_t(voice),
                                   std::uint8_t(ducking)};
    std::uint64_t w = 0;
    for (int i = 0; i < 7; ++i) w |= std::uint64_t{bytes[i]} << (8 * i);
    return w;
}

AudioEnhanceOptions AudioEnhanceOptions::unpack(std::uint64_t w) {
    const auto byte = [w](int i) { return static_cast<std::uint8_t>(w >> (8 * i)); };
    AudioEnhanceOptions o;
    o.resampler = AudioResampler(byte(0));
    o.dynamics = AudioDynamics(byte(1));
    o.spatial = AudioSpatial(byte(2));
    o.reverb = AudioReverb(byte(3));
    o.music = byte(4) != 0;
    o.voice = byte(5) != 0;
    o.ducking = byte(6) != 0;
    return o;
}

const char* audio_choice_word(AudioReverb value) {
    for (const AudioChoice<AudioReverb>& c : kAudioReverbChoices)
        if (c.value == value) return c.word;
    return "";
}

const char* audio_room_name(AudioRoom room) {
    static const char* const kNames[] = {"unknown", "open air", "hall", "cavern", "chamber"};
    return room <= 4 ? kNames[room] : "unknown";
}

// Squares the fraction, so 50 percent gives a gain of 0.25 and 100 gives 1. NaN is caught first
// because clamp would let it through; it becomes silence.
float music_gain_of(float percent) {
    const float p = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    return p * p;
}

AudioEnhanceSettings AudioEnhanceSettings::from_settings(const PcSettings& s) {
    return AudioEnhanceSettings(AudioEnhanceOptions::from_settings(s), music_gain_of(s.audio_music_volume));
}
void set_host_audio_room(AudioRoom room) { g_room.store(room); }
AudioRoom host_audio_room() { return g_room.load(); }

// The values are loaded one by one, so they are not a single snapshot if another thread changes
// them meanwhile.
AudioEnhanceInputs AudioEnhanceInputs::current() {
    AudioEnhanceInputs in;
    in.voice_plays = qsn_stem_stats.voice_plays.load(std::memory_order_relaxed);
    in.narrator_plays = qsn_stem_stats.narrator_plays.load(std::memory_order_relaxed);
    in.room = host_audio_room();
    return in;
}

// Counts two samples per frame for the mix and for each stem present: 480 frames with music and
// voice give 2 * 480 * 3 = 2880 words.
std::uint64_t AudioEnhanceRecord::payload_words() const {
    const std::uint64_t s = 1 + ((stems & kMusicPresent) ? 1 : 0) + ((stems & kVoicePresent) ? 1 : 0);
    return 2ull * frames * s;
}

void AudioEnhanceRecord::encode(const float* mix, const float* music, const float* voice,
                                std::vector<std::uint32_t>& out) const {
    // Zero-filling matters for the header words not set below: decode() refuses a record whose
    // word 2 is not 0.
    out.assign(kHeaderWords + payload_words(), 0);
    std::uint32_t* w = out.data();
    w[0] = frames;
    w[1] = stems;
    std::uint64_t rate_bits;
    std::memcpy(&rate_bits, &source_rate, 8);
    put64(w + 4, rate_bits);
    put64(w + 6, options.pack());
    w[8] = device_rate;
    w[9] = device_channels;
    w[10] = device_s16;
    w[11] = bits_of(gain_db);
    w[12] = inputs.room;
    w[13] = host_rate;
    w[14] = bits_of(host_ratio);
    w[15] = bits_of(music_gain);
    put64(w + 16, inputs.voice_plays);
    put64(w + 18, inputs.narrator_plays);
    const std::size_t n = 2 * std::size_t{frames};
    std::uint32_t* p = w + kHeaderWords;
    auto copy = [&](const float* src) {
        // With no frames a null source is accepted; otherwise each block the stem bits announce
        // must have samples.
        if (n == 0) return;
        if (!src) throw std::invalid_argument("enhancement record block is missing its samples");
        std::memcpy(p, src, n * 4);
        p += n;
    };
    // The order mix, music, voice is the one run() expects.
    copy(mix);
    if (stems & kMusicPresent) copy(music);
    if (stems & kVoicePresent) copy(voice);
}

// Reads the header only; the samples that follow it are handed to run() separately.
AudioEnhanceRecord AudioEnhanceRecord::decode(const std::uint32_t* w) {
    if (w[2] != 0) throw std::invalid_argument("not an enhancement record");
    AudioEnhanceRecord r;
    r.frames = w[0];
    r.stems = w[1];
    const std::uint64_t rate_bits = get64(w + 4);
    std::memcpy(&r.source_rate, &rate_bits, 8);
    r.options = AudioEnhanceOptions::unpack(get64(w + 6));
    r.device_rate = w[8];
    r.device_channels = w[9];
    r.device_s16 = w[10];
    r.gain_db = float_of(w[11]);
    r.inputs.room = static_cast<AudioRoom>(w[12]);
    r.host_rate = w[13];
    r.host_ratio = float_of(w[14]);
    r.music_gain = float_of(w[15]);
    r.inputs.voice_plays = get64(w + 16);
    r.inputs.narrator_plays = get64(w + 18);
    return r;
}

void AudioEnhanceRecord::run(AudioEnhancer& enhancer, const float* payload, std::vector<float>& out) const {
    enhancer.configure(options, device_rate, device_channels, device_s16);
    enhancer.set_music_gain(music_gain);
    out.clear();
    const float* music = nullptr;
    const float* voice = nullptr;
    // Without kStemMode both stem pointers stay null, whatever the presence bits say.
    if (stems & kStemMode) {
        const float* next = payload + 2 * std::size_t{frames};
        if (stems & kMusicPresent) {
            music = next;
            next += 2 * std::size_t{frames};
        }
        // Voice follows music when there is music, else the mix directly: for 480 frames it starts
        // at float 1920 or at 960.
        if (stems & kVoicePresent) voice = next;
    }
    enhancer.process_stems(payload, music, voice, frames, source_rate, gain_db, inputs, out);
}

}  // namespace qel
