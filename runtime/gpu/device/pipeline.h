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
    std::string profile;  // "vs_5_0", "ps_5_0", "hs_5_0", "ds_5_0", "gs_5_0"
    std::vector<std::uint8_t> bytes;
    bool empty() const { return bytes.empty(); }
};

// src1_color is the pixel shader's second output (dual-source blending).
enum class BlendFactor : std::uint8_t {
    zero,
    one,
    src_alpha,
    inv_src_alpha,
    inv_dest_color,
    src1_color,
    src_color,
    inv_src_color,
    dest_color,
};
// max keeps the larger of source and destination; the factors then do not
// apply (as in Direct3D).
enum class BlendOp : std::uint8_t { add, max };

struct Blend {
    bool enable = false;
    BlendFactor src = BlendFactor::one;
    BlendFactor dst = BlendFactor::zero;
    BlendOp op = BlendOp::add;
    BlendFactor src_alpha = BlendFactor::one;
    BlendFactor dst_alpha = BlendFactor::zero;
    BlendOp op_alpha = BlendOp::add;
};

// Blending that adds the colour as src * source + dst * target and keeps
// the target's alpha, as the passes that draw colour over a picture use.
constexpr Blend colour_blend(BlendFactor src, BlendFactor dst) {
    return Blend{true, src, dst, BlendOp::add, BlendFactor::zero, BlendFactor::one, BlendOp::add};
}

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

enum class CullMode : std::uint8_t { none, back, front };

// Triangle lists, or patches of `patch_control_points` for the hull and
// domain stages.
enum class Topology : std::uint8_t { triangle_list, patch_list };

// A render target after the first: its format, blend and channels written
// (blending is independent per target).
struct ColourTarget {
    Format format = Format::r8g8b8a8_unorm;
    Blend blend;
    std::uint8_t write_mask = write_mask::all;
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
    // Optional stages: hull and domain together (with patch topology), and
    // a geometry stage; empty code leaves a stage out.
    ShaderCode hs;
    ShaderCode ds;
    ShaderCode gs;
    std::vector<VertexAttribute> layout;  // empty: no vertex input
    std::uint32_t vertex_stride = 0;
    Topology topology = Topology::triangle_list;
    std::uint32_t patch_control_points = 3;
    // The first render target; unknown with no more_targets: depth only.
    Format target = Format::r8g8b8a8_unorm;
    // The depth target's format; unknown: the pipeline draws without one.
    Format depth = Format::unknown;
    DepthState depth_state;  // with a depth format only
    Blend blend;
    std::uint8_t write_mask = write_mask::all;  // colour channels written
    // Render targets 1 to 4, in the order they are bound.
    std::vector<ColourTarget> more_targets;
    CullMode cull = CullMode::none;
    bool front_counter_clockwise = false;  // else clockwise triangles face the viewer
    // Samples of every target; the targets bound must have as many.
    std::uint32_t samples = 1;
    bool alpha_to_coverage = false;
    std::string name;
};

// A pipeline's render-target formats in binding order (none for depth only).
std::vector<Format> colour_formats(const PipelineDesc& desc);

// Refuses (std::invalid_argument naming the pipeline) what no back end can
// build: missing vertex or pixel code, one of hull and domain without the
// other, patches without both or both without patches, more than five
// render targets, a sample count that is not 1, 2, 4 or 8, a vertex input
// whose format is not a vertex format, blending with a second source whose
// pixel shader does not write one (its blend would read an undefined value).
void validate_pipeline(const PipelineDesc& desc);

// Whether the pipeline's blending reads the pixel shader's second output
// (dual-source blending), which only devices that offer it can build.
bool blends_second_source(const PipelineDesc& desc);

// Whether SPIR-V code declares an output at location 0, index 1: the second
// source that dual-source blending reads (an HLSL SV_Target1 lands there
// when compiled with CompileRequest::second_source). Code that is no SPIR-V
// module answers true: there is nothing to read it from.
bool writes_second_source(const ShaderCode& code);

}  // namespace qel::gpu
