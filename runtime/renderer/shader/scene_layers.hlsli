// The enhancement layers between colour_base and the output form. Each runs
// behind its frame switch (visual, finish, spfx) or draw bit, and only for
// scene surfaces unless it says otherwise; with every switch off the colour
// of colour_base passes unchanged.

static const float3 kLuma = float3(0.2126, 0.7152, 0.0722);
float luma(float3 c) { return dot(c, kLuma); }

bool scene_surface() {
#if defined(QEL_SOLID_OPAQUE)
    return true;
#else
    return !has(F_SCREEN) && !has(F_EXACT);
#endif
}

float fog_share_of(VsOut i) { return (has(F_FOG) && has(F_FOG_ON)) ? fog_factor(pixel_oow(i)) : 0.0; }

bool class_in(float lo, float hi) { return rtmaterial.x > lo && rtmaterial.x < hi; }

// The geometric normal from the screen derivatives of the view position,
// turned towards the camera; the interpolated normal replaces it when it
// is usable, flipped to agree; water wobbles slowly.
float3 surface_normal(VsOut i) {
    float3 p = i.vpos.xyz;
    float3 g = cross(ddx(p), ddy(p));
    float len = length(g);
    g = len > 1e-12 ? g / len : float3(0, 0, -1);
    if (dot(g, p) > 0.0) g = -g;
    float3 n = g;
    if (length(i.vnrm.xyz) > 0.1) {
        n = normalize(i.vnrm.xyz);
        if (dot(n, g) < 0.0) n = -n;
    }
    if (class_in(7.5, 8.5)) {
        float t = jit.z;
        float w0 = sin(0.72 * p.x + 0.13 * p.z + 1.9 * t), w1 = cos(0.61 * p.y - 0.11 * p.z + 1.5 * t);
        n = normalize(n + float3(w0, w1, w0 + w1) * 0.055);
    }
    return n;
}

// The background colour of the level serves as the sky.
float3 sky_colour() { return performance.yzw; }

float world_up_of(float3 v) { return dot(world_y.xyz, v); }

// Authored material maps (compiled with QEL_MATERIAL_MAPS): normal,
// roughness and metal, height and emission, and albedo, by the bits of the
// map mask in matmap.x.
struct MapResult {
    float3 albedo;    // the albedo multiplier
    float cavity;
    float emissive;   // the emissive mask
    float relief;     // the change of N.L towards the light by the normal map
};

#if defined(QEL_MATERIAL_MAPS)
MapResult material_maps(VsOut i, float3 base, inout float3 n, inout float roughness, inout float metallic) {
    MapResult m;
    m.albedo = mattint.rgb;
    m.cavity = 1.0;
    m.emissive = 0.0;
    m.relief = 0.0;
    uint mask = uint(matmap.x + 0.5);
    float2 uv = has(F_AFFINE) ? i.uva : i.uv;
    bool largest = has(F_EXACT) || atest >= 128.0 || has(F_DEATH_CUTOUT);
    float2 dx = largest ? float2(0, 0) : ddx(uv), dy = largest ? float2(0, 0) : ddy(uv);
    if ((mask & 1u) != 0u) {
        float2 e = sample_grad(mat_n, F_CLAMP_S0, F_CLAMP_T0, uv, dx, dy).rg * 2.0 - 1.0;
        e *= matmap.y;
        float len = length(e);
        if (len > 0.5) e *= 0.5 / len;
        float3 dp1 = ddx(i.vpos.xyz), dp2 = ddy(i.vpos.xyz);
        float det = dx.x * dy.y - dx.y * dy.x;
        if (abs(det) >= 1e-12) {
            float3 t = (dp1 * dy.y - dp2 * dx.y) / det, b = (dp2 * dx.x - dp1 * dy.x) / det;
            if (length(t) >= 1e-12 && length(b) >= 1e-12) {
                float3 l = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : float3(0, 0, -1);
                float before = dot(n, l);
                n = normalize(n + e.x * normalize(t) + e.y * normalize(b));
                m.relief = dot(n, l) - before;
            }
        }
    }
    if ((mask & 2u) != 0u) {
        float2 rm = sample_grad(mat_rm, F_CLAMP_S0, F_CLAMP_T0, uv, dx, dy).rg;
        metallic = rm.y;
        float floor_value = class_in(7.5, 9.5) ? 0.06 : lerp(0.20, 0.06, metallic);
        roughness = clamp(rm.x + mattint.w, floor_value, 1.0);
    }
    if ((mask & 4u) != 0u) {
        float2 he = sample_grad(mat_he, F_CLAMP_S0, F_CLAMP_T0, uv, dx, dy).rg;
        m.emissive = he.y * matmap.z;
        uint w, h;
        mat_he.GetDimensions(w, h);
        float2 fx = dx * float2(w, h), fy = dy * float2(w, h);
        float footprint = sqrt(max(dot(fx, fx), dot(fy, fy)));
        m.cavity = lerp(1.0, lerp(0.62, 1.04, smoothstep(0.18, 0.68, he.x)), 1.0 - smoothstep(1.2, 4.0, footprint));
    }
    if ((mask & 8u) != 0u) {
        float4 al = sample_grad(mat_al, F_CLAMP_S0, F_CLAMP_T0, uv, dx, dy);
        m.albedo *= lerp(float3(1, 1, 1), clamp(al.rgb / max(base, 0.04), 0.0, 4.0), al.a);
    }
    return m;
}
#endif

