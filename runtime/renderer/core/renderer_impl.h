// The scene renderer's implementation: its device objects, render targets,
// buffers, frame contexts and the operations every pass uses. Built in two
// halves: the options are resolved first, then init() makes the objects.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/core/options/render_options.h"
#include "runtime/renderer/core/frame_lights.h"
#include "runtime/renderer/core/frame_pass_list.h"
#include "runtime/renderer/core/frame_plugs.h"
#include "runtime/renderer/atmosphere/plugs/atmosphere_plug.h"
#include "runtime/renderer/core/plugs/core_plugs.h"
#include "runtime/renderer/effects/remade_game_effects/hud/plugs/hud_shimmer_plug.h"
#include "runtime/renderer/effects/remade_game_effects/pickups/plugs/pickups_plug.h"
#include "runtime/renderer/effects/special_fx/plugs/spfx_plug.h"
#include "runtime/renderer/surfaces/plugs/surface_systems.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/frame/audit_log.h"
#include "runtime/renderer/frame/frame_constants.h"
#include "runtime/renderer/frame/heap_slots.h"
#include "runtime/renderer/atmosphere/gpu/grade_pass.h"
#include "runtime/renderer/atmosphere/gpu/screen_space_atmosphere.h"
#include "runtime/renderer/effects/remade_game_effects/gpu/fx_runtime.h"
#include "runtime/renderer/effects/remade_game_effects/gore/gore_stains.h"
#include "runtime/renderer/effects/remade_game_effects/trackers/broken_barrels.h"
#include "runtime/renderer/effects/remade_game_effects/trackers/effect_trackers.h"
#include "runtime/renderer/effects/remade_game_effects/trackers/hit_reactor.h"
#include "runtime/renderer/lighting/relight.h"
#include "runtime/renderer/lighting/rt_apply.h"
#include "runtime/renderer/lighting/rt_glue.h"
#include "runtime/renderer/lighting/rt_world_state.h"
#include "runtime/renderer/lighting/light_sources.h"
#include "runtime/renderer/passes/blit_pass.h"
#include "runtime/renderer/passes/captured_draws.h"
#include "runtime/renderer/passes/draw_submission.h"
#include "runtime/renderer/passes/object_pass.h"
#include "runtime/renderer/passes/sprite_drain.h"
#include "runtime/renderer/passes/vertex_ring.h"
#include "runtime/renderer/resources/movie_slot.h"
#include "runtime/renderer/resources/scene_resources.h"
#include "runtime/scene/assets/geometry_cache.h"
#include "runtime/renderer/shader/scene_shader_assembly.h"
#include "runtime/renderer/shader/scene_shader_compiler.h"
#include "runtime/renderer/shader/scene_shader_layout.h"
#include "runtime/renderer/props/prop_library.h"
#include "runtime/renderer/rules/effect_inputs.h"
#include "runtime/renderer/rules/hub_scenery.h"
#include "runtime/renderer/rules/hud/movie_frame.h"
#include "runtime/renderer/slime/living_slime.h"
#include "runtime/renderer/slime/spawners.h"
#include "runtime/renderer/states/pipeline_state.h"
#include "runtime/renderer/surfaces/fluid_frame.h"
#include "runtime/renderer/surfaces/fluids.h"
#include "runtime/renderer/surfaces/material_pack.h"
#include "runtime/renderer/surfaces/gpu/water_pass.h"
#include "runtime/rt/passes/rt_lighting.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/timer.h"
#include "runtime/rt/passes/volume/rt_volume.h"
#include "runtime/rt/passes/rt_water.h"
#include "runtime/rt/rr_guides.h"

