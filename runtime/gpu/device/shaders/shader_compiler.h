// Shader compiler: shader-model-5 HLSL to SPIR-V through shaderc, with
// each register placed at the set and binding of the root signature's
// layout, and the compile-and-cache path over the shader cache. A GLSL mode
// serves the passes that trace rays (GL_EXT_ray_query), which shaderc's HLSL
// front end cannot express: the source places each resource itself with
// `layout(BINDING_<register>)`, a macro the compiler defines for every
// register of the layout as "set = S, binding = B".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"

namespace qel::gpu {

enum class ShaderLanguage : std::uint8_t { hlsl, glsl };

struct CompileRequest {
    std::string_view source;
    std::string source_name;  // shown in the compiler's messages
    std::string entry;
    std::string profile;  // "vs_5_0", "ps_5_0", "cs_5_0", "hs_5_0", "ds_5_0", "gs_5_0"
    std::vector<RegisterBinding> bindings;  // binding_layout() of the root signature
    std::vector<std::pair<std::string, std::string>> macros;
    // Emits SPIR-V 1.3 (which Vulkan 1.3 takes): the HLSL front end marks
    // storage buffers (structured and byte-address buffers) with the
    // BufferBlock decoration, which later SPIR-V versions dropped.
    bool storage_buffers = false;
    // GLSL sources are compiled for Vulkan 1.3 (SPIR-V 1.6); their entry
    // point is main(), named `entry` in the module.
    ShaderLanguage language = ShaderLanguage::hlsl;
    // The texts an `#include "name"` of a GLSL source reads, by name; any
    // other name fails the compile. The options digest covers them.
    std::vector<std::pair<std::string, std::string_view>> includes = {};
    // The pixel entry's second colour output (SV_Target1) is the second
    // source of dual-source blending: it moves to location 0, index 1, where
    // Vulkan reads that source. The HLSL front end places SV_Target1 at
    // location 1 and honours no vk::location or vk::index on outputs, so a
    // second-source blend of its code would read an undefined value. (GLSL
    // says layout(location = 0, index = 1) itself.)
    bool second_source = false;
    // Keeps the names of variables and block members in the module (the
    // optimised code drops them otherwise), for a caller that binds by the
    // names the code reads.
    bool keep_names = false;
};

// A shader that does not compile. what() reads "shader ENTRY: TEXT";
// compiler_text() is the compiler's own message, empty when it gave none.
class ShaderCompileError : public std::runtime_error {
public:
    ShaderCompileError(const std::string& entry, const std::string& text);
    const std::string& compiler_text() const { return text_; }

private:
    std::string text_;
};

// SPIR-V for one entry point in the request's language; throws
// ShaderCompileError.
ShaderCode compile_hlsl(const CompileRequest& request);

// The macro a GLSL source places register `b` with: {"BINDING_t2", "set = 1, binding = 2"}.
std::pair<std::string, std::string> glsl_binding_macro(const RegisterBinding& b);

// A digest of what besides the source, entry and profile shapes the code:
// the bindings, the macros, the included texts and the compiler's target.
std::uint64_t compile_options_digest(const CompileRequest& request);

struct CompileResult {
    ShaderCode code;
    bool from_cache = false;
};

// The cached code under `file_name` and `key` when it is whole and was made
// with the same options; otherwise compiles and stores the code.
CompileResult compile_cached(const ShaderCache& cache, const std::string& file_name, std::uint64_t key,
                             const CompileRequest& request);

}  // namespace qel::gpu
