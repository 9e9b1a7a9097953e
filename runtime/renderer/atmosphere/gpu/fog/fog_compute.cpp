/*
 * Records a frame of fog as a fixed chain of compute passes that ends in a full-screen draw. The
 * builder plans the frame, ensure creates or rebinds what it needs, and record then binds,
 * dispatches and places the barriers between passes. Volume and flow textures come in pairs, one
 * written while the other is read, and Texture::state carries resource states from one frame to
 * the next. One slot number out of four selects constants, timestamps and readback range together.
 * The builder is committed only after the whole frame is recorded.
 */
#include "runtime/renderer/atmosphere/gpu/fog/fog_compute.h"
#include "runtime/renderer/atmosphere/gpu/support/checked_step.h"
#include "runtime/rt/passes/heap_tables.h"
#include "runtime/renderer/atmosphere/atmosphere_switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::atmosphere {
namespace {

// Slots of the fog's views, relative to its base.
namespace slot {
// Entry i of the uav and srv arrays views the same texture, so a frame can write volume p through
// volume_uav[p] and read the other through volume_srv[1 - p].
constexpr std::uint32_t volume_uav[2] = {0, 2}, volume_srv[2] = {1, 3};
constexpr std::uint32_t integrated_uav = 4, integrated_srv = 5, column_uav = 6, column_srv = 7;
// Maps A to D have only unordered views and therefore stay in the unordered-access state; map E is
// also read through a table and changes state each frame. kMapSequence repeats 10 and 11 as plain
// numbers, so it must change along with map_c and map_d.
constexpr std::uint32_t map_a = 8, map_b = 9, map_c = 10, map_d = 11, map_e_uav = 12, map_e_srv = 13;
constexpr std::uint32_t flow_uav[2] = {14, 16}, flow_srv[2] = {15, 17};
constexpr std::uint32_t noise_uav = 18, noise_srv = 19, tiles_uav = 20, tiles_srv = 21, colour = 22;
constexpr std::uint32_t bright_uav = 23, bright_srv = 31;
}  // namespace slot

// The froxel volume of the largest grid: 192 columns, 120 rows in each of
// 64 slices stacked downwards.
constexpr std::uint32_t kVolumeWidth = 192, kVolumeHeight = 120 * 64;
constexpr std::uint32_t kNoiseSize = 512, kTiles = 32;
constexpr gpu::ResourceStates kRead = gpu::state::non_pixel_shader_resource;

// The map sequence after the gather (mode 1): blur, relax and blur again
// between maps C (10) and D (11), then map E from C.
constexpr std::uint32_t kMapSequence[10][4] = {{1, 0, 10, 10}, {2, 2, 10, 11}, {3, 2, 11, 10}, {4, 2, 10, 11},
                                               {5, 2, 11, 10}, {4, 3, 10, 11}, {5, 3, 11, 10}, {2, 3, 10, 11},
                                               {3, 3, 11, 10}, {6, 0, 10, 10}};

// Rounds up, so a partly covered group is still dispatched: groups(1080, 8) is 135 and
// groups(1081, 8) is 136. Zero gives zero, which dispatch then skips.
std::uint32_t groups(std::uint32_t n, std::uint32_t size) { return (n + size - 1) / size; }

}  // namespace

FogCompute::FogCompute(gpu::Device& device, const gpu::ShaderCache& cache, std::uint32_t width, std::uint32_t height,
                       std::uint32_t base)
    : device_(device), rt_(device.ray_tracing()), dual_(device.info().dual_source_blend), cache_(cache), width_(width), height_(height), base_(base),
      builder_(base, width, height), fog_frame_(std::make_unique<FogFrame>()) {
    // Checked before anything is created, as the pipelines, unordered views and command recording
    // below all go through rt_.
    if (rt_ == nullptr)
        throw std::runtime_error("living fog compute pipeline failed (the device " + device.info().adapter +
                                 " has no compute)");
    root_ = checked_step("", "living fog root signature",
        [&] { return device.create_root_signature(fog_compute_root_signature()); });
    apply_root_ = checked_step("", "living fog root signature",
        [&] { return device.create_root_signature(fog_apply_root_signature()); });
    // Four slots of 9216 bytes, each holding the VolFrame at offset 0 and the FogFrame at
    // kVolBytes (2048).
    ring_ = checked_step("", "living fog upload", [&] {
        return device.create_buffer({4 * kSlotBytes, gpu::HeapType::upload, gpu::state::generic_read, "fog upload"});
    });
    // The ring stays mapped for the object's lifetime; record copies constants straight through
    // this pointer.
    ring_bytes_ = static_cast<std::uint8_t*>(device.map(ring_));
    // Room for eight 64-bit timestamps in each of four slots, matching the 32 queries of the heap
    // below.
    readback_ = checked_step("", "living fog query buffer", [&] {
        return device.create_buffer(
            {4 * 64, gpu::HeapType::readback, gpu::state::copy_dest, "living fog query buffer"});
    });
    queries_ = checked_step("", "living fog query heap", [&] { return device.create_timestamp_heap(32); });
}

