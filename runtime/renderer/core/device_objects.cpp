// The scene renderer's device objects: the device, command list and fence,
// the descriptor heaps, every render target and buffer at the output size,
// the timestamp heap and the scene root signature; and the small target and
// binding operations the passes share.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/hub/plugs/hub_switches.h"
#include "runtime/renderer/surfaces/material_pack.h"
#include "runtime/renderer/frame/frame_info.h"
#include "runtime/rt/device_support.h"
#include "runtime/rt/passes/rt_shaders.h"
#include "runtime/renderer/lighting/rt_world.h"
#include "runtime/platform/files/diagnostic_output.h"
#include "runtime/gpu/device/pipeline_builds.h"

namespace qel::scene_render {

using gpu::Format;
namespace state = gpu::state;

namespace {

// Runs one creation step; a failure names the step and keeps the layer's
// reason. A lost device stays a DeviceLost.
template <class F>
auto checked(const std::string& label, F&& make) {
    try {
        return make();
    } catch (const gpu::DeviceLost&) {
        // This handler must stay ahead of the general one, which would otherwise turn the loss
        // into an ordinary runtime_error that callers could mistake for a recoverable failure.
        throw;
    } catch (const std::exception& e) {
        // A fence that fails with the reason "no memory" reads "GPU: fence failed (no memory)".
        throw std::runtime_error("GPU: " + label + " failed (" + e.what() + ")");
    }
}

// The initial state must equal the before state of the first barrier recorded on the texture, so a
// change here has to be matched in the passes that use it.
gpu::TextureDesc target(std::uint32_t w, std::uint32_t h, Format f, std::uint32_t samples, bool render_target,
                        gpu::ResourceStates initial, const char* label) {
    gpu::TextureDesc d{w, h, f, render_target, initial, label};
    d.samples = samples;
    return d;
}

}  // namespace

SceneSamplerOptions scene_samplers(const RenderOptions& options) {
    return {options.anisotropy, options.exact565 != 0};
}

SceneRenderer::Impl::Made::~Made() {
    // Undo runs newest first, so an object goes before the older ones it may depend on. Each step
    // has its own try block: an exception leaving a destructor would end the program, and one
    // failed step must not keep the others from running.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
        try {
            (*it)(*device);
        } catch (const std::exception&) {
            // A lost device gives nothing back; the rest still goes.
        }
    }
}

// The member initialisers resolve the levels from the record, so the record has to be set first.
// In the body, make_resources reads the device, the heap, the mapped static buffers and
// water_pass, and it tests spfx; it therefore runs after init and the other set-up steps. The
// plugs receive the whole object and are configured once the resources and passes exist.
SceneRenderer::Impl::Impl(const RenderOptions& opts, const DeviceBinding& binding, const Environment& environment,
                          TextureSupply* supply)
    : record(binding.record ? binding.record : std::make_shared<const RendererRecord>(renderer_record_from(environment))),
      pack_switches(binding.pack_switches),
      levels(resolve_options(opts, *record, environment)) {
    guides = binding.guides != nullptr ? binding.guides : &rt::process_guides();
    init(binding, environment);
    init_props(environment);
    init_pickups(environment);
    init_spfx(environment);
    init_hud_shimmer(environment);
    make_resources(supply);
    init_geometry_rules(environment);
    make_passes();
    core_plugs = std::make_unique<CorePlugs>(*this);
    plugs = core_plugs.get();
    core_plugs->configure_hub(environment);
    core_plugs->configure_world_sound();
    const HubSwitches hub = HubSwitches::read(environment);
    // The member keeps its earlier value unless the environment gives this switch.
    if (hub.fx_gate) hub_fx_gate = *hub.fx_gate;
    hub_hidden_objects = rules::HubHiddenObjects(switch_text(hub.hidden));
}

void SceneRenderer::Impl::make_resources(TextureSupply* supply) {
    ResourceSetup setup;
    setup.replacements = pack_replacements(pack_switches);
    setup.device = device.get();
    setup.srv = srv;
    // The callbacks capture this and look the list up on each call, so they follow the member's
    // current value. The resources must therefore not outlive this object.
    setup.list = [this]() -> gpu::CommandList& { return *list; };
    setup.retire = [this](std::shared_ptr<void> object) { retire_held(std::move(object)); };
    setup.static_buffers = {static_vertex_ptr, kStaticVertexBytes, static_index_ptr, kStaticIndexBytes};
    setup.prepare.trilinear = options.trilinear != 0;
    setup.prepare.audit = !levels.audit_path.empty();
    setup.prepare.content_keys = water_pass;
    setup.prepare.character_shading = levels.character_shading;
    setup.prepare.delit = delit_step();
    // With the special-effects engine every texture gets its effect palette.
    if (spfx) setup.prepare.palette = effect_palette;
    material_steps(setup);
    setup.textures.exact565 = options.exact565 != 0;
    setup.textures.arcade_grid = options.arcade_grid != 0;
    setup.textures.arrows = levels.smooth_arrows;
    // The guide arrows by name: the effect classes know the RED_ARROW art.
    setup.textures.arrow_texture = [this](const scene::GuestRam&, std::uint32_t id) {
        // The effect classes are looked up when a texture asks, not when the callback is stored.
        // Until they exist every id counts as not being an arrow.
        return fx != nullptr && fx->classes != nullptr && fx->classes->arrow(id);
    };
    setup.textures.dump_folder = levels.dump_textures;
    setup.textures.prop_texels = [this](std::uint32_t id, const std::uint8_t*& rgba, std::uint32_t& w, std::uint32_t& h) {
        return prop_texels(id, rgba, w, h);
    };
    setup.meshes.geometry = int(options.geometry);
    setup.meshes.snap = options.snap != 0;
    setup.meshes.lightmaps = options.lightmaps != 0;
    setup.meshes.transparency = options.transparency != 0;
    setup.supply = supply;
    // The setup is moved from here on, so every field must be filled in above this line.
    resources = std::make_unique<SceneResources>(std::move(setup));
    gate = resources->preparer().gate();
    // The Vulkan back end guards its own objects; the recording one does not.
    lock_frames = device->info().backend != "vulkan";
}

