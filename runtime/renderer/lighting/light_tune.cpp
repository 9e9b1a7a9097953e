/*
 * Applies a comma-separated override text to a LightTune. The table pairs each member's name with
 * a pointer to that member, and the parser looks keys up there and writes through the pointer.
 * Values the text doesn't name stay as the caller passed them.
 */
#include "runtime/renderer/lighting/light_tune.h"

#include <cstdlib>
#include <string>

namespace qel::scene_render::light_sources_detail {

// The accepted key is the member's own spelling, so renaming a member in LightTune also renames
// its override.
#define QEL_TUNE_FIELD(n) TuneField{#n, &LightTune::n}
const TuneField fields[35] = {
    QEL_TUNE_FIELD(cell),        QEL_TUNE_FIELD(hot_abs),     QEL_TUNE_FIELD(hot_rel),   QEL_TUNE_FIELD(hot_max),
    QEL_TUNE_FIELD(min_contrast), QEL_TUNE_FIELD(max_core),   QEL_TUNE_FIELD(max_half),  QEL_TUNE_FIELD(daylit),
    QEL_TUNE_FIELD(min_area),    QEL_TUNE_FIELD(scan),        QEL_TUNE_FIELD(lift),      QEL_TUNE_FIELD(lift_min),
    QEL_TUNE_FIELD(lift_max),    QEL_TUNE_FIELD(range_k),     QEL_TUNE_FIELD(range_min), QEL_TUNE_FIELD(range_max),
    QEL_TUNE_FIELD(energy),      QEL_TUNE_FIELD(sat),         QEL_TUNE_FIELD(min_sat),   QEL_TUNE_FIELD(merge),
    QEL_TUNE_FIELD(attached),    QEL_TUNE_FIELD(lamp_wide),   QEL_TUNE_FIELD(lamp_range), QEL_TUNE_FIELD(attach),
    QEL_TUNE_FIELD(view_far),    QEL_TUNE_FIELD(share),       QEL_TUNE_FIELD(hero_range), QEL_TUNE_FIELD(hero_lift),
    QEL_TUNE_FIELD(hero_energy), QEL_TUNE_FIELD(hero_tint),   QEL_TUNE_FIELD(hero_follow), QEL_TUNE_FIELD(flame_amp),
    QEL_TUNE_FIELD(flame_move),  QEL_TUNE_FIELD(flame_temp),  QEL_TUNE_FIELD(budget_ms)};
#undef QEL_TUNE_FIELD
// Fails the build when a float is added to LightTune but the count stays at 35.
static_assert(sizeof(LightTune) == 35 * sizeof(float));

void apply_tune(LightTune& tune, std::string_view text) {
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        const size_t eq = item.find('=');
        if (item.empty() || eq == std::string_view::npos) continue;
        const std::string_view key = item.substr(0, eq);
        for (const TuneField& f : fields) {
            if (f.name != key) continue;
            // The copy gives atof the terminating null a string_view lacks. Text without a leading
            // number stores 0, and a repeated name keeps its last value.
            tune.*f.field = float(std::atof(std::string(item.substr(eq + 1)).c_str()));
            break;
        }
    }
}

}  // namespace qel::scene_render::light_sources_detail