FogCompute::~FogCompute() {
    if (rays_inject_) rt_->destroy(rays_inject_);
    if (rays_root_) device_.destroy(rays_root_);
    // The rays pipeline, the variants and the textures exist only once a frame has asked for them,
    // hence the checks here; what the constructor made is destroyed without one.
    for (Variant& v : variants_) {
        if (!v.made) continue;
        for (gpu::ComputePipeline p : v.cs) rt_->destroy(p);
        device_.destroy(v.apply);
    }
    for (Texture* t : {&volume_[0], &volume_[1], &integrated_, &column_, &map_a_, &map_b_, &map_c_, &map_d_, &map_e_,
                       &flow_[0], &flow_[1], &noise_, &tiles_, &bright_})
        if (t->res) device_.destroy(t->res);
    device_.destroy(queries_);
    device_.destroy(readback_);
    device_.destroy(ring_);
    device_.destroy(apply_root_);
    device_.destroy(root_);
}

// The mask wraps the slot number, so 5 means slot 1 and yields byte offset 9216.
const std::uint8_t* FogCompute::slot_bytes(std::uint32_t s) const { return ring_bytes_ + (s & 3) * kSlotBytes; }

// Builds the kernels and the apply pipeline for single-sampled (index 0) or multisampled (index 1)
// input, the first time that kind is asked for. made is set last, so a throw on the way leaves the
// variant to be built by the next call.
void FogCompute::make_variant(std::uint32_t samples) {
    const bool ms = samples > 1;
    Variant& v = variants_[ms ? 1 : 0];
    if (v.made) return;
    const FogComputeCode code = checked_step("", "living fog compute pipeline",
        [&] { return compile_fog_compute(cache_, ms, dual_); });
    // i serves both as the FogKernel value and as the index into the compiled code, and dispatch
    // looks pipelines up by the same number.
    for (int i = 0; i < static_cast<int>(FogKernel::count); ++i)
        v.cs[i] = checked_step("", "living fog compute pipeline", [&] {
            return rt_->create_compute_pipeline({root_, code.cs[i], fog_kernel_entry(FogKernel(i))});
        });
    gpu::PipelineDesc p;
    p.root = apply_root_;
    p.vs = code.vs;
    p.ps = code.apply;
    p.target = gpu::Format::r8g8b8a8_unorm;
    p.samples = ms ? samples : 1;
    // The blend state and the compiled pixel shader both depend on dual_; they must agree on
    // whether a second colour output exists.
    p.blend = fog_apply_blend(dual_);
    p.name = "living fog apply";
    v.apply = checked_step("", "volume apply pipeline", [&] { return device_.create_pipeline(p); });
    v.made = true;
}

