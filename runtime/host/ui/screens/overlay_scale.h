// The interface scale that the quality plaque, the loading caption and the
// profile screen share with the PC menu: the display's fit to an 860 × 760
// design (92 % of the width) times the user's scale, and never below 80 % of
// the user's scale (at most 1).
#pragma once

#include <algorithm>

namespace qel::ui_screens {

inline float overlay_scale(float width, float height, float ui_scale) {
    const float k = std::min(0.92f * width / 860.0f, height / 760.0f);
    const float g = std::clamp(ui_scale, 0.75f, 1.5f) * k;
    const float q = g < 0.45f ? 0.378f : 0.84f * std::min(g, 6.0f);
    return std::max(q, 0.8f * std::min(1.0f, ui_scale));
}

}  // namespace qel::ui_screens
