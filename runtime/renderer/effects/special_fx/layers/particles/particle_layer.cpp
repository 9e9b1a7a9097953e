/*
 * Drives the particle pool on the GPU from spawn groups worked out on the CPU. init() builds
 * shaders, pipelines and buffers; prepare() runs the emission step and keeps its outcome in cb_;
 * record() uploads that block with the groups and points, dispatches the motion step when needed
 * and draws; mask() draws the same pool into the reactive mask. They share pool_state_, which
 * follows the buffer's barriers, needs_clear_, which requests one clearing dispatch, and drew_,
 * which ties mask() to a record() that drew. A frame therefore needs prepare(), record() and
 * mask() in that order.
 */
#include "runtime/renderer/effects/special_fx/layers/particles/particle_layer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "runtime/renderer/effects/special_fx/director/spfx_core.h"
#include "runtime/renderer/effects/special_fx/frame/budget.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"
#include "runtime/renderer/effects/special_fx/layers/particles/kind_table.h"

namespace qel::spfx {

namespace {

constexpr std::uint32_t kAtlasView = 0, kPoolView = 1;

// Rethrows a std::exception from `make` as a creation failure that names the object, so the error
// tells which of the many steps in init() broke.
template <class F>
auto made(const char* what, F&& make) -> decltype(make()) {
    try {
        return make();
    } catch (const std::exception& e) {
        throw creation_failed(what, e);
    }
}

// A descriptor callback in the context takes precedence over the layer's fixed slot, so the result
// can differ between calls; simulate() compares it with the last one.
std::uint32_t descriptor(const SpfxRecordContext& ctx, std::uint32_t k) {
    return ctx.srv != nullptr ? ctx.srv(ctx.user, ctx.layer, k) : layer_descriptor(ctx.layer, k);
}

}  // namespace

ParticleLayer::ParticleLayer() : env_(layer_env()) {}

ParticleLayer::~ParticleLayer() { shutdown(); }

// Starts from nothing even when called again. A null device or an atlas that does not load gives
// false; a failing shader, pipeline or buffer throws after everything made so far is released.
bool ParticleLayer::init(const SpfxInitContext& ctx) {
    shutdown();
    if (ctx.device == nullptr) return false;
    device_ = ctx.device;
    high_ = ctx.high;
    const LevelCaps& caps = kCaps[high_ ? 1 : 0];
    // pool_ is the number of slots in the buffer, cap_ the limit handed to the emission. An
    // override of 8192 with a level cap of 2000 gives 8192 slots and cap_ 2000; an override below
    // 256 is ignored.
    pool_ = ctx.gpu_fx ? caps.particles : kOwnPool;
    if (env_.pool >= 256) pool_ = std::uint32_t(env_.pool);
    cap_ = std::min(pool_, caps.particles);
    emission_.configure(cap_, high_, env_.reburst);
    emission_.set_test_dt(env_.test_dt);
    const bool loaded = picture_.empty() ? atlas_.load(*device_, "particles.png", 1024)
                                         : atlas_.load_image(*device_, picture_, 1024);
    if (!loaded) {
        std::fprintf(stderr, "special_fx particles: assets/fx/particles.png not found\n");
        shutdown();
        return false;
    }
    try {
        compute_ = device_->ray_tracing();
        if (compute_ == nullptr) throw std::runtime_error("special fx: particle sim pipeline failed (no compute)");
        const gpu::RootSignatureDesc cd = particle_compute_root_desc();
        const gpu::RootSignatureDesc gd = particle_draw_root_desc();
        compute_root_ = made("particle compute root signature", [&] { return device_->create_root_signature(cd); });
        draw_root_ = made("particles root signature", [&] { return device_->create_root_signature(gd); });
        // One request serves all five shaders, and a field keeps its value until it is set again.
        // CSClear thus inherits cs_5_0, and `root` has to change before the vertex shader is
        // compiled.
        ShaderRequest r;
        r.source = particle_shader_text();
        r.name = "spfx_part";
        r.samples = ctx.samples == 0 ? 1 : ctx.samples;
        r.cache = ctx.cache;
        r.root = &cd;
        r.profile = "cs_5_0";
        r.entry = "CSSpawnSim";
        const gpu::ShaderCode sim = compile_layer_shader(r);
        r.entry = "CSClear";
        const gpu::ShaderCode clear = compile_layer_shader(r);
        r.root = &gd;
        r.entry = "VSPart", r.profile = "vs_5_0";
        const gpu::ShaderCode vs = compile_layer_shader(r);
        r.entry = "PSPart", r.profile = "ps_5_0";
        const gpu::ShaderCode ps = compile_layer_shader(r);
        r.entry = "PSPartMask";
        const gpu::ShaderCode ps_mask = compile_layer_shader(r);
        const auto compute = [&](const gpu::ShaderCode& cs, const char* name) {
            return compute_->create_compute_pipeline({compute_root_, cs, name});
        };
        sim_ = made("particle sim pipeline", [&] { return compute(sim, "special fx particle sim"); });
        clear_ = made("particle clear pipeline", [&] { return compute(clear, "special fx particle clear"); });
        gpu::PipelineDesc p;
        p.root = draw_root_;
        p.vs = vs;
        p.ps = ps;
        p.target = ctx.color_format;
        // Colour is taken as premultiplied by alpha: the source is added as it is and the target
        // is dimmed by one minus alpha. The write mask leaves the target's alpha untouched.
        p.blend = gpu::colour_blend(gpu::BlendFactor::one, gpu::BlendFactor::inv_src_alpha);
        p.write_mask = gpu::write_mask::red | gpu::write_mask::green | gpu::write_mask::blue;
        p.cull = gpu::CullMode::none;
        p.samples = r.samples;
        p.name = "special fx particle pipeline";
        draw_ = made("particle pipeline", [&] { return device_->create_pipeline(p); });
        // The rest of the description carries over from the colour pipeline. The max operation
        // makes overlapping particles leave the strongest value instead of a sum. The target has
        // one sample, though the shader is compiled for the depth's sample count.
        p.ps = ps_mask;
        p.target = ctx.mask_format;
        p.blend.src = p.blend.dst = p.blend.src_alpha = p.blend.dst_alpha = gpu::BlendFactor::one;
        p.blend.op = p.blend.op_alpha = gpu::BlendOp::max;
        p.write_mask = gpu::write_mask::all;
        p.samples = 1;
        p.name = "special fx particle mask pipeline";
        mask_ = made("particle mask pipeline", [&] { return device_->create_pipeline(p); });
        gpu::BufferDesc pool;
        pool.size = std::uint64_t{pool_} * sizeof(Particle);
        pool.unordered_access = true;
        pool.name = "special fx particle pool";
        pool_buffer_ = made("particle pool", [&] { return device_->create_buffer(pool); });
        pool_state_ = gpu::state::common;
        kinds_ = made("particle kinds", [&] {
            return device_->create_buffer(
                {sizeof(KindCB), gpu::HeapType::upload, gpu::state::generic_read, "special fx particle kinds"});
        });
        void* mapped = made("Map kinds", [&] { return device_->map(kinds_); });
        if (mapped == nullptr) throw std::runtime_error("special fx: Map kinds failed (no address)");
        const KindCB table = kind_cb();
        std::memcpy(mapped, &table, sizeof table);
        timer_.init(*device_);
    } catch (...) {
        shutdown();
        throw;
    }
    // The contents of a new buffer cannot be taken for dead particles, so the first simulate()
    // clears them.
    needs_clear_ = true;
    if (env_.log_level > 0)
        std::fprintf(stderr, "special_fx particles: pool %u (cap %u, %s), atlas %u px (%.1f MB)\n", pool_, cap_,
                     ctx.gpu_fx ? "gpu_fx caps" : "own pool", atlas_.width(),
                     double(atlas_.upload_bytes()) / (1024.0 * 1024.0));
    return true;
}

// The emission has to run first, since its time, groups and new-particle count feed the block.
void ParticleLayer::prepare(const SpfxFrame& frame, const SpfxView& view) {
    const auto start = std::chrono::steady_clock::now();
    emission_.prepare(frame, view, spfx_color_log());
    dt_ = emission_.step_of(frame);
    PartCBState s;
    s.time = emission_.time();
    s.dt = dt_;
    s.unit = frame.unit;
    s.high = high_;
    s.pool = pool_;
    s.groups = std::uint32_t(emission_.groups().size());
    s.fresh = emission_.new_particles();
    // The block gets the head from before this frame and only then does head_ move. With head
    // 4090, 10 new particles and 4096 slots, they take 4090 to 4095 and 0 to 3, and the next frame
    // starts at 4.
    s.head = head_;
    cb_ = part_cb(frame, view, s);
    head_ = advance_ring(head_, s.fresh, pool_);
    log_frame(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

// Prints the sums when the emission's frame counter reaches a multiple of 60. The frame count is
// raised beforehand, so the mean never divides by zero.
void ParticleLayer::log_frame(double cpu_ms) {
    stat_cpu_ms_ += cpu_ms;
    stat_spawned_ += emission_.new_particles();
    stat_frames_ += 1;
    const std::uint64_t frame = emission_.frame_counter();
    if (env_.log_level > 0 && frame % 60 == 0) {
        std::fprintf(stderr, "spfx particles: live ~%u / %u, spawned %llu in 60 frames, groups %zu, cpu %.4f ms mean\n",
                     emission_.live_estimate(), cap_, static_cast<unsigned long long>(stat_spawned_),
                     emission_.groups().size(), stat_cpu_ms_ / double(stat_frames_));
        stat_spawned_ = 0, stat_cpu_ms_ = 0.0, stat_frames_ = 0;
    }
    if (env_.log_level > 2)
        std::fprintf(stderr, "spfx particles: frame %llu dt %.4f new %u groups %zu live ~%u\n",
                     static_cast<unsigned long long>(frame), double(dt_), emission_.new_particles(),
                     emission_.groups().size(), emission_.live_estimate());
}

void ParticleLayer::record(const SpfxRecordContext& ctx) {
    if (ctx.stage != stage::effects || ctx.list == nullptr || !draw_) return;
    gpu::CommandList& list = *ctx.list;
    atlas_.ready(list, ctx.heap, descriptor(ctx, kAtlasView));
    // Reset before the early returns below, so mask() does not repeat a pool that this call did
    // not draw.
    drew_ = false;
    // Nothing is visible once the last particle has expired and none is new; a pending clear still
    // goes ahead.
    if (emission_.alive_until() < emission_.time() && emission_.new_particles() == 0 && !needs_clear_) return;
    // Without the renderer's frame constants nothing valid can be bound.
    if (!ctx.frame_cb.buffer || ctx.upload == nullptr) return;
    std::unique_ptr<gpu::RayTracingList> rt = compute_->commands(list);
    if (!rt) return;
    // No path returns between here and the end call, so the timer stays paired even when the
    // upload fails.
    timer_.begin(list, ctx.slot);
    Spans at;
    if (upload(ctx, at)) {
        // With dt 0 and nothing new the pool would not change, so it is just drawn again. The
        // count comes from the uploaded copy, because upload() may have set it to 0.
        if (at.cb_image.cnt[2] > 0 || dt_ > 0.0f || needs_clear_) simulate(ctx, *rt, at);
        // simulate() already leaves the pool in this state; the barrier is for a frame that
        // skipped it.
        if (pool_state_ != gpu::state::non_pixel_shader_resource) {
            list.barrier(pool_buffer_, pool_state_, gpu::state::non_pixel_shader_resource);
            pool_state_ = gpu::state::non_pixel_shader_resource;
        }
        draw_pool(ctx, at.cb, draw_);
        drew_ = true;
    }
    timer_.end(list, ctx.slot);
}

// The constant block, the groups and the sample points of this frame in the
// ring. False without room for the constants; groups or points that do not
// fit make the uploaded block spawn nothing.
bool ParticleLayer::upload(const SpfxRecordContext& ctx, Spans& at) {
    const auto& groups = emission_.groups();
    const auto& points = emission_.samples();
    void* pc = ctx.upload(ctx.user, sizeof(PartCB), &at.cb);
    if (pc == nullptr) return false;
    at.cb_image = cb_;
    void* pg = groups.empty() ? nullptr : ctx.upload(ctx.user, groups.size() * sizeof(GroupGpu), &at.groups);
    void* pp = pg == nullptr || points.empty() ? nullptr : ctx.upload(ctx.user, points.size() * sizeof(float), &at.points);
    // Groups without points are valid, but when points exist and do not fit, the groups are
    // dropped too, because their points would be absent.
    if (!groups.empty() && (pg == nullptr || (!points.empty() && pp == nullptr))) {
        at.cb_image.cnt[1] = at.cb_image.cnt[2] = 0;
        pg = pp = nullptr;
    }
    std::memcpy(pc, &at.cb_image, sizeof at.cb_image);
    // A missing list is replaced by the pool so that every root view is valid.
    if (pg != nullptr) std::memcpy(pg, groups.data(), groups.size() * sizeof(GroupGpu));
    else at.groups = {pool_buffer_, 0};
    if (pp != nullptr) std::memcpy(pp, points.data(), points.size() * sizeof(float));
    else at.points = {pool_buffer_, 0};
    return true;
}

// The spawn and motion step over the whole pool, after clearing it once.
void ParticleLayer::simulate(const SpfxRecordContext& ctx, gpu::RayTracingList& rt, const Spans& at) {
    gpu::CommandList& list = *ctx.list;
    if (pool_state_ != gpu::state::unordered_access) list.barrier(pool_buffer_, pool_state_, gpu::state::unordered_access);
    pool_state_ = gpu::state::unordered_access;
    const std::uint32_t pool_slot = descriptor(ctx, kPoolView);
    // Written once per heap slot: a frame in flight may still read it.
    if (pool_view_heap_ != ctx.heap.id || pool_view_slot_ != pool_slot) {
        compute_->write_structured_view(ctx.heap, pool_slot, pool_buffer_, pool_, sizeof(Particle), true);
        pool_view_heap_ = ctx.heap.id;
        pool_view_slot_ = pool_slot;
    }
    list.set_descriptor_heap(ctx.heap);
    rt.set_compute_root_signature(compute_root_);
    rt.set_compute_constant_buffer(Root::part_constants, at.cb.buffer, at.cb.offset);
    rt.set_compute_constant_buffer(Root::frame_constants, ctx.frame_cb.buffer, ctx.frame_cb.offset);
    rt.set_compute_constant_buffer(Root::kind_constants, kinds_, 0);
    rt.set_compute_shader_resource(Root::pool, pool_buffer_, 0);
    rt.set_compute_shader_resource(Root::groups, at.groups.buffer, at.groups.offset);
    rt.set_compute_shader_resource(Root::points, at.points.buffer, at.points.offset);
    rt.set_compute_table(Root::pool_rw, pool_slot);
    // Rounds up so that the last slots are covered: 300 slots give 363 / 64 = 5 groups.
    const std::uint32_t thread_groups = (pool_ + 63) / 64;
    if (needs_clear_) {
        rt.set_compute_pipeline(clear_);
        rt.dispatch(thread_groups, 1, 1);
        // The motion step works on what the clear wrote, so the clear has to finish first.
        rt.uav_barrier();
        needs_clear_ = false;
    }
    rt.set_compute_pipeline(sim_);
    rt.dispatch(thread_groups, 1, 1);
    list.barrier(pool_buffer_, gpu::state::unordered_access, gpu::state::non_pixel_shader_resource);
    pool_state_ = gpu::state::non_pixel_shader_resource;
}

// One quad per pool slot with `pipeline`; the draw reads only the pool.
void ParticleLayer::draw_pool(const SpfxRecordContext& ctx, const BufferSpan& cb, gpu::Pipeline pipeline) {
    gpu::CommandList& list = *ctx.list;
    list.set_descriptor_heap(ctx.heap);
    list.set_root_signature(draw_root_);
    list.set_constant_buffer(Root::part_constants, cb.buffer, cb.offset);
    list.set_constant_buffer(Root::frame_constants, ctx.frame_cb.buffer, ctx.frame_cb.offset);
    list.set_constant_buffer(Root::kind_constants, kinds_, 0);
    // Groups and points are part of the shared root signature and need a valid address here too;
    // the pool serves as filler.
    for (const std::uint32_t p : {Root::pool, Root::groups, Root::points}) list.set_shader_resource(p, pool_buffer_, 0);
    list.set_table(Root::atlas, descriptor(ctx, kAtlasView));
    list.set_table(Root::depth, ctx.depth_srv);
    list.set_pipeline(pipeline);
    // Six vertices make the two triangles of a quad. Dead slots are issued as instances too,
    // because the CPU keeps just an estimate of the living ones.
    list.draw(6, pool_, 0, 0);
}

// Relies on record() having left the pool readable, as no barrier is issued here. The pool is not
// simulated again, so the mask shows the particles where the colour draw put them.
void ParticleLayer::mask(const SpfxRecordContext& ctx) {
    if (!drew_ || !ctx.mask_target.heap || !mask_ || ctx.list == nullptr || ctx.upload == nullptr ||
        !ctx.frame_cb.buffer)
        return;
    BufferSpan cb;
    void* pc = ctx.upload(ctx.user, sizeof(PartCB), &cb);
    if (pc == nullptr) return;
    PartCB up = cb_;
    up.cnt[1] = up.cnt[2] = 0;  // nothing spawns
    std::memcpy(pc, &up, sizeof up);
    draw_pool(ctx, cb, mask_);
}

void ParticleLayer::resolve(gpu::CommandList& list, std::uint32_t slot) { timer_.resolve(list, slot); }

double ParticleLayer::read_ms(std::uint32_t slot) { return timer_.read_ms(slot); }

// Works after a half-finished init() and when repeated: handles are destroyed only if set and then
// reset. The compute pipelines go through compute_, so that pointer is cleared after them.
void ParticleLayer::shutdown() {
    atlas_.release();
    timer_.release();
    if (device_ != nullptr) {
        if (pool_buffer_) device_->destroy(pool_buffer_);
        if (kinds_) device_->destroy(kinds_);
        if (compute_ != nullptr) {
            if (sim_) compute_->destroy(sim_);
            if (clear_) compute_->destroy(clear_);
        }
        if (draw_) device_->destroy(draw_);
        if (mask_) device_->destroy(mask_);
        if (compute_root_) device_->destroy(compute_root_);
        if (draw_root_) device_->destroy(draw_root_);
    }
    pool_buffer_ = kinds_ = {};
    sim_ = clear_ = {};
    draw_ = mask_ = {};
    compute_root_ = draw_root_ = {};
    // Forgets where the view was written; otherwise a new pool could meet the same heap and slot
    // and keep a view of the destroyed buffer.
    pool_view_heap_ = 0, pool_view_slot_ = ~0u;
    compute_ = nullptr;
    device_ = nullptr;
}

}  // namespace qel::spfx
