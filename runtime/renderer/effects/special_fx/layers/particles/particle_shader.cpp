// The particle shader: the spawn and motion step over the ring pool
// (CSSpawnSim, CSClear), the camera-facing quads of the whole pool
// (VSPart), their colour (PSPart) and their share of the reactive mask
// (PSPartMask). SP_SAMPLES is the sample count of the scene depth.
#include "runtime/renderer/effects/special_fx/layers/particles/particle_layer.h"

#include "runtime/gpu/shader_files/shader_files.h"

namespace qel::spfx {
namespace {

// The layer's shader text, from its shader file.
const std::string& layer_text() {
    static const std::string text = gpu::shader_text("runtime/renderer/effects/special_fx/layers/particles/particle.hlsl");
    return text;
}

}  // namespace

const char* particle_shader_text() { return layer_text().c_str(); }

namespace {

// b0 the layer's constants, b1 the renderer's frame constants, b2 the kind
// table; t0 the pool, t1 the groups, t2 the sample points.
gpu::RootSignatureDesc shared_root() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    for (std::uint32_t b = 0; b < 3; ++b) d.parameters.push_back({Kind::constant_buffer, b, 1, gpu::Visibility::all});
    for (std::uint32_t t = 0; t < 3; ++t) d.parameters.push_back({Kind::shader_resource, t, 1, gpu::Visibility::all});
    return d;
}

}  // namespace

gpu::RootSignatureDesc particle_compute_root_desc() {
    gpu::RootSignatureDesc d = shared_root();
    gpu::RootParameter uav{gpu::RootParameter::Kind::table, 0, 1, gpu::Visibility::all};
    uav.views = gpu::RootParameter::Views::buffers;
    uav.unordered = true;
    d.parameters.push_back(uav);  // u0: the pool, writable
    return d;
}

gpu::RootSignatureDesc particle_draw_root_desc() {
    gpu::RootSignatureDesc d = shared_root();
    d.parameters.push_back({gpu::RootParameter::Kind::table, 3, 1, gpu::Visibility::pixel});  // the atlas
    d.parameters.push_back({gpu::RootParameter::Kind::table, 4, 1, gpu::Visibility::pixel});  // the scene depth
    gpu::StaticSampler s;
    s.reg = 0;
    s.filter = gpu::Filter::linear;
    d.samplers = {s};
    return d;
}

}  // namespace qel::spfx
