// The renderer record the settings ask for: the bridge's list read into the
// record's fields, with the sizes and the HUD typed from the settings.
#include "runtime/settings/bridge/renderer_record.h"

#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {
namespace {

HudStyle hud_style_of(const std::string& words) {
    return words == "high_res" ? HudStyle::high_res : words == "original_pixels" ? HudStyle::original
                                                                                 : HudStyle::inline_layer;
}

}  // namespace

RendererRecord renderer_view_fields(const PcSettings& s) {
    RendererRecord r;
    const bool gpu = s.renderer != "software";
    const bool exact = s.renderer == "gpu_exact";
    if (gpu) r.render_scale.set(render_scale_of(exact || s.scene_source ? 1u : s.internal_scale));
    if (gpu && !exact && s.scene_source) r.scene_internal.set(internal_scale_of(s.internal_scale));
    if (s.scene_source) {
        r.hud_style.set(hud_style_of(s.hud_style));
        r.hud_scale.set(s.hud_scale == "integer" ? HudScale::integer : HudScale::fit);
        r.hud_filter.set(s.hud_filter == "nearest" ? HudFilter::nearest : HudFilter::sharp);
    }
    return r;
}

RendererRecord renderer_record_of(const PcSettings& settings) {
    return renderer_record_over(renderer_record_with(RendererRecord{}, renderer_environment(settings)),
                                renderer_view_fields(settings));
}

RendererRecord applied_renderer_record(const PcSettings& settings) {
    return renderer_record_over(renderer_record_of(settings), start_given_record());
}

}  // namespace qel
