// GPU Voodoo renderer: the pixel-pipeline shader. It evaluates the triangle's
// plane equations per pixel in the chip's 32-bit integer arithmetic and runs
// the whole pixel pipeline: the two texture units (affine and perspective
// coordinates, the latter in double precision, with per-pixel LOD, point and
// bilinear filtering), colour combine, chroma key, alpha mask and alpha
// test, fog, pattern stipple, the depth value (Z or W buffer, bias, float
// depth) written as the fragment depth for the fixed-function depth test
// (tested here instead against a copy of the depth buffer when the test
// takes zaColor's depth or the depth buffer holds alpha planes),
// alpha blending against a copy of the destination, and the dithered 16-bit
// store of exact mode. A texture's levels lie stacked from the top of one
// texture, its first stored level first.
cbuffer Draw : register(b0) {
    uint g_fbzcp, g_fogmode, g_alphamode, g_fbzmode;
    uint g_texmode0, g_texmode1, g_tlod0, g_tlod1;
    uint g_tdetail0, g_tdetail1, g_color0, g_color1;
    uint g_fogcolor, g_zacolor, g_chromakey, g_chromarange;
    uint g_stipple, g_flags, g_yorigin, g_scale;
    float g_rt_w, g_rt_h, g_ymul, g_yadd;
    uint g_wmask0, g_hmask0, g_wmask1, g_hmask1;
    float g_two32, g_inv_two32, g_inv_two24, g_256;
    uint g_miplevel0, g_miplevel1, g_reserved0, g_reserved1;
    uint4 g_fog[16];
};
Texture2D<float4> g_tex0 : register(t0);
Texture2D<float4> g_tex1 : register(t1);
Texture2D<float4> g_dst : register(t2);
// A copy of the depth buffer under the triangle, for the depth test and the
// alpha planes done here rather than by the fixed-function test.
Texture2D<float> g_zsrc : register(t3);
// The draw's plane records, 61 words each, from the first of its draw on.
cbuffer Planes : register(b1) { uint4 g_tris[4096]; };

