// The 3D heroes' resolve: a box filter from the supersampled stage picture
// to the output texture, with straight alpha over the black clear. Coverage
// comes from the depth (the stage clears it to 0); a glow drawn without
// depth keeps its brightness through the colour's own maximum.
Texture2D<float4> colour : register(t0);
Texture2D<float> depth : register(t1);
cbuffer C : register(b0) {
    float ss;    // render pixels per output pixel
    float iw;    // render size
    float ih;
    float taps;  // samples per axis
};

struct V {
    float4 position : SV_Position;
};

V vs(uint id : SV_VertexID) {
    V o;
    const float2 p = float2((id << 1) & 2, id & 2);
    o.position = float4(p * float2(2, -2) + float2(-1, 1), 0, 1);
    return o;
}

float4 ps(V v) : SV_Target {
    const float2 start = floor(v.position.xy) * ss;
    const int n = int(taps);
    float3 sum = 0;
    float cover = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float2 at = min(start + (float2(x, y) + 0.5) * ss / taps, float2(iw - 1, ih - 1));
            const int3 texel = int3(int2(at), 0);
            sum += colour.Load(texel).rgb;
            cover += depth.Load(texel) > 0 ? 1.0 : 0.0;
        }
    }
    const float count = taps * taps;
    const float3 c = sum / count;
    const float alpha = max(cover / count, min(1.0, max(c.r, max(c.g, c.b))));
    return alpha > 0 ? float4(c / alpha, alpha) : float4(0, 0, 0, 0);
}
