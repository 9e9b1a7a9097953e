// Shader compilation of the special-effects layers through the shader
// cache. The key of a shader is the 64-bit FNV-1a digest of the whole text
// that is compiled, so a changed header or source never reuses stale code.
// Cache files are named "<name>_<entry>_<samples>_<key>.cso" for the decal
// and particle layers (whose names begin "spfx_") and
// "spfx_<name>_<entry>_<samples>_<key>.cso" for the layers over the shared
// post header.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"

namespace qel::spfx {

// The digest of `text` from the shader-key seed.
[[nodiscard]] std::uint64_t shader_key(std::string_view text);

enum class ShaderFamily : std::uint8_t { own, post };

struct ShaderRequest {
    ShaderFamily family = ShaderFamily::own;
    std::string_view source;  // the whole text (a post layer's includes the post header)
    std::string name;         // "spfx_decal", "ribbon", ...
    std::string entry;
    std::string profile;      // "vs_5_0", "ps_5_0", "cs_5_0"
    std::uint32_t samples = 1;
    const gpu::ShaderCache* cache = nullptr;
    const gpu::RootSignatureDesc* root = nullptr;  // where the registers bind
    bool second_source = false;  // the pixel entry's SV_Target1 is the second blend source
};

[[nodiscard]] std::string shader_file_name(const ShaderRequest& request, std::uint64_t key);

// Compiles (or takes from the cache) one entry point with SP_SAMPLES set to
// the sample count. Throws std::runtime_error "special fx shader NAME/ENTRY:
// TEXT" ("compile failed" when the compiler gives no text).
gpu::ShaderCode compile_layer_shader(const ShaderRequest& request);

// "special fx: WHAT failed (REASON)": the text of every failed creation.
[[nodiscard]] std::runtime_error creation_failed(const char* what, const std::exception& cause);

}  // namespace qel::spfx