// Texture 0 at an explicit level of detail, with the draw's clamp bits.
float4 sample_lod(Texture2D t, uint clamp_s, uint clamp_t, float2 uv, float lod) {
    bool cs = has(clamp_s), ct = has(clamp_t);
    if (cs && ct) return t.SampleLevel(s_cc, uv, lod);
    if (cs) return t.SampleLevel(s_cw, uv, lod);
    if (ct) return t.SampleLevel(s_wc, uv, lod);
    return t.SampleLevel(s_ww, uv, lod);
}

#if defined(QEL_PARALLAX)
// Parallax relief (step 4): the texture's height (an authored map or the
// texel's luma against its own blurred mip) is marched along the eye ray
// in the surface's tangent frame; colour and maps are sampled at the hit
// (the light map is not). The hit's depth darkens grooves and a march
// towards the light shadows what the relief hides from it.
static float g_relief_shadow = 1.0;
static float g_relief_cavity = 1.0;

float relief_height(float2 uv, float lod, bool authored) {
    if (authored) return sample_lod(mat_he, F_CLAMP_S0, F_CLAMP_T0, uv, lod + 1.1375).r;
    float3 texel = sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, lod).rgb;
    float3 blurred = sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, 3.0).rgb;
    return saturate(0.5 + 2.4 * luma(texel - blurred));
}

bool relief_applies() {
    return relief.x > 0.0 && has(F_TEX0) && !has(F_SCREEN) && !has(F_EXACT) && !has(F_PARTICLE) &&
           !has(F_HOST_GLOW) && !has(F_WORLD_FAN) && !has(F_TEX0_POINT) && !has(F_WATER) && !has(F_CLAMP_S0) &&
           !has(F_CLAMP_T0);
}

// The uv change along the view-space direction d projected into the frame
// (t, b: the view-space change per unit u and v; gram their determinant).
float2 frame_uv(float3 d, float3 t, float3 b, float tt, float bb, float tb, float gram) {
    float2 p = float2(dot(d, t), dot(d, b));
    return float2(bb * p.x - tb * p.y, tt * p.y - tb * p.x) / gram;
}

