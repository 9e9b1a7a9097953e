// The GPU formats of the scene shader as the C++ side writes them: the
// 44-byte scene vertex, the per-draw constants (cbuffer Draw, b0), the
// per-frame constants (cbuffer Frame, b1), the draw flag bits, and the one
// root signature every scene draw is compiled and bound against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/gpu/device/pipeline.h"
#include "runtime/gpu/device/root_signature.h"
#include "runtime/renderer/frame/frame_cb.h"
#include "runtime/renderer/shader/shared/scene_constants.h"

namespace qel::scene_render {

// One scene vertex. Object and world draws: object-space position, texture
// and light-map coordinates, normal and pre-lit shade (0..255, or -1).
// Screen draws: screen x, y (game pixels, y up) and 1/w, texture
// coordinates, the previous frame's screen x, y, iterated rgb and alpha.
struct SceneVertex {
    float position[3];
    float uv[2];
    float uv1[2];
    float normal[3];
    float shade;
};
static_assert(sizeof(SceneVertex) == 44);
constexpr std::uint32_t kSceneVertexStride = 44;

// The five vertex inputs in the order of the vertex shader's inputs.
std::vector<gpu::VertexAttribute> scene_vertex_layout();

// The draw flag bits (draw_flag::) and DrawConstants (cbuffer Draw, b0,
// 752 bytes) come from the header the shader includes too.
static_assert(sizeof(DrawConstants) == 752);
constexpr std::uint32_t kDrawConstantSlot = 768;

// cbuffer Frame (b1), 3776 bytes: the frame constant block the frame
// library fills (the weathering block is declared in the shader only when
// weathering is compiled in; the record always has it).
using FrameConstants = FrameCB;

// Root parameters of the scene root signature, at their slot numbers.
namespace scene_root {
constexpr std::uint32_t draw_constants = 0;   // b0
constexpr std::uint32_t frame_constants = 1;  // b1
constexpr std::uint32_t texture0 = 2;         // t0
constexpr std::uint32_t texture1 = 3;         // t1
constexpr std::uint32_t destination = 4;      // t2
constexpr std::uint32_t material_maps = 5;    // t3-t6
constexpr std::uint32_t ripple_field = 6;     // t7
}  // namespace scene_root

// How the four static samplers filter: anisotropy 2..16 filters
// anisotropically (1 linearly); exact 5-6-5 mode takes the nearest mip.
struct SceneSamplerOptions {
    std::uint32_t anisotropy = 1;
    bool exact565 = false;
};

// Seven parameters (b0, b1, t0, t1, t2, t3-t6, t7) and the samplers s0-s3
// (s_ww, s_cw, s_wc, s_cc: U and V each wrapped or clamped, W clamped),
// with vertex input allowed. The shaders are compiled against its layout,
// which the sampler options do not change.
gpu::RootSignatureDesc scene_root_signature(const SceneSamplerOptions& samplers = {});

}  // namespace qel::scene_render
