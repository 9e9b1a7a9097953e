// The last enhancement layers, shading_layers (the layers in their order)
// and the output forms of glow and beacon cards.

// Hit flash (step 22).
float3 hit_flash_layer(float3 c, float3 n, float3 pos) {
    float s = float(rtpad1 & 255u) / 255.0;
    if (s <= 0.0) return c;
    float3 h = float3(float(rtpad0 & 255u), float((rtpad0 >> 8) & 255u), float((rtpad0 >> 16) & 255u)) / 255.0;
    float3 d = length(pos) > 1e-6 ? normalize(pos) : float3(0, 0, 1);
    float rim = 1.0 - abs(dot(n, d));
    return lerp(c, h, 0.42 * s * s) + h * rim * 0.48 * s;
}

// Remaster gain (step 9): the relief gain scales the colour but not the
// fog's own share of it; additive particles and effects brighten their
// mid-tones. The G-buffer albedo carries the same gain.
float3 remaster_gain_layer(float3 c, float gain, float fog) {
    c += (c - min(c, fogc.rgb * fog)) * (gain - 1.0);
    g_albedo_mul *= gain;
    uint src = blend_src & 7u, dst = blend_dst & 7u;
    if ((has(F_PARTICLE) || class_in(3.5, 4.5)) && src == 4u && dst == 1u)
        c += c * (1.0 - saturate(c)) * smoothstep(0.25, 0.85, luma(c)) * 0.35;
    return c;
}

// Particle quality (step 24).
float4 particle_layer(float4 c) {
    uint src = blend_src & 7u, dst = blend_dst & 7u;
    if (src == 2u && dst == 0u) c.rgb = lerp(float3(1, 1, 1), c.rgb, lerp(0.82, 0.93, particle.y));
    else if (finish.w > 1.5 && src == 4u && dst == 1u)
        c.rgb = saturate(c.rgb * (1.0 + (0.08 + 0.08 * particle.y) * smoothstep(0.0, 1.0, c.a)));
    return c;
}

// White-hot lift (step 25).
float3 white_hot_layer(float3 c) {
    float peak = max(c.r, max(c.g, c.b));
    float hot = smoothstep(spfx.z, 1.0, peak);
    return c * (1.0 + spfx.x * hot) + hot * hot * spfx.x * 0.25 * peak;
}

// The layers in their order; `c` comes from colour_base.
// The feature files of character shading, the slime spawners, living slimes
// and weathering follow this file (scene.hlsl includes them before
// shade_pixel when their QEL_*_HOOKS switch is on); their layers run among
// these, so their hooks are declared here.
#if defined(QEL_SLIME_HOOKS) && defined(QEL_SLIME_GLOW)
float3 slime_floor_glow(VsOut i, float3 nrm, float3 base);
void slime_floor_marks(VsOut i, inout float3 c, inout float3 base, float3 nrm);
void slime_pool_shade(VsOut i, inout float3 c, inout float3 base, float3 nrm);
#endif
#if defined(QEL_WEATHERING_HOOKS) && !defined(QEL_NO_WEATHERING)
float3 weathering_apply(VsOut i, float3 c, float3 base, inout float3 n, inout float roughness);
#endif
#if defined(QEL_CHARACTER_HOOKS) && defined(QEL_CHARACTER_SHADING) && !defined(QEL_NO_CHAR)
bool character_draw();
float3 character_pixel(VsOut i, float3 c, float3 base);
#endif
#if defined(QEL_SPAWNER_HOOKS)
void ssp_shade(VsOut i, inout float3 c, inout float3 base, float3 nrm);
void ssp_floor(VsOut i, inout float3 c, inout float3 base, float3 nrm);
#endif