gpu::Resource SceneRenderer::Impl::committed(const gpu::TextureDesc& desc) {
    // The description's name becomes the label in the error text, and keep records the object for
    // the renderer. Use this for objects that live as long as the renderer does.
    return keep(checked(desc.name, [&] { return device->create_texture(desc); }));
}

gpu::Resource SceneRenderer::Impl::made_texture(const gpu::TextureDesc& desc) {
    // Unlike committed, this does not pass the texture to keep, so its release is left to the code
    // that asked for it.
    return checked(desc.name, [&] { return device->create_texture(desc); });
}

gpu::Resource SceneRenderer::Impl::committed(const gpu::BufferDesc& desc) {
    return keep(checked(desc.name, [&] { return device->create_buffer(desc); }));
}

// Runs once from the constructor, and the step order matters. The ray tracing check fixes the
// sample count, the count shapes the targets, the heaps must exist before any view is written, and
// the lighting needs the static buffers and the compiled shaders. A step that throws leaves the
// objects made so far to the undo list.
void SceneRenderer::Impl::init(const DeviceBinding& binding, const Environment& environment) {
    // 1. The device: shared, or one of the renderer's own.
    if (binding.device != nullptr) {
        // The empty deleter leaves a shared device with its owner, which must keep it alive for as
        // long as this renderer exists.
        device = std::shared_ptr<gpu::Device>(binding.device, [](gpu::Device*) {});
    } else {
        gpu::VulkanOptions vo;
        vo.prefer_cpu = binding.flag != 0;
        device = checked("device", [&] { return std::shared_ptr<gpu::Device>(gpu::create_vulkan_device(vo)); });
    }
    // Set before the first object is created, because the undo steps are run against this pointer.
    made_.device = device.get();

    // 2. Ray tracing: a device that fails the lighting's checks says why,
    // and every level goes to 0. On one that passes, the lighting object is
    // made once the buffers and shaders exist (below), and the scene draws
    // single-sampled: the lighting reads and composites over one-sample
    // G-buffer targets.
    if (levels.rt_level > 0 || levels.rt_gi_level > 0 || levels.pt_level > 0) {
        if (!rt::device_supported(device.get(), &rt_status)) {
            std::fprintf(stderr, "scene renderer: ray-traced lighting not available: %s\n", rt_status.c_str());
            // Clearing all three levels is what turns ray tracing off: the G-buffer step and
            // make_rt_lighting below test the same levels and then do nothing.
            levels.rt_level = levels.rt_gi_level = levels.pt_level = 0;
        } else {
            // This has to precede the negotiation below, which starts from options.samples.
            options.samples = 1;
        }
    }

    // 3. The sample count the device gives for the four scene formats.
    const Format scene_formats[4] = {Format::r8g8b8a8_unorm, Format::r16g16_float, Format::d32_float,
                                     Format::r16g16b16a16_float};
    // One count has to serve colour, motion, depth and accumulation together, because targets
    // bound in the same pass must agree on it.
    samples = gpu::negotiate_samples(*device, options.samples, scene_formats);
    if (samples != options.samples && options.samples > 1)
        std::fprintf(stderr, "scene renderer: MSAA %ux requested, using %ux on this GPU\n", options.samples, samples);
    // The granted count replaces the request, so later readers of the options see the real one. If
    // 8 was asked for and 4 granted, a line is printed and 4 is stored; a request of 1 or less
    // prints nothing.
    options.samples = samples;

    // 4. Command list (its recordings take the place of the two
    // allocators) and the fence.
    list = checked("command list", [&] { return device->create_command_list(); });
    fence = keep(checked("fence", [&] { return device->create_fence(0); }));

    // 5. Heaps.
    rtv = keep(checked("rtv heap", [&] { return device->create_descriptor_heap(gpu::DescriptorKind::render_target, kRtvSlots); }));
    dsv = keep(checked("dsv heap", [&] { return device->create_descriptor_heap(gpu::DescriptorKind::depth, kDsvSlots); }));
    // All three heaps are made before the targets, since each target writes its views into them
    // straight away.
    srv = keep(checked("srv heap", [&] { return device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, kSrvSlots); }));

    // 6. The full-size targets and their views.
    const std::uint32_t W = options.width, H = options.height, S = samples;
    make_full_size_targets(W, H, S);

    // 7. Soft shafts and special effects share the soft depth copy.
    const bool exact = options.exact565 != 0;
    // Exact 565 output rules out the soft shafts, the water pass and bloom alike. Each of these
    // flags also decides whether its targets exist, so a pass must test the flag before touching
    // them.
    soft_shafts = options.transparency != 0 && options.effects != 0 && !exact && levels.soft_shafts_allowed;
    special_effects = levels.special_fx > 0;
    if (soft_shafts || special_effects) make_soft_depth_copy(W, H);

    // 8. The water pass.
    water_pass = S == 1 && levels.water != 0 && options.effects != 0 && !exact;
    if (water_pass) make_water_targets(W, H);

    // 9. The arcade grid.
    make_arcade_targets();

    // 10. Bloom at a quarter of the size, rounded up.
    bloom = options.materials != 0 && !exact;
    if (bloom) make_bloom_targets(W, H);

    // 11. The static geometry buffers, mapped for the renderer's life.
    static_vertices = committed(gpu::BufferDesc{kStaticVertexBytes, gpu::HeapType::upload, state::generic_read, "static vertices"});
    static_indices = committed(gpu::BufferDesc{kStaticIndexBytes, gpu::HeapType::upload, state::generic_read, "static indices"});
    // These pointers stay mapped and are handed to the scene resources, which is why the buffers
    // live in upload memory.
    static_vertex_ptr = static_cast<std::uint8_t*>(device->map(static_vertices));
    static_index_ptr = static_cast<std::uint8_t*>(device->map(static_indices));

    // 12. The ray-traced G-buffer targets (shader slots 11-13) while ray
    // tracing is wanted on this device.
    if (levels.rt_level > 0 || levels.rt_gi_level > 0 || levels.pt_level > 0) make_rt_gbuffer(W, H);

    // 14. The frame contexts' buffers, context 0 first.
    make_frame_buffers();

    // 15. The pass profiler's file.
    if (!levels.gpu_passes.empty())
        profiler = open_diagnostic_output(levels.gpu_passes.c_str(), "pass profile", OutputMode::append);

    // 16. The timestamp heap.
    queries = keep(checked("query heap", [&] { return device->create_timestamp_heap(kTimestamps); }));
    gore_timer.init(*device);
    // A construction that fails later gives the timer's objects back too.
    made_.undo.push_back([this](gpu::Device&) { gore_timer.release(); });

    // 18. The colour grade level is resolved with the options; the grade
    // pass itself is not part of the core.

    // 19. The scene root signature.
    root = keep(checked("root signature", [&] { return device->create_root_signature(scene_root_signature(scene_samplers(options))); }));

    // The neutral material maps (slots 16-19, their second views 29-31)
    // and the flat ripple field (slot 0) that draws bind while no material
    // library or ripple simulation writes its own.
    upload_neutral_maps();

    // 20-25. The scene shader family, the special pipelines and the
    // pre-built scene pipelines. The effect passes' initialisers (and the
    // lighting mood's exposure tuning) belong to those passes.
    compile_shaders(environment);
    // Pipelines are built from the compiled shaders and the root signature, so both have to be
    // ready by now.
    make_pipelines();

    // The ray-traced lighting over the heap's last 72 slots, made after the
    // shader cache it compiles through (step 12 of the order).
    make_rt_lighting(binding);
}

