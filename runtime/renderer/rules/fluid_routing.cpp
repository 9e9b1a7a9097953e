#include "runtime/renderer/rules/fluid_routing.h"

#include "runtime/renderer/rules/fluid_keys.h"
#include "runtime/renderer/surfaces/fluids.h"

namespace qel::scene_render::rules {

using surfaces::kEffectClassLava;
using surfaces::kIceRealm;
using surfaces::kSurfaceCodeLava;
using surfaces::kSurfaceCodeWater;

FluidDecision FluidKinds::decide(const FluidOptions& o, const FluidDraw& d) {
    FluidDecision r;
    if (o.water_quality <= 0) return r;
    const std::uint32_t tid = d.texture;
    const bool named = tid != 0xFFFFFFFFu && d.named_water;
    auto entry = map_.find(tid);
    const bool map_water = tid != 0xFFFFFFFFu && entry != map_.end() && entry->second == fluid_kind::water;
    const bool level = named || map_water ? (d.level_surface ? d.level_surface() : true) : true;
    constexpr std::uint32_t kNoFluid = surface_flag::screen | surface_flag::exact | surface_flag::particle |
                                       surface_flag::host_glow | surface_flag::water;
    if (!d.tex.valid || !d.writes_depth || (d.flags & kNoFluid)) return r;
    if (!named && d.goo_kind != 0 && d.fx_kind != kEffectClassLava) {
        r.rtpad2 = std::uint32_t(d.goo_kind & 7) << 18 | std::uint32_t(o.water_quality & 3) << 14;
        r.flow = true;
        return r;
    }
    const std::uint32_t pack_kind = d.tex.authored ? d.tex.pack_kind() : 0;
    std::uint8_t k;
    if (d.fx_kind == kEffectClassLava || pack_kind == kSurfaceCodeLava || fluid_hash::is_lava(d.tex.content_key)) {
        k = fluid_kind::lava;
        map_[tid] = k;
    } else if (named || pack_kind == kSurfaceCodeWater || fluid_hash::is_water(d.tex.content_key)) {
        k = o.level == kIceRealm ? fluid_kind::ice : fluid_kind::water;
        map_[tid] = k;
    } else if (entry != map_.end()) {
        k = entry->second;
    } else {
        k = fluid_kind::none;
        map_[tid] = k;
    }
    if (k == fluid_kind::water && !level) k = fluid_kind::none;
    if (k == fluid_kind::none) return r;
    r.kind = k;
    r.flow = k <= 3;
    r.rtpad2 = std::uint32_t(k) << 12 | (std::uint32_t(o.water_quality) << 14 & 0xFFFF);
    if (k != fluid_kind::lava && o.water_quality >= 2 && o.water_pass) r.rtpad2 |= 1u << 16;
    if (k == fluid_kind::water && o.water_pass && o.ocean != 0) r.rtpad2 |= 1u << 17;
    r.lava_draw = k == fluid_kind::lava;
    r.fluid_draw = !r.lava_draw;
    return r;
}

RouteDecision route_batch(const FluidOptions& o, const RouteInput& in) {
    RouteDecision r;
    r.writes_depth = in.writes_depth;
    if (in.mesh_kind == 12 && in.writes_depth && in.blend_src == blend_code::src_alpha &&
        in.blend_dst == blend_code::one_minus_src_alpha && (in.object_flags & (1u << 19)) && in.rt_active &&
        (in.water_pass_pending || in.ocean_pending))
        r.writes_depth = false;
    const bool water_like =
        (in.texture_present && ((in.tex.authored && in.tex.pack_class() == material_class::water) ||
                                (in.tex.valid && (fluid_hash::is_water(in.tex.content_key) || in.named_water)))) ||
        (in.mesh_kind == 7 && in.light_map_valid && in.texture_present && !in.tex.authored);
    const bool water_pass_test = o.water_pass && !r.writes_depth && in.cls == material_class::water && water_like;
    const bool ocean = o.water_pass && in.kind == fluid_kind::water && (in.rtpad2 & (1u << 17));
    if (ocean && in.translucent_object) {
        r.route = Route::water_pass;
        r.ocean_flag = r.count_ocean = r.count_deferred = true;
        return r;
    }
    if (water_pass_test) {
        r.route = Route::water_pass;
        r.count_deferred = true;
        return r;
    }
    r.flush_first = in.water_pass_pending;
    if (ocean) {
        r.route = Route::ocean_list;
        r.ocean_flag = r.count_ocean = true;
        return r;
    }
    r.also_resolve = (in.kind == fluid_kind::ice || in.kind == fluid_kind::water) && o.water_pass &&
                     o.water_quality >= 2;
    return r;
}

}  // namespace qel::scene_render::rules
