// Board sound to the output path: the platform's PCM callback target. Each
// block of the sound board (16-bit stereo at num/den Hz) takes the plain path
// when no enhancement is selected (conversion, combat voices, boost, limiter,
// queued at the rounded integer rate with the correcting frequency ratio), or
// else becomes an enhancement record with its music and voice stems, the
// device's format and the boost, which the feeder runs through the enhancer.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/audio/audio_enhance.h"
#include "runtime/audio/host_pcm_output.h"
#include "runtime/audio/output/audio_output_path.h"

namespace qel {

// The device facts of an enhancement record from a device's rate, channel
// count and SDL sample format code: a rate outside 8000..192000 Hz becomes
// 48000, fewer than 3 channels become 2, and 16-bit signed samples of either
// byte order set device_s16 to 16.
void set_enhance_device(AudioEnhanceRecord& record, std::uint32_t rate, std::uint32_t channels, std::uint16_t format);

// The record of one board block on the enhanced path, before its samples:
// frames, source and host rates, the options and the music gain, the device
// facts (of the open stream; while none is open, of the system's default
// device; failing that 48000 Hz stereo float), the boost and the current
// inputs.
AudioEnhanceRecord enhance_record_for(const AudioOutputPath& path, const AudioEnhanceSettings& settings,
                                      std::uint64_t frames, std::uint32_t rate_num, std::uint32_t rate_den,
                                      float gain_db);

// The enhanced path's record of one board block, encoded into `words`: the
// mix converted with the combat voices (which advance once per block), the
// music and voice stems (plain conversions) when their option is on and the
// board gave them; stem mode is set when a stem option is on and the board
// gave at least one stem pointer.
AudioEnhanceRecord encode_enhanced_block(const AudioOutputPath& path, HostPcmOutput& output,
                                         const std::int16_t* samples, std::uint64_t frames, std::uint32_t rate_num,
                                         std::uint32_t rate_den, const std::int16_t* music,
                                         const std::int16_t* voice, const AudioEnhanceSettings& settings,
                                         std::vector<std::uint32_t>& words);

// Throws std::invalid_argument for an unusable rate or block (see
// host_audio_rate and marlo_pcm_to_stereo), std::runtime_error "invalid
// audio buffer/rate" for an enhanced block of 2^29 frames or more. Returns
// false when the output path dropped the block because its ring was full.
// `music` and `voice` (may be null) are the stems of the same block;
// `settings` the audio enhancement in force (none by default: the plain path).
bool submit_qsn_audio(AudioOutputPath& path, HostPcmOutput& output, const std::int16_t* samples,
                      std::uint64_t frames, std::uint32_t rate_num, std::uint32_t rate_den,
                      const std::int16_t* music = nullptr, const std::int16_t* voice = nullptr,
                      const AudioEnhanceSettings& settings = {});

}  // namespace qel
