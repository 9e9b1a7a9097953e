// The glint and the model effects of the pickup shader (kinds 16 to 23):
// points and bands placed on the item's prop model through the model axes
// carried in the instance, each point tested against the scene depth.
static const float3 kGlintStars[4] = {float3(0.02, 1.06, 0.04), float3(0.44, 0.50, 0.10), float3(-0.40, 0.28, -0.06),
                                      float3(0.10, 0.80, -0.10)};
static const float2 kQuestBoxes[9] = {float2(0.17, 0.04), float2(0.20, 0.13), float2(0.52, 0.25),
                                      float2(0.46, 0.19), float2(0.13, 0.02), float2(0.25, 0.22),
                                      float2(0.93, 0.36), float2(0.21, 0.21), float2(0.29, 0.25)};
// Gems of the treasure models: position and size; colour and facet azimuth; facet elevation.
static const float4 kGemAt[32] = {
    float4(-0.182, 0.994, 0.214, 0.089), float4(0.512, 0.284, 0.548, 0.054), float4(0.136, 0.226, -0.074, 0.070),
    float4(0.169, 0.293, 0.324, 0.149), float4(0.223, 0.393, 0.543, 0.040), float4(-0.264, 0.846, 0.159, 0.030),
    float4(-0.068, 0.865, 0.256, 0.030), float4(-0.123, 0.885, 0.101, 0.033), float4(-0.212, 0.862, 0.313, 0.033),
    float4(0.145, 0.262, 0.001, 0.072), float4(-0.792, 0.898, 0.033, 0.124), float4(0.385, 0.535, -0.035, 0.126),
    float4(-0.223, 0.352, -0.035, 0.146), float4(-0.454, 0.888, -0.015, 0.081), float4(0.106, 0.422, -0.108, 0.145),
    float4(-0.619, 0.837, 0.225, 0.106), float4(0.236, 0.446, 0.158, 0.138), float4(-0.633, 0.991, 0.107, 0.093),
    float4(-0.625, 0.919, -0.036, 0.093), float4(-0.736, 0.908, 0.175, 0.079), float4(0.301, 0.568, 0.124, 0.118),
    float4(-0.216, 0.449, 0.066, 0.134), float4(0.342, 0.735, -0.139, 0.121), float4(-0.664, 0.313, -0.250, 0.100),
    float4(-0.314, 0.572, 0.378, 0.112), float4(0.585, 0.368, 0.287, 0.101), float4(-0.289, 0.774, -0.154, 0.098),
    float4(0.168, 0.647, 0.304, 0.115), float4(-0.576, 0.505, 0.089, 0.095), float4(-0.532, 0.593, -0.240, 0.103),
    float4(-0.333, 0.693, 0.117, 0.098), float4(-0.034, 0.502, 0.392, 0.081)};
static const float4 kGemColour[32] = {
    float4(1.00, 0.05, 0.12, 2.68), float4(0.04, 1.00, 0.33, 1.54), float4(1.00, 0.03, 0.09, -2.23),
    float4(1.00, 0.10, 0.20, 0.19), float4(1.00, 0.05, 0.12, 2.26), float4(0.06, 1.00, 0.34, 0.83),
    float4(0.07, 0.30, 1.00, -2.38), float4(0.69, 0.15, 1.00, 1.97), float4(0.08, 0.31, 1.00, 1.97),
    float4(1.00, 0.04, 0.12, -1.67), float4(0.04, 1.00, 0.31, 2.97), float4(0.05, 0.28, 1.00, -0.17),
    float4(0.05, 1.00, 0.35, -1.49), float4(1.00, 0.04, 0.12, -0.18), float4(0.04, 1.00, 0.33, 0.38),
    float4(0.69, 0.12, 1.00, -0.91), float4(0.04, 1.00, 0.30, 0.12), float4(1.00, 0.04, 0.12, -0.75),
    float4(0.08, 0.30, 1.00, -1.82), float4(1.00, 0.05, 0.12, 1.27), float4(0.07, 1.00, 0.36, 0.26),
    float4(1.00, 0.05, 0.12, -2.89), float4(0.06, 0.88, 1.00, -0.75), float4(0.05, 1.00, 0.37, -1.78),
    float4(0.05, 0.86, 1.00, 1.39), float4(0.70, 0.15, 1.00, 0.90), float4(0.68, 0.13, 1.00, -2.12),
    float4(0.05, 1.00, 0.32, -0.07), float4(0.08, 0.31, 1.00, 2.09), float4(1.00, 0.03, 0.10, -2.21),
    float4(1.00, 0.04, 0.12, 2.29), float4(1.00, 0.05, 0.10, 0.71)};
