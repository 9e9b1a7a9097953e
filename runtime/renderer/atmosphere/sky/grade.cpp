/*
 * Turns a realm number, a strength and the tuning factors into the constants of the grade pass,
 * and weighs colours for the emissive bloom. Level text becomes a level and then a strength, while
 * the realm picks a profile row that the tuning scales before it is packed. The tuning is parsed
 * on first use and then shared by the whole process.
 */
#include "runtime/renderer/atmosphere/sky/grade.h"
#include "runtime/renderer/atmosphere/atmosphere_switches.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel::atmosphere {
namespace {

// Rows 0 to 10 belong to realms 1 to 11, and row 11 is the default, so the order must match the
// index computed in realm_grade_profile.
constexpr GradeProfile kProfiles[12] = {
    {{0.84f, 0.93f, 1.12f}, {1.10f, 1.00f, 0.86f}, 0.31f, 1.10f, 0.30f, 1.12f, 0.012f, 0.26f},
    {{0.88f, 0.90f, 1.10f}, {1.12f, 0.98f, 0.84f}, 0.32f, 1.12f, 0.30f, 1.12f, 0.012f, 0.26f},
    {{0.92f, 0.86f, 1.10f}, {1.12f, 1.00f, 0.82f}, 0.29f, 1.12f, 0.26f, 1.10f, 0.011f, 0.28f},
    {{0.80f, 1.00f, 0.96f}, {1.08f, 1.04f, 0.84f}, 0.31f, 1.12f, 0.30f, 1.14f, 0.012f, 0.26f},
    {{0.88f, 0.92f, 1.08f}, {1.12f, 1.00f, 0.84f}, 0.31f, 1.10f, 0.30f, 1.12f, 0.012f, 0.26f},
    {{1.00f, 0.80f, 0.92f}, {1.14f, 0.94f, 0.80f}, 0.34f, 1.14f, 0.32f, 1.14f, 0.013f, 0.22f},
    {{0.80f, 0.92f, 1.14f}, {1.10f, 1.00f, 0.84f}, 0.32f, 1.10f, 0.32f, 1.14f, 0.013f, 0.26f},
    {{0.86f, 0.90f, 1.06f}, {1.12f, 0.96f, 0.84f}, 0.32f, 1.08f, 0.32f, 1.14f, 0.013f, 0.24f},
    {{0.78f, 0.94f, 1.18f}, {1.00f, 1.03f, 1.08f}, 0.29f, 1.10f, 0.26f, 1.10f, 0.011f, 0.26f},
    {{0.92f, 0.82f, 1.16f}, {1.08f, 0.98f, 1.04f}, 0.31f, 1.14f, 0.30f, 1.12f, 0.012f, 0.28f},
    {{0.84f, 0.92f, 1.14f}, {1.12f, 1.02f, 0.86f}, 0.29f, 1.10f, 0.26f, 1.10f, 0.011f, 0.26f},
    {{0.88f, 0.93f, 1.10f}, {1.08f, 1.00f, 0.88f}, 0.27f, 1.08f, 0.24f, 1.09f, 0.010f, 0.22f},
};

float smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

}  // namespace

int grade_level(int option, const char* v) {
    if (option >= 0) return std::min(option, 2);
    if (!v) return 0;
    if (!std::strcmp(v, "off")) return 0;
    if (!std::strcmp(v, "subtle")) return 1;
    if (!std::strcmp(v, "gothic")) return 2;
    // The second character must end the text: "7" gives 2, but "12" falls through to 0.
    if (v[0] >= '0' && v[0] <= '9' && v[1] == 0) return std::min(v[0] - '0', 2);
    return 0;
}

float grade_strength(int level) { return level <= 0 ? 0.0f : level == 1 ? 0.5f : 1.0f; }

GradeTune parse_grade_tune(const char* text) {
    GradeTune t;
    t.fill(1.0f);
    // Scanning stops at the first field that does not match, so "0.5,2" sets two factors and
    // leaves the other five at 1.
    if (text) std::sscanf(text, "%f,%f,%f,%f,%f,%f,%f", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]);
    return t;
}

const GradeTune& grade_tune() {
    static const GradeTune tune = parse_grade_tune(text_of(atmosphere_switches().grade_tune));
    return tune;
}

GradeProfile realm_grade_profile(std::uint32_t realm, const GradeTune& t) {
    GradeProfile p = kProfiles[realm >= 1 && realm <= 11 ? realm - 1 : 11];
    p.contrast *= t[0];
    // Values whose neutral point is 1 are scaled by their distance from it: 1.10 with factor 0.5
    // becomes 1.05, and factor 0 gives exactly 1. Vignette, black point and vibrance are neutral
    // at 0 and are multiplied directly.
    p.saturation = (p.saturation - 1) * t[1] + 1;
    p.vignette *= t[2];
    p.depth = (p.depth - 1) * t[3] + 1;
    p.black_point *= t[4];
    p.vibrance *= t[5];
    for (int k = 0; k < 3; ++k)
        p.shadow[k] = (p.shadow[k] - 1) * t[6] + 1, p.highlight[k] = (p.highlight[k] - 1) * t[6] + 1;
    return p;
}

GradeConstants make_grade_constants(std::uint32_t width, std::uint32_t height, float strength, bool skin,
                                    float near_z, const GradeProfile& p) {
    const float W = float(width), H = float(height);
    GradeConstants c;
    c.rt = {W, H, 1 / W, 1 / H};
    c.cfg = {strength, skin ? 1.0f : 0.0f, near_z > 0 ? near_z : 1.0f, p.vignette};
    c.shd = {p.shadow[0], p.shadow[1], p.shadow[2], p.contrast};
    c.hlt = {p.highlight[0], p.highlight[1], p.highlight[2], p.saturation};
    c.ext = {p.depth, p.black_point, p.vibrance, 0};
    return c;
}

float bloom_source_weight(const std::array<float, 3>& c) {
    const float peak = std::max({c[0], c[1], c[2]}), low = std::min({c[0], c[1], c[2]});
    // The floor under the divisor keeps black from dividing by zero. For {1, 0.5, 0.5} the peak
    // term is 1 and the saturation 0.5, which gives a weight of about 0.71.
    const float saturation = (peak - low) / std::max(peak, 1e-3f);
    return smoothstep(0.60f, 0.97f, peak) * smoothstep(0.28f, 0.62f, saturation);
}

}  // namespace qel::atmosphere
