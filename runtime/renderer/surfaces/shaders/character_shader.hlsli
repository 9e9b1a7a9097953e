// Character shading in the scene shader, included with QEL_CHARACTER_HOOKS
// in front of shade_pixel (compiled with QEL_CHARACTER_SHADING).
// A character pixel is classed into skin, leather, hair, metal, gems and
// cloth, then each class adds its own light into the headroom of the
// arcade-lit colour. Values written a / b are the ultra and enhanced ones.
// Defining the block's name lets shade_pixel and PSRT call it.
#define QEL_CHARACTER_BLOCK 1

#define CHAR_FLAG 16777216u
#define CHAR_ULTRA 33554432u
#define CHAR_HERO 67108864u
#define CHAR_BOSS 134217728u
#define CHAR_CLASS_MAP 2147483648u

static const float CH_PI = 3.14159265;

struct CharMat {
    float skin, leather, hair, metal, gem, cloth;
    float gold;      // share of the metal that is gold or brass
    float rough;
    float cavity;    // 0 in a painted crevice, 1 on an open surface
    float eye_glow;
    float2 strand;   // stroke direction in texture space, or 0
    float3 dbg;
};

// Kept for the G-buffer form.
static bool g_char_on = false;
static CharMat g_char;
static float3 g_char_normal = float3(0, 0, -1);

uint char_prior() { return (rtpad0 >> 28) & 7u; }
bool char_ultra() { return (rtpad0 & CHAR_ULTRA) != 0u; }

bool character_draw() {
    if ((rtpad0 & CHAR_FLAG) == 0u || !has(F_TEX0)) return false;
    if (has(F_SCREEN) || has(F_EXACT) || has(F_PARTICLE) || has(F_HOST_GLOW) || has(F_WATER) || has(F_TEX1)) return false;
    uint cls = uint(rtmaterial.x + 0.5);
    return cls <= 3u || cls == 7u;
}

float ch_band(float x, float a, float b, float soft) {
    return smoothstep(a - soft, a + soft, x) * (1.0 - smoothstep(b - soft, b + soft, x));
}

float3 ch_hsv(float3 c) {
    float v = max(c.r, max(c.g, c.b));
    float d = v - min(c.r, min(c.g, c.b));
    float s = v > 1e-4 ? d / v : 0.0;
    float h = 0.0;
    if (d > 1e-4) {
        if (v == c.r) h = (c.g - c.b) / d;
        else if (v == c.g) h = (c.b - c.r) / d + 2.0;
        else h = (c.r - c.g) / d + 4.0;
        h = frac(h / 6.0 + 1.0) * 360.0;
    }
    return float3(h, s, v);
}

