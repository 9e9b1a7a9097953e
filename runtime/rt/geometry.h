// What the renderer hands to the acceleration structures: one MeshBatch
// per draw batch of a mesh (its triangles in the shared index buffer), and
// one GeoRecord per batch and instance, which the shaders read as the
// structured buffer `geos` (96 bytes each; the layout is fixed).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel::rt {

struct MeshBatch {
    std::uint32_t first_index = 0;  // in the shared index buffer
    std::uint32_t index_count = 0;  // three per triangle
    std::uint8_t non_opaque = 0;    // 1: ray queries must not treat the triangles as opaque
};

struct GeoRecord {
    std::uint32_t vbase = 0;  // first vertex of the mesh in the shared vertex buffer
    std::uint32_t ibase = 0;  // first index of the batch in the shared index buffer
    std::uint32_t tex = 0;
    std::uint32_t lm = 0;
    std::array<float, 2> uvs{};
    std::array<float, 2> lms{};
    std::array<float, 4> uvx{};
    std::array<float, 4> c0{};
    std::array<float, 4> tint{};  // w above 0: translucent for ray queries
    std::array<float, 4> material{};
};
static_assert(sizeof(GeoRecord) == 96);
static_assert(offsetof(GeoRecord, uvs) == 16 && offsetof(GeoRecord, lms) == 24 && offsetof(GeoRecord, uvx) == 32 &&
              offsetof(GeoRecord, c0) == 48 && offsetof(GeoRecord, tint) == 64 && offsetof(GeoRecord, material) == 80);

// The shared vertex buffer's vertices: 44 bytes, the position first.
constexpr std::uint32_t kVertexStride = 44;

}  // namespace qel::rt
