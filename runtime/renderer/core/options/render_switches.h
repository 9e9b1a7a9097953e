// The scene renderer's diagnostic switches, read in one place each time a
// renderer is built, from the option words of the renderer in force (a
// test may change them between two builds).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qel::scene_render {

// The value of an environment variable, or null when it is unset.
using Environment = std::function<const char*(const char*)>;

// A forced slime animation: the word's index (-1 when it is none), the
// number after it and the frame count (60 unless one above 0 is given).
struct SlimeAnimation {
    int animation = -1;
    double value = 0.0;
    int count = 60;
    bool value_given = false;
};

struct RenderSwitches {
    std::string dump_textures;         // QEL_SCENE_DUMP_TEXTURES: folder the decoded textures are written to (empty: none)
    std::string audit_path;            // QEL_SCENE_AUDIT: file of the frame audit's lines (empty: none)
    std::string fluid_log;             // QEL_SCENE_FLUID_LOG: file of the fluid surfaces' log (empty: none)
    bool soft_debug = false;           // QEL_SCENE_SOFT_DEBUG set: a line per soft shaft candidate
    bool render_debug = false;         // QEL_SCENE_RENDER_DEBUG set: the renderer's debug lines
    bool rt_churn = false;             // QEL_SCENE_RT_CHURN set: the traced objects' churn counts
    bool rt_debug = false;             // QEL_SCENE_RT_DEBUG set: the traced objects' debug lines
    bool blit_trace = false;           // QEL_BLIT_TRACE set: one line per laid-out blit on standard error
    bool character_log = false;        // QEL_SCENE_CHARACTER_LOG set: the character shading's lines
    bool slime_log = false;            // QEL_SCENE_SLIME_LOG set: the slimes' lines
    bool turbo_cues_log = false;       // QEL_SCENE_TURBO_CUES_LOG set: the HUD's turbo cues' lines
    double slime_death = -1.0;         // QEL_SCENE_SLIME_DEATH: a forced slime death time (below 0: none)
    SlimeAnimation slime_animation;    // QEL_SCENE_SLIME_ANIM: "word[,value[,frames]]", a forced slime animation
    bool slime_glow_fill = false;      // QEL_SCENE_SLIME_GLOW_FILL set: the slimes' glow fills their shape
    bool keymorph = true;              // QEL_SCENE_KEYMORPH given and reading as the integer 0: no key-frame morphing
    bool soft_shafts_allowed = true;   // QEL_SCENE_SOFT_SHAFTS unset or reading as a non-zero integer: soft light shafts may be drawn
    bool prep_split = false;           // QEL_SCENE_PREP_SPLIT set: time the flushes on standard error
    std::optional<bool> pt_adapt;      // QEL_SCENE_PT_ADAPT: the path tracer's adaptive sampling on (a non-zero integer) or off, over the option
    std::optional<std::string> early_z;             // QEL_SCENE_EARLY_Z: the early depth pass's word, weighed with the mood's measurement view
    std::optional<std::string> lighting_mood_debug;  // QEL_SCENE_LIGHTING_MOOD_DEBUG: the lighting mood's measurement view
    std::string shader_file;           // QEL_SCENE_SHADER_FILE: a scene shader file in place of the embedded one (empty: the embedded one)
    std::string mood_shader_file;      // QEL_SCENE_LIGHTING_MOOD_HLSL: a lighting mood shader file in place of the built-in one (empty: the built-in one)
    std::string world_sound_dump;      // QEL_WORLD_SOUND_DUMP: file of the world-sound sources the renderer publishes (empty: none)
    std::string world_sound_names;     // QEL_WORLD_SOUND_NAMES: file of the texture names with their sound kinds (empty: none)
    std::string gpu_passes;            // QEL_SCENE_GPU_PASSES: file the pass profiler appends to (empty: none)

    static RenderSwitches read(const Environment& environment);
};

// A text switch's words, or null when it is unset.
inline const char* switch_text(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// The forced slime animation's reading of its switch.
SlimeAnimation parse_slime_animation(const char* text);

}  // namespace qel::scene_render