static const float kGemElevation[32] = {1.44, 0.72, -0.57, -0.09, 0.56, 0.93, 0.77, -0.10, -0.10, -0.80, -0.07,
                                        -0.27, 1.00, 0.68, 1.44, 1.12, 0.71, 1.33, 0.97, 1.13, 1.19, 0.14,
                                        0.85, 1.06, 0.27, -0.11, 1.31, 0.08, -0.05, 1.13, -0.16, -0.75};

// A point of the model in view space, skipped (false) behind the camera.
bool front_point(float3 m, out float3 P) {
    P = mpt(m);
    return P.z > 2.5 * scr.z;
}

// The boss-key sparkle over the key's model; `subtle` for the hub's keys.
float3 pfx_boss_key(bool on_surface, float3 m, bool subtle) {
    float3 col = 0;
    float3 C;
    if (!front_point(float3(0, 0.55, 0), C)) return col;
    float t = g_t, seed = g_seed;
    float u = max(px_len(C.z, g_height), 1.0);
    float pulse = 0.5 + 0.5 * sin(2.2 * t + TAU * seed);
    float bph = frac(t / 2.8 + 0.37 * seed);
    float burst = subtle ? 0.0 : smoothstep(0.0, 0.025, bph) * exp(-5.0 * bph);
    float on_key = 0.0;
    if (on_surface && abs(m.x) <= 0.42 && abs(m.z) <= 0.42 && m.y <= 1.06) on_key = smoothstep(0.04, 0.14, m.y);
    float gk = gain_k(0.9);
    // Halo round the key's axis.
    float2 a = to_px(mpt(float3(0, 0.02, 0))), b = to_px(mpt(float3(0, 1.04, 0)));
    float d = seg_dist(g_pix, a, b) / u;
    float aura = subtle ? 0.16 * exp(-16.0 * d * d) : 0.45 * exp(-12.0 * d * d) + 0.28 * exp(-2.6 * d * d);
    aura *= (0.70 + 0.30 * pulse + 0.60 * burst) * vis_at(C, 0.35 * g_height) * (1.0 - 0.8 * on_key);
    col += lerp(KEY_BLUE, KEY_ICE, 0.2) * aura * 0.75 * gk;
    // Floor ring.
    if (!subtle && on_surface) {
        float fl = smoothstep(-0.95, -0.65, m.y) * smoothstep(0.3, 0.1, m.y) * (1.0 - on_key);
        float rr = length(m.xz);
        float ang = atan2(m.z, m.x);
        float ring = exp(-sq((rr - (0.58 + 0.03 * sin(1.3 * t))) / 0.045)) * (0.55 + 0.45 * sin(6.0 * ang + 2.4 * t)) *
                     (0.6 + 0.4 * pulse);
        float disc = 0.22 * exp(-4.0 * rr * rr);
        float bring = exp(-sq((rr - (0.15 + bph)) / 0.07)) * sq(1.0 - bph) * smoothstep(0.0, 0.04, bph);
        col += (KEY_BLUE * (0.55 * ring + disc) + 0.6 * KEY_ICE * burst * bring) * fl * gk;
    }
    // Swirl.
    int swirl = subtle ? 5 : 12;
    for (int k = 0; k < swirl; ++k) {
        float hp = frac(0.618 * k + 0.05 * t + seed);
        float life = smoothstep(0.0, 0.12, hp) * smoothstep(1.0, 0.85, hp);
        float orbit = 0.50 + 0.08 * sin(1.7 * k + 0.9 * t);
        float dir = (k & 1) ? -1.0 : 1.0;
        float ang = dir * t * (1.3 + 0.25 * h11(k + 9.0 * seed)) + 2.39996 * k + TAU * seed;
        float y = 1.12 * hp;
        float3 P;
        if (!front_point(float3(orbit * cos(ang), y, orbit * sin(ang)), P)) continue;
        float w = vis_at(P, 0.06 * g_height) * life * (subtle ? 0.45 : 1.0) * gk;
        float2 s = star_at(P, max(0.05 * u, 0.8));
        col += lerp(KEY_BLUE, KEY_ICE, 0.85) * s.x * (0.55 + 0.45 * sin(8.0 * t + 2.3 * k)) * 0.8 * w;
        int tails = subtle ? 2 : 3;
        for (int j = 1; j <= tails; ++j) {
            float ta = ang - dir * 0.22 * j / orbit;
            float3 T;
            if (!front_point(float3(orbit * cos(ta), y - 0.012 * j, orbit * sin(ta)), T)) continue;
            float2 ts = star_at(T, max(u * (0.045 + 0.012 * j), 0.8));
            col += KEY_BLUE * exp(-1.3 * ts.y) * (0.45 - 0.11 * j) * w;
        }
    }
    // Glitter.
    int glitter = subtle ? 5 : 14;
    for (int g = 0; g < glitter; ++g) {
        float period = 0.9 + 0.35 * h11(3.7 * g + 11.0 * seed);
        float n = floor(t / period);
        float ph = frac(t / period);
        float h = h11(n + 7.1 * g + seed);
        float ang = h11(n * 1.3 + 2.9 * g) * TAU;
        float rr = 0.30 + 0.40 * h;
        float3 P;
        if (!front_point(float3(rr * cos(ang), 1.15 * h11(n + 5.3 * g), rr * sin(ang)), P)) continue;
        float tw = pow(saturate(sin(PI * ph)), 4.0);
        float2 s = star_at(P, max(0.042 * u * (0.5 + 0.5 * tw), 0.7));
        col += KEY_ICE * s.x * tw * vis_at(P, 0.08 * g_height) * (subtle ? 0.35 : 0.7) * gk;
    }
    if (subtle) return col;
    // Motes.
    [loop] for (int j = 0; j < 8; ++j) {
        float ph = frac(0.33 * t + j / 8.0 + 2.3 * seed);
        float ang = TAU * j / 8.0 + 0.7 * seed;
        float3 P;
        if (!front_point(float3(0.56 * cos(ang), -0.45 + 1.9 * ph, 0.56 * sin(ang)), P)) continue;
        float2 s = star_at(P, max(0.035 * u, 0.8));
        col += lerp(KEY_BLUE, KEY_ICE, 0.5) * exp(-1.5 * s.y) * sin(PI * ph) * 0.8 * vis_at(P, 0.1 * g_height) * gk;
    }
    // Burst.
    if (burst > 0.003) {
        float count = floor(t / 2.8 + 0.37 * seed);
        [loop] for (int b2 = 0; b2 < 6; ++b2) {
            float ang = b2 * 1.0472 + TAU * seed + 0.5 * count;
            float3 P;
            if (!front_point(float3(0.55 * cos(ang), 0.12 + 0.17 * b2, 0.55 * sin(ang)), P)) continue;
            float2 s = star_at(P, max(u * (0.05 + 0.10 * burst), 0.9));
            col += lerp(KEY_BLUE, KEY_ICE, saturate(exp(-2.0 * s.y))) * (s.x + 0.25 * exp(-0.4 * s.y)) * burst *
                   vis_at(P, 0.1 * g_height) * 0.9 * gk;
        }
        if (bph <= 0.6) {
            float2 cpx = to_px(C);
            [loop] for (int s2 = 0; s2 < 10; ++s2) {
                float ang = s2 * TAU / 10.0;
                float2 at = cpx + float2(cos(ang), sin(ang)) * float2(0.8, 1.0) * u * (0.30 + 0.55 * bph);
                float2 d = (g_pix - at) / max(0.04 * u, 0.8);
                col += KEY_ICE * exp(-1.4 * dot(d, d)) * (1.0 - bph) * smoothstep(0.0, 0.04, bph) *
                       vis_at(C, 0.35 * g_height) * 0.8 * gk;
            }
        }
    }
    return col;
}