// Brings textures, views and pipelines up to date before recording. The textures are made once,
// the views again when the heap changes, and the colour view when either the heap or the target
// changes. current_ is set here, so no dispatch may come before it.
void FogCompute::ensure(const FogComputeTargets& t, const FogParams& fp) {
    if (!made_) {
        const std::uint32_t n = fp.level > 1 ? 192 : 128;
        // The creation state is also stored as the tracked state; if the two differed, the first
        // barrier from to() would name a wrong state before.
        auto tex = [&](const char* name, std::uint32_t w, std::uint32_t h, gpu::Format f, gpu::ResourceStates s) {
            gpu::TextureDesc d{w, h, f, false, s, name};
            d.unordered_access = true;
            return Texture{checked_step("", name, [&] { return device_.create_texture(d); }), s};
        };
        const auto rgba32 = gpu::Format::r32g32b32a32_float, rgba16 = gpu::Format::r16g16b16a16_float;
        map_a_ = tex("living fog map", n, n, gpu::Format::r32_uint, gpu::state::unordered_access);
        map_b_ = tex("living fog map", n, n, rgba32, gpu::state::unordered_access);
        map_c_ = tex("living fog map", n, n, rgba32, gpu::state::unordered_access);
        map_d_ = tex("living fog map", n, n, rgba32, gpu::state::unordered_access);
        map_e_ = tex("living fog map", n, n, rgba32, gpu::state::unordered_access);
        // The two flow maps start in the states a frame leaves them in, one writable and one
        // readable, as the end of record does.
        flow_[0] = tex("living fog map", n, n, rgba16, gpu::state::unordered_access);
        flow_[1] = tex("living fog map", n, n, rgba16, kRead);
        noise_ = tex("living fog noise", kNoiseSize, kNoiseSize, gpu::Format::r8g8b8a8_unorm,
                     gpu::state::unordered_access);
        tiles_ = tex("living fog map", kTiles, kTiles, rgba16, gpu::state::unordered_access);
        // Half the screen size rounded up, so a width of 1919 gives 960 texels and the odd last
        // column is kept. The brightness dispatch uses the same rounding.
        bright_ = tex("living fog map", (width_ + 1) / 2, (height_ + 1) / 2, gpu::Format::r32_float,
                      gpu::state::unordered_access);
        volume_[0] = tex("volume", kVolumeWidth, kVolumeHeight, rgba16, kRead);
        volume_[1] = tex("volume", kVolumeWidth, kVolumeHeight, rgba16, kRead);
        integrated_ = tex("volume", kVolumeWidth, kVolumeHeight, rgba16, gpu::state::pixel_shader_resource);
        column_ = tex("volume", kVolumeWidth, 120, gpu::Format::r32_float, kRead);
        made_ = true;
    }
    // A different heap holds none of these views, so all are written again.
    if (heap_.id != t.pass.srv.id) {
        heap_ = t.pass.srv;
        const auto both = [&](const Texture& x, std::uint32_t uav, std::uint32_t srv) {
            rt_->write_uav(heap_, base_ + uav, x.res);
            device_.write_descriptor(heap_, base_ + srv, x.res);
        };
        for (int i = 0; i < 2; ++i) both(volume_[i], slot::volume_uav[i], slot::volume_srv[i]);
        both(integrated_, slot::integrated_uav, slot::integrated_srv);
        both(column_, slot::column_uav, slot::column_srv);
        rt_->write_uav(heap_, base_ + slot::map_a, map_a_.res);
        rt_->write_uav(heap_, base_ + slot::map_b, map_b_.res);
        rt_->write_uav(heap_, base_ + slot::map_c, map_c_.res);
        rt_->write_uav(heap_, base_ + slot::map_d, map_d_.res);
        both(map_e_, slot::map_e_uav, slot::map_e_srv);
        for (int i = 0; i < 2; ++i) both(flow_[i], slot::flow_uav[i], slot::flow_srv[i]);
        both(noise_, slot::noise_uav, slot::noise_srv);
        both(tiles_, slot::tiles_uav, slot::tiles_srv);
        both(bright_, slot::bright_uav, slot::bright_srv);
        // Forgetting the colour target makes the check further down write its view into the new
        // heap as well.
        colour_view_ = {};
    }
    make_variant(fp.samples);
    current_ = &variants_[fp.samples > 1 ? 1 : 0];
    if (colour_view_.id != t.colour.id) {
        device_.write_descriptor(heap_, base_ + slot::colour, t.colour);
        colour_view_ = t.colour;
    }
}

// Creates the traced injection on first use, so devices without ray tracing can still run the
// screen-space path. The root signature has its own check: if the pipeline step throws, the next
// call reuses the one already made.
void FogCompute::ensure_rays() {
    if (rays_inject_) return;
    if (!rt_->features().acceleration_structures || !rt_->features().ray_queries)
        throw std::runtime_error("living fog root signature (rays) failed (the device " + device_.info().adapter +
                                 " does not trace rays)");
    if (!rays_root_)
        rays_root_ = checked_step("", "living fog root signature (rays)",
                                  [&] { return device_.create_root_signature(fog_rays_root_signature()); });
    const gpu::ShaderCode code =
        checked_step("", "living fog compute pipeline", [&] { return compile_fog_inject_traced(cache_); });
    rays_inject_ = checked_step("", "living fog compute pipeline",
                                [&] { return rt_->create_compute_pipeline({rays_root_, code, "CSFogInject"}); });
}

