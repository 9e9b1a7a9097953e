// The effect runtime of a renderer: the effect frame with its spawn book,
// the decal pool and the footprint tracker, the options, and the GPU
// effects object when the levels ask for one and it could be made; and the
// particle pass's frame step (pool kept running 7.5 s after the last group,
// each group's first particle, the ring head, the timestamps).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/renderer/effects/decal_pool.h"
#include "runtime/renderer/effects/effect_frame.h"
#include "runtime/renderer/effects/footprints.h"
#include "runtime/renderer/effects/fx_options.h"
#include "runtime/renderer/effects/gpu/gpu_fx.h"

namespace qel::effects {

struct FxInitInput {
    int fx_level = 0, decals_level = 0, weather_level = 0;
    bool chimney = false;  // fx_chimney
    bool exact = false;    // exact-colour mode
    std::uint32_t samples = 1;
    gpu::Format target = gpu::Format::r8g8b8a8_unorm;
    gpu::DescriptorHeap heap;  // with a free slot for the pool's view
    std::uint32_t pool_slot = 0;
};

class FxRuntime {
public:
    FxRuntime() : decals(64), footprints(0.85f) {}

    // Reads the options and makes the GPU effects object (none when the
    // levels leave every effect off); a failure is printed as "scene
    // renderer: GPU effects not available: TEXT" and leaves it null.
    // Returns the failure's text (empty when none).
    std::string init(gpu::Device* device, const gpu::ShaderCache& cache, const FxInitInput& in, const EnvReader& env);

    // Opens the effect frame for frame slot `slot` and clears its pass flags.
    void begin_frame(const FxFrameInput& in, std::uint32_t slot);

    // The particle pass's simulation of a frame (before its draw): false
    // when it does not run this frame. Stamps 0 around the simulation; the
    // caller draws, then calls particles_drawn.
    bool simulate_particles(gpu::CommandList& list, std::uint32_t slot, const FxConstants& constants);
    void particles_drawn(gpu::CommandList& list, std::uint32_t slot);

    EffectFrame frame;
    DecalPool decals;
    FootprintTracker footprints;
    FxOptions options;
    std::unique_ptr<GpuFx> gpu;
    std::uint32_t ring_head = 0;
    float active_until = -1e9f;
    std::array<std::uint32_t, 2> pass_flags{};  // per frame slot: bit 0 particles, bit 1 decals
    std::uint32_t last_groups = 0;               // statistics of the last pass
    std::uint32_t last_spawned = 0;
};

}  // namespace qel::effects
