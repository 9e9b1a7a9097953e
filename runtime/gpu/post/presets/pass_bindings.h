// The resources of a compiled preset stage placed on the pass's root
// signature. The shaders keep their combined samplers (so one may be passed
// to a function); the program's layout binds a texture at tK and its
// sampler at sK, so the code is changed so: each combined sampler becomes a
// texture and a sampler variable, and every use of it samples their pair
// made at that use. The uniform blocks must sit at b0 and b1 (slang_shader.h
// places them); any other resource is refused by its name.
#pragma once

#include <string>
#include <vector>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/root_signature.h"

namespace qel::post::presets {

// The combined samplers `code` reads, by their names in the module's
// order; throws PresetError (its text without a file) for a resource the
// runtime does not bind or a block off its register.
std::vector<std::string> stage_samplers(const gpu::ShaderCode& code);

// `code` with the combined sampler registers[K] split into the texture at
// tK and the sampler at sK of `layout` (binding_layout of the pass's root
// signature); throws PresetError (its text without a file) where a sampler
// is used in a way that cannot be split, or where the code is not valid
// SPIR-V for Vulkan (so that no driver is handed a module it may fail on).
gpu::ShaderCode place_samplers(const gpu::ShaderCode& code, const std::vector<std::string>& registers,
                               const std::vector<gpu::RegisterBinding>& layout);

}  // namespace qel::post::presets
