// The presenter's pipeline states: the per-format set (blit, ambient,
// layer, overlay) for the format the frame is drawn in, and the set built
// once (ambient grid, PQ encode, composite, composite layer, UI layer).
#pragma once

#include <map>

#include "runtime/gpu/device/device.h"
#include "runtime/gpu/presenter/presenter_shader.h"

namespace qel::gpu {

struct PresenterPipelines {
    Pipeline blit, ambient, layer, overlay;  // per format
    Pipeline ambient_grid, pq_encode, composite, composite_layer, ui_layer;  // once
    Format format = Format::unknown;  // the format of the per-format set
};

// Overlay vertices: POSITION two floats at 0, TEXCOORD two floats at 8,
// COLOR four unsigned normalised bytes at 16.
constexpr std::uint32_t kOverlayVertexStride = 20;

class PresenterPipelineBuilder {
public:
    PresenterPipelineBuilder(Device& device, RootSignature root, const PresenterShaders& shaders);
    // Builds what is missing for `format`; returns at once when the set is
    // already for `format`. `pipelines.format` is set only after all were
    // built. Device pipelines cannot be destroyed, so a format seen before
    // takes back the set made for it. Throws the step's name on failure.
    void build(Format format, PresenterPipelines& pipelines);

private:
    struct PerFormat {
        Pipeline blit, ambient, layer, overlay;
    };
    Pipeline make(const char* step, PresenterShader vs, PresenterShader ps, Format target, const Blend& blend,
                  bool overlay_layout);

    Device& device_;
    RootSignature root_;
    const PresenterShaders& shaders_;
    std::map<Format, PerFormat> made_;
};

}  // namespace qel::gpu
