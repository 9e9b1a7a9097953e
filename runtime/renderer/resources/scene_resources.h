// The scene renderer's texture and mesh caches behind one object, as the
// renderer's facade and frame use them: prepare_texture on any thread, the
// adopt_* hand-overs and the frame-begin install on the rendering thread,
// and the flush of every per-level table at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/gpu/device/device.h"
#include "runtime/renderer/resources/mesh_cache.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/renderer/resources/texture_prep.h"

namespace qel::scene_render {

// What the renderer hands the caches when it builds them.
struct ResourceSetup {
    gpu::Device* device = nullptr;
    gpu::DescriptorHeap srv;                                // the scene heap
    std::function<gpu::CommandList&()> list;                // the current frame's open list
    std::function<void(std::shared_ptr<void>)> retire;      // kept until the current frame's GPU work is done
    StaticBuffers static_buffers;                           // the mapped static vertex and index buffers
    PrepareOptions prepare;
    TextureCacheOptions textures;
    MeshCacheOptions meshes;
    MeshCache::Traits mesh_traits;
    TextureSupply* supply = nullptr;  // null: no texture source
    // The HD packs (empty: none; the renderer's are the texture packs under
    // the switches its owner hands it).
    Replacements replacements;
    // The authored material maps at install, and the neutral maps (see
    // CacheHost); empty: none.
    std::function<std::shared_ptr<MaterialMaps>(const std::shared_ptr<const void>&)> material_maps;
    std::array<gpu::Resource, 4> neutral_maps{};
};

class SceneResources {
public:
    explicit SceneResources(ResourceSetup setup);

    // Any thread: a texture ready to install, without the command list.
    std::shared_ptr<PreparedTexture> prepare_texture(const std::uint8_t* rgba, std::uint32_t width,
                                                     std::uint32_t height, std::uint32_t flags, bool world,
                                                     const std::string& name) const {
        return preparer_->prepare(rgba, width, height, flags, world, false, nullptr, name);
    }
    // Rendering thread: queued until the next frame begin.
    void adopt_texture(std::uint32_t key, std::shared_ptr<PreparedTexture> tex, std::uint32_t flags,
                       std::int16_t flow_slot, std::uint8_t flow_mode);
    void adopt_lightmap(std::uint32_t key_a, std::uint32_t key_b, std::shared_ptr<PreparedTexture> tex);
    void adopt_mesh(std::uint32_t key, std::unique_ptr<scene::Mesh> mesh) { meshes_.adopt_mesh(key, std::move(mesh)); }
    // Frame begin, with the frame's list open: installs the adoptions.
    void begin_frame() { textures_.install_adopted(); }
    // Empties every per-level table of both caches.
    void flush();

    TextureCache& textures() { return textures_; }
    MeshCache& meshes() { return meshes_; }
    TexturePreparer& preparer() { return *preparer_; }
    TextureSupply* supply() const { return supply_; }

private:
    TextureSupply* supply_ = nullptr;
    std::shared_ptr<GpuGate> gate_;
    std::shared_ptr<TexturePreparer> preparer_;
    TextureCache textures_;
    MeshCache meshes_;
};

}  // namespace qel::scene_render
