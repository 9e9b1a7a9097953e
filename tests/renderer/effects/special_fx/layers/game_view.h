// The view of the layer tests: the game's 512 x 384 picture (projection
// 384 both ways, centred at 256, 192) drawn at w x h, with identity view
// rows (world points are view points).
#pragma once

#include <cstdint>

#include "runtime/renderer/effects/special_fx/frame/frame_model.h"

namespace qel::spfx::test {

inline SpfxView game_view(std::uint32_t w, std::uint32_t h) {
    SpfxView v;
    v.width = w, v.height = h;
    v.ref_w = 512, v.ref_h = 384;
    v.proj_x = 384, v.proj_y = 384, v.proj_off_x = 256, v.proj_off_y = 192;
    return v;
}

}  // namespace qel::spfx::test
