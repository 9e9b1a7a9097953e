// Reading the live scene source's switches and settings from the overlay.
#include "runtime/scene_source/source_options.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/scene_source/setting_words.h"
#include "runtime/scene_source/settings_overlay.h"

namespace qel::scene_source {

namespace {

// An unset name gives nullopt while one set to nothing gives an empty string, so the reader of the
// setting can still tell the two apart.
std::optional<std::string> text(const SettingsOverlay& overlay, const char* name) {
    const char* v = overlay.get(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace

SourceSwitches read_source_switches(const SettingsOverlay& overlay) {
    const auto env = [&](const char* name) { return overlay.get(name); };
    SourceSwitches s;
    // Being set is enough to switch the trace on: an empty value still traces, with an empty path.
    if (const char* t = env("QEL_SCENE_TRACE")) {
        s.trace = true;
        s.trace_path = t;
    }
    s.scanout_fallback = number_value(env("QEL_SCENE_SCANOUT_FALLBACK"), 0.0);
    s.flush_fallback_ms = number_value(env("QEL_SCENE_FLUSH_FALLBACK_MS"), 24.0);
    s.async_rebuild = flag_value(env("QEL_SCENE_ASYNC_REBUILD"), true);
    s.load_frames = flag_value(env("QEL_SCENE_LOAD_FRAMES"), true);
    s.load_hold = flag_value(env("QEL_SCENE_LOAD_HOLD"), true);
    const char* pillarbox = env("QEL_SCENE_PILLARBOX");
    // strtod gives 0 for text that doesn't start with a number, so unset, empty, "0" and "no" all
    // leave this true, while "1" clears it.
    s.pillarbox_off = !pillarbox || !*pillarbox || std::strtod(pillarbox, nullptr) == 0.0;
    s.backdrop = flag_value(env("QEL_SCENE_BACKDROP"), true);
    s.prewarm_low = flag_value(env("QEL_SCENE_PREWARM_LOW"), true);
    // These four go by presence alone, so even "0" turns one on.
    s.pairs = env("QEL_SCENE_PAIRS") != nullptr;
    s.present_log = env("QEL_PRESENT_LOG") != nullptr;
    s.prep_split = env("QEL_SCENE_PREP_SPLIT") != nullptr;
    s.log_uncaptured = env("QEL_SCENE_LOG_UNCAPTURED") != nullptr;
    s.disk = text(overlay, "QEL_SCENE_DISK");
    const char* positional = env("QEL_SCENE_DISK_POSITIONAL");
    // Unlike the pillarbox, unset or empty counts as on here; only a value that strtod reads as 0,
    // such as "0" or "no", clears it.
    s.disk_positional = !(positional && *positional && std::strtod(positional, nullptr) == 0.0);
    return s;
}

SourceSettings read_source_settings(const SettingsOverlay& overlay) {
    const auto env = [&](const char* name) { return overlay.get(name); };
    SourceSettings s;
    // Negative numbers are raised to 0 before the cast, because converting a negative double to an
    // unsigned integer is undefined.
    s.msaa = std::uint32_t(std::max(0.0, number_value(env("QEL_SCENE_MSAA"), 4.0)));
    s.stats_from = number_value(env("QEL_SCENE_STATS_FROM"), 0.0);
    s.stats_to = number_value(env("QEL_SCENE_STATS_TO"), 1e30);
    s.interpolate = flag_value(env("QEL_SCENE_INTERPOLATE"), true);
    s.latency = float(number_value(env("QEL_SCENE_LATENCY"), 0.0));
    s.latency_budget_ms = number_value(env("QEL_SCENE_LATENCY_BUDGET_MS"), 0.0);
    s.prepare = flag_value(env("QEL_SCENE_PREPARE"), true);
    s.cull_margin = float(number_value(env("QEL_SCENE_CULL_MARGIN"), 1.15));
    s.dac = flag_value(env("QEL_SCENE_DAC"), true);
    if (const char* a = env("QEL_SCENE_ASPECT")) s.aspect = scene_aspect(a);
    s.enhancements = enhancement_mask(env("QEL_SCENE_ENHANCEMENTS"));
    s.exact_picture = flag_value(env("QEL_SCENE_EXACT565"), false);
    s.gore_level = gore_level_word(env("QEL_SCENE_GORE"));
    const char* internal = env("QEL_SCENE_INTERNAL");
    // An empty word counts as unset: with QEL_SCENE_INTERNAL empty and QEL_RENDER_SCALE at "2" the
    // size is "2", and with neither given it is "match".
    if (!internal || !*internal) internal = env("QEL_RENDER_SCALE");
    s.internal_size = internal && *internal ? internal : "match";
    const char* hud_names[3] = {"QEL_HUD_STYLE", "QEL_HUD_SCALE", "QEL_HUD_FILTER"};
    // The slots follow the order of hud_names (0 style, 1 scale, 2 filter), and an unset one
    // becomes an empty string.
    for (std::size_t i = 0; i < 3; ++i) {
        const char* v = env(hud_names[i]);
        s.hud[i] = v ? v : "";
    }
    s.traced = on_word(env("QEL_SCENE_RT")) || on_word(env("QEL_SCENE_RT_GI")) || on_word(env("QEL_SCENE_PT"));
    s.rt_world = text(overlay, "QEL_SCENE_RT_WORLD");
    if (const char* r = env("QEL_SCENE_RT_WORLD_RADIUS")) {
        const float v = std::strtof(r, nullptr);
        // A radius outside 20 to 5000 is dropped, not clamped: "10" keeps the value s started with
        // instead of becoming 20. Unreadable text parses as 0 and is dropped too.
        if (v >= 20.0f && v <= 5000.0f) s.rt_world_radius = v;
    }
    s.draw_distance = text(overlay, "QEL_SCENE_DRAW_DISTANCE");
    s.title_camera = title_camera_value(env("QEL_SCENE_TITLE_CAMERA"));
    return s;
}

}  // namespace qel::scene_source
