// The narrow faces the live scene source uses of its neighbours: the scene
// renderer, its frame driver and render targets, the renderer builder, the
// presenter's shared picture facts and the live capture's hand-over. The
// source is written against these alone, so that it runs over the real
// renderer and presenter in the program and over fakes in tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/gpu/device/presentation/presenter_types.h"
#include "runtime/gpu/device/types.h"
#include "runtime/renderer/core/options/render_options.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/live/scene_live.h"
#include "runtime/settings/bridge/renderer_record.h"

namespace qel::gpu {
class CommandList;
}

namespace qel::scene_render {
// CPU-prepared texels of one texture or light map (the renderer defines it).
struct PreparedTexture;
}  // namespace qel::scene_render

namespace qel::scene_source {

using PreparedTexturePtr = std::shared_ptr<scene_render::PreparedTexture>;

// What the source reads of the renderer's statistics for the last frame.
struct RendererStats {
    std::uint32_t objects = 0;
    std::uint32_t blits = 0;
    bool blits_cover_screen = false;  // 2D blits cover at least 40 of 64 cells
    std::uint32_t textures = 0, textures_second = 0, meshes = 0, waits = 0;
    std::uint32_t built_textures = 0, built_meshes = 0;
    double gpu_ms = 0.0, cpu_ms = 0.0, tex_load_ms = 0.0, mesh_decode_ms = 0.0;
    std::uint32_t blits_not_describable = 0, blits_not_available = 0;
    std::array<std::uint32_t, 8> problem_ids{};
    std::uint32_t rt_instances = 0, rt_blas = 0, rt_offscreen_casters = 0;
    double rt_trace_ms = 0.0;
    std::uint32_t device_objects_made = 0;  // pipelines, shader modules and layouts
};

// The per-frame results of a render that the picture carries on.
struct FrameInfo {
    std::array<float, 4> hud_rect{};
    double time_value = 0.0;
    float scale_value = 0.0f;
    // The scene camera as the renderer drew it (and the frame before), for
    // the upscale stage.
    gpu::SceneCamera camera;
};

// What the driver showed.
struct DisplayedFrame {
    std::uint8_t kind = 0;  // 2: interpolated
    std::uint8_t cut = 0, gap = 0, reset = 0, repeat = 0;
    float t = 0.0f;
    std::uint64_t seq_a = 0, seq_b = 0;
    double content_time = 0.0;
    FrameInfo info;
};

class SceneRendererApi {
public:
    virtual ~SceneRendererApi() = default;
    virtual const RendererStats& stats() const = 0;
    virtual void flush_caches() = 0;
    virtual void refresh_texture_state(const std::uint8_t* ram) = 0;
    virtual void set_dac_tables(const std::uint8_t* tables) = 0;  // null clears
    virtual void adopt_texture(std::uint32_t texture, PreparedTexturePtr prepared, std::uint32_t word,
                               std::int16_t palette, std::uint8_t mode_bits) = 0;
    virtual void adopt_lightmap(std::uint32_t model_set, std::uint32_t record, PreparedTexturePtr prepared) = 0;
    virtual void adopt_mesh(std::uint32_t address, std::unique_ptr<scene::Mesh> mesh) = 0;
    virtual int rt_level() const = 0;
    virtual int rt_gi_level() const = 0;
    virtual bool rt_available() const = 0;
    virtual std::string rt_status() const = 0;
    virtual std::uint32_t texture_variant() const = 0;
    // The lighting the renderer read from its record when it was built: the
    // mood (0 arcade, 1 enhanced) and the ray-traced highlights' strength.
    virtual int lighting_mood() const { return 0; }
    virtual float rt_specular() const { return 0.0f; }
    virtual void wait_for_gpu() = 0;
    virtual void set_retire_sink(std::function<void(std::shared_ptr<void>)> sink) = 0;
    // Prepares RGBA texels on the CPU for a later adoption; touches no GPU
    // state and may run on several threads at once. `mode` is a light map's
    // texture-mode word (0 for a texture), `world` marks world textures and
    // `player_dir` names the player's outfit folder ("" for none). Null when
    // there is nothing to draw.
    virtual PreparedTexturePtr prepare_texture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t mode, bool world, const std::string& player_dir) = 0;
};

