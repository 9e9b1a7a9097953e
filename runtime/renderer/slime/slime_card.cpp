/*
 * Decides whether an object draw shows a tracked slime and, if so, rewrites its transform and
 * constants so that the shader can draw a dome of goo in it. The node chain gives the slot, the
 * card's size gives the dome's radius and height, and the slot's motion gives the bounds over
 * which the card is stretched. The work is done on the slot itself, so the radius and colour set
 * here remain for later readers. The slots, the clock and the camera matrix must already belong to
 * the current frame.
 */
#include "runtime/renderer/slime/slime_card.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qel::slime {
namespace {

float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// The binary search relies on frame_slimes being sorted by id. Nodes are tried in the caller's
// order, so the first match wins, and slot is left untouched when nothing matches.
bool find_slime_slot(const LivingSlime& slime, std::span<const std::uint32_t> nodes, std::uint32_t& slot) {
    const auto& list = slime.frame_slimes();
    for (std::size_t k = 0; k < nodes.size() && k < 8; ++k) {
        const std::uint32_t key = nodes[k];
        auto it = std::lower_bound(list.begin(), list.end(), key,
                                   [](const std::pair<std::uint32_t, std::uint32_t>& e, std::uint32_t n) { return e.first < n; });
        if (it != list.end() && it->first == key) {
            slot = it->second;
            return true;
        }
    }
    return false;
}

BodyScale body_scale(const SlimeMotion& m) {
    // A negative base under the power 1.5 below would give NaN, so emerge is cut at 0 first.
    const float e = std::max(m.emerge, 0.0f);
    BodyScale b;
    // At rest (emerge 1, the rest 0) both factors are 1. Squash 1 gives radius 1.22 and height
    // 0.55, a flatter and wider dome; death 1 gives 1.5 and 0.12, a puddle. Emerge may overshoot
    // 1, but its effect on height stops at 1.3.
    b.radius = (0.35f + 0.65f * std::min(e, 1.0f)) * (1 + 0.18f * std::max(e - 1, 0.0f)) * (1 + 0.22f * m.squash) *
               (1 + 0.5f * m.death);
    b.height = std::max(std::pow(std::min(e, 1.3f), 1.5f) * (1 - 0.45f * m.squash) *
                            (1 - 0.5f * std::min(m.lunge, 0.0f) - 0.25f * std::max(m.lunge, 0.0f)) * (1 - 0.88f * m.death),
                        0.0f);
    return b;
}

// Has to stay at least as large as the dome drawn, or the card would cut the goo off. At rest, r 2
// and h 0.48 give rb 3.7 and hb 0.744.
void body_bounds(const SlimeMotion& m, float r, float h, float slide, float& rb, float& hb) {
    const BodyScale k = body_scale(m);
    const float lp = std::max(m.lunge, 0.0f);
    const float j = std::hypot(m.lean[0], m.lean[1]);
    // The radius factor counts as at least 1, so a small, emerging slime does not shrink the
    // bound.
    rb = r * (std::max(k.radius, 1.0f) * (1.85f + 0.9f * slide + 0.35f * m.crawl_amplitude + 1.9f * lp + 0.15f * std::fabs(m.ring)) +
              0.3f * j + 1.2f * std::fabs(m.bend));
    hb = h * (k.height * (1 + 0.3f * slide + 0.25f * lp) * (1 + 0.3f * m.crawl_amplitude) * 1.1f * (1 + 0.5f * std::fabs(m.ring)) *
                  (1 + 1.4f * j) +
              0.45f);
}

namespace {

// The card mesh's local box and texture range, and the half extents of its
// x and y sides in the world.
struct CardBox {
    // The ranges start inverted so that the first vertex sets both ends.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    float uv_lo[2] = {1e30f, 1e30f}, uv_hi[2] = {-1e30f, -1e30f};
    float hx = 0, hy = 0;
};

CardBox card_box(const scene::Mesh& mesh, const scene::SceneObject& object) {
    CardBox b;
    const std::size_t n = mesh.positions.size() / 3;
    for (std::size_t i = 0; i < n; ++i) {
        for (int a = 0; a < 3; ++a) {
            b.lo[a] = std::min(b.lo[a], mesh.positions[3 * i + std::size_t(a)]);
            b.hi[a] = std::max(b.hi[a], mesh.positions[3 * i + std::size_t(a)]);
        }
        // A mesh may have fewer texture coordinates than vertices. If it has none, the range is
        // still inverted after the loop and is set to zero there.
        if (mesh.uvs.size() >= 2 * i + 2)
            for (int a = 0; a < 2; ++a) {
                b.uv_lo[a] = std::min(b.uv_lo[a], mesh.uvs[2 * i + std::size_t(a)]);
                b.uv_hi[a] = std::max(b.uv_hi[a], mesh.uvs[2 * i + std::size_t(a)]);
            }
    }
    if (b.uv_lo[0] > b.uv_hi[0]) b.uv_lo[0] = b.uv_hi[0] = b.uv_lo[1] = b.uv_hi[1] = 0;
    // The axis length brings in the object's scale: a local width of 2 at scale 1.5 gives a half
    // extent of 1.5.
    b.hx = length3(&object.world[0]) * (b.hi[0] - b.lo[0]) * 0.5f;
    b.hy = length3(&object.world[3]) * (b.hi[1] - b.lo[1]) * 0.5f;
    return b;
}

// The test switches' motion: a fixed crawl velocity, and one hit at the
// first frame.
void apply_test_motion(LivingSlime& slime, const SlimeOptions& o, SlimeMotion& m, float radius) {
    const float vlen = std::hypot(o.test_velocity[0], o.test_velocity[1]);
    if (vlen != 0) {
        m.velocity[0] = o.test_velocity[0];
        m.velocity[1] = o.test_velocity[1];
        m.heading[0] = o.test_velocity[0] / vlen;
        m.heading[1] = o.test_velocity[1] / vlen;
        const float rr = std::max(radius, 0.3f);
        // The speed is measured in radii per second: 0.05 or less gives no crawl, 0.8 or more the
        // full one. Speed 1 at radius 2 gives 0.6.
        m.crawl_amplitude = std::clamp((vlen / rr - 0.05f) / 0.75f, 0.0f, 1.0f);
        // One crawl cycle covers 1.7 radii of travel. Whole turns are removed in double precision,
        // so the phase does not get coarse as the clock grows.
        const double turns = double(vlen) * slime.clock() / double(rr) / 1.7;
        m.crawl_phase = float(turns - std::floor(turns));
    }
    // The check that the ring is at rest keeps a motion already ringing from being reset.
    if (o.hit_test >= 0 && slime.frame_counter() == 1 && m.ring == 0 && m.ring_velocity == 0) {
        const float at[2] = {m.position[0], m.position[1]};
        m.reset(at, 0.0, radius, false);
        SlimeMotion::Event e;
        e.time = 0;
        e.kind = SlimeMotion::hit;
        e.strength = 1.0f;
        e.direction[0] = 1.0f;
        m.push(e);
        m.advance(at, o.hit_test);
    }
}

// Brings the card in front of the dome and widens it over the dome's sphere
// (reach: the dome's bounds; off: the card centre's distance from the foot).
void fit_card_to_dome(SlimeCard& out, const CardBox& box, const scene::Vec3& centre_local, const scene::Vec3& c,
                      float near, float reach, float off, float lift) {
    const float z = c[2];
    if (!(z > 1.2f * near)) return;
    // The card moves nearer by the dome's reach and lift but stops just beyond the near plane.
    // With z 10, reach 3, lift 0.5 and near 0.5, d is 6.5 and s_depth 0.65.
    const float d = std::max(1.05f * near, z - reach - lift);
    if (!(z > d)) return;
    const float s_depth = d / z;
    // The dome's near side looks larger than its centre, so the half width is scaled up by z over
    // the near side's depth. With z 10, reach 3 and off 1 it is 5.71, and a card with hx 2 is
    // widened 2.86 times.
    const float w = z * (reach + off) / std::max(z - reach, near);
    const float kx = std::clamp(w / std::max(box.hx, 0.001f), 1.0f, 6.0f);
    const float ky = std::clamp(w / std::max(box.hy, 0.001f), 1.0f, 6.0f);
    for (scene::Mat34* mv : {&out.model_view, &out.previous_model_view}) {
        scene::Mat34& x = *mv;
        for (std::size_t row = 0; row < 3; ++row) {
            const float r0 = x[row], r1 = x[3 + row], r2 = x[6 + row], r3 = x[9 + row];
            x[row] = s_depth * kx * r0;
            x[3 + row] = s_depth * ky * r1;
            x[6 + row] = s_depth * r2;
            // Scaling the whole matrix by s_depth moves the card along the view rays, so its
            // centre stays at the same place on screen. The two (1 - k) terms cancel the shift
            // that stretching about the local origin would cause.
            x[9 + row] = s_depth * (r3 + (1 - kx) * r0 * centre_local[0] + (1 - ky) * r1 * centre_local[1]);
        }
    }
    out.axis_scale[0] = kx;
    out.axis_scale[1] = ky;
    out.depth_scale = s_depth;
}

}  // namespace

// All checks come before the first write, so a false return leaves both the slot and out as they
// were.
bool slime_card(LivingSlime& slime, const SlimeCardInput& in, SlimeCard& out) {
    const SlimeOptions& o = slime.options();
    if (!o.enabled || slime.frame_slimes().empty() || !in.object || !in.mesh) return false;
    const scene::Mesh& mesh = *in.mesh;
    if (in.mesh_kind != 9 || mesh.positions.size() < 9 || !in.scene_draw || in.screen_or_exact) return false;
    std::uint32_t slot = 0;
    if (!find_slime_slot(slime, in.nodes, slot)) return false;
    SlimeSlot& s = slime.slots()[slot];
    const scene::SceneObject& object = *in.object;

    const CardBox box = card_box(mesh, object);
    const float hx = box.hx, hy = box.hy;
    const float extent = std::max(hx, hy);
    // Written as a negated range so that a NaN size is refused too.
    if (!(extent > 0.05f && extent < 60.0f)) return false;

    // A card with hx and hy of 1 gives radius 1.15 and height 0.276. On a low card the height
    // decides: hy 0.5 with hx 1 gives 0.92.
    const float radius = std::min(1.6f * hy, hx) * 0.92f * 1.25f;
    const float height = 0.24f * radius;
    s.body_radius = radius;
    out = SlimeCard{};
    out.slot = slot;
    out.model_view = object.view;
    out.previous_model_view = in.previous_model_view;
    out.rtpad2_bits = kSlimeDrawBit;
    // A slime whose scripted motion has ended still returns true, since false would bring the
    // game's flat card back. Its other constants stay zero.
    if (s.preview_gone) {
        out.slime[0][3] = radius;
        out.slime[1][3] = height;
        out.slime[6][3] = 0;
        slime.count_slime_draw();
        return true;
    }

    SlimeMotion& m = s.motion;
    const float clock = slime.clock_f();
    // Must run before the bounds and constants below, which read the motion it changes.
    apply_test_motion(slime, o, m, radius);

    // The floor centre under the card's centre, along the world's up.
    const scene::Mat34& wv = slime.world_to_view();
    const float* x_axis = &wv[0];
    const float* up = &wv[3];
    const float* z_axis = &wv[6];
    const scene::Vec3 centre_local = {(box.lo[0] + box.hi[0]) * 0.5f, (box.lo[1] + box.hi[1]) * 0.5f,
                                      (box.lo[2] + box.hi[2]) * 0.5f};
    scene::Vec3 c, f;
    scene::mat_xform(object.view, centre_local, c);
    scene::mat_xform(wv, {s.position[0], s.position[1], s.position[2]}, f);
    const float dc[3] = {c[0] - f[0], c[1] - f[1], c[2] - f[2]};
    // The foot is dropped from the drawn card's centre, so the dome stays under the card even if
    // the tracked position is slightly off sideways. The clamp limits how far a bad height can
    // pull it.
    const float lift = std::clamp(dot3(dc, up), 0.0f, 1.5f * extent);
    float foot[3] = {c[0] - lift * up[0], c[1] - lift * up[1], c[2] - lift * up[2]};
    out.lift = lift;
    // The foot, the centre and both matrices move by the same amount; otherwise the dome would
    // slide out of the card that carries it.
    if (s.preview_offset[0] != 0 || s.preview_offset[1] != 0)
        for (int a = 0; a < 3; ++a) {
            const float d = s.preview_offset[0] * x_axis[a] + s.preview_offset[1] * z_axis[a];
            foot[a] += d;
            c[std::size_t(a)] += d;
            out.model_view[9 + std::size_t(a)] += d;
            out.previous_model_view[9 + std::size_t(a)] += d;
        }

    // Full slide is reached at three radii per second, with a floor of 1 on the divisor for tiny
    // slimes: radius 1 at speed 1.5 gives 0.5.
    const float slide = std::min(1.0f, std::hypot(m.velocity[0], m.velocity[1]) / std::max(1.0f, 3.0f * radius));
    float rb = 0, hb = 0;
    body_bounds(m, radius, height, slide, rb, hb);
    fit_card_to_dome(out, box, centre_local, c, slime.near_distance(), std::sqrt(rb * rb + hb * hb),
                     std::hypot(c[0] - foot[0], c[1] - foot[1]), lift);

    // The slime takes the hue of a coloured texture; a grey one keeps the slot's.
    if (in.texture_average_known) {
        const float* a = in.texture_average;
        const float top = std::max({a[0], a[1], a[2], 0.001f});
        // The spread must exceed a quarter of the brightest channel. An average of 0.2, 0.6, 0.1
        // passes and becomes 0.33, 1, 0.17; 0.5, 0.5, 0.45 counts as grey.
        if (top - std::min({a[0], a[1], a[2]}) > 0.25f * top)
            for (int k = 0; k < 3; ++k) s.colour[k] = std::clamp(a[k] / top, 0.0f, 1.0f);
    }
    const float cross[3] = {x_axis[1] * up[2] - x_axis[2] * up[1], x_axis[2] * up[0] - x_axis[0] * up[2],
                            x_axis[0] * up[1] - x_axis[1] * up[0]};
    // The z axis is not sent itself; this sign records which side of the x and up axes it lies on.
    const float hand = dot3(cross, z_axis) >= 0 ? 1.0f : -1.0f;
    const float* uv_lo = box.uv_lo;
    const float* uv_hi = box.uv_hi;
    // The row order is a contract with the shader, which reads them as slime0 to slime8. The last
    // value of row 6 is the one the ended preview above sets to 0.
    const float values[9][4] = {
        {foot[0], foot[1], foot[2], radius},
        {up[0], up[1], up[2], height},
        {x_axis[0], x_axis[1], x_axis[2], clock},
        {m.heading[0], m.heading[1], slide, m.ring},
        {(uv_lo[0] + uv_hi[0]) * 0.5f, (uv_lo[1] + uv_hi[1]) * 0.5f, (uv_hi[0] - uv_lo[0]) * 0.5f, (uv_hi[1] - uv_lo[1]) * 0.5f},
        {s.colour[0], s.colour[1], s.colour[2], s.seed},
        {m.death, 1.0f, hand, o.death_preview >= 0 ? 0.0f : 1.0f},
        {m.crawl_phase, m.crawl_amplitude, m.lean[0], m.lean[1]},
        {m.squash, m.bend, m.lunge, m.emerge}};
    for (int i = 0; i < 9; ++i)
        for (int a = 0; a < 4; ++a) out.slime[i][a] = values[i][a];
    out.min_emission = 0.35f;
    slime.count_slime_draw();
    if (o.log) {
        const bool tex = in.texture_average_known;
        const float* a = in.texture_average;
        char line[512];
        std::snprintf(line, sizeof line,
                      "slime: slot %u node %08X obj %08X card %.2fx%.2f lift %.2f R %.2f view %.1f %.1f %.1f k %.2f/%.2f "
                      "fz %.3f uv %.0f..%.0f %.0f..%.0f vel %.2f %.2f hit %.2f tex %ux%u avg %.2f %.2f %.2f\n",
                      slot, object.node, in.node_word_10, double(2 * hx), double(2 * hy), double(lift), double(radius),
                      double(foot[0]), double(foot[1]), double(foot[2]), double(out.axis_scale[0]), double(out.depth_scale),
                      double(foot[2]), double(uv_lo[0]), double(uv_hi[0]), double(uv_lo[1]), double(uv_hi[1]),
                      double(m.velocity[0]), double(m.velocity[1]), double(m.ring), in.texture_size[0], in.texture_size[1],
                      double(tex ? a[0] : 0.0f), double(tex ? a[1] : 0.0f), double(tex ? a[2] : 0.0f));
        slime.log(line);
    }
    return true;
}

}  // namespace qel::slime
