// The sky pass: the common helpers, what lies beyond the map, the clouds and
// the entry points.
#include "sky_common.hlsli"
#include "sky_beyond.hlsli"
#include "sky_cloud_layers.hlsli"
// The entry points, after what lies beyond the map.

float4 PSSkyBackground(SkyOut i) : SV_Target0 {
    float2 p = i.pos.xy;
    if (!in_window(p) || skylut[16].x < 0.02 || !measured()) discard;
    float3 d = world_dir(p);
    return float4(sky_colour(d, true) + dither(p) * backdrop.w, 1.0);
}

bool covered(int2 q) {
    q = clamp(q, int2(window.xy), int2(window.zw) - 1);
    return scene_depth(q) > 0.0;
}

float4 PSSkyAerialEmpty(SkyOut i) : SV_Target0 {
    float2 p = i.pos.xy;
    int2 ip = int2(p);
    // Where the void map's tiles show no covered pixel within four steps,
    // there is no crack to fill and no covered neighbour.
    bool alone = false;
#ifndef SKY_PANORAMA
    if (!in_window(p) || scene_depth(ip) > 0.0) discard;
    alone = edge.y > 0.0 && tiles_wholly_empty(ip - 4, ip + 4);
    // A crack between two of the arcade's polygons: covered pixels within
    // four steps on both sides along one axis fill it with their colours,
    // the nearer weighing more.
    if (edge.y > 0.0 && !alone) {
        const int2 axes[4] = {int2(1, 0), int2(0, 1), int2(1, 1), int2(1, -1)};
        for (int a = 0; a < 4; ++a) {
            int fa = 0, fb = 0;
            for (int s = 1; s <= 4 && fa == 0; ++s) {
                int2 q = ip + axes[a] * s;
                if (!in_window(float2(q) + 0.5)) break;
                if (scene_depth(q) > 0.0) fa = s;
            }
            // The other side only matters once this one is covered.
            for (int t = 1; t <= 4 && fa > 0 && fb == 0; ++t) {
                int2 q = ip - axes[a] * t;
                if (!in_window(float2(q) + 0.5)) break;
                if (scene_depth(q) > 0.0) fb = t;
            }
            if (fa > 0 && fb > 0) {
                float3 ca = colour_tex.Load(int3(ip + axes[a] * fa, 0)).rgb;
                float3 cb = colour_tex.Load(int3(ip - axes[a] * fb, 0)).rgb;
                return float4((ca * float(fb) + cb * float(fa)) / float(fa + fb), 1.0);
            }
        }
    }
#endif
    float3 d = world_dir(p);
    float alpha;
#ifdef SKY_PANORAMA
    alpha = 1.0;
#else
    if (flags.y < 0.25 || skylut[16].x < 0.02 || !measured()) alpha = 0.0;
    else if (flags.y > 0.75) alpha = 1.0;
    else alpha = smoothstep(0.0, 0.12, d.y);
#endif
    float fill = 0.0;
    if (edge.y > 0.0) {
        fill = edge.y * (1.0 - smoothstep(0.015, 0.09, luminance(colour_tex.Load(int3(ip, 0)).rgb)));
        if (fill < edge.y && !alone && (covered(ip + int2(1, 0)) || covered(ip - int2(1, 0)) || covered(ip + int2(0, 1)) ||
                              covered(ip - int2(0, 1))))
            fill = edge.y;
    }
    if (alpha <= 0.0 && fill <= 0.0) discard;
    float3 c = sky_colour(d, true) + dither(p) * backdrop.w;
    float lc = 0.0;
    if (fill > 0.0) {
        float3 v = beyond(d, p, lc);
        c = lerp(lerp(horizon(d), c, smoothstep(0.02, 0.30, d.y)), v, lc) + dither(p) * backdrop.w;
        alpha = max(alpha, fill);
    }
    // The high clouds, removed where land or ridges cover the pixel.
    if (hcl.x > 0.5 && d.y > 0.03) {
        float4 cl = float4(0, 0, 0, 1);
#ifdef SKY_CLOUD_HALF
        if (dbg.y > 0.5) {
            float shade;
            cloud_upsample(p, high_mid_distance(d), cl, shade);
        }
#else
        if (frame.w >= 2.0) cl = high_march(d, 5, ign(p));
#endif
        cl = lerp(cl, float4(0, 0, 0, 1), saturate(lc * fill));
        c = c * cl.w + cl.rgb;
    }
    return float4(c * alpha, alpha);
}

