// Placement of the picture on the presenter's target.
#include "runtime/gpu/presenter/compose/picture_fit.h"

#include <algorithm>
#include <cmath>

namespace qel::gpu {
namespace {

// Works out where the picture goes on the target and whether it may be drawn nearest. fit_picture
// picks a size by aspect, whole-number factor or plain stretch, adjusts parity when a layer comes
// along, and centres the result. picture_filter must be given that same rectangle, since it checks
// that the picture fits inside it.
void aspect_fit(float rw, float rh, float a, float& w, float& h) {
    h = rw / a;
    if (h > rh) h = rh;
    w = a * h;
    if (std::fabs(w - rw) < 0.01f) w = rw;
    if (std::fabs(h - rh) < 0.01f) h = rh;
}

float to_parity(float v, std::uint32_t target) {
    long n = std::lroundf(v);
    // An even remainder lets the picture centre without a half pixel: 1441 on a 1920 target
    // becomes 1440, leaving 240 on each side.
    if ((n & 1) != static_cast<long>(target & 1)) n -= 1;
    if (n > static_cast<long>(target)) n = static_cast<long>(target);
    return static_cast<float>(n);
}

}  // namespace

PictureRect fit_picture(std::uint32_t target_width, std::uint32_t target_height, std::uint32_t sw, std::uint32_t sh,
                        float aspect, bool layer, const PresentOptions& options) {
    const float rw = static_cast<float>(target_width), rh = static_cast<float>(target_height);
    const float a = aspect > 0.1f ? aspect : 4.0f / 3.0f;
    float w = rw, h = rh;
    if (options.stretch && layer) {
        if (std::fabs(rw / std::max(rh, 1.0f) - a) > 0.004f * a) aspect_fit(rw, rh, a, w, h);
    } else if (options.integer_scale && !layer && sw > 0 && sh > 0) {
        // 320 by 240 on 1920 by 1080 gives min(6, 4) = 4, so 1280 by 960 at x 320, y 60. A source
        // larger than the target gives 0 and is shrunk by a fraction instead.
        const std::uint32_t k = std::min(target_width / sw, target_height / sh);
        if (k >= 1) {
            w = static_cast<float>(k * sw);
            h = static_cast<float>(k * sh);
        } else {
            const float s = std::min(rw / static_cast<float>(sw), rh / static_cast<float>(sh));
            w = s * static_cast<float>(sw);
            h = s * static_cast<float>(sh);
        }
    } else if (options.stretch) {
        // the whole target
    } else {
        aspect_fit(rw, rh, a, w, h);
    }
    if (layer) {
        w = to_parity(w, target_width);
        h = to_parity(h, target_height);
    }
    return {std::floor((rw - w) / 2), std::floor((rh - h) / 2), w, h};
}

std::uint8_t picture_filter(const PresentOptions& options, std::uint32_t pw, std::uint32_t ph, std::uint32_t sw,
                            std::uint32_t sh, const PictureRect& r) {
    if (options.integer_scale && sw > 0 && sh > 0 && pw % sw == 0 && ph % sh == 0 &&
        static_cast<float>(pw) <= r.width + 0.5f && static_cast<float>(ph) <= r.height + 0.5f)
        return 0;
    return options.filter;
}

}  // namespace qel::gpu
