// ReSTIR configuration, settings words, reservoirs and the recorded passes.
#include "runtime/rt/passes/restir.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qel::rt {

namespace {

// Turns a frame's path-tracing level and quality scale into ReSTIR settings, packs them into two
// bit-field words, and records the reservoir passes with them. RtRestir alternates two reservoirs
// per channel by the parity of its own frame counter, next to a third with a fixed slot. Earlier
// reservoirs count as reusable only when the previous frame recorded the same channels. The caller
// may record the light pass itself, but must take its constants before record, which advances the
// counter. Heavy resources and the relight pipelines are made on first need.
std::uint32_t field(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::uint32_t(std::clamp(v, lo, hi)); }

}  // namespace

RestirConfig restir_config(int mode, int pt_level, float scale, std::uint32_t height, std::uint32_t shadow_lights,
                           const RestirOverrides& o) {
    RestirConfig c;
    c.radius = 16;
    // Mode 4 has bit 1 clear, so it can never switch GI on; its DI starts at level 3. For the
    // other modes bit 0 is DI and bit 1 is GI.
    c.di = mode == 4 ? pt_level > 2 : (mode & 1) != 0;
    c.gi = (mode & 2) != 0;
    c.di_init = 0;
    const int i = std::clamp(pt_level, 1, 3) - 1;
    static constexpr int kDiSpatial[3] = {0, 2, 4}, kDiMcap[3] = {12, 16, 20}, kGiRays[3] = {1, 2, 3},
                         kGiSpatial[3] = {0, 2, 3}, kGiMcap[3] = {8, 12, 16};
    c.di_spatial = kDiSpatial[i];
    c.di_mcap = kDiMcap[i];
    c.gi_rays = kGiRays[i];
    c.gi_spatial = kGiSpatial[i];
    c.gi_mcap = kGiMcap[i];
    // The two thresholds stack. At level 3 and scale 0.4, DI spatial samples drop from 4 to 2, GI
    // rays from 3 to 2, and GI spatial samples from 3 to 1.
    if (scale < 0.6f) {
        c.di_spatial = std::min(c.di_spatial, 2);
        if (c.gi_rays != 1) --c.gi_rays;
    }
    if (scale < 0.45f) c.gi_spatial = pt_level >= 2 ? 1 : 0;
    // The radius follows the lighting height: 16 at 1080 lines, 32 at 2160, and never below 8,
    // which is reached at 540 lines.
    c.radius = std::max(8.0f, float(height) * 16.0f / 1080.0f);
    c.di_split = shadow_lights > 0;
    // Overrides come last, so they also win over the reductions made for a low scale. None of them
    // can switch DI or GI itself on or off.
    if (o.di_init) c.di_init = *o.di_init;
    if (o.di_global) c.di_global = *o.di_global;
    if (o.di_vis) c.di_vis = *o.di_vis != 0;
    if (o.di_split) c.di_split = *o.di_split != 0;
    if (o.di_spatial) c.di_spatial = *o.di_spatial;
    if (o.di_mcap) c.di_mcap = *o.di_mcap;
    if (o.discard) c.discard = *o.discard != 0;
    if (o.gi_rays) c.gi_rays = *o.gi_rays;
    if (o.gi_spatial) c.gi_spatial = *o.gi_spatial;
    if (o.gi_mcap) c.gi_mcap = *o.gi_mcap;
    if (o.radius) c.radius = float(*o.radius);
    if (o.di_temporal) c.di_temporal = *o.di_temporal != 0;
    if (o.gi_temporal) c.gi_temporal = *o.gi_temporal != 0;
    return c;
}

std::uint32_t di_word(const RestirConfig& c, bool di_reuse, std::uint32_t q, bool group_off) {
    // Clamping to the field's width keeps an oversized setting out of its neighbours' bits: a
    // di_mcap of 600 is stored as 511 in bits 9 to 17.
    std::uint32_t w = field(c.di_init, 0, 31);
    w |= field(c.di_spatial, 0, 15) << 5;
    w |= field(c.di_mcap, 1, 511) << 9;
    w |= std::uint32_t(di_reuse && c.di_temporal) << 18;
    w |= std::uint32_t(c.discard) << 19;
    w |= (q & 1) << 20;
    // Marks the DI pass as the last DI stage. It must stay the opposite of the condition under
    // which record dispatches the spatial pass, which needs samples and di_vis off.
    w |= std::uint32_t(c.di_spatial == 0 || c.di_vis) << 21;
    w |= field(c.di_global, 0, 15) << 22;
    w |= std::uint32_t(c.di_vis) << 26;
    w |= std::uint32_t(c.di_vis && c.di_split) << 27;
    w |= std::uint32_t(group_off) << 28;
    return w;
}

