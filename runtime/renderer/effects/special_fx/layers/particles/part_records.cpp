// The particle layer's per-frame constant block.
#include "runtime/renderer/effects/special_fx/layers/particles/part_records.h"

#include <algorithm>

namespace qel::spfx {

namespace {

// Treats a zero size as 1, so an empty target gives no infinity.
float recip(std::uint32_t v) { return 1.0f / (v ? float(v) : 1.0f); }

}  // namespace

PartCB part_cb(const SpfxFrame& frame, const SpfxView& view, const PartCBState& s) {
    PartCB cb{};
    float* rows[3] = {cb.vrow0, cb.vrow1, cb.vrow2};
    for (int r = 0; r < 3; ++r) {
        std::copy(view.view[r], view.view[r] + 4, rows[r]);
        // Collects the second column of the view matrix, which is the world's y axis seen in view
        // space.
        cb.upv[r] = view.view[r][1];
    }
    const float vproj[4] = {view.proj_x, view.proj_y, view.proj_off_x, view.proj_off_y};
    std::copy(vproj, vproj + 4, cb.vproj);
    cb.scr[0] = view.ref_w, cb.scr[1] = view.ref_h, cb.scr[2] = view.near;
    cb.tgt[0] = float(view.width), cb.tgt[1] = float(view.height);
    cb.tgt[2] = recip(view.width), cb.tgt[3] = recip(view.height);
    cb.tm[0] = view.jitter_x, cb.tm[1] = view.jitter_y, cb.tm[2] = s.time, cb.tm[3] = s.dt;
    // The smallest of the three keeps both the frame's array and the block's array in range.
    const std::uint32_t lights = std::min({frame.light_count, kPartLights, kMaxLights});
    cb.misc[0] = s.unit;
    cb.misc[1] = s.high ? 1.0f : 0.0f;
    cb.misc[2] = s.high ? 0.1f : 0.08f;
    cb.misc[3] = float(lights);
    cb.cnt[0] = s.pool, cb.cnt[1] = s.groups, cb.cnt[2] = s.fresh, cb.cnt[3] = s.head;
    for (std::uint32_t i = 0; i < lights; ++i) {
        const SpfxLight& l = frame.lights[i];
        for (int c = 0; c < 3; ++c) {
            cb.lights[2 * i][c] = l.view_pos[c];
            // Each light takes two rows: position with range, then colour already multiplied by
            // intensity.
            cb.lights[2 * i + 1][c] = l.rgb[c] * l.intensity;
        }
        cb.lights[2 * i][3] = l.range;
    }
    return cb;
}

// Moves the write position past the new particles and wraps it: 8000 plus 500 in a pool of 8192
// gives 308. The sum is 64 bits wide so it cannot overflow before the remainder.
std::uint32_t advance_ring(std::uint32_t head, std::uint32_t fresh, std::uint32_t pool) {
    if (pool == 0) return 0;
    return std::uint32_t((std::uint64_t(head) + fresh) % pool);
}

}  // namespace qel::spfx
