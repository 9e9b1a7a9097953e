// RtVolume: the traced volume light and contact shadows of a frame. A
// froxel volume (slices stacked in a 2D atlas) is lit by tracing from each
// cell and integrated front to back; contact shadows are traced per pixel
// of the game window and filtered over time; a full-screen pass lays both
// over the lit colour target with dual-source blending (first output adds
// in-scattered light, second multiplies the scene). The caller fills the
// 1888-byte constant block (the volume constants) from this object's state
// and hands it over with the frame's tier, contact mode, grid and window.
// Constants sit in a ring of four frame slots; four GPU timestamps per
// frame are read back two frames later.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/rt/gpu_ref.h"
#include "runtime/rt/passes/rt_lighting.h"
#include "runtime/rt/passes/volume/volume_times.h"

namespace qel::rt {

// What the traced passes read: the frame's top-level structure, its
// geometry records and the shared raw vertex and index buffers.
struct VolumeScene {
    gpu::Resource scene, geos, vbuf, ibuf;
};

// One frame of the volume: its filled constant block and what decides the
// passes.
struct VolumeRun {
    const void* constants = nullptr;  // kCbBytes
    std::int32_t tier = 0;            // volume passes when above 0
    std::int32_t contact = 0;         // contact passes when above 0
    std::array<std::uint32_t, 3> grid{};    // froxels (gx, gy, gz)
    std::array<std::uint32_t, 4> window{};  // left, top, right, bottom in target pixels
};

class RtVolume {
public:
    static constexpr std::uint32_t kSlots = 32;  // heap slots from `base`
    static constexpr std::uint64_t kCbBytes = 1888, kSlotBytes = 2048;
    static constexpr std::uint32_t kGridWidth = 200, kGridHeight = 120, kGridDepth = 64;

    // Slots of the block, relative to `base`: the unordered-access views of
    // volume[0], volume[1], integrated, column depth, contact raw, history
    // [0] and [1] at 0..6, their shader-resource views at 24..30.
    static constexpr std::uint32_t kUav = 0, kSrv = 24;
    enum Texture : std::uint32_t { volume0, volume1, integrated, column, contact_raw, history0, history1, kTextures };

    // Throws std::runtime_error "<what> failed (<reason>)" after giving
    // back what it made; needs a device with compute and ray queries.
    // `samples` is the sample count of the colour target the apply draws on.
    RtVolume(gpu::Device& device, gpu::DescriptorHeap heap, std::uint32_t base, std::uint32_t width,
             std::uint32_t height, const ShaderSource& shaders, std::uint32_t samples = 1);
    RtVolume(const RtVolume&) = delete;
    RtVolume& operator=(const RtVolume&) = delete;

    // Records one frame over render target 0 (bound by the caller with the
    // game viewport and scissor). Nothing, and no frame counted, when both
    // the tier and the contact mode are 0 or below. `frequency` is the
    // timestamp frequency (0: none, no timings are read).
    void execute(gpu::CommandList& list, const VolumeRun& run, const VolumeScene& scene, std::uint64_t frequency);
    // Takes the timings of the frame recorded two frames earlier.
    void read_timings(std::uint64_t frequency);
    // A frame with nothing to trace: every history restarts next time.
    void reset_history() { volume_ran_ = contact_ran_ = false; }

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t base() const { return base_; }
    std::uint64_t frame_counter() const { return frame_counter_; }
    bool volume_ran() const { return volume_ran_; }
    bool contact_ran() const { return contact_ran_; }
    const std::array<std::uint32_t, 3>& last_grid() const { return grid_; }
    const std::array<std::uint32_t, 4>& last_window() const { return window_; }
    const VolumeTimes& times() const { return times_; }
    gpu::Resource texture(Texture t) const { return textures_[t].get(); }
    gpu::ResourceStates texture_state(Texture t) const { return states_[t]; }
    const std::uint8_t* slot_bytes(std::uint32_t slot) const { return mapped_ + (slot & 3) * kSlotBytes; }

private:
    void want(Texture t, gpu::ResourceStates s);
    void flush(gpu::CommandList& list);
    void bind_compute(gpu::RayTracingList& rt, std::uint32_t slot, const VolumeScene& scene);

    gpu::Device& device_;
    gpu::RayTracingDevice* rt_ = nullptr;
    gpu::DescriptorHeap heap_;
    std::uint32_t base_, width_, height_;
    Ref<gpu::RootSignature> root_;
    Ref<gpu::ComputePipeline> inject_, integrate_, contact_raw_, contact_temporal_;
    Ref<gpu::Pipeline> apply_;
    std::array<Ref<gpu::Resource>, kTextures> textures_;
    std::array<gpu::ResourceStates, kTextures> states_{};
    Ref<gpu::Resource> upload_, readback_;
    Ref<gpu::QueryHeap> queries_;
    std::uint8_t* mapped_ = nullptr;
    std::array<bool, 4> pending_{};
    std::vector<gpu::Barrier> batch_;
    std::uint64_t frame_counter_ = 0;
    bool volume_ran_ = false, contact_ran_ = false;
    std::array<std::uint32_t, 3> grid_{};
    std::array<std::uint32_t, 4> window_{};
    VolumeTimes times_;
};

// The root signature of the traced volume passes: b0 the constants, t0..t3
// the scene, records, vertex and index buffers; s0 linear wrap, s1 linear
// clamp; textures through heap slots.
gpu::RootSignatureDesc volume_root_signature_desc();

}  // namespace qel::rt
