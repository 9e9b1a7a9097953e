// The limb split: divides one decoded character mesh into at most ten limb
// parts purely from its geometry. Coincident vertices are welded, the
// connected pieces found, tiny fragments absorbed, large pieces cut across
// their long axis where the fewest edges are shared, and the pieces merged
// down to the requested count with the main body part first. The same mesh
// and count always give the same parts. Everything is in model space.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/scene/assets/mesh.h"

namespace qel::scene {

constexpr unsigned kMaxLimbParts = 10;

// The mesh's vertices welded on a grid of 0.15 % of its box diagonal.
struct WeldedMesh {
    std::vector<uint32_t> remap;   // welded index of every mesh vertex
    std::vector<float> positions;  // three floats per welded vertex
    float min[3] = {};
    float max[3] = {};
    float diagonal = 1.0f;         // at least 0.0001; 1 without finite vertices
};

// The mesh's vertex count as the split sees it: whole positions.
inline uint32_t split_vertex_count(const Mesh& mesh) { return uint32_t(mesh.positions.size() / 3); }

WeldedMesh weld_mesh_positions(const Mesh& mesh);

// Splits into `parts` parts (0 counts as 1, above 10 as 10). Each output is
// optional: `labels` gets one part index per triangle (invalid triangles 0);
// `centres` ten rows of (centroid, radius); `joints` ten rows of (the point
// where the part meets the rest of the body, 1 when found).
void limb_split(const Mesh& mesh, unsigned parts, std::vector<uint8_t>* labels, float (*centres)[4],
                float (*joints)[4]);

}  // namespace qel::scene
