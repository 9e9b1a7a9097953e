// The pixel's colour before the enhancement layers: texture sampling and
// the Voodoo combine of colour_base.

// The lighting mood's four hooks, identities unless the mood's code
// (included in front of colour_base) defines them: the light-map colour, the
// shaded colour, the ambient shade of the G-buffer and the last step of
// shading. With the mood its smooth light-map read and its G-buffer terms
// serve too.
#ifndef QEL_RELIGHT
#define RELIGHT_LM(l) (l)
#define RELIGHT_SHADE(c, i) (c)
#define RELIGHT_AMBIENT(i) ((i).vpos.w)
#define RELIGHT_FINAL(c, a, i, base, n)
#endif

// 1/w of the pixel, from the interpolated clip position (the pixel stage's
// own position.w differs between targets).
float pixel_oow(VsOut i) { return 1.0 / max(i.cur.w, 1e-9); }

#if defined(QEL_MOOD_HOOKS)
#if defined(QEL_SKY_HOOKS)
#define RELIGHT_LM_FAR 1
#endif
#include "runtime/renderer/lighting/mood_shader.hlsli"
#endif

float4 colour_base(VsOut i, out float3 base) {
    float2 uv = has(F_AFFINE) ? i.uva : i.uv;
    float4 texel = float4(1, 1, 1, 1);
    if (has(F_TEX0)) {
        float2 tuv = uv;
        if (has(F_TEX0_POINT)) {
            texel = load_point(tex0, tuv);
        } else {
            bool largest = has(F_EXACT) || atest >= 128.0 || has(F_DEATH_CUTOUT);
            float2 dx = largest ? float2(0, 0) : ddx(tuv);
            float2 dy = largest ? float2(0, 0) : ddy(tuv);
#if defined(QEL_SKY_HOOKS)
            texel = sample_tex_far(tex0, F_CLAMP_S0, F_CLAMP_T0, tuv, dx, dy, i);
#else
            texel = sample_grad(tex0, F_CLAMP_S0, F_CLAMP_T0, tuv, dx, dy);
#endif
        }
#if !defined(QEL_SOLID_OPAQUE)
        if (has(F_DEATH_CUTOUT) && texel.a < 0.5) discard;
        if ((rtpad2 & (1u << 28)) != 0u) {
            if (tuv.y < 0.43 || texel.a < 0.78) discard;
            texel.a = 1.0;
        }
#endif
    }
    if (has(F_TEX1)) {
        float2 luv = i.uv1;
#if defined(QEL_MOOD_HOOKS)
        float4 second = relight_lm_tex(tex1, F_CLAMP_S1, F_CLAMP_T1, luv, ddx(luv), ddy(luv), i);
#elif defined(QEL_SKY_HOOKS)
        float4 second = sample_tex_far(tex1, F_CLAMP_S1, F_CLAMP_T1, luv, ddx(luv), ddy(luv), i);
#else
        float4 second = sample_grad(tex1, F_CLAMP_S1, F_CLAMP_T1, luv, ddx(luv), ddy(luv));
#endif
        if (has(F_ALPHA_MASK1)) {
            uint kind = (flags >> 23) & 3u;
            uint p = flags >> 25;
            float param = p == 0u ? 0.0 : (2.0 * float(p) + 1.0) / 255.0;
            if (kind == 0u) texel.a *= second.r;
            else if (kind == 1u) texel.rgb = lerp(texel.rgb, second.rgb, param);
            else if (kind == 2u) texel = float4(lerp(second.rgb, texel.rgb, texel.a), 1.0);
            else texel = float4(second.rgb, 1.0);
        } else {
            texel.rgb *= RELIGHT_LM(second).rgb;
        }
    }
    base = texel.rgb;
    float4 c = RELIGHT_SHADE(voodoo_combine(fbz, texel, i.col, c0, c1), i);
#if !defined(QEL_SOLID_OPAQUE)
    if (has(F_A2C)) {
        float ref = (atest + 0.5) / 255.0;
        c.a = saturate((c.a - ref) / max(fwidth(c.a), 1e-4) + 0.5);
        if (c.a <= 0.0) discard;
    } else if (c.a * 255.0 <= atest + 0.5) {
        discard;
    }
#else
    c.a = 1.0;
#endif
    if (has(F_FOG) && has(F_FOG_ON)) c.rgb = apply_fog(c.rgb, pixel_oow(i));
    return c;
}

float2 ndc_position(float4 clip) { return clip.xy / (abs(clip.w) > 1e-9 ? clip.w : 1e-9); }

float2 motion_of(VsOut i) {
    return (ndc_position(i.prev) - ndc_position(i.cur)) * float2(0.5 * rt.x, -0.5 * rt.y);
}

// The dither-bias term of the 5-6-5 path for blended draws.
float3 blend_bias(float4 c) {
    float df = 0.0;
    uint d = blend_dst & 7u;
    if (d == 5u) df = 1.0 - c.a;
    else if (d == 4u) df = 1.0;
    else if (d == 1u) df = c.a;
    float3 bias = (float3(3.5, 1.5, 3.5) * df - (c.a >= 0.998 ? 0.0 : 0.5)) / 255.0;
    return ((blend_src & 7u) == 1u ? c.rgb * c.a : c.rgb) + bias;
}
