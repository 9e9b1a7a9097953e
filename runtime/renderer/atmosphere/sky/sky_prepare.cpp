/*
 * Derives the sky's per-frame decisions from the frame's camera, options and stored march history.
 * SkyPlanner::prepare builds the constants, picks the cloud layers to march and, if there are any,
 * fills the march block against the camera of the last recorded march, which it inverts with
 * invert_affine. clouds_recorded must follow each prepare with the same result, because the next
 * frame's history test depends on what it stores. The free functions keep no state.
 */
#include "runtime/renderer/atmosphere/sky/sky_prepare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace qel::atmosphere {

float sky_focus_depth(std::optional<float> centroid_depth, float ref_depth) {
    if (centroid_depth && *centroid_depth > 1 && *centroid_depth < 4000) return *centroid_depth;
    return ref_depth > 0 ? ref_depth : 30.0f;
}

float sky_fog_far(const SkyFogFarInputs& in) {
    if (!in.volume_runs) return 0;
    int tier = std::clamp(in.volumetric, 0, 3);
    if (in.dynamic_resolution) {
        if (in.resolution_scale < 0.5f) tier = std::min(tier, 1);
        else if (in.resolution_scale < 0.8f) tier = std::min(tier, 2);
    }
    if (tier <= 0) return 0;
    const float d = in.ref_depth > 0 ? in.ref_depth : in.focus;
    // A depth of 20 gives 90, 100 gives 300 and 600 is cut from 1800 to 1500. The near-plane bound
    // is tested first and beats that cap: near_z 200 gives 1600.
    const float v = d < 30 ? 90.0f : 3 * std::min(d, 800.0f);
    return v < 8 * in.near_z ? 8 * in.near_z : std::min(v, 1500.0f);
}

int sky_cloud_steps(const char* text) {
    if (!text || !*text) return 4;
    // Text without a leading number parses as 0 and so becomes 2, not the default 4.
    return std::clamp(std::atoi(text), 2, 12);
}

std::array<F4, 3> invert_affine(const F4 r[3]) {
    const float a = r[0][0], b = r[0][1], c = r[0][2], d = r[1][0], e = r[1][1], f = r[1][2], g = r[2][0],
                h = r[2][1], i = r[2][2];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    std::array<F4, 3> out{};
    // A near-singular matrix returns all zeros, translation included, which avoids dividing by
    // almost nothing.
    if (std::fabs(det) <= 1e-12f) return out;
    const float k = 1 / det;
    const float m[3][3] = {{(e * i - f * h) * k, (c * h - b * i) * k, (b * f - c * e) * k},
                           {(f * g - d * i) * k, (a * i - c * g) * k, (c * d - a * f) * k},
                           {(d * h - e * g) * k, (b * g - a * h) * k, (a * e - b * d) * k}};
    for (int row = 0; row < 3; ++row) {
        out[row] = {m[row][0], m[row][1], m[row][2], 0};
        // The inverse translation is the negated old one taken through the inverse rotation:
        // identity with offset 5 in x gives -5.
        out[row][3] = -(m[row][0] * r[0][3] + m[row][1] * r[1][3] + m[row][2] * r[2][3]);
    }
    return out;
}

SkyPlanner::SkyPlanner(int level, std::uint32_t width, std::uint32_t height, bool cloud_half, int cloud_steps)
    : level_(level), width_(width), height_(height), cloud_half_(cloud_half), cloud_steps_(cloud_steps) {}

void SkyPlanner::scene_changed() {
    // last_marched_ may stay stale, since cloud_constants ignores it as history while these flags
    // are false.
    history_valid_ = marched_last_frame_ = false;
    hold_ = 0;
}

