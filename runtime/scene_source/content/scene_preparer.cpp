// The per-capture requests, the caches and the pre-warm pass.
#include "runtime/scene_source/content/scene_preparer.h"

#include <algorithm>
#include <cstdio>

#include "runtime/scene/assets/model_sets.h"

namespace qel::scene_source {

namespace {

// Caps both walks over the model sets, so a larger set count in guest RAM is cut to this number
// and sets from 1792 on are ignored.
constexpr std::uint32_t kMaxSets = 1792;
// Applies to the pre-warm walk alone: a set whose texture or model count is above this is skipped
// whole, not cut short.
constexpr std::int32_t kMaxPerSet = 4096;
// Covers a 12-byte head and room for four parts of 32 bytes: 12 + 4 * 32 = 140. The pre-warm walk
// relies on this when it accepts at most four parts.
constexpr std::uint32_t kModelRecordBytes = 140;
constexpr std::uint32_t kTextureRecordBytes = 80;
// Compared with the light-map and texture requests added together. At a sum of 11999 one more
// light map is still built; at 12000 the pre-warm pass drops it. Requests made by a capture are
// not held to this limit.
constexpr std::size_t kPrewarmLightmapRequestLimit = 11999;

// A set's base word when it points at a loaded objects image.
bool set_base(const scene::GuestRam& ram, std::uint32_t set, std::uint32_t& base) {
    // `base` is written even when the answer is false, so callers must test the result before
    // using it.
    base = scene::model_sets::base_word(ram, set);
    // The highest offset accepted is 0x7FFF98, and 0x7FFF98 + 0x68 = 0x800000. The counts at +0x60
    // and +0x64 therefore end at or below that bound; the records that start at +0x68 are not
    // covered by this test.
    return (base & 0x80000000u) != 0 && (base & 0x7FFFFFFFu) < 0x7FFF99u;
}

// Names a light map by where its texels lie and how they are decoded, not by set or record number,
// so the key still matches after a level change puts the same data in another set. Offset 4096 of
// a 64 by 32 map with format 6, mode 1 and lod 0 gives dir + "|4096|64|32|6|1|0". Every field that
// changes the prepared result has to be part of it.
std::string lightmap_key(const std::string& dir, std::uint32_t offset, const scene::LightMapDesc& d) {
    char tail[96];
    std::snprintf(tail, sizeof tail, "|%u|%u|%u|%u|%u|%u", offset, unsigned(d.width), unsigned(d.height),
                  unsigned(d.format), d.texture_mode, d.lod);
    return dir + tail;
}

}  // namespace

ScenePreparer::ScenePreparer(scene::FileSource* files, Clock clock, Options options)
    : files_(files), clock_(std::move(clock)), options_(options) {
    // Without a file source both texture sources stay null. `prepare` and `prewarm_step` test
    // `prep_textures_` before doing any work, and the helpers below them dereference it without a
    // further test.
    if (files_) {
        prep_textures_ = std::make_unique<scene::TextureSource>(files_);
        // A second source because the pre-warm pass resolves ids against its own RAM copy, which
        // can be older than the capture that `prep_textures_` is working on.
        prewarm_textures_ = std::make_unique<scene::TextureSource>(files_);
    }
    mesh_cache_.max_load_factor(1.0f);
    requested_textures_.max_load_factor(1.0f);
    prepared_cache_.max_load_factor(1.0f);
    lightmap_cache_.max_load_factor(1.0f);
}

std::size_t ScenePreparer::lightmap_cache_size() const {
    // Batch threads insert into this map while a light-map build runs, so even reading its size
    // needs the lock.
    std::lock_guard lock(lightmap_mutex_);
    return lightmap_cache_.size();
}

ContentPreparer::Totals ScenePreparer::totals() const {
    Totals t;
    t.textures = built_textures;
    t.meshes = built_meshes;
    t.lightmaps = built_lightmaps;
    t.tex_load_ms = tex_load_ms;
    t.tex_create_ms = tex_create_ms;
    t.mesh_decode_ms = mesh_decode_ms;
    t.lightmap_ms = lightmap_ms;
    return t;
}

ContentPreparer::Counts ScenePreparer::counts() const {
    Counts c;
    c.prewarm_records = prewarm_records.load();
    c.textures_created = textures_created.load();
    c.textures_reused = textures_reused.load();
    c.prewarm_checks = prewarm_checks.load();
    c.prewarm_mismatches = prewarm_mismatches.load();
    c.lightmaps_created = lightmaps_created.load();
    c.lightmaps_reused = lightmaps_reused.load();
    // A negative sum of clock differences would turn into a huge number when cast to unsigned, so
    // it is raised to 0 first.
    c.lightmap_read_ns = std::uint64_t(std::max<std::int64_t>(lightmap_read_ns.load(), 0));
    c.lightmap_prepare_ns = std::uint64_t(std::max<std::int64_t>(lightmap_prepare_ns.load(), 0));
    return c;
}

// Forgets what has been handed over, so that the next capture requests everything again, and
// restarts the pre-warm pass from its first phase. Prepared texels survive unless the renderer's
// texture variant changed, since they were made for the old one. With a null renderer the variant
// can't be compared and the texels stay.
void ScenePreparer::flush_state(SceneRendererApi* renderer) {
    if (renderer && renderer->texture_variant() != worker_variant_) {
        prepared_cache_.clear();
        worker_variant_ = renderer->texture_variant();
    }
    mesh_cache_.clear();
    requested_textures_.clear();
    requested_lightmaps_.clear();
    pending_textures_.clear();
    if (prep_textures_) prep_textures_->reset();
    if (prewarm_textures_) prewarm_textures_->reset();
    pending_lightmaps_.clear();
    prewarm_phase_ = prewarm_set_ = prewarm_index_ = prewarm_part_ = 0;
    prewarm_texture_stack_ = {};
    prewarm_lightmap_stack_ = {};
    prewarm_active_ = options_.prewarm && options_.prepare;
}

// Handles one capture. Adoptions come out in a fixed order: textures already prepared are appended
// as they are met, light maps after the object loops, and newly built textures last, in one batch.
void ScenePreparer::prepare(Item& item, const scene::GuestRam& ram, SceneRendererApi* renderer) {
    // Has to come before the first texture request, or texels made under the previous revision
    // would be adopted.
    if (item.revision != revision_) {
        revision_ = item.revision;
        prepared_cache_.clear();
    }
    const scene::SceneFrame& frame = item.frame;
    prewarm_sets_ = frame.state.model_set_count;
    // The pre-warm pass runs between captures, so it needs a copy of its own. The copy is made
    // only while the pass is active, which spares a full RAM copy per capture once it has ended.
    if (prewarm_active_) prewarm_ram_.assign(ram.base, ram.base + scene::kGuestRamSize);
    if (!options_.prepare || !prep_textures_) return;

    // Objects of the main list need a part and node flag 0x10; those of the ray-traced world below
    // need only a part.
    for (const scene::SceneObject& object : frame.objects)
        if (object.part != 0 && (object.node_flags & 0x10) != 0) request_object(item, ram, object, renderer);
    if (frame.rt_world)
        for (const scene::SceneObject& object : *frame.rt_world)
            if (object.part != 0) request_object(item, ram, object, renderer);
    if (!pending_lightmaps_.empty()) build_lightmaps(item, ram, renderer);
    for (const scene::SpriteNode& sprite : frame.sprites) need_texture(item, ram, sprite.texture);
    for (const scene::Poly& poly : frame.polys) need_texture(item, ram, poly.texture);
    if (frame.state.model_set_count != 0)
        for (const scene::ParticleSystem& system : frame.particle_systems)
            request_particle_texture(item, ram, system.texture, frame.state.model_set_count);
    if (!pending_textures_.empty()) build_textures(item, renderer);
}

void ScenePreparer::request_object(Item& item, const scene::GuestRam& ram, const scene::SceneObject& object,
                                   SceneRendererApi*) {
    // With `prewarm` false a failed decode still gives an entry, with empty lists, so the object's
    // extra texture is requested even then. The pointer refers into `mesh_cache_`, which nothing
    // in this method changes afterwards.
    MeshRefs* refs = need_mesh(item, ram, object.model_set, object.part, false);
    if (!refs) return;
    for (std::uint32_t id : refs->texture_ids) need_texture(item, ram, id);
    if (object.extra_texture != 0) need_texture(item, ram, object.extra_texture);
    // The insert both tests and marks the request, so a light map shared by several parts is
    // queued once. `build_lightmaps` takes the mark back if there is no renderer.
    for (const scene::LightMapDesc& desc : refs->lightmaps)
        if (requested_lightmaps_.insert({desc.model_set, desc.record}).second) pending_lightmaps_.push_back(desc);
}

// A particle system gives the guest address of a texture record instead of an id, so the set whose
// table contains that address is searched for. With table 0x80200000 in set 2, reference
// 0x802000F0 lies 240 bytes in, record 240 / 80 = 3, which gives id 0x20003. The first matching
// set wins; a reference in no table requests nothing.
void ScenePreparer::request_particle_texture(Item& item, const scene::GuestRam& ram, std::uint32_t reference,
                                             std::uint32_t model_sets) {
    const std::uint32_t n = std::min(model_sets, kMaxSets);
    for (std::uint32_t s = 0; s < n; ++s) {
        std::uint32_t base = 0;
        if (!set_base(ram, s, base)) continue;
        const std::int32_t count = ram.i32(base + 0x64);
        if (count <= 0) continue;
        std::uint32_t table = 0;
        if (!scene::model_sets::table_word(ram, scene::ram_layout::kTextureRecordTable, 4, s, table)) continue;
        // Computed in 64 bits because `count` comes from guest RAM and can be large enough to wrap
        // a 32-bit end address.
        const std::uint64_t end = std::uint64_t(table) + std::uint64_t(kTextureRecordBytes) * std::uint64_t(count);
        // An address inside the table but not on an 80-byte boundary is no record start; the
        // search then goes on with the next set.
        if (reference < table || reference >= end || (reference - table) % kTextureRecordBytes != 0) continue;
        need_texture(item, ram, (s << 16) | ((reference - table) / kTextureRecordBytes));
        return;
    }
}

void ScenePreparer::need_texture(Item& item, const scene::GuestRam& ram, std::uint32_t id) {
    // Requests are remembered by frame id, so different ids that currently show the same frame
    // lead to one adoption. An id without a frame is not marked and may be asked for again.
    const std::uint32_t f = prep_textures_->frame_id(ram, id);
    if (f == 0xFFFFFFFFu) return;
    if (!requested_textures_.insert(f).second) return;
    PreparedTex entry;
    entry.texture = f;
    scene::TextureDesc desc;
    scene::TextureKey key;
    if (prep_textures_->describe(ram, f, desc) && prep_textures_->resolve(ram, f, key)) {
        entry.texture_word = desc.words[1];
        // The unsigned cast also rejects negative values: -1 becomes 65535, which is not below 20.
        // Without flag 0x20 the palette is -1 whatever `aux` holds.
        entry.palette = (std::uint16_t(desc.aux) < 20 && (desc.flags3 & 0x20) != 0) ? desc.aux : std::int16_t(-1);
        entry.mode_bits = std::uint8_t((desc.words[2] >> 20) & 7);
        auto hit = prepared_cache_.find(key);
        if (hit != prepared_cache_.end()) {
            textures_reused.fetch_add(1);
            entry.prepared = hit->second;
            item.adoptions.push_back(std::move(entry));
        } else {
            pending_textures_.push_back({std::move(entry), std::move(key)});
        }
        return;
    }
    // A texture that can't be described or resolved is still adopted, with no prepared texels, and
    // stays marked, so it is not tried again before the next flush.
    item.adoptions.push_back(std::move(entry));
}

ScenePreparer::MeshRefs* ScenePreparer::need_mesh(Item& item, const scene::GuestRam& ram, std::uint32_t set,
                                                  std::uint32_t address, bool prewarm) {
    const std::uint32_t base = scene::model_sets::base_word(ram, set);
    auto hit = mesh_cache_.find(address);
    // The address alone is not enough: another set may have been loaded over the same memory. A
    // differing set or base word leads to a new decode that overwrites the old entry.
    if (hit != mesh_cache_.end() && hit->second.model_set == set && hit->second.set_base == base) {
        MeshRefs& refs = hit->second;
        // The first time a capture uses a pre-warmed mesh, it is decoded again from the capture's
        // RAM and the hashes are compared. A difference is only counted; the mesh already handed
        // over stays.
        if (!prewarm && options_.prewarm_check && refs.prewarmed && !refs.checked) {
            refs.checked = true;
            scene::Mesh again;
            const bool ok = scene::decode_lod(ram, set, address, again);
            prewarm_checks.fetch_add(1);
            if (!ok || mesh_hash(again) != refs.hash) prewarm_mismatches.fetch_add(1);
        }
        return &refs;
    }
    auto mesh = std::make_unique<scene::Mesh>();
    const std::int64_t t0 = clock_();
    const bool ok = scene::decode_lod(ram, set, address, *mesh);
    mesh_decode_ms += ms_since(t0);
    ++built_meshes;
    MeshRefs refs;
    refs.model_set = set;
    refs.set_base = base;
    refs.prewarmed = prewarm;
    if (ok) {
        if (options_.prewarm_check) refs.hash = mesh_hash(*mesh);
        MeshReferences found = mesh_references(*mesh);
        refs.texture_ids = std::move(found.texture_ids);
        refs.lightmaps = std::move(found.lightmaps);
    } else {
        mesh.reset();
        // A failed pre-warm decode leaves no cache entry, so a later capture decodes the part
        // afresh. When a capture's own decode fails, the null mesh is handed over and the empty
        // entry cached, which stops a retry for every capture.
        if (prewarm) return nullptr;
    }
    item.meshes.push_back({address, std::move(mesh)});
    MeshRefs& stored = mesh_cache_[address];
    stored = std::move(refs);
    return &stored;
}

void ScenePreparer::need_lightmap(Item& item, const scene::GuestRam& ram, const scene::LightMapDesc& desc,
                                  bool immediate, SceneRendererApi* renderer) {
    const LightMapKey key{desc.model_set, desc.record};
    if (!requested_lightmaps_.insert(key).second) return;
    if (!immediate) {
        pending_lightmaps_.push_back(desc);
        return;
    }
    PreparedTexturePtr made;
    if (renderer) {
        const std::int64_t t0 = clock_();
        made = lightmap_texture(ram, desc, *renderer);
        lightmap_ms += ms_since(t0);
        ++built_lightmaps;
    }
    if (!made) {
        // Unmarked so that a capture can request it later. The batch path differs: it adopts a
        // failed light map with null texels and keeps the mark.
        requested_lightmaps_.erase(key);
        return;
    }
    PreparedTex entry;
    entry.is_lightmap = true;
    entry.lightmap_set = desc.model_set;
    entry.lightmap_record = desc.record;
    entry.prepared = std::move(made);
    item.adoptions.push_back(std::move(entry));
}

// Runs on several batch threads at once. The lock covers only the cache lookup and the insert, not
// the read and preparation between them, so two threads may build the same key; `emplace` then
// keeps the first and each caller returns its own result.
PreparedTexturePtr ScenePreparer::lightmap_texture(const scene::GuestRam& ram, const scene::LightMapDesc& desc,
                                                   SceneRendererApi& renderer) {
    std::uint32_t offset = 0;
    if (!prep_textures_->lightmap_file_offset(ram, desc, offset)) return nullptr;
    const std::string dir = prep_textures_->model_dir(ram, desc.model_set);
    const std::string key = lightmap_key(dir, offset, desc);
    if (options_.lightmap_cache_on) {
        std::lock_guard lock(lightmap_mutex_);
        auto hit = lightmap_cache_.find(key);
        if (hit != lightmap_cache_.end()) {
            lightmaps_reused.fetch_add(1);
            return hit->second;
        }
    }
    scene::Image image;
    const std::int64_t t0 = clock_();
    if (!prep_textures_->read_lightmap(dir, desc, offset, image)) return nullptr;
    const std::int64_t t1 = clock_();
    PreparedTexturePtr made =
        renderer.prepare_texture(image.rgba.data(), image.width, image.height, desc.texture_mode, false, {});
    lightmap_read_ns.fetch_add(t1 - t0);
    lightmap_prepare_ns.fetch_add(clock_() - t1);
    std::lock_guard lock(lightmap_mutex_);
    lightmaps_created.fetch_add(1);
    if (options_.lightmap_cache_on) {
        empty_when_full(lightmap_cache_, 1, options_.cache_limit);
        lightmap_cache_.emplace(key, made);
    }
    return made;
}

void ScenePreparer::build_lightmaps(Item& item, const scene::GuestRam& ram, SceneRendererApi* renderer) {
    std::vector<scene::LightMapDesc> list;
    // Takes the queue over and leaves it empty, so nothing is built twice.
    list.swap(pending_lightmaps_);
    if (!renderer) {
        // Without a renderer nothing can be built; dropping the marks lets a later capture ask for
        // the same light maps again.
        for (const scene::LightMapDesc& d : list) requested_lightmaps_.erase({d.model_set, d.record});
        return;
    }
    const std::int64_t t0 = clock_();
    std::vector<PreparedTexturePtr> made(list.size());
    const int threads = lightmap_batch_is_wide(list.size(), options_.prepare_threads, options_.lightmap_cache_on)
                            ? options_.prepare_threads
                            : 1;
    // Each index writes only its own slot of `made`, so the threads need no lock there and the
    // adoptions below keep the request order.
    run_batch(list.size(), threads, [&](std::size_t i) { made[i] = lightmap_texture(ram, list[i], *renderer); });
    for (std::size_t i = 0; i < list.size(); ++i) {
        PreparedTex entry;
        entry.is_lightmap = true;
        entry.lightmap_set = list[i].model_set;
        entry.lightmap_record = list[i].record;
        entry.prepared = std::move(made[i]);
        item.adoptions.push_back(std::move(entry));
    }
    // Elapsed time of the whole batch, whereas `lightmap_read_ns` and `lightmap_prepare_ns` add up
    // the time of every thread.
    lightmap_ms += ms_since(t0);
    built_lightmaps += list.size();
}

void ScenePreparer::build_textures(Item& item, SceneRendererApi* renderer) {
    std::vector<PendingTex> pending;
    pending.swap(pending_textures_);
    if (!renderer) {
        for (const PendingTex& p : pending) requested_textures_.erase(p.entry.texture);
        return;
    }
    std::vector<scene::TextureKey> keys;
    keys.reserve(pending.size());
    for (const PendingTex& p : pending) keys.push_back(p.key);
    // Atomic because the two callbacks may run on batch threads. The sums count all threads, so
    // the milliseconds derived from them can exceed the elapsed time.
    std::atomic<std::int64_t> read_ns{0}, prepare_ns{0};
    TextureBatch batch = build_texture_batch(
        keys, options_.prepare_threads,
        [&](const scene::TextureKey& key, scene::Image& image) {
            const std::int64_t t0 = clock_();
            const bool ok = prep_textures_->read(key, image);
            read_ns.fetch_add(clock_() - t0);
            return ok;
        },
        [&](const scene::TextureKey& key, const scene::Image& image) {
            const std::int64_t t0 = clock_();
            PreparedTexturePtr made =
                renderer->prepare_texture(image.rgba.data(), image.width, image.height, 0, true, key.player_dir);
            prepare_ns.fetch_add(clock_() - t0);
            return made;
        });
    tex_load_ms += double(read_ns.load()) * 1e-6;
    tex_create_ms += double(prepare_ns.load()) * 1e-6;
    built_textures += batch.builds;
    textures_created.fetch_add(batch.builds);
    // Emptied whole when the batch would take it to the limit.
    empty_when_full(prepared_cache_, batch.distinct.size(), options_.cache_limit - 1);
    // Failed builds are kept out of the cache, so their keys are read again when next requested;
    // their entries are still adopted below with null texels.
    for (std::size_t i = 0; i < batch.distinct.size(); ++i)
        if (batch.built[i]) prepared_cache_.emplace(batch.distinct[i], batch.built[i]);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        pending[i].entry.prepared = batch.per_entry[i];
        item.adoptions.push_back(std::move(pending[i].entry));
    }
}

