// What the sky shows beyond the end of the map, in HLSL: the noise family
// (four hashes per call, value noise, two fractal sums, an inverted cell
// noise), the colour beyond the map along a direction (`sky_void`: the
// horizon, a land plane of one of six kinds, three layers of ridge
// silhouettes and, on the sky decks, a cumulus sea with a country far
// below it), the cloud sheet under the decks, the per-tile distance to the
// nearest empty pixel and the edge fade that turns far surfaces next to the
// void into a continuation of the world. Placed between the sky's common
// helpers and its entry points.
// Uses the common helpers of the sky text (constants, skylut, horizon,
// sky_colour, sky_lut, mie, ign, scene_depth, world_dir, in_window).

// Per 64 x 64-pixel tile: x = 1 when the tile holds an empty pixel (2 when
// it holds no covered pixel inside the window besides), y = the distance in
// tiles to the nearest such tile of its row, z = a lower bound in pixels of
// the distance to the nearest empty pixel, w = 1 when the open-void mask
// follows the tiles. The mask holds one bit per pixel of the target
// (open_void of that pixel), 128 pixels of a row to an entry. The void
// map's own passes read the tiles they write (SKY_TILES defined first).
#ifndef SKY_TILES
StructuredBuffer<float4> skytiles : register(t7);
#define SKY_TILES skytiles
#endif

uint sky_tile_count() { return ((uint(rtsize.x) + 63u) / 64u) * ((uint(rtsize.y) + 63u) / 64u); }
uint void_mask_stride() { return (uint(rtsize.x) + 127u) / 128u; }

float void_distance(float2 p) {
    if (edge.x <= 0.0) return 1e9;
    uint across = (uint(rtsize.x) + 63u) / 64u;
    uint2 t = uint2(p) / 64u;
    return SKY_TILES[t.y * across + t.x].z;
}

// Four hashes at once, one per lane, with the arithmetic of sky_hash3.
float4 sky_hash4(float4 x, float4 y, float4 z) {
    x = frac(x * 0.1031);
    y = frac(y * 0.1031);
    z = frac(z * 0.1031);
    float4 d = x * (z + 31.32) + y * (y + 31.32) + z * (x + 31.32);
    x += d;
    y += d;
    z += d;
    return frac((x + y) * z);
}

float vnoise2q(float2 p) {
    float2 i = floor(p), f = frac(p);
    float2 w = (3.0 - 2.0 * f) * f * f;
    float4 h = sky_hash4(i.x + float4(0, 1, 0, 1), i.y + float4(0, 0, 1, 1), float4(0, 0, 0, 0));
    return lerp(lerp(h.x, h.y, w.x), lerp(h.z, h.w, w.x), w.y);
}

float vnoise3(float3 p) {
    float3 i = floor(p), f = frac(p);
    float3 w = (3.0 - 2.0 * f) * f * f;
    float4 xs = i.x + float4(0, 1, 0, 1), ys = i.y + float4(0, 0, 1, 1);
    float4 h = lerp(sky_hash4(xs, ys, i.zzzz), sky_hash4(xs, ys, i.zzzz + 1.0), w.z);
    return lerp(lerp(h.x, h.y, w.x), lerp(h.z, h.w, w.x), w.y);
}

// Up to 5 octaves, each turned and scaled by (1.62, 1.18) and lifted 3.7 in
// the noise's third axis; weights halve; normalised.
float sky_fbm2(float2 p, int octaves) {
    float sum = 0.0, amp = 0.5, norm = 0.0;
    [loop] for (int o = 0; o < 5; ++o) {
        if (o >= octaves) break;
        sum += amp * vnoise3(float3(p, 3.7 * float(o)));
        norm += amp;
        amp *= 0.5;
        p = float2(1.62 * p.x - 1.18 * p.y, 1.18 * p.x + 1.62 * p.y);
    }
    return sum / max(norm, 1e-6);
}

float wb_fbm(float2 p, int octaves) {
    float sum = 0.0, amp = 0.5, norm = 0.0;
    [loop] for (int o = 0; o < 5; ++o) {
        if (o >= octaves) break;
        sum += amp * vnoise2q(p);
        norm += amp;
        amp *= 0.5;
        p = float2(1.73 * p.x - 1.02 * p.y, 1.02 * p.x + 1.73 * p.y) + 7.31;
    }
    return sum / max(norm, 1e-6);
}

