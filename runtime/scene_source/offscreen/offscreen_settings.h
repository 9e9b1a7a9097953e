// The offscreen presenter's settings: its size, the timed shots, the A/B
// pairs and the apply script, and the names its pictures are kept under.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::scene_source::offscreen {

struct Size {
    std::uint32_t width = 1280, height = 960;
};
// "WxH"; the fields that parse replace the defaults ("1" sets the width alone).
Size parse_size(const char* text);

// Timed shots: folder "@" start ":" end ":" interval (seconds).
struct ShotPlan {
    std::string folder;  // empty: off
    double start = 0.0, end = -1.0, interval = 1.0;
};
ShotPlan parse_shots(const char* text);

// A/B pairs: folder "@" start ":" end ":" interval ":" count.
struct PairPlan {
    std::string folder;
    double start = 0.0, end = -1.0, interval = 1.0, count = 3.0;
};
PairPlan parse_pairs(const char* text);

struct ApplyStep {
    double at = 0.0;
    std::string text;  // the step after its colon, for the log
    std::vector<std::pair<std::string, std::string>> settings;
};
// Steps joined by "|", each "seconds:name=value;name=value"; a step without
// ":" is dropped; pieces without "=" are ignored.
std::vector<ApplyStep> parse_apply_script(const char* text);

// "shot_%011.3f_r%u.ppm", "shot_%011.3f_r%u_s%d_%02d.ppm" and
// "pair_%08.3f_%d_%c_r%u_v%u.ppm", each after "/".
std::string shot_name(double seconds, std::uint32_t result);
std::string switch_name(double seconds, std::uint32_t result, int switch_number, int index);
std::string pair_name(double seconds, int index, char which, std::uint32_t result, std::uint32_t vbl);

// The scene-shown state of a result code: 1 for 0 and 5, 0 for 1 to 4,
// -1 (neither) for the others.
int shown_state(int result);

}  // namespace qel::scene_source::offscreen
