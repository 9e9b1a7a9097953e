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

// Draw flags (DrawConstants::flags).
namespace draw_flag {
constexpr std::uint32_t tex0 = 1u << 0;
constexpr std::uint32_t tex1 = 1u << 1;
constexpr std::uint32_t fog = 1u << 2;
constexpr std::uint32_t affine = 1u << 3;
constexpr std::uint32_t clamp_s0 = 1u << 4;
constexpr std::uint32_t clamp_t0 = 1u << 5;
constexpr std::uint32_t clamp_s1 = 1u << 6;
constexpr std::uint32_t clamp_t1 = 1u << 7;
constexpr std::uint32_t alpha_to_coverage = 1u << 8;
constexpr std::uint32_t screen = 1u << 9;
constexpr std::uint32_t fog_on = 1u << 10;
constexpr std::uint32_t exact = 1u << 11;
constexpr std::uint32_t no_jitter = 1u << 12;
constexpr std::uint32_t particle = 1u << 13;
constexpr std::uint32_t host_glow = 1u << 14;
constexpr std::uint32_t glow_card = 1u << 15;
constexpr std::uint32_t tex0_point = 1u << 16;
constexpr std::uint32_t world_fan = 1u << 17;
constexpr std::uint32_t death_cutout = 1u << 18;
constexpr std::uint32_t water = 1u << 19;
constexpr std::uint32_t soft = 1u << 20;
constexpr std::uint32_t alpha_mask1 = 1u << 21;
constexpr std::uint32_t env1 = 1u << 22;
// Bits 23-24: the two-texture combine kind; bits 25-31: the item's parameter / 2.
constexpr std::uint32_t two_texture_kind_shift = 23;
constexpr std::uint32_t item_parameter_shift = 25;
}  // namespace draw_flag

// cbuffer Draw (b0), 752 bytes; each draw's record sits in a 768-byte slot.
struct DrawConstants {
    float mv[3][4];
    float pmv[3][4];
    float c0[4];
    float c1[4];
    float tint[4];
    float uvs[4];
    std::uint32_t fbz;
    std::uint32_t flags;
    float atest;
    std::uint32_t shademode;
    std::uint32_t blend_src;
    std::uint32_t blend_dst;
    float xoff;
    float zbias;
    float uvx[4];
    std::uint32_t rtclass;
    std::uint32_t rtpad0;
    std::uint32_t rtpad1;
    std::uint32_t rtpad2;
    float rtmaterial[4];
    float particle[4];
    float stain_sphere[8][4];
    float stain_pigment[8][4];
    float matmap[4];
    float mattint[4];
    float relief[4];
    float summon_origin[4];
    float summon_up[4];
    float spfx[4];
    float slime[9][4];
};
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
