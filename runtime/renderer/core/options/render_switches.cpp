// The scene renderer's diagnostic switches from its option words.
#include "runtime/renderer/core/options/render_switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel::scene_render {

namespace {

// A variable set to an empty string still counts as set here, while given() needs at least one
// character.
bool set(const char* text) { return text != nullptr; }
bool given(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

// For "turn,0.5,30" the word before the comma matches index 3, the value becomes 0.5 and the count
// 30. Null or empty text returns the defaults, and an unknown word leaves the index at -1 but
// still has its numbers read.
SlimeAnimation parse_slime_animation(const char* text) {
    SlimeAnimation out;
    if (!given(text)) return out;
    static const char* const kWords[] = {"idle", "crawl", "startstop", "turn", "hit", "lunge", "emerge", "death"};
    const char* comma = std::strchr(text, ',');
    const std::string word(text, comma ? std::size_t(comma - text) : std::strlen(text));
    for (int i = 0; i < 8; ++i)
        if (word == kWords[i]) out.animation = i;
    if (comma != nullptr) {
        double value = 0.0;
        int count = 0;
        // sscanf returns how many numbers it converted, or EOF when nothing follows the comma, so
        // "hit," and "hit,x" both leave the value not given.
        const int read = std::sscanf(comma + 1, "%lf,%d", &value, &count);
        if (read >= 1) {
            out.value = value;
            out.value_given = true;
        }
        if (read == 2 && count > 0) out.count = count;
    }
    return out;
}

RenderSwitches RenderSwitches::read(const Environment& env) {
    // Text values are copied into strings, so the lookup's pointers are not kept after this
    // returns.
    RenderSwitches s;
    if (const char* v = env("QEL_SCENE_DUMP_TEXTURES")) s.dump_textures = v;
    if (const char* v = env("QEL_SCENE_AUDIT")) s.audit_path = v;
    if (const char* v = env("QEL_SCENE_FLUID_LOG")) s.fluid_log = v;
    s.soft_debug = set(env("QEL_SCENE_SOFT_DEBUG"));
    s.render_debug = set(env("QEL_SCENE_RENDER_DEBUG"));
    s.rt_churn = set(env("QEL_SCENE_RT_CHURN"));
    s.rt_debug = set(env("QEL_SCENE_RT_DEBUG"));
    s.blit_trace = set(env("QEL_BLIT_TRACE"));
    s.character_log = set(env("QEL_SCENE_CHARACTER_LOG"));
    s.slime_log = set(env("QEL_SCENE_SLIME_LOG"));
    s.turbo_cues_log = set(env("QEL_SCENE_TURBO_CUES_LOG"));
    // Text that does not start with a number reads as 0.0, which is a forced time, since only
    // values below 0 mean none.
    if (const char* v = env("QEL_SCENE_SLIME_DEATH")) s.slime_death = std::atof(v);
    s.slime_animation = parse_slime_animation(env("QEL_SCENE_SLIME_ANIM"));
    s.slime_glow_fill = set(env("QEL_SCENE_SLIME_GLOW_FILL"));
    // The given() test keeps an empty value from switching morphing off, because atoi reads empty
    // text as 0.
    if (const char* v = env("QEL_SCENE_KEYMORPH"); given(v) && std::atoi(v) == 0) s.keymorph = false;
    if (const char* v = env("QEL_SCENE_SOFT_SHAFTS")) s.soft_shafts_allowed = std::atoi(v) != 0;
    s.prep_split = set(env("QEL_SCENE_PREP_SPLIT"));
    // Left empty when the variable is unset, so that unset stays distinct from an explicit 0.
    if (const char* v = env("QEL_SCENE_PT_ADAPT")) s.pt_adapt = std::atoi(v) != 0;
    if (const char* v = env("QEL_SCENE_EARLY_Z")) s.early_z = v;
    if (const char* v = env("QEL_SCENE_LIGHTING_MOOD_DEBUG")) s.lighting_mood_debug = v;
    if (const char* v = env("QEL_SCENE_SHADER_FILE")) s.shader_file = v;
    if (const char* v = env("QEL_SCENE_LIGHTING_MOOD_HLSL")) s.mood_shader_file = v;
    if (const char* v = env("QEL_SCENE_GPU_PASSES")) s.gpu_passes = v;
    if (const char* v = env("QEL_WORLD_SOUND_DUMP")) s.world_sound_dump = v;
    if (const char* v = env("QEL_WORLD_SOUND_NAMES")) s.world_sound_names = v;
    return s;
}

}  // namespace qel::scene_render
