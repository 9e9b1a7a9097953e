// The scene vertex layout and the scene root signature.
#include "runtime/renderer/shader/scene_shader_layout.h"

#include <algorithm>

namespace qel::scene_render {

// Describes the scene's vertex attributes and the resources its shaders can bind. Offsets come
// from SceneVertex itself, so moving a field there needs no change here, but changing a field's
// type does, because the formats are written out. SceneShaderCompiler derives its register
// bindings from the root signature below.
std::vector<gpu::VertexAttribute> scene_vertex_layout() {
    return {
        {"POSITION", gpu::Format::r32g32b32_float, offsetof(SceneVertex, position)},
        {"TEXCOORD", gpu::Format::r32g32_float, offsetof(SceneVertex, uv)},
        {"TEXCOORD", gpu::Format::r32g32_float, offsetof(SceneVertex, uv1)},
        {"NORMAL", gpu::Format::r32g32b32_float, offsetof(SceneVertex, normal)},
        {"TEXCOORD", gpu::Format::r32_float, offsetof(SceneVertex, shade)},
    };
}

gpu::RootSignatureDesc scene_root_signature(const SceneSamplerOptions& samplers) {
    using Kind = gpu::RootParameter::Kind;
    using gpu::AddressMode;
    using gpu::Visibility;
    gpu::RootSignatureDesc d;
    // The tables follow on without a gap: the one at 3 covers four registers, 3 to 6, so the next
    // starts at 7. A parameter's place in this list is its root index, so reordering changes the
    // index that binding code must use.
    d.parameters = {
        {Kind::constant_buffer, 0, 1, Visibility::all},
        {Kind::constant_buffer, 1, 1, Visibility::all},
        {Kind::table, 0, 1, Visibility::pixel},
        {Kind::table, 1, 1, Visibility::pixel},
        {Kind::table, 2, 1, Visibility::pixel},
        {Kind::table, 3, 4, Visibility::all},
        {Kind::table, 7, 1, Visibility::pixel},
    };
    // An anisotropy of 0 becomes 1, and 32 becomes 16.
    const std::uint32_t anisotropy = std::clamp<std::uint32_t>(samplers.anisotropy, 1, 16);
    // s_ww, s_cw, s_wc, s_cc: the Glide clamp bits of S and T.
    const AddressMode modes[4][2] = {{AddressMode::wrap, AddressMode::wrap},
                                     {AddressMode::clamp, AddressMode::wrap},
                                     {AddressMode::wrap, AddressMode::clamp},
                                     {AddressMode::clamp, AddressMode::clamp}};
    // The index is both the sampler register and the row of modes: 1 clamps U and wraps V.
    for (std::uint32_t i = 0; i < 4; ++i) {
        gpu::StaticSampler s{i, gpu::Filter::linear, modes[i][0], Visibility::all};
        s.address_v = modes[i][1];
        s.address_w = AddressMode::clamp;
        s.point_mips = samplers.exact565;
        s.max_anisotropy = anisotropy;
        d.samplers.push_back(s);
    }
    d.input_layout = true;
    return d;
}

}  // namespace qel::scene_render
