// Title music: plays a title theme (or a playlist decoded one track ahead) on
// a stream of its own beside the game audio, cross-fades between the two on
// the title screen, and keeps the game audio silent until the first picture
// has been revealed. Everything but the stream's pull runs on the main
// thread, once per event pump.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/audio/output/audio_output_path.h"

namespace qel {

// What the title music reads of the rest of the program at each update.
struct TitleMusicInputs {
    std::uint32_t game_status = 0;  // bit 8: first picture shown; bit 31: in play
    bool window_shown = false;
    int front_end_screen = 0;  // 0 none, 1 title, 2 pause
    bool game_start = false;   // a game start from the title is under way
    bool launch_revealed = false;
    bool title_menu_revealed = false;
    bool settings_only = false;
    bool host_screen_up = false;
    float curtain = 0.0f;  // the attract curtain's eased level
    bool attract_sound_off = true;  // the attract_sound setting is "off"
    float volume = 1.0f;
    float menu_music_volume = 80.0f;  // percent
    float output_gain_db = 0.0f;      // the host output boost
};

// Fades both ends of an interleaved 16-bit stereo track (20 ms, or a quarter
// of a very short track) and returns its gain: 31128.65 / its peak.
float prepare_title_track(std::vector<std::int16_t>& pcm, std::uint32_t rate);

// Must be destroyed before the output path it plays on.
class TitleMusic {
public:
    static constexpr float kPeakTarget = 31128.65f;

    explicit TitleMusic(AudioOutputPath& path, std::ostream* err = nullptr);
    ~TitleMusic();
    TitleMusic(const TitleMusic&) = delete;
    TitleMusic& operator=(const TitleMusic&) = delete;

    // Installs the looping theme; ignored below 2 frames or 8,000 Hz.
    void set_title_music(std::vector<std::int16_t> pcm, std::uint32_t rate, float reference_gain);
    // A playlist: `loader(i)` decodes track i on a worker, one ahead.
    void set_title_playlist(std::function<std::vector<std::int16_t>(std::uint64_t)> loader, std::uint64_t count);

    // One pump's step.
    void update(const TitleMusicInputs& in, std::chrono::steady_clock::time_point now);

    bool installed() const { return installed_; }
    bool playing() const { return playing_; }
    float title_level() const { return title_level_; }
    float game_audio_level() const { return game_audio_level_; }
    bool game_audio_released() const { return game_audio_released_; }
    // The factor the game audio's gain is multiplied by.
    float game_fade() const;
    float applied_gain() const { return applied_gain_; }
    std::uint64_t position() const { return position_.load(); }
    // The playlist's next track is decoded and waits for the current one's end.
    bool next_track_ready() const { return next_ready_.load(std::memory_order_acquire); }

private:
    void update_playlist();
    void pull(AudioStream& stream, int additional_bytes);
    void close_stream();

    AudioOutputPath& path_;
    std::ostream* err_;
    bool installed_ = false;
    bool dropped_ = false;
    std::vector<std::int16_t> current_;
    std::uint32_t rate_ = 0;
    std::atomic<std::uint64_t> position_{0};
    std::atomic<float> track_gain_{1.0f};
    float reference_gain_ = 1.0f;
    float title_level_ = 0.0f;
    float applied_gain_ = -1.0f;
    std::shared_ptr<AudioStream> stream_;
    bool playing_ = false;
    std::uint64_t title_generation_ = 0;
    std::uint64_t title_epoch_ = 0;
    float game_audio_level_ = 1.0f;
    bool game_audio_released_ = false;
    std::optional<std::chrono::steady_clock::time_point> last_update_;

    std::function<std::vector<std::int16_t>(std::uint64_t)> loader_;
    std::uint64_t playlist_count_ = 0;
    std::uint64_t playlist_index_ = 0;
    std::future<std::vector<std::int16_t>> pending_;
    std::vector<std::int16_t> next_;
    std::atomic<float> next_gain_{1.0f};
    std::atomic<bool> next_ready_{false};
    std::atomic<bool> drop_old_{false};
    std::vector<std::int16_t> scratch_;
};

}  // namespace qel