// Inverted Worley: one point per cell jittered into 0.1..0.9, one minus the
// distance to the nearest of the 3 x 3 neighbourhood.
float wb_cell(float2 p) {
    float2 i = floor(p), f = frac(p);
    float best = 8.0;
    [loop] for (int k = 0; k < 9; ++k) {
        float2 o = float2(float(k % 3) - 1.0, float(k / 3) - 1.0);
        float2 c = i + o;
        float4 h = sky_hash4(c.xxyy, c.yyxx, float4(11.0, 23.0, 37.0, 53.0));
        float2 pt = o + 0.1 + 0.8 * h.xy;
        best = min(best, length(pt - f));
    }
    return 1.0 - best;
}

float pixel_angle() { return 384.0 * rtsize.w / viewp.y; }
float3 sun_hue() { return sun_col.rgb / max(max(sun_col.r, max(sun_col.g, sun_col.b)), 1e-4); }
int land_kind() { return int(landp.x + 0.5); }

// The far-below colours shared by the world below and the deck sheet: the
// lit band and the art colour of the downward ray.
void below_colours(float3 d, float3 h0, out float3 band, out float3 art) {
    bool m = measured();
    band = max(m ? skylut[17].rgb : h0, h0);
    art = lerp(h0, sky_lut(clamp(d.y, -0.9, -0.03)), m ? 0.75 : 0.0);
}

// The cumulus sea's height field at pattern position q.
float wb_height(float2 q, int octaves) {
    q += float2(frame.z, 0.37 * frame.z) * 0.010;
    float2 w = float2(vnoise2q(q * 0.29), vnoise2q(q * 0.29 + float2(5.2, 1.3)));
    float n = wb_fbm(q + 1.7 * w, min(octaves, 3));
    float threshold = lerp(0.62, 0.44, smoothstep(0.2, 0.8, vnoise2q(q * 0.07 + 3.3)));
    float b = wb_cell(1.6 * (q + 0.9 * w));
    if (octaves > 2) b = b * 0.62 + wb_cell(3.9 * (q + 0.9 * w) + 7.7) * 0.38;
    return (n - threshold) / 0.20 * 0.75 + (b - 0.45) * 1.6;
}
float wb_top(float h) {
    float x = saturate(h);
    return x * (2.0 - x);
}

// The country far below the sky decks, and the mountains' height over it.
float wb_mountains(float2 g, int octaves) {
    float el = saturate((wb_fbm(0.16 * g + 41.0, octaves) - 0.43) / 0.22);
    float r0 = 1.0 - abs(2.0 * wb_fbm(0.5 * g + 13.0, octaves) - 1.0);
    return smoothstep(0.30, 0.85, el) * r0 * r0;
}

