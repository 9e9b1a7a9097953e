// The replacement key of a game texture: it names the texture by its content
// alone, so the same art finds its high-definition image wherever the game
// uses it. 64-bit FNV-1a over the width and the height as 32-bit
// little-endian words, then the width x height RGBA texels (4 bytes each,
// rows one after another); written as 16 lowercase hexadecimal digits, which
// is also the image's file name in a pack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::textures {

std::uint64_t texture_key(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
std::string key_text(std::uint64_t key);
// Whether a token can be a key (or an alias): exactly 16 lowercase hexadecimal digits.
bool is_key_text(std::string_view token);

}  // namespace qel::textures