// Creates the scene targets and fills the heap slots that the passes name. Attachments start in
// their drawing state and resolve textures in their readable state, which are the states that
// deliver and the copy methods assume when they record their first barriers.
void SceneRenderer::Impl::make_full_size_targets(std::uint32_t W, std::uint32_t H, std::uint32_t S) {
    SceneTargets& t = targets;
    t.colour = committed(target(W, H, Format::r8g8b8a8_unorm, S, true, state::render_target, "colour target"));
    t.motion = committed(target(W, H, Format::r16g16_float, S, true, state::render_target, "motion target"));
    t.accumulation =
        committed(target(W, H, Format::r16g16b16a16_float, S, true, state::render_target, "accumulation target"));
    t.depth = committed(target(W, H, Format::d32_float, S, true, state::depth_write, "depth target"));
    // Shaders read colour, motion and accumulation through single-sampled resolves when
    // multisampling is on. Without it these three handles stay empty and the targets themselves
    // are read.
    if (S > 1) {
        t.colour_resolve =
            committed(target(W, H, Format::r8g8b8a8_unorm, 1, false, state::pixel_shader_resource, "colour resolve"));
        t.motion_resolve =
            committed(target(W, H, Format::r16g16_float, 1, false, state::pixel_shader_resource, "motion resolve"));
        t.accumulation_resolve = committed(
            target(W, H, Format::r16g16b16a16_float, 1, false, state::pixel_shader_resource, "accumulation resolve"));
    }
    // Single-sampled whatever the scene count is: copy_destination fills it by copying,
    // copy_destination_for_read by resolving when there is more than one sample.
    t.destination_copy =
        committed(target(W, H, Format::r8g8b8a8_unorm, 1, false, state::pixel_shader_resource, "destination copy"));
    device->write_descriptor(rtv, slot(Rtv::colour), t.colour);
    device->write_descriptor(rtv, slot(Rtv::motion), t.motion);
    device->write_descriptor(rtv, slot(Rtv::accumulation), t.accumulation);
    device->write_descriptor(dsv, slot(Dsv::scene), t.depth);
    // Both depth views name the same texture; the second allows testing against depth without
    // writing it.
    device->write_read_only_depth_view(dsv, slot(Dsv::scene_read_only), t.depth);
    // Depth has no resolve texture, so with multisampling a shader behind this slot sees the
    // multisampled depth and must be built for that.
    device->write_descriptor(srv, slot(Srv::depth), t.depth);
    device->write_descriptor(srv, slot(Srv::destination_copy), t.destination_copy);
    // The slot hides the sample count from passes that read it. With S = 4 it shows the resolve,
    // which is stale until a pass resolves into it as deliver does; with S = 1 it shows the
    // target, which must first leave its render-target state.
    device->write_descriptor(srv, slot(Srv::colour), S > 1 ? t.colour_resolve : t.colour);
    device->write_descriptor(srv, slot(Srv::motion), S > 1 ? t.motion_resolve : t.motion);
    device->write_descriptor(srv, slot(Srv::accumulation), S > 1 ? t.accumulation_resolve : t.accumulation);
}

