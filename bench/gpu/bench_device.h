// What the GPU benchmarks share: the Vulkan device they run on (lavapipe
// here) and a folder of their own under the temporary folder.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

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

}  // namespace qel::gpu::bench
