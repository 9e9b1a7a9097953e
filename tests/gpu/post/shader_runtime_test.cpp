// The preset runtime's library found beside the program at run time: the
// texts for a missing, untrusted, too old or too new library, a usable one
// whose own error text reaches a failed preset, and the frame options
// record as the runtime reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/post/post_chain.h"
#include "runtime/gpu/post/shader_runtime.h"
#include "tests/gpu/post/chain_fixture.h"

namespace qel::post {
namespace {

namespace fs = std::filesystem;

// A folder holding a copy of the stand-in library as the runtime's file.
fs::path runtime_folder(const std::string& name, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    const fs::path dir = test::test_folder("runtime_" + name);
    fs::copy_file(QEL_FAKE_RUNTIME, dir / kRuntimeLibrary);
    fs::permissions(dir / kRuntimeLibrary, perms);
    return dir;
}

TEST(ShaderRuntime, TextsForEveryKindOfLibrary) {
    const fs::path empty = test::test_folder("runtime_none");
    // Without a library the program's own runtime serves.
    RuntimeLoad none = load_runtime(empty);
    EXPECT_TRUE(none.available);
    EXPECT_TRUE(none.table.loaded);
    EXPECT_EQ(none.text, "the program's own preset runtime, Vulkan GLSL presets on its device");

    const RuntimeLoad writable = load_runtime(runtime_folder("writable", fs::perms::owner_all | fs::perms::group_write));
    EXPECT_EQ(writable.text, "librashader.so not found or not loadable (the file may be changed by other users (group or others "
                             "can write it); it is not loaded)");

    struct Case {
        const char* abi;
        const char* api;
        const char* text;
        bool available;
    };
    const Case cases[] = {
        {"3", "4", "librashader.so has no usable C API", false},
        {"2", "3", "librashader ABI 2 API 3", false},
        {"2", "4", "librashader ABI 2 API 4", true},
        {"2", "9", "librashader ABI 2 API 9", true},
    };
    const fs::path dir = runtime_folder("versions");
    for (const Case& c : cases) {
        ::setenv("QEL_FAKE_RUNTIME_ABI", c.abi, 1);
        ::setenv("QEL_FAKE_RUNTIME_API", c.api, 1);
        const RuntimeLoad r = load_runtime(dir);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.available, c.available) << c.text;
    }
    ::unsetenv("QEL_FAKE_RUNTIME_ABI");
    ::unsetenv("QEL_FAKE_RUNTIME_API");
}

TEST(ShaderRuntime, AUsableLibrarysOwnErrorReachesTheFailedPreset) {
    gpu::RecordingDevice device;
    ChainSetup setup;
    setup.runtime_folder = runtime_folder("usable");
    setup.data_root = test::shared_data_root();
    PostChain chain(device, setup);
    ASSERT_TRUE(chain.shader_runtime_available()) << chain.shader_runtime_version();
    const fs::path preset = test::write_file(setup.runtime_folder / "p.slangp", "shader0 = a.slang\n");
    std::string error;
    EXPECT_FALSE(chain.set_preset(preset.string(), &error));
    EXPECT_EQ(error, "the stand-in runtime has no presets");
}

TEST(ShaderRuntime, FrameOptionsRecord) {
    const FrameOptions o = frame_options(true, 0, 2, 1.5f, 60.386f, 1, 250.0f, true);
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, o.bytes + at, 4);
        return v;
    };
    auto f32 = [&](std::size_t at) {
        float v;
        std::memcpy(&v, o.bytes + at, 4);
        return v;
    };
    std::uint64_t version;
    std::memcpy(&version, o.bytes, 8);
    EXPECT_EQ(version, 5u);
    EXPECT_EQ(o.bytes[8], 1);
    EXPECT_EQ(u32(12), 1u);
    EXPECT_EQ(u32(16), 0u);
    EXPECT_EQ(u32(20), 1u);  // at least one subframe
    EXPECT_EQ(u32(24), 3u);  // counted from 1
    EXPECT_FLOAT_EQ(f32(28), 1.5f);
    EXPECT_FLOAT_EQ(f32(32), 60.386f);
    EXPECT_EQ(u32(36), 17u);  // round(1000 / 60.386) ms
    EXPECT_EQ(u32(40), 1u);
    EXPECT_FLOAT_EQ(f32(44), 250.0f);
    EXPECT_EQ(u32(48), 1u);
    for (std::size_t i = 52; i < sizeof o.bytes; ++i) EXPECT_EQ(o.bytes[i], 0) << i;
}

}  // namespace
}  // namespace qel::post
