// Surface weathering in the scene shader, included with QEL_WEATHERING_HOOKS
// in front of shade_pixel (QEL_WEATHERING holds the level).
// Grime, damp, puddles, moss, dust and frost in world space, band-limited
// by the pixel's world footprint. weather[6]: 0 (level, damp, puddle, moss),
// 1 (dust, frost, dirt, macro), 2 (dirt colour, occlusion low edge),
// 3 (dust/frost colour, occlusion high edge), 4 (moss colour, debug view).
// Defining the block's name lets shade_pixel and PSRT call it.
#define QEL_WEATHERING_BLOCK 1

// Kept for weathering_gbuffer; a rough value below 0 means not weathered.
static float3 g_w_ratio = float3(1, 1, 1);
static float g_w_rough = -1.0;
static float g_w_flatten = 0.0;
static float3 g_w_normal = float3(0, 0, -1);  // view space

static const uint W_KX = 0x8DA6B343u;
static const uint W_KY = 0xD8163841u;
static const uint W_KZ = 0xCB1AB31Fu;

// Three values 0..1 from one integer hash.
float3 w_mix(uint h) {
    h = (h ^ (h >> 13)) * 0x5BD1E995u;
    return float3(float(h >> 22), float((h >> 12) & 1023u), float((h >> 2) & 1023u)) / 1023.0;
}

uint w_cell(float v, uint k) { return uint(int(v)) * k; }

float3 w_noise2(float2 p) {
    float2 c = floor(p);
    float2 f = p - c;
    float2 u = f * f * (3.0 - 2.0 * f);
    uint x0 = w_cell(c.x, W_KX), y0 = w_cell(c.y, W_KY);
    uint x1 = x0 + W_KX, y1 = y0 + W_KY;
    return lerp(lerp(w_mix(x0 ^ y0), w_mix(x1 ^ y0), u.x), lerp(w_mix(x0 ^ y1), w_mix(x1 ^ y1), u.x), u.y);
}

float3 w_noise3(float3 p) {
    float3 c = floor(p);
    float3 f = p - c;
    float3 u = f * f * (3.0 - 2.0 * f);
    uint x0 = w_cell(c.x, W_KX), y0 = w_cell(c.y, W_KY), z0 = w_cell(c.z, W_KZ);
    uint x1 = x0 + W_KX, y1 = y0 + W_KY, z1 = z0 + W_KZ;
    float3 a = lerp(lerp(w_mix(x0 ^ y0 ^ z0), w_mix(x1 ^ y0 ^ z0), u.x),
                    lerp(w_mix(x0 ^ y1 ^ z0), w_mix(x1 ^ y1 ^ z0), u.x), u.y);
    float3 b = lerp(lerp(w_mix(x0 ^ y0 ^ z1), w_mix(x1 ^ y0 ^ z1), u.x),
                    lerp(w_mix(x0 ^ y1 ^ z1), w_mix(x1 ^ y1 ^ z1), u.x), u.y);
    return lerp(a, b, u.z);
}

// A pattern fades to its mean before its wavelength falls below two pixels.
float w_fade(float footprint, float wavelength) { return 1.0 - smoothstep(0.20, 0.50, footprint / wavelength); }

float3 w_to_world(float3 v) { return float3(dot(world_x.xyz, v), dot(world_y.xyz, v), dot(world_z.xyz, v)); }
float3 w_to_view(float3 w) { return world_x.xyz * w.x + world_y.xyz * w.y + world_z.xyz * w.z; }

// x: height above the piece's floor; y: distance to a wall (none: -1);
// z: low spot; w: x is valid.
float4 w_level_info(float3 p) {
    if (particle.w < -1e8) return float4(0, -1, 0, 0);
    return float4(p.y - particle.w, -1.0, (rtpad2 & 0x800u) != 0u ? 1.0 : 0.0, 1.0);
}

