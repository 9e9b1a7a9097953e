// Presenter shaders.
cbuffer C : register(b0) {
    float4 uv_rect;      // overlay UV scale and clamp, or the 2D layer's logo bounds
    float4 sizes;        // xy valid source size (texels), zw destination size (pixels)
    float4 effect;       // x filter, y 1/gamma, z scanline strength, w sharpness
    float4 extra;        // x emulated lines, yz 1/texture size, w 0 or 1 + brightness factor
    row_major float4x4 projection;
    float4 hdr;          // x linear output, y paper white/80, z peak/80, w sRGB decode
    float4 adjust;       // x contrast, y brightness, z saturation, w apply
    float4 assist[3];    // colour-assist rows; [0].w apply, [1].w layer opacity
};
Texture2D image : register(t0);
SamplerState point_clamp : register(s0);
SamplerState linear_clamp : register(s1);

struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };

VsOut vs_blit(uint id : SV_VertexID) {
    VsOut o;
    o.uv = float2((id << 1) & 2, id & 2);
    o.pos = float4(o.uv * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}

float luma(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }

float3 controls(float3 c) {
    if (adjust.w > 0.5) {
        c = (c - 0.5) * adjust.x + 0.5 + adjust.y;
        c = max(lerp(luma(c).xxx, c, adjust.z), 0);
    }
    if (effect.y != 1.0) c = pow(saturate(c), effect.y);
    if (assist[0].w > 0.5) {
        float3 l = pow(saturate(c), 2.2);
        l = float3(dot(assist[0].xyz, l), dot(assist[1].xyz, l), dot(assist[2].xyz, l));
        c = pow(saturate(l), 1.0 / 2.2);
    }
    return c;
}

float3 to_output(float3 c) {
    if (hdr.x > 0.5) {
        c = saturate(c);
        if (hdr.w > 0.5) c = lerp(pow((c + 0.055) / 1.055, 2.4), c / 12.92, step(c, 0.04045));
        else c = pow(c, 2.2);
        c = min(c * hdr.y, hdr.z);
    }
    return c;
}

float4 fetch4(float2 uv, bool force_point) {
    float2 t = uv * sizes.xy;
    if (effect.x > 1.5) {
        float2 scale = max(floor(sizes.zw / max(sizes.xy, 1)), 1);
        float2 base = floor(t - 0.5);
        float2 f = saturate((t - 0.5 - base - 0.5) * scale + 0.5);
        t = base + 0.5 + f;
    }
    t = clamp(t, 0.5, sizes.xy - 0.5);
    float2 p = t * extra.yz;
    [branch] if (force_point || effect.x < 0.5) return image.SampleLevel(point_clamp, p, 0);
    return image.SampleLevel(linear_clamp, p, 0);
}

float3 scanlines(float3 c, float2 uv) {
    if (effect.z > 0 && fmod(floor(uv.y * extra.x), 2.0) == 1.0) c *= 1 - effect.z;
    return c;
}

float4 ps_blit(VsOut i) : SV_Target {
    float3 c = fetch4(i.uv, false).rgb;
    if (effect.w > 0) {
        float2 d = 1.0 / max(sizes.xy, 1);
        float3 n = fetch4(i.uv - float2(0, d.y), false).rgb;
        float3 s = fetch4(i.uv + float2(0, d.y), false).rgb;
        float3 e = fetch4(i.uv + float2(d.x, 0), false).rgb;
        float3 w = fetch4(i.uv - float2(d.x, 0), false).rgb;
        float3 sharp = c + effect.w * (c - 0.25 * (n + s + e + w));
        float3 lo = min(c, min(min(n, s), min(e, w)));
        float3 hi = max(c, max(max(n, s), max(e, w)));
        c = clamp(sharp, lo, hi);
    }
    c = controls(c);
    c = scanlines(c, i.uv);
    if (extra.w > 0.5) c *= extra.w - 1;
    return float4(to_output(c), 1);
}

float4 ps_layer(VsOut i) : SV_Target {
    float2 t = i.uv * sizes.xy;
    bool logo = uv_rect.z > uv_rect.x && t.x >= uv_rect.x - 0.5 && t.x <= uv_rect.z + 0.5 &&
                t.y >= uv_rect.y - 0.5 && t.y <= uv_rect.w + 0.5;
    float4 c = fetch4(i.uv, logo);
    bool active = adjust.w > 0.5 || effect.y != 1.0 || effect.z > 0 || assist[0].w > 0.5;
    if (active) {
        if (c.a > 0) c.rgb = scanlines(controls(c.rgb / c.a), i.uv) * c.a;
        else c = 0;
    }
    if (assist[1].w > 0 && assist[1].w < 1) c *= assist[1].w;
    if (extra.w > 0.5) c.rgb *= extra.w - 1;
    if (hdr.x > 0.5 && c.a > 0) c.rgb = to_output(c.rgb / c.a) * c.a;
    return c;
}

struct UiIn { float2 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };
struct UiOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 col : COLOR0; };