// The world below the sky decks along d: a ray-marched cumulus sea whose
// breaks show a country far below.
float3 world_below(float3 d, float2 p, float3 h0, float3 hz, float pa) {
    float O = 1.0 / screen.w;
    float mu = min(d.y, -1e-4);
    float3 cam = camera_pos();
    float Hc = 0.55 * O;
    float yt = haze.z - land.w * O + 0.25 * Hc;
    float yb = yt - Hc;
    float sc = landp.y / O;
    float3 L = normalize(float3(sun.x, max(sun.y, 0.15), sun.z));
    float3 band, art;
    below_colours(d, h0, band, art);
    float3 hue = sun_hue();
    float tt = max((cam.y - yt) / -mu, 0.0), tb = max((cam.y - yb) / -mu, 0.0);
    float foot = tb * pa * sc / max(-mu, 0.04);
    int octaves = foot < 0.06 ? 4 : (foot < 0.25 ? 3 : 2);
    float far_blend = smoothstep(0.25, 1.2, foot);
    float3 clouds = 0.0;
    float trans = 1.0;
    float first = tb;
    if (far_blend < 0.999) {
        float2 qt = (cam.xz + d.xz * tt) * sc;
        float3 drift = lerp(float3(1.16, 0.98, 0.84), float3(0.90, 0.95, 1.10),
                            smoothstep(0.3, 0.7, vnoise2q(qt * 0.05 + 2.1)));
        float3 lit = max(2.0 * art, 1.25 * band) * lerp(float3(1, 1, 1), hue, 0.70) * drift * land.rgb;
        float3 shade = art * float3(0.50, 0.53, 0.80) * 0.48 * land.rgb;
        float forward = saturate(mie(dot(d, L), 0.65) * 4.0);
        int NS = frame.w >= 2.0 ? 9 : 6;
        float jitter = lerp(ign(p), 0.5, smoothstep(0.5, 0.8, -mu));
        float3 cap = max(1.6 * band, 2.0 * art);
        bool hit = false;
        [loop] for (int i = 0; i < NS; ++i) {
            float f = 1.0 - (float(i) + jitter) / float(NS);
            float y = lerp(yb, yt, f);
            float ts = max((cam.y - y) / -mu, 0.0);
            float2 at = cam.xz + d.xz * ts;
            float top = wb_top(wb_height(at * sc, octaves));
            float a = smoothstep(f - 0.14 - 0.6 / float(NS), f + 0.14, top) *
                      smoothstep(-0.05, 0.20, f - 0.55 * (1.0 - top)) * (1.0 - exp(-4.5 / float(NS)));
            if (a < 0.004) continue;
            if (!hit) first = ts, hit = true;
            float tops = wb_top(wb_height((at + L.xz * (0.45 * Hc / L.y)) * sc, min(octaves, 2)));
            float slope = saturate(0.55 + 2.2 * (top - tops));
            float occlusion = saturate((tops - top - 0.30) / 0.30);
            float light = slope * (1.0 - 0.55 * occlusion);
            float3 c = lerp(shade, lit, saturate(0.8 * light + 0.2 * f)) * lerp(0.55, 1.0, saturate(1.3 * f)) +
                       lit * forward * (1.0 - smoothstep(0.0, 0.25, top)) * 0.55 * (1.0 - occlusion);
            clouds += trans * a * min(c, cap);
            trans *= 1.0 - a;
            if (trans < 0.02) break;
        }
    }
    float3 ground = 0.0;
    if (trans > 0.015 || far_blend > 0.001) {
        float yg = yb - 6.0 * O;
        float tg = max((cam.y - yg) / -mu, 0.0);
        float2 hitg = cam.xz + d.xz * tg;
        float2 g = hitg * 0.20 / O;
        float gf = tg * pa * 0.20 / O / max(-mu, 0.04);
        int go = gf < 0.02 ? 5 : (gf < 0.08 ? 4 : 3);
        float detail = 1.0 - smoothstep(0.08, 0.30, gf);
        float cont = wb_fbm(0.16 * g + 41.0, go);
        float sea = 1.0 - smoothstep(0.425, 0.435, cont);
        float el = saturate((cont - 0.43) / 0.22);
        float mountains = wb_mountains(g, go);
        float2 towards = normalize(L.xz + float2(1e-6, 0.0));
        float relief = 1.0 + clamp(9.0 * (mountains - wb_mountains(g + towards * 0.05, go)), -0.45, 0.45);
        float2 fq = 3.0 * g + 1.3 * float2(vnoise2q(0.9 * g - 0.5), vnoise2q(0.9 * g - 0.5 + float2(3.1, 7.7)));
        float2 cell = floor(fq);
        float pick = sky_hash4(cell.xxxx, cell.yyyy, float4(5, 5, 5, 5)).x;
        float3 albedo = pick < 0.30 ? float3(0.30, 0.42, 0.15)
                      : (pick < 0.55 ? float3(0.55, 0.52, 0.24)
                                     : (pick < 0.78 ? float3(0.44, 0.35, 0.21) : float3(0.22, 0.34, 0.13)));
        float2 fr = abs(frac(fq) - 0.5);
        albedo *= 1.0 - 0.38 * smoothstep(0.42, 0.49, max(fr.x, fr.y)) * detail;
        albedo = lerp(float3(0.36, 0.40, 0.19), albedo, detail);
        albedo = lerp(albedo, float3(0.10, 0.19, 0.08), smoothstep(0.50, 0.60, wb_fbm(1.3 * g + 3.0, go)));
        float coast = cont - 0.43;
        if (coast > 0.0 && coast < 0.02) albedo = float3(0.72, 0.66, 0.48);
        albedo = lerp(albedo, float3(0.36, 0.34, 0.32), smoothstep(0.08, 0.35, mountains));
        albedo = lerp(albedo, float3(0.92, 0.94, 0.98), smoothstep(0.38, 0.55, mountains));
        float rw = 0.007 + 0.012 * gf;
        float river = (1.0 - smoothstep(0.6 * rw, rw, abs(wb_fbm(0.42 * g + 77.0, go) - 0.5))) *
                      (1.0 - smoothstep(0.2, 0.6, el)) * 0.007 / rw;
        float ym = 0.5 * (yt + yb);
        float csh = smoothstep(-0.15, 0.35, wb_height((hitg + L.xz * ((ym - yg) / L.y)) * sc, 2));
        float3 lg = lerp(0.5 * h0, max(1.15 * h0, band) * lerp(float3(1, 1, 1), hue, 0.3),
                         saturate(L.y) * (1.0 - 0.6 * csh));
        ground = albedo * lg * 2.3 * relief;
        float3 water = lerp(float3(0.04, 0.12, 0.20), float3(0.10, 0.30, 0.32), smoothstep(0.37, 0.43, cont)) * lg * 1.9;
        water = lerp(water, 0.9 * h0, 0.25 + 0.35 * pow(1.0 - saturate(-mu), 4.0));
        float3 rd = float3(d.x, -d.y, d.z);
        water += max(1.2 * h0, band) * lerp(float3(1, 1, 1), hue, 0.5) * pow(saturate(dot(rd, L)), 90.0) * 3.0 *
                 (1.0 - csh);
        ground = lerp(ground, water, max(sea, saturate(river)));
        ground = lerp(ground, lerp(h0, h0 * float3(0.80, 0.90, 1.12), 0.6) * 1.02,
                      0.08 + 0.42 * (1.0 - exp(-tg / (O * max(2.0 * landp.z, 1.0)))));
    }
    float3 col = clouds + trans * ground;
    col = lerp(col, lerp(ground, art * 1.15 * land.rgb, 0.85), far_blend);
    float fog = 1.0 - exp(-max(first - haze_tint.w, 0.0) / (O * max(landp.z, 0.5)));
    return lerp(col, lerp(h0, hz, 0.25), fog);
}

