// Audio stream: queue, resampler, channel mapping and gain.
#include "runtime/audio/output/audio_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel {

namespace {

// Queues sound as chunks of interleaved float samples and plays them back at the device's rate.
// put() converts and appends at the back, while mix_into() consumes from the front, one device
// frame at a time, and adds its result to what the buffer already holds. Each chunk carries its
// own format and play position (head plus frac), so a format change never touches sound already
// queued. The stream methods share one recursive mutex, which lets a get callback call put() from
// inside mix_into() on the same thread.
std::size_t sample_bytes(SampleFormat format) { return format == SampleFormat::s16 ? 2 : 4; }

std::size_t frame_bytes(const StreamFormat& format) {
    return sample_bytes(format.format) * static_cast<std::size_t>(format.channels);
}

// Cubic through four neighbouring samples: t = 0 gives exactly x0 and t = 1 exactly x1, with xm1
// and x2 only shaping the slopes. The curve can overshoot its inputs: 0, 1, 1, 0 at t = 0.5 gives
// 1.125.
inline float hermite(float xm1, float x0, float x1, float x2, float t) {
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * t + c2) * t + c1) * t + x0;
}

// Adds one input frame to one device frame. Surround input on a stereo
// device folds its centre and side or back channels into left and right.
void add_mapped(const float* in, int in_channels, float* out, int out_channels, float gain) {
    if (in_channels == out_channels) {
        for (int c = 0; c < out_channels; ++c) out[c] += gain * in[c];
        return;
    }
    // Channel 2 goes to both sides and the pairs from channel 4 up go left and right, each at
    // about -3 dB; channel 3 is left out. Six channels all at 1.0 give 2.41 per side, so the sum
    // relies on the device's final clamp.
    if (out_channels == 2 && in_channels >= 6) {
        constexpr float k = 0.70710678f;
        float left = in[0] + k * in[2];
        float right = in[1] + k * in[2];
        for (int c = 4; c + 1 < in_channels; c += 2) {
            left += k * in[c];
            right += k * in[c + 1];
        }
        out[0] += gain * left;
        out[1] += gain * right;
        return;
    }
    // Averages the first two channels rather than adding them, so 0.5 on both stays 0.5.
    if (out_channels == 1) {
        float sum = 0.0f;
        for (int c = 0; c < std::min(in_channels, 2); ++c) sum += in[c];
        out[0] += gain * sum / static_cast<float>(std::min(in_channels, 2));
        return;
    }
    // Other layouts are matched by index: stereo on a six-channel device fills the first two
    // channels and leaves the rest as they were.
    for (int c = 0; c < std::min(in_channels, out_channels); ++c) out[c] += gain * in[c];
}

}  // namespace

AudioStream::AudioStream(StreamFormat input) : input_(input) {}

void AudioStream::set_input_format(StreamFormat input) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    input_ = input;
}

StreamFormat AudioStream::input_format() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return input_;
}

void AudioStream::set_gain(float gain) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    gain_ = gain;
}

float AudioStream::gain() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return gain_;
}

void AudioStream::set_frequency_ratio(float ratio) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // NaN and infinity fall back to 1. The lower bound keeps the step above zero, so playback
    // keeps consuming the queue.
    ratio_ = std::isfinite(ratio) ? std::clamp(ratio, 0.01f, 100.0f) : 1.0f;
}

float AudioStream::frequency_ratio() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return ratio_;
}

void AudioStream::put(const void* data, std::size_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::size_t fb = frame_bytes(input_);
    const std::size_t frames = bytes / fb;
    if (frames == 0) return;
    // A new chunk starts only when the format differs from the last one's, so consecutive blocks
    // of one format stay contiguous and interpolate across their joins.
    if (chunks_.empty() || !(chunks_.back().format == input_)) chunks_.push_back(Chunk{input_, {}, 0, 0.0});
    std::vector<float>& samples = chunks_.back().samples;
    const std::size_t count = frames * static_cast<std::size_t>(input_.channels);
    const std::size_t at = samples.size();
    samples.resize(at + count);
    if (input_.format == SampleFormat::f32) {
        std::memcpy(samples.data() + at, data, count * sizeof(float));
    } else {
        const auto* in = static_cast<const std::int16_t*>(data);
        // Maps -32768 to exactly -1.0 and 32767 to just under 1.0.
        for (std::size_t i = 0; i < count; ++i) samples[at + i] = in[i] * (1.0f / 32768.0f);
    }
}

