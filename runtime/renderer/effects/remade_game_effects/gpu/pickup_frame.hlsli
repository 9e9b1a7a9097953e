// The pickup shader's resources, shared functions and vertex shader
// VSPickup (an effect quad and a light-pool quad per instance).
struct Inst {
    float4 pos_rad;    // world position; radius
    float4 kind_seed;  // kind, seed, draw mode, visibility
    float4 c0;
    float4 c1;
    float4 mx, my, mz, mo;  // the prop model's view-space axes and origin
};
StructuredBuffer<Inst> insts : register(t0);
cbuffer Base : register(b2) { uint base_inst; };

static const float TAU = 6.2831853;
static const float3 KEY_BLUE = float3(0.30, 0.44, 1.00);
static const float3 KEY_ICE = float3(0.80, 0.90, 1.00);

struct PVo {
    float4 pos : SV_Position;
    float2 q : TEXCOORD0;
    nointerpolation float4 ks : TEXCOORD1;  // kind, seed, draw code, visibility
    nointerpolation float4 vc : TEXCOORD2;  // view centre; radius
    nointerpolation float4 c0 : TEXCOORD3;
    nointerpolation float4 c1 : TEXCOORD4;
    nointerpolation float4 ur : TEXCOORD5;  // screen up; screen right
    nointerpolation uint inst : TEXCOORD6;
};

static const float2 kPfxCorners[6] = {float2(-1, -1), float2(-1, 1), float2(1, 1),
                                      float2(-1, -1), float2(1, 1),  float2(1, -1)};

PVo VSPickup(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    PVo o;
    o.pos = float4(2, 2, 2, 1);
    o.q = 0; o.ks = 0; o.vc = 0; o.c0 = 0; o.c1 = 0; o.ur = 0;
    uint index = base_inst + iid;
    o.inst = index;
    Inst it = insts[index];
    float3 v = to_view(it.pos_rad.xyz);
    float rad = it.pos_rad.w;
    int kind = (int)round(it.kind_seed.x);
    if (kind == 16 && it.c0.w > 3.5) rad *= 1.75;
    float nearz = scr.z;
    if (v.z < 2.5 * nearz || it.kind_seed.w <= 0.0) return o;
    float2 up = upv.xy;
    up = dot(up, up) > 1e-6 ? normalize(up) : float2(0, 1);
    float2 right = float2(up.y, -up.x);
    bool pool = vid >= 6;
    float2 corner = kPfxCorners[vid % 6];
    float ext = pool ? 3.2 : 1.0;
    float3 vp = v + float3(right * corner.x + up * corner.y, 0) * rad * ext;
    if (pool) vp.z = max(v.z - rad * ext, 2.6 * nearz);
    o.pos = fx_project(vp);
    o.q = corner * ext;
    o.ks = float4(it.kind_seed.x, it.kind_seed.y, pool ? 1.0 : 2.0 * it.kind_seed.z, it.kind_seed.w);
    o.vc = float4(v, rad);
    o.c0 = it.c0;
    o.c1 = it.c1;
    o.ur = float4(up, right);
    return o;
}

// What every effect of a pixel reads.
static float3 g_vc;
static float g_rad;
static float2 g_up, g_right;
static float g_zs;
static float2 g_pix;
static float g_bloom;
static float3 g_mx, g_my, g_mz, g_mo;
static float g_height, g_variant;
static float g_seed, g_t;
static float2 g_q;
static float3 g_c0, g_c1;
static float g_c0w, g_c1w;

