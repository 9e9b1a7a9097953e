// The post chain's native pipeline: a full-target triangle, the picture
// shader (fetch with point, linear, sharp bilinear or linear-light box
// filtering; sharpening, colour adjustment and colour assist; barrel
// curvature, rounded corners and the bezel; SDR, scRGB or HDR10 encoding)
// and the CRT beam simulator over three emulated refreshes.

cbuffer C : register(b0) {
    float4 dst_rect;  // x0, y0, x1, y1 of the picture in output pixels
    float4 src_size;  // w, h, 1/w, 1/h of the source picture
    float4 adj;       // 1/gamma, saturation, brightness, contrast
    float4 hdr;       // paper-white nits, peak nits, decode gamma (0: sRGB curve)
    uint4 mode;       // filter, picture encode, box taps x, box taps y
    float4 geom;      // curvature x, curvature y, corner radius, sharpen
    float4 beam;      // raster position, display refreshes per emulated refresh, gain, gamma
    uint4 mode2;      // background encode, bezel on
    float4 uvs;       // valid region of t0 as a fraction of its size
    float4 assist[3]; // colour-assist rows; assist[0].w = 1 applies them
};

Texture2D tex : register(t0);
Texture2D tex1 : register(t1);
Texture2D tex2 : register(t2);
SamplerState s_point : register(s0);
SamplerState s_linear : register(s1);

struct VsOut {
    float4 pos : SV_Position;
};

VsOut vs(uint i : SV_VertexID) {
    VsOut o;
    o.pos = float4(float((i << 1) & 2) * 2.0 - 1.0, 1.0 - float(i & 2) * 2.0, 0.0, 1.0);
    return o;
}

float2 dest_size() { return dst_rect.zw - dst_rect.xy; }

float3 fetch(float2 uv) {
    const uint filter = mode.x;
    if (filter == 0) return tex.SampleLevel(s_point, uv * uvs.xy, 0).rgb;
    if (filter == 1) return tex.SampleLevel(s_linear, uv * uvs.xy, 0).rgb;
    if (filter == 2) {
        const float2 scale = max(floor(dest_size() * src_size.zw), 1.0);
        const float2 t = uv * src_size.xy - 0.5;
        const float2 i = floor(t);
        const float2 f = saturate((t - i - 0.5) * scale + 0.5);
        return tex.SampleLevel(s_linear, (i + 0.5 + f) * src_size.zw * uvs.xy, 0).rgb;
    }
    const float2 fp = src_size.xy / dest_size();
    const float2 start = uv * src_size.xy - 0.5 * fp;
    const float2 taps = float2(mode.z, mode.w);
    float3 sum = 0.0;
    for (uint y = 0; y < mode.w; ++y) {
        for (uint x = 0; x < mode.z; ++x) {
            const float2 at = (start + (float2(x, y) + 0.5) * fp / taps) * src_size.zw * uvs.xy;
            sum += pow(max(tex.SampleLevel(s_point, at, 0).rgb, 0.0), 2.2);
        }
    }
    return pow(sum / (taps.x * taps.y), 1.0 / 2.2);
}

float3 pq(float3 nits) {
    const float m1 = 0.1593017578125, m2 = 78.84375;
    const float c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const float3 y = pow(saturate(nits / 10000.0), m1);
    return pow((c1 + c2 * y) / (1.0 + c3 * y), m2);
}

float3 encode(float3 c, uint code) {
    c = saturate(c);
    if (code <= 1) return c;
    float3 lin;
    if (hdr.z > 0.0) {
        lin = pow(c, hdr.z);
    } else {
        lin = c < 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
    }
    if (code == 2) return min(lin * hdr.x, hdr.y) / 80.0;
    const float3 bt2020 = float3(dot(lin, float3(0.627404, 0.329283, 0.043313)),
                                 dot(lin, float3(0.069097, 0.919540, 0.011362)),
                                 dot(lin, float3(0.016391, 0.088013, 0.895595)));
    return pq(min(bt2020 * hdr.x, hdr.y));
}

