// A shader of a preset (.slang, Vulkan GLSL): its text with every #include
// read in, split at "#pragma stage" into the vertex and fragment sources,
// with the parameters, name and output format its pragmas declare. The
// uniform blocks are placed on this program's binding layout: the global
// block at b0 and the push-constant block (as a uniform block) at b1. The
// combined samplers stay as the shader declares them; their registers are
// given in the compiled code (pass_bindings.h), which also names the
// blocks' members.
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
};

// Reads and prepares the shader at `path` for the pass written at `pass`
// within the preset's read budget; throws PresetError naming that line and
// the shader's own.
SlangShader read_slang_shader(const std::filesystem::path& path, const Origin& pass, ReadBudget& budget);
SlangShader read_slang_shader(const std::filesystem::path& path, const Origin& pass);

// The tokens the block rewrite has looked at in this process (its work,
// for the tests that bound it).
std::uint64_t block_rewrite_steps();

// The register the rewritten sources give the global block and the push block.
constexpr std::uint32_t kGlobalBlockRegister = 0;
constexpr std::uint32_t kPushBlockRegister = 1;

}  // namespace qel::post::presets
