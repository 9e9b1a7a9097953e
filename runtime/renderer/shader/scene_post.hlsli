// The full-screen passes: soft depth, smoke, down-sampling, the ratio and
// smoothing passes and the low-resolution refresh.

struct PostOut {
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

PostOut VSPost(uint id : SV_VertexID) {
    PostOut o;
    float2 p = id == 0u ? float2(-1, 1) : (id == 1u ? float2(3, 1) : float2(-1, -3));
    o.pos = float4(p, 0, 1);
    o.uv = float2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    return o;
}

float3 octahedral_decode(float2 e) {
    e = e * 2.0 - 1.0;
    float3 n = float3(e, 1.0 - abs(e.x) - abs(e.y));
    if (n.z < 0.0) n.xy = (1.0 - abs(n.yx)) * float2(n.x >= 0.0 ? 1.0 : -1.0, n.y >= 0.0 ? 1.0 : -1.0);
    return normalize(n);
}

// The view position of a target pixel at view depth z (the inverse of the
// game's projection).
float3 view_at(float2 pixel, float z) {
    float2 ndc = float2(2.0 * pixel.x / rt.x - 1.0, 1.0 - 2.0 * pixel.y / rt.y);
    float x = ((ndc.x + 1.0) * 0.5 * screen.x - viewp.z) * z / max(viewp.x, 1e-6);
    float y = ((ndc.y + 1.0) * 0.5 * screen.y - viewp.w) * z / max(viewp.y, 1e-6);
    return float3(x, y, z);
}

// The view depth of the scene under the water; 0 when nothing is there.
float scene_depth_at(int2 p) {
    float d = soft_depth.Load(int3(p, 0)).r;
    return d > 0.0 ? screen.z / d : 0.0;
}

float3 water_sky(float3 r_world, float t) {
    float up = saturate(r_world.y);
    float cloud = value_noise(r_world.xz / max(r_world.y + 0.2, 0.2) * 1.5 + t * 0.02);
    return lerp(0.9 * fogc.rgb, sky_colour(), pow(up, 0.55)) * (0.92 + 0.08 * cloud);
}

// The water quality in the resolve (the water pass hands it in relief.x).
uint resolve_tier() { return clamp(uint(relief.x + 0.5), 1u, 3u); }

// The target pixel of a view position (the game's projection; the inverse
// of view_at).
float2 pixel_of(float3 v) {
    float sx = v.x * viewp.x / max(v.z, 1e-4) + viewp.z;
    float sy = v.y * viewp.y / max(v.z, 1e-4) + viewp.w;
    return float2(sx / screen.x * rt.x, (1.0 - sy / screen.y) * rt.y);
}

bool inside_target(int2 p) { return all(p >= 0) && p.x < int(rt.x) && p.y < int(rt.y); }

// The resolve's terms of a pixel, for the fluid debug views.
struct WaterTerms {
    float3 normal;
    float3 reflection;
    float3 transmission;
    float fresnel;
    float thickness;
    float glitter;
    float foam;
    float3 bed;  // bed seen, its weight, shore
};
static WaterTerms g_wt;

// Screen-space reflection over the depth copy: the march starts at `pos`
// along the view-space ray `r` with a jittered first step, each step 1.28
// times longer; a point behind the depth copy is refined by three
// bisections and is a hit when it lies less than max(0.03 depth, 0.35)
// behind it. Answers the picture at the hit and its confidence (faded near
// the border, over the last steps, with the depth fit and for rays turning
// towards the camera; none for bright unsaturated glare).
float4 ssr_march(float3 pos, float3 r, uint steps, float2 pixel) {
    if (r.z < -0.15) return float4(0, 0, 0, 0);
    float len = max(0.035 * pos.z, 0.25) * (0.25 + 0.75 * hash12(floor(pixel)));
    float3 prev = pos;
    [loop] for (uint k = 0u; k < steps; ++k) {
        float3 q = prev + r * len;
        len *= 1.28;
        if (q.z <= 0.05) break;
        float2 px = pixel_of(q);
        if (!inside_target(int2(floor(px)))) break;
        float sd = scene_depth_at(int2(px));
        if (sd > 0.0 && q.z > sd) {
            float3 a = prev, b = q;
            [unroll] for (int s = 0; s < 3; ++s) {
                float3 m = 0.5 * (a + b);
                float md = scene_depth_at(int2(pixel_of(m)));
                if (md > 0.0 && m.z > md) b = m;
                else a = m;
            }
            float2 hp = pixel_of(b);
            float hd = scene_depth_at(int2(hp));
            float thickness = max(0.03 * b.z, 0.35);
            float behind = b.z - hd;
            if (hd > 0.0 && behind < thickness) {
                float3 hit = dsttex.Load(int3(int2(hp), 0)).rgb;
                float2 uv = hp / rt.xy;
                float border = saturate(min(min(uv.x, 1.0 - uv.x), min(uv.y, 1.0 - uv.y)) / 0.15);
                float last = 1.0 - smoothstep(0.7, 1.0, float(k + 1u) / float(steps));
                float fit = 1.0 - saturate(behind / thickness);
                float toward = saturate((r.z + 0.15) / 0.3);
                float peak = max(hit.r, max(hit.g, hit.b));
                float spread = peak > 1e-3 ? (peak - min(hit.r, min(hit.g, hit.b))) / peak : 0.0;
                float glare = smoothstep(0.85, 1.0, luma(hit)) * (1.0 - smoothstep(0.1, 0.25, spread));
                return float4(hit, border * last * fit * toward * (1.0 - glare));
            }
        }
        prev = q;
    }
    return float4(0, 0, 0, 0);
}

// The resolve is submitted with the frame's fog switch (F_FOG_ON) and no
// fog of its own: what it mirrors lies behind the water surface, so the
// mirror takes the chip's table fog at the surface's depth, as the draw
// that showed the surface did; light it adds (glints) is kept out of the
// fogged share.
float resolve_fog_share(float3 pos) { return has(F_FOG_ON) ? fog_factor(1.0 / max(pos.z, 1e-6)) : 0.0; }

float3 fogged_reflection(float3 reflection, float3 pos) {
    return has(F_FOG_ON) ? apply_fog(reflection, 1.0 / max(pos.z, 1e-6)) : reflection;
}

// Ice and opaque water: their picture is drawn; the resolve adds the mirror.
float3 solid_reflect(float3 under, float code, float3 n, float3 pos, int2 p) {
    bool ice = code < 0.55;
    float gloss = ice ? saturate((code - 0.505) / 0.03) : 1.0;
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float nv = saturate(dot(n, v));
    float fresnel = ice ? 0.16 + 0.84 * pow(1.0 - nv, 3.0) : 0.08 + 0.92 * pow(1.0 - nv, 4.0);
    float lit = saturate(luma(under) * 1.6);
    float weight = fresnel * (ice ? 0.95 : 0.90) * (0.30 + 0.70 * lit) * gloss;
    g_wt.normal = n;
    g_wt.fresnel = fresnel;
    g_wt.reflection = under;
    if (weight < 0.03) return under;
    float3 r = to_world(reflect(-v, n));
    if (r.y > 0.0) r.y *= 0.55;
    r = normalize(r);
    float3 reflection = water_sky(r, jit.z);
    bool traced = false;
    if (relief.y > 0.5) {
        float4 hit = mat_rm.Load(int3(p, 0));
        traced = hit.a >= 0.99;
        if (traced) reflection = hit.rgb;
    }
    if (!traced) {
        bool finer = resolve_tier() >= 2u;
        uint steps = ice ? (finer ? 16u : 10u) : (finer ? 24u : 16u);
        float4 screen_hit = ssr_march(pos, to_view(r), steps, float2(p));
        reflection = lerp(reflection, screen_hit.rgb, saturate(screen_hit.a));
    }
    float3 l = length(light.xyz) > 1e-4 ? normalize(to_world(-light.xyz)) : float3(0, 1, 0);
    reflection = fogged_reflection(reflection, pos);
    reflection += pow(saturate(dot(r, l)), ice ? 150.0 : 380.0) * saturate(light.w) * 2.0 * (1.0 - resolve_fog_share(pos));
    g_wt.reflection = reflection;
    return lerp(under, reflection, saturate(weight));
}

// Capillary ripples of translucent water (tier 2 and up): short crossing
// wavelets, faded where they come near the pixel size.
float3 capillary_ripples(float3 n, float2 xz, float t, float pixel_size) {
    float2 slope = float2(0, 0);
    [unroll] for (int k = 0; k < 3; ++k) {
        float wavelength = 0.42 / (1.0 + 0.8 * float(k));
        float weight = smoothstep(3.5, 7.5, wavelength / max(pixel_size, 1e-4));
        float a = 0.7 + 2.1 * float(k);
        float2 d = float2(cos(a), sin(a));
        float w = 6.2831853 / wavelength;
        slope += d * 0.045 * cos(w * dot(xz, d) - (2.2 + 0.6 * float(k)) * t + 1.3 * float(k)) * weight;
    }
    return normalize(n - to_view(float3(slope.x, 0.0, slope.y)));
}

// The view depth of the scene under a neighbour of a pixel; -1 outside the
// target or with nothing there.
float neighbour_depth(int2 p) {
    if (!inside_target(p)) return -1.0;
    float d = scene_depth_at(p);
    return d > 0.0 ? d : -1.0;
}

// Whether the water ends beside a pixel (a neighbour inside the target
// holds no water).
bool water_ends_beside(int2 p) {
    const int2 side[4] = {int2(1, 0), int2(-1, 0), int2(0, 1), int2(0, -1)};
    bool ends = false;
    [unroll] for (int k = 0; k < 4; ++k) {
        int2 q = p + side[k];
        if (inside_target(q) && post_mv.Load(int3(q, 0)).a < 0.5) ends = true;
    }
    return ends;
}

// Foam of translucent water: at shores (thin water whose depth changes fast
// across the screen, or where the water ends), crest foam and a trail band
// at tier 3, foam of fast flow and contact rings travelling out from posts
// and banks.
float translucent_foam(float dz, bool bed, int2 p, float3 world, float3 n, float3 g, float flow, float t) {
    float breakup = value_noise(world.xz * 3.1 + float2(0.3, -0.2) * t);
    float foam = 0.0;
    if (bed) {
        float across = 0.0;
        const int2 side[2] = {int2(1, 0), int2(0, 1)};
        [unroll] for (int k = 0; k < 2; ++k) {
            float a = neighbour_depth(p + side[k]), b = neighbour_depth(p - side[k]);
            if (a > 0.0 && b > 0.0) across = max(across, 0.5 * abs(a - b));
        }
        float shore = (1.0 - smoothstep(0.7, 1.1, dz)) * smoothstep(0.02, 0.12, across);
        foam = max(foam, shore * (0.55 + 0.45 * breakup));
        float ring = smoothstep(0.72, 1.0, sin(dz * 5.0 - t * 3.0)) * (1.0 - smoothstep(1.1, 3.0, dz));
        foam = max(foam, 0.35 * ring);
        if (resolve_tier() >= 3u) {
            float band = smoothstep(0.8, 1.0, sin(dz * 6.0 - t * 2.0)) * smoothstep(1.0, 1.4, dz) *
                         (1.0 - smoothstep(1.8, 2.4, dz));
            foam = max(foam, 0.3 * band * breakup);
        }
    }
    if (water_ends_beside(p)) foam = max(foam, 0.5 + 0.3 * breakup);
    if (resolve_tier() >= 3u) foam = max(foam, smoothstep(0.10, 0.22, 1.0 - dot(n, g)) * smoothstep(0.5, 0.8, breakup) * 0.6);
    foam = max(foam, smoothstep(0.55, 0.95, value_noise(world.xz * 2.3 - float2(0.7, 0.4) * t * flow)) * flow * 0.5);
    return saturate(foam);
}

// Translucent water: refraction, absorption, caustics on the bed,
// reflection, foam and a soft shore.
float3 clear_water(float3 under, float4 water, float code, float3 n, float3 g, float3 pos, float scene_depth, int2 p) {
    float t = jit.z;
    uint tier = resolve_tier();
    float3 v = normalize(-pos);
    float3 world = world_position(pos);
    float pixel = pos.z * screen.x / max(viewp.x * rt.x, 1e-3) / max(abs(dot(g, v)), 0.15);
    bool bed = scene_depth > 0.0;
    float dz = bed ? max(scene_depth - pos.z, 0.0) : 24.0;
    float path = min(dz * length(pos) / max(pos.z, 1e-3), 14.0);
    float3 transmission = exp(-float3(0.055, 0.022, 0.013) * path);
    float scattering = 1.0 - exp(-0.08 * path);
    float3 refracted = under * transmission;
    float bed_caustic = 0.0;
    if (bed) {
        float2 q = (world.xz + to_world(n).xz * dz * 0.3) * 0.9;
        float strength = tier == 1u ? 0.36 : (tier == 2u ? 0.44 : 0.52);
        bed_caustic = caustic_pattern(q, t, tier >= 2u) * strength * exp(-0.25 * path);
        refracted *= 1.0 + bed_caustic;
    }
    float alpha = saturate(water.a + 0.2 * scattering);
    refracted = lerp(refracted, 0.34 * water.rgb, scattering * lerp(0.6, 1.0, alpha));
    // The mirror follows the broad surface; capillary ripples ride on it.
    float3 broad = normalize(lerp(g, n, 0.30));
    if (tier >= 2u) broad = capillary_ripples(broad, world.xz, t, pixel);
    if (dot(broad, v) < 0.0) broad = -broad;
    float fresnel = 0.02 + 0.98 * pow(1.0 - saturate(dot(broad, v)), 5.0);
    float3 rw = normalize(to_world(reflect(-v, broad)));
    float3 reflection = water_sky(rw, t);
    bool traced = false;
    if (relief.y > 0.5) {
        float4 hit = mat_rm.Load(int3(p, 0));
        traced = hit.a >= 0.99;
        if (traced) reflection = hit.rgb;
    }
    if (!traced) {
        uint steps = tier == 1u ? 12u : (tier == 2u ? 20u : 28u);
        float4 screen_hit = ssr_march(pos, reflect(-v, broad), steps, float2(p));
        reflection = lerp(reflection, screen_hit.rgb, saturate(screen_hit.a));
    }
    float3 l = length(light.xyz) > 1e-4 ? normalize(to_world(-light.xyz)) : float3(0, 1, 0);
    float glint = pow(saturate(dot(rw, l)), tier >= 3u ? 420.0 : 260.0) * saturate(light.w) * 2.0 *
                  (1.0 - resolve_fog_share(pos));
    reflection = fogged_reflection(reflection, pos) + glint;
    float3 colour = lerp(refracted, reflection, 0.92 * fresnel);
    float flow = saturate((code - 0.6) / 0.4);
    float foam = translucent_foam(dz, bed, p, world, n, g, flow, t);
    float3 foam_colour = float3(0.86, 0.90, 0.92) * (0.45 + 0.55 * saturate(luma(water.rgb) * 2.0 + 0.2));
    colour = lerp(colour, foam_colour, foam);
    float cover = smoothstep(0.0, 0.65, dz);
    g_wt.normal = broad;
    g_wt.reflection = reflection;
    g_wt.transmission = transmission;
    g_wt.fresnel = fresnel;
    g_wt.thickness = dz;
    g_wt.glitter = glint;
    g_wt.foam = foam;
    g_wt.bed = float3(bed ? 1.0 : 0.0, bed_caustic, 1.0 - cover);
    return lerp(under, colour, cover);
}

// Contact foam of ocean water at the waterline: rings of taps at 5, 12 and
// 24 pixels (at 1080 lines) search for pixels without water; a tap more
// than 1.7 world units away, or a one-pixel crack between water polygons,
// does not count.
float ocean_contact(int2 p, float3 pos) {
    float scale = rt.y / 1080.0;
    const float radii[3] = {5.0, 12.0, 24.0};
    const float weights[3] = {1.0, 0.6, 0.35};
    float contact = 0.0;
    [loop] for (int ring = 0; ring < 3; ++ring) {
        float radius = max(radii[ring] * scale, 1.0);
        [loop] for (int k = 0; k < 8; ++k) {
            float a = 0.7853982 * float(k);
            int2 dir = int2(round(float2(cos(a), sin(a))));
            int2 q = p + int2(round(radius * float2(cos(a), sin(a))));
            if (!inside_target(q) || post_mv.Load(int3(q, 0)).a >= 0.5) continue;
            int2 beyond = q + dir;
            if (inside_target(beyond) && post_mv.Load(int3(beyond, 0)).a >= 0.5 &&
                post_mv.Load(int3(q - dir, 0)).a >= 0.5)
                continue;  // a crack between water polygons
            float qd = scene_depth_at(q);
            if (qd <= 0.0) continue;
            if (length(view_at(float2(q) + 0.5, qd) - pos) > 1.7) continue;
            contact = max(contact, weights[ring]);
        }
    }
    return contact;
}

// Ocean water: a body coloured from the texture's hue, patchy with wind
// lanes along the flow, lit through its waves; the bed under shallows; the
// ocean sky with clouds and the sun's glow; reflections; a GGX sun glitter;
// foam at shores, at the waterline and on coinciding crests.
float3 ocean_resolve(float3 under, float4 water, float3 n, float3 g, float3 pos, float scene_depth, int2 p,
                     bool filled) {
    float t = jit.z;
    uint tier = resolve_tier();
    bool pool = ocean_h.w > 0.5;
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float3 world = world_position(pos);
    float3 nw = to_world(n);
    float3 vw = to_world(v);
    float heading = water.a * 6.2831853;
    float2 wind = float2(cos(heading), sin(heading));
    float peak = max(water.r, max(water.g, water.b));
    bool red = water.r > 1.3 * max(water.g, water.b);
    float3 body = red ? water.rgb : lerp(water.rgb, float3(0.10, 0.56, 0.70) * max(peak, 0.35), 0.65);
    float patches = value_noise(world.xz * 0.02 + 3.7);
    float lanes = 0.5 + 0.5 * sin(dot(world.xz, float2(-wind.y, wind.x)) * 0.35 + 2.0 * value_noise(world.xz * 0.05));
    body *= 0.82 + 0.24 * patches + 0.08 * lanes;
    if (pool) body = float3(0.52, 0.78, 0.80);
    float3 sun = ocean_sun.w > 0.0 ? normalize(ocean_sun.xyz)
                                   : (length(light.xyz) > 1e-4 ? normalize(to_world(-light.xyz)) : float3(0, 1, 0));
    float sun_strength = ocean_sun.w > 0.0 ? ocean_sun.w : saturate(light.w);
    float nl = saturate(dot(nw, sun));
    float3 lit_body = body * (0.45 + 0.55 * nl);
    lit_body += float3(0.04, 0.20, 0.12) * saturate((1.0 - nw.y) * 6.0) * nl * sun_strength;
    bool bed = scene_depth > 0.0;
    float dz = bed ? max(scene_depth - pos.z, 0.0) : 24.0;
    float path = min(dz * length(pos) / max(pos.z, 1e-3), 14.0);
    float3 absorb = pool ? float3(0.030, 0.012, 0.008) : float3(0.34, 0.085, 0.045);
    float3 transmission = exp(-absorb * path);
    float3 seen = under;
    if (relief.y > 0.5) {
        float4 refr = mat_he.Load(int3(p, 0));
        if (refr.a >= 0.99) {
            seen = refr.rgb;
            bed = true;
        }
    }
    float bed_weight = bed ? 1.0 - smoothstep(3.0, 9.0, dz) : 0.0;
    float caustic = bed ? caustic_pattern((world.xz + nw.xz * dz * 0.3) * 0.8, t, tier >= 2u) * 0.4 * exp(-0.2 * path) : 0.0;
    float3 floor_colour = seen * transmission * (1.0 + caustic);
    float shallow = bed ? 1.0 - smoothstep(0.3, 2.0, dz) : 0.0;
    floor_colour = lerp(floor_colour, floor_colour * float3(0.65, 1.08, 1.02) + float3(0.0, 0.04, 0.04), shallow * (pool ? 0.3 : 1.0));
    float3 refracted = lerp(lit_body, floor_colour, bed_weight);
    float3 r = normalize(to_world(reflect(-v, n)));
    float3 ry = float3(r.x, max(r.y, 0.0), r.z);
    bool has_sky = dot(ocean_z.rgb, float3(1, 1, 1)) + dot(ocean_h.rgb, float3(1, 1, 1)) > 1e-3;
    float3 sky = has_sky ? lerp(ocean_h.rgb, ocean_z.rgb, pow(saturate(ry.y), 0.6)) : water_sky(ry, t);
    sky *= 0.9 + 0.15 * value_noise(ry.xz / max(ry.y + 0.2, 0.2) * 1.2 + t * 0.01);
    sky += sun_strength * pow(saturate(dot(ry, sun)), 60.0) * 0.3 * float3(1.0, 0.92, 0.8);
    float3 reflection = sky;
    bool traced = false;
    if (relief.y > 0.5) {
        float4 hit = mat_rm.Load(int3(p, 0));
        traced = hit.a >= 0.99;
        if (traced) reflection = hit.rgb;
    }
    if (!traced && tier >= 2u) {
        float4 screen_hit = ssr_march(pos, reflect(-v, n), tier >= 3u ? 28u : 18u, float2(p));
        reflection = lerp(reflection, screen_hit.rgb, saturate(screen_hit.a));
    }
    float nv = saturate(dot(n, v));
    float fresnel = 0.02 + 0.98 * pow(1.0 - nv, 5.0);
    // GGX sun glitter, widened with the pixel's footprint.
    float pixel = pos.z * screen.x / max(viewp.x * rt.x, 1e-3);
    float rough = tier >= 3u ? 0.085 : 0.12;
    rough = sqrt(rough * rough + min(0.02 * pixel, 0.05));
    float3 h = normalize(sun + vw);
    float nh = saturate(dot(nw, h));
    float a2 = rough * rough * rough * rough;
    float d = a2 / max(3.14159265 * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0), 1e-6);
    float glitter = min(d * (0.02 + 0.98 * pow(1.0 - saturate(dot(h, vw)), 5.0)) * saturate(dot(nw, sun)), 30.0) *
                    sun_strength * (1.0 - resolve_fog_share(pos));
    reflection = fogged_reflection(reflection, pos);
    float3 colour = lerp(refracted, reflection, fresnel) + glitter * 0.05 * float3(1.0, 0.95, 0.85);
    float foam = 0.0;
    if (!pool && !filled) {
        float breakup = value_noise(world.xz * 2.1 + wind * t * 0.4);
        if (bed) foam = max(foam, (1.0 - smoothstep(0.5, 1.1, dz)) * (0.5 + 0.5 * breakup));
        foam = max(foam, ocean_contact(p, pos) * (0.45 + 0.55 * breakup));
        if (tier >= 3u) foam = max(foam, smoothstep(0.14, 0.24, 1.0 - nw.y) * smoothstep(0.6, 0.85, breakup) * 0.7);
        colour = lerp(colour, float3(0.88, 0.92, 0.94) * (0.5 + 0.5 * nl), saturate(foam));
    }
    g_wt.normal = n;
    g_wt.reflection = reflection;
    g_wt.transmission = transmission;
    g_wt.fresnel = fresnel;
    g_wt.thickness = dz;
    g_wt.glitter = glitter;
    g_wt.foam = foam;
    g_wt.bed = float3(bed ? 1.0 : 0.0, bed_weight, shallow);
    return colour;
}

