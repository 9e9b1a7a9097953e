// The sky's measurement of the level's own far art on GPU compute: one
// group of 256 threads samples a 96 x 54 grid over the 3D window, sorts the
// colours of the far surfaces into 16 elevation bins, fills and smooths
// them into the sky table's entries 0..15, and keeps the open-sky and
// far-art shares (entry 16), the lit band and the height of the far art
// below the playfield (entry 17) and the share of empty sky above the
// horizon (entry 18). The table lives on the GPU and blends towards each
// new measurement; at the end of the frame it is copied, with the two
// timestamps around the measurement, into a read-back area of the frame
// slot, read two frames later. Needs a device with compute.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/atmosphere/sky/sky_constants.h"

namespace qel::atmosphere {

// The measurement's root parameters: the sky constants, the colour copy
// and depth tables, the host's sky table, the measured table (unordered)
// and the reset constant.
namespace sky_measure_root {
constexpr std::uint32_t constants = 0, colour = 1, depth = 2, host_table = 3, table = 4, reset = 5;
}
gpu::RootSignatureDesc sky_measure_root_signature();
// The sky shader text with the measurement's entry point CSSkyMeasure.
const std::string& sky_measure_text();

class SkyMeasure {
public:
    static constexpr std::uint32_t kSlots = 2;     // frame slots
    static constexpr std::uint32_t kHeapSlots = 1;  // the table's view, at `base`
    static constexpr std::uint32_t kTableBytes = 19 * 16, kSlotBytes = kTableBytes + 16;

    // Compiles the entry point and makes the table, its read-back and the
    // timestamps; throws std::runtime_error naming what failed (a device
    // without compute among them).
    SkyMeasure(gpu::Device& device, const gpu::ShaderCache& cache, gpu::DescriptorHeap heap, std::uint32_t base,
               bool multisampled);
    ~SkyMeasure();
    SkyMeasure(const SkyMeasure&) = delete;
    SkyMeasure& operator=(const SkyMeasure&) = delete;

    // Records one measurement of frame slot `slot`: `constants` is the
    // slot's sky constant buffer, `host_table` the table the sky shaders
    // read, the colour copy and the scene depth (readable by compute) sit
    // at `colour_slot` and `depth_slot` of the heap.
    void record(gpu::CommandList& list, std::uint32_t slot, gpu::Resource constants, gpu::Resource host_table,
                std::uint32_t colour_slot, std::uint32_t depth_slot);
    // Copies the table and the timestamps of a measured slot into its
    // read-back area; nothing for a slot that was not measured this frame.
    void end_frame(gpu::CommandList& list, std::uint32_t slot);
    // The table and GPU time of the frame that last measured `slot`, once
    // the GPU is done with it; false when it was not measured, or measured
    // before the last scene change.
    bool read_back(std::uint32_t slot, std::array<F4, 19>& table, double& ms);
    // A new scene: the next measurement overwrites the table, and earlier
    // read-backs report nothing.
    void scene_changed();

    std::uint64_t measured() const { return measured_; }

private:
    void release();

    gpu::Device& device_;
    gpu::RayTracingDevice* rt_;
    gpu::DescriptorHeap heap_;
    std::uint32_t base_;
    gpu::RootSignature root_;
    gpu::ComputePipeline pipeline_;
    gpu::Resource table_, readback_;
    gpu::QueryHeap queries_;
    gpu::ResourceStates table_state_ = gpu::state::common;
    bool reset_ = true;
    std::uint32_t serial_ = 0;
    std::array<bool, kSlots> recorded_{}, pending_{};
    std::array<std::uint32_t, kSlots> slot_serial_{};
    std::uint64_t measured_ = 0;
};

}  // namespace qel::atmosphere
