/*
 * Records the emissive bloom: a copy of the scene is reduced into glow_a, blurred through glow_b
 * and back, then added to the scene target. Both glow targets must arrive readable by pixel
 * shaders and are left that way.
 */
#include "runtime/renderer/atmosphere/gpu/finish/bloom_steps.h"

namespace qel::atmosphere {

// Rounds up: 1080 gives 270, 1081 gives 271.
std::uint32_t bloom_size(std::uint32_t scene_pixels) { return (scene_pixels + 3) / 4; }

void record_bloom(gpu::CommandList& list, const BloomPipelines& p, const BloomTargets& t,
                  const std::function<void(gpu::CommandList&)>& copy_for_read, const gpu::Viewport& viewport,
                  const gpu::Rect& window_scissor) {
    namespace st = gpu::state;
    // Runs first, because the first pass and the add both read the copy.
    if (copy_for_read) copy_for_read(list);
    const std::uint32_t w = bloom_size(t.width), h = bloom_size(t.height);
    list.set_viewport({0, 0, float(w), float(h)});
    list.set_scissor({0, 0, std::int32_t(w), std::int32_t(h)});
    // One quarter-resolution pass: `into` drawn from the view in `from`.
    auto pass = [&](gpu::Resource into, std::uint32_t rt, gpu::Pipeline pipeline, std::uint32_t from) {
        list.barrier(into, st::pixel_shader_resource, st::render_target);
        list.set_render_target(t.rtv, rt);
        list.set_table(p.source_table, from);
        list.set_pipeline(pipeline);
        list.draw(3, 1, 0, 0);
        list.barrier(into, st::render_target, st::pixel_shader_resource);
    };
    pass(t.glow_a, t.rt_glow_a, p.down, t.sr_scene_copy);
    // The blur alternates targets, since a texture cannot be read while it is drawn into.
    pass(t.glow_b, t.rt_glow_b, p.blur_h, t.sr_glow_a);
    pass(t.glow_a, t.rt_glow_a, p.blur_v, t.sr_glow_b);
    // Full size returns here; the quarter-size viewport would shrink the add into a corner.
    list.set_viewport(viewport);
    list.set_scissor(window_scissor);
    list.set_render_target(t.rtv, t.rt_scene);
    list.set_table(p.source_table, t.sr_glow_a);
    list.set_table(p.second_table, t.sr_scene_copy);  // withholds the glow over its own emitters
    list.set_pipeline(p.add);
    list.draw(3, 1, 0, 0);
    list.set_table(p.destination_table, t.sr_scene_copy);
}

}  // namespace qel::atmosphere