// The fluid debug views (relief.w): 1 the water colour, 2 the wave normal,
// 3 the reflection, 4 the transmission, 5 the Fresnel term, 6 the thickness
// (24 units white), 7 the glitter, 8 the foam, 9 the bed tests (seen,
// weight or caustic, shore), 10 the picture under the water.
float3 water_debug_view(uint view, float4 water, float3 under, float3 c) {
    if (view == 1u) return water.rgb;
    if (view == 2u) return g_wt.normal * 0.5 + 0.5;
    if (view == 3u) return g_wt.reflection;
    if (view == 4u) return g_wt.transmission;
    if (view == 5u) return g_wt.fresnel.xxx;
    if (view == 6u) return saturate(g_wt.thickness / 24.0).xxx;
    if (view == 7u) return saturate(g_wt.glitter / 30.0).xxx;
    if (view == 8u) return g_wt.foam.xxx;
    if (view == 9u) return saturate(g_wt.bed);
    if (view == 10u) return under;
    return c;
}

float4 PSWaterResolve(PostOut i) : SV_Target0 {
    int2 p = int2(i.pos.xy);
    float4 surface = post_mv.Load(int3(p, 0));
    bool filled = false;
    if (surface.a < 0.5) {
        // A one-pixel crack between two ocean pixels is resolved as its neighbour.
        const int2 pairs[2] = {int2(1, 0), int2(0, 1)};
        [unroll] for (int k = 0; k < 2; ++k) {
            float4 a = post_mv.Load(int3(p - pairs[k], 0)), b = post_mv.Load(int3(p + pairs[k], 0));
            if (!filled && a.a >= 0.57 && a.a < 0.59 && b.a >= 0.57 && b.a < 0.59) {
                surface = a;
                p -= pairs[k];
                filled = true;
            }
        }
        if (!filled) discard;
    }
    g_wt = (WaterTerms)0;
    float4 water = post_col.Load(int3(p, 0));
    float3 under = dsttex.Load(int3(int2(i.pos.xy), 0)).rgb;
    float3 n = octahedral_decode(surface.rg);
    float3 g = octahedral_decode(mat_al.Load(int3(p, 0)).rg);
    float3 pos = view_at(float2(p) + 0.5, surface.b);
    float code = surface.a;
    float3 c;
    if (code < 0.565) c = solid_reflect(under, code, n, pos, p);
    else if (code < 0.59) c = ocean_resolve(under, water, n, g, pos, scene_depth_at(int2(i.pos.xy)), p, filled);
    else c = clear_water(under, water, code, n, g, pos, scene_depth_at(int2(i.pos.xy)), p);
    uint view = uint(relief.w + 0.5);
    if (view != 0u) c = water_debug_view(view, water, under, c);
    return float4(c, 1.0);
}

