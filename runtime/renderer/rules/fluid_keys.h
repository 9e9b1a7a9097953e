// The content keys of the game's water and lava textures (the surfaces
// library's one list, sorted ascending; key 0 is never looked up) and the
// scene shader's draw flag bits that the surface rules test (the same values
// as the shader's draw flags).
#pragma once

#include <cstdint>

#include "runtime/renderer/surfaces/fluid_keys.h"

namespace qel::scene_render::rules {

namespace fluid_hash = surfaces::fluid_hash;

namespace surface_flag {
constexpr std::uint32_t screen = 1u << 9;
constexpr std::uint32_t exact = 1u << 11;
constexpr std::uint32_t particle = 1u << 13;
constexpr std::uint32_t host_glow = 1u << 14;
constexpr std::uint32_t water = 1u << 19;
constexpr std::uint32_t alpha_mask1 = 1u << 21;
}  // namespace surface_flag

// Glide's blend factor codes as a draw state holds them.
namespace blend_code {
constexpr std::uint8_t src_alpha = 1, one = 4, one_minus_src_alpha = 5;
}

}  // namespace qel::scene_render::rules