namespace qel::scene_render {

// Sizes fixed by the renderer's formats.
constexpr std::uint32_t kRtvSlots = slot(Rtv::count);
constexpr std::uint32_t kDsvSlots = slot(Dsv::count);
// The shader-resource heap's layout (frame/heap_slots.h).
constexpr std::uint32_t kSrvSlots = heap_slot::kCount;
constexpr std::uint32_t kFirstTextureSlot = heap_slot::kTextures;
constexpr std::uint32_t kTextureSlotCapacity = heap_slot::kTextureCount;
constexpr std::uint32_t kFxPoolSlot = heap_slot::kFxPool;
constexpr std::uint32_t kRtFirstSlot = heap_slot::kRtLighting;
static_assert(rt::RtLighting::kSlots == heap_slot::kRtLightingCount, "the traced lighting's block fits its slots");
constexpr std::uint32_t kRtVolumeFirstSlot = heap_slot::kRtVolume;
constexpr std::uint64_t kStaticVertexBytes = 64ull << 20;
constexpr std::uint64_t kStaticIndexBytes = 32ull << 20;
constexpr std::uint64_t kDynamicVertexBytes = 32ull << 20;
constexpr std::uint64_t kDrawConstantBytes = 24ull << 20;
constexpr std::uint64_t kFrameConstantBytes = 4096;
constexpr std::uint32_t kTimestamps = 50;
constexpr std::uint32_t kPassMarks = 48;
constexpr std::uint32_t kVertexStride = 44;
// The bound of every wait for the GPU; a frame that takes longer means a
// hung device (DeviceLost).
constexpr std::uint32_t kGpuWaitMs = 20000;

// One frame context: what the GPU may still read of a frame while the next
// one is recorded.
struct FrameCtx {
    gpu::Resource dynamic_vertices, draw_constants, frame_constants, query_buffer;
    std::uint8_t* vertex_ptr = nullptr;
    std::uint8_t* draw_constant_ptr = nullptr;
    std::uint8_t* frame_constant_ptr = nullptr;
    std::vector<gpu::Resource> retire;
    // The caches' retired objects (textures, upload memory), released with
    // the resources above.
    std::vector<std::shared_ptr<void>> retire_held;
    std::uint64_t fence_value = 0;
    std::uint64_t timed_fence_value = 0;
    bool in_flight = false;
    // Pass profiler: the marks of this context's frame.
    std::uint32_t marks = 0;
    std::string mark_names[kPassMarks];
};

// Every render target of the scene; null where its condition is off.
struct SceneTargets {
    gpu::Resource colour, motion, accumulation, depth;
    gpu::Resource colour_resolve, motion_resolve, accumulation_resolve, destination_copy;
    gpu::Resource soft_depth_copy;
    gpu::Resource water_colour, water_surface, water_geometry, water_depth_copy;
    gpu::Resource arcade_colour, arcade_destination_copy, arcade_base, arcade_ratio, arcade_smooth_ratio, arcade_depth;
    gpu::Resource bloom_a, bloom_b;
    gpu::Resource rt_gbuffer, rt_albedo, rt_material;
};

// The adaptive sample scale after one new frame time: mode 0 keeps 1.0;
// mode 1 aims at 8 ms (floor 0.35), others at 11 ms (floor 0.5); above
// 1.08 x target it drops by 0.07, below 0.72 x target it rises by 0.025.
float adapt_sample_scale(float scale, double gpu_ms, std::uint32_t mode);

// One line of the pass profiler: the counter and total, each mark's time
// since the latest stamp before it (0 when its stamp lies earlier), and
// the tail to the frame end. Stamps: t0, t1, then one per mark.
std::string pass_profile_line(std::uint64_t counter, const std::uint64_t* stamps, std::uint32_t marks,
                              const std::string* names, std::uint64_t frequency);

// A rectangle of the game's picture in game units: x across the game's
// width, y upward from the bottom of its 384 lines (a view's game area or
// clip window).
struct GameArea {
    float left = 0, right = 512, top = 384, bottom = 0;
};

// The rectangle of `area` in output pixels (rows downward): x clamped to
// the arcade's 512 units and widened by both side margins, y to its 384
// lines; with `fill_band` a widened view reaches the bottom of the picture.
gpu::Rect game_area_in_pixels(const GameArea& area, std::uint32_t width, std::uint32_t height, float game_width,
                              bool fill_band);

// The HUD band of a widened view: under the bottom `clip_bottom` game
// units of the view's clip window, across the game's 512 units between the
// side margins, in pixels of a width x height target. Empty without a side
// margin or without a band.
gpu::Rect hud_band_rect(float clip_bottom, float game_width, std::uint32_t width, std::uint32_t height);

// The level id the lighting mood's values are looked up by: the guest's
// current-level word (realm in bits 8 and up, level in bits 0-7), all ones
// without guest memory.
std::uint32_t mood_level_id(const scene::GuestRam& ram);
// The light sources' heroes from the frame's hero records (lighting/plugs/lighting_plug.cpp).
void hero_light_inputs(const scene::SceneFrame& frame, LightSourceFrame& info);
// The screen rectangle of a water draw: its mesh's local box through the
// draw's model-view and the view's projection, in output pixels within the
// arcade's area, widened by two pixels. Empty (the whole scissor) when the
// draw has no box or a corner lies at or behind the near value.
gpu::Rect water_draw_rect(const WaterDraw& draw, const ViewState& view, std::uint32_t width, std::uint32_t height,
                          float game_width);

// The folder of the running program ("." when it cannot be told), where
// the renderer's packs and effect files are looked for.
std::string program_folder();

// The filtering of the scene root signature's samplers under `options`.
SceneSamplerOptions scene_samplers(const RenderOptions& options);

class SceneRenderer::Impl {
public:
    Impl(const RenderOptions& options, const DeviceBinding& binding, const Environment& environment,
         TextureSupply* supply = nullptr);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Device objects (construction, second half).
    void init(const DeviceBinding& binding, const Environment& environment);
    // The steps of init that make the targets and buffers: the full-size
    // targets (W x H at S samples), soft shafts' and effects' depth copy, the
    // water pass's, the arcade grid's, bloom's, the ray-traced G-buffer's, and
    // the frame contexts' buffers.
    void make_full_size_targets(std::uint32_t W, std::uint32_t H, std::uint32_t S);
    void make_soft_depth_copy(std::uint32_t W, std::uint32_t H);
    void make_water_targets(std::uint32_t W, std::uint32_t H);
    void make_arcade_targets();
    void make_bloom_targets(std::uint32_t W, std::uint32_t H);
    void make_rt_gbuffer(std::uint32_t W, std::uint32_t H);
    void make_frame_buffers();
    // The texture and mesh caches over the heaps, the static buffers and the
    // command list (construction, after the buffers).
    void make_resources(TextureSupply* supply);
    // Keeps a cache's retired object until the GPU is done with the frame
    // being recorded (or the last one recorded).
    void retire_held(std::shared_ptr<void> object);
    // The caches' counters in the statistics.
    void copy_cache_stats();
    // Frame begin: the adopted textures installed, timed (a line on
    // standard error for 201 or more with QEL_SCENE_PREP_SPLIT).
    void install_adopted();
    gpu::Resource committed(const gpu::TextureDesc& desc);
    gpu::Resource committed(const gpu::BufferDesc& desc);
    // Made and checked as committed is, but not kept: its owner retires it.
    gpu::Resource made_texture(const gpu::TextureDesc& desc);
    void set_graphics_root_signature();
    void bind_vb(int which);
    // The scissor: the whole output, or the game area of the view.
    void set_scissor(bool use_game_area, const GameArea& area);
    void copy_destination();
    void copy_destination(std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom);
    void copy_destination_for_read();
    // Refreshes the soft shaft depth copy from the depth target (special
    // pipeline 1013), then binds the main pass again with `main` and `depth`.
    void resolve_soft_depth(std::span<const gpu::TargetView> main, gpu::TargetView depth);
    // The main pass's bindings: scene root signature, frame constants,
    // the destination copy in table 4, the targets, the index buffer. A
    // `main` of the scene colour and motion views binds main_views().
    void restore_main(std::span<const gpu::TargetView> main, gpu::TargetView depth);
    // Construction: the scene shader family compiled (through the shader
    // cache folder of the options), then the special pipelines in their
    // order and, with the pre-build option, the common scene pipelines.
    void compile_shaders(const Environment& environment);
    void make_pipelines();
    // The special pipeline `pipeline`; std::logic_error when this
    // renderer has none of that number.
    gpu::Pipeline special_pipeline(SpecialPipeline pipeline) const;