// Used by the pre-warm pass only to fill `prepared_cache_`; nothing is appended to the item. The
// texture reaches the renderer when a capture asks for it and `need_texture` finds the key there.
PreparedTexturePtr ScenePreparer::content(const scene::TextureKey& key, SceneRendererApi* renderer) {
    auto hit = prepared_cache_.find(key);
    if (hit != prepared_cache_.end()) {
        textures_reused.fetch_add(1);
        return hit->second;
    }
    scene::Image image;
    const std::int64_t t0 = clock_();
    const bool ok = prep_textures_->read(key, image);
    tex_load_ms += ms_since(t0);
    if (!ok || !renderer) return nullptr;
    const std::int64_t t1 = clock_();
    PreparedTexturePtr made =
        renderer->prepare_texture(image.rgba.data(), image.width, image.height, 0, true, key.player_dir);
    tex_create_ms += ms_since(t1);
    ++built_textures;
    empty_when_full(prepared_cache_, 1, options_.cache_limit);
    prepared_cache_.emplace(key, made);
    textures_created.fetch_add(1);
    return made;
}

bool ScenePreparer::prewarm_step(Item& item, SceneRendererApi* renderer) {
    if (prewarm_ram_.size() < scene::kGuestRamSize || !prep_textures_) return false;
    const scene::GuestRam ram{prewarm_ram_.data()};
    const std::int64_t t0 = clock_();
    bool did = false;
    // The budget is tested between units, so one slow unit, such as a disk read, can run past it.
    while (prewarm_active_ && clock_() - t0 < options_.prewarm_budget_ns) {
        if (!prewarm_advance(item, ram, renderer)) break;
        did = true;
    }
    return did;
}

