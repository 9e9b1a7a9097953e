// GPU Voodoo renderer: the drawing back end over the GPU device layer. It
// batches triangles, fast fills and raw frame-buffer writes into draws of the
// pixel-pipeline shader on colour targets at the Voodoo's resolution, and
// latches rows of them through the scan-out pass into the picture that is
// read back or published. Work is recorded into three frame contexts in turn
// (frame_contexts.h): a flush submits one and goes on with the next without
// waiting; read-backs, target recreation, reset and finish wait for the GPU.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/presenter/source_exchange.h"
#include "runtime/gpu/voodoo/backend.h"
#include "runtime/gpu/voodoo/voodoo_shader_cache.h"

namespace qel::gpu {

struct DeviceBackendOptions {
    unsigned scale = 1;
    bool exact = true;                 // colour targets hold exactly what a 16-bit frame buffer would
    uint32_t texture_slots = 16378;    // textures kept on the GPU (at least 2); the least recently used give way
    // A 32-bit float depth target instead of 16-bit; used only at a scale
    // above 1 outside exact mode, where depth steps finer than the chip's help.
    bool float_depth = false;
    // Where the compiled shader is kept; by default it is compiled every time.
    VoodooShaderEnvironment shaders{false, {}, {}};
    // Where publish_scanout hands pictures to the presenter; it must be bound
    // to the same device. None: publish_scanout does nothing.
    SourceExchange* exchange = nullptr;
    // Textures share 16 MiB heaps (small ones at 4 KiB alignment) instead of
    // a committed allocation each; off or refused: committed.
    bool placed_textures = true;
};

// The options of a back end at `scale` and `exact`: a float depth target
// unless `depth16` (the renderer record's QEL_RENDER_DEPTH "16", as the
// device's configuration hands it on) keeps 16-bit depth at scales above
// 1; texture placement unless QEL_VOODOO_PLACED_TEXTURES begins with '0';
// the shader cache the environment names.
DeviceBackendOptions backend_options(unsigned scale, bool exact, bool depth16);

// The device must outlive the back end. Throws what the device throws, and
// ShaderCompileError when the shader does not compile.
std::unique_ptr<Backend> create_device_backend(Device& device, const DeviceBackendOptions& options = {});

}  // namespace qel::gpu
