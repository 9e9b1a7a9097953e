// The descriptor heap as the traced passes' shaders read it: one view of
// the whole heap per element type, each an unbounded table bound to slot 0
// (Direct3D's heap-direct indexing), in the registers and spaces the
// shader texts declare:
//   Texture2D<float4> heap_tex[] : register(t16, space1);
//   Texture2D<uint> heap_texu[] : register(t17, space2);
//   RWTexture2D<float4> heap_rw4[] : register(u16, space3);
//   RWTexture2D<float2> heap_rw2[] : register(u17, space4);
//   RWTexture2D<uint> heap_rwu[] : register(u18, space5);
//   RWTexture2D<uint2> heap_rwu2[] : register(u19, space6);
// Each array has a register number of its own: the HLSL compiler places a
// register by its name whatever its space, so an array at t0 of a space
// would land on the scene structure at t0.
#pragma once

#include <cstdint>

#include "runtime/gpu/device/device.h"

namespace qel::rt {

constexpr std::uint32_t kHeapTables = 6;

// Appends the six tables to `root`; returns the index of the first.
std::uint32_t add_heap_tables(gpu::RootSignatureDesc& root);
// Binds the tables from root parameter `first` on to slot 0.
void bind_heap_tables(gpu::RayTracingList& rt, std::uint32_t first);
void bind_heap_tables(gpu::CommandList& list, std::uint32_t first);

}  // namespace qel::rt
