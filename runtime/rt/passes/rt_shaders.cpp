// The blob table of the ray-traced lighting and the traced passes' compile
// path over their shader files.
#include "runtime/rt/passes/rt_shaders.h"

#include <cstdio>
#include <stdexcept>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/rt/passes/volume/rt_volume_shaders.h"
#include "runtime/rt/passes/rt_water.h"

namespace qel::rt {

// The table is a function-local static, built on the first call and kept until the program ends,
// so references and entry pointers taken from it stay valid. Rows that share an entry point differ
// by their macros: kCSTraceSplitRl builds CSTrace with RT_SPLIT and RT_RELIGHT defined. The last
// column selects the GLSL file instead of the HLSL one, so it must agree with where the entry
// point is written.
const std::vector<RtShaderEntry>& rt_shader_table() {
    static const std::vector<RtShaderEntry> table = {
        {"kCSTrace", "CSTrace", "cs_6_6", {}, true},
        {"kCSTraceRl", "CSTrace", "cs_6_6", {"RT_RELIGHT"}, true},
        {"kCSTraceSplit", "CSTrace", "cs_6_6", {"RT_SPLIT"}, true},
        {"kCSTraceSplitRl", "CSTrace", "cs_6_6", {"RT_SPLIT", "RT_RELIGHT"}, true},
        {"kCSTraceRefl", "CSTraceRefl", "cs_6_6", {}, true},
        {"kCSTraceReflRl", "CSTraceRefl", "cs_6_6", {"RT_RELIGHT"}, true},
        {"kCSTraceGi", "CSTraceGi", "cs_6_6", {}, true},
        {"kCSTraceGiRl", "CSTraceGi", "cs_6_6", {"RT_RELIGHT"}, true},
        {"kCSTraceGiPt", "CSTraceGi", "cs_6_6", {"RT_PATH_TRACING"}, true},
        {"kCSTraceGiPtRl", "CSTraceGi", "cs_6_6", {"RT_PATH_TRACING", "RT_RELIGHT"}, true},
        {"kCSTraceGlossy", "CSTraceGlossy", "cs_6_6", {}, true},
        {"kCSTraceGlossyRl", "CSTraceGlossy", "cs_6_6", {"RT_RELIGHT"}, true},
        {"kCSCacheClear", "CSCacheClear", "cs_6_6", {}, false},
        {"kCSCacheUpdate", "CSCacheUpdate", "cs_6_6", {}, true},
        {"kCSCacheUpdateRl", "CSCacheUpdate", "cs_6_6", {"RT_RELIGHT"}, true},
        {"kCSLightGrid", "CSLightGrid", "cs_6_6", {}, false},
        {"kCSTemporal", "CSTemporal", "cs_6_6", {}, false},
        {"kCSTemporalRefl", "CSTemporalRefl", "cs_6_6", {}, false},
        {"kCSAtrous1", "CSAtrous", "cs_6_6", {"RT_ITERATION=1"}, false},
        {"kCSAtrous2", "CSAtrous", "cs_6_6", {"RT_ITERATION=2"}, false},
        {"kCSAtrous", "CSAtrous", "cs_6_6", {"RT_ITERATION=3"}, false},
        {"kCSAtrousRefl", "CSAtrousRefl", "cs_6_6", {}, false},
        {"kVSComposite", "VSComposite", "vs_6_6", {}, false},
        {"kPSComposite", "PSComposite", "ps_6_6", {}, false},
        {"kPSCompositeFast", "PSComposite", "ps_6_6", {"RT_FAST"}, false},
        {"kPSCompositeChar", "PSComposite", "ps_6_6", {"RT_CHARACTER"}, false},
        {"kPSCompositeCharFast", "PSComposite", "ps_6_6", {"RT_CHARACTER", "RT_FAST"}, false},
        {"kPSCompositeRl", "PSComposite", "ps_6_6", {"RT_RELIGHT"}, false},
        {"kPSCompositeRlFast", "PSComposite", "ps_6_6", {"RT_RELIGHT", "RT_FAST"}, false},
        {"kPSCompositeCharRl", "PSComposite", "ps_6_6", {"RT_CHARACTER", "RT_RELIGHT"}, false},
        {"kPSCompositeCharRlFast", "PSComposite", "ps_6_6", {"RT_CHARACTER", "RT_RELIGHT", "RT_FAST"}, false},
        {"kCSRestirLights", "CSRestirLights", "cs_6_6", {}, false},
        {"kCSRestirDi", "CSRestirDi", "cs_6_6", {}, true},
        {"kCSRestirDiFast", "CSRestirDi", "cs_6_6", {"RT_FAST"}, true},
        {"kCSRestirDiSpatial", "CSRestirDiSpatial", "cs_6_6", {}, true},
        {"kCSRestirGi", "CSRestirGi", "cs_6_6", {}, true},
        {"kCSRestirGiSpatial", "CSRestirGiSpatial", "cs_6_6", {}, false},
        {"kCSRestirDiRl", "CSRestirDi", "cs_6_6", {"RT_RELIGHT"}, true},
        {"kCSRestirDiFastRl", "CSRestirDi", "cs_6_6", {"RT_FAST", "RT_RELIGHT"}, true},
        {"kCSRestirDiSpatialRl", "CSRestirDiSpatial", "cs_6_6", {"RT_RELIGHT"}, true},
        {"kCSRestirGiRl", "CSRestirGi", "cs_6_6", {"RT_RELIGHT"}, true},
        {"kCSRestirGiSpatialRl", "CSRestirGiSpatial", "cs_6_6", {"RT_RELIGHT"}, false},
        {"kCSWater", "CSWater", "cs_6_6", {}, true},
    };
    return table;
}

// Compares the characters of the name, not pointers, in a linear scan. An unknown name gives null,
// which compile_rt_shader turns into an exception; a found entry points into the static table and
// needs no freeing.
const RtShaderEntry* find_rt_shader(std::string_view blob) {
    for (const RtShaderEntry& e : rt_shader_table())
        if (blob == e.blob) return &e;
    return nullptr;
}

gpu::ShaderCode compile_rt_entry(const RtShaderEntry& e, const char* file,
                                 const std::vector<gpu::RegisterBinding>& bindings, const char* prefix,
                                 const gpu::ShaderCache& cache) {
    // This one string supplies both the source to compile and the bytes hashed for the cache name,
    // so the two cannot disagree.
    const std::string text = gpu::shader_text(file);
    gpu::CompileRequest r;
    r.source = text;
    r.source_name = file;
    r.entry = e.entry;
    r.profile = e.profile;
    r.bindings = bindings;
    r.storage_buffers = true;
    // Every pixel pass (the composites, the volume's apply and screen-space
    // contact shadows) blends with its second output.
    r.second_source = std::string_view(e.profile).starts_with("ps");
    for (const char* m : e.macros) {
        const std::string macro = m;
        // A macro without '=' becomes "1", as RT_FAST does. RT_ITERATION=2 has its '=' at position
        // 12, which splits it into the name RT_ITERATION and the value "2".
        const std::size_t eq = macro.find('=');
        if (eq == std::string::npos) r.macros.emplace_back(macro, "1");
        else r.macros.emplace_back(macro.substr(0, eq), macro.substr(eq + 1));
    }
    // The traced entry points share one GLSL file, so the added macro picks the one to build:
    // CSTraceGi defines ENTRY_CSTraceGi. It joins the variant macros already collected and
    // replaces none of them.
    if (e.ray_queries) {
        r.language = gpu::ShaderLanguage::glsl;
        r.macros.emplace_back("ENTRY_" + std::string(e.entry), "1");
    }
    // The hash covers the shader text but not the macros or the entry point. Variants of one text
    // therefore get the same hash, and only the blob name in the file name keeps kCSAtrous1 and
    // kCSAtrous2 apart; blob names must stay unique.
    const std::uint64_t key = gpu::fnv1a64(gpu::kShaderKeySeed, text.data(), text.size());
    char name[96];
    // The longest table name, kPSCompositeCharRlFast, takes 22 characters; with "rt_", the
    // underscore, 16 hash digits and ".cso" that makes 46, well inside the 96-byte buffer. A much
    // longer prefix or name would be cut off at the end, where the hash stands.
    std::snprintf(name, sizeof name, "%s%s_%016llx.cso", prefix, e.blob, static_cast<unsigned long long>(key));
    return gpu::compile_cached(cache, name, key, r).code;
}

// Volume blobs are looked up first, so a name found there never reaches this file's table.
gpu::ShaderCode compile_rt_shader(std::string_view blob, const gpu::ShaderCache& cache) {
    // The traced volume's blobs have files and a root signature of their own.
    if (find_volume_shader(blob) != nullptr) return compile_volume_shader(blob, cache);
    const RtShaderEntry* e = find_rt_shader(blob);
    if (e == nullptr) throw std::invalid_argument("no ray-tracing shader named " + std::string(blob));
    // RtWater creates its pipeline over water_root_signature_desc(), so kCSWater has to be
    // compiled against that same layout. Wrapping the literal in a string_view makes the
    // comparison one of characters rather than of addresses.
    return compile_rt_entry(*e, e->ray_queries ? rt_files::kTraced : rt_files::kLighting,
                            gpu::binding_layout(e->blob == std::string_view("kCSWater") ? water_root_signature_desc()
                                                                                       : rt_root_signature_desc()),
                            "rt_", cache);
}

// The returned function holds the cache by reference, so the cache must outlive every copy of it.
ShaderSource rt_shader_source(const gpu::ShaderCache& cache) {
    return [&cache](std::string_view blob) { return compile_rt_shader(blob, cache); };
}

}  // namespace qel::rt
