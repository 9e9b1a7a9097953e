// The fog shader's constant blocks have the host records' layout member
// for member (VolFrame at b0, FogFrame at b1), and the family is compiled
// once and then taken from the shader cache under its keyed file names.
#include "runtime/renderer/atmosphere/gpu/fog/fog_shader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>

#include "runtime/renderer/atmosphere/fog_frame.h"
#include "runtime/renderer/atmosphere/volume_constants.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spirv_blocks.h"

namespace qel::atmosphere {
namespace {

// Offsets of every member of a block whose members are 16-byte vectors or
// arrays of them: member k starts where the vectors before it end.
std::vector<std::uint32_t> vector_offsets(std::initializer_list<std::uint32_t> counts) {
    std::vector<std::uint32_t> out;
    std::uint32_t at = 0;
    for (std::uint32_t n : counts) {
        out.push_back(at);
        at += 16 * n;
    }
    return out;
}

TEST(FogShader, TheConstantBlocksMatchTheHostRecords) {
    qel::test::ScratchDir dir("qel-fog-shader");
    const FogShaderCode code = compile_fog_shaders(gpu::ShaderCache(dir.path()), false);
    EXPECT_EQ(code.compiled, 3u);
    const auto blocks = qel::test::spirv_block_offsets(code.fog.bytes);
    ASSERT_EQ(blocks.count(0), 1u);
    ASSERT_EQ(blocks.count(1), 1u);
    const std::initializer_list<std::uint32_t> vol_counts = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                             1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 16, 72, 1, 1};
    EXPECT_EQ(blocks.at(0), vector_offsets(vol_counts));
    EXPECT_EQ(blocks.at(0).back(), offsetof(VolFrame, gr_col));
    EXPECT_EQ(blocks.at(0)[28], offsetof(VolFrame, fogt));
    const std::initializer_list<std::uint32_t> fog_counts = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                             1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 16, 16, 16, 16, 1, 1, 1,
                                                             1, 32, 16, 32, 256, 8, 2, 1, 1};
    EXPECT_EQ(blocks.at(1), vector_offsets(fog_counts));
    EXPECT_EQ(blocks.at(1)[29], offsetof(FogFrame, lf_smoke));
    EXPECT_EQ(blocks.at(1)[39], offsetof(FogFrame, lf_src));
    EXPECT_EQ(blocks.at(1)[40], offsetof(FogFrame, lf_bn));
    EXPECT_EQ(blocks.at(1).back(), offsetof(FogFrame, lf_body));
    EXPECT_EQ(blocks.at(1).back() + 16, sizeof(FogFrame));

    const FogShaderCode again = compile_fog_shaders(gpu::ShaderCache(dir.path()), false);
    EXPECT_EQ(again.from_cache, 3u);
    EXPECT_EQ(again.fog.bytes, code.fog.bytes);
    const std::uint64_t key = fog_shader_key(fog_shader_text());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / fog_shader_file("PSFogApply", key)));
    EXPECT_EQ(fog_shader_file("VSFogFull", 0x1234), "fog_VSFogFull_0000000000001234.cso");
}

}  // namespace
}  // namespace qel::atmosphere