// Glint: a shine band sweeping over the prop model, stars and rising motes.
float4 pfx_kind16() {
    float t = g_t, seed = g_seed;
    float food = (g_variant > 0.5 && g_variant < 1.5) ? 1.0 : 0.0;
    float pulse = 0.5 + 0.5 * sin(1.7 * t + TAU * seed);
    float cycle = 3.4 + 1.2 * frac(7.3 * seed);
    float cph = frac(t / cycle + seed);
    float sweep = saturate(cph / 0.42);
    float3 col = 0;
    float3 m;
    bool on = surf(m);
    if (on && abs(m.x) <= 0.66 && abs(m.z) <= 0.66 && m.y >= -0.05 && m.y <= 1.08) {
        float d = (0.6 * m.x + 0.8 * m.y - lerp(-0.75, 1.55, sweep)) * 6.0;
        col += lerp(g_c0, g_c1, 0.55) * exp(-d * d) * sin(PI * sweep) * (1.0 - 0.45 * food) * 0.62 * gain_k(0.95) +
               g_c0 * (0.045 + 0.055 * pulse) * (0.5 + 0.5 * saturate(m.y)) * gain_k(0.95);
    }
    if (g_variant <= 3.5) {
        [unroll] for (int k = 0; k < 4; ++k) {
            float3 sm = kGlintStars[k];
            sm.x += 0.018 * sin(0.7 * t + 9.0 * seed + 2.1 * k);
            float3 P;
            if (!front_point(sm, P)) continue;
            float period = 2.0 + 1.3 * k;
            float phase = frac((t + 1.7 * seed * period) / period + 0.41 * k);
            float tw = 0.22 + 0.78 * pow(saturate(sin(PI * phase)), 5.0);
            float big = 1.0;
            if (k == 3) tw *= 0.8;
            if (k == 0) {
                tw = 0.22 + 0.78 * cube(saturate(sin(PI * saturate((cph - 0.30) / 0.36))));
                big = 1.25;
            }
            float size = max(px_len(P.z, g_height) * (0.15 - 0.025 * k) * (0.55 + 0.45 * tw) * big, 0.9);
            float2 s = star_at(P, size);
            col += lerp(g_c0, g_c1, saturate(exp(-2.5 * s.y))) * (s.x + 0.30 * exp(-0.8 * s.y)) * tw * (1.0 - 0.14 * k) *
                   vis_at(P, 0.14 * g_height) * gain_k(0.92);
        }
        [unroll] for (int j = 0; j < 4; ++j) {
            float ph = frac(0.20 * t + j / 4.0 + 3.1 * seed);
            float2 jit = (h22(float2(j, floor(0.20 * t + j / 4.0 + 3.1 * seed)) + seed) - 0.5) * 0.8;
            float3 P;
            if (!front_point(float3(jit.x, 0.15 + 1.05 * ph, jit.y), P)) continue;
            float2 s = star_at(P, max(0.035 * px_len(P.z, g_height), 0.8));
            col += lerp(g_c0, g_c1, 0.5) * exp(-1.6 * s.y) * sin(PI * ph) * 0.9 * vis_at(P, 0.14 * g_height) * gain_k(0.92);
        }
    }
    if (g_variant > 3.5) col += pfx_boss_key(on, m, g_variant > 4.5);
    return float4(col, 0.0);
}

