/*
 * Decides what fluid a surface draw shows and where its batch goes. FluidKinds::decide gathers
 * facts about the draw, asks the shared surface rule, and remembers the kind per texture id in the
 * caches. route_batch takes a kind and an rtpad2 word and picks the route by ordered tests, where
 * the first match wins; it keeps no state.
 */
#include "runtime/renderer/rules/fluid_routing.h"

#include "runtime/renderer/rules/fluid_keys.h"
#include "runtime/renderer/surfaces/fluids.h"

namespace qel::scene_render::rules {

// The kind itself is the surfaces' draw rule (one rule for every caller);
// this side adds what the renderer's draw state excludes, the level test
// for water and the map that remembers decided kinds.
FluidDecision FluidKinds::decide(const FluidOptions& o, const FluidDraw& d) {
    FluidDecision r;
    if (o.water_quality <= 0) return r;
    const std::uint32_t tid = d.texture;
    const bool named = tid != 0xFFFFFFFFu && d.named_water;
    surfaces::FluidCaches& store = caches();
    const surfaces::FluidKind cached = tid != 0xFFFFFFFFu ? store.cached(tid) : surfaces::FluidKind::none;
    const bool map_water = cached == surfaces::FluidKind::water;
    // The level test runs only for a water name or a texture cached as water; without a callback
    // the surface counts as level.
    const bool level = named || map_water ? (d.level_surface ? d.level_surface() : true) : true;
    constexpr std::uint32_t kNoFluid = surface_flag::screen | surface_flag::exact | surface_flag::particle |
                                       surface_flag::host_glow | surface_flag::water;
    // Leaving here, before the store below, keeps an excluded draw from changing the kind
    // remembered for its texture.
    if (!d.tex.valid || !d.writes_depth || (d.flags & kNoFluid)) return r;

    surfaces::FluidDrawFacts facts;
    facts.effect_class = d.fx_kind;
    facts.named_water = named;
    facts.goo = d.goo_kind;
    facts.surface_code = std::uint8_t(d.tex.authored ? d.tex.pack_kind() : 0);
    facts.content_key = d.tex.content_key;
    facts.realm = o.level;
    facts.cached = cached;
    facts.level = level;
    const surfaces::FluidDrawResult rule = surfaces::fluid_draw_rule(facts);
    store.store(tid, rule.store);
    r.kind = static_cast<std::uint8_t>(rule.kind);
    // Goo has no fluid kind but still needs its surface bits and flow, so only a draw with neither
    // leaves here.
    if (r.kind == fluid_kind::none && rule.goo == 0) return r;
    r.flow = true;
    r.rtpad2 = surfaces::fluid_surface_bits(rule.kind, rule.goo & 7, o.water_quality, o.water_pass, o.ocean);
    if (r.kind == fluid_kind::none) return r;  // goo: bits and flow, no kind
    r.lava_draw = r.kind == fluid_kind::lava;
    r.fluid_draw = !r.lava_draw;
    return r;
}

RouteDecision route_batch(const FluidOptions& o, const RouteInput& in) {
    RouteDecision r;
    r.writes_depth = in.writes_depth;
    // Clearing depth writes here matters further down: the water-pass test accepts only batches
    // that do not write depth.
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
    // Translucent ocean is tested first, so it joins the water-pass list rather than the ocean
    // list but keeps its ocean flag.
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
    // Set only after the water-pass returns, so a batch joining that list does not flush it, while
    // ocean-list and immediate batches do when it is pending.
    r.flush_first = in.water_pass_pending;
    if (ocean) {
        r.route = Route::ocean_list;
        r.ocean_flag = r.count_ocean = true;
        return r;
    }
    // With the water pass on, water that gets this far lacks rtpad2 bit 17, as ocean batches have
    // already returned.
    r.also_resolve = (in.kind == fluid_kind::ice || in.kind == fluid_kind::water) && o.water_pass &&
                     o.water_quality >= 2;
    return r;
}

}  // namespace qel::scene_render::rules
