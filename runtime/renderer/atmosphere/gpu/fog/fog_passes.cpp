/*
 * Draws the living fog or the screen-space contact shadows, each as one full-screen triangle over
 * the scene colour. Both recorders follow the same path: begin_slot collects old timings and picks
 * a ring slot, the constants are copied into it, bind points the pipeline at them, timestamps
 * surround the draw, and end_slot resolves those and advances frames_. The two kinds share the
 * ring and the counter, so each recorded pass uses up a slot. A slot is written again four passes
 * later without a wait here, so the caller must not let the GPU fall that far behind.
 */
#include "runtime/renderer/atmosphere/gpu/fog/fog_passes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qel::atmosphere {
namespace {

gpu::PipelineDesc full_screen(gpu::RootSignature root, const gpu::ShaderCode& vs, const gpu::ShaderCode& ps,
                              gpu::Format format, std::uint32_t samples, const char* name) {
    gpu::PipelineDesc p;
    p.root = root;
    p.vs = vs;
    p.ps = ps;
    p.target = format;
    p.samples = samples;
    // The contact pipeline keeps this alpha blend; the constructor replaces it for the fog.
    p.blend = fog_apply_blend(false);
    p.name = name;
    return p;
}

}  // namespace

gpu::Blend fog_apply_blend(bool dual) {
    // Dual: colour = source + destination x second source; otherwise
    // colour = source + destination x (1 - source alpha). Alpha unchanged.
    gpu::Blend b;
    b.enable = true;
    b.src = gpu::BlendFactor::one;
    // Without dual, source 0.2 with alpha 0.25 over a scene value of 0.8 gives 0.2 + 0.8 x 0.75 =
    // 0.8.
    b.dst = dual ? gpu::BlendFactor::src1_color : gpu::BlendFactor::inv_src_alpha;
    b.src_alpha = gpu::BlendFactor::zero;
    b.dst_alpha = gpu::BlendFactor::one;
    return b;
}

FogPasses::FogPasses(gpu::Device& device, const gpu::ShaderCache& cache, std::uint32_t width, std::uint32_t height,
                     std::uint32_t base, gpu::Format format, std::uint32_t samples)
    : device_(device), dual_(device.info().dual_source_blend), builder_(base, width, height),
      fog_frame_(std::make_unique<FogFrame>()) {
    volume_.width = width, volume_.height = height, volume_.base = base;
    const FogShaderCode code = compile_fog_shaders(cache, dual_);
    root_ = device.create_root_signature(fog_root_signature());
    gpu::PipelineDesc apply = full_screen(root_, code.vs, code.fog, format, samples, "living fog apply");
    apply.blend = fog_apply_blend(dual_);
    fog_ = device.create_pipeline(apply);
    contact_ = device.create_pipeline(full_screen(root_, code.vs, code.contact, format, samples, "contact screen-space"));
    ring_ = device.create_buffer({4 * kSlotBytes, gpu::HeapType::upload, gpu::state::generic_read, "fog upload"});
    ring_bytes_ = static_cast<std::uint8_t*>(device.map(ring_));
    // Four slots of four 8-byte timestamps, hence 32 bytes a slot and 16 queries.
    readback_ = device.create_buffer({4 * 32, gpu::HeapType::readback, gpu::state::copy_dest, "fog query buffer"});
    queries_ = device.create_timestamp_heap(16);
}

FogPasses::~FogPasses() {
    device_.destroy(queries_);
    device_.destroy(readback_);
    device_.destroy(ring_);
    device_.destroy(contact_);
    device_.destroy(fog_);
    device_.destroy(root_);
}

const std::uint8_t* FogPasses::slot_bytes(std::uint32_t slot) const { return ring_bytes_ + (slot & 3) * kSlotBytes; }

