// The order in which the object pass walks a frame's objects. The frame's
// own order holds the game's opaque objects, then its alpha-sorted late set.
// A traced frame splits it at the boundary where the ray-traced lighting is
// composited: the early part holds every object whose shadow and light the
// lighting must see, the late part the blended objects that go over the lit
// picture (translucent objects the game marks as blended, and those that
// three object filters single out: alpha-mask items, luminous surfaces and
// soft-alpha textures). With the prop library, objects whose game draw a
// prop replaces stay in the early part, and those whose prop is drawn once
// more appear a second time in the late part.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

struct DrawOrder {
    std::vector<std::uint16_t> entries;
    std::size_t boundary = 0;     // length of the early part
    std::size_t main_length = 0;  // entries before the appended late part
};

// What decides the draw order beyond the frame's own.
struct DrawOrderRules {
    bool rt_active = false;
    bool props_enabled = false;
    // The prop library's nodes of this frame: those whose game draw a prop
    // replaces, and the subset drawn once more in the late part. Null: none.
    std::function<bool(std::uint32_t node)> replaced;
    std::function<bool(std::uint32_t node)> late;
    bool any_replaced = false;
    // Whether one of the object filters singles the object out (null: none).
    std::function<bool(const scene::SceneObject&)> filtered;
};

// The frame's own order, its length both boundary and main length.
void build_draw_order(const scene::SceneFrame& frame, DrawOrder& out);
// The order by `rules`: the traced split, the prop regrouping, or the
// frame's own.
void build_draw_order(const scene::SceneFrame& frame, const DrawOrderRules& rules, DrawOrder& out);

// A run of the draw order's entries, [begin, end).
struct OrderRange {
    std::size_t begin = 0, end = 0;
    bool empty() const { return begin >= end; }
};

// The draw order cut once into its two runs of objects: the opaque run,
// then the late run from the first late object of the frame on (the first
// translucent object, or in a traced frame the first object past the
// boundary). The frame's host passes on the boundary (the traced lighting,
// the composite, the aerial perspective, the gore) run between the two;
// the sprites are drawn among the late objects and after them. Entries
// past the frame's objects (traced world objects) start no run.
struct DrawSegments {
    OrderRange opaque, translucent;
};
DrawSegments cut_draw_order(const DrawOrder& order, const scene::SceneFrame& frame, bool traced);

// A translucent object of a traced frame that goes late on its own marks:
// its node's transparency half-word, the additive or late-blend flag bits,
// or a parent that is blended.
bool marked_late(const scene::SceneObject& object);

// The identity of a mesh's contents for the filter caches: the triangle
// bytes shifted left by 27, XOR the last triangle's texture, XOR the first
// triangle's texture times 0x9E3779B1.
std::uint64_t mesh_signature(const scene::Mesh& mesh);

// The three object filters with one cache each, keyed by mesh and checked
// against the mesh's signature. A cache is emptied before an insertion
// once it holds more than 8,192 entries.
class ObjectFilters {
public:
    struct Facts {
        // The object's mesh (null: none).
        std::function<const scene::Mesh*(const scene::SceneObject&)> mesh;
        // A texture named as a luminous surface (not vapour) and no effect.
        std::function<bool(std::uint32_t texture)> luminous;
        // Whether a texture is installed, and its share of partly clear texels.
        std::function<bool(std::uint32_t texture, float& partial_alpha)> installed;
    };
    static constexpr std::size_t kCacheLimit = 8192;

    explicit ObjectFilters(Facts facts) : facts_(std::move(facts)) {}

    // Some triangle has a second texture with the two-texture combine mode
    // 9 or 10.
    bool alpha_mask(const scene::SceneObject& object);
    // At least one textured triangle, and half of them, luminous.
    bool luminous(const scene::SceneObject& object);
    // At least one textured triangle, and half of them, mostly partly clear;
    // remembered only once every texture was installed.
    bool soft_alpha(const scene::SceneObject& object);
    bool any(const scene::SceneObject& object) { return alpha_mask(object) || luminous(object) || soft_alpha(object); }

    // Forgets every answer (the meshes go at a level change).
    void clear();
    std::size_t cached() const { return masks_.size() + lights_.size() + softs_.size(); }

private:
    using Cache = std::unordered_map<const scene::Mesh*, std::pair<std::uint64_t, bool>>;
    template <typename Answer>
    bool cached_answer(Cache& cache, const scene::Mesh& mesh, Answer answer);

    Facts facts_;
    Cache masks_, lights_, softs_;
};

}  // namespace qel::scene_render
