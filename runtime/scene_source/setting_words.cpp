// Readers of scene setting words.
#include "runtime/scene_source/setting_words.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qel::scene_source {

// Turns typed HUD choices, switch text and an internal size into plain values. The optional
// overloads pass their text on as a pointer, null when unset, so both forms treat unset and empty
// text alike. scene_render_size returns the size it was given whenever the asked one does not
// apply.
HudWords hud_words(const HudChoice& hud) {
    HudWords w;
    w.style = hud.style == HudStyle::inline_layer ? 2u : hud.style == HudStyle::original ? 1u : 0u;
    w.integer = hud.scale == HudScale::integer;
    w.nearest = hud.filter == HudFilter::nearest;
    return w;
}

// strtod gives 0 for text with no leading number, so "0.0" and "off" are both false, while "2x" is
// true.
bool flag_value(const char* text, bool fallback) {
    if (!text || !*text) return fallback;
    return std::strtod(text, nullptr) != 0.0;
}

double number_value(const char* text, double fallback) {
    if (!text || !*text) return fallback;
    return std::strtod(text, nullptr);
}

bool flag_value(const std::optional<std::string>& text, bool fallback) {
    return flag_value(text ? text->c_str() : nullptr, fallback);
}

double number_value(const std::optional<std::string>& text, double fallback) {
    return number_value(text ? text->c_str() : nullptr, fallback);
}

std::pair<std::uint32_t, std::uint32_t> scene_render_size(const InternalScale& size, std::uint32_t width,
                                                          std::uint32_t height, float aspect) {
    const std::pair<std::uint32_t, std::uint32_t> keep{width, height};
    // The negated comparison also catches a NaN aspect.
    if (width == 0 || height == 0 || !(aspect > 0.0f)) return keep;
    if (size.width != 0 && size.height != 0) {
        const float ratio = float(size.width) / float(size.height);
        // One percent of the aspect, but at least 0.005. At 4:3 this is about 0.0133: 640 by 480
        // is taken, 1280 by 1024 (1.25) is not.
        const float tolerance = std::max(0.01f * aspect, 0.005f);
        if (std::fabs(ratio - aspect) <= tolerance) return {size.width, size.height};
        return keep;
    }
    if (size.factor >= 1 && size.factor <= 8) {
        // Factor 2 at 4:3 gives 768 lines, 1024 pixels wide.
        const std::uint32_t lines = 384u * size.factor;
        const double wide = std::round(double(aspect) * double(lines));
        return {std::max<std::uint32_t>(1u, std::uint32_t(wide)), lines};
    }
    return keep;
}

}  // namespace qel::scene_source