void FogPasses::bind(gpu::CommandList& list, const FogPassTargets& t, gpu::Pipeline pipeline, std::uint32_t slot) {
    list.set_render_target(t.rtv, t.rtv_slot);
    list.set_viewport(t.viewport);
    list.set_scissor(t.scissor);
    list.set_root_signature(root_);
    list.set_pipeline(pipeline);
    list.set_descriptor_heap(t.srv);
    list.set_table(fog_root::depth, t.depth_slot);
    // Slot 2 has its VolFrame at byte 18432 and its FogFrame at 20480. Both block sizes are
    // multiples of 256, the offset alignment D3D12 asks of constant buffers.
    list.set_constant_buffer(fog_root::volume, ring_, slot * kSlotBytes);
    list.set_constant_buffer(fog_root::fog, ring_, slot * kSlotBytes + kVolBytes);
    const std::uint32_t pc[4] = {0, 0, 0, 0};
    list.set_constants(fog_root::pass, pc, 4, 0);
}

std::uint32_t FogPasses::begin_slot() {
    read_timings();
    return static_cast<std::uint32_t>(frames_ & 3);
}

void FogPasses::end_slot(gpu::CommandList& list, std::uint32_t slot) {
    list.resolve_timestamps(queries_, slot * 4, 4, readback_, slot * 32);
    pending_[slot] = true;
    ++frames_;
}

FogFramePlan FogPasses::record_fog(gpu::CommandList& list, const FogPassTargets& t, const VolumeParams& vp,
                                   const FogParams& fp) {
    VolFrame vol;
    const FogFramePlan plan = builder_.build(vp, fp, false, true, vol, *fog_frame_);
    // Leaving before begin_slot means a frame without fog uses no slot and does not advance the
    // counter.
    if (!plan.run) return plan;
    const std::uint32_t slot = begin_slot();
    std::memcpy(ring_bytes_ + slot * kSlotBytes, &vol, sizeof vol);
    std::memcpy(ring_bytes_ + slot * kSlotBytes + kVolBytes, fog_frame_.get(), sizeof(FogFrame));
    // No froxel or contact work here: T0, T1 and T2 back to back, then the apply.
    list.write_timestamp(queries_, slot * 4 + 0);
    list.write_timestamp(queries_, slot * 4 + 1);
    list.write_timestamp(queries_, slot * 4 + 2);
    bind(list, t, fog_, slot);
    list.draw(3, 1, 0, 0);
    list.write_timestamp(queries_, slot * 4 + 3);
    end_slot(list, slot);
    // Reached only when the draw was recorded; a plan that does not run is never committed.
    builder_.commit(plan, vp);
    return plan;
}

bool FogPasses::record_contact(gpu::CommandList& list, const FogPassTargets& t, const VolumeParams& vp) {
    if (vp.contact <= 0) return false;
    const std::uint32_t slot = begin_slot();
    VolumeParams flat = vp;
    flat.tier = 0;
    VolFrame vol;
    volume_.frame_counter = frames_;
    fill_constants(vol, flat, volume_);
    // Only the VolFrame half is refreshed. The FogFrame half holds whatever was there before, so
    // the contact shader must not rely on it.
    std::memcpy(ring_bytes_ + slot * kSlotBytes, &vol, sizeof vol);
    // The contact pass between T1 and T2; no apply follows (T3 = T2).
    list.write_timestamp(queries_, slot * 4 + 0);
    list.write_timestamp(queries_, slot * 4 + 1);
    bind(list, t, contact_, slot);
    list.draw(3, 1, 0, 0);
    list.write_timestamp(queries_, slot * 4 + 2);
    list.write_timestamp(queries_, slot * 4 + 3);
    end_slot(list, slot);
    return true;
}

void FogPasses::read_timings() {
    // Flipping bit 1 picks the slot two recorded passes back: with frames_ at 5 the current slot
    // is 1 and the one read is 3.
    const std::uint32_t slot = static_cast<std::uint32_t>((frames_ & 3) ^ 2);
    const std::uint64_t hz = device_.info().timestamp_frequency;
    if (!pending_[slot] || hz == 0) return;
    // Cleared before reading, so a second call in the same frame does not take the same stamps
    // again.
    pending_[slot] = false;
    std::uint64_t t[4];
    std::memcpy(t, static_cast<const std::uint8_t*>(device_.map(readback_)) + slot * 32, sizeof t);
    rt::split_volume_stamps(t, hz, times_);
}

}  // namespace qel::atmosphere
