// The object pass: walks the frame's scene objects once in draw order and
// turns each drawn object's GPU mesh batches into surface draws. For every
// entry it decides whether the object is drawn, finds its mesh and GPU mesh,
// its draw state and its previous model-view, and then draws its batches:
// texture choice, light map, draw constants, two-texture items, shading,
// texture scroll, depth bias, culling, the soft-card and cut-out rules, the
// opaque-output request, submission, the audit line and the indexed draw.
//
// The subsystems that plug into the walk (boundary passes and sprites,
// substitutes, pickups, hub scenery, effect inputs, material classes, water
// routing, ray tracing) are reached through ObjectPassServices, whose
// defaults are the behaviour of an absent subsystem.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/renderer/frame/audit_log.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/renderer/passes/draw_order.h"
#include "runtime/renderer/passes/draw_submission.h"
#include "runtime/renderer/passes/vertex_ring.h"
#include "runtime/renderer/resources/mesh_cache.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/renderer/rules/fluid_routing.h"
#include "runtime/renderer/rules/material_rules.h"
#include "runtime/renderer/rules/mesh_repairs.h"
#include "runtime/renderer/rules/substitutes.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

// The surface material of one draw (class numbers of the material rules:
// 4 emissive, 5 transparent surface, 8 water, 9 glass).
struct SurfaceMaterial {
    std::uint32_t cls = 0;
    float roughness = 1.0f;
    float metallic = 0.0f;
    float emission = 0.0f;
    bool glow = false;    // named beacons and luminous art
    bool beacon = false;
    bool displacement = false;  // relief displacement was granted
};

// One deferred water batch: what its draw needs later, copied by value.
struct WaterDraw {
    DrawStateA state;
    DrawConstants constants{};  // with F_WATER and relief.x = the water quality
    Tex texture;                // the first texture (its CPU texels not kept)
    Tex lightmap;
    bool has_texture = false, has_lightmap = false;
    bool cull = true;
    std::uint32_t index_count = 0, first_index = 0;
    std::int32_t base_vertex = 0;
    std::int32_t rect[4] = {};  // screen rectangle; all 0: unknown
    bool ocean = false;
    // The mesh's local box, which the renderer projects into the batch's
    // screen rectangle.
    bool has_bounds = false;
    float bounds_min[3] = {}, bounds_max[3] = {};
};

// One texture-scroll entry of the frame: u scale, u offset, v scale, v offset.
struct FlowEntry {
    float u_scale = 1, u_offset = 0, v_scale = 1, v_offset = 0;
};

// What the walk hands a plug point about the entry it is at.
struct EntryInfo {
    std::size_t index = 0;           // position in the draw order
    std::size_t boundary = 0;        // length of the early part
    std::size_t main_length = 0;     // entries before the deferred ones
    std::size_t frame_order_length = 0;
    const scene::SceneObject* object = nullptr;
    bool frame_object = true;
};

// What the surfaces decide a draw's marks from (character shading, its
// class map, weathering), once its texture, light map, material class and
// fluid kind are known.
struct ObjectMarks;

struct SurfaceMarkInput {
    const scene::SceneObject* object = nullptr;
    const scene::Mesh* mesh = nullptr;
    const DrawStateA* state = nullptr;
    const Tex* texture = nullptr;  // the first texture when valid, else null
    std::uint32_t texture_id = 0;
    bool own_texture = true;       // the batch's own texture, not the object's override
    bool light_map_valid = false;
    std::uint32_t cls = 0;         // the material class
    bool glow = false;
    std::uint8_t fluid_kind = 0;
    const rules::TextureNames* names = nullptr;
    const ObjectMarks* marks = nullptr;  // the object's marks (backdrop, tessellation skip)
};

// What the surface draws wrote of one batch for the ray-traced
// registration: its lighting class (1 light-mapped, 2 lit, 3 pre-lit) and
// whether its texture has cut-out texels.
struct TracedBatch {
    std::uint32_t rtclass = 3;
    bool cutout = false;
};

// The lighting class of a draw: 1 with a valid light map, else 2 for the
// lit shade modes 1 and 3, else 3.
inline std::uint32_t lighting_class(bool light_map_valid, std::uint32_t shade_mode) {
    return light_map_valid ? 1u : shade_mode == 1 || shade_mode == 3 ? 2u : 3u;
}

struct ObjectPassInput;

