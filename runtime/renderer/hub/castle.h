// The castle portal's scenery: a stormy night behind the keep (sky curtain,
// ground slab, cloud banks, moon, light shafts, lightning and mist), its bats
// and banners, and its fires, lamps, wet-ground glints and rain, ending with
// the moonlit screen tint. Every element is a function of the frame time and
// the builder context alone.
#pragma once

#include "runtime/renderer/hub/hub_prims.h"

namespace qel::scene_render::realm_hub {

// The lightning of one frame, shared by the sky, the bats and the fires.
struct Storm {
    float flash = 0;        // F: 0 to 1.4
    float stroke_x = 0;     // Xf: sideways place of the stroke
    std::uint32_t stroke_key = 0;  // Kf
    float sheet = 0;        // F2: sheet flicker
    float sheet_x = 0, sheet_y = 8;
};

Storm castle_storm(float t);

// The whole castle builder: sky, bats and banners, fires and tint.
void castle(Ctx& ctx);

// Its three parts, in their order.
void castle_sky(Ctx& ctx, const Storm& storm);
void castle_flock_and_banners(Ctx& ctx, const Storm& storm);
void castle_fires(Ctx& ctx, const Storm& storm);

// One bat (30 primitives) at world point `pos` facing the horizontal world
// direction `dir`.
void castle_bat(Ctx& ctx, const Vec3& pos, const Vec3& dir, float size, float phase, float fold, float flash);
// One banner (120 triangles) hoisted at world point `hoist`: a pole flag
// streaming sideways, or with `wall` a flat banner hanging down.
void castle_banner(Ctx& ctx, const Vec3& hoist, float length, float width, int index, bool wall, float flash,
                   float torch);

// Where bat i of the flock flies at time t: its local position, its heading
// (sideways and outward parts, unit length), size, wing phase and swoop.
struct BatPlace {
    Vec3 local;
    float heading_side, heading_out;
    float size, phase, swoop;
};
BatPlace castle_bat_place(int i, float t);

// A banner's two band colours for a quad's shade.
struct BannerColours {
    Rgba gold, red;
};
BannerColours banner_colours(float shade, float flash, float torch);

// The flicker of fire number k, within [0.62, 1].
float fire_flicker(int k, float t);

// The castle's fixed points: the moon centre and the keep's light source.
constexpr Vec3 kMoon{7.9f, 1.9f, 1.8f};
constexpr Vec3 kKeepLight{0.4f, 0.8f, 3.4f};
// The ground plane's height at (x, z).
inline float castle_ground(float x, float z) { return 0.074f * x - 0.021f * z - 5.26f; }

// The sky curtain's stations: 85 sideways, 38 in height.
constexpr int kCurtainColumns = 84, kCurtainRows = 37;

}  // namespace qel::scene_render::realm_hub