float4 shading_layers(VsOut i, float4 c, inout float3 base) {
    g_roughness = rtmaterial.y;
    g_metallic = rtmaterial.z;
    g_emission = rtmaterial.w;
    g_albedo_mul = float3(1, 1, 1);
    g_albedo_add = float3(0, 0, 0);
    bool surface = scene_surface() && !has(F_HOST_GLOW);
    float3 pos = i.vpos.xyz;
    float front = 0.0;
    if (surface && ((rtpad1 >> 8) & 255u) != 0u && !has(F_PARTICLE)) front = summoning_front(pos);
    if (surface) {
#if defined(QEL_PARALLAX)
        float baked = saturate(luma(c.rgb) / max(luma(base), 0.04));
        c.rgb *= lerp(1.0, g_relief_shadow * g_relief_cavity, smoothstep(0.12, 0.6, baked));
#endif
        float fog = fog_share_of(i);
        float3 n = surface_normal(i);
        float roughness = rtmaterial.y, metallic = rtmaterial.z, emission = rtmaterial.w;
        float cavity = 1.0, relief_term = 0.0, map_emission = 0.0;
        bool maps = false;
#if defined(QEL_MATERIAL_MAPS)
        maps = matmap.x > 0.5 && visual.x > 0.5 && has(F_TEX0) && !has(F_PARTICLE);
        if (maps) {
            MapResult m = material_maps(i, base, n, roughness, metallic);
            cavity = m.cavity;
            relief_term = m.relief;
            map_emission = m.emissive;
            c.rgb *= lerp(m.albedo * lerp(0.84, 1.03, cavity), float3(1, 1, 1), fog);
            g_albedo_mul = m.albedo;
            if ((uint(matmap.x + 0.5) & 2u) != 0u) g_metallic = metallic;
            g_emission = max(g_emission, map_emission);
        }
#endif
        float gain = 1.0;
        if (!maps && visual.y >= 0.5 && performance.x > 0.45 && has(F_TEX0) && !has(F_PARTICLE)) {
            gain = derived_detail(i, n, roughness, emission, metallic);
            cavity = saturate(gain);
        }
        if (visual.x > 0.5) {
            float3 nx = ddx(n), ny = ddy(n);
            float v = max(dot(nx, nx), dot(ny, ny));
            roughness = sqrt(saturate(roughness * roughness + min(0.35 * v, 0.18)));
            g_roughness = roughness;
        }
        if (visual.y > 1.5) c.rgb = remaster_gain_layer(c.rgb, gain, fog);
#if defined(QEL_WEATHERING_HOOKS) && !defined(QEL_NO_WEATHERING)
        // Surface weathering (step 10) on the lit colour, before the light
        // lobes see its normal and roughness.
        {
            float3 wn = surface_normal(i);
            c.rgb = weathering_apply(i, c.rgb, base, wn, g_roughness);
        }
#endif
        g_emission = max(g_emission, emission);
        bool character = (rtpad0 >> 24) != 0u;
        if (visual.x > 0.5 && class_in(0.5, 9.5) && !class_in(3.5, 4.5) && !class_in(5.5, 6.5) && !character) {
            c.rgb = specular_layer(c.rgb, base, n, pos, roughness, metallic, fog, cavity, relief_term);
            c.rgb += base * emission * 0.22;
        }
        c.rgb += base * map_emission * 0.3 * (1.0 - fog);
#if defined(QEL_CHARACTER_HOOKS) && defined(QEL_CHARACTER_SHADING) && !defined(QEL_NO_CHAR)
        // Character shading (step 13).
        if (character_draw()) c.rgb = character_pixel(i, c.rgb, base);
#endif
        if (visual.w > 0.0) c.rgb = environment_layer(c.rgb, base, n, pos, metallic, fog);
#if !defined(QEL_SOLID_OPAQUE)
        if (visual.z > 0.5 && class_in(7.5, 9.5) && !has(F_WATER)) c = transparency_layer(c, n, pos, i.pos.xy);
#endif
#if defined(QEL_FLUIDS)
        uint fluid = (rtpad2 >> 12) & 3u;
        if (fluid == 1u) c = lava_layer(c, base, i, n, fog);
        else if (fluid == 2u) c = ice_layer(c, base, pos, n, fog);
        else if (fluid == 3u && (rtpad2 & (1u << 17)) == 0u) c = opaque_water_layer(c, base, pos, n, fog);
        else if (((rtpad2 >> 18) & 7u) != 0u) c = goo_layer(c, base, pos, n, fog);
#if !defined(QEL_WATER_PASS)
        if (fluid == 0u && !class_in(3.5, 4.5) && !class_in(5.5, 6.5) && !has(F_PARTICLE) && !has(F_WATER)) {
            c.rgb = lava_glow_layer(c.rgb, base, pos, n, fog);
            c.rgb = water_caustics_layer(c.rgb, base, pos, n, fog);
        }
#endif
#endif
#if defined(QEL_SLIME_HOOKS) && defined(QEL_SLIME_GLOW)
        // Living slime (step 18): acid pools, the glow and the goo marks.
        {
            float3 sn = surface_normal(i);
            if ((rtpad2 & (1u << 22)) != 0u) slime_pool_shade(i, c.rgb, base, sn);
            else if (!has(F_PARTICLE) && !has(F_WATER)) {
                if (slime_n.x > 0.5) c.rgb += slime_floor_glow(i, sn, base);
                if (slime_n.x + slime_m.x + slime_m.y > 0.5) slime_floor_marks(i, c.rgb, base, sn);
            }
        }
#endif
        if ((rtpad2 & 1u) != 0u) c.rgb = gore_layer(c.rgb, i.opos, i.col.a);
        if (((rtpad1 >> 8) & 0xFFFFu) != 0u) c.rgb = summoning_layer(c.rgb, base, n, pos, front, i.opos);
#if defined(QEL_SPAWNER_HOOKS)
        // Slime generators as living goo, and their floor glow (step 21).
        {
            float3 sn = surface_normal(i);
            if ((rtpad1 >> 24) != 0u) ssp_shade(i, c.rgb, base, sn);
            if (sspawn_n.x > 0.5) ssp_floor(i, c.rgb, base, sn);
        }
#endif
        c.rgb = hit_flash_layer(c.rgb, n, pos);
        if (atmosphere.x + atmosphere.z > 0.5) c.rgb = realm_air_layer(c.rgb, pos);
    }
#if !defined(QEL_SOLID_OPAQUE)
    if (has(F_SOFT)) c = soft_shaft_layer(c, i.vpos.z, i.pos.xy);
    if (has(F_PARTICLE) && finish.w > 0.5) c = particle_layer(c);
#endif
    if ((surface || has(F_WORLD_FAN)) && spfx.x > 0.0) c.rgb = white_hot_layer(c.rgb);
    return c;
}

