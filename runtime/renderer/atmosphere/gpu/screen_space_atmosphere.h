// The renderer's plug point for the atmosphere's finishing passes without
// ray tracing: screen-space contact shadows and the living fog, each with
// the rules of when it runs. The caller makes the scene depth readable
// before and writable after, and restores its own scene state; the volume
// extras (realm, game fog, floor, reprojection, view-to-world) and the
// frame's dynamic lights come from the lighting glue.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/renderer/atmosphere/gpu/fog/fog_passes.h"
#include "runtime/renderer/atmosphere/living_fog.h"
#include "runtime/renderer/atmosphere/screen_space_volume.h"

namespace qel::atmosphere {

// What both passes read of the frame beyond the fog's own inputs.
struct ScreenSpaceFrame {
    ScreenSpaceView view;
    std::span<const float> radii;  // the frame's object radii
    bool has_objects = false;
    bool has_previous = false;
    std::uint32_t samples = 1;     // of the scene target
    bool exact = false;
    bool enhancements = true;
    std::uint32_t mode = 0;        // the game-mode word
    std::span<const VolumeLight> lights;  // at most 24 are used
    VolumeParams extras;           // the volume extras, copied field by field
};

// Copies the volume extras of `from` into `to`.
void apply_volume_extras(VolumeParams& to, const VolumeParams& from);

class ScreenSpaceAtmosphere {
public:
    ScreenSpaceAtmosphere(gpu::Device& device, const gpu::ShaderCache& cache, std::uint32_t width, std::uint32_t height,
                          std::uint32_t base, FogTextureSource* textures,
                          gpu::Format format = gpu::Format::r8g8b8a8_unorm, std::uint32_t samples = 1);

    // Contact shadows at `option` (0 off, 1 low, 2 high); false when they do
    // not run: level 0, a multisampled target, the exact mode, no objects.
    bool contact(gpu::CommandList& list, const FogPassTargets& targets, const ScreenSpaceFrame& frame, int option,
                 bool dynamic_resolution, float resolution_scale);
    // The living fog; false when it does not run this frame (unavailable,
    // exact mode, level 0, enhancements off, a mode without fog, no objects,
    // a window too small). A recording failure switches the fog off for good
    // with one line on standard error.
    bool fog(gpu::CommandList& list, const FogPassTargets& targets, const ScreenSpaceFrame& frame,
             const LivingFogFrame& fog_frame, const LivingFogSettings& settings);

    LivingFog& living_fog() { return fog_; }
    FogPasses& passes() { return passes_; }
    const FogParams& last_fog() const { return last_; }

private:
    FogPasses passes_;
    LivingFog fog_;
    std::vector<float> radii_;
    FogParams last_;
};

}  // namespace qel::atmosphere
