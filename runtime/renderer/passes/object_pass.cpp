/*
 * Draws a range of a frame's objects in the given order and gathers what the ray-traced lighting
 * needs from them. After begin sets the frame's budgets, draw walks the entries and draw_entry
 * takes each through one path: choose the object and mesh, maybe blend key shapes, work out the
 * state, set the marks, fill the constants, then go through the batches. An ObjectRecord carries
 * the results from step to step, and later steps read what earlier ones wrote, so their order
 * matters. Counters, the vertex ring and traced_ are shared across objects. The free functions
 * hold rules for tessellation, motion, alpha and materials that need no pass state.
 */
#include "runtime/renderer/passes/object_pass.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/renderer/rules/effect_inputs.h"

namespace qel::scene_render {

namespace {

using scene::Mat34;

// Turns the matrix, stored column by column, into three rows of four. Element 3 * c + r means the
// translation sits in m[9], m[10] and m[11]; out[2][3], for instance, is m[11], the value used
// elsewhere here as the object's view depth.
void rows_of(const Mat34& m, float out[3][4]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = m[std::size_t(3 * c + r)];
}

// The previous frame's partner of frame object `index`, or null.
const scene::SceneObject* partner_of(const ObjectPassInput& in, std::size_t index) {
    // A partner list shorter than the object list is accepted: objects past its end simply have no
    // partner.
    if (in.previous == nullptr || in.partners == nullptr || index >= in.partners->size()) return nullptr;
    const std::int32_t p = (*in.partners)[index];
    // A negative entry means no partner. The sign has to be tested before the cast, since a
    // negative number would turn into a huge index.
    return p >= 0 && std::size_t(p) < in.previous->objects.size() ? &in.previous->objects[std::size_t(p)] : nullptr;
}

}  // namespace

// Collects the raw node fields and mesh traits that object_state works from. The fields are copied
// as they are; only the textured trait is turned into 0 or 1.
ObjectStateInput object_state_input(const scene::SceneObject& o, const MeshTraits& traits) {
    ObjectStateInput in;
    in.flags = o.flags;
    in.lod_flags = o.part_flags;
    in.node_02 = o.node_02;
    in.brightness = o.node_0e;
    in.colour = o.node_08;
    in.override_selector = o.node_2c;
    in.mesh_textured = traits.textured ? 1 : 0;
    in.mesh_kind = traits.kind;
    return in;
}

// Both bits of 0x880 must be set, so flags 0x880 pass and 0x800 alone does not. The object must
// also not write depth and must have a negative node_0c. Past that, mesh kind 2 is enough by
// itself; other kinds need part_byte and model_low both zero.
bool hides_blob_shadow(const scene::SceneObject& o, int mesh_kind, bool writes_depth) {
    if (writes_depth || (o.flags & 0x880u) != 0x880u || o.node_0c >= 0) return false;
    return mesh_kind == 2 || (o.part_byte == 0 && o.model_low == 0);
}

// Asks the backdrop rule about one mesh under its model-view matrix. The bounds kept with the GPU
// mesh are handed over as a shortcut, but not in debug mode or when there is no GPU mesh; the rule
// then gets null and has just the mesh to go by.
bool backdrop_entry(const scene::Mesh& mesh, const scene::Mat34& model_view, const GpuMesh* gpu, bool debug,
                    std::uint32_t node) {
    rules::LocalBounds bounds;
    if (gpu != nullptr && !debug) {
        std::copy(std::begin(gpu->bounds_min), std::end(gpu->bounds_min), bounds.min);
        std::copy(std::begin(gpu->bounds_max), std::end(gpu->bounds_max), bounds.max);
    }
    float ratio = 0, spread = 1;
    const bool ring = rules::backdrop_ring(mesh, model_view, &ratio, &spread, gpu != nullptr && !debug ? &bounds : nullptr);
    // The ratio starts at 0, so a line is printed only when the rule itself raised it above 0.1.
    // The verdict is the same whether or not it is printed.
    if (debug && ratio > 0.1f)
        std::fprintf(stderr, "backdrop? %08X ratio %.3f mean %.3f -> %d\n", node, double(ratio), double(spread),
                     ring ? 1 : 0);
    return ring;
}

// Returns 1 for displacement, 2 for PN and 0 for no tessellation. Displacement comes first, and a
// draw that asks for it without having the stages gets 0, because the PN test also demands that
// displacement is off. Triangle limits are inclusive and depth limits exclusive: with all else
// fitting, 4000 triangles at depth 20 give 2, while 4001 triangles or a depth of exactly 75 give
// 0. The PN budget is only tested here, not lowered.
std::uint8_t tessellation_mode(const TessellationInput& in) {
    if (in.displacement && in.displacement_stages) return 1;
    // Any one of these flags is enough to rule PN out.
    constexpr std::uint32_t kNever = draw_flag::screen | draw_flag::exact | draw_flag::particle | draw_flag::host_glow |
                                     draw_flag::glow_card | draw_flag::water | draw_flag::soft;
    const bool pn = in.geometry >= 3 && !in.displacement && !in.exact565 && in.pn_stages && in.pn_budget >= 1 &&
                    !in.ocean && in.writes_depth && !in.keeps_shape && in.mesh_kind != 7 && in.mesh_kind != 9 &&
                    (in.flags & kNever) == 0 && in.triangles >= 4 && in.triangles <= 4000 && in.depth > 0.5f &&
                    in.depth < 75.0f;
    return pn ? 2 : 0;
}

// Finds where the object stood relative to the camera one frame ago, for the motion between
// frames. index must be valid in frame.objects; the previous frame, the partner list and the
// previous view may each be null.
scene::Mat34 previous_model_view(const scene::SceneFrame& frame, std::size_t index, const scene::SceneFrame* previous,
                                 const std::vector<std::int32_t>* partners, const ViewState* previous_view) {
    const scene::SceneObject& o = frame.objects[index];
    // With no previous frame the current matrix is returned, so the object shows no motion at all.
    if (previous == nullptr) return o.view;
    if (partners != nullptr && index < partners->size()) {
        const std::int32_t p = (*partners)[index];
        if (p >= 0 && std::size_t(p) < previous->objects.size()) return previous->objects[std::size_t(p)].view;
    }
    // An object without a partner is treated as having stood still in the world: its present world
    // matrix is joined with the old camera, leaving only the camera's movement. A previous_view,
    // when given, wins over the camera stored in the previous frame.
    const Mat34& pv = previous_view != nullptr ? previous_view->view : previous->camera.view;
    return scene::mat_concat(pv, o.world);
}

// Runs the alpha half of the combine word on constants to learn whether the result is known before
// drawing; returns it in 0..1, or -1 when it depends on something unknown. Example: combine
// 0x480024 picks the texture as the other input and c0 as local and factor. With an opaque texture
// and c0 alpha 0.5 that gives 1.0 * 0.5 = 0.5; with a texture that isn't opaque the NaN carries
// through and the answer is -1.
float known_alpha(std::uint32_t combine, float c0_alpha, float c1_alpha, bool texture_opaque) {
    // Unknown values are NaN and make the result unknown.
    const float unknown = std::nanf("");
    const float local = ((combine >> 5) & 3u) == 1 ? c0_alpha : unknown;
    const float texture = texture_opaque ? 1.0f : unknown;
    float other = unknown;
    switch ((combine >> 2) & 3u) {
    case 1: other = texture; break;
    case 2:
    case 3: other = c1_alpha; break;
    default: break;
    }
    // Bit 17 swaps the other input for a plain zero, which can make the result known even though
    // that input was not.
    float a = (combine & (1u << 17)) ? 0.0f : other;
    if (combine & (1u << 18)) a -= local;
    float factor = 0.0f;
    switch ((combine >> 19) & 7u) {
    case 1:
    case 3: factor = local; break;
    case 2: factor = other; break;
    case 4: factor = texture; break;
    default: factor = 0.0f; break;
    }
    // The factor is reversed when bit 22 is clear, not when it is set. A factor select of 0 with
    // the bit clear therefore gives 1 and lets the alpha through unchanged; with the bit set it
    // multiplies by 0. An unknown alpha stays NaN even when multiplied by 0.
    if (!(combine & (1u << 22))) factor = 1.0f - factor;
    a *= factor;
    switch ((combine >> 23) & 3u) {
    case 1: a += local; break;
    case 2: a += local; break;  // the local alpha is the only addend the alpha path has
    default: break;
    }
    if (combine & (1u << 25)) a = 1.0f - a;
    // This test must come before the clamp, which would pass a NaN on to the caller instead of the
    // -1 that marks an unknown alpha.
    if (std::isnan(a)) return -1.0f;
    return std::clamp(a, 0.0f, 1.0f);
}

// Sums up a draw for the surface rules. The average colour is taken only from a valid texture;
// otherwise the default of SurfaceDraw stands. The alpha is that of constant colour c0, not of the
// texture.
surfaces::SurfaceDraw surface_draw_of(const DrawStateA& state, std::uint32_t shade_mode, const Tex* texture) {
    surfaces::SurfaceDraw d;
    d.blend_src = state.blend_src;
    d.blend_dst = state.blend_dst;
    d.depth_write = state.depth_write;
    d.alpha = state.c0[3];
    d.shade_mode = std::int32_t(shade_mode);
    if (texture != nullptr && texture->valid)
        std::copy(std::begin(texture->mean_color), std::end(texture->mean_color), d.average_color);
    return d;
}

// Gives the starting material before textures and maps are considered. Only class, roughness,
// metallic and emission are set here; glow, beacon and displacement keep their defaults until
// apply_material_rules fills them.
SurfaceMaterial base_surface_material(const scene::SceneObject& object, const scene::Mesh& mesh,
                                      const surfaces::SurfaceDraw& draw, bool light_map_valid,
                                      const ObjectPassOptions& options) {
    const rules::SurfaceMaterial m = rules::base_material(object, mesh, draw, light_map_valid, options.materials != 0);
    SurfaceMaterial out;
    out.cls = m.cls;
    out.roughness = m.roughness;
    out.metallic = m.metallic;
    out.emission = m.emission;
    return out;
}

SurfaceMaterial apply_material_rules(const SurfaceMaterial& base, const MaterialStep& step,
                                     const ObjectPassOptions& options, const rules::TextureNames& names,
                                     const rules::MaterialProfile* profile, rules::MaterialCounters& counters,
                                     Tex& delit) {
    DrawConstants& cb = *step.constants;
    rules::SurfaceMaterial from;
    from.cls = base.cls;
    from.roughness = base.roughness;
    from.metallic = base.metallic;
    from.emission = base.emission;

    rules::MaterialOptions mo;
    mo.materials = options.materials;
    mo.pbr_textures = options.pbr_textures;
    mo.transparency = options.transparency ? 1u : 0u;
    mo.water_quality = options.water_quality;
    mo.material_maps = options.material_maps;
    mo.material_map_level = options.material_map_level;
    mo.relief = options.relief;
    mo.geometry = options.geometry;
    mo.delight = options.delight;
    mo.delit_chars = options.delit_chars;
    mo.exact565 = options.exact565;

    // flags and rtclass are read from the constants, so the caller must have filled them in before
    // this call.
    rules::SurfaceDrawFacts d;
    d.writes_depth = step.state->depth_write != 0;
    d.flags = cb.flags;
    d.combine_mode = step.combine_mode;
    d.blend_src = step.state->blend_src;
    d.blend_dst = step.state->blend_dst;
    d.rtclass = cb.rtclass;
    d.mesh_kind = step.mesh_kind;
    d.light_map_valid = step.light_map_valid;
    d.brightness = step.brightness;
    d.rt_active = step.rt_active;
    d.view_depth = step.view_depth;
    d.triangles = step.triangles;

    rules::TextureFacts t;
    // With no texture the facts keep their defaults, and the cascade still runs.
    if (const Tex* tex = step.texture; tex != nullptr) {
        t.valid = tex->valid != 0;
        t.opaque = tex->opaque != 0;
        t.has_cutout = tex->has_cutout != 0;
        t.clamp_s = tex->clamp_s != 0;
        t.clamp_t = tex->clamp_t != 0;
        t.content_key = tex->content_key;
        t.authored = tex->material_srv != 0;
        std::copy(std::begin(tex->material), std::end(tex->material), t.material);
        t.has_delit = tex->delit_srv != 0;
    }
    // The cascade takes a profile by reference, so a null pointer is replaced by this shared
    // default one.
    static const rules::MaterialProfile kNoProfile;
    const rules::MaterialResult r =
        rules::material_cascade(from, mo, d, t, names, profile != nullptr ? *profile : kNoProfile, counters);

    SurfaceMaterial out;
    out.cls = r.material.cls;
    out.roughness = r.material.roughness;
    out.metallic = r.material.metallic;
    out.emission = r.material.emission;
    // Glow and beacon add up: once the base material has one, the cascade cannot take it away.
    out.glow = base.glow || r.glow;
    out.beacon = base.beacon || r.beacon;
    out.displacement = r.displacement;
    // The bits are joined rather than assigned, because other steps, such as the fluid rules and
    // the acid pool, put their own bits in the same field.
    cb.rtpad2 |= r.rtpad2;
    if (r.beacon_uvs) {
        cb.uvs[0] = 1.0f / 128.0f;
        cb.uvs[1] = 1.0f / 256.0f;
    }
    // Map and tint constants are touched only when a pack was applied, and relief likewise below;
    // otherwise the values already in the constants stay.
    if (r.pack_applied) {
        std::copy(std::begin(r.matmap), std::end(r.matmap), cb.matmap);
        std::copy(std::begin(r.mattint), std::end(r.mattint), cb.mattint);
    }
    if (r.relief_applied) std::copy(std::begin(r.relief), std::end(r.relief), cb.relief);
    // The srv is swapped on a copy, so the source texture keeps its own srv for other draws. The
    // check on delit_srv keeps a zero view from replacing a usable one.
    if (r.use_delit && step.texture != nullptr && step.texture->delit_srv != 0) {
        delit = step.texture->shallow_copy();
        delit.srv = step.texture->delit_srv;
    }
    // The constants get the final values after the cascade, in the order class, roughness,
    // metallic, emission, with the class number stored as a float.
    cb.rtmaterial[0] = float(out.cls);
    cb.rtmaterial[1] = out.roughness;
    cb.rtmaterial[2] = out.metallic;
    cb.rtmaterial[3] = out.emission;
    return out;
}

// Lets the fluid rules judge one draw, joins their bits into rtpad2 and counts the result. The two
// counters are independent, so a draw flagged as both lava and fluid raises both.
rules::FluidDecision apply_fluid_rules(rules::FluidKinds& kinds, const rules::FluidOptions& options,
                                       const rules::FluidDraw& draw, DrawConstants& cb, ObjectPassCounters& counters) {
    const rules::FluidDecision d = kinds.decide(options, draw);
    cb.rtpad2 |= d.rtpad2;
    if (d.lava_draw) ++counters.lava_draws;
    if (d.fluid_draw) ++counters.fluid_draws;
    return d;
}

// True when any one of three grounds holds: the texture or emission marks the surface as self-lit,
// the class is 4, 5, 6, 8 or 9 (7 is not among them), or the radius exceeds the size limit. A
// limit of zero or less switches the last test off: radius 12 passes against size 10, but not
// against size 0.
bool keeps_mood_level(const rules::TextureNames& names, std::uint32_t cls, float emission, float size,
                      float radius) {
    const bool self_lit = names.fx_kind == 2 || names.water || names.finish == rules::finish::liquid ||
                          names.finish == rules::finish::vapour || emission > 0.0f;
    const bool glowing_class = cls == 4 || cls == 5 || cls == 6 || cls == 8 || cls == 9;
    return self_lit || glowing_class || (size > 0.0f && radius > size);
}

// Call this before the frame's first draw. It loads the two budgets and clears the remembered
// refraction value, so nothing from the last frame carries over there. The other counters,
// including the flags that steer the hub's layer 0, are not reset here.
void ObjectPass::begin(const ObjectPassInput& in) {
    counters.materials.displacement_budget = in.displacement_budget;
    counters.pn_budget = in.pn_budget;
    last_refraction_ = 0xFFFFFFFFu;
}

void ObjectPass::draw(const ObjectPassInput& in, const DrawOrder& order, OrderRange range, AuditLog* audit) {
    const scene::SceneFrame& frame = *in.frame;
    // Object state always gets a valid array of eight values, all zero when the caller supplies no
    // tuning.
    static const float kNoTuning[8] = {};
    const float* tuning = in.tuning != nullptr ? in.tuning : kNoTuning;
    EntryInfo info;
    info.boundary = order.boundary;
    info.main_length = order.main_length;
    info.frame_order_length = frame.draw_order.size();

    // The end of the range is cut to the list, so a caller may pass one beyond it: with 100
    // entries, a range of 90 to 120 draws 90 to 99.
    for (std::size_t n = range.begin; n < std::min(range.end, order.entries.size()); ++n) {
        const std::size_t i = order.entries[n];
        if (i >= frame.objects.size()) continue;  // no world objects beyond the view without ray tracing
        // index is the position in the draw order, not the index into frame.objects, which is i.
        info.index = n;
        info.object = &frame.objects[i];
        info.frame_object = true;
        // The hook runs and the object is counted before draw_entry decides anything, so entries
        // that end up not drawn are included in both.
        services_.before_entry(info);
        ++counters.objects;
        draw_entry(in, order, n, tuning, audit);
    }
}

// Takes one entry through the whole path and stops early when drawn_object or mark_record turns it
// down. The object drawn may be a substitute, so the steps after drawn_object use d.object and not
// the frame's entry, except where the frame index i is needed to find the partner.
void ObjectPass::draw_entry(const ObjectPassInput& in, const DrawOrder& order, std::size_t n, const float* tuning,
                            AuditLog* audit) {
    const std::size_t i = order.entries[n];
    DrawnObject d;
    if (!drawn_object(in, order, n, d, audit)) return;
    const scene::SceneObject& o = *d.object;
    const scene::Mesh* mesh = d.mesh;

    ObjectRecord rec;
    rec.entry = n;
    rec.object = &o;
    rec.mesh = mesh;
    rec.gpu = &services_.gpu_mesh(in.ram, mesh);
    rec.traits = services_.traits(in.ram, *mesh);
    // Vertices come from the mesh's own place in the shared buffer unless key_morph, just below,
    // moves the base to the blended copy in the ring.
    rec.base_vertex = std::int32_t(rec.gpu->first_vertex);
    // A limb's sub-mesh has its own vertex layout: no key morph.
    if (!d.substituted && o.limb == 0) key_morph(in, rec);
    // The state has to be known before mark_record, which reads its depth_write to tell solid
    // objects from translucent ones. view[11] is the view depth of the object's origin.
    rec.state = object_state(object_state_input(o, rec.traits), o.view[11], tuning);
    if (!mark_record(in, order, rec, audit)) return;
    // This follows mark_record because the constants step turns the backdrop mark into
    // no_tessellation.
    object_constants(in, i, d, rec);

    // In exact565 mode the destination is copied once per object, ahead of its batches, so it
    // holds what was drawn by the objects before it.
    if (options_.exact565) {
        sink_.copy_destination();
        ++counters.destination_copies;
    }
    if (options_.render_debug) {
        const DrawStateA& s = rec.state;
        std::fprintf(stderr,
                     "obj %08X type %d flags %08X lodflags %08X tris %zu batches %zu fbz %08X c0 %.2f %.2f %.2f "
                     "%.2f c1 %.2f %.2f %.2f %.2f blend %u/%u atest %u z %d/%d shade %u mvT %.1f %.1f %.1f\n",
                     o.node, int(rec.traits.kind), o.flags, o.part_flags, mesh->tris.size(), rec.gpu->batches.size(),
                     s.combine, s.c0[0], s.c0[1], s.c0[2], s.c0[3], s.c1[0], s.c1[1], s.c1[2], s.c1[3],
                     unsigned(s.blend_src), unsigned(s.blend_dst), unsigned(s.alpha_ref), int(s.depth_test),
                     int(s.depth_write), rec.gpu->shade_mode, o.view[9], o.view[10], o.view[11]);
    }
    services_.effect_inputs(o, rec.constants);
    // Stains stay on whole bodies: a limb part carries none.
    if (!d.substituted && o.limb == 0) services_.gore_stains(o, rec.state, rec.constants);
    if (d.substitute.kind == rules::SubstituteKind::ooze && options_.slime != 0) acid_pool(o, rec);
    // The flag is looked up in the game's memory, so without a RAM base it is simply false.
    rec.override_range = in.ram.base != nullptr && rules::override_range_flag(in.ram, o);
    draw_batches(in, rec, audit);
}

// Settles what is really drawn for an entry: the frame's object, one of its limbs, a substitute,
// or nothing. On true, d.object and d.mesh are set and the mesh has triangles; on false they must
// not be used. The cheap checks that hide an object come before the mesh lookup, which may have to
// decode.
bool ObjectPass::drawn_object(const ObjectPassInput& in, const DrawOrder& order, std::size_t n, DrawnObject& d,
                              AuditLog* audit) {
    const scene::SceneFrame& frame = *in.frame;
    const bool auditing = audit != nullptr && audit->on();
    const std::size_t i = order.entries[n];
    const scene::SceneObject& object = frame.objects[i];
    if (services_.hub_hidden(object)) return false;
    // The gore took this body over (it burst, or the limb tracker draws
    // it); the exact arcade picture keeps the game's own.
    if (!options_.exact565 && frame.gore.hides(object)) {
        ++counters.gore_hidden;
        if (auditing) audit->audit("O %08X gore_hidden\n", object.node);
        return false;
    }
    // The decode count and clock are taken before the mesh lookup and compared after the
    // substitution, so a decode set off anywhere in between is noticed.
    const std::uint64_t decodes_before = services_.decode_counter();
    const auto start = std::chrono::steady_clock::now();
    const scene::Mesh* mesh = services_.mesh_of(in.ram, object);
    if (mesh != nullptr && object.deferred && services_.sky_skips(object, *mesh)) return false;
    // A limb part of a character mesh: its sub-mesh, or nothing drawn
    // (and nothing audited) while the split gives none.
    if (mesh != nullptr && object.limb != 0) {
        mesh = services_.limb_mesh(*mesh, object.part, object.limb, object.limb_material);
        if (mesh == nullptr) return false;
    }
    if (mesh != nullptr && services_.pickup_replaces(object, *mesh)) return false;
    // Substitutes: the drawn object may be a prop, hub key, lifted prop
    // or ooze copy of the frame object, or nothing at all.
    if (mesh != nullptr) {
        rules::SubstituteEntry e;
        e.object = &object;
        e.previous = partner_of(in, i);
        e.mesh = mesh;
        e.mesh_kind = services_.traits(in.ram, *mesh).kind;
        // The last argument marks the end of the relevant part of the order: the boundary when ray
        // tracing is active, the main length otherwise.
        d.substitute = services_.substitute(in, e, n, in.rt_active ? order.boundary : order.main_length);
        if (d.substitute.kind == rules::SubstituteKind::hidden) return false;
    }
    // Only the prop and ooze kinds swap in another object and mesh. Any other kind that is not
    // hidden goes on with the frame's own object.
    d.substituted =
        d.substitute.kind == rules::SubstituteKind::prop || d.substitute.kind == rules::SubstituteKind::ooze;
    const scene::SceneObject& o = d.substituted ? *d.substitute.object : object;
    // Time is added only when something was decoded, and an entry counts once however many meshes
    // that took.
    if (services_.decode_counter() != decodes_before) {
        ++counters.mesh_decodes;
        counters.mesh_decode_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // Counted before the substitute's mesh takes over, so this tells of frame objects that had no
    // mesh of their own.
    if (mesh == nullptr) ++counters.without_mesh;
    if (d.substituted) mesh = d.substitute.mesh;
    if (mesh == nullptr || mesh->tris.empty()) {
        if (auditing) audit->audit("O %08X %s\n", o.node, mesh == nullptr ? "no_mesh" : "no_tris");
        return false;
    }
    d.object = &o;
    d.mesh = mesh;
    return true;
}

// The record's marks for the traced lighting and the hub scenery.
bool ObjectPass::mark_record(const ObjectPassInput& in, const DrawOrder& order, ObjectRecord& rec, AuditLog* audit) {
    // A false return drops the object completely: no constants, no batches, no traced instance.
    // The marks set here decide later whether the object is tessellated and whether it is
    // registered with the traced lighting.
    const bool auditing = audit != nullptr && audit->on();
    const scene::SceneObject& o = *rec.object;
    const scene::Mesh* mesh = rec.mesh;
    const std::size_t n = rec.entry;
    const bool writes_depth = rec.state.depth_write != 0;
    // The game's blob shadow gives way to the traced shadows.
    if (in.rt_active && in.rt_shadows && !options_.exact565 && hides_blob_shadow(o, rec.traits.kind, writes_depth)) {
        ++counters.blob_shadows_hidden;
        if (auditing)
            audit->audit("O %08X blob_shadow_hidden obj %08X type %d\n", o.node,
                         (std::uint32_t(o.model_set) << 16) | o.model_low, int(rec.traits.kind));
        return false;
    }
    // The level's backdrop ring: no traced instance, no tessellation.
    const bool ring_candidate = writes_depth && mesh->lightmaps.empty();
    // The mark is set only with ray tracing active. Without it the hub check below has to ask
    // backdrop_entry itself.
    if (in.rt_active && !options_.exact565 && ring_candidate)
        rec.marks.backdrop = backdrop_entry(*mesh, o.view, rec.gpu, options_.render_debug, o.node);
    // The hub scenery's layer 0 follows the backdrop ring, before the
    // first object after it in the main range (after the main range the
    // late call draws it).
    if (in.hub_on && !counters.hub_layer0_drawn && n < order.main_length &&
        (!in.rt_active || services_.rt_applied())) {
        // A small state over the whole frame: each ring piece sets backdrop_seen, and the first
        // other object after one triggers layer 0, once. With the order ring, ring, floor, the
        // layer is drawn on reaching the floor, ahead of the floor's own batches. Objects before
        // any ring piece trigger nothing.
        if (ring_candidate && (rec.marks.backdrop || backdrop_entry(*mesh, o.view, rec.gpu, false, o.node))) {
            counters.backdrop_seen = true;
        } else if (counters.backdrop_seen) {
            services_.hub_layer0();
            counters.hub_layer0_drawn = true;
        }
    }
    // Instances are marked only until the traced lighting has been applied; objects drawn after
    // that can no longer contribute to it.
    if (in.rt_active && !services_.rt_applied()) {
        if (writes_depth) rec.marks.opaque_instance = !rec.marks.backdrop;
        else
            rec.marks.translucent_instance =
                !rec.marks.backdrop && options_.translucent_shadows >= 1 && !mesh->tris.empty();
    }
    return true;
}

// Object constants: model-view of now and of the previous frame, tint.
void ObjectPass::object_constants(const ObjectPassInput& in, std::size_t i, const DrawnObject& d, ObjectRecord& rec) {
    const scene::SceneObject& o = *d.object;
    // Needs the backdrop mark from mark_record, and keeps the shape of substitutes that ask for
    // it.
    rec.marks.no_tessellation = d.substitute.keeps_shape || rec.marks.backdrop;
    rows_of(o.view, rec.constants.mv);
    // A substitute brings its own previous matrix, since the partner list is indexed by frame
    // objects and would give the motion of the object it replaced.
    rows_of(d.substituted ? d.substitute.previous_model_view
                          : previous_model_view(*in.frame, i, in.previous, in.partners, in.previous_view),
            rec.constants.pmv);
    rec.constants.tint[0] = rec.constants.tint[1] = rec.constants.tint[2] = 1.0f;
    rec.constants.tint[3] = float(o.node_0e);
}

// The object's batches, but those the effects replace and the suppressed
// barrel puffs; then its registration with the ray-traced lighting.
void ObjectPass::draw_batches(const ObjectPassInput& in, const ObjectRecord& rec, AuditLog* audit) {
    const bool auditing = audit != nullptr && audit->on();
    const scene::SceneObject& o = *rec.object;
    // The list is a member reused by all objects, so it must be emptied here, or entries of the
    // previous object would be registered under this one.
    traced_.clear();
    for (std::size_t b = 0; b < rec.gpu->batches.size(); ++b) {
        const Batch& batch = rec.gpu->batches[b];
        if (services_.fx_replaces(o.node, b)) {
            if (auditing)
                audit->audit("B %08X %zu %d %s fx_replaced\n", o.node, b, int(rec.traits.kind),
                             services_.texture_name(batch.texture_id));
            continue;
        }
        if (services_.barrel_puff(in.ram, o, batch.texture_id)) {
            if (auditing)
                audit->audit("B %08X %zu %d %s wood_barrel_puff_suppressed\n", o.node, b, int(rec.traits.kind),
                             services_.texture_name(batch.texture_id));
            continue;
        }
        // A false result ends the remaining batches of this object, but the registration after the
        // loop still takes place.
        if (!draw_batch(in, rec, b, audit)) break;
    }
    if (rec.marks.collect()) services_.traced_object(o, *rec.mesh, *rec.gpu, rec.state, traced_);
}

// The acid pool under an ooze puddle: the box of its GPU mesh placed by
// its (flattened) world transform gives the pool's centre, top and radius.
void ObjectPass::acid_pool(const scene::SceneObject& o, ObjectRecord& rec) {
    // When the rule finds no pool, the function leaves before touching the constants. Otherwise
    // centre, top and radius fill the first slime row, the phase opens the second, and the flag is
    // joined to rtpad2.
    rules::LocalBounds local;
    std::copy(rec.gpu->bounds_min, rec.gpu->bounds_min + 3, local.min);
    std::copy(rec.gpu->bounds_max, rec.gpu->bounds_max + 3, local.max);
    rules::AcidPool pool;
    if (!rules::acid_pool(o, local, options_.slime_log, pool)) return;
    std::copy(pool.pool, pool.pool + 4, rec.constants.slime[0]);
    rec.constants.slime[1][0] = pool.phase;
    rec.constants.rtpad2 |= rules::kAcidPoolFlag;
}

// The weight belongs to the old shape: 1 gives from, 0 gives to. With from at 10, to at 20 and
// weight 0.25 the result is 2.5 + 15 = 17.5. Both spans are paired by index, so from must be at
// least as long as to, and out needs room for to.size() vertices. Position, normal and shade are
// blended, normals without being rescaled to unit length; all other fields come from to.
void blend_key_shape(std::span<const StaticVertex> to, std::span<const StaticVertex> from, float weight,
                     SceneVertex* out) {
    // Only the upper end is limited here; key_morph lets through no weight of zero or below.
    const float w = std::min(weight, 1.0f);
    const auto mix = [w](float a, float b) { return w * a + (1.0f - w) * b; };
    for (std::size_t i = 0; i < to.size(); ++i) {
        StaticVertex v = to[i];
        const StaticVertex& f = from[i];
        for (int k = 0; k < 3; ++k) {
            v.position[k] = mix(f.position[k], v.position[k]);
            v.normal[k] = mix(f.normal[k], v.normal[k]);
        }
        v.shade = mix(f.shade, v.shade);
        // Copies a StaticVertex into a slot of SceneVertex size, so the two layouts must agree
        // from the start and StaticVertex must not be the larger.
        std::memcpy(out + i, &v, sizeof v);
    }
}

// A character between two key shapes: while its part blend runs, the
// vertices of its mesh are drawn blended from the shape it left, written
// into the frame's vertex ring.
void ObjectPass::key_morph(const ObjectPassInput& in, ObjectRecord& rec) {
    const scene::SceneObject& o = *rec.object;
    const GpuMesh& gpu = *rec.gpu;
    // Written as a negated comparison so that a NaN weight is turned away too. In all these cases
    // the record stays as it was and the mesh is drawn unblended from its static vertices.
    if (o.blend_part == 0 || !(o.blend_weight > 0.0f) || options_.exact565 || !options_.keymorph ||
        gpu.cpu_vertices.empty() || ring_ == nullptr)
        return;
    const scene::Mesh* target = services_.morph_target(in.ram, o);
    if (target == nullptr) return;
    // rec.gpu is still in use after this second lookup, so gpu_mesh must not move meshes it has
    // already handed out.
    const GpuMesh& from = services_.gpu_mesh(in.ram, target);
    // Blending pairs vertices by number and the batches of the current mesh are then used on the
    // result, so both shapes must share layout and counts.
    if (from.layout_key != gpu.layout_key || from.vertex_count != gpu.vertex_count ||
        from.cpu_vertices.size() != gpu.cpu_vertices.size()) {
        ++counters.morph_mismatches;
        return;
    }
    const auto count = std::uint32_t(gpu.cpu_vertices.size());
    // With no room in the ring the blend is dropped for this frame and the object appears in its
    // current key shape.
    SceneVertex* out = ring_->reserve(count);
    if (out == nullptr) {
        ++counters.morphs_dropped;
        return;
    }
    blend_key_shape(gpu.cpu_vertices, from.cpu_vertices, o.blend_weight, out);
    // The base is read before commit closes the reservation, so that it names the start of the
    // vertices just written.
    rec.base_vertex = std::int32_t(ring_->next_vertex());
    rec.ring_vertices = true;
    ring_->commit(count);
    ++counters.morphs;
}

}  // namespace qel::scene_render
