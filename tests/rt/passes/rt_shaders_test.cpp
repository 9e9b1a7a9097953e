// The ray-traced lighting's shaders through the project's compiler: the
// HLSL passes and the GLSL passes that trace rays compile, and every
// resource of each lands on a binding of its pass's root signature.
#include "runtime/rt/passes/rt_shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_internal.h"
#include "runtime/rt/passes/rt_lighting.h"
#include "runtime/rt/passes/volume/rt_volume.h"
#include "runtime/rt/passes/volume/rt_volume_shaders.h"
#include "runtime/rt/passes/rt_water.h"

namespace qel::rt {
namespace {

TEST(RtShaders, PassesWithoutRayQueriesCompileToSpirV) {
    const gpu::ShaderCache no_cache{std::nullopt};
    int compiled = 0;
    for (const RtShaderEntry& e : rt_shader_table()) {
        if (e.ray_queries) continue;
        SCOPED_TRACE(e.blob);
        try {
            const gpu::ShaderCode code = compile_rt_shader(e.blob, no_cache);
            ASSERT_GE(code.bytes.size(), 20u);
            std::uint32_t magic = 0;
            std::memcpy(&magic, code.bytes.data(), 4);
            EXPECT_EQ(magic, 0x07230203u);  // SPIR-V
            EXPECT_EQ(code.entry, e.entry);
            ++compiled;
        } catch (const gpu::ShaderCompileError& err) {
            ADD_FAILURE() << err.what();
        }
    }
    EXPECT_EQ(compiled, 20);
}

// The module's capabilities (OpCapability operands).
std::set<std::uint32_t> capabilities_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> w(bytes.size() / 4);
    std::memcpy(w.data(), bytes.data(), w.size() * 4);
    std::set<std::uint32_t> out;
    for (std::size_t i = 5; i < w.size() && (w[i] >> 16) != 0; i += w[i] >> 16)
        if ((w[i] & 0xffff) == 17) out.insert(w[i + 1]);
    return out;
}

TEST(RtShaders, PassesThatTraceRaysCompileFromGlslWithRayQueries) {
    const gpu::ShaderCache no_cache{std::nullopt};
    constexpr std::uint32_t kCapabilityRayQuery = 4472;
    int compiled = 0;
    for (const auto* table : {&rt_shader_table(), &volume_shader_table()})
        for (const RtShaderEntry& e : *table) {
            if (!e.ray_queries) continue;
            SCOPED_TRACE(e.blob);
            try {
                const gpu::ShaderCode code = compile_rt_shader(e.blob, no_cache);
                EXPECT_EQ(code.entry, e.entry);
                EXPECT_EQ(capabilities_of(code.bytes).count(kCapabilityRayQuery), 1u);
                ++compiled;
            } catch (const gpu::ShaderCompileError& err) {
                ADD_FAILURE() << err.what();
            }
        }
    EXPECT_EQ(compiled, 25) << "the traced lighting's 23 and the volume's 2";
    // The variants differ: a relit trace is not the plain one.
    EXPECT_NE(compile_rt_shader("kCSTrace", no_cache).bytes, compile_rt_shader("kCSTraceRl", no_cache).bytes);
}

// Every resource array of every pass that compiles sits on an unbounded
// table of the pass's root signature (a view of the heap from slot 0), and
// a device with descriptor indexing binds it: none lands on another
// register's binding, as the arrays at t0 and u0 of their spaces did.
TEST(RtShaders, TheHeapArraysOfEveryCompiledPassSitOnUnboundedTables) {
    const gpu::ShaderCache no_cache{std::nullopt};
    gpu::vulkan::DescriptorIndexingOffer indexing;
    indexing.sampled_dynamic = indexing.storage_image_dynamic = indexing.storage_buffer_dynamic =
        indexing.runtime_array = indexing.partially_bound = indexing.variable_count = indexing.sampled_non_uniform =
            indexing.storage_image_non_uniform = indexing.storage_buffer_non_uniform = true;
    struct Family {
        const std::vector<RtShaderEntry>& table;
        gpu::RootSignatureDesc root;
    } families[] = {{rt_shader_table(), rt_root_signature_desc()},
                    {volume_shader_table(), volume_root_signature_desc()}};
    std::size_t arrays = 0;
    for (const Family& f : families) {
        for (const RtShaderEntry& e : f.table) {
            SCOPED_TRACE(e.blob);
            const gpu::RootSignatureDesc root =
                e.blob == std::string_view("kCSWater") ? water_root_signature_desc() : f.root;
            const std::vector<gpu::RegisterBinding> layout = gpu::binding_layout(root);
            const gpu::ShaderCode code = compile_rt_shader(e.blob, no_cache);
            for (const gpu::vulkan::SpirvArray& a : gpu::vulkan::spirv_arrays(code.bytes)) {
                ++arrays;
                const auto at = std::find_if(layout.begin(), layout.end(), [&](const gpu::RegisterBinding& b) {
                    return b.set == a.set && b.binding == a.binding;
                });
                ASSERT_NE(at, layout.end()) << a.set << "." << a.binding;
                EXPECT_EQ(at->count, gpu::kUnboundedCount) << at->name();
            }
            EXPECT_NO_THROW(gpu::vulkan::check_heap_arrays(code.bytes, root, indexing, e.blob));
            EXPECT_FALSE(gpu::vulkan::missing_binding(code.bytes, root).has_value());
        }
    }
    EXPECT_GT(arrays, 20u);
}

// The pixel passes whose pipelines blend with a second source (the
// lighting's composites, the volume's apply and its screen-space contact
// shadows) write it at location 0, index 1, where Vulkan's dual-source
// blending reads it; an output at location 1 would leave it undefined.
TEST(RtShaders, EveryPixelPassBlendingASecondSourceWritesItAtIndexOne) {
    const gpu::ShaderCache no_cache{std::nullopt};
    const ShaderSource source = rt_shader_source(no_cache);
    int checked = 0;
    for (const auto* table : {&rt_shader_table(), &volume_shader_table()})
        for (const RtShaderEntry& e : *table) {
            if (std::string_view(e.profile).substr(0, 2) != "ps") continue;
            SCOPED_TRACE(e.blob);
            EXPECT_TRUE(gpu::writes_second_source(source(e.blob)));
            ++checked;
        }
    EXPECT_EQ(checked, 10) << "eight composites, the apply and the screen-space contact shadows";
    EXPECT_FALSE(gpu::writes_second_source(source("kCSTemporal"))) << "a compute pass writes no blend source";
}

TEST(RtShaders, EveryBlobTheLightingAsksForIsInTheTable) {
    const char* blobs[] = {"kCSTrace", "kCSTraceSplit", "kCSTraceRefl", "kCSTraceGi", "kCSTraceGiPt", "kCSTemporal",
                           "kCSAtrous", "kCSAtrous1", "kCSAtrous2", "kCSLightGrid", "kCSCacheUpdate", "kCSCacheClear",
                           "kVSComposite", "kPSComposite", "kPSCompositeFast", "kPSCompositeChar",
                           "kPSCompositeCharFast", "kCSTraceRl", "kCSTraceSplitRl", "kCSTraceReflRl", "kCSTraceGiRl",
                           "kCSTraceGiPtRl", "kCSCacheUpdateRl", "kPSCompositeRl", "kPSCompositeRlFast",
                           "kPSCompositeCharRl", "kPSCompositeCharRlFast", "kCSTraceGlossy", "kCSTemporalRefl",
                           "kCSAtrousRefl", "kCSTraceGlossyRl", "kCSRestirLights", "kCSRestirDi", "kCSRestirDiFast",
                           "kCSRestirDiSpatial", "kCSRestirGi", "kCSRestirGiSpatial", "kCSRestirDiRl",
                           "kCSRestirDiFastRl", "kCSRestirDiSpatialRl", "kCSRestirGiRl", "kCSRestirGiSpatialRl",
                           "kCSWater"};
    for (const char* b : blobs) EXPECT_NE(find_rt_shader(b), nullptr) << b;
    EXPECT_EQ(rt_shader_table().size(), std::size(blobs));
    EXPECT_THROW(compile_rt_shader("kCSNothing", gpu::ShaderCache{std::nullopt}), std::invalid_argument);
}

}  // namespace
}  // namespace qel::rt