float3 sharpen(float2 uv, float3 e) {
    const float2 st = max(src_size.zw, 1.0 / dest_size());
    const float3 b = fetch(uv - float2(0, st.y));
    const float3 d = fetch(uv - float2(st.x, 0));
    const float3 f = fetch(uv + float2(st.x, 0));
    const float3 h = fetch(uv + float2(0, st.y));
    const float3 mn = min(e, min(min(b, d), min(f, h)));
    const float3 mx = max(e, max(max(b, d), max(f, h)));
    const float3 amp = sqrt(saturate(min(mn, 1.0 - mx) / max(mx, 0.00001)));
    const float3 w = amp * (-1.0 / lerp(8.0, 5.0, geom.w));
    return saturate((e + (b + d + f + h) * w) / (1.0 + 4.0 * w));
}

float4 ps(VsOut i) : SV_Target {
    const float2 p = i.pos.xy;
    const float2 size = dest_size();
    const float2 q = (p - dst_rect.xy) / size * 2.0 - 1.0;
    const float2 w = float2(q.x * (1.0 + geom.x * q.y * q.y), q.y * (1.0 + geom.y * q.x * q.x));
    const float2 half_size = size * 0.5;
    const float r = geom.z * size.y;
    const float2 dd = abs(w) * half_size - (half_size - r);
    const float sd = length(max(dd, 0.0)) + min(max(dd.x, dd.y), 0.0) - r;
    float alpha = saturate(0.5 - sd);
    if (alpha > 0.999) alpha = 1.0;
    float3 picture = 0.0;
    if (alpha > 0.0) {
        const float2 uv = w * 0.5 + 0.5;
        float3 c = fetch(uv);
        if (mode.y == 0) {
            picture = c;
        } else {
            if (geom.w > 0.0 && mode.x != 3) c = sharpen(uv, c);
            c = (c - 0.5) * adj.w + 0.5 + adj.z;
            const float luma = dot(c, float3(0.2126, 0.7152, 0.0722));
            c = max(lerp(float3(luma, luma, luma), c, adj.y), 0.0);
            c = pow(c, adj.x);
            if (assist[0].w > 0.5) {
                const float3 l = pow(saturate(c), 2.2);
                c = pow(saturate(float3(dot(assist[0].xyz, l), dot(assist[1].xyz, l), dot(assist[2].xyz, l))), 1.0 / 2.2);
            }
            picture = encode(c, mode.y);
        }
    }
    float3 background = 0.0;
    if (mode2.y != 0 && alpha < 1.0) {
        const float t = saturate(sd / (0.06 * size.y));
        const float slope = lerp(0.11, 0.035, t) * (1.0 - 0.35 * q.y / max(abs(q.y), 1.0));
        const float shade = t < 1.0 ? slope : 0.012;
        background = encode(shade * float3(1.0, 0.98, 0.95), mode2.x);
    }
    return float4(lerp(background, picture, alpha), 1.0);
}

float3 beam_decode(float3 c) { return c < 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, beam.w); }
float3 beam_encode(float3 c) {
    return saturate(c < 0.0031308 ? 12.92 * c : 1.055 * pow(max(c, 0.0), 1.0 / beam.w) - 0.055);
}
float3 overlap(float a, float s, float3 len) {
    return max(0.0, min(a + len, s + 1.0) - max(a, s));
}

float4 ps_beam(VsOut i) : SV_Target {
    const float2 uv = i.pos.xy * src_size.zw;
    const float n = beam.y;
    const float scale = n * beam.z;
    const float3 cur = beam_decode(tex.SampleLevel(s_point, uv, 0).rgb) * scale;
    const float3 prev = beam_decode(tex1.SampleLevel(s_point, uv, 0).rgb) * scale;
    const float3 prev2 = beam_decode(tex2.SampleLevel(s_point, uv, 0).rgb) * scale;
    const float tube = uv.y * n;
    const float s = beam.x * n;
    const float3 light = overlap(tube - n, s, prev2) + overlap(tube, s, prev) + overlap(tube + n, s, cur);
    return float4(beam_encode(light), 1.0);
}