// Gem twinkles: the treasure model's gems flash as a lamp turns round the view.
float4 pfx_kind17() {
    int first = g_variant < 0.5 ? 0 : (g_variant < 1.5 ? 10 : 22);
    int count = g_variant < 0.5 ? 10 : (g_variant < 1.5 ? 12 : 10);
    float lamp = 0.9 * g_t + TAU * g_seed;
    float3 nx = normalize(g_mx), ny = normalize(g_my), nz = normalize(g_mz);
    float3 col = 0;
    [loop] for (int i = 0; i < count; ++i) {
        int k = first + i;
        float3 P;
        if (!front_point(kGemAt[k].xyz, P)) continue;
        float az = kGemColour[k].w, el = kGemElevation[k];
        float3 nm = float3(cos(el) * cos(az), sin(el), cos(el) * sin(az));
        float3 nv = normalize(nm.x * nx + nm.y * ny + nm.z * nz);
        float face = smoothstep(0.0, 0.45, -nv.z);
        float flash = pow(saturate(cos(lamp - atan2(nv.y, nv.x))), 36.0) * face;
        float glitter = 0.45 * pow(0.5 + 0.5 * sin(g_t * (0.8 + 0.9 * h11(3.7 * k + 5.0 * g_seed)) + TAU * h11(1.3 * k + 9.0 * g_seed)), 12.0);
        float tw = saturate(flash + glitter);
        float size = max(px_len(P.z, g_height) * (0.032 + 0.28 * min(kGemAt[k].w, 0.12)) * (0.45 + 0.55 * tw), 0.6);
        float2 s = star_at(P, size);
        float core = exp(-3.0 * s.y);
        col += lerp(kGemColour[k].rgb, float3(1, 1, 1), 0.55 * saturate(core)) * s.x * tw * vis_at(P, 0.05 * g_height) *
               gain_k(0.62);
    }
    return float4(col, 0.0);
}

