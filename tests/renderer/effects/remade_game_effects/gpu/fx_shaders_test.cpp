/*
 * Compiles the effect shaders from their built-in text and checks the entries, their cache files
 * and the root signatures they are bound through. A cache file is named by entry, sample count and
 * a key made from the text, so an edited text leads to new files.
 */
#include "runtime/renderer/effects/remade_game_effects/gpu/fx_shaders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/renderer/effects/remade_game_effects/gpu/fx_shader_text.h"

namespace qel::effects {
namespace {

TEST(FxShaders, EveryEntryCompilesForOneAndFourSamples) {
    // A cache without a folder has nothing to load, so all seven entries are really compiled.
    const gpu::ShaderCache none(std::nullopt);
    for (std::uint32_t samples : {1u, 4u}) {
        FxShaderCode code;
        try {
            code = compile_fx_shaders(none, samples);
        } catch (const gpu::ShaderCompileError& e) {
            FAIL() << e.what();
        }
        EXPECT_EQ(code.compiled, 7u);
        for (const gpu::ShaderCode* c : {&code.sim, &code.clear, &code.vs_particle, &code.ps_particle, &code.ps_mask,
                                         &code.vs_decal, &code.ps_decal}) {
            EXPECT_FALSE(c->bytes.empty()) << samples;
        }
    }
}

TEST(FxShaders, TheDecalWritesBothBlendSources) {
    const FxShaderCode code = compile_fx_shaders(gpu::ShaderCache(std::nullopt), 1);
    // Blending with two sources needs a second output from the pixel shader; the decal shader has
    // one and the particle shader does not.
    EXPECT_TRUE(gpu::writes_second_source(code.ps_decal));
    EXPECT_FALSE(gpu::writes_second_source(code.ps_particle));
}

TEST(FxShaders, CacheFilesBySampleCountAndText) {
    const std::uint64_t key = fx_shader_key(fx_shader_text());
    EXPECT_EQ(fx_shader_file("CSSim", 4, 0x0123456789ABCDEFull), "fx_CSSim_4_0123456789abcdef.cso");
    EXPECT_NE(fx_shader_file("CSSim", 1, key), fx_shader_file("CSSim", 4, key));
    std::string changed(fx_shader_text());
    // Flips one bit in the middle of the text: the smallest edit must already give another key.
    changed[changed.size() / 2] ^= 1;
    EXPECT_NE(fx_shader_key(changed), key);

    const auto folder = std::filesystem::temp_directory_path() / ("fx_shader_cache_" + std::to_string(::getpid()));
    // A folder left by an earlier process with the same id would turn the first seven compiles
    // into cache hits.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(gpu::prepare_private_folder(folder));
    const gpu::ShaderCache cache(folder);
    EXPECT_EQ(compile_fx_shaders(cache, 1).compiled, 7u);
    const FxShaderCode again = compile_fx_shaders(cache, 1);
    EXPECT_EQ(again.from_cache, 7u);
    EXPECT_TRUE(std::filesystem::exists(folder / fx_shader_file("PSParticle", 1, key)));
    std::filesystem::remove_all(folder);
}

TEST(FxShaders, RootSignaturesAreValidAndTheComputeEntriesWriteThePool) {
    EXPECT_NO_THROW(gpu::validate_root_signature(fx_graphics_root()));
    EXPECT_NO_THROW(gpu::validate_root_signature(fx_compute_root()));
    EXPECT_EQ(fx_graphics_root().parameters.size(), 7u);
    bool pool = false;
    // u0 is the register the pool is written through.
    for (const gpu::RegisterBinding& b : fx_compute_bindings()) pool = pool || b.name() == "u0";
    EXPECT_TRUE(pool);
}

}  // namespace
}  // namespace qel::effects
