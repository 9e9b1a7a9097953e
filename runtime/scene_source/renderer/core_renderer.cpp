// The scene source over the real scene renderer and its driver.
#include "runtime/scene_source/renderer/core_renderer.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace qel::scene_source {

namespace {

using gpu::state::depth_write;
using gpu::state::pixel_shader_resource;
using gpu::state::render_target;

// 2D blits covering at least this many of the screen's 64 cells count as
// covering the screen.
constexpr std::uint8_t kCoverCells = 40;

}  // namespace

RendererStats source_stats(const scene_render::RenderStats& s) {
    RendererStats r;
    r.objects = s.objects;
    r.blits = s.blits;
    // With the threshold of 40, a coverage of 40 cells sets the flag and 39 leaves it clear.
    r.blits_cover_screen = s.blit_coverage >= kCoverCells;
    r.textures = s.textures;
    r.textures_second = s.lightmaps_installed;
    r.meshes = s.meshes_uploaded;
    r.waits = s.frame_waits;
    r.built_textures = s.texture_first_uses;
    r.built_meshes = s.mesh_decodes;
    r.gpu_ms = s.gpu_ms;
    r.cpu_ms = s.cpu_ms;
    r.tex_load_ms = s.texture_first_use_ms;
    r.mesh_decode_ms = s.mesh_decode_ms;
    r.blits_not_describable = s.blits_undescribed;
    r.blits_not_available = s.blits_not_ready;
    // The copy takes its length from the source array and checks nothing, so problem_ids must have
    // at least as many places as blit_missing_ids.
    std::copy(std::begin(s.blit_missing_ids), std::end(s.blit_missing_ids), r.problem_ids.begin());
    r.rt_instances = s.rt_instances;
    r.rt_blas = s.rt_blas;
    r.rt_offscreen_casters = s.rt_offscreen_casters;
    r.rt_trace_ms = s.rt_trace_ms;
    r.device_objects_made = s.device_objects_made;
    return r;
}

// Only interpolate, latency and aspect follow the plan; the other values are the same for every
// installation.
scene_render::DriverOptions driver_options(const RendererPlan& plan) {
    scene_render::DriverOptions o;
    o.interpolate = plan.interpolate ? 1 : 0;
    o.delay = plan.latency;
    o.max_gap = 6;
    o.wide = 0;
    o.aspect = plan.aspect;
    o.cull_margin = 1.15f;
    // The driver selects no objects of its own: the preparation worker does.
    o.fill_band = 0;
    o.draw_distance = 0;
    o.rt_world_radius = 0.0f;
    o.rt_world_budget = 1536;
    o.retime = 1;
    o.hold = 0;
    o.interp_tuning = scene_render::InterpolatorTuning{};
    return o;
}

namespace {

// The renderer reads its options from `record` (its lighting and effects
// too), whatever record the settings hand over after it was built.
scene_render::DeviceBinding record_binding(gpu::Device& device, std::shared_ptr<const RendererRecord> record,
                                           std::function<PackSwitches()> pack_switches) {
    // The binding keeps the device's address, not a copy, so the device must outlive whatever is
    // built from it.
    scene_render::DeviceBinding b{&device};
    b.record = std::move(record);
    b.pack_switches = std::move(pack_switches);
    return b;
}

}  // namespace

// The renderer and textures_ share one unowned texture source; textures_ is kept so that
// flush_caches can reset it. The source must outlive this object.
CoreRenderer::CoreRenderer(const scene_render::RenderOptions& options, scene::TextureSource* textures,
                           gpu::Device& device, std::shared_ptr<const RendererRecord> record,
                           std::function<PackSwitches()> pack_switches)
    : textures_(textures),
      renderer_(options, textures, record_binding(device, std::move(record), std::move(pack_switches))) {}

void CoreRenderer::flush_caches() {
    renderer_.flush_caches();
    if (textures_) textures_->reset();
}

void CoreRenderer::refresh_texture_state(const std::uint8_t* ram) {
    if (ram) renderer_.refresh_texture_state(scene::GuestRam{ram});
}

