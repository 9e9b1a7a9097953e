// Board sound to the output path.
#include "runtime/audio/output/qsn_audio_output.h"

#include <vector>

namespace qel {

bool submit_qsn_audio(AudioOutputPath& path, HostPcmOutput& output, const std::int16_t* samples,
                      std::uint64_t frames, std::uint32_t rate_num, std::uint32_t rate_den) {
    const HostAudioRate rate = host_audio_rate(rate_num, rate_den);
    const std::vector<float> block =
        output.to_stereo(samples, frames, static_cast<double>(rate_num) / static_cast<double>(rate_den));
    if (block.empty()) return true;
    return path.submit_audio(block.data(), frames, rate.hz, rate.ratio, 2);
}

}  // namespace qel
