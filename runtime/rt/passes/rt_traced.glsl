// Ray-traced lighting: the passes that trace rays (inline ray queries).
// One entry point per build, chosen by ENTRY_<name>, with the variant
// macros of the blob; resources sit where the lighting's root signature
// places them (BINDING_<register>). Targets and buffers are reached by their
// slot in the renderer's shader-visible heap, as the frame constants name
// them; view space is the renderer's camera space; depth is reversed.
#version 460
#extension GL_EXT_ray_query : require
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_EXT_shader_image_load_formatted : require
#extension GL_GOOGLE_include_directive : require

#ifndef RT_FAST
#define RT_FAST 0
#endif
#ifndef RT_RELIGHT
#define RT_RELIGHT 0
#endif
#ifndef RT_SPLIT
#define RT_SPLIT 0
#endif
#ifndef RT_PATH_TRACING
#define RT_PATH_TRACING 0
#endif

#if defined(ENTRY_CSCacheUpdate)
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;
#else
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#endif

#if defined(ENTRY_CSWater)
// The water's own constants: the water pass binds them at b0.
layout(BINDING_b0, std140) uniform WaterCb {
    vec4 viewp, screen, rtsize, jit, window, light, shadeg, rays;
    uvec4 idx0, idx1;
    vec4 rl0;
    vec4 lpos[16], lcol[16];
};
#else
layout(BINDING_b0, std140) uniform RtFrame {
    vec4 viewp, screen, rtsize, light_dir, up_dir, radii, counts, strength, shadeg, light, sky, window, jit,
        temporal, gi_ref, atmosphere, quality;
    uvec4 srv0, u0, u1, u2, u3, u4;
    vec4 v2w0, v2w1, v2w2, emit;
    uvec4 u5, u6, u7;
    vec4 light_data[72];
    vec4 pt0, pt1, pt2;
    uvec4 pu0, pu1;
    vec4 c2w0, c2w1, c2w2, w2v0, w2v1, w2v2, pt3, pt4, rl0, rl1, rl2, rl3;
    uvec4 u8, u9;
    vec4 viewp_prev, c2p0, c2p1, c2p2;
};
layout(BINDING_b1, std140) uniform Pass {
    uint pass_step, pass_src, pass_dst, pass_flags, pass_src_gi, pass_dst_gi, pass_src_dl, pass_dst_dl;
    uint pass_pad0, pass_pad1, pass_pad2, pass_pad3;
};
struct PtLight {
    vec4 pos_range, color_intensity, radius;
};
layout(BINDING_t4, std430) readonly buffer PtLights { PtLight pt_lights[]; };
layout(BINDING_u31, std430) buffer RadianceCache { uint radiance_cache[]; };
layout(BINDING_u36, std430) buffer GiReservoirs { uvec4 gi_reservoirs[]; };
layout(BINDING_u39, std430) buffer RestirLights { uint restir_lights[]; };
#endif

#include "rt_scene.glsli"
layout(BINDING_u19) uniform uimage2D heap_rwu2[];

uint hash(uint x) {
    x ^= x >> 16; x *= 0x7feb352du; x ^= x >> 15; x *= 0x846ca68bu; x ^= x >> 16;
    return x;
}
float rand01(inout uint s) { s = hash(s); return float(s >> 8) * (1.0 / 16777216.0); }
uint seed_of(uvec2 p, uint salt) { return hash(p.x * 1973u + p.y * 9277u + uint(screen.w) * 26699u + salt); }

bool in_window(uvec2 p) {
    return p.x >= uint(window.x) && p.y >= uint(window.y) && p.x < uint(window.z) && p.y < uint(window.w);
}
uvec2 window_pixel(uvec2 id) { return id + uvec2(window.xy); }

