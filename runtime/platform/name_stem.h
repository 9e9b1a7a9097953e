// The stem of a game asset name: the game numbers the frames and variants of
// its textures with trailing decimal digits (TORCH01, FIRE3), and the rules
// that sort textures by name look at the name without them.
#pragma once

#include <string_view>

namespace qel {

// A name without its trailing decimal digits (digits only give "").
constexpr std::string_view name_stem(std::string_view name) {
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.remove_suffix(1);
    return name;
}

}  // namespace qel
