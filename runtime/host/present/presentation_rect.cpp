// Placement of the arcade picture in the output.
#include "runtime/host/present/presentation_rect.h"

#include <algorithm>
#include <cmath>

#include "runtime/settings/pc_settings.h"

namespace qel {

// Picks the picture's size by integer scaling, the 4:3 shape or the whole output, in that order of
// precedence, then centres it.
PresentationRect presentation_rect(int W, int H, int w, int h, const PcSettings& s) {
    PresentationRect r;
    if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return r;
    if (s.integer_scaling) {
        // A 320x240 source in 1920x1080 gives min(4, 6) = 4, so 1280x960; 0 means that not even
        // one whole copy fits.
        const int k = std::min(H / h, W / w);
        if (k > 0) {
            r.width = static_cast<float>(w * k);
            r.height = static_cast<float>(h * k);
        } else {
            // The output is smaller than the source: shrink to fit instead.
            const float f = std::min(static_cast<float>(H) / h, static_cast<float>(W) / w);
            r.width = w * f;
            r.height = h * f;
        }
    } else if (s.aspect_mode == "original") {
        // One unit of the 4:3 shape: 1920x1080 gives min(360, 480) = 360, so 1440x1080.
        const float u = std::min(static_cast<float>(H) / 3.0f, static_cast<float>(W) / 4.0f);
        r.width = 4.0f * u;
        r.height = 3.0f * u;
    } else {
        r.width = static_cast<float>(W);
        r.height = static_cast<float>(H);
    }
    // Rounding down keeps the origin on a whole pixel: 240.5 becomes 240.
    r.x = std::floor((W - r.width) / 2.0f);
    r.y = std::floor((H - r.height) / 2.0f);
    return r;
}

}  // namespace qel
