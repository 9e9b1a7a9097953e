// The effect shader's resources, records and the shared functions
// (projection, fog, scene depth, key-light occlusion, lighting, noise),
// which the other effect shaders start from. FX_SAMPLES is the scene's
// sample count; above 1 the scene depth is read multisampled.
#if FX_SAMPLES > 1
#define FX_MS 1
#endif

cbuffer FxCB : register(b0) {
    float4 vrow0, vrow1, vrow2;
    float4 vproj;   // x scale, y scale, x centre + wide offset, y centre
    float4 scr;     // game width, 384, near, samples
    float4 tgt;     // target width, height, 1 / width, 1 / height
    float4 tm;      // jitter x, jitter y (NDC), time, dt
    float4 simp;    // wind x, 0, wind z, turbulence gain
    float4 misc;    // G-buffer valid, decal count, largest size fraction, quality
    float4 upv;     // world up in view space; floor height
    uint4 cnt;      // pool size, groups, new particles, ring head
    float4 amb;     // ambient; key-light gain
    float4 lights[32];
};

cbuffer Frame : register(b1) {
    float4 fogc;
    float4 viewp;
    float4 viewp_prev;
    float4 screen;
    float4 rt;
    float4 light;    // key-light direction in view space; intensity
    float4 shadeg;   // lit scale, lit offset, pre-lit scale, pre-lit offset
    float4 fogt[16];
};

struct Particle {
    float4 a;  // position; age
    float4 b;  // velocity; life
    float4 c;  // colour; size
    float4 d;  // heat; kind; seed; opacity
};

struct Group {
    float4 pos_radius;
    float4 vel_spread;
    float4 col_heat;
    float4 size_life;
    float4 extra;
    uint4 kcfs;  // kind, count, first, seed
};

#ifdef FX_MS
Texture2DMS<float> depth_tex : register(t2);
#else
Texture2D<float> depth_tex : register(t2);
#endif

static const float PI = 3.14159;

float3 to_view(float3 w) {
    float4 p = float4(w, 1.0);
    return float3(dot(vrow0, p), dot(vrow1, p), dot(vrow2, p));
}
float3 dir_to_view(float3 d) { return float3(dot(vrow0.xyz, d), dot(vrow1.xyz, d), dot(vrow2.xyz, d)); }

float4 fx_project(float3 v) {
    float sx = v.x * vproj.x + vproj.z * v.z;
    float sy = v.y * vproj.y + vproj.w * v.z;
    float4 c = float4(2.0 * sx / scr.x - v.z, 2.0 * sy / scr.y - v.z, scr.z, v.z);
    c.xy += tm.xy * c.w;
    return c;
}

float fog_entry(int i) { return fogt[i >> 2][i & 3]; }
float fog_amount(float z) {
    float zz = clamp(z, 1.0, 65535.0);
    float e = floor(log2(zz));
    float m = zz / exp2(e);
    float pos = 4.0 * (e + 2.0 - 2.0 / m);
    int i = (int)clamp(floor(pos), 0.0, 63.0);
    float f = clamp(pos - i, 0.0, 1.0);
    int j = min(i + 1, 63);
    return saturate((fog_entry(i) * (1.0 - f) + fog_entry(j) * f) / 255.0);
}

float depth_to_z(float d) { return d > 1e-9 ? scr.z / d : 1e30; }
float scene_z_sample(int2 p, int s) {
#ifdef FX_MS
    return depth_to_z(depth_tex.Load(p, s));
#else
    return depth_to_z(depth_tex.Load(int3(p, 0)));
#endif
}
float scene_z_pixel(int2 p) {
    float d = 0.0;
#ifdef FX_MS
    for (int s = 0; s < FX_SAMPLES; ++s) d = max(d, depth_tex.Load(p, s));
#else
    d = depth_tex.Load(int3(p, 0));
#endif
    return depth_to_z(d);
}

float key_visibility(float3 vp, float rad) {
    float3 d = -normalize(light.xyz + 1e-6);
    float reach = 3.0 * rad + 0.4;
    float blocked = 0.0;
    [unroll] for (int k = 1; k <= 6; ++k) {
        float s = k / 6.0;
        float3 q = vp + d * reach * s * s;
        if (q.z < 1.5 * scr.z) break;
        float4 c = fx_project(q);
        float2 ndc = c.xy / c.w;
        float2 px = float2((ndc.x * 0.5 + 0.5) * tgt.x, (0.5 - ndc.y * 0.5) * tgt.y);
        if (px.x < 0.0 || px.y < 0.0 || px.x >= tgt.x || px.y >= tgt.y) break;
        float behind = q.z - scene_z_pixel(int2(px));
        blocked = max(blocked, smoothstep(0.03, 0.10 + 0.25 * rad, behind) *
                                   (1.0 - smoothstep(1.5 * rad + 0.8, 2.5 * rad + 2.0, behind)));
    }
    return 1.0 - 0.85 * blocked;
}

float3 lighting(float3 p, float3 n, float wrap, float key) {
    float ndl = dot(n, -normalize(light.xyz + 1e-6));
    float k = saturate((ndl + wrap) / (1.0 + wrap)) * shadeg.x * light.w / 255.0 * amb.w * key;
    float3 c = amb.rgb + k * float3(1.0, 0.96, 0.9);
    for (int i = 0; i < 16; ++i) {
        float4 pr = lights[2 * i];
        if (pr.w <= 0.0) break;
        float4 ci = lights[2 * i + 1];
        float3 d = pr.xyz - p;
        float len = length(d);
        float att = saturate(1.0 - len / pr.w);
        att *= att;
        float facing = 0.4 + 0.6 * saturate(0.5 * dot(n, d) / max(len, 0.001) + 0.5);
        c += ci.rgb * ci.w * att * facing * 0.55;
    }
    return c;
}

float hash2(float2 p) {
    float3 q = frac(0.1031 * float3(p.x, p.y, p.x));
    q += dot(q, q.yzx + 33.33);
    return frac((q.x + q.y) * q.z);
}
float vnoise(float2 p) {
    float2 i = floor(p), f = frac(p);
    float2 w = f * f * (3.0 - 2.0 * f);
    float a = hash2(i), b = hash2(i + float2(1, 0)), c = hash2(i + float2(0, 1)), d = hash2(i + float2(1, 1));
    return lerp(lerp(a, b, w.x), lerp(c, d, w.x), w.y);
}
float fbm(float2 p) {
    float s = 0.0, a = 0.5;
    [unroll] for (int o = 0; o < 4; ++o) {
        s += a * vnoise(p);
        p = 2.03 * p + 11.7;
        a *= 0.5;
    }
    return s * 1.0667;
}
float2 rot(float2 p, float a) {
    float c = cos(a), s = sin(a);
    return float2(c * p.x - s * p.y, s * p.x + c * p.y);
}
float max3(float3 v) { return max(v.x, max(v.y, v.z)); }
float3 fire_ramp(float x, float3 tint) {
    float3 hue = tint / max(max3(tint), 0.001);
    float3 deep = hue * hue * float3(0.62, 0.26, 0.14);
    float3 hot = lerp(hue, float3(1.0, 0.97, 0.86), 0.88);
    float3 c = lerp(float3(0, 0, 0), deep, saturate(2.8 * x));
    c = lerp(c, hue, saturate(2.1 * x - 0.42));
    return lerp(c, hot, saturate(1.75 * x - 0.82));
}