    // Frame contexts and timing.
    void wait();
    void wait_value(std::uint64_t value);
    void read_gpu_time(FrameCtx& ctx);
    void retire(std::vector<gpu::Resource>& list);
    void retire(std::vector<std::shared_ptr<void>>& held);
    void flush_caches();
    void mark(const char* pass);
    void begin_frame();
    void end_frame();
    FrameCtx& last_signalled();

    // One frame of the captured scene: the whole pass sequence.
    void render(const FrameRequest& request, const OutputTargets& targets, FrameInfo* info);
    void record_frame(const FrameRequest& request, const OutputTargets& targets, FrameInfo* info);
    // What each pass of the last frame's list wrote, by its place.
    std::array<Wrote, kMaxFramePasses> pass_writes{};
    // The frame's passes in the order of their list (frame_pass_list.cpp).
    Wrote frame_begin_pass(FramePassContext& c);
    Wrote scene_state_pass(FramePassContext& c);
    Wrote main_pass(FramePassContext& c);
    Wrote draw_order_pass(FramePassContext& c);
    Wrote opaque_pass(FramePassContext& c);
    Wrote traced_light_pass(FramePassContext& c);
    Wrote composite_pass(FramePassContext& c);
    Wrote aerial_pass(FramePassContext& c);
    Wrote gore_pass(FramePassContext& c);
    Wrote translucent_pass(FramePassContext& c);
    Wrote late_water_pass(FramePassContext& c);
    Wrote sprites_pass(FramePassContext& c);
    Wrote polygons_pass(FramePassContext& c);
    Wrote particles_pass(FramePassContext& c);
    Wrote gpu_effects_pass(FramePassContext& c);
    Wrote realm_hub_pass(FramePassContext& c);
    Wrote screen_space_pass(FramePassContext& c);
    Wrote overlay_effects_pass(FramePassContext& c);
    Wrote exposure_bloom_pass(FramePassContext& c);
    Wrote grade_pass_step(FramePassContext& c);
    Wrote hud_2d_pass(FramePassContext& c);
    Wrote delivery_pass(FramePassContext& c);
    Wrote mask_pass(FramePassContext& c);
    Wrote frame_end_pass(FramePassContext& c);
    // One run of the draw order through the object pass.
    Wrote object_run(FramePassContext& c, OrderRange run);
    Wrote scene_writes() const;
    // The passes of a frame, made with the renderer (frame_passes.cpp).
    void make_passes();
    // Main-pass set-up: root signature and tables, the frame start stamp,
    // the scene targets bound and cleared, viewport, scissor, index buffer.
    void setup_main_pass(const float clear_colour[4]);
    void bind_main_targets();
    // The frame's main render-target views: the scene colour and motion,
    // and in a traced frame (main_targets 5) the three G-buffer targets.
    std::span<const gpu::TargetView> main_views() const;
    // A named target's view in the renderer's heaps.
    gpu::TargetView target_view(Rtv target) const { return {rtv, slot(target)}; }
    gpu::TargetView depth_view(Dsv target) const { return {dsv, slot(target)}; }
    mutable gpu::TargetView main_view_list[5];
    // The frame's neutral white texture in the texture cache.
    void ensure_neutral_texture();
    // The deferred water lists (0 the water-pass list, 1 the ocean list, 2
    // the fluid resolve list: the water pass's main, second and solid
    // lists, made when the water pass is available): flush_water draws list
    // `which` into the water targets and resolves it into the scene,
    // empties it and then hands on to the water plug.
    std::unique_ptr<surfaces::WaterPass> water;
    std::unique_ptr<surfaces::WaterHost> water_host;
    std::vector<WaterDraw> water_draws;  // the records the water pass's lists name
    void queue_water(int which, const WaterDraw& draw);
    bool water_pending(int which);
    // The fluid state across frames: the one set of fluid caches (the
    // object pass's draw rule shares its kind cache) and the fluid frame
    // (frame count, scrolling-texture flow, the world boxes of the scene's
    // lava and water for the frame constants and the sound engine).
    surfaces::FluidCaches fluid_caches;
    std::unique_ptr<surfaces::FluidTextures> fluid_textures;
    std::unique_ptr<surfaces::FluidFrame> fluid_frame;
    FluidValues fluid_values;
    void make_fluid_frame();
    void fluid_frame_step(const FrameRequest& req, int realm);
    // Empties every fluid cache and the fluid frame's mesh tables.
    void fluid_forget_textures();
    void flush_water(int which);
    // The sprites drawn before object-pass entry `e`.
    void sprites_before(const EntryInfo& e);
    // The queued sprites down to squared distance `limit` (-1: all).
    void drain_sprites(float limit);
    // The object pass's counters of the surface draws into the statistics.
    void surface_draw_stats();
    // The 2D layer: the frame's blits into the caller's layer (true) or the
    // scene.
    bool draw_2d_layer(const FrameRequest& request, const OutputTargets& targets, FrameInfo* info);
    // Delivery into the caller's targets, then the effect mask.
    void deliver(const OutputTargets& targets);
    void draw_mask(const OutputTargets& targets, const ViewState* view);
    // Clears the HUD band of a widened view (with fill_band) in the scene's
    // colour (to `clear_colour`), motion (to 0) and depth (to the far value).
    void clear_hud_band(const ViewState& view, const float clear_colour[4]);

