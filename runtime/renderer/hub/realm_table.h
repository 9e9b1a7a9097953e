// The nine realm portals of the hub and the frame's scenery build over them:
// for every realm whose anchor object is in the frame, its anchor measured
// (the mesh centroid, cached per anchor and mesh address), a builder context
// set up in the portal's local frame, the realm's builder run and its new
// primitives cleaned up; with the hub log, the HUBFX, HUBVIEW, HUBL and
// HUBOBJ lines.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <unordered_map>

#include "runtime/renderer/hub/hub_prims.h"
#include "runtime/scene/assets/mesh.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render::realm_hub {

using Builder = void (*)(Ctx&);

struct Realm {
    std::uint32_t realm;   // selects the skip bit and the seed
    std::uint16_t anchor;  // object number of the anchor in the hub's model set
    Builder builder;       // null: the row draws nothing
};

// In table order, which is the order of the primitives in the frame.
extern const std::array<Realm, 9> kRealms;

// The hub's model set: the anchors and every other hub object belong to it.
constexpr std::uint16_t kHubModelSet = 9;

// The camera of a build: its camera-to-world transform and, for the view
// dump only, the projection scale and centre.
struct BuildView {
    scene::Mat34 camera = scene::kMatIdentity;
    float xs = 0, ys = 0, xc = 0, yc = 0;
};

// What the environment says of the build, read by the caller.
struct BuildSettings {
    std::uint32_t skip_mask = 0;  // QEL_HUB_SKIP: bit (realm mod 32) skips a realm
    bool log = false;             // QEL_HUB_LOG present
    int log_level = 0;            // its integer value: 2 the view dump, 3 the object lines
    std::FILE* log_file = stderr;
};

// The mesh of an object, or null.
struct MeshOf {
    const void* self = nullptr;
    const scene::Mesh* (*call)(const void*, const scene::SceneObject&) = nullptr;
    const scene::Mesh* operator()(const scene::SceneObject& o) const { return call(self, o); }
};

template <class F>
MeshOf mesh_of(const F& f) {
    return {&f, [](const void* s, const scene::SceneObject& o) -> const scene::Mesh* { return (*static_cast<const F*>(s))(o); }};
}

// The frame's scenery, and what it keeps from frame to frame: the anchor
// centroids and whether the view dump was written.
class HubBuilder {
public:
    explicit HubBuilder(std::span<const Realm> realms = kRealms) : realms_(realms) {}

    // Rebuilds `hub` for the frame at time `t`.
    void build(const scene::SceneFrame& frame, float t, const BuildView& view, MeshOf mesh, const BuildSettings& s,
               HubFx& hub);
    template <class F>
    void build(const scene::SceneFrame& frame, float t, const BuildView& view, const F& mesh, const BuildSettings& s,
               HubFx& hub) {
        build(frame, t, view, mesh_of(mesh), s, hub);
    }

    std::size_t cached_centroids() const { return centroids_.size(); }

private:
    std::span<const Realm> realms_;
    std::unordered_map<std::uint32_t, Vec3> centroids_;
    bool dumped_ = false;
};

// The builder context's centring: 0 until the camera's cosine towards the
// anchor passes 0.9, 1 from 0.985.
float centred_weight(float cosine);

}  // namespace qel::scene_render::realm_hub