// Replay of the accumulated smoke layers at the pixel.
float4 PSSmoke(PostOut i) : SV_Target0 {
    int2 p = int2(i.pos.xy);
    float4 acc = post_col.Load(int3(p, 0));
    if (acc.a < 0.5) discard;
    uint2 cell = uint2(floor(i.pos.xy * smokep.xy));
    uint d = dither_at(cell);
    // The mean factor of the layers as an 8-bit code, then each layer
    // blended over the dithered 5-6-5 value the way the chip multiplies.
    int3 layer = int3(round(saturate(exp2(-acc.rgb / acc.a)) * 255.0));
    float3 c = store565(int3(round(saturate(dsttex.Load(int3(p, 0)).rgb) * 255.0)), d);
    int layers = min(int(acc.a + 0.5), 96);
    for (int k = 0; k < layers; ++k) {
        int3 v = read565(c, d);
        c = store565(clamp((layer * (v + 1)) >> 8, 0, 255), d);
    }
    return float4(c, 1.0);
}

// Box filter of the scene to the arcade grid, stored through the dither.
float4 PSDown(PostOut i) : SV_Target0 {
    uint w, h;
    post_col.GetDimensions(w, h);
    float2 per = float2(w, h) * lo.zw;
    int n = clamp(int(ceil(max(per.x, per.y) - 0.01)), 1, 8);
    float2 origin = floor(i.pos.xy) * per;
    float3 sum = float3(0, 0, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float2 q = origin + (float2(x, y) + 0.5) * per / float(n);
            sum += post_col.SampleLevel(s_cc, q / float2(w, h), 0).rgb;
        }
    float3 c = sum / float(n * n);
    return float4(store565(int3(round(saturate(c) * 255.0)), dither_at(uint2(i.pos.xy))), 1.0);
}

