/*
 * Compiles the three entry points of the full-screen fog and contact passes from a single shader
 * text. The text is loaded once, its digest becomes the cache key, and each entry goes through
 * compile_cached with the bindings of the one root signature they share. Since the key covers the
 * whole text, an edit for one entry renames the cached files of all three.
 */
#include "runtime/renderer/atmosphere/gpu/fog/fog_shader.h"

#include <cstdio>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::atmosphere {
namespace {

constexpr std::uint64_t kKeyStart = 0x14650FB0739D0383ull;

}  // namespace

gpu::RootSignatureDesc fog_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    // The position in this list is the parameter index that the recorder passes, so the order has
    // to match fog_root: 0 volume, 1 fog, 2 pass, 3 depth.
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::constant_buffer, 1, 1, gpu::Visibility::all},
                    {Kind::constants, 2, 4, gpu::Visibility::all},
                    {Kind::table, 0, 1, gpu::Visibility::pixel}};
    return d;
}

const std::string& fog_shader_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/atmosphere/gpu/fog/fog.hlsl");
    return text;
}

std::uint64_t fog_shader_key(std::string_view text) { return gpu::fnv1a64(kKeyStart, text.data(), text.size()); }

std::string fog_shader_file(const std::string& entry, std::uint64_t key) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
    return "fog_" + entry + "_" + hex + ".cso";
}

FogShaderCode compile_fog_shaders(const gpu::ShaderCache& cache, bool dual) {
    FogShaderCode out;
    const std::string& text = fog_shader_text();
    const std::uint64_t key = fog_shader_key(text);
    const auto bindings = gpu::binding_layout(fog_root_signature());
    auto one = [&](const char* entry, const char* profile, bool second_source) {
        gpu::CompileRequest r;
        r.source = text;
        r.source_name = "fog_shader";
        r.entry = entry;
        r.profile = profile;
        r.bindings = bindings;
        if (second_source) r.macros.emplace_back("FOG_DUAL", "1");
        r.second_source = second_source;
        // The key covers the text but not the macro, so the Dual suffix is what keeps the two
        // builds of PSFogApply in separate files.
        const std::string file = fog_shader_file(std::string(entry) + (second_source ? "Dual" : ""), key);
        gpu::CompileResult c = gpu::compile_cached(cache, file, key, r);
        ++(c.from_cache ? out.from_cache : out.compiled);
        return std::move(c.code);
    };
    out.vs = one("VSFogFull", "vs_5_0", false);
    out.fog = one("PSFogApply", "ps_5_0", dual);
    out.contact = one("PSContactSS", "ps_5_0", false);
    return out;
}

}  // namespace qel::atmosphere
