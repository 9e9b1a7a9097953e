// The ripple simulation's compute shader: one thread per grid cell carries
// the scrolled state a step on (damped waves, fading trails and wake),
// presses the frame's stamps and rain drops into it and fades the border.
// Compiled once as "CSRippleStep" (cs_5_0) and kept in the shader cache as
// "ripple_cs_<key>.cso".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/gpu/device/shaders/shader_cache.h"

namespace qel::scene_render::surfaces {

std::string_view ripple_shader_text();
// FNV-1a of the whole text from the shader key seed.
std::uint64_t ripple_shader_key(std::string_view text);
std::string ripple_shader_file(std::uint64_t key);

struct RippleShader {
    gpu::ShaderCode code;
    bool from_cache = false;
};
// The step's root signature: the constants at b0, a table of the current
// state's view at t0 and a table of the destination's unordered view at u0.
gpu::RootSignatureDesc ripple_root_signature();
// Compiles the step against `bindings` through the cache (a disabled cache
// compiles every time). Throws std::runtime_error "ripple sim shader: "
// with the compiler's message ("compile" when it gave none).
RippleShader compile_ripple_shader(const gpu::ShaderCache& cache, const std::vector<gpu::RegisterBinding>& bindings);

}  // namespace qel::scene_render::surfaces
