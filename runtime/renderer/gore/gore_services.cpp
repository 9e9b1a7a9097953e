// The default services of the gore tracker: the scene's mesh decoder and node
// walk, the combat cue walk, and the closed-form fragment path.
#include "runtime/renderer/gore/gore_services.h"

#include <algorithm>
#include <utility>

#include "runtime/renderer/gore/gore_fragment_flight.h"
#include "runtime/renderer/gore/walk/combat_cue.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/node_world.h"

namespace qel::gore {

// Adapts the scene's mesh and node functions, the cue walk and the fragment path to the plain
// types the gore tracker uses. The decoder's triangles are flattened to three indices each, and a
// failed decode or node walk returns false with the caller's output untouched.
bool GoreServices::decode_part(const scene::GuestRam& ram, uint32_t model, uint32_t lod, PartMesh& mesh) {
    scene::Mesh decoded;
    if (!scene::decode_lod(ram, model, lod, decoded)) return false;
    mesh.positions = std::move(decoded.positions);
    mesh.triangles.clear();
    for (const scene::MeshTri& t : decoded.tris) mesh.triangles.insert(mesh.triangles.end(), {t.vert0, t.vert1, t.vert2});
    return true;
}

bool GoreServices::node_world(const scene::GuestRam& ram, uint32_t node, float world[12]) {
    scene::Mat34 w;
    if (!scene::node_world(ram, node, w)) return false;
    std::copy(w.begin(), w.end(), world);
    return true;
}

bool GoreServices::place_combat_cue(const scene::GuestRam& ram, uint32_t object, uint32_t stop1, uint32_t stop2,
                                    uint32_t root, CombatAccent& accent) {
    // The namespace qualifier is essential: inside the class the bare name finds this member
    // first, and the call would recurse without end.
    return gore::place_combat_cue(ram, object, stop1, stop2, root, accent);
}

// Only the path's landing value is passed on.
float GoreServices::fragment_landing(const GoreFragment& fragment) { return gore_fragment_path(fragment).land; }

}  // namespace qel::gore
