// This program's own shader-preset runtime behind the preset runtime's
// function table (shader_runtime.h): presets (.slangp with Vulkan GLSL
// .slang shaders) are read by preset_file.h and slang_shader.h, compiled by
// the device layer's GLSL compiler and drawn on the program's own device
// (the chain's device and command list are qel::gpu objects), one draw per
// pass into textures of the preset's scales and formats. It takes the
// passes, their scales, filters, wrap modes, frame-buffer formats, aliases
// and the parameters with the preset's values, the uniform and push-constant
// values of the sizes (Source, Original, Output, FinalViewport, each pass's
// output by index and alias), MVP, FrameCount (with frame_count_mod),
// FrameDirection, Rotation and the sub-frame counts. What a preset asks for
// beyond that (earlier inputs, pass feedback, look-up textures, sRGB or
// mipmapped frame buffers, a last pass drawn at another size) is refused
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