class ObjectPassServices {
public:
    virtual ~ObjectPassServices() = default;
    // The object's mesh: the scene source's adopted one, else the decoded one.
    virtual const scene::Mesh* mesh_of(const scene::GuestRam& ram, const scene::SceneObject& object) = 0;
    // Meshes decoded so far (the decode timing counts changes of it).
    virtual std::uint64_t decode_counter() const { return 0; }
    virtual const GpuMesh& gpu_mesh(const scene::GuestRam& ram, const scene::Mesh* mesh) = 0;
    // The mesh's kind, textured and lit bytes (`mesh_traits`; a test may
    // serve others).
    virtual MeshTraits traits(const scene::GuestRam& ram, const scene::Mesh& mesh) { return mesh_traits(ram, mesh); }
    virtual const Tex* texture_ref(const scene::GuestRam& ram, std::uint32_t id, Tex& scratch) = 0;
    // A light map, loaded and cached on first use (an invalid Tex when it
    // cannot be loaded); null when the texture cache has no light maps.
    virtual const Tex* lightmap(const scene::GuestRam& ram, const scene::LightMapDesc& desc) = 0;
    virtual const char* texture_name(std::uint32_t) { return "-"; }

    // Plug points of the subsystems built on the renderer.
    // Runs the boundary passes and the sprites due before entry `e`.
    virtual void before_entry(const EntryInfo&) {}
    // The realm hub hides this pedestal object.
    virtual bool hub_hidden(const scene::SceneObject&) { return false; }
    // The sky pass replaces this object (the game's sky bowl).
    virtual bool sky_skips(const scene::SceneObject&, const scene::Mesh&) { return false; }
    // What is drawn for a frame object with a mesh: a prop, hub key, lifted
    // prop or ooze object in its place (with its mesh and previous
    // model-view), nothing (hidden), or the object itself (none, the
    // default). `position` is the entry's place in the draw order and
    // `late_start` where the order's late part begins.
    virtual rules::Substitute substitute(const ObjectPassInput&, const rules::SubstituteEntry&,
                                         std::size_t /*position*/, std::size_t /*late_start*/) {
        return {};
    }
    // The pickup effects draw this item themselves.
    virtual bool pickup_replaces(const scene::SceneObject&, const scene::Mesh&) { return false; }
    // The per-object effect inputs written into the object constants.
    virtual void effect_inputs(const scene::SceneObject&, DrawConstants&) {}
    // The object's gore stains written into its constants (drawn state given).
    virtual void gore_stains(const scene::SceneObject&, const DrawStateA&, DrawConstants&) {}
    // With ray tracing active: a drawn object of the frame, handed to the
    // acceleration structures after its batches, with what the draws wrote
    // of each batch they reached (fewer than the mesh's batches when some
    // were skipped or refused).
    virtual void traced_object(const scene::SceneObject&, const scene::Mesh&, const GpuMesh&, const DrawStateA&,
                               std::span<const TracedBatch>) {}
    // A living slime's card: the draw becomes the slime's dome (its slime
    // constants, flag and stretched model-view rows written); false leaves
    // the game's card.
    virtual bool slime_card(const scene::GuestRam&, const scene::SceneObject&, const scene::Mesh&, int /*mesh_kind*/,
                            const DrawStateA&, const Tex* /*texture*/, DrawConstants&) {
        return false;
    }
    // The effects draw this batch instead.
    virtual bool fx_replaces(std::uint32_t /*node*/, std::size_t /*batch*/) { return false; }
    virtual bool barrel_puff(const scene::GuestRam&, const scene::SceneObject&, std::uint32_t /*texture*/) {
        return false;
    }
    // What a texture's name tells the material rules (finish, luminous,
    // glass, beacon, water); nothing while no names are known.
    virtual rules::TextureNames texture_names(std::uint32_t /*texture*/) { return {}; }
    // The class profile table of the material rules (the surfaces' table);
    // null: a class keeps the plain values of a fresh material.
    virtual const rules::MaterialProfile* material_profile() { return &rules::surface_profile(); }
    // What the surfaces know of a texture for the fluid rules: named water,
    // its goo kind (0..7), and whether a water draw lies on the level's
    // water surface. Defaults: not named, no goo, on the surface.
    virtual bool named_water(std::uint32_t /*texture*/) { return false; }
    virtual std::uint8_t goo_kind(std::uint32_t /*texture*/) { return 0; }
    virtual bool level_surface(const scene::SceneObject&, std::uint32_t /*texture*/) { return true; }
    // Writes the flow of a fluid draw (world xz velocity and distance of its
    // scrolling texture) into the constants' particle vector; `world` is the
    // object's transform into the world. Default: no flow.
    virtual void fluid_flow(DrawConstants&, const Tex&, const scene::Mesh&, const scene::Mat34& /*world*/,
                            std::uint32_t /*texture*/) {}
    // The deferred water lists: a batch queued on one (0 the water-pass
    // list, 1 the ocean list, 2 the fluid resolve list), whether a list
    // waits to be drawn, and the drawing of the water-pass list.
    virtual void queue_water(int /*list*/, const WaterDraw&) {}
    virtual bool water_pending(int /*list*/) { return false; }
    virtual void flush_water() {}
    // Copies the scene colour for a refracting draw to read.
    virtual void copy_for_read() {}
    // Refreshes the soft-shaft depth copy when it is stale.
    virtual void refresh_soft_depth() {}
    // The surfaces' marks of a draw written into its constants (character
    // flag word and wear, weathering bits and piece vector); a class map
    // for the character shader goes into `class_map`. Default: none.
    virtual void surface_marks(const SurfaceMarkInput&, DrawConstants&, Tex& /*class_map*/) {}
    // The mesh a key-shape blend starts from: the mesh of the object's
    // blend part record in its model set; null: none.
    virtual const scene::Mesh* morph_target(const scene::GuestRam&, const scene::SceneObject&) { return nullptr; }
    // The capped piece that selector `limb` with cut material `limb_material` names of the character mesh
    // `mesh` found at `mesh_address`; null when the split gives none (the
    // object is then not drawn). Default: no limb split.
    virtual const scene::Mesh* limb_mesh(const scene::Mesh& /*mesh*/, std::uint32_t /*mesh_address*/,
                                         std::uint8_t /*limb*/, std::uint8_t /*limb_material*/) {
        return nullptr;
    }
    // The special-effects engine's emissive gain and hot threshold of batch
    // `batch` of the object at `node`; false: the draw is no glowing
    // emitter (the default: no engine).
    virtual bool effect_gain(std::uint32_t /*node*/, std::size_t /*batch*/, float& /*gain*/, float& /*threshold*/) {
        return false;
    }
    // The ray-traced lighting has composited the frame already (traced
    // frames): no object joins its instances any more.
    virtual bool rt_applied() { return false; }
    // The realm hub's scenery layer 0, drawn right after the hub's backdrop
    // ring (hub frames only).
    virtual void hub_layer0() {}
};