    // A frame without scene content (main pass set-up, delivery, frame end).
    void clear_frame(const OutputTargets& targets, const float background[3], FrameInfo* info);
    void record_clear_frame(const OutputTargets& targets, const float background[3]);
    // The report of a frame without content: game width and view rectangle.
    void fill_plain_info(FrameInfo* info) const;
    // Lets the preparing threads at the device again after a frame that
    // failed half-way.
    void release_frame_hold() {
        if (frame_hold.owns_lock()) frame_hold.unlock();
    }
    // The gate, held while the rendering thread uses a device that is not
    // free-threaded outside a frame (flushes, waits); empty otherwise.
    std::unique_lock<std::recursive_mutex> hold_device() {
        if (lock_frames && gate) return std::unique_lock<std::recursive_mutex>(gate->lock);
        return {};
    }

    // The renderer record the renderer is built with (its levels and the
    // options its parts read when they are made).
    std::shared_ptr<const RendererRecord> record;
    // The HD packs' switches of the settings the renderer follows (any thread).
    std::function<PackSwitches()> pack_switches;
    ResolvedOptions levels;
    RenderOptions& options = levels.options;
    std::shared_ptr<gpu::Device> device;
    std::unique_ptr<gpu::CommandList> list;
    gpu::Fence fence;
    gpu::DescriptorHeap rtv, dsv, srv;
    SceneTargets targets;
    gpu::Resource static_vertices, static_indices;
    std::uint8_t* static_vertex_ptr = nullptr;
    std::uint8_t* static_index_ptr = nullptr;
    gpu::Resource neutral_maps[4];  // normal, roughness/metal, height/emissive, albedo
    gpu::Resource flat_ripples;     // slot 0, the ripple field while none runs
    gpu::QueryHeap queries;
    // The gore pass's GPU time, per frame slot (its own two timestamps).
    spfx::LayerTimer gore_timer;
    gpu::RootSignature root;
    SceneShaderSet shaders;
    SceneCompileStats shader_compiles;
    bool early_depth = true;
    // Keyed scene pipelines and the named special ones; the renderer owns
    // every pipeline they make.
    std::unique_ptr<ScenePipelines> pipelines;
    std::map<SpecialPipeline, gpu::Pipeline> special;
    bool soft_depth_stale = true;
    std::uint32_t soft_depth_refreshes = 0;
    FrameCtx ctx[2];

