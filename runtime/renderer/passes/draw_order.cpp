// Building the object pass's draw order, and the object filters.
#include "runtime/renderer/passes/draw_order.h"

namespace qel::scene_render {

namespace {

constexpr std::uint32_t kNoTexture = 0xFFFFFFFFu;

}  // namespace

// The plain order is the captured one, unchanged. Boundary and main length both equal the full
// length, so no late part is marked by position and cut_draw_order must rely on the deferred
// flags.
void build_draw_order(const scene::SceneFrame& frame, DrawOrder& out) {
    out.entries.assign(frame.draw_order.begin(), frame.draw_order.end());
    out.boundary = out.entries.size();
    out.main_length = out.entries.size();
}

// Makes a single cut at the first late entry and does not sort: whatever follows is translucent,
// deferred or not. Deferred flags 0, 0, 1, 0 give opaque {0, 2} and translucent {2, 4}. With no
// late entry the translucent segment is empty.
DrawSegments cut_draw_order(const DrawOrder& order, const scene::SceneFrame& frame, bool traced) {
    const std::size_t n = order.entries.size();
    std::size_t late = n;
    for (std::size_t k = 0; k < n && late == n; ++k) {
        const std::size_t i = order.entries[k];
        // An index without an object cannot start the late part, but it stays in its segment.
        if (i >= frame.objects.size()) continue;
        if (traced ? k >= order.boundary : frame.objects[i].deferred != 0) late = k;
    }
    DrawSegments s;
    s.opaque = {0, late};
    s.translucent = {late, n};
    return s;
}

bool marked_late(const scene::SceneObject& o) {
    return o.node_02 != 0 || (o.flags & 0x00800000u) != 0 || (o.flags & 0x40000000u) != 0 || o.ancestor_deferred != 0;
}

void build_draw_order(const scene::SceneFrame& frame, const DrawOrderRules& rules, DrawOrder& out) {
    // An unset predicate counts as an empty set; calling an empty std::function would throw.
    const auto in = [](const std::function<bool(std::uint32_t)>& set, std::uint32_t node) { return set && set(node); };
    const bool props = rules.props_enabled;
    if (!rules.rt_active && !(props && rules.any_replaced)) {
        build_draw_order(frame, out);
        return;
    }
    // The early entries are built directly in the output, while the late ones wait in a separate
    // list until the loop is done.
    std::vector<std::uint16_t>& main = out.entries;
    main.clear();
    std::vector<std::uint16_t> late;
    for (const std::uint16_t e : frame.draw_order) {
        if (e >= frame.objects.size()) continue;
        const scene::SceneObject& o = frame.objects[e];
        const bool replaced = props && in(rules.replaced, o.node);
        const bool second = props && in(rules.late, o.node);
        if (rules.rt_active) {
            // In a traced frame the deferred flag alone is not enough: a deferred object without a
            // late mark stays early unless the filter picks it.
            const bool candidate = o.deferred != 0 && (marked_late(o) || (rules.filtered && rules.filtered(o)));
            (candidate && !replaced ? late : main).push_back(e);
            // This entry is added to the one above, so a replaced object that is also in the late
            // set appears in both parts, and the list can grow longer than the frame's order.
            if (second) late.push_back(e);
        } else if (replaced) {
            main.push_back(e);
            if (o.deferred != 0 && second) late.push_back(e);
        } else {
            (o.deferred != 0 ? late : main).push_back(e);
        }
    }
    // The length must be read before the late entries are appended to the same vector.
    out.main_length = main.size();
    // A traced frame's early part ends where the late part begins; other
    // frames keep the translucent flag as the mark of their late part.
    out.boundary = rules.rt_active ? main.size() : frame.draw_order.size();
    main.insert(main.end(), late.begin(), late.end());
}

// A constant-time fingerprint from the triangle count and the first and last texture. The empty
// case returns early because front and back need an element.
std::uint64_t mesh_signature(const scene::Mesh& mesh) {
    if (mesh.tris.empty()) return 0;
    const std::uint64_t bytes = std::uint64_t(mesh.tris.size()) * sizeof(scene::MeshTri);
    return (bytes << 27) ^ std::uint64_t(mesh.tris.back().texture) ^
           (std::uint64_t(mesh.tris.front().texture) * 0x9E3779B1ull);
}

// Answers are keyed by mesh address, and the signature detects when another mesh occupies that
// address. The callback may clear keep to return a provisional answer without storing it. Past the
// limit the whole cache is emptied, which costs just recomputation.
template <typename Answer>
bool ObjectFilters::cached_answer(Cache& cache, const scene::Mesh& mesh, Answer answer) {
    const std::uint64_t signature = mesh_signature(mesh);
    const auto found = cache.find(&mesh);
    if (found != cache.end() && found->second.first == signature) return found->second.second;
    bool keep = true;
    const bool result = answer(keep);
    if (keep) {
        if (cache.size() > kCacheLimit) cache.clear();
        cache[&mesh] = {signature, result};
    }
    return result;
}

bool ObjectFilters::alpha_mask(const scene::SceneObject& object) {
    const scene::Mesh* mesh = facts_.mesh ? facts_.mesh(object) : nullptr;
    if (mesh == nullptr || mesh->tris.empty()) return false;
    return cached_answer(masks_, *mesh, [&](bool&) {
        for (const scene::MeshTri& t : mesh->tris)
            if (t.texture2 != kNoTexture && (t.layer_mode == 9 || t.layer_mode == 10)) return true;
        return false;
    });
}

bool ObjectFilters::luminous(const scene::SceneObject& object) {
    const scene::Mesh* mesh = facts_.mesh ? facts_.mesh(object) : nullptr;
    if (mesh == nullptr || mesh->tris.empty()) return false;
    return cached_answer(lights_, *mesh, [&](bool&) {
        std::size_t textured = 0, lit = 0;
        for (const scene::MeshTri& t : mesh->tris) {
            if (t.texture == kNoTexture) continue;
            ++textured;
            if (facts_.luminous && facts_.luminous(t.texture)) ++lit;
        }
        // At least half of the textured triangles must be lit: of 5, 2 fail (4 < 5) and 3 pass (6
        // >= 5). The first test rejects a mesh with no textured triangle, where 0 >= 0 would hold.
        return lit >= 1 && 2 * lit >= textured;
    });
}

bool ObjectFilters::soft_alpha(const scene::SceneObject& object) {
    // The object's flags are checked outside the cache, because the cached answer belongs to the
    // mesh and objects with different flags may share one.
    if ((object.flags & 0x80u) != 0 || ((object.flags & 0x10000u) != 0 && (object.part_flags & 1u) != 0)) return false;
    const scene::Mesh* mesh = facts_.mesh ? facts_.mesh(object) : nullptr;
    if (mesh == nullptr || mesh->tris.empty()) return false;
    return cached_answer(softs_, *mesh, [&](bool& keep) {
        std::size_t textured = 0, soft = 0;
        for (const scene::MeshTri& t : mesh->tris) {
            if (t.texture == kNoTexture) continue;
            ++textured;
            float partial = 0;
            if (facts_.installed && facts_.installed(t.texture, partial)) {
                if (partial > 0.5f) ++soft;
            } else {
                // Until then the triangle counts as textured but not soft, so the answer may still
                // change.
                keep = false;  // asked again once it is installed
            }
        }
        return soft >= 1 && 2 * soft >= textured;
    });
}

void ObjectFilters::clear() {
    masks_.clear();
    lights_.clear();
    softs_.clear();
}

}  // namespace qel::scene_render