struct ObjectPassOptions {
    bool exact565 = false;
    bool lightmaps = true;
    bool depth_bias = true;
    bool uv_scroll = true;
    bool transparency = false;
    bool soft_shafts = false;
    bool early_depth = true;
    std::uint32_t samples = 1;
    bool render_debug = false;
    float game_width = 512.0f;
    // The material rules' switches.
    std::uint32_t materials = 0;
    std::uint32_t pbr_textures = 0;
    int water_quality = 0;
    bool material_maps = false;
    int material_map_level = 0;
    int relief = 0;
    int geometry = 0;
    int delight = 0;
    bool water_pass = false;
    int ocean = 2;
    bool keymorph = true;  // key-shape blends of characters
    bool delit_chars = false;  // shade-lit surfaces (the characters) take de-lit copies too
    int slime = 0;             // the slime level: an ooze puddle gets its acid pool when not 0
    bool slime_log = false;    // QEL_SCENE_SLIME_LOG: each acid pool on standard error
    bool soft_debug = false;   // a line on standard error for each soft-shaft candidate
    std::string fluid_log;     // a file that gets one line per textured draw (empty: none)
    int translucent_shadows = 0;  // blended objects cast coloured shadows in traced frames (1 or more)
    // The device draws the tessellation stages of relief displacement and
    // of PN triangles (both stages of the pair compiled).
    bool displacement_stages = false;
    bool pn_stages = false;
};