// The view-space position of a pixel from a depth target (reversed: the
// near value screen.z over z). The camera projects view x and y to game
// units (screen.x wide, 384 high, y up) as x / z * viewp.x + viewp.z and
// y / z * viewp.y + viewp.w.
vec3 view_position_in(uint depth_slot, uvec2 p) {
    float depth = texelFetch(heap_tex[nonuniformEXT(depth_slot)], ivec2(p), 0).x;
    float z = max(screen.z, 1.0) / max(depth, 1e-6);
    vec2 pixel = vec2(p) + 0.5 - jit.xy;
    float gx = pixel.x * screen.x * rtsize.z;
    float gy = 384.0 - pixel.y * 384.0 * rtsize.w;
    return vec3((gx - viewp.z) / max(viewp.x, 1e-3) * z, (gy - viewp.w) / max(viewp.y, 1e-3) * z, z);
}
vec3 cosine_dir(vec3 n, inout uint s) {
    float a = rand01(s) * 2 * kPi, r = sqrt(rand01(s));
    vec3 t = normalize(abs(n.y) < 0.9 ? cross(n, vec3(0, 1, 0)) : cross(n, vec3(1, 0, 0)));
    vec3 b = cross(n, t);
    return normalize(t * (r * cos(a)) + b * (r * sin(a)) + n * sqrt(max(0.0, 1 - r * r)));
}
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }


#if !defined(ENTRY_CSWater)
vec3 view_position(uvec2 p) { return view_position_in(srv0.x, p); }
// The G-buffer's view normal, stored octahedrally in its red and green.
vec3 view_normal(uvec2 p) {
    vec2 e = texelFetch(heap_tex[nonuniformEXT(srv0.y)], ivec2(p), 0).xy * 2 - 1;
    vec3 n = vec3(e, 1 - abs(e.x) - abs(e.y));
    float t = clamp(-n.z, 0.0, 1.0);
    n.x += n.x >= 0 ? -t : t;
    n.y += n.y >= 0 ? -t : t;
    return normalize(n);
}
vec3 mood_curve(vec3 c) {
#if RT_RELIGHT
    c = max(vec3(rl0.z), pow(max(c, vec3(0)), vec3(rl0.y)) * rl0.x);
    c *= rl1.x;
#endif
    return c;
}

// True when nothing opaque lies between o and o + d t.
bool visible(vec3 o, vec3 d, float t, uint mask) { return opaque_free(o, d, radii.w * up_dir.w, t, mask); }
float nearest(vec3 o, vec3 d, float t, out GeoRecord hit) { return nearest_hit(o, d, radii.w * up_dir.w, t, hit); }

vec3 point_light(uint i, vec3 p, vec3 n, bool shadowed) {
    vec4 pr = light_data[3 * i];
    vec4 ci = light_data[3 * i + 2];
    vec3 l = pr.xyz - p;
    float dist = length(l);
    if (pr.w <= 0 || dist >= pr.w) return vec3(0);
    l /= max(dist, 1e-4);
    float fall = clamp(1 - dist / pr.w, 0.0, 1.0);
    float ndl = clamp(dot(n, l), 0.0, 1.0);
    if (ndl <= 0) return vec3(0);
    if (shadowed && !visible(p + n * radii.w, l, dist, 0xFF)) return vec3(0);
    return ci.rgb * ci.w * ndl * fall * fall;
}

