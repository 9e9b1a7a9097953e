// Audio output path: carries the board's sound from the run thread to the
// PC's audio device. The run thread packs each block into a record of 32-bit
// words in a lock-free ring; the audio feeder thread pops the records and
// feeds one audio stream on the chosen playback device (falling back to the
// system default). The feeder keeps the device queue short with a small
// frequency-ratio trim, inserts a silent cushion and a fade-in when the queue
// ran dry, clears a queue that grew too long, and survives a missing or lost
// device: blocks are dropped and counted, and an open is retried once a
// second. Other streams (the title theme, the sound-design engine) join the
// same device. The run thread reads back the smoothed queue length.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/audio/audio_enhance.h"
#include "runtime/audio/enhance/audio_enhancer.h"
#include "runtime/audio/output/audio_device_api.h"
#include "runtime/audio/output/audio_stream.h"
#include "runtime/audio/output/mix_device.h"
#include "runtime/audio/output/spsc_word_ring.h"
#include "runtime/platform/files/output_path_guard.h"

namespace qel {

class AudioDiagnosticFile;

struct AudioDiagnostics {
    bool device_opened = false;
    std::uint32_t game_rate = 0;
    std::uint32_t device_rate = 0;
    std::uint32_t device_channels = 0;
    std::uint64_t blocks = 0;
    std::uint64_t frames = 0;
    std::uint64_t dropped_blocks = 0;
    std::uint64_t empty_queue_blocks = 0;
    std::uint64_t resyncs = 0;
    std::uint64_t dry_blocks = 0;
    std::uint64_t dry_episodes = 0;
    double silence_ms = 0.0;
    double cushion_ms = 0.0;
    std::uint64_t trimmed_blocks = 0;
    double queue_ms_min = 0.0;
    double queue_ms_max = 0.0;
    double queue_ms_last = 0.0;
    // Records refused because the ring was full (the feeder fell behind).
    std::uint64_t overflow_blocks = 0;
    // Times an open device was lost (unplugged, failed or stalled).
    std::uint64_t device_losses = 0;
};

// The sound-design engine as the output path plays it; empty members mean
// there is no engine.
struct AudioEngineInput;
// The process's sound-design engine (the engine facade's functions).
AudioEngineInput sound_design_engine_input();

struct AudioEngineInput {
    std::function<bool()> active;
    // Mixes `frames` stereo frames at `rate` Hz into the zeroed buffer.
    std::function<void(float* stereo, std::uint64_t frames, double rate)> mix;
    // The output latency in seconds, for placing new engine sounds.
    std::function<void(double seconds)> set_start_delay;
};

struct AudioOutputOptions {
    AudioDeviceApi* api = nullptr;  // null: SDL2's devices
    std::function<std::chrono::steady_clock::time_point()> clock;  // null: the steady clock
    std::uint64_t ring_words = std::uint64_t{1} << 21;
    // Unset: QEL_AUDIO_CUSHION and QEL_AUDIO_TRACE, read at the first feed.
    std::optional<bool> legacy_cushion;
    std::optional<std::string> trace_path;
    const OutputPathGuard* guard = nullptr;  // for the trace file
    std::function<float()> curtain;          // the attract curtain's eased level; null: 0
    AudioEngineInput engine = sound_design_engine_input();
    std::ostream* out = nullptr;  // "Audio output:" lines; null: standard output
    std::ostream* err = nullptr;  // outage notices; null: standard error
};

// Pure steps of the queue control, exposed for tests.
// The frequency trim towards which the drift ratio moves, for `excess_ms`
// of queue beyond the reserve.
double drift_target(double excess_ms);
// One block's step of the drift ratio towards `target` (at most 0.0003);
// a result within 0.00001 of 1 becomes exactly 1.
double drift_step(double drift, double target);

class AudioOutputPath {
public:
    static constexpr double kCushionMs = 110.0;
    static constexpr double kUnderrunCushionMs = 40.0;
    static constexpr double kLegacyCushionMs = 60.0;
    static constexpr double kFadeInMs = 12.0;
    static constexpr std::chrono::milliseconds kRetryAfter{1000};

    explicit AudioOutputPath(AudioOutputOptions options = {});
    // Lets the feeder drain the ring, stops it and closes the device.
    ~AudioOutputPath();
    AudioOutputPath(const AudioOutputPath&) = delete;
    AudioOutputPath& operator=(const AudioOutputPath&) = delete;

    // Run thread. Ignored for null samples or zero frames; throws
    // std::runtime_error "invalid audio channel count" (not 2, 6 or 8) or
    // "invalid audio buffer/rate". Returns false when the block was dropped
    // because the ring is full.
    bool submit_audio(const float* samples, std::uint64_t frames, std::uint32_t rate, float frequency_ratio,
                      std::uint32_t channels);
    // Run thread, the ring's only producer. Starts the feeder at the first
    // call; rethrows the feeder's failure. A record that does not fit is
    // dropped whole, counted and reported (once per run of drops).
    bool push_audio_record(const std::uint32_t* header, std::uint64_t header_words, const std::uint32_t* payload,
                           std::uint64_t payload_words);