struct ObjectPassInput {
    const scene::SceneFrame* frame = nullptr;
    const scene::SceneFrame* previous = nullptr;     // null: no previous frame
    const std::vector<std::int32_t>* partners = nullptr;
    const ViewState* view = nullptr;
    const ViewState* previous_view = nullptr;        // null: the current view
    scene::GuestRam ram;
    const float* tuning = nullptr;                   // the frame's brightness array (8 entries); null: zeros
    std::span<const FlowEntry> flows;                // the frame's texture-scroll table
    float frame_time = 0;
    bool fog_on = false;
    bool rt_active = false;
    int displacement_budget = 0;                     // the frame's budget of relief displacement
    int pn_budget = 0;                               // the frame's budget of PN-tessellated draws
    int level = -1;                                  // the frame's level number
    bool mood_on = false;                            // the lighting mood is on this renderer
    float mood_size = 0;                             // the mood's sky-size threshold; 0 none
    bool rt_shadows = false;                         // traced shadows replace the game's blob shadows
    bool hub_on = false;                             // the realm hub's scenery runs this frame
};

struct ObjectPassCounters {
    std::uint32_t objects = 0;
    std::uint32_t without_mesh = 0;
    std::uint32_t mesh_decodes = 0;
    double mesh_decode_ms = 0;
    std::uint32_t triangles = 0;
    std::uint32_t destination_copies = 0;
    std::uint32_t soft_shafts = 0;
    std::uint32_t batches_drawn = 0;
    std::uint32_t submit_failed = 0;
    rules::MaterialCounters materials;
    std::uint32_t lava_draws = 0;
    std::uint32_t fluid_draws = 0;
    std::uint32_t water_deferred = 0;
    std::uint32_t ocean_batches = 0;
    // Key-shape blends drawn, refused for differing meshes, dropped for a
    // full vertex ring.
    std::uint32_t morphs = 0;
    std::uint32_t morph_mismatches = 0;
    std::uint32_t morphs_dropped = 0;
    std::uint32_t gore_hidden = 0;  // objects the frame's gore hides
    std::uint32_t tessellated = 0;  // draws with a tessellation stage
    int pn_budget = 0;              // PN-tessellated draws still allowed this frame
    std::uint32_t blob_shadows_hidden = 0;  // game blob shadows left to the traced shadows
    // The realm hub: the backdrop ring was met, and layer 0 of the scenery
    // was drawn after it.
    bool backdrop_seen = false;
    bool hub_layer0_drawn = false;
};

// The object marks of the traced frames and the tessellation, from what the
// pass knows of an entry once its draw state is made.
struct ObjectMarks {
    bool backdrop = false;             // the level's backdrop ring
    bool opaque_instance = false;      // joins the traced scene as an ordinary instance
    bool translucent_instance = false; // joins it carrying light (coloured shadows)
    bool no_tessellation = false;      // never PN-tessellated
    bool collect() const { return opaque_instance || translucent_instance; }
};

// Whether a game blob shadow gives way to the traced shadows: a drawn
// object of a traced frame whose state writes no depth, with both shadow
// flag bits, a negative depth bias, and a mesh of kind 2 or a plain model
// (no LOD marker, model number 0).
bool hides_blob_shadow(const scene::SceneObject& drawn, int mesh_kind, bool writes_depth);

// The backdrop-ring test of a traced frame's entry (a depth-writing draw of
// a mesh without light maps): `backdrop_ring` with the GPU mesh's bounds as
// a quick reject, or, with `debug`, without them and with the measure on
// standard error ("backdrop? ...") once the ratio is above 0.1.
bool backdrop_entry(const scene::Mesh& mesh, const scene::Mat34& model_view, const GpuMesh* gpu, bool debug,
                    std::uint32_t node);

// A key-shape blend: the mesh's vertices `to` mixed with those of `from`
// at weight w of `from` (capped at 1) in positions, normals and shade; the
// texture coordinates stay the mesh's own.
void blend_key_shape(std::span<const StaticVertex> to, std::span<const StaticVertex> from, float weight,
                     SceneVertex* out);

// What decides a batch's tessellation.
struct TessellationInput {
    bool displacement = false;         // relief displacement was granted
    bool displacement_stages = false;  // and the device draws its stages
    bool pn_stages = false;
    bool exact565 = false;
    int geometry = 0;                  // the geometry level
    int pn_budget = 0;
    bool ocean = false;                // an ocean batch
    bool writes_depth = false;
    bool keeps_shape = false;          // a library prop, a hub key or the backdrop ring
    int mesh_kind = 0;
    std::uint32_t flags = 0;           // the draw constants' flags at this step
    std::uint32_t triangles = 0;       // of the batch
    float depth = 0;                   // view depth of the batch centre
};
// 0 none, 1 relief displacement, 2 PN triangles (rounding characters,
// monsters and props up close at geometry level 3).
std::uint8_t tessellation_mode(const TessellationInput& in);

