// The distortion layer: bends the finished picture around strong effects
// (an expanding shockwave ring, a rising heat haze over fire shots and the
// first moments of a finisher, the shimmer of an invisible hero). Drawn in
// the overlay stage from a copy of the colour target with straight alpha.
// Works only while the frame's distortion option is on.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/special_fx/layers/core/layer.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"
#include "runtime/renderer/effects/special_fx/layers/core/screen_math.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_layer.h"

namespace qel::spfx {

// One instance as the shader reads it (3 float4).
struct DistortionInstance {
    float a[4];  // centre px, radius px, kind (0 ring, 1 haze, 2 shimmer)
    float b[4];  // progress, amplitude px, view z, depth band
    float c[4];  // vertical radius px (shimmer), seed, strength, 0
};
static_assert(sizeof(DistortionInstance) == 48);

class SpfxDistortionLayer final : public SpfxPostLayer {
public:
    static constexpr std::uint32_t kMaxInstances = 16;

    SpfxDistortionLayer();
    ~SpfxDistortionLayer() override { shutdown(); }
    const char* name() const override { return "distortion"; }
    std::uint32_t id() const override { return layer_id::distortion; }
    std::uint32_t stages() const override { return stage::overlay; }
    bool init(const SpfxInitContext& ctx) override;
    void prepare(const SpfxFrame& frame, const SpfxView& view) override;
    void record(const SpfxRecordContext& ctx) override;
    void shutdown() override;

    void set_env(const LayerEnv& env) { env_ = env; }
    [[nodiscard]] std::uint32_t count() const { return count_; }
    [[nodiscard]] const DistortionInstance* instances() const { return instances_; }
    // The quality of the shader's field: 1 high, 0 standard, one step lower
    // under load-shedding pressure.
    [[nodiscard]] float quality() const { return (high_ ? 1.0f : 0.0f) - (step_ ? 1.0f : 0.0f); }

private:
    gpu::Pipeline pso_;
    LayerEnv env_;
    bool step_ = false;
    DistortionInstance instances_[kMaxInstances] = {};
    std::uint32_t count_ = 0;
    HeldHeroes held_;
};

[[nodiscard]] const char* distortion_shader_text();

}  // namespace qel::spfx