void SceneRenderer::Impl::make_soft_depth_copy(std::uint32_t W, std::uint32_t H) {
    SceneTargets& t = targets;
    // Starts readable because resolve_soft_depth moves it from that state to render target, and
    // back, around each refresh. It is a colour format since a draw writes the depth values into
    // it.
    t.soft_depth_copy =
        committed(target(W, H, Format::r32_float, 1, true, state::pixel_shader_resource, "soft shaft depth copy"));
    device->write_descriptor(rtv, slot(Rtv::soft_depth_copy), t.soft_depth_copy);
    device->write_descriptor(srv, slot(Srv::soft_depth_copy), t.soft_depth_copy);
}

// Called only when the scene is single-sampled, so these targets match the scene's size and sample
// count. The three drawn targets start ready for drawing, while the depth copy has no target view
// and starts readable.
void SceneRenderer::Impl::make_water_targets(std::uint32_t W, std::uint32_t H) {
    SceneTargets& t = targets;
    t.water_colour =
        committed(target(W, H, Format::r16g16b16a16_float, 1, true, state::render_target, "water colour"));
    t.water_surface =
        committed(target(W, H, Format::r16g16b16a16_float, 1, true, state::render_target, "water surface"));
    t.water_geometry = committed(target(W, H, Format::r16g16_float, 1, true, state::render_target, "water geometry"));
    t.water_depth_copy =
        committed(target(W, H, Format::d32_float, 1, false, state::pixel_shader_resource, "water depth copy"));
    device->write_descriptor(rtv, slot(Rtv::water_colour), t.water_colour);
    device->write_descriptor(rtv, slot(Rtv::water_surface), t.water_surface);
    device->write_descriptor(rtv, slot(Rtv::water_geometry), t.water_geometry);
    device->write_descriptor(srv, slot(Srv::water_colour), t.water_colour);
    device->write_descriptor(srv, slot(Srv::water_surface), t.water_surface);
    device->write_descriptor(srv, slot(Srv::water_depth_copy), t.water_depth_copy);
    // The reflection and refraction slots begin as further views of the water colour, so they hold
    // a valid view from the start.
    device->write_descriptor(srv, slot(Srv::water_reflection), t.water_colour);
    device->write_descriptor(srv, slot(Srv::water_refraction), t.water_colour);
    device->write_descriptor(srv, slot(Srv::water_geometry), t.water_geometry);
}

