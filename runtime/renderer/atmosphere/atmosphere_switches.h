// The atmosphere's diagnostic and tuning switches (fog, smoke, volume, sky,
// grade), read from the process environment in one place, once, when the
// atmosphere is first used; each user parses its own text as before.
#pragma once

#include <optional>
#include <string>

namespace qel::atmosphere {

struct AtmosphereSwitches {
    using Text = std::optional<std::string>;  // unset: none
    Text vol_debug;               // QEL_SCENE_VOL_DEBUG: the volume's and the living fog's lines
    Text fog_sources;             // QEL_SCENE_FOG_SOURCES: mask of the fog source kinds (hex)
    Text fog_events;              // QEL_SCENE_FOG_EVENTS: mask of the fog event kinds (hex)
    Text fog_names;               // QEL_SCENE_FOG_NAMES: the classifier's log file
    Text fog_events_log;          // QEL_SCENE_FOG_EVENTS_LOG: level of the event lines
    Text fog_sources_log;         // QEL_SCENE_FOG_SOURCES_LOG
    Text fog_showcase;            // QEL_SCENE_FOG_SHOWCASE: 1, 2 or 3 puts a set of four smoke kinds in a row beside the first source, in place of the sources' puffs (4: the third set with a flash)
    Text fog_showcase_at;         // QEL_SCENE_FOG_SHOWCASE_AT: x,y,z of the showcase from the first source (default -9,0,0)
    Text fog_timing;              // QEL_SCENE_FOG_TIMING: the fog passes' times
    Text contact_density;         // QEL_SCENE_CONTACT_DENSITY
    Text fog_debug;               // QEL_SCENE_FOG_DEBUG: the living fog's own switches
    Text fog_ablate;              // QEL_SCENE_FOG_ABLATE
    Text front_fog;               // QEL_SCENE_FRONT_FOG
    Text fog_tune;                // QEL_SCENE_FOG_TUNE
    Text mood_fog;                // QEL_SCENE_LIGHTING_MOOD_FOG
    Text fog_set;                 // QEL_SCENE_FOG_SET
    Text fog_wake;                // QEL_SCENE_FOG_WAKE
    Text sky_debug;               // QEL_SCENE_SKY_DEBUG: the sky's per-frame lines
    Text grade_tune;              // QEL_SCENE_GRADE_TUNE
    Text sky_background;          // QEL_SCENE_SKY_BACKGROUND: the sky's options
    Text sky_no_high_clouds;      // QEL_SCENE_SKY_NO_HIGH_CLOUDS
    Text edge;                    // QEL_SCENE_EDGE
    Text world_below;             // QEL_SCENE_WORLD_BELOW
    Text land;                    // QEL_SCENE_LAND
    Text deck_clouds;             // QEL_SCENE_DECK_CLOUDS
    Text sky_bowl;                // QEL_SCENE_SKY_BOWL
};

// Read at the first call.
const AtmosphereSwitches& atmosphere_switches();

// The text of a switch as its parsers take it (null when unset).
inline const char* text_of(const AtmosphereSwitches::Text& t) { return t ? t->c_str() : nullptr; }

}  // namespace qel::atmosphere
