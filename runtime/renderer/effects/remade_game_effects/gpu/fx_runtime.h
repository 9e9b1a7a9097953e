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

#include "runtime/renderer/effects/remade_game_effects/decal_pool.h"
#include "runtime/renderer/effects/remade_game_effects/effect_frame.h"
#include "runtime/renderer/effects/remade_game_effects/footprints.h"
#include "runtime/renderer/effects/remade_game_effects/fx_options.h"
#include "runtime/renderer/effects/remade_game_effects/gpu/gpu_fx.h"
#include "runtime/renderer/effects/remade_game_effects/sources/fx_gather.h"
#include "runtime/renderer/effects/remade_game_effects/texture_classes.h"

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
    // renderer: GPU effects not available: TEXT" (unless it is the close's,
    // gpu::failure_of_the_close) and leaves it null.
    // Returns the failure's text (empty when none).
    std::string init(gpu::Device* device, const gpu::ShaderCache& cache, const FxInitInput& in, const EnvReader& env);

    // Opens the effect frame for frame slot `slot` and clears its pass flags.
    void begin_frame(const FxFrameInput& in, std::uint32_t slot);
    // One effect frame: nothing without the GPU object (or in exact-colour
    // mode, where none is made); otherwise the frame is opened and gathered,
    // with the debug log every 12th frame (`camera_target` for it).
    FxGatherResult run_frame(const FxFrameInput& in, std::uint32_t slot, const FxGatherInput& gather,
                             const float* camera_target);

    // The particle pass's simulation of a frame (before its draw): false
    // when it does not run this frame. Stamps 0 around the simulation; the
    // caller draws, then calls particles_drawn.
    bool simulate_particles(gpu::CommandList& list, std::uint32_t slot, const FxConstants& constants);
    void particles_drawn(gpu::CommandList& list, std::uint32_t slot);

    // The decal pass over the bound scene colour target: the frame's list
    // (culled, sorted, faded for the decals level) drawn between stamps 2
    // and 3; false (no pass flag) when nothing is to be drawn.
    bool draw_decals(gpu::CommandList& list, std::uint32_t slot, const DecalView& view, int decals_level,
                     const FxConstants& constants, const FxViews& views);
    // The particles into the upscaler's reactive mask (bound by the caller),
    // only when the particle pass ran in this slot's frame.
    bool draw_mask(gpu::CommandList& list, std::uint32_t slot, const FxViews& views);
    // The frame's stamps (those of passes that did not run written now),
    // resolved into the slot's read-back buffer.
    void resolve_stamps(gpu::CommandList& list, std::uint32_t slot);
    // The particle and decal passes' GPU milliseconds of the slot's last
    // finished frame (ticks at `frequency` per second).
    std::array<double, 2> pass_ms(std::uint32_t slot, std::uint64_t frequency);

    // Whether the effects draw part `part` of object `node` this frame in
    // place of the game's draw (never with QEL_SCENE_FX_NOREPLACE set).
    bool replaces(std::uint32_t node, std::size_t part) const;
    // The renderer's cache flush: the names log's printed textures and the
    // effect classes of the texture sets are forgotten.
    void flush_caches();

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
    std::uint32_t decals_drawn = 0;
    int fx_level = 0;      // the levels init was given
    bool chimney = false;
    // The effect classes of the texture sets, over the renderer's texture
    // names (made by the renderer; none: the drawables are not scanned).
    std::unique_ptr<FxTextureClasses> classes;
};

}  // namespace qel::effects
