// The G-buffer form of the scene pixel shader (PSRT), the reactive mask and
// the multiply-blend accumulation.

float2 octahedral(float3 n) {
    n /= max(abs(n.x) + abs(n.y) + abs(n.z), 1e-6);
    float2 e = n.xy;
    if (n.z < 0.0) e = (1.0 - abs(n.yx)) * float2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
    return e * 0.5 + 0.5;
}

EARLY_DEPTH PsOutRT PSRT(VsOut i) {
    float3 base;
    PsOut s = shade_pixel(i, base);
    PsOutRT o;
    o.colour = s.colour;
    o.motion = s.motion;
    uint cls = has(F_SCREEN) || has(F_GLOW_CARD) ? 0u : rtclass;
    float direct = i.vnrm.w;
    float fog_share = (has(F_FOG) && has(F_FOG_ON)) ? fog_factor(pixel_oow(i)) : 0.0;
    float owner = 1.0;
    if (has(F_GLOW_CARD)) owner = s.colour.a >= 0.5 ? 1.0 : 0.0;
    if ((rtpad2 & (1u << 31)) != 0u) owner = s.colour.a >= 0.9 ? 1.0 : 0.0;
    float3 n = i.vnrm.xyz;
#if defined(QEL_MOOD_HOOKS)
    n = relight_rt_normal(n, i);  // the relief left out of N.L
#endif
    o.normal = float4(octahedral(n), float(cls) * 4.0 + min(direct, 3.99), RELIGHT_AMBIENT(i));
    float emission = g_emission;
    if (bloom.w > 0.0 && rtclass == 1u && has(F_TEX1) && !has(F_SCREEN)) {
        float3 lm = sample_grad(tex1, F_CLAMP_S1, F_CLAMP_T1, i.uv1, ddx(i.uv1), ddy(i.uv1)).rgb;
        emission = max(emission, bloom.w * luma(lm));
    }
    o.albedo = float4(base, 1.0 - fog_share);
#if defined(QEL_MOOD_HOOKS)
    o.albedo.rgb *= relight_rt_hue(i);  // the light map's hue
#endif
    o.albedo.rgb = o.albedo.rgb * g_albedo_mul + g_albedo_add;  // material-map albedo and gore stains
    o.material = float4(rtmaterial.x / 255.0, visual.x > 0.5 ? g_roughness : rtmaterial.y, g_metallic, emission);
#if defined(QEL_WEATHERING_BLOCK) && !defined(QEL_NO_WEATHERING)
    weathering_gbuffer(o.normal, o.albedo.rgb, o.material, n);
#endif
#if defined(QEL_CHARACTER_BLOCK) && defined(QEL_CHARACTER_SHADING) && !defined(QEL_NO_CHAR)
    character_gbuffer(o.normal, o.material);
#endif
    if (has(F_GLOW_CARD) || (rtpad2 & (1u << 31)) != 0u) {
        o.normal.a = owner;
        o.albedo.a = owner;
        o.material.a = owner;
    }
#if defined(QEL_SLIME_BLOCK) && defined(QEL_SLIME)
    if (slime_draw_px()) {
        o.normal.xy = octahedral(g_slime_n);
        o.material.w = max(o.material.w, g_slime_emit);
    }
#endif
#if defined(QEL_SLIME_BLOCK) && defined(QEL_SLIME_GLOW)
    if (any(g_pool_n != 0.0)) {
        o.normal.xy = octahedral(g_pool_n);
        o.material.y = 0.08;
    }
#endif
#if defined(QEL_SPAWNER_BLOCK)
    if (g_ssp_k > 0.01) {
        o.normal.xy = octahedral(normalize(lerp(n, g_ssp_n, g_ssp_k)));
        o.material.y = lerp(o.material.y, 0.06, g_ssp_k);
    }
#endif
#if defined(QEL_SLIME)
    o.depth = s.depth;
#endif
    return o;
}

// Particle coverage for an upscaler's reactive mask.
float4 PSMask(VsOut i) : SV_Target0 {
    float3 base;
    float4 c = colour_base(i, base);
    uint src = blend_src & 7u, dstc = blend_dst & 7u;
    float m = c.a;
    if (src == 2u && dstc == 0u) m = 1.0 - min(c.r, min(c.g, c.b));
    else if (src == 4u && dstc == 1u) m = max(c.r, max(c.g, c.b));
    return float4(m, m, m, m);
}

// Stacked multiply blends: one layer's colour as a sum of -log2 terms.
float4 PSAccum(VsOut i) : SV_Target0 {
    float3 base;
    float4 c = colour_base(i, base);
    return float4(-log2(max(c.rgb, 1.0 / 512.0)), 1.0);
}
