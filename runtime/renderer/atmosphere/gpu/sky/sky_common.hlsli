// SkyCB mirrors SkyConstants: 29 float4 rows in the same order.

cbuffer SkyCB : register(b0) {
    float4 v2w[3];
    float4 viewp, screen, rtsize, frame, sun, sun_col, haze, haze_tint, backdrop, cloud, cloud_col, window, flags,
        fogm, fogp, hcl, hcl2, body, body2, dbg, edge, land, ridge, landp, edge2, focusw;
};
Texture2D<float4> colour_tex : register(t0);
#ifdef SKY_MS
Texture2DMS<float> depth_tex : register(t1);
#else
Texture2D<float> depth_tex : register(t1);
#endif
StructuredBuffer<float4> skylut : register(t2);

struct SkyOut {
    float4 pos : SV_Position;
};

SkyOut VSSky(uint id : SV_VertexID) {
    float2 uv = float2((id << 1) & 2, id & 2);
    SkyOut o;
    o.pos = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
    return o;
}

float luminance(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }

float scene_depth(int2 p) {
#ifdef SKY_MS
    return depth_tex.Load(p, 0);
#else
    return depth_tex.Load(int3(p, 0));
#endif
}

bool in_window(float2 p) { return p.x >= window.x && p.y >= window.y && p.x < window.z && p.y < window.w; }

float3 camera_pos() { return float3(v2w[0].w, v2w[1].w, v2w[2].w); }
float3 to_world(float3 v) { return float3(dot(v2w[0].xyz, v), dot(v2w[1].xyz, v), dot(v2w[2].xyz, v)); }

// The view-space ray through a target pixel centre (z = 1).
float3 view_ray(float2 p) {
    float gx = (p.x - frame.x) * screen.x * rtsize.z;
    float gy = 384.0 - (p.y - frame.y) * 384.0 * rtsize.w;
    return float3((gx - viewp.z) / viewp.x, (gy - viewp.w) / viewp.y, 1.0);
}

float3 world_dir(float2 p) {
    float3 d = normalize(to_world(view_ray(p)));
#ifdef SKY_PANORAMA
    if (dbg.x != 0.0) {
        float3 c = normalize(to_world(float3(0, 0, 1)));
        float ch = atan2(c.x, c.z), sh = atan2(sun.x, sun.z);
        float turn = sh - ch;
        float cs = cos(turn), sn = sin(turn);
        d = float3(d.x * cs + d.z * sn, d.y, -d.x * sn + d.z * cs);
        float pitch = asin(saturate(sun.y)) - asin(clamp(c.y, -1.0, 1.0)) + dbg.x - 1.0;
        float3 h = normalize(float3(d.x, 0.0, d.z) + 1e-6);
        float e = asin(clamp(d.y, -1.0, 1.0)) + pitch;
        d = float3(h.x * cos(e), sin(e), h.z * cos(e));
    }
#endif
    return d;
}

bool measured() { return skylut[16].z >= 0.5; }

float3 sky_lut(float mu) {
    if (!measured()) {
        float3 c = lerp(fogm.rgb * 1.25, fogm.rgb * float3(0.55, 0.72, 1.05), sqrt(saturate(mu)));
        return mu < 0.0 ? c * 0.9 : c;
    }
    float x = sign(mu) * sqrt(abs(mu));
    float f = clamp((x + 1.0) * 7.5, 0.0, 15.0);
    float i = min(floor(f), 14.0);
    return lerp(skylut[uint(i)].rgb, skylut[uint(i) + 1].rgb, f - i);
}

float3 sky_hash3(float3 p) {
    p = frac(p * 0.1031);
    p += dot(p, p.zyx + 31.32);
    return frac((p.x + p.y) * p.z).xxx;
}
float hash1(float3 p) { return sky_hash3(p).x; }

float vnoise2(float2 p) {
    float2 i = floor(p), f = frac(p);
    float2 w = (3.0 - 2.0 * f) * f * f;
    float a = hash1(float3(i, 0)), b = hash1(float3(i + float2(1, 0), 0));
    float c = hash1(float3(i + float2(0, 1), 0)), d = hash1(float3(i + float2(1, 1), 0));
    return lerp(lerp(a, b, w.x), lerp(c, d, w.x), w.y);
}

float ign(float2 p) {
    p += frac(frame.z * 7.31) * 64.0;
    return frac(52.9829189 * frac(dot(p, float2(0.06711056, 0.00583715))));
}
float dither(float2 p) { return (ign(p) + ign(p + 17.31) - 1.0) / 255.0; }

float mie(float c, float g) {
    float g2 = g * g;
    return 1.5 * (1.0 - g2) / (2.0 + g2) * (1.0 + c * c) / pow(abs(1.0 + g2 - 2.0 * g * c), 1.5) * 0.0796;
}

