// The lighting's switches, read in one place: the light sources' from the
// start copy of the environment each time they are configured; the
// lighting mood's, the traced lighting's and the traced world's tuning from
// the option words of the running renderer (an empty value reads as unset),
// at the moment each reader names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::scene_render {

struct LightingSwitches {
    std::optional<std::string> tune;  // QEL_SCENE_LIGHTS_TUNE: "name=value,..." over the light build's tuning
    bool debug = false;               // QEL_SCENE_LIGHTS_DEBUG set: the scan's lines
    std::string dump;                 // QEL_SCENE_LIGHTS_DUMP: file of the lights built (empty: none)
    bool budgeted = false;            // QEL_SCENE_LIGHTS_BUDGET set: the scan keeps to its time budget
    std::optional<float> clock_step;  // QEL_SCENE_LIGHTS_STEP: a fixed flame clock step in seconds
};

LightingSwitches read_lighting_switches();

// A variable's words by its name, null when unset.
using WordsLookup = const char* (*)(const char* name);

// One level's art over its row of the mood's table.
struct MoodLevelArt {
    std::uint32_t id;
    float art, scale, exposure;
};

// The lighting mood's tuning, read once in a run on first use.
struct MoodTuning {
    std::optional<std::array<float, 9>> tune;  // QEL_SCENE_LIGHTING_MOOD_TUNE: "fill,pool,floor,actor ambient,guard,rim,-,fog,shade" over the mood's values (below 0 or missing: kept)
    std::optional<MoodLevelArt> level;         // QEL_SCENE_LIGHTING_MOOD_LEVEL: "id,art,scale,exposure" (the id in hex), one level's art over its row
    std::array<float, 10> rt_caps = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};  // QEL_SCENE_LIGHTING_MOOD_RTCAPS: up to ten caps over the traced lighting's (below 0: kept)
    std::optional<float> exposure;             // QEL_SCENE_LIGHTING_MOOD_EXPOSURE: the exposure's art target with the enhanced mood (else 0.8)
    std::vector<float> targets;                // QEL_SCENE_LIGHTING_MOOD_TARGETS: up to 14 numbers over the mood's target row (below 0: kept)
};
MoodTuning read_mood_tuning(WordsLookup lookup);
// The record of the run, read from the option words on first use.
const MoodTuning& mood_tuning();

// The lighting mood's switches, read each time the mood is configured.
struct MoodSwitches {
    float roughness = 0;                  // QEL_SCENE_RT_SPECULAR_ROUGHNESS: the traced highlights' roughness, 0..1
    bool debug = false;                   // QEL_SCENE_LIGHTING_MOOD_DEBUG reading as a non-zero integer: the mood's debug view
    bool lights = true;                   // QEL_SCENE_LIGHTING_MOOD_LIGHTS: "0" no dynamic lights in the mood; "gain,reach" (both above 0) ...
    float light_gain = 0.8f;              // ... the dynamic lights' gain ...
    float light_reach = 1.3f;             // ... and reach
    bool log = false;                     // QEL_SCENE_LIGHTING_MOOD_LOG reading as a non-zero integer: a line of each level's values
    std::optional<float> hue_share;       // QEL_SCENE_LIGHTING_MOOD_WORLD: "hue,relief", the world's hue share (0..1; below 0: kept) ...
    std::optional<float> relief_share;    // ... and relief share
};
MoodSwitches read_mood_switches(WordsLookup lookup);

// The traced lighting's switches over its levels' choices, read every frame.
struct TracedLightSwitches {
    int enhanced_ao = -1;              // QEL_SCENE_RT_ENHANCED_AO: the enhanced ambient occlusion on (above 0) or off (0); below 0 or unset: the levels choose
    int rgb_translucent_shadows = -1;  // QEL_SCENE_RGB_TRANSLUCENT_SHADOWS: coloured translucent shadows on (above 0) or off (0); below 0 or unset: the levels choose
};
TracedLightSwitches read_traced_light_switches(WordsLookup lookup);

// The traced world's tuning: the radius read each time it is asked for, the
// ratios once in a run. A ratio outside 0..20 (exclusive) keeps its default.
struct RtWorldSwitches {
    float radius = 140.0f;  // QEL_SCENE_RT_WORLD_RADIUS: the nearby traced world's radius, 20..5000 (else 140)
    float margin = 0.15f;   // QEL_SCENE_RT_WORLD_MARGIN: the region's margin and sweep base over its radius
    float far = 1.6f;       // QEL_SCENE_RT_WORLD_FAR: the region's far edge over its radius
    float reach = 1.0f;     // QEL_SCENE_RT_WORLD_REACH: the region's reach factor
    float sweep = 6.0f;     // QEL_SCENE_RT_WORLD_SWEEPK: the key light's shadow sweep factor
};
RtWorldSwitches read_rt_world_switches(WordsLookup lookup);

}  // namespace qel::scene_render
