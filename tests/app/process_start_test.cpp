// The run's first step in a process of one thread: the start copy is taken,
// Mesa's shader cache points at the folder for this CPU and code setting in
// both the environment and the copy, and a device made later on another
// thread finds the step done and writes nothing.
#include "runtime/app/run/start/process_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/device/vulkan/mesa_shader_cache.h"
#include "runtime/platform/process/process_threads.h"
#include "runtime/platform/process/start_environment.h"
#include "tests/support/environment_image.h"

namespace qel {
namespace {

using qel::test::EnvironmentImage;

TEST(ProcessStart, RunsWithOneThreadAndLeavesTheEnvironmentAloneAfterwards) {
    ASSERT_TRUE(other_thread_names().empty()) << "the test process has a thread already";
    const char* given = std::getenv("MESA_SHADER_CACHE_DIR");
    ASSERT_NE(given, nullptr) << "the tests' main names a shared Mesa cache";
    const std::filesystem::path shared = given;

    const ProcessStartReport report = start_process();
    EXPECT_EQ(report.other_threads, 0u);
    EXPECT_TRUE(report.mesa_cache_set);
    EXPECT_TRUE(report.frame_memory_kept);
    EXPECT_TRUE(start_environment_taken());
    const char* folder = std::getenv("MESA_SHADER_CACHE_DIR");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), shared);
    EXPECT_EQ(std::filesystem::path(folder).filename().string().rfind("lavapipe-", 0), 0u) << folder;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    ASSERT_NE(start_value("MESA_SHADER_CACHE_DIR"), nullptr);
    EXPECT_STREQ(start_value("MESA_SHADER_CACHE_DIR"), folder) << "the copy holds what the step wrote";

    // A device's own call on another thread, as a renderer makes one.
    const EnvironmentImage started = EnvironmentImage::now();
    std::thread device([] { gpu::keep_mesa_cache_per_code_setting(); });
    device.join();
    EXPECT_EQ(EnvironmentImage::now(), started) << "the environment was written after the threads started";
}

}  // namespace
}  // namespace qel
