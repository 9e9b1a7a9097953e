// The presenter's shader program and its compile-and-cache path.
#include "runtime/gpu/presenter/presenter_shader.h"

#include <cstdio>
#include <stdexcept>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::gpu {
namespace {

constexpr std::string_view kSourceName = "runtime/gpu/presenter/presenter.hlsl";

constexpr const char* kEntries[kPresenterShaderCount] = {
    "vs_blit", "ps_blit", "ps_layer", "vs_ui", "ps_ui", "ps_encode_pq", "ps_ambient_sample", "ps_ambient"};

}  // namespace

std::string_view presenter_shader() {
    static const std::string text = shader_text(kSourceName);
    return text;
}

const char* presenter_shader_entry(PresenterShader shader) { return kEntries[static_cast<std::size_t>(shader)]; }

const char* presenter_shader_profile(PresenterShader shader) {
    return shader == PresenterShader::vs_blit || shader == PresenterShader::vs_ui ? "vs_5_0" : "ps_5_0";
}

RootSignatureDesc presenter_root_signature() {
    using Kind = RootParameter::Kind;
    RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, Visibility::all}, {Kind::table, 0, 1, Visibility::pixel}};
    d.samplers = {{0, Filter::point, AddressMode::clamp, Visibility::pixel},
                  {1, Filter::linear, AddressMode::clamp, Visibility::pixel}};
    d.input_layout = true;
    return d;
}

std::uint64_t presenter_shader_key(std::string_view source, const std::string& entry, const std::string& profile) {
    std::uint64_t h = fnv1a64(kShaderKeySeed, source.data(), source.size());
    h = fnv1a64(h, entry.c_str(), entry.size() + 1);
    return fnv1a64(h, profile.c_str(), profile.size() + 1);
}

std::string presenter_shader_file(const std::string& entry, std::uint64_t key) {
    char tail[40];
    std::snprintf(tail, sizeof tail, "_%016llx.cso", static_cast<unsigned long long>(key));
    return "presenter_" + entry + tail;
}

std::filesystem::path presenter_shader_folder(const std::string& data_root) {
    return data_cache_folder(data_root, "presenter");
}

ShaderCache presenter_shader_cache(const std::string& data_root) {
    const std::filesystem::path folder = presenter_shader_folder(data_root);
    if (!prepare_private_folder(folder)) return ShaderCache(std::nullopt);
    return ShaderCache(folder);
}

PresenterShaders compile_presenter_shaders(const ShaderCache& cache) {
    PresenterShaders out;
    const auto bindings = binding_layout(presenter_root_signature());
    for (std::size_t i = 0; i < kPresenterShaderCount; ++i) {
        const auto which = static_cast<PresenterShader>(i);
        CompileRequest request;
        request.source = presenter_shader();
        request.source_name = "presenter";
        request.entry = presenter_shader_entry(which);
        request.profile = presenter_shader_profile(which);
        request.bindings = bindings;
        const std::uint64_t key = presenter_shader_key(request.source, request.entry, request.profile);
        try {
            CompileResult result = compile_cached(cache, presenter_shader_file(request.entry, key), key, request);
            out.from_cache += result.from_cache ? 1 : 0;
            out.code[i] = std::move(result.code);
        } catch (const ShaderCompileError& e) {
            throw std::runtime_error("presenter shader: " +
                                     (e.compiler_text().empty() ? request.entry : e.compiler_text()));
        }
    }
    return out;
}

}  // namespace qel::gpu
