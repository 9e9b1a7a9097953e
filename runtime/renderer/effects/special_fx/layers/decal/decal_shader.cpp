// The decal shader: a box per decal projected onto the scene depth. The
// glow goes to the first output (added), the multiplier to the second,
// which multiplies the destination through dual-source blending.
#include "runtime/renderer/effects/special_fx/layers/decal/decal_layer.h"

#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::spfx {
namespace {

// The layer's shader text, from its shader file.
const std::string& layer_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/effects/special_fx/layers/decal/decal.hlsl");
    return text;
}

}  // namespace

const char* decal_shader_text() { return layer_text().c_str(); }

gpu::RootSignatureDesc decal_root_desc() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {{Kind::constant_buffer, 0, 1, gpu::Visibility::all},
                    {Kind::shader_resource, 0, 1, gpu::Visibility::all},
                    {Kind::table, 1, 1, gpu::Visibility::pixel},
                    {Kind::table, 2, 1, gpu::Visibility::pixel}};
    gpu::StaticSampler s;
    s.reg = 0;
    s.filter = gpu::Filter::linear;
    d.samplers = {s};
    return d;
}

}  // namespace qel::spfx
