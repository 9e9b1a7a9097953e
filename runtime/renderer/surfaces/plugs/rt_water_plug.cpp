// The traced water in the frame: the renderer makes one RtWater with the
// lighting when the water pass runs at its highest quality (its two
// targets take the resolve's reflection and refraction slots), each traced
// frame hands the water its share of the lighting's block, and a water
// flush after the lighting traces its rectangle before the resolve reads
// the two targets.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/lighting/rt_apply.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::scene_render {

namespace {

// The water's own two unordered-access views.
constexpr std::uint32_t kRtWaterFirstSlot = heap_slot::kRtWater;
// The resolve reads the traced reflection and refraction from these.
constexpr std::uint32_t kWaterReflectionSlot = slot(Srv::water_reflection),
                        kWaterRefractionSlot = slot(Srv::water_refraction);
// The slot of the water surface the traced pass reads, and the value the
// pass is handed last (not read by it).
constexpr std::uint32_t kWaterSurfaceSlot = slot(Srv::water_surface), kWaterTrailing = slot(Srv::water_reflection);
// How far the water's reflection and refraction rays reach, in world units:
// a reflection finds the far shore, a refraction only the bed below.
constexpr float kReflectionReach = 1000.0f, kRefractionReach = 60.0f;
constexpr int kUltraWater = 3;


}  // namespace

void SceneRenderer::Impl::make_rt_water() {
    if (!rt_lighting || !water_pass || !targets.water_colour || levels.water < kUltraWater || !rt_shader_code) return;
    try {
        rt_water = std::make_unique<rt::RtWater>(*device, srv, kRtWaterFirstSlot, options.width, options.height,
                                                 rt_shader_code);
    } catch (const gpu::DeviceLost&) {
        throw;
    } catch (const std::exception& e) {
        if (!gpu::failure_of_the_close(e))
            std::fprintf(stderr, "scene renderer: ray-traced water not available: %s\n", e.what());
        rt_water.reset();
        return;
    }
    device->write_descriptor(srv, kWaterReflectionSlot, rt_water->target(0));
    device->write_descriptor(srv, kWaterRefractionSlot, rt_water->target(1));
}

void SceneRenderer::Impl::prepare_water_params(const rt::Params& p) {
    rt::WaterParams& wp = rt_water_prototype;
    wp = rt::WaterParams{};
    wp.viewp = p.viewp;
    wp.screen = {p.screen[0], p.screen[1], p.screen[2], 0.0f};
    const float w = float(std::max(p.width, 1)), h = float(std::max(p.height, 1));
    wp.rtsize = {w, h, 1.0f / w, 1.0f / h};
    wp.jit = p.jitter;
    wp.window = {float(p.window[0]), float(p.window[1]), float(p.window[2]), float(p.window[3])};
    wp.light = p.light;
    wp.shadeg = p.shade;
    wp.rays = {kReflectionReach, kRefractionReach, 0.0f};
    // The mood's switch, curve and traced-light factor and the first 16
    // point lights.
    water_light_prototype(p, wp);
}

bool SceneRenderer::Impl::trace_rt_water(gpu::CommandList& cl, const gpu::Rect& rect, bool both_outputs) {
    // Only over structures built this frame, once the lighting recorded.
    if (!rt_water || !rt_lighting || !rt_apply_state.executed) return false;
    const rt::AccelStructures& accel = rt_lighting->accel();
    if (!accel.executed() || !accel.tlas()) return false;
    rt::WaterParams wp = rt_water_prototype;
    wp.index0 = kWaterSurfaceSlot;
    wp.dual = both_outputs ? 1 : 0;
    wp.window[0] = std::max(wp.window[0], float(rect.left));
    wp.window[1] = std::max(wp.window[1], float(rect.top));
    wp.window[2] = std::min(wp.window[2], float(rect.right));
    wp.window[3] = std::min(wp.window[3], float(rect.bottom));
    if (!(wp.window[2] > wp.window[0]) || !(wp.window[3] > wp.window[1])) return false;
    const rt::WaterScene scene{accel.tlas(), accel.records(), static_vertices, static_indices};
    rt_water->execute(cl, std::uint32_t(frame_slot), wp, scene, kWaterTrailing);
    return true;
}

}  // namespace qel::scene_render