float4 PSRatio(PostOut i) : SV_Target0 {
    int2 p = int2(i.pos.xy);
    float3 result = post_col.Load(int3(p, 0)).rgb;
    float3 start = tex1.Load(int3(p, 0)).rgb;
    return float4(saturate(result / max(start, 1.0 / 255.0)), 1.0);
}

float4 PSSmooth(PostOut i) : SV_Target0 {
    static const float kW[5] = {0.5, 1.0, 1.0, 1.0, 0.5};
    int2 p = int2(i.pos.xy);
    int2 top = int2(lo.xy) - 1;
    float3 sum = float3(0, 0, 0);
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            sum += kW[x + 2] * kW[y + 2] * post_col.Load(int3(clamp(p + int2(x, y), int2(0, 0), top), 0)).rgb;
    return float4(sum / 16.0, 1.0);
}

float4 PSApply(PostOut i) : SV_Target0 {
    float2 q = i.uv;
    float2 texel = (floor(q * lo.xy) + 0.5) * lo.zw;
    float3 ratio = post_col.SampleLevel(s_cc, texel, 0).rgb;
    int mode = int(smokep.z + 0.5);
    if (mode == 1) ratio = post_col.SampleLevel(s_cc, q, 0).rgb;
    else if (mode == 3) ratio = tex1.SampleLevel(s_cc, q, 0).rgb;
    else if (mode == 2) {
        float3 smooth = tex1.SampleLevel(s_cc, q, 0).rgb;
        float3 at = tex1.SampleLevel(s_cc, texel, 0).rgb;
        ratio = smooth * (post_col.SampleLevel(s_cc, texel, 0).rgb / max(at, 1.0 / 1024.0));
    }
    return float4(ratio, 1.0);
}

float4 PSLoRefresh(PostOut i) : SV_Target0 {
    return post_col.Load(int3(int2(i.pos.xy), 0));
}

float4 PSSoftDepth(PostOut i) : SV_Target0 {
    float d = dsttex.Load(int3(int2(i.pos.xy), 0)).r;
    return float4(d, 0, 0, 0);
}

float4 PSSoftDepthMS(PostOut i) : SV_Target0 {
    uint w, h, s;
    depth_ms.GetDimensions(w, h, s);
    float d = 0.0;
    for (uint k = 0u; k < s; ++k) d = max(d, depth_ms.Load(int2(i.pos.xy), int(k)));
    return float4(d, 0, 0, 0);
}
