// Audio enhancer: turns one enhanced board block (the stereo mix at the
// board's rate, optionally with the music and voice stems the sound board
// renders apart) into interleaved float frames for the output device. By the
// options it separates the stems from the effects, resamples every stream to
// the device rate, cleans up the voice, extends and widens the music, ducks
// the music under the voices, compresses the dynamics, adds a synthetic
// room, renders the image for speakers, headphones or 5.1/7.1, limits the
// peaks with look-ahead and dithers for 16-bit devices.
//
// One enhancer serves the output path's feeder thread: configure before
// every block (cheap when nothing changed), then process the block. State
// carries over from block to block so every filter runs continuously.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/audio/audio_enhance.h"

namespace qel {

struct AudioEnhancerStats {
    std::uint64_t frames_in = 0;
    std::uint64_t frames_out = 0;
    std::uint64_t limited_frames = 0;
    double seconds = 0.0;  // steady-clock time spent processing
    float peak = 0.0f;     // largest absolute output sample
};

class AudioEnhancer {
public:
    AudioEnhancer();
    ~AudioEnhancer();
    AudioEnhancer(const AudioEnhancer&) = delete;
    AudioEnhancer& operator=(const AudioEnhancer&) = delete;

    // A device rate of 0 is taken as 48000; surround needs 6 (5.1) or 8
    // (7.1; 6 or 7 give 5.1) device channels, else the output is stereo.
    void configure(const AudioEnhanceOptions& options, unsigned device_rate, unsigned device_channels,
                   unsigned device_s16);
    // The music stem's gain from the next block on (1 until set).
    void set_music_gain(float gain);
    // Appends the block's output frames to `out` (output_channels() floats
    // each). `music` and `voice` may be null. Throws std::invalid_argument
    // "missing audio samples" for a null mix with frames and "audio source
    // rate out of range" outside 8000..192000 Hz, changing nothing.
    void process_stems(const float* mix, const float* music, const float* voice, std::uint64_t frames,
                       double source_rate, float gain_db, const AudioEnhanceInputs& inputs, std::vector<float>& out);
    // The same with the inputs of AudioEnhanceInputs::current().
    void process_stems(const float* mix, const float* music, const float* voice, std::uint64_t frames,
                       double source_rate, float gain_db, std::vector<float>& out);
    void process(const float* mix, std::uint64_t frames, double source_rate, float gain_db, std::vector<float>& out);
    // Fresh resampler histories; the next block prepares every stage again.
    void reset();

    AudioEnhancerStats stats() const;
    // Resampler delay in device frames (when resampling) plus the limiter's look-ahead.
    std::uint64_t latency_frames() const;
    unsigned output_channels() const;
    bool resamples() const;
    unsigned device_rate() const;
    AudioEnhanceOptions options() const;
    // The room its ambience plays (audio_room_name's numbers; 0 also for
    // the subtle room of no realm), or none while the ambience is off or
    // before a block was processed.
    std::optional<AudioRoom> room() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel
