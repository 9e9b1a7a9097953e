// The scene shader's HLSL text, held in the program.
#include "runtime/renderer/shader/scene_shader_text.h"

namespace qel::scene_render {
namespace {

constexpr const char kText[] = R"hlsl(// Scene shader: every stage of the native scene renderer's core.
// Depth is reversed (1 at the near plane, 0 far); colours are 0..1 unless
// a comment says 0..255.
#if defined(QEL_RT_SOLID_WORLD)
#define QEL_SOLID_OPAQUE 1
#define QEL_NO_PARALLAX 1
#define QEL_NO_WEATHERING 1
#define QEL_NO_CHAR 1
#endif
#if defined(QEL_RT_SOLID_POM)
#define QEL_SOLID_OPAQUE 1
#define QEL_NO_CHAR 1
#endif
#if defined(QEL_FLUID_LAVA) || defined(QEL_FLUID_ICE) || defined(QEL_FLUID_MISC)
#define QEL_FLUID_VARIANT 1
#define QEL_NO_WEATHERING 1
#define QEL_NO_CHAR 1
#endif
#if defined(QEL_SLIME) || defined(QEL_WATER_PASS)
#define QEL_NO_PARALLAX 1
#define QEL_NO_WEATHERING 1
#define QEL_NO_CHAR 1
#endif
#if defined(QEL_SOLID_OPAQUE) || defined(QEL_EARLY_DEPTH)
#define EARLY_DEPTH [earlydepthstencil]
#else
#define EARLY_DEPTH
#endif

// Draw flags.
#define F_TEX0 1u
#define F_TEX1 2u
#define F_FOG 4u
#define F_AFFINE 8u
#define F_CLAMP_S0 16u
#define F_CLAMP_T0 32u
#define F_CLAMP_S1 64u
#define F_CLAMP_T1 128u
#define F_A2C 256u
#define F_SCREEN 512u
#define F_FOG_ON 1024u
#define F_EXACT 2048u
#define F_NOJIT 4096u
#define F_PARTICLE 8192u
#define F_HOST_GLOW 16384u
#define F_GLOW_CARD 32768u
#define F_TEX0_POINT 65536u
#define F_WORLD_FAN 131072u
#define F_DEATH_CUTOUT 262144u
#define F_WATER 524288u
#define F_SOFT 1048576u
#define F_ALPHA_MASK1 2097152u
#define F_ENV1 4194304u

cbuffer Draw : register(b0) {
    float4 mv0, mv1, mv2;     // model-view rows
    float4 pmv0, pmv1, pmv2;  // model-view of the previous displayed frame
    float4 c0;                // Voodoo colour 0
    float4 c1;                // Voodoo colour 1
    float4 tint;              // iterated rgb; a = brightness
    float4 uvs;               // base uv scale (xy), light-map uv scale (zw)
    uint fbz;                 // combine word
    uint flags;
    float atest;              // alpha-test reference 0..255
    uint shademode;
    uint blend_src;
    uint blend_dst;
    float xoff;
    float zbias;              // depth bias in 16-bit W-buffer steps
    float4 uvx;               // texture scroll: uv * xy + zw
    uint rtclass;
    uint rtpad0;
    uint rtpad1;
    uint rtpad2;
    float4 rtmaterial;        // material class, roughness, metallic, emission
    float4 particle;          // element + 1, energy, seed, motion strength
    float4 stain_sphere[8];
    float4 stain_pigment[8];
    float4 matmap;
    float4 mattint;
    float4 relief;            // strength, depth, steps, packed flags
    float4 summon_origin;
    float4 summon_up;
    float4 spfx;
    float4 slime0, slime1, slime2, slime3, slime4, slime5, slime6, slime7, slime8;
};

cbuffer Frame : register(b1) {
    float4 fogc;              // fog colour; a = 1: signed fog
    float4 viewp;             // x scale, y scale, x centre, y centre
    float4 viewp_prev;
    float4 screen;            // game width, game height, near, snap
    float4 rt;                // target width, height, exact 5-6-5, 2D layer through the DAC
    float4 light;             // light vector xyz, intensity
    float4 shadeg;            // lit scale, lit offset, pre-lit scale, pre-lit offset
    float4 fogt[16];          // fog table, 64 entries 0..255
    float4 gam[25];           // DAC: three tables of 33 knots 0..255
    float4 jit;               // projection jitter (xy), time (z)
    float4 smokep;            // arcade pixels per target pixel, upsample mode, blend bias
    float4 lo;                // arcade grid: width, height, 1/width, 1/height
    float4 finish;            // depth of field, title weight, focal plane, particle quality
    float4 atmosphere;
    float4 atmosphere_tint;
    float4 world_x, world_y, world_z;
    float4 visual;
    float4 performance;       // adaptive sample scale; yzw sky colour
    float4 bloom;             // strength; w de-lit albedo blend
    float4 lava_n;
    float4 lava_box[16];
    float4 lava_top[4];
    float4 ocean_h;
    float4 ocean_z;
    float4 ocean_sun;
    float4 sspawn_n;
    float4 sspawn[16];
    float4 slime_n;
    float4 slime_glow[12];
    float4 slime_m;
    float4 slime_foot[12];
    float4 slime_trail[48];
    float4 slime_trail_b[6];
    float4 slime_splat[8];
    float4 slime_splat_p[8];
    float4 relight0, relight1, relight2;
    float4 relight_lp[8];
    float4 relight_lc[8];
    float4 water_n;
    float4 water_box[8];
    float4 water_top[2];
    float4 dyn_wx;
    float4 dyn_wx2;
    float4 ripple_grid;
#if defined(QEL_WEATHERING)
    float4 weather[6];
#endif
};

Texture2D tex0 : register(t0);
Texture2D tex1 : register(t1);
Texture2D dsttex : register(t2);
Texture2D mat_n : register(t3);
Texture2D mat_rm : register(t4);
Texture2D mat_he : register(t5);
Texture2D mat_al : register(t6);
Texture2D ripple_map : register(t7);
// The soft shafts' depth copy (reverse depth) in the material-map table.
Texture2D soft_depth : register(t3);
// The full-screen passes' names of the same registers.
Texture2D post_col : register(t0);
Texture2D post_mv : register(t1);
Texture2DMS<float> depth_ms : register(t2);

SamplerState s_ww : register(s0);
SamplerState s_cw : register(s1);
SamplerState s_wc : register(s2);
SamplerState s_cc : register(s3);

struct VsIn {
    float3 pos : POSITION0;
    float2 uv : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float3 nrm : NORMAL0;
    float shade : TEXCOORD2;
};

struct VsOut {
    float3 opos : TEXCOORD0;               // object-space position
    float4 pos : SV_Position;
    float2 uv : TEXCOORD1;                 // texture coordinates
    float2 uv1 : TEXCOORD2;                // light-map coordinates
    noperspective float2 uva : TEXCOORD3;  // texture coordinates without perspective
    float4 col : COLOR0;                   // iterated colour
    float4 cur : TEXCOORD4;                // this frame's unjittered clip position
    float4 prev : TEXCOORD5;               // previous displayed frame's clip position
    float4 vnrm : TEXCOORD6;               // view-space normal; w = direct shade / 255
    float4 vpos : TEXCOORD7;               // view position; w = ambient shade / 255
};

struct PsOut {
    float4 colour : SV_Target0;
    float2 motion : SV_Target1;
#if defined(QEL_SLIME)
    float depth : SV_Depth;
#endif
};

struct PsOutRT {
    float4 colour : SV_Target0;
    float2 motion : SV_Target1;
    float4 normal : SV_Target2;
    float4 albedo : SV_Target3;
    float4 material : SV_Target4;
#if defined(QEL_SLIME)
    float depth : SV_Depth;
#endif
};

// ---------------------------------------------------------------- shared

bool has(uint bit) { return (flags & bit) != 0u; }

float fog_entry(int index) {
    int i = clamp(index, 0, 63);
    return fogt[i >> 2][i & 3];
}

float gamma_knot(int index) { return gam[index >> 2][index & 3]; }

// The board's DAC table for one 8-bit channel value of channel k.
float gamma1(float c, int k) {
    int i = clamp(int(floor(c / 8.0)), 0, 31);
    float f = c - 8.0 * float(i);
    int a = 33 * k + i;
    return (gamma_knot(a) * (8.0 - f) + gamma_knot(a + 1) * f) / 8.0 / 255.0;
}

float3 dac(float3 c) {
    float3 v = saturate(c) * 255.0;
    return float3(gamma1(v.r, 0), gamma1(v.g, 1), gamma1(v.b, 2));
}

// The 4x4 dither matrix of the 5-6-5 store.
static const uint kDither[16] = {0u, 8u, 2u, 10u, 12u, 4u, 14u, 6u, 3u, 11u, 1u, 9u, 15u, 7u, 13u, 5u};

uint dither_at(uint2 p) { return kDither[(p.y & 3u) * 4u + (p.x & 3u)]; }

// 8-bit rgb stored through the dither as 5-6-5 and expanded back.
float3 store565(int3 c, uint d) {
    int id = int(d);
    int r = min(((c.r << 1) - (c.r >> 4) + (c.r >> 7) + id) >> 4, 31);
    int g = min(((c.g << 2) - (c.g >> 4) + (c.g >> 6) + id) >> 4, 63);
    int b = min(((c.b << 1) - (c.b >> 4) + (c.b >> 7) + id) >> 4, 31);
    int3 q = int3((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    return float3(q) / 255.0;
}

// A 5-6-5 value read back, with the dither's subtraction undone.
int3 read565(float3 c, uint d) {
    int s = int((15u - d) >> 1);
    return int3(round(saturate(c) * 255.0)) + int3(s, s >> 1, s);
}

int blend_factor_src(uint code, int sa, int3 src, int3 dst, int ch) {
    switch (code & 7u) {
    case 0u: return 0;
    case 1u: return sa + 1;
    case 2u: return dst[ch] + 1;
    case 5u: return 256 - sa;
    case 6u: return 256 - dst[ch];
    default: return 256;
    }
}

int blend_factor_dst(uint code, int sa, int3 src, int3 dst, int ch) {
    switch (code & 7u) {
    case 1u: return sa + 1;
    case 2u: return src[ch] + 1;
    case 4u: return 256;
    case 5u: return 256 - sa;
    case 6u: return 256 - src[ch];
    default: return 0;
    }
}

// The Voodoo blend and dithered 5-6-5 store of the exact path.
float4 exact_store(float4 colour, uint2 pixel) {
    uint d = dither_at(pixel);
    int3 src = int3(round(saturate(colour.rgb) * 255.0));
    int sa = int(round(saturate(colour.a) * 255.0));
    int3 res = src;
    if (!((blend_src & 7u) == 4u && (blend_dst & 7u) == 0u)) {
        int3 dst = read565(dsttex.Load(int3(pixel, 0)).rgb, d);
        [unroll] for (int ch = 0; ch < 3; ++ch) {
            int v = (src[ch] * blend_factor_src(blend_src, sa, src, dst, ch) +
                     dst[ch] * blend_factor_dst(blend_dst, sa, src, dst, ch)) >> 8;
            res[ch] = clamp(v, 0, 255);
        }
    }
    return float4(store565(res, d), 1.0);
}

// The chip's table fog: the fog share of a pixel whose clip w is 1/oow.
float fog_factor(float oow) {
    float z = clamp(1.0 / max(oow, 1e-9), 1.0, 65535.0);
    float e = floor(log2(z));
    float m = z / exp2(e);
    float position = (e + 2.0 - 2.0 / m) * 4.0;
    int index = clamp(int(floor(position)), 0, 63);
    float f = saturate(position - float(index));
    float a = fog_entry(index);
    float b = fog_entry(min(index + 1, 63));
    return lerp(a, b, f) / 255.0;
}

float3 apply_fog(float3 c, float oow) {
    float share = fog_factor(oow);
    float3 fogged = lerp(c, fogc.rgb, share);
    if (fogc.a < 0.5) fogged = max(fogged, c);
    return fogged;
}

// One channel of the chip's combine: add + (input * (factor + 1)) >> 8,
// the factor taken as one minus itself (ones' complement) unless `reverse`.
int combine_channel(int add, int input, int factor, bool reverse) {
    int f = reverse ? factor : (factor ^ 255);
    return clamp(add + ((input * (f + 1)) >> 8), 0, 255);
}

int4 to_bytes(float4 c) { return int4(round(saturate(c) * 255.0)); }

// The Voodoo colour and alpha combine of the combine word, in the chip's
// 8-bit integer arithmetic.
float4 voodoo_combine(uint word, float4 texel_f, float4 iter_f, float4 col0_f, float4 col1_f) {
    int4 texel = to_bytes(texel_f), iter = to_bytes(iter_f), col0 = to_bytes(col0_f), col1 = to_bytes(col1_f);
    uint os = word & 3u;
    int3 other = os == 0u ? iter.rgb : (os == 1u ? texel.rgb : col1.rgb);
    uint oas = (word >> 2) & 3u;
    int other_a = oas == 0u ? iter.a : (oas == 1u ? texel.a : col1.a);
    int3 local = ((word >> 4) & 1u) != 0u ? col0.rgb : iter.rgb;
    int local_a = ((word >> 5) & 3u) == 1u ? col0.a : iter.a;

    uint fsel = (word >> 10) & 7u;
    bool reverse = (word & (1u << 13)) != 0u;
    uint add = (word >> 14) & 3u;
    int3 c;
    [unroll] for (int k = 0; k < 3; ++k) {
        int input = ((word & (1u << 8)) != 0u ? 0 : other[k]) - ((word & (1u << 9)) != 0u ? local[k] : 0);
        int factor = 0;
        if (fsel == 1u) factor = local[k];
        else if (fsel == 2u) factor = other_a;
        else if (fsel == 3u) factor = local_a;
        else if (fsel == 4u) factor = texel.a;
        else if (fsel == 5u) factor = texel[k];
        int sum = add == 1u ? local[k] : (add == 2u ? local_a : 0);
        int v = combine_channel(sum, input, factor, reverse);
        c[k] = (word & (1u << 16)) != 0u ? (v ^ 255) : v;
    }

    uint asel = (word >> 19) & 7u;
    int afactor = 0;
    if (asel == 1u || asel == 3u) afactor = local_a;
    else if (asel == 2u) afactor = other_a;
    else if (asel == 4u) afactor = texel.a;
    int ainput = ((word & (1u << 17)) != 0u ? 0 : other_a) - ((word & (1u << 18)) != 0u ? local_a : 0);
    int a = combine_channel(((word >> 23) & 3u) != 0u ? local_a : 0, ainput, afactor, (word & (1u << 22)) != 0u);
    if ((word & (1u << 25)) != 0u) a ^= 255;
    return float4(float3(c), float(a)) / 255.0;
}

// Texture 0 and 1 with the sampler of the draw's clamp bits.
float4 sample_grad(Texture2D t, uint clamp_s, uint clamp_t, float2 uv, float2 dx, float2 dy) {
    bool cs = has(clamp_s), ct = has(clamp_t);
    if (cs && ct) return t.SampleGrad(s_cc, uv, dx, dy);
    if (cs) return t.SampleGrad(s_cw, uv, dx, dy);
    if (ct) return t.SampleGrad(s_wc, uv, dx, dy);
    return t.SampleGrad(s_ww, uv, dx, dy);
}

float4 load_point(Texture2D t, float2 uv) {
    uint w, h;
    t.GetDimensions(w, h);
    float2 size = float2(w, h);
    float2 wrapped = has(F_CLAMP_S0) ? saturate(uv) : frac(uv);
    if (has(F_CLAMP_T0)) wrapped.y = saturate(uv.y);
    else wrapped.y = frac(uv.y);
    int2 p = min(int2(wrapped * size), int2(size) - 1);
    return t.Load(int3(p, 0));
}

// ---------------------------------------------------------------- vertex

// View space to clip space by the game's projection; z/w = near / depth.
float4 project_with(float3 v, float4 vp, bool snap) {
    float sx = v.x * vp.x + vp.z * v.z;
    float sy = v.y * vp.y + vp.w * v.z;
    if (snap && screen.w > 0.5 && v.z > screen.z) {
        sx = round(sx / v.z * 8.0) / 8.0 * v.z;
        sy = round(sy / v.z * 8.0) / 8.0 * v.z;
    }
    return float4(2.0 * sx / screen.x - v.z, 2.0 * sy / screen.y - v.z, screen.z, v.z);
}

// The Voodoo depth bias: one unit is one step of the 16-bit W buffer.
float4 depth_biased(float4 clip, float vz) {
    if (zbias != 0.0) {
        float zp = max(vz, screen.z);
        float dz = zbias * exp2(floor(log2(zp))) / 4096.0;
        clip.z = screen.z * vz / max(vz + dz, 0.001);
    }
    return clip;
}

float4 jittered(float4 clip) {
    clip.xy += jit.xy * clip.w;
    return clip;
}

VsOut VS(VsIn v) {
    VsOut o = (VsOut)0;
    o.opos = v.pos;
    o.col = float4(1, 1, 1, 1);
    if (has(F_WORLD_FAN)) {
        float4 clip = project_with(v.pos, viewp, false);
        float4 prev = v.nrm.z > screen.z ? project_with(v.nrm, viewp_prev, false) : clip;
        o.cur = clip;
        o.prev = prev;
        clip = depth_biased(clip, v.pos.z);
        o.pos = has(F_EXACT) ? clip : jittered(clip);
        o.uv = v.uv;
        o.uva = v.uv;
        o.uv1 = v.uv1;
        o.vpos = float4(v.pos, 0);
        o.vnrm = float4(0, 0, 1, 0);
        return o;
    }
    if (has(F_SCREEN)) {
        float w = 1.0 / max(v.pos.z, 1e-9);
        float2 ndc = float2((v.pos.x + xoff) * 2.0 / screen.x - 1.0, v.pos.y * 2.0 / screen.y - 1.0);
        float depth = min(screen.z * v.pos.z, 1.0) * w;
        float4 clip = float4(ndc * w, depth, w);
        float2 pndc = float2((v.uv1.x + xoff) * 2.0 / screen.x - 1.0, v.uv1.y * 2.0 / screen.y - 1.0);
        o.cur = clip;
        o.prev = float4(pndc * w, depth, w);
        float alpha = v.shade;
        o.uv1 = float2(0, 0);
        if (has(F_PARTICLE) && finish.w > 0.5) {
            float slot = floor(v.shade / 2.0);
            alpha = v.shade - 2.0 * slot;
            o.uv1 = float2(slot, 0);
        }
        o.col = float4(v.nrm, alpha);
        o.uv = v.uv;
        o.uva = v.uv;
        o.vpos = float4(0, 0, has(F_SOFT) ? w : 0.0, 0);
        o.vnrm = float4(0, 0, 1, 0);
        o.pos = (has(F_EXACT) || has(F_NOJIT)) ? clip : jittered(clip);
        return o;
    }
    float3 p = v.pos;
    if ((rtpad0 & (1u << 25)) != 0u && (shademode == 1u || shademode == 3u) && !has(F_EXACT)) {
        // Wind sway of Ultra characters: upper parts move a little with time.
        float sway = sin(jit.z * 1.7 + p.y * 0.05) * 0.015 * max(p.y, 0.0);
        p.x += sway;
    }
    float4 ph = float4(p, 1.0);
    float3 view = float3(dot(mv0, ph), dot(mv1, ph), dot(mv2, ph));
    float3 pview = float3(dot(pmv0, ph), dot(pmv1, ph), dot(pmv2, ph));
    float4 clip = project_with(view, viewp, true);
    o.cur = clip;
    o.prev = project_with(pview, viewp_prev, true);
    o.pos = jittered(depth_biased(clip, view.z));

    float2 uv = (v.uv * uvx.xy + uvx.zw) * uvs.xy;
    float2 uv1 = (has(F_ALPHA_MASK1) ? v.uv : v.uv1) * uvs.zw;
    float3 n = float3(dot(mv0.xyz, v.nrm), dot(mv1.xyz, v.nrm), dot(mv2.xyz, v.nrm));
    float3 nn = length(n) > 0.0 ? normalize(n) : float3(0, 0, -1);
    if (has(F_ENV1) && !has(F_HOST_GLOW)) {
        float2 env = float2(210.0 + 56.0 * nn.x, 100.0 - 166.0 * nn.y);
        if (has(F_ALPHA_MASK1)) uv1 = env * uvs.zw;
        else uv = env * uvs.xy;
    }
    float brightness = tint.a;
    float sh = 255.0;
    float direct = 0.0;
    if (shademode == 1u || shademode == 3u) {
        float d;
        if (shademode == 1u) d = n.x * light.x + n.y * light.y - n.z * light.z;
        else d = -dot(n, light.xyz) / max(length(n), 1e-6);
        direct = max(d, 0.0) * shadeg.x * light.w;
        sh = direct + shadeg.y + brightness;
    } else if (shademode == 2u) {
        sh = shadeg.w + brightness + shadeg.z * (1.0 - v.shade / 255.0);
    } else if (shademode == 4u) {
        sh = v.shade * shadeg.z / 255.0 + shadeg.w + brightness;
    }
    o.col = float4(tint.rgb, saturate(sh / 255.0));
    o.uv = uv;
    o.uva = uv;
    o.uv1 = uv1;
    o.vnrm = float4(nn, direct / 255.0);
    o.vpos = float4(view, (sh - direct) / 255.0);
    return o;
}

// ---------------------------------------------------------------- pixel

// The lighting mood's four hooks, identities unless the mood's code (placed
// in front of colour_base) defines them: the light-map colour, the shaded
// colour, the ambient shade of the G-buffer and the last step of shading.
#ifndef QEL_RELIGHT
#define RELIGHT_LM(l) (l)
#define RELIGHT_SHADE(c, i) (c)
#define RELIGHT_AMBIENT(i) ((i).vpos.w)
#define RELIGHT_FINAL(c, a, i, base, n)
#endif

// 1/w of the pixel, from the interpolated clip position (the pixel stage's
// own position.w differs between targets).
float pixel_oow(VsOut i) { return 1.0 / max(i.cur.w, 1e-9); }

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
            texel = sample_grad(tex0, F_CLAMP_S0, F_CLAMP_T0, tuv, dx, dy);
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
        float4 second = sample_grad(tex1, F_CLAMP_S1, F_CLAMP_T1, luv, ddx(luv), ddy(luv));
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

// ---------------------------------------------------------------- shading layers
// The enhancement layers between colour_base and the output form. Each runs
// behind its frame switch (visual, finish, spfx) or draw bit, and only for
// scene surfaces unless it says otherwise; with every switch off the colour
// of colour_base passes unchanged.

static const float3 kLuma = float3(0.2126, 0.7152, 0.0722);
float luma(float3 c) { return dot(c, kLuma); }

bool scene_surface() {
#if defined(QEL_SOLID_OPAQUE)
    return true;
#else
    return !has(F_SCREEN) && !has(F_EXACT);
#endif
}

float fog_share_of(VsOut i) { return (has(F_FOG) && has(F_FOG_ON)) ? fog_factor(pixel_oow(i)) : 0.0; }

bool class_in(float lo, float hi) { return rtmaterial.x > lo && rtmaterial.x < hi; }

// The geometric normal from the screen derivatives of the view position,
// turned towards the camera; the interpolated normal replaces it when it
// is usable, flipped to agree; water wobbles slowly.
float3 surface_normal(VsOut i) {
    float3 p = i.vpos.xyz;
    float3 g = cross(ddx(p), ddy(p));
    float len = length(g);
    g = len > 1e-12 ? g / len : float3(0, 0, -1);
    if (dot(g, p) > 0.0) g = -g;
    float3 n = g;
    if (length(i.vnrm.xyz) > 0.1) {
        n = normalize(i.vnrm.xyz);
        if (dot(n, g) < 0.0) n = -n;
    }
    if (class_in(7.5, 8.5)) {
        float t = jit.z;
        float w0 = sin(0.72 * p.x + 0.13 * p.z + 1.9 * t), w1 = cos(0.61 * p.y - 0.11 * p.z + 1.5 * t);
        n = normalize(n + float3(w0, w1, w0 + w1) * 0.055);
    }
    return n;
}

// The background colour of the level serves as the sky.
float3 sky_colour() { return performance.yzw; }

float world_up_of(float3 v) { return dot(world_y.xyz, v); }

// Authored material maps (compiled with QEL_MATERIAL_MAPS): normal,
// roughness and metal, height and emission, and albedo, by the bits of the
// map mask in matmap.x.
struct MapResult {
    float3 albedo;    // the albedo multiplier
    float cavity;
    float emissive;   // the emissive mask
    float relief;     // the change of N.L towards the light by the normal map
};

#if defined(QEL_MATERIAL_MAPS)
MapResult material_maps(VsOut i, float3 base, inout float3 n, inout float roughness, inout float metallic) {
    MapResult m;
    m.albedo = mattint.rgb;
    m.cavity = 1.0;
    m.emissive = 0.0;
    m.relief = 0.0;
    uint mask = uint(matmap.x + 0.5);
    float2 uv = has(F_AFFINE) ? i.uva : i.uv;
    bool largest = has(F_EXACT) || atest >= 128.0 || has(F_DEATH_CUTOUT);
    float2 dx = largest ? float2(0, 0) : ddx(uv), dy = largest ? float2(0, 0) : ddy(uv);
    if ((mask & 1u) != 0u) {
        float2 e = sample_grad(mat_n, F_CLAMP_S0, F_CLAMP_T0, uv, dx, dy).rg * 2.0 - 1.0;
        e *= matmap.y;
        float len = length(e);
        if (len > 0.5) e *= 0.5 / len;
        float3 dp1 = ddx(i.vpos.xyz), dp2 = ddy(i.vpos.xyz);
        float det = dx.x * dy.y - dx.y * dy.x;
        if (abs(det) >= 1e-12) {
            float3 t = (dp1 * dy.y - dp2 * dx.y) / det, b = (dp2 * dx.x - dp1 * dy.x) / det;
            if (length(t) >= 1e-12 && length(b) >= 1e-12) {
                float3 l = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : float3(0, 0, -1);
                float before = dot(n, l);
                n = normalize(n + e.x * normalize(t) + e.y * normalize(b));
                m.relief = dot(n, l) - before;
            }
        }
    }
    if ((mask & 2u) != 0u) {
        float2 rm = sample_grad(mat_rm, F_CLAMP_S0, F_CLAMP_T0, uv, dx, dy).rg;
        metallic = rm.y;
        float floor_value = class_in(7.5, 9.5) ? 0.06 : lerp(0.20, 0.06, metallic);
        roughness = clamp(rm.x + mattint.w, floor_value, 1.0);
    }
    if ((mask & 4u) != 0u) {
        float2 he = sample_grad(mat_he, F_CLAMP_S0, F_CLAMP_T0, uv, dx, dy).rg;
        m.emissive = he.y * matmap.z;
        uint w, h;
        mat_he.GetDimensions(w, h);
        float2 fx = dx * float2(w, h), fy = dy * float2(w, h);
        float footprint = sqrt(max(dot(fx, fx), dot(fy, fy)));
        m.cavity = lerp(1.0, lerp(0.62, 1.04, smoothstep(0.18, 0.68, he.x)), 1.0 - smoothstep(1.2, 4.0, footprint));
    }
    if ((mask & 8u) != 0u) {
        float4 al = sample_grad(mat_al, F_CLAMP_S0, F_CLAMP_T0, uv, dx, dy);
        m.albedo *= lerp(float3(1, 1, 1), clamp(al.rgb / max(base, 0.04), 0.0, 4.0), al.a);
    }
    return m;
}
#endif

// Texture 0 at an explicit level of detail, with the draw's clamp bits.
float4 sample_lod(Texture2D t, uint clamp_s, uint clamp_t, float2 uv, float lod) {
    bool cs = has(clamp_s), ct = has(clamp_t);
    if (cs && ct) return t.SampleLevel(s_cc, uv, lod);
    if (cs) return t.SampleLevel(s_cw, uv, lod);
    if (ct) return t.SampleLevel(s_wc, uv, lod);
    return t.SampleLevel(s_ww, uv, lod);
}

#if defined(QEL_PARALLAX)
// Parallax relief (step 4): the texture's height (an authored map or the
// texel's luma against its own blurred mip) is marched along the eye ray
// in the surface's tangent frame; colour and maps are sampled at the hit
// (the light map is not). The hit's depth darkens grooves and a march
// towards the light shadows what the relief hides from it.
static float g_relief_shadow = 1.0;
static float g_relief_cavity = 1.0;

float relief_height(float2 uv, float lod, bool authored) {
    if (authored) return sample_lod(mat_he, F_CLAMP_S0, F_CLAMP_T0, uv, lod + 1.1375).r;
    float3 texel = sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, lod).rgb;
    float3 blurred = sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, 3.0).rgb;
    return saturate(0.5 + 2.4 * luma(texel - blurred));
}

bool relief_applies() {
    return relief.x > 0.0 && has(F_TEX0) && !has(F_SCREEN) && !has(F_EXACT) && !has(F_PARTICLE) &&
           !has(F_HOST_GLOW) && !has(F_WORLD_FAN) && !has(F_TEX0_POINT) && !has(F_WATER) && !has(F_CLAMP_S0) &&
           !has(F_CLAMP_T0);
}

// The uv change along the view-space direction d projected into the frame
// (t, b: the view-space change per unit u and v; gram their determinant).
float2 frame_uv(float3 d, float3 t, float3 b, float tt, float bb, float tb, float gram) {
    float2 p = float2(dot(d, t), dot(d, b));
    return float2(bb * p.x - tb * p.y, tt * p.y - tb * p.x) / gram;
}

float2 parallax_uv(VsOut i, float2 uv) {
    g_relief_shadow = 1.0;
    g_relief_cavity = 1.0;
    uint w, h;
    tex0.GetDimensions(w, h);
    float2 size = float2(max(w, 1u), max(h, 1u));
    float3 dp1 = ddx(i.vpos.xyz), dp2 = ddy(i.vpos.xyz);
    float2 du1 = ddx(uv), du2 = ddy(uv);
    float det = du1.x * du2.y - du1.y * du2.x;
    if (abs(det) < 1e-14) return uv;
    float3 t = (dp1 * du2.y - dp2 * du1.y) / det, b = (dp2 * du1.x - dp1 * du2.x) / det;
    float tt = dot(t, t), bb = dot(b, b), tb = dot(t, b);
    float gram = tt * bb - tb * tb;
    if (gram <= 1e-4 * tt * bb) return uv;
    float3 n = cross(dp1, dp2);
    if (dot(n, n) < 1e-20) return uv;
    n = normalize(n);
    float3 v = normalize(-i.vpos.xyz);
    if (dot(n, v) < 0.0) n = -n;
    float nv = saturate(dot(n, v));
    float2 fx = du1 * size, fy = du2 * size;
    float footprint = sqrt(max(dot(fx, fx), dot(fy, fy)));
    float edge = max(length(dp1), length(dp2)) / max(length(i.vpos.xyz), 1e-6);
    float strength = relief.x * (1.0 - smoothstep(0.7, 1.9, footprint)) * smoothstep(0.08, 0.32, nv) *
                     (1.0 - smoothstep(0.08, 0.30, edge));
    if (strength < 0.02) return uv;
    float tile = 0.5 * (sqrt(tt) + sqrt(bb));
    float depth = relief.y * tile;  // in view units
    float2 offset = frame_uv(-v, t, b, tt, bb, tb, gram) * depth / max(nv, 1e-3);
    float len = length(offset);
    if (len > 3.0 * relief.y) offset *= 3.0 * relief.y / len;
    offset *= strength;
    if (length(offset * size) < 0.25) return uv;
    uint bits = uint(relief.w + 0.5);
    bool authored = (bits & 1u) != 0u;
    float lod = max(log2(max(footprint, 1e-4)), 0.0);
    float layers = ceil(max(lerp(0.4 * relief.z, relief.z, 1.0 - nv), 3.0));
    float step_h = 1.0 / layers;
    float ray = 1.0, height = relief_height(uv, lod, authored);
    float prev_ray = 1.0, prev_height = height;
    [loop] for (int k = 0; k < 64 && float(k) < layers && height < ray; ++k) {
        prev_ray = ray;
        prev_height = height;
        ray -= step_h;
        height = relief_height(uv + offset * (1.0 - ray), lod, authored);
    }
    uint refine = (bits >> 2) & 3u;
    float hit_ray = ray;
    if (refine != 0u) {
        float above = prev_ray, below = ray;
        [loop] for (uint r = 0u; r < refine; ++r) {
            float mid = 0.5 * (above + below);
            if (relief_height(uv + offset * (1.0 - mid), lod, authored) >= mid) below = mid;
            else above = mid;
        }
        hit_ray = below;
    } else {
        float a = prev_ray - prev_height, z = ray - height;
        hit_ray = abs(a - z) > 1e-6 ? lerp(prev_ray, ray, saturate(a / (a - z))) : ray;
    }
    float2 hit = uv + offset * (1.0 - hit_ray);
    float hit_height = relief_height(hit, lod, authored);
    g_relief_cavity = 1.0 - strength * 0.6 * max(0.5 - hit_height, 0.0);
    uint shadow_steps = (bits >> 4) & 15u;
    float3 l = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : float3(0, 0, -1);
    float nl = dot(n, l);
    if (shadow_steps != 0u && hit_height < 0.999 && nl > 0.05 && light.w > 0.01) {
        float2 towards = frame_uv(l, t, b, tt, bb, tb, gram) * depth / nl;
        float tl = length(towards);
        if (tl > 4.0 * relief.y) towards *= 4.0 * relief.y / tl;
        towards *= strength;
        float occlusion = 0.0;
        [loop] for (uint s = 1u; s <= shadow_steps && occlusion < 0.20; ++s) {
            float f = float(s) / float(shadow_steps);
            float ray_height = hit_height + (1.0 - hit_height) * f;
            float above = relief_height(hit + towards * (1.0 - hit_height) * f, lod, authored);
            occlusion = max(occlusion, (above - ray_height) * (1.0 - 0.45 * f));
        }
        g_relief_shadow = 1.0 - saturate(5.0 * occlusion) * 0.55 * strength * smoothstep(0.05, 0.35, nl) * saturate(light.w);
    }
    return hit;
}
#endif

// Remaster ridge and micro-grain (part of step 7): the centre luma against
// its four neighbours and four diagonals three texels away lifts ridges and
// sinks grooves; the surface's finish adds a fine grain along the texture
// coordinates (speckle for stone, a weave for cloth, streaks for wood and
// metal), faded before its frequency reaches the pixel rate. Answers the
// relief gain; the grain also roughens and slightly tilts the normal.
float remaster_detail(float2 uv, float2 texel, float lod, float texels, float2 size, float near4, float metallic,
                      float v, float3 tn, float3 bn, inout float3 n, inout float roughness) {
    float centre = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, lod).rgb);
    float2 d = 3.0 * texel;
    float diag = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(d.x, d.y), lod).rgb) +
                 luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(-d.x, d.y), lod).rgb) +
                 luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(d.x, -d.y), lod).rgb) +
                 luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(-d.x, -d.y), lod).rgb);
    float fade = 1.0 - smoothstep(1.2, 4.0, texels);
    float ridge = clamp(centre - 0.5 * (near4 + diag) * 0.25, -0.23, 0.23) * fade;
    float gain = 1.0;
    uint kind = (rtpad2 >> 1) & 255u;
    if (kind >= 1u && kind <= 5u) {
        float2 p = uv * size;  // texel coordinates
        float freq = kind == 1u ? 0.9 : kind == 5u ? 0.5 : 0.35;  // cycles per texel
        float w = 0.0;
        float2 dw = float2(0, 0);
        if (kind == 1u) {  // stone speckle
            float2 a = p * (6.2831853 * freq) + float2(1.3, 0.7);
            w = sin(a.x) * sin(a.y + 0.6 * sin(0.37 * a.x));
            dw = float2(cos(a.x) * sin(a.y), sin(a.x) * cos(a.y));
        } else if (kind == 5u) {  // thread weave
            float2 a = p * (6.2831853 * freq);
            w = 0.5 * (sin(a.x) * sign(sin(0.5 * a.y)) + sin(a.y) * sign(sin(0.5 * a.x)));
            dw = 0.5 * float2(cos(a.x), cos(a.y));
        } else if (kind == 2u) {  // foliage veins
            float a = dot(p, float2(0.8, 0.6)) * (6.2831853 * freq);
            w = sin(a);
            dw = cos(a) * float2(0.8, 0.6);
        } else {  // wood and metal streaks along the texture's u axis
            float a = p.y * (6.2831853 * freq) + 1.7 * sin(0.11 * p.x);
            w = sin(a) * (0.7 + 0.3 * sin(0.05 * p.x + 2.0));
            dw = float2(0, cos(a));
        }
        float amp = kind == 1u ? 0.075 : kind == 3u ? 0.058 : kind == 4u ? 0.026 : 0.050;
        float band = (1.0 - smoothstep(0.22, 0.45, freq * texels)) * fade;
        gain += amp * w * band;
        roughness += (kind == 4u ? 0.055 : 0.048) * w * band;
        if (dot(tn, tn) > 0.0) n = normalize(n - (dw.x * tn + dw.y * bn) * amp * band * 0.5);
    }
    gain += ridge * lerp(1.15, 0.55, metallic);
    float resolve = 1.0 - smoothstep(0.65, 2.0, texels);
    roughness = clamp(roughness + (0.13 * v - 0.8 * ridge) * resolve, 0.08, 1.0);
    return gain;
}