float2 parallax_uv(VsOut i, float2 uv) {
    g_relief_shadow = 1.0;
    g_relief_cavity = 1.0;
    uint w, h;
    tex0.GetDimensions(w, h);
    float2 size = float2(max(w, 1u), max(h, 1u));
    float3 dp1 = ddx(i.vpos.xyz), dp2 = ddy(i.vpos.xyz);
    float2 du1 = ddx(uv), du2 = ddy(uv);
    float det = du1.x * du2.y - du1.y * du2.x;
    if (abs(det) < 1e-14) return uv;
    float3 t = (dp1 * du2.y - dp2 * du1.y) / det, b = (dp2 * du1.x - dp1 * du2.x) / det;
    float tt = dot(t, t), bb = dot(b, b), tb = dot(t, b);
    float gram = tt * bb - tb * tb;
    if (gram <= 1e-4 * tt * bb) return uv;
    float3 n = cross(dp1, dp2);
    if (dot(n, n) < 1e-20) return uv;
    n = normalize(n);
    float3 v = normalize(-i.vpos.xyz);
    if (dot(n, v) < 0.0) n = -n;
    float nv = saturate(dot(n, v));
    float2 fx = du1 * size, fy = du2 * size;
    float footprint = sqrt(max(dot(fx, fx), dot(fy, fy)));
    float edge = max(length(dp1), length(dp2)) / max(length(i.vpos.xyz), 1e-6);
    float strength = relief.x * (1.0 - smoothstep(0.7, 1.9, footprint)) * smoothstep(0.08, 0.32, nv) *
                     (1.0 - smoothstep(0.08, 0.30, edge));
    if (strength < 0.02) return uv;
    float tile = 0.5 * (sqrt(tt) + sqrt(bb));
    float depth = relief.y * tile;  // in view units
    float2 offset = frame_uv(-v, t, b, tt, bb, tb, gram) * depth / max(nv, 1e-3);
    float len = length(offset);
    if (len > 3.0 * relief.y) offset *= 3.0 * relief.y / len;
    offset *= strength;
    if (length(offset * size) < 0.25) return uv;
    uint bits = uint(relief.w + 0.5);
    bool authored = (bits & 1u) != 0u;
    float lod = max(log2(max(footprint, 1e-4)), 0.0);
    float layers = ceil(max(lerp(0.4 * relief.z, relief.z, 1.0 - nv), 3.0));
    float step_h = 1.0 / layers;
    float ray = 1.0, height = relief_height(uv, lod, authored);
    float prev_ray = 1.0, prev_height = height;
    [loop] for (int k = 0; k < 64 && float(k) < layers && height < ray; ++k) {
        prev_ray = ray;
        prev_height = height;
        ray -= step_h;
        height = relief_height(uv + offset * (1.0 - ray), lod, authored);
    }
    uint refine = (bits >> 2) & 3u;
    float hit_ray = ray;
    if (refine != 0u) {
        float above = prev_ray, below = ray;
        [loop] for (uint r = 0u; r < refine; ++r) {
            float mid = 0.5 * (above + below);
            if (relief_height(uv + offset * (1.0 - mid), lod, authored) >= mid) below = mid;
            else above = mid;
        }
        hit_ray = below;
    } else {
        float a = prev_ray - prev_height, z = ray - height;
        hit_ray = abs(a - z) > 1e-6 ? lerp(prev_ray, ray, saturate(a / (a - z))) : ray;
    }
    float2 hit = uv + offset * (1.0 - hit_ray);
    float hit_height = relief_height(hit, lod, authored);
    g_relief_cavity = 1.0 - strength * 0.6 * max(0.5 - hit_height, 0.0);
    uint shadow_steps = (bits >> 4) & 15u;
    float3 l = length(light.xyz) > 1e-4 ? normalize(-light.xyz) : float3(0, 0, -1);
    float nl = dot(n, l);
    if (shadow_steps != 0u && hit_height < 0.999 && nl > 0.05 && light.w > 0.01) {
        float2 towards = frame_uv(l, t, b, tt, bb, tb, gram) * depth / nl;
        float tl = length(towards);
        if (tl > 4.0 * relief.y) towards *= 4.0 * relief.y / tl;
        towards *= strength;
        float occlusion = 0.0;
        [loop] for (uint s = 1u; s <= shadow_steps && occlusion < 0.20; ++s) {
            float f = float(s) / float(shadow_steps);
            float ray_height = hit_height + (1.0 - hit_height) * f;
            float above = relief_height(hit + towards * (1.0 - hit_height) * f, lod, authored);
            occlusion = max(occlusion, (above - ray_height) * (1.0 - 0.45 * f));
        }
        g_relief_shadow = 1.0 - saturate(5.0 * occlusion) * 0.55 * strength * smoothstep(0.05, 0.35, nl) * saturate(light.w);
    }
    return hit;
}
#endif