SkyCloudConstants SkyPlanner::cloud_constants(const SkyConstants& now) {
    SkyCloudConstants c{};
    const SkyConstants& last = last_marched_;
    float d2 = 0;
    for (int k = 0; k < 3; ++k) d2 += (now.v2w[k][3] - last.v2w[k][3]) * (now.v2w[k][3] - last.v2w[k][3]);
    const float O = 1 / now.screen[3];
    // History needs a march in the previous frame, an unchanged horizontal window and a camera
    // move of at most 3 * O: with screen[3] at 0.5 that is 6 units.
    const bool history = history_valid_ && marched_last_frame_ && d2 <= 9 * O * O &&
                         now.window[0] == last.window[0] && now.window[2] == last.window[2];
    const std::array<F4, 3> inv = invert_affine(last.v2w);
    for (int k = 0; k < 3; ++k) c.pw2v[k] = inv[k];
    c.pviewp = last.viewp;
    c.pmisc = {last.frame[0], last.frame[1], history ? 0.35f : 1.0f, 0};
    c.hsize = {float((width_ + 1) / 2), float((height_ + 1) / 2), 0, 0};
    static constexpr float kOffsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The counter advances only on marched frames, so four marches in a row visit all four offsets
    // whatever frames were skipped between them.
    const std::uint32_t k = frame_counter_++;
    c.cmisc = {kOffsets[k % 4][0], kOffsets[k % 4][1], float(cloud_steps_), float(k % 2)};
    return c;
}

SkyPrepared SkyPlanner::prepare(const SkyFrame& f, const SkyOptions& options) {
    SkyPrepared p;
    p.constants = make_constants(f, level_, width_, height_, &p.realm, nullptr, options);
    SkyConstants& c = p.constants;
    p.deck_mode = c.landp[0] > 2.5f && c.landp[0] < 3.5f && c.dbg[3] > 0;
    const bool ultra = level_ == 2;
    p.slab = cloud_half_ && p.realm->cloud_slab && ultra && f.void_known && c.cloud[1] - f.void_y > c.cloud[2];
    // The hold is refilled before the test and counted down after it, so exactly 45 unseen frames
    // still pass the hold test once the sky disappears.
    if (f.sky_visible) hold_ = kHoldFrames;
    p.sky_pixels = cloud_half_ && ultra && c.hcl[0] > 0.5f && c.flags[1] > 0.25f && (hold_ > 0 || f.panorama != 0);
    if (hold_ > 0 && !f.sky_visible) --hold_;
    p.clouds_now = p.slab || p.sky_pixels;
    if (cloud_half_) {
        c.cloud[0] = p.slab ? 1.0f : 0.0f;
        c.dbg[1] = p.sky_pixels ? 1.0f : 0.0f;
    }
    if (p.clouds_now) p.cloud = cloud_constants(c);
    return p;
}

void SkyPlanner::clouds_recorded(const SkyPrepared& p) {
    if (!cloud_half_) return;
    if (p.clouds_now) {
        last_marched_ = p.constants;
        history_valid_ = marched_last_frame_ = true;
    } else {
        // history_valid_ stays set, but one frame without a march is enough to make the next march
        // start without history.
        marched_last_frame_ = false;
    }
}

bool sky_skips_object(const SkySkipInputs& in) {
    if (!in.prepared || !in.translucent || in.mesh_kind != 12) return false;
    if ((in.flags & 0x1800u) != 0x1800u) return false;
    if (in.realm != 11 || (in.level != 2 && in.level != 3)) return false;
    if (!in.void_known || !in.deck_mode || in.bowl_off || !in.has_vertices) return false;
    // With D = 10 the focus must be at least about 3.18 and the extent above 3000. The negated
    // comparison also rejects a NaN height.
    const float D = in.floor_y - in.void_y;
    if (!(D > 1) || 1.4f * D / 4.4f > in.focus) return false;
    return in.horizontal_extent > 300 * D;
}

float horizontal_extent(std::span<const float> pos, const float m[12]) {
    float lo[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    float hi[2] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
    for (std::size_t i = 0; i + 2 < pos.size(); i += 3) {
        const float x = pos[i], y = pos[i + 1], z = pos[i + 2];
        const float wx = m[0] * x + m[1] * y + m[2] * z + m[3];
        const float wz = m[8] * x + m[9] * y + m[10] * z + m[11];
        lo[0] = std::min(lo[0], wx), hi[0] = std::max(hi[0], wx);
        lo[1] = std::min(lo[1], wz), hi[1] = std::max(hi[1], wz);
    }
    // With no full vertex the bounds still hold their extreme start values, so their difference
    // would be meaningless.
    if (pos.size() < 3) return 0;
    return std::max(hi[0] - lo[0], hi[1] - lo[1]);
}

}  // namespace qel::atmosphere
