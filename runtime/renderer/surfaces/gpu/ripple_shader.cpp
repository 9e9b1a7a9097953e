/*
 * Supplies what the ripple step's pipeline is built from: the shader text, its cache file name,
 * the root signature and the compiled code. The text is hashed into a key, the key names the file,
 * and both go to the cache with the compile request.
 */
#include "runtime/renderer/surfaces/gpu/ripple_shader.h"

#include <cstdio>
#include <stdexcept>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::scene_render::surfaces {
std::string_view ripple_shader_text() {
    // Loaded on the first call and kept, so views of it stay valid while the program runs.
    static const std::string text = gpu::shader_text("runtime/renderer/surfaces/gpu/ripple.hlsl");
    return text;
}

std::uint64_t ripple_shader_key(std::string_view text) {
    return gpu::fnv1a64(gpu::kShaderKeySeed, text.data(), text.size());
}

std::string ripple_shader_file(std::uint64_t key) {
    char name[48];
    // Sixteen digits with leading zeros keep names equally long: key 0x1f gives
    // "ripple_cs_000000000000001f.cso", 30 characters, well within the array.
    std::snprintf(name, sizeof name, "ripple_cs_%016llx.cso", static_cast<unsigned long long>(key));
    return name;
}

gpu::RootSignatureDesc ripple_root_signature() {
    using K = gpu::RootParameter::Kind;
    gpu::RootParameter target{K::table, 0, 1, gpu::Visibility::all};
    target.unordered = true;
    gpu::RootSignatureDesc d;
    // The order fixes the indices that `RippleSim::execute` binds by: 0 constants, 1 source table,
    // 2 destination table.
    d.parameters = {{K::constant_buffer, 0, 1, gpu::Visibility::all}, {K::table, 0, 1, gpu::Visibility::all}, target};
    return d;
}

RippleShader compile_ripple_shader(const gpu::ShaderCache& cache, const std::vector<gpu::RegisterBinding>& bindings) {
    const std::string_view text = ripple_shader_text();
    gpu::CompileRequest request{text, "ripple_sim", "CSRippleStep", "cs_5_0", bindings, {}};
    try {
        gpu::CompileResult r = gpu::compile_cached(cache, ripple_shader_file(ripple_shader_key(text)),
                                                   ripple_shader_key(text), request);
        return {std::move(r.code), r.from_cache};
    } catch (const gpu::ShaderCompileError& e) {
        // The "ripple sim" prefix matters: the `RippleSim` constructor passes messages that start
        // with it on unchanged.
        throw std::runtime_error("ripple sim shader: " + (e.compiler_text().empty() ? std::string("compile")
                                                                                   : e.compiler_text()));
    }
}

}  // namespace qel::scene_render::surfaces
