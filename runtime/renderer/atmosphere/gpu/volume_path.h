// Which way the volume light, contact shadows and living fog are drawn on a
// device. With ray tracing they are traced by a volume object of the
// ray-traced lighting, reached only through the narrow TracedVolume
// interface below; without it (as on a CPU Vulkan device) the screen-space
// passes of this library draw contact shadows and fog instead.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/atmosphere/fog_types.h"
#include "runtime/renderer/atmosphere/volume_constants.h"
#include "runtime/rt/device_support.h"
#include "runtime/rt/passes/volume/rt_volume.h"

namespace qel::atmosphere {

// The traced scene the volume passes read: top-level structure, geometry
// records, raw vertex and index buffers (GPU addresses).
struct TracedScene {
    std::uint64_t scene = 0, geos = 0, vbuf = 0, ibuf = 0;
};

// The traced volume and fog passes, provided by the ray-traced lighting.
class TracedVolume {
public:
    virtual ~TracedVolume() = default;
    virtual void execute(gpu::CommandList& list, const VolumeParams& params, const TracedScene& scene) = 0;
    virtual void execute_fog(gpu::CommandList& list, const VolumeParams& vp, const FogParams& fp,
                             const TracedScene& scene) = 0;
};

// The traced volume object's state as its constants read it.
VolumeState traced_volume_state(const qel::rt::RtVolume& volume);

// QEL_SCENE_CONTACT_DENSITY, read once: on unless set with a first
// character '0'.
bool contact_density_option();

// Fills one traced frame's constants from `params` and the volume's state
// and records the frame: with `contact_density` on, mode-2 contact shadows
// over a window above 4,055,040 pixels are traced at density 1.25. Returns
// the froxel grid.
std::array<std::uint32_t, 3> record_traced_volume(gpu::CommandList& list, qel::rt::RtVolume& volume,
                                                  const VolumeParams& params, const qel::rt::VolumeScene& scene,
                                                  std::uint64_t frequency, bool contact_density);

}  // namespace qel::atmosphere
