// The ray-traced passes' switches, read in one place: the diagnostic
// switches from the start copy of the environment, once in a run; the
// tuning from the option words of the running renderer through an
// injectable lookup, the "once" values when the passes are made, the others
// every frame. Floats are parsed with atof; unset or empty means the
// default.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

// The ReSTIR mode of QEL_SCENE_PT_RESTIR: 0 off ("0", "off"), 1 DI only
// ("di"), 2 GI only ("gi"), 3 both (any other word), 4 auto (unset, empty or
// "auto": DI above path-tracing level 2, no GI).
int restir_env_mode(const EnvLookup& env);

// The option overrides of the ReSTIR configuration, read once when the
// passes are made; each is set only when its variable holds an integer
// (atoi) within its bound: at least 0, or above 0 where said.
struct RestirOverrides {
    int mode = 4;                             // QEL_SCENE_PT_RESTIR: the ReSTIR mode, as restir_env_mode reads it
    std::optional<std::int32_t> di_init;      // QEL_SCENE_RESTIR_DI_INIT: the DI initial candidates
    std::optional<std::int32_t> di_global;    // QEL_SCENE_RESTIR_DI_GLOBAL: the DI global candidates
    std::optional<std::int32_t> di_vis;       // QEL_SCENE_RESTIR_DI_VIS: the DI visibility test (0 off)
    std::optional<std::int32_t> di_split;     // QEL_SCENE_RESTIR_DI_SPLIT: the DI split passes (0 off)
    std::optional<std::int32_t> di_spatial;   // QEL_SCENE_RESTIR_DI_SPATIAL: the DI spatial reuse passes
    std::optional<std::int32_t> di_mcap;      // QEL_SCENE_RESTIR_DI_MCAP: the DI history cap, above 0
    std::optional<std::int32_t> discard;      // QEL_SCENE_RESTIR_DISCARD: discarding the history (0 off)
    std::optional<std::int32_t> gi_rays;      // QEL_SCENE_RESTIR_GI_RAYS: the GI rays, above 0
    std::optional<std::int32_t> gi_spatial;   // QEL_SCENE_RESTIR_GI_SPATIAL: the GI spatial reuse passes
    std::optional<std::int32_t> gi_mcap;      // QEL_SCENE_RESTIR_GI_MCAP: the GI history cap, above 0
    std::optional<std::int32_t> radius;       // QEL_SCENE_RESTIR_RADIUS: the spatial reuse radius, above 0
    std::optional<std::int32_t> di_temporal;  // QEL_SCENE_RESTIR_DI_TEMPORAL: the DI temporal reuse (0 off)
    std::optional<std::int32_t> gi_temporal;  // QEL_SCENE_RESTIR_GI_TEMPORAL: the GI temporal reuse (0 off)
    bool group_off = false;                   // QEL_SCENE_RESTIR_GROUP starts with "0": the grouped DI off
    static RestirOverrides read(const EnvLookup& env);
};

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
