// The scene source's narrow faces over the real scene renderer: the
// renderer itself, its frame driver, the installation's render targets on
// the GPU layer and the factory that builds and installs renderers on the
// shared device.
//
// The driver draws each picture through the adapter: the view is derived
// from the capture's camera record and the frame's values from its state
// block (runtime/renderer/frame/captured_frame.h). The renderer does not
// take DAC tables yet: they are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/core/captured_request.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/driver/scene_driver.h"
#include "runtime/scene/assets/texture_source.h"
#include "runtime/scene_source/renderer/driver_effects.h"
#include "runtime/scene_source/source_api.h"

namespace qel::scene_source {

// The renderer's statistics in the source's terms.
RendererStats source_stats(const scene_render::RenderStats& s);
// The driver's options for an installation of `plan`.
scene_render::DriverOptions driver_options(const RendererPlan& plan);

class CoreRenderer final : public SceneRendererApi, public scene_render::DriverRenderer {
public:
    // Textures are read through `textures` (may be null: none); the options
    // not in `options` come from `record` (null: the words the process was
    // started with), which the renderer keeps for its life; the HD packs
    // serve under the switches `pack_switches` gives (empty: both on).
    CoreRenderer(const scene_render::RenderOptions& options, scene::TextureSource* textures, gpu::Device& device,
                 std::shared_ptr<const RendererRecord> record = nullptr,
                 std::function<PackSwitches()> pack_switches = {});

    scene_render::SceneRenderer& renderer() { return renderer_; }
    // The targets the next frames are delivered into (owned by the caller).
    void bind_targets(const scene_render::OutputTargets& targets) { targets_ = targets; }

    // SceneRendererApi.
    const RendererStats& stats() const override;
    // The level changes: the renderer's caches go, and so does what its
    // texture source indexed of the old level's sets (an id of the new
    // level must not resolve through them).
    void flush_caches() override;
    void refresh_texture_state(const std::uint8_t* ram) override;
    void set_dac_tables(const std::uint8_t* tables) override { renderer_.set_dac_tables(tables); }
    void adopt_texture(std::uint32_t texture, PreparedTexturePtr prepared, std::uint32_t word, std::int16_t palette,
                       std::uint8_t mode_bits) override {
        renderer_.adopt_texture(texture, std::move(prepared), word, palette, mode_bits);
    }
    void adopt_lightmap(std::uint32_t model_set, std::uint32_t record, PreparedTexturePtr prepared) override {
        renderer_.adopt_lightmap(model_set, record, std::move(prepared));
    }
    void adopt_mesh(std::uint32_t address, std::unique_ptr<scene::Mesh> mesh) override {
        renderer_.adopt_mesh(address, std::move(mesh));
    }
    int rt_level() const override { return renderer_.rt_level(); }
    int rt_gi_level() const override { return renderer_.rt_gi_level(); }
    bool rt_available() const override { return renderer_.rt_available(); }
    int lighting_mood() const override { return renderer_.lighting_mood(); }
    float rt_specular() const override { return renderer_.rt_specular(); }
    std::string rt_status() const override { return renderer_.rt_status(); }
    std::uint32_t texture_variant() const override { return std::uint32_t(renderer_.texture_variant()); }
    void wait_for_gpu() override { renderer_.wait_for_gpu(); }
    void set_retire_sink(std::function<void(std::shared_ptr<void>)> sink) override {
        renderer_.set_retire_sink(std::move(sink));
    }
    PreparedTexturePtr prepare_texture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t mode, bool world, const std::string& player_dir) override {
        return renderer_.prepare_texture(rgba, width, height, mode, world, player_dir);
    }

    // DriverRenderer.
    scene_render::ViewState view_of(const scene::SceneFrame& frame) const override;
    void render(const scene::GuestRam& ram, const scene::SceneFrame& frame, const scene_render::ViewState& view,
                const scene::SceneFrame* prev, const scene_render::ViewState* prev_view,
                const std::vector<std::int32_t>* partners, scene_render::FrameInfo* info) override;
    // A break in the submitted frames: the ray-traced world forgets its ghosts.
    void rt_world_gap() override { renderer_.rt_world_gap(); }
    void set_title_finish(float weight) override { renderer_.set_title_finish(weight); }
    float game_width() const override { return renderer_.game_width(); }
    int special_fx_level() const override { return renderer_.special_fx_level(); }

private:
    scene::TextureSource* textures_;
    scene_render::SceneRenderer renderer_;
    scene_render::CapturedRequest request_;
    scene_render::OutputTargets targets_{};
    mutable RendererStats stats_;
};