// Converts the renderer's figures anew on each call into one member and returns a reference to it.
// A reference kept from an earlier call therefore shows the newer figures; copy the value to
// compare two moments.
const RendererStats& CoreRenderer::stats() const {
    stats_ = source_stats(renderer_.stats());
    return stats_;
}

scene_render::ViewState CoreRenderer::view_of(const scene::SceneFrame& frame) const {
    return scene_render::view_of_frame(frame);
}

void CoreRenderer::render(const scene::GuestRam& ram, const scene::SceneFrame& frame,
                          const scene_render::ViewState& view, const scene::SceneFrame* prev,
                          const scene_render::ViewState* prev_view, const std::vector<std::int32_t>* partners,
                          scene_render::FrameInfo* info) {
    // Draws into the targets last given to bind_targets; CoreDriver::present binds its own before
    // the driver can get here.
    renderer_.render(request_.make(ram, frame, view, prev, prev_view, partners), targets_, info);
}

// Makes heaps, textures and views in turn, with `what` naming the step under way. The handler
// needs that name because a step can fail by an exception or by an empty handle, which is turned
// into a throw. An empty motion texture, for example, ends as "scene source: target (target)".
GpuTargets::GpuTargets(gpu::Device& device, const RendererPlan& plan) : device_(device) {
    using gpu::Format;
    const char* what = "target";
    try {
        what = "rtv heap";
        // The slots are fixed: 0 colour, 1 motion, 2 the 2D layer, 3 the particle mask. Without a
        // layer slot 2 stays unwritten and the mask still uses slot 3.
        rtv_ = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 4);
        if (!rtv_) throw std::runtime_error(what);
        what = "dsv heap";
        dsv_ = device.create_descriptor_heap(gpu::DescriptorKind::depth, 1);
        if (!dsv_) throw std::runtime_error(what);
        const std::uint32_t w = plan.width, h = plan.height;
        what = "target";
        colour_ = device.create_texture({w, h, Format::r8g8b8a8_unorm, true, render_target, "scene colour"});
        motion_ = device.create_texture({w, h, Format::r16g16_float, true, render_target, "scene motion"});
        depth_ = device.create_texture({w, h, Format::d32_float, true, depth_write, "scene depth"});
        if (!colour_ || !motion_ || !depth_) throw std::runtime_error(what);
        if (plan.layer_width != 0) {
            what = "2D layer";
            layer_ = device.create_texture(
                {plan.layer_width, plan.layer_height, Format::r8g8b8a8_unorm, true, render_target, "scene 2D layer"});
            if (!layer_) throw std::runtime_error(what);
        }
        // Set back so that a failure while writing these views is not reported as one of the 2D
        // layer.
        what = "target";
        device.write_descriptor(rtv_, 0, colour_);
        device.write_descriptor(rtv_, 1, motion_);
        device.write_descriptor(dsv_, 0, depth_);
        views_.colour = {rtv_, 0};
        views_.motion = {rtv_, 1};
        views_.depth = {dsv_, 0};
        if (layer_) {
            device.write_descriptor(rtv_, 2, layer_);
            views_.layer = {rtv_, 2};
        }
        if (plan.upscaled) {
            what = "particle mask";
            mask_ = device.create_texture({w, h, Format::r8_unorm, true, render_target, "scene particle mask"});
            if (!mask_) throw std::runtime_error(what);
            device.write_descriptor(rtv_, 3, mask_);
            views_.mask = {rtv_, 3};
        }
    } catch (const std::exception& e) {
        // A constructor that throws never reaches its destructor, so the handles made so far are
        // released here; those not yet made are empty and are skipped.
        release();
        throw std::runtime_error(std::string("scene source: ") + what + " (" + e.what() + ")");
    }
}

GpuTargets::~GpuTargets() { release(); }

// Destroys whatever exists and empties each handle, so a partly built set can be released and a
// second call does nothing. The textures go before the heaps that hold their views.
void GpuTargets::release() {
    for (gpu::Resource* r : {&mask_, &layer_, &depth_, &motion_, &colour_}) {
        if (*r) device_.destroy(*r);
        *r = {};
    }
    if (rtv_) device_.destroy(rtv_);
    if (dsv_) device_.destroy(dsv_);
    rtv_ = {};
    dsv_ = {};
}