CharMat character_material(VsOut i, float3 base, bool ultra) {
    CharMat m = (CharMat)0;
    float2 uv = has(F_AFFINE) ? i.uva : i.uv;
    uint tw, th;
    tex0.GetDimensions(tw, th);
    float2 size = float2(max(tw, 1u), max(th, 1u));
    float2 du = ddx(uv) * size, dv = ddy(uv) * size;
    float lod = max(0.0, 0.5 * log2(max(max(dot(du, du), dot(dv, dv)), 1e-6)));
    float3 soft = sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, lod + 1.0).rgb;
    float2 texel_step = exp2(lod) / size;
    float t[9];
    [unroll] for (int k = 0; k < 9; ++k) {
        float2 o = float2(float(k % 3) - 1.0, float(k / 3) - 1.0) * texel_step;
        t[k] = k == 4 ? luma(base) : luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + o, lod).rgb);
    }
    float avg = (t[0] + t[1] + t[2] + t[3] + t[5] + t[6] + t[7] + t[8]) / 8.0;

    // Structure tensor over the four 2 x 2 cells.
    float jxx = 0.0, jyy = 0.0, jxy = 0.0, contrast = 0.0;
    [unroll] for (int cell = 0; cell < 4; ++cell) {
        int o = (cell / 2) * 3 + (cell % 2);
        float a = t[o], b = t[o + 1], d = t[o + 3], e = t[o + 4];
        float ux = (b - a + e - d) * 0.5, uy = (d - a + e - b) * 0.5;
        jxx += ux * ux;
        jyy += uy * uy;
        jxy += ux * uy;
        contrast += abs(ux) + abs(uy);
    }
    contrast *= 0.25;
    float trace = jxx + jyy;
    float coherence = 0.0;
    if (trace > 4e-4) {
        float disc = sqrt((jxx - jyy) * (jxx - jyy) + 4.0 * jxy * jxy);
        coherence = disc / trace;
        float2 across = abs(jxy) > 1e-6 ? normalize(float2(jxy, 0.5 * (jyy - jxx + disc)))
                                        : (jxx >= jyy ? float2(1, 0) : float2(0, 1));
        m.strand = float2(-across.y, across.x);
    }

    // Hessian of the luminance.
    float hxx = t[3] + t[5] - 2.0 * t[4], hyy = t[1] + t[7] - 2.0 * t[4], hxy = (t[8] + t[0] - t[2] - t[6]) * 0.25;
    float hm = 0.5 * (hxx + hyy), hd = sqrt((hxx - hyy) * (hxx - hyy) * 0.25 + hxy * hxy);
    float e1 = abs(hm + hd), e2 = abs(hm - hd);
    float big = max(e1, e2), small = min(e1, e2);
    float ridge = smoothstep(0.035, 0.09, big) * smoothstep(0.5, 0.85, (big - small) / max(big + small, 1e-6));
    float blob = big > 1e-6 ? smoothstep(0.3, 0.6, small / big) * smoothstep(0.06, 0.14, -hm) : 0.0;

    // Colour rules.
    float3 hsv = ch_hsv(soft);
    float h = hsv.x, s = hsv.y, v = hsv.z;
    float warm = max(ch_band(h, 2.0, 44.0, 6.0), ch_band(h, 342.0, 372.0, 6.0));
    float yellow = ch_band(h, 40.0, 64.0, 5.0);
    float skin = warm * ch_band(s, 0.14, lerp(0.62, 0.90, 1.0 - smoothstep(0.35, 0.6, v)), 0.06) * smoothstep(0.16, 0.30, v);
    float leather = ch_band(h, 8.0, 46.0, 6.0) * smoothstep(0.32, 0.50, s) * (1.0 - smoothstep(0.16, 0.28, v)) *
                    smoothstep(0.04, 0.08, v);
    float hair_colour = max(1.0 - smoothstep(0.14, 0.26, v),
                            max(ch_band(h, 0.0, 62.0, 6.0) * smoothstep(0.18, 0.36, s),
                                smoothstep(0.62, 0.85, v) * (1.0 - smoothstep(0.12, 0.25, s))));
    float grey_strokes = (1.0 - smoothstep(0.12, 0.25, s)) * smoothstep(0.5, 0.8, coherence) *
                         smoothstep(0.04, 0.10, contrast) * smoothstep(0.4, 0.7, v);
    float hair = max(hair_colour * ridge, 0.25 * grey_strokes) * (1.0 - 0.6 * skin);
    float grey_metal = 0.8 * (1.0 - smoothstep(0.10, 0.24, s)) * smoothstep(0.20, 0.40, v) *
                       (1.0 - smoothstep(0.88, 0.99, v)) * smoothstep(0.015, 0.06, contrast) *
                       (1.0 - smoothstep(0.10, 0.20, contrast));
    float gold = 0.7 * yellow * smoothstep(0.45, 0.62, s) * smoothstep(0.45, 0.65, v) * smoothstep(0.11, 0.22, contrast) *
                 (1.0 - smoothstep(0.45, 0.75, coherence));
    float metal = max(grey_metal, gold) * (1.0 - 0.7 * ridge);

    bool mapped = (rtpad0 & CHAR_CLASS_MAP) != 0u;
    if (mapped) {
        float4 w = sample_lod(tex1, F_CLAMP_S0, F_CLAMP_T0, uv, lod);
        skin = w.r;
        metal = w.g;
        hair = w.b;
        leather = w.a;
        gold = metal * ch_band(h, 36.0, 68.0, 5.0) * smoothstep(0.38, 0.55, s) * smoothstep(0.40, 0.60, v);
    }

    uint prior = char_prior();
    float gem = 0.0;
    if (ultra && prior != 2u && prior != 5u)
        gem = smoothstep(0.62, 0.80, s) * smoothstep(0.60, 0.85, v) * smoothstep(0.035, 0.10, t[4] - avg) *
              (1.0 - 0.7 * warm) * blob;

    if (mapped) {
        skin *= 1.0 - gem;
        metal *= 1.0 - gem;
        hair *= 1.0 - gem;
        leather *= 1.0 - gem;
    } else {
        hair *= 1.0 - gem;
        skin *= 1.0 - max(hair, metal);
        leather *= (1.0 - max(hair, metal)) * (1.0 - skin);
    }
    float sum = skin + leather + hair + metal + gem;
    if (sum > 1.0) {
        skin /= sum;
        leather /= sum;
        hair /= sum;
        metal /= sum;
        gem /= sum;
    }
    m.skin = skin;
    m.leather = leather;
    m.hair = hair;
    m.metal = metal;
    m.gem = gem;
    m.cloth = saturate(1.0 - (skin + leather + hair + metal + gem));
    m.gold = metal > 1e-3 ? saturate(gold / metal) : 0.0;
    m.rough = 0.52 * skin + 0.50 * leather + 0.42 * hair + metal * lerp(0.24, 0.40, saturate(4.0 * contrast)) +
              0.10 * gem + 0.86 * m.cloth;
    m.cavity = 0.55 + 0.45 * saturate(1.0 - 4.0 * max(avg - t[4], 0.0));
    if (ultra && (rtpad0 & CHAR_HERO) == 0u) {
        float vivid = smoothstep(0.66, 0.86, s) * smoothstep(0.46, 0.72, v) * smoothstep(0.06, 0.18, t[4] - avg);
        float dark = 1.0 - smoothstep(0.14, 0.34, avg);
        m.eye_glow = saturate(vivid * (0.45 + 0.55 * dark) * (0.35 + 0.65 * blob));
    }
    float wet = float(uint(spfx.w) & 63u) / 63.0;
    if (wet > 0.01) m.rough = lerp(m.rough, 0.16, 0.58 * wet * (1.0 - 0.5 * hair));
    m.dbg = float3(h / 360.0, s, v);
