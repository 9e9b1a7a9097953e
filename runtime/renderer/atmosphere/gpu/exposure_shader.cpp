/*
 * Describes the bindings of the exposure shaders and compiles their entry points through the
 * shader cache. One shader text supplies the source, the digest in the cache file names and the
 * key given to the cache, so an edited text leads to new files. The root signatures here also
 * yield the binding layouts for compilation, so they must agree with the pipelines and with the
 * parameter numbers in exposure_root.
 */
#include "runtime/renderer/atmosphere/gpu/exposure_shader.h"

#include <cstdio>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::atmosphere {
namespace {

constexpr std::uint64_t kKeyStart = 0x14650FB0739D0383ull;

}  // namespace

gpu::RootSignatureDesc exposure_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    // The position in this list is the parameter number that exposure_root names, so the two must
    // change together. The second value is the register: tables is parameter 5 but reads t3.
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::table, 0, 1, gpu::Visibility::pixel},
                    {Kind::table, 1, 1, gpu::Visibility::pixel},
                    {Kind::table, 2, 1, gpu::Visibility::pixel},
                    {Kind::constants, 1, 4, gpu::Visibility::pixel},
                    {Kind::table, 3, 1, gpu::Visibility::pixel}};
    gpu::StaticSampler s;
    s.reg = 0;
    s.filter = gpu::Filter::linear;
    d.samplers = {s};
    return d;
}

gpu::RootSignatureDesc exposure_meter_root_signature() {
    gpu::RootSignatureDesc d = exposure_root_signature();
    gpu::RootParameter out{gpu::RootParameter::Kind::table, 0, 1, gpu::Visibility::all};
    out.unordered = true;
    // Appended last, it becomes parameter 6, kExposureMeterOut, and parameters 0 to 5 keep their
    // numbers for both meters.
    d.parameters.push_back(out);
    return d;
}

const std::string& exposure_shader_text() {
    // Fetched on the first call and kept, so the key and the compiled source come from the same
    // text throughout a run.
    static const std::string text = gpu::shader_text("runtime/renderer/atmosphere/gpu/exposure.hlsl");
    return text;
}

std::uint64_t exposure_shader_key() {
    const std::string& text = exposure_shader_text();
    return gpu::fnv1a64(kKeyStart, text.data(), text.size());
}

std::string exposure_shader_file(const std::string& entry, int mode) {
    char name[160];
    // Entry and mode are part of the name because the key covers the text alone: the two
    // multisampled tone shaders differ only in _1_ and _2_.
    std::snprintf(name, sizeof name, "exposure_%s_%d_%016llx.cso", entry.c_str(), mode,
                  static_cast<unsigned long long>(exposure_shader_key()));
    return name;
}

ExposureShaderCode compile_exposure_shaders(const gpu::ShaderCache& cache, bool multisampled, bool compute) {
    ExposureShaderCode out;
    const std::uint64_t key = exposure_shader_key();
    const auto bindings = gpu::binding_layout(exposure_root_signature());
    const auto meter_bindings = gpu::binding_layout(exposure_meter_root_signature());
    auto one = [&](const char* entry, const char* profile, int mode) {
        gpu::CompileRequest r;
        r.source = exposure_shader_text();
        r.source_name = "scene_exposure";
        r.entry = entry;
        r.profile = profile;
        // Only the compute profile starts with c, and it needs the layout that includes the
        // unordered output.
        r.bindings = profile[0] == 'c' ? meter_bindings : bindings;
        r.macros = {{"XP_MODE", std::to_string(mode)}};
        gpu::CompileResult c = gpu::compile_cached(cache, exposure_shader_file(entry, mode), key, r);
        ++(c.from_cache ? out.from_cache : out.compiled);
        return std::move(c.code);
    };
    out.vs = one("VSExposure", "vs_5_0", 0);
    out.meter = one("PSExposureMeter", "ps_5_0", 0);
    if (compute) out.meter_cs = one("CSExposureMeter", "cs_5_0", 0);
    out.bright = one("PSExposureBright", "ps_5_0", 0);
    out.blur = one("PSExposureBlur", "ps_5_0", 0);
    if (multisampled) {
        out.tone_ratio = one("PSExposureTone", "ps_5_0", 1);
        out.tone_glow = one("PSExposureTone", "ps_5_0", 2);
    } else {
        out.tone = one("PSExposureTone", "ps_5_0", 0);
    }
    return out;
}

}  // namespace qel::atmosphere
