// The scene renderer's facade: every operation forwards to its
// implementation.
#include "runtime/renderer/core/scene_renderer.h"

#include <algorithm>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/frame/dac_tables.h"

namespace qel::scene_render {

namespace {

// The renderer's options by name: the binding's lookup, else its record's,
// else the words the process was started with.
Environment settings_of(const DeviceBinding& binding) {
    // A lookup supplied by the binding wins even when a record is present too. The record is
    // consulted only when that lookup is empty, and the start options only when there is no record
    // either, so a binding with neither field set still yields settings.
    if (binding.settings) return binding.settings;
    return binding.record ? record_options(binding.record) : start_options();
}

}  // namespace

SceneRenderer::SceneRenderer(const RenderOptions& options, const DeviceBinding& binding)
    : impl_(std::make_unique<Impl>(options, binding, settings_of(binding))) {}
SceneRenderer::SceneRenderer(const RenderOptions& options, TextureSupply* supply, const DeviceBinding& binding)
    : impl_(std::make_unique<Impl>(options, binding, settings_of(binding), supply)) {}
// A null source is allowed and leaves the supply pointer null. Otherwise the supply built from the
// source is owned by this renderer, unlike the overload above, which is handed a plain pointer.
SceneRenderer::SceneRenderer(const RenderOptions& options, scene::TextureSource* source, const DeviceBinding& binding) {
    std::unique_ptr<TextureSupply> disk = source != nullptr ? disk_textures(*source) : nullptr;
    // Impl gets the raw pointer first, because own_supply is a member of Impl and can't be filled
    // until Impl exists. Moving the unique_ptr afterwards transfers ownership without moving the
    // supply itself, so the pointer passed here stays valid.
    impl_ = std::make_unique<Impl>(options, binding, settings_of(binding), disk.get());
    impl_->own_supply = std::move(disk);
}
// The moves and the destructor are defaulted here, where renderer_impl.h makes Impl a complete
// type, which unique_ptr needs to delete it. A moved-from renderer has a null impl_, so it may
// only be destroyed or assigned to, as the other methods dereference impl_ unchecked.
SceneRenderer::SceneRenderer(SceneRenderer&&) noexcept = default;
SceneRenderer& SceneRenderer::operator=(SceneRenderer&&) noexcept = default;
SceneRenderer::~SceneRenderer() = default;

void SceneRenderer::set_retire_sink(RetireSink sink) { impl_->retire_sink = std::move(sink); }
std::uint32_t SceneRenderer::sample_count() const { return impl_->samples; }
void SceneRenderer::clear_frame(const OutputTargets& targets, const float background[3], FrameInfo* info) {
    impl_->clear_frame(targets, background, info);
}
int SceneRenderer::texture_variant() const { return impl_->texture_variant(); }
// Takes no key: the result is bound to one only when the caller passes it to adopt_texture or
// adopt_lightmap.
std::shared_ptr<PreparedTexture> SceneRenderer::prepare_texture(const std::uint8_t* rgba, std::uint32_t width,
                                                                std::uint32_t height, std::uint32_t flags, bool world,
                                                                const std::string& name) const {
    return impl_->resources->prepare_texture(rgba, width, height, flags, world, name);
}
void SceneRenderer::adopt_texture(std::uint32_t key, std::shared_ptr<PreparedTexture> tex, std::uint32_t flags,
                                  std::int16_t flow_slot, std::uint8_t flow_mode) {
    impl_->resources->adopt_texture(key, std::move(tex), flags, flow_slot, flow_mode);
}
void SceneRenderer::adopt_lightmap(std::uint32_t key_a, std::uint32_t key_b, std::shared_ptr<PreparedTexture> tex) {
    impl_->resources->adopt_lightmap(key_a, key_b, std::move(tex));
}
// The mesh arrives as a unique_ptr, so the caller gives up ownership, whereas a prepared texture
// is shared and the caller may keep a reference.
void SceneRenderer::adopt_mesh(std::uint32_t key, std::unique_ptr<scene::Mesh> mesh) {
    impl_->resources->adopt_mesh(key, std::move(mesh));
}
void SceneRenderer::refresh_texture_state(const scene::GuestRam& ram) {
    impl_->resources->textures().refresh_texture_state(ram);
}
void SceneRenderer::render(const FrameRequest& request, const OutputTargets& targets, FrameInfo* info) {
    // What the device made while the frame was recorded (on any thread):
    // a driver compiles code for each, so a steady frame makes none.
    const auto made = [&] {
        // Without a device both readings are zero, so the reported difference is zero as well.
        if (!impl_->device) return std::uint64_t(0);
        const gpu::VulkanCounts c = gpu::vulkan_counts(*impl_->device);
        return c.pipelines + c.shader_modules + c.set_layouts;
    };
    const std::uint64_t before = made();
    impl_->render(request, targets, info);
    // The counters are running totals, so only their difference describes this frame: 120 before
    // and 123 after gives 3.
    impl_->stats.device_objects_made = std::uint32_t(made() - before);
}
void SceneRenderer::flush_caches() { impl_->flush_caches(); }
const RenderStats& SceneRenderer::stats() const { return impl_->stats; }
void SceneRenderer::wait_for_gpu() {
    // The hold lasts until the function returns, so it covers both the wait and the read of the
    // time. The wait has to come first, since the time read belongs to the last signalled work.
    const auto held = impl_->hold_device();
    impl_->wait();
    impl_->read_gpu_time(impl_->last_signalled());
}
// The namespace qualifier is required: inside this method the bare name would find the member
// function, which hides the free one.
void SceneRenderer::set_dac_tables(const std::uint8_t* tables) { scene_render::set_dac_tables(impl_->dac, tables); }
void SceneRenderer::set_title_finish(float t) { impl_->title_weight = std::clamp(t, 0.0f, 1.0f); }
float SceneRenderer::title_finish() const { return impl_->title_weight; }
// Ignored when there is no ray tracing object, leaving both stored levels as they were.
// Out-of-range values are clamped before the comparison, so asking for 7 while at 4 counts as no
// change and keeps the history.
void SceneRenderer::set_rt_level(int level) {
    if (!impl_->rt_lighting) return;
    level = std::clamp(level, 0, 4);
    // Must run before the store below, which would make the two levels equal and hide the change.
    if (level != impl_->levels.rt_level) impl_->rt_lighting->invalidate_history();
    impl_->levels.rt_level = impl_->rt_effective = level;
}
void SceneRenderer::set_pt_level(int level) {
    // The null test comes first because the second test calls through the pointer. Path tracing
    // has its own permission, so this call can be ignored even where set_rt_level takes effect.
    if (!impl_->rt_lighting || !impl_->rt_lighting->path_tracing_allowed()) return;
    level = std::clamp(level, 0, 4);
    if (level != impl_->levels.pt_level) impl_->rt_lighting->invalidate_history();
    impl_->levels.pt_level = impl_->pt_effective = level;
}
// Clears the ghosts alone; the lighting history is not invalidated as it is on a level change.
void SceneRenderer::rt_world_gap() { impl_->rt_ghosts.clear(); }
bool SceneRenderer::rt_available() const { return impl_->rt_lighting != nullptr; }
const std::string& SceneRenderer::rt_status() const { return impl_->rt_status; }
void SceneRenderer::rt_guides(gpu::Resource* normal_roughness, gpu::Resource* specular_albedo) const {
    impl_->rt_guides(normal_roughness, specular_albedo);
}
// Reports the effective level, a separate field from the one in levels; set_rt_level writes both.
int SceneRenderer::rt_level() const { return impl_->rt_effective; }
int SceneRenderer::pt_level() const { return impl_->pt_effective; }
// Path tracing counts towards this level too: an effective GI level of 1 with a path tracing level
// of 3 reports 3.
int SceneRenderer::rt_gi_level() const { return std::max(impl_->gi_effective, impl_->pt_effective); }
int SceneRenderer::special_fx_level() const { return impl_->levels.special_fx; }
int SceneRenderer::lighting_mood() const { return impl_->mood.mood; }
float SceneRenderer::rt_specular() const { return impl_->mood.specular; }
float SceneRenderer::game_width() const { return impl_->levels.game_width; }
// Needs a renderer that has a device; render tolerates a null one when counting, but this
// dereferences it directly.
gpu::Device& SceneRenderer::device() const { return *impl_->device; }
const RendererRecord& SceneRenderer::record() const { return *impl_->record; }

}  // namespace qel::scene_render
