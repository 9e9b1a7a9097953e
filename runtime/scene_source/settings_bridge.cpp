// The settings bridge's passes: the source switch, the title camera, the
// plan and HUD groups, and the rebuild decision.
#include "runtime/scene_source/settings_bridge.h"

#include <mutex>
#include <optional>
#include <type_traits>

namespace qel::scene_source {

namespace {

// The fields whose change builds a new renderer (FieldChange::rebuild in
// the record's description of each field): QEL_REBUILD_ONLY_rebuild keeps
// its arguments, QEL_REBUILD_ONLY_kept drops them.
#define QEL_REBUILD_ONLY_rebuild(...) __VA_ARGS__
#define QEL_REBUILD_ONLY_kept(...)

template <class T>
T unset_as(T value) {
    return value;
}

// What an unset field of those stands for: its reader's default.
const RendererRecord& rebuild_defaults() {
    static const RendererRecord d = [] {
        RendererRecord r;
#define QEL_DEFAULT_VALUE(member, variable, type, change, unset) \
    QEL_REBUILD_ONLY_##change(r.member.value = unset_as<type>(unset);)
        QEL_RENDERER_RECORD_FIELDS(QEL_DEFAULT_VALUE)
#undef QEL_DEFAULT_VALUE
        return r;
    }();
    return d;
}

template <class T>
const std::optional<T>& effective(const RecordField<T>& field, const RecordField<T>& fallback) {
    return field.given() ? field.value : fallback.value;
}

// The material maps' default follows the material model: the standard maps
// with the model on, none without it.
MaterialMaps material_maps_of(const RendererRecord& r) {
    if (r.material_maps.value) return *r.material_maps.value;
    return r.materials.value.value_or(SwitchLevel{}).level != 0 ? MaterialMaps::standard : MaterialMaps::off;
}

// Whether `a` is the field `b` (the material maps, whose default follows
// the material model and which material_maps_of compares).
template <class A, class B>
bool same_field(const A& a, const B& b) {
    if constexpr (std::is_same_v<A, B>) return &a == &b;
    return false;
}

}  // namespace

bool needs_new_renderer(const RendererRecord& asked, const RendererRecord& current) {
    const RendererRecord& d = rebuild_defaults();
    bool differ = material_maps_of(asked) != material_maps_of(current);
#define QEL_DIFFER(member, variable, type, change, unset) \
    QEL_REBUILD_ONLY_##change(differ = differ || (!same_field(asked.member, asked.material_maps) &&                 \
                                                  effective(asked.member, d.member) != effective(current.member, d.member));)
    QEL_RENDERER_RECORD_FIELDS(QEL_DIFFER)
#undef QEL_DIFFER
    return differ;
}

ViewChange view_change_of(const RendererRecord& asked) {
    ViewChange v;
    v.fields.render_scale = asked.render_scale;
    v.fields.scene_internal = asked.scene_internal;
    v.fields.hud_style = asked.hud_style;
    v.fields.hud_scale = asked.hud_scale;
    v.fields.hud_filter = asked.hud_filter;
    v.fields.msaa = asked.msaa;
    v.fields.aspect = asked.aspect;
    v.fields.interpolate = asked.interpolate;
    v.fields.latency = asked.latency;
    v.fields.cull_margin = asked.cull_margin;
    v.size = view_size(asked).value_or(InternalScale{});
    return v;
}

BridgeOutcome apply_scene_settings(const RendererRecord& asked, BridgeTarget& target) {
    SettingsOverlay& overlay = *target.overlay;
    BridgeOutcome out;
    if (target.running) target.source = target.running();
    const RendererRecord current = overlay.record();
    const ViewChange view = view_change_of(asked);
    // The whole record is staged for the next renderer build before the
    // running source is told of anything below: the source thread may take
    // a rebuild or a new plan at once, and builds from what is staged.
    overlay.stage(asked);

    // 1. The source switch.
    if (asked.scene_source.given()) {
        const bool on = asked.scene_source.value->on;
        if (on && target.start) target.source = target.start();
        if (target.source) {
            target.source->enabled = on;
            if (target.enabled_changed) target.enabled_changed();
        }
    }

    // 2. Title camera: the running source takes it at its next picture (a
    // source made later reads it from the staged record).
    if (asked.title_camera.given() && target.source)
        target.source->title_camera = asked.title_camera.value->on ? 1 : 0;

    // 3. The plan and HUD groups.
    const RendererRecord& f = view.fields;
    PendingPlan plan;
    plan.size = view.size;
    if (f.aspect.value) plan.aspect = f.aspect.value->ratio;
    plan.samples = f.msaa.value;
    plan.interpolate = f.interpolate.value;
    plan.latency = f.latency.value;
    plan.cull_margin = f.cull_margin.value;
    if (target.source) {
        if (plan.any()) {
            {
                std::lock_guard lock(target.source->settings_mutex);
                target.source->pending_plan = plan;
            }
            target.source->settings_changed = true;
            out.settings_handed = true;
        }
        {
            std::lock_guard lock(target.source->hud_mutex);
            target.source->pending_hud = {view.fields.hud_style.value, view.fields.hud_scale.value,
                                          view.fields.hud_filter.value};
        }
        target.source->hud_changed = true;
        out.hud_handed = true;
    }
    // 4. The rebuild decision (the record's table says which fields need a
    // new renderer).
    if (target.source && needs_new_renderer(asked, current)) {
        if (target.set_enhancements) target.set_enhancements(asked.enhancements.value.value_or(EnhancementMask{}).bits);
        if (target.set_gore_level) target.set_gore_level(std::uint8_t(asked.gore.value.value_or(GoreAmount::off)));
        target.source->flush_request = true;
        out.rebuild = true;
    }

    // With no scene renderer to build (none runs, or it is switched off)
    // the staged record is handed over at once: the Voodoo2 device takes
    // its scale at its next frame.
    if ((!target.source || !target.source->enabled.load()) && asked.render_scale.given() &&
        overlay.publish_staged() > 0)
        out.record_handed = true;
    return out;
}

}  // namespace qel::scene_source
