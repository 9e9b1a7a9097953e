// The scene renderer: draws the game's captured scene natively on the GPU
// layer. The facade holds its implementation and forwards every operation;
// the records here cross its interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/platform/options/pack_switches.h"
#include "runtime/renderer/core/options/render_options.h"
#include "runtime/renderer/frame/frame_constants.h"
#include "runtime/renderer/frame/frame_info.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/renderer/passes/object_pass.h"
#include "runtime/scene/scene_frame.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"

namespace qel::rt {
class GuideExchange;
}

namespace qel::scene {
class TextureSource;
}

namespace qel::scene_render {

// The device to draw on: the presenter's shared device (which outlives the
// renderer), or none, in which case the renderer makes a Vulkan device of
// its own (a CPU one when `flag` asks for it).
// `rt_shaders` gives the code of the ray-traced passes by blob name; empty:
// compiled from our HLSL through the shader cache.
// `rt_environment`, `rt_clock` and `rt_print` are the ray-traced lighting's
// option lookup (read at construction and every frame, so it must outlive
// the renderer), host clock in milliseconds and profile output; empty: the
// process environment, the steady clock and standard output.
struct DeviceBinding {
    gpu::Device* device = nullptr;
    std::uint8_t flag = 0;
    // The option lookup the renderer is built with (its levels, plugs and
    // switches, read at construction and by its plugs later, so it must
    // outlive the renderer); empty: the record's below and the option words
    // of the rest, or without a record the words the process was started
    // with.
    std::function<const char*(const char*)> settings = {};
    // The renderer record the renderer is built with: its levels, and the
    // options its lighting and effects read, whatever record the settings
    // hand over later; null: the record of the option lookup.
    std::shared_ptr<const RendererRecord> record = {};
    // The HD texture packs' switches of the settings the renderer follows,
    // asked at each look-up on any thread; empty: both packs on.
    std::function<PackSwitches()> pack_switches = {};
    std::function<gpu::ShaderCode(std::string_view blob)> rt_shaders = {};
    std::function<const char*(const char*)> rt_environment = {};
    std::function<double()> rt_clock = {};
    std::function<void(const std::string&)> rt_print = {};
    // Where the ray-reconstruction guides of traced frames are published
    // (and the upscaler's request read); null: the process's exchange.
    rt::GuideExchange* guides = nullptr;
};

// Where a frame is delivered: views owned by the caller, valid for one
// call. colour is R8G8B8A8, motion R16G16 float, depth D32 (writable);
// layer and mask are optional (a null heap: absent).
struct OutputTargets {
    gpu::TargetView colour;
    gpu::TargetView motion;
    gpu::TargetView depth;
    gpu::TargetView layer;
    gpu::TargetView mask;
};

// Counters and timings: the frame clears the per-frame ones; textures,
// lightmaps_installed, missing and meshes_uploaded count from the last
// flush_caches.
struct RenderStats {
    std::uint32_t objects = 0;
    std::uint32_t draws = 0;
    std::uint32_t triangles = 0;
    std::uint32_t particles = 0;
    std::uint32_t polys = 0;
    std::uint32_t blits = 0;
    std::uint8_t blit_coverage = 0;
    std::uint32_t textures = 0;
    std::uint32_t lightmaps_installed = 0;
    std::uint32_t missing = 0;
    std::uint32_t meshes_uploaded = 0;
    std::uint32_t pipeline_states = 0;
    std::uint32_t frame_waits = 0;
    std::uint32_t blits_undescribed = 0;
    std::uint32_t blits_not_ready = 0;
    std::uint32_t blit_missing_ids[8] = {};
    double gpu_ms = 0.0;
    double cpu_ms = 0.0;
    float sample_scale = 1.0f;
    std::uint32_t texture_first_uses = 0;
    std::uint32_t mesh_decodes = 0;
    double texture_first_use_ms = 0.0;
    double mesh_decode_ms = 0.0;
    std::uint32_t rt_level_shown = 0;
    std::uint32_t pt_level_shown = 0;
    // The traced scene of a frame whose lighting ran: its instances, its
    // bottom-level structures, the world's casters outside the view among
    // the instances, and the trace's GPU time of the latest frame read back
    // (all 0 when nothing was traced).
    std::uint32_t rt_instances = 0;
    std::uint32_t rt_blas = 0;
    std::uint32_t rt_offscreen_casters = 0;
    double rt_trace_ms = 0.0;
    // The living fog's injection traced its light through the frame's scene.
    bool rt_fog_traced = false;
    // Pipelines, shader modules and descriptor-set layouts the Vulkan
    // device made during the frame (0 on other devices).
    std::uint32_t device_objects_made = 0;
    std::uint32_t destination_copies = 0;
    std::uint32_t srv_used = 0;
    std::uint32_t srv_capacity = 0;
    std::uint32_t draws_dropped = 0;
    std::uint32_t dyn_dropped = 0;
    // The special effects: their GPU time (light pass and layers, with the
    // GPU-timing option), and the director's emitters and lights of the frame.
    double spfx_gpu_ms = 0.0;
    std::uint32_t spfx_emitters = 0;
    std::uint32_t spfx_lights = 0;
    // The effect passes: particle groups and particles spawned (when the
    // particle pass ran) and decals drawn this frame; the particle and decal
    // passes' GPU times of the frame, in synchronous frames.
    std::uint32_t fx_groups = 0;
    std::uint32_t fx_spawned = 0;
    std::uint32_t fx_decals = 0;
    double fx_particles_gpu_ms = 0.0;
    double fx_decals_gpu_ms = 0.0;
    // The gore pass's GPU time in the last finished frame that drew it (0
    // when that frame drew no gore or the device cannot time it).
    double gore_gpu_ms = 0.0;
    // Key-shape blends of the frame's characters: drawn, and refused for
    // meshes that differ (a blend dropped for a full vertex ring counts in
    // dyn_dropped).
    std::uint32_t morphs = 0;
    std::uint32_t morph_mismatches = 0;
    // The traced volume's last measured GPU times (volume, contact shadows
    // and apply), milliseconds, as it read them two frames late; 0 until it
    // has measured a frame.
    double volume_ms = 0.0;
    double volume_contact_ms = 0.0;
    double volume_apply_ms = 0.0;
    // The object pass: frame objects without a mesh, and the game's blob
    // shadows left to the traced shadows.
    std::uint32_t objects_without_mesh = 0;
    std::uint32_t blob_shadows_hidden = 0;
    // The surface draws: soft shafts, relief draws, draws with a material
    // pack (and per pack kind 0-23), de-lit swaps, lava and other fluid
    // draws, water batches deferred to the water pass, ocean batches.
    std::uint32_t soft_shafts = 0;
    std::uint32_t tessellated_draws = 0;  // draws with relief displacement or PN triangles
    std::uint32_t relief_draws = 0;
    std::uint32_t material_pack_draws = 0;
    std::uint32_t pack_kind_draws[24] = {};
    std::uint32_t delit_swaps = 0;
    std::uint32_t lava_draws = 0;
    std::uint32_t fluid_draws = 0;
    std::uint32_t water_deferred = 0;
    std::uint32_t ocean_batches = 0;
};

struct PreparedTexture;
class TextureSupply;

}  // namespace qel::scene_render

