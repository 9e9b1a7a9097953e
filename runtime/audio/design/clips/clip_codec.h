// Compressed clips of sound packs: the parallel decoding of event clips (Ogg
// Vorbis or raw Opus) and the streaming decoder that plays a compressed bed
// clip as an endless loop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/audio/design/sound_records.h"

struct stb_vorbis;
struct OpusDecoder;

namespace qel {

// One compressed event clip waiting to be decoded into its target vector,
// which is already sized to the clip's sample count.
struct VorbisJob {
    std::vector<std::int16_t>* pcm = nullptr;
    std::uint32_t channels = 1;
    std::string data;
    bool opus = false;
};

// Decodes every job on up to one thread per hardware thread (the caller's
// thread included). False with the first failure's text. A thread that cannot
// be started is a failure of the load, never a crash.
bool decode_vorbis_jobs(std::vector<VorbisJob>& jobs, std::string& error);
// The same with the number of hardware threads given (0 = unknown).
bool decode_vorbis_jobs(std::vector<VorbisJob>& jobs, std::string& error, unsigned hardware_threads);

class BedStream;

// One stereo frame of a looping bed clip at the fractional frame `position`,
// linear between its two neighbouring frames, at a full scale of 1: from
// `stream` when the clip is streamed, else from `pcm`, the clip's `frames`
// interleaved stereo frames (at least one), which wrap at their end.
inline void bed_frame_at(BedStream* stream, std::int16_t const* pcm, std::uint64_t frames, double position, float& l,
                         float& r);

class BedStream {
public:
    static constexpr std::uint64_t kRingFrames = 16384;

    // Opens a stream of a bed clip whose `data` is set, at `start_frame`
    // modulo the clip's length. A Vorbis stream must not outlive the clip.
    BedStream(BedClip const& clip, std::uint64_t start_frame);
    ~BedStream();
    BedStream(BedStream const&) = delete;
    BedStream& operator=(BedStream const&) = delete;

    // Left and right sample of output frame n (counted from the opening).
    std::int16_t const* frame(std::uint64_t n);
    void opus_seek(std::uint64_t frame);

    std::uint64_t length() const { return length_; }
    std::uint64_t position() const { return position_; }

private:
    void append(std::int16_t const* frames, std::uint64_t count);
    void decode_chunk();

    stb_vorbis* vorbis_ = nullptr;
    OpusDecoder* decoder_ = nullptr;
    std::shared_ptr<std::string> data_;
    std::shared_ptr<OpusIndex> opus_;
    std::uint64_t next_packet_ = 0;
    std::uint64_t skip_ = 0;
    std::uint64_t length_ = 1;
    std::uint64_t position_ = 0;
    std::uint64_t produced_ = 0;
    std::vector<std::int16_t> ring_;
    std::vector<std::int16_t> scratch_;
};

inline void bed_frame_at(BedStream* stream, std::int16_t const* pcm, std::uint64_t frames, double position, float& l,
                         float& r) {
    constexpr float kScale = 1.0f / 32767.0f;
    auto const i0 = static_cast<std::uint64_t>(position);
    auto const t = static_cast<float>(position - static_cast<double>(i0));
    if (stream) {
        std::int16_t const* a = stream->frame(i0);
        float const l0 = static_cast<float>(a[0]) * kScale, r0 = static_cast<float>(a[1]) * kScale;
        std::int16_t const* b = stream->frame(i0 + 1);
        l = l0 + (static_cast<float>(b[0]) * kScale - l0) * t;
        r = r0 + (static_cast<float>(b[1]) * kScale - r0) * t;
        return;
    }
    std::uint64_t a0 = i0, a1 = i0 + 1;
    if (a1 >= frames) a0 = i0 % frames, a1 = (i0 + 1) % frames;
    std::int16_t const x0 = pcm[a0 * 2], x1 = pcm[a1 * 2], y0 = pcm[a0 * 2 + 1], y1 = pcm[a1 * 2 + 1];
    l = (x0 + (x1 - x0) * t) * kScale;
    r = (y0 + (y1 - y0) * t) * kScale;
}

}  // namespace qel
