// The ray-traced passes' switches from the start copy of the environment
// and the option words.
#include "runtime/rt/rt_switches.h"

#include <cstdlib>

#include "runtime/platform/process/option_words.h"
#include "runtime/platform/process/start_environment.h"

namespace qel::rt {

RtSwitches read_rt_switches() {
    RtSwitches s;
    // Only presence counts: the text is not examined, so a value of "0" turns it on too.
    s.fog_timing = start_value("QEL_SCENE_FOG_TIMING") != nullptr;
    return s;
}

const RtSwitches& rt_switches() {
    // Initialised once, even with several threads calling; later changes to the variable are not
    // seen.
    static const RtSwitches s = read_rt_switches();
    return s;
}

EnvLookup option_words_lookup() {
    return [](const char* name) -> const char* { return ::qel::option_words(name); };
}

float env_float(const EnvLookup& env, const char* name, float fallback) {
    // An empty lookup yields the default, where calling it would throw.
    const char* v = env ? env(name) : nullptr;
    if (v == nullptr || v[0] == '\0') return fallback;
    // Text that is not a number gives 0 rather than the fallback.
    return float(std::atof(v));
}

RtOptions RtOptions::read(const EnvLookup& env) {
    RtOptions o;
    o.ao_rays = env_float(env, "QEL_SCENE_RT_AO_RAYS", -1);
    o.gi_rays = env_float(env, "QEL_SCENE_RT_GI_RAYS", -1);
    o.shadow_strength = env_float(env, "QEL_SCENE_RT_SHADOW_STRENGTH", 0.7f);
    o.light_exposure = env_float(env, "QEL_SCENE_LIGHT_EXPOSURE", 2.6f);
    o.pt_gain = env_float(env, "QEL_SCENE_PT_GAIN", 1.0f);
    // This also catches unparsable text, which arrives as 0.
    if (o.pt_gain <= 0) o.pt_gain = 1.0f;
    const char* density = env ? env("QEL_SCENE_PT_GI_DENSITY") : nullptr;
    // On unless the first character is "0", so "0.5" switches it off as well.
    o.gi_density = !(density != nullptr && density[0] == '0');
    const char* profile = env ? env("QEL_SCENE_RT_PROFILE") : nullptr;
    // The opposite default: unset, empty or a leading "0" all leave it off.
    o.profile = profile != nullptr && profile[0] != '\0' && profile[0] != '0';
    o.pt_target_scale = env_float(env, "QEL_SCENE_PT_TARGET_SCALE", 1.0f);
    return o;
}

// Keeps nothing between calls, so a changed option takes effect at the next read.
RtFrameOptions RtFrameOptions::read(const EnvLookup& env) {
    RtFrameOptions o;
    o.light_knee = env_float(env, "QEL_SCENE_LIGHT_KNEE", 1.1f);
    o.pt_knee = env_float(env, "QEL_SCENE_PT_KNEE", 1.6f);
    o.pt_crowd = env_float(env, "QEL_SCENE_PT_CROWD", 0.12f);
    o.pt_gidamp = env_float(env, "QEL_SCENE_PT_GIDAMP", -1);
    return o;
}

}  // namespace qel::rt