// Derived surface detail (step 7): the texture's luma slope tilts the
// normal and roughens the surface; outside the remaster mode bright
// saturated texels glow. Answers the relief gain (1: no change).
float derived_detail(VsOut i, inout float3 n, inout float roughness, inout float emission, float metallic) {
    float2 uv = has(F_AFFINE) ? i.uva : i.uv;
    uint w, h;
    tex0.GetDimensions(w, h);
    float2 size = float2(max(w, 1u), max(h, 1u));
    float2 fx = ddx(uv) * size, fy = ddy(uv) * size;
    float footprint = max(dot(fx, fx), dot(fy, fy));
    float lod = max(0.5 * log2(max(footprint, 1e-8)), 0.0);
    float2 texel = 1.0 / size;
    float left = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv - float2(texel.x, 0), lod).rgb);
    float right = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(texel.x, 0), lod).rgb);
    float down = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv - float2(0, texel.y), lod).rgb);
    float up = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(0, texel.y), lod).rgb);
    float2 slope = float2(right - left, up - down);
    bool remaster = visual.y > 1.5 && !class_in(3.5, 4.5) && !class_in(5.5, 6.5);
    float3 dp1 = ddx(i.vpos.xyz), dp2 = ddy(i.vpos.xyz);
    float2 du1 = ddx(uv), du2 = ddy(uv);
    float det = du1.x * du2.y - du1.y * du2.x;
    float3 tn = float3(0, 0, 0), bn = float3(0, 0, 0);
    if (abs(det) >= 1e-12) {
        float3 t = (dp1 * du2.y - dp2 * du1.y) / det;
        float3 b = (dp2 * du1.x - dp1 * du2.x) / det;
        if (length(t) >= 1e-12 && length(b) >= 1e-12) {
            tn = normalize(t);
            bn = normalize(b);
            float k = remaster ? lerp(2.8, 0.8, metallic) : 1.4;
            float3 tilt = -(slope.x * tn + slope.y * bn) * k;
            float len = length(tilt);
            if (len > 0.5) tilt *= 0.5 / len;
            n = normalize(n + tilt);
        }
    }
    float v = saturate(2.5 * (abs(slope.x) + abs(slope.y)));
    roughness = lerp(roughness, saturate(0.82 * roughness + 0.28 * v + 0.06), 0.7);
    float gain = 1.0;
    float texels = sqrt(footprint);  // texels per pixel
    if (remaster && texels < 4.0)
        gain = remaster_detail(uv, texel, lod, texels, size, left + right + down + up, metallic, v, tn, bn, n, roughness);
    if (!remaster) {
        float3 centre = sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, lod).rgb;
        float chroma = max(centre.r, max(centre.g, centre.b)) - min(centre.r, min(centre.g, centre.b));
        emission = max(emission, 0.5 * smoothstep(0.72, 0.98, luma(centre)) * smoothstep(0.10, 0.45, chroma));
    }
    return gain;
}

