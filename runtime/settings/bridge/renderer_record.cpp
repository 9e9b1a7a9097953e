// The renderer record the settings ask for, typed from the settings.
#include "runtime/settings/bridge/renderer_record.h"

#include "runtime/settings/bridge/renderer_environment.h"

namespace qel {

RendererRecord renderer_record_of(const PcSettings& s) {
    RendererRecord r = renderer_record_over(renderer_view_fields(s), renderer_presenter_fields(s));
    const bool gpu = s.renderer != "software";
    const bool exact = s.renderer == "gpu_exact";
    if (gpu) r.render_exact.set(NotZeroSwitch{exact});
    if (gpu && !exact && s.depth_buffer == "16bit") r.render_depth.set(16u);
    if (!s.scene_source) return r;
    r = renderer_record_over(r, renderer_scene_fields(s, false));
    r.wide_activation.set(NotZeroSwitch{r.cull_margin.given() && s.wide_gameplay});
    return r;
}

RendererRecord applied_renderer_record(const PcSettings& settings) {
    return renderer_record_over(renderer_record_of(settings), start_given_record());
}

}  // namespace qel
