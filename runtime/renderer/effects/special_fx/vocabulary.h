// The words shared by the tune files and the effect map: effect categories,
// tier codes and layer bits, read case-insensitively, and their log names.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel::spfx {

// The kind of game event an effect belongs to.
enum class Category : std::uint8_t { none = 0, turbo, combo, magic, shot, powerup, impact, death };

inline constexpr std::uint32_t kLayerEmissive = 0x01;
inline constexpr std::uint32_t kLayerLights = 0x02;
inline constexpr std::uint32_t kLayerParticles = 0x04;
inline constexpr std::uint32_t kLayerRibbons = 0x08;
inline constexpr std::uint32_t kLayerDistortion = 0x10;
inline constexpr std::uint32_t kLayerDecals = 0x20;
inline constexpr std::uint32_t kLayerEcho = 0x40;
inline constexpr std::uint32_t kLayerScreen = 0x80;
inline constexpr std::uint32_t kAllLayers = 0xFFFFFFFFu;

// Unlisted words give none.
[[nodiscard]] Category category_from_text(std::string_view text);
// Tier words give their code; a word starting with a decimal digit gives its
// leading digits clamped to 0..255; anything else gives 0.
[[nodiscard]] std::uint8_t tier_from_text(std::string_view text);
// Unlisted words give 0.
[[nodiscard]] std::uint32_t layer_bit_from_text(std::string_view text);

// "?" for a category above death or a tier above impact (15).
[[nodiscard]] const char* category_name(Category category);
[[nodiscard]] const char* tier_name(std::uint8_t tier);

}  // namespace qel::spfx
