// Title music: track preparation, the fades of theme and game audio, the
// theme's stream and the playlist worker.
#include "runtime/audio/title_music.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace qel {

namespace {

// Runs the title theme beside the game audio, one update per event pump. Each update first moves
// the game audio's level, then the playlist, then the theme's level, and from that last level
// opens, pauses, reopens or sets the gain of the theme's stream. The stream calls pull for
// samples, which advances position_ through current_ and swaps in next_ at a track's end. The
// flags next_ready_ and drop_old_ pass next_ back and forth between pull and update_playlist, so
// that only one side touches it at a time.
constexpr std::uint32_t kFirstPictureBit = 1u << 8;
constexpr std::uint32_t kInPlayBit = 1u << 31;

// Levels stay within 0 to 1, so the tests against 0 in update are reached exactly.
float approach(float level, float delta) { return std::clamp(level + delta, 0.0f, 1.0f); }

}  // namespace

// Works in place on both channels. The gain is relative to the peak left after the fades, so a
// peak of 16,384 gives 1.9.
float prepare_title_track(std::vector<std::int16_t>& pcm, std::uint32_t rate) {
    const std::size_t frames = pcm.size() / 2;
    // At 31,250 Hz the fade is 625 frames; a track of 1,000 frames gets 2,000 / 8 = 250. The
    // quarter keeps the two fades from overlapping, and a track too short for any fade never
    // reaches the division by n.
    const std::size_t n = std::min<std::size_t>(pcm.size() / 8, rate / 50);
    for (std::size_t i = 0; i < n && i < frames; ++i) {
        const std::size_t tail = frames - 1 - i;
        for (int c = 0; c < 2; ++c) {
            pcm[2 * i + c] = static_cast<std::int16_t>(static_cast<long>(pcm[2 * i + c]) * static_cast<long>(i) /
                                                       static_cast<long>(n));
            pcm[2 * tail + c] = static_cast<std::int16_t>(static_cast<long>(pcm[2 * tail + c]) *
                                                          static_cast<long>(i) / static_cast<long>(n));
        }
    }
    // Starting at 1 keeps the division below defined for a silent track.
    int peak = 1;
    for (std::int16_t s : pcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return TitleMusic::kPeakTarget / static_cast<float>(peak);
}

TitleMusic::TitleMusic(AudioOutputPath& path, std::ostream* err) : path_(path), err_(err) {}

// The stream goes first because its callback holds `this`; a loader still running is then waited
// for.
TitleMusic::~TitleMusic() {
    close_stream();
    if (pending_.valid()) pending_.wait();
}

// position_ is kept, so a stream opened afterwards goes on where this one stopped. The gain of -1
// matches no computed level and forces the next update to set one.
void TitleMusic::close_stream() {
    if (stream_) path_.close_side_stream(stream_);
    stream_.reset();
    playing_ = false;
    applied_gain_ = -1.0f;
}

void TitleMusic::set_title_music(std::vector<std::int16_t> pcm, std::uint32_t rate, float reference_gain) {
    if (pcm.size() * sizeof(std::int16_t) < 8 || rate < 8000) return;
    // The pull reads the current track: no stream may run while it changes.
    close_stream();
    track_gain_ = prepare_title_track(pcm, rate);
    reference_gain_ = reference_gain;
    current_ = std::move(pcm);
    rate_ = rate;
    position_ = 0;
    installed_ = true;
    dropped_ = false;
}

// Index 0 stands for the track already installed, so the first one loaded is 1: with three tracks
// the order is 1, 2, 0, 1.
void TitleMusic::set_title_playlist(std::function<std::vector<std::int16_t>(std::uint64_t)> loader,
                                    std::uint64_t count) {
    loader_ = std::move(loader);
    playlist_count_ = count;
    playlist_index_ = 0;
}

// The square makes the fade gentler near silence: level 0.5 gives 0.25. Until the release the
// factor is 0, whatever the level.
float TitleMusic::game_fade() const { return game_audio_released_ ? game_audio_level_ * game_audio_level_ : 0.0f; }

void TitleMusic::update(const TitleMusicInputs& in, std::chrono::steady_clock::time_point now) {
    float dt = 0.0f;
    // The first update has no elapsed time. A stall counts as 0.1 s at most, so it moves a 0.35 s
    // fade by no more than 0.29.
    if (last_update_) dt = std::min(0.1f, std::chrono::duration<float>(now - *last_update_).count());
    dt = std::max(dt, 0.0f);
    last_update_ = now;

    const bool title = in.front_end_screen == 1;
    const bool clear_curtain = in.curtain < 0.98f;
    // The release is a latch: once set, no later update takes it back. On the title it needs the
    // revealed picture; elsewhere it needs a game in play with no host screen over it.
    if (!game_audio_released_) {
        const bool revealed = (in.game_status & kFirstPictureBit) && in.window_shown && in.launch_revealed &&
                              clear_curtain;
        if (title ? revealed
                  : (!in.settings_only && (in.game_status & kInPlayBit) && !in.host_screen_up && in.window_shown &&
                     clear_curtain))
            game_audio_released_ = true;
    }
    if (title && !in.settings_only && in.attract_sound_off)
        game_audio_level_ = approach(game_audio_level_, -dt / 0.3f);
    else
        game_audio_level_ = approach(game_audio_level_, dt / 0.35f);
    path_.set_game_fade(game_fade());

    if (!installed_) return;
    update_playlist();

    const bool on_title = title && !in.settings_only;
    // A game start cannot begin the theme, but one already audible keeps its level until the title
    // screen is left. Paused audio makes it fall.
    const bool rise = in.attract_sound_off && !path_.audio_paused() &&
                      ((on_title && !in.game_start && in.window_shown && in.title_menu_revealed) ||
                       (on_title && in.game_start && title_level_ > 0.0f));
    title_level_ = rise ? approach(title_level_, dt / 0.35f) : approach(title_level_, -dt / 0.6f);

    if (title_level_ <= 0.0f) {
        // The stream stays open but is emptied and rewound, so the next rise starts the track from
        // its first frame.
        if (playing_ && stream_) {
            stream_->set_paused(true);
            stream_->clear();
            playing_ = false;
            position_ = 0;
        }
        return;
    }
    // A stream belongs to the path's state at its opening; when either number has moved on, it is
    // replaced and the theme resumes at position_.
    if (stream_ && (path_.requested_generation() != title_generation_ || path_.device_epoch() != title_epoch_))
        close_stream();
    if (!stream_) {
        // Read before the opening, so that a request arriving meanwhile still shows as a
        // difference at the next update.
        title_generation_ = path_.requested_generation();
        std::string error;
        stream_ = path_.open_side_stream(
            StreamFormat{SampleFormat::s16, 2, static_cast<int>(rate_)},
            [this](AudioStream& stream, int additional, int) { pull(stream, additional); }, title_epoch_, error);
        if (!stream_) {
            std::ostream& err = err_ ? *err_ : std::cerr;
            err << "Title theme: no audio stream (" << error << ")\n";
            err.flush();
            // Clearing installed_ ends later updates early: the message appears once and nothing
            // is retried until another theme is installed.
            current_.clear();
            installed_ = false;
            dropped_ = true;
            return;
        }
        // Held paused until the gain below has been set.
        stream_->set_paused(true);
        applied_gain_ = -1.0f;
    }
    const float t = title_level_;
    // Smoothstep flattens both ends of the fade: t = 0.25 gives 0.156, t = 0.5 gives 0.5.
    const float s = t * t * (3.0f - 2.0f * t);
    // Boosts under 12 dB count as 12, so 0 dB gives 20 dB, g = 10. With a reference gain of 0.0347
    // that allows 0.347, unless the track's own peak limit is lower.
    const float g = std::pow(10.0f, (std::max(in.output_gain_db, 12.0f) + 8.0f) / 20.0f);
    const float gain = s * std::min(track_gain_.load(), g * reference_gain_) * in.volume *
                       std::clamp(in.menu_music_volume, 0.0f, 100.0f) / 100.0f;
    if (std::fabs(gain - applied_gain_) > 0.0001f) {
        stream_->set_gain(gain);
        applied_gain_ = gain;
    }
    if (!playing_) {
        stream_->set_paused(false);
        playing_ = true;
    }
}

void TitleMusic::update_playlist() {
    if (playlist_count_ <= 1 || !loader_) return;
    // After a swap next_ holds the finished track. Its memory is released here, not in the
    // stream's callback.
    if (drop_old_.exchange(false)) {
        next_.clear();
        next_.shrink_to_fit();
    }
    // While the flag is set next_ belongs to pull and must not be touched here.
    if (next_ready_.load(std::memory_order_acquire)) return;
    if (pending_.valid()) {
        // A zero wait only polls, so the pump never blocks on decoding.
        if (pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        std::vector<std::int16_t> track = pending_.get();
        // A track under two frames is skipped: next_ stays empty and the next update loads the
        // following index.
        if (track.size() * sizeof(std::int16_t) >= 8) {
            next_gain_ = prepare_title_track(track, rate_);
            next_ = std::move(track);
            // Stored last: the release pairs with the acquire in pull, which then sees the
            // finished samples and gain.
            next_ready_.store(true, std::memory_order_release);
        }
        return;
    }
    // Not empty here means that pull has swapped but its drop_old_ was not yet seen; loading waits
    // for the next update.
    if (next_.empty()) {
        playlist_index_ = (playlist_index_ + 1) % playlist_count_;
        pending_ = std::async(std::launch::async, loader_, playlist_index_);
    }
}

// A frame is 4 bytes, two 16-bit channels. Samples are copied unscaled; the gain is the stream's.
void TitleMusic::pull(AudioStream& stream, int additional_bytes) {
    const std::size_t frames = static_cast<std::size_t>(additional_bytes) / 4;
    if (frames == 0 || current_.size() < 2) return;
    scratch_.resize(frames * 2);
    std::uint64_t pos = position_.load();
    for (std::size_t i = 0; i < frames; ++i) {
        if (pos >= current_.size() / 2) {
            // With no track waiting, the current one simply loops. The swap exchanges buffers
            // without copying samples, and the new track's gain takes effect at the next update.
            if (next_ready_.load(std::memory_order_acquire)) {
                current_.swap(next_);
                track_gain_ = next_gain_.load();
                next_ready_.store(false, std::memory_order_release);
                drop_old_ = true;
            }
            pos = 0;
        }
        scratch_[2 * i] = current_[2 * pos];
        scratch_[2 * i + 1] = current_[2 * pos + 1];
        ++pos;
    }
    position_ = pos;
    stream.put(scratch_.data(), frames * 4);
}

}  // namespace qel
