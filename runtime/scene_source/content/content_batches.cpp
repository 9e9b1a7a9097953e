// Texture-key and mesh hashes, mesh references and batch builds.
#include "runtime/scene_source/content/content_batches.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <unordered_map>

namespace qel::scene_source {

// Mixes the key's fields for the unordered_map in build_texture_batch. Keys that compare equal
// must give equal hashes, so a field added here must also count in the key's comparison.
std::size_t KeyHash::operator()(const scene::TextureKey& key) const {
    std::uint64_t h = std::uint64_t(std::hash<std::string>{}(key.path));
    h ^= std::uint64_t(key.offset) * 0x9E3779B97F4A7C15ull;
    h ^= std::uint64_t(key.width) << 20;
    h ^= std::uint64_t(key.height) << 8;
    h ^= std::uint64_t(key.format);
    h = h * 31 + std::uint64_t(std::hash<std::string>{}(key.player_dir));
    for (std::uint32_t word : key.ncc) h = h * 31 + word;
    return std::size_t(h);
}

namespace {

constexpr std::uint64_t kFnvBasis = 0xCBF29CE484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;

template <class T>
void fnv_bytes(std::uint64_t& h, const std::vector<T>& v) {
    // Hashes the elements as raw memory, so T must have no padding bytes, whose values could
    // differ between equal meshes.
    const auto* p = reinterpret_cast<const std::uint8_t*>(v.data());
    for (std::size_t i = 0; i < v.size() * sizeof(T); ++i) {
        h ^= p[i];
        h *= kFnvPrime;
    }
}

void fnv_word(std::uint64_t& h, std::uint64_t w) {
    h ^= w;
    h *= kFnvPrime;
}

}  // namespace

std::uint64_t mesh_hash(const scene::Mesh& mesh) {
    std::uint64_t h = kFnvBasis;
    fnv_bytes(h, mesh.positions);
    fnv_bytes(h, mesh.uvs);
    fnv_bytes(h, mesh.uv2);
    fnv_bytes(h, mesh.normals);
    fnv_bytes(h, mesh.tags);
    for (const scene::MeshTri& t : mesh.tris) {
        fnv_word(h, t.vert0);
        fnv_word(h, t.vert1);
        fnv_word(h, t.vert2);
        fnv_word(h, t.texture);
        // The cast keeps a negative lightmap to 32 bits: -1 enters as 0xFFFFFFFF.
        fnv_word(h, std::uint32_t(t.lightmap));
        fnv_word(h, (std::uint64_t(t.one_sided) << 8) | t.keep_winding);
    }
    return h;
}

// Lists each texture id and lightmap once, in the order the triangles first use them: textures 5,
// 2, 5 give 5, 2.
MeshReferences mesh_references(const scene::Mesh& mesh) {
    MeshReferences refs;
    std::vector<bool> lightmap_seen(mesh.lightmaps.size(), false);
    for (const scene::MeshTri& t : mesh.tris) {
        if (t.texture != 0xFFFFFFFFu &&
            std::find(refs.texture_ids.begin(), refs.texture_ids.end(), t.texture) == refs.texture_ids.end())
            refs.texture_ids.push_back(t.texture);
        if (t.lightmap >= 0 && std::size_t(t.lightmap) < mesh.lightmaps.size() && !lightmap_seen[std::size_t(t.lightmap)]) {
            lightmap_seen[std::size_t(t.lightmap)] = true;
            refs.lightmaps.push_back(mesh.lightmaps[std::size_t(t.lightmap)]);
        }
    }
    return refs;
}

// Half of at most 32 hardware threads, but at least 1: 0 and 1 give 1, 12 gives 6 and 64 gives 16.
int prepare_thread_count(unsigned hardware_threads) {
    const unsigned capped = std::min(hardware_threads, 32u);
    return std::max(1, int(capped / 2));
}

// Each thread draws the next index from a shared counter, so an index is built once and a slow
// item does not hold up the others. `build` may run on several threads at a time and must not
// throw: an exception leaving a helper ends the program.
int run_batch(std::size_t count, int threads, const std::function<void(std::size_t)>& build) {
    std::atomic<std::size_t> next{0};
    auto body = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) build(i);
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(body);
        } catch (const std::system_error&) {
            break;  // the threads started so far and this one finish the batch
        }
    }
    body();
    // The helpers use `next` and `build` by reference, so they must finish before this function
    // returns.
    for (std::thread& t : helpers) t.join();
    return 1 + int(helpers.size());
}

TextureBatch build_texture_batch(const std::vector<scene::TextureKey>& keys, int prepare_threads,
                                 const ReadTexels& read, const PrepareTexels& prepare) {
    TextureBatch batch;
    std::unordered_map<scene::TextureKey, std::size_t, KeyHash> slots;
    slots.max_load_factor(1.0f);
    for (const scene::TextureKey& key : keys) {
        // For keys A, B, A this gives the distinct keys A, B and the slots 0, 1, 0.
        auto [it, added] = slots.emplace(key, batch.distinct.size());
        if (added) batch.distinct.push_back(key);
        batch.slot_of_entry.push_back(it->second);
    }
    // Sized before the threads start, so each build writes its own element without a lock.
    batch.built.resize(batch.distinct.size());
    const int n = std::min<int>(prepare_threads, int(batch.distinct.size()));
    const int threads = batch.distinct.size() >= 4 && n >= 2 ? n : 1;
    std::atomic<std::uint64_t> builds{0};
    batch.threads = run_batch(batch.distinct.size(), threads, [&](std::size_t i) {
        scene::Image image;
        // A failed read leaves the slot at its default value and is not counted in `builds`.
        if (!read(batch.distinct[i], image)) return;
        batch.built[i] = prepare(batch.distinct[i], image);
        builds.fetch_add(1);
    });
    batch.builds = builds.load();
    for (std::size_t slot : batch.slot_of_entry) batch.per_entry.push_back(batch.built[slot]);
    return batch;
}

// All three conditions must hold: 16 entries with 2 threads and the cache on are wide, 15 are not.
bool lightmap_batch_is_wide(std::size_t entries, int prepare_threads, bool cache_on) {
    return prepare_threads >= 2 && cache_on && entries >= 16;
}

}  // namespace qel::scene_source
