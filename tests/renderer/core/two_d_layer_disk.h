// The 2D layer tests' game disk: one 32 x 16 texture of one colour, and a
// blit of it at x 10, row 300.
#pragma once

#include <cstdint>

#include "runtime/scene/scene_frame.h"
#include "tests/renderer/core/solid_disk.h"

namespace qel::scene_render::test {

class OneBlitDisk final : public SolidDisk {
public:
    static constexpr std::uint32_t kId = 0x00070002u;
    OneBlitDisk() : SolidDisk({{kId, 32, 16, 0x30A0F0FFu}}) {}
};

inline scene::BlitRecord one_blit() {
    scene::BlitRecord b;
    b.texture = OneBlitDisk::kId;
    b.x = 10;
    b.y = 300;
    b.w = b.h = -1;
    b.params[2] = b.params[4] = 1.0f;
    b.word_48 = 0xFF102030u;
    return b;
}

}  // namespace qel::scene_render::test
