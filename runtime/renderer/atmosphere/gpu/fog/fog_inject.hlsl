#include "fog_common.hlsli"
#include "fog_compute_helpers.hlsli"
Texture2D<float4> noise_in : register(t2);
Texture2D<float4> volume_prev : register(t3);
Texture2D<float4> map_e_in : register(t4);
RWTexture2D<float4> volume_out : register(u0);
// Fog and light into each froxel: in-scattered colour times extinction in
// rgb, extinction in alpha. Slice k of the grid lies in rows k*gy .. of the
// volume texture.
[numthreads(4, 4, 4)]
void CSFogInjectSS(uint3 id : SV_DispatchThreadID) {
    uint3 g = froxels();
    if (any(id >= g)) return;
    float t = slice_near() + (id.z + 0.5) * slice_step();
    float3 w = to_world(view_point(froxel_pixel(float2(id.xy) + 0.5), t));
    float3 tint;
    float tinted;
    float sigma = 0.08 * density(w, tint, tinted);
    float n = noise_in.Load(int3(noise_texel(uint3(int3(floor(w * lf_scale.y * 64.0)))), 0)).x;
    sigma *= lerp(1.0, 0.8 + 0.4 * n, saturate(lf_noise.x));
    int2 c;
    if (map_cell(w, c)) sigma *= 0.9 + 0.1 * saturate(map_e_in.Load(int3(c, 0)).x);
    float3 mist = lf_amb.rgb * 0.6;
    float3 colour = lerp(mist, mist * tint, tinted);
    float3 f = w - lf_flash[0].xyz;
    colour += lf_flash[1].rgb * lf_flash[1].w * exp(-dot(f, f) / (lf_flash[0].w * lf_flash[0].w));
    int2 at = int2(id.x, id.z * g.y + id.y);
    float4 v = float4(colour * sigma, sigma);
    if (lf.y < 1.5) v = lerp(v, volume_prev.Load(int3(at, 0)), 0.3);
    volume_out[at] = v;
}