void ScenePreparer::next_prewarm_set() {
    ++prewarm_set_;
    prewarm_index_ = prewarm_part_ = 0;
}

// Does one unit: a waiting texture, else a waiting light map, else one step of the walk. Phase 0
// goes through the texture records of all sets, phase 1 through the model parts. True means only
// that the pass goes on, since skipping a set or record counts as a unit too.
bool ScenePreparer::prewarm_advance(Item& item, const scene::GuestRam& ram, SceneRendererApi* renderer) {
    if (!prewarm_texture_stack_.empty()) {
        const std::uint32_t id = prewarm_texture_stack_.back();
        prewarm_texture_stack_.pop_back();
        scene::TextureKey key;
        if (prewarm_textures_->resolve(ram, id, key)) content(key, renderer);
        return true;
    }
    if (!prewarm_lightmap_stack_.empty()) {
        const scene::LightMapDesc desc = prewarm_lightmap_stack_.back();
        prewarm_lightmap_stack_.pop_back();
        if (requested_lightmaps_.size() + requested_textures_.size() <= kPrewarmLightmapRequestLimit)
            need_lightmap(item, ram, desc, true, renderer);
        return true;
    }
    const std::uint32_t n = std::min(prewarm_sets_, kMaxSets);
    // The end of phase 0 starts phase 1 at set 0 again; the end of phase 1 switches the pass off
    // until the next `flush_state`.
    if (prewarm_set_ >= n) {
        if (prewarm_phase_ == 1) {
            prewarm_active_ = false;
            return false;
        }
        prewarm_phase_ = 1;
        prewarm_set_ = prewarm_index_ = prewarm_part_ = 0;
        return true;
    }
    std::uint32_t base = 0;
    if (!set_base(ram, prewarm_set_, base)) {
        next_prewarm_set();
        return true;
    }
    const std::int32_t count = ram.i32(base + (prewarm_phase_ == 0 ? 0x64 : 0x60));
    // Base and count are read again at every step because a newer capture may have replaced the
    // RAM copy. If the count shrank below the current index, the walk moves on to the next set.
    if (count < 1 || count > kMaxPerSet || prewarm_index_ >= std::uint32_t(count)) {
        next_prewarm_set();
        return true;
    }
    if (prewarm_phase_ == 0) {
        scene::TextureKey key;
        // The id holds the set in the high half and the record index in the low half; the limit of
        // 4096 per set keeps the index within 16 bits.
        if (prewarm_textures_->resolve(ram, (prewarm_set_ << 16) | prewarm_index_, key)) content(key, renderer);
        ++prewarm_index_;
        prewarm_records.fetch_add(1);
        return true;
    }
    const std::uint64_t record = std::uint64_t(base) + 0x68 + std::uint64_t(kModelRecordBytes) * prewarm_index_;
    std::int32_t parts = 0;
    // The part count is read only if the whole record is usable; otherwise `parts` stays 0 and the
    // record is skipped below.
    if (scene::model_sets::usable(record, kModelRecordBytes)) parts = ram.i32(std::uint32_t(record) + 8);
    if (parts < 1 || parts > 4 || prewarm_part_ >= std::uint32_t(parts)) {
        ++prewarm_index_;
        prewarm_part_ = 0;
        return true;
    }
    // For record 2, part 1 the address is base + 104 + 2 * 140 + 12 + 32 = base + 428.
    const std::uint32_t part = std::uint32_t(record) + 12 + 32 * prewarm_part_;
    if (MeshRefs* refs = need_mesh(item, ram, prewarm_set_, part, true)) {
        for (std::uint32_t id : refs->texture_ids)
            if (!requested_textures_.count(id)) prewarm_texture_stack_.push_back(id);
        for (const scene::LightMapDesc& d : refs->lightmaps)
            if (!requested_lightmaps_.count({d.model_set, d.record})) prewarm_lightmap_stack_.push_back(d);
    }
    ++prewarm_part_;
    prewarm_records.fetch_add(1);
    return true;
}

}  // namespace qel::scene_source
