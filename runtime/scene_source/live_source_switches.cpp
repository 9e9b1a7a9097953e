// Reading the live scene source's switches and settings from the overlay.
#include "runtime/scene_source/live_source_switches.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/scene_source/setting_words.h"
#include "runtime/scene_source/settings_overlay.h"

namespace qel::scene_source {

namespace {

// A switch whose words are unset, empty or 0 is off (`unset` when unset).
bool nonzero(const std::optional<std::string>& words, bool unset) {
    if (!words) return unset;
    // strtod reads a leading number, so "0.0" and a word without one, such as "off", both count as
    // zero and give false, while "0.5" and "2x" give true.
    return !words->empty() && std::strtod(words->c_str(), nullptr) != 0.0;
}

}  // namespace

std::optional<InternalScale> view_size(const RendererRecord& r) {
    if (r.scene_internal.value) return r.scene_internal.value;
    // Reached only when scene_internal has no value, so the scene's own size wins when a record
    // gives both.
    if (r.render_scale.value) return r.render_scale.value->size;
    // None is left to the caller to settle: read_source_settings puts a default InternalScale in
    // its place.
    return std::nullopt;
}

// Copies the words into plain values once. A setting staged later does not reach a SourceSwitches
// already returned.
SourceSwitches read_source_switches(const SettingsOverlay& overlay) {
    const auto env = [&](const char* name) { return overlay.get(name); };
    SourceSwitches s;
    // Presence alone turns the trace on: a word set to empty text gives trace true with an empty
    // path, which is why the flag is kept beside the path.
    if (const std::optional<std::string> t = env("QEL_SCENE_TRACE")) {
        s.trace = true;
        s.trace_path = *t;
    }
    // The second argument here and below repeats the member's initial value in the header (0.0
    // here, 24.0 on the next line), so change the two together.
    s.scanout_fallback = number_value(env("QEL_SCENE_SCANOUT_FALLBACK"), 0.0);
    s.flush_fallback_ms = number_value(env("QEL_SCENE_FLUSH_FALLBACK_MS"), 24.0);
    s.async_rebuild = flag_value(env("QEL_SCENE_ASYNC_REBUILD"), true);
    s.load_frames = flag_value(env("QEL_SCENE_LOAD_FRAMES"), true);
    s.load_hold = flag_value(env("QEL_SCENE_LOAD_HOLD"), true);
    // The sense is turned round: unset gives nonzero false and pillarbox_off true, while "1" gives
    // pillarbox_off false.
    s.pillarbox_off = !nonzero(env("QEL_SCENE_PILLARBOX"), false);
    s.backdrop = flag_value(env("QEL_SCENE_BACKDROP"), true);
    s.prewarm_low = flag_value(env("QEL_SCENE_PREWARM_LOW"), true);
    // This and the next three go by presence, not by value, so even "0" turns them on.
    s.pairs = env("QEL_SCENE_PAIRS").has_value();
    s.present_log = env("QEL_PRESENT_LOG").has_value();
    s.prep_split = env("QEL_SCENE_PREP_SPLIT").has_value();
    s.log_uncaptured = env("QEL_SCENE_LOG_UNCAPTURED").has_value();
    s.disk = env("QEL_SCENE_DISK");
    const std::optional<std::string> positional = env("QEL_SCENE_DISK_POSITIONAL");
    // Empty text has to be tested before nonzero, which would call it off. Unset, "" and "1" give
    // true, "0" gives false.
    s.disk_positional = !positional || positional->empty() || nonzero(positional, true);
    return s;
}

ProcessSwitches read_process_switches(const SettingsOverlay& overlay) {
    const auto env = [&](const char* name) { return overlay.get(name); };
    ProcessSwitches s;
    s.ram_full = flag_value(env("QEL_SCENE_RAM_FULL"), false);
    s.ram_verify = flag_value(env("QEL_SCENE_RAM_VERIFY"), false);
    // QEL_SCENE_PREPARE is read again in read_source_settings with the same fallback; keep both at
    // true or the process source and the scene source start out disagreeing.
    s.prepare = flag_value(env("QEL_SCENE_PREPARE"), true);
    s.prewarm = flag_value(env("QEL_SCENE_PREWARM"), true);
    s.prewarm_check = flag_value(env("QEL_SCENE_PREWARM_CHECK"), false);
    s.lightmap_cache = flag_value(env("QEL_SCENE_LIGHTMAP_CACHE"), true);
    return s;
}

PlanSwitches read_plan_switches(const SettingsOverlay& overlay) {
    const auto env = [&](const char* name) { return overlay.get(name); };
    PlanSwitches s;
    s.layer_gamma = flag_value(env("QEL_SCENE_LAYER_GAMMA"), true);
    // The same word fills exact_picture in read_source_settings, also with false as the fallback,
    // so the plan and the settings agree when it is unset.
    s.exact565 = flag_value(env("QEL_SCENE_EXACT565"), false);
    s.blend_bias = flag_value(env("QEL_SCENE_BLEND_BIAS"), true);
    s.fill_band = flag_value(env("QEL_SCENE_FILL_BAND"), true);
    return s;
}

SourceSettings read_source_settings(const SettingsOverlay& overlay) {
    const auto env = [&](const char* name) { return overlay.get(name); };
    // The bridged options come from the record; the source's own switches
    // by name.
    const RendererRecord r = overlay.record();
    // The record is taken once above, so all the bridged options below come from one and the same
    // reading of the overlay.
    SourceSettings s;
    s.msaa = r.msaa.value.value_or(4u);
    s.stats_from = number_value(env("QEL_SCENE_STATS_FROM"), 0.0);
    // 1e30 seconds stands for a window without an end.
    s.stats_to = number_value(env("QEL_SCENE_STATS_TO"), 1e30);
    s.interpolate = r.interpolate.value.value_or(true);
    s.latency = r.latency.value.value_or(0.0f);
    s.latency_budget_ms = number_value(env("QEL_SCENE_LATENCY_BUDGET_MS"), 0.0);
    s.prepare = flag_value(env("QEL_SCENE_PREPARE"), true);
    s.cull_margin = r.cull_margin.value.value_or(1.15f);
    s.dac = flag_value(env("QEL_SCENE_DAC"), true);
    // Left without a value when the record has none, so that users can tell "not given" from a
    // ratio.
    if (r.aspect.value) s.aspect = r.aspect.value->ratio;
    s.enhancements = r.enhancements.value.value_or(EnhancementMask{}).bits;
    s.exact_picture = flag_value(env("QEL_SCENE_EXACT565"), false);
    s.gore = r.gore.value.value_or(GoreAmount::off);
    s.internal_size = view_size(r).value_or(InternalScale{});
    s.hud = {r.hud_style.value.value_or(HudStyle::high_res), r.hud_scale.value.value_or(HudScale::fit),
             r.hud_filter.value.value_or(HudFilter::sharp)};
    // A level that is not given counts as off, and one of the three fields being on is enough to
    // set traced.
    const auto on = [](const RecordField<TracedLevel>& level) { return level.value.value_or(TracedLevel::off) != TracedLevel::off; };
    s.traced = on(r.rt_lighting) || on(r.rt_gi) || on(r.path_tracing);
    s.rt_world = r.rt_world.value.value_or(RtWorld::nearby);
    if (const std::optional<std::string> radius = env("QEL_SCENE_RT_WORLD_RADIUS")) {
        const float v = std::strtof(radius->c_str(), nullptr);
        // A radius outside the range is dropped, not clamped: "20" and "5000" are kept, "6000"
        // leaves the member unset. Text without a number reads as 0 and is dropped in the same
        // way, and NaN fails both comparisons.
        if (v >= 20.0f && v <= 5000.0f) s.rt_world_radius = v;
    }
    s.draw_distance = r.draw_distance.value.value_or(DrawDistance::arcade);
    s.title_camera = switch_on(r.title_camera.value, true);
    return s;
}

}  // namespace qel::scene_source