// The radiance cache: a grid of 64 x 16 x ((pu0.z + 1) / 1024) cells of
// pt0.z world units that moves with the camera, each entry serving the cell
// of its grid position nearest the camera. The update lights each entry's
// cell at its centre and the indirect trace reads the entry of the cell its
// ray meets, so both place the cells alike.
float cache_size() { return max(pt0.z, 1e-3); }
ivec3 cache_dims() { return ivec3(64, 16, max(int((pu0.z + 1u) / 1024u), 1)); }
// a modulo n in 0..n-1, negative a too (GLSL leaves % of negatives undefined).
ivec3 wrap(ivec3 a, ivec3 n) { return a - n * ivec3(floor(vec3(a) / vec3(n))); }
ivec3 cache_eye() { return ivec3(floor(vec3(c2w0.w, c2w1.w, c2w2.w) / cache_size())); }
// The entry of the cell holding view-space point v, or -1 beyond the grid.
int cache_entry(vec3 v) {
    vec3 w = vec3(dot(c2w0, vec4(v, 1)), dot(c2w1, vec4(v, 1)), dot(c2w2, vec4(v, 1)));
    ivec3 c = ivec3(floor(w / cache_size())), dims = cache_dims(), r = c - cache_eye();
    if (any(lessThan(r, -(dims / 2))) || any(greaterThanEqual(r, dims - dims / 2))) return -1;
    ivec3 k = wrap(c, dims);
    return k.x + k.y * 64 + k.z * 1024;
}
// The view-space centre of the cell that entry e serves.
vec3 cache_centre(uint e) {
    ivec3 dims = cache_dims(), eye = cache_eye();
    ivec3 k = ivec3(int(e % 64u), int((e / 64u) % 16u), int(e / 1024u));
    ivec3 r = wrap(k - eye + dims / 2, dims) - dims / 2;
    vec3 w = (vec3(eye + r) + 0.5) * cache_size();
    return vec3(dot(w2v0, vec4(w, 1)), dot(w2v1, vec4(w, 1)), dot(w2v2, vec4(w, 1)));
}
#endif

#if defined(ENTRY_CSTrace)
// Shadows, ambient occlusion and direct light (and, without a pass of its
// own, indirect light) of each window pixel.
void main() {
    uvec2 id = gl_GlobalInvocationID.xy;
    uvec2 p = u3.z != 0 ? id : window_pixel(id);
    if (u3.z == 0 && !in_window(p)) return;
    if (any(greaterThanEqual(p, uvec2(rtsize.xy)))) return;
    uint s = seed_of(p, 1);
    vec3 pos = view_position(p), n = view_normal(p);
    vec3 o = pos + n * radii.x * 0.01;
    float sun = visible(o, light_dir.xyz, radii.z * 40, 0xFF) ? 1 : 0;
    float ao = 1;
    uint rays = uint(counts.x);
    for (uint k = 0; k < rays; ++k) ao -= visible(o, cosine_dir(n, s), radii.x, 0xFF) ? 0 : 1.0 / rays;
    vec3 direct = vec3(0);
    uint lights = uint(quality.x);
    for (uint i = 0; i < min(lights, 24u); ++i) direct += point_light(i, pos, n, i < u6.y);
    // The indirect-light target belongs to the pass of its own or to ReSTIR
    // GI when either runs (flags 4 and 2): they write it after this pass,
    // the first with no barrier in between (ReSTIR GI with none when ReSTIR
    // DI's light pass runs), so this pass leaves it alone.
    bool own_indirect = (pass_pad3 & 6u) == 0;
    vec3 indirect = vec3(0);
#if !RT_SPLIT
    if (own_indirect && counts.y > 0.5) {
        for (uint g = 0; g < uint(counts.y); ++g) {
            GeoRecord hit;
            float t = nearest(o, cosine_dir(n, s), radii.y, hit);
            indirect += t < 0 ? sky.rgb : hit.c0.rgb * strength.z;
        }
        indirect /= max(counts.y, 1);
    }
#endif
    direct = mood_curve(direct) * emit.x;
    imageStore(heap_rw4[nonuniformEXT(u0.x)], ivec2(p), vec4(mix(1, sun, strength.w), ao, 0, 0));
    imageStore(heap_rw4[nonuniformEXT(u5.x)], ivec2(p), vec4(direct, 1));
    if (own_indirect && u5.y != 0) imageStore(heap_rw4[nonuniformEXT(u0.y)], ivec2(p), vec4(indirect, 1));
    if (u3.z != 0) {
        // The ray-reconstruction guides: the view normal with the surface's
        // roughness, and its specular albedo (the dielectric 0.04 towards
        // the albedo as the surface is metallic). The material target holds
        // class / 255, roughness, metallic and emission.
        vec4 material = texelFetch(heap_tex[nonuniformEXT(u4.w)], ivec2(p), 0);
        vec3 albedo = texelFetch(heap_tex[nonuniformEXT(srv0.z)], ivec2(p), 0).rgb;
        imageStore(heap_rw4[nonuniformEXT(u3.x)], ivec2(p), vec4(n, material.y));
        imageStore(heap_rw4[nonuniformEXT(u3.y)], ivec2(p), vec4(mix(vec3(0.04), albedo, material.z), 1));
    }
}
#endif

