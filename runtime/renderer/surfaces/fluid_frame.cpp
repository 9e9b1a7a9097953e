/*
 * Decides which textures are lava or water and gathers the triangles drawn with them into
 * world-space boxes, frame by frame. FluidFrame::begin advances the frame and the flow, hands the
 * frame number and realm to FluidCaches, and only then builds the boxes, since the texture tests
 * depend on both. FluidCaches remembers verdicts by texture id, so names and contents are not
 * looked up afresh for each object. Water boxes also go to a mutex-guarded mailbox for another
 * thread. Per-mesh results are keyed by the mesh's address and have to be forgotten when that mesh
 * goes away or changes.
 */
#include "runtime/renderer/surfaces/fluid_frame.h"

#include <algorithm>

#include "runtime/renderer/surfaces/fluid_keys.h"

namespace qel::scene_render::surfaces {
namespace {

// A cache found above this size is emptied as a whole before the next insertion; single entries
// are not evicted.
constexpr std::size_t kMeshCacheLimit = 4096;
// The number of lava textures, and separately of water textures, that one object may contribute.
constexpr unsigned kChosenPerKind = 4;

// Has static lifetime because uv_basis returns it by reference.
const FluidUvBasis kNoBasis{};

void to_world(const std::array<float, 12>& w, const float* p, float* out) {
    for (int k = 0; k < 3; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // The matrix holds three axis vectors followed by the translation: out[0] is w[0]*p[0] +
        // w[3]*p[1] + w[6]*p[2] + w[9].
        out[k] = w[i] * p[0] + w[3 + i] * p[1] + w[6 + i] * p[2] + w[9 + i];
    }
}

}  // namespace

namespace surface_hints {
// process-wide: a mailbox from the scene renderer's thread to the sound engine's, which meet nowhere else
WaterHints g_water;
std::mutex g_water_mutex;

WaterHints water() {
    std::lock_guard<std::mutex> lock(g_water_mutex);
    // Returns a copy made under the lock, so the caller can read it at leisure while the next
    // publish goes ahead.
    return g_water;
}

void publish_water(const std::vector<FlBox>& boxes, std::int32_t level) {
    std::lock_guard<std::mutex> lock(g_water_mutex);
    g_water.level = level;
    // Boxes beyond `count` in the array may be left from an earlier publish, so a reader has to
    // stop at `count`.
    g_water.count = static_cast<std::uint32_t>(std::min(boxes.size(), kWaterBoxes));
    std::copy_n(boxes.begin(), g_water.count, g_water.boxes.begin());
    // Rises with each publish, even when the boxes are the same as before.
    ++g_water.revision;
}
}  // namespace surface_hints

// A plain lookup that runs no test: a texture not yet classified gives `none`, just as one that is
// neither kind does.
FluidKind FluidCaches::cached(std::uint32_t tid) const {
    const auto it = kinds_.find(tid);
    return it == kinds_.end() ? FluidKind::none : it->second;
}

bool FluidCaches::named_water(FluidTextures& t, std::uint32_t tid) {
    if (tid == kNoTexture || !t.has_source()) return false;
    if (const auto it = named_water_.find(tid); it != named_water_.end()) return it->second;
    const FluidTextures::Name n = t.name(tid);
    const bool water = name_marks_water(n.text);
    if (!n.pending) named_water_[tid] = water;  // a pending name is asked again
    return water;
}

std::uint8_t FluidCaches::goo_kind(FluidTextures& t, std::uint32_t tid) {
    if (tid == kNoTexture || !t.has_source()) return 0;
    if (const auto it = goo_.find(tid); it != goo_.end()) return it->second;
    const std::uint8_t kind = goo_kind_of_name(t.name(tid).text);
    goo_[tid] = kind;  // cached even for a pending name
    return kind;
}

bool FluidCaches::named_glass(FluidTextures& t, std::uint32_t tid) {
    if (tid == kNoTexture || !t.has_source()) return false;
    // The upper 16 bits select the bank and the lower 16 the entry in it: 0x00030005 is entry 5 of
    // bank 3. Names are examined a bank at a time, on the first question about that bank.
    const std::uint32_t bank = tid >> 16;
    auto it = glass_.find(bank);
    if (it == glass_.end()) it = glass_.emplace(bank, glass_bits(t.bank_names(bank))).first;
    const std::size_t entry = tid & 0xFFFFu;
    // An entry past the end of the bank's list counts as not glass.
    return entry < it->second.size() && it->second[entry];
}

bool FluidCaches::content_test(FluidTextures& t, std::uint32_t tid,
                               std::unordered_map<std::uint32_t, std::uint32_t>& misses, std::uint8_t code,
                               bool (*in_list)(std::uint64_t), FluidKind kind) {
    // A recent miss answers without fetching the content again; once kFluidRetryFrames frames have
    // passed, the texture is tested anew.
    if (const auto m = misses.find(tid); m != misses.end() && frame_ - m->second < kFluidRetryFrames) return false;
    const FluidTextures::Content c = t.content(tid);
    if (!c.ready) return false;  // nothing stored: asked again next time
    // The stamp is set before the outcome is known. On a match it does not matter, because
    // tid_lava and tid_water consult kinds_ before they come here.
    misses[tid] = frame_;
    if (c.surface_code == code || in_list(c.content_key)) {
        kinds_[tid] = kind;
        return true;
    }
    return false;
}

bool FluidCaches::tid_lava(FluidTextures& t, std::uint32_t tid) {
    if (tid == kNoTexture) return false;
    // A stored verdict settles the matter for both kinds: a texture already known as water is not
    // tested for lava, and the reverse holds in tid_water.
    if (const auto it = kinds_.find(tid); it != kinds_.end()) return it->second == FluidKind::lava;
    // The effect class is asked before the content test and, unlike it, is not held back by a
    // recent miss.
    if (t.effect_class(tid) == kEffectClassLava) {
        kinds_[tid] = FluidKind::lava;
        return true;
    }
    return content_test(t, tid, lava_misses_, kSurfaceCodeLava, fluid_hash::is_lava, FluidKind::lava);
}

bool FluidCaches::tid_water(FluidTextures& t, std::uint32_t tid) {
    // The realm is checked ahead of the cache, so even a texture stored as water is not water in
    // this realm.
    if (tid == kNoTexture || realm_ == kIceRealm) return false;
    if (const auto it = kinds_.find(tid); it != kinds_.end()) return it->second == FluidKind::water;
    if (named_water(t, tid)) {
        kinds_[tid] = FluidKind::water;
        return true;
    }
    return content_test(t, tid, water_misses_, kSurfaceCodeWater, fluid_hash::is_water, FluidKind::water);
}

void FluidCaches::forget_textures() {
    kinds_.clear();
    lava_misses_.clear();
    water_misses_.clear();
    named_water_.clear();
    goo_.clear();
}

bool FluidFrame::builds_boxes() const {
    // The boxes have two independent users, the water pass at quality 2 or more and the living
    // fog; either one is enough.
    return (options_.water_quality >= 2 && options_.water_pass) || (!options_.exact && options_.living_fog > 0);
}

void FluidFrame::begin(double time, const FlowState::Offsets& offsets, int realm, FluidCaches& caches,
                       FluidTextures& textures, const std::vector<FluidObject>& objects, std::int32_t level,
                       std::string* log) {
    // Cleared before the early return below, so boxes of an earlier frame do not linger once the
    // options need none.
    lava_.clear();
    water_.clear();
    realm_ = realm;
    if (options_.water_quality == 0) {
        if (options_.exact || options_.living_fog <= 0) {
            caches.set_frame(frame_, realm_);
            return;  // the frame number does not advance
        }
        // With fog alone the frame number still has to advance, because the retry interval of the
        // texture tests counts in it; the flow is not stepped.
        ++frame_;
    } else {
        ++frame_;
        if (flow_.step(time, offsets, options_.flow_log ? log : nullptr)) {
            caches.forget_kinds();  // time went back by more than a second
            forget_meshes();
        }
    }
    caches.set_frame(frame_, realm_);
    build_boxes(caches, textures, objects, level);
}

const std::vector<std::uint32_t>& FluidFrame::textures_of(const scene::Mesh& mesh) {
    if (const auto it = texture_lists_.find(&mesh); it != texture_lists_.end()) return it->second;
    // Emptying the cache ends references returned earlier, so a list should be used before this is
    // called for another mesh.
    if (texture_lists_.size() > kMeshCacheLimit) texture_lists_.clear();
    std::vector<std::uint32_t> ids;
    for (const scene::MeshTri& t : mesh.tris)
        if (t.texture != kNoTexture && std::find(ids.begin(), ids.end(), t.texture) == ids.end()) ids.push_back(t.texture);
    return texture_lists_.emplace(&mesh, std::move(ids)).first->second;
}

void FluidFrame::build_boxes(FluidCaches& caches, FluidTextures& textures, const std::vector<FluidObject>& objects,
                             std::int32_t level) {
    if (!builds_boxes()) return;
    FluidCells lava(kLavaCell), water(kWaterCell);
    for (const FluidObject& o : objects) {
        if (o.mesh == nullptr || o.mesh->tris.empty() || o.mesh->positions.empty()) continue;
        const scene::Mesh& mesh = *o.mesh;
        std::vector<std::uint32_t> lava_ids, water_ids;
        for (const std::uint32_t tid : textures_of(mesh)) {
            // The limit is tested first, so a full list costs no further lookups of its kind. A
            // texture chosen as lava is not asked about water.
            if (lava_ids.size() < kChosenPerKind && caches.tid_lava(textures, tid)) lava_ids.push_back(tid);
            else if (water_ids.size() < kChosenPerKind && caches.tid_water(textures, tid)) water_ids.push_back(tid);
        }
        // Skips the walk over the triangles for the objects that have no fluid at all.
        if (lava_ids.empty() && water_ids.empty()) continue;
        const std::size_t verts = mesh.positions.size() / 3;
        for (const scene::MeshTri& t : mesh.tris) {
            const bool is_lava = std::find(lava_ids.begin(), lava_ids.end(), t.texture) != lava_ids.end();
            const bool is_water = !is_lava && std::find(water_ids.begin(), water_ids.end(), t.texture) != water_ids.end();
            // Triangles that point past the last whole vertex are dropped: 10 floats make 3
            // vertices, so index 3 is rejected.
            if ((!is_lava && !is_water) || t.vert0 >= verts || t.vert1 >= verts || t.vert2 >= verts) continue;
            float a[3], b[3], c[3];
            to_world(o.world, &mesh.positions[3 * std::size_t{t.vert0}], a);
            to_world(o.world, &mesh.positions[3 * std::size_t{t.vert1}], b);
            to_world(o.world, &mesh.positions[3 * std::size_t{t.vert2}], c);
            (is_lava ? lava : water).add(a, b, c, is_water);
        }
    }
    lava_ = lava.boxes(kLavaBoxes);
    water_ = water.boxes(kWaterBoxes);

    // Published even when the list is empty, so that the reader's count drops to 0 once the water
    // is gone.
    surface_hints::publish_water(water_, level);
}

const FluidUvBasis& FluidFrame::uv_basis(const scene::Mesh* mesh, std::uint32_t tid) {
    if (mesh == nullptr || mesh->positions.empty() || mesh->uvs.empty()) return kNoBasis;
    // One mesh can carry several textures with different mappings, so the key needs both.
    const UvKey key{mesh, tid};
    if (const auto it = bases_.find(key); it != bases_.end()) return it->second;
    if (bases_.size() > kMeshCacheLimit) bases_.clear();
    return bases_.emplace(key, fluid_uv_basis(*mesh, tid)).first->second;
}

std::array<float, 4> FluidFrame::flow_of(bool texture_ready, int slot, unsigned step, float su, float sv,
                                         const scene::Mesh* mesh, const float world[12], std::uint32_t tid) {
    // Zero flow stands for "does not move" and also covers slots outside 0 to kSlots - 1.
    if (!texture_ready || slot < 0 || slot >= FlowState::kSlots || mesh == nullptr) return {0, 0, 0, 0};
    return fluid_flow(flow_, slot, step, su, sv, world, uv_basis(mesh, tid));
}

void FluidFrame::forget_meshes() {
    texture_lists_.clear();
    bases_.clear();
}

void FluidFrame::forget_mesh(const scene::Mesh* mesh) {
    texture_lists_.erase(mesh);
    // A mesh has one texture list but a basis for each texture asked about, so the whole map is
    // searched.
    std::erase_if(bases_, [mesh](const auto& entry) { return entry.first.mesh == mesh; });
}

}  // namespace qel::scene_render::surfaces