// Queues a transition only if the state differs, and updates the tracked state at once, ahead of
// the GPU. The queued barriers must therefore be flushed before the next pass that relies on them.
void FogCompute::to(std::vector<gpu::Barrier>& out, Texture& t, gpu::ResourceStates s) {
    if (t.state == s) return;
    out.push_back({t.res, t.state, s});
    t.state = s;
}

// Sends the queued barriers as one batch and empties the list, so the same vector serves the whole
// frame.
void FogCompute::flush(gpu::CommandList& list, std::vector<gpu::Barrier>& out) {
    if (!out.empty()) list.barrier(out);
    out.clear();
}

// Sets the root signature and then all its arguments, since those set under another root signature
// do not carry over. depth_slot is an absolute heap slot, while the fog's own slots are offset by
// base_.
void FogCompute::bind_compute(gpu::RayTracingList& c, std::uint32_t s, std::uint32_t depth_slot) {
    const std::uint32_t zero[4] = {0, 0, 0, 0};
    c.set_compute_root_signature(root_);
    c.set_compute_constant_buffer(fog_cs_root::volume, ring_, s * kSlotBytes);
    c.set_compute_constant_buffer(fog_cs_root::fog, ring_, s * kSlotBytes + kVolBytes);
    pass_constants(c, zero);
    c.set_compute_table(fog_cs_root::depth, depth_slot);
    c.set_compute_table(fog_cs_root::colour, base_ + slot::colour);
    // Every table bound before the first dispatch; each pass rebinds those it uses.
    for (std::uint32_t i = 0; i < fog_cs_root::ins; ++i) c.set_compute_table(fog_cs_root::in0 + i, base_ + slot::noise_srv);
    // Map B is a valid filler for the unordered tables because it never leaves the
    // unordered-access state.
    for (std::uint32_t i = 0; i < fog_cs_root::outs; ++i) c.set_compute_table(fog_cs_root::out0 + i, base_ + slot::map_b);
}

// Injects fog and light using rays through the scene. The textures are passed as absolute heap
// slots in the constants instead of one table each: with base 100 and p = 0 the shader gets 100 to
// write, 103 for the previous volume, 119 for the noise and 113 for map E. It leaves the rays root
// signature bound, so the caller must run bind_compute before the next fog kernel. ensure_rays
// must have succeeded first.
void FogCompute::inject_traced(gpu::RayTracingList& c, std::uint32_t s, std::uint32_t p, const FogFramePlan& plan,
                               const qel::rt::VolumeScene& scene) {
    c.set_compute_root_signature(rays_root_);
    c.set_compute_pipeline(rays_inject_);
    c.set_compute_constant_buffer(fog_rays_root::volume, ring_, s * kSlotBytes);
    c.set_compute_shader_resource(fog_rays_root::scene + 0, scene.scene, 0);
    c.set_compute_shader_resource(fog_rays_root::scene + 1, scene.geos, 0);
    c.set_compute_shader_resource(fog_rays_root::scene + 2, scene.vbuf, 0);
    c.set_compute_shader_resource(fog_rays_root::scene + 3, scene.ibuf, 0);
    qel::rt::bind_heap_tables(c, fog_rays_root::heap);
    c.set_compute_constant_buffer(fog_rays_root::fog, ring_, s * kSlotBytes + kVolBytes);
    const std::uint32_t pc[4] = {base_ + slot::volume_uav[p], base_ + slot::volume_srv[1 - p],
                                 base_ + slot::noise_srv, base_ + slot::map_e_srv};
    c.set_compute_constants(fog_rays_root::pass, pc, 4, 0);
    const auto& gr = plan.grid;
    if (gr[0] && gr[1] && gr[2]) c.dispatch(groups(gr[0], 4), groups(gr[1], 4), groups(gr[2], 4));
}

void FogCompute::pass_constants(gpu::RayTracingList& c, const std::uint32_t pc[4]) {
    c.set_compute_constants(fog_cs_root::pass, pc, 4, 0);
}

// Counts are in thread groups, not texels. A zero in any direction still sets the pipeline but
// issues no work, so an empty window or grid needs no check at the call.
void FogCompute::dispatch(gpu::RayTracingList& c, FogKernel k, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    c.set_compute_pipeline(current_->cs[static_cast<int>(k)]);
    if (x && y && z) c.dispatch(x, y, z);
}