#if defined(ENTRY_CSTraceRefl)
// Mirror-like reflections where the split trace leaves them out.
void main() {
    uvec2 p = window_pixel(gl_GlobalInvocationID.xy);
    if (!in_window(p)) return;
    vec3 pos = view_position(p), n = view_normal(p);
    vec3 d = reflect(normalize(pos), n);
    GeoRecord hit;
    float t = nearest(pos + n * radii.w, d, radii.z, hit);
    vec3 c = t < 0 ? sky.rgb : hit.c0.rgb;
    imageStore(heap_rw4[nonuniformEXT(u4.x)], ivec2(p), vec4(mood_curve(c) * pt3.y, t));
}
#endif

#if defined(ENTRY_CSTraceGi)
// Indirect light at half resolution.
void main() {
    uvec2 half_origin = uvec2(window.xy) / 2;
    uvec2 p = (half_origin + gl_GlobalInvocationID.xy) * 2;
    if (!in_window(p)) return;
    uint s = seed_of(p, 7);
    vec3 pos = view_position(p), n = view_normal(p);
    vec3 sum = vec3(0);
    uint rays = uint(counts.y);
    for (uint k = 0; k < rays; ++k) {
        GeoRecord hit;
        vec3 d = cosine_dir(n, s);
        float t = nearest(pos + n * radii.w, d, radii.y, hit);
#if RT_PATH_TRACING
        // A hit takes the cached light of its cell; beyond the cache's grid,
        // its record's colour as on the classic route.
        int cell = t >= 0 ? cache_entry(pos + d * t) : -1;
        if (cell >= 0) {
            sum += uintBitsToFloat(uvec3(radiance_cache[cell * 4], radiance_cache[cell * 4 + 1],
                                         radiance_cache[cell * 4 + 2])) * pt1.z;
            continue;
        }
#endif
        sum += t < 0 ? sky.rgb : hit.c0.rgb * gi_ref.y;
    }
    sum = mood_curve(sum / max(rays, 1u)) * strength.z;
    imageStore(heap_rw4[nonuniformEXT(u0.y)], ivec2(p / 2), vec4(sum, 1));
    imageStore(heap_rw4[nonuniformEXT(u5.y)], ivec2(p / 2), vec4(sum, 1));
}
#endif

#if defined(ENTRY_CSTraceGlossy)
// Glossy reflections with roughness from the material.
void main() {
    uvec2 p = window_pixel(gl_GlobalInvocationID.xy);
    if (!in_window(p)) return;
    uint s = seed_of(p, 11);
    vec3 pos = view_position(p), n = view_normal(p);
    float rough = texelFetch(heap_tex[nonuniformEXT(u4.w)], ivec2(p), 0).y;  // the material's roughness
    vec3 d = normalize(mix(reflect(normalize(pos), n), cosine_dir(n, s), rough * rough));
    GeoRecord hit;
    float t = nearest(pos + n * radii.w, d, radii.z * 2, hit);
    vec3 c = t < 0 ? sky.rgb : hit.c0.rgb;
    for (uint i = 0; t >= 0 && i < min(uint(quality.x), 4u); ++i) c += point_light(i, pos + d * t, -d, false) * 0.25;
    imageStore(heap_rw4[nonuniformEXT(u8.x)], ivec2(p), vec4(mood_curve(c), t));
}
#endif