    // Any thread.
    double audio_queue_ms() const;  // -1 without a feed in the last 250 ms
    void set_audio_reserve_ms(double ms);
    double audio_reserve_ms() const;
    void set_audio_paused(bool paused);
    bool audio_paused() const;
    AudioDiagnostics audio_diagnostics() const;
    void set_volume(float volume);
    float volume() const;
    void set_game_fade(float fade);
    float game_fade() const;
    // The chosen playback device (empty: system default); a change makes
    // the next block reopen the device.
    void set_device_name(const std::string& name);
    std::uint64_t requested_generation() const;
    void set_simulation_cycles(std::uint64_t cycles);
    // The open device's format (rate 0 while none is open).
    std::uint32_t published_device_rate() const;
    std::uint32_t published_device_channels() const;
    std::uint16_t published_device_format() const;  // SDL's code; 0 while none is open
    // The system default playback device's format, asked without opening
    // it (false when the system does not say).
    bool default_device_spec(AudioDeviceSpec& have) const;

    // The feeder's step for one block (takes the audio mutex).
    void feed_audio(const float* samples, std::uint64_t frames, std::uint32_t rate, float frequency_ratio,
                    std::uint32_t channels);

    // Another stream on the game's device, opened on the chosen device (or
    // the default) when no device is open. Null with `error` set when no
    // device opens. `epoch` receives the device epoch; a different
    // device_epoch() later means the stream was dropped with its device.
    std::shared_ptr<AudioStream> open_side_stream(StreamFormat format, AudioStream::GetCallback callback,
                                                  std::uint64_t& epoch, std::string& error);
    void close_side_stream(const std::shared_ptr<AudioStream>& stream);
    std::uint64_t device_epoch() const;

private:
    void feeder_main();
    void feed_locked(const float* samples, std::uint64_t frames, std::uint32_t rate, float frequency_ratio,
                     std::uint32_t channels);
    bool open_main(std::uint32_t rate, std::uint32_t channels);
    bool open_device(bool announce, int channels, std::string& error);
    void close_device();
    void enter_outage(const std::string& reason);
    void sync_engine_audio(double queue_ms);
    float current_gain() const;
    void write_trace(double queue_ms, std::uint64_t frames);
    std::chrono::steady_clock::time_point now() const;

    AudioOutputOptions options_;
    AudioDeviceApi& api_;
    std::chrono::steady_clock::time_point created_;

    // Ring and feeder.
    std::unique_ptr<SpscWordRing> ring_;
    std::thread feeder_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> feeder_failed_{false};
    mutable std::mutex error_mutex_;
    std::string error_text_;
    bool overflowing_ = false;  // run thread: inside a run of dropped records
    std::atomic<std::uint64_t> overflow_blocks_{0};
    AudioEnhancer enhancer_;      // feeder thread
    std::vector<float> enhanced_;  // the enhancer's output, reused
    // The enhancer's room last reported (feeder thread): each change of the
    // room ambience's room is one line of the error stream.
    std::optional<AudioRoom> reported_room_;
    void report_room();

    // Device state, under the audio mutex (taken before the device-name
    // mutex where both are held).
    mutable std::mutex audio_mutex_;
    mutable std::mutex name_mutex_;
    std::string device_name_;
    std::atomic<std::uint64_t> requested_generation_{0};
    std::uint64_t applied_generation_ = 0;
    std::uint64_t device_generation_ = 0;  // generation the open device was chosen for
    std::atomic<std::uint64_t> epoch_{0};
    MixDevice device_;
    std::shared_ptr<AudioStream> main_;
    std::shared_ptr<AudioStream> engine_;
    std::atomic<std::uint32_t> device_rate_{0};
    std::atomic<std::uint32_t> device_channels_{0};
    std::atomic<std::uint16_t> device_format_{0};
    double applied_gain_ = -1.0;
    double applied_engine_gain_ = -1.0;
    double applied_ratio_ = -1.0;
    double drift_ = 1.0;
    bool paused_ = false;
    bool outage_reported_ = false;
    std::chrono::steady_clock::time_point retry_after_{};
    std::atomic<float> volume_{1.0f};
    std::atomic<float> game_fade_{0.0f};
    std::atomic<double> reserve_ms_{0.0};
    std::atomic<double> smoothed_queue_ms_{-1.0};
    std::atomic<std::int64_t> last_feed_ns_{0};
    std::atomic<std::uint64_t> simulation_cycles_{0};
    bool first_feed_done_ = false;
    bool legacy_cushion_ = false;
    bool previous_dry_ = false;
    std::vector<float> fade_scratch_;
    std::vector<float> zeros_;
    std::unique_ptr<AudioDiagnosticFile> trace_;
    AudioDiagnostics stats_;
};

}  // namespace qel
