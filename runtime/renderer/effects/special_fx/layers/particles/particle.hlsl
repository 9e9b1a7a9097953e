// The particle layer: the spawn and motion step over the ring pool
// (CSSpawnSim, CSClear), the camera-facing quads (VSPart), their colour
// (PSPart) and their share of the reactive mask (PSPartMask). SP_SAMPLES is
// the sample count of the scene depth.

#ifndef SP_SAMPLES
#define SP_SAMPLES 1
#endif
cbuffer PartCB : register(b0) {
    float4 vrow0; float4 vrow1; float4 vrow2;
    float4 vproj;   // projection scale x, y, centre x, y
    float4 scr;     // game width, height, near z, 0
    float4 tgt;     // target width, height, their reciprocals
    float4 tm;      // jitter x, y, layer time, dt
    float4 misc;    // unit, quality, largest particle share of the height, lights
    float4 upv;
    uint4 cnt;      // pool size, groups, new particles, ring head
    float4 lights[32];
};
cbuffer Frame : register(b1) {
    float4 fogc; float4 viewp; float4 viewp_prev; float4 screen; float4 rt;
    float4 light;   // key-light direction in view space; intensity
    float4 shadeg;  // lit scale, lit offset, pre-lit scale, pre-lit offset
    float4 fogt[16];
};
struct Kind { float4 mot; float4 shp; uint4 m; float4 env; };
cbuffer KindCB : register(b2) { Kind kinds[32]; float4 rects[96]; };

struct Particle { float4 a; float4 b; uint4 c; float4 d; };
struct Group { float4 pos_radius; float4 vel_speed; uint4 col; float4 slv; uint4 idx; float4 dir; float4 ext; };
StructuredBuffer<Particle> pool_in : register(t0);
StructuredBuffer<Group> groups : register(t1);
StructuredBuffer<float4> points : register(t2);
RWStructuredBuffer<Particle> pool : register(u0);
Texture2D<float4> atlas : register(t3);
#define SP_DEPTH_REGISTER t4
#include "runtime/renderer/effects/special_fx/layers/gpu/scene_depth.hlsli"
SamplerState lin : register(s0);

static const float kTau = 6.2831853;

uint pcg(uint v) {
    uint s = v * 747796405u + 2891336453u;
    uint w = ((s >> ((s >> 28u) + 4u)) ^ s) * 277803737u;
    return (w >> 22u) ^ w;
}
float rnd(inout uint s) {
    s = pcg(s);
    return float(s >> 8) / 16777216.0;
}
float3 rnd3(inout uint s) {
    float x = rnd(s);
    float y = rnd(s);
    float z = rnd(s);
    return float3(x, y, z);
}

Particle spawn(Group g, uint j, uint slot) {
    uint s = asuint(g.dir.w) * 2654435761u + j * 40503u + slot * 97u + 12345u;
    float3 c = g.pos_radius.xyz;
    float3 p = c;
    uint mode = uint(g.ext.w + 0.5);
    if ((mode & 1u) != 0u) {
        float ang = rnd(s) * kTau;
        float q = g.ext.z * g.ext.z;
        float r = g.ext.y * sqrt(q + (1.0 - q) * rnd(s));
        p = c + float3(cos(ang) * r, 0.0, sin(ang) * r);
    } else if (g.idx.w > 0u) {
        uint k = min(uint(floor(rnd(s) * float(g.idx.w))), g.idx.w - 1u);
        p = points[g.idx.z + k].xyz;
    }
    float3 r3 = normalize(rnd3(s) * 2.0 - 1.0 + 0.0001);
    p += r3 * g.pos_radius.w * sqrt(rnd(s));
    p.y = max(p.y, g.ext.x);
    float3 off = p - c;
    float3 outward = length(off) > 0.001 ? off / length(off) : r3;
    float3 pref = g.dir.xyz;
    float3 dir = dot(pref, pref) > 1e-6 ? normalize(pref + 0.45 * r3) : normalize(outward + 0.6 * r3);
    if ((mode & 2u) != 0u) dir = normalize(float3(dir.x, 0.08 * dir.y, dir.z) + 0.0001);
    float speed = 0.55 + 0.9 * rnd(s);
    float3 jit = rnd3(s) * 2.0 - 1.0;
    Particle o;
    o.a = float4(p, 0.0);
    o.b.xyz = g.vel_speed.xyz + dir * g.vel_speed.w * speed + jit * g.slv.w;
    o.b.w = max(0.04, g.slv.y * (0.7 + 0.6 * rnd(s)));
    uint kind = g.col.w & 255u;
    uint count = max(kinds[kind].m.y, 1u);
    uint variant = min(uint(floor(rnd(s) * float(count))), count - 1u);
    o.c = uint4(g.col.x, g.col.y, g.col.z, (g.col.w & 0xFFFF00FFu) | (variant << 8));
    float size = g.slv.x * (0.7 + 0.6 * rnd(s));
    float seed = rnd(s);
    float angle = rnd(s) * kTau;
    o.d = float4(size, seed, angle, g.slv.z);
    return o;
}

