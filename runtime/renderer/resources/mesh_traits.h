// What the renderer reads of a decoded mesh beyond its lists: its kind (the
// stream type; 7 level geometry, 9 the game's cards, 12 the backdrop and sky
// rings, -1 a fixed-point mesh), whether it is textured (a stream mesh, which
// carries per-vertex shading data), whether its first light map is lit, and
// whether decoding completed. Every pass and cache takes them from here.
#pragma once

#include <cstdint>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"

namespace qel::scene_render {

struct MeshTraits {
    std::int8_t kind = 0;
    bool textured = true;
    bool lit = false;
    bool valid = true;
};

// The traits of `mesh`. The lit bit is bit 0 of the first byte of the
// mesh's first light-map record in guest RAM; without RAM, or with the
// record outside it, the mesh is unlit.
MeshTraits mesh_traits(const scene::GuestRam& ram, const scene::Mesh& mesh);

}  // namespace qel::scene_render
