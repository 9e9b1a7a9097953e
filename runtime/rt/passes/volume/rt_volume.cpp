// The traced volume: its targets, pipelines, constant ring and timestamps,
// and the passes of one frame.
#include "runtime/rt/passes/volume/rt_volume.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "runtime/rt/passes/heap_tables.h"
#include "runtime/rt/passes/scene_buffers_root.h"

namespace qel::rt {

namespace {

namespace state = gpu::state;
// Combines both read states, so one transition serves the compute passes that read a texture as
// well as the pixel shader of the apply.
constexpr gpu::ResourceStates kRead = state::non_pixel_shader_resource | state::pixel_shader_resource;
constexpr std::uint32_t kStamps = 4;  // per frame slot

// Rounds up so that a partial group still covers the edge: 90 cells in groups of 4 give (90 + 3) /
// 4 = 23 groups, and 0 cells give 0.
std::uint32_t groups(std::uint32_t n, std::uint32_t size) { return (n + size - 1) / size; }

}  // namespace

gpu::RootSignatureDesc volume_root_signature_desc() { return scene_buffers_root(false); }

// Makes every GPU object up front, so execute() only records. When a step throws, the members
// already built are destroyed, and the Ref fields give back what they hold.
RtVolume::RtVolume(gpu::Device& device, gpu::DescriptorHeap heap, std::uint32_t base, std::uint32_t width,
                   std::uint32_t height, const ShaderSource& shaders, std::uint32_t samples)
    : device_(device), rt_(device.ray_tracing()), heap_(heap), base_(base), width_(width), height_(height) {
    if (rt_ == nullptr || !rt_->features().acceleration_structures || !rt_->features().ray_queries)
        throw std::runtime_error("volume root signature failed (the device does not trace rays)");
    root_ = Ref<gpu::RootSignature>(device_, created("volume root signature", [&] {
                                        return device_.create_root_signature(volume_root_signature_desc());
                                    }));
    // The blob name both selects the shader code and labels the pipeline.
    auto compute = [&](const char* blob) {
        return Ref<gpu::ComputePipeline>(device_, created("volume compute pipeline", [&] {
                                             return rt_->create_compute_pipeline({root_.get(), shaders(blob), blob});
                                         }));
    };
    inject_ = compute("kVolCSVolInject");
    integrate_ = compute("kVolCSVolIntegrate");
    contact_raw_ = compute("kVolCSContactRaw");
    contact_temporal_ = compute("kVolCSContactTemporal");
    apply_ = Ref<gpu::Pipeline>(device_, created("volume apply pipeline", [&] {
                                    gpu::PipelineDesc p;
                                    p.root = root_.get();
                                    p.vs = shaders("kVolVSApply");
                                    p.ps = shaders("kVolPSApply");
                                    p.target = gpu::Format::r8g8b8a8_unorm;
                                    // colour = first output + destination x second output;
                                    // alpha unchanged.
                                    p.blend.enable = true;
                                    // With 0.5 in the target, a first output of 0.1 and a second
                                    // of 0.8 give 0.1 + 0.5 x 0.8 = 0.5.
                                    p.blend.src = gpu::BlendFactor::one;
                                    p.blend.dst = gpu::BlendFactor::src1_color;
                                    p.blend.src_alpha = gpu::BlendFactor::zero;
                                    p.blend.dst_alpha = gpu::BlendFactor::one;
                                    p.cull = gpu::CullMode::none;
                                    p.samples = std::max(samples, 1u);
                                    p.name = "volume apply";
                                    return device_.create_pipeline(p);
                                }));
    // The froxel textures hold the largest grid, its slices stacked, so a
    // tier change never reallocates.
    struct Made {
        const char* name;
        std::uint32_t w, h;
        gpu::Format f;
    };
    const std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
    // The rows must follow the order of the Texture enum: the row index also picks the tracked
    // state and both descriptors. A stacked grid is 200 wide and 120 x 64 = 7680 high.
    const Made made[kTextures] = {
        {"volume grid", kGridWidth, kGridHeight * kGridDepth, gpu::Format::r16g16b16a16_float},
        {"volume grid", kGridWidth, kGridHeight * kGridDepth, gpu::Format::r16g16b16a16_float},
        {"volume grid", kGridWidth, kGridHeight * kGridDepth, gpu::Format::r16g16b16a16_float},
        {"column depth", kGridWidth, kGridHeight, gpu::Format::r32_float},
        {"contact target", w, h, gpu::Format::r16g16_float},
        {"contact target", w, h, gpu::Format::r32_uint},
        {"contact target", w, h, gpu::Format::r32_uint},
    };
    for (std::uint32_t i = 0; i < kTextures; ++i) {
        gpu::TextureDesc d{made[i].w, made[i].h, made[i].f, false, state::unordered_access, made[i].name};
        d.unordered_access = true;
        textures_[i] = Ref<gpu::Resource>(device_, created(made[i].name, [&] { return device_.create_texture(d); }));
        // Must equal the state the texture is created in, because want() takes the "before" half
        // of the first barrier from here.
        states_[i] = state::unordered_access;
        created(made[i].name, [&] {
            rt_->write_uav(heap_, base_ + kUav + i, textures_[i].get());
            device_.write_descriptor(heap_, base_ + kSrv + i, textures_[i].get());
            return 0;
        });
    }
    upload_ = Ref<gpu::Resource>(device_, created("volume upload", [&] {
                                     return device_.create_buffer(
                                         {4 * kSlotBytes, gpu::HeapType::upload, state::generic_read, "volume upload"});
                                 }));
    // The pointer is kept for the life of the object: execute() writes constants through it each
    // recorded frame and slot_bytes() reads from it.
    mapped_ = static_cast<std::uint8_t*>(created("Map", [&] { return device_.map(upload_.get()); }));
    readback_ = Ref<gpu::Resource>(device_, created("volume query buffer", [&] {
                                       return device_.create_buffer({4 * kStamps * 8, gpu::HeapType::readback,
                                                                     state::copy_dest, "volume query buffer"});
                                   }));
    queries_ = Ref<gpu::QueryHeap>(device_, created("volume query heap",
                                                    [&] { return device_.create_timestamp_heap(4 * kStamps); }));
}

// Queues a transition only when the tracked state differs, and updates that state at once, before
// the barrier is recorded. A flush() must therefore come before the next dispatch or draw that
// uses the texture, and command lists must run in the order they were recorded.
void RtVolume::want(Texture t, gpu::ResourceStates s) {
    if (states_[t] == s) return;
    batch_.push_back({textures_[t].get(), states_[t], s});
    states_[t] = s;
}

// Records the queued transitions as one batch; clearing it keeps them from being issued a second
// time by the next flush.
void RtVolume::flush(gpu::CommandList& list) {
    if (batch_.empty()) return;
    list.barrier(batch_);
    batch_.clear();
}

// Binds the root arguments shared by all four compute passes, so execute() calls it once and then
// switches only pipelines. The indices must match volume_root_signature_desc(): 0 the constants, 1
// to 4 the scene buffers, the heap tables from 5.
void RtVolume::bind_compute(gpu::RayTracingList& rt, std::uint32_t slot, const VolumeScene& scene) {
    rt.set_compute_root_signature(root_.get());
    rt.set_compute_constant_buffer(0, upload_.get(), slot * kSlotBytes);
    rt.set_compute_shader_resource(1, scene.scene, 0);
    rt.set_compute_shader_resource(2, scene.geos, 0);
    rt.set_compute_shader_resource(3, scene.vbuf, 0);
    rt.set_compute_shader_resource(4, scene.ibuf, 0);
    bind_heap_tables(rt, 5);
}

// Records inject, integrate, raw contact, temporal filter and apply in that order, each reading
// what earlier ones wrote. Either half may be skipped by its mode, while the apply is drawn in
// every recorded frame. The caller must fill the constants before the call, since the frame
// counter they may depend on advances at the end.
void RtVolume::execute(gpu::CommandList& list, const VolumeRun& run, const VolumeScene& scene,
                       std::uint64_t frequency) {
    if (run.tier <= 0 && run.contact <= 0) return;
    if (run.constants == nullptr) throw std::invalid_argument("RtVolume::execute: no constants");
    // Must run before this frame is recorded: it finds its slot from the counter, which still
    // holds this frame's number.
    read_timings(frequency);
    std::unique_ptr<gpu::RayTracingList> rt = rt_->commands(list);
    if (!rt) throw std::logic_error("RtVolume::execute: the command list does not trace rays");
    // The slot cycles through 0..3 and the parity through 0..1: frame 6 uses slot 2 and parity 0.
    // A slot is rewritten four recorded frames later without any wait here, so the GPU must have
    // finished with it by then.
    const std::uint32_t slot = std::uint32_t(frame_counter_ & 3), p = std::uint32_t(frame_counter_ & 1);
    std::memcpy(mapped_ + slot * kSlotBytes, run.constants, kCbBytes);
    list.write_timestamp(queries_.get(), slot * kStamps + 0);
    bind_compute(*rt, slot, scene);
    // The pairs swap roles each recorded frame, so this frame's output is the next one's history
    // without a copy. The parity moves even when a half is skipped, which is why volume_ran() and
    // contact_ran() report whether the last frame wrote its history.
    const Texture now = p ? volume1 : volume0, before = p ? volume0 : volume1;
    const Texture hist_now = p ? history1 : history0, hist_before = p ? history0 : history1;
    if (run.tier > 0) {
        want(before, kRead);
        want(now, state::unordered_access);
        flush(list);
        rt->set_compute_pipeline(inject_.get());
        // A grid of 160 x 90 x 64 froxels gives 40 x 23 x 16 groups.
        rt->dispatch(groups(run.grid[0], 4), groups(run.grid[1], 4), groups(run.grid[2], 4));
        // The inject output has to become readable before the integrate pass, and this transition
        // also makes that pass wait for the writes.
        want(now, kRead);
        want(integrated, state::unordered_access);
        want(column, state::unordered_access);
        flush(list);
        rt->set_compute_pipeline(integrate_.get());
        // Groups cover only the columns, with a depth of 1: a 160 x 90 grid takes 20 x 12 groups.
        rt->dispatch(groups(run.grid[0], 8), groups(run.grid[1], 8), 1);
    }
    // Written even when the volume was skipped, so all four stamps of the slot are fresh when they
    // are resolved.
    list.write_timestamp(queries_.get(), slot * kStamps + 1);
    // The edges are unsigned, so an inverted window is clamped to 0 here instead of wrapping to a
    // huge size. A window from (100, 60) to (1380, 780) is 1280 x 720, or 160 x 90 groups.
    const std::uint32_t ww = run.window[2] > run.window[0] ? run.window[2] - run.window[0] : 0;
    const std::uint32_t wh = run.window[3] > run.window[1] ? run.window[3] - run.window[1] : 0;
    const std::uint32_t cx = groups(ww, 8), cy = groups(wh, 8);
    if (run.contact > 0 && cx != 0 && cy != 0) {
        want(contact_raw, state::unordered_access);
        flush(list);
        rt->set_compute_pipeline(contact_raw_.get());
        rt->dispatch(cx, cy, 1);
        // The filter reads the raw result and the previous history while writing the current one,
        // so all three change state together between the two dispatches.
        want(contact_raw, kRead);
        want(hist_before, kRead);
        want(hist_now, state::unordered_access);
        flush(list);
        rt->set_compute_pipeline(contact_temporal_.get());
        rt->dispatch(cx, cy, 1);
    }
    list.write_timestamp(queries_.get(), slot * kStamps + 2);
    if (run.tier > 0) {
        want(integrated, kRead);
        want(column, kRead);
    }
    if (run.contact > 0) want(hist_now, kRead);
    flush(list);
    // The draw needs its own graphics bindings, set with the same indices and constant slot as in
    // bind_compute().
    list.set_root_signature(root_.get());
    list.set_constant_buffer(0, upload_.get(), slot * kSlotBytes);
    list.set_shader_resource(1, scene.scene, 0);
    list.set_shader_resource(2, scene.geos, 0);
    list.set_shader_resource(3, scene.vbuf, 0);
    list.set_shader_resource(4, scene.ibuf, 0);
    bind_heap_tables(list, 5);
    list.set_pipeline(apply_.get());
    list.draw(3, 1, 0, 0);
    list.write_timestamp(queries_.get(), slot * kStamps + 3);
    // Each slot owns 4 stamps of 8 bytes: slot 2 resolves queries 8..11 to byte offset 64.
    list.resolve_timestamps(queries_.get(), slot * kStamps, kStamps, readback_.get(), slot * kStamps * 8);
    pending_[slot] = true;
    volume_ran_ = run.tier > 0;
    contact_ran_ = run.contact > 0;
    grid_ = run.grid;
    window_ = run.window;
    ++frame_counter_;
}

// Does nothing when the slot has no unread stamps or the frequency is 0; in the latter case the
// slot stays pending.
void RtVolume::read_timings(std::uint64_t frequency) {
    // Flipping bit 1 steps two slots round the ring of four: at counter 5 the current slot is 1
    // and this gives 3, the slot of frame 3. The GPU must have completed that frame, as nothing
    // here waits for it.
    const std::uint32_t slot = std::uint32_t(frame_counter_ & 3) ^ 2;
    if (!pending_[slot] || frequency == 0) return;
    pending_[slot] = false;
    const auto* bytes = static_cast<const std::uint8_t*>(device_.map(readback_.get()));
    std::uint64_t t[kStamps];
    std::memcpy(t, bytes + slot * kStamps * 8, sizeof t);
    // The result is ignored on purpose of the contract: rejected stamps leave times_ at the last
    // good values.
    split_volume_stamps(t, frequency, times_);
}

}  // namespace qel::rt