// The draw-state input of a scene object drawn with a mesh of `traits`.
ObjectStateInput object_state_input(const scene::SceneObject& object, const MeshTraits& traits);

// The previous model-view of frame object `index` (motion vectors): its
// partner's model-view in the previous frame, else the previous view times
// its world transform; its own model-view without a previous frame.
scene::Mat34 previous_model_view(const scene::SceneFrame& frame, std::size_t index, const scene::SceneFrame* previous,
                                 const std::vector<std::int32_t>* partners, const ViewState* previous_view);

// The base classification's view of a draw: its blend, depth write, colour
// 0 alpha, shade mode and the first texture's mean colour (mid grey without
// a valid first texture).
surfaces::SurfaceDraw surface_draw_of(const DrawStateA& state, std::uint32_t shade_mode, const Tex* texture);

// The draw's base material: the surfaces' classification with its class
// profile, as the material rules start from it.
SurfaceMaterial base_surface_material(const scene::SceneObject& object, const scene::Mesh& mesh,
                                      const surfaces::SurfaceDraw& draw, bool light_map_valid,
                                      const ObjectPassOptions& options);

// What the material rules make of a draw's base material: the refined
// material with its glow and beacon flags, written into the draw constants
// (rtmaterial, rtpad2 bits, material maps, relief, beacon texture scale);
// `tex` becomes the de-lit copy when the rules swap it in.
struct MaterialStep {
    const DrawStateA* state = nullptr;
    DrawConstants* constants = nullptr;
    const Tex* texture = nullptr;  // the first texture when valid, else null
    int mesh_kind = 0;
    bool light_map_valid = false;
    int brightness = 0;
    bool rt_active = false;
    float view_depth = 0;
    std::uint32_t triangles = 0;
    std::uint32_t combine_mode = 0;
};
SurfaceMaterial apply_material_rules(const SurfaceMaterial& base, const MaterialStep& step,
                                     const ObjectPassOptions& options, const rules::TextureNames& names,
                                     const rules::MaterialProfile* profile, rules::MaterialCounters& counters,
                                     Tex& delit);

// The fluid kind of a draw (lava, ice, water, goo) from the fluid rules,
// remembered per texture in `kinds`: its bits OR'd into the draw constants'
// rtpad2 and the lava / other-fluid counters grown.
// Whether a pre-lit draw keeps its arcade level under the lighting mood:
// self-lit art (effect kind 2, a water name, a liquid or vapour finish,
// positive emission), the emissive, see-through, smoke, water and glass
// classes, or an object whose radius is above a positive size threshold.
bool keeps_mood_level(const rules::TextureNames& names, std::uint32_t cls, float emission, float size,
                      float radius);

rules::FluidDecision apply_fluid_rules(rules::FluidKinds& kinds, const rules::FluidOptions& options,
                                       const rules::FluidDraw& draw, DrawConstants& cb, ObjectPassCounters& counters);

// The result of the Voodoo alpha combine of `combine` with what is known
// before the draw: -1 when it is unknown, else clamped to 0..1.
float known_alpha(std::uint32_t combine, float c0_alpha, float c1_alpha, bool texture_opaque);

struct CardPlan;

class ObjectPass {
public:
    ObjectPass(DrawSubmitter& submitter, DrawSink& sink, ObjectPassServices& services, ObjectPassOptions options)
        : submitter_(submitter), sink_(sink), services_(services), options_(options) {}

    // Starts a frame's walk: its budgets, no refraction copy yet.
    void begin(const ObjectPassInput& in);
    // Walks the entries of `range` of the draw order; `audit` may be null
    // or off.
    void draw(const ObjectPassInput& in, const DrawOrder& order, OrderRange range, AuditLog* audit);
    // A whole walk: begin, then every entry.
    void draw(const ObjectPassInput& in, const DrawOrder& order, AuditLog* audit) {
        begin(in);
        draw(in, order, {0, order.entries.size()}, audit);
    }