// Glow cards (output form): the card's solid art plus its light,
// premultiplied for the ONE / INV_SRC_ALPHA pipeline so that the light only
// adds to what is behind the card.
float4 sample_bias(Texture2D t, uint clamp_s, uint clamp_t, float2 uv, float bias) {
    bool cs = has(clamp_s), ct = has(clamp_t);
    if (cs && ct) return t.SampleBias(s_cc, uv, bias);
    if (cs) return t.SampleBias(s_cw, uv, bias);
    if (ct) return t.SampleBias(s_wc, uv, bias);
    return t.SampleBias(s_ww, uv, bias);
}

// A beacon card never samples its texture: it draws an iron post (shaft,
// collar, cage of four bars between two hoops, finial) in the card's
// texture coordinates (u across, v down, the card twice as tall as wide)
// and the beacon's pulsing red-rose light with its core, inner corona, halo
// and four micro-rays; fog fades the light and veils the iron.
float beacon_part(float signed_distance, float aa) { return saturate(0.5 - signed_distance / aa); }

float4 beacon_card_output(VsOut i, float fog) {
    float2 q = has(F_AFFINE) ? i.uva : i.uv;
    float aa = max(max(fwidth(q.x), fwidth(q.y)), 1e-4);
    float x = abs(q.x - 0.5), y = q.y;
    float shaft = beacon_part(max(x - (0.032 + 0.012 * y), 0.46 - y), aa);
    float collar = beacon_part(max(x - 0.07, abs(y - 0.445) - 0.022), aa);
    float foot = beacon_part(max(x - 0.095, 0.955 - y), aa);
    float hoops = beacon_part(max(x - 0.085, min(abs(y - 0.18), abs(y - 0.42)) - 0.009), aa);
    float in_cage = beacon_part(max(0.18 - y, y - 0.42), aa);
    float bars = in_cage * max(beacon_part(abs(x - 0.078) - 0.007, aa), beacon_part(abs(x - 0.028) - 0.005, aa));
    float finial = beacon_part(max(x - 0.026 * saturate((y - 0.05) / 0.12), max(0.05 - y, y - 0.18)), aa);
    float solid = max(max(max(shaft, collar), max(foot, hoops)), max(bars, finial));
    float3 tint = voodoo_combine(fbz, float4(1, 1, 1, 1), i.col, c0, c1).rgb;
    float width = 0.032 + 0.012 * y;
    float round_off = saturate(1.0 - x / max(width, 1e-3));
    float3 iron = float3(0.11, 0.10, 0.095) * (0.55 + 0.45 * round_off) + 0.08 * pow(round_off, 6.0);
    iron = lerp(iron * saturate(tint), fogc.rgb, fog);
    float t = particle.x;
    float pulse = pow(0.5 * (1.0 - cos(6.2831853 * frac(0.95 * t))), 1.65);
    float2 d = float2(q.x - 0.5, 2.0 * (q.y - 0.30));
    float r = length(d);
    float core = exp(-pow(r / 0.035, 2.0));
    float corona = exp(-pow(r / 0.09, 2.0));
    float halo = exp(-r / 0.22);
    float rays = (exp(-abs(d.y) / 0.006) + exp(-abs(d.x) / 0.006)) * exp(-r / 0.16);
    float3 light = float3(1.0, 0.80, 0.82) * core * 1.2 + float3(1.0, 0.32, 0.40) * corona * 0.65 +
                   float3(0.85, 0.12, 0.22) * halo * 0.30 + float3(1.0, 0.45, 0.52) * rays * 0.22;
    light *= (0.15 + 0.85 * pulse) * (1.0 - fog);
    light *= 1.0 - 0.7 * bars;  // the cage's bars stand in front of the lamp
    return float4(iron * solid + light, solid);
}

float4 glow_card_output(VsOut i, float4 c, float fog) {
    float2 uv = has(F_AFFINE) ? i.uva : i.uv;
    float4 sharp = sample_bias(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, 0.75);
    float4 soft = sample_bias(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, 3.0);
    float peak = max(sharp.r, max(sharp.g, sharp.b));
    float e = smoothstep(0.42, 0.82, peak);
    float rim = smoothstep(0.08, 0.3, peak) * smoothstep(0.15, 0.6, sharp.a);
    float solid = saturate(sharp.a * (1.0 - e)) * lerp(rim, 1.0, sharp.a * sharp.a);
    float3 hue = sharp.rgb / max(peak, 1e-3);
    float core = pow(e * peak, 3.0);
    float halo = luma(soft.rgb) * soft.a;
    float3 tint = voodoo_combine(fbz, float4(1, 1, 1, 1), i.col, c0, c1).rgb;
    float3 light = (hue * hue * halo * 1.25 + lerp(hue, float3(1, 1, 1), 0.4) * core * 0.75) * tint * (1.0 - fog);
    return float4(c.rgb * solid + max(light, 0.0), solid);
}
