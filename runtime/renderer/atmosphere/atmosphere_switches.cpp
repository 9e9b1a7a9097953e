// Reading the atmosphere's switches.
#include "runtime/renderer/atmosphere/atmosphere_switches.h"

#include <cstdlib>
#include "runtime/platform/process/start_environment.h"

namespace qel::atmosphere {
namespace {

// An unset switch comes back as none and one set to empty text as an empty string, so text_of()
// can tell them apart as null and "". The text is copied, so the switch owns it.
AtmosphereSwitches::Text read(const char* name) {
    const char* v = qel::start_value(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

}  // namespace

// The returned reference stays valid until the process's static objects are destroyed, and callers
// share the one object.
const AtmosphereSwitches& atmosphere_switches() {
    // The lambda runs once, at the first call, and the language makes other threads wait until it
    // has finished. A change to the environment after that call is not seen.
    static const AtmosphereSwitches s = [] {
        AtmosphereSwitches o;
        o.vol_debug = read("QEL_SCENE_VOL_DEBUG");
        o.fog_sources = read("QEL_SCENE_FOG_SOURCES");
        o.fog_events = read("QEL_SCENE_FOG_EVENTS");
        o.fog_names = read("QEL_SCENE_FOG_NAMES");
        o.fog_events_log = read("QEL_SCENE_FOG_EVENTS_LOG");
        o.fog_sources_log = read("QEL_SCENE_FOG_SOURCES_LOG");
        o.fog_showcase = read("QEL_SCENE_FOG_SHOWCASE");
        o.fog_showcase_at = read("QEL_SCENE_FOG_SHOWCASE_AT");
        o.fog_timing = read("QEL_SCENE_FOG_TIMING");
        o.contact_density = read("QEL_SCENE_CONTACT_DENSITY");
        o.fog_debug = read("QEL_SCENE_FOG_DEBUG");
        o.fog_ablate = read("QEL_SCENE_FOG_ABLATE");
        o.front_fog = read("QEL_SCENE_FRONT_FOG");
        o.fog_tune = read("QEL_SCENE_FOG_TUNE");
        // This name has LIGHTING_MOOD_FOG after the common prefix, so it can't be derived from the
        // member's name.
        o.mood_fog = read("QEL_SCENE_LIGHTING_MOOD_FOG");
        o.fog_set = read("QEL_SCENE_FOG_SET");
        o.fog_wake = read("QEL_SCENE_FOG_WAKE");
        o.sky_debug = read("QEL_SCENE_SKY_DEBUG");
        o.grade_tune = read("QEL_SCENE_GRADE_TUNE");
        o.sky_background = read("QEL_SCENE_SKY_BACKGROUND");
        o.sky_no_high_clouds = read("QEL_SCENE_SKY_NO_HIGH_CLOUDS");
        o.edge = read("QEL_SCENE_EDGE");
        o.world_below = read("QEL_SCENE_WORLD_BELOW");
        o.land = read("QEL_SCENE_LAND");
        o.deck_clouds = read("QEL_SCENE_DECK_CLOUDS");
        o.sky_bowl = read("QEL_SCENE_SKY_BOWL");
        return o;
    }();
    return s;
}

}  // namespace qel::atmosphere
