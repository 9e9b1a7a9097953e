/*
 * Supplies the sky shaders' text, root signature, macros and cache names through free functions
 * whose only state is the text, loaded on first use. Callers must derive the variant bits and the
 * macros from the same options, because the key covers the bits but not the macros.
 */
#include "runtime/renderer/atmosphere/gpu/sky/sky_shader.h"

#include <cstdio>

#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::atmosphere {
namespace {

constexpr std::uint64_t kKeyStart = 0x5B1E0C3A9D27F461ull;

}  // namespace

gpu::RootSignatureDesc sky_root_signature(bool cloud_half) {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::table, 0, 1, gpu::Visibility::pixel},
                    {Kind::table, 1, 1, gpu::Visibility::pixel},
                    {Kind::shader_resource, 2, 1, gpu::Visibility::all},
                    {Kind::shader_resource, 7, 1, gpu::Visibility::pixel}};
    // Appended last so that parameters 0 to 4 keep their indices with or without it; one table
    // covers the two views at t3 and t4.
    if (cloud_half) d.parameters.push_back({Kind::table, 3, 2, gpu::Visibility::pixel});
    return d;
}

const std::string& sky_shader_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/atmosphere/gpu/sky/sky.hlsl");
    return text;
}

std::vector<std::pair<std::string, std::string>> sky_macros(bool multisampled, bool panorama, bool cloud_half,
                                                             bool debug_view) {
    std::vector<std::pair<std::string, std::string>> m;
    if (multisampled) m.emplace_back("SKY_MS", "1");
    if (debug_view) m.emplace_back("SKY_DEBUG_VIEW", "1");
    if (cloud_half) m.emplace_back("SKY_CLOUD_HALF", "1");
    if (panorama) m.emplace_back("SKY_PANORAMA", "1");
    return m;
}

// Each hash seeds the next, so a change to the text, the entry name or the variant yields a
// different key and a new cache file.
std::uint64_t sky_shader_key(const std::string& entry, unsigned variant) {
    const std::string& text = sky_shader_text();
    std::uint64_t k = gpu::fnv1a64(gpu::fnv1a64(kKeyStart, text.data(), text.size()), entry.data(), entry.size());
    return gpu::fnv1a64(k, &variant, sizeof variant);
}

std::string sky_shader_file(const std::string& entry, unsigned variant) {
    // Sixteen zero-padded hex digits and the terminator.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(sky_shader_key(entry, variant)));
    return "sky_" + entry + "_" + std::to_string(variant) + "_" + hex + ".cso";
}

}  // namespace qel::atmosphere
