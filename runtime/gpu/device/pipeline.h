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

enum class BlendFactor : std::uint8_t { zero, one, src_alpha, inv_src_alpha };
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
    Format depth = Format::unknown;  // must stay unknown: no depth targets yet
    Blend blend;
    std::string name;
};

}  // namespace qel::gpu
