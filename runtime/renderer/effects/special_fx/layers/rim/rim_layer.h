// The rim layer: lights the outline of a hero who carries an aura (a
// power-up glow, or a rage or special-attack aura raised by a hero trigger)
// in the surface stage. For each such hero the renderer draws the hero's
// scene node into a one-channel mask, and a quad around the hero brightens
// the mask's silhouette edge with a screen blend.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/special_fx/layers/core/layer.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"
#include "runtime/renderer/effects/special_fx/layers/core/screen_math.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_layer.h"

namespace qel::spfx {

struct RimInstance {
    float a[4];  // centre px, half extents px
    float b[4];  // aura colour x gain, view z
    float c[4];  // depth band, silhouette offset px, body share, 0
    float d[4];
};
static_assert(sizeof(RimInstance) == 64);

class SpfxRimLayer final : public SpfxPostLayer {
public:
    SpfxRimLayer();
    ~SpfxRimLayer() override { shutdown(); }
    const char* name() const override { return "rim"; }
    std::uint32_t id() const override { return layer_id::rim; }
    std::uint32_t stages() const override { return stage::surface; }
    bool init(const SpfxInitContext& ctx) override;
    void prepare(const SpfxFrame& frame, const SpfxView& view) override;
    void record(const SpfxRecordContext& ctx) override;
    void shutdown() override;
    // Makes the node mask match the view's size; false without one.
    bool ensure_mask(const SpfxRecordContext& ctx);

    void set_env(const LayerEnv& env) { env_ = env; }
    [[nodiscard]] std::uint32_t count() const { return count_; }
    [[nodiscard]] const RimInstance* instances() const { return instances_; }
    [[nodiscard]] const std::uint32_t* instance_nodes() const { return nodes_; }
    [[nodiscard]] gpu::Resource mask_texture() const { return mask_; }
    [[nodiscard]] gpu::Resource retired_mask() const { return retired_; }

private:
    gpu::Pipeline pso_;
    gpu::DescriptorHeap rtv_;
    gpu::Resource mask_, retired_;
    std::uint32_t mask_size_[2] = {};
    LayerEnv env_;
    RimInstance instances_[4] = {};
    std::uint32_t nodes_[4] = {};
    std::uint32_t count_ = 0;
    HeldHeroes held_;
};

[[nodiscard]] const char* rim_shader_text();

}  // namespace qel::spfx