#if defined(QEL_CHARACTER_DEBUG)
    if (QEL_CHARACTER_DEBUG == 3) m.dbg = float3(ridge, coherence, saturate(8.0 * contrast));
#endif
    return m;
}

float ch_ggx(float3 n, float3 v, float3 l, float r) {
    float3 hv = normalize(v + l);
    float a = max(r * r, 0.012), a2 = a * a;
    float nh = saturate(dot(n, hv));
    float d = nh * nh * (a2 - 1.0) + 1.0;
    float D = a2 / max(CH_PI * d * d, 1e-4);
    float nl = saturate(dot(n, l)), nv = max(dot(n, v), 0.02);
    float vis = 0.5 / max(nl * sqrt(nv * nv * (1.0 - a2) + a2) + nv * sqrt(nl * nl * (1.0 - a2) + a2), 1e-3);
    return D * vis * nl;
}

float ch_sheen(float3 n, float3 v, float3 l, float r) {
    r = max(r, 0.07);
    float3 hv = normalize(v + l);
    float nh = saturate(dot(n, hv));
    float sin2 = max(1.0 - nh * nh, 0.0);
    float D = (2.0 + 1.0 / r) * pow(sin2, 0.5 / r) / (2.0 * CH_PI);
    float nl = saturate(dot(n, l)), nv = saturate(dot(n, v));
    float vis = 1.0 / max(4.0 * (nl + nv - nl * nv), 1e-3);
    return D * vis * nl;
}

float ch_strand(float3 t, float3 n, float3 v, float3 l, float shift, float power) {
    float3 ts = normalize(t + shift * n);
    float th = dot(ts, normalize(v + l));
    return pow(sqrt(saturate(1.0 - th * th)), power) * smoothstep(-0.15, 0.35, dot(n, l));
}