UiOut vs_ui(UiIn v) {
    UiOut o;
    o.pos = mul(projection, float4(v.pos, 0, 1));
    o.uv = v.uv;
    o.col = v.col;
    return o;
}

float4 ps_ui(UiOut i) : SV_Target {
    float4 c = i.col * image.Sample(linear_clamp, i.uv);
    return float4(to_output(c.rgb), c.a);
}

float4 ps_encode_pq(VsOut i) : SV_Target {
    float3 nits = max(image.Load(int3(i.pos.xy, 0)).rgb, 0) * 80;
    float3 b = float3(dot(float3(0.6274040, 0.3292820, 0.0433136), nits),
                      dot(float3(0.0690970, 0.9195400, 0.0113612), nits),
                      dot(float3(0.0163916, 0.0880132, 0.8955950), nits));
    float3 y = saturate(b / 10000);
    float3 yp = pow(y, 0.1593017578125);
    float3 pq = pow((0.8359375 + 18.8515625 * yp) / (1 + 18.6875 * yp), 78.84375);
    return float4(pq, 1);
}

float4 ps_ambient_sample(VsOut i) : SV_Target {
    float2 cell = floor(i.pos.xy);
    float2 share = (uv_rect.zw - uv_rect.xy) / max(sizes.xy, 1);
    float3 sum = 0;
    [unroll] for (int y = 0; y < 4; ++y)
        [unroll] for (int x = 0; x < 4; ++x) {
            float2 t = uv_rect.xy + (cell + (float2(x, y) + 0.5) / 4) * share;
            t = clamp(t, uv_rect.xy + 0.5, uv_rect.zw - 0.5);
            sum += image.SampleLevel(linear_clamp, t * extra.yz, 0).rgb;
        }
    return float4(sum / 16, effect.x);
}

float4 ps_ambient(VsOut i) : SV_Target {
    float2 p = i.pos.xy;
    float2 r0 = uv_rect.xy, r1 = uv_rect.zw;
    float2 q = clamp(p, r0, r1);
    float2 off = p - q;
    float len = max(length(off), 0.001);
    float2 dir = off / len;
    float2 along = float2(-dir.y, dir.x);
    float room;
    if (abs(dir.x) >= abs(dir.y)) room = dir.x < 0 ? r0.x : sizes.z - r1.x;
    else room = dir.y < 0 ? r0.y : sizes.w - r1.y;
    float f = saturate(len / max(room, 1));
    float d = len / sizes.w;
    float2 n = (q - r0) / max(r1 - r0, 1);
    float r = 0.06 + 0.7 * d;
    float inward = 0.05 + 0.3 * d;
    float3 sum = 0;
    float wsum = 0;
    [unroll] for (int k = -6; k <= 6; ++k) {
        float w = exp(-k * k / 18.0);
        float2 u = n - dir * inward + along * r * k / 6.0;
        sum += w * image.SampleLevel(linear_clamp, saturate(u), 0).rgb;
        sum += 0.55 * w * image.SampleLevel(linear_clamp, saturate(u - dir * inward * 2.2), 0).rgb;
        wsum += w;
    }
    float3 c = max(sum / (1.55 * wsum), 0);
    c = controls(c);
    float top = max(c.r, max(c.g, c.b));
    float l = luma(c);
    float3 s = max(l + (c - l) * 1.35, 0);
    float stop = max(s.r, max(s.g, s.b));
    if (stop > 0) c = s * (top / stop);
    c *= effect.x * pow(1 - f, 1.25) * (0.85 + 0.15 * exp(-len / (0.02 * sizes.w)));
    float h = frac(sin(dot(floor(p), float2(12.9898, 78.233))) * 43758.5453);
    c += (h - 0.5) / 255;
    return float4(to_output(max(c, 0)), 1);
}