    std::uint32_t samples = 1;
    bool soft_shafts = false, water_pass = false, bloom = false, special_effects = false;
    std::uint32_t arcade_width = 512, arcade_height = 384;
    std::uint32_t bloom_width = 1, bloom_height = 1;
    int rt_effective = 0, gi_effective = 0, pt_effective = 0;
    std::string rt_status = "ray-traced lighting: off";
    // The ray-traced lighting (absent without ray tracing) and its frame
    // state (lighting/plugs/lighting_plug.cpp): whether it traces this frame and did
    // the last one, whether rt_apply ran and recorded the lighting.
    std::unique_ptr<rt::RtLighting> rt_lighting;
    void make_rt_lighting(const DeviceBinding& binding);
    // Any ray-traced level is asked for (and the device traces).
    bool traced_levels() const { return levels.rt_level > 0 || levels.rt_gi_level > 0 || levels.pt_level > 0; }
    bool rt_active = false, rt_was_active = false;
    RtApplyState rt_apply_state;
    rt::Params rt_params;
    float rt_jitter_prev[2] = {};
    // The ray-reconstruction hand-over (lighting/plugs/rr_guides_plug.cpp): where
    // the guides go, whether this traced frame wants them (the option, or
    // the upscaler's request) and whether its lighting produced them. A
    // change of the wish starts the lighting's history anew; the frame end
    // publishes them; teardown withdraws what this renderer published.
    rt::GuideExchange* guides = nullptr;
    bool rr_active = false, rt_guides_ready = false;
    void rr_begin_frame();
    void rr_after_lighting();
    void publish_guides(const ViewState& view);
    void rt_guides(gpu::Resource* normal_roughness, gpu::Resource* specular_albedo) const;
    // The traced volume light and contact shadows (lighting/plugs/rt_volume_plug.cpp):
    // made on the first traced frame that wants them, never again after a
    // failed attempt; the code of the passes as the lighting got it.
    std::unique_ptr<rt::RtVolume> rt_volume;
    bool rt_volume_failed = false;
    rt::VolumeTimes volume_stats;
    rt::ShaderSource rt_shader_code;
    bool ensure_volume();
    void rt_volume_apply(const rt::Params& params);
    void record_volume(const rt::Params& params, int tier, int contact);
    // The traced frame's scene as the volume and the fog trace it.
    rt::VolumeScene traced_volume_scene() const;
    // The traced water (made by the water pass that traces it; absent until
    // then) and the share of each traced frame's lighting its draws take.
    std::unique_ptr<rt::RtWater> rt_water;
    rt::WaterParams rt_water_prototype;
    // (surfaces/plugs/rt_water_plug.cpp) Made with the lighting when the water pass
    // runs at the highest quality; the frame's block from the lighting's;
    // one traced pass over a flush's rectangle, true when recorded.
    void make_rt_water();
    void prepare_water_params(const rt::Params& params);
    bool trace_rt_water(gpu::CommandList& list, const gpu::Rect& rect, bool both_outputs);
    std::vector<float> object_radii;  // the frame's bounding radii in (0, 100000)
    // The objects drawn recently, which go on casting shadows for a while
    // after they leave the frame; emptied when the frame sequence breaks.
    rt_glue::GhostTable rt_ghosts;
    std::uint32_t ghost_instances = 0;
    // Churn diagnostics: the guest node addresses instanced this frame and
    // the last, and how many appeared or went between them.
    std::vector<std::uint32_t> churn_ids, churn_prev_ids, churn_diff;
    std::uint32_t churn_count = 0;
    std::uint64_t frame_counter = 0;  // advanced once per recorded frame
    // The ray-tracing world: objects of the frame's world list beyond the
    // view instanced from the geometry remembered when they were drawn.
    RtWorldState rt_world;
    // The level's light sources (baked lights, hero light, living flames)
    // added to the traced frames' lights.
    LightSources light_sources;
    void add_light_sources(const FrameRequest& request, rt::Params& list);
    void rt_world_prepass(const scene::SceneFrame& frame, const ViewState& view);
    // The lighting of the frame, at the first blended draw or after the
    // objects: rt_apply once while ray tracing is active. With
    // `blended_follow` the blended objects after the opaque ones are
    // instanced first.
    void maybe_rt_apply(bool blended_follow);
    void run_rt_apply();
    // What the frame hands the traced lighting's parameters: the levels and
    // options, the window, the jitter of this frame and the last one.
    rt_glue::FrameInputs rt_frame_inputs(const FrameRequest& req) const;
    float frame_jitter[2] = {};  // this frame's sub-pixel jitter
    // The registration of a traced object after its draws (`written`: what
    // they wrote of each batch they reached): its mesh structure when it has
    // none yet, its instance with one record per batch, its memory in the
    // world and its ghost. `requested`: a world object never drawn.
    void rt_instance(const scene::SceneObject& object, const scene::Mesh& mesh, const GpuMesh& gpu,
                     const DrawStateA& state, std::span<const TracedBatch> written, bool requested = false);
    // The records of an object the frame does not draw (the world's
    // requests, the blended objects instanced ahead of the lighting).
    std::vector<TracedBatch> undrawn_batches(const GpuMesh& gpu);
    // The world's build requests of the frame, instanced before the lighting.
    void rt_world_requests();
    // A mesh leaves the mesh cache: its structure and its ghosts go too.
    void forget_traced_mesh(const scene::Mesh* mesh);
    float title_weight = 0.0f;

    int frame_slot = 1;
    FrameCtx* current = nullptr;
    std::uint32_t wait_count = 0;
    std::uint64_t fence_counter = 0;
    double gpu_ms = 0.0;
    double gore_ms = 0;  // the gore pass's, as the last finished frame measured it
    float sample_scale = 1.0f;
    RetireSink retire_sink;
    std::vector<gpu::Resource> texture_resources;
    // The texture and mesh caches; their device calls and, on a device that
    // is not free-threaded, the whole of each frame's recording hold the
    // gate, so that prepare_texture may run on other threads meanwhile.
    std::unique_ptr<TextureSupply> own_supply;  // the disk's textures, when the renderer reads them
    std::unique_ptr<SceneResources> resources;
    std::shared_ptr<GpuGate> gate;
    bool lock_frames = false;
    std::unique_lock<std::recursive_mutex> frame_hold;

