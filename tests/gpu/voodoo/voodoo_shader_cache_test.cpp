// The disk cache of the pixel-pipeline and scan-out shaders (two entry
// points each): a second back end compiles nothing, the switch turns the cache off without leaving files, the debug
// view changes the keys, and an empty or damaged file is compiled again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/voodoo/device_backend.h"
#include "runtime/gpu/voodoo/voodoo_shader.h"
#include "runtime/gpu/voodoo/voodoo_shader_cache.h"
#include "tests/support/scratch_dir.h"

namespace qel::gpu {
namespace {

// Each call builds its own device and back end, so a hit it reports can only come from files a
// previous call left in the same folder. The braces at the call sites give the cache switch, the
// debug view and the base directory, in that order.
std::string statistics_with(const VoodooShaderEnvironment& env) {
    RecordingDevice device;
    DeviceBackendOptions options;
    options.shaders = env;
    return create_device_backend(device, options)->statistics();
}

// A missing folder counts as 0 because directory_iterator throws on a path that does not exist.
// Subdirectories add nothing.
size_t files_in(const std::filesystem::path& folder) {
    if (!std::filesystem::exists(folder)) return 0;
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
    return n;
}

TEST(VoodooShaderCache, ASecondBackEndCompilesNothingAndTheSwitchTurnsItOff) {
    test::ScratchDir dir;
    const std::filesystem::path folder = voodoo_shader_folder(dir.path().string());
    EXPECT_EQ(folder, dir.path() / "cache");
    // Two sources with two entry points each give four files. The first run finds none of them,
    // the second finds all four.
    EXPECT_NE(statistics_with({true, {}, dir.path().string()}).find("shader_cache_hits=0"), std::string::npos);
    EXPECT_EQ(files_in(folder), 4u);
    EXPECT_NE(statistics_with({true, {}, dir.path().string()}).find("shader_cache_hits=4"), std::string::npos);

    test::ScratchDir off;
    EXPECT_NE(statistics_with({false, {}, off.path().string()}).find("shader_cache_hits=0"), std::string::npos);
    // Stricter than counting files: files_in would also give 0 for an empty folder, while here the
    // folder itself must not be created.
    EXPECT_FALSE(std::filesystem::exists(voodoo_shader_folder(off.path().string())));
}

TEST(VoodooShaderCache, KeysFollowTheSourceEntryProfileAndDebugView) {
    const std::string src(voodoo_shader_source());
    // Every comparison below changes one argument against this key, so a key that ignored any of
    // them would fail on its own line.
    const uint64_t base = voodoo_shader_key(src, "ps_main", "ps_5_0", "");
    EXPECT_NE(base, voodoo_shader_key(src, "vs_main", "ps_5_0", ""));
    EXPECT_NE(base, voodoo_shader_key(src, "ps_main", "vs_5_0", ""));
    EXPECT_NE(base, voodoo_shader_key(src, "ps_main", "ps_5_0", "2"));
    EXPECT_NE(base, voodoo_shader_key(src + " ", "ps_main", "ps_5_0", ""));
    EXPECT_NE(base, voodoo_shader_key(scanout_shader_source(), "ps_main", "ps_5_0", ""));
    // FNV-1a 64 from the seed over the bytes alone, without separators.
    EXPECT_EQ(voodoo_shader_key("a", "b", "c", ""), voodoo_shader_key("ab", "", "c", ""));
    // The key is printed as 16 hex digits with leading zeros, so 0x1234 gets twelve zeros in
    // front.
    EXPECT_EQ(voodoo_shader_file(0x1234), "qel_voodoo_shader_0000000000001234.cso");

    test::ScratchDir dir;
    statistics_with({true, {}, dir.path().string()});
    // Without the view in the key this run would hit the first four files and the count would stay
    // at 4 instead of 4 + 4.
    statistics_with({true, "2", dir.path().string()});
    EXPECT_EQ(files_in(voodoo_shader_folder(dir.path().string())), 8u) << "a debug view has files of its own";
}

TEST(VoodooShaderCache, EmptyOrDamagedFilesAreCompiledAgainAndReplaced) {
    test::ScratchDir dir;
    const std::filesystem::path folder = voodoo_shader_folder(dir.path().string());
    statistics_with({true, {}, dir.path().string()});
    std::vector<std::filesystem::path> files;
    // Directory order is unspecified, so which two shaders get spoilt below can vary; the expected
    // counts hold for any two.
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 4u);
    std::ofstream(files[0], std::ios::trunc).flush();           // empty
    std::ofstream(files[1], std::ios::trunc) << "not a shader";  // damaged
    EXPECT_NE(statistics_with({true, {}, dir.path().string()}).find("shader_cache_hits=2"), std::string::npos)
        << "the two whole files are hits";
    // Proves the emptied file was rewritten. The damaged one is covered by the four hits that
    // follow.
    EXPECT_GT(std::filesystem::file_size(files[0]), 100u);
    EXPECT_NE(statistics_with({true, {}, dir.path().string()}).find("shader_cache_hits=4"), std::string::npos);
    EXPECT_EQ(files_in(folder), 4u) << "no temporary files stay behind";
}

}  // namespace
}  // namespace qel::gpu