void SceneRenderer::Impl::make_arcade_targets() {
    SceneTargets& t = targets;
    // The width rounds up, with a small tolerance that keeps float noise from adding a column:
    // 512.005 gives 512, while 682.67 gives 683.
    arcade_width = std::uint32_t(std::ceil(levels.game_width - 0.01f));
    arcade_height = 384;
    const std::uint32_t A = arcade_width;
    // Colour and depth start as draw targets and the other four as readable textures. All are
    // single-sampled at the arcade size, independent of the output size and of the scene's sample
    // count.
    t.arcade_colour = committed(target(A, 384, Format::r8g8b8a8_unorm, 1, true, state::render_target, "arcade colour"));
    t.arcade_destination_copy = committed(
        target(A, 384, Format::r8g8b8a8_unorm, 1, true, state::pixel_shader_resource, "arcade destination copy"));
    // The base has a shader view but no target view, so it cannot be drawn into; its contents have
    // to arrive by a copy.
    t.arcade_base = committed(target(A, 384, Format::r8g8b8a8_unorm, 1, false, state::pixel_shader_resource, "arcade base"));
    t.arcade_ratio =
        committed(target(A, 384, Format::r16g16b16a16_float, 1, true, state::pixel_shader_resource, "arcade ratio"));
    t.arcade_smooth_ratio = committed(
        target(A, 384, Format::r16g16b16a16_float, 1, true, state::pixel_shader_resource, "arcade smooth ratio"));
    t.arcade_depth = committed(target(A, 384, Format::d32_float, 1, true, state::depth_write, "arcade depth"));
    device->write_descriptor(rtv, slot(Rtv::arcade_colour), t.arcade_colour);
    device->write_descriptor(rtv, slot(Rtv::arcade_ratio), t.arcade_ratio);
    device->write_descriptor(rtv, slot(Rtv::arcade_smooth_ratio), t.arcade_smooth_ratio);
    device->write_descriptor(rtv, slot(Rtv::arcade_destination_copy), t.arcade_destination_copy);
    device->write_descriptor(dsv, slot(Dsv::arcade), t.arcade_depth);
    device->write_descriptor(srv, slot(Srv::arcade_colour), t.arcade_colour);
    device->write_descriptor(srv, slot(Srv::arcade_destination_copy), t.arcade_destination_copy);
    device->write_descriptor(srv, slot(Srv::arcade_base), t.arcade_base);
    device->write_descriptor(srv, slot(Srv::arcade_ratio), t.arcade_ratio);
    device->write_descriptor(srv, slot(Srv::arcade_smooth_ratio), t.arcade_smooth_ratio);
}

// Bloom at a quarter of the size, rounded up.
void SceneRenderer::Impl::make_bloom_targets(std::uint32_t W, std::uint32_t H) {
    SceneTargets& t = targets;
    // Adding 3 before the division rounds up: 1920 gives 480 and 1921 gives 481. The lower bound
    // of 1 matters only for a size of 0, which would otherwise ask for an empty texture.
    bloom_width = std::max<std::uint32_t>(1, (W + 3) / 4);
    bloom_height = std::max<std::uint32_t>(1, (H + 3) / 4);
    // Both textures have a target view and a shader view, so a pass can read one while it draws
    // the other. They start readable and need a barrier before the first draw.
    t.bloom_a = committed(
        target(bloom_width, bloom_height, Format::r11g11b10_float, 1, true, state::pixel_shader_resource, "bloom a"));
    t.bloom_b = committed(
        target(bloom_width, bloom_height, Format::r11g11b10_float, 1, true, state::pixel_shader_resource, "bloom b"));
    device->write_descriptor(rtv, slot(Rtv::bloom_a), t.bloom_a);
    device->write_descriptor(rtv, slot(Rtv::bloom_b), t.bloom_b);
    device->write_descriptor(srv, slot(Srv::bloom_a), t.bloom_a);
    device->write_descriptor(srv, slot(Srv::bloom_b), t.bloom_b);
}

// The ray-traced G-buffer targets (shader slots 11-13).
void SceneRenderer::Impl::make_rt_gbuffer(std::uint32_t W, std::uint32_t H) {
    SceneTargets& t = targets;
    // main_views binds these after colour and motion in the order gbuffer, albedo, material, so
    // the shader outputs must keep that order. They are single-sampled, which is why init forces
    // one sample for traced frames.
    t.rt_gbuffer = committed(target(W, H, Format::r16g16b16a16_float, 1, true, state::render_target, "rt gbuffer"));
    t.rt_albedo = committed(target(W, H, Format::r8g8b8a8_unorm, 1, true, state::render_target, "rt albedo"));
    t.rt_material = committed(target(W, H, Format::r8g8b8a8_unorm, 1, true, state::render_target, "rt material"));
    device->write_descriptor(rtv, slot(Rtv::rt_gbuffer), t.rt_gbuffer);
    device->write_descriptor(rtv, slot(Rtv::rt_albedo), t.rt_albedo);
    device->write_descriptor(rtv, slot(Rtv::rt_material), t.rt_material);
    device->write_descriptor(srv, slot(Srv::rt_gbuffer), t.rt_gbuffer);
    device->write_descriptor(srv, slot(Srv::rt_albedo), t.rt_albedo);
    device->write_descriptor(srv, slot(Srv::rt_material), t.rt_material);
}

