// The scene vertex layout and the scene root signature.
#include "runtime/renderer/shader/scene_shader_layout.h"

namespace qel::scene_render {

std::vector<gpu::VertexAttribute> scene_vertex_layout() {
    // R32_FLOAT, which the layer's format list does not name yet.
    constexpr auto r32_float = static_cast<gpu::Format>(41);
    return {
        {"POSITION", gpu::Format::r32g32b32_float, offsetof(SceneVertex, position)},
        {"TEXCOORD", gpu::Format::r32g32_float, offsetof(SceneVertex, uv)},
        {"TEXCOORD", gpu::Format::r32g32_float, offsetof(SceneVertex, uv1)},
        {"NORMAL", gpu::Format::r32g32b32_float, offsetof(SceneVertex, normal)},
        {"TEXCOORD", r32_float, offsetof(SceneVertex, shade)},
    };
}

gpu::RootSignatureDesc scene_root_signature() {
    using Kind = gpu::RootParameter::Kind;
    gpu::RootSignatureDesc d;
    d.parameters = {
        {Kind::constant_buffer, 0, 1, gpu::Visibility::all},
        {Kind::constant_buffer, 1, 1, gpu::Visibility::all},
        {Kind::table, 0, 1, gpu::Visibility::pixel},
        {Kind::table, 1, 1, gpu::Visibility::pixel},
        {Kind::table, 2, 1, gpu::Visibility::pixel},
        {Kind::table, 3, 4, gpu::Visibility::all},
        {Kind::table, 7, 1, gpu::Visibility::pixel},
    };
    // s_ww, s_cw, s_wc, s_cc. The layer's samplers take one address mode for
    // both axes; the mixed pair s_cw / s_wc is wrapped until it takes two.
    d.samplers = {
        {0, gpu::Filter::linear, gpu::AddressMode::wrap, gpu::Visibility::all},
        {1, gpu::Filter::linear, gpu::AddressMode::wrap, gpu::Visibility::all},
        {2, gpu::Filter::linear, gpu::AddressMode::wrap, gpu::Visibility::all},
        {3, gpu::Filter::linear, gpu::AddressMode::clamp, gpu::Visibility::all},
    };
    d.input_layout = true;
    return d;
}

}  // namespace qel::scene_render
