/*
 * Owns the GPU side of particles and decals and records their passes into a caller's command list.
 * In a frame, simulate uploads constants and groups and dispatches over the pool, draw_particles
 * and draw_mask then read that pool with the same constants, and draw_decals uploads its own list
 * and a second constants block. The stamps go around these passes and resolve_stamps comes last.
 * The upload buffers exist once per frame slot and are overwritten through mapped pointers, so a
 * slot may be reused only when the GPU has finished its previous frame. The pool is shared by both
 * slots, with its resource state tracked between frames.
 */
#include "runtime/renderer/effects/remade_game_effects/gpu/gpu_fx.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/renderer/effects/remade_game_effects/gpu/fx_gpu_setup.h"
#include "runtime/renderer/effects/remade_game_effects/gpu/fx_shaders.h"

namespace qel::effects {

namespace {

constexpr const char* kOwner = "gpu fx";

[[noreturn]] void fail(const char* what, const std::exception& e) { fx_setup_failed(kOwner, what, e); }

template <class F>
auto made(const char* what, F&& make) -> decltype(make()) {
    return fx_made(kOwner, what, std::forward<F>(make));
}

}  // namespace

GpuFx::GpuFx(gpu::Device& device, const gpu::ShaderCache& cache, const GpuFxConfig& config)
    : device_(device), config_(config) {
    // A constructor that throws does not get its destructor run, so the catch at the end frees by
    // hand whatever was made up to the failure and passes the exception on.
    try {
        graphics_root_ = made("fx graphics root signature", [&] { return device_.create_root_signature(fx_graphics_root()); });
        FxShaderCode code;
        try {
            // All entries are compiled whatever the configuration, so a broken decal entry also
            // stops an object that wants only particles.
            code = compile_fx_shaders(cache, config_.samples);
        } catch (const gpu::ShaderCompileError& e) {
            throw std::runtime_error(std::string("gpu fx: fx ") + e.what());
        }
        compiled_ = code.compiled;
        from_cache_ = code.from_cache;
        if (config_.particles) {
            // The compute interface is borrowed from the device and is asked for only with
            // particles on; a decals-only object works on a device without it.
            compute_ = device_.ray_tracing();
            if (compute_ == nullptr) throw std::runtime_error("gpu fx: the device has no compute");
            compute_root_ = made("fx compute root signature", [&] { return device_.create_root_signature(fx_compute_root()); });
            sim_ = made("fx sim pipeline", [&] { return compute_->create_compute_pipeline({compute_root_, code.sim, "CSSim"}); });
            clear_ = made("fx clear pipeline",
                          [&] { return compute_->create_compute_pipeline({compute_root_, code.clear, "CSClear"}); });
            gpu::PipelineDesc p;
            p.root = graphics_root_;
            p.vs = code.vs_particle;
            p.ps = code.ps_particle;
            p.target = config_.target;
            p.cull = gpu::CullMode::none;
            // The colour source is already multiplied by its alpha: a source of 0.3 with alpha 0.5
            // over a scene value of 0.8 gives 0.3 + 0.8 * 0.5 = 0.7. The alpha factors zero and
            // one leave the target's alpha as it was.
            p.blend = fx_blend(gpu::BlendFactor::one, gpu::BlendFactor::inv_src_alpha, gpu::BlendOp::add,
                               gpu::BlendFactor::zero, gpu::BlendFactor::one, gpu::BlendOp::add);
            p.samples = config_.samples;
            p.name = "fx particle pipeline";
            particle_ = made("fx particle pipeline", [&] { return device_.create_pipeline(p); });
            // The description is reused for the mask, so only what differs is set: the pixel
            // shader, a one-channel single-sample target and the blend. With max, overlapping
            // particles of 0.3 and 0.6 leave 0.6, whatever their order.
            p.ps = code.ps_mask;
            p.target = gpu::Format::r8_unorm;
            p.blend = fx_blend(gpu::BlendFactor::one, gpu::BlendFactor::one, gpu::BlendOp::max, gpu::BlendFactor::one,
                               gpu::BlendFactor::one, gpu::BlendOp::max);
            p.samples = 1;
            p.name = "fx mask pipeline";
            mask_ = made("fx mask pipeline", [&] { return device_.create_pipeline(p); });
            gpu::BufferDesc pool;
            // The product is widened to 64 bits before multiplying, so a large pool cannot wrap to
            // a small buffer size.
            pool.size = std::uint64_t{config_.pool} * sizeof(FxParticle);
            pool.unordered_access = true;
            pool.name = "fx pool";
            pool_ = made("fx pool", [&] { return device_.create_buffer(pool); });
            try {
                compute_->write_structured_view(config_.heap, config_.pool_slot, pool_, config_.pool, sizeof(FxParticle),
                                                true);
            } catch (const std::exception& e) {
                fail("fx pool view", e);
            }
        }
        if (config_.decals) {
            gpu::PipelineDesc p;
            p.root = graphics_root_;
            p.vs = code.vs_decal;
            p.ps = code.ps_decal;
            p.target = config_.target;
            // Culling the front faces leaves the far side of each box, so a decal still covers
            // pixels when the camera stands inside its box.
            p.cull = gpu::CullMode::front;
            // The second shader output scales the scene and the first is added: a scene value of
            // 0.8 with multiplier 0.5 and source 0.1 becomes 0.5. This is why PSDecal is compiled
            // with a second source.
            p.blend = fx_blend(gpu::BlendFactor::one, gpu::BlendFactor::src1_color, gpu::BlendOp::add,
                               gpu::BlendFactor::zero, gpu::BlendFactor::one, gpu::BlendOp::add);
            p.samples = config_.samples;
            p.name = "fx decal pipeline";
            decal_ = made("fx decal pipeline", [&] { return device_.create_pipeline(p); });
        }
        for (Slot& s : slots_) {
            s.constants_bytes = static_cast<std::uint8_t*>(
                fx_mapped_upload(device_, kOwner, kConstantsBytes, "fx constants", "fx constants", s.constants));
            // Buffers of a pass that is off are not made, and their pointers stay null; the passes
            // test the configuration before writing through them.
            if (config_.particles)
                s.group_bytes = static_cast<FxGroup*>(fx_mapped_upload(
                    device_, kOwner, std::uint64_t{kMaxGroups} * sizeof(FxGroup), "fx groups", "fx groups", s.groups));
            if (config_.decals)
                s.decal_bytes = static_cast<FxDecalGpu*>(fx_mapped_upload(device_, kOwner,
                                                                          std::uint64_t{kMaxDecals} * sizeof(FxDecalGpu),
                                                                          "fx decals", "fx decals", s.decals));
            s.stamps = fx_stamp_buffer(device_, kOwner, 64, "fx timestamps");
        }
        queries_ = fx_optional_timestamps(device_, 4);
    } catch (...) {
        release();
        throw;
    }
}

GpuFx::~GpuFx() { release(); }

// Serves both the destructor and a failed constructor, so each handle is tested before it is
// destroyed. Pipelines go before the root signatures they were created with, and the handles are
// emptied so that nothing is destroyed twice.
void GpuFx::release() {
    for (Slot& s : slots_) {
        for (gpu::Resource* r : {&s.constants, &s.groups, &s.stamps, &s.decals}) {
            if (*r) device_.destroy(*r);
            *r = {};
        }
        s.constants_bytes = nullptr;
        s.group_bytes = nullptr;
        s.decal_bytes = nullptr;
    }
    if (queries_) device_.destroy(queries_);
    if (pool_) device_.destroy(pool_);
    if (decal_) device_.destroy(decal_);
    if (mask_) device_.destroy(mask_);
    if (particle_) device_.destroy(particle_);
    if (compute_ != nullptr) {
        if (clear_) compute_->destroy(clear_);
        if (sim_) compute_->destroy(sim_);
    }
    if (compute_root_) device_.destroy(compute_root_);
    if (graphics_root_) device_.destroy(graphics_root_);
    queries_ = {};
    pool_ = {};
    decal_ = {};
    mask_ = {};
    particle_ = {};
    clear_ = {};
    sim_ = {};
    compute_root_ = {};
    graphics_root_ = {};
}

// The constants are taken by value so that filling cnt leaves the caller's copy alone. They are
// written to the slot before the early return below, so a particle draw in a frame without a
// dispatch still reads this frame's values.
bool GpuFx::simulate(gpu::CommandList& list, std::uint32_t slot, FxConstants constants,
                     std::span<const FxGroup> groups, std::uint32_t new_count, std::uint32_t ring_head, bool clear) {
    if (!config_.particles) return false;
    Slot& s = slots_[slot & 1];
    // Groups beyond kMaxGroups are left out, which keeps the copy inside the mapped buffer: 1100
    // groups are uploaded as 1024.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(groups.size(), kMaxGroups));
    constants.cnt[0] = config_.pool;
    constants.cnt[1] = count;
    constants.cnt[2] = new_count;
    constants.cnt[3] = ring_head;
    std::memcpy(s.constants_bytes, &constants, sizeof constants);
    if (count != 0) std::memcpy(static_cast<void*>(s.group_bytes), groups.data(), count * sizeof(FxGroup));
    const bool step = constants.tm[3] > 0;
    if (!clear && new_count == 0 && !step) return false;
    std::unique_ptr<gpu::RayTracingList> rt = compute_->commands(list);
    if (!rt) return false;
    // The first call finds the pool in the common state and later ones in the shader-readable
    // state left at the end of this method; the barrier must name the real one. Code that moves
    // the pool elsewhere has to update pool_state_ too.
    if (pool_state_ != gpu::state::unordered_access) {
        const gpu::Barrier b{pool_, pool_state_, gpu::state::unordered_access};
        list.barrier(std::span<const gpu::Barrier>(&b, 1));
    }
    list.set_descriptor_heap(config_.heap);
    rt->set_compute_root_signature(compute_root_);
    rt->set_compute_constant_buffer(0, s.constants, 0);
    rt->set_compute_shader_resource(1, s.groups, 0);
    rt->set_compute_table(2, config_.pool_slot);
    // One thread group for every 64 pool entries, rounded up: a pool of 1000 gives 1063 / 64 = 16,
    // where plain division would leave the last 40 entries untouched.
    const std::uint32_t groups_x = (config_.pool + 63) / 64;
    rt->set_compute_pipeline(clear ? clear_ : sim_);
    rt->dispatch(groups_x, 1, 1);
    // After a clear, the simulation runs in the same frame only if there is something to spawn or
    // time to advance. The barrier between the two dispatches makes the clear's writes visible to
    // the simulation, which could otherwise read old particles.
    if (clear && (new_count > 0 || step)) {
        rt->uav_barrier();
        rt->set_compute_pipeline(sim_);
        rt->dispatch(groups_x, 1, 1);
    }
    // The draws read the pool as a shader resource, so it leaves the unordered-access state before
    // this returns.
    const gpu::Barrier back{pool_, gpu::state::unordered_access, gpu::state::non_pixel_shader_resource};
    list.barrier(std::span<const gpu::Barrier>(&back, 1));
    pool_state_ = gpu::state::non_pixel_shader_resource;
    return true;
}

// The offset picks the constants block within the slot: 0 for particles and mask,
// kDecalConstantsOffset for decals. Parameters 2 and 3 are left to each draw, which must set them
// after this call because it sets the root signature.
void GpuFx::bind_graphics(gpu::CommandList& list, std::uint32_t slot, const FxViews& views, std::uint32_t offset) {
    const Slot& s = slots_[slot & 1];
    list.set_root_signature(graphics_root_);
    list.set_constant_buffer(0, s.constants, offset);
    list.set_constant_buffer(1, views.frame, views.frame_offset);
    list.set_table(4, views.depth_slot);
    list.set_table(5, views.normal_slot);
    list.set_table(6, views.material_slot);
}

void GpuFx::draw_particles(gpu::CommandList& list, std::uint32_t slot, const FxViews& views) {
    if (!config_.particles) return;
    bind_graphics(list, slot, views, 0);
    list.set_pipeline(particle_);
    list.set_shader_resource(2, pool_, 0);
    // The decal list's register; particles do not read it.
    list.set_shader_resource(3, slots_[slot & 1].decals ? slots_[slot & 1].decals : pool_, 0);
    // Every pool entry is drawn as six vertices, living or not, since no count of living particles
    // comes back to the CPU.
    list.draw(6, config_.pool, 0, 0);
}

void GpuFx::draw_mask(gpu::CommandList& list, std::uint32_t slot, const FxViews& views) {
    if (!config_.particles) return;
    bind_graphics(list, slot, views, 0);
    list.set_pipeline(mask_);
    list.set_shader_resource(2, pool_, 0);
    list.set_shader_resource(3, pool_, 0);
    list.draw(6, config_.pool, 0, 0);
}

void GpuFx::draw_decals(gpu::CommandList& list, std::uint32_t slot, FxConstants constants,
                        std::span<const FxDecalGpu> decals, const FxViews& views) {
    if (!config_.decals || decals.empty()) return;
    Slot& s = slots_[slot & 1];
    // A list of 300 decals is cut to its first 256, so the caller's order decides which are lost.
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(decals.size(), kMaxDecals));
    std::memcpy(static_cast<void*>(s.decal_bytes), decals.data(), n * sizeof(FxDecalGpu));
    constants.misc[1] = static_cast<float>(n);
    // Decals get their own block because the GPU reads the buffer only after recording; writing at
    // offset 0 would change the constants under the particle draws already recorded.
    std::memcpy(s.constants_bytes + kDecalConstantsOffset, &constants, sizeof constants);
    bind_graphics(list, slot, views, kDecalConstantsOffset);
    list.set_pipeline(decal_);
    list.set_shader_resource(2, s.decals, 0);
    list.set_shader_resource(3, s.decals, 0);
    list.draw(36, n, 0, 0);
}

