// What the renderer reads of a captured frame before it draws it: the view
// (projection, slopes, clip window, camera and view transforms) made from the
// frame's copy of the game's camera record, and the frame values (game mode,
// time, fog, shading terms, key light, gamma, level), the brightness array
// and the texture-scroll table made from its state block. The capture copies
// the game's words unchanged; these functions give them their meaning.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/renderer/frame/frame_constants.h"
#include "runtime/renderer/frame/view_state.h"
#include "runtime/scene/guest_ram.h"
#include "runtime/scene/scene_frame.h"

namespace qel::scene_render {

// The camera record's layout (offsets within the game's record; the capture
// keeps words 0x00-0x2B in params_a and 0x34-0x4B in params_b):
//   0x00 x scale, 0x04 y scale, 0x08 x centre, 0x0C y centre (game pixels,
//   y up from the bottom of the 384-line grid);
//   0x24 the x slope (tangent of the half view angle), 0x28 the y slope;
//   0x34, 0x38 their companions 1/sqrt(slope^2 + 1);
//   0x3C..0x48 the clip window: left, right, top, bottom in game units;
//   0x5C the near value; 0x64 the view transform (world to view).
// A slope the record leaves at 0 is the one of the 512 x 384 screen at the
// record's scale; a clip window it leaves empty is the whole screen; a view
// transform it leaves empty is the identity.
ViewState view_of_camera(const scene::CameraState& camera);
inline ViewState view_of_frame(const scene::SceneFrame& frame) { return view_of_camera(frame.camera); }

// The frame values of a captured frame. `ram` (may be null) is its guest
// RAM, read for the level variant and the level-number fallback.
//   game mode      the game's state word
//   time           the game's frame clock (RAM 0x21CF58, seconds)
//   fog colour     the word after the light globals (RAM 0x244EC4)
//   background     the scene record's colour word (its +0x27C)
//   fog table      the 64 bytes at RAM 0x2042F0, switched on while the
//                  scene is active and any of them is set
//   shading terms  the first four floats of the light globals: lit scale,
//                  lit offset, pre-lit scale, pre-lit offset
//   light          the key light's direction and intensity
//   gamma          the frame's gamma triple
//   level          the level block's number (the level-number rule applies)
// Floor height and the mist switch are not in the capture: 0.
FrameSceneValues scene_values_of(const scene::SceneFrame& frame, const scene::GuestRam* ram);

// The brightness array the draw states read: the eight floats of the light
// globals (grey levels on the 0..255 scale).
std::array<float, 8> brightness_of(const scene::SceneFrame& frame);

// The texture-scroll table: 20 entries of (u scale, u offset, v scale,
// v offset) from the 320 bytes at RAM 0x23FE60; a texture's flow slot
// indexes it.
constexpr std::size_t kFlowEntries = 20;
using FlowTable = std::array<std::array<float, 4>, kFlowEntries>;
FlowTable flows_of(const scene::SceneFrame& frame);

}  // namespace qel::scene_render