// Must alternate with colour_to_writable, since each barrier names the state it expects to find.
// The targets start out as render targets, so this one comes first. The 2D layer, when there is
// one, moves together with the colour.
void GpuTargets::colour_to_readable(gpu::CommandList* list) {
    if (!list) return;
    list->barrier(colour_, render_target, pixel_shader_resource);
    if (layer_) list->barrier(layer_, render_target, pixel_shader_resource);
}

void GpuTargets::colour_to_writable(gpu::CommandList* list) {
    if (!list) return;
    list->barrier(colour_, pixel_shader_resource, render_target);
    if (layer_) list->barrier(layer_, pixel_shader_resource, render_target);
}

// Depth and motion change in one call, but from different states: depth is written as depth_write,
// motion as render_target. Pairs with aux_to_writable in the same way as the two colour methods.
void GpuTargets::aux_to_readable(gpu::CommandList* list) {
    if (!list) return;
    const gpu::Barrier b[2] = {{depth_, depth_write, pixel_shader_resource},
                               {motion_, render_target, pixel_shader_resource}};
    list->barrier(b);
}

// Each pair here is the exact reverse of aux_to_readable's. A null list records nothing, so the
// targets then stay in the state they had.
void GpuTargets::aux_to_writable(gpu::CommandList* list) {
    if (!list) return;
    const gpu::Barrier b[2] = {{depth_, pixel_shader_resource, depth_write},
                               {motion_, pixel_shader_resource, render_target}};
    list->barrier(b);
}

// title_ points into driver_, and members are initialised in the order they are declared, so
// driver_ has to stay declared before title_. The driver also receives the addresses of the
// renderer and of effects_, so this object must stay where it was made.
CoreDriver::CoreDriver(CoreRenderer& renderer, const GpuTargets& targets, const scene_render::DriverOptions& options)
    : renderer_(renderer),
      targets_(targets),
      driver_(&renderer, options),
      title_(&driver_.title_camera()),
      effects_(renderer.renderer().record()) {
    driver_.set_effects(&effects_);
}

void CoreDriver::submit(const scene::SceneFrame& frame, std::uint64_t seq, std::uint32_t vbl, std::uint32_t gaps,
                        const std::uint8_t* ram, std::uint32_t present_vbl) {
    const scene::GuestRam guest{ram};
    // Without memory the driver gets a null pointer instead of a GuestRam around null. The guest
    // object lives on this call's stack, so its address is good only until submit returns.
    driver_.submit(frame, seq, vbl, gaps, ram ? &guest : nullptr, present_vbl);
}

// The targets are bound first because the driver draws through CoreRenderer::render, which uses
// the ones bound at that moment. When the driver has no picture to give, the result is false and
// `shown` keeps its former content.
bool CoreDriver::present(double t_fields, const std::uint8_t* ram, DisplayedFrame& shown) {
    renderer_.bind_targets(targets_.views());
    scene_render::DisplayedFrame out;
    if (!driver_.present(t_fields, scene::GuestRam{ram}, out)) return false;
    // Starts from defaults, so a field not filled below cannot carry a value over from the
    // caller's previous picture.
    shown = DisplayedFrame{};
    shown.kind = out.kind;
    shown.cut = out.fallback;
    shown.reset = out.reset;
    shown.repeat = out.repeat;
    shown.t = out.t;
    shown.seq_a = out.token_a;
    shown.seq_b = out.token_b;
    shown.content_time = out.time;
    const scene_render::FrameInfo& in = out.info;
    FrameInfo& info = shown.info;
    std::copy(std::begin(in.layer_rect), std::end(in.layer_rect), info.hud_rect.begin());
    info.time_value = out.time;
    info.scale_value = in.pixel_scale[0];
    gpu::SceneCamera& camera = info.camera;
    std::copy(std::begin(in.view), std::end(in.view), camera.view.begin());
    std::copy(std::begin(in.prev_view), std::end(in.prev_view), camera.prev_view.begin());
    std::copy(std::begin(in.projection), std::end(in.projection), camera.projection.begin());
    std::copy(std::begin(in.prev_projection), std::end(in.prev_projection), camera.prev_projection.begin());
    std::copy(std::begin(in.eye), std::end(in.eye), camera.position.begin());
    camera.near_plane = in.near;
    // A frame drawn without a camera leaves its projection empty.
    camera.valid = std::any_of(camera.projection.begin(), camera.projection.end(), [](float v) { return v != 0.0f; });
    return true;
}

