// What the scene shader and the C++ side share: the per-draw constants
// (cbuffer Draw, b0), the per-frame constants (cbuffer Frame, b1) and the
// draw flag bits. The same text compiles as C++ (records with the shader's
// layout, the flags as constants) and as HLSL (the constant buffers and the
// F_* flags); each layout macro below says what a member is in both.
#ifndef QEL_SCENE_CONSTANTS_H
#define QEL_SCENE_CONSTANTS_H

#ifdef __cplusplus
#include <array>
#include <cstddef>
#include <cstdint>

namespace qel::scene_render {

using F4 = std::array<float, 4>;

#define QEL_BLOCK(hlsl_name, cpp_name, reg) struct cpp_name {
#define QEL_BLOCK_END };
#define QEL_FLOAT(name) float name;
#define QEL_UINT(name) std::uint32_t name;
// Draw members are plain arrays (the draw code copies into them), frame
// members std::array registers.
#define QEL_DRAW4(name) float name[4];
#define QEL_DRAW4_ARRAY(name, count) float name[count][4];
#define QEL_DRAW4_ROWS3(name, r0, r1, r2) float name[3][4];
#define QEL_DRAW4_ROWS9(name, r0, r1, r2, r3, r4, r5, r6, r7, r8) float name[9][4];
#define QEL_FRAME4(name) F4 name;
#define QEL_FRAME4_ARRAY(name, count) std::array<F4, count> name;
#define QEL_FLAG(cpp_name, hlsl_name, bit) constexpr std::uint32_t cpp_name = 1u << (bit);
#define QEL_SHIFT(cpp_name, hlsl_name, shift) constexpr std::uint32_t cpp_name = (shift);
#define QEL_FLAGS_BEGIN namespace draw_flag {
#define QEL_FLAGS_END }
// The record always holds the weathering registers.
#define QEL_WEATHERING_REGISTERS 1

#else  // HLSL

#define QEL_BLOCK(hlsl_name, cpp_name, reg) cbuffer hlsl_name : register(reg) {
#define QEL_BLOCK_END };
#define QEL_FLOAT(name) float name;
#define QEL_UINT(name) uint name;
#define QEL_DRAW4(name) float4 name;
#define QEL_DRAW4_ARRAY(name, count) float4 name[count];
// Rows the shader reads by their own names.
#define QEL_DRAW4_ROWS3(name, r0, r1, r2) float4 r0, r1, r2;
#define QEL_DRAW4_ROWS9(name, r0, r1, r2, r3, r4, r5, r6, r7, r8) float4 r0, r1, r2, r3, r4, r5, r6, r7, r8;
#define QEL_FRAME4(name) float4 name;
#define QEL_FRAME4_ARRAY(name, count) float4 name[count];
#define QEL_FLAG(cpp_name, hlsl_name, bit) static const uint hlsl_name = 1u << (bit);
#define QEL_SHIFT(cpp_name, hlsl_name, shift) static const uint hlsl_name = (shift);
#define QEL_FLAGS_BEGIN
#define QEL_FLAGS_END
// The shader declares the weathering registers only when weathering is
// compiled in.
#if defined(QEL_WEATHERING)
#define QEL_WEATHERING_REGISTERS 1
#else
#define QEL_WEATHERING_REGISTERS 0
#endif

#endif

// Draw flags (the Draw block's `flags`).
QEL_FLAGS_BEGIN
QEL_FLAG(tex0, F_TEX0, 0)
QEL_FLAG(tex1, F_TEX1, 1)
QEL_FLAG(fog, F_FOG, 2)
QEL_FLAG(affine, F_AFFINE, 3)
QEL_FLAG(clamp_s0, F_CLAMP_S0, 4)
QEL_FLAG(clamp_t0, F_CLAMP_T0, 5)
QEL_FLAG(clamp_s1, F_CLAMP_S1, 6)
QEL_FLAG(clamp_t1, F_CLAMP_T1, 7)
QEL_FLAG(alpha_to_coverage, F_A2C, 8)
QEL_FLAG(screen, F_SCREEN, 9)
QEL_FLAG(fog_on, F_FOG_ON, 10)
QEL_FLAG(exact, F_EXACT, 11)
QEL_FLAG(no_jitter, F_NOJIT, 12)
QEL_FLAG(particle, F_PARTICLE, 13)
QEL_FLAG(host_glow, F_HOST_GLOW, 14)
QEL_FLAG(glow_card, F_GLOW_CARD, 15)
QEL_FLAG(tex0_point, F_TEX0_POINT, 16)
QEL_FLAG(world_fan, F_WORLD_FAN, 17)
QEL_FLAG(death_cutout, F_DEATH_CUTOUT, 18)
QEL_FLAG(water, F_WATER, 19)
QEL_FLAG(soft, F_SOFT, 20)
QEL_FLAG(alpha_mask1, F_ALPHA_MASK1, 21)
QEL_FLAG(env1, F_ENV1, 22)
// With host_glow, bits 21 and 22 pick the picture behind as the colour:
// displaced by the vertex red and green, or rippled.
QEL_FLAG(displaced_copy, F_DISPLACED_COPY, 21)
QEL_FLAG(rippled_copy, F_RIPPLED_COPY, 22)
// Bits 23-24: the two-texture combine kind; bits 25-31: the item's parameter / 2.
QEL_SHIFT(two_texture_kind_shift, F_TWO_TEXTURE_KIND_SHIFT, 23)
QEL_SHIFT(item_parameter_shift, F_ITEM_PARAMETER_SHIFT, 25)
QEL_FLAGS_END

// cbuffer Draw (b0), 752 bytes; each draw's record sits in a 768-byte slot.
QEL_BLOCK(Draw, DrawConstants, b0)
    QEL_DRAW4_ROWS3(mv, mv0, mv1, mv2)     // model-view rows
    QEL_DRAW4_ROWS3(pmv, pmv0, pmv1, pmv2) // model-view of the previous displayed frame
    QEL_DRAW4(c0)                          // Voodoo colour 0
    QEL_DRAW4(c1)                          // Voodoo colour 1
    QEL_DRAW4(tint)                        // iterated rgb; a = brightness
    QEL_DRAW4(uvs)                         // base uv scale (xy), light-map uv scale (zw)
    QEL_UINT(fbz)                          // combine word
    QEL_UINT(flags)
    QEL_FLOAT(atest)                       // alpha-test reference 0..255
    QEL_UINT(shademode)
    QEL_UINT(blend_src)
    QEL_UINT(blend_dst)
    QEL_FLOAT(xoff)
    QEL_FLOAT(zbias)                       // depth bias in 16-bit W-buffer steps
    QEL_DRAW4(uvx)                         // texture scroll: uv * xy + zw
    QEL_UINT(rtclass)
    QEL_UINT(rtpad0)
    QEL_UINT(rtpad1)
    QEL_UINT(rtpad2)
    QEL_DRAW4(rtmaterial)                  // material class, roughness, metallic, emission
    QEL_DRAW4(particle)                    // element + 1, energy, seed, motion strength
    QEL_DRAW4_ARRAY(stain_sphere, 8)
    QEL_DRAW4_ARRAY(stain_pigment, 8)
    QEL_DRAW4(matmap)
    QEL_DRAW4(mattint)
    QEL_DRAW4(relief)                      // strength, depth, steps, packed flags
    QEL_DRAW4(summon_origin)
    QEL_DRAW4(summon_up)
    QEL_DRAW4(spfx)
    QEL_DRAW4_ROWS9(slime, slime0, slime1, slime2, slime3, slime4, slime5, slime6, slime7, slime8)
QEL_BLOCK_END

// cbuffer Frame (b1), 3776 bytes.
QEL_BLOCK(Frame, FrameCB, b1)
    QEL_FRAME4(fogc)                   // fog colour; a = 1: signed fog
    QEL_FRAME4(viewp)                  // x scale, y scale, x centre, y centre
    QEL_FRAME4(viewp_prev)
    QEL_FRAME4(screen)                 // game width, game height, near, snap
    QEL_FRAME4(rt)                     // target width, height, exact 5-6-5, 2D layer through the DAC
    QEL_FRAME4(light)                  // light vector xyz, intensity
    QEL_FRAME4(shadeg)                 // lit scale, lit offset, pre-lit scale, pre-lit offset
    QEL_FRAME4_ARRAY(fogt, 16)         // fog table, 64 entries 0..255, four per register
    QEL_FRAME4_ARRAY(gam, 25)          // DAC: three tables of 33 knots 0..255, packed
    QEL_FRAME4(jit)                    // projection jitter (xy), time (z)
    QEL_FRAME4(smokep)                 // arcade pixels per target pixel, upsample mode, blend bias
    QEL_FRAME4(lo)                     // arcade grid: width, height, 1/width, 1/height
    QEL_FRAME4(finish)                 // depth of field, title weight, focal plane, particle quality
    QEL_FRAME4(atmosphere)
    QEL_FRAME4(atmosphere_tint)
    QEL_FRAME4(world_x)
    QEL_FRAME4(world_y)
    QEL_FRAME4(world_z)
    QEL_FRAME4(visual)
    QEL_FRAME4(performance)            // adaptive sample scale; yzw sky colour
    QEL_FRAME4(bloom)                  // strength; w de-lit albedo blend
    QEL_FRAME4(lava_n)
    QEL_FRAME4_ARRAY(lava_box, 16)
    QEL_FRAME4_ARRAY(lava_top, 4)
    QEL_FRAME4(ocean_h)
    QEL_FRAME4(ocean_z)
    QEL_FRAME4(ocean_sun)
    QEL_FRAME4(sspawn_n)
    QEL_FRAME4_ARRAY(sspawn, 16)
    QEL_FRAME4(slime_n)
    QEL_FRAME4_ARRAY(slime_glow, 12)
    QEL_FRAME4(slime_m)
    QEL_FRAME4_ARRAY(slime_foot, 12)
    QEL_FRAME4_ARRAY(slime_trail, 48)
    QEL_FRAME4_ARRAY(slime_trail_b, 6)
    QEL_FRAME4_ARRAY(slime_splat, 8)
    QEL_FRAME4_ARRAY(slime_splat_p, 8)
    QEL_FRAME4(relight0)
    QEL_FRAME4(relight1)
    QEL_FRAME4(relight2)
    QEL_FRAME4_ARRAY(relight_lp, 8)
    QEL_FRAME4_ARRAY(relight_lc, 8)
    QEL_FRAME4(water_n)
    QEL_FRAME4_ARRAY(water_box, 8)
    QEL_FRAME4_ARRAY(water_top, 2)
    QEL_FRAME4(dyn_wx)
    QEL_FRAME4(dyn_wx2)
    QEL_FRAME4(ripple_grid)
#if QEL_WEATHERING_REGISTERS
    QEL_FRAME4_ARRAY(weather, 6)
#endif
#ifdef __cplusplus
    // Element i of a float array packed four per register (fogt, gam, the
    // top heights).
    template <std::size_t N>
    static float& packed(std::array<F4, N>& regs, std::size_t i) { return regs[i / 4][i % 4]; }
#endif
QEL_BLOCK_END

#undef QEL_BLOCK
#undef QEL_BLOCK_END
#undef QEL_FLOAT
#undef QEL_UINT
#undef QEL_DRAW4
#undef QEL_DRAW4_ARRAY
#undef QEL_DRAW4_ROWS3
#undef QEL_DRAW4_ROWS9
#undef QEL_FRAME4
#undef QEL_FRAME4_ARRAY
#undef QEL_FLAG
#undef QEL_SHIFT
#undef QEL_FLAGS_BEGIN
#undef QEL_FLAGS_END
#undef QEL_WEATHERING_REGISTERS

#ifdef __cplusplus
}  // namespace qel::scene_render
#endif

#endif  // QEL_SCENE_CONSTANTS_H
