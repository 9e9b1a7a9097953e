// The rules test the scene shader's draw flags and Glide's blend codes by
// their own names (they need no GPU library); the values must stay those the
// shader and the draw states use.
#include <gtest/gtest.h>

#include "runtime/renderer/rules/fluid_keys.h"
#include "runtime/renderer/shader/scene_shader_layout.h"
#include "runtime/renderer/states/draw_state.h"

namespace qel::scene_render::rules {
namespace {

TEST(ShaderBits, TheRulesFlagsAndBlendCodesAreTheShadersAndTheDrawStates) {
    static_assert(surface_flag::screen == draw_flag::screen);
    static_assert(surface_flag::exact == draw_flag::exact);
    static_assert(surface_flag::particle == draw_flag::particle);
    static_assert(surface_flag::host_glow == draw_flag::host_glow);
    static_assert(surface_flag::water == draw_flag::water);
    static_assert(surface_flag::alpha_mask1 == draw_flag::alpha_mask1);
    static_assert(blend_code::src_alpha == glide_blend::src_alpha);
    static_assert(blend_code::one == glide_blend::one);
    static_assert(blend_code::one_minus_src_alpha == glide_blend::one_minus_src_alpha);
    SUCCEED();
}

}  // namespace
}  // namespace qel::scene_render::rules
