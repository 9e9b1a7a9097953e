// The object pass's draw of one mesh batch: one short routine over the
// batch's steps, each a function that returns its part of the batch's plan
// (textures, constants, material, fluid kind, routing, tessellation, card,
// request), then the submission, its audit line and the indexed draw.
#include <algorithm>
#include <cstdio>

#include "runtime/renderer/frame/heap_slots.h"
#include "runtime/renderer/passes/batch_plan.h"
#include "runtime/renderer/passes/object_pass.h"
#include "runtime/platform/files/diagnostic_output.h"

namespace qel::scene_render {

namespace {

// Texture coordinate scale of a texture: the game's coordinates span 256
// units along its longer side.
void texture_scale(const Tex& t, float& u, float& v) {
    const float w = float(std::max(t.width, 1u)), h = float(std::max(t.height, 1u));
    const float m = std::max(w, h);
    u = m / (256.0f * w);
    v = m / (256.0f * h);
}

// Where a batch centre lands on the screen, for the audit lines: x and y as
// shares of the game screen, the projected radius and the view depth.
struct AuditPlace {
    float x = 0, y = 0, radius = 0, depth = 0;
};
AuditPlace audit_place(const scene::SceneObject& o, const Batch& batch, const ViewState* v, float game_width) {
    const float* mv = o.view.data();
    float p[3];
    for (int r = 0; r < 3; ++r)
        p[r] = mv[r] * batch.center[0] + mv[3 + r] * batch.center[1] + mv[6 + r] * batch.center[2] + mv[9 + r];
    const float d = std::max(1.0f, p[2]);
    const float sx = v ? v->x_scale : 0, sy = v ? v->y_scale : 0, cx = v ? v->x_centre : 0, cy = v ? v->y_centre : 0;
    return {(p[0] / d * sx + cx) / game_width, (p[1] / d * sy + cy) / 384.0f, sx * o.model_04 / d, p[2]};
}

// The view depth of a batch's centre.
float batch_view_depth(const scene::SceneObject& o, const Batch& batch) {
    return o.view[2] * batch.center[0] + o.view[5] * batch.center[1] + o.view[8] * batch.center[2] + o.view[11];
}

// What the fluid and routing rules know of a batch's first texture.
rules::TextureFacts texture_facts(const Tex& t) {
    rules::TextureFacts f;
    f.valid = true;
    f.content_key = t.content_key;
    f.authored = t.material_srv != 0;
    std::copy(std::begin(t.material), std::end(t.material), f.material);
    return f;
}

const char* class_name(std::uint32_t cls) {
    return surfaces::material_class_name(static_cast<surfaces::MaterialClass>(cls));
}

}  // namespace

// What a batch draws with: its textures after the object's override, its
// light map and the second texture of a two-texture item.
struct ObjectPass::BatchTextures {
    std::uint32_t id = 0;          // the texture drawn: the override or the batch's own
    const Tex* first = nullptr;
    const Tex* second = nullptr;   // set only when valid
    const Tex* lightmap = nullptr;
    bool own_cutout = false;       // the object's own cut-out in place of an override in its window
    bool first_valid = false;      // the first texture as chosen is valid
    bool lightmap_valid = false;
    const Tex* valid_first() const { return first_valid ? first : nullptr; }
};

// One batch's draw plan, filled by the steps in order. The copies the steps
// make (textures read by value, the de-lit copy, the class map, the soft
// shaft's texture) live here, where the plan's texture pointers may point:
// the plan is never copied.
struct ObjectPass::BatchDraw {
    BatchDraw(const ObjectRecord& r, const Batch& b, std::size_t i) : rec(r), batch(b), index(i) {}
    BatchDraw(const BatchDraw&) = delete;
    BatchDraw& operator=(const BatchDraw&) = delete;