// Runs the ten map passes in table order, each reading what earlier ones wrote.
void FogCompute::record_maps(gpu::RayTracingList& c, const FogFramePlan& plan) {
    const std::uint32_t g = groups(plan.map_size, 8);
    auto bind_map = [&](const std::uint32_t pc[4]) {
        // The table holds slots relative to the block and the shader gets absolute ones: with base
        // 100 the row {2, 2, 10, 11} is sent as {2, 2, 110, 111}.
        const std::uint32_t sent[4] = {pc[0], pc[1], base_ + pc[2], base_ + pc[3]};
        pass_constants(c, sent);
        c.set_compute_table(fog_cs_root::out0 + 0, base_ + slot::map_a);
        c.set_compute_table(fog_cs_root::out0 + 1, base_ + slot::map_b);
        c.set_compute_table(fog_cs_root::out0 + 2, base_ + pc[2]);
        c.set_compute_table(fog_cs_root::out0 + 3, base_ + pc[3]);
        c.set_compute_table(fog_cs_root::out0 + 4, base_ + slot::map_e_uav);
    };
    for (const auto& pc : kMapSequence) {
        bind_map(pc);
        dispatch(c, FogKernel::map, g, g, 1);
        // The maps swap roles without changing state, so no transition separates the passes; this
        // barrier makes one pass's writes visible to the next.
        c.uav_barrier();
    }
}

