// The platform facade behind the routes', the run hook's and live input's
// interfaces.
#include "runtime/app/run/platform_adapters.h"

namespace qel {

PlatformSinkAdapter::PlatformSinkAdapter(Platform& platform)
    : platform_(platform), enhancement_(audio_enhancement_from_settings(platform.settings())) {}

void PlatformSinkAdapter::submit_qsn_audio(const int16_t* samples, uint64_t frames, uint32_t rate_num,
                                           uint32_t rate_den, const int16_t* music, const int16_t* voice) {
    (void)music, (void)voice;
    platform_.submit_qsn_audio(samples, frames, rate_num, rate_den);
}

void SessionPlatformAdapter::multiplayer_checkpoint_work(
    const std::function<std::vector<std::uint8_t>()>& producer,
    const std::function<void(const std::vector<std::uint8_t>&)>& consumer) {
    // No party: there is never a checkpoint to exchange.
    (void)producer, (void)consumer;
}

std::uint32_t LiveInputHostAdapter::players_joined() {
    const std::uint32_t status = platform_.game_status();
    return (status >> 31) ? (status >> 4) & 0xFu : 0;
}

}  // namespace qel
