/*
 * Derives a mesh's traits from its decoded fields and reads guest RAM for the lit bit alone, after
 * checking for a light map, a RAM base and a valid record address.
 */
#include "runtime/renderer/resources/mesh_traits.h"

namespace qel::scene_render {

MeshTraits mesh_traits(const scene::GuestRam& ram, const scene::Mesh& mesh) {
    MeshTraits t;
    t.kind = static_cast<std::int8_t>(mesh.stream_type);
    t.textured = mesh.encoding != 0;
    t.valid = mesh.complete != 0;
    if (!mesh.lightmaps.empty() && ram.base != nullptr) {
        const std::uint32_t record = mesh.lightmaps.front().record;
        t.lit = scene::GuestRam::valid(record, 1) && (ram.u8(record) & 1u) != 0;
    }
    return t;
}

}  // namespace qel::scene_render
