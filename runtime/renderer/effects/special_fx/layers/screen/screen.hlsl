// The screen layer: the whole-screen accents (VSScreen with PSFlash and
// PSCompose) and the light shafts (VSShafts, PSShafts).
#include "runtime/renderer/effects/special_fx/layers/gpu/post_header.hlsli"
struct SI { float4 a; float4 b; float4 c; };
StructuredBuffer<SI> shafts : register(t3);

static const float2 kQuad[6] = {float2(-1, -1), float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, 1), float2(1, -1)};
static const float kPi = 3.14159265;

float4 VSScreen(uint id : SV_VertexID) : SV_Position {
    float2 uv = float2((id << 1) & 2, id & 2);
    return float4(uv * float2(2, -2) + float2(-1, 1), 0.5, 1);
}

float3 flash_at(float2 px) {
    float R = max(prm[1].z, 1.0);
    float x = saturate(1.0 - length(px - prm[1].xy) / R);
    return prm[0].rgb * prm[0].w * x * x * x;
}

float4 PSFlash(float4 pos : SV_Position) : SV_Target0 { return float4(flash_at(pos.xy), 0); }

float3 fetch(float2 p) { return tex1.SampleLevel(lin, clamp_window(p) * tgt.zw, 0).rgb; }

float4 PSCompose(float4 pos : SV_Position) : SV_Target0 {
    float2 px = pos.xy;
    float2 p = px;
    float desat = 0.0;
    if (prm[2].w >= 0.0) {
        float Rm = max(prm[3].w, 1.0);
        float r = length(px - prm[4].xy);
        float front = Rm * prm[2].w;
        float width = 0.06 * Rm + 2.0;
        float x = (r - front) / width;
        float band = exp(-x * x);
        desat = max(r < front ? prm[4].z : 0.0, 0.8 * band);
        p += (r > 0.001 ? (px - prm[4].xy) / r : float2(0, 0)) * band * prm[4].w * x;
    }
    float2 kd = prm[2].xy * prm[1].w;
    float3 c = 0.6 * fetch(p - kd) + 0.2 * fetch(p - 1.25 * kd) + 0.2 * fetch(p - 0.75 * kd);
    float l = dot(c, float3(0.2126, 0.7152, 0.0722));
    c = lerp(c, float3(l, l, l), saturate(max(desat, 0.35 * prm[2].z)));
    c *= lerp(float3(1, 1, 1), prm[3].rgb, prm[2].z);
    c += flash_at(px);
    return float4(c, 1);
}

struct SOut {
    float4 pos : SV_Position;
    nointerpolation uint id : TEXCOORD0;
};

SOut VSShafts(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
    SOut o;
    o.pos = pixel_clip(shafts[iid].a.xy + kQuad[vid] * shafts[iid].a.z);
    o.id = iid;
    return o;
}

float4 PSShafts(SOut i) : SV_Target0 {
    SI s = shafts[i.id];
    float2 px = i.pos.xy;
    float2 d = px - s.a.xy;
    float x = length(d) / max(s.a.z, 1.0);
    if (x >= 1.0) discard;
    float n = s.c.w;
    float u = ((atan2(d.y, d.x) + s.a.w) / (2.0 * kPi) + 0.5) * n;
    float k = fmod(floor(u + 0.5) + n, n);
    float amp = 0.35 + 0.65 * hash21(float2(k, s.c.z));
    float len = 0.45 + 0.55 * hash21(float2(k + 7.0, s.c.z));
    float ray = pow(0.5 + 0.5 * cos(2.0 * kPi * u), 4.0) * amp;
    float fall = pow(saturate(1.0 - x / len), 1.6);
    float core = 0.5 * pow(saturate(1.0 - 4.0 * x), 2.0);
    float vis = 1.0;
    [unroll] for (int t = 1; t <= 6; ++t) {
        float2 q = clamp_window(lerp(s.a.xy, px, t / 7.0));
        if (scene_z(int2(q)) < s.c.x - s.c.y) vis -= 0.13;
    }
    if (scene_z(int2(px)) < s.c.x - s.c.y) vis *= 0.35;
    return float4(s.b.rgb * s.b.w * (ray * fall + core) * saturate(vis), 0);
}