// The five targets of an installation with their views: colour, motion and
// depth at the render size, the 2D layer at its own size when there is one,
// the particle mask when an upscaler renders.
class GpuTargets final : public SceneTargets {
public:
    // Throws std::runtime_error "scene source: <what>" naming what could
    // not be made; what was made is destroyed again.
    GpuTargets(gpu::Device& device, const RendererPlan& plan);
    ~GpuTargets() override;
    GpuTargets(const GpuTargets&) = delete;
    GpuTargets& operator=(const GpuTargets&) = delete;

    const scene_render::OutputTargets& views() const { return views_; }

    void colour_to_readable(gpu::CommandList* list) override;
    void colour_to_writable(gpu::CommandList* list) override;
    void aux_to_readable(gpu::CommandList* list) override;
    void aux_to_writable(gpu::CommandList* list) override;
    bool has_layer() const override { return static_cast<bool>(layer_); }
    bool has_particle_mask() const override { return static_cast<bool>(mask_); }
    gpu::Resource colour() const override { return colour_; }
    gpu::Resource layer() const override { return layer_; }
    gpu::Resource depth() const override { return depth_; }
    gpu::Resource motion() const override { return motion_; }
    gpu::Resource particle_mask() const override { return mask_; }

private:
    void release();

    gpu::Device& device_;
    gpu::Resource colour_, motion_, depth_, layer_, mask_;
    gpu::DescriptorHeap rtv_, dsv_;
    scene_render::OutputTargets views_{};
};

// The driver over a CoreRenderer; each present delivers into `targets`.
class CoreDriver final : public SceneDriverApi {
public:
    CoreDriver(CoreRenderer& renderer, const GpuTargets& targets, const scene_render::DriverOptions& options);

    void submit(const scene::SceneFrame& frame, std::uint64_t seq, std::uint32_t vbl, std::uint32_t gaps,
                const std::uint8_t* ram, std::uint32_t present_vbl) override;
    bool present(double t_fields, const std::uint8_t* ram, DisplayedFrame& shown) override;
    void reset() override { driver_.reset(); }
    void set_title_camera(bool on, bool shown) override;
    float title_fade() const override;
    std::uint64_t starved() const override { return driver_.stats().empty_advances; }
    void set_display_callback(std::function<void(std::uint64_t, std::uint64_t)> callback) override;

    scene_render::SceneDriver& driver() { return driver_; }
    const CoreDriverEffects& effects() const { return effects_; }

private:
    static void display(void* self, std::uint64_t a, std::uint64_t b);

    CoreRenderer& renderer_;
    const GpuTargets& targets_;
    scene_render::SceneDriver driver_;
    scene_render::TitleCamera* title_;
    CoreDriverEffects effects_;
    std::function<void(std::uint64_t, std::uint64_t)> callback_;
};

// Builds renderers on `device` (any thread) and installs them (presenter
// thread). `queue_idle`, when given, waits until the device's queue has
// finished what was submitted, before an installation replaces the old
// targets. The device may be given as a function, asked for it at the
// first build (the shared device exists only once the presenter runs).
class CoreRendererFactory final : public RendererFactory {
public:
    using DeviceGetter = std::function<gpu::Device&()>;
    explicit CoreRendererFactory(gpu::Device& device, std::function<void()> queue_idle = {});
    explicit CoreRendererFactory(DeviceGetter device, std::function<void()> queue_idle = {});

    // The game disk's files the renderers read textures from (not owned;
    // null: none). Set before the first build.
    void set_files(scene::FileSource* files);
    // The HD packs' switches the renderers follow (any thread; empty: both
    // on). Set before the first build.
    void set_pack_switches(std::function<PackSwitches()> switches) { pack_switches_ = std::move(switches); }

    std::shared_ptr<SceneRendererApi> build(const RendererPlan& plan) override;
    Installation install(const RendererPlan& plan, SceneRendererApi& renderer) override;

private:
    DeviceGetter device_;
    std::function<void()> queue_idle_;
    std::unique_ptr<scene::TextureSource> textures_;
    std::function<PackSwitches()> pack_switches_;
};

}  // namespace qel::scene_source
