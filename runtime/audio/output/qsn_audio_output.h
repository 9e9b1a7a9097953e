// Board sound to the output path: the platform's PCM callback target. Each
// block of the sound board (16-bit stereo at num/den Hz) is converted on the
// plain path (combat voices, boost, limiter) and queued at the rounded
// integer rate with the correcting frequency ratio. The music and voice
// stems only matter to an audio enhancer, which this build does not have:
// they are already part of the board's mix.
#pragma once

#include <cstdint>

#include "runtime/audio/output/audio_output_path.h"
#include "runtime/audio/host_pcm_output.h"

namespace qel {

// Throws std::invalid_argument for an unusable rate or block (see
// host_audio_rate and marlo_pcm_to_stereo). Returns false when the output
// path dropped the block because its ring was full.
bool submit_qsn_audio(AudioOutputPath& path, HostPcmOutput& output, const std::int16_t* samples,
                      std::uint64_t frames, std::uint32_t rate_num, std::uint32_t rate_den);

}  // namespace qel
