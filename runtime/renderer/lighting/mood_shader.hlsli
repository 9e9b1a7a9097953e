// The lighting mood's code in the scene shader, included with
// QEL_MOOD_HOOKS in front of colour_base: it defines the four mood hooks
// (RELIGHT_*), the smooth light-map read relight_lm_tex and the G-buffer
// terms relight_rt_normal and relight_rt_hue, from the mood constants of the
// frame block (relight0..2, relight_lp, relight_lc).
#define QEL_RELIGHT 1
#undef RELIGHT_LM
#undef RELIGHT_SHADE
#undef RELIGHT_AMBIENT
#undef RELIGHT_FINAL

static const float3 kRelightLuma = float3(0.2126, 0.7152, 0.0722);

// The re-graded level of an arcade level y: a smooth maximum of the curve
// s * y^p and the floor share of y, never above y.
float relight_level(float y) {
    float t = relight0.x * pow(max(y, 0.0001), relight0.y);
    float f = relight0.z * y;
    return min(y, sqrt(t * t + f * f));
}

bool relight_scene() { return !has(F_SCREEN) && !has(F_EXACT) && !has(F_PARTICLE) && !has(F_HOST_GLOW); }

bool relight_solid() {
    uint s = blend_src & 7u, d = blend_dst & 7u;
    return (s == 4u && d == 0u) || (s == 1u && d == 5u);
}

// The light-map colour with its level remapped and its hue kept.
float4 relight_lm(float4 l) {
    float y = max(l.r, max(l.g, l.b));
    if (!relight_scene() || y <= 0.0001) return l;
    return float4(l.rgb * (relight_level(y) / y), l.a);
}

// A magnified light-map read through a cubic B-spline of four bilinear
// taps; minified, alpha-mask, tiny and non-scene reads take one tap.
float4 relight_lm_tex(Texture2D t, uint clamp_s, uint clamp_t, float2 uv, float2 dx, float2 dy, VsOut i) {
    uint w, h;
    t.GetDimensions(w, h);
    float2 size = max(float2(w, h), float2(1.0, 1.0));
    float texels = max(length(dx * size), length(dy * size));
#ifdef RELIGHT_LM_FAR
    // Beyond the backdrop band's start the far-field read serves.
    if (bloom.z > bloom.y && length(i.vpos.xyz) > bloom.y) return sample_tex_far(t, clamp_s, clamp_t, uv, dx, dy, i);
#endif
    if (!relight_scene() || has(F_ALPHA_MASK1) || texels > 1.0 || size.x < 4.0 || size.y < 4.0)
        return sample_grad(t, clamp_s, clamp_t, uv, dx, dy);
    float2 tc = uv * size - 0.5;
    float2 b = floor(tc);
    float2 f = tc - b;
    float2 f2 = f * f;
    float2 f3 = f2 * f;
    float2 w0 = (-f3 + 3.0 * f2 - 3.0 * f + 1.0) / 6.0;
    float2 w1 = (3.0 * f3 - 6.0 * f2 + 4.0) / 6.0;
    float2 w2 = (-3.0 * f3 + 3.0 * f2 + 3.0 * f + 1.0) / 6.0;
    float2 w3 = f3 / 6.0;
    float2 g0 = w0 + w1;
    float2 g1 = w2 + w3;
    float2 p0 = (b - 0.5 + w1 / g0) / size;
    float2 p1 = (b + 1.5 + w3 / g1) / size;
    float4 s00 = sample_grad(t, clamp_s, clamp_t, float2(p0.x, p0.y), dx, dy);
    float4 s10 = sample_grad(t, clamp_s, clamp_t, float2(p1.x, p0.y), dx, dy);
    float4 s01 = sample_grad(t, clamp_s, clamp_t, float2(p0.x, p1.y), dx, dy);
    float4 s11 = sample_grad(t, clamp_s, clamp_t, float2(p1.x, p1.y), dx, dy);
    return g0.y * (g0.x * s00 + g1.x * s10) + g1.y * (g0.x * s01 + g1.x * s11);
}

// The shade factor of a pixel and the ambient shade it leaves.
float relight_shade_factor(VsOut i, out float ambient) {
    ambient = i.vpos.w;
    if (!relight_scene() || rtclass < 2u) return 1.0;
    if (shademode == 1u || shademode == 3u) {
        float old = min(i.vnrm.w + i.vpos.w, 1.0);
        if (old <= 0.001) return 1.0;
        float now = max(min(i.vnrm.w + i.vpos.w * relight1.y, 1.0), old * relight1.z);
        ambient = max(now - min(i.vnrm.w, now), 0.0);
        return now / old;
    }
    if (rtclass == 3u && (rtpad2 & 0x40000000u) != 0u) return 1.0;
    if (shademode == 2u || shademode == 4u) {
        float y = saturate(i.vpos.w);
        if (y <= 0.001) return 1.0;
        float k = max(relight_level(y) / y * relight2.x, relight1.z);
        ambient = i.vpos.w * k;
        return k;
    }
    if (shademode == 0u && relight_solid()) {
        ambient = i.vpos.w * relight1.x;
        return relight1.x;
    }
    return 1.0;
}