// The colour beyond the map along d, and the share of it that land or
// ridges cover (which hides the high clouds).
float3 sky_void(float3 d, float2 p, out float cover) {
    float O = 1.0 / screen.w;
    float mu = d.y;
    float3 hz = horizon(d);
    float3 col = lerp(hz, sky_colour(d, false), smoothstep(0.02, 0.30, mu));
    cover = 0.0;
    int kind = land_kind();
    if (kind == 0) return col;
    float3 cam = camera_pos();
    float py = haze.z - land.w * O;
    float elevation = asin(clamp(mu, -1.0, 1.0));
    float pa = pixel_angle();
    float3 h0 = horizon(normalize(float3(d.x, 0.0, d.z) + float3(1e-6, 0.0, 0.0)));
    if (mu < -1e-4 && cam.y > py) {
        float w = smoothstep(0.0, 6.0 * pa, -elevation);
        if (kind == 3) {
            col = lerp(hz, world_below(d, p, h0, hz, pa), w);
        } else {
            float t = (cam.y - py) / -mu;
            float2 q = (cam.xz + d.xz * t) * landp.y / O;
            float foot = t * pa * landp.y / O / max(-mu, 0.05);
            int octaves = foot < 0.05 ? 5 : (foot < 0.2 ? 4 : (foot < 0.6 ? 3 : 2));
            float detail = 1.0 - smoothstep(0.4, 2.5, foot);
            float n = sky_fbm2(q, octaves);
            float3 g = h0 * land.rgb;
            if (kind == 1) {
                g *= 0.86 + 0.24 * lerp(0.5, sin(2.1 * q.x + 0.7 * q.y + 5.0 * n) * 0.5 + 0.5, detail) + 0.12 * (n - 0.5);
            } else if (kind == 2) {
                float swell = sky_fbm2(float2(3.0 * q.x, 0.8 * q.y), octaves);
                g *= 0.78 + 0.35 * lerp(0.5, swell, detail) + 0.25 * smoothstep(0.62, 0.8, swell) * detail;
            } else if (kind == 4) {
                float woods = smoothstep(0.48, 0.58, sky_fbm2(q * 0.5 + 9.1, octaves));
                g *= lerp(float3(1.08, 1.02, 0.82), float3(0.62, 0.70, 0.60), woods * detail) *
                     (0.80 + 0.4 * lerp(0.5, n, detail));
            } else if (kind == 5) {
                g = g * (0.72 + 0.4 * lerp(0.5, n, detail)) +
                    hz * float3(0.35, 0.10, 0.02) * smoothstep(0.66, 0.78, n) * detail;
            } else {
                g *= lerp(0.84, 1.08, lerp(0.5, smoothstep(0.30, 0.75, sky_fbm2(q * 0.45, octaves)), detail));
            }
            g *= lerp(float3(1.07, 1.0, 0.88), float3(0.92, 1.0, 1.08), lerp(0.5, sky_fbm2(q * 0.23 + 17.0, octaves), detail));
            float fog = 1.0 - exp(-max(t - haze_tint.w, 0.0) / (O * max(landp.z, 0.5)));
            float3 lit = g * lerp(float3(1, 1, 1), lerp(h0, hz, 0.35) / max(h0, 1e-3), 0.5 * (1.0 - fog));
            col = lerp(hz, lerp(lit, h0, fog), w);
        }
        cover = w;
    }
    if (ridge.w > 0.0 && elevation > -0.08 && elevation < 1.2 * ridge.w) {
        float az = atan2(d.x, d.z);
        bool crests = kind == 5 || kind == 6 || kind == 2;
        [loop] for (int l = 0; l < 3; ++l) {
            float L = float(l);
            float2 q = float2(az * (3.0 + 3.5 * L) + 11.3 * L, 5.1 * L);
            float r = sky_fbm2(q, 4);
            if (crests) r = 1.0 - abs(2.0 * sky_fbm2(q * 0.8 + 2.0, 4) - 1.0) * 0.6 - 0.4 * (1.0 - r);
            else if (kind == 3) r = smoothstep(0.35, 0.9, r);
            float height = ridge.w * (0.45 + 0.30 * L) * saturate(1.25 * r - 0.15) - 0.01 * L;
            float m = smoothstep(height + pa, height - pa, elevation);
            float tint = 0.70 - 0.25 * L;
            float3 rc = lerp(hz * ridge.rgb, hz, tint);
            rc = lerp(rc, hz, 0.45 * smoothstep(height, -0.01, elevation) * (1.0 - 0.3 * L));
            if (landp.w > 0.0)
                rc = lerp(rc, max(hz * 1.15, rc), landp.w * smoothstep(0.55, 0.85, r) *
                                                       smoothstep(0.55 * height, 0.85 * height, elevation) *
                                                       (1.0 - 0.6 * tint));
            col = lerp(col, rc, m);
            cover = max(cover, m);
        }
    }
    return col;
}

