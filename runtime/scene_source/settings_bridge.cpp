// The settings bridge's passes: title camera, anisotropy, widescreen, the
// source switch, the plan and HUD groups, and the rebuild decision.
#include "runtime/scene_source/settings_bridge.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace qel::scene_source {

const std::array<RecreateOption, 40> kRecreateOptions = {{
    {"QEL_SCENE_RT_WORLD", "nearby"},
    {"QEL_SCENE_RT_VOLUMETRICS", "off"},
    {"QEL_SCENE_PT", "off"},
    {"QEL_SCENE_CONTACT_SHADOWS", "off"},
    {"QEL_SCENE_RT_SHADOW_LIGHTS", "4"},
    {"QEL_SCENE_MATERIAL_MAPS", nullptr},
    {"QEL_SCENE_PARALLAX_RELIEF", "off"},
    {"QEL_SCENE_WATER_QUALITY", "off"},
    {"QEL_SCENE_GPU_FX", "0"},
    {"QEL_SCENE_DECALS", "0"},
    {"QEL_SCENE_DRAW_DISTANCE", "arcade"},
    {"QEL_SCENE_SPECIAL_FX", "0"},
    {"QEL_SCENE_TURBO_CUES", "off"},
    {"QEL_SCENE_SPFX_FLASH", "1"},
    {"QEL_SCENE_SPFX_DISTORTION", "1"},
    {"QEL_SCENE_REDUCED_MOTION", "0"},
    {"QEL_SCENE_SKY", "off"},
    {"QEL_SCENE_AUTO_EXPOSURE", "off"},
    {"QEL_SCENE_LIGHTING_MOOD", "arcade"},
    {"QEL_SCENE_RT_SPECULAR", "off"},
    {"QEL_SCENE_BAKED_LIGHTS", "off"},
    {"QEL_SCENE_HERO_LIGHT", "off"},
    {"QEL_SCENE_LIVING_FLAMES", "off"},
    {"QEL_SCENE_WEATHERING", "off"},
    {"QEL_SCENE_LIVING_FOG", "off"},
    {"QEL_SCENE_CHARACTER_SHADING", "off"},
    {"QEL_SCENE_DELIT", "auto"},
    {"QEL_SCENE_BOUNCE_QUALITY", "3"},
    {"QEL_SCENE_BOUNCE_DEPTH", "2"},
    {"QEL_SCENE_TRANSLUCENT_SHADOWS", "0"},
    {"QEL_SCENE_RT_REFLECTIONS", "off"},
    {"QEL_SCENE_GOD_RAYS", "off"},
    {"QEL_SCENE_WEATHER", "off"},
    {"QEL_SCENE_INTERACTIVE_SURFACES", "off"},
    {"QEL_SCENE_WORLD_PROPS", "0"},
    {"QEL_SCENE_COLOR_GRADING", "off"},
    {"QEL_SCENE_PROPS", "0"},
    {"QEL_SCENE_ARROWS", "1"},
    {"QEL_SCENE_SLIME", "1"},
    {"QEL_SCENE_SLIME_SPAWNERS", "1"},
}};

