// The pickup pixel shader PSPickup (every effect kind; with PFX_KIND
// defined only that kind's code) and the reactive-mask shader PSPickupMask.
#ifdef PFX_KIND
#define PFX_CAT2(a, b) a##b
#define PFX_CAT(a, b) PFX_CAT2(a, b)
float4 pfx_effect(int kind) { return PFX_CAT(pfx_kind, PFX_KIND)(); }
#else
float4 pfx_effect(int kind) {
    switch (kind) {
    case 0: return pfx_kind0();
    case 1: return pfx_kind1();
    case 2: return pfx_kind2();
    case 3: return pfx_kind3();
    case 4: return pfx_kind4();
    case 5: return pfx_kind5();
    case 6: return pfx_kind6();
    case 7: return pfx_kind7();
    case 8: return pfx_kind8();
    case 9: return pfx_kind9();
    case 10: return pfx_kind10();
    case 11: return pfx_kind11();
    case 12: return pfx_kind12();
    case 14: return pfx_kind14();
    case 15: return pfx_kind15();
    case 16: return pfx_kind16();
    case 17: return pfx_kind17();
    case 18: return pfx_kind18();
    case 19: return pfx_kind19();
    case 20: return pfx_kind20();
    case 21: return pfx_kind21();
    case 22: return pfx_kind22();
    case 23: return pfx_kind23();
    default: return pfx_kind13();
    }
}
#endif

float4 PSPickup(PVo i) : SV_Target {
#ifdef PFX_KIND
    int kind = PFX_KIND;
#else
    int kind = (int)round(i.ks.x);
#endif
    g_pix = i.pos.xy;
    g_zs = scene_z_pixel(int2(i.pos.xy));
    g_vc = i.vc.xyz;
    g_rad = i.vc.w;
    g_up = i.ur.xy;
    g_right = i.ur.zw;
    g_q = i.q;
    g_c0 = i.c0.rgb;
    g_c1 = i.c1.rgb;
    g_c0w = i.c0.w;
    g_c1w = i.c1.w;
    g_seed = i.ks.y;
    float code = i.ks.z, visibility = i.ks.w;
    g_bloom = saturate((code - 2.0) / 0.8);
    if (code < 1.5 && code > 0.5) {
        // The light pool round a style effect.
        if (g_zs > 1e29 || kind >= 15) discard;
        float3 sp = scene_point(g_pix, g_zs);
        float d = length(sp - g_vc) / g_rad;
        if (d > 3.0) discard;
        float fall = saturate(1.0 - d / 3.0);
        float lp = fall * fall / (1.0 + 0.8 * d * d) * smoothstep(1.0, 0.85, max(abs(i.q.x), abs(i.q.y)) / 3.2);
        return float4(g_c0 * lp * g_c1w * visibility * (1.0 - fog_amount(max(g_zs, 1.0))), 0.0);
    }
    float qq = dot(i.q, i.q);
    if (qq >= 1.0) discard;
    float zfront = g_vc.z - (code > 1.5 ? g_rad : sqrt(1.0 - qq) * g_rad);
    float soft = saturate((g_zs - zfront) / (0.8 * g_rad + 0.05));
    if (kind == 14) soft = saturate((g_zs - (g_vc.z - 0.4 * g_rad)) / (0.1 * g_rad));
    soft = soft * soft * (3.0 - 2.0 * soft);
    if (kind == 15 || (kind >= 16 && kind != 22)) soft = 1.0;
    if (soft <= 0.002) discard;
    if (kind >= 16) {
        Inst it = insts[i.inst];
        g_mx = it.mx.xyz;
        g_my = it.my.xyz;
        g_mz = it.mz.xyz;
        g_mo = it.mo.xyz;
        g_height = length(g_my);
        g_variant = g_c0w;
    }
    g_t = tm.z + 37.0 * g_seed;
    float4 c = pfx_effect(kind);
    float edge = smoothstep(1.0, 0.86, sqrt(qq));
    float k = soft * edge * visibility;
    float fog = fog_amount(max(zfront, 1.0));
    float3 colour = lerp(c.rgb * (kind >= 15 ? 1.0 : g_c0w), fogc.rgb * c.a, fog) * k;
    float alpha = c.a * k;
    colour = colour / (1.0 + 0.45 * max3(colour));
    return float4(colour, alpha);
}

float4 PSPickupMask(PVo i) : SV_Target {
    float code = i.ks.z;
    if (code < 1.5 && code > 0.5) discard;
    float qq = dot(i.q, i.q);
    if (qq >= 1.0) discard;
    float zs = scene_z_pixel(int2(i.pos.xy));
    float zfront = i.vc.z - sqrt(1.0 - qq) * i.vc.w;
    float soft = saturate((zs - zfront) / (0.8 * i.vc.w + 0.05));
    float value = saturate((i.ks.x > 15.5 ? 0.35 : 0.9) * smoothstep(1.0, 0.5, sqrt(qq)) * soft * i.ks.w);
    return float4(value, 0, 0, 0);
}