// The deck sheet's density at pattern position q: a warped fractal sum
// with lanes drawn across the wind.
float sheet_density(float2 q, int octaves) {
    float2 warp = float2(vnoise2q(q * 0.5), vnoise2q(q * 0.5 + float2(4.7, 1.9))) - 0.5;
    float lanes = vnoise2q(q * float2(0.35, 1.4) + 8.3);
    return smoothstep(0.47, 0.70, sky_fbm2(q + 1.1 * warp, octaves) + 0.34 * (lanes - 0.5));
}

// The cloud sheet under the sky decks laid over the void colour v along d:
// two planes below the floor, seen only from above along falling rays.
float3 deck_sheet(float3 d, float3 v) {
    if (edge2.y <= 0.0 || d.y >= -0.004) return v;
    float O = 1.0 / screen.w;
    float3 cam = camera_pos();
    float top_y = haze.z - edge2.z, base_y = haze.z - edge2.w;
    if (cam.y <= top_y) return v;
    float deck_ref = land.w / (4.4 * screen.w);
    float cells = focusw.z > 0.5 ? 1.25 / max(min(O, 1.25 * deck_ref), 1e-3) : 1.25 / O;
    float t0 = (cam.y - top_y) / -d.y, t1 = (cam.y - base_y) / -d.y;
    float footprint = t0 * pixel_angle() * cells / max(-d.y, 0.05);
    float strength = edge2.y;
    float fade = smoothstep(0.3 * O, 1.1 * O, t0) * (1.0 - smoothstep(6.0 * O, 11.0 * O, t0)) *
                 lerp(1.0, 0.6, smoothstep(0.3, 1.0, footprint));
    if (fade * strength < 0.005) return v;
    float2 drift = float2(1.0, 0.37) * 0.045 * frame.z;
    float2x2 stretch = float2x2(0.92, 0.39, -0.26, 0.61);
    float2 qt = mul(stretch, (cam.xz + d.xz * t0) * cells + drift);
    float2 qb = mul(stretch, (cam.xz + d.xz * t1) * cells + drift * 1.12);
    float top = sheet_density(qt, 3), base = sheet_density(qb, 2);
    float sunward = sheet_density(qt + normalize(sun.xz + float2(1e-6, 0.0)) * 0.30, 1);
    float top_a = saturate(strength * fade * top * 0.68);
    float base_a = saturate(strength * fade * max(base, top * 0.5) * 0.45) * (1.0 - top_a);
    float3 h0 = horizon(normalize(float3(d.x, 0.0, d.z) + float3(1e-6, 0.0, 0.0)));
    float3 band, art;
    below_colours(d, h0, band, art);
    float3 lit = max(2.1 * art, 1.5 * band) * lerp(float3(1, 1, 1), sun_hue(), 0.65) * land.rgb;
    float3 shade = lit * float3(0.66, 0.70, 0.86) * 0.72;
    float light = saturate(0.60 + 2.2 * (top - sunward));
    float3 ctop = lerp(shade, lit, light) + lit * 0.40 * (1.0 - smoothstep(0.0, 0.5, top)) * light;
    float3 cbase = lerp(shade, lit, 0.30 * light) * 0.92;
    float far_w = 1.0 - exp(-max(t0 - haze_tint.w, 0.0) / (O * max(0.6 * landp.z, 0.5)));
    float3 cap = max(1.7 * band, 2.2 * art);
    ctop = min(lerp(ctop, band * 1.1, far_w), cap);
    cbase = min(lerp(cbase, band * 1.1, far_w), cap);
    return v * (1.0 - top_a - base_a) + ctop * top_a + cbase * base_a;
}