[numthreads(64, 1, 1)]
void CSSpawnSim(uint3 id : SV_DispatchThreadID) {
    uint slot = id.x;
    uint n = cnt.x;
    if (slot >= n) return;
    uint rel = (slot + n - cnt.w) % n;
    if (rel < cnt.z && cnt.y > 0u) {
        uint lo = 0u, hi = cnt.y;
        while (hi - lo > 1u) {
            uint mid = (lo + hi) / 2u;
            if (groups[mid].idx.x <= rel) lo = mid;
            else hi = mid;
        }
        Group g = groups[lo];
        pool[slot] = spawn(g, rel - g.idx.x, slot);
        return;
    }
    float dt = tm.w;
    Particle p = pool[slot];
    if (!(p.a.w < p.b.w) || !(dt > 0.0)) return;
    Kind k = kinds[p.c.w & 255u];
    float unit = misc.x;
    p.b.y += (k.mot.z - k.mot.x) * unit * dt;
    float f = k.mot.w;
    if (f > 0.0) {
        float ph = p.a.w * (2.2 + 1.6 * p.d.y) + 40.0 * p.d.y;
        p.b.x += cos(ph) * f * unit * dt * 3.0;
        p.b.z += sin(1.3 * ph) * f * unit * dt * 3.0;
    }
    p.b.xyz *= exp(-k.mot.y * dt);
    p.a.xyz += p.b.xyz * dt;
    p.a.w += dt;
    pool[slot] = p;
}

[numthreads(64, 1, 1)]
void CSClear(uint3 id : SV_DispatchThreadID) {
    if (id.x >= cnt.x) return;
    Particle z;
    z.a = 0.0; z.b = 0.0; z.c = 0u; z.d = 0.0;
    pool[id.x] = z;
}

static const float2 kCorner[6] = {float2(-1, -1), float2(-1, 1), float2(1, 1),
                                  float2(-1, -1), float2(1, 1), float2(1, -1)};

struct VOut {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float2 corner : TEXCOORD1;
    nointerpolation uint4 col : TEXCOORD2;  // core, second, accent, kind word
    nointerpolation uint rect : TEXCOORD3;  // the rect within the kind's
    float4 life : TEXCOORD4;                // t, seed, opacity, brightness
    float4 vp : TEXCOORD5;                  // view position, size
};

