// Pipeline states of scene draws: the packed 32-bit key that identifies a
// pipeline (a draw state's blend factors and depth switches, three draw
// switches, the draw modes and the renderer's pipeline options), the
// Glide-to-blend-factor tables, the full description of a scene pipeline,
// made from its key alone, and of each named special pipeline, and the
// cache that creates each keyed pipeline once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/device/pipeline.h"
#include "runtime/renderer/shader/scene_shader_compiler.h"
#include "runtime/renderer/states/draw_state.h"

namespace qel::scene_render {

// The formats of the scene's targets.
namespace target_format {
constexpr auto rgba8 = gpu::Format::r8g8b8a8_unorm;
constexpr auto rgba16f = gpu::Format::r16g16b16a16_float;
constexpr auto rg16f = gpu::Format::r16g16_float;
constexpr auto r32f = gpu::Format::r32_float;
constexpr auto r11g11b10f = gpu::Format::r11g11b10_float;
constexpr auto r8 = gpu::Format::r8_unorm;
constexpr auto d32 = gpu::Format::d32_float;
}  // namespace target_format

// The draw modes of a pipeline request: the frame's G-buffer pass, what the
// request carries and what the submitter derives from its constants.
struct DrawModes {
    std::uint8_t gbuffer_pass = 0;      // PSRT and five targets
    std::uint8_t fluid_kind = 0;        // 0 none, 1 lava, 2 ice, 3 other
    std::uint8_t slime_draw = 0;
    std::uint8_t early_depth_kind = 0;  // 0 none, 1 early-depth twin, 2 solid world, 3 solid relief
    std::uint8_t tess_mode = 0;         // 0 none, 1 displacement, 2 PN triangles
    std::uint8_t glow_card = 0;
    std::uint8_t gbuffer_blend = 0;
    std::uint8_t overlay_mode = 0;
};

struct DrawSwitches {
    bool alpha_to_coverage = false;
    bool cull_back = false;
    bool particle_gs = false;
};

struct PipelineOptions {
    bool exact565 = false;
    bool blend_bias = true;
    std::uint32_t samples = 1;
};

// A scene pipeline's packed state: the pipeline cache's key and the only
// input of the pipeline's description. Bits 0-7 the Glide blend codes
// (zero in the exact mode), 8 depth test, 9 depth write, 10 alpha to
// coverage, 11 back-face culling, 12 overlay (with depth write), 13
// G-buffer pass, 14 particle stage, 15 exact mode, 16 blend bias, 17
// displacement, 18 glow card in the G-buffer, 19 G-buffer blend, 20 glow
// card, 21-22 fluid kind, 23 slime, 25-26 early-depth kind, 27 PN
// triangles, 28-29 the sample count's power of two.
struct PipelineKey {
    std::uint32_t bits = 0;
    bool operator==(const PipelineKey&) const = default;

