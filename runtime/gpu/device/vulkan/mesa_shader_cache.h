// Vulkan GPU device: where Mesa keeps the machine code lavapipe compiles.
// Mesa 22.3 stores lavapipe's compiled shaders on disk under keys that leave
// out the CPU and the settings its code generation follows (the vector width
// LP_NATIVE_VECTOR_WIDTH, the CPU features GALLIUM_OVERRIDE_CPU_CAPS). A
// vertex shader compiled eight vertices wide and loaded by a process that
// runs four wide writes past the driver's vertex buffer and corrupts the
// heap. So a process that may draw on lavapipe keeps Mesa's cache in a
// folder of its own for each CPU and code-generation setting.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gpu/device/shaders/shader_cache.h"

namespace qel::gpu {

// What the folder depends on, as the environment and the CPU give it.
struct MesaCacheEnvironment {
    std::string cache_dir;              // MESA_SHADER_CACHE_DIR
    bool disabled = false;              // MESA_SHADER_CACHE_DISABLE holds a true value
    ShaderCacheEnvironment home;        // where the project's own cache lives
    std::vector<std::string> settings;  // "NAME=value" of every LP_*, GALLIVM_* and GALLIUM_* variable, sorted
    std::string cpu;                    // the CPU's identity: vendor, model and feature words
};
MesaCacheEnvironment read_mesa_cache_environment();

// The folder for MESA_SHADER_CACHE_DIR: "lavapipe-" and 16 hex digits of a
// digest of the settings and the CPU, inside the folder the user named
// (beside it when it is such a folder already, as a child process inherits
// it), else inside the project's cache folder. None when the user turned
// the cache off or no absolute folder is known.
std::optional<std::filesystem::path> mesa_cache_folder(const MesaCacheEnvironment& env);

// Once per process, before the first Vulkan instance that may take
// lavapipe: points MESA_SHADER_CACHE_DIR at mesa_cache_folder() (made a
// private folder), or turns Mesa's cache off when there is no such folder;
// nothing when the user turned it off. It sets the environment: the
// program runs it in its first step, before any thread, and the devices'
// own calls then do nothing (they do the work in a process without that
// step, such as a library test).
void keep_mesa_cache_per_code_setting();

}  // namespace qel::gpu