static const uint FLAG_RAW = 8, FLAG_EXACT = 16, FLAG_FILL = 32, FLAG_FLOAT_DEPTH = 64, FLAG_SHADER_DEPTH = 128;
static const int log2_table[128] = {0, 2, 5, 8, 11, 14, 16, 19, 22, 25, 27, 30, 33, 35, 38, 40, 43, 46, 48, 51, 53, 56, 58, 61, 63, 65, 68, 70, 73, 75, 77, 80, 82, 84, 87, 89, 91, 93, 96, 98, 100, 102, 104, 106, 109, 111, 113, 115, 117, 119, 121, 123, 125, 127, 129, 132, 134, 136, 138, 140, 141, 143, 145, 147, 149, 151, 153, 155, 157, 159, 161, 162, 164, 166, 168, 170, 172, 173, 175, 177, 179, 181, 182, 184, 186, 188, 189, 191, 193, 194, 196, 198, 200, 201, 203, 205, 206, 208, 209, 211, 213, 214, 216, 218, 219, 221, 222, 224, 225, 227, 229, 230, 232, 233, 235, 236, 238, 239, 241, 242, 244, 245, 247, 248, 250, 251, 253, 254};
static const int dither4x4[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
static const int dither2x2[16] = {8, 10, 8, 10, 11, 9, 11, 9, 8, 10, 8, 10, 11, 9, 11, 9};

struct VsOut {
    float4 pos : SV_Position;
    nointerpolation uint tri : TRIANGLE;
};

// x, y in Voodoo pixels, then the index of the triangle's plane record.
VsOut vs_main(float3 p : POSITION) {
    VsOut o;
    float y = p.y * g_ymul + g_yadd;
    o.pos = float4(p.x / g_rt_w * 2.0 - 1.0, 1.0 - y / g_rt_h * 2.0, 0.5, 1.0);
    o.tri = uint(p.z);
    return o;
}

int plane(uint base, uint word) {
    uint w = base + word;
    return asint(g_tris[w >> 2][w & 3]);
}

int dither_value(uint row, uint x) {
    uint i = (row & 3) * 4 + (x & 3);
    return (g_fbzmode & 0x800) != 0 ? dither2x2[i] : dither4x4[i];
}

// The colour as a 5-6-5 frame buffer would hold it, widened to 8 bits.
float3 store565(int3 c, uint x, uint row) {
    int r5, g6, b5;
    if ((g_fbzmode & 0x100) != 0) {
        int d = dither_value(row, x);
        r5 = ((c.r << 1) - (c.r >> 4) + (c.r >> 7) + d) >> 4;
        g6 = ((c.g << 2) - (c.g >> 4) + (c.g >> 6) + d) >> 4;
        b5 = ((c.b << 1) - (c.b >> 4) + (c.b >> 7) + d) >> 4;
    } else {
        r5 = c.r >> 3;
        g6 = c.g >> 2;
        b5 = c.b >> 3;
    }
    r5 &= 31;
    g6 &= 63;
    b5 &= 31;
    return float3((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2)) / 255.0;
}

int3 rgb_of(uint c) { return int3((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

int clamp_iter(int v) {
    int i = v >> 12;
    if ((g_fbzcp & 0x10000000) != 0) return clamp(i, 0, 255);
    i &= 0xFFF;
    if (i == 0xFFF) return 0;
    if (i == 0x100) return 255;
    return i & 0xFF;
}

int clamped_z(int z) {
    int v = z >> 12;
    if ((g_fbzcp & 0x10000000) != 0) return clamp(v, 0, 0xFFFF);
    int r = v & 0xFFFFF;
    if (r == 0xFFFFF) return 0;
    if (r == 0x10000) return 0xFFFF;
    return r & 0xFFFF;
}

bool chroma_pass(int3 c) {
    int3 key = rgb_of(g_chromakey);
    if ((g_chromarange & 0x10000000) == 0) return any(c != key);
    int3 range = rgb_of(g_chromarange);
    uint result = 0;
    [unroll] for (int k = 2; k >= 0; --k) {
        uint inside = (key[k] <= c[k] && c[k] <= range[k]) ? 1u : 0u;
        inside ^= (g_chromarange >> (24 + (2 - k))) & 1;
        result = (result << 1) | inside;
    }
    return (g_chromarange & 0x08000000) != 0 ? result == 0 : result != 7;
}

// A 64-bit plane value as (low, high) words.
int2 plane64(uint base, uint word) { return int2(plane(base, word), plane(base, word + 1)); }

// a + b in 64-bit two's complement.
int2 add64(int2 a, int2 b) {
    uint lo = uint(a.x) + uint(b.x);
    int carry = lo < uint(a.x) ? 1 : 0;
    return int2(int(lo), a.y + b.y + carry);
}

// a * m for a small signed m (|m| < 2^15).
int2 mul64(int2 a, int m) {
    uint am = uint(abs(m));
    uint lo = uint(a.x);
    uint p0 = (lo & 0xFFFF) * am;
    uint p1 = (lo >> 16) * am;
    uint low = p0 + (p1 << 16);
    uint carry = (low < p0 ? 1u : 0u) + (p1 >> 16);
    int2 r = int2(int(low), int(uint(a.y) * am + carry));
    if (m < 0) r = add64(int2(int(~uint(r.x)), ~r.y), int2(1, 0));
    return r;
}

// The plane at (dx, dy): start + dy * per-y + dx * per-x.
int2 eval64(uint base, uint word, int dx, int dy) {
    return add64(add64(plane64(base, word), mul64(plane64(base, word + 4), dy)), mul64(plane64(base, word + 2), dx));
}

int4 read_texel(uint unit, int s, int t, uint level, uint first, uint hmask) {
    uint y = 0;
    for (uint j = first; j < level; ++j) y += (hmask >> j) + 1;
    float4 v = unit == 0 ? g_tex0.Load(int3(s, int(y) + t, 0)) : g_tex1.Load(int3(s, int(y) + t, 0));
    return int4(round(v * 255.0));
}

static const uint FLAG_TEX0 = 1, FLAG_TEX1 = 2, FLAG_TMU_CONFIG = 4;

// A 64-bit plane value as a double (exact below 2^53).
double to_double(int2 v) { return double(v.y) * double(g_two32) + double(uint(v.x)); }

// Truncation toward zero; out of range (NaN included) gives the most negative value.
int trunc32(double v) {
    double limit = double(g_two32) * 0.5;
    if (!(v > -limit - 1.0 && v < limit)) return int(0x80000000);
    return int(v);
}

// a / b correctly rounded: one residual step over the device's quotient.
double divide(double a, double b) {
    double q = a / b;
    double r = fma(-q, b, a);
    return q + r / b;
}

// Base-2 logarithm of a non-negative 64-bit W in 8.8 fixed point, from the
// bits its double would have: exponent, then the next seven bits.
int fast_log2(int2 W) {
    uint lo = uint(W.x), hi = uint(W.y);
    if (lo == 0 && hi == 0) return -1023 * 256;
    int e = hi != 0 ? 32 + int(firstbithigh(hi)) : int(firstbithigh(lo));
    uint m;
    if (e < 7) {
        m = lo << uint(7 - e);
    } else {
        int sh = e - 7;
        if (sh >= 32) m = hi >> uint(sh - 32);
        else if (sh == 0) m = lo;
        else m = (lo >> uint(sh)) | (hi << uint(32 - sh));
    }
    return e * 256 + log2_table[m & 0x7F];
}

int4 fetch_texel(uint unit, uint tm, uint l, int2 S, int2 T, int2 W, int lodbase, uint wmask, uint hmask,
                 uint first, uint last, uint x, uint sy, out int lod) {
    int s, tt;
    lod = lodbase;
    double sd = to_double(S), td = to_double(T);
    if ((tm & 8) != 0 && W.y < 0) {
        s = 0;
        tt = 0;
    } else if ((tm & 1) != 0) {
        // Perspective: texels x 256 = S x 256 / W.
        double wd = to_double(W);
        double k = double(g_256);
        s = trunc32(divide(sd * k, wd));
        tt = trunc32(divide(td * k, wd));
    } else {
        // Affine: S and T carry 24 fraction bits above the texel's 8.
        s = trunc32(sd * double(g_inv_two24));
        tt = trunc32(td * double(g_inv_two24));
    }
    if ((tm & 1) != 0 && W.y >= 0) lod -= fast_log2(W) - 32 * 256;
    int lodmin = int(l & 0x3F) << 6, lodmax = int((l >> 6) & 0x3F) << 6;
    int bias = (int((l >> 12) & 0x3F) << 26 >> 26) * 64;
    lod += bias;
    if ((tm & 0x10) != 0) lod += dither4x4[(sy & 3) * 4 + (x & 3)] << 4;
    lod = clamp(lod, lodmin, lodmax);
    uint i = uint(lod >> 8);
    uint mask = (l & 0x80000) != 0 ? ((l & 0x40000) != 0 ? 0x0AAu : 0x155u) : 0x1FFu;
    if (((mask >> i) & 1) == 0) i += 1;
    i = min(clamp(i, first, last), 8u);
    int smax = int(wmask >> i), tmax = int(hmask >> i);
    bool nearest = lod == lodmin ? (tm & 4) == 0 : (tm & 2) == 0;
    if (nearest) {
        s >>= i + 8;
        tt >>= i + 8;
        if ((tm & 0x40) != 0) s = clamp(s, 0, smax);
        if ((tm & 0x80) != 0) tt = clamp(tt, 0, tmax);
        return read_texel(unit, s & smax, tt & tmax, i, first, hmask);
    }
    s >>= i;
    tt >>= i;
    s -= 0x80;
    tt -= 0x80;
    int fs = s & 0xFF, ft = tt & 0xFF;
    s >>= 8;
    tt >>= 8;
    int s1 = s + 1, t1 = tt + 1;
    if ((tm & 0x40) != 0) {
        if (s < 0) { s = 0; s1 = 0; }
        else if (s >= smax) { s = smax; s1 = smax; }
    }
    if ((tm & 0x80) != 0) {
        if (tt < 0) { tt = 0; t1 = 0; }
        else if (tt >= tmax) { tt = tmax; t1 = tmax; }
    }
    s &= smax; s1 &= smax; tt &= tmax; t1 &= tmax;
    int4 c00 = read_texel(unit, s, tt, i, first, hmask), c01 = read_texel(unit, s1, tt, i, first, hmask);
    int4 c10 = read_texel(unit, s, t1, i, first, hmask), c11 = read_texel(unit, s1, t1, i, first, hmask);
    int4 row0 = c00 * (256 - fs) + c01 * fs;
    int4 row1 = c10 * (256 - fs) + c11 * fs;
    return ((row0 >> 1) * (256 - ft) + (row1 >> 1) * ft) >> 15;
}

int4 combine_texture(uint t, uint d, int4 local, int4 other, int lod) {
    int3 blend = ((t & 0x1000) != 0 ? int3(0, 0, 0) : other.rgb) - ((t & 0x2000) != 0 ? local.rgb : int3(0, 0, 0));
    int blend_a = ((t & 0x200000) != 0 ? 0 : other.a) - ((t & 0x400000) != 0 ? local.a : 0);
    int bias = (int((d >> 8) & 0x3F) << 26 >> 26) * 256;
    int detail = 0;
    if (bias > lod) detail = min(((bias - lod) << ((d >> 14) & 7)) >> 8, int(d & 0xFF)) & 0xFF;
    uint sel = (t >> 14) & 7;
    int3 f = sel == 1 ? local.rgb : sel == 2 ? int3(other.a, other.a, other.a) : sel == 3 ? int3(local.a, local.a, local.a)
           : sel == 4 ? int3(detail, detail, detail) : sel == 5 ? int3(lod & 0xFF, lod & 0xFF, lod & 0xFF) : int3(0, 0, 0);
    sel = (t >> 23) & 7;
    int fa = (sel == 1 || sel == 3) ? local.a : sel == 2 ? other.a : sel == 4 ? detail : sel == 5 ? (lod & 0xFF) : 0;
    if ((t & 0x20000) == 0) f ^= 0xFF;
    if ((t & 0x4000000) == 0) fa ^= 0xFF;
    f += 1;
    fa += 1;
    sel = (t >> 18) & 3;
    int3 add = sel == 1 ? local.rgb : sel == 2 ? int3(local.a, local.a, local.a) : int3(0, 0, 0);
    int add_a = ((t >> 27) & 3) != 0 ? local.a : 0;
    int3 rgb = clamp(((blend * f) >> 8) + add, 0, 255);
    int a = clamp(((blend_a * fa) >> 8) + add_a, 0, 255);
    if ((t & 0x100000) != 0) rgb ^= 0xFF;
    if ((t & 0x20000000) != 0) a ^= 0xFF;
    return int4(rgb, a);
}

int compute_wfloat(int2 W) {
    if (W.y != 0) return 0;  // negative, or 2^32 and above
    uint w = uint(W.x);
    if (w == 0) return 0xFFFF;
    int e = 31 - int(firstbithigh(w));
    if (e >= 16) return 0xFFFF;
    return min(((e << 12) | int(((w >> uint(19 - e)) & 0x1FFF) ^ 0x1FFF)) + 1, 0xFFFF);
}

// The 16-bit floating form of Z.
int float_z(int z) {
    uint u = uint(z);
    if (u > 0x0FFFFFFF) return 0;
    if (z <= 4095) return 0xFFFF;
    int n = 31 - int(firstbithigh(u));
    return min((((n - 4) << 12) | int((~u >> uint(19 - n)) & 0xFFF)) + 1, 0xFFFF);
}

// The depth value of fbzMode bits 3, 21 and 16 (bias), 0 .. 0xFFFF.
float depth_of(int z, int2 W) {
    int wfloat = compute_wfloat(W);
    bool wbuffer = (g_fbzmode & 8) != 0;
    if (wbuffer && (g_fbzmode & 0x200000) == 0 && (g_flags & FLAG_FLOAT_DEPTH) != 0 && wfloat > 0 && wfloat < 0xFFFF) {
        // Continuous form of the W pseudo-float, ordered and biased alike.
        uint w = uint(W.x);
        int e = 31 - int(firstbithigh(w));
        float n = float(w) * exp2(float(e - 31));
        float d = float(e) * 4096.0 + 4096.0 - (n - 1.0) * 4096.0;
        if ((g_fbzmode & 0x10000) != 0) d += float(int(g_zacolor << 16) >> 16);
        return clamp(d, 0.0, 65535.0);
    }
    int depth = wbuffer ? ((g_fbzmode & 0x200000) != 0 ? float_z(z) : wfloat) : clamped_z(z);
    if ((g_fbzmode & 0x10000) != 0) depth = clamp(depth + (int(g_zacolor << 16) >> 16), 0, 0xFFFF);
    return float(depth);
}

// The depth functions of fbzMode bits 5-7: the new value against the stored one.
bool depth_passes(uint fn, int znew, int zold) {
    return fn == 1 ? znew < zold : fn == 2 ? znew == zold : fn == 3 ? znew <= zold : fn == 4 ? znew > zold
         : fn == 5 ? znew != zold : fn == 6 ? znew >= zold : fn == 7;
}

// Alpha blending against the destination; pre is the colour before fog, da
// the destination alpha (255 without alpha planes).
int3 alpha_blend(int3 c, int sa, int da, int3 pre, uint2 pos, uint x, uint sy) {
    int3 d = int3(round(g_dst.Load(int3(int2(pos), 0)).rgb * 255.0));
    if ((g_fbzmode & 0x80100) == 0x80100) {
        int k = 15 - dither_value(sy, x);
        d += int3(k >> 1, k >> 2, k >> 1);
    }
    uint sc = (g_alphamode >> 8) & 0xF, dc = (g_alphamode >> 12) & 0xF;
    int3 sf = sc == 1 ? int3(sa + 1, sa + 1, sa + 1) : sc == 2 ? d + 1 : sc == 3 ? int3(da + 1, da + 1, da + 1)
            : sc == 4 ? int3(256, 256, 256) : sc == 5 ? int3(256 - sa, 256 - sa, 256 - sa) : sc == 6 ? 256 - d
            : sc == 7 ? int3(256 - da, 256 - da, 256 - da) : sc == 15 ? int3(1, 1, 1) * (min(sa, 256 - da) + 1)
            : int3(0, 0, 0);
    int3 df = dc == 1 ? int3(sa + 1, sa + 1, sa + 1) : dc == 2 ? c + 1 : dc == 3 ? int3(da + 1, da + 1, da + 1)
            : dc == 4 ? int3(256, 256, 256) : dc == 5 ? int3(256 - sa, 256 - sa, 256 - sa) : dc == 6 ? 256 - c
            : dc == 7 ? int3(256 - da, 256 - da, 256 - da) : dc == 15 ? pre + 1 : int3(0, 0, 0);
    int3 v = c * sf + d * df;
    return int3(v.r < 256 ? 0 : min(v.r >> 8, 255), v.g < 256 ? 0 : min(v.g >> 8, 255), v.b < 256 ? 0 : min(v.b >> 8, 255));
}

int clamped_w(int2 W) {
    int w = W.y;  // floor(W / 2^32)
    if ((g_fbzcp & 0x10000000) != 0) return clamp(w, 0, 0xFF);
    int r = w & 0xFFFF;
    if (r == 0xFFFF) return 0;
    if (r == 0x100) return 0xFF;
    return r & 0xFF;
}

// Fog moves the colour toward the fog colour; differences keep their sign.
int3 apply_fog(int3 colour, int2 W, int z, uint x, uint sy) {
    int3 fogc = rgb_of(g_fogcolor);
    if ((g_fogmode & 0x20) != 0) return (g_fogmode & 4) != 0 ? fogc : min(fogc + colour, 255);
    int blend = 0;
    uint mode = (g_fogmode >> 3) & 3;
    if (mode == 0) {
        int f = compute_wfloat(W);
        if ((g_fbzmode & 0x10000) != 0) f = clamp(f + (int(g_zacolor << 16) >> 16), 0, 0xFFFF);
        uint i = uint(f) >> 10;
        uint entry = g_fog[i >> 2][i & 3];
        uint delta = (entry >> 8) & 0xFF;
        int d = int(delta & 0xFC) * ((f >> 2) & 0xFF);
        if ((g_fogmode & 0x80) != 0 && (delta & 2) != 0) d = -d;
        d >>= 6;
        if ((g_fogmode & 0x40) != 0) d += dither4x4[(sy & 3) * 4 + (x & 3)];
        blend = int(entry & 0xFF) + (d >> 4);
    } else if (mode == 2) {
        blend = clamped_z(z) >> 8;
    } else if (mode == 3) {
        blend = clamped_w(W);
    }
    int scale = (int(uint(blend + 1) << 16)) >> 16;
    int3 t = ((((g_fogmode & 2) != 0 ? int3(0, 0, 0) : fogc) - ((g_fogmode & 4) != 0 ? int3(0, 0, 0) : colour)) * scale) >> 8;
    return clamp((g_fogmode & 4) != 0 ? t : colour + t, 0, 255);
}

struct PsOut {
    float4 colour : SV_Target0;
    float depth : SV_Depth;
};

PsOut ps_main(VsOut i) {
    PsOut o;
    uint2 pos = uint2(i.pos.xy);
    uint x = pos.x / g_scale;
    uint row = pos.y / g_scale;
    int sy = int(g_rt_h) - 1 - int(row);
    float tag = float(((g_fbzmode >> 8) & 1) | (((g_fbzmode >> 11) & 1) << 1)) / 255.0;
    o.depth = 0.0;
    if ((g_flags & FLAG_FILL) != 0) {
        uint drow = (g_fbzmode & 0x20000) != 0 ? uint(int(g_yorigin) - sy) : uint(sy);
        float fill_tag = float(((g_fbzmode >> 8) & 1) | (((g_fbzmode >> 11) & 1) << 1) |
                               ((g_fbzmode & 0x20100) == 0x20100 ? 4u : 0u)) / 255.0;
        o.colour = (g_flags & FLAG_EXACT) != 0 ? float4(store565(rgb_of(g_color1), x, drow), 0.0)
                                               : float4(float3(rgb_of(g_color1)) / 255.0, fill_tag);
        o.depth = float(g_zacolor & 0xFFFF) / 65535.0;
        return o;
    }
    uint base = i.tri * 61;
    int vy = g_ymul < 0.0 ? sy : int(g_yorigin) - sy;
    int dx = int(x) - plane(base, 0);
    int dy = vy - plane(base, 1);
    int4 it;
    [unroll] for (int k = 0; k < 4; ++k)
        it[k] = plane(base, 2 + 3 * k) + dy * plane(base, 4 + 3 * k) + dx * plane(base, 3 + 3 * k);
    int zi = plane(base, 14) + dy * plane(base, 16) + dx * plane(base, 15);
    int2 wi = eval64(base, 19, dx, dy);
    if ((g_flags & FLAG_RAW) != 0) {
        int3 c = int3(it.r >> 12, it.g >> 12, it.b >> 12) & 0xFF;
        o.colour = (g_flags & FLAG_EXACT) != 0 ? float4(store565(c, x, uint(sy)), 0.0) : float4(float3(c) / 255.0, tag);
        o.depth = float((zi >> 12) & 0xFFFF) / 65535.0;
        return o;
    }
    if ((g_fbzmode & 0x1004) == 0x1004) {
        if (((g_stipple >> ((uint(sy) & 3) * 8 + (7 - (x & 7)))) & 1) == 0) discard;
    }
    float dval = depth_of(zi, wi);
    o.depth = dval / 65535.0;
    // fbzMode bit 20 compares zaColor's depth instead of the pixel's, and
    // bit 18 keeps alpha planes in the depth buffer: the test is made here.
    int zold = 0;
    if ((g_flags & FLAG_SHADER_DEPTH) != 0) {
        zold = int(round(g_zsrc.Load(int3(int2(pos), 0)) * 65535.0));
        int znew = (g_fbzmode & 0x100000) != 0 ? int(g_zacolor & 0xFFFF) : int(dval);
        if ((g_fbzmode & 0x10) != 0 && !depth_passes((g_fbzmode >> 5) & 7, znew, zold)) discard;
    }
    bool alpha_planes = (g_flags & FLAG_SHADER_DEPTH) != 0 && (g_fbzmode & 0x40000) != 0;
    int4 texel = int4(0, 0, 0, 0);
    if ((g_flags & FLAG_TEX1) != 0) {
        int lod;
        int4 c = fetch_texel(1, g_texmode1, g_tlod1, eval64(base, 43, dx, dy), eval64(base, 49, dx, dy),
                             eval64(base, 55, dx, dy), plane(base, 18), g_wmask1, g_hmask1, g_miplevel1, g_reserved1,
                             x, uint(sy), lod);
        texel = combine_texture(g_texmode1, g_tdetail1, c, texel, lod);
    }
    if ((g_flags & FLAG_TEX0) != 0) {
        if ((g_flags & FLAG_TMU_CONFIG) != 0) {
            texel = int4(0, 0x08, 0x11, 0);
        } else {
            int lod;
            int4 c = fetch_texel(0, g_texmode0, g_tlod0, eval64(base, 25, dx, dy), eval64(base, 31, dx, dy),
                                 eval64(base, 37, dx, dy), plane(base, 17), g_wmask0, g_hmask0, g_miplevel0,
                                 g_reserved0, x, uint(sy), lod);
            texel = combine_texture(g_texmode0, g_tdetail0, c, texel, lod);
        }
    }
    int4 iter = int4(clamp_iter(it.r), clamp_iter(it.g), clamp_iter(it.b), clamp_iter(it.a));
    uint c = g_fbzcp;
    int3 c1 = rgb_of(g_color1), c0 = rgb_of(g_color0);
    int a1 = int(g_color1 >> 24), a0 = int(g_color0 >> 24);
    uint sel = c & 3;
    int3 other = sel == 0 ? iter.rgb : sel == 1 ? texel.rgb : sel == 2 ? c1 : int3(0, 0, 0);
    if ((g_fbzmode & 2) != 0 && !chroma_pass(other)) discard;
    sel = (c >> 2) & 3;
    int other_a = sel == 0 ? iter.a : sel == 1 ? texel.a : sel == 2 ? a1 : 0;
    if ((g_fbzmode & 0x2000) != 0 && (other_a & 1) == 0) discard;
    int3 local = (c & 0x80) == 0 ? ((c & 0x10) != 0 ? c0 : iter.rgb) : ((texel.a & 0x80) != 0 ? c0 : iter.rgb);
    sel = (c >> 5) & 3;
    int local_a = sel == 0 ? iter.a : sel == 1 ? a0 : sel == 2 ? (clamped_z(zi) >> 8) & 0xFF : clamped_w(wi) & 0xFF;
    int3 blend = ((c & 0x100) != 0 ? int3(0, 0, 0) : other) - ((c & 0x200) != 0 ? local : int3(0, 0, 0));
    int blend_a = ((c & 0x20000) != 0 ? 0 : other_a) - ((c & 0x40000) != 0 ? local_a : 0);
    sel = (c >> 10) & 7;
    int3 f = sel == 1 ? local : sel == 2 ? int3(other_a, other_a, other_a) : sel == 3 ? int3(local_a, local_a, local_a)
           : sel == 4 ? int3(texel.a, texel.a, texel.a) : sel == 5 ? texel.rgb : int3(0, 0, 0);
    sel = (c >> 19) & 7;
    int fa = (sel == 1 || sel == 3) ? local_a : sel == 2 ? other_a : sel == 4 ? texel.a : 0;
    if ((c & 0x2000) == 0) f ^= 0xFF;
    if ((c & 0x400000) == 0) fa ^= 0xFF;
    f += 1;
    fa += 1;
    sel = (c >> 14) & 3;
    int3 add = sel == 1 ? local : sel == 2 ? int3(local_a, local_a, local_a) : int3(0, 0, 0);
    int add_a = ((c >> 23) & 3) != 0 ? local_a : 0;
    int3 colour = clamp(((blend * f) >> 8) + add, 0, 255);
    int alpha = clamp(((blend_a * fa) >> 8) + add_a, 0, 255);
    if ((c & 0x2000000) != 0) alpha ^= 0xFF;
    if ((c & 0x10000) != 0) colour ^= 0xFF;
    if ((g_alphamode & 1) != 0) {
        int ref = int(g_alphamode >> 24);
        uint fn = (g_alphamode >> 1) & 7;
        bool pass = fn == 1 ? alpha < ref : fn == 2 ? alpha == ref : fn == 3 ? alpha <= ref : fn == 4 ? alpha > ref
                  : fn == 5 ? alpha != ref : fn == 6 ? alpha >= ref : fn == 7;
        if (!pass) discard;
    }
    int3 prefog = colour;
    if ((g_fogmode & 1) != 0) colour = apply_fog(colour, wi, zi, x, uint(sy));
    int da = alpha_planes ? (zold & 0xFF) : 255;
    if ((g_alphamode & 0x10) != 0) {
        colour = alpha_blend(colour, alpha, da, prefog, pos, x, uint(sy));
        alpha = min((((g_alphamode >> 16) & 0xF) == 4 ? alpha : 0) + (((g_alphamode >> 20) & 0xF) == 4 ? da : 0), 255);
    }
    // With alpha planes the depth buffer receives the alpha.
    if (alpha_planes) o.depth = float(alpha) / 65535.0;
    if ((g_flags & FLAG_EXACT) != 0)
        o.colour = float4(store565(colour, x, uint(sy)), 0.0);
    else
        o.colour = float4(float3(colour) / 255.0, tag);
    return o;
}
