// The ray-traced passes' switches, read in one place: the diagnostic
// switches from the start copy of the environment, once in a run; the
// tuning from the option words of the running renderer through an
// injectable lookup, the "once" values when the passes are made, the others
// every frame. Floats are parsed with atof; unset or empty means the
// default.
#pragma once

#include <functional>
#include <string>

namespace qel::rt {

struct RtSwitches {
    bool fog_timing = false;  // QEL_SCENE_FOG_TIMING set: a line of the volume passes' times per frame
};

RtSwitches read_rt_switches();

// The record of the run, read on first use (from any thread).
const RtSwitches& rt_switches();

// A variable's text, or null when unset.
using EnvLookup = std::function<const char*(const char*)>;
// The process's option words of the traced lighting's switches (the words
// published for the running renderer, not the process environment).
EnvLookup option_words_lookup();

struct RtOptions {
    // Read once.
    float ao_rays = -1;           // QEL_SCENE_RT_AO_RAYS: fixed ambient-occlusion rays when >= 0
    float gi_rays = -1;           // QEL_SCENE_RT_GI_RAYS: fixed indirect rays when >= 0
    float shadow_strength = 0.7f; // QEL_SCENE_RT_SHADOW_STRENGTH: the traced shadows' strength, 0..1
    float light_exposure = 2.6f;  // QEL_SCENE_LIGHT_EXPOSURE: the traced lights' exposure
    float pt_gain = 1.0f;         // QEL_SCENE_PT_GAIN; 0 or less counts as 1
    bool gi_density = true;       // QEL_SCENE_PT_GI_DENSITY: fewer rays on large windows; off when it starts with "0"
    bool profile = false;         // QEL_SCENE_RT_PROFILE: the passes' times; on when its first character is not "0"
    float pt_target_scale = 1.0f; // QEL_SCENE_PT_TARGET_SCALE: a factor over the adaptive path tracer's time budget

    static RtOptions read(const EnvLookup& env);
};

// Read every frame.
struct RtFrameOptions {
    float light_knee = 1.1f;  // QEL_SCENE_LIGHT_KNEE: the traced light's tone knee
    float pt_knee = 1.6f;     // QEL_SCENE_PT_KNEE: the path-traced light's tone knee
    float pt_crowd = 0.12f;   // QEL_SCENE_PT_CROWD: the path tracer's many-lights damping
    float pt_gidamp = -1;     // QEL_SCENE_PT_GIDAMP: the path tracer's bounce damping; below 0: the level's default

    static RtFrameOptions read(const EnvLookup& env);
};

// A float option: `fallback` when unset or empty, else atof of the text.
float env_float(const EnvLookup& env, const char* name, float fallback);

}  // namespace qel::rt