float3 weathering_apply(VsOut i, float3 c, float3 base, inout float3 n, inout float roughness) {
    uint kind = (rtpad2 >> 9) & 3u;
    if (kind == 0u || has(F_SCREEN) || has(F_EXACT) || has(F_PARTICLE) || has(F_HOST_GLOW) || has(F_WATER)) return c;
    float3 vp = i.vpos.xyz;
    float3 wp = w_to_world(vp) + float3(world_x.w, world_y.w, world_z.w);
    float3 P = wp - particle.xyz;
    float fw = max(length(ddx(wp)), length(ddy(wp)));
    float3 ng = w_to_world(n);
    ng = length(ng) > 1e-6 ? normalize(ng) : float3(0, 1, 0);
    float up = ng.y;
    float floor_k = smoothstep(0.78, 0.94, up);
    float flat_k = smoothstep(0.980, 0.996, up);
    float4 lv = w_level_info(P);
    float time = jit.z;
    float fog_share = fog_share_of(i);

    // Crevices from the texture.
    float cav = 0.0, hgt = 0.5, smooth_k = 1.0;
    float lum = luma(base);
    if (has(F_TEX0)) {
        float2 uv = has(F_AFFINE) ? i.uva : i.uv;
        uint tw, th, levels;
        tex0.GetDimensions(0, tw, th, levels);
        float2 size = float2(max(tw, 1u), max(th, 1u));
        float t = max(length(ddx(uv) * size), length(ddy(uv) * size));
        float resolve = 1.0 - smoothstep(0.8, 2.5, t);
        float around;
        if (levels > 1u) {
            around = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, log2(max(t, 1.0)) + 2.5).rgb);
        } else {
            float2 o = 2.5 / size;
            around = 0.5 * (luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + o, 0.0).rgb) +
                            luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv - o, 0.0).rgb));
        }
        float rel = (lum - around) / max(around, 0.08);
        cav = saturate(-2.6 * rel - 0.06) * resolve;
        hgt = lerp(0.5, saturate(0.5 + 1.6 * rel), resolve);
        smooth_k = clamp(around / max(lum, 0.04), 0.6, 1.6);
    }

    // Baked light.
    float3 lm_rgb = float3(1, 1, 1);
    if (has(F_TEX1) && !has(F_ALPHA_MASK1))
        lm_rgb = sample_grad(tex1, F_CLAMP_S1, F_CLAMP_T1, i.uv1, ddx(i.uv1), ddy(i.uv1)).rgb;
    float lm = luma(lm_rgb);
    float occ = 1.0 - smoothstep(weather[2].w, weather[3].w, lm);

    // Guard: bright saturated texels and pale colourless surfaces keep their look.
    float3 dev = abs(base - lum);
    float chroma_max = max(dev.r, max(dev.g, dev.b));
    float guard = 1.0 - smoothstep(0.62, 0.90, lum) * smoothstep(0.12, 0.40, chroma_max);
    guard *= 1.0 - 0.65 * smoothstep(0.60, 0.85, lum) * (1.0 - smoothstep(0.05, 0.18, chroma_max));
    if (matmap.x > 0.5 && visual.x > 0.5 && g_emission > 0.0) guard *= saturate(1.0 - 3.0 * g_emission);

    // Octaves: coarse, middle, fine (level 2).
    float3 o1 = float3(0.5, 0.5, 0.5), o2 = o1, o3 = o1;
    float f1 = w_fade(fw, 9.5);
    if (f1 > 0.0) o1 = lerp(0.5, w_noise2(float2(P.x + 0.45 * P.y, P.z - 0.16 * P.y) / 9.5), f1);
    float3 Pw = P + (o1.zxy - 0.5) * 3.0;
    float f2 = w_fade(fw, 2.6);
    if (f2 > 0.0) {
        float3x3 m2 = float3x3(0.36, 0.08, -0.12, -0.10, 0.37, 0.07, 0.11, -0.05, 0.36);
        o2 = lerp(0.5, w_noise3(mul(m2, Pw) + 17.3), f2);
    }
