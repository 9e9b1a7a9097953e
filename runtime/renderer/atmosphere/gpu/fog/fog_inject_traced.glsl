// The living fog's injection with traced light (inline ray queries): the
// froxels of the screen-space injection (fog_inject.hlsl), each also lit by
// the key light and the dynamic lights as far as rays through the traced
// scene reach it. Over the fog's rays root signature (BINDING_<register>):
// VolFrame at b0, the traced scene at t0..t3 and the heap's views, FogFrame
// at b1, and four words at b2: the heap slots of the volume written, the
// previous volume, the noise and map E. Slice k of the grid lies in rows
// k * gy .. of the volume texture.
#version 460
#extension GL_EXT_ray_query : require
#extension GL_EXT_nonuniform_qualifier : require
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_EXT_shader_image_load_formatted : require

layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

#include "runtime/rt/passes/volume/rt_volume_frame.glsli"
#include "fog_glsl_names.glsli"
#include "fog_density.hlsli"
layout(BINDING_b2, std140) uniform FogPass { uvec4 pc; };

// The froxel grid and its slices, as the screen-space passes place them.
uvec3 froxels() { return uvec3(uint(grid.x), uint(grid.y), uint(vol.y)); }
float slice_near() { return max(vol.z, 0.5); }
float slice_step() { return (vol.w - slice_near()) / max(vol.y, 1.0); }
vec2 froxel_pixel(vec2 f) { return window.xy + f / max(grid.xy, vec2(1.0)) * (window.zw - window.xy); }
// View-space point of a target pixel at view distance z (y up, game units).
vec3 view_point(vec2 pixel, float z) {
    float gx = pixel.x * screen.x / max(rtsize.x, 1.0);
    float gy = 384.0 - pixel.y * 384.0 / max(rtsize.y, 1.0);
    return vec3((gx - viewp.z) / max(viewp.x, 1e-3), (gy - viewp.w) / max(viewp.y, 1e-3), 1.0) * z;
}
// Map cell of a world point; false outside the map.
bool map_cell(vec3 w, out ivec2 c) {
    c = ivec2(floor(w.xz / max(lf_map.x, 1e-3))) - ivec2(lf_org.xy);
    return all(greaterThanEqual(c, ivec2(0))) && all(lessThan(c, ivec2(int(lf_map.y))));
}
// The 64^3 noise lies in a 512 x 512 texture: slice z at tile (z % 8, z / 8).
ivec2 noise_texel(uvec3 p) {
    p &= 63u;
    return ivec2(p.x + (p.z & 7u) * 64u, p.y + (p.z >> 3) * 64u);
}

// Fog and light into each froxel: in-scattered colour times extinction in
// rgb, extinction in alpha.
void main() {
    uvec3 id = gl_GlobalInvocationID;
    uvec3 g = froxels();
    if (any(greaterThanEqual(id, g))) return;
    float t = slice_near() + (float(id.z) + 0.5) * slice_step();
    vec3 p = view_point(froxel_pixel(vec2(id.xy) + 0.5), t);
    vec3 w = to_world(p);
    vec3 tint;
    float tinted;
    float sigma = 0.08 * density(w, tint, tinted);
    if (lf_noise.x > 0) {
        float n = texelFetch(heap_tex[nonuniformEXT(pc.z)], noise_texel(uvec3(ivec3(floor(w * lf_scale.y * 64.0)))),
                             0).x;
        sigma *= mix(1.0, 0.8 + 0.4 * n, clamp(lf_noise.x, 0.0, 1.0));
    }
    ivec2 c;
    if (map_cell(w, c)) sigma *= 0.9 + 0.1 * clamp(texelFetch(heap_tex[nonuniformEXT(pc.w)], c, 0).x, 0.0, 1.0);
    vec3 mist = lf_amb.rgb * 0.6;
    vec3 colour = mix(mist, mist * tint, tinted);
    vec3 f = w - lf_flash[0].xyz;
    colour += lf_flash[1].rgb * lf_flash[1].w * exp(-dot(f, f) / (lf_flash[0].w * lf_flash[0].w));
    colour += in_scatter(p, normalize(p)) * tune.y * mix(vec3(1), tint, tinted);
    ivec2 at = ivec2(id.x, id.z * g.y + id.y);
    vec4 v = vec4(colour * sigma, sigma);
    if (lf.y < 1.5) v = mix(v, texelFetch(heap_tex[nonuniformEXT(pc.y)], at, 0), 0.3);
    imageStore(heap_rw4[nonuniformEXT(pc.x)], at, v);
}