VOut VSPart(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    VOut o = (VOut)0;
    o.pos = float4(2.0, 2.0, 2.0, 1.0);
    Particle p = pool_in[iid];
    if (!(p.a.w < p.b.w) || p.d.x <= 0.0) return o;
    float t = clamp(p.a.w / p.b.w, 0.0, 1.0);
    float nz = scr.z;
    float4 wp = float4(p.a.xyz, 1.0);
    float3 v = float3(dot(vrow0, wp), dot(vrow1, wp), dot(vrow2, wp));
    if (v.z < 2.5 * nz) return o;
    float near_fade = clamp((v.z - 2.5 * nz) / (5.0 * nz), 0.0, 1.0);
    Kind k = kinds[p.c.w & 255u];
    uint flags = k.m.z;
    float grow = (flags & 512u) != 0u ? sqrt(t) : t;
    float size = p.d.x * lerp(k.shp.x, k.shp.y, grow);
    if ((flags & 4096u) != 0u) size *= 0.6 + 0.4 * smoothstep(0.0, 0.25, t);
    float th = tgt.y;
    float px = size / v.z * vproj.y * th / scr.y;
    float cap = misc.z * th;
    float cover = 1.0;
    if (px > cap) {
        cover = cap / px;
        size *= cover;
    }
    float2 ax = float2(1.0, 0.0);
    float hw = size, hh = size;
    if ((flags & 16u) != 0u) {
        float2 vv = float2(dot(vrow0.xyz, p.b.xyz), dot(vrow1.xyz, p.b.xyz));
        float l = length(vv);
        ax = l > 0.0001 ? vv / l : float2(0.0, -1.0);
        float ss = l / max(v.z, 0.001) * vproj.y;
        hw = size * (1.0 + min(ss * k.shp.z * 0.004, 4.0));
        hh = size * 0.55;
    } else if ((flags & 32u) != 0u) {
        ax = float2(cos(p.d.z), sin(p.d.z));
        hh = size * 0.6;
    } else if (k.shp.w != 0.0) {
        float a = p.d.z + k.shp.w * p.a.w * (p.d.y > 0.5 ? 1.0 : -1.0);
        ax = float2(cos(a), sin(a));
    }
    float2 ay = float2(-ax.y, ax.x);
    float2 c = kCorner[vid];
    float2 off = ax * c.x * hw + ay * c.y * hh;
    if ((flags & 128u) != 0u) off += ay * 0.8 * hh;
    float3 q = v + float3(off, 0.0);
    float4 clip = float4((q.x * vproj.x + vproj.z * q.z) * 2.0 / scr.x - q.z,
                         (q.y * vproj.y + vproj.w * q.z) * 2.0 / scr.y - q.z, nz, q.z);
    clip.xy += tm.xy * clip.w;
    uint count = max(k.m.y, 1u);
    uint r = (p.c.w >> 8) & 255u;
    if ((flags & 64u) != 0u) r = min(uint(floor(t * float(k.m.y))), count - 1u);
    if ((flags & 1024u) != 0u) r = (r + uint(floor(tm.z * 24.0 + 7.0 * p.d.y))) % count;
    float4 rect = rects[k.m.x + r];
    o.pos = clip;
    o.uv = lerp(rect.xy, rect.zw, float2(c.x * 0.5 + 0.5, 0.5 - c.y * 0.5));
    o.corner = c;
    o.col = p.c;
    o.rect = r;
    o.life = float4(t, p.d.y, float((p.c.w >> 16) & 255u) / 255.0 * near_fade * cover, p.d.w);
    o.vp = float4(v, size);
    return o;
}

float fog_entry(uint i) { return fogt[i >> 2][i & 3u]; }

float3 rgb8(uint v) { return float3(v & 255u, (v >> 8) & 255u, (v >> 16) & 255u) / 255.0; }

