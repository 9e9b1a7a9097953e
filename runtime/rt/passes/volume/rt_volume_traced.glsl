// The traced volume: the passes that trace rays (inline ray queries), one
// entry point per build chosen by ENTRY_<name>, over the volume's root
// signature (BINDING_<register>). Targets are reached by their slot in the
// renderer's shader-visible heap as the constants name them (u0, u1: this
// volume's block; srv0.x: the scene depth). The froxel textures stack their
// slices in one 2D atlas, slice k at rows k * kRows .. k * kRows + kRows - 1.
// View space is the renderer's camera space (y up, game units); depth is
// reversed (near / z).
#version 460
#extension GL_EXT_ray_query : require
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_EXT_shader_image_load_formatted : require
#extension GL_GOOGLE_include_directive : require

#if defined(ENTRY_CSVolInject)
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
#else
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#endif

#include "rt_volume_frame.glsli"

const uint kRows = 120;      // rows of one atlas slice
const uint kAtlasWidth = 200;
const uint kSrvOffset = 24;  // a block texture's read view follows its write view by this

uint flags() { return floatBitsToUint(misc.y); }

// View-space point of a target pixel at view distance z.
vec3 view_point(vec2 pixel, float z) {
    float gx = (pixel.x - jit.x) * screen.x / max(rtsize.x, 1.0);
    float gy = 384.0 - (pixel.y - jit.y) * 384.0 / max(rtsize.y, 1.0);
    return vec3((gx - viewp.z) / max(viewp.x, 1e-3), (gy - viewp.w) / max(viewp.y, 1e-3), 1.0) * z;
}
// The target pixel of a view-space point under the given projection.
vec2 pixel_under(vec3 p, vec4 proj) {
    float gx = p.x / max(p.z, 1e-3) * proj.x + proj.z;
    float gy = p.y / max(p.z, 1e-3) * proj.y + proj.w;
    return vec2(gx * rtsize.x / max(screen.x, 1.0), (384.0 - gy) * rtsize.y / 384.0);
}
// View distance at a pixel; the far end of the volume where nothing was drawn.
float view_depth(ivec2 pixel) {
    float d = texelFetch(heap_tex[nonuniformEXT(srv0.x)], pixel, 0).x;
    return d > 1e-6 ? max(screen.z, 1.0) / d : vol.w;
}
vec3 to_previous(vec3 p) { return vec3(dot(c2p0, vec4(p, 1)), dot(c2p1, vec4(p, 1)), dot(c2p2, vec4(p, 1))); }

// The froxel slices spread exponentially between the near and far ends.
float slice_depth(float k) { return vol.z * pow(max(vol.w / max(vol.z, 1e-3), 1.0), k / max(vol.y, 1.0)); }
float slice_of(float z) {
    return log(max(z, vol.z) / max(vol.z, 1e-3)) / log(max(vol.w / max(vol.z, 1e-3), 1.0001)) * vol.y;
}
// The window pixel at the centre of froxel column (x, y).
vec2 column_pixel(vec2 cell) {
    vec2 size = max(window.zw - window.xy, vec2(1.0));
    return window.xy + cell / max(grid.xy, vec2(1.0)) * size;
}
uvec2 atlas_texel(uvec3 c) { return uvec2(c.x, c.z * kRows + c.y); }

// The game's fog table at view distance z (0 when the game's fog is off).
float game_fog(float z) {
    if (fogc.w <= 0) return 0;
    float at = clamp(z / max(vol.w, 1.0), 0.0, 1.0) * 63.0;
    uint i = min(uint(at), 62u);
    vec4 a = fogt[i / 4], b = fogt[(i + 1) / 4];
    float fa = a[i % 4], fb = b[(i + 1) % 4];
    return mix(fa, fb, fract(at)) / 255.0;
}
#if defined(ENTRY_CSVolInject)
// Each froxel: its density (the realm's air, the game's fog, the floor
// band) and the light it scatters, blended with its previous-frame cell
// when the history holds.
void main() {
    uvec3 id = gl_GlobalInvocationID;
    if (any(greaterThanEqual(id, uvec3(uvec2(grid.xy), uint(vol.y)))) ||
        any(greaterThanEqual(id.xy, uvec2(kAtlasWidth, kRows))))
        return;
    float z = slice_depth(float(id.z) + 0.5);
    vec3 p = view_point(column_pixel(vec2(id.xy) + 0.5), z);
    vec3 w = to_world(p);
    float sigma = tune.w * (tune.x + game_fog(z) * tune.y);
    if (bank.x > 0 && w.y < bank.z + bank.y)
        sigma *= 1 + bank.x * clamp((bank.z + bank.y - w.y) / max(bank.y, 1e-3), 0.0, 1.0);
    vec3 light = in_scatter(p, normalize(p)) * tune.y;
    vec4 cell = vec4(light * sigma, sigma);
    if ((flags() & 1u) != 0) {
        vec3 q = to_previous(p);
        vec2 px = pixel_under(q, viewp_prev);
        vec2 size = max(window.zw - window.xy, vec2(1.0));
        vec3 c = vec3((px - window.xy) / size * grid.xy, slice_of(q.z));
        if (all(greaterThanEqual(c, vec3(0))) && all(lessThan(c, vec3(grid.xy, vol.y)))) {
            vec4 before = texelFetch(heap_tex[nonuniformEXT(u0.x + kSrvOffset)], ivec2(atlas_texel(uvec3(c))), 0);
            cell = mix(before, cell, 0.25);
        }
    }
    imageStore(heap_rw4[nonuniformEXT(u0.y)], ivec2(atlas_texel(id)), cell);
}
#endif

#if defined(ENTRY_CSContactRaw)
// The traced contact shadow of each window pixel: rays from the surface
// towards the key light over a short reach (more rays in mode 2); the
// shadow in x, the view distance in y.
void main() {
    uvec2 px = uvec2(window.xy) + gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(px, uvec2(window.zw))) || any(greaterThanEqual(px, uvec2(rtsize.xy)))) return;
    float z = view_depth(ivec2(px));
    if (z >= vol.w * 0.999 && vol.w > 0) {
        imageStore(heap_rw4[nonuniformEXT(u1.x)], ivec2(px), vec4(0, z, 0, 0));
        return;
    }
    vec3 p = view_point(vec2(px) + 0.5, z);
    vec3 o = p - normalize(p) * 0.01 * contact.z;
    uint rays = contact.x >= 1.5 ? uint(contact.x * 2) : 1u;
    float hidden = 0;
    for (uint r = 0; r < rays; ++r) {
        float a = (float(r) + 0.5) / float(rays) * 2 * kPi;
        vec3 side = normalize(cross(light_dir.xyz, abs(light_dir.y) < 0.9 ? vec3(0, 1, 0) : vec3(1, 0, 0)));
        vec3 d = normalize(light_dir.xyz +
                           (side * cos(a) + cross(light_dir.xyz, side) * sin(a)) * 0.05 * (rays > 1 ? 1.0 : 0.0));
        hidden += visible(o, d, contact.y) ? 0 : 1;
    }
    imageStore(heap_rw4[nonuniformEXT(u1.x)], ivec2(px), vec4(hidden / float(rays), z, 0, 0));
}
#endif
