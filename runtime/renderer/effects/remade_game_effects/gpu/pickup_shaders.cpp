/*
 * Prepares the pickup effect's root signature, cache names and compiled shaders. A digest of the
 * shader text and the bindings from the root signature go into each compile request, so an edited
 * text gets new cache names. The kinds compile on their own tasks while the calling thread does
 * the vertex and mask shaders; results are then collected in kind order.
 */
#include "runtime/renderer/effects/remade_game_effects/gpu/pickup_shaders.h"

#include <cstdio>
#include <exception>
#include <future>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/gpu/fx_shader_text.h"

namespace qel::effects {

gpu::RootSignatureDesc pickup_root() {
    using K = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{K::constant_buffer, 0, 1, gpu::Visibility::all},
                    {K::constant_buffer, 1, 1, gpu::Visibility::all},
                    {K::shader_resource, 0, 1, gpu::Visibility::all},
                    {K::table, 2, 1, gpu::Visibility::pixel},
                    {K::constants, 2, 1, gpu::Visibility::all}};
    return d;
}

std::uint64_t pickup_shader_key(std::string_view text) {
    return gpu::fnv1a64(gpu::kShaderKeySeed, text.data(), text.size());
}

std::string pickup_shader_file(const std::string& entry, std::optional<std::uint32_t> kind, std::uint32_t samples,
                               std::uint64_t key) {
    char name[160];
    const std::string k = kind ? std::to_string(*kind) : std::string();
    // The kind follows the entry with no separator: PSPickup, kind 3, 4 samples gives
    // pfx_PSPickup3_4_ and 16 hex digits. A name over 159 characters would be cut.
    std::snprintf(name, sizeof name, "pfx_%s%s_%u_%016llx.cso", entry.c_str(), k.c_str(), samples,
                  static_cast<unsigned long long>(key));
    return name;
}

PickupShaderCode compile_pickup_shaders(const gpu::ShaderCache& cache, std::uint32_t samples) {
    const std::string_view text = pickup_shader_text();
    const std::uint64_t key = pickup_shader_key(text);
    const auto bindings = gpu::binding_layout(pickup_root());
    // Tasks run this at the same time, so it only reads what it captures. The references stay good
    // because the futures, declared later, are destroyed first and wait for their tasks.
    const auto one = [&, key](const char* entry, const char* profile,
                              std::optional<std::uint32_t> kind) -> gpu::CompileResult {
        gpu::CompileRequest r;
        r.source = text;
        r.source_name = "pickup_fx";
        r.entry = entry;
        r.profile = profile;
        r.bindings = bindings;
        r.macros = {{"FX_SAMPLES", std::to_string(samples)}};
        if (kind) r.macros.emplace_back("PFX_KIND", std::to_string(*kind));
        r.storage_buffers = true;
        try {
            return gpu::compile_cached(cache, pickup_shader_file(entry, kind, samples, key), key, r);
        } catch (const gpu::ShaderCompileError& e) {
            // The kinds share one entry name, so the number is added to tell them apart.
            if (!kind) throw;
            throw gpu::ShaderCompileError(std::string(entry) + " kind " + std::to_string(*kind), e.compiler_text());
        }
    };
    std::vector<std::future<gpu::CompileResult>> tasks;
    tasks.reserve(kPickupKinds);
    for (std::uint32_t k = 0; k < kPickupKinds; ++k)
        tasks.push_back(std::async(std::launch::async, one, "PSPickup", "ps_5_0", std::optional<std::uint32_t>(k)));
    PickupShaderCode out;
    std::exception_ptr failure;
    const auto take = [&](gpu::CompileResult c, gpu::ShaderCode& into) {
        ++(c.from_cache ? out.from_cache : out.compiled);
        into = std::move(c.code);
    };
    // A failure is kept rather than thrown here, so that the loop below still takes each result.
    // The first one stored wins: vertex, then mask, then the lowest kind.
    try {
        take(one("VSPickup", "vs_5_0", std::nullopt), out.vs);
        take(one("PSPickupMask", "ps_5_0", std::nullopt), out.mask);
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::uint32_t k = 0; k < kPickupKinds; ++k) {
        try {
            take(tasks[k].get(), out.kinds[k]);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return out;
}

}  // namespace qel::effects