// Specular lobes and image-based light (step 11).
float3 specular_layer(float3 c, float3 base, float3 n, float3 pos, float roughness, float metallic, float fog,
                      float cavity, float relief_term) {
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float baked = saturate(luma(c) / max(luma(base), 0.04));
    float lit = smoothstep(0.10, 0.65, baked) * (1.0 - fog);
    c *= 1.0 + clamp(0.32 * relief_term, -0.14, 0.14) * lit;
    float occ = lerp(0.35, 1.0, cavity);
    float3 f0 = lerp(float3(0.04, 0.04, 0.04), base, metallic);
    if (metallic > 0.05) c *= 1.0 - 0.28 * metallic * (1.0 - fog);
    float nv = saturate(dot(n, v));
    if (length(light.xyz) > 0.1 && lit > 0.0) {
        float3 l = normalize(-light.xyz);
        float3 h = normalize(l + v);
        float nl = saturate(dot(n, l)), nh = saturate(dot(n, h)), vh = saturate(dot(v, h));
        if (visual.y > 1.5) {
            float a = max(roughness * roughness, 0.025);
            float a2 = a * a;
            float d = nh * nh * (a2 - 1.0) + 1.0;
            float dist = a2 / (3.14159265 * d * d);
            float gv = nl * sqrt(nv * nv * (1.0 - a2) + a2), gl = nv * sqrt(nl * nl * (1.0 - a2) + a2);
            float vis = 0.5 / max(gv + gl, 1e-5);
            float3 fr = f0 + (max(float3(1.0 - roughness, 1.0 - roughness, 1.0 - roughness), f0) - f0) *
                                 pow(1.0 - vh, 5.0);
            float3 spec = dist * vis * fr * nl * (1.0 + f0 * 0.45 * roughness * roughness * metallic);
            spec = min(spec, lerp(0.40, 0.72, metallic));
            c += spec * saturate(light.w) * lit * occ;
        } else {
            float e = lerp(96.0, 8.0, roughness);
            float fr = 0.04 + 0.96 * pow(1.0 - vh, 5.0);
            float3 spec = f0 * (0.15 + 0.85 * fr) * pow(nh, e) * ((e + 8.0) / 25.0) * nl * light.w * lit * occ *
                          (0.30 + 0.50 * metallic);
            c += min(spec, float3(0.30, 0.30, 0.30));
        }
    }
    if (visual.w > 0.0 && !has(F_HOST_GLOW)) {
        float3 r = reflect(-v, n);
        float ry = world_up_of(r);
        float3 sky = lerp(sky_colour(), fogc.rgb, 0.30) + float3(0.06, 0.06, 0.07);
        float3 ground = 0.38 * fogc.rgb + float3(0.015, 0.015, 0.018);
        float band = 0.22 + 0.52 * roughness;
        float3 env = lerp(ground, sky, smoothstep(-band, band, ry));
        float3 fresnel = f0 + (1.0 - f0) * pow(1.0 - nv, 5.0);
        float gain = lerp(0.24, 0.62, metallic) * (0.65 + 0.35 * saturate(visual.w));
        float3 ibl = min(env * fresnel * (1.0 - 0.78 * roughness) * gain, float3(0.45, 0.45, 0.45));
        c += ibl * occ * (0.20 + 0.80 * lit) * (1.0 - fog);
    }
    return c;
}

// Environment light (step 14).
float3 environment_layer(float3 c, float3 base, float3 n, float3 pos, float metallic, float fog) {
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float up = world_up_of(n);
    float3 sky = lerp(sky_colour(), fogc.rgb, 0.35), ground = 0.45 * fogc.rgb;
    if (rtmaterial.x < 4.5 && !class_in(3.5, 4.5)) {
        float hemi = saturate(0.5 * up + 0.5);
        c *= 1.0 + (hemi - 0.5) * (0.10 + 0.08 * visual.w) * (1.0 - fog);
        c += base * lerp(ground, sky, hemi) * (0.05 + 0.05 * visual.w) * (1.0 - 0.75 * metallic) * (1.0 - fog);
    } else if (class_in(6.5, 8.5)) {
        float facing = saturate(dot(n, v));
        float3 env = lerp(ground, sky, saturate(0.5 * up + 0.5));
        c += env * (0.04 + 0.025 * visual.w) * pow(1.0 - facing, 3.0) * (1.0 - fog);
    }
    return c;
}

// Enhanced transparency of water and glass (step 15).
float4 transparency_layer(float4 c, float3 n, float3 pos, float2 pixel) {
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float facing = saturate(dot(n, v));
    float fresnel = 0.018 + 0.982 * pow(1.0 - facing, 5.0);
    float2 dir = length(n.xy) > 1e-4 ? normalize(float2(n.x, -n.y)) : float2(0, 0);
    uint w, h;
    dsttex.GetDimensions(w, h);
    int2 at = clamp(int2(pixel + 3.0 * dir), int2(0, 0), int2(int(w) - 1, int(h) - 1));
    float3 refracted = dsttex.Load(int3(at, 0)).rgb;
    if (class_in(7.5, 8.5)) {
        float path = min(0.0025 * max(abs(pos.z) / max(screen.z, 1e-4), 1.0), 2.5);
        refracted *= exp(-float3(0.045, 0.018, 0.008) * path);
        c.a = max(c.a, 0.30);
    } else {
        refracted *= lerp(float3(0.98, 0.99, 1.0), c.rgb, 0.08);
        c.a = max(c.a, 0.16);
    }
    float3 reflected = lerp(fogc.rgb, sky_colour(), saturate(world_up_of(n)));
    c.rgb = lerp(c.rgb, lerp(refracted, reflected, saturate(0.82 * fresnel + 0.03)), 0.72);
    return c;
}

// Soft shafts (step 16): fade where the shaft meets the scene behind it.
float4 soft_shaft_layer(float4 c, float z, float2 pixel) {
    float s = soft_depth.Load(int3(int2(pixel), 0)).r;
    float scene_distance = s > 0.0 ? screen.z / s : 10000.0;
    float fade = spfx.y > 0.0 ? spfx.y * (1.0 + 0.02 * z) : 6.0 + 0.04 * z;
    float k = smoothstep(0.0, 1.0, saturate((scene_distance - z) / fade));
    c.a *= k;
    if ((blend_src & 7u) == 4u) c.rgb *= k;
    return c;
}

