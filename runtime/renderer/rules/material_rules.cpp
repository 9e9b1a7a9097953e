/*
 * Decides the final material of a surface from its draw state, texture facts and name-derived
 * finish. base_material gives the starting class, and material_cascade then applies its rules in a
 * fixed order on one working material, so a later rule sees and may override what earlier ones
 * chose. The result also carries relief, de-lit and emission values for the draw. The counters are
 * shared between calls, and the displacement budget in them is used up as surfaces are processed.
 */
#include "runtime/renderer/rules/material_rules.h"

#include <algorithm>

#include "runtime/renderer/rules/fluid_keys.h"

namespace qel::scene_render::rules {

namespace {

namespace mc = material_class;

bool one_of(std::uint32_t v, std::initializer_list<std::uint32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// "Set class K": a fresh material of class K through the profile table.
void set_class(SurfaceMaterial& m, std::uint32_t cls, bool pbr, const MaterialProfile& profile, bool keep_emission) {
    SurfaceMaterial fresh;
    fresh.cls = cls;
    // Emission goes in before the profile so the profile can see it, and is put back afterwards in
    // case the profile changed it.
    if (keep_emission) fresh.emission = m.emission;
    m = profile ? profile(fresh, pbr) : fresh;
    if (keep_emission) m.emission = fresh.emission;
}

SurfaceMaterial from_surfaces(const surfaces::SurfaceMaterial& s) {
    SurfaceMaterial m;
    m.cls = material_class::of(s.material_class);
    m.roughness = s.roughness;
    m.metallic = s.metallic;
    m.emission = s.emission;
    m.profile_value = s.opacity;
    m.profile_mode = std::uint32_t(s.lighting_kind);
    m.profile_byte = s.conservative;
    return m;
}

}  // namespace

SurfaceMaterial base_material(const scene::SceneObject& object, const scene::Mesh& mesh,
                              const surfaces::SurfaceDraw& draw, bool light_map_valid, bool material_model) {
    return from_surfaces(surfaces::classify_surface(object, mesh, draw, light_map_valid, material_model));
}

const MaterialProfile& surface_profile() {
    // Field by field the inverse of from_surfaces; a field added to one has to be added to the
    // other or the profile loses it.
    static const MaterialProfile profile = [](const SurfaceMaterial& m, bool pbr) {
        surfaces::SurfaceMaterial s;
        s.material_class = static_cast<surfaces::MaterialClass>(m.cls);
        s.roughness = m.roughness;
        s.metallic = m.metallic;
        s.emission = m.emission;
        s.opacity = m.profile_value;
        s.lighting_kind = std::int32_t(m.profile_mode);
        s.conservative = m.profile_byte;
        return from_surfaces(surfaces::material_profile_for(s, pbr));
    };
    return profile;
}

MaterialResult material_cascade(const SurfaceMaterial& base, const MaterialOptions& o, const SurfaceDrawFacts& d,
                                const TextureFacts& tex, const TextureNames& names, const MaterialProfile& profile,
                                MaterialCounters& counters) {
    MaterialResult r;
    SurfaceMaterial& m = r.material;
    m = base;
    const bool p = o.materials != 0, t = o.transparency != 0, z = d.writes_depth;
    const std::uint8_t f = names.finish;
    // Replaces the whole material, so values such as emission have to be written after this call.
    auto set = [&](std::uint32_t cls) { set_class(m, cls, p, profile, false); };

    // Alpha-mask smoke.
    if ((d.flags & surface_flag::alpha_mask1) && (d.combine_mode == 9 || d.combine_mode == 10) &&
        m.cls != mc::emissive_effect)
        set(mc::smoke);
    // Vapour over water.
    if (!z && (p || t) && (m.cls == mc::water || m.cls == mc::glass) && f == finish::vapour) set(mc::transparent_surface);
    // Water and glass confirmation.
    if (t && !z && (m.cls == mc::water || m.cls == mc::glass)) {
        // Water or glass that does not write depth needs evidence to keep its class. Water stays
        // with a liquid finish, an agreeing pack, or mesh kind 7 with a valid light map and no
        // authored pack; glass needs a glass name or an agreeing pack. Anything else becomes a
        // plain transparent surface.
        const bool pack_agrees = tex.authored && tex.pack_class() == m.cls;
        const bool stays = m.cls == mc::glass
                               ? names.glass || pack_agrees
                               : f == finish::liquid || pack_agrees ||
                                     (d.mesh_kind == 7 && d.light_map_valid && !tex.authored);
        if (!stays) set(mc::transparent_surface);
    }
    // Metal.
    if (p && o.pbr_textures != 2 && z && !one_of(m.cls, {mc::emissive_effect, mc::smoke}) && f == finish::metal) {
        // The fields are set directly, not through the profile, so emission and the profile values
        // survive.
        m.cls = mc::reflective_metal;
        m.roughness = 0.38f;
        m.metallic = 0.72f;
    }
    // Derived finishes.
    if (o.pbr_textures == 2 && z) {
        // The finish is recorded even when the class below is left alone.
        r.rtpad2 |= std::uint32_t(f) << 1;
        if (!one_of(m.cls, {mc::emissive_effect, mc::smoke}) && !one_of(f, {finish::none, finish::liquid, finish::vapour})) {
            const bool metal = f == finish::metal;
            m.cls = metal ? mc::reflective_metal : d.rtclass == 1 ? mc::lightmapped_world : mc::lit_surface;
            m.metallic = metal ? 0.72f : 0.0f;
            m.roughness = metal ? 0.38f : f == finish::flesh ? 0.58f : f == finish::wood ? 0.76f : 0.93f;
        }
    }
    // Beacons and luminous art.
    if (!o.exact565) {
        // Brightness 0 gives 0.5, 51 gives 0.7 and 255 gives 1.5; the result is capped at 2.0.
        const float emission = std::clamp(0.5f + float(d.brightness) / 255.0f, 0.5f, 2.0f);
        if (names.beacon) {
            set(mc::emissive_effect);
            m.emission = emission;
            r.glow = r.beacon = r.beacon_uvs = true;
        } else if (tex.valid && !tex.opaque && !one_of(m.cls, {mc::emissive_effect, mc::smoke}) && names.luminous &&
                   f != finish::vapour && names.fx_kind == 0) {
            set(mc::emissive_effect);
            m.emission = emission;
            r.glow = true;
        }
    }
    // Named water.
    if (o.water_quality > 0 && !z && tex.valid && (fluid_hash::is_water(tex.content_key) || names.water) &&
        !one_of(m.cls, {mc::water, mc::emissive_effect, mc::smoke}))
        set(mc::water);
    // Authored material packs.
    if (o.material_maps && p && tex.valid && tex.authored) {
        const std::uint32_t pack = tex.pack_class();
        const bool fluid_pack = pack == mc::water || pack == mc::glass;
        // A water or glass pack on a surface that writes depth is ignored unless the finish is
        // liquid or the name says glass.
        const bool skip_fluid = fluid_pack && z && f != finish::liquid && !names.glass;
        const std::uint32_t mask = tex.kind_mask();
        // A zero mask admits every mesh kind; otherwise bit n admits kind n, so 0x80 admits only
        // kind 7. The range check comes before the shift because shifting by 32 or more is
        // undefined.
        const bool kind_ok = mask == 0 || (d.mesh_kind >= 0 && d.mesh_kind < 32 && (mask >> d.mesh_kind) & 1);
        if (!skip_fluid && kind_ok) {
            // The pack's class is taken when a fluid pack meets a surface without depth writes, or
            // a solid pack one with them. Otherwise the class stays and the pack's other values
            // still apply.
            if (pack >= 1 && pack <= 9 && !one_of(m.cls, {mc::emissive_effect, mc::smoke}) && fluid_pack != z)
                set_class(m, pack, true, profile, true);
            // A negative value leaves the current metallic or roughness in place.
            if (tex.material[11] >= 0) m.metallic = tex.material[11];
            if (tex.material[12] >= 0) m.roughness = tex.material[12];
            r.matmap[0] = float(tex.map_mask());
            r.matmap[1] = tex.material[3] * (o.material_map_level >= 2 ? 1.2f : 1.0f);
            r.matmap[2] = tex.material[5];
            r.matmap[3] = tex.material[4];
            r.mattint[0] = tex.material[7];
            r.mattint[1] = tex.material[8];
            r.mattint[2] = tex.material[9];
            r.mattint[3] = tex.material[6];
            r.pack_emission = tex.material[10];
            r.pack_applied = true;
            ++counters.material_packs;
            if (tex.pack_kind() < 24) ++counters.pack_kinds[tex.pack_kind()];
        }
    }
    // De-lit textures.
    const bool additive = d.blend_src == blend_code::src_alpha && d.blend_dst == blend_code::one;
    // De-lit art is used for solid, non-additive surfaces while ray tracing is active. Transparent
    // surfaces qualify only when the texture is opaque or has a cutout, and ray-tracing class 2
    // needs its own option.
    if (tex.has_delit && o.delight != 0 && tex.valid && d.rt_active && z && !additive && m.cls <= 9 &&
        !one_of(m.cls, {mc::emissive_effect, mc::smoke, mc::water, mc::glass}) &&
        (m.cls != mc::transparent_surface || tex.opaque || tex.has_cutout) && !names.luminous &&
        f != finish::liquid && f != finish::vapour && !(tex.pack_kind() >= 16 && tex.pack_kind() <= 21) &&
        (d.rtclass != 2 || o.delit_chars)) {
        r.use_delit = true;
        ++counters.delit;
    }
    // Surface relief.
    const int l = o.relief;
    if (l > 0 && z && tex.valid && !tex.has_cutout && !tex.clamp_s && !tex.clamp_t &&
        !one_of(m.cls, {mc::emissive_effect, mc::smoke, mc::water, mc::glass})) {
        const bool high = l >= 2;
        float depth = 0;
        bool authored = false;
        const float height_scale = tex.material[4];
        // matmap[0] is non-zero only if the pack was applied above, so a rejected pack cannot
        // supply height. A height scale of 0.05 gives depth 0.031 at the high level and 0.0225 at
        // the low one.
        if (r.matmap[0] > 0.5f && (tex.map_mask() & 4) && height_scale >= 0.008f &&
            one_of(tex.pack_kind(), {1, 2, 3, 4, 5, 7, 18, 23})) {
            depth = height_scale * (high ? 0.62f : 0.45f);
            authored = depth > 0;
        }
        if (!authored) depth = d.rtclass == 1 && f == finish::stone ? (high ? 0.022f : 0.016f) : 0.0f;
        if (depth > 0) {
            // The low level starts at 0x44 and the high level at 0xAC, and authored height adds 1.
            // Displacement adds 0x1500 or 0x3D00, so an authored high surface can reach 0x15AD;
            // such small integers stay exact as a float.
            std::uint32_t flags = (high ? 0xA0u : 0x40u) + (authored ? 1u : 0u) + (high ? 8u : 0u) + 4u;
            const float far = o.geometry >= 3 ? 115.0f : 80.0f;
            // Each displaced surface takes one from the shared budget, so earlier calls have
            // priority. When it runs out, surfaces keep ordinary relief at the unreduced depth.
            if (authored && high && counters.displacement_budget > 0 && d.view_depth > 1 && d.view_depth < far &&
                d.triangles >= 2 && d.triangles <= 4000) {
                flags += o.geometry >= 3 ? 0x3D00u : 0x1500u;
                depth *= o.geometry >= 3 ? 0.58f : 0.55f;
                --counters.displacement_budget;
                r.displacement = true;
            }
            r.relief[0] = high ? 1.0f : 0.85f;
            r.relief[1] = depth;
            r.relief[2] = high ? 28.0f : 12.0f;
            r.relief[3] = float(flags);
            r.relief_applied = true;
            ++counters.relief;
        }
    }
    // Computed last because it depends on the final class. A luminous name gives 1.6 to a surface
    // that is not emissive, and a stronger pack emission wins.
    r.rt_emission = m.cls == mc::emissive_effect ? m.emission : names.luminous ? 1.6f : 0.0f;
    r.rt_emission = std::max(r.rt_emission, r.pack_emission);
    return r;
}

}  // namespace qel::scene_render::rules
