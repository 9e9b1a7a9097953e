// The scene pixel shader: shade_pixel and PS.

PsOut shade_pixel(VsOut i, out float3 base) {
#if defined(QEL_SLIME_BLOCK) && defined(QEL_SLIME)
    if (slime_draw_px()) return slime_shade(i, base);
#endif
    PsOut o;
#if defined(QEL_PARALLAX)
    g_relief_shadow = 1.0;
    g_relief_cavity = 1.0;
    if (relief_applies()) {
        float2 moved = parallax_uv(i, has(F_AFFINE) ? i.uva : i.uv);
        i.uv = moved;
        i.uva = moved;
    }
#endif
    float4 c = has(F_HOST_GLOW) ? host_glow_base(i, base) : colour_base(i, base);
    c = shading_layers(i, c, base);
    float3 lit = c.rgb;
    RELIGHT_FINAL(lit, c.a, i, base, i.vnrm.xyz);
    c.rgb = lit;
    bool layer2d = has(F_NOJIT) && rt.w > 0.5 && spfx.w != 1.0;
    if (layer2d) c.rgb = dac(c.rgb);
    uint src = blend_src & 7u, dstc = blend_dst & 7u;
    if (has(F_GLOW_CARD) && !has(F_EXACT)) {
        if ((rtpad2 & (1u << 29)) != 0u) c = beacon_card_output(i, fog_share_of(i));
        else if (has(F_TEX0)) c = glow_card_output(i, c, fog_share_of(i));
        else c.rgb *= c.a;
    } else if (rt.z > 0.5 || has(F_EXACT)) {
        c = exact_store(c, uint2(i.pos.xy));
    } else if (smokep.w > 0.5 && !has(F_NOJIT) && !has(F_WATER) && (src == 1u || src == 4u) &&
               !(src == 4u && dstc == 0u)) {
        c.rgb = blend_bias(c);
    }
    o.colour = c;
    o.motion = motion_of(i);
#if defined(QEL_SLIME)
    o.depth = i.pos.z;
#endif
    return o;
}

EARLY_DEPTH PsOut PS(VsOut i) {
    float3 base;
    return shade_pixel(i, base);
}