#if QEL_WEATHERING >= 2
    float f3 = w_fade(fw, 0.66);
    if (f3 > 0.0) {
        float3x3 m3 = float3x3(1.31, -0.52, 0.47, 0.61, 1.33, -0.28, -0.34, 0.45, 1.38);
        o3 = lerp(0.5, w_noise3(mul(m3, Pw) + 5.1), f3);
    }
#endif

    // Place.
    float wallish = (1.0 - floor_k) * saturate(up + 1.0);
    float foot = lv.w * wallish * (1.0 - smoothstep(0.10, 0.55 + 1.10 * o2.y, lv.x)) * smoothstep(-0.60, -0.20, lv.x);
    float low = lv.w * lv.z * floor_k * smoothstep(0.12, 0.55, -lv.x);
    float skirt = max(foot, lv.y >= 0.0 ? floor_k * (1.0 - smoothstep(0.15, 1.20 + 1.00 * o2.y, lv.y)) : 0.0);
    float enclosed = max(occ, skirt);
    float ground = kind == 2u ? 1.0 : 0.0;
    float timber = kind == 3u ? 1.0 : 0.0;
    float3 dirt_colour = weather[2].rgb, dust_colour = weather[3].rgb, moss_colour = weather[4].rgb;

    // Macro tone.
    float macro = weather[1].w;
    float tone = 0.58 * (o1.x - 0.5) + 0.30 * (o2.x - 0.5) + 0.12 * (o3.x - 0.5);
    float3 alb = base * (1.0 + 0.70 * tone * macro * guard) *
                 (1.0 + (o1.y - 0.5) * macro * guard * float3(0.10, 0.02, -0.10));
    float rough = roughness + 0.10 * tone * macro * guard;

    float dirt = 0.0;
    if (weather[1].z > 0.0) {
        float field = saturate(2.2 * (0.85 * o2.y + 0.15 * o3.y - 0.40) + 0.32 * enclosed);
        dirt = weather[1].z * guard * saturate(cav * (0.40 + 0.60 * field) + 0.25 * field * field + 0.05 * enclosed);
        alb = lerp(alb, dirt_colour * (0.25 + 0.95 * luma(alb)), 0.80 * dirt);
        rough += 0.10 * dirt;
    }

    float wet = 0.0;
    float d = weather[0].y;
    if (d > 0.0) {
        float field = 0.46 * o1.x + 0.38 * o2.z + 0.16 * o3.z + 0.05 * cav + 0.06 * occ + 0.20 * skirt + 0.30 * low;
        float at = 0.68 - 0.14 * d;
        wet = guard * min(1.0, 0.40 + d) * smoothstep(at - 0.035, at + 0.035, field) *
              lerp(wallish * (0.30 + 0.70 * foot), 1.0, floor_k);
#if QEL_WEATHERING >= 2
        float sw = w_fade(fw, 1.2) * (1.0 - floor_k) * saturate(up + 1.0);
        if (sw > 0.0) {
            float streak = w_noise2(float2(0.83 * P.x + 0.61 * P.z, 0.055 * P.y) + 31.7).x;
            wet = max(wet, guard * d * smoothstep(0.70, 0.82, streak + 0.3 * (o1.z - 0.5) + 0.06 * enclosed) * 0.70 * sw);
            if (dyn_wx.y > 0.01) {
                float a = w_noise2(float2(1.45 * (P.x + P.z), 0.24 * P.y + 1.35 * time) + 13.1).x;
                float b = w_noise2(float2(1.9 * (0.7 * P.x - 1.1 * P.z), 0.38 * P.y + 2.05 * time) + 47.2).x;
                wet = max(wet, 0.92 * smoothstep(0.70, 0.86, 0.65 * a + 0.35 * b) * dyn_wx.y * sw * guard);
            }
        }
#endif
    }

    float pud = 0.0;
    float p = weather[0].z;
    if (p > 0.0 && flat_k > 0.0 && kind != 3u) {
        float field = 0.50 * o1.y + 0.34 * o2.x + 0.16 * o3.y + 0.16 * (0.5 - hgt) + 0.03 * enclosed + 0.40 * low;
        float at = 0.715 - 0.11 * p + 0.03 * ground;
        float aa = min(0.35 * fw, 0.08);
        pud = flat_k * guard * smoothstep(at - aa, at + 0.025 + aa, field);
        wet = max(wet, 0.90 * flat_k * guard * smoothstep(at - 0.09, at, field));
    }

    if (wet > 0.0 || pud > 0.0) {
        float3 tint = lerp(float3(0.56, 0.58, 0.62), float3(0.72, 0.74, 0.70), max(ground, timber));
        alb = lerp(luma(alb).xxx, alb, 1.0 + 0.22 * wet) * lerp(float3(1, 1, 1), tint, wet);
        rough = lerp(rough, max(0.42 * rough, lerp(0.26, 0.52, max(ground, timber))), wet);
        alb = lerp(alb * lerp(1.0, 0.80 * lerp(1.0, smooth_k, 0.55), pud), 0.20 * dirt_colour, 0.28 * pud);
    }

    float moss = 0.0;
    float m = weather[0].w;
    if (m > 0.0) {
        float field = 0.44 * o2.y + 0.40 * o1.z + 0.16 * o3.x + 0.10 * cav + 0.05 * wet + 0.10 * skirt;
        float at = 0.70 - 0.16 * m;
        moss = guard * (1.0 - pud) * min(1.0, 0.35 + m) * lerp(1.0, 0.30, ground) * lerp(0.45, 1.0, enclosed) *
               smoothstep(at - 0.03, at + 0.04, field) * lerp(wallish * (0.25 + 0.75 * foot), 1.0, floor_k);
        alb = lerp(alb, moss_colour * (0.30 + 0.75 * luma(alb)) * (0.80 + 0.40 * o3.y), 0.78 * moss);
        rough = lerp(rough, 0.92, moss);
    }

    float dust = 0.0;
    float s = weather[1].x;
    if (s > 0.0) {
        float drift = 0.5;
        float f = w_fade(fw, 1.4);
        if (f > 0.0) {
            float u = dot(P.xz, float2(0.83, 0.56)), v = dot(P.xz, float2(-0.56, 0.83));
            drift = lerp(0.5, w_noise2(float2(0.10 * u, 0.72 * v + 0.31 * P.y) + 9.1).x, f);
        }
        float field = 0.44 * drift + 0.30 * o1.z + 0.14 * o3.z + 0.12 * o2.y + 0.20 * cav + 0.12 * skirt;
        float at = 0.66 - 0.20 * s;
        dust = guard * min(1.0, 0.35 + s) * smoothstep(at - 0.07, at + 0.07, field) *
               max(0.22 + 0.78 * smoothstep(0.15, 0.90, up), 0.75 * skirt);
        alb = lerp(alb, dust_colour * (0.45 + 0.90 * luma(alb)), 0.55 * dust);
        rough = lerp(rough, 0.96, 0.80 * dust);
    }

    float frost = 0.0;
    float r = weather[1].y;
    if (r > 0.0) {
        float field = 0.44 * o2.x + 0.34 * o1.y + 0.22 * o3.z + 0.20 * cav + 0.08 * skirt;
        float at = 0.66 - 0.18 * r;
        frost = guard * min(1.0, 0.35 + r) * smoothstep(at - 0.06, at + 0.06, field) * (0.45 + 0.55 * saturate(0.5 * up + 0.5));
        alb = lerp(alb, dust_colour * (0.60 + 0.55 * luma(alb)), 0.60 * frost);
        rough = lerp(rough, 0.62, 0.70 * frost);
    }

    // The interactive surface: ripples on puddles, footprints in soft ground.
    float3 rn = ng;
    float foam = 0.0;
    if (floor_k > 0.35 && ripple_grid.w > 0.5) {
        float2 ruv = (wp.xz - ripple_grid.xy) * ripple_grid.z;
        if (all(ruv > 0.02) && all(ruv < 0.98)) {
            float2 e2 = smoothstep(0.02, 0.14, ruv) * smoothstep(0.02, 0.14, 1.0 - ruv);
            float efade = e2.x * e2.y;
            float4 s0 = ripple_map.SampleLevel(s_cc, ruv, 0);
            float4 sx = ripple_map.SampleLevel(s_cc, ruv + float2(1.0 / 256.0, 0), 0);
            float4 sz = ripple_map.SampleLevel(s_cc, ruv + float2(0, 1.0 / 256.0), 0);
            if (pud > 0.04) {
                float2 g = float2(sx.r - s0.r, sz.r - s0.r) * 2.6 * pud * efade;
                rn = normalize(ng - float3(g.x, 0, g.y));
                foam = saturate(0.45 * s0.a + 0.25 * smoothstep(0.22, 0.80, abs(s0.r))) * pud * efade;
            }
            float soft = max(1.15 * frost, max(1.05 * dust, ground * (0.45 + 0.55 * wet)));
            float softk = smoothstep(0.10, 0.38, soft);
            float tr = s0.b * softk * floor_k * (1.0 - pud) * efade;
            if (tr > 0.02) {
                float3 k;
                float kr;
                if (frost > dust) { k = float3(0.42, 0.52, 0.68); kr = 0.42; }
                else if (dust > 0.15) { k = 0.55 * dirt_colour; kr = 0.96; }
                else { k = float3(0.20, 0.16, 0.12); kr = 0.34; }
                alb = lerp(alb, alb * k + 0.06 * k, 0.62 * tr);
                rough = lerp(rough, kr, 0.65 * tr);
                float2 b = float2(sx.b - s0.b, sz.b - s0.b) * 3.4 * softk * efade;
                rn = normalize(rn - float3(b.x, 0, b.y));
            }
        }
    }

    // Raindrop rings on puddles.
    float ring_fade = w_fade(fw, 0.45);
    if (pud > 0.04 && dyn_wx.x > 0.01 && ring_fade > 0.02) {
        float2 bend = float2(0, 0);
        [unroll] for (uint layer = 0u; layer < 2u; ++layer) {
            float scale = layer == 0u ? 1.55 : 2.35;
            float2 offset = layer == 0u ? float2(0, 0) : float2(11.7, 5.3);
            float2 rp = P.xz * scale + offset;
            float2 cell = floor(rp);
            float2 cf = frac(rp) - 0.5;
            float3 h = w_mix(w_cell(cell.x, W_KX) ^ w_cell(cell.y, W_KY) ^ (layer * 19349663u));
            float phase = frac(time * (1.15 + 0.55 * h.z) + 7.0 * h.x);
            float2 dd = cf - 0.42 * (h.xy - 0.5);
            float dl = max(length(dd), 1e-5);
            float radius = 0.46 * phase;
            float e = 15.0 * (dl - radius);
            float wave = cos(42.0 * (dl - radius)) * (1.0 - phase) * (1.0 - phase) * exp(-e * e);
            bend += dd / dl * 0.24 * wave;
        }
        bend *= dyn_wx.x * ring_fade * pud;
        rn = normalize(rn - float3(bend.x, 0, bend.y));
    }

    // Outputs.
    rough = clamp(lerp(rough, 0.07, pud), lerp(min(roughness, 0.26), 0.06, pud), 1.0);
    float flatten = saturate(pud + 0.30 * wet);
    float3 nw = ng;
    if (flatten > 0.0) {
        float3 t = dot(rn, ng) < 0.0 ? -rn : rn;
        nw = normalize(lerp(ng, t, flatten));
        n = normalize(w_to_view(nw));
    }
    float3 ratio = clamp(alb / max(base, 0.03), 0.0, 3.0);
    c += (c - min(c, fogc.rgb * fog_share)) * (ratio - 1.0);
    if (foam > 0.01) c += float3(0.55, 0.62, 0.70) * 0.26 * foam * (1.0 - fog_share);
    if (dyn_wx.w > 0.01)
        c += float3(0.68, 0.80, 1.0) * 0.28 * dyn_wx.w * (0.14 + 0.42 * wet + 0.55 * pud) * saturate(0.6 * up + 0.4) *
             (1.0 - fog_share);

