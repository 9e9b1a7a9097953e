// GPU Voodoo renderer: the texts of its two shaders (voodoo_pixel.hlsl and
// voodoo_scanout.hlsl).
#include "runtime/gpu/voodoo/voodoo_shader.h"

#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::gpu {

std::string_view voodoo_shader_source() {
    static const std::string text = shader_text("runtime/gpu/voodoo/voodoo_pixel.hlsl");
    return text;
}

std::string_view scanout_shader_source() {
    static const std::string text = shader_text("runtime/gpu/voodoo/voodoo_scanout.hlsl");
    return text;
}

}  // namespace qel::gpu
