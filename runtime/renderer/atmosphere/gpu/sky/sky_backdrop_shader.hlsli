// The sky backdrop's far-art sampling in the scene shader: magnified
// textures of surfaces beyond the backdrop band (the frame constants'
// bloom.y..bloom.z, view distance) are sampled with a Catmull-Rom bicubic
// from five bilinear taps instead of the plain bilinear sample, clamped to
// the taps' range so no halo forms; at the ultra level a share of the
// high-pass sharpens it. Included with QEL_SKY_HOOKS in front of the scene
// shader's fog_factor; expects SKY_BACKDROP_ULTRA defined to 0 or 1.
float4 sample_grad(Texture2D t, uint clamp_s, uint clamp_t, float2 uv, float2 dx, float2 dy);

// One bilinear tap of the top level with the draw's clamp bits.
float4 far_tap(Texture2D t, uint clamp_s, uint clamp_t, float2 uv) {
    return sample_grad(t, clamp_s, clamp_t, uv, float2(0, 0), float2(0, 0));
}

// Far art that the view magnifies: a Catmull-Rom bicubic from five bilinear
// taps (the centre at the combined offset of the two middle weights, the
// sides at -1 and +2 texels), normalised, with the ultra level's share of
// the high-pass, clamped to the range of the taps and faded in across the
// backdrop band (bloom.y..bloom.z of view distance).
float4 sample_tex_far(Texture2D t, uint clamp_s, uint clamp_t, float2 uv, float2 dx, float2 dy, VsOut i) {
    float4 plain = sample_grad(t, clamp_s, clamp_t, uv, dx, dy);
    if (bloom.z <= bloom.y || has(F_SCREEN)) return plain;
    uint tw, th;
    t.GetDimensions(tw, th);
    float2 size = float2(max(tw, 1u), max(th, 1u));
    float texels = max(length(dx * size), length(dy * size));
    float w = smoothstep(bloom.y, bloom.z, length(i.vpos.xyz)) * (1.0 - smoothstep(0.55, 1.0, texels));
    if (w <= 0.0) return plain;
    float2 p = uv * size - 0.5;
    float2 f0 = floor(p);
    float2 f = p - f0;
    float2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    float2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    float2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    float2 w3 = f * f * (-0.5 + 0.5 * f);
    float2 w12 = w1 + w2;
    float2 inv = 1.0 / size;
    float2 at0 = (f0 - 0.5) * inv;
    float2 at3 = (f0 + 2.5) * inv;
    float2 at12 = (f0 + 0.5 + w2 / max(w12, 1e-5)) * inv;
    float4 c = far_tap(t, clamp_s, clamp_t, at12);
    float4 l = far_tap(t, clamp_s, clamp_t, float2(at0.x, at12.y));
    float4 r = far_tap(t, clamp_s, clamp_t, float2(at3.x, at12.y));
    float4 u = far_tap(t, clamp_s, clamp_t, float2(at12.x, at0.y));
    float4 d = far_tap(t, clamp_s, clamp_t, float2(at12.x, at3.y));
    float wc = w12.x * w12.y, wl = w0.x * w12.y, wr = w3.x * w12.y, wu = w12.x * w0.y, wd = w12.x * w3.y;
    float4 result = (c * wc + l * wl + r * wr + u * wu + d * wd) / (wc + wl + wr + wu + wd);
#if SKY_BACKDROP_ULTRA
    float3 high = c.rgb - 0.25 * (l.rgb + r.rgb + u.rgb + d.rgb);
    result.rgb += 0.30 * high * (1.0 - smoothstep(0.10, 0.35, abs((high.r + high.g + high.b) / 3.0)));
#endif
    float4 lo = min(c, min(min(l, r), min(u, d)));
    float4 hi = max(c, max(max(l, r), max(u, d)));
    return lerp(plain, clamp(result, lo, hi), w);
}