// Remaster ridge and micro-grain (part of step 7): the centre luma against
// its four neighbours and four diagonals three texels away lifts ridges and
// sinks grooves; the surface's finish adds a fine grain along the texture
// coordinates (speckle for stone, a weave for cloth, streaks for wood and
// metal), faded before its frequency reaches the pixel rate. Answers the
// relief gain; the grain also roughens and slightly tilts the normal.
float remaster_detail(float2 uv, float2 texel, float lod, float texels, float2 size, float near4, float metallic,
                      float v, float3 tn, float3 bn, inout float3 n, inout float roughness) {
    float centre = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, lod).rgb);
    float2 d = 3.0 * texel;
    float diag = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(d.x, d.y), lod).rgb) +
                 luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(-d.x, d.y), lod).rgb) +
                 luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(d.x, -d.y), lod).rgb) +
                 luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(-d.x, -d.y), lod).rgb);
    float fade = 1.0 - smoothstep(1.2, 4.0, texels);
    float ridge = clamp(centre - 0.5 * (near4 + diag) * 0.25, -0.23, 0.23) * fade;
    float gain = 1.0;
    uint kind = (rtpad2 >> 1) & 255u;
    if (kind >= 1u && kind <= 5u) {
        float2 p = uv * size;  // texel coordinates
        float freq = kind == 1u ? 0.9 : kind == 5u ? 0.5 : 0.35;  // cycles per texel
        float w = 0.0;
        float2 dw = float2(0, 0);
        if (kind == 1u) {  // stone speckle
            float2 a = p * (6.2831853 * freq) + float2(1.3, 0.7);
            w = sin(a.x) * sin(a.y + 0.6 * sin(0.37 * a.x));
            dw = float2(cos(a.x) * sin(a.y), sin(a.x) * cos(a.y));
        } else if (kind == 5u) {  // thread weave
            float2 a = p * (6.2831853 * freq);
            w = 0.5 * (sin(a.x) * sign(sin(0.5 * a.y)) + sin(a.y) * sign(sin(0.5 * a.x)));
            dw = 0.5 * float2(cos(a.x), cos(a.y));
        } else if (kind == 2u) {  // foliage veins
            float a = dot(p, float2(0.8, 0.6)) * (6.2831853 * freq);
            w = sin(a);
            dw = cos(a) * float2(0.8, 0.6);
        } else {  // wood and metal streaks along the texture's u axis
            float a = p.y * (6.2831853 * freq) + 1.7 * sin(0.11 * p.x);
            w = sin(a) * (0.7 + 0.3 * sin(0.05 * p.x + 2.0));
            dw = float2(0, cos(a));
        }
        float amp = kind == 1u ? 0.075 : kind == 3u ? 0.058 : kind == 4u ? 0.026 : 0.050;
        float band = (1.0 - smoothstep(0.22, 0.45, freq * texels)) * fade;
        gain += amp * w * band;
        roughness += (kind == 4u ? 0.055 : 0.048) * w * band;
        if (dot(tn, tn) > 0.0) n = normalize(n - (dw.x * tn + dw.y * bn) * amp * band * 0.5);
    }
    gain += ridge * lerp(1.15, 0.55, metallic);
    float resolve = 1.0 - smoothstep(0.65, 2.0, texels);
    roughness = clamp(roughness + (0.13 * v - 0.8 * ridge) * resolve, 0.08, 1.0);
    return gain;
}

// Derived surface detail (step 7): the texture's luma slope tilts the
// normal and roughens the surface; outside the remaster mode bright
// saturated texels glow. Answers the relief gain (1: no change).
float derived_detail(VsOut i, inout float3 n, inout float roughness, inout float emission, float metallic) {
    float2 uv = has(F_AFFINE) ? i.uva : i.uv;
    uint w, h;
    tex0.GetDimensions(w, h);
    float2 size = float2(max(w, 1u), max(h, 1u));
    float2 fx = ddx(uv) * size, fy = ddy(uv) * size;
    float footprint = max(dot(fx, fx), dot(fy, fy));
    float lod = max(0.5 * log2(max(footprint, 1e-8)), 0.0);
    float2 texel = 1.0 / size;
    float left = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv - float2(texel.x, 0), lod).rgb);
    float right = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(texel.x, 0), lod).rgb);
    float down = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv - float2(0, texel.y), lod).rgb);
    float up = luma(sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv + float2(0, texel.y), lod).rgb);
    float2 slope = float2(right - left, up - down);
    bool remaster = visual.y > 1.5 && !class_in(3.5, 4.5) && !class_in(5.5, 6.5);
    float3 dp1 = ddx(i.vpos.xyz), dp2 = ddy(i.vpos.xyz);
    float2 du1 = ddx(uv), du2 = ddy(uv);
    float det = du1.x * du2.y - du1.y * du2.x;
    float3 tn = float3(0, 0, 0), bn = float3(0, 0, 0);
    if (abs(det) >= 1e-12) {
        float3 t = (dp1 * du2.y - dp2 * du1.y) / det;
        float3 b = (dp2 * du1.x - dp1 * du2.x) / det;
        if (length(t) >= 1e-12 && length(b) >= 1e-12) {
            tn = normalize(t);
            bn = normalize(b);
            float k = remaster ? lerp(2.8, 0.8, metallic) : 1.4;
            float3 tilt = -(slope.x * tn + slope.y * bn) * k;
            float len = length(tilt);
            if (len > 0.5) tilt *= 0.5 / len;
            n = normalize(n + tilt);
        }
    }
    float v = saturate(2.5 * (abs(slope.x) + abs(slope.y)));
    roughness = lerp(roughness, saturate(0.82 * roughness + 0.28 * v + 0.06), 0.7);
    float gain = 1.0;
    float texels = sqrt(footprint);  // texels per pixel
    if (remaster && texels < 4.0)
        gain = remaster_detail(uv, texel, lod, texels, size, left + right + down + up, metallic, v, tn, bn, n, roughness);
    if (!remaster) {
        float3 centre = sample_lod(tex0, F_CLAMP_S0, F_CLAMP_T0, uv, lod).rgb;
        float chroma = max(centre.r, max(centre.g, centre.b)) - min(centre.r, min(centre.g, centre.b));
        emission = max(emission, 0.5 * smoothstep(0.72, 0.98, luma(centre)) * smoothstep(0.10, 0.45, chroma));
    }
    return gain;
}

