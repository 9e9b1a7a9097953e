#include "fog_common.hlsli"
#include "fog_compute_helpers.hlsli"
RWTexture2D<float4> noise_out : register(u0);
[numthreads(4, 4, 4)]
void CSFogNoiseInit(uint3 id : SV_DispatchThreadID) {
    noise_out[noise_texel(id)] = float4(hash3(id), hash3(id + 64u), hash3(id + 128u), hash3(id + 192u));
}
