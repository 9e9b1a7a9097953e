// The default services of the gore tracker: the scene's mesh decoder and node
// walk, the combat cue walk, and the closed-form fragment path.
#include "runtime/scene/gore/gore_services.h"

#include <algorithm>
#include <utility>

#include "runtime/scene/gore/gore_fragment_flight.h"
#include "runtime/scene/gore/walk/combat_cue.h"
#include "runtime/scene/assets/limb_split.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/node_world.h"

namespace qel::gore {

// On failure the mesh keeps its old contents. Clearing the triangles lets a caller reuse one mesh
// for several parts.
bool GoreServices::decode_part(const scene::GuestRam& ram, uint32_t model, uint32_t lod, PartMesh& mesh) {
    scene::Mesh decoded;
    if (!scene::decode_lod(ram, model, lod, decoded)) return false;
    mesh.positions = std::move(decoded.positions);
    mesh.triangles.clear();
    for (const scene::MeshTri& t : decoded.tris) mesh.triangles.insert(mesh.triangles.end(), {t.vert0, t.vert1, t.vert2});
    return true;
}

// Answers 0 until reset has supplied RAM. The hit is written only on answer 1, so other answers
// leave the caller's values in place.
int LevelGroundProbe::probe(float x, float z, float y, GroundHit& hit, float spread) {
    if (!probe_) return 0;
    scene::GroundHit h;
    const int answer = probe_->probe(x, z, y, h, spread);
    if (answer == 1) {
        hit.height = h.height;
        hit.node = h.node;
    }
    return answer;
}

// Every call rebuilds the same member, so a pointer from an earlier call now probes the new RAM.
GroundProbe* GoreServices::ground_probe(const scene::GuestRam& ram) {
    level_probe_.reset(ram);
    return &level_probe_;
}

bool GoreServices::limb_split(const PartMesh& mesh, uint32_t pieces, std::vector<float>& centres,
                              std::vector<float>& joints) {
    // The working mesh is a member whose storage is reused between calls, so two calls on one
    // object must not overlap.
    split_mesh_.positions = mesh.positions;
    // Whole triangles only: 7 indices make 2 triangles and the last index is ignored.
    split_mesh_.tris.resize(mesh.triangles.size() / 3);
    for (size_t t = 0; t < split_mesh_.tris.size(); ++t) {
        scene::MeshTri& tri = split_mesh_.tris[t];
        tri.vert0 = mesh.triangles[3 * t];
        tri.vert1 = mesh.triangles[3 * t + 1];
        tri.vert2 = mesh.triangles[3 * t + 2];
    }
    float c[scene::kMaxLimbParts][4], j[scene::kMaxLimbParts][4];
    scene::limb_split(split_mesh_, pieces, nullptr, c, j);
    // Asking for 0 pieces still returns one row, and a count above the limit returns the limit, so
    // the copies stay inside the arrays.
    const size_t rows = std::min<size_t>(std::max(pieces, 1u), scene::kMaxLimbParts);
    centres.assign(&c[0][0], &c[0][0] + 4 * rows);
    joints.assign(&j[0][0], &j[0][0] + 4 * rows);
    return true;
}

bool GoreServices::node_world(const scene::GuestRam& ram, uint32_t node, float world[12]) {
    scene::Mat34 w;
    // The walk fills a local matrix, so the caller's array is untouched on failure.
    if (!scene::node_world(ram, node, w)) return false;
    std::copy(w.begin(), w.end(), world);
    return true;
}

bool GoreServices::place_combat_cue(const scene::GuestRam& ram, uint32_t object, uint32_t stop1, uint32_t stop2,
                                    uint32_t root, CombatAccent& accent) {
    return gore::place_combat_cue(ram, object, stop1, stop2, root, accent);
}

// Builds the whole path, hops and slide included, and keeps only the time of first contact.
float GoreServices::fragment_landing(const GoreFragment& fragment) { return gore_fragment_path(fragment).land; }

}  // namespace qel::gore
