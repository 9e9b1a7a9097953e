// The worker's content building blocks: the texel-identity hash of a texture
// key, the content hash of a decoded mesh, the textures and light maps a
// mesh refers to, and the batch builds that spread texture and light-map
// preparation over short-lived threads when a batch is large enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/assets/texture_source.h"
#include "runtime/scene_source/source_api.h"

namespace qel::scene_source {

struct KeyHash {
    std::size_t operator()(const scene::TextureKey& key) const;
};

// 64-bit FNV-1a over the vertex arrays, then the triangles' corners,
// texture, light map and facing.
std::uint64_t mesh_hash(const scene::Mesh& mesh);

// The distinct triangle textures (all ones excluded) and the light maps at
// the distinct valid light-map indices, both in first-seen order.
struct MeshReferences {
    std::vector<std::uint32_t> texture_ids;
    std::vector<scene::LightMapDesc> lightmaps;
};
MeshReferences mesh_references(const scene::Mesh& mesh);

// Threads of one batch build: half the hardware threads, at most 16, at least 1.
int prepare_thread_count(unsigned hardware_threads);

// Builds `count` results by calling build(i) for every index once; with
// `threads` > 1 the calling thread and threads - 1 batch threads take
// indices from one shared counter. Returns how many threads took part.
int run_batch(std::size_t count, int threads, const std::function<void(std::size_t)>& build);

// A texture batch: every distinct key is read and prepared once, and every
// entry receives its key's texels (null when the read failed). Batch
// threads are used from 4 distinct keys on.
struct TextureBatch {
    std::vector<PreparedTexturePtr> per_entry;
    std::vector<std::size_t> slot_of_entry;  // the distinct key each entry shares
    std::vector<scene::TextureKey> distinct;
    std::vector<PreparedTexturePtr> built;  // per distinct key
    std::uint64_t builds = 0;
    int threads = 1;
};
using ReadTexels = std::function<bool(const scene::TextureKey&, scene::Image&)>;
using PrepareTexels = std::function<PreparedTexturePtr(const scene::TextureKey&, const scene::Image&)>;
TextureBatch build_texture_batch(const std::vector<scene::TextureKey>& keys, int prepare_threads,
                                 const ReadTexels& read, const PrepareTexels& prepare);

// Light-map batches go wide only from 16 entries and with the cache on.
bool lightmap_batch_is_wide(std::size_t entries, int prepare_threads, bool cache_on);

}  // namespace qel::scene_source
