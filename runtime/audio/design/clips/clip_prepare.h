// Preparation of a sound map's audio files: one-shot rule clips (trimmed,
// cut, faded, normalised) and seamless loop bed clips, shared per clip key
// within one load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/audio/design/clips/audio_decode.h"
#include "runtime/audio/design/sound_records.h"

namespace qel {

// Turns decoded float audio (48 kHz) into a rule clip's samples; false when the
// audio is silent. `truncated` (more audio followed) picks the long fade-out.
bool shape_rule_clip(std::vector<float> const& samples, unsigned channels, bool truncated, float max_seconds,
                     bool normalize, std::vector<std::int16_t>& pcm);
// Turns decoded stereo audio (48 kHz) into a seamless loop; false when it is
// shorter than 4 seconds or silent.
bool shape_bed_clip(std::vector<float> const& samples, std::vector<std::int16_t>& pcm);
// The rule clips' and bed clips' float to 16-bit conversion.
std::int16_t to_pcm16(float x);

class ClipPreparer {
public:
    using Decoder = bool (*)(std::string const& path, DecodedAudio& out, std::string& error, unsigned rate,
                             unsigned channels, std::uint64_t max_frames);

    ClipPreparer(std::filesystem::path folder, std::vector<std::string>* warnings,
                 Decoder decoder = &decode_audio_file);

    // Prepares or reuses the rule clip of `file` and appends its index to the rule's clips.
    void add_rule_file(std::string const& file, unsigned channels, float max_seconds, bool normalize, Rule& rule);
    // Prepares or reuses the bed clip of `file` and appends its index to the bed's clips.
    void add_bed_file(std::string const& file, float limit_seconds, Bed& bed);

    std::vector<Clip>& clips() { return clips_; }
    std::vector<BedClip>& bed_clips() { return bed_clips_; }
    std::map<std::string, std::int32_t> const& keys() const { return keys_; }

private:
    void warn(std::string text);

    std::filesystem::path folder_;
    std::vector<std::string>* warnings_;
    Decoder decoder_;
    std::vector<Clip> clips_;
    std::vector<BedClip> bed_clips_;
    std::map<std::string, std::int32_t> keys_;
};

}  // namespace qel