class SceneDriverApi {
public:
    virtual ~SceneDriverApi() = default;
    virtual void submit(const scene::SceneFrame& frame, std::uint64_t seq, std::uint32_t vbl, std::uint32_t gaps,
                        const std::uint8_t* ram, std::uint32_t present_vbl) = 0;
    // Renders the frame for `t_fields` into the installation's targets.
    virtual bool present(double t_fields, const std::uint8_t* ram, DisplayedFrame& shown) = 0;
    virtual void reset() = 0;
    virtual void set_title_camera(bool on, bool shown) = 0;
    virtual float title_fade() const = 0;
    virtual std::uint64_t starved() const = 0;
    // Called from present with the two captures it shows.
    virtual void set_display_callback(std::function<void(std::uint64_t seq_a, std::uint64_t seq_b)> /*callback*/) {}
};

// The installed renderer's targets and their state changes, recorded into
// the presenter's command list.
class SceneTargets {
public:
    virtual ~SceneTargets() = default;
    virtual void colour_to_readable(gpu::CommandList* list) = 0;  // colour and 2D layer
    virtual void colour_to_writable(gpu::CommandList* list) = 0;
    virtual void aux_to_readable(gpu::CommandList* list) = 0;  // depth and motion
    virtual void aux_to_writable(gpu::CommandList* list) = 0;
    virtual bool has_layer() const = 0;
    virtual bool has_particle_mask() const = 0;
    virtual gpu::Resource colour() const = 0;
    virtual gpu::Resource layer() const = 0;
    virtual gpu::Resource depth() const = 0;
    virtual gpu::Resource motion() const = 0;
    virtual gpu::Resource particle_mask() const = 0;  // empty when there is none
};

// A renderer plan: what the source asks of a new renderer, with the render
// options read from the settings on the presenter thread.
struct RendererPlan {
    std::uint32_t width = 0, height = 0;
    float aspect = kAspectDefault;
    std::uint32_t msaa = 4;
    bool interpolate = true;
    float latency = 0.0f;
    std::uint32_t hud_style = 0;
    bool upscaled = false;
    std::uint32_t layer_width = 0, layer_height = 0;  // 0: no 2D layer
    float layer_aspect = 0.0f;
    bool fill_band = false;
    scene_render::RenderOptions options;
    // The renderer record the plan was made from (the staged settings over
    // the start record): the renderer reads its options there.
    std::shared_ptr<const RendererRecord> record;
    static constexpr float kAspectDefault = 4.0f / 3.0f;
};

// What an installation puts in place on the presenter thread.
struct Installation {
    std::unique_ptr<SceneDriverApi> driver;
    std::unique_ptr<SceneTargets> targets;
    float layer_aspect = 0.0f;
    std::uint32_t layer_width = 0, layer_height = 0;
};

// Builds and installs renderers. build() may take long and may throw; it
// runs on the presenter thread (synchronous rebuild) or a build thread.
// install() runs on the presenter thread.
class RendererFactory {
public:
    virtual ~RendererFactory() = default;
    virtual std::shared_ptr<SceneRendererApi> build(const RendererPlan& plan) = 0;
    virtual Installation install(const RendererPlan& plan, SceneRendererApi& renderer) = 0;
    // A renderer that is not installed after all (a discarded background
    // build); the source lets go of it afterwards, through its retire
    // thread when that runs.
    virtual void discard(std::shared_ptr<SceneRendererApi> /*renderer*/) {}
};

// The presenter's shared picture facts.
class PresenterFacts {
public:
    virtual ~PresenterFacts() = default;
    virtual std::uint64_t a_published() const = 0;   // arcade scan-out frames published
    virtual std::uint64_t a_generation() const = 0;  // arcade pictures with new content
    virtual std::uint64_t dac_tables(std::uint8_t* out) const = 0;
    virtual void set_b_suppresses_a(bool value) = 0;
    virtual void note_take(std::uint32_t state, std::uint32_t field, std::int64_t now_ns) = 0;
};

// The live capture's hand-over as the source and its worker see it.
class CaptureFeed {
public:
    virtual ~CaptureFeed() = default;
    // The newest publication not taken yet, or null (worker thread only).
    virtual const scene::SceneLive::Published* acquire() = 0;
    virtual std::uint64_t present_events() const = 0;
    virtual std::uint64_t text_swap_events() const = 0;
    virtual std::uint64_t captures_published() const = 0;
};

// Steady-clock nanoseconds.
using Clock = std::function<std::int64_t()>;
std::int64_t steady_now_ns();

}  // namespace qel::scene_source
