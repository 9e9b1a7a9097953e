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

// The camera's position in the portal's local frame.
Vec3 local_eye(const Ctx& ctx);

}  // namespace qel::scene_render::realm_hub