#if defined(ENTRY_CSCacheUpdate)
// Radiance cache update: a slice of the cells per frame, lit by the key
// light and the sky.
void main() {
    uint id = gl_GlobalInvocationID.x;
    if (id >= pu1.w) return;
    uint cell = (id + uint(pt0.w) * pu1.w) & pu0.z;
    uint s = hash(cell * 3u + uint(pt0.w));
    vec3 o = cache_centre(cell);
    vec3 sum = vec3(0);
    for (uint k = 0; k < uint(pt1.x); ++k) {
        vec3 d = cosine_dir(up_dir.xyz, s);
        sum += visible(o, d, pt4.w, 0xFF) ? sky.rgb : light.rgb * light.w * 0.1;
    }
    sum = mood_curve(sum / max(pt1.x, 1));
    vec3 old = uintBitsToFloat(uvec3(radiance_cache[cell * 4], radiance_cache[cell * 4 + 1], radiance_cache[cell * 4 + 2]));
    uvec3 now = floatBitsToUint(mix(old, sum, 0.1));
    radiance_cache[cell * 4] = now.x;
    radiance_cache[cell * 4 + 1] = now.y;
    radiance_cache[cell * 4 + 2] = now.z;
}
#endif

#if defined(ENTRY_CSRestirDi)
// ReSTIR DI: initial candidates from the light map, temporal reuse of the
// previous reservoir, a visibility test of the chosen light.
void main() {
    uvec2 p = window_pixel(gl_GlobalInvocationID.xy);
    if (!in_window(p)) return;
    uint s = seed_of(p, 13);
    uint count = max(uint(pt1.w), 1u);
    vec3 pos = view_position(p), n = view_normal(p);
    uint best = 0;
    float wsum = 0, best_w = 0;
    uint candidates = RT_FAST != 0 ? 4u : 4u + (pass_pad0 & 31u);
    for (uint k = 0; k < candidates; ++k) {
        uint i = restir_lights[hash(s + k) % count] % count;
        PtLight L = pt_lights[i];
        vec3 l = L.pos_range.xyz - pos;
        float w = luma(L.color_intensity.rgb) * L.color_intensity.w * clamp(dot(n, normalize(l)), 0.0, 1.0) /
                  max(dot(l, l), 1e-3);
        wsum += w;
        if (rand01(s) * wsum <= w) { best = i; best_w = w; }
    }
    uvec2 prev = imageLoad(heap_rwu2[nonuniformEXT(pass_src)], ivec2(p)).xy;
    if (((pass_pad0 >> 18) & 1u) != 0) {
        float pw = uintBitsToFloat(prev.y);
        wsum += pw;
        if (rand01(s) * wsum <= pw) best = prev.x;
    }
    PtLight chosen = pt_lights[best];
    vec3 l = chosen.pos_range.xyz - pos;
    bool lit = ((pass_pad0 >> 26) & 1u) == 0 || visible(pos + n * radii.w, normalize(l), length(l), 0xFF);
    imageStore(heap_rwu2[nonuniformEXT(pass_flags)], ivec2(p), uvec4(best, floatBitsToUint(lit ? wsum : 0), 0, 0));
    if (RT_FAST == 0) imageStore(heap_rwu2[nonuniformEXT(pass_dst)], ivec2(p), uvec4(best, floatBitsToUint(best_w), 0, 0));
}
#endif

#if defined(ENTRY_CSRestirDiSpatial)
// ReSTIR DI spatial reuse with a visibility test of the neighbour's light.
void main() {
    uvec2 p = window_pixel(gl_GlobalInvocationID.xy);
    if (!in_window(p)) return;
    uint s = seed_of(p, 17);
    float radius = uintBitsToFloat(pass_pad2);
    uvec2 mine = imageLoad(heap_rwu2[nonuniformEXT(pass_flags)], ivec2(p)).xy;
    vec3 pos = view_position(p), n = view_normal(p);
    uint taps = (pass_pad0 >> 5) & 15u;
    for (uint k = 0; k < taps; ++k) {
        ivec2 q = ivec2(p) + ivec2((vec2(rand01(s), rand01(s)) * 2 - 1) * radius);
        q = clamp(q, ivec2(window.xy), ivec2(window.zw) - 1);
        uvec2 other = imageLoad(heap_rwu2[nonuniformEXT(pass_flags)], q).xy;
        vec3 l = pt_lights[other.x].pos_range.xyz - pos;
        if (uintBitsToFloat(other.y) > uintBitsToFloat(mine.y) && visible(pos + n * radii.w, normalize(l), length(l), 0xFF))
            mine = other;
    }
    imageStore(heap_rwu2[nonuniformEXT(pass_dst)], ivec2(p), uvec4(mine, 0, 0));
}
#endif