// The frame contexts' buffers, context 0 first, mapped for the renderer's
// life.
void SceneRenderer::Impl::make_frame_buffers() {
    // Each context has its own set, so the processor can fill one frame's buffers while the GPU
    // still reads those of another.
    for (FrameCtx& c : ctx) {
        c.dynamic_vertices =
            committed(gpu::BufferDesc{kDynamicVertexBytes, gpu::HeapType::upload, state::generic_read, "dynamic vertices"});
        c.draw_constants =
            committed(gpu::BufferDesc{kDrawConstantBytes, gpu::HeapType::upload, state::generic_read, "draw constants"});
        c.frame_constants =
            committed(gpu::BufferDesc{kFrameConstantBytes, gpu::HeapType::upload, state::generic_read, "frame constants"});
        // Each timestamp takes 8 bytes. This buffer is the GPU's to write and the host's to read
        // back, so it starts as a copy destination and, unlike the other three, is not mapped
        // here.
        c.query_buffer =
            committed(gpu::BufferDesc{kTimestamps * 8, gpu::HeapType::readback, state::copy_dest, "query buffer"});
        c.vertex_ptr = static_cast<std::uint8_t*>(device->map(c.dynamic_vertices));
        c.draw_constant_ptr = static_cast<std::uint8_t*>(device->map(c.draw_constants));
        c.frame_constant_ptr = static_cast<std::uint8_t*>(device->map(c.frame_constants));
    }
}

void SceneRenderer::Impl::make_rt_lighting(const DeviceBinding& binding) {
    // Also taken when init cleared the levels because the device failed the support check. The
    // lighting pointer and the effective levels then keep their initial values.
    if (levels.rt_level <= 0 && levels.rt_gi_level <= 0 && levels.pt_level <= 0) return;
    rt::RtLighting::Setup s;
    s.device = device.get();
    s.heap = srv;
    s.base = kRtFirstSlot;
    s.width = options.width;
    s.height = options.height;
    // The lighting works on the very buffers the scene draws from, so they must outlive it and
    // cannot be replaced on their own.
    s.vertex_buffer = static_vertices;
    s.index_buffer = static_indices;
    s.path_tracing_allowed = levels.pt_level > 0;
    // Shaders supplied with the binding take precedence. Otherwise the shader cache provides them,
    // so it must already exist when this method runs.
    if (binding.rt_shaders) s.shaders = binding.rt_shaders;
    else s.shaders = rt::rt_shader_source(*shader_cache);
    s.env = binding.rt_environment;
    s.now_ms = binding.rt_clock;
    s.print = binding.rt_print;
    rt_shader_code = s.shaders;
    try {
        rt_lighting = std::make_unique<rt::RtLighting>(s);
        rt_status = "ray-traced lighting: on";
    } catch (const gpu::DeviceLost&) {
        // A lost device must reach the caller, because nothing else on it would work either. Any
        // other failure costs only the ray tracing, and construction goes on.
        throw;
    } catch (const std::exception& e) {
        rt_status = e.what();
        // A failure caused by closing down is not printed, but it still sets the status text and
        // clears the levels.
        if (!gpu::failure_of_the_close(e))
            std::fprintf(stderr, "scene renderer: ray-traced lighting not available: %s\n", rt_status.c_str());
        // The scene stays single-sampled and the G-buffer targets stay allocated after this, since
        // both were settled earlier in init.
        levels.rt_level = levels.rt_gi_level = levels.pt_level = 0;
        return;
    }
    light_sources.configure(options.baked_lights, options.hero_light, options.living_flames, *record);
    // A radius of 0 or below selects the default one.
    rt_world.configure(levels.rt_world, levels.rt_world_radius > 0.0f ? levels.rt_world_radius
                                                                      : rt_world_default_radius());
    // These are written only once the lighting object exists, so they describe what really runs
    // and not what was requested.
    rt_effective = levels.rt_level;
    gi_effective = levels.rt_gi_level;
    pt_effective = levels.pt_level;
    make_rt_water();
}

// Uploads five one-pixel textures through the renderer's command list and waits for the GPU, so
// they are ready before the first frame. The list is left closed afterwards, and whoever records
// next must open it again.
void SceneRenderer::Impl::upload_neutral_maps() {
    // The surfaces' neutral material texels (flat normal, roughness 1 and
    // metal 0, mid height without emission, an albedo override of weight
    // 0); the ripple field flat.
    std::uint32_t texels[5] = {};
    // Only the first four entries are filled; the fifth stays zero and becomes the flat ripple
    // field.
    for (int i = 0; i < 4; ++i) std::memcpy(&texels[i], surfaces::kNeutralMaterialTexels[i], 4);
    const char* labels[5] = {"neutral normal map", "neutral roughness map", "neutral height map", "neutral albedo map",
                             "flat ripple field"};
    gpu::Resource maps[5];
    for (int i = 0; i < 5; ++i)
        maps[i] = committed(gpu::TextureDesc{1, 1, Format::r8g8b8a8_unorm, false, state::copy_dest, labels[i]});
    const gpu::Resource upload =
        checked("neutral map upload", [&] {
            // Each texel gets its own 256 bytes, the row alignment that Direct3D 12 demands of
            // buffer-to-texture copies. Map 3 therefore starts at byte 768.
            return device->create_buffer({5 * 256, gpu::HeapType::upload, state::generic_read, "neutral map upload"});
        });
    try {
        auto* bytes = static_cast<std::uint8_t*>(device->map(upload));
        for (int i = 0; i < 5; ++i) {
            std::memcpy(bytes + 256 * i, &texels[i], 4);
            list->copy_buffer_to_texture(maps[i], upload, 256 * std::uint64_t(i), 256);
            // The maps were created as copy destinations; this makes them readable for the views
            // written below, and no later barrier is needed to sample them.
            list->barrier(maps[i], state::copy_dest, state::pixel_shader_resource);
        }
        list->close();
        device->execute(*list);
        device->signal(fence, ++fence_counter);
        // The upload buffer may be destroyed only after the GPU has passed this fence value, so
        // the wait cannot be moved or dropped.
        gpu::wait_or_throw(*device, fence, fence_counter, kGpuWaitMs, "the neutral map upload");
    } catch (...) {
        // The buffer was made without keep, so it has to be destroyed on this path as well as on
        // the normal one.
        device->destroy(upload);
        throw;
    }
    device->destroy(upload);
    for (int i = 0; i < 4; ++i) {
        neutral_maps[i] = maps[i];
        // Order matters: normal, roughness, height and albedo land in consecutive slots, and table
        // 5 is bound at the first of them.
        device->write_descriptor(srv, heap_slot::kNeutralMaps + std::uint32_t(i), maps[i]);
    }
    // The second block leaves out the normal map: roughness, height and albedo go to its offsets
    // 0, 1 and 2.
    for (int i = 1; i < 4; ++i) device->write_descriptor(srv, heap_slot::kSecondNeutralMaps + std::uint32_t(i - 1), maps[i]);
    flat_ripples = maps[4];
    device->write_descriptor(srv, slot(Srv::flat_ripples), flat_ripples);
}