// Specular lobes and image-based light (step 11).
float3 specular_layer(float3 c, float3 base, float3 n, float3 pos, float roughness, float metallic, float fog,
                      float cavity, float relief_term) {
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float baked = saturate(luma(c) / max(luma(base), 0.04));
    float lit = smoothstep(0.10, 0.65, baked) * (1.0 - fog);
    c *= 1.0 + clamp(0.32 * relief_term, -0.14, 0.14) * lit;
    float occ = lerp(0.35, 1.0, cavity);
    float3 f0 = lerp(float3(0.04, 0.04, 0.04), base, metallic);
    if (metallic > 0.05) c *= 1.0 - 0.28 * metallic * (1.0 - fog);
    float nv = saturate(dot(n, v));
    if (length(light.xyz) > 0.1 && lit > 0.0) {
        float3 l = normalize(-light.xyz);
        float3 h = normalize(l + v);
        float nl = saturate(dot(n, l)), nh = saturate(dot(n, h)), vh = saturate(dot(v, h));
        if (visual.y > 1.5) {
            float a = max(roughness * roughness, 0.025);
            float a2 = a * a;
            float d = nh * nh * (a2 - 1.0) + 1.0;
            float dist = a2 / (3.14159265 * d * d);
            float gv = nl * sqrt(nv * nv * (1.0 - a2) + a2), gl = nv * sqrt(nl * nl * (1.0 - a2) + a2);
            float vis = 0.5 / max(gv + gl, 1e-5);
            float3 fr = f0 + (max(float3(1.0 - roughness, 1.0 - roughness, 1.0 - roughness), f0) - f0) *
                                 pow(1.0 - vh, 5.0);
            float3 spec = dist * vis * fr * nl * (1.0 + f0 * 0.45 * roughness * roughness * metallic);
            spec = min(spec, lerp(0.40, 0.72, metallic));
            c += spec * saturate(light.w) * lit * occ;
        } else {
            float e = lerp(96.0, 8.0, roughness);
            float fr = 0.04 + 0.96 * pow(1.0 - vh, 5.0);
            float3 spec = f0 * (0.15 + 0.85 * fr) * pow(nh, e) * ((e + 8.0) / 25.0) * nl * light.w * lit * occ *
                          (0.30 + 0.50 * metallic);
            c += min(spec, float3(0.30, 0.30, 0.30));
        }
    }
    if (visual.w > 0.0 && !has(F_HOST_GLOW)) {
        float3 r = reflect(-v, n);
        float ry = world_up_of(r);
        float3 sky = lerp(sky_colour(), fogc.rgb, 0.30) + float3(0.06, 0.06, 0.07);
        float3 ground = 0.38 * fogc.rgb + float3(0.015, 0.015, 0.018);
        float band = 0.22 + 0.52 * roughness;
        float3 env = lerp(ground, sky, smoothstep(-band, band, ry));
        float3 fresnel = f0 + (1.0 - f0) * pow(1.0 - nv, 5.0);
        float gain = lerp(0.24, 0.62, metallic) * (0.65 + 0.35 * saturate(visual.w));
        float3 ibl = min(env * fresnel * (1.0 - 0.78 * roughness) * gain, float3(0.45, 0.45, 0.45));
        c += ibl * occ * (0.20 + 0.80 * lit) * (1.0 - fog);
    }
    return c;
}

// Environment light (step 14).
float3 environment_layer(float3 c, float3 base, float3 n, float3 pos, float metallic, float fog) {
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float up = world_up_of(n);
    float3 sky = lerp(sky_colour(), fogc.rgb, 0.35), ground = 0.45 * fogc.rgb;
    if (rtmaterial.x < 4.5 && !class_in(3.5, 4.5)) {
        float hemi = saturate(0.5 * up + 0.5);
        c *= 1.0 + (hemi - 0.5) * (0.10 + 0.08 * visual.w) * (1.0 - fog);
        c += base * lerp(ground, sky, hemi) * (0.05 + 0.05 * visual.w) * (1.0 - 0.75 * metallic) * (1.0 - fog);
    } else if (class_in(6.5, 8.5)) {
        float facing = saturate(dot(n, v));
        float3 env = lerp(ground, sky, saturate(0.5 * up + 0.5));
        c += env * (0.04 + 0.025 * visual.w) * pow(1.0 - facing, 3.0) * (1.0 - fog);
    }
    return c;
}

