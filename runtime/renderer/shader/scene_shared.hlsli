// Helpers of every stage: flags, fog, the Voodoo colour combine, sampling.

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

// The sky backdrop's far-art sampling, sample_tex_far (its hook in
// colour_base).
#if defined(QEL_SKY_HOOKS)
#include "runtime/renderer/atmosphere/gpu/sky/sky_backdrop_shader.hlsli"
#endif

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
