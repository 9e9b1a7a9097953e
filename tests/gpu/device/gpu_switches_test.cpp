// The GPU layer's switches keep their variables' rules: a CPU device only for
// exactly "1", the placed textures and the shader cache off only for a value
// beginning with '0', a preset folder given empty still given, and the
// record follows the start copy at each read.
#include "runtime/gpu/device/gpu_switches.h"

#include <gtest/gtest.h>

#include "runtime/platform/process/start_environment.h"

namespace qel::gpu {
namespace {

std::optional<std::string> given(const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; }

TEST(GpuSwitches, EachVariableKeepsItsRule) {
    struct Row {
        const char* value;
        bool allow_cpu, placed, cache;
    };
    const Row rows[] = {{nullptr, false, true, true}, {"", false, true, true}, {"1", true, true, true},
                        {"10", false, true, true},    {"0", false, false, false}, {"0x", false, false, false},
                        {"yes", false, true, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "unset");
        ScopedStartValue allow("QEL_GPU_ALLOW_CPU_DEVICE", given(r.value)),
            placed("QEL_VOODOO_PLACED_TEXTURES", given(r.value)), cache("QEL_GPU_SHADER_CACHE", given(r.value));
        const GpuSwitches s = read_gpu_switches();
        EXPECT_EQ(s.allow_cpu_device, r.allow_cpu);
        EXPECT_EQ(s.placed_textures, r.placed);
        EXPECT_EQ(s.shader_cache, r.cache);
    }
    {
        ScopedStartValue presets("QEL_CRT_PRESET_DIR", ""), log("QEL_PRESENT_LOG", ""), probe("QEL_BOOT_PROBE", "0"),
            dump("QEL_MOTION_BLUR_DUMP", "4@/tmp/mb"), root("QEL_DATA_ROOT", "/data"), view("QEL_GPU_DEBUG_VIEW", "uv");
        const GpuSwitches s = read_gpu_switches();
        EXPECT_EQ(s.crt_preset_dir, std::optional<std::string>("")) << "given empty is still given";
        EXPECT_TRUE(s.present_log);
        EXPECT_TRUE(s.boot_probe) << "any value, \"0\" too";
        EXPECT_EQ(s.motion_blur_dump, std::optional<std::string>("4@/tmp/mb"));
        EXPECT_EQ(s.data_root, "/data");
        EXPECT_EQ(s.debug_view, "uv");
    }
    ScopedStartValue presets("QEL_CRT_PRESET_DIR", std::nullopt), log("QEL_PRESENT_LOG", std::nullopt),
        probe("QEL_BOOT_PROBE", std::nullopt), dump("QEL_MOTION_BLUR_DUMP", std::nullopt);
    const GpuSwitches s = read_gpu_switches();
    EXPECT_FALSE(s.crt_preset_dir || s.motion_blur_dump);
    EXPECT_FALSE(s.present_log || s.boot_probe);
}

}  // namespace
}  // namespace qel::gpu