namespace {

// The live group after QEL_SCENE_RT, in staging order.
constexpr const char* kLiveGroup[] = {"QEL_SCENE_RT_GI",       "QEL_SCENE_VOLUMETRICS",  "QEL_SCENE_DOF",
                                      "QEL_SCENE_PARTICLES",   "QEL_SCENE_MATERIALS",    "QEL_SCENE_PBR_TEXTURES",
                                      "QEL_SCENE_TRANSPARENCY", "QEL_SCENE_ENVIRONMENT", "QEL_SCENE_GEOMETRY",
                                      "QEL_SCENE_ADAPTIVE"};

constexpr const char* kPlanNames[] = {"QEL_SCENE_MSAA", "QEL_SCENE_ASPECT", "QEL_SCENE_LATENCY",
                                      "QEL_SCENE_INTERPOLATE", "QEL_SCENE_CULL_MARGIN"};

bool size_name(const std::string& name) { return name == "QEL_SCENE_INTERNAL" || name == "QEL_RENDER_SCALE"; }

bool plan_name(const std::string& name) {
    for (const char* n : kPlanNames)
        if (name == n) return true;
    return false;
}

int hud_slot(const std::string& name) {
    if (name == "QEL_HUD_STYLE") return 0;
    if (name == "QEL_HUD_SCALE") return 1;
    if (name == "QEL_HUD_FILTER") return 2;
    return -1;
}

const RecreateOption* recreate_option(const std::string& name) {
    for (const RecreateOption& o : kRecreateOptions)
        if (name == o.name) return &o;
    return nullptr;
}

std::string assumed_value(const SettingsOverlay& overlay, const RecreateOption& o) {
    if (o.assumed) return o.assumed;
    const char* m = overlay.get("QEL_SCENE_MATERIALS");
    return m && *m && std::strtod(m, nullptr) != 0.0 ? "standard" : "off";
}

std::string current_or(const SettingsOverlay& overlay, const char* name, const char* unset) {
    const char* v = overlay.get(name);
    return v ? v : unset;
}

}  // namespace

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

ViewChange view_change_of(const SettingPairs& settings) {
    ViewChange v;
    for (const auto& [name, value] : settings) {
        if (!size_name(name) && !plan_name(name) && hud_slot(name) < 0) continue;
        v.fields = renderer_record_with(std::move(v.fields), {{name, value}});
        if (size_name(name)) v.size = view_size(renderer_record_with({}, {{"QEL_SCENE_INTERNAL", value}}));
    }
    return v;
}

BridgeOutcome apply_scene_settings(const SettingPairs& settings, BridgeTarget& target) {
    return apply_scene_settings(settings, view_change_of(settings), target);
}

