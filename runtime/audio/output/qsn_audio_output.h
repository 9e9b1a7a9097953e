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

// The record of one board block on the enhanced path, before its samples:
// frames, source and host rates, options, the path's published device format
// (48000 Hz stereo while none is open), the boost and the current inputs.
AudioEnhanceRecord enhance_record_for(const AudioOutputPath& path, const AudioEnhanceOptions& options,
                                      std::uint64_t frames, std::uint32_t rate_num, std::uint32_t rate_den,
                                      float gain_db);

// Throws std::invalid_argument for an unusable rate or block (see
// host_audio_rate and marlo_pcm_to_stereo), std::runtime_error "invalid
// audio buffer/rate" for an enhanced block of 2^29 frames or more. Returns
// false when the output path dropped the block because its ring was full.
// `music` and `voice` (may be null) are the stems of the same block.
bool submit_qsn_audio(AudioOutputPath& path, HostPcmOutput& output, const std::int16_t* samples,
                      std::uint64_t frames, std::uint32_t rate_num, std::uint32_t rate_den,
                      const std::int16_t* music = nullptr, const std::int16_t* voice = nullptr,
                      const AudioEnhanceOptions& options = host_audio_enhancement());

}  // namespace qel
