// The builders of the hub's eight other realm portals (the castle has its
// own header), and the pieces of them that stand on their own: the
// province's windmill sails and its near-plane images, and the timing of the
// battlefield's blasts, the mountain's eruption and lightning and the
// desert's lens flare. Every builder is a function of the frame time and the
// builder context alone and ends by offering its screen tint.
#pragma once

#include "runtime/renderer/hub/hub_prims.h"

namespace qel::scene_render::realm_hub {

void forest(Ctx& ctx);
void province(Ctx& ctx);
void dream(Ctx& ctx);
void battlefield(Ctx& ctx);
void mountain(Ctx& ctx);
void desert(Ctx& ctx);

namespace ice_hub {
void build(Ctx& ctx);
}
namespace sky_hub {
void build(Ctx& ctx);
}

// One windmill's four arms, each drawn four times with a fading trail: up to
// 32 triangles. `hub` and `axis` are local; the axis is horizontal and unit.
void province_sails(Ctx& ctx, const Vec3& hub, float length, const Vec3& axis, float rate, float phase, float alpha);

// The image of local point p on the plane z = depth seen from the local eye:
// drawn there (widths times `s`) it covers p on screen at the same size but
// nearer the camera. `s` is held within [0.05, 1].
struct NearImage {
    Vec3 p;
    float s;
};
NearImage near_image(const Vec3& eye, const Vec3& p, float depth);

// The battlefield's blast of the frame: the strongest of the two blasts
// that may be in range (one every 5.5 s, jittered up to 3.5 s), its flash
// strength, its age and its key; no blast has flash 0 and age 99.
struct Blast {
    float flash = 0;
    float age = 99;
    std::uint32_t key = 0;
};
Blast battlefield_blast(float t);

// The mountain's two event clocks at time t: the eruption of the 9 s cycle
// (its blast strength, id and elapsed time; none: 0, 0 and 99) and the
// lightning of the 5 s window (flash, at most 1.3, and its id).
struct MountainEvents {
    float blast = 0;
    std::uint32_t eruption_id = 0;
    float elapsed = 99;
    float flash = 0;
    std::uint32_t flash_id = 0;
};
MountainEvents mountain_events(float t);

// Where a lens-flare ghost at `f` along the line from the sun (a world
// point) to the point straight ahead at the sun's distance lies: in that
// direction from the eye, half way to the sun's distance.
Vec3 flare_ghost(const Vec3& sun, const Vec3& eye, const Vec3& view_dir, float f);

// The camera's position in the portal's local frame.
Vec3 local_eye(const Ctx& ctx);

}  // namespace qel::scene_render::realm_hub