    const ObjectRecord& rec;
    const Batch& batch;
    std::size_t index;
    struct Scratch {
        Tex first, own, second, delit, class_map, shaft;
    } scratch;
    BatchTextures tex;
    DrawConstants cb{};
    DrawStateA state;
    rules::TextureNames names;
    float view_depth = 0;
    SurfaceMaterial material;
    rules::FluidOptions fluid_options;
    bool named_water = false;
    rules::FluidDecision fluid;
    rules::RouteDecision routed;
    bool cull = true;
    bool refracting = false;  // water or glass reads a copy of the scene colour
    CardPlan card;
    RequestModes request;
};

bool ObjectPass::draw_batch(const ObjectPassInput& in, const ObjectRecord& rec, std::size_t batch_index,
                            AuditLog* audit) {
    BatchDraw d{rec, rec.gpu->batches[batch_index], batch_index};
    d.state = rec.state;
    d.tex = batch_textures(in, d);                                    // 1, 2, 4
    d.cb = batch_constants(in, d);                                    // 3, 4, 5, 6, 7, 8
    if (rec.marks.collect()) traced_.push_back({d.cb.rtclass, d.tex.first_valid && d.tex.first->has_cutout});
    d.names = services_.texture_names(d.tex.id);
    d.view_depth = batch_view_depth(*rec.object, d.batch);
    d.material = batch_material(in, d);                               // 10
    d.fluid_options = fluid_options(in);
    d.named_water = d.tex.first_valid && services_.named_water(d.tex.id);
    d.fluid = batch_fluid(in, d);                                     // 11
    batch_marks(in, d);                                               // 12, 13, 14
    if (!options_.fluid_log.empty() && d.tex.first_valid) log_fluid(in, d);  // 16
    // A living slime's card becomes its dome.
    services_.slime_card(in.ram, *rec.object, *rec.mesh, rec.traits.kind, d.state, d.tex.valid_first(), d.cb);

    d.routed = batch_route(in, d);                                    // 17
    d.state.depth_write = d.routed.writes_depth ? 1 : 0;
    d.cull = batch_culls(d);                                          // 18
    if (d.routed.route == rules::Route::water_pass) {
        defer_to_water_pass(in, d, audit);
        return true;
    }
    if (services_.water_pending(0)) services_.flush_water();
    d.refracting = options_.transparency && (d.material.cls == 8 || d.material.cls == 9);
    if (d.refracting && submitter_.draw_count() != last_refraction_) services_.copy_for_read();

    d.request.tess_mode = batch_tessellation(d);                      // 19
    if (d.request.tess_mode == 2) --counters.pn_budget;
    soft_shaft(d);                                                    // 20
    emitter_glow(d);                                                  // 21
    d.card = batch_card(in, d);                                       // 22
    d.request.glow_card = d.card.glow_card;
    d.request.gbuffer_blend = d.card.cutout_blend;

    // 23. Ocean water waits for its list; ice and water drawn now are also
    // drawn again by the water resolve.
    if (d.routed.route == rules::Route::ocean_list) {
        services_.queue_water(1, water_draw(d, true));
        ++counters.ocean_batches;
        return true;
    }
    if (d.routed.also_resolve) services_.queue_water(2, water_draw(d, false));

    // 24. The draw's own state; the audit line gives it as it was before.
    const DrawStateA audited = d.state;
    if (d.card.soft_card) d.state.depth_write = 0;
    d.state.alpha_ref = alpha_reference(d.state, d.material.glow, options_.exact565, d.tex.valid_first());
    d.request.opaque = batch_opaque_output(d);                       // 26
    return submit_batch(in, d, audited, audit);                       // 27, 28, 29
}

ObjectPass::BatchTextures ObjectPass::batch_textures(const ObjectPassInput& in, BatchDraw& d) {
    const scene::SceneObject& o = *d.rec.object;
    const Batch& batch = d.batch;
    BatchTextures t;

    // 1. Texture choice, with the object's texture override.
    const TextureChoice choice = texture_choice(batch.texture_id, o.extra_texture, o.node_2c);
    t.id = choice.id;
    t.first = t.id != texture_id::kNone ? services_.texture_ref(in.ram, t.id, d.scratch.first) : nullptr;
    if (choice.overridden) {
        const Tex* own = services_.texture_ref(in.ram, batch.texture_id, d.scratch.own);
        const bool override_cut = t.first != nullptr && t.first->valid && t.first->has_cutout;
        if (own != nullptr && own->valid && keeps_own_cutout(own->has_cutout, override_cut, d.rec.override_range)) {
            t.first = own;
            t.id = batch.texture_id;
            t.own_cutout = d.rec.override_range;
        }
    }
    t.first_valid = t.first != nullptr && t.first->valid;

    // 2. Light map.
    if (options_.lightmaps && batch.lightmap_index >= 0 &&
        std::size_t(batch.lightmap_index) < d.rec.mesh->lightmaps.size())
        t.lightmap = services_.lightmap(in.ram, d.rec.mesh->lightmaps[std::size_t(batch.lightmap_index)]);
    t.lightmap_valid = t.lightmap != nullptr && t.lightmap->valid;

    // 4. The second texture of a two-texture item (not with a light map).
    if (batch.texture2_id >= 0 && t.first_valid && !t.lightmap_valid) {
        const Tex* second = services_.texture_ref(in.ram, std::uint32_t(batch.texture2_id), d.scratch.second);
        if (second != nullptr && second->valid) t.second = second;
    }
    return t;
}

DrawConstants ObjectPass::batch_constants(const ObjectPassInput& in, const BatchDraw& d) const {
    const scene::SceneObject& o = *d.rec.object;
    const Batch& batch = d.batch;
    const BatchTextures& t = d.tex;

    // 3. Constants and texture scales.
    DrawConstants cb = d.rec.constants;
    if (t.first_valid) texture_scale(*t.first, cb.uvs[0], cb.uvs[1]);
    if (t.lightmap_valid) texture_scale(*t.lightmap, cb.uvs[2], cb.uvs[3]);

    // 4. The second texture's scales and kind.
    if (t.second != nullptr) {
        texture_scale(*t.second, cb.uvs[2], cb.uvs[3]);
        const std::uint32_t kind = two_texture_kind(batch.combine_mode);
        cb.flags |= draw_flag::alpha_mask1 | (kind << draw_flag::two_texture_kind_shift) |
                    (std::uint32_t(batch.combine_param >> 1) << draw_flag::item_parameter_shift);
        if (batch.env_flag) cb.flags |= draw_flag::env1;
    }
    if (t.own_cutout) cb.flags |= draw_flag::death_cutout;

    // 5. Shade mode.
    const std::uint32_t override_id = o.extra_texture;
    const bool draws_override =
        t.id == override_id && override_id != 0 && t.first_valid && !(cb.flags & draw_flag::alpha_mask1);
    const ShadePlan shade = shade_plan(d.rec.gpu->shade_mode, o.node_2c, d.rec.traits.kind, d.rec.traits.textured,
                                       draws_override, o.part_flags);
    cb.shademode = shade.shade_mode;
    if (shade.env1) cb.flags |= draw_flag::env1;

    // 6. Texture scroll through the frame's flow table.
    cb.uvx[0] = cb.uvx[1] = 1.0f;
    cb.uvx[2] = cb.uvx[3] = 0.0f;
    if (options_.uv_scroll && d.rec.traits.textured && t.first_valid && std::int16_t(t.first->flow_slot) >= 0 &&
        std::size_t(t.first->flow_slot) < in.flows.size()) {
        const std::array<float, 4> scroll = texture_scroll(in.flows[t.first->flow_slot], t.first->flow_mode);
        std::copy(scroll.begin(), scroll.end(), cb.uvx);
    }

    // 7. Depth bias.
    if (options_.depth_bias && o.node_0c != 0 && in.view != nullptr)
        cb.zbias = depth_bias(o.node_0c, in.view->near_value, o.view[11]);

    // 8. Lighting class.
    cb.rtclass = d.rec.marks.backdrop ? 0u : lighting_class(t.lightmap_valid, cb.shademode);
    if (t.lightmap_valid) cb.rtpad0 &= 0x00FFFFFFu;
    if (t.id != batch.texture_id) cb.rtpad0 &= 0x00FFFFFFu;
    return cb;
}

// 10. Material class: the base class refined by the material rules (which
// write into the constants and may swap in a de-lit copy of the texture).
SurfaceMaterial ObjectPass::batch_material(const ObjectPassInput& in, BatchDraw& d) {
    const scene::SceneObject& o = *d.rec.object;
    MaterialStep step;
    step.state = &d.state;
    step.constants = &d.cb;
    step.texture = d.tex.valid_first();
    step.mesh_kind = d.rec.traits.kind;
    step.light_map_valid = d.tex.lightmap_valid;
    step.brightness = int(o.node_0e);
    step.rt_active = in.rt_active;
    step.view_depth = d.view_depth;
    step.triangles = d.batch.index_count / 3;
    step.combine_mode = d.batch.combine_mode;
    const SurfaceMaterial base = base_surface_material(
        o, *d.rec.mesh, surface_draw_of(d.state, d.cb.shademode, step.texture), d.tex.lightmap_valid, options_);
    const SurfaceMaterial material = apply_material_rules(base, step, options_, d.names, services_.material_profile(),
                                                          counters.materials, d.scratch.delit);
    if (d.scratch.delit.valid) d.tex.first = &d.scratch.delit;
    return material;
}

rules::FluidOptions ObjectPass::fluid_options(const ObjectPassInput& in) const {
    rules::FluidOptions fo;
    fo.water_quality = options_.water_quality;
    fo.water_pass = options_.water_pass;
    fo.level = in.level;
    fo.ocean = options_.ocean;
    return fo;
}

// 11. The fluid kind of the draw, its bits in the constants and its flow.
rules::FluidDecision ObjectPass::batch_fluid(const ObjectPassInput& in, BatchDraw& d) {
    if (options_.water_quality <= 0 || !d.tex.first_valid) return {};
    const scene::SceneObject& o = *d.rec.object;
    const Tex& tex = *d.tex.first;
    const std::uint32_t tid = d.tex.id;
    rules::FluidDraw fd;
    fd.texture = tid;
    fd.writes_depth = d.state.depth_write != 0;
    fd.flags = d.cb.flags;
    fd.tex = texture_facts(tex);
    fd.named_water = d.named_water;
    fd.goo_kind = services_.goo_kind(tid);
    fd.fx_kind = d.names.fx_kind;
    fd.level_surface = [this, &o, tid] { return services_.level_surface(o, tid); };
    const rules::FluidDecision fluid = apply_fluid_rules(fluid_kinds_, d.fluid_options, fd, d.cb, counters);
    if (fluid.flow && in.view != nullptr)
        services_.fluid_flow(d.cb, tex, *d.rec.mesh, scene::mat_concat(in.view->camera, o.view), tid);
    return fluid;
}

void ObjectPass::batch_marks(const ObjectPassInput& in, BatchDraw& d) {
    const scene::SceneObject& o = *d.rec.object;
    // 12. The surfaces' marks: character shading with its class map, and
    // the weathering of the level's pieces.
    SurfaceMarkInput sm;
    sm.object = &o;
    sm.mesh = d.rec.mesh;
    sm.state = &d.state;
    sm.texture = d.tex.valid_first();
    sm.texture_id = d.tex.id;
    sm.own_texture = d.tex.id == d.batch.texture_id;
    sm.light_map_valid = d.tex.lightmap_valid;
    sm.cls = d.material.cls;
    sm.glow = d.material.glow;
    sm.fluid_kind = d.fluid.kind;
    sm.names = &d.names;
    sm.marks = &d.rec.marks;
    services_.surface_marks(sm, d.cb, d.scratch.class_map);

    // 13. An emissive surface that writes depth glows only when fully opaque.
    if (d.material.cls == 4 && d.state.depth_write && d.tex.first_valid &&
        !(d.tex.first->opaque && !d.material.beacon))
        d.cb.rtmaterial[3] = 0.0f;
    // 14. Under the lighting mood, pre-lit art that lights itself (fire,
    // water, liquid or vapour finishes, emission, the glowing and
    // see-through classes) or is sky-sized keeps its arcade level.
    if (in.mood_on && d.cb.rtclass == 3 &&
        keeps_mood_level(d.names, d.material.cls, d.cb.rtmaterial[3], in.mood_size, o.model_04))
        d.cb.rtpad2 |= 1u << 30;
}

// 16. The fluid log: what the fluid and material rules saw of the draw.
void ObjectPass::log_fluid(const ObjectPassInput& in, const BatchDraw& d) {
    std::FILE* f = open_diagnostic_output(options_.fluid_log, "fluid log", OutputMode::append);
    if (f == nullptr) return;
    const Tex& tex = *d.tex.first;
    const int slot = std::int16_t(tex.flow_slot);
    FlowEntry flow{1.0f, 1.0f, 0.0f, 0.0f};  // no entry
    if (slot >= 0 && std::size_t(slot) < in.flows.size()) flow = in.flows[std::size_t(slot)];
    std::fprintf(f, "%016llx %u %s %d %d %u/%u %d %s %.3f %.3f %.3f %d %.4f %.4f %.4f %.4f %u\n",
                 static_cast<unsigned long long>(tex.content_key),
                 tex.material_srv != 0 ? unsigned(tex.material[14]) : 0u, services_.texture_name(d.tex.id),
                 int(d.rec.traits.kind), int(d.state.depth_write), unsigned(d.state.blend_src),
                 unsigned(d.state.blend_dst), d.tex.lightmap_valid ? 1 : 0, class_name(d.material.cls),
                 tex.mean_color[0], tex.mean_color[1], tex.mean_color[2], slot, flow.u_scale, flow.u_offset,
                 flow.v_scale, flow.v_offset, d.batch.index_count / 3);
    std::fclose(f);
}

// 17. Water routing: drawn now, deferred to the water pass or the ocean
// list, or drawn now and again by the water resolve.
rules::RouteDecision ObjectPass::batch_route(const ObjectPassInput& in, const BatchDraw& d) {
    const scene::SceneObject& o = *d.rec.object;
    rules::RouteInput route;
    route.kind = d.fluid.kind;
    route.rtpad2 = d.cb.rtpad2;
    route.cls = d.material.cls;
    route.writes_depth = d.state.depth_write != 0;
    route.mesh_kind = d.rec.traits.kind;
    route.blend_src = d.state.blend_src;
    route.blend_dst = d.state.blend_dst;
    route.object_flags = o.flags;
    route.translucent_object = o.deferred != 0;
    route.rt_active = in.rt_active;
    route.texture_present = d.tex.first != nullptr;
    if (d.tex.first_valid) route.tex = texture_facts(*d.tex.first);
    route.named_water = d.named_water;
    route.light_map_valid = d.tex.lightmap_valid;
    route.water_pass_pending = services_.water_pending(0);
    route.ocean_pending = services_.water_pending(1);
    return rules::route_batch(d.fluid_options, route);
}

// 18. Back-face culling, decided with the routing.
bool ObjectPass::batch_culls(const BatchDraw& d) const {
    CullFacts cf;
    cf.mesh_kind = d.rec.traits.kind;
    cf.textured = d.rec.traits.textured;
    cf.opaque_texture = d.tex.first_valid && d.tex.first->opaque;
    cf.light_map = d.tex.lightmap != nullptr;
    cf.exact565 = options_.exact565;
    return culls_back_faces(cf, d.state);
}

// The record of a deferred batch: the draw as it stands, marked water.
WaterDraw ObjectPass::water_draw(const BatchDraw& d, bool ocean) const {
    WaterDraw w;
    w.state = d.state;
    w.constants = d.cb;
    w.constants.flags |= draw_flag::water;
    w.constants.relief[0] = float(options_.water_quality);
    if (d.tex.first_valid) w.texture = d.tex.first->shallow_copy();
    if (d.tex.lightmap != nullptr) w.lightmap = d.tex.lightmap->shallow_copy();
    w.has_texture = d.tex.first_valid;
    w.has_lightmap = d.tex.lightmap_valid;
    w.cull = d.cull;
    w.index_count = d.batch.index_count;
    w.first_index = d.batch.first_index;
    w.base_vertex = std::int32_t(d.rec.gpu->first_vertex);  // the water pass draws the static vertices
    w.ocean = ocean;
    const GpuMesh& g = *d.rec.gpu;
    w.has_bounds = g.bounds_min[0] <= g.bounds_max[0] && g.bounds_min[1] <= g.bounds_max[1] &&
                   g.bounds_min[2] <= g.bounds_max[2];
    std::copy(std::begin(g.bounds_min), std::end(g.bounds_min), w.bounds_min);
    std::copy(std::begin(g.bounds_max), std::end(g.bounds_max), w.bounds_max);
    return w;
}

void ObjectPass::defer_to_water_pass(const ObjectPassInput& in, const BatchDraw& d, AuditLog* audit) {
    services_.queue_water(0, water_draw(d, d.routed.ocean_flag));
    ++counters.water_deferred;
    if (d.routed.count_ocean) ++counters.ocean_batches;
    if (audit == nullptr || !audit->on()) return;
    const scene::SceneObject& o = *d.rec.object;
    const AuditPlace at = audit_place(o, d.batch, in.view, options_.game_width);
    audit->audit("B %08X %zu %d %s water_pass tex%d blend %u/%u z%d atest %u cls %s fl %08X x %.4f y %.4f "
                 "r %.1f zv %.1f bright %d\n",
                 o.node, d.index, int(d.rec.traits.kind), services_.texture_name(d.tex.id), d.tex.first_valid ? 1 : 0,
                 unsigned(d.state.blend_src), unsigned(d.state.blend_dst), int(d.state.depth_write),
                 unsigned(d.state.alpha_ref), class_name(d.material.cls), o.flags, at.x, at.y, at.radius, at.depth,
                 int(o.node_0e));
}

// 19. Tessellation, decided on the flags as they stand before the soft
// shafts and the glow cards add theirs.
std::uint8_t ObjectPass::batch_tessellation(const BatchDraw& d) const {
    TessellationInput ti;
    ti.displacement = d.material.displacement;
    ti.displacement_stages = options_.displacement_stages;
    ti.pn_stages = options_.pn_stages;
    ti.exact565 = options_.exact565;
    ti.geometry = options_.geometry;
    ti.pn_budget = counters.pn_budget;
    ti.ocean = d.routed.ocean_flag;
    ti.writes_depth = d.state.depth_write != 0;
    ti.keeps_shape = d.rec.marks.no_tessellation;
    ti.mesh_kind = d.rec.traits.kind;
    ti.flags = d.cb.flags;
    ti.triangles = d.batch.index_count / 3;
    ti.depth = d.view_depth;
    return tessellation_mode(ti);
}

// 20. Soft shafts: a see-through shaft of light fades where it meets the
// scene's depth, read from the soft depth copy in place of its material
// maps.
void ObjectPass::soft_shaft(BatchDraw& d) {
    const scene::SceneObject& o = *d.rec.object;
    const DrawStateA& state = d.state;
    if (!options_.soft_shafts || state.depth_write || d.material.cls != 5 || !d.tex.first_valid) return;
    const Tex& tex = *d.tex.first;
    if (options_.soft_debug)
        std::fprintf(stderr,
                     "SOFTDBG node 0x%08X lod 0x%08X type %d shade %u blend %u/%u alpha %.2f avg %.2f %.2f %.2f tris %zu "
                     "c0 %.2f %.2f %.2f %.2f flags %08X\n",
                     o.flags, o.part_flags, int(d.rec.traits.kind), d.rec.gpu->shade_mode, unsigned(state.blend_src),
                     unsigned(state.blend_dst), state.c0[3], tex.mean_color[0], tex.mean_color[1], tex.mean_color[2],
                     d.rec.gpu->batches.size(), state.c0[0], state.c0[1], state.c0[2], state.c0[3], d.cb.flags);
    if ((d.cb.flags & (draw_flag::screen | draw_flag::particle)) || d.rec.traits.kind != 12 || !(o.flags & (1u << 19)))
        return;
    services_.refresh_soft_depth();
    d.scratch.shaft = tex;
    d.scratch.shaft.material_srv = slot(Srv::soft_depth_copy);
    d.tex.first = &d.scratch.shaft;
    d.cb.flags |= draw_flag::soft;
    d.cb.matmap[0] = 0.0f;
    ++counters.soft_shafts;
}

// 21. The glow of a special-effects emitter: its gain and hot threshold.
void ObjectPass::emitter_glow(BatchDraw& d) {
    if (d.tex.first == nullptr || (d.cb.flags & draw_flag::soft) || d.state.depth_write) return;
    float gain = 0, threshold = 0;
    if (!services_.effect_gain(d.rec.object->node, d.index, gain, threshold)) return;
    d.cb.spfx[0] = gain;
    d.cb.spfx[1] = 0.0f;
    d.cb.spfx[2] = threshold;
    d.cb.spfx[3] = 0.0f;
}

// 22. Glow cards, soft cards and cut-out cards, with their bits in the
// constants.
CardPlan ObjectPass::batch_card(const ObjectPassInput& in, BatchDraw& d) const {
    CardFacts facts;
    facts.glow = d.material.glow;
    facts.beacon = d.material.beacon;
    facts.exact565 = options_.exact565;
    facts.rt_active = in.rt_active;
    facts.texture = d.tex.valid_first();
    const CardPlan card = card_plan(facts, d.state);
    if (card.glow_card) d.cb.flags |= draw_flag::glow_card;
    if (card.beacon) {
        d.cb.rtpad2 |= 1u << 29;
        d.cb.particle[0] = in.frame_time;
        d.cb.particle[1] = float(d.rec.object->node & 0xFFFFu) / 65536.0f;
    }
    if (card.cutout_blend) d.cb.rtpad2 |= 1u << 31;
    return card;
}

// 26. Opaque-output request.
bool ObjectPass::batch_opaque_output(const BatchDraw& d) const {
    OpaqueFacts opaque;
    opaque.early_depth = options_.early_depth;
    opaque.exact565 = options_.exact565;
    opaque.samples = options_.samples;
    opaque.texture = d.tex.valid_first();
    return requests_opaque_output(opaque, d.state, d.cb);
}

bool ObjectPass::submit_batch(const ObjectPassInput& in, const BatchDraw& d, const DrawStateA& audited,
                              AuditLog* audit) {
    // 27. Submit.
    const Tex* tex0 = d.tex.first;
    const Tex* second = (d.cb.flags & draw_flag::alpha_mask1) ? d.tex.second : d.tex.lightmap;
    if (d.scratch.class_map.valid && second == nullptr) second = &d.scratch.class_map;
    const bool ok = submitter_.submit(d.state, d.cb, tex0, second, d.cull, in.fog_on, d.request);
    if (ok && d.request.tess_mode != 0) ++counters.tessellated;

    // 28. Audit line.
    if (audit != nullptr && audit->on()) {
        const scene::SceneObject& o = *d.rec.object;
        const AuditPlace at = audit_place(o, d.batch, in.view, options_.game_width);
        audit->audit("B %08X %zu %d %s %s tex%d blend %u/%u z%d atest %u cls %s fl %08X x %.4f y %.4f r %.1f zv %.1f "
                     "bright %d key %016llx\n",
                     o.node, d.index, int(d.rec.traits.kind), services_.texture_name(d.tex.id),
                     ok ? "drawn" : "submit_fail", tex0 != nullptr ? int(tex0->valid) : 0, unsigned(audited.blend_src),
                     unsigned(audited.blend_dst), int(audited.depth_write), unsigned(audited.alpha_ref),
                     class_name(d.material.cls), o.flags, at.x, at.y, at.radius, at.depth, int(o.node_0e),
                     static_cast<unsigned long long>(tex0 != nullptr ? tex0->audit_hash : 0));
    }

    // 29. Draw.
    if (!ok) {
        ++counters.submit_failed;
        return false;
    }
    // The sink binds only what is not bound already; passes between the
    // draws (water, sprites) may have bound their own vertices.
    if (d.rec.ring_vertices) sink_.bind_upload_vertices();
    else sink_.bind_static_vertices();
    sink_.draw_indexed(d.batch.first_index, d.batch.index_count, d.rec.base_vertex);
    if (d.refracting) last_refraction_ = submitter_.draw_count();
    counters.triangles += d.batch.index_count / 3;
    ++counters.batches_drawn;
    return true;
}

}  // namespace qel::scene_render