FogFramePlan FogCompute::record(gpu::CommandList& list, const FogComputeTargets& t, const VolumeParams& vp,
                                const FogParams& fp, const qel::rt::VolumeScene* scene) {
    VolFrame vol;
    const FogFramePlan plan = builder_.build(vp, fp, scene != nullptr, bool(t.colour), vol, *fog_frame_);
    // Returns before any resource is created or command recorded.
    if (!plan.run) return plan;
    const std::unique_ptr<gpu::RayTracingList> c = rt_->commands(list);
    if (c == nullptr) throw std::logic_error("living fog: the command list records no compute work");
    // Creation that can throw comes before the first command of the frame, and read_timings comes
    // before this frame can set its own pending flag.
    ensure(t, fp);
    if (scene != nullptr) ensure_rays();
    read_timings();
    // With s = 3 the frame uses timestamps 24 to 31, ring bytes from 27648 and readback bytes from
    // 192. q and p name the flow map and volume written this frame; 1 - q and 1 - p are the ones
    // read.
    const std::uint32_t s = plan.slot & 3, q = plan.flow & 1, p = plan.parity & 1, ts = s * 8;
    // Overwrites the slot in place, so the GPU must have finished the frame that last used it.
    std::memcpy(ring_bytes_ + s * kSlotBytes, &vol, sizeof vol);
    std::memcpy(ring_bytes_ + s * kSlotBytes + kVolBytes, fog_frame_.get(), sizeof(FogFrame));
    const std::uint32_t ww = vp.window[2] - vp.window[0], wh = vp.window[3] - vp.window[1];
    const auto& gr = plan.grid;
    std::vector<gpu::Barrier> b;
    const std::uint32_t zero[4] = {0, 0, 0, 0};

    // 1. T0; the compute bindings.
    list.write_timestamp(queries_, ts + 0);
    list.set_descriptor_heap(heap_);
    bind_compute(*c, s, t.pass.depth_slot);
    // 2. The noise, once.
    if (!noise_ready_) {
        c->set_compute_table(fog_cs_root::out0, base_ + slot::noise_uav);
        // 16 groups of 4 threads along each axis make 64 x 64 x 64 threads, as many as the 512 x
        // 512 texture has texels.
        dispatch(*c, FogKernel::noise, 16, 16, 16);
        to(b, noise_, kRead);
        noise_ready_ = true;
    }
    // 3-5. The scene read: tiles, brightness and (while the maps continue) the coarse splat.
    b.push_back({t.colour, gpu::state::render_target, kRead});
    flush(list, b);
    c->set_compute_table(fog_cs_root::out0, base_ + slot::tiles_uav);
    // Four groups of eight threads span the 32 tile columns; the rows follow the plan.
    dispatch(*c, FogKernel::scene, 4, groups(plan.scene_rows, 8), 1);
    c->set_compute_table(fog_cs_root::out0, base_ + slot::bright_uav);
    dispatch(*c, FogKernel::bright, groups(groups(width_, 2), 8), groups(groups(height_, 2), 8), 1);
    c->set_compute_table(fog_cs_root::out0 + 0, base_ + slot::map_a);
    c->set_compute_table(fog_cs_root::out0 + 1, base_ + slot::map_d);
    // One thread for every 4 x 4 pixels: a window 1920 wide takes 60 groups here, against 240 for
    // the fine splat after a reset.
    if (plan.maps_continue) dispatch(*c, FogKernel::splat, groups(ww, 32), groups(wh, 32), 1);
    // 6.
    b.push_back({t.colour, kRead, gpu::state::render_target});
    to(b, tiles_, kRead);
    to(b, bright_, kRead);
    flush(list, b);
    // The coarse splat must be visible to the gather that opens the map sequence. After a reset
    // the branch below has its own barriers.
    if (plan.maps_continue) c->uav_barrier();
    list.write_timestamp(queries_, ts + 3);
    // 7. After a reset: clear the maps, then the fine splat.
    const std::uint32_t g = groups(plan.map_size, 8);
    // The clear has to finish before the splat, as both write map A. The pass constants select
    // mode 0, the clear, which kMapSequence does not contain.
    if (!plan.maps_continue) {
        const std::uint32_t pc[4] = {0, 0, base_ + slot::map_c, base_ + slot::map_c};
        pass_constants(*c, pc);
        c->set_compute_table(fog_cs_root::out0 + 0, base_ + slot::map_a);
        c->set_compute_table(fog_cs_root::out0 + 3, base_ + slot::map_c);
        dispatch(*c, FogKernel::map, g, g, 1);
        c->uav_barrier();
        c->set_compute_table(fog_cs_root::out0 + 1, base_ + slot::map_d);
        dispatch(*c, FogKernel::splat, groups(ww, 8), groups(wh, 8), 1);
        c->uav_barrier();
    }
    // 8. T6; the map sequence; map E to a shader resource.
    list.write_timestamp(queries_, ts + 6);
    record_maps(*c, plan);
    to(b, map_e_, kRead);
    flush(list, b);
    // 9. The volume ping-pong; T7; the flow; T4.
    to(b, volume_[1 - p], kRead);
    to(b, volume_[p], gpu::state::unordered_access);
    to(b, flow_[q], gpu::state::unordered_access);
    to(b, flow_[1 - q], kRead);
    flush(list, b);
    list.write_timestamp(queries_, ts + 7);
    // Clears the constants left by the last map pass.
    pass_constants(*c, zero);
    // Advances the flow from the previous map into the other one, at the same resolution as the
    // fog maps.
    c->set_compute_table(fog_cs_root::in0, base_ + slot::flow_srv[1 - q]);
    c->set_compute_table(fog_cs_root::out0, base_ + slot::flow_uav[q]);
    dispatch(*c, FogKernel::flow, g, g, 1);
    list.write_timestamp(queries_, ts + 4);
    // 10. The injection: with a traced scene over the rays root signature
    // (then the fog's own again), else from the screen.
    if (scene != nullptr) {
        inject_traced(*c, s, p, plan, *scene);
        bind_compute(*c, s, t.pass.depth_slot);
    } else {
        c->set_compute_table(fog_cs_root::in0 + 0, base_ + slot::noise_srv);
        c->set_compute_table(fog_cs_root::in0 + 1, base_ + slot::volume_srv[1 - p]);
        c->set_compute_table(fog_cs_root::in0 + 2, base_ + slot::map_e_srv);
        c->set_compute_table(fog_cs_root::out0, base_ + slot::volume_uav[p]);
        dispatch(*c, FogKernel::inject, groups(gr[0], 4), groups(gr[1], 4), groups(gr[2], 4));
    }
    // 11. T5.
    to(b, flow_[q], kRead);
    to(b, volume_[p], kRead);
    to(b, integrated_, gpu::state::unordered_access);
    to(b, column_, gpu::state::unordered_access);
    flush(list, b);
    list.write_timestamp(queries_, ts + 5);
    // 12. Integration; T1.
    c->set_compute_table(fog_cs_root::in0, base_ + slot::volume_srv[p]);
    c->set_compute_table(fog_cs_root::out0 + 0, base_ + slot::integrated_uav);
    c->set_compute_table(fog_cs_root::out0 + 1, base_ + slot::column_uav);
    dispatch(*c, FogKernel::integrate, groups(gr[0], 8), groups(gr[1], 8), 1);
    // The integrated volume is read by the pixel shader of the apply and the column by compute, so
    // they get different read states.
    to(b, integrated_, gpu::state::pixel_shader_resource);
    to(b, column_, kRead);
    flush(list, b);
    list.write_timestamp(queries_, ts + 1);
    // 13. The apply over the scene colour.
    list.set_render_target(t.pass.rtv, t.pass.rtv_slot);
    list.set_viewport(t.pass.viewport);
    list.set_scissor(t.pass.scissor);
    // The apply root signature is the leading part of the compute one, which is why the
    // fog_cs_root indices work for both.
    list.set_root_signature(apply_root_);
    list.set_pipeline(current_->apply);
    list.set_constant_buffer(fog_cs_root::volume, ring_, s * kSlotBytes);
    list.set_constant_buffer(fog_cs_root::fog, ring_, s * kSlotBytes + kVolBytes);
    list.set_constants(fog_cs_root::pass, zero, 4, 0);
    list.set_table(fog_cs_root::depth, t.pass.depth_slot);
    // The colour target is bound for drawing at this point, so the integrated volume fills its
    // table instead.
    list.set_table(fog_cs_root::colour, base_ + slot::integrated_srv);  // the apply reads no colour
    list.set_table(fog_cs_root::in0, base_ + slot::integrated_srv);
    list.draw(3, 1, 0, 0);
    list.write_timestamp(queries_, ts + 2);
    // 14-15.
    list.resolve_timestamps(queries_, ts, 8, readback_, s * 64);
    pending_[s] = true;
    // Returns to writable what the next frame writes first. With the flow index alternating, flow
    // 1 - q is the next one written and flow q, already readable, the next one read.
    to(b, map_e_, gpu::state::unordered_access);
    to(b, tiles_, gpu::state::unordered_access);
    to(b, bright_, gpu::state::unordered_access);
    to(b, flow_[1 - q], gpu::state::unordered_access);
    flush(list, b);
    // Last of all, so a frame that threw or did not run is never committed.
    builder_.commit(plan, vp);
    return plan;
}

