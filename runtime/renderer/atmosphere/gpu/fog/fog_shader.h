// The HLSL of the screen-space fog and contact-shadow passes, their root
// signature, and their compilation through the shader cache (files
// "fog_ENTRY_KEY.cso", the key a 64-bit FNV-1a digest of the text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"

namespace qel::atmosphere {

// Root parameters of the fog passes.
namespace fog_root {
constexpr std::uint32_t volume = 0;     // b0: VolFrame
constexpr std::uint32_t fog = 1;        // b1: FogFrame
constexpr std::uint32_t pass = 2;       // b2: four root constants
constexpr std::uint32_t depth = 3;      // t0: the scene depth, one float channel
}  // namespace fog_root

gpu::RootSignatureDesc fog_root_signature();
// fog.hlsl, with fog_common.hlsli (the constant blocks, the scene depth at
// t0 and the fog density function, which the froxel compute passes share).
const std::string& fog_shader_text();
std::uint64_t fog_shader_key(std::string_view text);
std::string fog_shader_file(const std::string& entry, std::uint64_t key);

struct FogShaderCode {
    gpu::ShaderCode vs, fog, contact;
    unsigned compiled = 0, from_cache = 0;
};

// Compiles (or loads) the three entry points, the fog apply for
// dual-source blending when `dual` (its coloured transmittance in the second
// output); throws gpu::ShaderCompileError.
FogShaderCode compile_fog_shaders(const gpu::ShaderCache& cache, bool dual);

}  // namespace qel::atmosphere