// Enhanced transparency of water and glass (step 15).
float4 transparency_layer(float4 c, float3 n, float3 pos, float2 pixel) {
    float3 v = normalize(-pos);
    if (dot(n, v) < 0.0) n = -n;
    float facing = saturate(dot(n, v));
    float fresnel = 0.018 + 0.982 * pow(1.0 - facing, 5.0);
    float2 dir = length(n.xy) > 1e-4 ? normalize(float2(n.x, -n.y)) : float2(0, 0);
    uint w, h;
    dsttex.GetDimensions(w, h);
    int2 at = clamp(int2(pixel + 3.0 * dir), int2(0, 0), int2(int(w) - 1, int(h) - 1));
    float3 refracted = dsttex.Load(int3(at, 0)).rgb;
    if (class_in(7.5, 8.5)) {
        float path = min(0.0025 * max(abs(pos.z) / max(screen.z, 1e-4), 1.0), 2.5);
        refracted *= exp(-float3(0.045, 0.018, 0.008) * path);
        c.a = max(c.a, 0.30);
    } else {
        refracted *= lerp(float3(0.98, 0.99, 1.0), c.rgb, 0.08);
        c.a = max(c.a, 0.16);
    }
    float3 reflected = lerp(fogc.rgb, sky_colour(), saturate(world_up_of(n)));
    c.rgb = lerp(c.rgb, lerp(refracted, reflected, saturate(0.82 * fresnel + 0.03)), 0.72);
    return c;
}

// Soft shafts (step 16): fade where the shaft meets the scene behind it.
float4 soft_shaft_layer(float4 c, float z, float2 pixel) {
    float s = soft_depth.Load(int3(int2(pixel), 0)).r;
    float scene_distance = s > 0.0 ? screen.z / s : 10000.0;
    float fade = spfx.y > 0.0 ? spfx.y * (1.0 + 0.02 * z) : 6.0 + 0.04 * z;
    float k = smoothstep(0.0, 1.0, saturate((scene_distance - z) / fade));
    c.a *= k;
    if ((blend_src & 7u) == 4u) c.rgb *= k;
    return c;
}

// Stable hashes and value noise (0..1) of the layers.
float hash12(float2 p) {
    float3 q = frac(float3(p.xyx) * 0.1031);
    q += dot(q, q.yzx + 33.33);
    return frac((q.x + q.y) * q.z);
}

float hash13(float3 p) {
    p = frac(p * 0.1031);
    p += dot(p, p.zyx + 31.32);
    return frac((p.x + p.y) * p.z);
}

float value_noise(float2 p) {
    float2 i = floor(p), f = frac(p);
    float2 u = f * f * (3.0 - 2.0 * f);
    return lerp(lerp(hash12(i), hash12(i + float2(1, 0)), u.x), lerp(hash12(i + float2(0, 1)), hash12(i + float2(1, 1)), u.x),
                u.y);
}

float value_noise3(float3 p) {
    float3 i = floor(p), f = frac(p);
    float3 u = f * f * (3.0 - 2.0 * f);
    float a = lerp(lerp(hash13(i), hash13(i + float3(1, 0, 0)), u.x),
                   lerp(hash13(i + float3(0, 1, 0)), hash13(i + float3(1, 1, 0)), u.x), u.y);
    float b = lerp(lerp(hash13(i + float3(0, 0, 1)), hash13(i + float3(1, 0, 1)), u.x),
                   lerp(hash13(i + float3(0, 1, 1)), hash13(i + float3(1, 1, 1)), u.x), u.y);
    return lerp(a, b, u.z);
}

// A view vector in world space and back (world_x .. world_z are the rows of
// the view-to-world rotation; their w is the camera position).
float3 to_world(float3 v) { return float3(dot(world_x.xyz, v), dot(world_y.xyz, v), dot(world_z.xyz, v)); }
float3 to_view(float3 w) { return w.x * world_x.xyz + w.y * world_y.xyz + w.z * world_z.xyz; }
float3 world_position(float3 view) { return float3(world_x.w, world_y.w, world_z.w) + to_world(view); }

// What the layers leave for the G-buffer of PSRT: roughness, metallic and
// emission as shaded, and the albedo's multiplier and addend (material-map
// albedo, gore stains). Reset by every shading_layers.
static float g_roughness = 1.0;
static float g_metallic = 0.0;
static float g_emission = 0.0;
static float3 g_albedo_mul = float3(1, 1, 1);
static float3 g_albedo_add = float3(0, 0, 0);