#if QEL_WEATHERING >= 2
    if (pud > 0.0 || moss > 0.05 || frost > 0.05) {
        float3 eye = float3(world_x.w, world_y.w, world_z.w);
        float3 v = normalize(eye - wp + float3(0, 1e-6, 0));
        float o = 1.0 - saturate(dot(ng, v));
        if (pud > 0.0) {
            float3 above = max(1.5 * lerp(performance.yzw, fogc.rgb, 0.35), 0.85 * lm_rgb);
            float glint = 0.0;
            float3 lw = -w_to_world(light.xyz);
            if (length(lw) > 0.1) {
                float3 L = normalize(lw);
                glint = pow(saturate(dot(ng, normalize(v + L))), 180.0) * 0.65 * saturate(light.w) * saturate(1.6 * lm);
            }
            float o5 = o * o * o * o * o;
            c += pud * (1.0 - fog_share) * (above * (0.06 + 0.94 * o5) + float3(1.0, 0.97, 0.90) * glint);
        }
        if (moss > 0.05) c += moss_colour * o * o * o * 0.18 * moss * saturate(1.4 * lm) * (1.0 - fog_share);
        float ff = w_fade(fw, 0.18);
        if (frost > 0.05 && ff > 0.0) {
            float3 k = w_noise3(11.0 * P + 1.8 * v);
            c += float3(0.85, 0.93, 1.0) * pow(saturate(1.6 * k.x * k.y), 8.0) * ff * 0.45 * frost * saturate(1.5 * lm) *
                 (1.0 - fog_share);
        }
    }
