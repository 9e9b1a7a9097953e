// This program's own shader-preset runtime behind the preset runtime's
// function table (shader_runtime.h): presets (.slangp with Vulkan GLSL
// .slang shaders) are read by preset_file.h and slang_shader.h, compiled by
// the device layer's GLSL compiler (the SPIR-V kept in the shader cache
// folder the chain options name) and drawn by preset_chain.h on the
// program's own device (the chain's device and command list are qel::gpu
// objects). What a preset asks for beyond what the chain draws is refused
// with the preset line that asks for it.
#pragma once

#include "runtime/gpu/post/shader_runtime.h"

namespace qel::post::presets {

constexpr const char* kOwnRuntimeText = "the program's own preset runtime, Vulkan GLSL presets on its device";

// The table of the program's runtime, marked loaded.
RuntimeTable own_runtime_table();
// The load result of it: available, with kOwnRuntimeText.
RuntimeLoad own_runtime();

}  // namespace qel::post::presets
