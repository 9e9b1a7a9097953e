// The ray-traced lighting's HLSL through the project's compiler: which
// blobs compile, and that those that trace rays fail on the missing ray
// queries rather than on anything else.
#include "runtime/rt/passes/rt_shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "runtime/gpu/device/shader_compiler.h"
#include "runtime/gpu/device/vulkan/vulkan_internal.h"
#include "runtime/rt/passes/rt_lighting.h"
#include "runtime/rt/passes/rt_shader_text.h"
#include "runtime/rt/passes/rt_volume.h"
#include "runtime/rt/passes/rt_volume_shaders.h"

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

TEST(RtShaders, PassesThatTraceRaysNeedInlineRayQueriesTheFrontEndLacks) {
    const gpu::ShaderCache no_cache{std::nullopt};
    std::set<std::string> failed;
    // The line of the first ray-tracing construct in the text.
    const std::string_view text = rt_shader_text();
    const std::size_t at = text.find("RaytracingAccelerationStructure scene");
    ASSERT_NE(at, std::string_view::npos);
    const std::string where =
        "rt_lighting.hlsl:" + std::to_string(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n') + 1) + ":";
    for (const RtShaderEntry& e : rt_shader_table()) {
        if (!e.ray_queries) continue;
        SCOPED_TRACE(e.blob);
        try {
            compile_rt_shader(e.blob, no_cache);
            // A compiler that takes ray queries would compile it: that is fine too.
        } catch (const gpu::ShaderCompileError& err) {
            failed.insert(e.blob);
            // The failure is at the acceleration structure's declaration, the
            // first ray-tracing construct, not in the pass's own code.
            EXPECT_EQ(err.compiler_text().rfind(where, 0), 0u) << err.what();
        }
    }
    EXPECT_TRUE(failed.empty() || failed.size() == 23u) << failed.size();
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
        const std::vector<gpu::RegisterBinding> layout = gpu::binding_layout(f.root);
        for (const RtShaderEntry& e : f.table) {
            if (e.ray_queries) continue;
            SCOPED_TRACE(e.blob);
            const gpu::ShaderCode code = compile_rt_shader(e.blob, no_cache);
            for (const gpu::vulkan::SpirvArray& a : gpu::vulkan::spirv_arrays(code.bytes)) {
                ++arrays;
                const auto at = std::find_if(layout.begin(), layout.end(), [&](const gpu::RegisterBinding& b) {
                    return b.set == a.set && b.binding == a.binding;
                });
                ASSERT_NE(at, layout.end()) << a.set << "." << a.binding;
                EXPECT_EQ(at->count, gpu::kUnboundedCount) << at->name();
            }
            EXPECT_NO_THROW(gpu::vulkan::check_heap_arrays(code.bytes, f.root, indexing, e.blob));
            EXPECT_FALSE(gpu::vulkan::missing_binding(code.bytes, f.root).has_value());
        }
    }
    EXPECT_GT(arrays, 20u);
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
