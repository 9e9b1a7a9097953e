// Presenter shaders: every entry point compiles against the presenter's
// root signature, the cache key covers source, entry and profile, and a
// second start takes every shader from the cache.
#include "runtime/gpu/presenter/presenter_shader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include "runtime/gpu/device/shaders/shader_cache.h"

namespace qel::gpu {
namespace {

TEST(PresenterShader, TheKeyIsFnvOverSourceEntryAndProfileWithTheirZeros) {
    // Reference computed byte by byte.
    auto fnv = [](std::uint64_t h, const std::string& bytes) {
        // Each byte is mixed in before the multiplication, which wraps at 64 bits. Reading the
        // bytes as unsigned char matters: a signed one above 0x7f would extend its sign into the
        // high bits.
        for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
        return h;
    };
    const std::string source = "float4 main() : SV_Target { return 1; }";
    std::uint64_t want = fnv(0x14650fb0739d0383ull, source);
    // The hash so far seeds the next piece. The zero byte after the entry marks where it ends, so
    // moving a character from the entry to the profile changes the key. The source is hashed
    // without such a zero.
    want = fnv(want, std::string("ps_blit") + '\0');
    want = fnv(want, std::string("ps_5_0") + '\0');
    EXPECT_EQ(presenter_shader_key(source, "ps_blit", "ps_5_0"), want);
    EXPECT_NE(presenter_shader_key(source, "ps_blit", "vs_5_0"), want);
    // The key is written as 16 hexadecimal digits with its leading zero kept.
    EXPECT_EQ(presenter_shader_file("ps_blit", 0x0123456789abcdefull), "presenter_ps_blit_0123456789abcdef.cso");
}

TEST(PresenterShader, TheCacheFolderFollowsTheDataRoot) {
    EXPECT_EQ(presenter_shader_folder("/data/qel"), std::filesystem::path("/data/qel/cache/presenter"));
    const std::optional<std::filesystem::path> own = shader_cache_folder(read_shader_cache_environment());
    // Without a data root the folder sits under the general shader cache; if that has no folder
    // either, the path is empty.
    EXPECT_EQ(presenter_shader_folder(""), own ? *own / "presenter" : std::filesystem::path());
}

TEST(PresenterShader, AllEightCompileAndASecondStartReadsThemFromTheCache) {
    // The process id keeps two test runs at the same time out of each other's folder.
    const auto root = std::filesystem::temp_directory_path() / ("qel_presenter_shader_test_" + std::to_string(getpid()));
    const ShaderCache cache = presenter_shader_cache(root.string());
    ASSERT_TRUE(cache.enabled());
    const PresenterShaders first = compile_presenter_shaders(cache);
    // Zero hits are expected because nothing has been written under this root yet.
    EXPECT_EQ(first.from_cache, 0u);
    for (std::size_t i = 0; i < kPresenterShaderCount; ++i) {
        const auto which = static_cast<PresenterShader>(i);
        EXPECT_FALSE(first[which].bytes.empty()) << presenter_shader_entry(which);
        EXPECT_EQ(first[which].profile, presenter_shader_profile(which));
    }
    EXPECT_EQ(std::string(presenter_shader_profile(PresenterShader::vs_ui)), "vs_5_0");
    EXPECT_EQ(std::string(presenter_shader_profile(PresenterShader::ps_ambient)), "ps_5_0");
    const PresenterShaders second = compile_presenter_shaders(cache);
    EXPECT_EQ(second.from_cache, kPresenterShaderCount);
    EXPECT_EQ(second[PresenterShader::ps_blit].bytes, first[PresenterShader::ps_blit].bytes);

    // A deleted file is compiled and written again.
    const std::string entry = presenter_shader_entry(PresenterShader::ps_layer);
    // The path is rebuilt from the same source, entry and profile the compiler step uses. A
    // mismatch in any of them names a file that does not exist, and the assertion below stops the
    // test.
    const auto file = root / "cache" / "presenter" /
                      presenter_shader_file(entry, presenter_shader_key(presenter_shader(), entry, "ps_5_0"));
    ASSERT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
    // Just the deleted shader misses, and compiling it also puts the file back.
    EXPECT_EQ(compile_presenter_shaders(cache).from_cache, kPresenterShaderCount - 1);
    EXPECT_TRUE(std::filesystem::exists(file));

    // An empty or truncated file is compiled again.
    { std::ofstream(file, std::ios::trunc); }
    // This run must also rewrite the file in full, since the next step subtracts 7 from its size.
    EXPECT_EQ(compile_presenter_shaders(cache).from_cache, kPresenterShaderCount - 1);
    // The file is damaged but not empty, so checking for an empty file alone would not catch it.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 7);
    EXPECT_EQ(compile_presenter_shaders(cache).from_cache, kPresenterShaderCount - 1);
    EXPECT_EQ(compile_presenter_shaders(cache).from_cache, kPresenterShaderCount) << "and written whole";
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace qel::gpu