// The particle's premultiplied colour (alpha 0 for additive kinds) and
// its coverage.
float4 shade(VOut i, out float c) {
    c = 0.0;
    float4 tx = atlas.Sample(lin, i.uv);
    float a = tx.a;
    if (a <= 0.004) discard;
    float depth = nearest_depth(int2(i.pos.xy));
    float sz = depth > 1e-9 ? scr.z / depth : 1e30;
    float s = clamp((sz - i.vp.z) / max(1.2 * i.vp.w, 0.12 * misc.x), 0.0, 1.0);
    s = s * s * (3.0 - 2.0 * s);
    Kind k = kinds[i.col.w & 255u];
    uint flags = k.m.z;
    float t = i.life.x;
    float envelope = smoothstep(0.0, max(k.env.x, 0.001), t) * (1.0 - smoothstep(k.env.y, 1.0, t));
    float op = i.life.z * s * envelope;
    if (op <= 0.002) discard;
    float z = clamp(max(i.vp.z, 1.0), 1.0, 65535.0);
    float e = floor(log2(z));
    float m = z / exp2(e);
    float fp = (e + 2.0 - 2.0 / m) * 4.0;
    uint fi = uint(clamp(floor(fp), 0.0, 63.0));
    uint fj = min(fi + 1u, 63u);
    float f = saturate(lerp(fog_entry(fi), fog_entry(fj), saturate(fp - float(fi))) / 255.0);
    float3 core = rgb8(i.col.x), second = rgb8(i.col.y), accent = rgb8(i.col.z);
    float l = clamp(tx.r / max(a, 0.001), 0.0, 1.0);
    uint tint = k.m.w;
    float3 base;
    if ((flags & 256u) != 0u && i.rect + 1u >= max(k.m.y, 1u)) {
        base = tx.rgb / max(a, 0.001);
    } else if ((flags & 2048u) != 0u) {
        float h = 6.0 * frac(7.13 * i.life.y);
        float3 hue = float3(saturate(abs(h - 3.0) - 1.0), saturate(2.0 - abs(h - 2.0)), saturate(2.0 - abs(h - 4.0)));
        base = lerp(hue, 1.0, 0.25) * (0.35 + 0.65 * l);
    } else if (tint >= 2u) {
        base = second * l * 1.15;
    } else {
        float x = (flags & 1024u) != 0u ? sqrt(l * a) : (l * a) * (l * a);
        float3 r = lerp(second, accent, saturate(1.0 - 2.5 * x) * 0.35);
        float3 col = 0.0;
        col = lerp(col, 0.55 * r * r, saturate(x / 0.15));
        col = lerp(col, r, saturate((x - 0.15) / 0.2));
        col = lerp(col, core, saturate((x - 0.86) / 0.09));
        col = lerp(col, 1.0, saturate((x - 0.95) / 0.05) * 0.7);
        base = col;
    }
    if ((flags & 8u) != 0u) {
        float tone = l > 0.62 ? 1.0 : (l > 0.18 ? 0.72 : l * 0.5);
        base = tone * (tint == 2u ? second : lerp(second, 1.0, 0.35));
        if (l < 0.12) base = float3(0.03, 0.02, 0.04);
    }
    float b = i.life.w * k.env.z;
    c = a * op;
    if ((flags & 1u) != 0u) return float4(base * a * b * op * (1.0 - f), 0.0);
    float3 colour = base * b;
    if ((flags & 4u) != 0u) {
        float3 n = normalize(float3(0.6 * i.corner, -1.0));
        float key = saturate((dot(n, -normalize(light.xyz + 0.000001)) + 0.6) / 1.6);
        float3 lit = clamp(shadeg.y / 255.0, 0.14, 0.55) + key * shadeg.x * light.w / 255.0 * float3(1.0, 0.96, 0.9);
        uint count = uint(misc.w);
        for (uint j = 0u; j < count; ++j) {
            float4 at = lights[2u * j];
            float d = distance(i.vp.xyz, at.xyz);
            float w = saturate(1.0 - d / max(at.w, 0.001));
            lit += lights[2u * j + 1u].rgb * w * w * 0.6;
        }
        if ((flags & 8u) != 0u) lit = lit.r > 0.5 ? max(lit, 0.85) : 0.62;
        colour = base * lit * (1.0 - k.env.w) + base * k.env.w * b;
    }
    return float4(lerp(colour * c, fogc.rgb * c, f), c);
}

float4 PSPart(VOut i) : SV_Target {
    float c;
    return shade(i, c);
}

float4 PSPartMask(VOut i) : SV_Target {
    float c;
    float4 o = shade(i, c);
    return float4(saturate(max(1.5 * c, max(o.r, max(o.g, o.b)))), 0.0, 0.0, 0.0);
}
