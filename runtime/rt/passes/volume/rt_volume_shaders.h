// The traced volume's shader code: eight entry points (the froxel inject
// and integrate passes, the traced contact shadows and their temporal
// filter, the full-screen apply with its vertex shader, and the
// screen-space contact pass with its own), compiled through the GPU layer's
// compiler and shader cache: the inject and contact passes trace rays inline
// and are GLSL, the others HLSL.
#pragma once

#include <string_view>
#include <vector>

#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/rt/passes/rt_shaders.h"

namespace qel::rt {

const std::vector<RtShaderEntry>& volume_shader_table();
const RtShaderEntry* find_volume_shader(std::string_view blob);

// Compiles one volume blob (through `cache` when it is enabled) against the
// volume's root signature; throws gpu::ShaderCompileError, or
// std::invalid_argument for an unknown blob.
gpu::ShaderCode compile_volume_shader(std::string_view blob, const gpu::ShaderCache& cache);

}  // namespace qel::rt