// Potion pulse and rising bubbles.
float4 pfx_kind18() {
    float t = g_t, seed = g_seed;
    float3 col = 0;
    float3 m;
    if (surf(m)) {
        float body = smoothstep(0.08, 0.20, m.y) * (1.0 - smoothstep(0.44, 0.56, m.y)) *
                     (1.0 - smoothstep(0.30, 0.38, length(m.xz)));
        float pulse = 0.5 + 0.5 * sin(1.3 * t + TAU * seed);
        float shimmer = vnoise(float2(9.0 * m.x + 7.0 * m.z + 0.45 * t, 11.0 * m.y - 0.8 * t));
        col += g_c0 * body * (0.07 + 0.09 * pulse + 0.10 * shimmer * shimmer) * gain_k(0.80);
    }
    [unroll] for (int k = 0; k < 8; ++k) {
        float ph = frac(t * (0.20 + 0.18 * h11(3.3 * k + 7.0 * seed)) + h11(5.1 * k + 3.0 * seed));
        float ang = h11(9.7 * k + seed) * TAU + 1.5 * ph;
        float rr = 0.17 * sqrt(h11(2.9 * k + 11.0 * seed)) * (1.0 - 0.3 * ph);
        float3 P;
        if (!front_point(float3(rr * cos(ang), lerp(0.13, 0.49, ph), rr * sin(ang)), P)) continue;
        float2 s = star_at(P, max(px_len(P.z, g_height) * (0.011 + 0.010 * h11(1.7 * k + seed)), 0.7));
        float front = 0.5 + 0.5 * saturate((g_mo.z + 0.5 * g_my.z - P.z) / (0.3 * g_height) + 0.5);
        col += lerp(g_c1, g_c0, 0.25) * exp(-1.6 * s.y) * sin(PI * ph) * front * vis_at(P, 0.45 * g_height) * 1.5 *
               bloom_gain();
    }
    return float4(col, 0.0);
}

// One cell of a rune glyph: a blocky mark built from hashed strokes
// (vertical, horizontal and diagonal) of the variant and face.
float pfx_glyph(float cx, float cy, float variant, float side) {
    if (cx < 0.0 || cx >= 32.0 || cy < 0.0 || cy >= 40.0) return 0.0;
    float2 c = float2(cx, cy);
    float2 cell = floor(c / float2(8.0, 10.0));
    float2 f = (c - cell * float2(8.0, 10.0)) / float2(8.0, 10.0);
    float h = h21(cell + float2(13.0 * variant, 7.0 * side) + 0.5);
    float stroke = 0.0;
    if (h < 0.3) stroke = step(abs(f.x - 0.5), 0.16);
    else if (h < 0.55) stroke = step(abs(f.y - 0.5), 0.14);
    else if (h < 0.8) stroke = step(abs(f.x - f.y), 0.16);
    else stroke = step(abs(f.x + f.y - 1.0), 0.16);
    float frame = step(cx, 3.0) + step(28.0, cx);
    return saturate(stroke * step(cell.y, 3.0) * (1.0 - frame));
}
float pfx_glyph_tap(float x, float y, float variant, float side) {
    float2 u = float2((x + 0.37) / 0.74 * 32.0 - 0.5, 40.0 * y - 0.5);
    float2 i = floor(u), f = u - i;
    float a = pfx_glyph(i.x, i.y, variant, side), b = pfx_glyph(i.x + 1.0, i.y, variant, side);
    float c = pfx_glyph(i.x, i.y + 1.0, variant, side), d = pfx_glyph(i.x + 1.0, i.y + 1.0, variant, side);
    return lerp(lerp(a, b, f.x), lerp(c, d, f.x), f.y);
}