float3 sky_body(float3 d) {
    float cs = dot(d, sun.xyz);
    float disc = smoothstep(body.z, body.y, cs);
    if (body.x > 0.5) {
        float3 up = abs(sun.y) < 0.99 ? float3(0, 1, 0) : float3(1, 0, 0);
        float3 r = normalize(cross(up, sun.xyz));
        float3 u = cross(sun.xyz, r);
        float radius = max(sqrt(max(1.0 - body.z * body.z, 0.0)), 1e-4);
        float2 p = float2(dot(d, r), dot(d, u)) / radius;
        float maria = vnoise2(p * 2.3) * 0.6 + vnoise2(p * 5.1) * 0.4;
        float lit = smoothstep(-1.05, -1.05 + 2.3 * body2.w, p.x);
        float3 moon = body2.rgb * (0.78 + 0.22 * smoothstep(0.35, 0.7, maria)) * (0.22 + 0.78 * lit) * disc;
        return moon + float3(0.55, 0.65, 0.85) * body.w * pow(saturate(cs), 160.0) * 0.30;
    }
    return body2.rgb * (disc + pow(saturate(cs), 900.0) * 0.35 * body.w);
}

float open_sky() {
#ifdef SKY_PANORAMA
    return 1.0;
#else
    return saturate(skylut[16].x * 2.0);
#endif
}

float3 sky_colour(float3 d, bool with_disc) {
    float3 c = sky_lut(d.y);
    float open = open_sky();
    if (open > 0.0 && (sun.w > 0.0 || sun_col.w > 0.0)) {
        float above = saturate(d.y * 8.0 + 0.6);
        float3 tint = lerp(sun_col.rgb, sky_lut(0.05) * 2.0, 0.35);
        float csl = min(dot(d, sun.xyz), body.z);
        float3 glare = tint * sun_col.w * open * (mie(csl, 0.76) * 0.055 + mie(csl, 0.35) * 0.02) * above;
        c += glare * (1.0 - saturate(c));
        if (with_disc && sun.w > 0.0) c += sky_body(d) * sun.w * open * above;
    }
    return c;
}

float meas_share() { return measured() ? saturate(skylut[16].x * 2.5) : 0.0; }

// What the world ends in along d.
float3 horizon(float3 d) {
    float3 band = skylut[17].rgb;
    float meas = meas_share();
    float3 s = sky_colour(float3(d.x, max(d.y, 0.0), d.z), false);
    float3 art = max(lerp(s, band, 0.30), s * 0.85);
    float3 h = lerp(art, fogm.rgb, lerp(1.0, fogm.w, meas));
    h = lerp(h, h * float3(0.85, 0.95, 1.15) * edge.w, smoothstep(0.0, 0.8, -d.y));
    return lerp(h, sky_colour(d, false), smoothstep(0.02, 0.30, d.y));
}

float layer_depth(float3 d, float len, float h0, float k) {
    float dh = d.y * len * k;
    float rel = abs(dh) <= 1e-3 ? 1.0 - dh / 2.0 : (1.0 - exp(-dh)) / dh;
    return exp(-max(h0 * k, -1.5)) * len * max(rel, 0.0);
}

// Aerial perspective and height fog over a surface dist away along d:
// premultiplied in-scatter (rgb) and the mean transmittance (w).
float4 aerial_haze(float3 d, float dist, float view_z) {
    float O = 1.0 / screen.w;
    float len = dist - haze_tint.w;
    if (len <= 0.0 || haze.x == 0.0 || haze.w == 0.0) return float4(0, 0, 0, 1);
    float h0 = camera_pos().y + d.y * min(dist, haze_tint.w) - haze.z;
    float far_w = len / (len + 2.0 * O);
    far_w *= far_w;
    float aerial = (1.0 - fogp.x) * layer_depth(d, len, h0, 0.4 / O);
    float ground = fogp.x * layer_depth(d, len, h0, fogp.y);
    if (fogp.z > 0.0) {
        float3 mid = camera_pos() + d * (haze_tint.w + len * 0.5);
        mid.y *= 1.7;
        float3 q = mid * (1.3 / O) + float3(0.035, 0.0, 0.02) * frame.z;
        float n = vnoise2(q.xz + q.y * 0.37);
        ground *= lerp(1.0 - fogp.z, 1.0 + fogp.z, n);
    }
    if (fogp.w > 0.0) ground *= smoothstep(0.35 * fogp.w, 0.95 * fogp.w, view_z);
    float3 od = haze.x * far_w * (aerial * haze_tint.rgb + ground);
    float3 op = min(1.0 - exp(-od), haze.w);
    float3 band = skylut[17].rgb;
    float meas = meas_share();
    float3 s = sky_colour(d, false);
    float3 art = max(lerp(s, band, 0.55) * 1.08, s);
    float3 base = lerp(art, fogm.rgb, lerp(1.0, fogm.w, meas)) +
                  sun_col.rgb * sun_col.w * mie(min(dot(d, sun.xyz), body.z), 0.7) * 0.18;
    return float4(base * op, 1.0 - dot(op, float3(1, 1, 1)) / 3.0);
}