// Writes straight into the title camera inside driver_, so no further call is needed to pass the
// values on.
void CoreDriver::set_title_camera(bool on, bool shown) {
    title_->enabled = on;
    title_->title_showing = shown;
}

float CoreDriver::title_fade() const { return title_->weight; }

// The driver takes a plain function and a context pointer, which cannot hold a std::function. This
// static function turns the context back into the CoreDriver and calls the stored callback, if
// there is one.
void CoreDriver::display(void* self, std::uint64_t a, std::uint64_t b) {
    auto* d = static_cast<CoreDriver*>(self);
    if (d->callback_) d->callback_(a, b);
}

// The callback is stored before the driver is told, so a call through the new registration finds
// it in place. An empty callback leaves the registration standing, and display then does nothing.
void CoreDriver::set_display_callback(std::function<void(std::uint64_t, std::uint64_t)> callback) {
    callback_ = std::move(callback);
    driver_.set_display_callback(&CoreDriver::display, this);
}

// Wraps the device in a getter so that build has one way to reach it. The device is held by
// reference and must outlive the factory.
CoreRendererFactory::CoreRendererFactory(gpu::Device& device, std::function<void()> queue_idle)
    : device_([&device]() -> gpu::Device& { return device; }), queue_idle_(std::move(queue_idle)) {}

CoreRendererFactory::CoreRendererFactory(DeviceGetter device, std::function<void()> queue_idle)
    : device_(std::move(device)), queue_idle_(std::move(queue_idle)) {}

// Replacing the source destroys the former one, to which renderers already built hold plain
// pointers; hence the rule to set the files before the first build.
void CoreRendererFactory::set_files(scene::FileSource* files) {
    textures_ = files ? std::make_unique<scene::TextureSource>(files) : nullptr;
}

// All renderers of this factory share its one texture source without owning it, so the factory
// must outlive them. The device getter is asked on each build, not just the first.
std::shared_ptr<SceneRendererApi> CoreRendererFactory::build(const RendererPlan& plan) {
    return std::make_shared<CoreRenderer>(plan.options, textures_.get(), device_(), plan.record, pack_switches_);
}

Installation CoreRendererFactory::install(const RendererPlan& plan, SceneRendererApi& renderer) {
    // The cast throws std::bad_cast for a renderer that is not a CoreRenderer, before anything has
    // been waited for or made.
    auto& core = dynamic_cast<CoreRenderer&>(renderer);
    // The presenter's last pictures may still read the old targets.
    if (queue_idle_) queue_idle_();
    Installation in;
    // The targets come first because the driver keeps a reference to them. Moving the unique_ptr
    // into the installation below leaves the object at its address, so that reference stays good,
    // but only as long as the installation's targets live.
    auto targets = std::make_unique<GpuTargets>(core.renderer().device(), plan);
    in.driver = std::make_unique<CoreDriver>(core, *targets, driver_options(plan));
    in.targets = std::move(targets);
    in.layer_width = plan.layer_width;
    in.layer_height = plan.layer_height;
    in.layer_aspect = plan.layer_aspect;
    // Reported when either the plan or the renderer has more than one sample, so a lowered request
    // shows too: 4 requested and 2 in use prints "MSAA 2x active (4x requested)".
    if (plan.msaa > 1 || core.renderer().sample_count() >= 2)
        std::fprintf(stderr, "SCENE SOURCE: MSAA %ux active (%ux requested)\n", core.renderer().sample_count(),
                     plan.msaa);
    return in;
}

}  // namespace qel::scene_source