// Setting a root signature discards the bindings made under the previous one, so the cached record
// of them is cleared too. Otherwise a later draw would skip a binding it needs. Tables 5 and 6 are
// bound at once and recorded after the clearing; the rest is up to the caller.
void SceneRenderer::Impl::set_graphics_root_signature() {
    list->set_root_signature(root);
    list->set_descriptor_heap(srv);
    bound_pipeline = {};
    // All bits set means that no draw constants are bound, the value resolve_soft_depth tests for.
    bound_draw_constants = ~0ull;
    std::fill(std::begin(bound_tables), std::end(bound_tables), kUnbound);
    list->set_table(5, heap_slot::kNeutralMaps);
    list->set_table(6, ripple_slot);
    bound_tables[5] = heap_slot::kNeutralMaps;
    bound_tables[6] = ripple_slot;
}

void SceneRenderer::Impl::bind_vb(int which) {
    // Any value other than 0 selects the current frame's dynamic vertices. The cached choice saves
    // repeated bindings, so code that binds a vertex buffer directly must reset bound_vb to -1, as
    // restore_main does.
    const int choice = which == 0 ? 0 : 1;
    if (choice == bound_vb) return;
    if (choice == 0) list->set_vertex_buffer(static_vertices, 0, std::uint32_t(kStaticVertexBytes), kVertexStride);
    else list->set_vertex_buffer(current->dynamic_vertices, 0, std::uint32_t(kDynamicVertexBytes), kVertexStride);
    bound_vb = choice;
}

gpu::Rect game_area_in_pixels(const GameArea& area, std::uint32_t width, std::uint32_t height, float game_width,
                              bool fill_band) {
    // The scissor has no negative margin: a view narrower than 4:3 keeps the arcade's right edge.
    const auto r = game_rect_in_pixels(area.left, area.right, area.top, area.bottom, game_width,
                                       std::max(side_margin(game_width), 0.0f), width, height, fill_band);
    return {std::int32_t(r[0]), std::int32_t(r[1]), std::int32_t(r[2]), std::int32_t(r[3])};
}

void SceneRenderer::Impl::set_scissor(bool use_game_area, const GameArea& area) {
    // The rectangle is also kept in a member, so the active scissor can be read back. When
    // use_game_area is false the area is ignored and the whole output is used.
    scissor = use_game_area ? game_area_in_pixels(area, options.width, options.height, levels.game_width, options.fill_band != 0)
                            : gpu::Rect{0, 0, std::int32_t(options.width), std::int32_t(options.height)};
    list->set_scissor(scissor);
}

void SceneRenderer::Impl::copy_destination() {
    copy_destination(0, 0, options.width, options.height);
}

// Copies part of the scene colour so that a draw can read what lies beneath it while colour is
// bound as a target. This is a plain copy into a single-sampled texture, so it suits a scene with
// one sample; copy_destination_for_read chooses for either case.
void SceneRenderer::Impl::copy_destination(std::uint32_t left, std::uint32_t top, std::uint32_t right,
                                           std::uint32_t bottom) {
    // An empty or inverted rectangle records nothing and is not counted, so callers may pass a
    // fully clipped area.
    if (left >= right || top >= bottom) return;
    const gpu::Barrier in[2] = {{targets.colour, state::render_target, state::copy_source},
                                {targets.destination_copy, state::pixel_shader_resource, state::copy_dest}};
    const gpu::Barrier out[2] = {{targets.colour, state::copy_source, state::render_target},
                                 {targets.destination_copy, state::copy_dest, state::pixel_shader_resource}};
    list->barrier(in);
    list->copy_texture_region(targets.destination_copy, targets.colour,
                              {std::int32_t(left), std::int32_t(top), std::int32_t(right), std::int32_t(bottom)});
    // Both textures return to the states they had on entry. Later draws rely on this, because they
    // record no barrier of their own before using colour or the copy.
    list->barrier(out);
    ++destination_copies;
}

