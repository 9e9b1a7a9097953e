// The hub's primitives as screen-space triangles: the vertices of one
// (layer, mode) group projected through the current and the previous view,
// the 8 × 8 grid of the screen tint, and how each layer is blended and
// shaded. Plain arithmetic; the renderer's pass reserves the room, writes
// through these and submits the draws.
#pragma once

#include <cstdint>

#include "runtime/renderer/hub/hub_prims.h"
#include "runtime/scene/matrix.h"

namespace qel::scene_render::realm_hub {

// The renderer's screen vertex: x, y in game pixels (y up), 1/depth, u, v,
// the previous frame's x and y, r, g, b, a.
struct ScreenVertex {
    float pos[3];
    float uv[2];
    float prev[2];
    float colour[3];
    float alpha;
};
static_assert(sizeof(ScreenVertex) == 44);

// One view's projection: world to camera, then screen = camera x / depth ·
// scale + centre, likewise for y.
struct Projection {
    scene::Mat34 world_to_camera = scene::kMatIdentity;
    float sx = 0, sy = 0, cx = 0, cy = 0;
};

struct GroupView {
    Projection now, before;
    float near = 1;
};

// Upper bound of the vertices of the group: 3 per triangle, 6 per puff or
// beam, of the primitives of this layer and mode.
std::uint32_t group_vertices(const HubFx& fx, int layer, int mode);
// Writes the group's vertices (at most group_vertices of them) and returns
// how many were written: primitives behind the near distance in either view,
// puffs under 0.05 pixel and beams under 0.001 pixel write nothing.
std::uint32_t write_group(const HubFx& fx, int layer, int mode, const GroupView& view, ScreenVertex* out);

// The tint grid: 8 × 8 cells over the game screen, six vertices each.
constexpr std::uint32_t kTintVertices = 384;
void write_tint(const HubFx& fx, float game_width, ScreenVertex* out);

// How a layer's group is drawn. Blend factors are the renderer's numbers
// (0 zero, 1 source alpha, 2 destination colour, 4 one, 5 one minus source
// alpha).
struct LayerLook {
    std::uint8_t blend_src = 1;
    std::uint8_t blend_dst = 5;
    bool depth_test = true;
    bool soft = false;        // fades where it meets the scene (with soft particles on)
    float soft_fade = 0;      // fade length; 0 the shader's default
    bool displaced = false;   // layer 6: the picture behind, displaced
    bool rippled = false;     // layer 7: the picture behind, rippled
};
LayerLook layer_look(int layer);
// The tint's look: the picture multiplied by the grid colour, no depth test.
LayerLook tint_look();

// The procedural cloud texture of mode 1: four 256 × 256 cloud sprites in
// a 512 × 512 RGBA sheet, built once.
constexpr std::uint32_t kCloudSize = 512;
const std::uint8_t* cloud_texture();

// The soft blob of the gore atlas that mode 0 samples, and its solid texel.
constexpr float kBlobU0 = 0.26171875f, kBlobU1 = 0.48828125f, kBlobV0 = 0.6822917f, kBlobV1 = 0.984375f;
constexpr float kSolidU = 0.375f, kSolidV = 0.8333333f;

}  // namespace qel::scene_render::realm_hub