// Soft classes lean back to the smooth vertex normal.
float3 character_normal(VsOut i, float3 n, CharMat m) {
    float3 nv = i.vnrm.xyz;
    if (length(nv) < 0.1) return n;
    nv = normalize(nv);
    if (dot(nv, n) < 0.0) nv = -nv;
    return normalize(lerp(n, nv, saturate(0.8 * m.skin + 0.7 * m.hair + 0.6 * m.cloth + 0.35 * m.metal + 0.3 * m.leather)));
}

float3 character_shade(VsOut i, float3 c, float3 base, float3 n, CharMat m) {
    // Screen derivatives first: the lobes below branch per pixel.
    float2 uv = has(F_AFFINE) ? i.uva : i.uv;
    float3 dpdx = ddx(i.vpos.xyz), dpdy = ddy(i.vpos.xyz);
    float2 duvdx = ddx(uv), duvdy = ddy(uv);
    bool ultra = char_ultra();
#if defined(QEL_CHARACTER_DEBUG)
    if (QEL_CHARACTER_DEBUG != 4) {
        if (QEL_CHARACTER_DEBUG == 2 || QEL_CHARACTER_DEBUG == 3) return m.dbg;
        float3 metal_col = lerp(float3(0.1, 0.9, 1.0), float3(1.0, 0.55, 0.0), m.gold);
        float3 k = m.skin * float3(1, 0.25, 0.2) + m.leather * float3(0.5, 0.28, 0.1) + m.hair * float3(1, 0.95, 0.1) +
                   m.metal * metal_col + m.gem * float3(1, 0.1, 1) + m.cloth * float3(0.15, 0.8, 0.2);
        return k * (0.35 + 0.65 * luma(base));
    }
#endif
    float fogk = 1.0 - fog_share_of(i);
    if (fogk <= 0.0) return c;
    float3 v = normalize(-i.vpos.xyz);
    n = character_normal(i, n, m);
    if (dot(n, v) < 0.0) n = -n;
    if (ultra) {
        float2 mu = 48.0 * uv;
        float grain_m = frac(sin(dot(floor(mu * float2(1, 4)), float2(127.1, 311.7))) * 43758.5453) - 0.5;
        float grain_l = 0.5 * sin(3.1 * mu.x) * cos(3.1 * mu.y);
        float3 aux = normalize(cross(n, abs(n.y) < 0.9 ? float3(0, 1, 0) : float3(1, 0, 0)));
        n = normalize(n + aux * (0.08 * grain_m * m.metal + grain_l * (0.07 * m.leather + 0.035 * m.cloth)));
    }

    // Wear.
    uint packed = uint(spfx.w);
    float wet = float(packed & 63u) / 63.0, blood = float((packed >> 6) & 63u) / 63.0;
    float frost = float((packed >> 12) & 63u) / 63.0, ember = float((packed >> 18) & 63u) / 63.0;
    c *= 1.0 - wet * (0.24 * m.cloth + 0.16 * m.leather + 0.14 * m.hair + 0.07 * m.skin);
    if (blood > 0.02) {
        float sp = frac(sin(dot(floor(14.0 * i.opos), float3(12.9898, 78.233, 37.719))) * 43758.5453);
        float mask = smoothstep(0.68, 0.92, sp) * blood * (0.45 + 0.55 * (1.0 - m.skin));
        c = lerp(c, c * float3(0.55, 0.14, 0.14) + float3(0.14, 0.012, 0.015), 0.55 * mask);
    }

    // The game's light.
    bool lit_mode = shademode == 1u || shademode == 3u;
    float3 L = shademode == 1u ? float3(light.x, light.y, -light.z) : -light.xyz;
    L = length(L) < 1e-3 ? float3(0, 0.7071, -0.7071) : normalize(L);
    float key = lit_mode ? saturate(shadeg.x * light.w / 255.0) : 0.35;
    float ambient = lit_mode ? saturate(i.vpos.w) : 0.5;
    float lit = saturate(luma(c) / max(luma(base), 0.04));
    float lam = saturate(dot(n, L));
    float nv = saturate(dot(n, v));
    float spec_occ = m.cavity * smoothstep(0.02, 0.45, lit) * key;
#if defined(QEL_CHARACTER_DEBUG)
    if (QEL_CHARACTER_DEBUG == 4) return float3(key, ambient, lit);
#endif
    float3 sky = performance.yzw;
    float3 add = float3(0, 0, 0);
    float3 hv = normalize(v + L);

    if (m.skin > 0.01) {
        float wrap = ultra ? 0.55 : 0.40;
        float wl = saturate((dot(n, L) + wrap) / (1.0 + wrap));
        float scatter = max(wl * wl - lam, 0.0);
        float3 blush = float3(1, 0.36, 0.22);
        add += base * key * scatter * blush * (ultra ? 0.85 : 0.60) * m.skin;
        add += base * blush * (1.0 - lam) * saturate(ambient + 0.25) * (ultra ? 0.22 : 0.16) * m.skin;
        add += (0.07 * ch_ggx(n, v, L, 0.55) + 0.035 * ch_ggx(n, v, L, 0.32)) * spec_occ * m.skin;
        float f = 1.0 - nv;
        add += base * f * f * f * f * key * lam * lam * 0.06 * m.skin;
    }
    if (m.metal > 0.01) {
        float3 F0 = lerp(float3(0.62, 0.62, 0.64), saturate(1.35 * base), lerp(0.65, 0.95, m.gold));
        float vh = 1.0 - saturate(dot(v, hv));
        float3 F = F0 + (1.0 - F0) * vh * vh * vh * vh * vh;
        float3 ms = 1.0 + 0.40 * F0 * m.rough * m.rough;
        add += min(ch_ggx(n, v, L, m.rough) * F * ms, 2.2) * spec_occ * (ultra ? 0.62 : 0.50) * m.metal;
        float3 r = reflect(-v, n);
        float up = dot(world_y.xyz, r);
        float3 skyc = lerp(sky, fogc.rgb, 0.30) + float3(0.11, 0.11, 0.12);
        float3 ground = 0.36 * fogc.rgb + 0.015;
        float3 horizon = lerp(ground, skyc, 0.60) * (1.0 + 0.25 * (1.0 - m.rough));
        float band = 0.22 + 0.45 * m.rough;
        float3 env = lerp(horizon, up >= 0.0 ? skyc : ground, smoothstep(0.0, band, abs(up)));
        float f = 1.0 - nv;
        add += env * (F0 + (max(1.0 - m.rough, F0) - F0) * f * f * f * f * f) * (1.0 - 0.85 * m.rough) *
               (0.25 + 0.75 * lit) * (ultra ? 0.34 : 0.25) * m.metal * m.cavity;
        c *= 1.0 - 0.18 * m.metal * (1.0 - 0.45 * m.gold);
    }
    uint prior = char_prior();
    if (m.cloth > 0.01) {
        float fabric = prior == 2u ? 0.15 : (prior == 5u ? 0.0 : 1.0);
        add += (0.55 * sqrt(saturate(base)) + 0.08) * min(ch_sheen(n, v, L, 0.55), 1.0) * key * lam *
               (ultra ? 0.16 : 0.12) * m.cloth * m.cavity * fabric;
    }
    if (m.leather > 0.01) {
        add += 0.075 * ch_ggx(n, v, L, 0.42) * spec_occ * m.leather;
        add += sqrt(saturate(base)) * min(ch_sheen(n, v, L, 0.60), 1.0) * key * lam * 0.06 * m.leather;
        float f = 1.0 - nv;
        add += lerp(0.4 * fogc.rgb, sky + 0.06, saturate(0.5 * dot(world_y.xyz, reflect(-v, n)) + 0.5)) *
               (0.04 + 0.22 * f * f * f * f) * (0.25 + 0.75 * lit) * 0.14 * m.leather * m.cavity;
    }
    if (m.hair > 0.01 && length(m.strand) > 0.5) {
        float det = duvdx.x * duvdy.y - duvdx.y * duvdy.x;
        if (abs(det) > 1e-12) {
            float3 dpdu = (dpdx * duvdy.y - dpdy * duvdx.y) / det;
            float3 dpdv = (dpdy * duvdx.x - dpdx * duvdy.x) / det;
            float3 t = m.strand.x * dpdu + m.strand.y * dpdv;
            t -= n * dot(n, t);
            if (length(t) > 1e-6) {
                t = normalize(t);
                float s = (ultra ? 0.34 : 0.26) * ch_strand(t, n, v, L, 0.08, 64.0);
                float3 lobe = s.xxx;
                if (ultra) lobe += saturate(1.6 * base + 0.05) * ch_strand(t, n, v, L, -0.12, 16.0) * 0.22;
                add += lobe * key * m.hair * m.cavity * smoothstep(0.02, 0.35, lit);
            }
        }
    }
    if (m.gem > 0.01) {
        float f = 1.0 - nv;
        float glint = 3.0 * pow(saturate(dot(n, hv)), 180.0) + 0.35 * f * f * f * f;
        add += (0.6 * saturate(base) + 0.4) * glint * key * m.gem * 0.35;
        add += base * m.gem * 0.10 * (0.5 + 0.5 * sin(dot(i.vpos.xyz, float3(3.1, 2.3, 1.7)) + 6.0 * nv));
    }
    {
        float f = 1.0 - nv;
        float f4 = f * f * f * f;
        float3 rim = lerp(saturate(1.2 * base + 0.15), lerp(sky, float3(1, 1, 1), 0.6), 0.35);
        add += rim * f4 * lam * smoothstep(0.05, 0.65, dot(L, -v)) * key *
               (0.42 * m.metal + 0.24 * m.skin + 0.26 * m.cloth + 0.22 * m.leather + 0.32 * m.hair + 0.3 * m.gem) *
               m.cavity * (ultra ? 0.35 : 0.28);
        add += saturate(base + 0.10) * f4 * (1.0 - smoothstep(0.03, 0.16, luma(c))) *
               ((rtpad0 & CHAR_HERO) != 0u ? 0.05 : 0.03) * m.cavity;
    }
    add = min(add, 0.30 * (0.20 + saturate(luma(base))));
    if (wet > 0.01) add += float3(0.82, 0.90, 1.0) * min(0.16 * ch_ggx(n, v, L, 0.15) * spec_occ * wet, 0.22);
    float f2 = (1.0 - nv) * (1.0 - nv);
    if (frost > 0.02) add += float3(0.50, 0.86, 1.0) * (0.35 * f2 + 0.08) * 0.45 * frost;
    if (ember > 0.02) add += float3(1.0, 0.36, 0.06) * (0.42 * f2 + 0.10) * 0.55 * ember;
    if (m.eye_glow > 0.02) add += saturate(1.45 * base) * 0.95 * m.eye_glow;
    g_char_normal = n;
    return c + add * saturate(1.0 - c) * fogk;
}