// Stable hashes and value noise (0..1) of the layers.
float hash12(float2 p) {
    float3 q = frac(float3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return frac((q.x + q.y) * q.z);
}

float hash13(float3 p) {
    p = frac(p * 0.1031);
    p += dot(p, p.zyx + 31.32);
    return frac((p.x + p.y) * p.z);
}

float value_noise(float2 p) {
    float2 i = floor(p), f = frac(p);
    float2 u = f * f * (3.0 - 2.0 * f);
    return lerp(lerp(hash12(i), hash12(i + float2(1, 0)), u.x), lerp(hash12(i + float2(0, 1)), hash12(i + float2(1, 1)), u.x),
                u.y);
}

float value_noise3(float3 p) {
    float3 i = floor(p), f = frac(p);
    float3 u = f * f * (3.0 - 2.0 * f);
    float a = lerp(lerp(hash13(i), hash13(i + float3(1, 0, 0)), u.x),
                   lerp(hash13(i + float3(0, 1, 0)), hash13(i + float3(1, 1, 0)), u.x), u.y);
    float b = lerp(lerp(hash13(i + float3(0, 0, 1)), hash13(i + float3(1, 0, 1)), u.x),
                   lerp(hash13(i + float3(0, 1, 1)), hash13(i + float3(1, 1, 1)), u.x), u.y);
    return lerp(a, b, u.z);
}

// A view vector in world space and back (world_x .. world_z are the rows of
// the view-to-world rotation; their w is the camera position).
float3 to_world(float3 v) { return float3(dot(world_x.xyz, v), dot(world_y.xyz, v), dot(world_z.xyz, v)); }
float3 to_view(float3 w) { return w.x * world_x.xyz + w.y * world_y.xyz + w.z * world_z.xyz; }
float3 world_position(float3 view) { return float3(world_x.w, world_y.w, world_z.w) + to_world(view); }

// What the layers leave for the G-buffer of PSRT: roughness, metallic and
// emission as shaded, and the albedo's multiplier and addend (material-map
// albedo, gore stains). Reset by every shading_layers.
static float g_roughness = 1.0;
static float g_metallic = 0.0;
static float g_emission = 0.0;
static float3 g_albedo_mul = float3(1, 1, 1);
static float3 g_albedo_add = float3(0, 0, 0);

// Summoning front (step 2): the creature forms from its floor point up; a
// pixel above the front is not drawn yet. Answers the front value.
float summoning_front(float3 pos) {
    uint q = (rtpad1 >> 8) & 255u;
    float3 d = pos - summon_origin.xyz;
    float h = saturate(dot(d, summon_up.xyz) * summon_origin.w);
    float3 p = d * summon_up.w;
    float n = 0.64 * value_noise3(p) + 0.36 * value_noise3(2.71 * p + 7.3);
    float field = 0.58 * h + 0.42 * n;
    float cut = 1.18 * float(q) / 255.0 - 0.09;
#if !defined(QEL_SOLID_OPAQUE)
    if (field > cut) discard;
#endif
    return saturate(1.0 - (cut - field) / 0.12);
}

// Summoning light (step 20).
float3 summoning_layer(float3 c, float3 base, float3 n, float3 pos, float front, float3 opos) {
    float3 sc = float3(float(rtpad0 & 255u), float((rtpad0 >> 8) & 255u), float((rtpad0 >> 16) & 255u)) / 255.0;
    float3 v = length(pos) > 1e-6 ? normalize(-pos) : float3(0, 0, -1);
    float rim = 1.0 - abs(dot(n, v));
    rim *= rim;
    uint q = (rtpad1 >> 8) & 255u;
    if (q != 0u) {
        float progress = float(q) / 255.0;
        float young = (1.0 - progress) * (1.0 - progress);
        c = lerp(c, sc * (0.6 + 0.4 * dot(base, float3(0.3, 0.5, 0.2))), 0.55 * young);
        float3 hot = lerp(sc, float3(1, 1, 1), front);
        c += hot * front * front * 2.6 + sc * rim * young * 1.1;
        g_emission = max(g_emission, saturate(front * front + young * 0.5));
    }
    float g = float((rtpad1 >> 16) & 255u) / 255.0;
    if (g > 0.0) {
        c *= 1.0 - 0.35 * g;
        float crevice = 1.0 - saturate(luma(base) * 1.6);
        float vein = pow(1.0 - abs(2.0 * value_noise3(opos * 0.9 + float3(0, -0.6 * jit.z, 0)) - 1.0), 7.0);
        c += sc * g * (0.55 * rim + 0.35 * crevice) + lerp(sc, float3(1, 1, 1), 0.45) * vein * g * 0.8;
        g_emission = max(g_emission, saturate(g * (0.5 * rim + vein)));
    }
    return c;
}

// Gore stains (step 19): eight object-space spheres of pigment.
float3 gore_layer(float3 c, float3 opos, float shade) {
    [unroll] for (int k = 0; k < 8; ++k) {
        float4 sphere = stain_sphere[k], pigment = stain_pigment[k];
        if (pigment.w <= 0.001 || sphere.w <= 0.0) continue;
        float3 d = opos - sphere.xyz;
        if (d.y < 0.0) d.y *= 0.72;
        float falloff = saturate(1.0 - dot(d, d) / (sphere.w * sphere.w));
        if (falloff <= 0.0) continue;
        float3 cell = opos * (2.0 / sphere.w) * float3(1.0, 0.45, 1.0) + float(k) * 13.1;
        float blobs = smoothstep(0.45, 0.75, value_noise3(cell));
        float spray = smoothstep(0.62, 0.8, value_noise3(opos * (5.0 / sphere.w) + 41.7));
        float ink = saturate((blobs + 0.75 * spray) * pow(falloff, 0.75) * pigment.w * 1.15);
        float3 colour = pigment.rgb * (0.55 + 0.45 * shade);
        float glint = pow(saturate(value_noise3(opos * 9.0)), 26.0) * ink;
        float3 add = colour * (0.95 - 0.22 * blobs * falloff) * ink + glint;
        c = c * (1.0 - 0.8 * ink) + add;
        g_albedo_mul *= 1.0 - 0.8 * ink;
        g_albedo_add = g_albedo_add * (1.0 - 0.8 * ink) + add;
    }
    return c;
}

// Realm air (step 23): themed light and the low mist over the floor.
float3 realm_air_layer(float3 c, float3 pos) {
    float3 world = world_position(pos);
    float3 tint = atmosphere_tint.rgb;
    float t = jit.z;
    if (atmosphere.z > 0.5) {
        float3 hue = tint - luma(tint);
        float drift = sin(0.07 * world.x + 0.05 * world.z + 0.3 * t);
        c *= 1.0 + hue * (0.05 + 0.04 * drift);
    }
    if (atmosphere.x > 0.5) {
        float y0 = atmosphere.y;
        float3 camera = float3(world_x.w, world_y.w, world_z.w);
        float distance = length(world - camera);
        float ya = min(camera.y, world.y), yb = max(camera.y, world.y);
        float span = max(yb - ya, 1e-4);
        float low = saturate((min(yb, y0 + 0.74) - max(ya, y0 - 0.18)) / span);
        float high = saturate((min(yb, y0 + 2.8) - max(ya, y0 + 0.74)) / span);
        if (yb - ya < 1e-4) {
            low = world.y >= y0 - 0.18 && world.y <= y0 + 0.74 ? 1.0 : 0.0;
            high = world.y > y0 + 0.74 && world.y <= y0 + 2.8 ? 1.0 : 0.0;
        }
        float tendrils = 0.55 + 0.45 * sin(0.21 * world.x + 0.17 * world.z + 0.4 * t);
        float veil = 0.62 + 0.38 * sin(0.05 * world.x - 0.07 * world.z + 0.2 * t);
        float depth = min(distance * low, 6.0) * tendrils * 0.070 + min(distance * high, 10.0) * veil * 0.006;
        depth *= 1.0 - saturate((y0 - 0.18 - world.y) / 1.2);
        float peak = max(c.r, max(c.g, c.b));
        float opacity = min(0.16, 1.0 - exp2(-depth * 1.4427)) * (1.0 - 0.6 * smoothstep(0.55, 0.95, peak));
        c = lerp(c, 0.66 * tint, opacity);
    }
    return c;
}

// The base colour of a host glow sprite (step 3): the iterated colour, the
// hub's living mist or cloud, or the falloff texture; the heat-haze forms
// show the destination copy moved instead.
float4 host_glow_base(VsOut i, out float3 base) {
    float4 c = i.col;
    base = c.rgb;
    if (spfx.w > 1.5) {
        float2 q = i.uv * (spfx.w > 2.5 ? 2.2 : 3.4);
        float t = spfx.z;
        float2 warp = float2(value_noise(q + 0.11 * t), value_noise(q + 5.2 - 0.09 * t));
        float density = 0.0, amplitude = 0.5;
        [unroll] for (int k = 0; k < 4; ++k) {
            density += amplitude * value_noise(q + 1.7 * warp + 0.05 * t * float(k + 1));
            q *= 2.02;
            amplitude *= 0.5;
        }
        float2 edge = saturate(min(i.uv, 1.0 - i.uv) * 4.0);
        c.a *= saturate(density * 1.6 - 0.3) * edge.x * edge.y;
        return c;
    }
    float4 falloff = tex0.SampleGrad(s_cc, i.uv, ddx(i.uv), ddy(i.uv));
    if (has(F_ALPHA_MASK1) || has(F_ENV1)) {
        uint w, h;
        dsttex.GetDimensions(w, h);
        float scale = rt.y / 1080.0;
        float2 shift = has(F_ALPHA_MASK1)
                           ? c.rg * falloff.a * scale
                           : float2(sin(6.2831853 * (c.g + i.uv.y * max(c.b, 0.01) * 4.0)),
                                    cos(6.2831853 * (c.g + i.uv.x * max(c.b, 0.01) * 4.0))) *
                                 c.r * 7.0 * scale;
        int2 at = clamp(int2(i.pos.xy + shift), int2(0, 0), int2(int(w) - 1, int(h) - 1));
        float3 copy = dsttex.Load(int3(at, 0)).rgb;
        base = copy;
        return float4(copy, falloff.a);
    }
    c *= falloff;
    base = c.rgb;
    return c;
}

// The caustic pattern of the fluids: two warped sine lattices (a second,
// turned set blended in from tier 2) of bright thin lines, about 0..2.
float caustic_lattice(float2 q, float t) {
    float2 w = q + 0.4 * float2(sin(q.y * 0.7 + 0.5 * t), sin(q.x * 0.6 - 0.4 * t));
    return 2.0 * pow(1.0 - sqrt(abs(sin(w.x + 0.7 * t)) * abs(sin(w.y - 0.6 * t + 0.4 * sin(w.x)))), 3.0);
}

float caustic_pattern(float2 q, float t, bool second) {
    float c = caustic_lattice(q, t);
    if (second) {
        float2 r = float2(0.8 * q.x - 0.6 * q.y, 0.6 * q.x + 0.8 * q.y) * 1.37 + 3.3;
        c = 0.6 * c + 0.4 * caustic_lattice(r, 1.21 * t);
    }
    return c;
}

#if defined(QEL_FLUIDS)

// Distance to the nearest and second-nearest moving cell centre.
float2 plates(float2 p, float t) {
    float2 i = floor(p), f = frac(p);
    float d1 = 8.0, d2 = 8.0;
    [unroll] for (int y = -1; y <= 1; ++y)
        [unroll] for (int x = -1; x <= 1; ++x) {
            float2 cell = float2(x, y);
            float2 h = float2(hash12(i + cell), hash12(i + cell + 17.0));
            float2 centre = cell + 0.5 + 0.35 * sin(t * 0.2 + 6.2831 * h);
            float d = length(centre - f);
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    return float2(d1, d2);
}

// The lava ramp: dark red, red, orange, deep yellow; never white.
float3 lava_ramp(float t) {
    t = saturate(t);
    float3 c = lerp(float3(0.10, 0.01, 0.0), float3(0.62, 0.05, 0.01), smoothstep(0.0, 0.35, t));
    c = lerp(c, float3(0.95, 0.32, 0.03), smoothstep(0.30, 0.70, t));
    c = lerp(c, float3(1.0, 0.66, 0.08), smoothstep(0.65, 1.0, t));
    return c;
}

// Lava (fluid kind 1): crusted plates over molten rock, moving with the flow
// or, when the texture does not scroll, a slow creep.
float4 lava_layer(float4 c, float3 base, VsOut i, float3 n, float fog) {
    float3 world = world_position(i.vpos.xyz);
    float up = world_up_of(n);
    float2 flow = particle.xy;
    float speed = length(flow);
    float2 dir = speed > 1e-3 ? flow / speed : float2(0.62, 0.78);
    speed = speed > 1e-3 ? min(speed, 4.0) : 0.16;
    float2 plane = up > 0.55 ? world.xz : float2(world.x + world.z, -world.y);
    if (up <= 0.55) {
        dir = float2(0, 1);
        speed = max(speed, 0.9);
    }
    float t = jit.z;
    float2 along = float2(dot(plane, dir), dot(plane, float2(-dir.y, dir.x)));
    along.x /= 1.0 + 0.45 * saturate(speed / 2.5);
    float phase = frac(t * 0.25 + value_noise(plane * 0.11));
    float heat = 0.0;
    [unroll] for (int layer = 0; layer < 2; ++layer) {
        float ph = frac(phase + 0.5 * float(layer));
        float2 q = along - float2(speed * 4.0 * ph, 0.0);
        float2 d = plates(q / 3.6, t);
        float crack = 1.0 - smoothstep(0.0, 0.055 + 0.11 * (0.5 + 0.5 * sin(t * 0.7)), d.y - d.x);
        float melt = value_noise(q * 0.7 + 3.1);
        float crust = smoothstep(0.35, 0.65, value_noise(q * 0.23 + 11.0));
        float hot = lerp(0.55 + 0.45 * melt, 0.12 + 0.85 * crack, crust);
        heat += hot * (1.0 - smoothstep(0.2, 0.8, abs(2.0 * ph - 1.0))) ;
    }
    heat = saturate(heat + 0.08 * (luma(base) - 0.5));
    float3 hot_colour = lava_ramp(heat);
    float3 hue = base / max(max(base.r, max(base.g, base.b)), 1e-3);
    hot_colour *= lerp(float3(1, 1, 1), saturate(hue + 0.4), 0.25);
    float molten = smoothstep(0.10, 0.34, heat);
    float baked = saturate(luma(c.rgb) / max(luma(base), 0.04));
    float3 crust_colour = float3(0.09, 0.08, 0.075) * (0.4 + 0.6 * baked);
    float3 rgb = lerp(crust_colour, hot_colour * (0.85 + 0.55 * heat), molten);
    rgb = min(rgb, float3(1.0, 0.75, 0.15));
    float3 lifted = lerp(rgb, fogc.rgb, fog * lerp(1.0, 0.45, molten));
    rgb = max(rgb, lifted);
    return float4(rgb, c.a);
}

// The fluid tier: water quality 1..3 (0 counts as 1).
uint fluid_tier() { return max((rtpad2 >> 14) & 3u, 1u); }

// Gradient (world xz) of the shared wave field at a world position.
float2 wave_gradient(float2 xz, float t) {
    uint octaves = fluid_tier() == 1u ? 3u : (fluid_tier() == 2u ? 5u : 6u);
    float2 flow = particle.xy;
    float speed = length(flow);
    bool flowing = speed > 0.02;
    float2 along = flowing ? flow / speed : float2(1, 0);
    float amplitude = 0.55, frequency = 0.42, rate = 0.8;
    float2 g = float2(0, 0);
    [loop] for (uint k = 0u; k < octaves; ++k) {
        float angle = flowing ? ((k & 1u) != 0u ? 0.42 : -0.5) * float((k + 1u) / 2u) : 0.35 + 2.4 * float(k);
        float2 dir = flowing ? float2(along.x * cos(angle) - along.y * sin(angle), along.x * sin(angle) + along.y * cos(angle))
                             : float2(cos(angle), sin(angle));
        float2 warp = float2(-dir.y, dir.x) * 0.35 * sin(dot(xz, float2(-dir.y, dir.x)) * frequency * 0.5);
        float travel = flowing ? dot(particle.zw, dir) * frequency : t * rate;
        float phase = dot(xz + warp, dir) * frequency - travel + 1.7 * float(k);
        g += dir * amplitude * frequency * cos(phase);
        amplitude *= 0.52;
        frequency *= 1.93;
        rate *= 1.18;
    }
    return g;
}

// The ice surface at a world position: its bumped normal (view space), gloss
// and snow and frost cover.
struct IceSurface {
    float3 n;
    float gloss;
    float snow;
    float frost;
    float2 plane;
};

IceSurface ice_surface(float3 pos, float3 n) {
    IceSurface s;
    float3 world = world_position(pos);
    float3 nw = to_world(n);
    float3 a = abs(nw);
    float2 plane = a.y >= a.x && a.y >= a.z ? world.xz : (a.x >= a.z ? world.zy : world.xy);
    plane -= 0.5 * particle.zw;  // scrolling ice slides rigidly
    s.plane = plane;
    float footprint = max(length(fwidth(world)), 1e-4);
    float ridge_detail = 1.0 - smoothstep(0.125, 0.25, footprint / 2.5);
    float e = 0.05;
    float2 q = plane * 0.4;
    float h0 = value_noise(q);
    float2 g = float2(value_noise(q + float2(e, 0)) - h0, value_noise(q + float2(0, e)) - h0) / e;
    g *= 2.2 * 0.4 * ridge_detail;
    s.n = normalize(n - to_view(float3(g.x, 0.0, g.y)) * 0.12);
    float up = world_up_of(n);
    float frost_noise = value_noise(plane * 3.3 + 5.1);
    float frost_detail = 1.0 - smoothstep(0.125, 0.25, footprint / 0.3);
    s.frost = smoothstep(0.55 - 0.15 * saturate(up), 0.85, frost_noise) * frost_detail;
    float mottle = value_noise(plane * 0.7 + 9.3);
    s.snow = up > 0.5 ? smoothstep(0.5, 0.9, up) * smoothstep(0.45, 0.75, mottle) : 0.0;
    s.gloss = 1.0 - max(s.snow, 0.8 * s.frost);
    return s;
}

// Ice (kind 2): a rigid clear body with fractures, frost and snow.
float4 ice_layer(float4 c, float3 base, float3 pos, float3 n, float fog) {
    IceSurface s = ice_surface(pos, n);
    float3 v = normalize(-pos);
    float3 vw = to_world(-v);
    float thick = value_noise(s.plane * 0.08 + 2.7);
    float brightness = saturate(luma(base) * 1.4);
    float3 body = lerp(float3(0.80, 0.90, 0.95), float3(0.10, 0.40, 0.48), thick) * brightness;
    float2 shift = vw.xz / max(abs(vw.y), 0.2);
    float fracture = smoothstep(0.62, 0.7, value_noise((s.plane + shift * 0.45) * 1.3));
    body = lerp(body, body * float3(0.75, 0.9, 1.0) + 0.12, fracture * 0.5);
    if (fluid_tier() >= 3u) {
        float deep = smoothstep(0.66, 0.72, value_noise((s.plane + shift * 1.3) * 0.6 + 4.0));
        body = lerp(body, body * float3(0.6, 0.8, 1.0), deep * 0.4);
        float bubbles = step(0.97, hash12(floor((s.plane + shift * 0.8) * 6.0)));
        body += bubbles * 0.08;
    }
    float baked = saturate(luma(c.rgb) / max(luma(base), 0.04));
    float3 light_colour = c.rgb / max(luma(c.rgb), 0.04) * baked;
    float3 rgb = body * (0.16 + 0.62 * saturate(light_colour)) + body * 0.08 * saturate(light.w);
    rgb = lerp(rgb, float3(0.86, 0.9, 0.95) * (0.3 + 0.7 * baked), s.frost * 0.7);
    rgb = lerp(rgb, float3(0.95, 0.97, 1.0) * (0.35 + 0.65 * baked), s.snow);
    float3 nn = dot(s.n, v) < 0.0 ? -s.n : s.n;
    if ((rtpad2 & (1u << 16)) == 0u) {
        float fresnel = 0.02 + 0.98 * pow(1.0 - saturate(dot(nn, v)), 5.0);
        float3 r = reflect(-v, nn);
        float3 sky = lerp(0.9 * fogc.rgb, sky_colour(), pow(saturate(world_up_of(r)), 0.55));
        float3 l = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : float3(0, 0, -1);
        rgb += (sky * fresnel + pow(saturate(dot(r, l)), 150.0) * saturate(light.w)) * s.gloss;
    }
    float2 cell = floor(s.plane * 26.0);
    if (hash12(cell) > 0.975) rgb += 0.35 * s.gloss * pow(saturate(dot(nn, v)), 4.0);
    rgb = max(rgb, lerp(rgb, fogc.rgb, fog));
    return float4(rgb, c.a);
}

// Opaque water (kind 3 without the ocean bit): waves, a sky mirror and glints.
float4 opaque_water_layer(float4 c, float3 base, float3 pos, float3 n, float fog) {
    float3 world = world_position(pos);
    float up = world_up_of(n);
    float t = jit.z;
    if (up > 0.35) {
        float2 g = wave_gradient(world.xz, t) * 0.30 * smoothstep(0.35, 0.8, up);
        n = normalize(n - to_view(float3(g.x, 0.0, g.y)));
    }
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float nv = saturate(dot(n, v));
    float fresnel = 0.02 + 0.98 * pow(1.0 - nv, 5.0);
    float3 r = reflect(-v, n);
    float3 sky = lerp(0.9 * fogc.rgb, sky_colour(), pow(saturate(world_up_of(r)), 0.55));
    float3 l = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : float3(0, 0, -1);
    float rl = saturate(dot(r, l));
    float glint = 2.4 * pow(rl, 380.0) + 0.12 * pow(rl, 40.0);
    float lit = saturate(luma(c.rgb) / max(luma(base), 0.04));
    float caustic = 0.5 + 0.5 * sin(dot(world.xz, float2(1.7, 1.3)) + 1.1 * t) * sin(dot(world.xz, float2(-1.2, 1.9)) - 0.9 * t);
    c.rgb *= 1.0 + 0.22 * caustic * lit * (1.0 - fresnel);
    if ((rtpad2 & (1u << 16)) == 0u)
        c.rgb += (0.95 * sky * fresnel + glint * saturate(light.w) * float3(1.0, 0.96, 0.86)) * (0.5 + 0.5 * lit) * (1.0 - fog);
    if (length(particle.xy) > 0.05) {
        float speckle = value_noise(world.xz * 3.1 + particle.zw * 2.0);
        c.rgb += smoothstep(0.66, 1.0, speckle) * 0.22 * float3(0.55, 0.62, 0.65);
    }
    return c;
}

// Goo (rtpad2 bits 18-20): thick black-brown swells with a wet highlight.
float4 goo_layer(float4 c, float3 base, float3 pos, float3 n, float fog) {
    float3 world = world_position(pos);
    float t = jit.z;
    uint octaves = fluid_tier() >= 2u ? 4u : 3u;
    float2 q = world.xz * 0.6 - particle.zw * 0.6;
    float height = 0.0, amplitude = 0.5;
    float2 g = float2(0, 0);
    [loop] for (uint k = 0u; k < octaves; ++k) {
        float2 p = q + float2(0.13, 0.07) * t * float(k + 1u);
        float e = 0.05;
        float h0 = value_noise(p);
        g += amplitude * float2(value_noise(p + float2(e, 0)) - h0, value_noise(p + float2(0, e)) - h0) / e;
        height += amplitude * h0;
        q *= 2.03;
        amplitude *= 0.5;
    }
    n = normalize(n - to_view(float3(g.x, 0.0, g.y)) * 0.08);
    float3 v = normalize(-pos);
    float3 l = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : float3(0, 0, -1);
    float3 h = normalize(l + v);
    float lit = saturate(luma(c.rgb) / max(luma(base), 0.04));
    float3 sludge = float3(0.07, 0.05, 0.03) * (0.35 + 0.65 * lit) * (0.8 + 0.4 * height);
    sludge += float3(0.10, 0.07, 0.02) * smoothstep(0.7, 0.95, height) * 0.5;
    float gloss = 0.65;
    sludge += gloss * pow(saturate(dot(n, h)), 110.0) * saturate(light.w) * float3(0.9, 0.85, 0.75);
    sludge += gloss * 0.05 * sky_colour() * pow(1.0 - saturate(dot(n, v)), 3.0);
    return float4(lerp(sludge, fogc.rgb, fog), c.a);
}

// Light of the lava pools on the surroundings.
float3 lava_glow_layer(float3 c, float3 base, float3 pos, float3 n, float fog) {
    if (lava_n.x <= 0.5 || (lava_n.y <= 0.5 && lava_n.z <= 0.5)) return c;
    float3 world = world_position(pos);
    float3 nw = to_world(n);
    float glow = 0.0;
    uint count = min(uint(lava_n.x), 16u);
    [loop] for (uint k = 0u; k < count; ++k) {
        float4 box = lava_box[k];
        float top = lava_top[k >> 2][k & 3u];
        float3 nearest = float3(clamp(world.x, box.x, box.z), top, clamp(world.z, box.y, box.w));
        float3 d = nearest - world;
        float dist = length(d);
        if (dist >= 14.0) continue;
        float att = 1.0 - dist / 14.0;
        float facing = dist > 1e-4 ? dot(nw, d / dist) : 1.0;
        glow += att * att * saturate(0.65 * facing + 0.35);
    }
    glow = min(glow, 1.3);
    if (glow <= 0.003) return c;
    float t = jit.z;
    float ripple = 0.5 + 0.5 * sin(dot(world.xz, float2(0.9, 1.3)) + 1.7 * t);
    if (lava_n.y > 0.5) {
        float flicker = 0.9 + 0.1 * sin(7.3 * t + 1.3 * sin(2.1 * t));
        c += base * float3(1.0, 0.36, 0.07) * glow * (0.72 + 0.35 * ripple) * flicker * (1.0 - fog);
    } else {
        c += base * float3(1.0, 0.42, 0.10) * 0.34 * glow * ripple;
    }
    return c;
}

// The tint of the water caustics by the frame's realm code.
float3 caustic_tint(float realm) {
    int code = int(realm + 0.5);
    if (code == 4) return float3(0.52, 0.86, 0.58);
    if (code == 3 || code == 5) return float3(0.78, 0.72, 0.52);
    if (code == 7 || code == 1) return float3(0.58, 0.70, 0.95);
    return float3(0.42, 0.78, 0.88);
}

// Water caustics thrown on the surroundings by the frame's water boxes:
// points from 1.5 below to 12.5 above a box's top and within 12 units of
// it, strongest on walls that face the water, fading above 4.5 units.
float3 water_caustics_layer(float3 c, float3 base, float3 pos, float3 n, float fog) {
    if (water_n.x <= 0.5 || water_n.y <= 0.01) return c;
    float3 world = world_position(pos);
    float3 nw = to_world(n);
    float sum = 0.0;
    uint count = min(uint(water_n.x), 8u);
    [loop] for (uint k = 0u; k < count; ++k) {
        float4 box = water_box[k];
        float top = water_top[k >> 2][k & 3u];
        float h = world.y - top;
        if (h < -1.5 || h > 12.5) continue;
        float2 nearest = float2(clamp(world.x, box.x, box.z), clamp(world.z, box.y, box.w));
        float dist = length(nearest - world.xz);
        if (dist >= 12.0) continue;
        float att = 1.0 - dist / 12.0;
        float2 centre = 0.5 * (box.xy + box.zw);
        float2 towards = centre - world.xz;
        float across = length(towards) > 1e-4 ? dot(nw.xz, towards / length(towards)) : 0.0;
        float facing = saturate(max(across, h > 0.0 ? -nw.y : nw.y));
        float fade = 1.0 - smoothstep(4.5, 12.5, h);
        sum += att * att * facing * fade;
    }
    sum = min(sum, 1.2);
    if (sum <= 0.003) return c;
    float2 q = world.xz * 0.9 + world.y * float2(0.31, -0.23);
    float pattern = caustic_pattern(q, jit.z, water_n.y > 0.5);
    return c + base * caustic_tint(water_n.z) * sum * pattern * water_n.y * 0.42 * (1.0 - fog);
}
#endif

// Hit flash (step 22).
float3 hit_flash_layer(float3 c, float3 n, float3 pos) {
    float s = float(rtpad1 & 255u) / 255.0;
    if (s <= 0.0) return c;
    float3 h = float3(float(rtpad0 & 255u), float((rtpad0 >> 8) & 255u), float((rtpad0 >> 16) & 255u)) / 255.0;
    float3 d = length(pos) > 1e-6 ? normalize(pos) : float3(0, 0, 1);
    float rim = 1.0 - abs(dot(n, d));
    return lerp(c, h, 0.42 * s * s) + h * rim * 0.48 * s;
}

// Remaster gain (step 9): the relief gain scales the colour but not the
// fog's own share of it; additive particles and effects brighten their
// mid-tones. The G-buffer albedo carries the same gain.
float3 remaster_gain_layer(float3 c, float gain, float fog) {
    c += (c - min(c, fogc.rgb * fog)) * (gain - 1.0);
    g_albedo_mul *= gain;
    uint src = blend_src & 7u, dst = blend_dst & 7u;
    if ((has(F_PARTICLE) || class_in(3.5, 4.5)) && src == 4u && dst == 1u)
        c += c * (1.0 - saturate(c)) * smoothstep(0.25, 0.85, luma(c)) * 0.35;
    return c;
}

// Particle quality (step 24).
float4 particle_layer(float4 c) {
    uint src = blend_src & 7u, dst = blend_dst & 7u;
    if (src == 2u && dst == 0u) c.rgb = lerp(float3(1, 1, 1), c.rgb, lerp(0.82, 0.93, particle.y));
    else if (finish.w > 1.5 && src == 4u && dst == 1u)
        c.rgb = saturate(c.rgb * (1.0 + (0.08 + 0.08 * particle.y) * smoothstep(0.0, 1.0, c.a)));
    return c;
}

// White-hot lift (step 25).
float3 white_hot_layer(float3 c) {
    float peak = max(c.r, max(c.g, c.b));
    float hot = smoothstep(spfx.z, 1.0, peak);
    return c * (1.0 + spfx.x * hot) + hot * hot * spfx.x * 0.25 * peak;
}

// The layers in their order; `c` comes from colour_base.
// The inserted slime and spawner blocks follow this text (they go in before
// shade_pixel); their surface layers run among these, so they are declared
// here when the assembly put them in.
#if defined(QEL_SLIME_HOOKS) && defined(QEL_SLIME_GLOW)
float3 slime_floor_glow(VsOut i, float3 nrm, float3 base);
void slime_floor_marks(VsOut i, inout float3 c, inout float3 base, float3 nrm);
void slime_pool_shade(VsOut i, inout float3 c, inout float3 base, float3 nrm);
#endif
#if defined(QEL_SPAWNER_HOOKS)
void ssp_shade(VsOut i, inout float3 c, inout float3 base, float3 nrm);
void ssp_floor(VsOut i, inout float3 c, inout float3 base, float3 nrm);
#endif

float4 shading_layers(VsOut i, float4 c, inout float3 base) {
    g_roughness = rtmaterial.y;
    g_metallic = rtmaterial.z;
    g_emission = rtmaterial.w;
    g_albedo_mul = float3(1, 1, 1);
    g_albedo_add = float3(0, 0, 0);
    bool surface = scene_surface() && !has(F_HOST_GLOW);
    float3 pos = i.vpos.xyz;
    float front = 0.0;
    if (surface && ((rtpad1 >> 8) & 255u) != 0u && !has(F_PARTICLE)) front = summoning_front(pos);
    if (surface) {
#if defined(QEL_PARALLAX)
        float baked = saturate(luma(c.rgb) / max(luma(base), 0.04));
        c.rgb *= lerp(1.0, g_relief_shadow * g_relief_cavity, smoothstep(0.12, 0.6, baked));
#endif
        float fog = fog_share_of(i);
        float3 n = surface_normal(i);
        float roughness = rtmaterial.y, metallic = rtmaterial.z, emission = rtmaterial.w;
        float cavity = 1.0, relief_term = 0.0, map_emission = 0.0;
        bool maps = false;
#if defined(QEL_MATERIAL_MAPS)
        maps = matmap.x > 0.5 && visual.x > 0.5 && has(F_TEX0) && !has(F_PARTICLE);
        if (maps) {
            MapResult m = material_maps(i, base, n, roughness, metallic);
            cavity = m.cavity;
            relief_term = m.relief;
            map_emission = m.emissive;
            c.rgb *= lerp(m.albedo * lerp(0.84, 1.03, cavity), float3(1, 1, 1), fog);
            g_albedo_mul = m.albedo;
            if ((uint(matmap.x + 0.5) & 2u) != 0u) g_metallic = metallic;
            g_emission = max(g_emission, map_emission);
        }
#endif
        float gain = 1.0;
        if (!maps && visual.y >= 0.5 && performance.x > 0.45 && has(F_TEX0) && !has(F_PARTICLE)) {
            gain = derived_detail(i, n, roughness, emission, metallic);
            cavity = saturate(gain);
        }
        if (visual.x > 0.5) {
            float3 nx = ddx(n), ny = ddy(n);
            float v = max(dot(nx, nx), dot(ny, ny));
            roughness = sqrt(saturate(roughness * roughness + min(0.35 * v, 0.18)));
            g_roughness = roughness;
        }
        if (visual.y > 1.5) c.rgb = remaster_gain_layer(c.rgb, gain, fog);
        g_emission = max(g_emission, emission);
        bool character = (rtpad0 >> 24) != 0u;
        if (visual.x > 0.5 && class_in(0.5, 9.5) && !class_in(3.5, 4.5) && !class_in(5.5, 6.5) && !character) {
            c.rgb = specular_layer(c.rgb, base, n, pos, roughness, metallic, fog, cavity, relief_term);
            c.rgb += base * emission * 0.22;
        }
        c.rgb += base * map_emission * 0.3 * (1.0 - fog);
        if (visual.w > 0.0) c.rgb = environment_layer(c.rgb, base, n, pos, metallic, fog);
#if !defined(QEL_SOLID_OPAQUE)
        if (visual.z > 0.5 && class_in(7.5, 9.5) && !has(F_WATER)) c = transparency_layer(c, n, pos, i.pos.xy);
#endif
#if defined(QEL_FLUIDS)
        uint fluid = (rtpad2 >> 12) & 3u;
        if (fluid == 1u) c = lava_layer(c, base, i, n, fog);
        else if (fluid == 2u) c = ice_layer(c, base, pos, n, fog);
        else if (fluid == 3u && (rtpad2 & (1u << 17)) == 0u) c = opaque_water_layer(c, base, pos, n, fog);
        else if (((rtpad2 >> 18) & 7u) != 0u) c = goo_layer(c, base, pos, n, fog);
#if !defined(QEL_WATER_PASS)
        if (fluid == 0u && !class_in(3.5, 4.5) && !class_in(5.5, 6.5) && !has(F_PARTICLE) && !has(F_WATER)) {
            c.rgb = lava_glow_layer(c.rgb, base, pos, n, fog);
            c.rgb = water_caustics_layer(c.rgb, base, pos, n, fog);
        }
#endif
#endif
#if defined(QEL_SLIME_HOOKS) && defined(QEL_SLIME_GLOW)
        // Living slime (step 18): acid pools, the glow and the goo marks.
        {
            float3 sn = surface_normal(i);
            if ((rtpad2 & (1u << 22)) != 0u) slime_pool_shade(i, c.rgb, base, sn);
            else if (!has(F_PARTICLE) && !has(F_WATER)) {
                if (slime_n.x > 0.5) c.rgb += slime_floor_glow(i, sn, base);
                if (slime_n.x + slime_m.x + slime_m.y > 0.5) slime_floor_marks(i, c.rgb, base, sn);
            }
        }
#endif
        if ((rtpad2 & 1u) != 0u) c.rgb = gore_layer(c.rgb, i.opos, i.col.a);
        if (((rtpad1 >> 8) & 0xFFFFu) != 0u) c.rgb = summoning_layer(c.rgb, base, n, pos, front, i.opos);
#if defined(QEL_SPAWNER_HOOKS)
        // Slime generators as living goo, and their floor glow (step 21).
        {
            float3 sn = surface_normal(i);
            if ((rtpad1 >> 24) != 0u) ssp_shade(i, c.rgb, base, sn);
            if (sspawn_n.x > 0.5) ssp_floor(i, c.rgb, base, sn);
        }
#endif
        c.rgb = hit_flash_layer(c.rgb, n, pos);
        if (atmosphere.x + atmosphere.z > 0.5) c.rgb = realm_air_layer(c.rgb, pos);
    }
#if !defined(QEL_SOLID_OPAQUE)
    if (has(F_SOFT)) c = soft_shaft_layer(c, i.vpos.z, i.pos.xy);
    if (has(F_PARTICLE) && finish.w > 0.5) c = particle_layer(c);
#endif
    if ((surface || has(F_WORLD_FAN)) && spfx.x > 0.0) c.rgb = white_hot_layer(c.rgb);
    return c;
}

// Glow cards (output form): the card's solid art plus its light,
// premultiplied for the ONE / INV_SRC_ALPHA pipeline so that the light only
// adds to what is behind the card.
float4 sample_bias(Texture2D t, uint clamp_s, uint clamp_t, float2 uv, float bias) {
    bool cs = has(clamp_s), ct = has(clamp_t);
    if (cs && ct) return t.SampleBias(s_cc, uv, bias);
    if (cs) return t.SampleBias(s_cw, uv, bias);
    if (ct) return t.SampleBias(s_wc, uv, bias);
    return t.SampleBias(s_ww, uv, bias);
}

// A beacon card never samples its texture: it draws an iron post (shaft,
// collar, cage of four bars between two hoops, finial) in the card's
// texture coordinates (u across, v down, the card twice as tall as wide)
// and the beacon's pulsing red-rose light with its core, inner corona, halo
// and four micro-rays; fog fades the light and veils the iron.
float beacon_part(float signed_distance, float aa) { return saturate(0.5 - signed_distance / aa); }

float4 beacon_card_output(VsOut i, float fog) {
    float2 q = has(F_AFFINE) ? i.uva : i.uv;
    float aa = max(max(fwidth(q.x), fwidth(q.y)), 1e-4);
    float x = abs(q.x - 0.5), y = q.y;
    float shaft = beacon_part(max(x - (0.032 + 0.012 * y), 0.46 - y), aa);
    float collar = beacon_part(max(x - 0.07, abs(y - 0.445) - 0.022), aa);
    float foot = beacon_part(max(x - 0.095, 0.955 - y), aa);
    float hoops = beacon_part(max(x - 0.085, min(abs(y - 0.18), abs(y - 0.42)) - 0.009), aa);
    float in_cage = beacon_part(max(0.18 - y, y - 0.42), aa);
    float bars = in_cage * max(beacon_part(abs(x - 0.078) - 0.007, aa), beacon_part(abs(x - 0.028) - 0.005, aa));
    float finial = beacon_part(max(x - 0.026 * saturate((y - 0.05) / 0.12), max(0.05 - y, y - 0.18)), aa);
    float solid = max(max(max(shaft, collar), max(foot, hoops)), max(bars, finial));
    float3 tint = voodoo_combine(fbz, float4(1, 1, 1, 1), i.col, c0, c1).rgb;
    float width = 0.032 + 0.012 * y;
    float round_off = saturate(1.0 - x / max(width, 1e-3));
    float3 iron = float3(0.11, 0.10, 0.095) * (0.55 + 0.45 * round_off) + 0.08 * pow(round_off, 6.0);
    iron = lerp(iron * saturate(tint), fogc.rgb, fog);
    float t = particle.x;
    float pulse = pow(0.5 * (1.0 - cos(6.2831853 * frac(0.95 * t))), 1.65);
    float2 d = float2(q.x - 0.5, 2.0 * (q.y - 0.30));
    float r = length(d);
    float core = exp(-pow(r / 0.035, 2.0));
    float corona = exp(-pow(r / 0.09, 2.0));
    float halo = exp(-r / 0.22);
    float rays = (exp(-abs(d.y) / 0.006) + exp(-abs(d.x) / 0.006)) * exp(-r / 0.16);
    float3 light = float3(1.0, 0.80, 0.82) * core * 1.2 + float3(1.0, 0.32, 0.40) * corona * 0.65 +
                   float3(0.85, 0.12, 0.22) * halo * 0.30 + float3(1.0, 0.45, 0.52) * rays * 0.22;
    light *= (0.15 + 0.85 * pulse) * (1.0 - fog);
    light *= 1.0 - 0.7 * bars;  // the cage's bars stand in front of the lamp
    return float4(iron * solid + light, solid);
}

float4 glow_card_output(VsOut i, float4 c, float fog) {
    float2 uv = has(F_AFFINE) ? i.uva : i.uv;
    float4 sharp = sample_bias(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, 0.75);
    float4 soft = sample_bias(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, 3.0);
    float peak = max(sharp.r, max(sharp.g, sharp.b));
    float e = smoothstep(0.42, 0.82, peak);
    float rim = smoothstep(0.08, 0.3, peak) * smoothstep(0.15, 0.6, sharp.a);
    float solid = saturate(sharp.a * (1.0 - e)) * lerp(rim, 1.0, sharp.a * sharp.a);
    float3 hue = sharp.rgb / max(peak, 1e-3);
    float core = pow(e * peak, 3.0);
    float halo = luma(soft.rgb) * soft.a;
    float3 tint = voodoo_combine(fbz, float4(1, 1, 1, 1), i.col, c0, c1).rgb;
    float3 light = (hue * hue * halo * 1.25 + lerp(hue, float3(1, 1, 1), 0.4) * core * 0.75) * tint * (1.0 - fog);
    return float4(c.rgb * solid + max(light, 0.0), solid);
}

PsOut shade_pixel(VsOut i, out float3 base) {
#if defined(QEL_SLIME_BLOCK) && defined(QEL_SLIME)
    if (slime_draw_px()) return slime_shade(i, base);
#endif
    PsOut o;
#if defined(QEL_PARALLAX)
    g_relief_shadow = 1.0;
    g_relief_cavity = 1.0;
    if (relief_applies()) {
        float2 moved = parallax_uv(i, has(F_AFFINE) ? i.uva : i.uv);
        i.uv = moved;
        i.uva = moved;
    }
#endif
    float4 c = has(F_HOST_GLOW) ? host_glow_base(i, base) : colour_base(i, base);
    c = shading_layers(i, c, base);
#if defined(QEL_CHARACTER_BLOCK) && defined(QEL_CHARACTER_SHADING) && !defined(QEL_NO_CHAR)
    if (character_draw()) c.rgb = character_pixel(i, c.rgb, base);
#endif
#if defined(QEL_WEATHERING_BLOCK) && !defined(QEL_NO_WEATHERING)
    {
        float3 wn = surface_normal(i);
        c.rgb = weathering_apply(i, c.rgb, base, wn, g_roughness);
    }
#endif
    float3 lit = c.rgb;
    RELIGHT_FINAL(lit, c.a, i, base, i.vnrm.xyz);
    c.rgb = lit;
    bool layer2d = has(F_NOJIT) && rt.w > 0.5 && spfx.w != 1.0;
    if (layer2d) c.rgb = dac(c.rgb);
    uint src = blend_src & 7u, dstc = blend_dst & 7u;
    if (has(F_GLOW_CARD) && !has(F_EXACT)) {
        if ((rtpad2 & (1u << 29)) != 0u) c = beacon_card_output(i, fog_share_of(i));
        else if (has(F_TEX0)) c = glow_card_output(i, c, fog_share_of(i));
        else c.rgb *= c.a;
    } else if (rt.z > 0.5 || has(F_EXACT)) {
        c = exact_store(c, uint2(i.pos.xy));
    } else if (smokep.w > 0.5 && !has(F_NOJIT) && !has(F_WATER) && (src == 1u || src == 4u) &&
               !(src == 4u && dstc == 0u)) {
        c.rgb = blend_bias(c);
    }
    o.colour = c;
    o.motion = motion_of(i);
#if defined(QEL_SLIME)
    o.depth = i.pos.z;
#endif
    return o;
}

EARLY_DEPTH PsOut PS(VsOut i) {
    float3 base;
    return shade_pixel(i, base);
}

float2 octahedral(float3 n) {
    n /= max(abs(n.x) + abs(n.y) + abs(n.z), 1e-6);
    float2 e = n.xy;
    if (n.z < 0.0) e = (1.0 - abs(n.yx)) * float2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
    return e * 0.5 + 0.5;
}

EARLY_DEPTH PsOutRT PSRT(VsOut i) {
    float3 base;
    PsOut s = shade_pixel(i, base);
    PsOutRT o;
    o.colour = s.colour;
    o.motion = s.motion;
    uint cls = has(F_SCREEN) || has(F_GLOW_CARD) ? 0u : rtclass;
    float direct = i.vnrm.w;
    float fog_share = (has(F_FOG) && has(F_FOG_ON)) ? fog_factor(pixel_oow(i)) : 0.0;
    float owner = 1.0;
    if (has(F_GLOW_CARD)) owner = s.colour.a >= 0.5 ? 1.0 : 0.0;
    if ((rtpad2 & (1u << 31)) != 0u) owner = s.colour.a >= 0.9 ? 1.0 : 0.0;
    float3 n = i.vnrm.xyz;
    o.normal = float4(octahedral(n), float(cls) * 4.0 + min(direct, 3.99), RELIGHT_AMBIENT(i));
    float emission = g_emission;
    if (bloom.w > 0.0 && rtclass == 1u && has(F_TEX1) && !has(F_SCREEN)) {
        float3 lm = sample_grad(tex1, F_CLAMP_S1, F_CLAMP_T1, i.uv1, ddx(i.uv1), ddy(i.uv1)).rgb;
        emission = max(emission, bloom.w * luma(lm));
    }
    o.albedo = float4(base, 1.0 - fog_share);
    o.albedo.rgb = o.albedo.rgb * g_albedo_mul + g_albedo_add;  // material-map albedo and gore stains
    o.material = float4(rtmaterial.x / 255.0, visual.x > 0.5 ? g_roughness : rtmaterial.y, g_metallic, emission);
#if defined(QEL_WEATHERING_BLOCK) && !defined(QEL_NO_WEATHERING)
    weathering_gbuffer(o.normal, o.albedo.rgb, o.material, n);
#endif
#if defined(QEL_CHARACTER_BLOCK) && defined(QEL_CHARACTER_SHADING) && !defined(QEL_NO_CHAR)
    character_gbuffer(o.normal, o.material);
#endif
    if (has(F_GLOW_CARD) || (rtpad2 & (1u << 31)) != 0u) {
        o.normal.a = owner;
        o.albedo.a = owner;
        o.material.a = owner;
    }
#if defined(QEL_SLIME_BLOCK) && defined(QEL_SLIME)
    if (slime_draw_px()) {
        o.normal.xy = octahedral(g_slime_n);
        o.material.w = max(o.material.w, g_slime_emit);
    }
#endif
#if defined(QEL_SLIME_BLOCK) && defined(QEL_SLIME_GLOW)
    if (any(g_pool_n != 0.0)) {
        o.normal.xy = octahedral(g_pool_n);
        o.material.y = 0.08;
    }
#endif
#if defined(QEL_SPAWNER_BLOCK)
    if (g_ssp_k > 0.01) {
        o.normal.xy = octahedral(normalize(lerp(n, g_ssp_n, g_ssp_k)));
        o.material.y = lerp(o.material.y, 0.06, g_ssp_k);
    }
#endif
#if defined(QEL_SLIME)
    o.depth = s.depth;
#endif
    return o;
}

// Particle coverage for an upscaler's reactive mask.
float4 PSMask(VsOut i) : SV_Target0 {
    float3 base;
    float4 c = colour_base(i, base);
    uint src = blend_src & 7u, dstc = blend_dst & 7u;
    float m = c.a;
    if (src == 2u && dstc == 0u) m = 1.0 - min(c.r, min(c.g, c.b));
    else if (src == 4u && dstc == 1u) m = max(c.r, max(c.g, c.b));
    return float4(m, m, m, m);
}

// Stacked multiply blends: one layer's colour as a sum of -log2 terms.
float4 PSAccum(VsOut i) : SV_Target0 {
    float3 base;
    float4 c = colour_base(i, base);
    return float4(-log2(max(c.rgb, 1.0 / 512.0)), 1.0);
}

// ---------------------------------------------------------------- water

struct WaterOut {
    float4 colour : SV_Target0;
    float4 surface : SV_Target1;
    float2 geometry : SV_Target2;
};

#if defined(QEL_FLUIDS)
// Ocean waves: peaked ("exp-sine") octaves, faded where shorter than a few
// pixels; answers the world-space normal.
float3 ocean_normal(float2 xz, float t, float pixel_size) {
    static const float kLength[8] = {24.0, 13.0, 7.0, 3.9, 2.1, 1.15, 0.64, 0.38};
    static const float kSlope[8] = {0.085, 0.110, 0.125, 0.125, 0.115, 0.100, 0.085, 0.070};
    static const float kHeading[8] = {0.0, 0.85, -1.05, 1.60, -1.95, 0.55, -0.42, 2.4};
    uint octaves = fluid_tier() == 1u ? 4u : (fluid_tier() == 2u ? 6u : 8u);
    float2 flow = particle.xy;
    float heading = length(flow) > 1e-3 ? atan2(flow.y, flow.x) : 0.0;
    xz += 6.0 * (float2(value_noise(xz * 0.03 + t * 0.01), value_noise(xz * 0.03 + 17.0 - t * 0.01)) - 0.5);
    float2 g = float2(0, 0);
    [loop] for (uint k = 0u; k < octaves; ++k) {
        float wavelength = kLength[k];
        float weight = smoothstep(3.5, 7.5, wavelength / max(pixel_size, 1e-4));
        if (weight <= 0.0) continue;
        float a = heading + kHeading[k];
        float2 d = float2(cos(a), sin(a));
        float wave = 6.2831853 / wavelength;
        float speed = 0.42 * sqrt(32.0 / wave);
        float theta = wave * (dot(xz, d) - speed * t);
        g += d * kSlope[k] * exp(sin(theta) - 1.0) * cos(theta) * weight;
    }
    return normalize(float3(-g.x, 1.0, -g.y));
}

// Expanding rain rings on two cell lattices; answers the world xz slope.
float2 rain_ripples(float2 xz, float t) {
    float2 slope = float2(0, 0);
    [unroll] for (int layer = 0; layer < 2; ++layer) {
        float scale = layer == 0 ? 1.25 : 1.95;
        float2 cell = floor(xz / scale);
        float2 centre = (cell + 0.25 + 0.5 * float2(hash12(cell + 3.1 * float(layer)), hash12(cell + 7.7))) * scale;
        float age = frac(t * 0.8 + hash12(cell + 11.0 + float(layer)));
        float2 d = xz - centre;
        float dist = length(d);
        float radius = age * scale * 0.5;
        float ring = exp(-pow((dist - radius) / 0.06, 2.0)) * (1.0 - age);
        slope += (dist > 1e-4 ? d / dist : float2(0, 0)) * ring * 0.5;
    }
    return slope;
}
#endif

// The deferred water pass: the water's own colour, its surface and its
// geometric normal for the resolve.
WaterOut PSWater(VsOut i) {
    float3 base;
    uint kind = (rtpad2 >> 12) & 3u;
    bool ocean = kind == 3u && (rtpad2 & (1u << 17)) != 0u;
    float4 c;
    if (kind == 2u || (kind == 3u && !ocean)) c = colour_base(i, base);
    else c = shade_pixel(i, base).colour;
    float3 pos = i.vpos.xyz;
    float3 g = surface_normal(i);
    float3 n = g;
    float speed = length(particle.xy);
    float code = 0.6 + 0.4 * saturate(0.7 * speed);
#if defined(QEL_FLUIDS)
    float3 world = world_position(pos);
    float t = jit.z;
    float up = world_up_of(g);
    if (ocean) {
        float3 v = normalize(-pos);
        float pixel = pos.z * screen.x / max(viewp.x * rt.x, 1e-3) / max(abs(dot(g, v)), 0.15);
        n = to_view(ocean_normal(world.xz, t, pixel));
        uint w, h;
        tex0.GetDimensions(w, h);
        float2 texel = 1.0 / float2(max(w, 1u), max(h, 1u));
        float3 macro = float3(0, 0, 0);
        float2 uv = has(F_AFFINE) ? i.uva : i.uv;
        [unroll] for (int k = 0; k < 13; ++k) {
            float radius = k == 0 ? 0.0 : (k <= 6 ? 4.5 : 10.0);
            float angle = 6.2831853 * float(k) / 6.0 + (k > 6 ? 0.5236 : 0.0);
            macro += sample_grad(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + radius * texel * float2(cos(angle), sin(angle)),
                                 float2(0, 0), float2(0, 0)).rgb;
        }
        macro /= 13.0;
        float ratio = min(luma(c.rgb) / max(luma(base), 0.02), 6.0);
        c.rgb = 0.9 * macro * ratio + 0.1 * c.rgb;
        float heading = atan2(particle.y, particle.x);
        c.a = speed > 1e-3 ? frac(heading / 6.2831853 + 1.0) : 0.0;
        code = 0.570 + 0.016 * saturate(speed / 6.0);
    } else if (kind == 2u) {
        IceSurface ice = ice_surface(pos, g);
        n = ice.n;
        code = 0.505 + 0.03 * ice.gloss;
    } else {
        float2 slope = float2(0, 0);
        if (up > 0.35 && relief.x > 0.0) slope += wave_gradient(world.xz, t) * 0.34;
        if (dyn_wx.x > 0.01) slope += rain_ripples(world.xz, t) * dyn_wx.x;
        if (ripple_grid.w > 0.5) {
            float2 r = (world.xz - ripple_grid.xy) * ripple_grid.z;
            if (all(r > 0.0) && all(r < 1.0)) {
                float edge = smoothstep(0.0, 0.06, min(min(r.x, r.y), min(1.0 - r.x, 1.0 - r.y)));
                uint rw, rh;
                ripple_map.GetDimensions(rw, rh);
                float2 step_uv = 1.0 / float2(max(rw, 1u), max(rh, 1u));
                float hx = ripple_map.SampleLevel(s_cc, r + float2(step_uv.x, 0), 0).r -
                           ripple_map.SampleLevel(s_cc, r - float2(step_uv.x, 0), 0).r;
                float hz = ripple_map.SampleLevel(s_cc, r + float2(0, step_uv.y), 0).r -
                           ripple_map.SampleLevel(s_cc, r - float2(0, step_uv.y), 0).r;
                slope += float2(hx, hz) * 3.0 * edge;
                c.rgb = lerp(c.rgb, float3(0.9, 0.95, 0.97), min(0.32, length(float2(hx, hz)) * 3.0) * edge);
            }
        }
        n = normalize(g - to_view(float3(slope.x, 0.0, slope.y)));
        if (kind == 3u) code = 0.56;
    }
#endif
    WaterOut o;
    o.colour = c;
    o.surface = float4(octahedral(n), pos.z, code);
    o.geometry = octahedral(g);
    return o;
}

// ---------------------------------------------------------------- full-screen

struct PostOut {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

PostOut VSPost(uint id : SV_VertexID) {
    PostOut o;
    float2 p = id == 0u ? float2(-1, 1) : (id == 1u ? float2(3, 1) : float2(-1, -3));
    o.pos = float4(p, 0, 1);
    o.uv = float2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    return o;
}

float3 octahedral_decode(float2 e) {
    e = e * 2.0 - 1.0;
    float3 n = float3(e, 1.0 - abs(e.x) - abs(e.y));
    if (n.z < 0.0) n.xy = (1.0 - abs(n.yx)) * float2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
    return normalize(n);
}

// The view position of a target pixel at view depth z (the inverse of the
// game's projection).
float3 view_at(float2 pixel, float z) {
    float2 ndc = float2(2.0 * pixel.x / rt.x - 1.0, 1.0 - 2.0 * pixel.y / rt.y);
    float x = ((ndc.x + 1.0) * 0.5 * screen.x - viewp.z) * z / max(viewp.x, 1e-6);
    float y = ((ndc.y + 1.0) * 0.5 * screen.y - viewp.w) * z / max(viewp.y, 1e-6);
    return float3(x, y, z);
}

// The view depth of the scene under the water; 0 when nothing is there.
float scene_depth_at(int2 p) {
    float d = soft_depth.Load(int3(p, 0)).r;
    return d > 0.0 ? screen.z / d : 0.0;
}

float3 water_sky(float3 r_world, float t) {
    float up = saturate(r_world.y);
    float cloud = value_noise(r_world.xz / max(r_world.y + 0.2, 0.2) * 1.5 + t * 0.02);
    return lerp(0.9 * fogc.rgb, sky_colour(), pow(up, 0.55)) * (0.92 + 0.08 * cloud);
}

// The water quality in the resolve (the water pass hands it in relief.x).
uint resolve_tier() { return clamp(uint(relief.x + 0.5), 1u, 3u); }

// The target pixel of a view position (the game's projection; the inverse
// of view_at).
float2 pixel_of(float3 v) {
    float sx = v.x * viewp.x / max(v.z, 1e-4) + viewp.z;
    float sy = v.y * viewp.y / max(v.z, 1e-4) + viewp.w;
    return float2(sx / screen.x * rt.x, (1.0 - sy / screen.y) * rt.y);
}

bool inside_target(int2 p) { return all(p >= 0) && p.x < int(rt.x) && p.y < int(rt.y); }

// The resolve's terms of a pixel, for the fluid debug views.
struct WaterTerms {
    float3 normal;
    float3 reflection;
    float3 transmission;
    float fresnel;
    float thickness;
    float glitter;
    float foam;
    float3 bed;  // bed seen, its weight, shore
};
static WaterTerms g_wt;

// Screen-space reflection over the depth copy: the march starts at `pos`
// along the view-space ray `r` with a jittered first step, each step 1.28
// times longer; a point behind the depth copy is refined by three
// bisections and is a hit when it lies less than max(0.03 depth, 0.35)
// behind it. Answers the picture at the hit and its confidence (faded near
// the border, over the last steps, with the depth fit and for rays turning
// towards the camera; none for bright unsaturated glare).
float4 ssr_march(float3 pos, float3 r, uint steps, float2 pixel) {
    if (r.z < -0.15) return float4(0, 0, 0, 0);
    float len = max(0.035 * pos.z, 0.25) * (0.25 + 0.75 * hash12(floor(pixel)));
    float3 prev = pos;
    [loop] for (uint k = 0u; k < steps; ++k) {
        float3 q = prev + r * len;
        len *= 1.28;
        if (q.z <= 0.05) break;
        float2 px = pixel_of(q);
        if (!inside_target(int2(floor(px)))) break;
        float sd = scene_depth_at(int2(px));
        if (sd > 0.0 && q.z > sd) {
            float3 a = prev, b = q;
            [unroll] for (int s = 0; s < 3; ++s) {
                float3 m = 0.5 * (a + b);
                float md = scene_depth_at(int2(pixel_of(m)));
                if (md > 0.0 && m.z > md) b = m;
                else a = m;
            }
            float2 hp = pixel_of(b);
            float hd = scene_depth_at(int2(hp));
            float thickness = max(0.03 * b.z, 0.35);
            float behind = b.z - hd;
            if (hd > 0.0 && behind < thickness) {
                float3 hit = dsttex.Load(int3(int2(hp), 0)).rgb;
                float2 uv = hp / rt.xy;
                float border = saturate(min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y)) / 0.15);
                float last = 1.0 - smoothstep(0.7, 1.0, float(k + 1u) / float(steps));
                float fit = 1.0 - saturate(behind / thickness);
                float toward = saturate((r.z + 0.15) / 0.3);
                float peak = max(hit.r, max(hit.g, hit.b));
                float spread = peak > 1e-3 ? (peak - min(hit.r, min(hit.g, hit.b))) / peak : 0.0;
                float glare = smoothstep(0.85, 1.0, luma(hit)) * (1.0 - smoothstep(0.1, 0.25, spread));
                return float4(hit, border * last * fit * toward * (1.0 - glare));
            }
        }
        prev = q;
    }
    return float4(0, 0, 0, 0);
}

// The resolve is submitted with the frame's fog switch (F_FOG_ON) and no
// fog of its own: what it mirrors lies behind the water surface, so the
// mirror takes the chip's table fog at the surface's depth, as the draw
// that showed the surface did; light it adds (glints) is kept out of the
// fogged share.
float resolve_fog_share(float3 pos) { return has(F_FOG_ON) ? fog_factor(1.0 / max(pos.z, 1e-6)) : 0.0; }

float3 fogged_reflection(float3 reflection, float3 pos) {
    return has(F_FOG_ON) ? apply_fog(reflection, 1.0 / max(pos.z, 1e-6)) : reflection;
}

// Ice and opaque water: their picture is drawn; the resolve adds the mirror.
float3 solid_reflect(float3 under, float code, float3 n, float3 pos, int2 p) {
    bool ice = code < 0.55;
    float gloss = ice ? saturate((code - 0.505) / 0.03) : 1.0;
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float nv = saturate(dot(n, v));
    float fresnel = ice ? 0.16 + 0.84 * pow(1.0 - nv, 3.0) : 0.08 + 0.92 * pow(1.0 - nv, 4.0);
    float lit = saturate(luma(under) * 1.6);
    float weight = fresnel * (ice ? 0.95 : 0.90) * (0.30 + 0.70 * lit) * gloss;
    g_wt.normal = n;
    g_wt.fresnel = fresnel;
    g_wt.reflection = under;
    if (weight < 0.03) return under;
    float3 r = to_world(reflect(-v, n));
    if (r.y > 0.0) r.y *= 0.55;
    r = normalize(r);
    float3 reflection = water_sky(r, jit.z);
    bool traced = false;
    if (relief.y > 0.5) {
        float4 hit = mat_rm.Load(int3(p, 0));
        traced = hit.a >= 0.99;
        if (traced) reflection = hit.rgb;
    }
    if (!traced) {
        bool finer = resolve_tier() >= 2u;
        uint steps = ice ? (finer ? 16u : 10u) : (finer ? 24u : 16u);
        float4 screen_hit = ssr_march(pos, to_view(r), steps, float2(p));
        reflection = lerp(reflection, screen_hit.rgb, saturate(screen_hit.a));
    }
    float3 l = length(light.xyz) > 1e-4 ? normalize(to_world(-light.xyz)) : float3(0, 1, 0);
    reflection = fogged_reflection(reflection, pos);
    reflection += pow(saturate(dot(r, l)), ice ? 150.0 : 380.0) * saturate(light.w) * 2.0 * (1.0 - resolve_fog_share(pos));
    g_wt.reflection = reflection;
    return lerp(under, reflection, saturate(weight));
}

// Capillary ripples of translucent water (tier 2 and up): short crossing
// wavelets, faded where they come near the pixel size.
float3 capillary_ripples(float3 n, float2 xz, float t, float pixel_size) {
    float2 slope = float2(0, 0);
    [unroll] for (int k = 0; k < 3; ++k) {
        float wavelength = 0.42 / (1.0 + 0.8 * float(k));
        float weight = smoothstep(3.5, 7.5, wavelength / max(pixel_size, 1e-4));
        float a = 0.7 + 2.1 * float(k);
        float2 d = float2(cos(a), sin(a));
        float w = 6.2831853 / wavelength;
        slope += d * 0.045 * cos(w * dot(xz, d) - (2.2 + 0.6 * float(k)) * t + 1.3 * float(k)) * weight;
    }
    return normalize(n - to_view(float3(slope.x, 0.0, slope.y)));
}

// The view depth of the scene under a neighbour of a pixel; -1 outside the
// target or with nothing there.
float neighbour_depth(int2 p) {
    if (!inside_target(p)) return -1.0;
    float d = scene_depth_at(p);
    return d > 0.0 ? d : -1.0;
}

// Whether the water ends beside a pixel (a neighbour inside the target
// holds no water).
bool water_ends_beside(int2 p) {
    const int2 side[4] = {int2(1, 0), int2(-1, 0), int2(0, 1), int2(0, -1)};
    bool ends = false;
    [unroll] for (int k = 0; k < 4; ++k) {
        int2 q = p + side[k];
        if (inside_target(q) && post_mv.Load(int3(q, 0)).a < 0.5) ends = true;
    }
    return ends;
}

// Foam of translucent water: at shores (thin water whose depth changes fast
// across the screen, or where the water ends), crest foam and a trail band
// at tier 3, foam of fast flow and contact rings travelling out from posts
// and banks.
float translucent_foam(float dz, bool bed, int2 p, float3 world, float3 n, float3 g, float flow, float t) {
    float breakup = value_noise(world.xz * 3.1 + float2(0.3, -0.2) * t);
    float foam = 0.0;
    if (bed) {
        float across = 0.0;
        const int2 side[2] = {int2(1, 0), int2(0, 1)};
        [unroll] for (int k = 0; k < 2; ++k) {
            float a = neighbour_depth(p + side[k]), b = neighbour_depth(p - side[k]);
            if (a > 0.0 && b > 0.0) across = max(across, 0.5 * abs(a - b));
        }
        float shore = (1.0 - smoothstep(0.7, 1.1, dz)) * smoothstep(0.02, 0.12, across);
        foam = max(foam, shore * (0.55 + 0.45 * breakup));
        float ring = smoothstep(0.72, 1.0, sin(dz * 5.0 - t * 3.0)) * (1.0 - smoothstep(1.1, 3.0, dz));
        foam = max(foam, 0.35 * ring);
        if (resolve_tier() >= 3u) {
            float band = smoothstep(0.8, 1.0, sin(dz * 6.0 - t * 2.0)) * smoothstep(1.0, 1.4, dz) *
                         (1.0 - smoothstep(1.8, 2.4, dz));
            foam = max(foam, 0.3 * band * breakup);
        }
    }
    if (water_ends_beside(p)) foam = max(foam, 0.5 + 0.3 * breakup);
    if (resolve_tier() >= 3u) foam = max(foam, smoothstep(0.10, 0.22, 1.0 - dot(n, g)) * smoothstep(0.5, 0.8, breakup) * 0.6);
    foam = max(foam, smoothstep(0.55, 0.95, value_noise(world.xz * 2.3 - float2(0.7, 0.4) * t * flow)) * flow * 0.5);
    return saturate(foam);
}

// Translucent water: refraction, absorption, caustics on the bed,
// reflection, foam and a soft shore.
float3 clear_water(float3 under, float4 water, float code, float3 n, float3 g, float3 pos, float scene_depth, int2 p) {
    float t = jit.z;
    uint tier = resolve_tier();
    float3 v = normalize(-pos);
    float3 world = world_position(pos);
    float pixel = pos.z * screen.x / max(viewp.x * rt.x, 1e-3) / max(abs(dot(g, v)), 0.15);
    bool bed = scene_depth > 0.0;
    float dz = bed ? max(scene_depth - pos.z, 0.0) : 24.0;
    float path = min(dz * length(pos) / max(pos.z, 1e-3), 14.0);
    float3 transmission = exp(-float3(0.055, 0.022, 0.013) * path);
    float scattering = 1.0 - exp(-0.08 * path);
    float3 refracted = under * transmission;
    float bed_caustic = 0.0;
    if (bed) {
        float2 q = (world.xz + to_world(n).xz * dz * 0.3) * 0.9;
        float strength = tier == 1u ? 0.36 : (tier == 2u ? 0.44 : 0.52);
        bed_caustic = caustic_pattern(q, t, tier >= 2u) * strength * exp(-0.25 * path);
        refracted *= 1.0 + bed_caustic;
    }
    float alpha = saturate(water.a + 0.2 * scattering);
    refracted = lerp(refracted, 0.34 * water.rgb, scattering * lerp(0.6, 1.0, alpha));
    // The mirror follows the broad surface; capillary ripples ride on it.
    float3 broad = normalize(lerp(g, n, 0.30));
    if (tier >= 2u) broad = capillary_ripples(broad, world.xz, t, pixel);
    if (dot(broad, v) < 0.0) broad = -broad;
    float fresnel = 0.02 + 0.98 * pow(1.0 - saturate(dot(broad, v)), 5.0);
    float3 rw = normalize(to_world(reflect(-v, broad)));
    float3 reflection = water_sky(rw, t);
    bool traced = false;
    if (relief.y > 0.5) {
        float4 hit = mat_rm.Load(int3(p, 0));
        traced = hit.a >= 0.99;
        if (traced) reflection = hit.rgb;
    }
    if (!traced) {
        uint steps = tier == 1u ? 12u : (tier == 2u ? 20u : 28u);
        float4 screen_hit = ssr_march(pos, reflect(-v, broad), steps, float2(p));
        reflection = lerp(reflection, screen_hit.rgb, saturate(screen_hit.a));
    }
    float3 l = length(light.xyz) > 1e-4 ? normalize(to_world(-light.xyz)) : float3(0, 1, 0);
    float glint = pow(saturate(dot(rw, l)), tier >= 3u ? 420.0 : 260.0) * saturate(light.w) * 2.0 *
                  (1.0 - resolve_fog_share(pos));
    reflection = fogged_reflection(reflection, pos) + glint;
    float3 colour = lerp(refracted, reflection, 0.92 * fresnel);
    float flow = saturate((code - 0.6) / 0.4);
    float foam = translucent_foam(dz, bed, p, world, n, g, flow, t);
    float3 foam_colour = float3(0.86, 0.90, 0.92) * (0.45 + 0.55 * saturate(luma(water.rgb) * 2.0 + 0.2));
    colour = lerp(colour, foam_colour, foam);
    float cover = smoothstep(0.0, 0.65, dz);
    g_wt.normal = broad;
    g_wt.reflection = reflection;
    g_wt.transmission = transmission;
    g_wt.fresnel = fresnel;
    g_wt.thickness = dz;
    g_wt.glitter = glint;
    g_wt.foam = foam;
    g_wt.bed = float3(bed ? 1.0 : 0.0, bed_caustic, 1.0 - cover);
    return lerp(under, colour, cover);
}

// Contact foam of ocean water at the waterline: rings of taps at 5, 12 and
// 24 pixels (at 1080 lines) search for pixels without water; a tap more
// than 1.7 world units away, or a one-pixel crack between water polygons,
// does not count.
float ocean_contact(int2 p, float3 pos) {
    float scale = rt.y / 1080.0;
    const float radii[3] = {5.0, 12.0, 24.0};
    const float weights[3] = {1.0, 0.6, 0.35};
    float contact = 0.0;
    [loop] for (int ring = 0; ring < 3; ++ring) {
        float radius = max(radii[ring] * scale, 1.0);
        [loop] for (int k = 0; k < 8; ++k) {
            float a = 0.7853982 * float(k);
            int2 dir = int2(round(float2(cos(a), sin(a))));
            int2 q = p + int2(round(radius * float2(cos(a), sin(a))));
            if (!inside_target(q) || post_mv.Load(int3(q, 0)).a >= 0.5) continue;
            int2 beyond = q + dir;
            if (inside_target(beyond) && post_mv.Load(int3(beyond, 0)).a >= 0.5 &&
                post_mv.Load(int3(q - dir, 0)).a >= 0.5)
                continue;  // a crack between water polygons
            float qd = scene_depth_at(q);
            if (qd <= 0.0) continue;
            if (length(view_at(float2(q) + 0.5, qd) - pos) > 1.7) continue;
            contact = max(contact, weights[ring]);
        }
    }
    return contact;
}

// Ocean water: a body coloured from the texture's hue, patchy with wind
// lanes along the flow, lit through its waves; the bed under shallows; the
// ocean sky with clouds and the sun's glow; reflections; a GGX sun glitter;
// foam at shores, at the waterline and on coinciding crests.
float3 ocean_resolve(float3 under, float4 water, float3 n, float3 g, float3 pos, float scene_depth, int2 p,
                     bool filled) {
    float t = jit.z;
    uint tier = resolve_tier();
    bool pool = ocean_h.w > 0.5;
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float3 world = world_position(pos);
    float3 nw = to_world(n);
    float3 vw = to_world(v);
    float heading = water.a * 6.2831853;
    float2 wind = float2(cos(heading), sin(heading));
    float peak = max(water.r, max(water.g, water.b));
    bool red = water.r > 1.3 * max(water.g, water.b);
    float3 body = red ? water.rgb : lerp(water.rgb, float3(0.10, 0.56, 0.70) * max(peak, 0.35), 0.65);
    float patches = value_noise(world.xz * 0.02 + 3.7);
    float lanes = 0.5 + 0.5 * sin(dot(world.xz, float2(-wind.y, wind.x)) * 0.35 + 2.0 * value_noise(world.xz * 0.05));
    body *= 0.82 + 0.24 * patches + 0.08 * lanes;
    if (pool) body = float3(0.52, 0.78, 0.80);
    float3 sun = ocean_sun.w > 0.0 ? normalize(ocean_sun.xyz)
                                   : (length(light.xyz) > 1e-4 ? normalize(to_world(-light.xyz)) : float3(0, 1, 0));
    float sun_strength = ocean_sun.w > 0.0 ? ocean_sun.w : saturate(light.w);
    float nl = saturate(dot(nw, sun));
    float3 lit_body = body * (0.45 + 0.55 * nl);
    lit_body += float3(0.04, 0.20, 0.12) * saturate((1.0 - nw.y) * 6.0) * nl * sun_strength;
    bool bed = scene_depth > 0.0;
    float dz = bed ? max(scene_depth - pos.z, 0.0) : 24.0;
    float path = min(dz * length(pos) / max(pos.z, 1e-3), 14.0);
    float3 absorb = pool ? float3(0.030, 0.012, 0.008) : float3(0.34, 0.085, 0.045);
    float3 transmission = exp(-absorb * path);
    float3 seen = under;
    if (relief.y > 0.5) {
        float4 refr = mat_he.Load(int3(p, 0));
        if (refr.a >= 0.99) {
            seen = refr.rgb;
            bed = true;
        }
    }
    float bed_weight = bed ? 1.0 - smoothstep(3.0, 9.0, dz) : 0.0;
    float caustic = bed ? caustic_pattern((world.xz + nw.xz * dz * 0.3) * 0.8, t, tier >= 2u) * 0.4 * exp(-0.2 * path) : 0.0;
    float3 floor_colour = seen * transmission * (1.0 + caustic);
    float shallow = bed ? 1.0 - smoothstep(0.3, 2.0, dz) : 0.0;
    floor_colour = lerp(floor_colour, floor_colour * float3(0.65, 1.08, 1.02) + float3(0.0, 0.04, 0.04), shallow * (pool ? 0.3 : 1.0));
    float3 refracted = lerp(lit_body, floor_colour, bed_weight);
    float3 r = normalize(to_world(reflect(-v, n)));
    float3 ry = float3(r.x, max(r.y, 0.0), r.z);
    bool has_sky = dot(ocean_z.rgb, float3(1, 1, 1)) + dot(ocean_h.rgb, float3(1, 1, 1)) > 1e-3;
    float3 sky = has_sky ? lerp(ocean_h.rgb, ocean_z.rgb, pow(saturate(ry.y), 0.6)) : water_sky(ry, t);
    sky *= 0.9 + 0.15 * value_noise(ry.xz / max(ry.y + 0.2, 0.2) * 1.2 + t * 0.01);
    sky += sun_strength * pow(saturate(dot(ry, sun)), 60.0) * 0.3 * float3(1.0, 0.92, 0.8);
    float3 reflection = sky;
    bool traced = false;
    if (relief.y > 0.5) {
        float4 hit = mat_rm.Load(int3(p, 0));
        traced = hit.a >= 0.99;
        if (traced) reflection = hit.rgb;
    }
    if (!traced && tier >= 2u) {
        float4 screen_hit = ssr_march(pos, reflect(-v, n), tier >= 3u ? 28u : 18u, float2(p));
        reflection = lerp(reflection, screen_hit.rgb, saturate(screen_hit.a));
    }
    float nv = saturate(dot(n, v));
    float fresnel = 0.02 + 0.98 * pow(1.0 - nv, 5.0);
    // GGX sun glitter, widened with the pixel's footprint.
    float pixel = pos.z * screen.x / max(viewp.x * rt.x, 1e-3);
    float rough = tier >= 3u ? 0.085 : 0.12;
    rough = sqrt(rough * rough + min(0.02 * pixel, 0.05));
    float3 h = normalize(sun + vw);
    float nh = saturate(dot(nw, h));
    float a2 = rough * rough * rough * rough;
    float d = a2 / max(3.14159265 * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0), 1e-6);
    float glitter = min(d * (0.02 + 0.98 * pow(1.0 - saturate(dot(h, vw)), 5.0)) * saturate(dot(nw, sun)), 30.0) *
                    sun_strength * (1.0 - resolve_fog_share(pos));
    reflection = fogged_reflection(reflection, pos);
    float3 colour = lerp(refracted, reflection, fresnel) + glitter * 0.05 * float3(1.0, 0.95, 0.85);
    float foam = 0.0;
    if (!pool && !filled) {
        float breakup = value_noise(world.xz * 2.1 + wind * t * 0.4);
        if (bed) foam = max(foam, (1.0 - smoothstep(0.5, 1.1, dz)) * (0.5 + 0.5 * breakup));
        foam = max(foam, ocean_contact(p, pos) * (0.45 + 0.55 * breakup));
        if (tier >= 3u) foam = max(foam, smoothstep(0.14, 0.24, 1.0 - nw.y) * smoothstep(0.6, 0.85, breakup) * 0.7);
        colour = lerp(colour, float3(0.88, 0.92, 0.94) * (0.5 + 0.5 * nl), saturate(foam));
    }
    g_wt.normal = n;
    g_wt.reflection = reflection;
    g_wt.transmission = transmission;
    g_wt.fresnel = fresnel;
    g_wt.thickness = dz;
    g_wt.glitter = glitter;
    g_wt.foam = foam;
    g_wt.bed = float3(bed ? 1.0 : 0.0, bed_weight, shallow);
    return colour;
}