// Summoning front (step 2): the creature forms from its floor point up; a
// pixel above the front is not drawn yet. Answers the front value.
float summoning_front(float3 pos) {
    uint q = (rtpad1 >> 8) & 255u;
    float3 d = pos - summon_origin.xyz;
    float h = saturate(dot(d, summon_up.xyz) * summon_origin.w);
    float3 p = d * summon_up.w;
    float n = 0.64 * value_noise3(p) + 0.36 * value_noise3(2.71 * p + 7.3);
    float field = 0.58 * h + 0.42 * n;
    float cut = 1.18 * float(q) / 255.0 - 0.09;
#if !defined(QEL_SOLID_OPAQUE)
    if (field > cut) discard;
#endif
    return saturate(1.0 - (cut - field) / 0.12);
}

// Summoning light (step 20).
float3 summoning_layer(float3 c, float3 base, float3 n, float3 pos, float front, float3 opos) {
    float3 sc = float3(float(rtpad0 & 255u), float((rtpad0 >> 8) & 255u), float((rtpad0 >> 16) & 255u)) / 255.0;
    float3 v = length(pos) > 1e-6 ? normalize(-pos) : float3(0, 0, -1);
    float rim = 1.0 - abs(dot(n, v));
    rim *= rim;
    uint q = (rtpad1 >> 8) & 255u;
    if (q != 0u) {
        float progress = float(q) / 255.0;
        float young = (1.0 - progress) * (1.0 - progress);
        c = lerp(c, sc * (0.6 + 0.4 * dot(base, float3(0.3, 0.5, 0.2))), 0.55 * young);
        float3 hot = lerp(sc, float3(1, 1, 1), front);
        c += hot * front * front * 2.6 + sc * rim * young * 1.1;
        g_emission = max(g_emission, saturate(front * front + young * 0.5));
    }
    float g = float((rtpad1 >> 16) & 255u) / 255.0;
    if (g > 0.0) {
        c *= 1.0 - 0.35 * g;
        float crevice = 1.0 - saturate(luma(base) * 1.6);
        float vein = pow(1.0 - abs(2.0 * value_noise3(opos * 0.9 + float3(0, -0.6 * jit.z, 0)) - 1.0), 7.0);
        c += sc * g * (0.55 * rim + 0.35 * crevice) + lerp(sc, float3(1, 1, 1), 0.45) * vein * g * 0.8;
        g_emission = max(g_emission, saturate(g * (0.5 * rim + vein)));
    }
    return c;
}

// Gore stains (step 19): eight object-space spheres of pigment.
float3 gore_layer(float3 c, float3 opos, float shade) {
    [unroll] for (int k = 0; k < 8; ++k) {
        float4 sphere = stain_sphere[k], pigment = stain_pigment[k];
        if (pigment.w <= 0.001 || sphere.w <= 0.0) continue;
        float3 d = opos - sphere.xyz;
        if (d.y < 0.0) d.y *= 0.72;
        float falloff = saturate(1.0 - dot(d, d) / (sphere.w * sphere.w));
        if (falloff <= 0.0) continue;
        float3 cell = opos * (2.0 / sphere.w) * float3(1.0, 0.45, 1.0) + float(k) * 13.1;
        float blobs = smoothstep(0.45, 0.75, value_noise3(cell));
        float spray = smoothstep(0.62, 0.8, value_noise3(opos * (5.0 / sphere.w) + 41.7));
        float ink = saturate((blobs + 0.75 * spray) * pow(falloff, 0.75) * pigment.w * 1.15);
        float3 colour = pigment.rgb * (0.55 + 0.45 * shade);
        float glint = pow(saturate(value_noise3(opos * 9.0)), 26.0) * ink;
        float3 add = colour * (0.95 - 0.22 * blobs * falloff) * ink + glint;
        c = c * (1.0 - 0.8 * ink) + add;
        g_albedo_mul *= 1.0 - 0.8 * ink;
        g_albedo_add = g_albedo_add * (1.0 - 0.8 * ink) + add;
    }
    return c;
}

