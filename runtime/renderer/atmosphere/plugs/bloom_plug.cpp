// The emissive bloom in the frame: after the finishing passes, when the
// glow targets exist and the exposure pass did not run, the bright light of
// a fresh copy of the scene colour is gathered into the quarter-size glow
// targets and added back over the whole target through the renderer's
// bloom pipelines. The frame binds its main targets again after.
#include "runtime/renderer/atmosphere/gpu/finish/bloom_steps.h"
#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/core/renderer_impl.h"

namespace qel::scene_render {

void CorePlugs::bloom_pass() {
    if (!r_.bloom || !r_.targets.bloom_a || !r_.targets.bloom_b) return;
    atmosphere::BloomPipelines p;
    p.down = r_.special_pipeline(SpecialPipeline::bloom_down);
    p.blur_h = r_.special_pipeline(SpecialPipeline::bloom_blur_h);
    p.blur_v = r_.special_pipeline(SpecialPipeline::bloom_blur_v);
    p.add = r_.special_pipeline(SpecialPipeline::bloom_add);
    atmosphere::BloomTargets t;
    t.rtv = r_.rtv;
    t.glow_a = r_.targets.bloom_a;
    t.glow_b = r_.targets.bloom_b;
    t.width = r_.options.width;
    t.height = r_.options.height;
    t.rt_scene = slot(Rtv::colour);
    t.rt_glow_a = slot(Rtv::bloom_a);
    t.rt_glow_b = slot(Rtv::bloom_b);
    t.sr_scene_copy = slot(Srv::destination_copy);
    t.sr_glow_a = slot(Srv::bloom_a);
    t.sr_glow_b = slot(Srv::bloom_b);
    // The scene's root signature and frame constants are bound; the bloom
    // sets its own pipelines and tables.
    r_.set_graphics_root_signature();
    r_.list->set_constant_buffer(0, r_.current->draw_constants, 0);
    r_.list->set_constant_buffer(1, r_.current->frame_constants, 0);
    r_.list->set_table(2, t.sr_scene_copy);
    r_.list->set_table(3, t.sr_scene_copy);
    r_.list->set_table(4, t.sr_scene_copy);
    const gpu::Viewport viewport{0, 0, float(r_.options.width), float(r_.options.height)};
    const gpu::Rect whole{0, 0, std::int32_t(r_.options.width), std::int32_t(r_.options.height)};
    atmosphere::record_bloom(*r_.list, p, t, [this](gpu::CommandList&) { r_.copy_destination_for_read(); }, viewport,
                             whole);
    r_.bound_tables[4] = slot(Srv::destination_copy);
    r_.scissor = whole;
    r_.submitter->invalidate_bindings();
    if (r_.atmosphere_state) ++r_.atmosphere_state->bloom_passes;
}

}  // namespace qel::scene_render