namespace qel::gore {
struct GoreState;
}  // namespace qel::gore

namespace qel::scene_render {

// The frame's gore as the gore tracker left it: its state (null: no gore is
// drawn), the gore level (0 off, 1..4), the enhancement bits and the time
// step of the frame.
struct GoreFrame {
    const gore::GoreState* state = nullptr;
    int level = 0;
    std::uint32_t enhancements = 0;
    float dt = 0;
};

// One frame to draw: the captured frame with its guest memory, its view,
// the previously drawn frame (null: none; its view null: the frame's own)
// with the object partners of the two (null: none), and the frame values
// the capture does not carry yet.
struct FrameRequest {
    scene::GuestRam ram;
    const scene::SceneFrame* frame = nullptr;
    ViewState view;
    const scene::SceneFrame* previous = nullptr;
    const ViewState* previous_view = nullptr;
    const std::vector<std::int32_t>* partners = nullptr;
    FrameSceneValues values;
    float tuning[8] = {};                  // the frame's brightness array
    std::span<const FlowEntry> flows;      // the frame's texture-scroll table
    GoreFrame gore;
};

// Receives shared ownership of retired GPU resources; the last copy of the
// batch gives them back to the device.
using RetireSink = std::function<void(std::shared_ptr<void>)>;

class SceneRenderer {
public:
    class Impl;

