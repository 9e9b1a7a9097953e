// The ribbon and tether layer: glowing strips in view space. A ribbon
// trails a fast effect along the path its emitter travelled in the last
// fraction of a second; a tether is a sagging, crackling beam between two
// heroes while one performs a linking action with the other. The frame's
// vertices are built on the CPU and drawn in the effects stage with one
// additive draw, softened against the scene depth.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/renderer/effects/special_fx/layers/core/layer.h"
#include "runtime/renderer/effects/special_fx/layers/core/layer_env.h"
#include "runtime/renderer/effects/special_fx/layers/core/screen_math.h"
#include "runtime/renderer/effects/special_fx/layers/gpu/post_layer.h"

namespace qel::spfx {

// One vertex (4 float4): position and age, side / alpha / accent blue,
// core and accent red, rim and accent green.
struct RibbonVertex {
    float pos_v[4];
    float uvs[4];
    float core[4];
    float rim[4];
};
static_assert(sizeof(RibbonVertex) == 64);

// A hero class's colour: its element's tone, row 7 of the class table for
// the jester and any other value.
void class_element_rgb(std::int8_t cls, float rgb[3]);
extern const float kClassColour[8][3];

class SpfxRibbonLayer final : public SpfxPostLayer {
public:
    struct Tether {
        bool active = false;
        std::int32_t partner = -1;
        float start = 0.0f;
        float end = -1.0f;
    };

    SpfxRibbonLayer();
    ~SpfxRibbonLayer() override { shutdown(); }
    const char* name() const override { return "ribbons"; }
    std::uint32_t id() const override { return layer_id::ribbons; }
    std::uint32_t stages() const override { return stage::effects; }
    bool init(const SpfxInitContext& ctx) override;
    void prepare(const SpfxFrame& frame, const SpfxView& view) override;
    void record(const SpfxRecordContext& ctx) override;
    void shutdown() override;

    void set_env(const LayerEnv& env) { env_ = env; }
    void set_high(bool high) { high_ = high; }
    [[nodiscard]] const std::vector<RibbonVertex>& vertices() const { return verts_; }
    [[nodiscard]] std::uint32_t strips() const { return count_; }
    [[nodiscard]] std::uint32_t tether_count() const { return tether_count_; }
    [[nodiscard]] const Tether& tether(std::uint32_t seat) const { return tethers_[seat]; }

private:
    bool wants_ribbon(const SpfxFrame& frame, const SpfxHero* heroes, const SpfxEmitter& e) const;
    void build(const SpfxFrame& frame, const SpfxView& view, const SpfxEmitter& e, float unit);
    void build_tethers(const SpfxFrame& frame, const SpfxView& view, const SpfxHero* heroes);
    void build_tether(const SpfxFrame& frame, const SpfxView& view, int a, const SpfxHero& ha, int b,
                      const SpfxHero& hb, float alpha, float width_scale, float unit);
    void end_colour(const SpfxFrame& frame, int seat, const SpfxHero& hero, float rgb[3]) const;

    gpu::Pipeline pso_;
    LayerEnv env_;
    std::vector<RibbonVertex> verts_;
    std::uint32_t count_ = 0;
    std::uint32_t tether_count_ = 0;
    HeldHeroes held_;
    Tether tethers_[4];
};

[[nodiscard]] const char* ribbon_shader_text();

}  // namespace qel::spfx
