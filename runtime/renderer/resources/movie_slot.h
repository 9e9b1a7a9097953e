// The renderer's one HD movie texture: a committed RGBA8 texture of the
// overlay's picture size in a slot of the texture cache. It is refilled in
// place while the size stays and made anew (the old one retired) when the
// size changes or the cache was flushed (the flush reuses its slot).
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/renderer/resources/texture_cache.h"

namespace qel::scene_render {

class MovieSlot {
public:
    // Whether the texture exists and still owns its slot in `cache`.
    bool usable(const TextureCache& cache) const { return resource_ && epoch_ == cache.texture_epoch(); }
    // Copies `rgba` (width x height x 4 bytes, rows packed) into the
    // texture, making it first unless `refill` and usable with this size.
    // False, with nothing recorded, when the cache has no slot left.
    bool upload(TextureCache& cache, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                bool refill);
    // The texture's record: slot, size, installed and opaque.
    const Tex& tex() const { return tex_; }
    // Hands the texture to the retire path (the renderer's flush).
    void release(TextureCache& cache);

private:
    std::shared_ptr<OwnedResource> resource_;
    std::uint32_t epoch_ = 0;
    Tex tex_;
};

}  // namespace qel::scene_render