    // Throws std::runtime_error naming what could not be made; nothing is
    // left behind on the device then.
    SceneRenderer(const RenderOptions& options, const DeviceBinding& binding);
    // Textures read through `source` (the game disk; may be null: none).
    SceneRenderer(const RenderOptions& options, scene::TextureSource* source, const DeviceBinding& binding);
    // Textures read through `supply` (not owned; may be null), as tests give them.
    SceneRenderer(const RenderOptions& options, TextureSupply* supply, const DeviceBinding& binding);
    SceneRenderer(SceneRenderer&&) noexcept;
    SceneRenderer& operator=(SceneRenderer&&) noexcept;
    ~SceneRenderer();

    void set_retire_sink(RetireSink sink);
    std::uint32_t sample_count() const;
    // The variant of derived texture data this renderer builds (material
    // map level in bits 0-3 while the pack is open, de-lighting level from
    // bit 4 while de-lit copies are made); 0 while neither exists. Callers
    // key cached prepared textures by it.
    int texture_variant() const;
    // Any thread: a texture ready to install, made without the command list.
    std::shared_ptr<PreparedTexture> prepare_texture(const std::uint8_t* rgba, std::uint32_t width,
                                                     std::uint32_t height, std::uint32_t flags, bool world,
                                                     const std::string& name) const;
    // Rendering thread: hand-overs installed at the next frame begin.
    void adopt_texture(std::uint32_t key, std::shared_ptr<PreparedTexture> tex, std::uint32_t flags,
                       std::int16_t flow_slot, std::uint8_t flow_mode);
    void adopt_lightmap(std::uint32_t key_a, std::uint32_t key_b, std::shared_ptr<PreparedTexture> tex);
    void adopt_mesh(std::uint32_t key, std::unique_ptr<scene::Mesh> mesh);
    // Once per presented frame before the frame: animated textures and HUD
    // replacements that changed are looked up again.
    void refresh_texture_state(const scene::GuestRam& ram);
    // Draws a frame without scene content: the scene targets cleared to
    // `background` (alpha 1), delivered into `targets`, the layer and mask
    // cleared to transparent.
    void clear_frame(const OutputTargets& targets, const float background[3], FrameInfo* info);
    // Draws one captured frame into `targets`; `info` (may be null)
    // receives the frame report.
    void render(const FrameRequest& request, const OutputTargets& targets, FrameInfo* info);
    void flush_caches();
    const RenderStats& stats() const;
    // Makes the GPU idle, then reads the timings of the last frame.
    void wait_for_gpu();
    // The board DAC's tables (128 bytes: 32 red, 64 green and 32 blue output
    // levels by code), or null: without them the frames deliver through
    // their own gamma curve. Between frames.
    void set_dac_tables(const std::uint8_t* tables);
    // The title camera's weight for the next frames, 0 to 1.
    void set_title_finish(float t);
    float title_finish() const;
    void set_rt_level(int level);
    void set_pt_level(int level);
    // The sequence of submitted frames broke: the recently drawn objects
    // stop casting shadows (the remembered world geometry stays).
    void rt_world_gap();
    bool rt_available() const;
    const std::string& rt_status() const;
    // The lighting's two ray-reconstruction guide images (normal and
    // roughness, specular albedo) into the non-null arguments: null handles
    // without ray-traced lighting or before the lighting made them.
    void rt_guides(gpu::Resource* normal_roughness, gpu::Resource* specular_albedo) const;
    int rt_level() const;
    int pt_level() const;
    int rt_gi_level() const;
    int special_fx_level() const;
    // The lighting mood it draws with (0 arcade, 1 enhanced) and the
    // strength of its ray-traced highlights, as it read them when built.
    int lighting_mood() const;
    float rt_specular() const;
    float game_width() const;
    gpu::Device& device() const;
    // The renderer record it was built with (what its lighting and effects
    // read, for its whole life).
    const RendererRecord& record() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qel::scene_render