// The fluid debug views (relief.w): 1 the water colour, 2 the wave normal,
// 3 the reflection, 4 the transmission, 5 the Fresnel term, 6 the thickness
// (24 units white), 7 the glitter, 8 the foam, 9 the bed tests (seen,
// weight or caustic, shore), 10 the picture under the water.
float3 water_debug_view(uint view, float4 water, float3 under, float3 c) {
    if (view == 1u) return water.rgb;
    if (view == 2u) return g_wt.normal * 0.5 + 0.5;
    if (view == 3u) return g_wt.reflection;
    if (view == 4u) return g_wt.transmission;
    if (view == 5u) return g_wt.fresnel.xxx;
    if (view == 6u) return saturate(g_wt.thickness / 24.0).xxx;
    if (view == 7u) return saturate(g_wt.glitter / 30.0).xxx;
    if (view == 8u) return g_wt.foam.xxx;
    if (view == 9u) return saturate(g_wt.bed);
    if (view == 10u) return under;
    return c;
}

float4 PSWaterResolve(PostOut i) : SV_Target0 {
    int2 p = int2(i.pos.xy);
    float4 surface = post_mv.Load(int3(p, 0));
    bool filled = false;
    if (surface.a < 0.5) {
        // A one-pixel crack between two ocean pixels is resolved as its neighbour.
        const int2 pairs[2] = {int2(1, 0), int2(0, 1)};
        [unroll] for (int k = 0; k < 2; ++k) {
            float4 a = post_mv.Load(int3(p - pairs[k], 0)), b = post_mv.Load(int3(p + pairs[k], 0));
            if (!filled && a.a >= 0.57 && a.a < 0.59 && b.a >= 0.57 && b.a < 0.59) {
                surface = a;
                p -= pairs[k];
                filled = true;
            }
        }
        if (!filled) discard;
    }
    g_wt = (WaterTerms)0;
    float4 water = post_col.Load(int3(p, 0));
    float3 under = dsttex.Load(int3(int2(i.pos.xy), 0)).rgb;
    float3 n = octahedral_decode(surface.rg);
    float3 g = octahedral_decode(mat_al.Load(int3(p, 0)).rg);
    float3 pos = view_at(float2(p) + 0.5, surface.b);
    float code = surface.a;
    float3 c;
    if (code < 0.565) c = solid_reflect(under, code, n, pos, p);
    else if (code < 0.59) c = ocean_resolve(under, water, n, g, pos, scene_depth_at(int2(i.pos.xy)), p, filled);
    else c = clear_water(under, water, code, n, g, pos, scene_depth_at(int2(i.pos.xy)), p);
    uint view = uint(relief.w + 0.5);
    if (view != 0u) c = water_debug_view(view, water, under, c);
    return float4(c, 1.0);
}