#if defined(ENTRY_CSRestirGi)
// ReSTIR GI at half resolution: one reservoir of an indirect sample per
// pixel (entry 2 slot; the spatial pass writes entry 2 slot + 1), reusing
// the reservoir this pass left at the pixel last frame.
void main() {
    uint half_width = pass_pad1 >> 19;
    uvec2 h = uvec2(window.xy) / 2 + gl_GlobalInvocationID.xy;
    uvec2 p = h * 2;
    if (!in_window(p)) return;
    uint s = seed_of(p, 19);
    vec3 pos = view_position(p), n = view_normal(p);
    uint rays = pass_pad1 & 15u;
    vec3 best = vec3(0);
    float wsum = 0;
    for (uint k = 0; k < rays; ++k) {
        GeoRecord hit;
        float t = nearest(pos + n * radii.w, cosine_dir(n, s), radii.y, hit);
        vec3 c = mood_curve(t < 0 ? sky.rgb : hit.c0.rgb);
        float w = luma(c);
        wsum += w;
        if (rand01(s) * wsum <= w) best = c;
    }
    uint slot = h.y * half_width + h.x;
    if (((pass_pad1 >> 17) & 1u) != 0) {
        uvec4 prev = gi_reservoirs[slot * 2];
        float pw = min(uintBitsToFloat(prev.w), wsum * float((pass_pad1 >> 8) & 511u));
        wsum += pw;
        if (rand01(s) * wsum <= pw) best = uintBitsToFloat(prev.xyz);
    }
    gi_reservoirs[slot * 2] = uvec4(floatBitsToUint(best), floatBitsToUint(wsum));
    imageStore(heap_rw4[nonuniformEXT(u0.y)], ivec2(h), vec4(best * strength.z, 1));
}
#endif

#if defined(ENTRY_CSWater)
// Ray-traced water: reflection and refraction of the rectangle, from the
// depth at slot idx0.x, into the targets at idx0.w and idx1.x.
void main() {
    uvec2 p = gl_GlobalInvocationID.xy + uvec2(window.xy);
    if (p.x >= uint(window.z) || p.y >= uint(window.w)) return;
    vec3 pos = view_position_in(idx0.x, p), n = vec3(0, 1, 0);
    GeoRecord hit;
    vec3 refl_dir = reflect(normalize(pos), n);
    float t = nearest_hit(pos + n * 0.01, refl_dir, 0.0, rays.x, hit);
    vec3 c = t < 0 ? shadeg.rgb : hit.c0.rgb;
    for (uint i = 0; i < idx0.z && t >= 0; ++i) {
        vec3 l = lpos[i].xyz - (pos + refl_dir * t);
        c += lcol[i].rgb * lcol[i].w * clamp(1 - length(l) / max(lpos[i].w, 1e-3), 0.0, 1.0);
    }
    imageStore(heap_rw4[nonuniformEXT(idx0.w)], ivec2(p), vec4(c, t));
    if (idx1.y != 0) {
        vec3 refr = refract(normalize(pos), n, 0.75);
        float tr = nearest_hit(pos - n * 0.01, refr, 0.0, rays.y, hit);
        imageStore(heap_rw4[nonuniformEXT(idx1.x)], ivec2(p), vec4(tr < 0 ? shadeg.rgb : hit.c0.rgb, tr));
    }
}
#endif
