// The passes' shader code: every blob of the ray-traced lighting with its
// entry point, stage and variant macros, compiled through the GPU layer's
// compiler and shader cache: from our HLSL, and for the blobs that trace
// rays from our GLSL (inline ray queries), over the root signature of the
// pass (the water's own for kCSWater).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/rt/passes/rt_lighting.h"

namespace qel::rt {

struct RtShaderEntry {
    const char* blob;
    const char* entry;
    const char* profile;  // "cs_6_6", "vs_6_6", "ps_6_6"
    std::vector<const char*> macros;  // each defined as "1", RT_ITERATION=N as given
    bool ray_queries = false;
};

// The traced passes' shader files, by path from the source root: the HLSL
// of the passes that trace no rays, and the GLSL (GL_EXT_ray_query) of those
// that do, one entry point per build chosen by ENTRY_<name> (HLSL front ends
// have no inline ray queries).
namespace rt_files {
constexpr const char* kLighting = "runtime/rt/passes/rt_lighting.hlsl";
constexpr const char* kTraced = "runtime/rt/passes/rt_traced.glsl";
constexpr const char* kVolume = "runtime/rt/passes/volume/rt_volume.hlsl";
constexpr const char* kVolumeTraced = "runtime/rt/passes/volume/rt_volume_traced.glsl";
}  // namespace rt_files

const std::vector<RtShaderEntry>& rt_shader_table();
const RtShaderEntry* find_rt_shader(std::string_view blob);

// Compiles one blob (through `cache` when it is enabled); throws
// gpu::ShaderCompileError, or std::invalid_argument for an unknown blob.
gpu::ShaderCode compile_rt_shader(std::string_view blob, const gpu::ShaderCache& cache);

// Compiles entry `e` from shader file `file` (included files expanded)
// over `bindings`, through `cache` under a name starting with `prefix`;
// throws gpu::ShaderCompileError.
gpu::ShaderCode compile_rt_entry(const RtShaderEntry& e, const char* file,
                                 const std::vector<gpu::RegisterBinding>& bindings, const char* prefix,
                                 const gpu::ShaderCache& cache);

// A shader source for RtLighting and RtWater that compiles on demand.
ShaderSource rt_shader_source(const gpu::ShaderCache& cache);

}  // namespace qel::rt
