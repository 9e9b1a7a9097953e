// The traced volume's blob table and its compile path over the volume's
// files (rt_volume.hlsl, and rt_volume_traced.glsl for the passes that
// trace rays).
#include "runtime/rt/passes/volume/rt_volume_shaders.h"

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/rt/passes/volume/rt_volume.h"

namespace qel::rt {

// Built once on first use and never changed, so the entry pointers handed out by
// find_volume_shader() stay valid. The last field marks the passes that trace rays and so decides
// which source file is compiled.
const std::vector<RtShaderEntry>& volume_shader_table() {
    static const std::vector<RtShaderEntry> table = {
        {"kVolCSVolInject", "CSVolInject", "cs_6_6", {}, true},
        {"kVolCSVolIntegrate", "CSVolIntegrate", "cs_6_6", {}, false},
        {"kVolCSContactRaw", "CSContactRaw", "cs_6_6", {}, true},
        {"kVolCSContactTemporal", "CSContactTemporal", "cs_6_6", {}, false},
        {"kVolVSApply", "VSApply", "vs_6_6", {}, false},
        {"kVolPSApply", "PSApply", "ps_6_6", {}, false},
        {"kVolVSApplySS", "VSApplySS", "vs_6_6", {}, false},
        {"kVolPSContactSS", "PSContactSS", "ps_6_6", {}, false},
    };
    return table;
}

// Matches the exact, case-sensitive blob name and returns null when there is none.
const RtShaderEntry* find_volume_shader(std::string_view blob) {
    for (const RtShaderEntry& e : volume_shader_table())
        if (blob == e.blob) return &e;
    return nullptr;
}

gpu::ShaderCode compile_volume_shader(std::string_view blob, const gpu::ShaderCache& cache) {
    const RtShaderEntry* e = find_volume_shader(blob);
    if (e == nullptr) throw std::invalid_argument("no volume shader named " + std::string(blob));
    // The binding layout comes from the same description RtVolume builds its root signature from,
    // so a change there reaches both the shaders and the pipelines.
    return compile_rt_entry(*e, e->ray_queries ? rt_files::kVolumeTraced : rt_files::kVolume,
                            gpu::binding_layout(volume_root_signature_desc()), "rtvol_", cache);
}

}  // namespace qel::rt
