// The sky's clouds in HLSL: the slab below the playfield of open-air realms
// (its density, its march down to a surface and the shadow and detail it
// lays on the void surface beneath it), the high layer above the playfield
// (its density, its march and its shadows on far backdrop art) and, with
// the half-resolution path, the joint bilateral upsampling of the marched
// clouds to a pixel. Placed after what lies beyond the map.

// The slab: present when enabled, the void height is known and the slab's
// top lies far enough above it.
bool slab_present() { return cloud.x > 0.5 && skylut[16].w > 0.5 && cloud.y - skylut[17].w > cloud.z; }
float slab_bottom() { return lerp(skylut[17].w, cloud.y, 0.15); }

float slab_density(float3 p) {
    float bottom = slab_bottom();
    float h = saturate((p.y - bottom) / max(cloud.y - bottom, 1e-3));
    float3 q = p * 0.045 + float3(frame.z * flags.w, 0.0, frame.z * flags.w * 0.37);
    float n = vnoise3(q) * 0.64 + vnoise3(2.03 * q + 3.1) * 0.36;
    float profile = saturate(4.0 * h) * saturate(2.5 * (1.0 - h));
    return smoothstep(0.0, 0.32, n - (1.0 - cloud.w)) * profile;
}

// The slab along d from its top down to min(its bottom, the surface at
// `surface`): (in-scatter, transmittance).
float4 slab_march(float3 d, float surface, int steps, float jitter) {
    if (d.y > -0.02) return float4(0, 0, 0, 1);
    float3 cam = camera_pos();
    float bottom = slab_bottom();
    float t0 = max((cam.y - cloud.y) / -d.y, 0.0);
    float t1 = min((cam.y - bottom) / -d.y, surface);
    if (t1 <= t0) return float4(0, 0, 0, 1);
    float step = (t1 - t0) / float(max(steps, 1));
    float3 tint = cloud_col.rgb * lerp(1.6 * skylut[17].rgb, float3(1, 1, 1), 0.25);
    float3 inscatter = 0.0;
    float trans = 1.0;
    [loop] for (int i = 0; i < steps; ++i) {
        float3 p = cam + d * (t0 + (float(i) + jitter) * step);
        float density = slab_density(p);
        if (density <= 0.003) continue;
        float h = saturate((p.y - bottom) / max(cloud.y - bottom, 1e-3));
        float lit = lerp(0.62, 1.30, h) * (1.0 - 0.35 * exp(-6.0 * density));
        float a = 1.0 - exp(-density * cloud_col.w * step);
        inscatter += trans * a * tint * lit;
        trans *= 1.0 - a;
        if (trans < 0.02) break;
    }
    return float4(inscatter, trans);
}

// The slab's shadow and detail on the void surface at s beneath it.
float slab_shade(float3 s) {
    float bottom = slab_bottom();
    float under = saturate((bottom - s.y) / max(cloud.y - bottom, 1e-3) * 4.0 + 1.0);
    if (under <= 0.0) return 1.0;
    float3 L = normalize(float3(sun.x, max(sun.y, 0.2), sun.z));
    float mid = 0.5 * (cloud.y + bottom);
    float occlusion = slab_density(s + L * ((mid - s.y) / L.y));
    float3 q = s * 2.4 * screen.w + float3(6.0, 0.0, 2.2) * frame.z * flags.w;
    float detail = vnoise3(q) * 0.6 + vnoise3(2.7 * q + 5.3) * 0.4;
    return lerp(1.0, (1.0 - 0.38 * occlusion) * (0.86 + 0.14 * detail), under);
}

float high_density(float3 p) {
    float h = saturate((p.y - hcl.y) / max(hcl.z - hcl.y, 1e-3));
    float3 q = float3(p.x, 1.6 * p.y, p.z) * hcl2.w + float3(frame.z * hcl2.y, 0.0, 0.43 * frame.z * hcl2.y);
    float n = vnoise3(q) * 0.55 + vnoise3(2.07 * q + 3.7) * 0.30 + vnoise3(4.31 * q + 8.1) * 0.15;
    float profile = saturate(5.0 * h) * saturate(2.2 * (1.0 - h));
    return smoothstep(0.0, 0.30, n - (1.0 - hcl.w)) * profile;
}

