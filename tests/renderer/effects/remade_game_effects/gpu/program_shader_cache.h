// One shader cache for a whole test program, so that its entries compile
// once: a private folder `name`_<process id> in the temporary folder, made
// on the first call, which names it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/gpu/device/shaders/shader_cache.h"

namespace qel::effects::test {

inline const gpu::ShaderCache& program_shader_cache(const std::string& name) {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    static const gpu::ShaderCache cache = [] {
        gpu::prepare_private_folder(folder);
        return gpu::ShaderCache(folder);
    }();
    return cache;
}

}  // namespace qel::effects::test
