// The scripted slime motions: every tracked slime plays one motion (idle,
// crawl, start-stop, turn, hit, lunge, emerge, death) from a fixed start so
// that a chosen moment of it can be looked at, frame after frame.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/slime/goo_hash.h"
#include "runtime/renderer/slime/living_slime.h"

namespace qel::slime {
namespace {

// Normalises a floor vector; one too short to have a direction, as when an axis points straight
// up, falls back to +x instead of dividing by nearly zero.
void floor_direction(float x, float z, float* out) {
    const float n = std::hypot(x, z);
    if (n < 1e-5f) {
        out[0] = 1.0f;
        out[1] = 0.0f;
    } else {
        out[0] = x / n;
        out[1] = z / n;
    }
}

// The path's offset along right (r) and forward (a) at time p.
void path_offset(int mode, double p, const float* right, const float* forward, float* out) {
    const double q = p - 0.5;
    double r = 0, a = 0;
    switch (mode) {
    case crawl: r = 3.2 * q; break;
    // Waits at -1.28 until 0.25 s, then moves at 3.2 per second and stops at 1.05 s at 3.2 * 0.8 -
    // 1.28 = 1.28, so the run is centred on the base.
    case startstop: r = p < 0.25 ? -1.28 : 3.2 * (std::min(p, 1.05) - 0.25) - 1.28; break;
    case turn:
        r = 3.2 * (std::min(p, 0.5) - 0.25);
        a = -3.2 * std::max(q, 0.0);
        break;
    case lunge: r = std::min(p, 0.25) - 0.25; break;
    default: break;
    }
    out[0] = float(r) * right[0] + float(a) * forward[0];
    out[1] = float(r) * right[1] + float(a) * forward[1];
}

}  // namespace

// Replays the motion from its start on every call, so the pose depends on the chosen time and not
// on how many frames were drawn.
void LivingSlime::preview_frame() {
    const int mode = options_.preview_mode;
    const double h = options_.preview_time;
    const double rate = options_.preview_rate > 0 ? options_.preview_rate : 60;
    float right[2], forward[2];
    floor_direction(view_to_world_[0], view_to_world_[2], right);
    floor_direction(view_to_world_[6], view_to_world_[8], forward);
    // Crawl, turn and lunge get a run-in from -1.5 s so that the springs have settled into the
    // movement by time 0. A chosen time before the start becomes the start itself.
    const double s0 = (mode == crawl || mode == turn || mode == lunge) ? std::min(h, -1.5) : std::min(h, 0.0);

    for (const auto& [id, index] : frame_slimes_) {
        SlimeSlot& s = slots_[index];
        const float base[3] = {s.position[0], s.position[1], s.position[2]};
        float off[2];
        path_offset(mode, s0, right, forward, off);
        SlimeMotion m;
        m.radius = s.body_radius;
        const float start[2] = {base[0] + off[0], base[2] + off[1]};
        m.reset(start, s0, s.body_radius, mode == emerge);
        SlimeMotion::Event e;
        e.time = 0.25;
        e.strength = 1.0f;
        if (mode == death) {
            e.kind = SlimeMotion::death_start;
            m.push(e);
        } else if (mode == lunge || mode == hit_preview) {
            e.kind = mode == lunge ? SlimeMotion::lunge_start : SlimeMotion::hit;
            e.direction[0] = right[0];
            e.direction[1] = right[1];
            m.push(e);
        }
        s.position[0] = start[0];
        s.position[2] = start[1];
        s.trail_count = 0;
        s.trail_head = 0;
        // Preview time t maps to clock_ - (h - t), so the chosen moment falls on the current
        // clock. With h = 1 and s0 = -1.5 this first point is 2.5 s old.
        s.trail[0] = {start[0], base[1], start[1], clock_ - (h - s0)};
        s.trail_head = 1;
        s.trail_count = 1;
        // Steps through whole frames at the preview rate: 60 per second from -1.5 s begins at k =
        // -89. The frame that reaches h is snapped to it, so the motion ends exactly there.
        for (double k = std::ceil(rate * s0 - 1e-9) + 1;; k += 1) {
            double t = k / rate;
            const bool last = t >= h - 1e-9;
            if (last) t = h;
            path_offset(mode, t, right, forward, off);
            const float at[2] = {base[0] + off[0], base[2] + off[1]};
            m.advance(at, t);
            s.position[0] = at[0];
            s.position[2] = at[1];
            s.lay_trail_point(clock_ - (h - t));
            if (last) break;
        }
        s.motion = m;
        s.preview_offset[0] = off[0];
        s.preview_offset[1] = off[1];
        // The slot gets its base position back; the replayed displacement remains in
        // preview_offset.
        std::copy(base, base + 3, s.position);
        if (mode == death) {
            s.dead = h >= 0.25;
            s.preview_gone = h >= 0.75;
        }
        // Splats outlast the frame, so one is added on the first frame alone, with its birth dated
        // back to the death at 0.25 s.
        if (s.dead && frame_counter_ == 1)
            splats_.next() = {base[0], base[1], base[2], s.body_radius * 1.1f * 1.3f, float(clock_ - (h - 0.25)),
                              goo_seed(id), {s.colour[0], s.colour[1], s.colour[2]}, 0.0f};
        for (SlimeGlow& g : glows_) {
            if (g.slot != index) continue;
            g.world[0] = base[0] + off[0];
            g.world[2] = base[2] + off[1];
            // An offset is a direction, so it goes through the x and z rows of the matrix without
            // the translation.
            for (int a = 0; a < 3; ++a) g.view[a] += off[0] * world_to_view_[a] + off[1] * world_to_view_[6 + a];
            if (s.preview_gone) {
                g.colour = 0;
                g.radius = 0;
            }
        }
    }
}

}  // namespace qel::slime
