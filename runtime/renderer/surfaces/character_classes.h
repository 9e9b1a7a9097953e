// Character texture classes: a per-texel map of how much of a character
// texture is painted skin, metal, hair and leather, from the texture's own
// texels, its clamp modes and the character's identity prior. The character
// shader takes the map's weights in place of its per-pixel colour rules.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "runtime/renderer/frame/heap_slots.h"

namespace qel::scene_render::surfaces::charclass {

struct Params {
    std::uint8_t clamp_s = 0;  // neighbours beyond the left/right border are clamped, not wrapped
    std::uint8_t clamp_t = 0;  // the same for the top/bottom border
    std::int32_t prior = 0;    // identity prior 0..7 of the character
};

// Fills `out` with width x height x 4 bytes: R skin, G metal, B hair,
// A leather (0..255 each, summing to at most about 255); texels with alpha
// below 128 are all zero. A texture narrower or lower than 2 texels gives
// all zeros.
void classify(const std::uint8_t* rgba, unsigned width, unsigned height, const Params& params,
              std::vector<std::uint8_t>& out);

// The class-map cache key of a texture's content key drawn with these
// clamp modes and prior.
std::uint64_t cache_key(std::uint64_t content_key, bool clamp_s, bool clamp_t, unsigned prior);

// The renderer's class maps: one entry per cache key, a descriptor or 0
// when no map was made (a failure is not retried).
class ClassMapCache {
public:
    static constexpr std::uint32_t kDescriptorLimit = heap_slot::kTextureEnd;
    static constexpr unsigned kClampS = 64, kClampT = 128;  // the renderer's texture flags

    // The draw's base texture as the renderer keeps it.
    struct Texture {
        bool ready = false;
        const std::uint8_t* rgba = nullptr;  // the CPU texel copy, when kept
        unsigned width = 0, height = 0;
        bool clamp_s = false, clamp_t = false;
        std::uint64_t content_key = 0;
    };
    // Installs width x height RGBA8 bytes as a texture with these flags;
    // the descriptor, or 0 when the install failed.
    using Install = std::function<std::uint32_t(const std::vector<std::uint8_t>&, unsigned, unsigned, unsigned)>;

    // The class-map descriptor of a draw with character flag word `flags`
    // (0: none); a non-zero one sets the class-map bit of `flags`.
    std::uint32_t bind(std::uint32_t& flags, const Texture& texture, std::uint32_t descriptors_used,
                       const Install& install);
    void clear() { maps_.clear(); }
    std::size_t size() const { return maps_.size(); }

private:
    std::unordered_map<std::uint64_t, std::uint32_t> maps_;
};

}  // namespace qel::scene_render::surfaces::charclass
