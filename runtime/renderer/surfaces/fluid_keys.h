// The content keys (material keys of the decoded arcade texture) of the
// game's water and lava textures, sorted ascending. Key 0 never matches.
#pragma once

#include <cstdint>
#include <span>

namespace qel::scene_render::surfaces::fluid_hash {

std::span<const std::uint64_t> water();
std::span<const std::uint64_t> lava();
bool is_water(std::uint64_t key);
bool is_lava(std::uint64_t key);

}  // namespace qel::scene_render::surfaces::fluid_hash
