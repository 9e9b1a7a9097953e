// GPU Voodoo renderer: the on-disk cache of the pixel-pipeline shader.
#include "runtime/gpu/voodoo/voodoo_shader_cache.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/voodoo/voodoo_shader.h"
#include "runtime/gpu/device/gpu_switches.h"

namespace qel::gpu {
// Turns the two shader texts into compiled vertex and pixel shaders, taking each from disk when it
// can. The environment read here decides whether a folder is used, where it lies and whether a
// debug view is compiled in; the launcher's data folder stands in for an empty data root.
// voodoo_shaders and scanout_shaders both go through shader_pair, which hashes source, entry,
// profile and debug view into a key, names the file after it and leaves loading or compiling to
// compile_cached.
VoodooShaderEnvironment read_voodoo_shader_environment() {
    VoodooShaderEnvironment env;
    const GpuSwitches switches = read_gpu_switches();
    env.cache = switches.shader_cache;
    env.debug_view = switches.debug_view;
    env.data_root = switches.data_root;
    if (env.data_root.empty()) env.data_root = switches.launcher_data;
    return env;
}

// Each step goes on from the hash so far, so the order of the parts belongs to the key; changing
// it would leave the files already stored unused.
uint64_t voodoo_shader_key(std::string_view source, const std::string& entry, const std::string& profile,
                           const std::string& debug_view) {
    uint64_t h = fnv1a64(kShaderKeySeed, source.data(), source.size());
    h = fnv1a64(h, entry.data(), entry.size());
    h = fnv1a64(h, profile.data(), profile.size());
    if (!debug_view.empty()) h = fnv1a64(h, debug_view.data(), debug_view.size());
    return h;
}

std::string voodoo_shader_file(uint64_t key) {
    char name[64];
    // Padded to 16 digits, so names have one length: key 0x1f ends in 000000000000001f.cso. The 38
    // characters fit the buffer.
    std::snprintf(name, sizeof name, "qel_voodoo_shader_%016llx.cso", static_cast<unsigned long long>(key));
    return name;
}

std::filesystem::path voodoo_shader_folder(const std::string& data_root) {
    if (!data_root.empty()) return std::filesystem::path(data_root) / "cache";
    return data_cache_folder({}, "voodoo");
}

namespace {

VoodooShaders shader_pair(const VoodooShaderEnvironment& env, const std::vector<RegisterBinding>& bindings,
                          std::string_view source, const char* vs_entry, const char* ps_entry) {
    std::optional<std::filesystem::path> folder;
    if (env.cache) {
        const std::filesystem::path f = voodoo_shader_folder(env.data_root);
        // folder stays empty when the cache is off, no path is known or the folder cannot be
        // prepared; the shaders are still made then.
        if (!f.empty() && prepare_private_folder(f)) folder = f;
    }
    const ShaderCache cache(folder);
    VoodooShaders out;
    for (ShaderCode* code : {&out.vs, &out.ps}) {
        CompileRequest request;
        request.source = source;
        request.source_name = "voodoo_shader";
        request.entry = code == &out.vs ? vs_entry : ps_entry;
        request.profile = code == &out.vs ? "vs_5_0" : "ps_5_0";
        request.bindings = bindings;
        // The macro changes the compiled code, so the same string goes into the key below.
        if (!env.debug_view.empty()) request.macros.push_back({"DEBUG_VIEW", env.debug_view});
        const uint64_t key = voodoo_shader_key(request.source, request.entry, request.profile, env.debug_view);
        const auto start = std::chrono::steady_clock::now();
        CompileResult result = compile_cached(cache, voodoo_shader_file(key), key, request);
        if (result.from_cache) {
            ++out.cache_hits;
        } else {
            // Adds up over both shaders, in milliseconds: 2500000 ns adds 2.5.
            out.compile_ms += double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()) /
                              1e6;
        }
        *code = std::move(result.code);
    }
    return out;
}

}  // namespace

VoodooShaders voodoo_shaders(const VoodooShaderEnvironment& env, const std::vector<RegisterBinding>& bindings) {
    return shader_pair(env, bindings, voodoo_shader_source(), "vs_main", "ps_main");
}

VoodooShaders scanout_shaders(const VoodooShaderEnvironment& env, const std::vector<RegisterBinding>& bindings) {
    return shader_pair(env, bindings, scanout_shader_source(), "vs_scanout", "ps_scanout");
}

}  // namespace qel::gpu