// What the empty pixels beyond the map show along d: the sheet over the
// void colour, and the land's cover.
float3 beyond(float3 d, float2 p, out float cover) {
    float3 v = sky_void(d, p, cover);
    return deck_sheet(d, v);
}

// Whether a tile under the rectangle of pixels from a to b (corners
// included, clamped to the target) has its mark at or above `mark` (with
// `above`) or below it.
bool any_tile_marked(int2 a, int2 b, float mark, bool above) {
    int2 last = int2(rtsize.xy) - 1;
    int2 t0 = clamp(min(a, b), int2(0, 0), last) / 64, t1 = clamp(max(a, b), int2(0, 0), last) / 64;
    uint across = (uint(rtsize.x) + 63u) / 64u;
    [loop] for (int ty = t0.y; ty <= t1.y; ++ty)
        [loop] for (int tx = t0.x; tx <= t1.x; ++tx)
            if ((SKY_TILES[uint(ty) * across + uint(tx)].x >= mark) == above) return true;
    return false;
}

// Whether a tile of the map holds an empty pixel on the row or column of
// pixels from a to b (ends included): only then can a search along it find
// open void.
bool tiles_hold_empty(int2 a, int2 b) { return any_tile_marked(a, b, 0.5, true); }

// Whether no pixel of the rectangle from a to b inside the window is
// covered, as far as the tiles under it tell (never without the map).
bool tiles_wholly_empty(int2 a, int2 b) { return !any_tile_marked(a, b, 1.5, false); }

bool empty_pixel(int2 q) { return in_window(float2(q) + 0.5) && scene_depth(q) <= 0.0; }
bool covered_inside(int2 q) { return in_window(float2(q) + 0.5) && scene_depth(q) > 0.0; }

