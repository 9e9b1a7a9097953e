/*
 * Describes the root layouts of the effect shader and turns its entries into compiled code through
 * the shader cache. compile_fx_shaders hashes the text once and gives that key to each entry, so
 * an edit anywhere in the text changes the cache file name of them all. The register bindings come
 * from the same root descriptions that GpuFx creates its root signatures from, which keeps the
 * compiled registers and the root parameters in step.
 */
#include "runtime/renderer/effects/remade_game_effects/gpu/fx_shaders.h"

#include <cstdio>

#include "runtime/renderer/effects/remade_game_effects/gpu/fx_shader_text.h"

namespace qel::effects {

namespace {

using K = gpu::RootParameter::Kind;

}  // namespace

gpu::RootSignatureDesc fx_graphics_root() {
    gpu::RootSignatureDesc d;
    // A parameter's place in this list is the index GpuFx binds it by: 0 and 1 constants, 2 and 3
    // root views, 4 to 6 tables. Reordering the list means changing bind_graphics and the draws
    // with it.
    d.parameters = {{K::constant_buffer, 0, 1, gpu::Visibility::all}, {K::constant_buffer, 1, 1, gpu::Visibility::all},
                    {K::shader_resource, 0, 1, gpu::Visibility::all}, {K::shader_resource, 1, 1, gpu::Visibility::all},
                    {K::table, 2, 1, gpu::Visibility::all},           {K::table, 3, 1, gpu::Visibility::pixel},
                    {K::table, 4, 1, gpu::Visibility::pixel}};
    return d;
}

gpu::RootSignatureDesc fx_compute_root() {
    gpu::RootSignatureDesc d;
    gpu::RootParameter pool{K::table, 0, 1, gpu::Visibility::all};
    pool.views = gpu::RootParameter::Views::buffers;
    pool.unordered = true;
    d.parameters = {{K::constant_buffer, 0, 1, gpu::Visibility::all}, {K::shader_resource, 5, 1, gpu::Visibility::all},
                    pool};
    return d;
}

std::vector<gpu::RegisterBinding> fx_compute_bindings() { return gpu::binding_layout(fx_compute_root()); }

const std::vector<FxEntry>& fx_entries() {
    static const std::vector<FxEntry> entries = {
        {"CSSim", "cs_5_0", true},          {"CSClear", "cs_5_0", true},        {"VSParticle", "vs_5_0", false},
        {"PSParticle", "ps_5_0", false},    {"PSParticleMask", "ps_5_0", false}, {"VSDecal", "vs_5_0", false},
        {"PSDecal", "ps_5_0", false},
    };
    return entries;
}

std::uint64_t fx_shader_key(std::string_view text) { return gpu::fnv1a64(gpu::kShaderKeySeed, text.data(), text.size()); }

std::string fx_shader_file(const std::string& entry, std::uint32_t samples, std::uint64_t key) {
    char name[128];
    // The key is padded to 16 hex digits, so entry CSSim at 4 samples gives "fx_CSSim_4_", the
    // digits and ".cso". The sample count is in the name because FX_SAMPLES changes the code while
    // the text and its key stay the same.
    std::snprintf(name, sizeof name, "fx_%s_%u_%016llx.cso", entry.c_str(), samples,
                  static_cast<unsigned long long>(key));
    return name;
}

FxShaderCode compile_fx_shaders(const gpu::ShaderCache& cache, std::uint32_t samples) {
    FxShaderCode out;
    const std::string_view text = fx_shader_text();
    const std::uint64_t key = fx_shader_key(text);
    const auto graphics = gpu::binding_layout(fx_graphics_root());
    const auto compute = fx_compute_bindings();
    const auto one = [&](const FxEntry& e) {
        gpu::CompileRequest r;
        r.source = text;
        r.source_name = "gpu_fx";
        r.entry = e.name;
        r.profile = e.profile;
        r.bindings = e.compute ? compute : graphics;
        r.macros = {{"FX_SAMPLES", std::to_string(samples)}};
        r.storage_buffers = true;
        r.second_source = std::string_view(e.name) == "PSDecal";  // its multiplier is the blend's second source
        gpu::CompileResult c = gpu::compile_cached(cache, fx_shader_file(e.name, samples, key), key, r);
        ++(c.from_cache ? out.from_cache : out.compiled);
        return std::move(c.code);
    };
    // Entries are taken by position, so fx_entries must keep its order or a stage would receive
    // another stage's code.
    const auto& e = fx_entries();
    out.sim = one(e[0]);
    out.clear = one(e[1]);
    out.vs_particle = one(e[2]);
    out.ps_particle = one(e[3]);
    out.ps_mask = one(e[4]);
    out.vs_decal = one(e[5]);
    out.ps_decal = one(e[6]);
    return out;
}

}  // namespace qel::effects
