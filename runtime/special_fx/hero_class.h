// Hero classes as texture names spell them: three name prefixes per class.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel::spfx {

inline constexpr std::uint8_t kNoHeroClass = 255;

// The class (0 warrior … 7 jester) whose prefix begins the upper-cased name,
// trying the classes in order and each class's prefixes in order; 255 when no
// prefix matches.
[[nodiscard]] std::uint8_t class_from_name(std::string_view upper_name);

}  // namespace qel::spfx
