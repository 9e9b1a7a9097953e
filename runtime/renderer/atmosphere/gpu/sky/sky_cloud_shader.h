// The sky's clouds in HLSL: the slab below the playfield of open-air realms
// (its density, its march down to a surface and the shadow and detail it
// lays on the void surface beneath it), the high layer above the playfield
// (its density, its march and its shadows on far backdrop art) and, with
// the half-resolution path, the joint bilateral upsampling of the marched
// clouds to a pixel. Placed after what lies beyond the map.
#pragma once

#include <string>

namespace qel::atmosphere {

const std::string& sky_cloud_text();

}  // namespace qel::atmosphere