// An empty pixel that covered pixels 4 pixels away on both sides along one
// axis do not close in (a crack is not the void; taps outside the window
// do not close in).
bool open_void(int2 q) {
    if (!empty_pixel(q)) return false;
    const int2 axes[4] = {int2(4, 0), int2(0, 4), int2(3, 3), int2(3, -3)};
    [unroll] for (int a = 0; a < 4; ++a)
        if (covered_inside(q + axes[a]) && covered_inside(q - axes[a])) return false;
    return true;
}

// How much of a covered surface at `surface`, dist away, the world below
// replaces on the sky decks: the cards deep below the floor, the rim of
// the deck far away, and for raised cameras everything well below the
// floor and away from the players.
float card_replacement(float3 surface, float dist) {
    float O = 1.0 / screen.w;
    float fl = haze.z, sy = surface.y;
    float D = land.w * O;
    float deep = 1.0 - smoothstep(fl - min(1.4 * O, 0.6 * D), fl - min(O, 0.45 * D), sy);
    float rim = (1.0 - smoothstep(fl - 0.45 * O, fl - 0.2 * O, sy)) * smoothstep(3.0 * O, 4.5 * O, dist);
    float r = dbg.w * max(deep, rim) * smoothstep(0.8 * O, 1.4 * O, dist);
    if (focusw.z > 0.5 && land.w > 0.0) {
        float deck_ref = land.w / (4.4 * screen.w);
        float raised = smoothstep(1.25, 1.6, O / deck_ref);
        if (raised > 0.0) {
            float away = length(surface.xz - focusw.xy);
            r = max(r, dbg.w * raised * (1.0 - smoothstep(fl - 0.75 * D, fl - 0.6 * D, sy)) *
                           smoothstep(0.8 * deck_ref, 1.4 * deck_ref, away));
        }
    }
    return saturate(r);
}

// Whether the void map's open-void mask follows its tiles.
bool void_mask_there() { return SKY_TILES[0].w >= 0.5; }

// open_void of every pixel, as the void map's mask holds it when there is
// one (`mask`: void_mask_there(); the same answer, read in one load instead
// of up to nine). The mask is 0 outside the window, so only pixels outside
// the target need a test.
bool open_void_seen(int2 q, bool mask) {
    if (!mask) return open_void(q);
    if (uint(q.x) >= uint(rtsize.x) || uint(q.y) >= uint(rtsize.y)) return false;
    // One lane of the entry is read, not all four.
    uint lane = (uint(q.x) / 32u) & 3u;
    float bits = SKY_TILES[sky_tile_count() + uint(q.y) * void_mask_stride() + uint(q.x) / 128u][lane];
    return ((asuint(bits) >> (uint(q.x) & 31u)) & 1u) != 0u;
}

// The 32 taps of a Vogel disc of radius 1 (tap i at the golden angle times
// i, sqrt((i + 0.5) / 32) from the centre), turned per pixel.
static const float2 kVogelTaps[32] = {
float2(0.125, 0),
float2(-0.159645032, 0.146247953),
float2(0.0244361832, -0.278438275),
float2(0.201222247, 0.262458773),
float2(-0.36926758, -0.0653180996),
float2(0.34980242, -0.222515768),
float2(-0.117002054, 0.435241909),
float2(-0.223136025, -0.429633931),
float2(0.484115241, 0.176797718),
float2(-0.503640991, 0.207896013),
float2(0.242788079, -0.518824584),
float2(0.179414526, 0.572001248),
float2(-0.540757043, -0.313379675),
float2(0.634369528, -0.13946434),
float2(-0.387144895, 0.550675794),
float2(-0.0894407433, -0.690199503),
float2(0.549072418, 0.462757474),
float2(-0.738878432, 0.0305558893),
float2(0.538954519, -0.536332943),
float2(-0.0360574215, 0.779791551),
float2(-0.512818043, -0.614526366),
float2(0.812359668, 0.10930128),
float2(-0.688310385, 0.478908982),
float2(0.188085737, -0.836061454),
float2(0.435033444, 0.759190953),
float2(-0.850448433, -0.271316166),
float2(0.826102426, -0.38168021),
float2(-0.357885122, 0.855156851),
float2(-0.3194104, -0.888032655),
float2(0.849910111, 0.446685352),
float2(-0.944033861, 0.248847481),
float2(0.536593301, -0.834531383)};

