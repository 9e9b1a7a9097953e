// The HLSL of auto exposure (meter, bright pass, blur, tone), its root
// signature and its compilation through the shader cache (files
// "exposure_ENTRY_MODE_KEY.cso", the key a 64-bit FNV-1a digest of the
// text). Without compute, the meter is a pixel pass: each of the state's
// texels runs the whole 64 x 40 metering grid and writes its own word.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"

namespace qel::atmosphere {

namespace exposure_root {
constexpr std::uint32_t constants = 0;  // b0: ExposureConstants
constexpr std::uint32_t colour = 1;     // t0: a copy of the scene colour
constexpr std::uint32_t glow = 2;       // t1: the glow being read
constexpr std::uint32_t state = 3;      // t2: the metering state, 16 x 1 floats
constexpr std::uint32_t mode = 4;       // b1: unused word, blur axis x, y, tap spacing
constexpr std::uint32_t tables = 5;     // t3: 256 x 6 floats: forward r g b, inverse r g b
}  // namespace exposure_root

gpu::RootSignatureDesc exposure_root_signature();
// The compute meter's: the same parameters and a table of one unordered
// view (u0, the next state) as parameter 6.
constexpr std::uint32_t kExposureMeterOut = 6;
gpu::RootSignatureDesc exposure_meter_root_signature();
const std::string& exposure_shader_text();
std::uint64_t exposure_shader_key();
std::string exposure_shader_file(const std::string& entry, int mode);

struct ExposureShaderCode {
    gpu::ShaderCode vs, meter, bright, blur, tone;
    gpu::ShaderCode meter_cs;  // the meter as a compute pass, when asked for
    gpu::ShaderCode tone_ratio, tone_glow;  // XP_MODE 1 and 2, for multisampled targets
    unsigned compiled = 0, from_cache = 0;
};

// Compiles (or loads) the entry points, the tone pass with XP_MODE 0, or
// with `multisampled` with XP_MODE 1 and 2, and with `compute` the compute
// meter; throws gpu::ShaderCompileError.
ExposureShaderCode compile_exposure_shaders(const gpu::ShaderCache& cache, bool multisampled = false,
                                            bool compute = false);

}  // namespace qel::atmosphere
