// The mesh cache: decoded meshes copied once into the renderer's static
// vertex and index buffers, their triangles grouped into draw batches, with
// bounds and a CPU copy for the passes. With geometry refinement on, curved
// triangles are split once to round their silhouettes. The cache also owns
// the meshes the scene source hands over and the limbs' sub-meshes.
// Rendering thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/resources/mesh_traits.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/guest_ram.h"

namespace qel::scene_render {

// The scene vertex as stored in the static vertex buffer (44 bytes).
struct StaticVertex {
    float position[3];
    float uv[2];
    float uv2[2];
    float normal[3];
    float shade;
};
static_assert(sizeof(StaticVertex) == 44);

struct Batch {
    std::uint32_t texture_id = 0;
    std::int32_t lightmap_index = -1;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
    float center[3] = {0, 0, 0};
    std::uint32_t triangle_count = 0;
    std::int32_t texture2_id = -1;
    std::uint8_t combine_mode = 0xFF;
    std::uint8_t combine_param = 0;
    std::uint8_t env_flag = 0;
};

struct GpuMesh {
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;
    float bounds_min[3] = {1e30f, 1e30f, 1e30f};
    float bounds_max[3] = {-1e30f, -1e30f, -1e30f};
    std::uint8_t own_geometry = 0;
    std::vector<Batch> batches;
    std::uint32_t shade_mode = 0;
    std::vector<StaticVertex> cpu_vertices;
    std::uint64_t layout_key = 0;
};

// The options the cache follows (fixed for a renderer's life).
struct MeshCacheOptions {
    int geometry = 0;  // refinement level: 0 off, 1 splits edges over 0.22, 2+ over 0.1
    bool snap = false;
    bool lightmaps = false;
    bool transparency = false;
};

// The static buffers the cache fills from the front.
struct StaticBuffers {
    std::uint8_t* vertices = nullptr;
    std::uint64_t vertex_bytes = 64ull << 20;
    std::uint8_t* indices = nullptr;
    std::uint64_t index_bytes = 32ull << 20;
};

class MeshCache {
public:
    using Traits = std::function<MeshTraits(const scene::GuestRam&, const scene::Mesh&)>;
    // A repaired copy of a mesh, or null when none applies.
    using Repair = std::function<std::unique_ptr<scene::Mesh>(const scene::GuestRam&, const scene::Mesh&)>;
    // A limb piece's sub-mesh of a character mesh (by the piece's selector
    // and gore material), or null. The cache starts with the limb split's own
    // capped pieces.
    using LimbSplit = std::function<std::unique_ptr<scene::Mesh>(const scene::Mesh&, std::uint8_t selector,
                                                                 std::uint8_t material)>;

    // Without a traits function the cache reads them with `mesh_traits`.
    MeshCache(StaticBuffers buffers, MeshCacheOptions options, Traits traits = {});

    const GpuMesh& gpu_mesh(const scene::GuestRam& ram, const scene::Mesh* mesh);
    // Builds and stores a GPU mesh from `mesh` under `key` (which `mesh` may
    // be a repaired copy of). Throws std::runtime_error when the static
    // buffers would overflow, before writing anything.
    const GpuMesh* upload_mesh(const scene::GuestRam& ram, const scene::Mesh& mesh, const scene::Mesh* key);
    void forget_mesh(const scene::Mesh* mesh);
    void adopt_mesh(std::uint32_t key, std::unique_ptr<scene::Mesh> mesh);
    const scene::Mesh* adopted(std::uint32_t key) const;
    const scene::Mesh* limb_mesh(const scene::Mesh* mesh, std::uint32_t mesh_address, std::uint8_t limb,
                                 std::uint8_t limb_material);
    // The screen rectangle (output pixels, grown by 6) of a GPU mesh under
    // the view transform `view` (four columns of x, y, depth); false when a
    // corner lies at or behind 1.5 x near.
    bool mesh_screen_rect(const GpuMesh& gpu, const float view[12], float sx, float sy, float cx, float cy,
                          float near_plane, std::uint32_t output_width, std::uint32_t output_height,
                          float game_width, std::int32_t rect[4]) const;

    // Empties every table and sets the cursors back to the front.
    void flush();

    void set_repair(Repair r) { repair_ = std::move(r); }
    void set_limb_split(LimbSplit s) { limb_split_ = std::move(s); }
    // Called by forget_mesh for the per-mesh tables of other passes.
    void on_forget(std::function<void(const scene::Mesh*)> f) { forget_hooks_.push_back(std::move(f)); }

    std::uint64_t vertex_cursor() const { return vertex_cursor_; }
    std::uint64_t index_cursor() const { return index_cursor_; }
    std::uint32_t meshes_uploaded() const { return meshes_uploaded_; }
    // The upload count starts again (the renderer's cache flush).
    void reset_uploaded() { meshes_uploaded_ = 0; }
    bool cached(const scene::Mesh* mesh) const { return meshes_.count(mesh) != 0; }

private:
    struct LimbMesh {
        const scene::Mesh* source = nullptr;
        std::size_t triangles = 0;
        std::unique_ptr<scene::Mesh> sub;
    };

    StaticBuffers buffers_;
    MeshCacheOptions options_;
    Traits traits_;
    Repair repair_;
    LimbSplit limb_split_;
    std::vector<std::function<void(const scene::Mesh*)>> forget_hooks_;
    std::unordered_map<const scene::Mesh*, GpuMesh> meshes_;
    std::unordered_map<std::uint32_t, std::unique_ptr<scene::Mesh>> adopted_;
    std::unordered_map<std::uint64_t, LimbMesh> limbs_;
    std::uint64_t vertex_cursor_ = 0, index_cursor_ = 0;
    std::uint32_t meshes_uploaded_ = 0;
};

}  // namespace qel::scene_render
