// The colour grade's host side: the grade level and strength, the realm
// profiles with their process-wide tuning, and the grade pass's constant
// block; and the emissive bloom's source weight.
#pragma once

#include <array>
#include <cstdint>

namespace qel::atmosphere {

// The grade level of QEL_SCENE_COLOR_GRADING: "off" 0, "subtle" 1, "gothic"
// 2, a single digit min(digit, 2); anything else 0. A render option of 0 or
// more wins (values above 2 become 2).
int grade_level(int option, const char* variable);
// 0, 0.5 or 1 for levels 0, 1, 2.
float grade_strength(int level);

// Shadow tint rgb, highlight tint rgb, contrast, saturation, vignette,
// depth gamma, black point, vibrance.
struct GradeProfile {
    float shadow[3], highlight[3], contrast, saturation, vignette, depth, black_point, vibrance;
};
static_assert(sizeof(GradeProfile) == 12 * sizeof(float));

// Up to seven factors ("%f,%f,%f,%f,%f,%f,%f", missing ones 1) that scale a
// profile's departures from neutral.
using GradeTune = std::array<float, 7>;
GradeTune parse_grade_tune(const char* text);
const GradeTune& grade_tune();  // QEL_SCENE_GRADE_TUNE, read once

// Realms 1..11 take their row, any other number the default row.
GradeProfile realm_grade_profile(std::uint32_t realm, const GradeTune& tune = grade_tune());

// Its rows are plain arrays, so that this header goes along with the fog's
// constant records (whose F4 is a struct) in one file.
struct GradeConstants {
    std::array<float, 4> rt, cfg, shd, hlt, ext;
};
static_assert(sizeof(GradeConstants) == 20 * sizeof(float));

GradeConstants make_grade_constants(std::uint32_t width, std::uint32_t height, float strength, bool skin,
                                    float near_z, const GradeProfile& profile);

// The share of a colour that feeds the emissive bloom: only bright and
// saturated light.
float bloom_source_weight(const std::array<float, 3>& c);

}  // namespace qel::atmosphere
