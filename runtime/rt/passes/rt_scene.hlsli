// What the traced passes' HLSL shares: the records of the traced scene's
// geometries (t1) and its raw vertex and index buffers (t2, t3), the two
// samplers, and the heap by slot, one view of it per element type
// (heap_tables.h).
#pragma once
struct GeoRecord {
    uint vbase, ibase, tex, lm;
    float2 uvs, lms;
    float4 uvx, c0, tint, material;
};
StructuredBuffer<GeoRecord> geos : register(t1);
ByteAddressBuffer vbuf : register(t2);
ByteAddressBuffer ibuf : register(t3);
SamplerState s_wrap : register(s0);
SamplerState s_clamp : register(s1);

Texture2D<float4> heap_tex[] : register(t16, space1);
Texture2D<uint> heap_texu[] : register(t17, space2);
RWTexture2D<float4> heap_rw4[] : register(u16, space3);
RWTexture2D<float2> heap_rw2[] : register(u17, space4);
RWTexture2D<uint> heap_rwu[] : register(u18, space5);
RWTexture2D<uint2> heap_rwu2[] : register(u19, space6);
