// The fluid layers of the shading: lava, ice, opaque water, goo and
// caustics.

#if defined(QEL_FLUIDS)

// Distance to the nearest and second-nearest moving cell centre.
float2 plates(float2 p, float t) {
    float2 i = floor(p), f = frac(p);
    float d1 = 8.0, d2 = 8.0;
    [unroll] for (int y = -1; y <= 1; ++y)
        [unroll] for (int x = -1; x <= 1; ++x) {
            float2 cell = float2(x, y);
            float2 h = float2(hash12(i + cell), hash12(i + cell + 17.0));
            float2 centre = cell + 0.5 + 0.35 * sin(t * 0.2 + 6.2831 * h);
            float d = length(centre - f);
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    return float2(d1, d2);
}

// The lava ramp: dark red, red, orange, deep yellow; never white.
float3 lava_ramp(float t) {
    t = saturate(t);
    float3 c = lerp(float3(0.10, 0.01, 0.0), float3(0.62, 0.05, 0.01), smoothstep(0.0, 0.35, t));
    c = lerp(c, float3(0.95, 0.32, 0.03), smoothstep(0.30, 0.70, t));
    c = lerp(c, float3(1.0, 0.66, 0.08), smoothstep(0.65, 1.0, t));
    return c;
}

// Lava (fluid kind 1): crusted plates over molten rock, moving with the flow
// or, when the texture does not scroll, a slow creep.
float4 lava_layer(float4 c, float3 base, VsOut i, float3 n, float fog) {
    float3 world = world_position(i.vpos.xyz);
    float up = world_up_of(n);
    float2 flow = particle.xy;
    float speed = length(flow);
    float2 dir = speed > 1e-3 ? flow / speed : float2(0.62, 0.78);
    speed = speed > 1e-3 ? min(speed, 4.0) : 0.16;
    float2 plane = up > 0.55 ? world.xz : float2(world.x + world.z, -world.y);
    if (up <= 0.55) {
        dir = float2(0, 1);
        speed = max(speed, 0.9);
    }
    float t = jit.z;
    float2 along = float2(dot(plane, dir), dot(plane, float2(-dir.y, dir.x)));
    along.x /= 1.0 + 0.45 * saturate(speed / 2.5);
    float phase = frac(t * 0.25 + value_noise(plane * 0.11));
    float heat = 0.0;
    [unroll] for (int layer = 0; layer < 2; ++layer) {
        float ph = frac(phase + 0.5 * float(layer));
        float2 q = along - float2(speed * 4.0 * ph, 0.0);
        float2 d = plates(q / 3.6, t);
        float crack = 1.0 - smoothstep(0.0, 0.055 + 0.11 * (0.5 + 0.5 * sin(t * 0.7)), d.y - d.x);
        float melt = value_noise(q * 0.7 + 3.1);
        float crust = smoothstep(0.35, 0.65, value_noise(q * 0.23 + 11.0));
        float hot = lerp(0.55 + 0.45 * melt, 0.12 + 0.85 * crack, crust);
        heat += hot * (1.0 - smoothstep(0.2, 0.8, abs(2.0 * ph - 1.0))) ;
    }
    heat = saturate(heat + 0.08 * (luma(base) - 0.5));
    float3 hot_colour = lava_ramp(heat);
    float3 hue = base / max(max(base.r, max(base.g, base.b)), 1e-3);
    hot_colour *= lerp(float3(1, 1, 1), saturate(hue + 0.4), 0.25);
    float molten = smoothstep(0.10, 0.34, heat);
    float baked = saturate(luma(c.rgb) / max(luma(base), 0.04));
    float3 crust_colour = float3(0.09, 0.08, 0.075) * (0.4 + 0.6 * baked);
    float3 rgb = lerp(crust_colour, hot_colour * (0.85 + 0.55 * heat), molten);
    rgb = min(rgb, float3(1.0, 0.75, 0.15));
    float3 lifted = lerp(rgb, fogc.rgb, fog * lerp(1.0, 0.45, molten));
    rgb = max(rgb, lifted);
    return float4(rgb, c.a);
}

// The fluid tier: water quality 1..3 (0 counts as 1).
uint fluid_tier() { return max((rtpad2 >> 14) & 3u, 1u); }

// Gradient (world xz) of the shared wave field at a world position.
float2 wave_gradient(float2 xz, float t) {
    uint octaves = fluid_tier() == 1u ? 3u : (fluid_tier() == 2u ? 5u : 6u);
    float2 flow = particle.xy;
    float speed = length(flow);
    bool flowing = speed > 0.02;
    float2 along = flowing ? flow / speed : float2(1, 0);
    float amplitude = 0.55, frequency = 0.42, rate = 0.8;
    float2 g = float2(0, 0);
    [loop] for (uint k = 0u; k < octaves; ++k) {
        float angle = flowing ? ((k & 1u) != 0u ? 0.42 : -0.5) * float((k + 1u) / 2u) : 0.35 + 2.4 * float(k);
        float2 dir = flowing ? float2(along.x * cos(angle) - along.y * sin(angle), along.x * sin(angle) + along.y * cos(angle))
                             : float2(cos(angle), sin(angle));
        float2 warp = float2(-dir.y, dir.x) * 0.35 * sin(dot(xz, float2(-dir.y, dir.x)) * frequency * 0.5);
        float travel = flowing ? dot(particle.zw, dir) * frequency : t * rate;
        float phase = dot(xz + warp, dir) * frequency - travel + 1.7 * float(k);
        g += dir * amplitude * frequency * cos(phase);
        amplitude *= 0.52;
        frequency *= 1.93;
        rate *= 1.18;
    }
    return g;
}

// The ice surface at a world position: its bumped normal (view space), gloss
// and snow and frost cover.
struct IceSurface {
    float3 n;
    float gloss;
    float snow;
    float frost;
    float2 plane;
};

IceSurface ice_surface(float3 pos, float3 n) {
    IceSurface s;
    float3 world = world_position(pos);
    float3 nw = to_world(n);
    float3 a = abs(nw);
    float2 plane = a.y >= a.x && a.y >= a.z ? world.xz : (a.x >= a.z ? world.zy : world.xy);
    plane -= 0.5 * particle.zw;  // scrolling ice slides rigidly
    s.plane = plane;
    float footprint = max(length(fwidth(world)), 1e-4);
    float ridge_detail = 1.0 - smoothstep(0.125, 0.25, footprint / 2.5);
    float e = 0.05;
    float2 q = plane * 0.4;
    float h0 = value_noise(q);
    float2 g = float2(value_noise(q + float2(e, 0)) - h0, value_noise(q + float2(0, e)) - h0) / e;
    g *= 2.2 * 0.4 * ridge_detail;
    s.n = normalize(n - to_view(float3(g.x, 0.0, g.y)) * 0.12);
    float up = world_up_of(n);
    float frost_noise = value_noise(plane * 3.3 + 5.1);
    float frost_detail = 1.0 - smoothstep(0.125, 0.25, footprint / 0.3);
    s.frost = smoothstep(0.55 - 0.15 * saturate(up), 0.85, frost_noise) * frost_detail;
    float mottle = value_noise(plane * 0.7 + 9.3);
    s.snow = up > 0.5 ? smoothstep(0.5, 0.9, up) * smoothstep(0.45, 0.75, mottle) : 0.0;
    s.gloss = 1.0 - max(s.snow, 0.8 * s.frost);
    return s;
}

// Ice (kind 2): a rigid clear body with fractures, frost and snow.
float4 ice_layer(float4 c, float3 base, float3 pos, float3 n, float fog) {
    IceSurface s = ice_surface(pos, n);
    float3 v = normalize(-pos);
    float3 vw = to_world(-v);
    float thick = value_noise(s.plane * 0.08 + 2.7);
    float brightness = saturate(luma(base) * 1.4);
    float3 body = lerp(float3(0.80, 0.90, 0.95), float3(0.10, 0.40, 0.48), thick) * brightness;
    float2 shift = vw.xz / max(abs(vw.y), 0.2);
    float fracture = smoothstep(0.62, 0.7, value_noise((s.plane + shift * 0.45) * 1.3));
    body = lerp(body, body * float3(0.75, 0.9, 1.0) + 0.12, fracture * 0.5);
    if (fluid_tier() >= 3u) {
        float deep = smoothstep(0.66, 0.72, value_noise((s.plane + shift * 1.3) * 0.6 + 4.0));
        body = lerp(body, body * float3(0.6, 0.8, 1.0), deep * 0.4);
        float bubbles = step(0.97, hash12(floor((s.plane + shift * 0.8) * 6.0)));
        body += bubbles * 0.08;
    }
    float baked = saturate(luma(c.rgb) / max(luma(base), 0.04));
    float3 light_colour = c.rgb / max(luma(c.rgb), 0.04) * baked;
    float3 rgb = body * (0.16 + 0.62 * saturate(light_colour)) + body * 0.08 * saturate(light.w);
    rgb = lerp(rgb, float3(0.86, 0.9, 0.95) * (0.3 + 0.7 * baked), s.frost * 0.7);
    rgb = lerp(rgb, float3(0.95, 0.97, 1.0) * (0.35 + 0.65 * baked), s.snow);
    float3 nn = dot(s.n, v) < 0.0 ? -s.n : s.n;
    if ((rtpad2 & (1u << 16)) == 0u) {
        float fresnel = 0.02 + 0.98 * pow(1.0 - saturate(dot(nn, v)), 5.0);
        float3 r = reflect(-v, nn);
        float3 sky = lerp(0.9 * fogc.rgb, sky_colour(), pow(saturate(world_up_of(r)), 0.55));
        float3 l = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : float3(0, 0, -1);
        rgb += (sky * fresnel + pow(saturate(dot(r, l)), 150.0) * saturate(light.w)) * s.gloss;
    }
    float2 cell = floor(s.plane * 26.0);
    if (hash12(cell) > 0.975) rgb += 0.35 * s.gloss * pow(saturate(dot(nn, v)), 4.0);
    rgb = max(rgb, lerp(rgb, fogc.rgb, fog));
    return float4(rgb, c.a);
}

// Opaque water (kind 3 without the ocean bit): waves, a sky mirror and glints.
float4 opaque_water_layer(float4 c, float3 base, float3 pos, float3 n, float fog) {
    float3 world = world_position(pos);
    float up = world_up_of(n);
    float t = jit.z;
    if (up > 0.35) {
        float2 g = wave_gradient(world.xz, t) * 0.30 * smoothstep(0.35, 0.8, up);
        n = normalize(n - to_view(float3(g.x, 0.0, g.y)));
    }
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float nv = saturate(dot(n, v));
    float fresnel = 0.02 + 0.98 * pow(1.0 - nv, 5.0);
    float3 r = reflect(-v, n);
    float3 sky = lerp(0.9 * fogc.rgb, sky_colour(), pow(saturate(world_up_of(r)), 0.55));
    float3 l = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : float3(0, 0, -1);
    float rl = saturate(dot(r, l));
    float glint = 2.4 * pow(rl, 380.0) + 0.12 * pow(rl, 40.0);
    float lit = saturate(luma(c.rgb) / max(luma(base), 0.04));
    float caustic = 0.5 + 0.5 * sin(dot(world.xz, float2(1.7, 1.3)) + 1.1 * t) * sin(dot(world.xz, float2(-1.2, 1.9)) - 0.9 * t);
    c.rgb *= 1.0 + 0.22 * caustic * lit * (1.0 - fresnel);
    if ((rtpad2 & (1u << 16)) == 0u)
        c.rgb += (0.95 * sky * fresnel + glint * saturate(light.w) * float3(1.0, 0.96, 0.86)) * (0.5 + 0.5 * lit) * (1.0 - fog);
    if (length(particle.xy) > 0.05) {
        float speckle = value_noise(world.xz * 3.1 + particle.zw * 2.0);
        c.rgb += smoothstep(0.66, 1.0, speckle) * 0.22 * float3(0.55, 0.62, 0.65);
    }
    return c;
}

// Goo (rtpad2 bits 18-20): thick black-brown swells with a wet highlight.
float4 goo_layer(float4 c, float3 base, float3 pos, float3 n, float fog) {
    float3 world = world_position(pos);
    float t = jit.z;
    uint octaves = fluid_tier() >= 2u ? 4u : 3u;
    float2 q = world.xz * 0.6 - particle.zw * 0.6;
    float height = 0.0, amplitude = 0.5;
    float2 g = float2(0, 0);
    [loop] for (uint k = 0u; k < octaves; ++k) {
        float2 p = q + float2(0.13, 0.07) * t * float(k + 1u);
        float e = 0.05;
        float h0 = value_noise(p);
        g += amplitude * float2(value_noise(p + float2(e, 0)) - h0, value_noise(p + float2(0, e)) - h0) / e;
        height += amplitude * h0;
        q *= 2.03;
        amplitude *= 0.5;
    }
    n = normalize(n - to_view(float3(g.x, 0.0, g.y)) * 0.08);
    float3 v = normalize(-pos);
    float3 l = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : float3(0, 0, -1);
    float3 h = normalize(l + v);
    float lit = saturate(luma(c.rgb) / max(luma(base), 0.04));
    float3 sludge = float3(0.07, 0.05, 0.03) * (0.35 + 0.65 * lit) * (0.8 + 0.4 * height);
    sludge += float3(0.10, 0.07, 0.02) * smoothstep(0.7, 0.95, height) * 0.5;
    float gloss = 0.65;
    sludge += gloss * pow(saturate(dot(n, h)), 110.0) * saturate(light.w) * float3(0.9, 0.85, 0.75);
    sludge += gloss * 0.05 * sky_colour() * pow(1.0 - saturate(dot(n, v)), 3.0);
    return float4(lerp(sludge, fogc.rgb, fog), c.a);
}

// Light of the lava pools on the surroundings.
float3 lava_glow_layer(float3 c, float3 base, float3 pos, float3 n, float fog) {
    if (lava_n.x <= 0.5 || (lava_n.y <= 0.5 && lava_n.z <= 0.5)) return c;
    float3 world = world_position(pos);
    float3 nw = to_world(n);
    float glow = 0.0;
    uint count = min(uint(lava_n.x), 16u);
    [loop] for (uint k = 0u; k < count; ++k) {
        float4 box = lava_box[k];
        float top = lava_top[k >> 2][k & 3u];
        float3 nearest = float3(clamp(world.x, box.x, box.z), top, clamp(world.z, box.y, box.w));
        float3 d = nearest - world;
        float dist = length(d);
        if (dist >= 14.0) continue;
        float att = 1.0 - dist / 14.0;
        float facing = dist > 1e-4 ? dot(nw, d / dist) : 1.0;
        glow += att * att * saturate(0.65 * facing + 0.35);
    }
    glow = min(glow, 1.3);
    if (glow <= 0.003) return c;
    float t = jit.z;
    float ripple = 0.5 + 0.5 * sin(dot(world.xz, float2(0.9, 1.3)) + 1.7 * t);
    if (lava_n.y > 0.5) {
        float flicker = 0.9 + 0.1 * sin(7.3 * t + 1.3 * sin(2.1 * t));
        c += base * float3(1.0, 0.36, 0.07) * glow * (0.72 + 0.35 * ripple) * flicker * (1.0 - fog);
    } else {
        c += base * float3(1.0, 0.42, 0.10) * 0.34 * glow * ripple;
    }
    return c;
}

// The tint of the water caustics by the frame's realm code.
float3 caustic_tint(float realm) {
    int code = int(realm + 0.5);
    if (code == 4) return float3(0.52, 0.86, 0.58);
    if (code == 3 || code == 5) return float3(0.78, 0.72, 0.52);
    if (code == 7 || code == 1) return float3(0.58, 0.70, 0.95);
    return float3(0.42, 0.78, 0.88);
}

// Water caustics thrown on the surroundings by the frame's water boxes:
// points from 1.5 below to 12.5 above a box's top and within 12 units of
// it, strongest on walls that face the water, fading above 4.5 units.
float3 water_caustics_layer(float3 c, float3 base, float3 pos, float3 n, float fog) {
    if (water_n.x <= 0.5 || water_n.y <= 0.01) return c;
    float3 world = world_position(pos);
    float3 nw = to_world(n);
    float sum = 0.0;
    uint count = min(uint(water_n.x), 8u);
    [loop] for (uint k = 0u; k < count; ++k) {
        float4 box = water_box[k];
        float top = water_top[k >> 2][k & 3u];
        float h = world.y - top;
        if (h < -1.5 || h > 12.5) continue;
        float2 nearest = float2(clamp(world.x, box.x, box.z), clamp(world.z, box.y, box.w));
        float dist = length(nearest - world.xz);
        if (dist >= 12.0) continue;
        float att = 1.0 - dist / 12.0;
        float2 centre = 0.5 * (box.xy + box.zw);
        float2 towards = centre - world.xz;
        float across = length(towards) > 1e-4 ? dot(nw.xz, towards / length(towards)) : 0.0;
        float facing = saturate(max(across, h > 0.0 ? -nw.y : nw.y));
        float fade = 1.0 - smoothstep(4.5, 12.5, h);
        sum += att * att * facing * fade;
    }
    sum = min(sum, 1.2);
    if (sum <= 0.003) return c;
    float2 q = world.xz * 0.9 + world.y * float2(0.31, -0.23);
    float pattern = caustic_pattern(q, jit.z, water_n.y > 0.5);
    return c + base * caustic_tint(water_n.z) * sum * pattern * water_n.y * 0.42 * (1.0 - fog);
}
#endif
