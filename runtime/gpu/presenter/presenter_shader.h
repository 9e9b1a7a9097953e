// The presenter's shader program: one HLSL source with eight entry points
// (full-target blit, picture and 2D-layer pixel shaders, the menu overlay
// pair, the HDR10 encoder and the ambient-light pair), the root signature
// they are compiled against, the constant block they read and the cache of
// their compiled code.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"

namespace qel::gpu {

// The HLSL source, held in the program.
std::string_view presenter_shader();

// Entry points in the order of the presenter's `shaders` array.
enum class PresenterShader : std::uint8_t {
    vs_blit, ps_blit, ps_layer, vs_ui, ps_ui, ps_encode_pq, ps_ambient_sample, ps_ambient
};
constexpr std::size_t kPresenterShaderCount = 8;
const char* presenter_shader_entry(PresenterShader shader);
const char* presenter_shader_profile(PresenterShader shader);  // "vs_5_0" or "ps_5_0"

// Root parameter 0: constant-buffer view b0 (all stages); parameter 1: a
// table of one shader-resource view at t0 (pixel stage); static samplers
// s0 point and s1 linear, clamped; vertex input allowed.
constexpr std::uint32_t kConstantsParameter = 0;
constexpr std::uint32_t kImageTableParameter = 1;
RootSignatureDesc presenter_root_signature();

// The constant block `C` at b0, float4 registers in order.
struct Constants {
    float uv_rect[4] = {};
    float sizes[4] = {};
    float effect[4] = {};
    float extra[4] = {};
    float projection[16] = {};  // rows of the overlay's projection
    float hdr[4] = {};
    float adjust[4] = {};
    float assist[3][4] = {};
};
static_assert(sizeof(Constants) == 208, "the constant block is 13 float4 registers");
constexpr std::uint32_t kConstantBlockBytes = 256;
constexpr std::uint32_t kConstantBufferBytes = 9216;

// Cache key: FNV-1a over the source, the entry point with its terminating
// zero and the profile with its terminating zero.
std::uint64_t presenter_shader_key(std::string_view source, const std::string& entry, const std::string& profile);
// "presenter_ENTRY_KEY.cso".
std::string presenter_shader_file(const std::string& entry, std::uint64_t key);

// The cache folder: DATA_ROOT/cache/presenter when `data_root` is not
// empty, else presenter in the user's shader cache folder (empty: none).
std::filesystem::path presenter_shader_folder(const std::string& data_root);
// The folder prepared as a private folder of this user; a cache that never
// hits when it cannot be.
ShaderCache presenter_shader_cache(const std::string& data_root);

struct PresenterShaders {
    std::array<ShaderCode, kPresenterShaderCount> code;
    std::uint32_t from_cache = 0;  // how many came from the cache
    const ShaderCode& operator[](PresenterShader s) const { return code[static_cast<std::size_t>(s)]; }
};
// Compiles (or loads) the eight entry points. Throws std::runtime_error
// "presenter shader: " + the compiler's text (or the entry's name).
PresenterShaders compile_presenter_shaders(const ShaderCache& cache);

}  // namespace qel::gpu
