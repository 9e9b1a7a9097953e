/*
 * Drives one traced frame through caller-supplied callbacks, then offers two readings of the
 * finished parameter block: a light hand-over for water and a line of text. The hooks that take
 * the block share one instance, so a later hook sees, and may overwrite, what an earlier one
 * wrote. The applied flag is set before readiness is tested, so a frame that was not ready is not
 * tried again until the caller clears the flag.
 */
#include "runtime/renderer/lighting/rt_apply.h"

#include <algorithm>
#include <cstdio>

#include "runtime/renderer/frame/heap_slots.h"

namespace qel::scene_render {

bool rt_apply_steps(RtApplyState& state, const RtApplySwitches& sw, const RtApplyHooks& h, rt::Params& p) {
    if (state.applied) return false;
    state.applied = true;
    // An empty ready hook counts as not ready; any other empty hook is just skipped.
    if (!h.ready || !h.ready()) {
        if (h.discard_history) h.discard_history();
        return false;
    }
    if (h.started) h.started();
    if (sw.world_mode > 0 && h.world_sweep) h.world_sweep();
    if (h.ghosts) h.ghosts();
    if (sw.churn && h.churn) h.churn();
    // The reset precedes the first hook that takes the block, so none of the last frame's values
    // leak into this one.
    p = rt::Params{};
    if (h.fill) h.fill(p);
    if (h.cap_levels) h.cap_levels(p);
    if (h.mood) h.mood(p.relight);
    if (h.options) h.options(p);
    if (sw.sky && h.sky) h.sky(p.sky);
    float scale = 0;
    if (h.scale && h.scale(scale)) p.scale = scale;
    if (h.lights_begin) h.lights_begin();
    if (h.dynamic_lights) h.dynamic_lights(p);
    if (h.effect_lights) h.effect_lights(p);
    if (sw.light_sources && h.light_sources) h.light_sources(p);
    if (h.lights_end) h.lights_end();
    p.history = sw.previous_frame && sw.traced_before;
    p.srv = {slot(Srv::depth), slot(Srv::rt_gbuffer), slot(Srv::rt_albedo), slot(Srv::motion)};
    p.srv_extra = {slot(Srv::destination_copy), slot(Srv::rt_material)};
    state.traced_lights = p.pt_level > 0 ? p.light_count : 0;
    if (sw.water && h.water) h.water(p);
    // The own levels are those before the caps, so a frame capped from level 3 to 2 still gets its
    // copy; reflections are read as the hooks left them.
    if ((sw.own_rt_level > 2 || sw.own_pt_level > 0 || p.reflections > 0) && h.copy_picture) h.copy_picture();
    if (sw.debug && h.debug) h.debug(rt_debug_line(p, sw.instances, sw.blas));
    if (h.execute) h.execute(p);
    state.executed = true;
    if (h.volume) h.volume(p);
    return true;
}

void water_light_prototype(const rt::Params& p, rt::WaterParams& out) {
    out.flag0 = p.relight.on ? 1 : 0;
    out.rl0 = {p.relight.curve_s, p.relight.curve_p, p.relight.curve_floor, p.relight.vertex_shade};
    out.rays_w = p.relight.traced_light;
    out.light_count = 0;
    out.lpos = {};
    out.lcol = {};
    const uint32_t n = std::min<uint32_t>(p.light_count, rt::Params::kMaxLights);
    for (uint32_t i = 0; i < n && out.light_count < 16; ++i) {
        const rt::Params::Light& l = p.lights[i];
        // Negated comparisons also drop a NaN intensity or range. A dropped light takes no slot:
        // if light 0 is kept and light 1 dropped, light 2 lands in slot 1.
        if (l.reserved[3] > 0.5f || !(l.intensity > 0) || !(l.range > 0)) continue;
        out.lpos[out.light_count] = {l.pos[0], l.pos[1], l.pos[2], l.range};
        out.lcol[out.light_count] = {l.color[0], l.color[1], l.color[2], l.intensity};
        ++out.light_count;
    }
}

std::string rt_debug_line(const rt::Params& p, uint32_t instances, uint32_t blas) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "rt: light %.3f %.3f %.3f I %.1f shade %.1f %.1f %.1f %.1f scale %.2f instances %u blas %u lights %u "
                  "window %u %u %u %u camY %.2f %.2f %.2f\n",
                  double(p.light[0]), double(p.light[1]), double(p.light[2]), double(p.light[3]), double(p.shade[0]),
                  double(p.shade[1]), double(p.shade[2]), double(p.shade[3]), double(p.scale), instances, blas,
                  p.light_count, unsigned(p.window[0]), unsigned(p.window[1]), unsigned(p.window[2]),
                  unsigned(p.window[3]), double(p.cam_up[0]), double(p.cam_up[1]), double(p.cam_up[2]));
    return line;
}

}  // namespace qel::scene_render
