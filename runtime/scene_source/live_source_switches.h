// The live scene source's switches and settings, each read in one place from
// the settings overlay (the renderer record, and the process environment for
// the source's own switches, with the values the menu stages while the game
// runs laid over them). The switches are read once when
// the source is made; the settings at its first refresh and again whenever
// running settings reach it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/scene_source/renderer/renderer_plan.h"
#include "runtime/scene_source/setting_words.h"

namespace qel::scene_source {

class SettingsOverlay;

struct SourceSwitches {
    std::string trace_path;           // QEL_SCENE_TRACE: the refresh trace's file
    bool trace = false;               // ... and whether it is set at all
    double scanout_fallback = 0.0;    // QEL_SCENE_SCANOUT_FALLBACK: always show the arcade picture
    double flush_fallback_ms = 24.0;  // QEL_SCENE_FLUSH_FALLBACK_MS
    bool async_rebuild = true;        // QEL_SCENE_ASYNC_REBUILD: renderers built beside the running one
    bool load_frames = true;          // QEL_SCENE_LOAD_FRAMES: capture the game's loading loop
    bool load_hold = true;            // QEL_SCENE_LOAD_HOLD
    bool pillarbox_off = true;        // QEL_SCENE_PILLARBOX unset, empty or 0
    bool backdrop = true;             // QEL_SCENE_BACKDROP
    bool prewarm_low = true;          // QEL_SCENE_PREWARM_LOW
    bool pairs = false;               // QEL_SCENE_PAIRS: both pictures shown, the arcade one never suppressed
    bool present_log = false;         // QEL_PRESENT_LOG: the presenter's diagnostic lines
    bool prep_split = false;          // QEL_SCENE_PREP_SPLIT: the exit report's light-map times
    bool log_uncaptured = false;      // QEL_SCENE_LOG_UNCAPTURED
    std::optional<std::string> disk;  // QEL_SCENE_DISK: the scene's own game disk
    bool disk_positional = true;      // QEL_SCENE_DISK_POSITIONAL unset, empty or not 0
};
SourceSwitches read_source_switches(const SettingsOverlay& overlay);

// The process source's switches, read when it is made.
struct ProcessSwitches {
    bool ram_full = false;        // QEL_SCENE_RAM_FULL: every capture copies the whole guest RAM
    bool ram_verify = false;      // QEL_SCENE_RAM_VERIFY: the written-page copies are checked
    bool prepare = true;          // QEL_SCENE_PREPARE
    bool prewarm = true;          // QEL_SCENE_PREWARM
    bool prewarm_check = false;   // QEL_SCENE_PREWARM_CHECK
    bool lightmap_cache = true;   // QEL_SCENE_LIGHTMAP_CACHE
};
ProcessSwitches read_process_switches(const SettingsOverlay& overlay);

// The switches a renderer plan takes, read at each plan.
PlanSwitches read_plan_switches(const SettingsOverlay& overlay);

struct SourceSettings {
    std::uint32_t msaa = 4;                   // QEL_SCENE_MSAA
    double stats_from = 0.0, stats_to = 1e30; // QEL_SCENE_STATS_FROM, QEL_SCENE_STATS_TO: the report's window, seconds
    bool interpolate = true;                  // QEL_SCENE_INTERPOLATE
    float latency = 0.0f;                     // QEL_SCENE_LATENCY
    double latency_budget_ms = 0.0;           // QEL_SCENE_LATENCY_BUDGET_MS
    bool prepare = true;                      // QEL_SCENE_PREPARE
    float cull_margin = 1.15f;                // QEL_SCENE_CULL_MARGIN
    bool dac = true;                          // QEL_SCENE_DAC: the board's colour tables
    std::optional<float> aspect;              // QEL_SCENE_ASPECT, when set
    std::uint32_t enhancements = 0;           // QEL_SCENE_ENHANCEMENTS
    bool exact_picture = false;               // QEL_SCENE_EXACT565
    GoreAmount gore = GoreAmount::off;        // QEL_SCENE_GORE
    InternalScale internal_size;              // QEL_SCENE_INTERNAL, else QEL_RENDER_SCALE, else match
    HudChoice hud;                            // QEL_HUD_STYLE, QEL_HUD_SCALE, QEL_HUD_FILTER
    bool traced = false;                      // QEL_SCENE_RT, QEL_SCENE_RT_GI or QEL_SCENE_PT on
    RtWorld rt_world = RtWorld::nearby;       // QEL_SCENE_RT_WORLD
    std::optional<float> rt_world_radius;     // QEL_SCENE_RT_WORLD_RADIUS, when 20..5000
    DrawDistance draw_distance = DrawDistance::arcade;  // QEL_SCENE_DRAW_DISTANCE
    bool title_camera = true;                 // QEL_SCENE_TITLE_CAMERA
};
SourceSettings read_source_settings(const SettingsOverlay& overlay);
// The scene's internal size a record gives: QEL_SCENE_INTERNAL's, else
// QEL_RENDER_SCALE's (none when neither is given).
std::optional<InternalScale> view_size(const RendererRecord& record);

// The text of an optional word as the word readers take it (null when unset).
inline const char* word(const std::optional<std::string>& w) { return w ? w->c_str() : nullptr; }

}  // namespace qel::scene_source
