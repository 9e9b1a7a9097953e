// GPU Voodoo renderer: the compiled pixel-pipeline and scan-out shaders kept on disk, so
// that later starts skip compiling it. Keys cover the source, the entry
// point, the profile and the debug view; files live in a private folder and
// are checked before use (a bad file is compiled again and replaced).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/root_signature.h"

namespace qel::gpu {

// The environment of the shader cache, read once.
struct VoodooShaderEnvironment {
    bool cache = true;        // QEL_GPU_SHADER_CACHE: off when it begins with '0'
    std::string debug_view;   // QEL_GPU_DEBUG_VIEW: defines DEBUG_VIEW and joins the key
    std::string data_root;    // QEL_DATA_ROOT, else QUILLFEN_DATA; empty: the temporary folder
};
VoodooShaderEnvironment read_voodoo_shader_environment();

// 64-bit FNV-1a over the source, entry and profile bytes and the debug view
// when it is not empty (no separators).
uint64_t voodoo_shader_key(std::string_view source, const std::string& entry, const std::string& profile,
                           const std::string& debug_view);
// "qel_voodoo_shader_%016llx.cso".
std::string voodoo_shader_file(uint64_t key);
// DATA_ROOT/cache, else voodoo in the user's shader cache folder (empty: none).
std::filesystem::path voodoo_shader_folder(const std::string& data_root);

struct VoodooShaders {
    ShaderCode vs, ps;
    uint32_t cache_hits = 0;
    double compile_ms = 0;  // time spent compiling (cache hits not counted)
};

// vs_main and ps_main of the shader, each from the cache or compiled (and
// then stored). Cache problems are silent; a shader that does not compile
// throws ShaderCompileError.
VoodooShaders voodoo_shaders(const VoodooShaderEnvironment& env, const std::vector<RegisterBinding>& bindings);
// vs_scanout and ps_scanout of the scan-out shader, the same way.
VoodooShaders scanout_shaders(const VoodooShaderEnvironment& env, const std::vector<RegisterBinding>& bindings);

}  // namespace qel::gpu