// Replay of the accumulated smoke layers at the pixel.
float4 PSSmoke(PostOut i) : SV_Target0 {
    int2 p = int2(i.pos.xy);
    float4 acc = post_col.Load(int3(p, 0));
    if (acc.a < 0.5) discard;
    uint2 cell = uint2(floor(i.pos.xy * smokep.xy));
    uint d = dither_at(cell);
    // The mean factor of the layers as an 8-bit code, then each layer
    // blended over the dithered 5-6-5 value the way the chip multiplies.
    int3 layer = int3(round(saturate(exp2(-acc.rgb / acc.a)) * 255.0));
    float3 c = store565(int3(round(saturate(dsttex.Load(int3(p, 0)).rgb) * 255.0)), d);
    int layers = min(int(acc.a + 0.5), 96);
    for (int k = 0; k < layers; ++k) {
        int3 v = read565(c, d);
        c = store565(clamp((layer * (v + 1)) >> 8, 0, 255), d);
    }
    return float4(c, 1.0);
}

// Box filter of the scene to the arcade grid, stored through the dither.
float4 PSDown(PostOut i) : SV_Target0 {
    uint w, h;
    post_col.GetDimensions(w, h);
    float2 per = float2(w, h) * lo.zw;
    int n = clamp(int(ceil(max(per.x, per.y) - 0.01)), 1, 8);
    float2 origin = floor(i.pos.xy) * per;
    float3 sum = float3(0, 0, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float2 q = origin + (float2(x, y) + 0.5) * per / float(n);
            sum += post_col.SampleLevel(s_cc, q / float2(w, h), 0).rgb;
        }
    float3 c = sum / float(n * n);
    return float4(store565(int3(round(saturate(c) * 255.0)), dither_at(uint2(i.pos.xy))), 1.0);
}