    // The frame's passes and their per-frame state.
    // The lighting mood: configured at construction (its shader code is
    // spliced in when it is on), its values handed to the frame constants.
    relight::State mood;
    MoodValues mood_values;
    // The mood's fog and art values of the frame (1 and 0 while it is off),
    // which the living fog's look follows.
    float mood_fog = 1.0f, mood_art = 0.0f;
    // The frame's dynamic lights for the mood (made with the passes) and the
    // list they are gathered into.
    std::unique_ptr<TextureFacts> texture_facts;
    std::unique_ptr<FrameLights> frame_lights;
    rt::Params mood_lights;
    // The shader cache the passes compile through, made with the shaders and
    // kept: passes that build their pipelines on a later frame hold on to it,
    // so it is declared before them and outlives them.
    std::unique_ptr<gpu::ShaderCache> shader_cache;
    // The atmosphere's screen-space passes (contact shadows), made at
    // construction when their option is on; destroyed before the device.
    std::unique_ptr<atmosphere::ScreenSpaceAtmosphere> screen_space;
    bool contact_screen_space(const FrameRequest& req);
    // The colour grade of the gameplay frames, made at construction with a
    // grading level above off; destroyed before the device.
    std::unique_ptr<atmosphere::GradePass> grade_pass;
    // Grades the scene colour in place; false when the step did not run.
    bool colour_grade(const FrameRequest& req);
    // The atmosphere: the living fog, the sky, the arcade-grid smoke and the
    // bloom (atmosphere/plugs/living_fog_plug.cpp, atmosphere/plugs/sky_plug.cpp).
    std::unique_ptr<AtmosphereState> atmosphere_state;
    void init_living_fog(const gpu::ShaderCache& cache);
    void init_sky(const gpu::ShaderCache& cache, const Environment& environment);
    void init_exposure(const gpu::ShaderCache& cache, const Environment& environment);
    // The one translucent object the sky replaces (the cloud bowl's ring on
    // the sky decks); `mesh_kind` is the mesh's kind byte.
    bool sky_skips_object(const scene::SceneObject& object, const scene::Mesh& mesh, int mesh_kind);
    // The sky's far-art sampling in the scene shader, where the sky runs.
    void sky_backdrop_features(SceneShaderFeatures& features, const Environment& environment);
    atmosphere::ScreenSpaceView screen_space_view(const FrameRequest& req) const;
    // The frame-derived fields of the frame's volume record (volume_extras
    // under the renderer's options), shared by the contact shadows, the
    // living fog and the sky.
    void frame_volume_extras(const FrameRequest& req, atmosphere::VolumeParams& out) const;
    // Where the fog-family passes (the contact shadows, the living fog) draw:
    // the scene colour as the only target, the scene depth's shader view, the
    // whole output as viewport and scissor.
    atmosphere::FogPassTargets scene_fog_targets() const;
    bool living_fog_screen_space(const FrameRequest& req);
    // The living fog of the frame. `inside_traced`: called by a traced
    // frame's volume, with the depth already readable and the main pass
    // bound again by the caller afterwards.
    bool living_fog_run(const FrameRequest& req, bool inside_traced);
    void drop_fog_history();
    // Every temporal history of the traced lighting, its volumes and the
    // fog restarts at the next frame that traces.
    void forget_traced_history();
    // Forgets the fog's cached texture kinds, mesh sources and meshes (on a
    // cache flush).
    void living_fog_forget();
    // The atmosphere's part of the frame constants: the fog table remapped
    // for the draw distance and the background blended towards the
    // measured sky.
    void atmosphere_frame_values(const FrameRequest& req, FrameConstantsInput& fin);
    // The game's multiply smoke (atmosphere/plugs/smoke_plug.cpp), made with the
    // passes: the smoke mode it serves, 2 the arcade grid, 1 accumulate and
    // replay, 0 none (the smoke draws as other particles).
    int init_smoke_grid();
    atmosphere::SmokeGridTargets smoke_grid_targets() const;
    void smoke_lo_begin(const ViewState& view);
    void smoke_lo_copy(std::span<const SmokeBox> boxes);
    void smoke_lo_source(bool no_depth_test);
    void smoke_lo_end();
    void smoke_full_begin();
    void smoke_full_end();
    // The effect runtime (made with the shader family; its GPU object only
    // when the levels ask for effects and it could be made) and the frame
    // steps around its passes (effects/remade_game_effects/plugs/effects_plug.cpp).
    std::unique_ptr<effects::FxRuntime> fx;
    void init_effects(const gpu::ShaderCache& cache, const Environment& environment);
    effects::FxConstants fx_frame_constants() const;
    effects::FxViews fx_views() const;
    void fx_begin_draw();
    void fx_end_draw();
    // The surfaces subsystem (surfaces/plugs/surfaces_plug.cpp): its shader blocks,
    // made with the shader family; the weather, wear and weathering rows of
    // each frame before its constants; the marks of each draw.
    std::unique_ptr<SurfaceSystems> surface_systems;
    void surface_shader_features(SceneShaderFeatures& features, const Environment& environment) const;
    void init_surfaces(const gpu::ShaderCache& cache, const Environment& environment);
    void surfaces_frame(const FrameRequest& req, FrameConstantsInput& fin);
    void surface_marks(const SurfaceMarkInput& in, DrawConstants& cb, Tex& class_map);
    // Material maps: whether the pack is open, and the preparation and
    // install steps that find and make a texture's maps.
    bool material_maps_on() const;
    // The variant of the derived texture data that preparation builds: the
    // material-map level (bits 0-3) while the pack is open, the de-lighting
    // level from bit 4 while the de-lit copies are made.
    int texture_variant() const;
    void material_steps(ResourceSetup& setup);
    // The texture preparation's de-lit copy step; empty with de-lighting off.
    std::function<bool(const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&)>
    delit_step() const;
    // The living slimes and the slime spawners (slime/plugs/slime_plug.cpp): made
    // before the shader family (their blocks go into the scene shader).
    std::unique_ptr<slime::LivingSlime> living_slime;
    std::unique_ptr<slime::SpawnerScan> spawners;
    float spawner_last_time = -1e9f;
    void init_slime(const Environment& environment, SceneShaderFeatures& features);
    void slime_frame_begin(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view);
    void slime_constants(const FrameRequest& req, const ViewState& view);
    // The prop library and the material packs beside its packs (props/plugs/props_plug.cpp).
    std::unique_ptr<props::PropLibrary> prop_library;
    // The companion material packs of the pickup and the world prop packs
    // (open only while the material maps are on).
    std::shared_ptr<surfaces::MaterialPack> pickup_material_pack, world_material_pack;
    bool props_on = false;
    int prop_log_level = 0;
    std::string prop_status;
    void init_props(const Environment& environment);
    bool prop_texels(std::uint32_t id, const std::uint8_t*& rgba, std::uint32_t& width, std::uint32_t& height) const;
    // The level geometry repairs at upload and the object substitutes over the
    // prop library (rules/plugs/geometry_rules_plug.cpp): props, hub keys, lifted
    // props and the ooze puddle drawn in an object's place.
    std::unique_ptr<rules::OozeRule> ooze_rule;
    std::unique_ptr<rules::ObjectSubstitutes> object_substitutes;
    std::unique_ptr<rules::SubstituteServices> substitute_services;
    bool hub_keys_on = true, hub_log = false;
    float substitute_time = 0, substitute_previous_time = 0;  // this frame's time and the last frame's
    void init_geometry_rules(const Environment& environment);
    void substitutes_begin_frame();
    rules::Substitute substitute_entry(const ObjectPassInput& in, const rules::SubstituteEntry& entry,
                                       std::size_t position, std::size_t late_start);
    std::vector<rules::SpawnerRecord> spawner_records;  // this frame's generators, by node
    void spawner_inputs(const scene::SceneObject& object, DrawConstants& cb);
    bool slime_card_step(const scene::GuestRam& ram, const scene::SceneObject& object, const scene::Mesh& mesh,
                         int mesh_kind, const DrawStateA& state, const Tex* texture, DrawConstants& cb);
    // The pickup effects (effects/remade_game_effects/pickups/plugs/pickups_plug.cpp): made after the props when
    // a prop pack was loaded; null while they are off.
    std::unique_ptr<PickupState> pickups;
    void init_pickups(const Environment& environment);
    // The pickup effect replaces this object's own draw this frame.
    bool pickup_hides(const scene::SceneObject& object, const scene::Mesh& mesh) const;
    // A boss key placed on a hub pedestal this frame, for its sparkle.
    void note_hub_key(const scene::Mat34& world, char letter);
    // The special effects engine (effects/special_fx/plugs/spfx_plug.cpp, spfx_scan.cpp):
    // made after the pickups with a special-effects level above 0; null
    // while they are off.
    std::unique_ptr<SpfxState> spfx;
    void init_spfx(const Environment& environment);
    // Before the objects: the frame's view, heroes and effect draws into the
    // director, its frame finished and the layers prepared.
    void spfx_scan(const scene::GuestRam& ram, const scene::SceneFrame& frame, const ViewState& view);
    // What a layer's record or mask call gets in `stage`.
    spfx::SpfxRecordContext spfx_context(std::uint32_t stage);
    // The effect lights flagged for ray tracing into the traced frame's lights.
    void spfx_rt_lights(rt::Params& params);
    // The node masks (effects/special_fx/plugs/node_mask_plug.cpp): the scene objects of
    // the given guest nodes (or under them) drawn into `target` through the
    // mask pipeline; nothing without that pipeline or a scanned frame.
    bool has_node_mask() const;
    void spfx_node_mask(const std::uint32_t* nodes, std::uint32_t count, gpu::TargetView target);
    static void spfx_cb_node_mask(void* user, const std::uint32_t* nodes, std::uint32_t count,
                                  gpu::TargetView target);
    // The node-mask test hook: the present heroes into the reactive mask.
    void spfx_node_mask_test(gpu::TargetView mask);
    // The HUD's turbo cues (effects/remade_game_effects/hud/plugs/hud_shimmer_plug.cpp): made while
    // the turbo-cue mask is not 0; null while they are off.
    std::unique_ptr<HudShimmerState> hud_shimmer;
    void init_hud_shimmer(const Environment& environment);
    // The HUD kind of a drawn blit's texture: 0 none, 1 turbo bar, 2 face.
    std::uint32_t spfx_hud_kind(const scene::GuestRam& ram, std::uint32_t texture);
    // The engine's emissive gain and hot threshold of one draw of this
    // frame's scan (src 0: object batches, 1: polygons); false without the
    // engine or when the draw is no glowing emitter.
    bool spfx_gain(std::uint32_t node, std::uint32_t piece, std::uint8_t src, float& gain, float& threshold) const;
    // After the HUD blits: the cues of the drawn HUD rectangles, drawn into
    // the 2D layer through `layer_pipeline` when `hud_target`, else into the
    // scene colour.
    void spfx_hud_shimmer(const FrameRequest& request, std::span<const HudRect> rects, bool hud_target,
                          gpu::Pipeline layer_pipeline);
    // The HD movie frame (movie_frame.cpp): the overlay's frame hook (the
    // process-wide one unless a test gives its own), the one movie texture
    // and what it holds. `movie_blit` yields the texture a movie-picture
    // blit draws with in place of `game`, false to keep the game's.
    rules::MovieFrameHook movie_hook;
    rules::MovieTexture movie_state;
    MovieSlot movie_slot;
    bool movie_blit(const scene::GuestRam& ram, const scene::BlitRecord& blit, const Tex& game, Tex& out);
    void movie_reset();
    FramePlugs absent_plugs;
    // The plug points the renderer serves from its own subsystems; tests
    // may put their own in `plugs`.
    std::unique_ptr<CorePlugs> core_plugs;
    FramePlugs* plugs = &absent_plugs;
    scene::GeometryCache geometry;
    FrameConstantState frame_state;
    DacCurves dac;  // the board DAC's delivery curves, when the scene source gave them
    FrameConstants frame_cb{};
    VertexRing ring;
    std::unique_ptr<DrawSink> sink;
    std::unique_ptr<ObjectPassServices> object_services;
    std::unique_ptr<CapturedDrawServices> captured_services;
    std::unique_ptr<BlitServices> blit_services;
    std::unique_ptr<DrawSubmitter> submitter;
    std::unique_ptr<ObjectPass> object_pass;
    std::unique_ptr<CapturedDraws> captured;
    std::unique_ptr<BlitPass> blit_pass;
    // The HD HUD's kill counter of each player, kept from frame to frame by
    // the 2D layer (frame_passes.cpp: hud_gates gives the HUD rules' switches).
    std::array<rules::KillCounter, 4> kill_counters{};
    rules::HudGates hud_gates() const;
    // The frame's sprites between its translucent objects (made with the passes).
    std::unique_ptr<SpriteDrainServices> sprite_services;
    std::unique_ptr<SpriteDrain> sprite_drain;
    // The wooden barrels broken lately, whose explosion puffs the object
    // pass leaves out (effects/remade_game_effects/plugs/barrels_plug.cpp): scanned before the
    // objects, asked for each batch.
    effects::BrokenBarrels broken_barrels;
    void barrel_scan(const scene::GuestRam& ram);
    bool barrel_puff(const scene::SceneObject& object, std::uint32_t texture);
    // The realm hub's scenery runs this frame (effects on, not exact, the
    // hub's game mode, the hub gate open); its hidden objects (QEL_HUB_HIDE).
    bool hub_on = false;
    rules::HubHiddenObjects hub_hidden_objects;
    // The blood stains on the objects' own surfaces (effects/remade_game_effects/gore/plugs/stains_plug.cpp):
    // begun once per frame with the gore record, sampled for each drawn
    // object into its draw constants.
    effects::GoreStains gore_stains;
    // Objects under a monster generator's node keep no stains: the
    // generators are the nodes of the gore record's generator glows.
    rules::GoreExemption gore_exemption;
    void gore_stains_begin();
    void gore_stain_inputs(const scene::SceneObject& object, const DrawStateA& state, DrawConstants& cb);
    // The hit flash (effects/remade_game_effects/plugs/hit_flash_plug.cpp): the frame's hit
    // records from the gore record's wounds and the frame's hit-quiet flag,
    // taken once per frame; each frame object's colour and strength.
    std::vector<rules::SceneHit> frame_hits;
    // The same records whole, with the heroes the attack scale reads.
    effects::HitFrame hit_scene;
    bool hits_quiet = true;
    void hit_flash_begin();
    void hit_flash_inputs(const scene::SceneObject& object, DrawConstants& cb);
    // The scans before the object pass (core/plugs/pre_pass_plug.cpp):
    // the Death, teleport and trap trackers, updated once per frame right
    // before the effect frame (the effect gatherer, the living fog and the
    // special effects read them), then, after the sky is prepared, the
    // pickup, special-effects, barrel, prop and ray-traced world scans.
    effects::EffectTrackers effect_trackers;
    // The point the camera of the frame being recorded looks at (the one
    // rule, scene::camera_target, through the frame's view).
    std::array<float, 3> frame_camera_target() const;
    void effect_tracker_scans(const FrameRequest& req, const ViewState& view);
    void late_scans(const FrameRequest& req, const ViewState& view);
    // The object pass's draw order of this frame (the traced split with the
    // object filters, the prop regrouping), made after the late scans.
    DrawOrder order;
    std::unique_ptr<ObjectFilters> object_filters;
    void build_frame_order(const FrameRequest& req);
    AuditLog audit;
    std::uint32_t audit_frames = 0;
    const FrameRequest* request = nullptr;  // the frame being recorded
    bool fog_on = false;
    std::uint32_t main_targets = 2;
    std::int32_t relief_budget = 48, tess_budget = 0;
    // QEL_SCENE_REALM_HUB_FX: above 0 the realm hub's scenery runs, 0 never,
    // below 0 (unset or empty) with enhancement bit 3.
    int hub_fx_gate = -1;
    gpu::Resource layer_depth;
    std::uint32_t layer_depth_width = 0, layer_depth_height = 0;
    std::uint32_t destination_copies = 0;
    RenderStats stats;
    std::FILE* profiler = nullptr;
    std::uint64_t profiler_lines = 0;

    // Root binding cache.
    gpu::Pipeline bound_pipeline;
    std::uint64_t bound_draw_constants = ~0ull;
    std::uint32_t bound_tables[7] = {};
    static constexpr std::uint32_t kUnbound = ~0u;
    int bound_vb = -1;  // 0 static, 1 dynamic, -1 unknown
    gpu::Rect scissor;
    std::uint32_t ripple_slot = 0;

private:
    // What init made, undone last first when construction fails or the
    // renderer goes.
    struct Made {
        gpu::Device* device = nullptr;
        std::vector<std::function<void(gpu::Device&)>> undo;
        ~Made();
    };
    template <class Handle>
    Handle keep(Handle h) {
        made_.undo.push_back([h](gpu::Device& d) { d.destroy(h); });
        return h;
    }
    void upload_neutral_maps();

    Made made_;  // declared after `device`, so it is undone before the device goes
};

}  // namespace qel::scene_render
