// The sound map: a text file of rule, ambience, reverb, spot and emitter lines
// read into the engine's four tables (positional lines become rules whose keys
// encode their parameters).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/audio/design/clips/audio_decode.h"
#include "runtime/audio/design/clips/clip_prepare.h"
#include "runtime/audio/design/sound_records.h"

namespace qel {

// "QELSND1" and a zero byte: the first 8 bytes of a sound pack.
extern char const kPackMagic[8];

struct SoundTables {
    std::vector<Clip> clips;
    std::vector<Rule> rules;
    std::vector<BedClip> bed_clips;
    std::vector<Bed> beds;
    float master_gain = 1.0f;
};

// Splits one map line into tokens (quotes, comments); false with "unterminated quote".
bool tokenize_map_line(std::string const& line, std::vector<std::string>& tokens, std::string& error);
// "default", a realm 0..255, L<level 0..65535> or W<weather 1..4>; writes `scope` only on success.
bool parse_scope(std::string const& text, std::int32_t& scope);

// Reads a text sound map (not a pack) into `tables`. False with `error`
// ("PATH:LINE: message", or "cannot open sound map PATH").
bool read_sound_map(std::string const& path, SoundTables& tables, std::string& error,
                    std::vector<std::string>* warnings, ClipPreparer::Decoder decoder = &decode_audio_file);

}  // namespace qel
