/*
 * Hashes a texture's size and texels into its 64-bit key and writes or checks the key's text form,
 * which pack lookups match exactly.
 */
#include "runtime/scene/texture_packs/texture_key.h"

#include <cstdio>

#include "runtime/platform/fnv1a.h"

namespace qel::textures {

std::uint64_t texture_key(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    std::uint8_t size[8];
    for (int i = 0; i < 4; ++i) {
        // Shifting makes the byte order the same on every processor: a width of 256 gives 0, 1, 0,
        // 0.
        size[i] = static_cast<std::uint8_t>(width >> (8 * i));
        size[4 + i] = static_cast<std::uint8_t>(height >> (8 * i));
    }
    const std::uint64_t h = fnv1a64(kFnvOffsetBasis, size, sizeof size);
    return fnv1a64(h, rgba, std::size_t{width} * height * 4);
}

std::string key_text(std::uint64_t key) {
    // Sixteen digits and the closing zero byte.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(key));
    return text;
}

bool is_key_text(std::string_view token) {
    if (token.size() != 16) return false;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace qel::textures
