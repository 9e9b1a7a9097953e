// Audio file decoding for the sound map: WAV, FLAC, MP3 and Ogg Opus through
// libsndfile, Ogg Vorbis through stb_vorbis, converted to a requested rate and
// channel count as interleaved floats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

struct DecodedAudio {
    std::vector<float> samples;  // interleaved
    std::uint32_t channels = 0;
    std::uint32_t sample_rate = 0;
    bool truncated = false;  // more audio followed the frame limit
};

// Decodes `path` (UTF-8) at `rate` Hz with `channels` channels (0 keeps the
// file's own), at most `max_frames` output frames (0: at most 600 seconds).
// False with `error` set on failure; never throws for a bad file.
bool decode_audio_file(std::string const& path, DecodedAudio& out, std::string& error, unsigned rate,
                       unsigned channels, std::uint64_t max_frames);

// Band-limited rate conversion of interleaved samples (windowed sinc).
std::vector<float> resample_audio(std::vector<float> const& in, unsigned channels, unsigned from_rate,
                                  unsigned to_rate);

}  // namespace qel
