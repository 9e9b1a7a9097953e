// The traced volume's shaders through the project's compiler: the HLSL
// passes and the GLSL passes that trace rays compile, and the volume asks
// only for blobs of the table.
#include "runtime/rt/passes/volume/rt_volume_shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "runtime/gpu/device/shaders/shader_compiler.h"
#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::rt {
namespace {

// Compiles the blobs of the volume shader table in two groups, split by their ray_queries flag,
// and compares the names gathered on the way with a fixed set, so a blob added, dropped or moved
// to the other group shows up as a difference. The last test asks for blobs by name through the
// lighting's shader source, which has to serve both the volume's names and its own. The tests
// share no state: they build their own cache object from nullopt.
TEST(VolumeShaders, PassesWithoutRayQueriesCompileToSpirV) {
    const gpu::ShaderCache no_cache{std::nullopt};
    std::set<std::string> compiled;
    for (const RtShaderEntry& e : volume_shader_table()) {
        if (e.ray_queries) continue;
        SCOPED_TRACE(e.blob);
        try {
            const gpu::ShaderCode code = compile_volume_shader(e.blob, no_cache);
            // Twenty bytes are the five-word SPIR-V header, and the four-byte copy below relies on
            // them. A shorter blob leaves the whole test here, so the set is not compared.
            ASSERT_GE(code.bytes.size(), 20u);
            std::uint32_t magic = 0;
            std::memcpy(&magic, code.bytes.data(), 4);
            EXPECT_EQ(magic, 0x07230203u);  // SPIR-V
            EXPECT_EQ(code.entry, e.entry);
            EXPECT_EQ(code.profile, e.profile);
            compiled.insert(e.blob);
        } catch (const gpu::ShaderCompileError& err) {
            ADD_FAILURE() << err.what();
        }
    }
    EXPECT_EQ(compiled, (std::set<std::string>{"kVolCSVolIntegrate", "kVolCSContactTemporal", "kVolVSApply",
                                               "kVolPSApply", "kVolVSApplySS", "kVolPSContactSS"}));
}

TEST(VolumeShaders, TheInjectAndContactPassesTraceRaysFromTheirGlsl) {
    const gpu::ShaderCache no_cache{std::nullopt};
    std::set<std::string> traced;
    for (const RtShaderEntry& e : volume_shader_table()) {
        if (!e.ray_queries) continue;
        // Recorded before the compile, and with no try block here: a compile error ends the test
        // instead of moving on to the next blob.
        traced.insert(e.blob);
        SCOPED_TRACE(e.blob);
        const gpu::ShaderCode code = compile_volume_shader(e.blob, no_cache);
        EXPECT_EQ(code.entry, e.entry);
    }
    EXPECT_EQ(traced, (std::set<std::string>{"kVolCSVolInject", "kVolCSContactRaw"}));
    const std::string traced_text = gpu::shader_text(rt_files::kVolumeTraced);
    EXPECT_EQ(traced_text.find("RaytracingAccelerationStructure"), std::string::npos);
    EXPECT_NE(traced_text.find("ENTRY_CSContactRaw"), std::string::npos);
}

TEST(VolumeShaders, TheLightingsShaderSourceServesTheVolumesBlobs) {
    const gpu::ShaderCache no_cache{std::nullopt};
    // Six blobs without ray queries plus the two traced ones.
    EXPECT_EQ(volume_shader_table().size(), 8u);
    // The blobs the volume makes its pipelines from, through the source the
    // renderer hands it.
    for (const char* blob : {"kVolCSVolInject", "kVolCSVolIntegrate", "kVolCSContactRaw", "kVolCSContactTemporal",
                             "kVolVSApply", "kVolPSApply"})
        EXPECT_NE(find_volume_shader(blob), nullptr) << blob;
    const ShaderSource source = rt_shader_source(no_cache);
    EXPECT_EQ(source("kVolPSApply").entry, "PSApply");
    EXPECT_EQ(source("kVolCSVolIntegrate").entry, "CSVolIntegrate");
    EXPECT_EQ(source("kCSTemporal").entry, "CSTemporal");  // the lighting's own blobs still come from its text
    EXPECT_THROW(source("kVolCSNothing"), std::invalid_argument);
    // The source accepted this same name above, but the direct call refuses it: it does not fall
    // back to the lighting's shaders.
    EXPECT_THROW(compile_volume_shader("kCSTemporal", no_cache), std::invalid_argument);
}

}  // namespace
}  // namespace qel::rt
