// The lighting's switches from the start copy of the environment and the
// option words.
#include "runtime/renderer/lighting/lighting_switches.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/platform/process/option_words.h"
#include "runtime/platform/process/start_environment.h"

namespace qel::scene_render {

namespace {

// The words of `name`, null when unset or empty.
const char* words(WordsLookup lookup, const char* name) {
    const char* v = lookup(name);
    return v && *v ? v : nullptr;
}

// An integer switch: `fallback` when unset or empty.
int integer(WordsLookup lookup, const char* name, int fallback) {
    const char* text = words(lookup, name);
    // Text without leading digits reads as 0, not as the fallback.
    return text ? std::atoi(text) : fallback;
}

// A tuning ratio: above 0 and below 20, else the default.
float ratio(WordsLookup lookup, const char* name, float fallback) {
    const char* text = words(lookup, name);
    // Unset text becomes 0, which the range test below rejects along with 20 itself, so both end
    // at the fallback.
    const float v = text ? float(std::atof(text)) : 0.0f;
    return v > 0 && v < 20 ? v : fallback;
}

// Up to n comma-separated decimals; reading stops at the first text that is
// not a number.
std::vector<float> read_list(const char* text, std::size_t n) {
    std::vector<float> out;
    const char* p = text;
    while (p && out.size() < n) {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        // An empty item ends the list: "1,,3" yields only 1, because no number starts at the
        // second comma.
        if (end == p) break;
        out.push_back(v);
        // Text between a number and the next comma is skipped, so "1x,2" yields 1 and 2. With no
        // comma left, p is null and the loop ends.
        p = std::strchr(end, ',');
        if (p) ++p;
    }
    return out;
}

}  // namespace

LightingSwitches read_lighting_switches() {
    LightingSwitches s;
    s.tune = start_text("QEL_SCENE_LIGHTS_TUNE");
    s.debug = start_value("QEL_SCENE_LIGHTS_DEBUG") != nullptr;
    if (const char* v = start_value("QEL_SCENE_LIGHTS_DUMP")) s.dump = v;
    // Here, as for debug, only the presence of a value counts; its text is not read.
    s.budgeted = start_value("QEL_SCENE_LIGHTS_BUDGET") != nullptr;
    if (const char* v = start_value("QEL_SCENE_LIGHTS_STEP")) s.clock_step = float(std::atof(v));
    return s;
}

MoodTuning read_mood_tuning(WordsLookup lookup) {
    MoodTuning t;
    if (const char* text = words(lookup, "QEL_SCENE_LIGHTING_MOOD_TUNE")) {
        std::array<float, 9> v;
        // Entries the scan doesn't reach stay at -1, which means kept: "0.5,0.2" overrides two
        // values and leaves seven alone.
        v.fill(-1);
        std::sscanf(text, "%f,%f,%f,%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
        t.tune = v;
    }
    if (const char* text = words(lookup, "QEL_SCENE_LIGHTING_MOOD_LEVEL")) {
        unsigned id = 0;
        float a = 0, s = 0, e = 0;
        // The level is set only when all four parts convert, so a partial text leaves it unset.
        // "1f,1,2,3" gives id 31.
        if (std::sscanf(text, "%x,%f,%f,%f", &id, &a, &s, &e) == 4) t.level = MoodLevelArt{id, a, s, e};
    }
    if (const char* text = words(lookup, "QEL_SCENE_LIGHTING_MOOD_RTCAPS")) {
        std::array<float, 10>& c = t.rt_caps;
        std::sscanf(text, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7],
                    &c[8], &c[9]);
    }
    if (const char* text = words(lookup, "QEL_SCENE_LIGHTING_MOOD_EXPOSURE")) t.exposure = float(std::atof(text));
    if (const char* text = words(lookup, "QEL_SCENE_LIGHTING_MOOD_TARGETS")) t.targets = read_list(text, 14);
    return t;
}

const MoodTuning& mood_tuning() {
    // Initialised on the first call only; later changes to the option words don't reach this
    // record.
    static const MoodTuning t = read_mood_tuning(&::qel::option_words);
    return t;
}

MoodSwitches read_mood_switches(WordsLookup lookup) {
    MoodSwitches s;
    if (const char* text = words(lookup, "QEL_SCENE_RT_SPECULAR_ROUGHNESS"))
        s.roughness = std::clamp(float(std::atof(text)), 0.0f, 1.0f);
    s.debug = integer(lookup, "QEL_SCENE_LIGHTING_MOOD_DEBUG", 0) != 0;
    if (const char* text = words(lookup, "QEL_SCENE_LIGHTING_MOOD_LIGHTS")) {
        // atoi stops at the decimal point, so "0.5,2" first reads as 0 and turns the lights off;
        // the pair below turns them on again with gain 0.5 and reach 2. "0,2" fails the pair test
        // and leaves them off with the default gain and reach.
        s.lights = std::atoi(text) != 0;
        float g = 0, r = 0;
        if (std::strchr(text, ',') && std::sscanf(text, "%f,%f", &g, &r) == 2 && g > 0 && r > 0) {
            s.lights = true;
            s.light_gain = g;
            s.light_reach = r;
        }
    }
    s.log = integer(lookup, "QEL_SCENE_LIGHTING_MOOD_LOG", 0) != 0;
    if (const char* text = words(lookup, "QEL_SCENE_LIGHTING_MOOD_WORLD")) {
        // Starting at -1 tells a missing share from a given 0: "0.4" sets the hue share and leaves
        // the relief share unset. Shares above 1 are cut to 1.
        float a = -1, b = -1;
        std::sscanf(text, "%f,%f", &a, &b);
        if (a >= 0) s.hue_share = std::min(a, 1.0f);
        if (b >= 0) s.relief_share = std::min(b, 1.0f);
    }
    return s;
}

TracedLightSwitches read_traced_light_switches(WordsLookup lookup) {
    TracedLightSwitches s;
    // The -1 fallback leaves the choice to the levels, while a set text without digits reads as 0
    // and forces the feature off.
    s.enhanced_ao = integer(lookup, "QEL_SCENE_RT_ENHANCED_AO", -1);
    s.rgb_translucent_shadows = integer(lookup, "QEL_SCENE_RGB_TRANSLUCENT_SHADOWS", -1);
    return s;
}

RtWorldSwitches read_rt_world_switches(WordsLookup lookup) {
    RtWorldSwitches s;
    if (const char* text = words(lookup, "QEL_SCENE_RT_WORLD_RADIUS")) {
        char* end = nullptr;
        const float v = std::strtof(text, &end);
        // An out-of-range radius is ignored, not clamped: 10 keeps the default 140, not 20.
        if (end != text && v >= 20.0f && v <= 5000.0f) s.radius = v;
    }
    // Each ratio passes its own member as the fallback, so the defaults are kept only in the
    // struct.
    s.margin = ratio(lookup, "QEL_SCENE_RT_WORLD_MARGIN", s.margin);
    s.far = ratio(lookup, "QEL_SCENE_RT_WORLD_FAR", s.far);
    s.reach = ratio(lookup, "QEL_SCENE_RT_WORLD_REACH", s.reach);
    s.sweep = ratio(lookup, "QEL_SCENE_RT_WORLD_SWEEPK", s.sweep);
    return s;
}

}  // namespace qel::scene_render