std::uint32_t gi_word(const RestirConfig& c, bool gi_reuse, std::uint32_t half_width) {
    std::uint32_t w = field(c.gi_rays, 1, 15);
    w |= field(c.gi_spatial, 0, 15) << 4;
    w |= field(c.gi_mcap, 1, 511) << 8;
    w |= std::uint32_t(gi_reuse && c.gi_temporal) << 17;
    w |= std::uint32_t(c.gi_spatial == 0) << 18;
    // The width takes the 13 bits left above bit 18 and isn't clamped, so it must stay below 8192;
    // a width of 1921 gives 961.
    w |= half_width << 19;
    return w;
}

RtRestir::RtRestir(gpu::Device& device, gpu::DescriptorHeap heap, std::uint32_t base, std::uint32_t width,
                   std::uint32_t height, MakePipeline make, bool group_off)
    : device_(device), heap_(heap), base_(base), width_(width), height_(height), half_width_((width + 1) / 2),
      half_height_((height + 1) / 2), make_(std::move(make)), group_off_(group_off) {
    lights_ = make_("kCSRestirLights");
    di_pass_ = make_("kCSRestirDi");
    di_fast_ = make_("kCSRestirDiFast");
    di_spatial_ = make_("kCSRestirDiSpatial");
    gi_pass_ = make_("kCSRestirGi");
    gi_spatial_ = make_("kCSRestirGiSpatial");
    gpu::BufferDesc d;
    // The size and the raw view go together: 11280 bytes are the 2820 four-byte elements viewed at
    // slot 6.
    d.size = 11280;
    d.heap = gpu::HeapType::gpu;
    d.initial = gpu::state::common;
    d.name = "restir light map";
    d.unordered_access = true;
    light_map_ = Ref<gpu::Resource>(device_, created(d.name, [&] { return device_.create_buffer(d); }));
    created(d.name, [&] {
        device_.ray_tracing()->write_raw_view(heap_, base_ + 6, light_map_.get(), 2820, true);
        return 0;
    });
}

void RtRestir::use_relight(bool on) {
    relight_active_ = on;
    // The first relight pipeline stands for the whole set. Switching relight off keeps the set, so
    // switching it on again costs nothing.
    if (!on || di_rl_) return;
    di_rl_ = make_("kCSRestirDiRl");
    di_fast_rl_ = make_("kCSRestirDiFastRl");
    di_spatial_rl_ = make_("kCSRestirDiSpatialRl");
    gi_rl_ = make_("kCSRestirGiRl");
    gi_spatial_rl_ = make_("kCSRestirGiSpatialRl");
}

void RtRestir::ensure_di() {
    if (di_[0]) return;
    gpu::TextureDesc t;
    t.width = width_;
    t.height = height_;
    t.format = gpu::Format::r32g32_uint;
    t.initial = gpu::state::unordered_access;
    t.name = "restir di reservoirs";
    t.unordered_access = true;
    for (int i = 0; i < 3; ++i) {
        di_[i] = Ref<gpu::Resource>(device_, created(t.name, [&] { return device_.create_texture(t); }));
        device_.ray_tracing()->write_uav(heap_, base_ + std::uint32_t(i), di_[i].get());
    }
}

void RtRestir::ensure_gi() {
    if (gi_[0]) return;
    gpu::BufferDesc d;
    // Each half-resolution pixel has 32 bytes, viewed as two 16-byte elements. At 1920 by 1080
    // that is 960 * 540 * 2 = 1036800 elements per buffer.
    d.size = std::uint64_t(half_width_) * half_height_ * 32;
    d.heap = gpu::HeapType::gpu;
    d.initial = gpu::state::common;
    d.name = "restir gi reservoirs";
    d.unordered_access = true;
    for (int i = 0; i < 3; ++i) {
        gi_[i] = Ref<gpu::Resource>(device_, created(d.name, [&] { return device_.create_buffer(d); }));
        device_.ray_tracing()->write_structured_view(heap_, base_ + 3 + std::uint32_t(i), gi_[i].get(),
                                                     half_width_ * half_height_ * 2, 16, true);
    }
}

PassConstants RtRestir::light_pass_constants(const RestirConfig& c, bool history) const {
    PassConstants k{};
    // The same test as di_reuse in record, with the results in the bit positions that di_word
    // uses, 18 and 20. Both have to agree for one frame.
    const bool reuse = history && last_frame_ == std::int64_t(frame_) - 1 && last_di_ && c.di_temporal;
    k[pass::dst_dl] = base_ + 6;
    k[pass::pad0] = (reuse ? 1u << 18 : 0u) | (frame_ & 1) << 20;
    return k;
}

