// The realm hub's scenery as a flat list of primitives, rebuilt every frame:
// camera-facing puffs, beams and triangles in world space, each with its
// draw layer and texture mode; the context a realm's builder paints in (the
// portal's local frame around its anchor); the builders' random numbers;
// and the clean-up that runs over one realm's new primitives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/scene/matrix.h"

namespace qel::scene_render::realm_hub {

using scene::Vec3;
using Rgba = std::array<float, 4>;

enum PrimKind : std::uint8_t { kPuff = 0, kBeam = 1, kTriangle = 2 };

// Draw layers: 0 alpha behind the hub (soft), 1 additive glow (soft), 2 mist
// (alpha, soft), 3 alpha, 4 the screen tint (no primitives), 5 additive, 6
// the picture behind displaced, 7 the picture behind rippled.
constexpr int kLayers = 8;
constexpr int kTintLayer = 4;
// Texture modes: 0 the soft blob of the gore atlas, 1 a cloud sprite, 2 the
// living mist, 3 the billowing cloud (2 and 3 computed by the shader).
constexpr int kModes = 4;

// A colour whose alpha is at most this draws nothing.
constexpr float kAlphaCut = 0.003f;

struct Prim {
    std::uint8_t kind = kPuff;
    std::uint8_t layer = 5;
    Vec3 p0{}, p1{}, p2{};
    // Puff: half-width and half-height; beam: half-widths at p0 and p1.
    float w0 = 0, w1 = 0;
    Rgba c0{}, c1{};
    float angle = 0;  // puff: turn of the quad on screen
    std::uint8_t mode = 0;
    // Mode 1: the cloud sprite (bit 0 column, bit 1 row); modes 2 and 3: the
    // pattern seed (low and high nibble).
    std::uint8_t cell = 0;
};

struct HubFx {
    std::vector<Prim> prims;
    float tint_strength = 0;
    Vec3 tint_inner{1, 1, 1};
    Vec3 tint_outer{1, 1, 1};

    // Start of a frame: no primitives (capacity kept), no tint.
    void reset();
};

// One realm's builder context: local (x, y, z) maps to the world point
// anchor + x·side + y·up + z·out.
struct Ctx {
    HubFx* fx = nullptr;
    Vec3 anchor{};
    Vec3 side{1, 0, 0};
    Vec3 up{0, 1, 0};
    Vec3 out{0, 0, 1};
    float t = 0;
    float intensity = 1;
    float centred = 0;  // 0..1: how squarely the camera faces the anchor
    Vec3 eye{};
    Vec3 view_dir{};
    std::uint32_t seed = 1;

    Vec3 world(const Vec3& local) const;

    // A default record at the end of the list.
    Prim& add();
    // A beam between two local points; nothing when both ends are at most
    // the alpha cut.
    void beam(std::uint8_t layer, const Vec3& a, const Vec3& b, float w0, float w1, const Rgba& c0, const Rgba& c1);
    // The same beam appended whatever its alpha.
    Prim& beam_always(std::uint8_t layer, const Vec3& a, const Vec3& b, float w0, float w1, const Rgba& c0,
                      const Rgba& c1);
    // A puff at a local point; nothing when its alpha is at most the cut.
    void puff(std::uint8_t layer, const Vec3& p, float w0, float w1, const Rgba& colour, float angle = 0,
              std::uint8_t mode = 0, std::uint8_t cell = 0);
    // The same puff appended whatever its alpha.
    Prim& puff_always(std::uint8_t layer, const Vec3& p, float w0, float w1, const Rgba& colour, float angle = 0,
                      std::uint8_t mode = 0, std::uint8_t cell = 0);
    // A triangle of three world points, appended whatever its alpha.
    Prim& triangle_world(std::uint8_t layer, const Vec3& a, const Vec3& b, const Vec3& c, const Rgba& colour);
    // A triangle of three local points, appended whatever its alpha.
    Prim& triangle(std::uint8_t layer, const Vec3& a, const Vec3& b, const Vec3& c, const Rgba& colour);

    // A builder's last step: the screen tint goes to the portal looked at
    // most directly (on a tie the later realm). Only when centred is above 0
    // and the tint already written is not stronger.
    void offer_tint(const Vec3& inner, const Vec3& outer) const;
};

namespace fp {
// The quad a, b, c, d as the triangles (a, b, c) and (a, c, d); nothing when
// the colour's alpha is at most the cut.
void quad_local(Ctx& ctx, std::uint8_t layer, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                const Rgba& colour);
}  // namespace fp

// The builders' random numbers: pure functions, the same on every run.
float hash01(std::uint32_t k);
// Key and index are integers of either sign, taken modulo 2^32.
float hub_rand_u32(std::uint32_t key, std::uint32_t i);
template <class K, class I>
float hub_rand(K key, I i) {
    return hub_rand_u32(static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(i));
}
float value_noise(std::uint32_t key, float u);

// The smooth step of a clamped value: v²·(3 − 2v) over v in [0, 1].
inline float smooth01(float v) {
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    return v * v * (3 - 2 * v);
}

// Nearest horizontal distance from the hub's axis a primitive may come.
constexpr float kCentreClearance = 9.5f;

// Removes, in place and in order, the primitives from `first` on that come
// within the centre clearance of the hub's axis.
void clear_centre(std::vector<Prim>& prims, std::size_t first);
// Fades the spill layers (0 to 2) of one realm's primitives that reach far
// from its anchor by how far the camera looks away from the portal.
void fade_spill(const Ctx& ctx, Prim* first, Prim* last);
// Removes, in place and in order, the primitives from `first` on that are
// invisible (a beam only when both its ends are).
void cut_alpha(std::vector<Prim>& prims, std::size_t first);
// The three steps in their order over the primitives from `first` on.
void clean_up(const Ctx& ctx, std::size_t first);

}  // namespace qel::scene_render::realm_hub
