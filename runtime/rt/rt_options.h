// The options of the ray-traced lighting, read from the process
// environment through an injectable lookup. Values marked "once" are read
// at construction and kept; the others are read every frame. Floats are
// parsed with atof; unset or empty means the default.
#pragma once

#include <functional>
#include <string>

namespace qel::rt {

// A variable's text, or null when unset.
using EnvLookup = std::function<const char*(const char*)>;
// The process's option words of the traced lighting's switches (the words
// published for the running renderer, not the process environment).
EnvLookup option_words_lookup();

struct RtOptions {
    // Read once.
    float ao_rays = -1;           // QEL_SCENE_RT_AO_RAYS: fixed ambient-occlusion rays when >= 0
    float gi_rays = -1;           // QEL_SCENE_RT_GI_RAYS: fixed indirect rays when >= 0
    float shadow_strength = 0.7f; // QEL_SCENE_RT_SHADOW_STRENGTH
    float light_exposure = 2.6f;  // QEL_SCENE_LIGHT_EXPOSURE
    float pt_gain = 1.0f;         // QEL_SCENE_PT_GAIN; 0 or less counts as 1
    bool gi_density = true;       // QEL_SCENE_PT_GI_DENSITY: off when it starts with "0"
    bool profile = false;         // QEL_SCENE_RT_PROFILE: on when its first character is not "0"
    float pt_target_scale = 1.0f; // QEL_SCENE_PT_TARGET_SCALE

    static RtOptions read(const EnvLookup& env);
};

// Read every frame.
struct RtFrameOptions {
    float light_knee = 1.1f;  // QEL_SCENE_LIGHT_KNEE
    float pt_knee = 1.6f;     // QEL_SCENE_PT_KNEE
    float pt_crowd = 0.12f;   // QEL_SCENE_PT_CROWD
    float pt_gidamp = -1;     // QEL_SCENE_PT_GIDAMP; below 0: the level's default

    static RtFrameOptions read(const EnvLookup& env);
};

// A float option: `fallback` when unset or empty, else atof of the text.
float env_float(const EnvLookup& env, const char* name, float fallback);

}  // namespace qel::rt