#endif

    g_w_ratio = ratio;
    g_w_rough = rough;
    g_w_flatten = flatten;
    g_w_normal = normalize(w_to_view(dot(rn, ng) < 0.0 ? -rn : rn));
    roughness = rough;

    float view = weather[4].w;
    if (view > 0.5) {
        if (view < 1.5) c = float3(wet, max(moss, max(dust, frost)), pud);
        else if (view < 2.5) c = float3(cav, hgt, dirt);
        else if (view < 3.5) c = float3(lm, foot, low);
        else if (view < 4.5) c = float3(kind == 1u ? 1.0 : 0.0, ground, timber);
        else if (view < 5.5) c = o1;
        else if (view < 6.5) c = o2;
        else c = float3(0.5 * up + 0.5, floor_k, flat_k);
    }
    return c;
}

// The same change on the G-buffer: albedo by the ratio, the roughness
// channel (PBR model on) and the normal flattened towards the ripple normal.
void weathering_gbuffer(inout float4 normal_enc, inout float3 albedo, inout float4 material, float3 n) {
    if (g_w_rough < 0.0) return;
    albedo = saturate(albedo * g_w_ratio);
    if (visual.x > 0.5) material.y = saturate(g_w_rough);
    if (g_w_flatten > 0.0) {
        float3 m = normalize(lerp(n, g_w_normal, g_w_flatten));
        m /= max(abs(m.x) + abs(m.y) + abs(m.z), 1e-6);
        float2 e = m.xy;
        if (m.z < 0.0) e = (1.0 - abs(m.yx)) * float2(m.x >= 0.0 ? 1.0 : -1.0, m.y >= 0.0 ? 1.0 : -1.0);
        normal_enc.xy = e * 0.5 + 0.5;
    }
}