float sq(float x) { return x * x; }
float cube(float x) { return x * x * x; }
float h11(float p) {
    p = frac(0.1031 * p);
    p *= p + 33.33;
    p *= p + p;
    return frac(p);
}
float2 h22(float2 p) {
    float3 q = frac(float3(p.x, p.y, p.x) * float3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yzx + 33.33);
    return float2(frac((q.x + q.y) * q.z), frac((q.x + q.z) * q.y));
}
float h21(float2 p) { return hash2(p); }
float fbm3(float2 p) {
    float s = 0.0, a = 0.5;
    [unroll] for (int o = 0; o < 3; ++o) {
        s += a * vnoise(p);
        p = 2.07 * p + 7.3;
        a *= 0.5;
    }
    return s * 1.1429;
}
float glow(float r, float k) { return exp(-r * r * k); }
float seg_dist(float2 p, float2 a, float2 b) {
    float2 ab = b - a;
    float s = saturate(dot(p - a, ab) / max(dot(ab, ab), 1e-8));
    return length(p - a - ab * s);
}
float3 scene_point(float2 pixel, float z) {
    float2 ndc = float2(pixel.x * tgt.z * 2.0 - 1.0, 1.0 - pixel.y * tgt.w * 2.0) - tm.xy;
    float sx = (ndc.x + 1.0) * 0.5 * scr.x, sy = (ndc.y + 1.0) * 0.5 * scr.y;
    return float3((sx - vproj.z) / vproj.x * z, (sy - vproj.w) / vproj.y * z, z);
}
float2 arc(float2 q, float2 a, float2 b, float t, float seed, float amp, float width) {
    float2 ab = b - a;
    float L = max(length(ab), 1e-4);
    float2 dir = ab / L;
    float s = saturate(dot(q - a, dir) / L);
    float env = sin(PI * s);
    float off = (fbm3(float2(5.0 * L * s + 31.0 * seed, t + 7.0 * seed)) - 0.5) * 2.0 * amp * env +
                (vnoise(float2(19.0 * L * s + 13.0 * seed, 1.7 * t)) - 0.5) * 0.45 * amp * env;
    float2 pt = a + dir * (L * s) + float2(-dir.y, dir.x) * off;
    float dist = length(q - pt);
    return float2(exp(-dist / (0.35 * width)), exp(-dist / (2.8 * width)));
}
float sparkles(float2 q, float t, float seed, float cells, float rise, float size) {
    float2 p = q * cells + float2(11.0 * seed, -t * rise * cells);
    float2 id = floor(p);
    float2 o = h22(id + 3.1 * seed) - 0.5;
    float tw = 0.5 + 0.5 * sin(t * (5.0 + 6.0 * h21(1.7 * id)) + TAU * h21(id));
    float on = step(0.55, h21(id + 4.2));
    float d = length(frac(p) - 0.5 - 0.7 * o);
    return on * tw * tw * exp(-d * d / (size * size));
}
float3 pfx_fire_ramp(float x, float3 base, float3 hot) {
    float3 deep = base * base * float3(0.65, 0.30, 0.14);
    float3 c = lerp(float3(0, 0, 0), deep, saturate(3.0 * x));
    c = lerp(c, base, saturate(2.0 * x - 0.45));
    c = lerp(c, hot, saturate(1.7 * x - 0.9));
    return lerp(c, float3(1.0, 0.98, 0.92), saturate(2.0 * x - 1.7));
}
float bolt(float2 q, float2 at, float2 dir, float len, float w) {
    float2 d = q - at;
    float along = dot(d, -dir);
    float side = dot(d, float2(-dir.y, dir.x));
    float head = exp(-dot(d, d) / (w * w));
    float trail = (along > 0.0 ? exp(-along / len) : exp(-along * along / (w * w))) *
                  exp(-side * side / (w * w * (0.35 + 0.6 * saturate(along / len))));
    return 1.6 * head + 0.85 * trail;
}
float3 lit(float3 vpos, float3 n) {
    float ndl = dot(n, -normalize(light.xyz + 1e-6));
    float key = saturate((ndl + 0.25) / 1.25) * shadeg.x * light.w / 255.0 * amb.w;
    float3 c = 1.2 * amb.rgb + key * float3(1.0, 0.96, 0.9);
    for (int i = 0; i < 16; ++i) {
        float4 pr = lights[2 * i];
        if (pr.w <= 0.0) break;
        float4 ci = lights[2 * i + 1];
        float3 d = pr.xyz - vpos;
        float len = length(d);
        float att = saturate(1.0 - len / pr.w);
        c += ci.rgb * ci.w * att * att * (0.4 + 0.6 * saturate(0.5 * dot(n, d) / max(len, 0.001) + 0.5)) * 0.55;
    }
    return min(c, 1.6);
}
float3 to_vn(float3 n) { return normalize(float3(g_right * n.x + g_up * n.y, -n.z)); }
float3 env_light(float3 n) {
    return lerp(float3(0.20, 0.17, 0.14), float3(1.0, 0.98, 0.94), smoothstep(-0.35, 0.85, n.y)) +
           0.35 * pow(1.0 - abs(n.y), 4.0);
}
float3 shade_solid(float3 n, float3 albedo, float metal, float gloss) {
    float3 L = lit(g_vc, to_vn(n));
    float3 r = reflect(float3(0, 0, -1), n);
    float fresnel = 0.04 + 0.96 * pow(1.0 - saturate(n.z), 5.0);
    float3 spec = env_light(r) * lerp(float3(fresnel, fresnel, fresnel), albedo, metal);
    float highlight = pow(saturate(dot(r, normalize(float3(-0.45, 0.7, 0.55)))), lerp(16.0, 90.0, gloss)) *
                      lerp(0.6, 1.6, gloss);
    return albedo * (1.0 - metal) * L * 0.9 +
           (spec * (0.35 + 0.45 * gloss) + highlight * lerp(float3(1, 1, 1), albedo, 0.5 * metal)) *
               min(0.6 * L + 0.4, 1.2);
}
float4 over(float4 top, float4 bottom) { return top + bottom * (1.0 - top.a); }

// Model space (kinds 16 and above).
float3 mpt(float3 p) { return g_mo + p.x * g_mx + p.y * g_my + p.z * g_mz; }
float3 to_model(float3 v) {
    float3 d = v - g_mo;
    return float3(dot(d, g_mx) / max(dot(g_mx, g_mx), 1e-12), dot(d, g_my) / max(dot(g_my, g_my), 1e-12),
                  dot(d, g_mz) / max(dot(g_mz, g_mz), 1e-12));
}
float2 to_px(float3 P) {
    float4 c = fx_project(P);
    float2 ndc = c.xy / c.w;
    return float2((ndc.x + 1.0) * 0.5 * tgt.x, (1.0 - ndc.y) * 0.5 * tgt.y);
}
float px_len(float z, float len) { return len * vproj.y / (384.0 * max(z, 1.0)) * tgt.y; }
float vis_at(float3 P, float tol) { return saturate((g_zs - (P.z - tol)) / max(0.5 * tol, 0.0001)); }
bool surf(out float3 m) {
    m = 0;
    if (g_zs > 1e29) return false;
    m = to_model(scene_point(g_pix, g_zs));
    return true;
}
float star_shape(float2 d) {
    return 1.6 * exp(-3.0 * dot(d, d)) +
           0.9 * (exp(-0.9 * abs(d.x)) * exp(-6.0 * abs(d.y)) + exp(-0.9 * abs(d.y)) * exp(-6.0 * abs(d.x)));
}
float bloom_gain() { return lerp(1.0, 0.91, g_bloom); }
float gain_k(float k) { return lerp(1.0, k, g_bloom); }
// A star of `size` pixels at the view point P: (shape, |d|^2) for the pixel.
float2 star_at(float3 P, float size) {
    float2 d = (g_pix - to_px(P)) / size;
    return float2(star_shape(d), dot(d, d));
}
