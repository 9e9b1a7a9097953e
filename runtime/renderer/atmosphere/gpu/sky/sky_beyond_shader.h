// What the sky shows beyond the end of the map, in HLSL: the noise family
// (four hashes per call, value noise, two fractal sums, an inverted cell
// noise), the colour beyond the map along a direction (`sky_void`: the
// horizon, a land plane of one of six kinds, three layers of ridge
// silhouettes and, on the sky decks, a cumulus sea with a country far
// below it), the cloud sheet under the decks, the per-tile distance to the
// nearest empty pixel and the edge fade that turns far surfaces next to the
// void into a continuation of the world. Placed between the sky's common
// helpers and its entry points.
#pragma once

#include <string>

namespace qel::atmosphere {

const std::string& sky_beyond_text();

}  // namespace qel::atmosphere
