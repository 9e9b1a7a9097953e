// The renderer record the settings ask for, typed from the settings.
#include "runtime/settings/bridge/renderer_record.h"

#include "runtime/settings/bridge/renderer_environment.h"
#include "runtime/settings/bridge/setting_word_reader.h"

namespace qel {

// Builds the typed record in layers, each laid over the one before: view and presenter fields, the
// GPU renderer's switches, then the scene's fields while the scene source is on. The values given
// at start go on last, so they win over the settings.
RendererChoice renderer_choice_of(const PcSettings& s) {
    return setting_value_named<RendererChoice>(
        "renderer", s.renderer, {{"software", {false, false}}, {"gpu_exact", {true, true}}, {"gpu_fast", {true, false}}});
}

RendererRecord renderer_record_of(const PcSettings& s) {
    RendererRecord r = renderer_record_over(renderer_view_fields(s), renderer_presenter_fields(s));
    const RendererChoice renderer = renderer_choice_of(s);
    if (renderer.gpu) r.render_exact.set(NotZeroSwitch{renderer.exact});
    const bool depth16 = setting_switch_named("depth_buffer", s.depth_buffer, "16bit", "auto");
    if (renderer.gpu && !renderer.exact && depth16) r.render_depth.set(16u);
    if (!s.scene_source) return r;
    r = renderer_record_over(r, renderer_scene_fields(s, false));
    // The view fields give a cull margin only for a wide view, so wide gameplay at 4:3 writes this
    // switch as off rather than leaving it unset.
    r.wide_activation.set(NotZeroSwitch{r.cull_margin.given() && s.wide_gameplay});
    return r;
}

RendererRecord applied_renderer_record(const PcSettings& settings) {
    return renderer_record_over(renderer_record_of(settings), start_given_record());
}

}  // namespace qel
