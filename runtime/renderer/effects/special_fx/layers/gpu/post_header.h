// The shared pieces of the ribbon, echo, distortion, screen and rim layers:
// the shader header each of their shader files includes, the LayerCB constant
// block it declares, the one root signature they all use and their
// pipelines with five blend modes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/shaders/shader_cache.h"
#include "runtime/renderer/effects/special_fx/frame/frame_model.h"

namespace qel::spfx {

// The header's HLSL (post_header.hlsli): LayerCB at b0, the depth at t0 (multisampled when
// SP_SAMPLES > 1), tex1 at t1, tex2 at t2, the instance buffer at t3, the
// linear sampler at s0, and scene_depth, scene_z, project, pixel_clip,
// clamp_window, hash21 and vnoise.
[[nodiscard]] const std::string& post_header();

// LayerCB as the header declares it: 64 float4, 1024 bytes.
struct LayerCB {
    float vproj[4];  // projection x scale, y scale, x centre, y centre
    float scr[4];    // game width, game height, near z, time
    float tgt[4];    // target width, height, 1 / width, 1 / height
    float tm[4];     // jitter x, y (NDC), quality, count
    float win[4];    // the 3D window in target pixels: x0, y0, x1, y1
    float prm[59][4];
};
static_assert(sizeof(LayerCB) == 1024);

// The block from a view: every prm entry 0, a zero target size counting as
// 1 in the reciprocals, a zero right or bottom window edge meaning the
// target's width or height.
[[nodiscard]] LayerCB layer_cb(const SpfxView& view, float quality, float count);

// Root parameters of the post root signature.
namespace post_root {
constexpr std::uint32_t constants = 0;  // b0
constexpr std::uint32_t depth = 1;      // table of t0
constexpr std::uint32_t tex1 = 2;       // table of t1
constexpr std::uint32_t tex2 = 3;       // table of t2
constexpr std::uint32_t instances = 4;  // root view t3
}  // namespace post_root
[[nodiscard]] gpu::RootSignatureDesc post_root_desc();
// Throws "special fx: root signature failed (...)".
gpu::RootSignature make_post_root(gpu::Device& device);

// Compiles one entry point of a layer's post text (which includes the post
// header) for `samples` samples, through `cache`, bound to the post root.
gpu::ShaderCode compile_post_entry(std::string_view source, const char* name, const char* entry,
                                   const char* profile, std::uint32_t samples, const gpu::ShaderCache* cache);

enum class PostBlend : std::uint8_t { add, alpha, opaque, premul, screen };
// The colour blend of a mode; alpha keeps the destination in every blended mode.
[[nodiscard]] gpu::Blend post_blend(PostBlend mode);

// A pipeline on the post root signature: no culling, no depth, triangles,
// one target of `format` with `samples` samples (0 counts as 1), writing
// RGB (RGBA with `write_alpha`). Throws "special fx: pipeline failed (...)".
gpu::Pipeline make_post_pso(gpu::Device& device, gpu::RootSignature root, const gpu::ShaderCode& vs,
                            const gpu::ShaderCode& ps, PostBlend blend, gpu::Format format, std::uint32_t samples,
                            bool write_alpha);
[[nodiscard]] gpu::PipelineDesc post_pso_desc(gpu::RootSignature root, const gpu::ShaderCode& vs,
                                              const gpu::ShaderCode& ps, PostBlend blend, gpu::Format format,
                                              std::uint32_t samples, bool write_alpha);

}  // namespace qel::spfx
