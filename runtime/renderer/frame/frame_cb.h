// FrameCB: the CPU image of the scene shader's frame constant block (3776
// bytes, float4 registers), declared with the shader in one shared header.
// Every field sits at the offset the shader reads it from; the
// static_asserts below hold the layout.
#pragma once

#include <cstddef>

#include "runtime/renderer/shader/shared/scene_constants.h"

namespace qel::scene_render {

// The block is 236 registers of 16 bytes. A field that is moved or resized stops the build here,
// instead of leaving the CPU writing values where the shader does not read them.
static_assert(sizeof(FrameCB) == 3776);
static_assert(offsetof(FrameCB, fogc) == 0);
static_assert(offsetof(FrameCB, viewp) == 16);
static_assert(offsetof(FrameCB, viewp_prev) == 32);
static_assert(offsetof(FrameCB, screen) == 48);
static_assert(offsetof(FrameCB, rt) == 64);
static_assert(offsetof(FrameCB, light) == 80);
static_assert(offsetof(FrameCB, shadeg) == 96);
// The 256 bytes up to gam hold the 64 fog values packed four to a register.
static_assert(offsetof(FrameCB, fogt) == 112);
// Three curves of 33 knots make 99 floats, which fill the 25 registers up to jit except for one
// float.
static_assert(offsetof(FrameCB, gam) == 368);
static_assert(offsetof(FrameCB, jit) == 768);
static_assert(offsetof(FrameCB, smokep) == 784);
static_assert(offsetof(FrameCB, lo) == 800);
static_assert(offsetof(FrameCB, finish) == 816);
static_assert(offsetof(FrameCB, atmosphere) == 832);
static_assert(offsetof(FrameCB, atmosphere_tint) == 848);
// The 48 bytes up to visual leave room for the three world rows.
static_assert(offsetof(FrameCB, world_x) == 864);
static_assert(offsetof(FrameCB, visual) == 912);
static_assert(offsetof(FrameCB, performance) == 928);
static_assert(offsetof(FrameCB, bloom) == 944);
static_assert(offsetof(FrameCB, lava_n) == 960);
// Sixteen boxes take one register each; their tops follow at 1232, packed four to a register.
static_assert(offsetof(FrameCB, lava_box) == 976);
static_assert(offsetof(FrameCB, lava_top) == 1232);
static_assert(offsetof(FrameCB, ocean_h) == 1296);
static_assert(offsetof(FrameCB, ocean_z) == 1312);
static_assert(offsetof(FrameCB, ocean_sun) == 1328);
static_assert(offsetof(FrameCB, sspawn_n) == 1344);
static_assert(offsetof(FrameCB, sspawn) == 1360);
static_assert(offsetof(FrameCB, slime_n) == 1616);
static_assert(offsetof(FrameCB, slime_glow) == 1632);
static_assert(offsetof(FrameCB, slime_m) == 1824);
static_assert(offsetof(FrameCB, slime_foot) == 1840);
static_assert(offsetof(FrameCB, slime_trail) == 2032);
static_assert(offsetof(FrameCB, slime_trail_b) == 2800);
static_assert(offsetof(FrameCB, slime_splat) == 2896);
static_assert(offsetof(FrameCB, slime_splat_p) == 3024);
static_assert(offsetof(FrameCB, relight0) == 3152);
// Eight registers of light position and radius, followed by eight of light colour. fill_mood stops
// at eight lights to stay within them.
static_assert(offsetof(FrameCB, relight_lp) == 3200);
static_assert(offsetof(FrameCB, relight_lc) == 3328);
static_assert(offsetof(FrameCB, water_n) == 3456);
// Eight boxes, with their tops packed into the two registers at 3600.
static_assert(offsetof(FrameCB, water_box) == 3472);
static_assert(offsetof(FrameCB, water_top) == 3600);
static_assert(offsetof(FrameCB, dyn_wx) == 3632);
static_assert(offsetof(FrameCB, dyn_wx2) == 3648);
static_assert(offsetof(FrameCB, ripple_grid) == 3664);
// The last asserted field; 96 bytes, or six registers, remain from here to the end of the block.
static_assert(offsetof(FrameCB, weather) == 3680);

}  // namespace qel::scene_render
