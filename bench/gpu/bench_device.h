// What the GPU benchmarks share: the Vulkan device they run on (lavapipe
// here) and a folder of their own under the temporary folder.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/gpu/device/vulkan/mesa_shader_cache.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"

namespace qel::gpu::bench {

// The device; null where none can be opened, with the benchmark marked as
// skipped and why.
inline std::unique_ptr<Device> open_bench_device(benchmark::State& state) {
    try {
        return create_vulkan_device();
    } catch (const DeviceUnavailable& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

// "<temporary folder>/<stem>_<user id>", one per user of the machine.
inline std::string bench_folder(const char* stem) {
    return (std::filesystem::temp_directory_path() / (std::string(stem) + "_" + std::to_string(getuid()))).string();
}

// Points the driver's code cache (Mesa's, where lavapipe keeps the machine
// code it compiles) into the benchmarks' folder, before the first device.
inline void use_driver_cache_folder() {
    const std::filesystem::path folder = std::filesystem::path(bench_folder("qel_driver_cache"));
    std::filesystem::create_directories(folder);
    setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 1);
    keep_mesa_cache_per_code_setting();
}

// The folder the driver keeps its code in (after use_driver_cache_folder).
inline std::filesystem::path driver_cache_folder() {
    const char* dir = std::getenv("MESA_SHADER_CACHE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

}  // namespace qel::gpu::bench
