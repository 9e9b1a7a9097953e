// The screen layer: the whole-screen accents of heavy attacks: a flash at
// the source of a burst (never more than a quarter of the screen), a camera
// kick, the stop-time grade opened by a ripple from the hero who started
// it, and light shafts at bright light-element bursts. Drawn in the overlay
// stage; works only while the frame's flash option is on.
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/special_fx/layers/core/layer.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_layer.h"

namespace qel::spfx {

struct ShaftInstance {
    float a[4];  // centre px, radius px, rotation
    float b[4];  // colour, strength
    float c[4];  // view z, depth band, seed, shafts
};
static_assert(sizeof(ShaftInstance) == 48);

class SpfxScreenLayer final : public SpfxPostLayer {
public:
    SpfxScreenLayer();
    ~SpfxScreenLayer() override { shutdown(); }
    const char* name() const override { return "screen"; }
    std::uint32_t id() const override { return layer_id::screen; }
    std::uint32_t stages() const override { return stage::overlay; }
    bool init(const SpfxInitContext& ctx) override;
    void prepare(const SpfxFrame& frame, const SpfxView& view) override;
    void record(const SpfxRecordContext& ctx) override;
    void shutdown() override;

    void set_env(const LayerEnv& env) { env_ = env; }
    void set_high(bool high) { high_ = high; }
    // 0 nothing to draw, 1 flash only, 2 full composition.
    [[nodiscard]] std::uint32_t mode() const { return mode_; }
    [[nodiscard]] const float (&params() const)[5][4] { return prm_; }
    [[nodiscard]] std::uint32_t shaft_count() const { return shaft_count_; }
    [[nodiscard]] const ShaftInstance* shafts() const { return shafts_; }

private:
    void build_shafts(const SpfxFrame& frame, const SpfxView& view);

    gpu::Pipeline flash_, compose_, shaft_pso_;
    LayerEnv env_;
    ShaftInstance shafts_[4] = {};
    std::uint32_t shaft_count_ = 0;
    float prm_[5][4] = {};
    std::uint32_t mode_ = 0;
    bool was_active_ = false;
    float stop_start_ = -1e9f;
    float ripple_centre_[2] = {0.5f, 0.5f};
};

[[nodiscard]] const char* screen_shader_text();

}  // namespace qel::spfx
