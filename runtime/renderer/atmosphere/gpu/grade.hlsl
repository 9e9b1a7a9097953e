// GradeCB mirrors GradeConstants: five float4 rows.

cbuffer GradeCB : register(b0) { float4 rt, cfg, shd, hlt, ext; };
Texture2D<float4> src_col : register(t0);
Texture2D<float4> mat_tex : register(t1);
Texture2D<float> dep_tex : register(t2);
SamplerState s_lin : register(s0);

struct GradeOut {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

GradeOut VSGrade(uint id : SV_VertexID) {
    float2 p = float2((id << 1) & 2, id & 2);
    GradeOut o;
    o.pos = float4(p * 2.0 - 1.0, 0, 1);
    o.uv = float2(p.x, 1.0 - p.y);
    return o;
}

float luma(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }

bool is_skin(int2 p, out float id) {
    id = floor(mat_tex.Load(int3(p, 0)).r * 255.0 + 0.5);
    return id >= 32.0 && id <= 39.0;
}

float view_distance(int2 p) {
    float d = dep_tex.Load(int3(p, 0));
    return d <= 1e-7 ? 1e6 : cfg.z / d;
}

// Light under the skin: two rings of eight taps that count only where the
// neighbour is skin at a similar distance.
float3 skin_scatter(int2 p, float3 c) {
    float id;
    if (!is_skin(p, id)) return c;
    float weight = saturate((id - 31.0) * 0.125);
    float z = view_distance(p);
    float radius = clamp(3.2 / max(z, 2.5), 0.75, 3.0) * rt.y / 720.0;
    static const float2 kDir[8] = {float2(1, 0), float2(-1, 0), float2(0, 1), float2(0, -1),
        float2(0.7071, 0.7071), float2(-0.7071, 0.7071), float2(0.7071, -0.7071), float2(-0.7071, -0.7071)};
    float3 acc = c * 1.45;
    float3 total = float3(1.45, 1.45, 1.45);
    [unroll] for (int ring = 0; ring < 2; ++ring) {
        float r = radius * (ring == 0 ? 0.55 : 1.15);
        float3 profile = ring == 0 ? float3(1.00, 0.44, 0.24) * 0.48 : float3(0.82, 0.22, 0.09) * 0.24;
        [unroll] for (int k = 0; k < 8; ++k) {
            int2 q = clamp(int2(round(float2(p) + kDir[k] * r)), int2(0, 0), int2(rt.xy) - 1);
            float other;
            if (!is_skin(q, other)) continue;
            float3 w = profile * exp(-abs(view_distance(q) - z) * 3.8);
            acc += src_col.Load(int3(q, 0)).rgb * w;
            total += w;
        }
    }
    return lerp(c, acc / total, weight * 0.62);
}

float3 grade(float3 c, float2 uv, float s) {
    float bp = ext.y * s;
    float l0 = luma(c);
    float l1 = max(l0 - bp, 0.0) / (1.0 - bp);
    l1 = lerp(l1, l0, smoothstep(0.35, 0.80, l0));
    c *= l1 / max(l0, 1e-4);

    float gl = luma(c);
    float m = pow(max(gl, 1e-5), lerp(1.0, ext.x, s));
    c *= m / max(gl, 1e-4);

    float shadow = 1.0 - smoothstep(0.04, 0.46, m);
    float high = smoothstep(0.34, 0.86, m);
    float3 tint = lerp(float3(1, 1, 1), shd.rgb, shadow * s) * lerp(float3(1, 1, 1), hlt.rgb, high * s);
    c *= tint / max(luma(tint), 1e-3);

    gl = luma(c);
    float S = gl * gl * (3.0 - 2.0 * gl);
    float t = lerp(gl, S, shd.w * s * smoothstep(0.0, 0.22, gl));
    if (t > 0.84) t = 0.84 + (t - 0.84) / (1.0 + (t - 0.84) * 0.75 * s);
    c *= t / max(gl, 1e-4);

    float fl = luma(c);
    float hi = max(c.r, max(c.g, c.b)), lo = min(c.r, min(c.g, c.b));
    float cs = (hi - lo) / max(hi, 1e-4);
    float sat = lerp(1.0, hlt.w, s) * (1.0 + ext.z * s * (1.0 - cs) * (1.0 - smoothstep(0.70, 0.98, fl)));
    c = max(lerp(float3(fl, fl, fl), c, sat), 0.0);

    float2 d = uv * 2.0 - 1.0;
    c *= 1.0 - cfg.w * s * saturate(dot(d, d) * 0.52 - 0.14);
    return saturate(c);
}

float4 PSGrade(GradeOut i) : SV_Target0 {
    int2 p = int2(i.pos.xy);
    float4 src = src_col.Load(int3(p, 0));
    float3 c = src.rgb;
    if (cfg.y > 0.5) c = skin_scatter(p, c);
    float s = saturate(cfg.x);
    if (s > 0.001) c = grade(c, i.uv, s);
    return float4(c, src.a);
}
