// The parts of a blended frame besides its objects, each filled from a pair
// of captures at t (0 < t < 1, the pair not cut).
#pragma once

#include "runtime/scene/interpolation/scene_interpolator.h"

namespace qel::scene::frame_parts {

// capture_seq, gore and heroes, the state block, lights, camera and level.
void blend_members(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out);
// Sprites matched by node and serial; their positions from the output camera.
void blend_sprites(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out);
// Polygons matched by record, vertex count and texture, with their vertices.
void blend_polys(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out);
// Particle systems matched by header; particles aged to t, born or lingering.
void blend_particles(const SceneFrame& older, const SceneFrame& newer, float t, SceneFrame& out,
                     InterpolationReport& report);

}  // namespace qel::scene::frame_parts
