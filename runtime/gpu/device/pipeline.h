// Graphics pipeline descriptions: shaders, vertex layout, blending and the
// target format, after the Direct3D 12 pipeline-state description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gpu/device/types.h"

namespace qel::gpu {

// Compiled shader code for one entry point (SPIR-V words as bytes on the
// Vulkan back end).
struct ShaderCode {
    std::string entry;
    std::string profile;  // "vs_5_0", "ps_5_0"
    std::vector<std::uint8_t> bytes;
};

// src1_color is the pixel shader's second output (dual-source blending).
enum class BlendFactor : std::uint8_t { zero, one, src_alpha, inv_src_alpha, inv_dest_color, src1_color };
enum class BlendOp : std::uint8_t { add };

struct Blend {
    bool enable = false;
    BlendFactor src = BlendFactor::one;
    BlendFactor dst = BlendFactor::zero;
    BlendOp op = BlendOp::add;
    BlendFactor src_alpha = BlendFactor::one;
    BlendFactor dst_alpha = BlendFactor::zero;
    BlendOp op_alpha = BlendOp::add;
};

// Depth comparisons, in Direct3D's order (NEVER = 1 there, 0 here).
enum class CompareFunc : std::uint8_t { never, less, equal, less_equal, greater, not_equal, greater_equal, always };

// The depth test of a pipeline that draws with a depth target.
struct DepthState {
    bool test = false;
    bool write = false;
    CompareFunc func = CompareFunc::always;
};

// Bits of PipelineDesc::write_mask.
namespace write_mask {
constexpr std::uint8_t red = 1, green = 2, blue = 4, alpha = 8, all = 15;
}

// One vertex input; its shader location is its position in the layout,
// which must follow the order of the vertex shader's inputs.
struct VertexAttribute {
    std::string semantic;  // "POSITION", "TEXCOORD", "COLOR"
    Format format = Format::r32g32_float;
    std::uint32_t offset = 0;
};

struct PipelineDesc {
    RootSignature root;
    ShaderCode vs;
    ShaderCode ps;
    std::vector<VertexAttribute> layout;  // empty: no vertex input
    std::uint32_t vertex_stride = 0;
    Format target = Format::r8g8b8a8_unorm;
    // The depth target's format; unknown: the pipeline draws without one.
    Format depth = Format::unknown;
    DepthState depth_state;  // with a depth format only
    Blend blend;
    std::uint8_t write_mask = write_mask::all;  // colour channels written
    std::string name;
};

}  // namespace qel::gpu
