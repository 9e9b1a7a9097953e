// The presenter's pipeline states.
#include "runtime/gpu/presenter/presenter_pipelines.h"

#include "runtime/gpu/presenter/presenter_error.h"

namespace qel::gpu {
namespace {

Blend no_blend() { return {}; }
Blend layer_blend() {
    return {true, BlendFactor::one, BlendFactor::inv_src_alpha, BlendOp::add,
            BlendFactor::one, BlendFactor::inv_src_alpha, BlendOp::add};
}
Blend grid_blend() {
    return {true, BlendFactor::src_alpha, BlendFactor::inv_src_alpha, BlendOp::add,
            BlendFactor::one, BlendFactor::zero, BlendOp::add};
}
Blend overlay_blend() {
    return {true, BlendFactor::src_alpha, BlendFactor::inv_src_alpha, BlendOp::add,
            BlendFactor::one, BlendFactor::inv_src_alpha, BlendOp::add};
}

}  // namespace

PresenterPipelineBuilder::PresenterPipelineBuilder(Device& device, RootSignature root, const PresenterShaders& shaders)
    : device_(device), root_(root), shaders_(shaders) {}

Pipeline PresenterPipelineBuilder::make(const char* step, PresenterShader vs, PresenterShader ps, Format target,
                                        const Blend& blend, bool overlay_layout) {
    PipelineDesc d;
    d.root = root_;
    d.vs = shaders_[vs];
    d.ps = shaders_[ps];
    if (overlay_layout) {
        d.layout = {{"POSITION", Format::r32g32_float, 0},
                    {"TEXCOORD", Format::r32g32_float, 8},
                    {"COLOR", Format::r8g8b8a8_unorm, 16}};
        d.vertex_stride = kOverlayVertexStride;
    }
    d.target = target;
    d.blend = blend;
    d.name = step;
    return gpu_step(step, [&] { return device_.create_pipeline(d); });
}

void PresenterPipelineBuilder::build(Format format, PresenterPipelines& p) {
    using S = PresenterShader;
    if (format == p.format && p.blit) return;
    auto found = made_.find(format);
    if (found == made_.end()) {
        PerFormat f;
        f.blit = make("blit pipeline", S::vs_blit, S::ps_blit, format, no_blend(), false);
        f.ambient = make("ambient pipeline", S::vs_blit, S::ps_ambient, format, no_blend(), false);
        f.layer = make("layer pipeline", S::vs_blit, S::ps_layer, format, layer_blend(), false);
        f.overlay = make("overlay pipeline", S::vs_ui, S::ps_ui, format, overlay_blend(), true);
        found = made_.emplace(format, f).first;
    }
    p.blit = found->second.blit;
    p.ambient = found->second.ambient;
    p.layer = found->second.layer;
    p.overlay = found->second.overlay;
    if (!p.ambient_grid)
        p.ambient_grid = make("ambient grid pipeline", S::vs_blit, S::ps_ambient_sample, Format::r16g16b16a16_float,
                              grid_blend(), false);
    if (!p.pq_encode)
        p.pq_encode = make("PQ encode pipeline", S::vs_blit, S::ps_encode_pq, Format::r10g10b10a2_unorm, no_blend(), false);
    if (!p.composite) {
        p.composite = make("composite pipeline", S::vs_blit, S::ps_blit, Format::r16g16b16a16_float, no_blend(), false);
        p.composite_layer = make("composite layer pipeline", S::vs_blit, S::ps_layer, Format::r16g16b16a16_float,
                                 layer_blend(), false);
    }
    if (!p.ui_layer)
        p.ui_layer = make("UI layer pipeline", S::vs_blit, S::ps_layer, Format::r8g8b8a8_unorm, layer_blend(), false);
    p.format = format;
}

}  // namespace qel::gpu
