// The worker's real content preparer: for each capture it decides which
// meshes, textures and light maps the renderer still lacks, in a fixed
// request order (object meshes with their textures and light maps, the
// ray-traced world's objects, sprites, polygons, particle systems), builds
// them on the CPU through the renderer's texel preparation and appends them
// to the item for adoption. Between captures it pre-warms: it walks every
// texture and then every model part of every loaded model set in the newest
// capture's RAM, so that a level's content is ready before it is first shown.
//
// Requests are remembered from one flush to the next, so each texture, mesh
// and light map goes to the renderer once per flush. Prepared texels are
// kept by texel identity and light maps by their file position across
// flushes, so that a level change re-adopts known content without reading
// the disk again; both caches are emptied whole when they fill.
//
// All of it runs on the worker thread (and the batch threads it starts);
// only the statistics are read elsewhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/scene/assets/file_source.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/assets/texture_source.h"
#include "runtime/scene_source/content/content_batches.h"
#include "runtime/scene_source/content/prep_workers.h"

namespace qel::scene_source {

class ScenePreparer final : public ContentPreparer {
public:
    struct Options {
        bool prepare = true;
        bool prewarm = true;
        bool prewarm_check = false;
        bool lightmap_cache_on = true;
        int prepare_threads = 1;                   // threads of one batch build
        std::int64_t prewarm_budget_ns = 1'500'000;  // longest pre-warm step
        std::size_t cache_limit = kCacheLimit;     // prepared-texture and light-map caches
    };

    // What the caches of one mesh part say: its set and base word when it
    // was decoded, the textures and light maps it refers to.
    struct MeshRefs {
        std::uint32_t model_set = 0;
        std::uint32_t set_base = 0;
        std::vector<std::uint32_t> texture_ids;
        std::vector<scene::LightMapDesc> lightmaps;
        std::uint64_t hash = 0;
        bool prewarmed = false;
        bool checked = false;
    };

    // `files` reads the game disk; it must be safe for concurrent reads
    // when prepare_threads > 1.
    ScenePreparer(scene::FileSource* files, Clock clock, Options options);

    void flush_state(SceneRendererApi* renderer) override;
    void prepare(Item& item, const scene::GuestRam& ram, SceneRendererApi* renderer) override;
    bool prewarm_step(Item& item, SceneRendererApi* renderer) override;
    bool prewarm_active() const override { return prewarm_active_; }
    Counts counts() const override;
    Totals totals() const override;

    // Counters (read on any thread).
    std::atomic<std::uint64_t> textures_reused{0}, textures_created{0};
    std::atomic<std::uint64_t> lightmaps_reused{0}, lightmaps_created{0};
    std::atomic<std::uint64_t> prewarm_records{0}, prewarm_checks{0}, prewarm_mismatches{0};
    std::atomic<std::int64_t> lightmap_read_ns{0}, lightmap_prepare_ns{0};
    std::uint64_t built_textures = 0, built_meshes = 0, built_lightmaps = 0;
    double tex_load_ms = 0.0, tex_create_ms = 0.0, mesh_decode_ms = 0.0, lightmap_ms = 0.0;

    // Sizes of the caches, for the bounds' tests and the exit report.
    std::size_t prepared_cache_size() const { return prepared_cache_.size(); }
    std::size_t lightmap_cache_size() const;

private:
    using LightMapKey = std::pair<std::uint32_t, std::uint32_t>;  // model set, record

    struct PendingTex {
        PreparedTex entry;
        scene::TextureKey key;
    };

    void request_object(Item& item, const scene::GuestRam& ram, const scene::SceneObject& object,
                        SceneRendererApi* renderer);
    void request_particle_texture(Item& item, const scene::GuestRam& ram, std::uint32_t reference,
                                  std::uint32_t model_sets);
    void need_texture(Item& item, const scene::GuestRam& ram, std::uint32_t id);
    MeshRefs* need_mesh(Item& item, const scene::GuestRam& ram, std::uint32_t model_set, std::uint32_t part,
                        bool prewarm);
    void need_lightmap(Item& item, const scene::GuestRam& ram, const scene::LightMapDesc& desc, bool immediate,
                       SceneRendererApi* renderer);
    PreparedTexturePtr content(const scene::TextureKey& key, SceneRendererApi* renderer);
    PreparedTexturePtr lightmap_texture(const scene::GuestRam& ram, const scene::LightMapDesc& desc,
                                        SceneRendererApi& renderer);
    void build_lightmaps(Item& item, const scene::GuestRam& ram, SceneRendererApi* renderer);
    void build_textures(Item& item, SceneRendererApi* renderer);
    // One unit of pre-warm work; false when the pass has ended.
    bool prewarm_advance(Item& item, const scene::GuestRam& ram, SceneRendererApi* renderer);
    void next_prewarm_set();
    double ms_since(std::int64_t t0) const { return double(clock_() - t0) * 1e-6; }

    scene::FileSource* files_;
    Clock clock_;
    Options options_;
    std::unique_ptr<scene::TextureSource> prep_textures_, prewarm_textures_;

    std::unordered_map<std::uint32_t, MeshRefs> mesh_cache_;
    std::unordered_set<std::uint32_t> requested_textures_;
    std::set<LightMapKey> requested_lightmaps_;
    std::vector<PendingTex> pending_textures_;
    std::vector<scene::LightMapDesc> pending_lightmaps_;
    std::unordered_map<scene::TextureKey, PreparedTexturePtr, KeyHash> prepared_cache_;
    mutable std::mutex lightmap_mutex_;
    std::unordered_map<std::string, PreparedTexturePtr> lightmap_cache_;
    std::uint32_t worker_variant_ = 0;
    std::uint64_t revision_ = 0;  // the HD packs' revision the prepared texels were made under

    bool prewarm_active_ = false;
    std::uint32_t prewarm_phase_ = 0, prewarm_set_ = 0, prewarm_index_ = 0, prewarm_part_ = 0;
    std::uint32_t prewarm_sets_ = 0;  // loaded sets of the newest capture
    std::vector<std::uint32_t> prewarm_texture_stack_;
    std::vector<scene::LightMapDesc> prewarm_lightmap_stack_;
    std::vector<std::uint8_t> prewarm_ram_;
};

}  // namespace qel::scene_source
