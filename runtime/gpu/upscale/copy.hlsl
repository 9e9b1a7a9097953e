// The bilinear copy: each output pixel samples the source at its centre,
// in normalised coordinates, through the bilinear clamp sampler.
cbuffer CopyConstants : register(b0) { float2 inverse_size; };
Texture2D<float4> source : register(t0);
RWTexture2D<float4> destination : register(u0);
SamplerState bilinear_clamp : register(s0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    uint width, height;
    destination.GetDimensions(width, height);
    if (id.x >= width || id.y >= height) return;
    destination[id.xy] = source.SampleLevel(bilinear_clamp, (float2(id.xy) + 0.5) * inverse_size, 0);
}
