// Bloom: the bright-pass down-sample, the two blurs and the add.

float bloom_gate(float3 c) {
    float peak = max(c.r, max(c.g, c.b));
    float low = min(c.r, min(c.g, c.b));
    float saturation = peak > 0.0 ? (peak - low) / peak : 0.0;
    return smoothstep(0.60, 0.97, peak) * smoothstep(0.28, 0.62, saturation);
}

float4 PSBloomDown(PostOut i) : SV_Target0 {
    uint w, h;
    post_col.GetDimensions(w, h);
    float2 texel = 1.0 / float2(w, h);
    float2 centre = floor(i.pos.xy) * 4.0 + 2.0;
    float3 sum = float3(0, 0, 0);
    [unroll] for (int k = 0; k < 4; ++k) {
        float2 off = float2((k & 1) != 0 ? 1.0 : -1.0, (k & 2) != 0 ? 1.0 : -1.0);
        float3 c = post_col.SampleLevel(s_cc, (centre + off) * texel, 0).rgb;
        sum += c * bloom_gate(c);
    }
    return float4(sum * 0.25, 1.0);
}

static const float kBlurW[4] = {0.1964, 0.2969, 0.0945, 0.0104};
static const float kBlurO[4] = {0.0, 1.4118, 3.2941, 5.1765};

float3 blur(float2 uv, float2 axis) {
    uint w, h;
    post_col.GetDimensions(w, h);
    float2 step = axis * 1.5 / float2(w, h);
    float3 sum = post_col.SampleLevel(s_cc, uv, 0).rgb * kBlurW[0];
    float total = kBlurW[0];
    [unroll] for (int k = 1; k < 4; ++k) {
        sum += post_col.SampleLevel(s_cc, uv + step * kBlurO[k], 0).rgb * kBlurW[k];
        sum += post_col.SampleLevel(s_cc, uv - step * kBlurO[k], 0).rgb * kBlurW[k];
        total += 2.0 * kBlurW[k];
    }
    return sum / total;
}

float4 PSBloomBlurH(PostOut i) : SV_Target0 { return float4(blur(i.uv, float2(1, 0)), 1.0); }
float4 PSBloomBlurV(PostOut i) : SV_Target0 { return float4(blur(i.uv, float2(0, 1)), 1.0); }

float4 PSBloomAdd(PostOut i) : SV_Target0 {
    float3 b = post_col.SampleLevel(s_cc, i.uv, 0).rgb;
    float3 self = tex1.Load(int3(int2(i.pos.xy), 0)).rgb;
    return float4(b * bloom.x * (1.0 - 0.8 * bloom_gate(self)), 0.0);
}