// shade_pixel's call for a character draw.
float3 character_pixel(VsOut i, float3 c, float3 base) {
    CharMat m = character_material(i, base, char_ultra());
    float3 n = surface_normal(i);
    g_char_normal = n;
    float3 shaded = character_shade(i, c, base, n, m);
    g_char = m;
    g_char_on = true;
    return shaded;
}

// PSRT's G-buffer for a character pixel.
void character_gbuffer(inout float4 normal_enc, inout float4 material) {
    if (!g_char_on) return;
    material.y = saturate(g_char.rough + 0.22 * g_char.hair);
    material.z = saturate(0.92 * g_char.metal);
    if (g_char.eye_glow > 0.05) material.w = max(material.w, 0.9 * g_char.eye_glow);
    float3 m = g_char_normal / max(abs(g_char_normal.x) + abs(g_char_normal.y) + abs(g_char_normal.z), 1e-6);
    float2 e = m.xy;
    if (m.z < 0.0) e = (1.0 - abs(m.yx)) * float2(m.x >= 0.0 ? 1.0 : -1.0, m.y >= 0.0 ? 1.0 : -1.0);
    normal_enc.xy = e * 0.5 + 0.5;
    uint cls = uint(rtmaterial.x + 0.5);
    float armour = smoothstep(0.80, 0.97, g_char.metal);
    if (cls != 7u) {
        if (armour > 0.07) material.x = (48.0 + round(7.0 * armour)) / 255.0;
        else if (g_char.skin > 0.07) material.x = (32.0 + round(7.0 * g_char.skin)) / 255.0;
    }
}