float4 PSSkyAerialSurface(SkyOut i) : SV_Target0 {
#ifdef SKY_PANORAMA
    discard;
    return 0;
#else
    float2 p = i.pos.xy;
    int2 ip = int2(p);
    float depth = scene_depth(ip);
    if (!in_window(p) || depth <= 0.0) discard;
    float3 v = view_ray(p) * (screen.z / depth);
    float3 dw = to_world(v);
    float dist = length(dw);
    float O = 1.0 / screen.w;
    float void_dist = void_distance(p);
    bool surround = edge2.x > 0.5;
    int kind = land_kind();
    // Nearer than every distance at which the pass changes a pixel: left alone.
    bool slab = frame.w >= 2.0 && slab_present();
    bool cards = dbg.w > 0.0 && kind == 3;
    float d_min = slab || cards ? 0.0 : 1e30;
    if (haze.x > 0.0 && haze.w > 0.0) d_min = min(d_min, haze_tint.w);
    if (flags.z > 0.0 || high_shadows_on()) d_min = min(d_min, backdrop.x);
    if (edge.x > 0.0 && void_dist <= edge.z * (surround ? 1.2 : 1.8) + 2.0) {
        if (!surround) d_min = min(d_min, 0.8 * backdrop.x);
        if (surround || kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 6) d_min = min(d_min, 0.9 * O);
        if (dbg.z > 0.0) d_min = min(d_min, 1.1 * O);
    }
#ifndef SKY_DEBUG_VIEW
    if (dist <= d_min) discard;
#endif
    float3 d = dw / max(dist, 1e-6);
    float4 a = aerial_haze(d, dist, v.z);
    float op = 1.0 - a.w;
    float3 inscatter = a.rgb;
    float transmittance = a.w;
    float3 c0 = colour_tex.Load(int3(ip, 0)).rgb;
    if (op > 1e-5) {
        float3 h = inscatter / max(op, 1e-4);
        float lh = luminance(h), lc = luminance(c0);
        float s = lerp(1.0, min(lh, lc) / max(max(lh, lc), 1e-3), 0.85);
        inscatter *= s;
        transmittance = 1.0 - op * s;
    }
    // The backdrop filter: far art softened by an edge-keeping blur of its
    // own colours (taps of a different colour or depth weigh little).
    float wb = smoothstep(backdrop.x, backdrop.y, dist) * flags.z;
    float3 filtered = c0;
    float w = 0.0;
    if (wb > 0.01) {
        int r = frame.w >= 2.0 ? 2 : 1;
        float spacing = max(round(backdrop.z / (2.0 * float(r))), 1.0);
        float z = v.z;
        float3 sum = 0.0;
        float total = 0.0;
        for (int y = -2; y <= 2; ++y) {
            for (int x = -2; x <= 2; ++x) {
                if (abs(x) + abs(y) > r) continue;
                float2 tp = clamp(p + float2(x, y) * spacing, window.xy, window.zw - 1.0);
                int2 it = int2(tp);
                float3 c = colour_tex.Load(int3(it, 0)).rgb;
                float3 dc = c - c0;
                float wt = exp(-4000.0 * dot(dc, dc)) * exp(-float(x * x + y * y) / (float(r * r) + 0.5));
                // A tap this far from the pixel's colour is left out before
                // its depth is read: the twelve such taps move the result by
                // under a third of a level (the centre tap weighs 1).
                if (wt <= 1e-4) continue;
                float td = scene_depth(it);
                if (td > 0.0) wt *= saturate(1.0 - abs(screen.z / td - z) / (0.12 * z));
                sum += c * wt;
                total += wt;
            }
        }
        filtered = sum / max(total, 1e-6);
        w = wb;
    }
    // The clouds: the slab above the surface (marched here, or the resolved
    // half-resolution march) with its shadow on the surface beneath it, and
    // the high layer's shadows on far art.
    float3 surface = camera_pos() + dw;
    float4 cl = float4(0, 0, 0, 1);
    float shade = 1.0;
    if (slab) {
#ifdef SKY_CLOUD_HALF
        cloud_upsample(p, dist, cl, shade);
#else
        cl = slab_march(d, dist, 6, ign(p));
        shade = slab_shade(surface);
#endif
    }
    shade *= high_shadow(surface, dist);
    float3 src = (filtered * w * transmittance * shade + inscatter) * cl.w + cl.rgb;
    float keep = (1.0 - w) * transmittance * cl.w * shade;
    // The sky decks' cloud-sea cards become the world below them: the
    // pixel's own ray looks beyond the map, so replaced cards and the empty
    // pixels meet without a seam. The edge of the map: far surfaces next to
    // the void turn into what lies beyond it, seen along the ray of the
    // chosen empty pixel (in surround mode, that pixel's own colour).
    float r = cards ? card_replacement(surface, dist) : 0.0;
    float2 look;
    float ef = edge_fade(p, dist, surface.y, void_dist, r > 0.0, look);
    if (r > 0.0 || ef > 0.0) {
        float3 colour;
        if (surround && r <= 0.0) {
            int2 lp = clamp(int2(look), int2(window.xy), int2(window.zw) - 1);
            colour = colour_tex.Load(int3(lp, 0)).rgb;
        } else {
            float lc;
            colour = beyond(world_dir(look), look, lc);
        }
        if (r > 0.0) {
            src = src * (1.0 - r) + (colour * cl.w + cl.rgb) * r;
            keep *= 1.0 - r;
        }
        src = src * (1.0 - ef) + colour * ef;
        keep *= 1.0 - ef;
    }
#ifdef SKY_DEBUG_VIEW
    // The weights instead of a colour: haze opacity, backdrop filter weight,
    // cloud opacity.
    return float4(op, w, 1.0 - cl.w, 1.0);
#else
    if (keep > 0.9985 && max(src.r, max(src.g, src.b)) < 0.0015) discard;
    // The dither where the pass changes the pixel, against banding of the
    // smooth haze in 8 bits.
    src += dither(p) * backdrop.w * saturate(8.0 * (1.0 - keep));
    return float4(src, 1.0 - keep);
#endif
#endif
}
