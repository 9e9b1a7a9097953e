// Board sound to the output path: plain and enhanced blocks.
#include "runtime/audio/output/qsn_audio_output.h"

#include <algorithm>
#include <stdexcept>

namespace qel {

namespace {
// Turns each board block into one submission to the output path. With no enhancement enabled, the
// block is converted to float stereo and submitted directly. Otherwise it is encoded with its
// settings, the device's format and any separate music and voice into one run of words, which is
// pushed as a finished record. Both routes return the path's result, where false means the block
// was dropped.
constexpr std::uint16_t kS16Little = 0x8010, kBigEndianBit = 0x1000;  // SDL's AUDIO_S16LSB and its byte-order bit
}  // namespace

void set_enhance_device(AudioEnhanceRecord& r, std::uint32_t rate, std::uint32_t channels, std::uint16_t format) {
    // Out-of-range rates, including 0 for an unknown device, become 48000, and fewer than three
    // channels count as stereo.
    r.device_rate = rate >= 8000 && rate <= 192000 ? rate : 48000;
    r.device_channels = channels >= 3 ? channels : 2;
    // Masking the byte-order bit makes both 16-bit byte orders match: 0x9010 becomes 0x8010. Other
    // formats, and 0, give 0.
    r.device_s16 = (format & ~kBigEndianBit) == kS16Little ? 16 : 0;
}

AudioEnhanceRecord enhance_record_for(const AudioOutputPath& path, const AudioEnhanceSettings& settings,
                                      std::uint64_t frames, std::uint32_t rate_num, std::uint32_t rate_den,
                                      float gain_db) {
    const HostAudioRate rate = host_audio_rate(rate_num, rate_den);
    // Checked before the count is narrowed to 32 bits, so an oversized block throws instead of
    // wrapping to a small one.
    if (frames >= (std::uint64_t{1} << 29)) throw std::runtime_error("invalid audio buffer/rate");
    AudioEnhanceRecord r;
    r.frames = static_cast<std::uint32_t>(frames);
    r.source_rate = static_cast<double>(rate_num) / static_cast<double>(rate_den);
    r.options = settings.options;
    r.music_gain = settings.music_gain;
    const std::uint32_t device_rate = path.published_device_rate();
    // A published rate of 0 means no device is open yet. The system default's format is used then,
    // or the default-constructed spec if the system gives none.
    if (device_rate > 0) {
        set_enhance_device(r, device_rate, path.published_device_channels(), path.published_device_format());
    } else {
        AudioDeviceSpec spec;
        if (!path.default_device_spec(spec)) spec = AudioDeviceSpec{};
        // Negative values become 0 before the unsigned cast, which set_enhance_device then
        // replaces with its defaults rather than seeing a huge number.
        set_enhance_device(r, static_cast<std::uint32_t>(std::max(0, spec.rate)),
                           static_cast<std::uint32_t>(std::max(0, spec.channels)), spec.format);
    }
    r.gain_db = gain_db;
    r.inputs = AudioEnhanceInputs::current();
    r.host_rate = rate.hz;
    r.host_ratio = rate.ratio;
    return r;
}

bool submit_qsn_audio(AudioOutputPath& path, HostPcmOutput& output, const std::int16_t* samples,
                      std::uint64_t frames, std::uint32_t rate_num, std::uint32_t rate_den, const std::int16_t* music,
                      const std::int16_t* voice, const AudioEnhanceSettings& settings) {
    const AudioEnhanceOptions& options = settings.options;
    const HostAudioRate rate = host_audio_rate(rate_num, rate_den);
    const double source_rate = static_cast<double>(rate_num) / static_cast<double>(rate_den);
    if (!options.enhanced()) {
        const std::vector<float> block = output.to_stereo(samples, frames, source_rate);
        // An empty conversion leaves nothing to queue and is not reported as a drop.
        if (block.empty()) return true;
        return path.submit_audio(block.data(), frames, rate.hz, rate.ratio, 2);
    }
    // process-wide: a scratch buffer of the thread that converts
    thread_local std::vector<std::uint32_t> words;
    encode_enhanced_block(path, output, samples, frames, rate_num, rate_den, music, voice, settings, words);
    // The words already hold both header and samples, so the separate payload is empty.
    return path.push_audio_record(words.data(), words.size(), nullptr, 0);
}

AudioEnhanceRecord encode_enhanced_block(const AudioOutputPath& path, HostPcmOutput& output,
                                         const std::int16_t* samples, std::uint64_t frames, std::uint32_t rate_num,
                                         std::uint32_t rate_den, const std::int16_t* music,
                                         const std::int16_t* voice, const AudioEnhanceSettings& settings,
                                         std::vector<std::uint32_t>& words) {
    const AudioEnhanceOptions& options = settings.options;
    // The output's gain travels in the record as gain_db, next to a mix converted by
    // to_stereo_unity.
    AudioEnhanceRecord record = enhance_record_for(path, settings, frames, rate_num, rate_den, output.gain_db());
    const std::vector<float> mix = output.to_stereo_unity(samples, frames, record.source_rate);
    std::vector<float> music_block, voice_block;
    // Stem mode needs an enabled option and at least one supplied buffer, which need not belong
    // together: with only the music option on and only voice supplied, the mode is set but neither
    // present flag is.
    if ((options.music || options.voice) && (music || voice)) {
        record.stems = AudioEnhanceRecord::kStemMode;
        // The stems are plain conversions: the combat voices enter the mix
        // only, and advance once per board block.
        if (options.music && music) music_block = marlo_pcm_to_stereo(music, frames);
        if (options.voice && voice) voice_block = marlo_pcm_to_stereo(voice, frames);
        // Flags follow the converted data rather than the pointers, so a stem that converts to
        // nothing is not marked present.
        if (!music_block.empty()) record.stems |= AudioEnhanceRecord::kMusicPresent;
        if (!voice_block.empty()) record.stems |= AudioEnhanceRecord::kVoicePresent;
    }
    record.encode(mix.data(), music_block.data(), voice_block.data(), words);
    return record;
}

}  // namespace qel