// The caller holds the lock. Bytes are counted in the format each chunk was put in, not as the
// stored floats: 100 stereo s16 frames count as 400 bytes.
std::size_t AudioStream::queued_frames_locked(std::size_t* bytes) const {
    std::size_t frames = 0;
    std::size_t total = 0;
    for (const Chunk& c : chunks_) {
        const std::size_t left = c.frames() > c.head ? c.frames() - c.head : 0;
        frames += left;
        total += left * frame_bytes(c.format);
    }
    if (bytes) *bytes = total;
    return frames;
}

std::size_t AudioStream::queued_bytes() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::size_t bytes = 0;
    queued_frames_locked(&bytes);
    return bytes;
}

void AudioStream::clear() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    chunks_.clear();
}

void AudioStream::set_paused(bool paused) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    paused_ = paused;
}

bool AudioStream::paused() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return paused_;
}

void AudioStream::set_get_callback(GetCallback callback) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    get_ = std::move(callback);
}

void AudioStream::compact(Chunk& chunk) {
    const std::size_t frames = chunk.frames();
    // Erasing moves all remaining samples, so it waits until at least 8192 frames, and at least
    // half the chunk, have been played. With head at 10000 of 15000 frames, 9999 are dropped and
    // head becomes 1, leaving the previous frame for the interpolation.
    if (chunk.head < 8192 || chunk.head * 2 < frames) return;
    const std::size_t drop = chunk.head - 1;  // keep one frame of history
    const auto ch = static_cast<std::size_t>(chunk.format.channels);
    chunk.samples.erase(chunk.samples.begin(), chunk.samples.begin() + static_cast<std::ptrdiff_t>(drop * ch));
    chunk.head -= drop;
}

void AudioStream::mix_into(float* out, int frames, int device_rate, int device_channels) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A paused stream returns before the get callback, so nothing is requested while it is paused.
    if (paused_ || frames <= 0 || device_rate <= 0) return;
    if (get_) {
        const double step = input_.rate * static_cast<double>(ratio_) / device_rate;
        // The 3 extra frames cover the interpolation's look-ahead and the fractional position. For
        // 512 device frames at 48000 Hz from a 32000 Hz input, 342 + 3 = 345 frames are needed;
        // with 100 queued, the callback is asked for 245.
        const auto need = static_cast<std::size_t>(std::ceil(frames * step)) + 3;
        const std::size_t have = queued_frames_locked(nullptr);
        if (need > have) {
            const std::size_t fb = frame_bytes(input_);
            get_(*this, static_cast<int>((need - have) * fb), static_cast<int>(need * fb));
        }
    }
    // Finished chunks are removed only while another follows. The last one stays, so a later put()
    // in the same format continues it with its history. When input runs out, the loop stops and
    // the rest of the buffer keeps what other streams mixed there.
    for (int o = 0; o < frames; ++o) {
        while (chunks_.size() > 1 && chunks_.front().head >= chunks_.front().frames()) chunks_.pop_front();
        if (chunks_.empty()) break;
        Chunk& c = chunks_.front();
        const std::size_t n = c.frames();
        if (c.head >= n) break;
        const int ch = c.format.channels;
        frame_.resize(static_cast<std::size_t>(ch));
        // Neighbours are clamped to this chunk: the first frame serves as its own predecessor, and
        // the last frame stands in for those beyond the end.
        const std::size_t im1 = c.head > 0 ? c.head - 1 : 0;
        const std::size_t i1 = std::min(c.head + 1, n - 1);
        const std::size_t i2 = std::min(c.head + 2, n - 1);
        const float* s = c.samples.data();
        const auto t = static_cast<float>(c.frac);
        for (int k = 0; k < ch; ++k) {
            frame_[k] = hermite(s[im1 * ch + k], s[c.head * ch + k], s[i1 * ch + k], s[i2 * ch + k], t);
        }
        add_mapped(frame_.data(), ch, out + static_cast<std::size_t>(o) * device_channels, device_channels, gain_);
        // The step uses the chunk's own rate, not the current input format's. At 44100 Hz into
        // 48000 Hz it is 0.91875, so after two device frames the position is 1.8375: head 1, frac
        // 0.8375.
        c.frac += c.format.rate * static_cast<double>(ratio_) / device_rate;
        const auto advance = static_cast<std::size_t>(c.frac);
        c.frac -= static_cast<double>(advance);
        const std::size_t next = std::min(c.head + advance, n);
        c.head = next;
        // Dropping the fraction at the end makes frames appended later start exactly on their
        // first sample.
        if (c.head >= n) c.frac = 0.0;
    }
    if (!chunks_.empty()) compact(chunks_.front());
}

}  // namespace qel
