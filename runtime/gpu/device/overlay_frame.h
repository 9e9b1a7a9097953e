// One snapshot of the menu overlay's draw data. So far it carries only the
// texture uploads, which must survive when a frame is replaced before it
// was drawn; the draw lists join it with the overlay drawing.
#pragma once

#include <cstdint>
#include <vector>

namespace qel::gpu {

struct OverlayTexture {
    std::uint64_t id = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // RGBA8, rows packed
};

struct OverlayFrame {
    std::vector<OverlayTexture> textures;
};

}  // namespace qel::gpu
