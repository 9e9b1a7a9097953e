// The HLSL of the froxel fog: the compute passes that fill the noise, the
// scene tiles, the brightness, the world-space fog maps under the view, the
// flow, the froxel volume and its front-to-back integration, and the
// full-screen pass that lays the integrated volume over the scene. Each
// entry is compiled from the shared fog text plus its own bindings, over
// one root signature whose tables the recorder points at the textures each
// pass reads and writes. Each entry has its file (fog_*.hlsl beside this).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"

namespace qel::atmosphere {

// Root parameters of the froxel fog passes.
namespace fog_cs_root {
constexpr std::uint32_t volume = 0;   // b0: VolFrame
constexpr std::uint32_t fog = 1;      // b1: FogFrame
constexpr std::uint32_t pass = 2;     // b2: four root constants (pc)
constexpr std::uint32_t depth = 3;    // t0: the scene depth
constexpr std::uint32_t colour = 4;   // t1: the lit scene colour
constexpr std::uint32_t in0 = 5;      // t2..t4: what the pass reads
constexpr std::uint32_t out0 = 8;     // u0..u4: what the pass writes
constexpr std::uint32_t ins = 3, outs = 5;
}  // namespace fog_cs_root

// Root parameters of the injection with traced light: VolFrame, the traced
// scene (t0..t3), the heap's views, FogFrame and four root constants (the
// heap slots of the volume written, the previous volume, the noise, map E).
namespace fog_rays_root {
constexpr std::uint32_t volume = 0;  // b0
constexpr std::uint32_t scene = 1;   // t0..t3: structure, records, vertices, indices
constexpr std::uint32_t heap = 5;    // the heap's views (six tables)
constexpr std::uint32_t fog = 11;    // b1
constexpr std::uint32_t pass = 12;   // b2
}  // namespace fog_rays_root

gpu::RootSignatureDesc fog_compute_root_signature();
gpu::RootSignatureDesc fog_rays_root_signature();
// The apply pass's: the first parameters of the compute one, up to in0
// (which holds the integrated volume).
gpu::RootSignatureDesc fog_apply_root_signature();

// The compute entries, in creation order; `ms` entries read a multisampled
// colour target.
enum class FogKernel : std::uint8_t { noise, scene, bright, splat, map, flow, inject, integrate, count };
const char* fog_kernel_entry(FogKernel k);

struct FogComputeCode {
    gpu::ShaderCode cs[static_cast<int>(FogKernel::count)];
    gpu::ShaderCode vs, apply;
    unsigned compiled = 0, from_cache = 0;
};

// The text of one entry's file (or of the apply pass's when `entry` is
// "apply"); FOG_MS (defined for a multisampled scene) picks the colour read.
std::string fog_compute_text(const std::string& entry);
// Compiles (or loads) every entry of one variant, the apply for
// dual-source blending when `dual`; throws gpu::ShaderCompileError.
FogComputeCode compile_fog_compute(const gpu::ShaderCache& cache, bool ms, bool dual);

// The injection with traced light (GLSL: inline ray queries), entry
// CSFogInject, over fog_rays_root_signature().
constexpr const char* kFogInjectTracedFile = "runtime/renderer/atmosphere/gpu/fog/fog_inject_traced.glsl";
gpu::ShaderCode compile_fog_inject_traced(const gpu::ShaderCache& cache);

}  // namespace qel::atmosphere
