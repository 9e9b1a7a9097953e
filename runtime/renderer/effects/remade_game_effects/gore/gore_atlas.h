// The gore atlas: one small procedural texture that every gore primitive
// samples, so the whole gore drawing needs a single texture binding. A grid
// of 4 x 3 cells of 32 x 32 texels: nine opaque grey sprite cells, a soft
// white disc, and two pool masks with shaped alpha. The texels are a pure
// function of constants: every run produces the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qel::effects {

constexpr std::uint32_t kGoreAtlasWidth = 128;
constexpr std::uint32_t kGoreAtlasHeight = 96;
constexpr std::size_t kGoreAtlasBytes = std::size_t{kGoreAtlasWidth} * kGoreAtlasHeight * 4;
// The texture key the atlas is installed under.
constexpr std::uint32_t kGoreAtlasKey = 0xFFFFFFFDu;
// The cells of the bottom row after the disc (cell 9).
constexpr int kGorePoolMaskA = 10;
constexpr int kGorePoolMaskB = 11;

// The RGBA8 texels, rows top to bottom; generated on the first call
// (thread-safe), read-only afterwards.
std::span<const std::uint8_t, kGoreAtlasBytes> gore_texture_atlas();

}  // namespace qel::effects
