// A shader of a preset (.slang, Vulkan GLSL): its text with every #include
// read in, split at "#pragma stage" into the vertex and fragment sources,
// with the parameters, name and output format its pragmas declare. The
// sources are then placed on this program's binding layout: the global
// uniform block at b0, the push-constant block (as a uniform block) at b1,
// and each combined sampler as a texture at tK with its own sampler at sK,
// which a macro of the sampler's name joins again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/gpu/post/presets/preset_file.h"

namespace qel::post::presets {

struct ShaderParameter {
    std::string name, description;
    float initial = 0, minimum = 0, maximum = 0, step = 0;
};

struct SlangShader {
    std::filesystem::path path;
    std::string vertex, fragment;
    std::vector<ShaderParameter> parameters;
    std::string name;    // #pragma name: the pass's alias; empty when none
    std::string format;  // #pragma format; empty when none
    // The combined samplers the stages read, in the order of their
    // registers t0, t1, ...
    std::vector<std::string> textures;
    // The members of the global block (b0) and the push block (b1) in
    // their order; empty for a block the shader lacks.
    std::vector<std::string> block_members[2];
};

// Reads and prepares the shader at `path` for the pass written at `pass`;
// throws PresetError naming that line and the shader's own.
SlangShader read_slang_shader(const std::filesystem::path& path, const Origin& pass);

// The register the rewritten sources give the global block and the push block.
constexpr std::uint32_t kGlobalBlockRegister = 0;
constexpr std::uint32_t kPushBlockRegister = 1;

}  // namespace qel::post::presets