void FogCompute::read_timings() {
    // Flipping bit 1 steps back two slots modulo four: counter 5 gives 1 ^ 2 = 3, the slot of
    // frame 3.
    const std::uint32_t s = static_cast<std::uint32_t>((builder_.frame_counter() & 3) ^ 2);
    const std::uint64_t hz = device_.info().timestamp_frequency;
    if (!pending_[s] || hz == 0) return;
    // Cleared before the values are checked, so a rejected set is dropped rather than read again.
    pending_[s] = false;
    std::uint64_t t[8];
    std::memcpy(t, static_cast<const std::uint8_t*>(device_.map(readback_)) + s * 64, sizeof t);
    const double ms = 1000.0 / double(hz);
    // Out-of-order stamps or a total of a second or more are ignored, and times_ keeps its
    // previous values.
    if (!(t[0] <= t[1] && t[1] <= t[2]) || double(t[2] - t[0]) * ms >= 1000.0) return;
    // Converts to double before subtracting, so reversed stamps give a negative time instead of
    // wrapping round. At 10 MHz, 25000 ticks are 2.5 ms.
    auto span = [&](int a, int b) { return (double(t[b]) - double(t[a])) * ms; };
    // The numbers are not in time order: a frame writes T0, T3, T6, T7, T4, T5, T1, T2. The maps
    // time, T3 to T4, thus includes the fine splat, the map sequence and the flow.
    times_ = {span(0, 1), span(1, 2), span(0, 3), span(3, 4), span(4, 5), span(5, 1)};
    static const bool print = atmosphere_switches().fog_timing.has_value();
    if (print)
        std::fprintf(stderr,
                     "fog timing: froxel %.4f apply %.4f (grids %.4f maps %.4f inject %.4f integrate %.4f; splat %.4f "
                     "level %.4f flow %.4f)\n",
                     span(0, 1), span(1, 2), span(0, 3), span(3, 4), span(4, 5), span(5, 1), span(3, 6), span(6, 7),
                     span(7, 4));
}

}  // namespace qel::atmosphere
