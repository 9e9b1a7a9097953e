// The caches behind the renderer's facade.
#include "runtime/renderer/resources/scene_resources.h"

namespace qel::scene_render {

namespace {

CacheHost host_of(const ResourceSetup& s) {
    CacheHost h;
    h.list = s.list;
    h.srv = s.srv;
    h.retire = s.retire;
    h.material_maps = s.material_maps;
    h.neutral_maps = s.neutral_maps;
    return h;
}

PrepareOptions prepare_options(const ResourceSetup& s) {
    PrepareOptions o = s.prepare;
    o.content_keys |= !s.textures.dump_folder.empty();  // dumps are named by content key
    return o;
}

}  // namespace

// The device pointer must be set, as the gate is built from it at once. The preparer needs the
// gate and the texture cache needs the preparer, so the members' declaration order matters.
SceneResources::SceneResources(ResourceSetup setup)
    : supply_(setup.supply),
      gate_(std::make_shared<GpuGate>(*setup.device)),
      preparer_(std::make_shared<TexturePreparer>(gate_, prepare_options(setup), std::move(setup.replacements))),
      textures_(host_of(setup), preparer_, setup.textures, setup.supply),
      meshes_(setup.static_buffers, setup.meshes, std::move(setup.mesh_traits)) {}

// Kind 0 files the texture in the world table under `key`. A flow_slot of -1 becomes 0xFFFF, which
// stands for no flow slot.
void SceneResources::adopt_texture(std::uint32_t key, std::shared_ptr<PreparedTexture> tex, std::uint32_t flags,
                                   std::int16_t flow_slot, std::uint8_t flow_mode) {
    AdoptTex a;
    a.kind = 0;
    a.id = key;
    a.prepared = std::move(tex);
    a.flags = flags;
    a.flow_slot = std::uint16_t(flow_slot);
    a.flow_mode = flow_mode;
    textures_.adopt(std::move(a));
}

void SceneResources::adopt_lightmap(std::uint32_t key_a, std::uint32_t key_b, std::shared_ptr<PreparedTexture> tex) {
    AdoptTex a;
    a.kind = 1;
    a.lightmap_key[0] = key_a;
    a.lightmap_key[1] = key_b;
    // Read before the move below, which leaves `tex` null. A null texture is still queued and ends
    // up as an empty entry.
    a.flags = tex ? tex->flags : 0;
    a.prepared = std::move(tex);
    a.flow_slot = 0xFFFF;
    a.flow_mode = 0;
    textures_.adopt(std::move(a));
}

// Drops both caches' tables, so references and pointers into them end here.
void SceneResources::flush() {
    textures_.flush();
    meshes_.flush();
}

}  // namespace qel::scene_render
