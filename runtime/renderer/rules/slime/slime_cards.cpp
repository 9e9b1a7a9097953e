/*
 * Recognises a drawn card as a slime and turns it into the matrices and constants of a slime draw.
 * The object's node leads through the sorted registry to a slot, and the slot to a record owned by
 * the motion service. The card's bounds and the record's motion state then give the dome's size,
 * its foot on the floor and the stretched card. The record is shared state: radius, hue and, under
 * the test settings, motion are written back to it. Most work is done in view space.
 */
#include "runtime/renderer/rules/slime/slime_cards.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/renderer/rules/fluid_keys.h"
#include "runtime/renderer/rules/guest_walk.h"

namespace qel::scene_render::rules {
namespace {

using V3 = scene::Vec3;

float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// The registry must be sorted by node, since lower_bound searches it by halves. 0xFFFFFFFF doubles
// as the no-match result, so it cannot serve as a real slot.
std::uint32_t slime_slot(const scene::GuestRam& ram, const scene::SceneObject& object,
                         std::span<const std::pair<std::uint32_t, std::uint32_t>> registry) {
    std::uint32_t slot = 0xFFFFFFFFu;
    if (object.node == 0 || registry.empty()) return slot;
    walk_ancestors(ram, object, 8, [&](std::uint32_t node) {
        auto it = std::lower_bound(registry.begin(), registry.end(), node,
                                   [](const std::pair<std::uint32_t, std::uint32_t>& e, std::uint32_t n) { return e.first < n; });
        if (it != registry.end() && it->first == node) {
            slot = it->second;
            return true;
        }
        return false;
    });
    return slot;
}

bool slime_card(const scene::GuestRam& ram, const scene::SceneObject& object, const scene::Mesh& mesh,
                const scene::Mat34& previous_model_view, const ViewState& view, const SlimeFrameView& slime,
                const SlimeCardDraw& draw, SlimeMotionService& motion, SlimeCard& out) {
    // The smaller of the two counts keeps the loop below inside the positions array.
    const std::uint32_t n_vertices = std::uint32_t(std::min(mesh.positions.size() / 3, std::size_t{mesh.vertex_count()}));
    if (!draw.slime_level || slime.registry.empty() || draw.mesh_kind != 9 || !draw.writes_depth || n_vertices < 3 ||
        (draw.flags & (surface_flag::screen | surface_flag::exact)))
        return false;
    const std::uint32_t slot = slime_slot(ram, object, slime.registry);
    if (slot == 0xFFFFFFFFu) return false;
    SlimeRecord* record = motion.record(slot);
    if (!record) return false;
    SlimeRecord& r = *record;

    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    float uv_lo[2] = {1e30f, 1e30f}, uv_hi[2] = {-1e30f, -1e30f};
    for (std::uint32_t i = 0; i < n_vertices; ++i) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], mesh.positions[3 * i + a]);
            hi[a] = std::max(hi[a], mesh.positions[3 * i + a]);
        }
        if (mesh.uvs.size() >= 2 * std::size_t{i} + 2)
            for (int a = 0; a < 2; ++a) {
                uv_lo[a] = std::min(uv_lo[a], mesh.uvs[2 * i + a]);
                uv_hi[a] = std::max(uv_hi[a], mesh.uvs[2 * i + a]);
            }
    }
    const scene::Mat34& mv = object.view;
    // Elements 0-2 and 3-5 of the matrix are the images of the card's x and y axes, so their
    // lengths are its scales. A half width of 2 at scale 0.5 gives hx = 1.
    const float hx = (hi[0] - lo[0]) * 0.5f * length3(&mv[0]);
    const float hy = (hi[1] - lo[1]) * 0.5f * length3(&mv[3]);
    const float extent = std::max(hx, hy);
    // Written as a negated range so that a NaN extent is refused as well.
    if (!(extent > 0.05f && extent < 60.0f)) return false;
    const V3 centre_object = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    V3 c, f;
    scene::mat_xform(mv, centre_object, c);
    scene::mat_xform(view.view, {r.floor_world[0], r.floor_world[1], r.floor_world[2]}, f);

    // The dome is limited by the card's smaller side, with height weighted by 1.6. With hx = 1 and
    // hy = 0.5 the radius is 0.8 * 0.92 * 1.25 = 0.92 and the height about 0.22.
    const float radius = std::min(1.6f * hy, hx) * 0.92f * 1.25f;
    const float height = 0.24f * radius;
    r.radius = radius;
    // Every refusal returns before this point, so a false result leaves out as the caller passed
    // it.
    out = {};
    out.model_view = mv;
    out.previous_model_view = previous_model_view;
    out.rtpad2_bits = kSlimeCardBit;
    // A dead slime still counts as a card, but keeps its unstretched matrices and gets only radius
    // and height, with the last value of row 6 at 0.
    if (r.dead) {
        out.slime[6][3] = 0;
        out.slime[0][3] = radius;
        out.slime[1][3] = height;
        return true;
    }

    // A non-zero test motion replaces the record's own. The zero check also protects the division
    // that makes the direction a unit vector.
    const float vlen = std::hypot(slime.test_motion[0], slime.test_motion[1]);
    if (vlen != 0) {
        r.motion[0] = slime.test_motion[0];
        r.motion[1] = slime.test_motion[1];
        r.direction[0] = slime.test_motion[0] / vlen;
        r.direction[1] = slime.test_motion[1] / vlen;
        const float rr = std::max(radius, 0.3f);
        r.amp = std::clamp((vlen / rr - 0.05f) / 0.75f, 0.0f, 1.0f);
        // One cycle per 1.7 radii travelled, wrapped to below 1. At speed 0.5, time 4 and radius 1
        // that is 2 / 1.7 = 1.18, so 0.18. The product is taken in double to keep the fraction
        // precise at long running times.
        r.ph = float(std::fmod(double(vlen) * slime.running_time / double(rr) / 1.7, 1.0));
    }
    if (slime.test_time >= 0 && slime.seeding_mode == 1 && r.hs == 0 && r.hs_next == 0) {
        // The point is copied so that advance gets the same one as reset, whatever reset writes to
        // the record. This block must precede the size terms below, which read the record's motion
        // state.
        const float point[2] = {r.floor_point[0], r.floor_point[1]};
        motion.reset(r, point, 0.0f, radius, false);
        motion.add_hit(r);
        motion.advance(r, point, slime.test_time);
    }
    // Negative energy is raised to 0 because the power of 1.5 below is undefined for a negative
    // base.
    const float ec = std::max(r.energy, 0.0f), lp = std::max(r.lean, 0.0f);
    const float sn = std::min(1.0f, std::hypot(r.motion[0], r.motion[1]) / std::max(1.0f, 3.0f * r.motion_radius));
    const float rk = (0.35f + 0.65f * std::min(ec, 1.0f)) * (1 + 0.18f * std::max(ec - 1, 0.0f)) * (1 + 0.22f * r.sq) *
                     (1 + 0.5f * r.diffusion);
    const float hk = std::max(std::pow(std::min(ec, 1.3f), 1.5f) * (1 - 0.45f * r.sq) *
                                  (1 - 0.5f * std::min(r.lean, 0.0f) - 0.25f * lp) * (1 - 0.88f * r.diffusion),
                              0.0f);
    const float jlen = std::hypot(r.j[0], r.j[1]);
    // rb and hb are enlarged bounds used only to stretch the card; the constants carry the plain
    // radius and height. With energy 1 and the other terms 0, rb is 1.85 * radius and hb is 1.55 *
    // height.
    const float rb = radius * (std::max(rk, 1.0f) * (1.85f + 0.9f * sn + 0.35f * r.amp + 1.9f * lp + 0.15f * std::fabs(r.hs)) +
                               0.3f * jlen + 1.2f * std::fabs(r.bend));
    const float hb = height * (hk * (1 + 0.3f * sn + 0.25f * lp) * (1 + 0.3f * r.amp) * 1.1f * (1 + 0.5f * std::fabs(r.hs)) *
                                   (1 + 1.4f * jlen) +
                               0.45f);

    const float* up = slime.up;
    const float dc[3] = {c[0] - f[0], c[1] - f[1], c[2] - f[2]};
    const float h = dot3(dc, up);
    // h is the card centre's height above the floor point along up. A centre below the floor gives
    // no lift, and the cap stops a distant floor point from pulling the foot far away: h = 3 with
    // extent 1 lifts 1.5.
    const float lift = h < 0 ? 0.0f : std::min(h, 1.5f * extent);
    V3 foot = {c[0] - lift * up[0], c[1] - lift * up[1], c[2] - lift * up[2]};
    out.lift = lift;

    // The offset goes to the centre, the foot and both matrices alike, so it adds no movement
    // between the previous and current frame.
    if (r.body_offset[0] != 0 || r.body_offset[1] != 0) {
        for (int a = 0; a < 3; ++a) {
            const float o = r.body_offset[0] * slime.floor_x[a] + r.body_offset[1] * slime.floor_z[a];
            out.model_view[9 + a] += o;
            out.previous_model_view[9 + a] += o;
            c[a] += o;
            foot[a] += o;
        }
    }

    const float near = slime.near_value > 0 ? slime.near_value : 1.0f;
    const float d = c[2];
    float kx = 1, ky = 1;
    // Pulls the card towards the eye, in front of the dome's bounds. Scaling the whole view
    // position by s = d2 / d keeps its projection: with d = 10 and d2 = 8, the point (1, 0, 10)
    // becomes (0.8, 0, 8). Cards closer than 1.2 near distances are left alone.
    if (d > 1.2f * near) {
        const float reach = std::sqrt(rb * rb + hb * hb);
        const float d2 = std::max(1.05f * near, d - reach - lift);
        if (d2 < d) {
            const float s = d2 / d;
            const float delta = lift * std::hypot(up[0], up[1]);
            const float w = (reach + delta) * d / std::max(near, d - reach);
            // The factors only widen, by at most 6. With reach 2, delta 0, d = 10 and near 1, w is
            // 2 * 10 / 8 = 2.5, so hx = 1 gives kx = 2.5.
            kx = std::clamp(w / std::max(hx, 0.001f), 1.0f, 6.0f);
            ky = std::clamp(w / std::max(hy, 0.001f), 1.0f, 6.0f);
            for (scene::Mat34* m : {&out.model_view, &out.previous_model_view}) {
                scene::Mat34& x = *m;
                for (int row = 0; row < 3; ++row) {
                    // The old columns are read first because the new translation needs them
                    // unscaled. Its (1 - kx) and (1 - ky) terms cancel the widening at the card's
                    // centre, so the card grows about its middle, not its local origin.
                    const float r0 = x[row], r1 = x[3 + row], r2 = x[6 + row], r3 = x[9 + row];
                    x[row] = s * kx * r0;
                    x[3 + row] = s * ky * r1;
                    x[6 + row] = s * r2;
                    x[9 + row] =
                        s * (r3 + (1 - kx) * r0 * centre_object[0] + (1 - ky) * r1 * centre_object[1]);
                }
            }
        }
    }

    if (draw.texture_ready) {
        const float* a = draw.texture_mean;
        const float m = std::max({a[0], a[1], a[2], 0.001f});
        // Only a clearly coloured texture sets the hue; a greyish one leaves the record's earlier
        // hue. A mean of (0.2, 0.8, 0.4) has spread 0.6, above 0.2, and gives (0.25, 1, 0.5).
        if (m - std::min({a[0], a[1], a[2]}) > 0.25f * m)
            for (int k = 0; k < 3; ++k) r.hue[k] = std::clamp(a[k] / m, 0.0f, 1.0f);
    }

    const float* x_axis = slime.floor_x;
    const float* z_axis = slime.floor_z;
    // The sign of this product against x_axis tells the shader the handedness of the floor axes;
    // the default axes give 1.
    const float cross[3] = {up[1] * z_axis[2] - up[2] * z_axis[1], up[2] * z_axis[0] - up[0] * z_axis[2],
                            up[0] * z_axis[1] - up[1] * z_axis[0]};
    float (&k)[9][4] = out.slime;
    // Filled last, as the foot, hue and motion values are final only now.
    const float values[9][4] = {
        {foot[0], foot[1], foot[2], radius},
        {up[0], up[1], up[2], height},
        {x_axis[0], x_axis[1], x_axis[2], slime.shader_clock},
        {r.direction[0], r.direction[1], sn, r.hs},
        {(uv_lo[0] + uv_hi[0]) * 0.5f, (uv_lo[1] + uv_hi[1]) * 0.5f, (uv_hi[0] - uv_lo[0]) * 0.5f,
         (uv_hi[1] - uv_lo[1]) * 0.5f},
        {r.hue[0], r.hue[1], r.hue[2], r.seed},
        {r.diffusion, 1.0f, dot3(x_axis, cross) >= 0 ? 1.0f : -1.0f, slime.death_test >= 0 ? 0.0f : 1.0f},
        {r.ph, r.amp, r.j[0], r.j[1]},
        {r.sq, r.bend, r.lean, r.energy}};
    for (int i = 0; i < 9; ++i)
        for (int a = 0; a < 4; ++a) k[i][a] = values[i][a];
    out.min_emission = 0.35f;
    if (draw.log) {
        const bool tex = draw.texture_ready;
        const float* a = draw.texture_mean;
        char line[512];
        // The card size printed is the full size before stretching, while the view position
        // includes the body offset.
        std::snprintf(line, sizeof line,
                      "slime: slot %u node %08X obj %08X card %.2fx%.2f lift %.2f R %.2f view %.1f %.1f %.1f k %.2f/%.2f "
                      "fz %.3f uv %.0f..%.0f %.0f..%.0f vel %.2f %.2f hit %.2f tex %ux%u avg %.2f %.2f %.2f\n",
                      slot, object.node, object_identity(object), double(2 * hx), double(2 * hy), double(lift),
                      double(radius), double(c[0]), double(c[1]), double(c[2]), double(kx), double(ky), double(f[2]),
                      double(uv_lo[0]), double(uv_hi[0]), double(uv_lo[1]), double(uv_hi[1]), double(r.motion[0]),
                      double(r.motion[1]), double(r.hs), tex ? draw.texture_size[0] : 0u, tex ? draw.texture_size[1] : 0u,
                      double(tex ? a[0] : 0.0f), double(tex ? a[1] : 0.0f), double(tex ? a[2] : 0.0f));
        out.log_line = line;
        std::fputs(line, stderr);
    }
    return true;
}

}  // namespace qel::scene_render::rules