float4 PSRatio(PostOut i) : SV_Target0 {
    int2 p = int2(i.pos.xy);
    float3 result = post_col.Load(int3(p, 0)).rgb;
    float3 start = tex1.Load(int3(p, 0)).rgb;
    return float4(saturate(result / max(start, 1.0 / 255.0)), 1.0);
}

float4 PSSmooth(PostOut i) : SV_Target0 {
    static const float kW[5] = {0.5, 1.0, 1.0, 1.0, 0.5};
    int2 p = int2(i.pos.xy);
    int2 top = int2(lo.xy) - 1;
    float3 sum = float3(0, 0, 0);
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            sum += kW[x + 2] * kW[y + 2] * post_col.Load(int3(clamp(p + int2(x, y), int2(0, 0), top), 0)).rgb;
    return float4(sum / 16.0, 1.0);
}

float4 PSApply(PostOut i) : SV_Target0 {
    float2 q = i.uv;
    float2 texel = (floor(q * lo.xy) + 0.5) * lo.zw;
    float3 ratio = post_col.SampleLevel(s_cc, texel, 0).rgb;
    int mode = int(smokep.z + 0.5);
    if (mode == 1) ratio = post_col.SampleLevel(s_cc, q, 0).rgb;
    else if (mode == 3) ratio = tex1.SampleLevel(s_cc, q, 0).rgb;
    else if (mode == 2) {
        float3 smooth = tex1.SampleLevel(s_cc, q, 0).rgb;
        float3 at = tex1.SampleLevel(s_cc, texel, 0).rgb;
        ratio = smooth * (post_col.SampleLevel(s_cc, texel, 0).rgb / max(at, 1.0 / 1024.0));
    }
    return float4(ratio, 1.0);
}

float4 PSLoRefresh(PostOut i) : SV_Target0 {
    return post_col.Load(int3(int2(i.pos.xy), 0));
}

float4 PSSoftDepth(PostOut i) : SV_Target0 {
    float d = dsttex.Load(int3(int2(i.pos.xy), 0)).r;
    return float4(d, 0, 0, 0);
}

float4 PSSoftDepthMS(PostOut i) : SV_Target0 {
    uint w, h, s;
    depth_ms.GetDimensions(w, h, s);
    float d = 0.0;
    for (uint k = 0u; k < s; ++k) d = max(d, depth_ms.Load(int2(i.pos.xy), int(k)));
    return float4(d, 0, 0, 0);
}

// ---------------------------------------------------------------- bloom

float bloom_gate(float3 c) {
    float peak = max(c.r, max(c.g, c.b));
    float low = min(c.r, min(c.g, c.b));
    float saturation = peak > 0.0 ? (peak - low) / peak : 0.0;
    return smoothstep(0.60, 0.97, peak) * smoothstep(0.28, 0.62, saturation);
}

float4 PSBloomDown(PostOut i) : SV_Target0 {
    uint w, h;
    post_col.GetDimensions(w, h);
    float2 texel = 1.0 / float2(w, h);
    float2 centre = floor(i.pos.xy) * 4.0 + 2.0;
    float3 sum = float3(0, 0, 0);
    [unroll] for (int k = 0; k < 4; ++k) {
        float2 off = float2((k & 1) != 0 ? 1.0 : -1.0, (k & 2) != 0 ? 1.0 : -1.0);
        float3 c = post_col.SampleLevel(s_cc, (centre + off) * texel, 0).rgb;
        sum += c * bloom_gate(c);
    }
    return float4(sum * 0.25, 1.0);
}

static const float kBlurW[4] = {0.1964, 0.2969, 0.0945, 0.0104};
static const float kBlurO[4] = {0.0, 1.4118, 3.2941, 5.1765};

float3 blur(float2 uv, float2 axis) {
    uint w, h;
    post_col.GetDimensions(w, h);
    float2 step = axis * 1.5 / float2(w, h);
    float3 sum = post_col.SampleLevel(s_cc, uv, 0).rgb * kBlurW[0];
    float total = kBlurW[0];
    [unroll] for (int k = 1; k < 4; ++k) {
        sum += post_col.SampleLevel(s_cc, uv + step * kBlurO[k], 0).rgb * kBlurW[k];
        sum += post_col.SampleLevel(s_cc, uv - step * kBlurO[k], 0).rgb * kBlurW[k];
        total += 2.0 * kBlurW[k];
    }
    return sum / total;
}

float4 PSBloomBlurH(PostOut i) : SV_Target0 { return float4(blur(i.uv, float2(1, 0)), 1.0); }
float4 PSBloomBlurV(PostOut i) : SV_Target0 { return float4(blur(i.uv, float2(0, 1)), 1.0); }

float4 PSBloomAdd(PostOut i) : SV_Target0 {
    float3 b = post_col.SampleLevel(s_cc, i.uv, 0).rgb;
    float3 self = tex1.Load(int3(int2(i.pos.xy), 0)).rgb;
    return float4(b * bloom.x * (1.0 - 0.8 * bloom_gate(self)), 0.0);
}

// ---------------------------------------------------------------- delivery

// Entries that write depth. The compiler marks every pixel entry of a text
// as replacing depth once any of them declares a depth output, so these are
// compiled only with QEL_WRITES_DEPTH.
#if defined(QEL_WRITES_DEPTH)
float PSDownDepth(PostOut i) : SV_Depth {
    uint w, h;
    dsttex.GetDimensions(w, h);
    float2 q = (floor(i.pos.xy) + 0.5) * float2(w, h) * lo.zw;
    return dsttex.Load(int3(min(int2(q), int2(w, h) - 1), 0)).r;
}

float PSDownDepthMS(PostOut i) : SV_Depth {
    uint w, h, s;
    depth_ms.GetDimensions(w, h, s);
    float2 q = (floor(i.pos.xy) + 0.5) * float2(w, h) * lo.zw;
    return depth_ms.Load(min(int2(q), int2(w, h) - 1), 0);
}

struct DeliverOut {
    float4 colour : SV_Target0;
    float2 motion : SV_Target1;
    float depth : SV_Depth;
};