void GpuFx::stamp(gpu::CommandList& list, std::uint32_t index) {
    if (queries_) list.write_timestamp(queries_, index);
}

void GpuFx::resolve_stamps(gpu::CommandList& list, std::uint32_t slot, std::uint32_t pass_flags) {
    if (!queries_) return;
    // A pass that did not run gets both its stamps here, back to back, so its time reads as almost
    // nothing instead of a span left from an earlier frame. With flags 1, only stamps 2 and 3 are
    // written.
    if ((pass_flags & 1u) == 0) stamp(list, 0), stamp(list, 1);
    if ((pass_flags & 2u) == 0) stamp(list, 2), stamp(list, 3);
    list.resolve_timestamps(queries_, 0, 4, slots_[slot & 1].stamps, 0);
}

// Returns zeros when there are no queries or the buffer cannot be mapped, so a caller sees an
// empty span rather than an error.
std::array<std::uint64_t, 4> GpuFx::read_stamps(std::uint32_t slot) {
    std::array<std::uint64_t, 4> out{};
    const Slot& s = slots_[slot & 1];
    if (!queries_ || !s.stamps) return out;
    const void* p = device_.map(s.stamps);
    if (p != nullptr) std::memcpy(out.data(), p, sizeof out);
    return out;
}

}  // namespace qel::effects