// Rune glyph glow.
float4 pfx_kind19() {
    float3 m;
    if (!surf(m)) return float4(0, 0, 0, 0);
    if (abs(m.z) < 0.09 || abs(m.z) > 0.30 || abs(m.x) > 0.42 || m.y < 0.0 || m.y > 1.0) return float4(0, 0, 0, 0);
    float side = m.z > 0.0 ? 0.0 : 1.0;
    float variant = clamp(round(g_variant), 0.0, 12.0);
    float g = pfx_glyph_tap(m.x, m.y, variant, side);
    float halo = 0.25 * (pfx_glyph_tap(m.x + 0.035, m.y + 0.035, variant, side) +
                         pfx_glyph_tap(m.x - 0.035, m.y + 0.035, variant, side) +
                         pfx_glyph_tap(m.x + 0.035, m.y - 0.035, variant, side) +
                         pfx_glyph_tap(m.x - 0.035, m.y - 0.035, variant, side));
    float pulse = 0.5 + 0.5 * sin(1.1 * g_t + TAU * g_seed);
    float sweep = 0.5 + 0.5 * sin(2.2 * g_t - 7.0 * m.y);
    float3 col = (g_c0 * (g * (0.30 + 0.55 * pulse) + halo * (0.06 + 0.12 * pulse)) * (0.85 + 0.15 * sweep) +
                  0.25 * g_c1 * g * pulse * pulse) * gain_k(1.22);
    return float4(col, 0.0);
}

// Jewel glow.
float4 pfx_kind20() {
    float pulse = 0.5 + 0.5 * sin(g_t + TAU * g_seed);
    float rho = (g_variant > 0.5 && g_variant < 1.5) ? 0.42 : 0.75;
    float3 col = 0;
    float3 m;
    if (surf(m) && abs(m.x) <= 0.6 && abs(m.z) <= 0.6 && m.y >= 0.0 && m.y <= 1.0) {
        float3 d = m - float3(0, 0.5, 0);
        col += g_c0 * exp(-dot(d, d) / (rho * rho)) * (0.05 + 0.13 * pulse * pulse) * gain_k(1.12);
    }
    float3 P;
    if (front_point(float3(0, 0.5, 0), P)) {
        float tw = pow(saturate(sin(0.8 * g_t + TAU * g_seed)), 10.0);
        float2 s = star_at(P, max(0.05 * px_len(P.z, g_height) * (0.4 + 0.6 * tw), 0.6));
        col += lerp(g_c0, g_c1, saturate(exp(-3.0 * s.y))) * s.x * tw * 0.8 * vis_at(P, 0.5 * g_height) * bloom_gain();
    }
    return float4(col, 0.0);
}