// Realm air (step 23): themed light and the low mist over the floor.
float3 realm_air_layer(float3 c, float3 pos) {
    float3 world = world_position(pos);
    float3 tint = atmosphere_tint.rgb;
    float t = jit.z;
    if (atmosphere.z > 0.5) {
        float3 hue = tint - luma(tint);
        float drift = sin(0.07 * world.x + 0.05 * world.z + 0.3 * t);
        c *= 1.0 + hue * (0.05 + 0.04 * drift);
    }
    if (atmosphere.x > 0.5) {
        float y0 = atmosphere.y;
        float3 camera = float3(world_x.w, world_y.w, world_z.w);
        float distance = length(world - camera);
        float ya = min(camera.y, world.y), yb = max(camera.y, world.y);
        float span = max(yb - ya, 1e-4);
        float low = saturate((min(yb, y0 + 0.74) - max(ya, y0 - 0.18)) / span);
        float high = saturate((min(yb, y0 + 2.8) - max(ya, y0 + 0.74)) / span);
        if (yb - ya < 1e-4) {
            low = world.y >= y0 - 0.18 && world.y <= y0 + 0.74 ? 1.0 : 0.0;
            high = world.y > y0 + 0.74 && world.y <= y0 + 2.8 ? 1.0 : 0.0;
        }
        float tendrils = 0.55 + 0.45 * sin(0.21 * world.x + 0.17 * world.z + 0.4 * t);
        float veil = 0.62 + 0.38 * sin(0.05 * world.x - 0.07 * world.z + 0.2 * t);
        float depth = min(distance * low, 6.0) * tendrils * 0.070 + min(distance * high, 10.0) * veil * 0.006;
        depth *= 1.0 - saturate((y0 - 0.18 - world.y) / 1.2);
        float peak = max(c.r, max(c.g, c.b));
        float opacity = min(0.16, 1.0 - exp2(-depth * 1.4427)) * (1.0 - 0.6 * smoothstep(0.55, 0.95, peak));
        c = lerp(c, 0.66 * tint, opacity);
    }
    return c;
}

// The base colour of a host glow sprite (step 3): the iterated colour, the
// hub's living mist or cloud, or the falloff texture; the heat-haze forms
// show the destination copy moved instead.
float4 host_glow_base(VsOut i, out float3 base) {
    float4 c = i.col;
    base = c.rgb;
    if (spfx.w > 1.5) {
        float2 q = i.uv * (spfx.w > 2.5 ? 2.2 : 3.4);
        float t = spfx.z;
        float2 warp = float2(value_noise(q + 0.11 * t), value_noise(q + 5.2 - 0.09 * t));
        float density = 0.0, amplitude = 0.5;
        [unroll] for (int k = 0; k < 4; ++k) {
            density += amplitude * value_noise(q + 1.7 * warp + 0.05 * t * float(k + 1));
            q *= 2.02;
            amplitude *= 0.5;
        }
        float2 edge = saturate(min(i.uv, 1.0 - i.uv) * 4.0);
        c.a *= saturate(density * 1.6 - 0.3) * edge.x * edge.y;
        return c;
    }
    float4 falloff = tex0.SampleGrad(s_cc, i.uv, ddx(i.uv), ddy(i.uv));
    // The picture behind, displaced by the colour's red and green (pixels of
    // a 1080-line picture, times the texel's alpha) or rippled (red the
    // amplitude, green the phase in turns, blue the scale); the colour's
    // alpha is its opacity.
    if (has(F_DISPLACED_COPY) || has(F_RIPPLED_COPY)) {
        uint w, h;
        dsttex.GetDimensions(w, h);
        float scale = rt.y / 1080.0;
        float2 shift = has(F_DISPLACED_COPY)
                           ? c.rg * falloff.a * scale
                           : float2(sin(6.2831853 * (c.g + i.uv.y * max(c.b, 0.01) * 4.0)),
                                    cos(6.2831853 * (c.g + i.uv.x * max(c.b, 0.01) * 4.0))) *
                                 c.r * 7.0 * scale;
        int2 at = clamp(int2(i.pos.xy + shift), int2(0, 0), int2(int(w) - 1, int(h) - 1));
        float3 copy = dsttex.Load(int3(at, 0)).rgb;
        base = copy;
        return float4(copy, falloff.a * c.a);
    }
    c *= falloff;
    base = c.rgb;
    return c;
}

// The caustic pattern of the fluids: two warped sine lattices (a second,
// turned set blended in from tier 2) of bright thin lines, about 0..2.
float caustic_lattice(float2 q, float t) {
    float2 w = q + 0.4 * float2(sin(q.y * 0.7 + 0.5 * t), sin(q.x * 0.6 - 0.4 * t));
    return 2.0 * pow(1.0 - sqrt(abs(sin(w.x + 0.7 * t)) * abs(sin(w.y - 0.6 * t + 0.4 * sin(w.x)))), 3.0);
}

float caustic_pattern(float2 q, float t, bool second) {
    float c = caustic_lattice(q, t);
    if (second) {
        float2 r = float2(0.8 * q.x - 0.6 * q.y, 0.6 * q.x + 0.8 * q.y) * 1.37 + 3.3;
        c = 0.6 * c + 0.4 * caustic_lattice(r, 1.21 * t);
    }
    return c;
}
