// Gore fragments in the gore pass: the list of fragments visible this frame
// (with their path and pose), the soft contact shadows under fragments near
// the floor (ground step) and each fragment as a small lit polyhedron
// (fragment step): an icosahedron from 4.2 pixels up, an octahedron below.
// The record's `transient` flag marks an airborne-only fragment, `shape` is
// its atlas cell, `rest` its seed and `variant` its glow kind (1 hot glow,
// 2 flicker); of the pose, `squash` flattens it onto the floor, `slump`
// fades it and `sink` lowers it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/gore/gore_pass.h"
#include "runtime/scene/gore/gore_fragment_flight.h"

namespace qel::effects {

// The row-major R = Rz(az) Ry(ay) Rx(ax).
void gore_rotation_matrix(const float angles[3], float out[9]);

struct FragEval {
    std::uint32_t index = 0;  // in the frame's fragment list
    float age = 0;
    float pixel_size = 0;  // xscale / view depth x size
    gore::GoreFragmentPath path;
    gore::GoreFragmentPose pose;
    bool hi() const { return pixel_size >= 4.2f; }
};

std::vector<FragEval> visible_fragments(const GorePass& pass, const GoreFrameInput& in);
// 24 vertices per small fragment, 60 per large one.
std::uint32_t fragment_reservation(std::span<const FragEval> list);
std::uint32_t draw_fragment_shadows(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                                    std::span<const FragEval> list);
std::uint32_t draw_fragment_meshes(const GorePass& pass, const GoreFrameInput& in, GoreVertex* out,
                                   std::span<const FragEval> list);

}  // namespace qel::effects