// Works for any sample count: with one sample it is the plain full copy, with more it resolves.
// The resolve covers the whole target, as it takes no rectangle.
void SceneRenderer::Impl::copy_destination_for_read() {
    if (samples == 1) {
        copy_destination();
        return;
    }
    const gpu::Barrier in[2] = {{targets.colour, state::render_target, state::resolve_source},
                                {targets.destination_copy, state::pixel_shader_resource, state::resolve_dest}};
    const gpu::Barrier out[2] = {{targets.colour, state::resolve_source, state::render_target},
                                 {targets.destination_copy, state::resolve_dest, state::pixel_shader_resource}};
    list->barrier(in);
    list->resolve_texture(targets.destination_copy, targets.colour);
    list->barrier(out);
    ++destination_copies;
}

// Puts the scene's bindings back after a pass that used its own targets or tables. Viewport,
// scissor and draw constants are not restored: a pass that changed the first two must reset them
// itself, and the next draw has to bind its constants again.
void SceneRenderer::Impl::restore_main(std::span<const gpu::TargetView> main, gpu::TargetView depth) {
    set_graphics_root_signature();
    list->set_constant_buffer(1, current->frame_constants, 0);
    list->set_table(4, slot(Srv::destination_copy));
    bound_tables[4] = slot(Srv::destination_copy);
    // The scene's colour and motion pair stands for all of the frame's main
    // targets: in a traced frame the G-buffer targets are bound with them.
    const bool scene_pair = main.size() == 2 && main[0].heap == rtv && main[0].slot == slot(Rtv::colour) &&
                            main[1].heap == rtv && main[1].slot == slot(Rtv::motion);
    // In a traced frame a caller that passes just colour and motion gets all five main targets
    // back. Binding only the pair would leave later draws without their G-buffer outputs. Any
    // other list is bound as given.
    list->set_render_targets(scene_pair ? main_views() : main, depth);
    list->set_index_buffer(static_indices, 0, std::uint32_t(kStaticIndexBytes));
    // -1 matches neither choice in bind_vb, so the next call binds a vertex buffer whatever was
    // bound before.
    bound_vb = -1;
}

void SceneRenderer::Impl::resolve_soft_depth(std::span<const gpu::TargetView> main, gpu::TargetView depth) {
    // init makes the copy only for soft shafts or special effects, so a call without either is a
    // programming error and stops before anything is recorded.
    if (!targets.soft_depth_copy) throw std::logic_error("resolve_soft_depth: this renderer has no soft depth copy");
    const gpu::Pipeline soft_depth = special_pipeline(SpecialPipeline::soft_depth);
    const gpu::TargetView copy[1] = {target_view(Rtv::soft_depth_copy)};
    // No depth target is bound, because the depth texture is the draw's input and cannot be
    // written at the same time.
    list->set_render_targets(copy, {});
    const gpu::Barrier in[2] = {{targets.depth, state::depth_write, state::pixel_shader_resource},
                                {targets.soft_depth_copy, state::pixel_shader_resource, state::render_target}};
    list->barrier(in);
    list->set_table(4, slot(Srv::depth));
    bound_tables[4] = slot(Srv::depth);
    // The copy reads only the depth, but a draw needs every parameter of the
    // root signature bound: when it comes before the frame's first scene
    // draw, the draw constants of slot 0 and the neutral texture stand in.
    if (bound_draw_constants == ~0ull) {
        list->set_constant_buffer(0, current->draw_constants, 0);
        bound_draw_constants = 0;
    }
    for (const std::uint32_t p : {2u, 3u})
        if (bound_tables[p] == kUnbound) {
            list->set_table(p, 0);
            bound_tables[p] = 0;
        }
    list->set_pipeline(soft_depth);
    bound_pipeline = soft_depth;
    // Three vertices make one triangle that covers the target. The vertex shader builds them
    // itself, so no vertex buffer is bound here.
    list->draw(3, 1, 0, 0);
    const gpu::Barrier out[2] = {{targets.depth, state::pixel_shader_resource, state::depth_write},
                                 {targets.soft_depth_copy, state::render_target, state::pixel_shader_resource}};
    // Depth must be writable again before restore_main binds it as the depth target, so this
    // barrier comes first.
    list->barrier(out);
    // This also moves table 4 off the scene depth and back to the destination copy; a draw that
    // read it there would touch a texture in its writable state.
    restore_main(main, depth);
    // Cleared only once the copy is complete, so a call that throws earlier leaves the copy marked
    // as out of date.
    soft_depth_stale = false;
    ++soft_depth_refreshes;
}

}  // namespace qel::scene_render
