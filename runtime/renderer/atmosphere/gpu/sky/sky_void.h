// Where the void is, on GPU compute: one group per 64 x 64-pixel tile marks
// the tiles that hold an empty pixel of the 3D window, then two passes over
// the tiles give each the distance in tiles to the nearest marked tile of
// its row and, from those, a lower bound in pixels of the distance to the
// nearest empty pixel; a last pass writes, after the tiles, a mask of the
// target's pixels that are open void (empty, and no crack between covered
// pixels). The sky's surface pass reads the map to skip its edge searches
// where no empty pixel is within reach, and the mask in place of testing
// each pixel its searches look at. Runs only on frames whose edge fade is
// on. Needs a device with compute.
#pragma once

#include <cstdint>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/ray_tracing.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/atmosphere/sky/sky_constants.h"

namespace qel::atmosphere {

// The sky text with the entry points CSSkyVoidScan, CSSkyVoidDist and
// CSSkyVoidMask (on the measurement's root signature: the tile map at u0,
// the pass at b1).
const std::string& sky_void_text();

class SkyVoid {
public:
    static constexpr std::uint32_t kHeapSlots = 1;  // the map's unordered view, at `base`

    // Compiles the two entry points and makes the map for a width x height
    // target; throws std::runtime_error naming what failed.
    SkyVoid(gpu::Device& device, const gpu::ShaderCache& cache, gpu::DescriptorHeap heap, std::uint32_t base,
            std::uint32_t width, std::uint32_t height, bool multisampled);
    ~SkyVoid();
    SkyVoid(const SkyVoid&) = delete;
    SkyVoid& operator=(const SkyVoid&) = delete;

    // Records the scan, the row and column passes and the mask over the
    // scene depth at `depth_slot` (readable by compute) under `constants`
    // (the slot's sky constants, whose window and fade reach are used), and
    // leaves the map readable by pixel shaders.
    void record(gpu::CommandList& list, gpu::Resource constants, gpu::Resource host_table,
                std::uint32_t colour_slot, std::uint32_t depth_slot);

    gpu::Resource tiles() const { return tiles_; }
    std::uint32_t across() const { return across_; }
    std::uint32_t down() const { return down_; }
    std::uint64_t recorded() const { return recorded_; }

private:
    void release();

    gpu::Device& device_;
    gpu::RayTracingDevice* rt_;
    gpu::DescriptorHeap heap_;
    std::uint32_t base_, across_, down_;
    std::uint32_t mask_stride_, height_;   // mask entries per row (128 pixels each), rows
    gpu::RootSignature root_;
    gpu::ComputePipeline scan_, dist_, mask_;
    gpu::Resource tiles_;
    gpu::ResourceStates state_ = gpu::state::common;
    std::uint64_t recorded_ = 0;
};

}  // namespace qel::atmosphere
