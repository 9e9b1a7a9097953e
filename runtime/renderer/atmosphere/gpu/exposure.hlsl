// ExposureCB mirrors ExposureConstants row for row. The state texture holds
// the state's nine words as floats: word 5 is the magic's bit pattern (a
// normal float), word 7 the frame count as a float value.

cbuffer ExposureCB : register(b0) { float4 xp_window, xp_size, xp_meter, xp_range, xp_adapt, xp_curve, xp_bloom, xp_misc; };
cbuffer ExposureMode : register(b1) { uint xp_unused; float2 xp_axis; float xp_step; };
Texture2D<float4> colour_tex : register(t0);
Texture2D<float4> glow_tex : register(t1);
Texture2D<float> state_tex : register(t2);
Texture2D<float> table_tex : register(t3);
SamplerState s_lin : register(s0);

#ifndef XP_MODE
#define XP_MODE 0
#endif

static const uint kMagic = 0x31505845u;

struct FullOut {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

FullOut VSExposure(uint id : SV_VertexID) {
    float2 p = float2((id << 1) & 2, id & 2);
    FullOut o;
    o.pos = float4(p * float2(2, -2) + float2(-1, 1), 0, 1);
    o.uv = p;
    return o;
}

float luminance(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }
float table(uint row, uint i) { return table_tex.Load(int3(int(i), int(row), 0)); }

// A filtered code to light, per channel.
float3 light_filtered(float3 k) {
    float3 v = saturate(k) * 255.0;
    float3 o;
    [unroll] for (uint c = 0; c < 3; ++c) {
        uint i = min(uint(floor(v[c])), 254u);
        o[c] = lerp(table(c, i), table(c, i + 1), v[c] - float(i));
    }
    return o;
}

// A stored code to light, per channel.
float3 light_stored(float3 k) {
    uint3 i = uint3(saturate(k) * 255.0 + 0.5);
    return float3(table(0, i.x), table(1, i.y), table(2, i.z));
}

// Light to a code through the inverse tables.
float3 encode(float3 l) {
    float3 v = pow(saturate(l), 1.0 / 2.2) * 255.0;
    float3 o;
    [unroll] for (uint c = 0; c < 3; ++c) {
        uint i = min(uint(floor(v[c])), 254u);
        o[c] = lerp(table(3 + c, i), table(3 + c, i + 1), v[c] - float(i));
    }
    return o;
}

float exposure_now() { return state_tex.Load(int3(0, 0, 0)); }

float3 headroom(float3 l) {
    float h = smoothstep(0.61, 1.0, max(l.r, max(l.g, l.b)));
    return l * (1.0 + xp_misc.y * h * h);
}

float glow_weight(float3 x) {
    float peak = max(x.r, max(x.g, x.b));
    float low = min(x.r, min(x.g, x.b));
    float saturation = (peak - low) / max(peak, 1e-4);
    return smoothstep(xp_bloom.y - xp_bloom.z, xp_bloom.y + xp_bloom.z, peak) *
           lerp(xp_bloom.w, 1.0, smoothstep(0.20, 0.55, saturation));
}

float curve(float x, float e) { return x <= 1.0 ? e * x / (1.0 + (e - 1.0) * x) : 1.0 + (x - 1.0) / e; }

float3 tone(float3 x, float e) {
    float peak = max(x.r, max(x.g, x.b));
    float3 y = 0.5 * (x * (curve(peak, e) / max(peak, 1e-6)) + float3(curve(x.r, e), curve(x.g, e), curve(x.b, e)));
    y *= 1.0 - xp_curve.x * exp(-max(y.r, max(y.g, y.b)) / max(xp_curve.y, 1e-4));
    float3 over = max(y - 1.0, 0.0);
    y += (over.r + over.g + over.b - over) * xp_curve.z;
    return y;
}

// ---------------------------------------------------------------- meter

float bin_centre(uint i) { return -12.0 + (float(i) - 0.5) * 12.0 / 63.0; }

// The histogram weight of metering cell (cx, cy) of the 64 x 40 grid, and
// its bin (0: too dark to count).
float cell_weight(uint cx, uint cy, out uint bin) {
    float2 cell = (xp_window.zw - xp_window.xy) / float2(64.0, 40.0);
    float2 at = xp_window.xy + float2(cx, cy) * cell;
    float y = 0.0;
    [unroll] for (uint s = 0; s < 4; ++s) {
        float2 off = float2((s & 1u) != 0u ? 0.75 : 0.25, (s & 2u) != 0u ? 0.75 : 0.25);
        float3 k = colour_tex.SampleLevel(s_lin, (at + off * cell) * xp_size.zw, 0).rgb;
        y += luminance(light_filtered(k));
    }
    y *= 0.25;
    float2 q = (float2(cx, cy) + 0.5) / float2(64.0, 40.0) * 2.0 - 1.0;
    float stops = log2(max(y, 1e-6));
    bin = stops <= -12.0 ? 0u : uint(clamp(1.0 + (stops + 12.0) / 12.0 * 63.0, 1.0, 63.0));
    return floor(max(exp(-1.2 * dot(q, q)), xp_misc.w) * 255.0 + 0.5);
}

// The next state's nine words from the histogram and the current state.
void next_state(float bins[64], out float out_words[9]) {
    float prev[9];
    [unroll] for (uint k = 0; k < 9; ++k) prev[k] = state_tex.Load(int3(int(k), 0, 0));
    float lit = 0.0;
    for (uint b1 = 1; b1 < 64; ++b1) lit += bins[b1];
    float all = lit + bins[0];
    bool valid = asuint(prev[5]) == kMagic && xp_meter.y == 0.0;
    bool seen = lit > 0.0 && 50.0 * lit >= all;
    float metered = valid ? prev[3] : xp_range.z;
    if (seen) {
        float cum = 0.0, sum = 0.0, div = 0.0;
        for (uint b2 = 1; b2 < 64; ++b2) {
            float lo = max(cum, xp_meter.z * lit), hi = min(cum + bins[b2], xp_meter.w * lit);
            float covered = max(hi - lo, 0.0);
            sum += covered * bin_centre(b2);
            div += covered;
            cum += bins[b2];
        }
        metered = sum / max(div, 1e-3);
    }
    float raw = xp_range.w * (xp_range.z - metered) + xp_misc.z;
    float target = clamp(raw, xp_range.x, xp_range.y);
    float exposure = prev[0], goal = prev[1], held = prev[2], goal_raw = prev[8];
    float dt = xp_meter.x;
    if (!valid) {
        exposure = target; goal = target; goal_raw = raw; held = 0.0;
    } else {
        if (!seen) { target = prev[1]; raw = prev[8]; }
        if (abs(raw - prev[8]) > xp_adapt.z && abs(target - prev[0]) >= abs(prev[1] - prev[0])) {
            held = prev[2] + dt;
            if (held >= xp_adapt.w) { goal = target; goal_raw = raw; held = 0.0; }
        } else {
            goal = target; goal_raw = raw; held = 0.0;
        }
        float tau = goal > prev[0] ? xp_adapt.x : xp_adapt.y;
        exposure = prev[0] + (goal - prev[0]) * (1.0 - exp(-dt / max(tau, 1e-3)));
    }
    out_words[0] = exposure; out_words[1] = goal; out_words[2] = held; out_words[3] = metered;
    out_words[4] = target; out_words[5] = asfloat(kMagic); out_words[6] = all > 0.0 ? lit / all : 0.0;
    out_words[7] = valid ? prev[7] + 1.0 : 0.0; out_words[8] = goal_raw;
}

// The meter as a pixel pass over the 16 x 1 state target (one word a pixel).
float4 PSExposureMeter(FullOut i) : SV_Target0 {
    uint word = uint(i.pos.x);
    float bins[64];
    [unroll] for (uint b = 0; b < 64; ++b) bins[b] = 0.0;
    for (uint cy = 0; cy < 40; ++cy)
        for (uint cx = 0; cx < 64; ++cx) {
            uint bin;
            float w = cell_weight(cx, cy, bin);
            bins[bin] += w;
        }
    float out_words[9];
    next_state(bins, out_words);
    float v = 0.0;
    [unroll] for (uint w9 = 0; w9 < 9; ++w9) v = w9 == word ? out_words[w9] : v;
    return float4(v, 0, 0, 0);
}

// The meter as one compute group: a thread a column of cells fills the
// histogram (whole weights, so the sums are exact in any order), then the
// first thread writes the next state.
RWTexture2D<float> state_out : register(u0);
groupshared uint gs_bins[64];
[numthreads(64, 1, 1)]
void CSExposureMeter(uint3 id : SV_GroupThreadID) {
    gs_bins[id.x] = 0u;
    GroupMemoryBarrierWithGroupSync();
    for (uint cy = 0; cy < 40; ++cy) {
        uint bin;
        float w = cell_weight(id.x, cy, bin);
        InterlockedAdd(gs_bins[bin], uint(w));
    }
    GroupMemoryBarrierWithGroupSync();
    if (id.x != 0u) return;
    float bins[64];
    for (uint b = 0; b < 64; ++b) bins[b] = float(gs_bins[b]);
    float out_words[9];
    next_state(bins, out_words);
    for (uint k = 0; k < 9; ++k) state_out[int2(k, 0)] = out_words[k];
}

// ---------------------------------------------------------------- glow

float4 PSExposureBright(FullOut i) : SV_Target0 {
    float e = exp2(exposure_now());
    float2 base = floor(i.pos.xy) * 4.0;
    float3 sum = float3(0, 0, 0);
    [unroll] for (uint s = 0; s < 4; ++s) {
        float2 off = float2((s & 1u) != 0u ? 3.0 : 1.0, (s & 2u) != 0u ? 3.0 : 1.0);
        float3 l = headroom(light_filtered(colour_tex.SampleLevel(s_lin, (base + off) * xp_size.zw, 0).rgb));
        sum += l * glow_weight(l * e);
    }
    return float4(min(sum * 0.25, 16.0), 1.0);
}

static const float kBlurW[4] = {0.1964, 0.2969, 0.0945, 0.0104};
static const float kBlurO[4] = {0.0, 1.4118, 3.2941, 5.1765};

float4 PSExposureBlur(FullOut i) : SV_Target0 {
    uint w, h;
    glow_tex.GetDimensions(w, h);
    float2 texel = 1.0 / float2(w, h);
    float2 uv = i.pos.xy * texel;
    float2 step = xp_axis * xp_step * texel;
    float3 sum = glow_tex.SampleLevel(s_lin, uv, 0).rgb * kBlurW[0];
    float total = kBlurW[0];
    [unroll] for (uint k = 1; k < 4; ++k) {
        sum += glow_tex.SampleLevel(s_lin, uv + step * kBlurO[k], 0).rgb * kBlurW[k];
        sum += glow_tex.SampleLevel(s_lin, uv - step * kBlurO[k], 0).rgb * kBlurW[k];
        total += 2.0 * kBlurW[k];
    }
    return float4(sum / total, 1.0);
}

// ---------------------------------------------------------------- tone

float dither_noise(float2 p) { return frac(52.9829189 * frac(dot(p, float2(0.06711056, 0.00583715)))); }

float4 PSExposureTone(FullOut i) : SV_Target0 {
    float e = exp2(exposure_now());
    float3 k = colour_tex.Load(int3(int2(i.pos.xy), 0)).rgb;
    float3 x = light_stored(k);
    float3 glow = float3(0, 0, 0);
    if (xp_bloom.x > 0.0) {
        glow = glow_tex.SampleLevel(s_lin, i.pos.xy * xp_size.zw, 0).rgb * xp_bloom.x;
        glow *= 1.0 - 0.8 * glow_weight(headroom(x) * e);
        glow *= 1.0 - xp_curve.w * smoothstep(0.12, 0.55, max(x.r, max(x.g, x.b)) * e);
    }
#if XP_MODE == 1
    return float4(saturate(encode(tone(x, e)) / max(k, 0.5 / 255.0) * 0.5), 1.0);
#elif XP_MODE == 2
    return float4(max(encode(tone(x + glow, e)) - encode(tone(x, e)), 0.0), 0.0);
#else
    float2 p = floor(i.pos.xy);
    float n = dither_noise(p) + dither_noise(p + 17.31) - 1.0;
    float amount = n * xp_misc.x * saturate((max(e, 1.0 / e) - 1.0) * 3.0) / 255.0;
    return float4(encode(tone(x + glow, e)) + amount, 1.0);
#endif
}
