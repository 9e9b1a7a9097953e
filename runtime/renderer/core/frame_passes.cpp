// The frame's passes over the renderer: the draw sink on its command list,
// the draw submission, and what the object, polygon, particle and 2D passes
// ask of the renderer (meshes, textures, light maps) and of the subsystems
// that plug into the frame.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/renderer/core/list_sink.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/rules/hud/hud_art_rules.h"
#include "runtime/renderer/effects/remade_game_effects/sources/particle_profile.h"
#include "runtime/renderer/surfaces/fluids.h"
#include "runtime/renderer/frame/frame_switches.h"

namespace qel::scene_render {

namespace {

// Adapter through which the object pass reaches the renderer. It keeps no scene data of its own,
// only a reference to the renderer and one name buffer, so its answers follow the renderer's
// current request and caches, and the renderer must outlive it.
class ObjectServices final : public ObjectPassServices {
public:
    explicit ObjectServices(SceneRenderer::Impl& r) : r_(r) {}

    // A mesh adopted for the part wins, and it needs no guest memory. Only without one is the mesh
    // taken from the geometry cache, which reads the RAM; with no RAM base the result is null, so
    // callers must test it.
    const scene::Mesh* mesh_of(const scene::GuestRam& ram, const scene::SceneObject& o) override {
        if (const scene::Mesh* adopted = r_.resources->meshes().adopted(o.part)) return adopted;
        if (ram.base == nullptr) return nullptr;
        return r_.geometry.get(ram, o);
    }
    // The count is the geometry cache's misses. An adopted mesh returns from mesh_of before that
    // cache is asked, so it leaves the counter alone.
    std::uint64_t decode_counter() const override { return r_.geometry.misses; }
    const GpuMesh& gpu_mesh(const scene::GuestRam& ram, const scene::Mesh* mesh) override {
        return r_.resources->meshes().gpu_mesh(ram, mesh);
    }
    const Tex* texture_ref(const scene::GuestRam& ram, std::uint32_t id, Tex& scratch) override {
        return r_.resources->textures().texture_ref(ram, id, scratch, true);
    }
    // A light map adopted from the scene source, or loaded and uploaded on
    // first use; one that cannot be loaded stays missing (not retried).
    const Tex* lightmap(const scene::GuestRam& ram, const scene::LightMapDesc& desc) override {
        TextureCache& cache = r_.resources->textures();
        auto& table = cache.lightmaps();
        // The model set fills the high 32 bits and the record the low ones: set 2, record 5 gives
        // 0x0000000200000005. The cast must come before the shift, because shifting a value
        // narrower than 64 bits by 32 is undefined.
        const std::uint64_t key = (std::uint64_t(desc.model_set) << 32) | desc.record;
        auto it = table.find(key);
        // Failed loads are in the table too, so a hit can be an entry whose valid is false. The
        // method does not return null; callers have to look at valid.
        if (it != table.end()) return &it->second;
        const auto start = std::chrono::steady_clock::now();
        Tex t;
        scene::Image image;
        TextureSupply* supply = r_.resources->supply();
        // The tests run in order: a supply exists, it loads the record, and the image holds
        // pixels. If one fails, the upload is skipped and t keeps its default state, which is then
        // counted as missing below.
        if (supply != nullptr && supply->load_lightmap(ram, desc, image) && !image.rgba.empty())
            t = cache.upload(image.rgba.data(), image.width, image.height, desc.texture_mode, false, false, {});
        TextureCacheStats& stats = cache.stats();
        if (t.valid) ++stats.lightmaps_installed;
        else ++stats.missing;
        // The time covers loading and uploading, and failed attempts count as well. A table hit
        // returns before the clock starts, so the total divided by texture_first_uses is the mean
        // cost of a first use.
        stats.texture_first_use_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++stats.texture_first_uses;
        // The address is that of the table's entry, not of the local t, which ends with this call.
        return &table.emplace(key, t).first->second;
    }
    // Procedural names come first, then the name from the texture facts, with "-" for an empty
    // one. A looked-up name lives in name_ and the next lookup overwrites it, so use or copy the
    // pointer before asking for another name.
    const char* texture_name(std::uint32_t id) override {
        if (const char* procedural = procedural_texture_name(id)) return procedural;
        name_ = r_.texture_facts->light().name(id);
        return name_.empty() ? "-" : name_.c_str();
    }
    rules::TextureNames texture_names(std::uint32_t id) override { return r_.texture_facts->material_names(id); }
    bool named_water(std::uint32_t id) override { return r_.fluid_caches.named_water(*r_.fluid_textures, id); }
    std::uint8_t goo_kind(std::uint32_t id) override { return r_.fluid_caches.goo_kind(*r_.fluid_textures, id); }
    bool fx_replaces(std::uint32_t node, std::size_t batch) override { return r_.fx && r_.fx->replaces(node, batch); }
    // Water lies on the level's water surface when its triangles of the
    // texture face up in the world.
    bool level_surface(const scene::SceneObject& o, std::uint32_t id) override {
        // With no request there is no camera or RAM to test against, and the water counts as level
        // surface. A mesh that cannot be found gets the same answer.
        if (r_.request == nullptr) return true;
        const scene::Mesh* mesh = mesh_of(r_.request->ram, o);
        if (mesh == nullptr) return true;
        // The object's matrix leads to view space. Joining it with the camera's gives the world
        // matrix, and only there does facing up mean anything.
        const scene::Mat34 world = scene::mat_concat(r_.request->view.camera, o.view);
        return surfaces::fluid_level_surface(*mesh, world.data(), id);
    }
    // Writes the four flow values into cb.particle. It reads cb.uvs[0] and cb.uvs[1], so the
    // caller must fill those before the call.
    void fluid_flow(DrawConstants& cb, const Tex& tex, const scene::Mesh& mesh, const scene::Mat34& world,
                    std::uint32_t id) override {
        // The slot is read as a signed 16-bit number, so a stored 0xFFFF becomes -1. Of the flow
        // mode only the low three bits are passed on: 0x0B gives 3.
        const int slot = static_cast<std::int16_t>(tex.flow_slot);
        const std::array<float, 4> flow =
            r_.fluid_frame->flow_of(tex.valid, slot, tex.flow_mode & 7u, cb.uvs[0], cb.uvs[1], &mesh, world.data(), id);
        std::copy(flow.begin(), flow.end(), cb.particle);
    }
    rules::Substitute substitute(const ObjectPassInput& in, const rules::SubstituteEntry& entry, std::size_t position,
                                 std::size_t late_start) override {
        return r_.substitute_entry(in, entry, position, late_start);
    }
    void effect_inputs(const scene::SceneObject& o, DrawConstants& cb) override {
        r_.hit_flash_inputs(o, cb);
        r_.spawner_inputs(o, cb);
    }
    void gore_stains(const scene::SceneObject& o, const DrawStateA& state, DrawConstants& cb) override {
        r_.gore_stain_inputs(o, state, cb);
    }
    bool slime_card(const scene::GuestRam& ram, const scene::SceneObject& o, const scene::Mesh& mesh, int kind,
                    const DrawStateA& state, const Tex* texture, DrawConstants& cb) override {
        return r_.slime_card_step(ram, o, mesh, kind, state, texture, cb);
    }
    bool pickup_replaces(const scene::SceneObject& o, const scene::Mesh& mesh) override {
        return r_.pickup_hides(o, mesh);
    }
    void before_entry(const EntryInfo& e) override { r_.sprites_before(e); }
    // The object's low model number is looked up only while the hub is on and the object belongs
    // to the hub's model set; the same number in another set hides nothing.
    bool hub_hidden(const scene::SceneObject& o) override {
        return r_.hub_on && o.model_set == rules::kHubModelSet && r_.hub_hidden_objects.hidden(o.model_low);
    }
    // Finds the shape to blend towards in the same order as mesh_of, but by blend_part. The cache
    // lookup keeps the object's own model set, so both shapes come from one set. Null means there
    // is no target to blend with.
    const scene::Mesh* morph_target(const scene::GuestRam& ram, const scene::SceneObject& o) override {
        if (const scene::Mesh* adopted = r_.resources->meshes().adopted(o.blend_part)) return adopted;
        if (ram.base == nullptr) return nullptr;
        return r_.geometry.get(ram, o.model_set, o.blend_part);
    }
    const scene::Mesh* limb_mesh(const scene::Mesh& mesh, std::uint32_t mesh_address, std::uint8_t limb,
                                 std::uint8_t limb_material) override {
        return r_.resources->meshes().limb_mesh(&mesh, mesh_address, limb, limb_material);
    }
    // Batches of an object ask with source 0, while captured draws pass a source of their own
    // through CapturedServices::spfx_gain.
    bool effect_gain(std::uint32_t node, std::size_t batch, float& gain, float& threshold) override {
        return r_.spfx_gain(node, std::uint32_t(batch), 0, gain, threshold);
    }
    bool barrel_puff(const scene::GuestRam&, const scene::SceneObject& o, std::uint32_t texture) override {
        return r_.barrel_puff(o, texture);
    }
    // The request must be tested first, since working out the mesh's traits reads its RAM. Without
    // a request nothing is skipped.
    bool sky_skips(const scene::SceneObject& o, const scene::Mesh& mesh) override {
        return r_.request != nullptr && r_.sky_skips_object(o, mesh, traits(r_.request->ram, mesh).kind);
    }
    void traced_object(const scene::SceneObject& o, const scene::Mesh& mesh, const GpuMesh& gpu,
                       const DrawStateA& state, std::span<const TracedBatch> written) override {
        r_.rt_instance(o, mesh, gpu, state, written);
    }
    bool rt_applied() override { return r_.rt_apply_state.applied; }
    void hub_layer0() override { r_.plugs->realm_hub_pass(1u); }
    void queue_water(int list, const WaterDraw& draw) override { r_.queue_water(list, draw); }
    // List 0 also counts water held by the frame's plug points; other lists look only at the
    // renderer's own queue.
    bool water_pending(int list) override {
        return r_.water_pending(list) || (list == 0 && r_.plugs->water_pending());
    }
    // Flushes list 0 alone. Water queued on another list stays queued after this call.
    void flush_water() override { r_.flush_water(0); }
    void copy_for_read() override { r_.copy_destination_for_read(); }
    void surface_marks(const SurfaceMarkInput& in, DrawConstants& cb, Tex& class_map) override {
        r_.surface_marks(in, cb, class_map);
    }
    // Brings the readable depth copy up to date before a draw samples it. Either the renderer or
    // the submitter can mark it stale, and if neither has, the call costs nothing.
    void refresh_soft_depth() override {
        if (!r_.soft_depth_stale && !r_.submitter->soft_depth_stale) return;
        const gpu::TargetView main[2] = {r_.target_view(Rtv::colour), r_.target_view(Rtv::motion)};
        r_.resolve_soft_depth(main, r_.depth_view(Dsv::scene));
        r_.submitter->soft_depth_stale = false;
        // The resolve works on the command list behind the submitter's back, so the submitter must
        // forget the bindings it remembers; otherwise it could skip a bind that the next draw
        // needs.
        r_.submitter->invalidate_bindings();
    }

private:
    SceneRenderer::Impl& r_;
    std::string name_;
};

// Adapter for the polygon and particle draws. It hands textures out by value, so a failed lookup
// is an empty Tex and not a null pointer.
class CapturedServices final : public CapturedDrawServices {
public:
    explicit CapturedServices(SceneRenderer::Impl& r) : r_(r) {}
    Tex texture(std::uint32_t id) override {
        if (r_.request == nullptr || id == texture_id::kNone) return {};
        // The scratch ends with this call, so a shallow copy is returned and not the pointer the
        // lookup gave.
        Tex scratch;
        const Tex* t = r_.resources->textures().texture_ref(r_.request->ram, id, scratch, true);
        return t != nullptr ? t->shallow_copy() : Tex{};
    }
    // The colour class of a particle system, from the effect runtime.
    ParticleProfile particle_profile(const scene::ParticleSystem& system, std::span<const scene::Particle> particles,
                                     std::uint8_t blend, std::uint8_t state) override {
        // The effect runtime has its own profile type. The braces below fill the pass's type by
        // position, so their order must match its field order.
        const effects::ParticleProfile p = effects::particle_profile(system, particles, blend, state);
        return {p.kind, p.value, p.seed, p.speed};
    }
    // gain and threshold are dereferenced without a test, so both must be given; the last pointer
    // is ignored. The source is cut to 8 bits.
    bool spfx_gain(std::uint32_t node, std::uint32_t piece, std::uint32_t src, float* gain, float* threshold,
                   float*) override {
        return r_.spfx_gain(node, piece, std::uint8_t(src), *gain, *threshold);
    }
    void smoke_lo_begin(const ViewState& view) override { r_.smoke_lo_begin(view); }
    void smoke_lo_copy(std::span<const SmokeBox> boxes) override { r_.smoke_lo_copy(boxes); }
    void smoke_lo_source(bool no_depth_test) override { r_.smoke_lo_source(no_depth_test); }
    void smoke_lo_end() override { r_.smoke_lo_end(); }
    void smoke_full_begin() override { r_.smoke_full_begin(); }
    void smoke_full_end() override { r_.smoke_full_end(); }

private:
    SceneRenderer::Impl& r_;
};

// Adapter for the 2D layer's blits. Lookups report success as a bool, and describe, texture,
// hud_art and panel_picture write to out only when they return true.
class LayerServices final : public BlitServices {
public:
    explicit LayerServices(SceneRenderer::Impl& r) : r_(r) {}
    // Gives a texture's size from its description alone, without going through the texture cache.
    // Bit 0 of flags3 sets doubled: a value of 5 sets it, 4 does not.
    bool describe(std::uint32_t id, BlitTexels& out) override {
        TextureSupply* supply = r_.resources ? r_.resources->supply() : nullptr;
        if (supply == nullptr || r_.request == nullptr) return false;
        scene::TextureDesc desc;
        if (!supply->describe(r_.request->ram, id, desc)) return false;
        out.width = desc.width;
        out.height = desc.height;
        out.doubled = (desc.flags3 & 1u) != 0;
        return true;
    }
    bool texture(std::uint32_t id, Tex& out) override {
        if (r_.request == nullptr) return false;
        Tex scratch;
        // The last argument is false here, whereas the object, particle and sprite lookups pass
        // true; the 2D layer does not ask for its textures the way the world does.
        const Tex* t = r_.resources->textures().texture_ref(r_.request->ram, id, scratch, false);
        if (t == nullptr || !t->valid) return false;
        out = t->shallow_copy();
        return true;
    }
    bool turbo_cues() override { return r_.hud_shimmer != nullptr; }
    std::uint32_t hud_kind(std::uint32_t texture) override {
        return r_.request != nullptr ? r_.spfx_hud_kind(r_.request->ram, texture) : 0u;
    }
    bool movie_texture(const scene::BlitRecord& blit, const Tex& game, Tex& out) override {
        return r_.request != nullptr && r_.movie_blit(r_.request->ram, blit, game, out);
    }
    // The HD HUD pack's art: the slots, and the players' panel pictures
    // (128 x 64 at the pack's scale).
    bool hud_art(int slot, Tex& out) override {
        // A negative slot must be turned away before the cast, which would make -1 into
        // 4294967295.
        if (slot < 0) return false;
        const Tex* art = r_.resources->textures().stage_hud_art(std::uint32_t(slot));
        if (art == nullptr) return false;
        out = art->shallow_copy();
        return true;
    }
    bool panel_picture(int player, Tex& out) override {
        // The player number indexes kPanelPictureKeys directly, so anything outside 0 to 3 has to
        // stop here.
        if (player < 0 || player > 3) return false;
        const Tex* art = r_.resources->textures().hud_pack_art(rules::panel_picture_number(player),
                                                               rules::kPanelPictureKeys[player], 128, 64);
        if (art == nullptr) return false;
        out = art->shallow_copy();
        return true;
    }

private:
    SceneRenderer::Impl& r_;
};

// The sprites' textures from the world table, their names for the audit
// log, and the water-pass list they flush before drawing.
class SpriteServices final : public SpriteDrainServices {
public:
    explicit SpriteServices(SceneRenderer::Impl& r) : r_(r) {}
    bool texture(std::uint32_t id, Tex& out) override {
        if (r_.request == nullptr || id == texture_id::kNone) return false;
        Tex scratch;
        const Tex* t = r_.resources->textures().texture_ref(r_.request->ram, id, scratch, true);
        if (t == nullptr || !t->valid) return false;
        out = t->shallow_copy();
        return true;
    }
    // Shares the object services' name buffer, so a name fetched for a sprite also overwrites the
    // last one fetched for an object.
    const char* texture_name(std::uint32_t id) override { return r_.object_services->texture_name(id); }
    // Asks through the object services and not the renderer, so that water held by the plug points
    // counts too.
    bool water_pending() override { return r_.object_services->water_pending(0); }
    void flush_water() override { r_.flush_water(0); }

private:
    SceneRenderer::Impl& r_;
};

}  // namespace

rules::HudGates SceneRenderer::Impl::hud_gates() const {
    rules::HudGates g;
    g.exact565 = options.exact565 != 0;
    g.arcade_grid = options.arcade_grid != 0;
    // any() judges the two options set above, so it has to come after them. With both off, the
    // packs are not consulted and the other two gates keep their defaults.
    if (resources && g.any()) {
        const Replacements& packs = resources->textures().preparer()->replacements();
        // Both pack queries are callables that may be unset, hence the test before each call; an
        // unset one counts as no. The marker is looked up only once the HUD pack is known to be
        // on.
        g.hud_enabled = packs.hud_on && packs.hud_on();
        // The HD pack's marker entry: a pack made for the widened bars and banners.
        g.marker_listed = g.hud_enabled && packs.hud_listed && packs.hud_listed("09d7aa2f998b5f85");
    }
    return g;
}

// Builds the frame's passes and the adapters they call. The order matters: later objects are given
// references to earlier ones, as the submitter is to the sink and the object pass to both. The
// resources, pipelines and device must exist beforehand, since they are used without a test.
void SceneRenderer::Impl::make_passes() {
    sink = std::make_unique<ListSink>(*this, ring);
    object_services = std::make_unique<ObjectServices>(*this);
    texture_facts = std::make_unique<TextureFacts>(resources->supply(), request);
    // The callback holds this, so the renderer must still be there whenever a mesh is dropped. The
    // test inside covers a mesh dropped while there is no fluid frame.
    resources->meshes().on_forget([this](const scene::Mesh* mesh) {
        if (fluid_frame) fluid_frame->forget_mesh(mesh);
    });
    resources->meshes().on_forget([this](const scene::Mesh* mesh) { forget_traced_mesh(mesh); });
    // Dereferences the texture facts and the object services, so both must have been made by now.
    frame_lights = std::make_unique<FrameLights>(resources->textures(), *texture_facts, *object_services);
    frame_lights->set_trackers(&effect_trackers);
    captured_services = std::make_unique<CapturedServices>(*this);
    blit_services = std::make_unique<LayerServices>(*this);

    SubmitConfig config;
    config.water_pass = water_pass;
    config.slime_level = std::uint32_t(levels.slime);
    config.weathering_level = levels.weathering;
    config.relief_level = std::uint32_t(levels.relief);
    config.samples = samples;
    submitter = std::make_unique<DrawSubmitter>(config, pipelines_lookup(*pipelines), *sink);

    ObjectPassOptions op;
    op.exact565 = options.exact565 != 0;
    op.lightmaps = options.lightmaps != 0;
    op.depth_bias = options.depth_bias != 0;
    op.uv_scroll = options.uv_scroll != 0;
    op.transparency = options.transparency != 0;
    op.soft_shafts = soft_shafts;
    op.early_depth = early_depth;
    op.samples = samples;
    op.render_debug = levels.render_debug;
    op.game_width = levels.game_width;
    op.materials = options.materials;
    op.pbr_textures = options.pbr_textures;
    op.water_quality = levels.water;
    op.material_maps = material_maps_on();
    // Without the surface systems the level is 0; the two delighting settings below fall back to
    // off in the same way.
    op.material_map_level = surface_systems ? surface_systems->pack_state.level : 0;
    op.relief = levels.relief;
    op.geometry = int(options.geometry);
    op.water_pass = water_pass;
    op.delight = surface_systems ? surface_systems->delit.level : 0;
    op.keymorph = levels.keymorph;
    op.delit_chars = surface_systems && surface_systems->delit.characters;
    op.slime = levels.slime;
    op.slime_log = levels.slime_log;
    op.soft_debug = levels.soft_debug;
    op.fluid_log = levels.fluid_log;
    op.translucent_shadows = options.translucent_shadows;
    // Each tessellation path needs the device's support and both shaders of its own pair. With hs
    // present but ds absent, displacement is off, while the pn path can still be on.
    const bool stages = device->info().geometry_stages;
    op.displacement_stages = stages && present(shaders.hs) && present(shaders.ds);
    op.pn_stages = stages && present(shaders.hspn) && present(shaders.dspn);
    object_pass = std::make_unique<ObjectPass>(*submitter, *sink, *object_services, op);
    object_pass->set_vertex_ring(&ring);
    make_fluid_frame();
    // The colour target stands for the whole set: the other water targets are passed on without
    // tests of their own. If the condition fails, water is left as it was, so its users must check
    // it.
    if (water_pass && targets.water_colour) {
        surfaces::WaterTargets wt;
        wt.colour = targets.water_colour;
        wt.surface = targets.water_surface;
        wt.geometry = targets.water_geometry;
        wt.rtv = rtv;
        wt.colour_view = slot(Rtv::water_colour);
        wt.surface_view = slot(Rtv::water_surface);
        wt.geometry_view = slot(Rtv::water_geometry);
        wt.picture_view = slot(Rtv::colour);
        wt.depth = targets.depth;
        wt.depth_copy = targets.water_depth_copy;
        wt.width = options.width;
        wt.height = options.height;
        surfaces::WaterPipelines wp;
        // The first index picks the plain or the depth variant, the second one-sided or two-sided:
        // draw[1][0] is water_depth, draw[0][1] is water_two_sided.
        wp.draw = {{{special_pipeline(SpecialPipeline::water), special_pipeline(SpecialPipeline::water_two_sided)},
                    {special_pipeline(SpecialPipeline::water_depth),
                     special_pipeline(SpecialPipeline::water_depth_two_sided)}}};
        wp.resolve = special_pipeline(SpecialPipeline::water_resolve);
        // The string must stay alive in this local while its characters are read below. An unset
        // switch is passed as null, which keeps it distinct from one set to an empty text.
        const std::optional<std::string> fluid_debug = read_frame_switches().fluid_debug;
        water = std::make_unique<surfaces::WaterPass>(wt, wp, levels.water,
                                                      surfaces::fluid_debug_mode(fluid_debug ? fluid_debug->c_str() : nullptr));
    }

    CapturedDrawOptions cp;
    cp.exact565 = options.exact565 != 0;
    cp.depth_bias = options.depth_bias != 0;
    cp.particles = int(options.particles);
    // The smoke mode the atmosphere made its run for.
    cp.smoke_grid = init_smoke_grid();
    cp.particle_state_flag = options.particle_state_flag != 0;
    cp.special_effects = special_effects;
    // The smoke size follows the arcade dimensions, not options.width and options.height as the
    // water targets do.
    cp.smoke_width = arcade_width;
    cp.smoke_height = arcade_height;
    captured = std::make_unique<CapturedDraws>(*submitter, *sink, ring, *captured_services, cp);
    blit_pass = std::make_unique<BlitPass>(*submitter, *sink, ring, *blit_services);
    // Its name and water queries go through object_services, which therefore has to exist before
    // the first sprite is drained.
    sprite_services = std::make_unique<SpriteServices>(*this);
    sprite_drain = std::make_unique<SpriteDrain>(*submitter, *sink, ring, *sprite_services, options.exact565 != 0);
    audit = AuditLog(levels.audit_path);
}

}  // namespace qel::scene_render
