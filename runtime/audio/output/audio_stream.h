// Audio stream: our stand-in for an SDL3 audio stream bound to a device.
// Producers put samples in the stream's input format; the device's callback
// pulls them resampled to the device rate (step = input rate x frequency
// ratio / device rate, four-point Hermite interpolation), mapped to the
// device's channels and scaled by the stream's gain. A stream may instead be
// fed by a get callback that the device calls when it needs more input.
// queued_bytes counts input-format bytes not yet played. Thread-safe: every
// call takes the stream's lock, which the get callback runs under.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace qel {

enum class SampleFormat { f32, s16 };

struct StreamFormat {
    SampleFormat format = SampleFormat::f32;
    int channels = 2;
    int rate = 48000;
    bool operator==(const StreamFormat&) const = default;
};

class AudioStream {
public:
    // Called with the bytes still wanted now and the bytes the device pull
    // needs in all; it answers by put() on the same stream.
    using GetCallback = std::function<void(AudioStream& stream, int additional_bytes, int total_bytes)>;

    explicit AudioStream(StreamFormat input);

    // Data already queued keeps the format it was put in.
    void set_input_format(StreamFormat input);
    StreamFormat input_format() const;
    void set_gain(float gain);
    float gain() const;
    void set_frequency_ratio(float ratio);  // clamped to 0.01..100
    float frequency_ratio() const;
    // Appends whole frames of the input format (a trailing partial frame is
    // dropped).
    void put(const void* data, std::size_t bytes);
    std::size_t queued_bytes() const;
    void clear();
    // A paused stream keeps its queue and gives the device nothing.
    void set_paused(bool paused);
    bool paused() const;
    void set_get_callback(GetCallback callback);

    // Device side: adds `frames` frames of this stream, at the device's rate
    // and channel count, into `out`.
    void mix_into(float* out, int frames, int device_rate, int device_channels);

private:
    struct Chunk {
        StreamFormat format;
        std::vector<float> samples;  // interleaved, format.channels wide
        std::size_t head = 0;        // next frame to play
        double frac = 0.0;           // position between head and head + 1
        std::size_t frames() const { return samples.size() / static_cast<std::size_t>(format.channels); }
    };
    std::size_t queued_frames_locked(std::size_t* bytes) const;
    void compact(Chunk& chunk);

    mutable std::recursive_mutex mutex_;
    StreamFormat input_;
    float gain_ = 1.0f;
    float ratio_ = 1.0f;
    bool paused_ = false;
    std::deque<Chunk> chunks_;
    GetCallback get_;
    std::vector<float> frame_;  // scratch: one interpolated input frame
};

}  // namespace qel