float4 relight_shade(float4 c, VsOut i) {
    float ambient;
    return float4(c.rgb * relight_shade_factor(i, ambient), c.a);
}

float relight_ambient(VsOut i) {
    float ambient;
    relight_shade_factor(i, ambient);
    return ambient;
}

// The vertex normal, or the geometric one from the position's derivatives,
// turned to the side of n.
float3 relight_plain_normal(VsOut i, float3 n) {
    float3 g = cross(ddx(i.vpos.xyz), ddy(i.vpos.xyz));
    float gl = length(g);
    float3 p = n;
    if (length(i.vnrm.xyz) > 0.1) p = normalize(i.vnrm.xyz);
    else if (gl > 1e-12) p = g / gl;
    return dot(p, n) < 0.0 ? -p : p;
}

// The light-mapped world leaves most of its painted relief out of N.L.
float3 relight_rt_normal(float3 n, VsOut i) {
    float3 plain = relight_plain_normal(i, n);
    if (!relight_scene() || rtclass != 1u || relight_lc[1].w <= 0.0) return n;
    return normalize(lerp(n, plain, relight_lc[1].w));
}

// Traced or effect light on the light-mapped world takes the light map's hue.
float3 relight_rt_hue(VsOut i) {
    float3 l = sample_grad(tex1, F_CLAMP_S1, F_CLAMP_T1, i.uv1, ddx(i.uv1), ddy(i.uv1)).rgb;
    if (!relight_scene() || rtclass != 1u || relight_lc[0].w <= 0.0 || !has(F_TEX1) || has(F_ALPHA_MASK1))
        return float3(1.0, 1.0, 1.0);
    float peak = max(l.r, max(l.g, l.b));
    if (peak <= 0.001) return float3(1.0, 1.0, 1.0);
    return lerp(float3(1.0, 1.0, 1.0), l / peak, relight_lc[0].w * smoothstep(0.02, 0.08, peak));
}

void relight_final(inout float3 c, float a, VsOut i, float3 base, float3 n) {
    float3 lm = sample_grad(tex1, F_CLAMP_S1, F_CLAMP_T1, i.uv1, ddx(i.uv1), ddy(i.uv1)).rgb;
    float3 hue = relight_rt_hue(i);
    float3 rn = relight_rt_normal(n, i);
    if (relight0.w > 0.5) {
        // Measurement view: (level, code, extra) of solid scene pixels.
        if (!relight_scene() || !relight_solid() || a < 0.95) discard;
        float level = saturate(i.vpos.w);
        float code = 1.0;
        float extra = dot(base, kRelightLuma);
        if (rtclass == 1u && has(F_TEX1) && !has(F_ALPHA_MASK1)) {
            level = max(lm.r, max(lm.g, lm.b));
            code = 0.2;
            extra = dot(lm, kRelightLuma);
        } else if (rtclass == 2u) {
            level = min(i.vnrm.w + i.vpos.w, 1.0);
            code = 0.4;
            extra = saturate(i.vpos.w / max(level, 0.001));
        } else if (rtclass == 3u) {
            code = (rtpad2 & 0x40000000u) != 0u ? 0.9 : ((shademode == 2u || shademode == 4u) ? 0.6 : 0.8);
        }
        c = float3(level, code, extra);
        return;
    }
    if (!relight_scene() || !relight_solid()) return;
    float clear = (has(F_FOG) && has(F_FOG_ON)) ? 1.0 - saturate(fog_factor(1.0 / max(i.cur.w, 1e-6))) : 1.0;
    float3 v = normalize(-i.vpos.xyz);
    if (dot(n, v) < 0.0) n = -n;
    if (dot(rn, v) < 0.0) rn = -rn;
    if (relight1.w > 0.0 && rtclass == 2u) c += base * pow(saturate(1.0 - dot(n, v)), 3.0) * relight1.w * clear * a;
    uint count = (uint)relight2.y;
    if (count == 0u || rtclass == 0u) return;
    float3 sum = float3(0.0, 0.0, 0.0);
    [unroll] for (uint k = 0u; k < 8u; ++k) {
        if (k >= count) break;
        float3 d = relight_lp[k].xyz - i.vpos.xyz;
        float len = length(d);
        if (len >= relight_lp[k].w || len <= 0.001) continue;
        float fall = saturate(1.0 - len / relight_lp[k].w);
        sum += relight_lc[k].rgb * fall * fall * saturate(dot(rn, d / len));
    }
    float3 own = voodoo_combine(fbz, float4(1.0, 1.0, 1.0, 1.0), i.col, c0, c1).rgb;
    float3 e = base * hue * sum * relight2.z * own;
    e = e / (1.0 + dot(e, kRelightLuma) * relight2.w);
    float3 room = saturate(1.0 - c);
    c += e * room * room * clear * a;
}

#define RELIGHT_LM(l) relight_lm(l)
#define RELIGHT_SHADE(c, i) relight_shade(c, i)
#define RELIGHT_AMBIENT(i) relight_ambient(i)
#define RELIGHT_FINAL(c, a, i, base, n) relight_final(c, a, i, base, n)

