// The default services of the gore tracker: the mesh decoder of the scene and
// the closed-form fragment path.
#include "runtime/renderer/gore/gore_services.h"

#include <utility>

#include "runtime/renderer/gore/gore_fragment_flight.h"
#include "runtime/scene/assets/mesh.h"

namespace qel::gore {

bool GoreServices::decode_part(const scene::GuestRam& ram, uint32_t model, uint32_t lod, PartMesh& mesh) {
    scene::Mesh decoded;
    if (!scene::decode_lod(ram, model, lod, decoded)) return false;
    mesh.positions = std::move(decoded.positions);
    mesh.triangles.clear();
    for (const scene::MeshTri& t : decoded.tris) mesh.triangles.insert(mesh.triangles.end(), {t.vert0, t.vert1, t.vert2});
    return true;
}

float GoreServices::fragment_landing(const GoreFragment& fragment) { return gore_fragment_path(fragment).land; }

}  // namespace qel::gore
