// Adoption of an item's prepared content by the renderer.
#include "runtime/scene_source/content/prepared_item.h"

namespace qel::scene_source {

// Moves an item's prepared content into the renderer, going through textures and light maps in
// list order before the meshes. A null mesh is passed on and counted too. Both lists end empty, so
// a second call returns 0.
std::uint32_t adopt(Item& item, SceneRendererApi& renderer) {
    std::uint32_t n = 0;
    for (PreparedTex& p : item.adoptions) {
        if (p.is_lightmap)
            renderer.adopt_lightmap(p.lightmap_set, p.lightmap_record, std::move(p.prepared));
        else
            renderer.adopt_texture(p.texture, std::move(p.prepared), p.texture_word, p.palette, p.mode_bits);
        ++n;
    }
    for (MeshAdoption& m : item.meshes) {
        renderer.adopt_mesh(m.address, std::move(m.mesh));
        ++n;
    }
    item.adoptions.clear();
    item.meshes.clear();
    return n;
}

}  // namespace qel::scene_source