void RtRestir::record(gpu::RayTracingList& list, const RestirConfig& c, const std::array<std::uint32_t, 4>& window,
                      bool history, bool indirect_traced, bool light_pass_recorded, std::uint32_t shadow_lights,
                      bool may_skip_barriers) {
    const bool gi_runs = c.gi && indirect_traced;
    if (!c.di && !gi_runs) {
        // A frame without ReSTIR breaks the chain: -1 can't equal frame_ - 1, as frame_ starts at
        // 1, so the next recorded frame starts without reuse.
        last_frame_ = -1;
        ++frame_;
        return;
    }
    if (c.di) ensure_di();
    if (gi_runs) ensure_gi();
    const bool unbroken = history && last_frame_ == std::int64_t(frame_) - 1;
    const bool di_reuse = unbroken && last_di_ == c.di;
    const bool gi_reuse = unbroken && last_gi_ == gi_runs;
    const auto [left, top, right, bottom] = window;
    if (right <= left || bottom <= top) {
        last_frame_ = -1;
        ++frame_;
        return;
    }
    const std::uint32_t q = frame_ & 1;
    PassConstants k{};
    k[pass::step] = 0;
    // With q = 0 slot 1 is passed as src and slot 0 as flags; the next frame swaps them, so what
    // was flags becomes src. Slot 2 stays put. The GI slots 3 to 5 follow the same pattern.
    k[pass::src] = base_ + 1 - q;
    k[pass::dst] = base_ + 2;
    k[pass::flags] = base_ + q;
    k[pass::src_gi] = base_ + 4 - q;
    k[pass::dst_gi] = base_ + 5;
    k[pass::src_dl] = base_ + 3 + q;
    k[pass::dst_dl] = base_ + 6;
    k[pass::pad0] = di_word(c, di_reuse, q, group_off_);
    k[pass::pad1] = gi_word(c, gi_reuse, half_width_);
    const float radius = std::max(1.0f, c.radius);
    // The constants are unsigned words, so the radius travels as its float bit pattern, not as a
    // converted integer.
    std::memcpy(&k[pass::pad2], &radius, 4);
    k[pass::pad3] = (c.di ? 1u : 0u) | (gi_runs ? 2u : 0u);
    list.set_compute_constants(1, k.data(), 12, 0);
    auto mark = [&](const char* name) {
        if (mark_) mark_(name);
    };
    auto pick = [&](const Ref<gpu::ComputePipeline>& plain, const Ref<gpu::ComputePipeline>& mood) {
        return relight_active_ && mood ? mood.get() : plain.get();
    };
    if (c.di) {
        if (!light_pass_recorded) {
            list.set_compute_pipeline(lights_.get());
            list.dispatch(1, 1, 1);
            list.uav_barrier();
            mark("restir_lights");
        }
        // The fast variant applies only to fewer than five shadow lights, with no initial-sample
        // setting and di_vis on.
        const bool fast = shadow_lights < 5 && c.di_init == 0 && c.di_vis;
        list.set_compute_pipeline(fast ? pick(di_fast_, di_fast_rl_) : pick(di_pass_, di_rl_));
        list.dispatch((right - left + 7) / 8, (bottom - top + 7) / 8, 1);
        const bool spatial = c.di_spatial > 0 && !c.di_vis;
        // The spatial pass must wait for this dispatch. Otherwise the barrier can be left to the
        // GI pass that follows, or to the caller when it allows that.
        if (spatial || !(gi_runs || may_skip_barriers)) list.uav_barrier();
        mark("restir_di");
        if (spatial) {
            list.set_compute_pipeline(pick(di_spatial_, di_spatial_rl_));
            list.dispatch((right - left + 7) / 8, (bottom - top + 7) / 8, 1);
            if (!gi_runs) list.uav_barrier();
            mark("restir_di_spatial");
        }
    }
    if (gi_runs) {
        // Half-resolution bounds round outwards, so odd edges stay covered: left 5 and right 21
        // give half pixels 2 to 10, nine in all and therefore two groups.
        const std::uint32_t gx = ((right + 1) / 2 - left / 2 + 7) / 8, gy = ((bottom + 1) / 2 - top / 2 + 7) / 8;
        list.set_compute_pipeline(pick(gi_pass_, gi_rl_));
        list.dispatch(gx, gy, 1);
        list.uav_barrier();
        mark("restir_gi");
        if (c.gi_spatial > 0) {
            list.set_compute_pipeline(pick(gi_spatial_, gi_spatial_rl_));
            list.dispatch(gx, gy, 1);
            list.uav_barrier();
            mark("restir_gi_spatial");
        }
    }
    // Reached only when passes were recorded, so these describe reservoirs that really hold this
    // frame's data.
    last_di_ = c.di;
    last_gi_ = gi_runs;
    last_frame_ = frame_;
    ++frame_;
}

// The ensure and relight methods could make their objects again, but the constructor's pipelines
// and light map are not remade, so record can't be used afterwards.
void RtRestir::release_all() {
    for (Ref<gpu::ComputePipeline>* p : {&lights_, &di_pass_, &di_fast_, &di_spatial_, &gi_pass_, &gi_spatial_, &di_rl_,
                                         &di_fast_rl_, &di_spatial_rl_, &gi_rl_, &gi_spatial_rl_})
        p->reset();
    for (auto& r : di_) r.reset();
    for (auto& r : gi_) r.reset();
    light_map_.reset();
}

}  // namespace qel::rt
