// The effect shader's root signatures, entry points and compilation: every
// entry is compiled once per sample count through the shader cache, under
// "fx_ENTRY_SAMPLES_KEY.cso" with the key a digest of the whole text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"

namespace qel::effects {

// Graphics: b0 FxCB, b1 Frame, t0 pool, t1 decals (root views), tables of
// one view for t2 scene depth, t3 G-buffer normal and t4 G-buffer material.
gpu::RootSignatureDesc fx_graphics_root();
// Compute: b0 FxCB, t5 groups (root view), a table of the pool's
// unordered-access view at u0.
gpu::RootSignatureDesc fx_compute_root();
// The register bindings of the compute entries (the pool's u0 included).
std::vector<gpu::RegisterBinding> fx_compute_bindings();

struct FxEntry {
    const char* name;
    const char* profile;
    bool compute;
};
// CSSim, CSClear, VSParticle, PSParticle, PSParticleMask, VSDecal, PSDecal.
const std::vector<FxEntry>& fx_entries();

std::uint64_t fx_shader_key(std::string_view text);
std::string fx_shader_file(const std::string& entry, std::uint32_t samples, std::uint64_t key);

struct FxShaderCode {
    gpu::ShaderCode sim, clear, vs_particle, ps_particle, ps_mask, vs_decal, ps_decal;
    unsigned compiled = 0, from_cache = 0;
};
// Compiles (or loads) every entry for `samples`; throws
// gpu::ShaderCompileError naming the entry that failed.
FxShaderCode compile_fx_shaders(const gpu::ShaderCache& cache, std::uint32_t samples);

}  // namespace qel::effects