    ObjectPassCounters counters;
    // Deferred water was drawn: the next refracting draw copies the scene
    // again.
    void water_drawn() { last_refraction_ = 0xFFFFFFFFu; }
    // The fluid-kind map (texture id -> kind) the draws and the fluid frame share.
    rules::FluidKinds& fluid_kinds() { return fluid_kinds_; }
    // The frame's vertex ring, where key-shape blends are written; without
    // one no blend is made.
    void set_vertex_ring(VertexRing* ring) { ring_ = ring; }

private:
    // What the walk made of one drawn object before its batches.
    struct ObjectRecord {
        std::size_t entry = 0;
        const scene::SceneObject* object = nullptr;
        const scene::Mesh* mesh = nullptr;
        const GpuMesh* gpu = nullptr;
        MeshTraits traits;
        std::int32_t base_vertex = 0;
        bool ring_vertices = false;  // a key-shape blend in the vertex ring
        DrawStateA state;
        DrawConstants constants{};
        // The object's override id lies in one of the game's override windows:
        // its own cut-out texture is preferred over the override.
        bool override_range = false;
        ObjectMarks marks;
    };

    // The steps of draw for one entry of the order: the object and mesh it
    // draws after the gore, limb, pickup and substitute rules (false: none),
    // its record's marks (false: its blob shadow gives way), its constants,
    // its batches.
    struct DrawnObject {
        const scene::SceneObject* object = nullptr;
        const scene::Mesh* mesh = nullptr;
        rules::Substitute substitute;
        bool substituted = false;
    };
    void draw_entry(const ObjectPassInput& in, const DrawOrder& order, std::size_t n, const float* tuning,
                    AuditLog* audit);
    bool drawn_object(const ObjectPassInput& in, const DrawOrder& order, std::size_t n, DrawnObject& d,
                      AuditLog* audit);
    bool mark_record(const ObjectPassInput& in, const DrawOrder& order, ObjectRecord& rec, AuditLog* audit);
    void object_constants(const ObjectPassInput& in, std::size_t i, const DrawnObject& d, ObjectRecord& rec);
    void draw_batches(const ObjectPassInput& in, const ObjectRecord& rec, AuditLog* audit);

    // One batch's draw (object_batch.cpp): its plan filled by one function
    // per step, in order. False when submit refused the batch (the object's
    // later batches are skipped).
    struct BatchTextures;
    struct BatchDraw;
    bool draw_batch(const ObjectPassInput& in, const ObjectRecord& rec, std::size_t batch_index, AuditLog* audit);
    BatchTextures batch_textures(const ObjectPassInput& in, BatchDraw& d);
    DrawConstants batch_constants(const ObjectPassInput& in, const BatchDraw& d) const;
    SurfaceMaterial batch_material(const ObjectPassInput& in, BatchDraw& d);
    rules::FluidOptions fluid_options(const ObjectPassInput& in) const;
    rules::FluidDecision batch_fluid(const ObjectPassInput& in, BatchDraw& d);
    void batch_marks(const ObjectPassInput& in, BatchDraw& d);
    void log_fluid(const ObjectPassInput& in, const BatchDraw& d);
    rules::RouteDecision batch_route(const ObjectPassInput& in, const BatchDraw& d);
    bool batch_culls(const BatchDraw& d) const;
    WaterDraw water_draw(const BatchDraw& d, bool ocean) const;
    void defer_to_water_pass(const ObjectPassInput& in, const BatchDraw& d, AuditLog* audit);
    std::uint8_t batch_tessellation(const BatchDraw& d) const;
    void soft_shaft(BatchDraw& d);
    void emitter_glow(BatchDraw& d);
    CardPlan batch_card(const ObjectPassInput& in, BatchDraw& d) const;
    bool batch_opaque_output(const BatchDraw& d) const;
    bool submit_batch(const ObjectPassInput& in, const BatchDraw& d, const DrawStateA& audited, AuditLog* audit);
    void acid_pool(const scene::SceneObject& o, ObjectRecord& rec);

    DrawSubmitter& submitter_;
    DrawSink& sink_;
    ObjectPassServices& services_;
    ObjectPassOptions options_;
    std::uint32_t last_refraction_ = 0xFFFFFFFFu;
    rules::FluidKinds fluid_kinds_;
    VertexRing* ring_ = nullptr;
    // The records the draws of the current object wrote (traced frames).
    std::vector<TracedBatch> traced_;
    // The blended vertices of `rec` in the ring: its base vertex there.
    void key_morph(const ObjectPassInput& in, ObjectRecord& rec);
};

}  // namespace qel::scene_render
