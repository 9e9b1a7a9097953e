/*
 * Describes the fog shaders to the device: their root signatures, their source files and their
 * compiled code. A table links each compute kernel to its entry point and file, and both root
 * signature and compile request are built from here so that bindings and code agree. Compiled code
 * goes through the shader cache under a name made from the entry, the variant and a hash of the
 * source text.
 */
#include "runtime/renderer/atmosphere/gpu/fog/fog_compute_shader.h"

#include <cstdio>
#include <stdexcept>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"
#include "runtime/renderer/atmosphere/gpu/fog/fog_shader.h"
#include "runtime/rt/passes/scene_buffers_root.h"

namespace qel::atmosphere {
namespace {

// Each entry's file in runtime/renderer/atmosphere/gpu/fog/.
struct Kernel {
    const char* entry;
    const char* file;
    // Threads per group in x, y and z. The dispatch counts in FogCompute::record depend on these
    // sizes, such as grid / 4 for the injection and map size / 8 for the flow.
    std::uint32_t threads[3];
};
// Rows must follow the order of FogKernel, whose value is the index. The static_assert below
// checks the number of rows, not their order.
constexpr Kernel kKernels[] = {
    {"CSFogNoiseInit", "fog_noise_init.hlsl", {4, 4, 4}}, {"CSFogScene", "fog_scene_tiles.hlsl", {8, 8, 1}},
    {"CSFogBright", "fog_bright.hlsl", {8, 8, 1}},        {"CSFogSplat", "fog_splat.hlsl", {8, 8, 1}},
    {"CSFogMap", "fog_map.hlsl", {8, 8, 1}},              {"CSFogFlow", "fog_flow.hlsl", {8, 8, 1}},
    {"CSFogInjectSS", "fog_inject.hlsl", {4, 4, 4}},      {"CSFogIntegrate", "fog_integrate.hlsl", {8, 8, 1}},
};
constexpr const char* kApplyFile = "fog_apply.hlsl";
constexpr const char* kFolder = "runtime/renderer/atmosphere/gpu/fog/";
static_assert(std::size(kKernels) == static_cast<std::size_t>(FogKernel::count));

// Start value of the source hash; changing it gives every shader compiled here a new cache key.
constexpr std::uint64_t kKeyStart = 0x5B1E3D22A0C4F917ull;

}  // namespace

// The order of the parameters defines the indices in fog_cs_root: two constant buffers, four pass
// constants, depth, colour, then inputs and outputs. Inputs start at register 2 because depth and
// colour take 0 and 1; outputs count from 0 in the unordered range.
gpu::RootSignatureDesc fog_compute_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::constant_buffer, 1, 1, gpu::Visibility::all},
                    {Kind::constants, 2, 4, gpu::Visibility::all},
                    {Kind::table, 0, 1, gpu::Visibility::all},
                    {Kind::table, 1, 1, gpu::Visibility::all}};
    for (std::uint32_t i = 0; i < fog_cs_root::ins; ++i) d.parameters.push_back({Kind::table, 2 + i, 1, gpu::Visibility::all});
    for (std::uint32_t i = 0; i < fog_cs_root::outs; ++i) {
        gpu::RootParameter p{Kind::table, i, 1, gpu::Visibility::all};
        p.unordered = true;
        d.parameters.push_back(p);
    }
    return d;
}

// The fog's parameters are appended, which leaves the scene's own indices unchanged. They use
// registers 1 and 2, as in the compute root signature.
gpu::RootSignatureDesc fog_rays_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d = rt::scene_buffers_root(false);
    d.parameters.push_back({Kind::constant_buffer, 1, 1, gpu::Visibility::all});
    d.parameters.push_back({Kind::constants, 2, 4, gpu::Visibility::all});
    return d;
}

gpu::RootSignatureDesc fog_apply_root_signature() {
    gpu::RootSignatureDesc d = fog_compute_root_signature();
    // Keeps the parameters up to the first input table and drops the other inputs and all
    // unordered outputs, so the remaining indices stay equal to the compute ones.
    d.parameters.resize(fog_cs_root::in0 + 1);
    return d;
}

const char* fog_kernel_entry(FogKernel k) { return kKernels[static_cast<int>(k)].entry; }

// The name "apply" stands for the file shared by the vertex and pixel shader. An unknown name
// throws, including CSFogInject, which is compiled separately.
std::string fog_compute_text(const std::string& entry) {
    if (entry == "apply") return gpu::shader_text(std::string(kFolder) + kApplyFile);
    for (const Kernel& k : kKernels)
        if (entry == k.entry) return gpu::shader_text(std::string(kFolder) + k.file);
    throw std::invalid_argument("no fog compute entry " + entry);
}

FogComputeCode compile_fog_compute(const gpu::ShaderCache& cache, bool ms, bool dual) {
    FogComputeCode out;
    const auto compute = gpu::binding_layout(fog_compute_root_signature());
    const auto apply = gpu::binding_layout(fog_apply_root_signature());
    auto one = [&](const std::string& entry, const std::string& text_entry, const char* profile) {
        const auto& bindings = text_entry == "apply" ? apply : compute;
        const std::string text = fog_compute_text(text_entry);
        // The hash covers the text but not the macros, so the variant has to be part of the file
        // name below, for example PSFogApplyMSDual.
        const std::uint64_t key = gpu::fnv1a64(kKeyStart, text.data(), text.size());
        gpu::CompileRequest r;
        r.source = text;
        r.source_name = "fog_compute";
        r.entry = entry;
        r.profile = profile;
        r.bindings = bindings;
        if (ms) r.macros.emplace_back("FOG_MS", "1");
        // Only the pixel shader writes the second blend source; the vertex shader from the same
        // text is compiled without it.
        const bool second_source = dual && text_entry == "apply" && entry == "PSFogApply";
        if (second_source) r.macros.emplace_back("FOG_DUAL", "1");
        r.second_source = second_source;
        const std::string file = fog_shader_file(entry + (ms ? "MS" : "") + (second_source ? "Dual" : ""), key);
        gpu::CompileResult c = gpu::compile_cached(cache, file, key, r);
        // Each shader raises exactly one of the two counters, ten in all for the eight kernels and
        // two apply stages.
        ++(c.from_cache ? out.from_cache : out.compiled);
        return std::move(c.code);
    };
    for (int i = 0; i < static_cast<int>(FogKernel::count); ++i)
        out.cs[i] = one(kKernels[i].entry, kKernels[i].entry, "cs_5_0");
    out.vs = one("VSFogFull", "apply", "vs_5_0");
    out.apply = one("PSFogApply", "apply", "ps_5_0");
    return out;
}

// Takes no multisample flag, so one pipeline serves both variants. Its bindings come from the rays
// root signature, the one inject_traced sets.
gpu::ShaderCode compile_fog_inject_traced(const gpu::ShaderCache& cache) {
    const std::string text = gpu::shader_text(kFogInjectTracedFile);
    const std::uint64_t key = gpu::fnv1a64(kKeyStart, text.data(), text.size());
    gpu::CompileRequest r;
    r.source = text;
    r.source_name = kFogInjectTracedFile;
    r.entry = "CSFogInject";
    r.profile = "cs_6_6";
    r.language = gpu::ShaderLanguage::glsl;
    r.bindings = gpu::binding_layout(fog_rays_root_signature());
    r.storage_buffers = true;
    return gpu::compile_cached(cache, fog_shader_file("CSFogInject", key), key, r).code;
}

}  // namespace qel::atmosphere