// Distance along d to the middle of the high layer.
float high_mid_distance(float3 d) { return (0.5 * (hcl.y + hcl.z) - camera_pos().y) / max(d.y, 1e-3); }

// The high layer along a rising d, from its base to its top: (in-scatter,
// transmittance), melting into the sky towards the horizon.
float4 high_march(float3 d, int steps, float jitter) {
    if (hcl.x <= 0.5 || d.y < 0.03) return float4(0, 0, 0, 1);
    float3 cam = camera_pos();
    float O = 1.0 / screen.w;
    float t0 = max((hcl.y - cam.y) / d.y, 0.0), t1 = max((hcl.z - cam.y) / d.y, 0.0);
    if (t1 <= t0) return float4(0, 0, 0, 1);
    float step = (t1 - t0) / float(max(steps, 1));
    float thickness = hcl.z - hcl.y;
    float3 ambient = sky_lut(0.5) * 1.1 + skylut[17].rgb * 0.22;
    float phase = 0.85 + 0.30 * mie(min(dot(d, sun.xyz), body.z), 0.72) / max(mie(body.z, 0.72), 1e-3);
    float3 sunlight = sun_col.rgb * phase * 0.90 * lerp(0.35, 1.0, saturate(sun.w));
    float3 inscatter = 0.0;
    float trans = 1.0;
    [loop] for (int i = 0; i < steps; ++i) {
        float3 p = cam + d * (t0 + (float(i) + jitter) * step);
        float density = high_density(p);
        if (density <= 0.0) continue;
        float h = saturate((p.y - hcl.y) / max(thickness, 1e-3));
        float occlusion = high_density(p + sun.xyz * (0.45 * thickness));
        float a = 1.0 - exp(-density * hcl2.x * step);
        inscatter += trans * a * (ambient * (0.62 + 0.30 * h) + sunlight * exp(-2.6 * occlusion));
        trans *= 1.0 - a;
        if (trans < 0.02) break;
    }
    float fade = exp(-t0 / (9.0 * O));
    return float4(inscatter * fade, lerp(1.0, trans, fade));
}

bool high_shadows_on() { return hcl.x > 0.5 && hcl2.z > 0.0; }

// The high layer's shadow on far backdrop art at s, dist away.
float high_shadow(float3 s, float dist) {
    if (!high_shadows_on() || sun.y < 0.05) return 1.0;
    float w = smoothstep(backdrop.x, backdrop.y, dist);
    if (w <= 0.0) return 1.0;
    float mid = 0.5 * (hcl.y + hcl.z);
    return 1.0 - hcl2.z * w * saturate(1.4 * high_density(s + sun.xyz * ((mid - s.y) / sun.y)));
}

#ifdef SKY_CLOUD_HALF
// The resolved half-resolution clouds: (in-scatter, transmittance) and
// (distance, shade).
Texture2D<float4> cl_a : register(t3);
Texture2D<float2> cl_b : register(t4);

int2 half_extent() { return int2((uint2(rtsize.xy) + 1u) / 2u); }

// Joint bilateral: the four nearest half-resolution texels by their
// bilinear weights and how well their distance agrees with the pixel's.
void cloud_upsample(float2 p, float pixel_dist, out float4 colour, out float shade) {
    float2 h = (p - 1.0) * 0.5;
    float2 base = floor(h), f = h - base;
    int2 size = half_extent();
    float4 sum = 0.0;
    float shade_sum = 0.0, total = 0.0;
    [unroll] for (int k = 0; k < 4; ++k) {
        int2 o = int2(k & 1, k >> 1);
        int2 q = clamp(int2(base) + o, int2(0, 0), size - 1);
        float2 b = cl_b.Load(int3(q, 0));
        if (b.x <= 0.0) continue;
        float wb = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
        float w = wb * (1e-3 + exp(-abs(b.x - pixel_dist) / (0.04 * pixel_dist + 0.25)));
        sum += cl_a.Load(int3(q, 0)) * w;
        shade_sum += b.y * w;
        total += w;
    }
    if (total <= 0.0) {
        colour = float4(0, 0, 0, 1);
        shade = 1.0;
    } else {
        colour = sum / total;
        shade = shade_sum / total;
    }
}
#endif