float2 turned(float2 v, float2 cs) { return float2(v.x * cs.x - v.y * cs.y, v.x * cs.y + v.y * cs.x); }

// The edge fade of a covered pixel at p: how much of it turns into what lies
// beyond the map (0 when none), and the pixel whose ray (or, in surround
// mode, whose colour) it looks at. world_y is the surface's height.
float edge_fade(float2 p, float dist, float world_y, float void_dist, bool card, out float2 look) {
    look = p;
    if (edge.x <= 0.0) return 0.0;
    float O = 1.0 / screen.w;
    bool surround = edge2.x > 0.5;
    int kind = land_kind();
    bool walls_kind = surround || kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 6;
    float fw = surround ? 0.0 : smoothstep(0.8 * backdrop.x, backdrop.y, dist);
    float wall = walls_kind ? smoothstep(0.9 * O, 1.8 * O, dist) : 0.0;
    float rs = 1.0;
    if (dbg.z > 0.0) {
        float gw = dbg.z * (1.0 - smoothstep(0.05 * O, 0.45 * O, world_y - haze.z)) * smoothstep(1.1 * O, 2.2 * O, dist);
        fw = max(fw, gw);
        rs = 1.0 + 0.8 * gw;
    }
    float ef = 0.0;
    float reach = edge.z * rs;
    bool mask = void_mask_there();
    if (fw > 0.0 && void_dist <= reach + 2.0) {
        float rotation = 6.2831853 * frac(52.9829189 * frac(dot(p, float2(0.06711056, 0.00583715))));
        float2 cs = float2(cos(rotation), sin(rotation));
        bool any = false;
        [loop] for (int k = 0; k < 8 && !any; ++k) {
            // Eight directions an eighth of a turn apart.
            const float2 eighths[8] = {float2(1, 0), float2(0.70710678, 0.70710678), float2(0, 1),
                                       float2(-0.70710678, 0.70710678), float2(-1, 0), float2(-0.70710678, -0.70710678),
                                       float2(0, -1), float2(0.70710678, -0.70710678)};
            float r = reach * ((k & 1) == 0 ? 0.95 : 0.5);
            any = open_void_seen(int2(p + r * turned(eighths[k], cs)), mask);
        }
        if (any) {
            float vw = 0.0, tw = 0.0;
            float2 centre = 0.0;
            // Unrolled, so that each tap of the disc is a constant rather
            // than a read of the table.
            [unroll] for (int i = 0; i < 32; ++i) {
                float u = (float(i) + 0.5) / 32.0;
                float2 q = p + reach * turned(kVogelTaps[i], cs);
                float wt = 1.0 - 0.75 * u;
                tw += wt;
                if (open_void_seen(int2(q), mask)) {
                    vw += wt;
                    centre += q * wt;
                }
            }
            ef = edge.x * fw * smoothstep(0.03, 0.45, vw / tw);
            if (vw > 0.0 && !card) look = centre / vw;
        }
    }
    float R = edge.z * (surround ? 1.2 : 0.55);
    if (wall > 0.0 && void_dist <= R + 2.0) {
        const float2 dirs[4] = {float2(0, -1), float2(-1, 0), float2(1, 0), float2(0, 1)};
        float best = 1e9;
        float2 best_dir = 0.0;
        [loop] for (int a = 0; a < 4; ++a) {
            if (!tiles_hold_empty(int2(p), int2(floor(p + dirs[a] * R)))) continue;
            [loop] for (int s = 1; s <= 8; ++s) {
                float at = R * float(s) / 8.0;
                if (at >= best) break;
                if (!open_void_seen(int2(p + dirs[a] * at), mask)) continue;
                float lo = R * float(s - 1) / 8.0, hi = at;
                [unroll] for (int b = 0; b < 3; ++b) {
                    float mid = 0.5 * (lo + hi);
                    if (empty_pixel(int2(p + dirs[a] * mid))) hi = mid;
                    else lo = mid;
                }
                if (hi < best) best = hi, best_dir = dirs[a];
                break;
            }
        }
        if (best < 1e9) {
            float ew = edge.x * wall * pow(saturate(1.0 - best / R), 1.6);
            if (ew > ef && !card) {
                ef = ew;
                look = p + best_dir * (best + 2.0);
            }
        }
    }
    return ef;
}
