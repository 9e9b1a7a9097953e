// The ray-traced passes' switches from the start copy of the environment
// and the option words.
#include "runtime/rt/rt_switches.h"

#include <cstdlib>
#include <string>

#include "runtime/platform/process/option_words.h"
#include "runtime/platform/process/start_environment.h"

namespace qel::rt {

RtSwitches read_rt_switches() {
    RtSwitches s;
    s.fog_timing = start_value("QEL_SCENE_FOG_TIMING") != nullptr;
    return s;
}

const RtSwitches& rt_switches() {
    static const RtSwitches s = read_rt_switches();
    return s;
}

EnvLookup option_words_lookup() {
    return [](const char* name) -> const char* { return ::qel::option_words(name); };
}

float env_float(const EnvLookup& env, const char* name, float fallback) {
    const char* v = env ? env(name) : nullptr;
    if (v == nullptr || v[0] == '\0') return fallback;
    return float(std::atof(v));
}

RtOptions RtOptions::read(const EnvLookup& env) {
    RtOptions o;
    o.ao_rays = env_float(env, "QEL_SCENE_RT_AO_RAYS", -1);
    o.gi_rays = env_float(env, "QEL_SCENE_RT_GI_RAYS", -1);
    o.shadow_strength = env_float(env, "QEL_SCENE_RT_SHADOW_STRENGTH", 0.7f);
    o.light_exposure = env_float(env, "QEL_SCENE_LIGHT_EXPOSURE", 2.6f);
    o.pt_gain = env_float(env, "QEL_SCENE_PT_GAIN", 1.0f);
    if (o.pt_gain <= 0) o.pt_gain = 1.0f;
    const char* density = env ? env("QEL_SCENE_PT_GI_DENSITY") : nullptr;
    o.gi_density = !(density != nullptr && density[0] == '0');
    const char* profile = env ? env("QEL_SCENE_RT_PROFILE") : nullptr;
    o.profile = profile != nullptr && profile[0] != '\0' && profile[0] != '0';
    o.pt_target_scale = env_float(env, "QEL_SCENE_PT_TARGET_SCALE", 1.0f);
    return o;
}

RtFrameOptions RtFrameOptions::read(const EnvLookup& env) {
    RtFrameOptions o;
    o.light_knee = env_float(env, "QEL_SCENE_LIGHT_KNEE", 1.1f);
    o.pt_knee = env_float(env, "QEL_SCENE_PT_KNEE", 1.6f);
    o.pt_crowd = env_float(env, "QEL_SCENE_PT_CROWD", 0.12f);
    o.pt_gidamp = env_float(env, "QEL_SCENE_PT_GIDAMP", -1);
    return o;
}

namespace {

std::optional<std::int32_t> env_int(const EnvLookup& env, const char* name, bool above_zero) {
    const char* v = env ? env(name) : nullptr;
    if (v == nullptr || v[0] == '\0') return std::nullopt;
    const int n = std::atoi(v);
    if (above_zero ? n <= 0 : n < 0) return std::nullopt;
    return n;
}

}  // namespace

int restir_env_mode(const EnvLookup& env) {
    const char* v = env ? env("QEL_SCENE_PT_RESTIR") : nullptr;
    if (v == nullptr || v[0] == '\0') return 4;
    const std::string t = v;
    if (t == "0" || t == "off") return 0;
    if (t == "di") return 1;
    if (t == "gi") return 2;
    if (t == "auto") return 4;
    return 3;
}

RestirOverrides RestirOverrides::read(const EnvLookup& env) {
    RestirOverrides o;
    o.mode = restir_env_mode(env);
    o.di_init = env_int(env, "QEL_SCENE_RESTIR_DI_INIT", false);
    o.di_global = env_int(env, "QEL_SCENE_RESTIR_DI_GLOBAL", false);
    o.di_vis = env_int(env, "QEL_SCENE_RESTIR_DI_VIS", false);
    o.di_split = env_int(env, "QEL_SCENE_RESTIR_DI_SPLIT", false);
    o.di_spatial = env_int(env, "QEL_SCENE_RESTIR_DI_SPATIAL", false);
    o.di_mcap = env_int(env, "QEL_SCENE_RESTIR_DI_MCAP", true);
    o.discard = env_int(env, "QEL_SCENE_RESTIR_DISCARD", false);
    o.gi_rays = env_int(env, "QEL_SCENE_RESTIR_GI_RAYS", true);
    o.gi_spatial = env_int(env, "QEL_SCENE_RESTIR_GI_SPATIAL", false);
    o.gi_mcap = env_int(env, "QEL_SCENE_RESTIR_GI_MCAP", true);
    o.radius = env_int(env, "QEL_SCENE_RESTIR_RADIUS", true);
    o.di_temporal = env_int(env, "QEL_SCENE_RESTIR_DI_TEMPORAL", false);
    o.gi_temporal = env_int(env, "QEL_SCENE_RESTIR_GI_TEMPORAL", false);
    const char* group = env ? env("QEL_SCENE_RESTIR_GROUP") : nullptr;
    o.group_off = group != nullptr && group[0] == '0';
    return o;
}

}  // namespace qel::rt