BridgeOutcome apply_scene_settings(const SettingPairs& settings, const ViewChange& view, BridgeTarget& target) {
    SettingsOverlay& overlay = target.overlay ? *target.overlay : settings_overlay();
    BridgeOutcome out;
    if (target.running) target.source = target.running();

    // 1. Title camera: the last pair wins; nothing is staged.
    for (const auto& [name, value] : settings)
        if (name == "QEL_SCENE_TITLE_CAMERA") shared::title_camera_setting = title_camera_value(value.c_str()) ? 1 : 0;

    // 2. Anisotropy: the first pair only.
    for (const auto& [name, value] : settings) {
        if (name != "QEL_SCENE_ANISO") continue;
        const char* current = overlay.get(name.c_str());
        if (!current || value != current) {
            overlay.put(name.c_str(), value);
            out.anisotropy_changed = true;
        }
        break;
    }

    // 3. Widescreen: every pair is staged.
    for (const auto& [name, value] : settings)
        if (name == "QEL_WIDE_ACTIVATION") overlay.put(name.c_str(), value);

    // 4. The source switch: the first pair only.
    for (const auto& [name, value] : settings) {
        if (name != "QEL_SCENE_SOURCE") continue;
        overlay.put(name.c_str(), value);
        if (value != "0" && target.start) target.source = target.start();
        if (target.source) {
            target.source->enabled = value != "0";
            if (target.enabled_changed) target.enabled_changed();
        }
        break;
    }

    // 5. The plan and HUD groups.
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
        // The sizes, the view plan and the HUD are staged typed, so the next
        // renderer record carries them (the Voodoo2 device its scale, the
        // scene's renderer the style the source shows).
        overlay.put(view.fields);
        {
            std::lock_guard lock(target.source->hud_mutex);
            target.source->pending_hud = {view.fields.hud_style.value, view.fields.hud_scale.value,
                                          view.fields.hud_filter.value};
        }
        target.source->hud_changed = true;
        out.hud_handed = true;
    }
    // With no scene renderer to build (none runs, or it is switched off) the
    // Voodoo2 picture's scale is handed over at once in a new record: the
    // device takes it at its next frame.
    if ((!target.source || !target.source->enabled.load()) && view.fields.render_scale.given()) {
        RendererRecord device;
        device.render_scale = view.fields.render_scale;
        overlay.put(device);
        if (overlay.publish_staged() > 0) out.record_handed = true;
    }

    // 6. The rebuild decision.
    std::vector<std::pair<std::string, std::string>> recreate;
    std::string rt = current_or(overlay, "QEL_SCENE_RT", "off");
    std::array<std::optional<std::string>, std::size(kLiveGroup)> live{};
    std::optional<std::string> enhancements, gore;
    bool any = false;
    for (const auto& [name, value] : settings) {
        if (recreate_option(name)) {
            recreate.emplace_back(name, value);
            any = true;
        }
        if (name == "QEL_SCENE_RT") {
            rt = value;
            any = true;
        }
        for (std::size_t i = 0; i < std::size(kLiveGroup); ++i)
            if (name == kLiveGroup[i]) {
                live[i] = value;
                any = true;
            }
        if (name == "QEL_SCENE_ENHANCEMENTS") {
            enhancements = value;
            any = true;
        }
        if (name == "QEL_SCENE_GORE") {
            gore = value;
            any = true;
        }
    }
    if (any && target.source) {
        bool rebuild = false;
        for (const auto& [name, value] : recreate) {
            const char* current = overlay.get(name.c_str());
            const std::string reference =
                current && *current ? std::string(current) : assumed_value(overlay, *recreate_option(name));
            rebuild = rebuild || value != reference;
        }
        bool live_same = rt == current_or(overlay, "QEL_SCENE_RT", "off");
        for (std::size_t i = 0; i < std::size(kLiveGroup); ++i)
            if (live[i] && !live[i]->empty()) live_same = live_same && *live[i] == current_or(overlay, kLiveGroup[i], "");
        if (enhancements && !enhancements->empty())
            live_same = live_same && *enhancements == current_or(overlay, "QEL_SCENE_ENHANCEMENTS", "0");
        if (gore && !gore->empty()) live_same = live_same && *gore == current_or(overlay, "QEL_SCENE_GORE", "off");
        if (rebuild || !live_same) {
            overlay.put("QEL_SCENE_RT", rt);
            for (std::size_t i = 0; i < std::size(kLiveGroup); ++i)
                if (live[i] && !live[i]->empty()) overlay.put(kLiveGroup[i], *live[i]);
            for (const auto& [name, value] : recreate) overlay.put(name.c_str(), value);
            if (enhancements && !enhancements->empty()) {
                overlay.put("QEL_SCENE_ENHANCEMENTS", *enhancements);
                if (target.set_enhancements)
                    target.set_enhancements(enhancement_mask(enhancements->c_str()));
            }
            if (gore && !gore->empty()) {
                overlay.put("QEL_SCENE_GORE", *gore);
                if (target.set_gore_level) target.set_gore_level(gore_level_word(gore->c_str()));
            }
            target.source->flush_request = true;
            out.rebuild = true;
        }
    }

    // 7. A changed anisotropy needs a new renderer as well.
    if (out.anisotropy_changed && target.source) target.source->flush_request = true;
    return out;
}

namespace {
std::mutex g_bridge_mutex;
// Made at first use: the program installs its target from a static
// initialiser of another file.
BridgeTarget& process_bridge() {
    static BridgeTarget target;
    return target;
}
}  // namespace

void set_bridge_target(const BridgeTarget& target) {
    std::lock_guard lock(g_bridge_mutex);
    process_bridge() = target;
}

BridgeOutcome scene_source_apply(const SettingPairs& settings) {
    std::lock_guard lock(g_bridge_mutex);
    return apply_scene_settings(settings, process_bridge());
}

BridgeOutcome scene_source_apply(const SettingPairs& settings, const RendererRecord& asked) {
    std::lock_guard lock(g_bridge_mutex);
    return apply_scene_settings(settings, view_change_of(asked), process_bridge());
}

}  // namespace qel::scene_source
