// Level geometry repairs: a few level meshes look wrong at a higher resolution
// and with a free camera (a swamp bridge railed on two sides only, a lava
// walkway with open sides, the hub's backdrop ring with streaky seams and
// shading), and one dropped weapon model is drawn as a flat puddle. Each case
// is recognised by an exact geometric signature; a repair works on a private
// copy of the mesh (the captured mesh is never changed) and nothing is
// repaired on the exact 5-6-5 path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/matrix.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::rules {

// The two header bytes of a guest mesh that the signatures read.
struct MeshHeaderBytes {
    std::int8_t kind = 0;   // 7 level geometry, 9 small objects, 12 scenery
    std::uint8_t flag = 0;  // must be non-zero for the kind-7 repairs
};

// The model directory of a model set ("/levels/levelF1", "/weapons", ...);
// an empty function means there is no texture source.
using ModelDirectory = std::function<std::string(const scene::GuestRam&, std::uint32_t model_set)>;

// Local bounds of an uploaded mesh; min above max means none.
struct LocalBounds {
    float min[3] = {1e30f, 1e30f, 1e30f};
    float max[3] = {-1e30f, -1e30f, -1e30f};
};

bool is_open_swamp_bridge(const scene::Mesh& mesh, MeshHeaderBytes header);
// Adds the three missing railing walls (25 vertices, 13 triangles after).
void complete_swamp_bridge(scene::Mesh& mesh);
bool is_backdrop_ring(const scene::Mesh& mesh, MeshHeaderBytes header);
// Evens the texture seams and the vertex shades of a backdrop ring.
void even_backdrop_ring(scene::Mesh& mesh);
// Walls along the open sides of the lava walkway; unchanged when the mesh is
// not made of walkway and wall triangles only.
void complete_lava_crossing(scene::Mesh& mesh);
// Whether the mesh, placed by a view-space transform, surrounds the camera;
// `ratio` and `spread` receive the two measures when given.
bool backdrop_ring(const scene::Mesh& mesh, const scene::Mat34& transform, float* ratio, float* spread,
                   const LocalBounds* bounds);

// The repaired copy to upload in place of a mesh new to the GPU mesh cache,
// or null when the mesh is uploaded as it is.
std::unique_ptr<scene::Mesh> repaired_for_upload(const scene::GuestRam& ram, const scene::Mesh& mesh,
                                                 MeshHeaderBytes header, bool exact565,
                                                 const ModelDirectory& model_dir);

// The ooze puddle: the weapon model with number 0xA2 flattened onto the floor.
class OozeRule {
public:
    explicit OozeRule(ModelDirectory model_dir) : model_dir_(std::move(model_dir)) {}

    // Whether the mesh's model set is the weapons' (cached per mesh address).
    bool ooze_model(const scene::GuestRam& ram, const scene::Mesh& mesh);
    // Whether the object is an ooze puddle; `out` gets its flattened world
    // transform. Always false on the exact path.
    bool ooze_world(const scene::GuestRam& ram, const scene::SceneObject& object, const scene::Mesh& mesh,
                    std::int8_t mesh_kind, bool exact565, scene::Mat34& out);

private:
    ModelDirectory model_dir_;
    std::unordered_map<std::uint32_t, bool> cache_;
};

}  // namespace qel::scene_render::rules
