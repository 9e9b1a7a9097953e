// The platform facade behind the routes', the run hook's and live input's
// interfaces.
#include "runtime/app/run/platform_adapters.h"

#include <algorithm>

#include "runtime/audio/audio_enhance.h"
#include "runtime/host/settings/applied_settings.h"

namespace qel {

PlatformSinkAdapter::PlatformSinkAdapter(Platform& platform)
    : platform_(platform), enhancement_(audio_enhancement_from_settings(platform.settings())) {}

AudioEnhancement PlatformSinkAdapter::audio_enhancement() const {
    // Works on a copy: enhancement_ keeps what the constructor read, and only realm_reverb is
    // worked out afresh from the applied settings on each call.
    AudioEnhancement options = enhancement_;
    options.realm_reverb = platform_.applied_settings()->audio.options.reverb == AudioReverb::realm;
    return options;
}

// The qel:: prefix picks the free function; without it the name would find this member, which
// would call itself without end.
void PlatformSinkAdapter::set_host_audio_room(uint8_t room) { qel::set_host_audio_room(room); }

void PlatformSinkAdapter::submit_qsn_audio(const int16_t* samples, uint64_t frames, uint32_t rate_num,
                                           uint32_t rate_den, const int16_t* music, const int16_t* voice) {
    platform_.submit_qsn_audio(samples, frames, rate_num, rate_den, music, voice);
}

void SessionPlatformAdapter::multiplayer_checkpoint_work(
    const std::function<std::vector<std::uint8_t>*()>& producer,
    const std::function<void(const std::vector<std::uint8_t>&)>& consumer) {
    // Without a party neither the producer nor the consumer is called.
    if (party_) party_->checkpoint_work(producer, consumer);
}

bool LiveInputHostAdapter::multiplayer_inputs(std::uint64_t frame, const PadState& local_pad, Pads& agreed,
                                              std::uint16_t& present_mask) {
    // On either false return, agreed and present_mask keep the caller's values; they are written
    // only once the party has handed over pads for this frame.
    if (!party_ || !party_->active()) return false;
    std::uint32_t mask = 0;
    const std::optional<Pads> pads = party_->inputs(frame, local_pad, &mask);
    if (!pads) return false;
    agreed = *pads;
    // The party fills a 32-bit mask, of which only the low 16 bits are passed on.
    present_mask = static_cast<std::uint16_t>(mask);
    return true;
}

movies::MovieShown movie_shown_for_overlay(const MovieShown& probed) {
    movies::MovieShown out;
    out.shown = probed.shown;
    out.name = probed.name;
    out.frame = probed.frame;
    // The limit is applied while the value is still unsigned, so a huge fade cannot turn negative
    // in the cast: 300 gives 255, 40 stays 40.
    out.fade = static_cast<std::int32_t>(std::min<std::uint32_t>(probed.fade, 255));
    out.play_id = probed.play_id;
    out.game_time = probed.game_time;
    out.has_text = probed.has_text;
    // The smaller of the two limits bounds the count, so the loop below stays within both box
    // limits; a negative count becomes 0 and copies no box.
    out.box_count = std::clamp(probed.box_count, 0, std::min(MovieShown::kMaxBoxes, movies::MovieShown::kMaxBoxes));
    for (int i = 0; i < out.box_count; ++i) {
        const MovieShown::Box& b = probed.boxes[std::size_t(i)];
        out.boxes[std::size_t(i)] = movies::TextBox{b.x0, b.y0, b.x1, b.y1};
    }
    out.probe_stage = probed.probe_stage;
    out.probe_model = probed.probe_model;
    out.probe_blit = probed.probe_blit;
    out.probe_frame = probed.probe_frame;
    out.probe_movie = static_cast<std::int32_t>(probed.probe_movie);
    // The probe does not count the game's text records; the box count stands in.
    out.text_entries = probed.box_count;
    return out;
}

std::uint32_t LiveInputHostAdapter::players_joined() {
    // The word is read once, so the flag and the mask come from the same status. Bit 31 must be
    // set for bits 4 to 7 to count: 0x80000030 gives 3, the two lowest players, while 0x00000030
    // gives 0.
    const std::uint32_t status = platform_.game_status();
    return (status >> 31) ? (status >> 4) & 0xFu : 0;
}

}  // namespace qel