// Hourglass sand.
float4 pfx_kind21() {
    float t = g_t, seed = g_seed;
    float3 col = 0;
    float3 top, bottom;
    if (front_point(float3(0, 0.54, 0), top) && front_point(float3(0, 0.31, 0), bottom)) {
        float2 a = to_px(top), b = to_px(bottom);
        float w = max(0.007 * px_len(top.z, g_height), 0.6);
        float2 ab = b - a;
        float s = saturate(dot(g_pix - a, ab) / max(dot(ab, ab), 1e-6));
        float dist = seg_dist(g_pix, a, b);
        col += g_c0 * exp(-dist * dist / (w * w)) * (0.35 + 0.2 * sin(9.0 * t + 12.0 * s)) * vis_at(top, 0.4 * g_height) *
               bloom_gain();
    }
    [unroll] for (int k = 0; k < 7; ++k) {
        float ph = frac(1.3 * t + k / 7.0 + seed);
        float y = 0.54 - 0.23 * (0.35 * ph + 0.65 * ph * ph);
        float2 jit = (h22(float2(k, floor(1.3 * t + k / 7.0 + seed))) - 0.5) * 0.028;
        float3 P;
        if (!front_point(float3(jit.x, y, jit.y), P)) continue;
        float2 s = star_at(P, max(0.010 * px_len(P.z, g_height), 0.8));
        col += 1.6 * g_c1 * exp(-1.4 * s.y) * smoothstep(0.0, 0.08, ph) * (1.0 - smoothstep(0.9, 1.0, ph)) *
               vis_at(P, 0.4 * g_height) * bloom_gain();
    }
    float3 m;
    if (surf(m) && length(m.xz) <= 0.20 && ((m.y >= 0.14 && m.y <= 0.31) || (m.y >= 0.57 && m.y <= 0.80))) {
        float2 cell = floor(float2(m.x + m.z, m.y) * 46.0);
        float r = h21(cell + floor(3.0 * t) * 1.37);
        col += 0.55 * g_c1 * step(0.972, r) * bloom_gain() + 0.05 * g_c0 * (0.5 + 0.5 * sin(1.4 * t + TAU * seed));
    }
    return float4(col, 0.0);
}

// Steam: screen-space puffs rising from the meat.
float4 pfx_kind22() {
    float2 q = g_q;
    float density = 0.0;
    [unroll] for (int k = 0; k < 3; ++k) {
        float x0 = 0.30 * (k - 1) + 0.12 * (h11(7.1 * k + 5.0 * g_seed) - 0.5);
        [unroll] for (int j = 0; j < 5; ++j) {
            float ph = frac(0.30 * g_t + j / 5.0 + h11(3.7 * k + 2.0 * g_seed));
            float2 at = float2(x0 + 0.13 * sin(0.9 * g_t + 5.5 * ph + 2.1 * k + TAU * g_seed) * (0.3 + ph), -0.15 + ph);
            float2 d = (q - at) / (0.11 + 0.20 * ph);
            density += 0.22 * exp(-1.3 * dot(d, d)) * (1.0 - ph) * smoothstep(0.0, 0.18, ph);
        }
    }
    density = 0.5 * saturate(1.7 * density);
    return float4(g_c0 * density, density);
}

// Quest gleam: a band crossing the quest item and two brief stars.
float4 pfx_kind23() {
    float2 box = kQuestBoxes[(int)clamp(round(g_variant), 0.0, 8.0)];
    float ph = frac((g_t + 4.6 * g_seed) / 4.6);
    float3 col = 0;
    float3 m;
    if (surf(m) && abs(m.x) <= 1.12 * box.x + 0.02 && abs(m.z) <= 1.12 * box.y + 0.02 && m.y >= 0.0 && m.y <= 1.02) {
        float u = 0.5 * m.x / max(box.x, 0.1) + 0.85 * m.y;
        float s = lerp(-0.6, 1.4, 1.6 * ph - 0.1);
        col += 0.30 * g_c0 * exp(-sq((u - s) / 0.13)) * gain_k(0.88);
    }
    [unroll] for (int k = 0; k < 2; ++k) {
        float tp = frac(ph + 0.37 * k);
        if (tp > 0.25) continue;
        float tw = cube(saturate(sin(PI * saturate(4.0 * tp))));
        float3 P;
        if (!front_point(float3((h11(5.3 * k + 3.0 * g_seed) - 0.5) * 1.3 * box.x, 0.25 + 0.55 * h11(2.9 * k + 7.0 * g_seed), 0), P))
            continue;
        float2 s = star_at(P, max(0.05 * px_len(P.z, g_height) * (0.35 + 0.65 * tw), 0.6));
        col += lerp(g_c0, g_c1, 0.6) * s.x * tw * 0.8 * vis_at(P, 0.08 * g_height) * bloom_gain();
    }
    return float4(col, 0.0);
}
