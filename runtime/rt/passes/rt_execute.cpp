// One frame of ray-traced lighting: the builds, the radiance cache and
// light grid of path tracing, the traces, ReSTIR, the temporal and A-trous
// denoisers and the composite, in recording order.
#include "runtime/rt/passes/rt_lighting.h"

#include <algorithm>
#include <cstring>

#include "runtime/rt/passes/heap_tables.h"

namespace qel::rt {

namespace {

// Records a frame of ray-traced lighting into the caller's command list. After the
// acceleration-structure builds, execute fills the frame constants and copies them into the
// current context, binds the compute root parameters, then runs path-tracing preparation, traces,
// ReSTIR, denoising and a final draw. Targets are known by index, and frame parity swaps which of
// a pair is written and which is read as history. Their states are tracked as barriers are
// recorded, so state changes have to go through transition. The frame counter moves only at the
// end, which keeps the parity the same throughout.
constexpr gpu::ResourceStates kShaderRead = gpu::state::non_pixel_shader_resource | gpu::state::pixel_shader_resource;

}  // namespace

void RtLighting::transition(gpu::CommandList& list, const std::vector<std::uint32_t>& to_uav,
                            const std::vector<std::uint32_t>& to_srv) {
    std::vector<gpu::Barrier> barriers;
    auto add = [&](std::uint32_t i, gpu::ResourceStates wanted) {
        // Absent optional targets and targets already in the wanted state need no barrier, so
        // callers can list them freely.
        if (!targets_[i] || target_states_[i] == wanted) return;
        // The first request for a resource wins within one batch. Since writable targets are added
        // first, one named in both lists ends up writable.
        for (const gpu::Barrier& b : barriers)
            if (b.resource == targets_[i].get()) return;
        barriers.push_back({targets_[i].get(), target_states_[i], wanted});
        target_states_[i] = wanted;
    };
    for (std::uint32_t i : to_uav) add(i, gpu::state::unordered_access);
    for (std::uint32_t i : to_srv) add(i, kShaderRead);
    if (!barriers.empty()) list.barrier(barriers);
}

// All twelve constants are replaced together, so a pass can't inherit a leftover field from the
// previous one.
void RtLighting::set_pass(gpu::RayTracingList& rt, const PassConstants& k) { rt.set_compute_constants(1, k.data(), 12, 0); }

void RtLighting::bind_compute(gpu::RayTracingList& rt) {
    const int c = accel_->current();
    // The root signature has to be set before the arguments, because changing it in Direct3D 12
    // invalidates what was bound under the old one.
    rt.set_compute_root_signature(root_.get());
    rt.set_compute_constant_buffer(0, ctx_[c].constants.get(), 0);
    set_pass(rt, PassConstants{});
    rt.set_compute_shader_resource(2, accel_->tlas(), 0);
    rt.set_compute_shader_resource(3, accel_->records(), 0);
    rt.set_compute_shader_resource(4, vertex_buffer_, 0);
    rt.set_compute_shader_resource(5, index_buffer_, 0);
    rt.set_compute_shader_resource(6, ctx_[c].point_lights.get(), 0);
    // The six heap tables take root parameters 7 to 12, which is why the next table is 13. The
    // composite repeats this layout for the graphics side.
    bind_heap_tables(rt, 7);
    rt.set_compute_table(13, base_ + 31);
    rt.set_compute_table(14, base_ + 36);
    rt.set_compute_table(15, base_ + 39);
}

void RtLighting::execute(gpu::CommandList& list, const Params& p) {
    // 1. The ray-tracing side of the list.
    HostTimer timer(*this, "host_record");
    std::unique_ptr<gpu::RayTracingList> rtl = rt_->commands(list);
    if (!rtl) throw std::runtime_error("ID3D12GraphicsCommandList4 failed (the list records no ray tracing)");
    gpu::RayTracingList& rt = *rtl;
    recording_ = &list;
    const int ci = accel_->current();
    if (ci < 0) throw std::logic_error("RtLighting::execute before begin_frame");
    Ctx& ctx = ctx_[ci];
    accel_->mark_executed();
    executed_ctx_[ci] = true;
    timestamp(list, 0, nullptr);

    // 2. Builds.
    accel_->record_bottom_builds(rt);
    mark(list, "blas");
    accel_->record_top_build(rt);
    timestamp(list, 1, "tlas");

    // 3-4. Targets and bookkeeping.
    ensure_targets(p);
    const auto [left, top, right, bottom] = p.window;
    // Coinciding edges count as one pixel, so a window 1920 wide with no height gives 1920 rather
    // than zero.
    fill_.window_pixels = double(bottom == top ? 1 : bottom - top) * double(right == left ? 1 : right - left);
    pt_level_ = p.pt_level;
    pt_adaptive_ = p.pt_adapt && p.pt_level >= 1 && path_tracing_allowed_;
    fill_.shadow_lights = std::uint32_t(std::clamp(p.shadow_lights, 1, 16));

    // 5. The frame constants.
    const Route route = route_of(p, path_tracing_allowed_, fill_.frame_counter);
    const std::uint32_t par = route.parity;
    FillInputs in;
    in.base = base_;
    in.width = width_;
    in.height = height_;
    // fill_frame works out the route again with this as its permission. As the flag already
    // implies a positive level and the counter hasn't moved, both routes agree.
    in.path_tracing = route.path_tracing;
    in.has_translucent = accel_->has_translucent();
    in.options = options_;
    in.frame_options = RtFrameOptions::read(env_);
    fill_frame(p, in, fill_, frame_, pt_lights_.data());
    std::memcpy(ctx.constant_bytes, &frame_, sizeof frame_);
    if (route.path_tracing) std::memcpy(ctx.point_light_bytes, pt_lights_.data(), sizeof pt_lights_);
    // An exact comparison works here because fill_frame stores literally 1 or 0. Its history_valid
    // state can't be used instead: fill_frame has already set that for the next frame.
    const bool history = frame_.temporal[3] == 1.0f;

    // 6. Pipelines on first use.
    use_relight(p.relight.mood_a > 0 || p.relight.on);
    if (p.reflections > 0) use_refl(relight_active_);

    // 7. Dispatch size over the window and the compute bindings.
    const bool window = right > left && bottom > top;
    const std::uint32_t gx = window ? std::uint32_t(right - left + 7) / 8 : 0;
    const std::uint32_t gy = window ? std::uint32_t(bottom - top + 7) / 8 : 0;
    bind_compute(rt);

    // 8. ReSTIR's settings.
    const bool restir_on = restir_ && route.path_tracing;
    // With ReSTIR off, the default configuration has both channels off. record is still called for
    // an existing restir_ and a non-empty window, where it records nothing but breaks the reuse
    // chain.
    const RestirConfig restir = restir_on ? restir_config(p.pt_level, fill_.pt_scale) : RestirConfig{};

    // 9. This frame's outputs become writable, last frame's history readable.
    {
        // Parity swaps each pair: with par 0, target 6 is written and 7 read, and with par 1 the
        // reverse. Targets 2 and 3 follow suit, their writable half being prepared later in
        // denoise.
        std::vector<std::uint32_t> uav{0, 6 + par, 16, 25, 30, 1, 17};
        std::vector<std::uint32_t> srv{7 - par, 3 - par, 19 - par};
        if (targets_[4]) srv.insert(srv.end(), {5 - par, 23 - par});
        if (targets_[25]) srv.push_back(27 - par);
        transition(list, uav, srv);
    }

    // 10. Path tracing: radiance cache, light grid, cache update, ReSTIR lights.
    const bool light_pass = route.path_tracing && dispatch_path_tracing(list, rt, restir, history, window);
    // 11.
    timestamp(list, 2, route.path_tracing ? "cache_update" : nullptr);

    // 12. Trace flags.
    std::uint32_t flags = 0;
    // Bit 0 says ReSTIR handles the direct light, bit 1 the indirect light, and bit 2, added
    // below, that a separate half-size GI trace follows.
    if (restir_on) flags = (restir.di ? 1u : 0u) | (restir.gi && route.indirect_traced ? 2u : 0u);
    // counts[1] is the final ray count, so a bounce quality of 0, which sets it to zero, also
    // drops the GI dispatch. ReSTIR GI replaces this trace.
    const bool own_gi = route.indirect_traced && !(flags & 2) && frame_.counts[1] > 0.5f && frame_.counts[3] > 0.5f;
    if (own_gi) flags |= 4;
    const bool split = own_gi && (flags & 1) && !p.ray_reconstruction;

    // 13. The traces.
    if (window) dispatch_traces(rt, p, route, flags, light_pass, split, own_gi, gx, gy);
    // 14.
    if (!(window && restir.di && light_pass && !options_.profile)) {
        rt.uav_barrier();
        mark(list, "trace");
    }
    // 15. ReSTIR.
    if (restir_ && window)
        restir_->record(rt, restir,
                        {std::uint32_t(left), std::uint32_t(top), std::uint32_t(right), std::uint32_t(bottom)},
                        history, route.indirect_traced, light_pass, fill_.shadow_lights,
                        !p.ray_reconstruction && !options_.profile);
    // 16.
    timestamp(list, 3, nullptr);
    // Leaving the writable state also makes later reads wait for the trace and ReSTIR writes to
    // these targets.
    transition(list, {}, {0, 6 + par, 16, 1, 17, 25, 30});

    // 17-18. Denoising.
    bool three = false;
    const bool denoised = window && !p.ray_reconstruction;
    if (denoised) denoise(list, rt, p, route, gx, gy, three);
    // denoise marks only its first two iterations by itself; a third one is closed by this
    // timestamp, hence the name that depends on three.
    timestamp(list, 4, denoised && three ? "atrous4" : nullptr);

    // 19. The composite over the caller's target.
    composite(list, p, ci);

    // 20.
    timestamp(list, 5, character_composite_ ? "composite_char" : "composite");
    list.resolve_timestamps(queries_.get(), 0, ctx.marks.used(), ctx.readback.get(), 0);
    // Advanced after the last use of the parity, so the next frame reads as history what this one
    // wrote.
    ++fill_.frame_counter;
    recording_ = nullptr;
}

// 10. Path tracing: the radiance cache (cleared without history), the light
// grid, the cache update and the ReSTIR lights.
bool RtLighting::dispatch_path_tracing(gpu::CommandList& list, gpu::RayTracingList& rt, const RestirConfig& restir,
                                       bool history, bool window) {
    bool light_pass = false;
    // A reset is also requested when fill_path_tracing changes the cell size or the level, since
    // entries stored under the old ones no longer fit.
    if (!history || fill_.cache_reset) {
        rt.set_compute_pipeline(cache_clear_.get());
        // pu0[2] holds the entry count minus one, so adding 64 gives the rounded-up group count:
        // 65535 + 64 over 64 is 1024 groups for 65536 entries.
        rt.dispatch((frame_.pu0[2] + 64) / 64, 1, 1);
        rt.uav_barrier();
        fill_.cache_reset = false;
        mark(list, "cache_clear");
    }
    rt.set_compute_pipeline(light_grid_.get());
    rt.dispatch(84, 1, 1);
    // Outside profiling, the grid and the cache update may overlap and share the barrier at the
    // end. Profiling separates them to time the grid alone.
    if (options_.profile) {
        rt.uav_barrier();
        mark(list, "light_grid");
    }
    rt.set_compute_pipeline(pick(cache_update_, cache_update_rl_));
    rt.dispatch((frame_.pu1[3] + 63) / 64, 1, 1);
    if (window && restir.di) {
        // These constants stay in the root parameter after the dispatch, so dispatch_traces must
        // overwrite them; the returned light_pass tells it to.
        set_pass(rt, restir_->light_pass_constants(restir, history));
        rt.set_compute_pipeline(restir_->lights_pipeline());
        rt.dispatch(1, 1, 1);
        light_pass = true;
    }
    // One barrier covers the grid, the cache update and the light pass before the traces start.
    rt.uav_barrier();
    return light_pass;
}

// 13. The traces: the main trace (split off the reflections when this
// frame's GI is traced apart), the reflections, the half-size GI and the
// glossy reflections.
void RtLighting::dispatch_traces(gpu::RayTracingList& rt, const Params& p, const Route& route, std::uint32_t flags,
                                 bool light_pass, bool split, bool own_gi, std::uint32_t gx, std::uint32_t gy) {
    const auto [left, top, right, bottom] = p.window;
    // bind_compute left the constants at zero, so they need writing only for non-zero flags or
    // after the light pass. The dispatches below have no barriers between them, so none may depend
    // on another's output.
    if (flags != 0 || light_pass) {
        PassConstants k{};
        k[pass::pad3] = flags;
        set_pass(rt, k);
    }
    rt.set_compute_pipeline(split ? pick(trace_split_, trace_split_rl_) : pick(trace_, trace_rl_));
    // Ray reconstruction gets the full target, not just the window.
    if (p.ray_reconstruction) rt.dispatch((width_ + 7) / 8, (height_ + 7) / 8, 1);
    else rt.dispatch(gx, gy, 1);
    if (split && p.reflections <= 0 && frame_.quality[2] >= 3 && frame_.counts[1] > 0.5f) {
        rt.set_compute_pipeline(pick(trace_refl_, trace_refl_rl_));
        rt.dispatch(gx, gy, 1);
    }
    if (own_gi) {
        rt.set_compute_pipeline(route.path_tracing ? pick(trace_gi_pt_, trace_gi_pt_rl_)
                                                   : pick(trace_gi_, trace_gi_rl_));
        // The left edge is rounded down to even so the half-size grid covers an odd start: left 5
        // and right 21 give (17 + 1) / 2 = 9 columns, where the plain difference of 16 would give
        // 8.
        const std::uint32_t hx = (std::uint32_t(right - (left & ~1)) + 1) / 2;
        const std::uint32_t hy = (std::uint32_t(bottom - (top & ~1)) + 1) / 2;
        rt.dispatch((hx + 7) / 8, (hy + 7) / 8, 1);
    }
    if (p.reflections > 0) {
        rt.set_compute_pipeline(pick(trace_glossy_, trace_glossy_rl_));
        rt.dispatch(gx, gy, 1);
    }
}

// 19. The composite over the caller's target, by the character and mood
// variants and the debug view's full form.
void RtLighting::composite(gpu::CommandList& list, const Params& p, int ci) {
    Ctx& ctx = ctx_[ci];
    // Graphics and compute root arguments are separate in Direct3D 12, so nothing from
    // bind_compute carries over and the whole layout is bound again.
    list.set_root_signature(root_.get());
    list.set_constant_buffer(0, ctx.constants.get(), 0);
    const PassConstants zero{};
    list.set_constants(1, zero.data(), 12, 0);
    list.set_shader_resource(2, accel_->tlas(), 0);
    list.set_shader_resource(3, accel_->records(), 0);
    list.set_shader_resource(4, vertex_buffer_, 0);
    list.set_shader_resource(5, index_buffer_, 0);
    list.set_shader_resource(6, ctx.point_lights.get(), 0);
    bind_heap_tables(list, 7);
    list.set_table(13, base_ + 31);
    list.set_table(14, base_ + 36);
    list.set_table(15, base_ + 39);
    const bool full = p.debug_view != 0;
    const bool mood = relight_active_;
    const Ref<gpu::Pipeline>* chosen = nullptr;
    // Character form, mood and debug view pick one of eight pipelines; the fast forms serve frames
    // without a debug view.
    if (character_composite_)
        chosen = mood ? (full ? &composite_char_rl_ : &composite_char_rl_fast_) : (full ? &composite_char_ : &composite_char_fast_);
    else
        chosen = mood ? (full ? &composite_rl_ : &composite_rl_fast_) : (full ? &composite_ : &composite_fast_);
    list.set_pipeline(chosen->get());
    // A single triangle is drawn. No render target is set here, so the caller's must already be
    // bound on the list.
    list.draw(3, 1, 0, 0);
}

void RtLighting::denoise(gpu::CommandList& list, gpu::RayTracingList& rt, const Params& p, const Route& route,
                         std::uint32_t gx, std::uint32_t gy, bool& three) {
    const std::uint32_t par = route.parity;
    // Target k has its writable view at base_ + k and its readable view 41 slots later. fill_frame
    // uses the same offsets, so the two must change together.
    auto srv = [&](std::uint32_t k) { return base_ + 41 + k; };
    auto uav = [&](std::uint32_t k) { return base_ + k; };
    const bool refl = p.reflections > 0;
    {
        std::vector<std::uint32_t> to_uav{2 + par, 18 + par, 24};
        if (targets_[4]) to_uav.insert(to_uav.end(), {4 + par, 22 + par});
        if (refl && targets_[26]) to_uav.push_back(26 + par);
        transition(list, to_uav, {});
    }
    PassConstants k{};
    // The field names don't describe their contents in this pass: step, flags and the rest simply
    // carry readable view indices.
    k[pass::step] = srv(0);
    k[pass::src] = srv(1);
    k[pass::dst] = srv(16);
    k[pass::flags] = srv(17);
    k[pass::src_gi] = srv(6 + par);
    set_pass(rt, k);
    rt.set_compute_pipeline(temporal_.get());
    rt.dispatch(gx, gy, 1);
    mark(list, "temporal");
    if (refl) {
        k = {};
        k[pass::src] = srv(25);
        k[pass::pad0] = srv(6 + par);
        set_pass(rt, k);
        rt.set_compute_pipeline(temporal_refl_.get());
        rt.dispatch(gx, gy, 1);
        mark(list, "refl_temporal");
    }

    const int L = route.level;
    // Levels 2 and up run three filter iterations, lower ones two.
    const int iterations = L >= 2 ? 3 : 2;
    three = iterations == 3;
    const auto [left, top, right, bottom] = p.window;
    // The main filter's group counts divide the window by 16, while the reflection filter below
    // uses the counts by 8: 120 against 240 across 1920 pixels.
    const std::uint32_t ax = std::uint32_t(right - left + 15) / 16, ay = std::uint32_t(bottom - top + 15) / 16;
    // Source -> destination per iteration of each channel.
    struct Step {
        std::uint32_t src, dst;
    };
    // The chains differ so that two and three iterations both end in the same place, 8 for the
    // main channel and 10 for the indirect one. The frame constants name these for the composite,
    // so a changed chain must keep its last target.
    const Step main3[3] = {{2 + par, 8}, {8, 9}, {9, 8}}, main2[2] = {{2 + par, 9}, {9, 8}};
    const Step gi3[3] = {{4 + par, 10}, {10, 11}, {11, 10}}, gi2[2] = {{4 + par, 11}, {11, 10}};
    const Step second[2] = {{24, 20}, {20, 21}};
    const Ref<gpu::ComputePipeline>* pipelines[3] = {&atrous1_, &atrous2_, &atrous_};
    static constexpr const char* kMarks[2] = {"atrous1", "atrous2"};
    const bool indirect = p.gi_level > 0 && bool(targets_[10]);
    for (int it = 0; it < iterations; ++it) {
        const Step m = three ? main3[it] : main2[it];
        const Step g = three ? gi3[it] : gi2[it];
        // The second channel has only two steps, 24 to 20 to 21, so it stops before a third
        // iteration.
        const bool second_on = it < 2 && (p.gi_level > 0 || p.light_count > 0);
        std::uint32_t bits = (L > 0 ? 1u : 0u) | (second_on ? 2u : 0u) | (p.gi_level > 0 ? 4u : 0u);
        std::vector<std::uint32_t> to_srv, to_uav;
        if (L >= 1) to_srv.push_back(m.src), to_uav.push_back(m.dst);
        if (indirect) to_srv.push_back(g.src), to_uav.push_back(g.dst);
        if (second_on) to_srv.push_back(second[it].src), to_uav.push_back(second[it].dst);
        if (refl && it < 2) {
            const Step r = it == 0 ? Step{26 + par, 28} : Step{28, 29};
            to_srv.push_back(r.src), to_uav.push_back(r.dst);
        }
        // Each source after the first is the previous iteration's destination, so its change to
        // readable is what makes this dispatch wait for those writes.
        transition(list, to_uav, to_srv);
        k = {};
        k[pass::step] = 1u << it;
        k[pass::src] = srv(m.src);
        k[pass::dst] = uav(m.dst);
        k[pass::flags] = bits;
        k[pass::src_gi] = srv(g.src);
        k[pass::dst_gi] = uav(g.dst);
        // second has two entries; the third iteration must not index it and leaves these constants
        // at zero.
        if (it < 2) {
            k[pass::src_dl] = srv(second[it].src);
            k[pass::dst_dl] = uav(second[it].dst);
        }
        k[pass::pad0] = srv(6 + par);
        set_pass(rt, k);
        rt.set_compute_pipeline(pipelines[it]->get());
        rt.dispatch(ax, ay, 1);
        if (refl && it < 2) {
            PassConstants r{};
            r[pass::step] = 1u << it;
            r[pass::src] = it == 0 ? srv(26 + par) : srv(28);
            r[pass::dst] = it == 0 ? uav(28) : uav(29);
            r[pass::pad0] = srv(6 + par);
            set_pass(rt, r);
            rt.set_compute_pipeline(atrous_refl_.get());
            rt.dispatch(gx, gy, 1);
        }
        if (it < 2) mark(list, kMarks[it]);
        if (refl && it == 1) mark(list, "refl_atrous");
    }
    // The final targets are made readable even if their channel was skipped, because the
    // composite's constants refer to them regardless.
    std::vector<std::uint32_t> done{8, 10, 21};
    if (refl) done.push_back(29);
    transition(list, {}, done);
}

}  // namespace qel::rt
