// GPU Voodoo renderer: the drawing back end over the GPU device layer. It
// batches triangles, fast fills and raw frame-buffer writes into draws of the
// pixel-pipeline shader on colour targets at the Voodoo's resolution.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/voodoo/backend.h"

namespace qel::gpu {

struct DeviceBackendOptions {
    unsigned scale = 1;
    bool exact = true;                 // colour targets hold exactly what a 16-bit frame buffer would
    uint32_t texture_slots = 16379;    // textures kept on the GPU (at least 2); the least recently used give way
};

// The device must outlive the back end. Throws what the device throws, and
// ShaderCompileError when the shader does not compile.
std::unique_ptr<Backend> create_device_backend(Device& device, const DeviceBackendOptions& options = {});

}  // namespace qel::gpu
