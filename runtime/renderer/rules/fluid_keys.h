// The content keys of the game's water and lava textures (the surfaces
// library's one list, sorted ascending; key 0 is never looked up) and the
// scene shader's draw flag bits that the surface rules test.
#pragma once

#include <cstdint>

#include "runtime/renderer/shader/shared/scene_constants.h"
#include "runtime/renderer/surfaces/fluid_keys.h"

namespace qel::scene_render::rules {

namespace fluid_hash = surfaces::fluid_hash;

// The draw flag bits the surface rules test, by the shader's own list.
namespace surface_flag = draw_flag;

// Glide's blend factor codes as a draw state holds them.
namespace blend_code {
constexpr std::uint8_t src_alpha = 1, one = 4, one_minus_src_alpha = 5;
}

}  // namespace qel::scene_render::rules
