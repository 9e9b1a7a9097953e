/*
 * Turns a layer's shader request into compiled code by hashing the source, building a file name
 * from request and hash, and passing both to the shader cache. Compile errors leave here as
 * runtime errors that name the shader and entry.
 */
#include "runtime/renderer/effects/special_fx/layers/gpu/compile.h"

#include <cstdio>

#include "runtime/gpu/device/shaders/shader_compiler.h"

namespace qel::spfx {

std::uint64_t shader_key(std::string_view text) {
    return gpu::fnv1a64(gpu::kShaderKeySeed, text.data(), text.size());
}

std::string shader_file_name(const ShaderRequest& r, std::uint64_t key) {
    char buf[256];
    // A post layer "ribbon" with entry "VS" and 4 samples gives "spfx_ribbon_VS_4_" plus 16 hex
    // digits. The key covers only the source text, so the sample count must stand in the name.
    std::snprintf(buf, sizeof buf, r.family == ShaderFamily::post ? "spfx_%s_%s_%u_%016llx.cso" : "%s_%s_%u_%016llx.cso",
                  r.name.c_str(), r.entry.c_str(), r.samples, static_cast<unsigned long long>(key));
    return buf;
}

gpu::ShaderCode compile_layer_shader(const ShaderRequest& r) {
    const std::uint64_t key = shader_key(r.source);
    gpu::CompileRequest c;
    c.source = r.source;
    c.source_name = r.name;
    c.entry = r.entry;
    c.profile = r.profile;
    if (r.root != nullptr) c.bindings = gpu::binding_layout(*r.root);
    c.macros = {{"SP_SAMPLES", std::to_string(r.samples)}};
    c.storage_buffers = true;
    c.second_source = r.second_source;
    try {
        static const gpu::ShaderCache kNoCache(std::nullopt);
        const gpu::ShaderCache& cache = r.cache != nullptr ? *r.cache : kNoCache;
        return gpu::compile_cached(cache, shader_file_name(r, key), key, c).code;
    } catch (const gpu::ShaderCompileError& e) {
        const std::string why = e.compiler_text().empty() ? "compile failed" : e.compiler_text();
        throw std::runtime_error("special fx shader " + r.name + "/" + r.entry + ": " + why);
    }
}

// Returns the error without throwing it, so callers write `throw creation_failed(...)` inside
// their catch block.
std::runtime_error creation_failed(const char* what, const std::exception& cause) {
    return std::runtime_error(std::string("special fx: ") + what + " failed (" + cause.what() + ")");
}

}  // namespace qel::spfx