    std::uint8_t blend_src() const { return bits & 0xFu; }
    std::uint8_t blend_dst() const { return (bits >> 4) & 0xFu; }
    bool depth_test() const { return bit(8); }
    bool depth_write() const { return bit(9); }
    bool alpha_to_coverage() const { return bit(10); }
    bool cull_back() const { return bit(11); }
    bool overlay() const { return bit(12); }
    bool gbuffer_pass() const { return bit(13); }
    bool particle_gs() const { return bit(14); }
    bool exact565() const { return bit(15); }
    bool blend_bias() const { return bit(16); }
    bool displacement() const { return bit(17); }
    bool gbuffer_glow() const { return bit(18); }
    bool gbuffer_blend() const { return bit(19); }
    bool glow_card() const { return bit(20); }
    std::uint8_t fluid_kind() const { return (bits >> 21) & 3u; }
    bool slime() const { return bit(23); }
    std::uint8_t early_depth_kind() const { return (bits >> 25) & 3u; }
    bool pn_triangles() const { return bit(27); }
    std::uint32_t samples() const { return 1u << ((bits >> 28) & 3u); }

private:
    bool bit(int n) const { return ((bits >> n) & 1u) != 0; }
};

PipelineKey pipeline_key(const DrawStateA& state, const DrawSwitches& switches, const DrawModes& modes,
                         const PipelineOptions& options);

// Direct3D 12 blend factors and operations.
enum class Factor : std::uint8_t {
    zero, one, src_color, inv_src_color, src_alpha, inv_src_alpha, dest_alpha, inv_dest_alpha, dest_color,
    inv_dest_color
};
enum class BlendOperation : std::uint8_t { add, max };

// A Glide factor code (low three bits used) as source and as destination.
Factor glide_source_factor(std::uint8_t code);
Factor glide_dest_factor(std::uint8_t code);

struct TargetBlend {
    bool enable = false;
    Factor src = Factor::one;
    Factor dst = Factor::zero;
    BlendOperation op = BlendOperation::add;
    Factor src_alpha = Factor::one;
    Factor dst_alpha = Factor::zero;
    BlendOperation op_alpha = BlendOperation::add;
    std::uint8_t write_mask = gpu::write_mask::all;
    bool operator==(const TargetBlend&) const = default;
};

enum class Cull : std::uint8_t { none, back };
enum class Topology : std::uint8_t { triangle, patch };

// A graphics pipeline as the scene renderer describes it. Shaders point
// into the renderer's SceneShaderSet; null means no such stage.
struct ScenePipelineDesc {
    std::string name;
    const gpu::ShaderCode* vs = nullptr;
    const gpu::ShaderCode* hs = nullptr;
    const gpu::ShaderCode* ds = nullptr;
    const gpu::ShaderCode* gs = nullptr;
    const gpu::ShaderCode* ps = nullptr;
    bool scene_vertices = false;  // the 44-byte scene vertex input; else none
    std::vector<gpu::Format> targets;
    bool independent_blend = true;
    std::array<TargetBlend, 5> blend{};
    bool alpha_to_coverage = false;
    Cull cull = Cull::none;
    bool front_counter_clockwise = true;
    bool depth_clip = true;
    gpu::Format depth_format = gpu::Format::unknown;
    gpu::DepthState depth;
    Topology topology = Topology::triangle;
    std::uint32_t samples = 1;
    bool multisample = false;
};

// The description `pso` creates for the pipeline of `key` (its modes select
// the shaders among those present in `shaders`).
ScenePipelineDesc scene_pipeline_desc(PipelineKey key, const SceneShaderSet& shaders);
// The description of a draw's pipeline: that of its key.
inline ScenePipelineDesc scene_pipeline_desc(const DrawStateA& state, const DrawSwitches& switches,
                                             const DrawModes& modes, const PipelineOptions& options,
                                             const SceneShaderSet& shaders) {
    return scene_pipeline_desc(pipeline_key(state, switches, modes, options), shaders);
}

// The special pipelines: the passes' own pipelines beside the keyed scene
// pipelines. Each keeps its number, which names it in messages.
enum class SpecialPipeline : std::uint32_t {
    deliver = 0,             // the scene targets into the output
    smoke = 1,               // the smoke grid's smoke draws
    accumulation = 2,        // additive into the accumulation target
    layer = 3,               // the 2D layer's own target
    smoke_down = 4,          // the smoke grid: colour down to the arcade grid
    smoke_down_depth = 5,    // and the depth
    smoke_depth_test = 6,    // grid draws against the grid depth
    smoke_no_depth = 7,      // grid draws without it
    smoke_ratio = 8,
    smoke_smooth = 9,
    smoke_apply = 10,        // the ratio multiplied over the scene
    bloom_down = 11,
    bloom_blur_h = 12,
    bloom_blur_v = 13,
    bloom_add = 14,
    mask = 1000,             // the effect mask after the delivery
    water = 1010,            // the water pass: back faces culled, no depth write
    water_two_sided = 1011,
    water_resolve = 1012,
    soft_depth = 1013,       // the soft shafts' depth copy
    lo_refresh = 1020,
    node_mask = 1021,        // the special effects' node mask
    water_depth = 1022,      // the water pass writing depth
    water_depth_two_sided = 1023,
    hud_shimmer = 1024,
};
constexpr std::uint32_t number(SpecialPipeline p) { return std::uint32_t(p); }

constexpr std::array<SpecialPipeline, 25> kSpecialPipelines = {
    SpecialPipeline::deliver,      SpecialPipeline::smoke,        SpecialPipeline::accumulation,
    SpecialPipeline::layer,        SpecialPipeline::smoke_down,   SpecialPipeline::smoke_down_depth,
    SpecialPipeline::smoke_depth_test, SpecialPipeline::smoke_no_depth, SpecialPipeline::smoke_ratio,
    SpecialPipeline::smoke_smooth, SpecialPipeline::smoke_apply,  SpecialPipeline::bloom_down,
    SpecialPipeline::bloom_blur_h, SpecialPipeline::bloom_blur_v, SpecialPipeline::bloom_add,
    SpecialPipeline::mask,         SpecialPipeline::water,        SpecialPipeline::water_two_sided,
    SpecialPipeline::water_resolve, SpecialPipeline::soft_depth,  SpecialPipeline::lo_refresh,
    SpecialPipeline::node_mask,    SpecialPipeline::water_depth,  SpecialPipeline::water_depth_two_sided,
    SpecialPipeline::hud_shimmer};
// Throws std::invalid_argument for a value that is not one of them.
ScenePipelineDesc special_pipeline_desc(SpecialPipeline pipeline, const SceneShaderSet& shaders, std::uint32_t samples);

// Which special pipelines a renderer makes, in creation order.
struct SpecialPipelineSwitches {
    bool special_effects = false;  // special-effects level above 0
    bool water_pass = false;
    bool soft_depth = false;       // soft shafts or special effects
    bool bloom = false;
};
std::vector<SpecialPipeline> special_pipeline_order(const SpecialPipelineSwitches& switches);

// One pipeline of the pre-built set.
struct PrebuildRequest {
    DrawStateA state;
    DrawSwitches switches;
    bool gbuffer_pass = false;
};
std::vector<PrebuildRequest> prebuild_requests(bool rt_lighting, bool particle_gs, std::uint32_t samples);

// A description in the GPU layer's terms, or the first feature of it that
// the layer has no form for (named in `missing`).
struct LayerPipeline {
    std::optional<gpu::PipelineDesc> desc;
    std::string missing;
};
LayerPipeline to_layer_pipeline(const ScenePipelineDesc& desc, gpu::RootSignature root);

// Keyed pipelines, each created once for the renderer's life.
class ScenePipelineCache {
public:
    using Create = std::function<gpu::Pipeline()>;
    // The pipeline under `key`, created by `create` on the first call. A
    // failed creation throws std::runtime_error "scene pipeline: ..." and
    // stores nothing.
    gpu::Pipeline get(PipelineKey key, const Create& create);
    std::size_t size() const { return pipelines_.size(); }

private:
    std::unordered_map<std::uint32_t, gpu::Pipeline> pipelines_;  // by the key's bits
};

// The renderer's pipeline front: `pso` gives the keyed pipeline of a draw
// under its draw modes, `make_special` a named one. Pipelines are made by
// `create` from their description, which names every feature it needs.
class ScenePipelines {
public:
    using Create = std::function<gpu::Pipeline(const ScenePipelineDesc&)>;
    ScenePipelines(const SceneShaderSet& shaders, PipelineOptions options, Create create);

    // Throws std::runtime_error "scene pipeline: ..." when creation fails.
    gpu::Pipeline pso(const DrawStateA& state, bool alpha_to_coverage, bool cull_back, bool particle_gs,
                      const DrawModes& modes = {});
    // Throws std::runtime_error "special pipeline N: ..." when creation fails.
    gpu::Pipeline make_special(SpecialPipeline pipeline);
    // Runs the pre-built set (the render option's pre-build switch).
    void prebuild(bool rt_lighting);

    std::size_t pipeline_states() const { return cache_.size(); }

private:
    const SceneShaderSet& shaders_;
    PipelineOptions options_;
    Create create_;
    ScenePipelineCache cache_;
};

// A creator over a GPU layer device: the layer's description of each
// pipeline, or std::runtime_error naming the feature the layer lacks; the
// device's own refusals pass through.
ScenePipelines::Create layer_creator(gpu::Device& device, gpu::RootSignature root);

}  // namespace qel::scene_render
