// The pickup effect shader's root signature and compilation: the vertex
// shader, one pixel shader per effect kind (PFX_KIND set, compiled on
// parallel tasks) and the mask shader, each for one sample count through
// the shader cache under "pfx_ENTRY[KIND]_SAMPLES_KEY.cso", the key a digest
// of the whole text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_tables.h"

namespace qel::effects {

// b0 FxCB, b1 Frame (root views), t0 instances (root view), a table of one
// view at t2 (scene depth, pixel shaders only), one root constant at b2
// (the first instance of a draw).
gpu::RootSignatureDesc pickup_root();

std::uint64_t pickup_shader_key(std::string_view text);
// `kind` none: the vertex and mask shaders.
std::string pickup_shader_file(const std::string& entry, std::optional<std::uint32_t> kind, std::uint32_t samples,
                               std::uint64_t key);

struct PickupShaderCode {
    gpu::ShaderCode vs, mask;
    std::array<gpu::ShaderCode, kPickupKinds> kinds;
    unsigned compiled = 0, from_cache = 0;
};
// Throws gpu::ShaderCompileError naming the entry (and kind) that failed,
// after every started task has finished.
PickupShaderCode compile_pickup_shaders(const gpu::ShaderCache& cache, std::uint32_t samples);

}  // namespace qel::effects
