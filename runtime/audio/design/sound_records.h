// Records of the sound-design engine's content: rules, beds, event clips and
// bed clips, and the scope codes that place beds, spots and emitters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

class BedStream;

// Scope codes: a realm number 0..255, or one of these bases plus a number.
constexpr std::int32_t kScopeNone = -1;
constexpr std::int32_t kScopeDefault = -2;
constexpr std::int32_t kScopeLevel = 65536;      // + level id 0..65535
constexpr std::int32_t kScopeWeather = 131072;   // + weather kind 1..4
constexpr std::int32_t kScopeEmitterBed = 262144;  // + emitter line number mod 65536

// Index of a raw Opus container (2-byte pre-skip, 2-byte channel count,
// 4-byte packet count, then length-prefixed packets).
struct OpusIndex {
    std::uint32_t pre_skip = 0;
    std::uint32_t channels = 0;
    std::uint32_t frame_size = 0;  // samples per channel in every packet
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint16_t> sizes;

    // Fills a zero-initialised index; true only when the whole container is valid.
    bool parse(std::string const& bytes);
};

// An event clip: 16-bit PCM at 48 kHz, interleaved.
struct Clip {
    std::vector<std::int16_t> pcm;
    std::uint32_t channels = 1;
};

// A looping stereo bed clip: PCM, or a compressed stream (`data`) with
// `frames` stereo frames, decoded while it plays.
struct BedClip {
    mutable std::vector<std::int16_t> pcm;  // filled on demand by decoded()
    std::shared_ptr<std::string> data;
    std::shared_ptr<OpusIndex> opus;        // set for an Opus stream
    std::uint64_t frames = 0;

    bool streamed() const { return data != nullptr; }
    std::uint64_t length() const { return data ? frames : pcm.size() / 2; }
    // Makes a streamed bed clip hold its PCM as well; returns the clip.
    BedClip const& decoded() const;
};

struct Rule {
    std::string key;   // upper-case BANK/NAME
    std::string bank;
    std::string name;
    bool replace = false;
    bool positional = true;
    float gain = 1.0f;
    float pitch_var = 0.0f;
    float chance = 1.0f;
    float max_seconds = 3.0f;
    float delay = 0.0f;
    bool normalize = true;
    std::vector<std::int32_t> clips;
    std::int32_t last_clip = -1;
    float last_time = -1e9f;
    bool ambient = false;
};

struct Bed {
    std::int32_t key = -1;  // scope code, or kScopeEmitterBed + emitter number
    float gain = 1.0f;
    std::vector<std::int32_t> clips;
    // Playback state of the mixer.
    std::int32_t current_clip = -1;
    double position = 0.0;
    float level = 0.0f;
    std::shared_ptr<BedStream> stream;
    float depth_db = 0.0f;
    float phase_a = 0.0f;
    float phase_b = 0.0f;
    float rate_a = 0.05f;
    float rate_b = 0.031f;
};

}  // namespace qel