// The delivered colour at pixel p: depth of field, the title camera's
// softening and grade, then the DAC. DEPTH_AT reads the depth of a pixel.
#define DELIVER_COLOUR(NAME, DEPTH_AT)                                                                  \
    float3 NAME(int2 p, float depth) {                                                                  \
        uint w, h;                                                                                      \
        post_col.GetDimensions(w, h);                                                                   \
        float3 c = post_col.Load(int3(p, 0)).rgb;                                                       \
        float scale = float(h) / 384.0;                                                                 \
        if (finish.x > 0.5 && depth > 0.0) {                                                            \
            float coc = saturate(abs(depth - finish.z) * 8.0) * 1.5 * scale;                            \
            if (coc > 0.35) {                                                                           \
                float3 sum = c * 2.0;                                                                   \
                float total = 2.0;                                                                      \
                [unroll] for (int k = 0; k < 16; ++k) {                                                 \
                    float ring = k < 8 ? 0.5 : 1.0;                                                     \
                    float a = 6.2831853 * (float(k & 7) + (k < 8 ? 0.0 : 0.5)) / 8.0;                   \
                    int2 q = clamp(p + int2(round(float2(cos(a), sin(a)) * coc * ring)), int2(0, 0),    \
                                   int2(w, h) - 1);                                                     \
                    if (DEPTH_AT(q) > depth * 1.5) continue;                                            \
                    sum += post_col.Load(int3(q, 0)).rgb;                                               \
                    total += 1.0;                                                                       \
                }                                                                                       \
                c = sum / total;                                                                        \
            }                                                                                           \
        }                                                                                               \
        if (finish.y > 0.0) {                                                                           \
            if (depth <= 0.0) {                                                                         \
                float r = 1.1 * scale * finish.y;                                                       \
                float3 soft = c;                                                                        \
                [unroll] for (int k = 0; k < 4; ++k) {                                                  \
                    int2 o = int2(k == 0 ? 1 : (k == 1 ? -1 : 0), k == 2 ? 1 : (k == 3 ? -1 : 0));      \
                    int2 q = clamp(p + int2(round(float2(o) * r)), int2(0, 0), int2(w, h) - 1);         \
                    soft += post_col.Load(int3(q, 0)).rgb;                                              \
                }                                                                                       \
                c = soft / 5.0;                                                                         \
            }                                                                                           \
            c = lerp(c, c * float3(1.06, 1.0, 0.9), finish.y);                                          \
        }                                                                                               \
        return dac(c);                                                                                  \
    }

float depth_at(int2 q) { return dsttex.Load(int3(q, 0)).r; }
float depth_at_ms(int2 q) {
    uint w, h, s;
    depth_ms.GetDimensions(w, h, s);
    float d = 0.0;
    for (uint k = 0u; k < s; ++k) d = max(d, depth_ms.Load(q, int(k)));
    return d;
}
DELIVER_COLOUR(deliver_colour, depth_at)
DELIVER_COLOUR(deliver_colour_ms, depth_at_ms)

DeliverOut PSDeliver(PostOut i) {
    DeliverOut o;
    int2 p = int2(i.pos.xy);
    float depth = depth_at(p);
    o.colour = float4(deliver_colour(p, depth), 1.0);
    o.motion = post_mv.Load(int3(p, 0)).rg;
    o.depth = depth;
    return o;
}

DeliverOut PSDeliverMS(PostOut i) {
    DeliverOut o;
    int2 p = int2(i.pos.xy);
    float depth = depth_at_ms(p);
    o.colour = float4(deliver_colour_ms(p, depth), 1.0);
    o.motion = post_mv.Load(int3(p, 0)).rg;
    o.depth = depth;
    return o;
}

#endif  // QEL_WRITES_DEPTH

// ---------------------------------------------------------------- geometry stages

float2 pixel_of(float4 clip) { return clip.xy / max(clip.w, 1e-6) * 0.5 * rt.xy; }

// Every interpolant of three vertices mixed by barycentric weights.
VsOut mix3(VsOut a, VsOut b, VsOut c, float3 t) {
    VsOut o;
    o.opos = a.opos * t.x + b.opos * t.y + c.opos * t.z;
    o.pos = a.pos * t.x + b.pos * t.y + c.pos * t.z;
    o.uv = a.uv * t.x + b.uv * t.y + c.uv * t.z;
    o.uv1 = a.uv1 * t.x + b.uv1 * t.y + c.uv1 * t.z;
    o.uva = a.uva * t.x + b.uva * t.y + c.uva * t.z;
    o.col = a.col * t.x + b.col * t.y + c.col * t.z;
    o.cur = a.cur * t.x + b.cur * t.y + c.cur * t.z;
    o.prev = a.prev * t.x + b.prev * t.y + c.prev * t.z;
    o.vnrm = a.vnrm * t.x + b.vnrm * t.y + c.vnrm * t.z;
    o.vpos = a.vpos * t.x + b.vpos * t.y + c.vpos * t.z;
    return o;
}

// A view position moved to `view`: projected again, the previous position
// moved by the same clip offset, depth bias and jitter applied.
VsOut reprojected(VsOut o, float3 view) {
    float4 clip = project_with(view, viewp, true);
    o.prev += clip - o.cur;
    o.cur = clip;
    o.vpos.xyz = view;
    o.pos = jittered(depth_biased(clip, view.z));
    return o;
}

struct DisplacePatch {
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
    float usable : DISPLACE_USABLE;
};

bool relief_ultra() { return ((uint(relief.w) >> 13) & 1u) != 0u; }

// Displacement: a patch is tessellated only beyond twice the near plane;
// an edge gets one step per 20 pixels (13.5 ultra), up to the draw's largest
// factor.
bool displace_usable(float nearest) { return nearest > 2.0 * screen.z; }
float displace_edge_factor(float pixels, bool usable, uint relief_flags) {
    float largest = max(float((relief_flags >> 9) & 15u), 1.0);
    float step = ((relief_flags >> 13) & 1u) != 0u ? 13.5 : 20.0;
    return usable ? clamp(pixels / step, 1.0, largest) : 1.0;
}

DisplacePatch HSConst(InputPatch<VsOut, 3> p) {
    DisplacePatch o;
    float nearest = min(p[0].vpos.z, min(p[1].vpos.z, p[2].vpos.z));
    bool usable = displace_usable(nearest);
    float sum = 0.0;
    [unroll] for (int e = 0; e < 3; ++e) {
        float2 a = pixel_of(p[(e + 1) % 3].cur), b = pixel_of(p[(e + 2) % 3].cur);
        float f = displace_edge_factor(length(a - b), usable, uint(relief.w));
        o.edges[e] = f;
        sum += f;
    }
    o.inside = usable ? sum / 3.0 : 1.0;
    o.usable = usable ? 1.0 : 0.0;
    return o;
}

[domain("tri")]
[partitioning("fractional_even")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("HSConst")]
[maxtessfactor(16.0)]
VsOut HS(InputPatch<VsOut, 3> p, uint id : SV_OutputControlPointID) { return p[id]; }

[domain("tri")]
VsOut DS(DisplacePatch pc, float3 t : SV_DomainLocation, const OutputPatch<VsOut, 3> p) {
    VsOut o = mix3(p[0], p[1], p[2], t);
    float3 view = o.vpos.xyz;
    float3 e1 = p[1].vpos.xyz - p[0].vpos.xyz, e2 = p[2].vpos.xyz - p[0].vpos.xyz;
    float area = 0.5 * length(cross(e1, e2));
    float2 t1 = p[1].uv - p[0].uv, t2 = p[2].uv - p[0].uv;
    float tex_area = 0.5 * abs(t1.x * t2.y - t1.y * t2.x);
    if (pc.usable > 0.5 && area > 1e-8 && tex_area > 1e-10 && relief.x > 0.0) {
        bool ultra = relief_ultra();
        float3 n = normalize(cross(e1, e2));
        float3 centre = (p[0].vpos.xyz + p[1].vpos.xyz + p[2].vpos.xyz) / 3.0;
        if (dot(n, centre) > 0.0) n = -n;
        float tile = sqrt(area / tex_area);
        float border = smoothstep(0.0, ultra ? 0.12 : 0.16, min(t.x, min(t.y, t.z)));
        float fade = 1.0 - smoothstep(ultra ? 72.0 : 55.0, ultra ? 135.0 : 120.0, view.z);
        // The height map's own size: the domain stage sees the material
        // maps (t3-t6) but not the draw's textures, which only the pixel
        // stage may read.
        uint w, h;
        mat_he.GetDimensions(w, h);
        float2 size = float2(max(w, 1u), max(h, 1u));
        float texels = sqrt(tex_area * size.x * size.y) / max(pc.inside, 1.0);
        float level = max(log2(max(texels, 1e-6)) + 0.5, ultra ? 0.65 : 1.0);
        float height = mat_he.SampleLevel(s_ww, o.uv, level).r;
        float amount = (height - 0.5) * relief.y * tile * relief.x * border * fade * (ultra ? 1.12 : 1.0);
        view += n * amount;
    }
    return reprojected(o, view);
}

struct PnPatch {
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
    float3 weight : PN_WEIGHT;  // per edge, opposite vertex 0, 1, 2
    float fade : PN_FADE;
};

// PN triangles: an edge curves by the weight of its two normals' dot
// product d (nearly equal normals need no curve; strongly different ones
// are a crease and stay straight).
float pn_weight(float d) { return smoothstep(0.25, 0.65, d) * smoothstep(0.9985, 0.985, d); }
float pn_fade(float nearest) { return 1.0 - smoothstep(42.0, 76.0, nearest); }
float pn_edge_factor(float d, float pixels, float fade) {
    return clamp(1.0 + sqrt(4.5 * saturate(1.0 - d)) * pn_weight(d) * pixels / 11.0 * fade, 1.0, 5.0);
}

PnPatch HSPNConst(InputPatch<VsOut, 3> p) {
    PnPatch o;
    float nearest = min(p[0].vpos.z, min(p[1].vpos.z, p[2].vpos.z));
    float fade = pn_fade(nearest);
    bool usable = nearest > 1.5 * screen.z && fade > 0.01 && dot(p[0].vnrm.xyz, p[0].vnrm.xyz) > 0.0 &&
                  dot(p[1].vnrm.xyz, p[1].vnrm.xyz) > 0.0 && dot(p[2].vnrm.xyz, p[2].vnrm.xyz) > 0.0;
    float sum = 0.0;
    float3 weight = float3(0, 0, 0);
    [unroll] for (int e = 0; e < 3; ++e) {
        VsOut a = p[(e + 1) % 3], b = p[(e + 2) % 3];
        float d = usable ? dot(normalize(a.vnrm.xyz), normalize(b.vnrm.xyz)) : 1.0;
        float w = usable ? pn_weight(d) : 0.0;
        float px = length(pixel_of(a.cur) - pixel_of(b.cur));
        float f = usable ? pn_edge_factor(d, px, fade) : 1.0;
        o.edges[e] = f;
        weight[e] = w;
        sum += f;
    }
    o.inside = sum / 3.0;
    o.weight = weight;
    o.fade = usable ? fade : 0.0;
    return o;
}

[domain("tri")]
[partitioning("fractional_even")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("HSPNConst")]
[maxtessfactor(5.0)]
VsOut HSPN(InputPatch<VsOut, 3> p, uint id : SV_OutputControlPointID) { return p[id]; }

// The PN edge control point one third of the way from a to b.
float3 pn_edge_point(float3 a, float3 b, float3 na, float pull) {
    float3 e = b - a;
    float3 offset = -dot(e, na) * na * pull / 3.0;
    float limit = 0.14 * length(e);
    float len = length(offset);
    if (len > limit) offset *= limit / max(len, 1e-9);
    return a + e / 3.0 + offset;
}

float3 pn_mid_normal(float3 pa, float3 pb, float3 na, float3 nb, float pull) {
    float3 d = pb - pa;
    float v = 2.0 * dot(d, na + nb) / max(dot(d, d), 1e-12);
    float3 m = na + nb - pull * v * d;
    return length(m) > 0.0 ? normalize(m) : normalize(na + nb + 1e-9);
}

[domain("tri")]
VsOut DSPN(PnPatch pc, float3 t : SV_DomainLocation, const OutputPatch<VsOut, 3> p) {
    VsOut o = mix3(p[0], p[1], p[2], t);
    if (pc.fade <= 0.0) return reprojected(o, o.vpos.xyz);
    float3 P0 = p[0].vpos.xyz, P1 = p[1].vpos.xyz, P2 = p[2].vpos.xyz;
    float3 N0 = normalize(p[0].vnrm.xyz), N1 = normalize(p[1].vnrm.xyz), N2 = normalize(p[2].vnrm.xyz);
    // Edge (0,1) is opposite vertex 2, (1,2) opposite 0, (2,0) opposite 1.
    float w01 = pc.weight.z * 0.72 * pc.fade, w12 = pc.weight.x * 0.72 * pc.fade, w20 = pc.weight.y * 0.72 * pc.fade;
    float3 b210 = pn_edge_point(P0, P1, N0, w01), b120 = pn_edge_point(P1, P0, N1, w01);
    float3 b021 = pn_edge_point(P1, P2, N1, w12), b012 = pn_edge_point(P2, P1, N2, w12);
    float3 b102 = pn_edge_point(P2, P0, N2, w20), b201 = pn_edge_point(P0, P2, N0, w20);
    float3 E = (b210 + b120 + b021 + b012 + b102 + b201) / 6.0;
    float3 V = (P0 + P1 + P2) / 3.0;
    float3 b111 = E + (E - V) / 2.0;
    float u = t.x, v = t.y, w = t.z;
    float3 view = P0 * u * u * u + P1 * v * v * v + P2 * w * w * w + b210 * 3.0 * u * u * v +
                  b120 * 3.0 * u * v * v + b201 * 3.0 * u * u * w + b021 * 3.0 * v * v * w +
                  b102 * 3.0 * u * w * w + b012 * 3.0 * v * w * w + b111 * 6.0 * u * v * w;
    float3 n110 = pn_mid_normal(P0, P1, N0, N1, pc.weight.z * pc.fade);
    float3 n011 = pn_mid_normal(P1, P2, N1, N2, pc.weight.x * pc.fade);
    float3 n101 = pn_mid_normal(P2, P0, N2, N0, pc.weight.y * pc.fade);
    float3 quad = N0 * u * u + N1 * v * v + N2 * w * w + n110 * u * v + n011 * v * w + n101 * w * u;
    float linear_len = length(o.vnrm.xyz);
    if (length(quad) > 0.0) o.vnrm.xyz = normalize(quad) * linear_len;
    return reprojected(o, view);
}

// Decorative copies of particles.
static const float3 kAccent[10] = {
    float3(0.56, 0.61, 0.67), float3(1.0, 0.24, 0.025), float3(1.0, 0.68, 0.18), float3(0.48, 0.18, 1.0),
    float3(0.16, 1.0, 0.20),  float3(0.08, 0.62, 1.0),  float3(0.56, 0.008, 0.018), float3(1.0, 0.91, 0.58),
    float3(0.64, 0.44, 0.27), float3(0.35, 0.90, 1.0)};
// Per element: scale along the axis, scale across it, offset from the
// centre (in triangle radii), opacity.
static const float4 kElementRule[10] = {
    float4(1.25, 0.80, 0.55, 0.20), float4(1.60, 0.55, 0.80, 0.30), float4(1.35, 0.70, 0.65, 0.34),
    float4(1.10, 1.10, 0.90, 0.26), float4(1.45, 0.60, 0.70, 0.24), float4(1.70, 0.50, 0.85, 0.22),
    float4(1.20, 0.75, 0.45, 0.42), float4(0.90, 0.90, 1.00, 0.38), float4(1.30, 0.95, 0.40, 0.12),
    float4(1.15, 0.85, 0.60, 0.28)};

float hash1(float x) { return frac(sin(x * 12.9898 + 78.233) * 43758.5453); }

// The element of a particle: the authored one (`authored` = element + 1),
// else a guess from its mean colour.
uint particle_element(float3 mean, float authored) {
    if (authored > 0.5) return min(uint(authored - 1.0 + 0.5), 9u);
    float peak = max(mean.r, max(mean.g, mean.b));
    float low = min(mean.r, min(mean.g, mean.b));
    if (peak - low < 0.30 && peak > 0.72) return 7u;
    const float over = 1.25;
    if (mean.r > mean.g * over && mean.r > mean.b * over) return mean.g > mean.b * 1.2 ? 1u : 6u;
    if (mean.g > mean.r * over && mean.g > mean.b * over) return 4u;
    if (mean.b > mean.r * over && mean.b > mean.g * over) return 5u;
    if (mean.r > mean.g * over && mean.b > mean.g * over) return 3u;
    return 0u;
}

// Copies of a particle: 2 at quality 1, 6 at quality 2, at most the
// entry's limit, shed under load by the adaptive sample scale.
uint particle_copy_count(uint limit, bool is_particle, float quality, float sample_scale) {
    if (!is_particle || quality < 0.5) return 0u;
    uint wanted = quality >= 1.5 ? 6u : 2u;
    return uint(floor(float(min(wanted, limit)) * saturate(sample_scale)));
}

float2 ndc_of(float4 clip) { return clip.xy / max(abs(clip.w), 1e-9); }

// One rotated, scaled and shifted copy of the particle triangle.
void particle_copy(VsOut v[3], uint copy, uint element, float2 centre, float2 trail, float radius,
                   inout TriangleStream<VsOut> stream) {
    float seed = particle.z * 97.0 + v[0].uv1.x * 7.137 + float(copy + 1u) * 1.6180339;
    float spin = (hash1(seed) < 0.5 ? -1.0 : 1.0) * (1.2 + 0.075 * float(element));
    float phase = hash1(seed + 1.0) * 6.2831853 + jit.z * spin;
    float spread = hash1(seed + 2.0);
    float2 radial = float2(cos(phase), sin(phase));
    float2 axis = normalize(lerp(radial, trail, 0.25 + 0.75 * particle.w) + 1e-6);
    float2 across = float2(-axis.y, axis.x);
    float4 rule = kElementRule[element];
    float2 shift = axis * rule.z * radius * (0.5 + spread);
    float opacity = rule.w;
    [unroll] for (int k = 0; k < 3; ++k) {
        VsOut o = v[k];
        float2 rel = ndc_of(v[k].pos) - centre;
        float2 moved = centre + shift + axis * dot(rel, axis) * rule.x * (0.8 + 0.4 * spread) +
                       across * dot(rel, across) * rule.y;
        float2 delta = (moved - ndc_of(v[k].pos)) * v[k].pos.w;
        o.pos.xy += delta;
        o.cur.xy += delta;
        o.prev.xy += delta;
        o.col.rgb = lerp(v[k].col.rgb, kAccent[element], 0.58);
        o.col.a = saturate(v[k].col.a * opacity * (0.68 + 0.64 * particle.y));
        o.vnrm.w = 0.0;
        stream.Append(o);
    }
    stream.RestartStrip();
}

void particle_copies(VsOut v[3], uint limit, inout TriangleStream<VsOut> stream) {
    [unroll] for (int k = 0; k < 3; ++k) stream.Append(v[k]);
    stream.RestartStrip();
    uint copies = particle_copy_count(limit, has(F_PARTICLE), finish.w, performance.x);
    if (copies == 0u) return;
    float2 centre = (ndc_of(v[0].pos) + ndc_of(v[1].pos) + ndc_of(v[2].pos)) / 3.0;
    float2 before = (ndc_of(v[0].prev) + ndc_of(v[1].prev) + ndc_of(v[2].prev)) / 3.0;
    float2 now = (ndc_of(v[0].cur) + ndc_of(v[1].cur) + ndc_of(v[2].cur)) / 3.0;
    float2 trail = length(now - before) > 1e-6 ? normalize(now - before) : float2(0, -1);
    float radius = max(length(ndc_of(v[0].pos) - centre), max(length(ndc_of(v[1].pos) - centre),
                                                                   length(ndc_of(v[2].pos) - centre)));
    uint element = particle_element((v[0].col.rgb + v[1].col.rgb + v[2].col.rgb) / 3.0, particle.x);
    for (uint c = 0u; c < copies; ++c) particle_copy(v, c, element, centre, trail, radius, stream);
}

[maxvertexcount(9)]
void GSParticle(triangle VsOut v[3], inout TriangleStream<VsOut> stream) { particle_copies(v, 2u, stream); }

[maxvertexcount(21)]
void GSParticleUltra(triangle VsOut v[3], inout TriangleStream<VsOut> stream) { particle_copies(v, 6u, stream); }
)hlsl";

}  // namespace

std::string_view scene_shader_base_text() { return {kText, sizeof kText - 1}; }

}  // namespace qel::scene_render
