// The echo layer: the captures of its targets into the atlas (VSCapture,
// PSCapture) and the echoes drawn from them over the scene (VSEcho, PSEcho).
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.hlsli"
struct EI { float4 a; float4 b; float4 c; float4 d; };
StructuredBuffer<EI> inst : register(t3);

static const float2 kAtlas = float2(1024.0, 2048.0);
static const float2 kCorner[6] = {float2(0, 0), float2(0, 1), float2(1, 1), float2(0, 0), float2(1, 1), float2(1, 0)};

struct VOut {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    nointerpolation uint id : TEXCOORD1;
};

// Capture i is drawn as vertices 6i .. 6i + 5, so it reads record i.
VOut VSCapture(uint vid : SV_VertexID) {
    uint iid = vid / 6;
    EI e = inst[iid];
    float2 c = kCorner[vid % 6];
    float2 p = e.a.xy + c * e.a.z;
    VOut o;
    o.pos = float4(p.x / kAtlas.x * 2.0 - 1.0, 1.0 - p.y / kAtlas.y * 2.0, 0.5, 1.0);
    o.uv = c;
    o.id = iid;
    return o;
}

float4 PSCapture(VOut i) : SV_Target0 {
    EI e = inst[i.id];
    float2 n = i.uv * 2.0 - 1.0;
    float2 sp = e.b.xy + n * e.b.zw;
    if (any(sp < win.xy) || any(sp >= win.zw)) return float4(0, 0, 0, 0);
    float zs = scene_z(int2(sp));
    float3 colour = tex1.SampleLevel(lin, sp * tgt.zw, 0).rgb;
    if (e.c.w > 0.5) {
        float m = tex2.Load(int3(int2(sp), 0)).r;
        float front = smoothstep(0.6, 1.0, (e.c.x - zs) / max(3.0 * e.c.y, 1e-3));
        return float4(colour, m * (1.0 - front));
    }
    float band = 1.0 - smoothstep(0.5, 1.0, abs(zs - e.c.x) / max(e.c.y, 1e-3));
    float ell = saturate(1.0 - dot(n, n));
    float other = 1.0;
    [unroll] for (int k = 0; k < 4; ++k) {
        if (abs(float(k) - e.c.z) < 0.5 || prm[4 + k].z < 0.5) continue;
        float2 q = (sp - prm[k].xy) / max(prm[k].zw, float2(1, 1));
        if (dot(q, q) < 1.0 && abs(zs - prm[4 + k].x) < prm[4 + k].y) other = 0.0;
    }
    return float4(colour, band * other * smoothstep(0.0, 0.35, ell));
}

VOut VSEcho(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    EI e = inst[iid];
    float2 c = kCorner[vid];
    VOut o;
    o.pos = pixel_clip(e.a.xy + (c * 2.0 - 1.0) * e.a.zw);
    o.uv = c;
    o.id = iid;
    return o;
}

float4 PSEcho(VOut i) : SV_Target0 {
    EI e = inst[i.id];
    bool ghost = e.d.z > 0.5;
    float2 lo = e.b.xy + 1.5, hi = e.b.xy + e.b.z - 1.5;
    float2 ap = e.b.xy + i.uv * e.b.z;
    if (ghost) ap = clamp(ap, lo, hi);
    float4 t = tex2.SampleLevel(lin, ap / kAtlas, 0);
    if (t.a < 0.01) discard;
    float zs = scene_z(int2(i.pos.xy));
    float vis = saturate((zs - (e.d.x - 0.15 * e.d.y)) / max(0.15 * e.d.y, 1e-3));
    if (!ghost) {
        float l = dot(t.rgb, float3(0.2126, 0.7152, 0.0722));
        return float4(e.c.rgb * (0.45 + 0.55 * l) * t.a * vis * e.c.w, 0.0);
    }
    float al = tex2.SampleLevel(lin, clamp(ap - float2(3.5, 0), lo, hi) / kAtlas, 0).a;
    float ar = tex2.SampleLevel(lin, clamp(ap + float2(3.5, 0), lo, hi) / kAtlas, 0).a;
    float au = tex2.SampleLevel(lin, clamp(ap - float2(0, 3.5), lo, hi) / kAtlas, 0).a;
    float ad = tex2.SampleLevel(lin, clamp(ap + float2(0, 3.5), lo, hi) / kAtlas, 0).a;
    float rim = saturate((t.a - min(min(al, ar), min(au, ad))) * 2.4);
    float age = saturate(e.d.w);
    float wn = vnoise(i.uv * 7.5 + float2(scr.w * 0.9, -scr.w * 2.2 + e.b.x * 0.03));
    float dissolve = smoothstep(0.8 * age - 0.15, 0.8 * age + 0.32, 0.72 * wn + 0.34 * (1.0 - i.uv.y));
    float mask = t.a * vis * e.c.w * dissolve;
    if (mask <= 0.002) discard;
    float shadow = saturate(0.78 * mask);
    return float4(float3(0.018, 0.020, 0.038) * shadow + e.c.rgb * rim * mask * (0.95 + 0.45 * wn), shadow);
}
