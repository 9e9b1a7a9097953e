// The deferred water pass and its resolve.

struct WaterOut {
    float4 colour : SV_Target0;
    float4 surface : SV_Target1;
    float2 geometry : SV_Target2;
};

#if defined(QEL_FLUIDS)
// Ocean waves: peaked ("exp-sine") octaves, faded where shorter than a few
// pixels; answers the world-space normal.
float3 ocean_normal(float2 xz, float t, float pixel_size) {
    static const float kLength[8] = {24.0, 13.0, 7.0, 3.9, 2.1, 1.15, 0.64, 0.38};
    static const float kSlope[8] = {0.085, 0.110, 0.125, 0.125, 0.115, 0.100, 0.085, 0.070};
    static const float kHeading[8] = {0.0, 0.85, -1.05, 1.60, -1.95, 0.55, -0.42, 2.4};
    uint octaves = fluid_tier() == 1u ? 4u : (fluid_tier() == 2u ? 6u : 8u);
    float2 flow = particle.xy;
    float heading = length(flow) > 1e-3 ? atan2(flow.y, flow.x) : 0.0;
    xz += 6.0 * (float2(value_noise(xz * 0.03 + t * 0.01), value_noise(xz * 0.03 + 17.0 - t * 0.01)) - 0.5);
    float2 g = float2(0, 0);
    [loop] for (uint k = 0u; k < octaves; ++k) {
        float wavelength = kLength[k];
        float weight = smoothstep(3.5, 7.5, wavelength / max(pixel_size, 1e-4));
        if (weight <= 0.0) continue;
        float a = heading + kHeading[k];
        float2 d = float2(cos(a), sin(a));
        float wave = 6.2831853 / wavelength;
        float speed = 0.42 * sqrt(32.0 / wave);
        float theta = wave * (dot(xz, d) - speed * t);
        g += d * kSlope[k] * exp(sin(theta) - 1.0) * cos(theta) * weight;
    }
    return normalize(float3(-g.x, 1.0, -g.y));
}

// Expanding rain rings on two cell lattices; answers the world xz slope.
float2 rain_ripples(float2 xz, float t) {
    float2 slope = float2(0, 0);
    [unroll] for (int layer = 0; layer < 2; ++layer) {
        float scale = layer == 0 ? 1.25 : 1.95;
        float2 cell = floor(xz / scale);
        float2 centre = (cell + 0.25 + 0.5 * float2(hash12(cell + 3.1 * float(layer)), hash12(cell + 7.7))) * scale;
        float age = frac(t * 0.8 + hash12(cell + 11.0 + float(layer)));
        float2 d = xz - centre;
        float dist = length(d);
        float radius = age * scale * 0.5;
        float ring = exp(-pow((dist - radius) / 0.06, 2.0)) * (1.0 - age);
        slope += (dist > 1e-4 ? d / dist : float2(0, 0)) * ring * 0.5;
    }
    return slope;
}
#endif

// The deferred water pass: the water's own colour, its surface and its
// geometric normal for the resolve.
WaterOut PSWater(VsOut i) {
    float3 base;
    uint kind = (rtpad2 >> 12) & 3u;
    bool ocean = kind == 3u && (rtpad2 & (1u << 17)) != 0u;
    float4 c;
    if (kind == 2u || (kind == 3u && !ocean)) c = colour_base(i, base);
    else c = shade_pixel(i, base).colour;
    float3 pos = i.vpos.xyz;
    float3 g = surface_normal(i);
    float3 n = g;
    float speed = length(particle.xy);
    float code = 0.6 + 0.4 * saturate(0.7 * speed);
#if defined(QEL_FLUIDS)
    float3 world = world_position(pos);
    float t = jit.z;
    float up = world_up_of(g);
    if (ocean) {
        float3 v = normalize(-pos);
        float pixel = pos.z * screen.x / max(viewp.x * rt.x, 1e-3) / max(abs(dot(g, v)), 0.15);
        n = to_view(ocean_normal(world.xz, t, pixel));
        uint w, h;
        tex0.GetDimensions(w, h);
        float2 texel = 1.0 / float2(max(w, 1u), max(h, 1u));
        float3 macro = float3(0, 0, 0);
        float2 uv = has(F_AFFINE) ? i.uva : i.uv;
        [unroll] for (int k = 0; k < 13; ++k) {
            float radius = k == 0 ? 0.0 : (k <= 6 ? 4.5 : 10.0);
            float angle = 6.2831853 * float(k) / 6.0 + (k > 6 ? 0.5236 : 0.0);
            macro += sample_grad(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + radius * texel * float2(cos(angle), sin(angle)),
                                 float2(0, 0), float2(0, 0)).rgb;
        }
        macro /= 13.0;
        float ratio = min(luma(c.rgb) / max(luma(base), 0.02), 6.0);
        c.rgb = 0.9 * macro * ratio + 0.1 * c.rgb;
        float heading = atan2(particle.y, particle.x);
        c.a = speed > 1e-3 ? frac(heading / 6.2831853 + 1.0) : 0.0;
        code = 0.570 + 0.016 * saturate(speed / 6.0);
    } else if (kind == 2u) {
        IceSurface ice = ice_surface(pos, g);
        n = ice.n;
        code = 0.505 + 0.03 * ice.gloss;
    } else {
        float2 slope = float2(0, 0);
        if (up > 0.35 && relief.x > 0.0) slope += wave_gradient(world.xz, t) * 0.34;
        if (dyn_wx.x > 0.01) slope += rain_ripples(world.xz, t) * dyn_wx.x;
        if (ripple_grid.w > 0.5) {
            float2 r = (world.xz - ripple_grid.xy) * ripple_grid.z;
            if (all(r > 0.0) && all(r < 1.0)) {
                float edge = smoothstep(0.0, 0.06, min(min(r.x, r.y), min(1.0 - r.x, 1.0 - r.y)));
                uint rw, rh;
                ripple_map.GetDimensions(rw, rh);
                float2 step_uv = 1.0 / float2(max(rw, 1u), max(rh, 1u));
                float hx = ripple_map.SampleLevel(s_cc, r + float2(step_uv.x, 0), 0).r -
                           ripple_map.SampleLevel(s_cc, r - float2(step_uv.x, 0), 0).r;
                float hz = ripple_map.SampleLevel(s_cc, r + float2(0, step_uv.y), 0).r -
                           ripple_map.SampleLevel(s_cc, r - float2(0, step_uv.y), 0).r;
                slope += float2(hx, hz) * 3.0 * edge;
                c.rgb = lerp(c.rgb, float3(0.9, 0.95, 0.97), min(0.32, length(float2(hx, hz)) * 3.0) * edge);
            }
        }
        n = normalize(g - to_view(float3(slope.x, 0.0, slope.y)));
        if (kind == 3u) code = 0.56;
    }
#endif
    WaterOut o;
    o.colour = c;
    o.surface = float4(octahedral(n), pos.z, code);
    o.geometry = octahedral(g);
    return o;
}
