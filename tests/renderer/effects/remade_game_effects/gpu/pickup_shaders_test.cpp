// The pickup shader compiles for one and four samples: the vertex and mask
// shaders and the pixel shader of every kind; a second pass reads them all
// from the cache.
#include "runtime/renderer/effects/remade_game_effects/gpu/pickup_shaders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "runtime/renderer/effects/remade_game_effects/gpu/fx_shader_text.h"

namespace qel::effects {
namespace {

TEST(PickupShaders, EveryKindCompilesAndIsCached) {
    const auto folder = std::filesystem::temp_directory_path() / ("pfx_cache_" + std::to_string(::getpid()));
    ASSERT_TRUE(gpu::prepare_private_folder(folder));
    const gpu::ShaderCache cache(folder);
    for (const std::uint32_t samples : {1u, 4u}) {
        const PickupShaderCode code = compile_pickup_shaders(cache, samples);
        EXPECT_EQ(code.compiled, 26u) << samples;
        EXPECT_FALSE(code.vs.bytes.empty());
        EXPECT_FALSE(code.mask.bytes.empty());
        for (std::uint32_t k = 0; k < kPickupKinds; ++k) EXPECT_FALSE(code.kinds[k].bytes.empty()) << "kind " << k;
        // Kinds compile only their own effect: no two pixel shaders alike.
        for (std::uint32_t k = 1; k < kPickupKinds; ++k) EXPECT_NE(code.kinds[k].bytes, code.kinds[k - 1].bytes) << k;
    }
    const std::uint64_t key = pickup_shader_key(pickup_shader_text());
    EXPECT_TRUE(std::filesystem::exists(folder / pickup_shader_file("PSPickup", 23u, 4, key)));
    EXPECT_TRUE(std::filesystem::exists(folder / pickup_shader_file("VSPickup", std::nullopt, 1, key)));
    const PickupShaderCode again = compile_pickup_shaders(cache, 4);
    EXPECT_EQ(again.from_cache, 26u);
    EXPECT_EQ(again.compiled, 0u);
    std::filesystem::remove_all(folder);
}

TEST(PickupShaders, FileNamesAndRoot) {
    EXPECT_EQ(pickup_shader_file("PSPickup", 7u, 4, 0x12ABull), "pfx_PSPickup7_4_00000000000012ab.cso");
    EXPECT_EQ(pickup_shader_file("VSPickup", std::nullopt, 1, 1), "pfx_VSPickup_1_0000000000000001.cso");
    // The key starts from the shader-cache seed, not the usual offset basis.
    EXPECT_EQ(pickup_shader_key(""), 0x14650FB0739D0383ull);
    const auto root = pickup_root();
    ASSERT_EQ(root.parameters.size(), 5u);
    EXPECT_EQ(root.parameters[3].reg, 2u);
    EXPECT_EQ(root.parameters[3].visibility, gpu::Visibility::pixel);
    EXPECT_EQ(root.parameters[4].kind, gpu::RootParameter::Kind::constants);
    EXPECT_NO_THROW(gpu::validate_root_signature(root));
}

}  // namespace
}  // namespace qel::effects
