/*
 * Turns a scene snapshot into the constants of one ripple step, and can run that step on the CPU.
 * Sources::frame picks a centre, derives dt and reset from the previous call and gathers the
 * stamps; Grid::advance snaps the centre to whole cells and packs a Constants block, which
 * reference_step applies to the previous cells. Sources and Grid both carry state from call to
 * call, so each expects one call per frame, in frame order.
 */
#include "runtime/renderer/surfaces/ripple.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qel::scene_render::surfaces::ripple {
namespace {

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
// Also works with a above b, giving a falling curve: smooth(1.0, 0.22, q) is 1 up to q = 0.22 and
// 0 from q = 1.
float smooth(float a, float b, float x) {
    const float t = clampf((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Thomas Wang's integer hash; its low 24 bits as a value in 0..1.
float wang(std::uint32_t n) {
    n = (n ^ 61u) ^ (n >> 16);
    n *= 9u;
    n ^= n >> 4;
    n *= 0x27D4EB2Du;
    n ^= n >> 15;
    return static_cast<float>(n & 0xFFFFFFu) / 16777216.0f;
}

// Snaps the grid's low corner to a whole cell: centre 10 gives floor(-14 / 0.1875) = -75. The 1e9
// limit keeps the cast in range, and the difference of two origins within an int.
int origin_cell(float centre, int fallback) {
    const float c = std::floor((centre - kHalfExtent) / kCell);
    if (!std::isfinite(c) || std::fabs(c) > 1e9f) return fallback;  // no usable focus: stay put
    return static_cast<int>(c);
}

// Once all slots are taken further stamps are dropped silently, so whatever is added first wins.
void add(Frame& f, float x, float z, float radius, float wave, float trail, float wake) {
    if (f.stamp_count >= kStamps) return;
    Stamp& s = f.stamps[f.stamp_count++];
    s = {x, z, radius, wave, trail, wake, 0, 0};
}

bool finite(float x, float z) { return std::isfinite(x) && std::isfinite(z); }

}  // namespace

float step_dt(float dt) {
    const float d = dt > 0 ? dt : 1.0f / 60.0f;  // NaN fails the test too
    return clampf(d, 1.0f / 240.0f, 0.05f);
}

// Keeps 11 significant bits: 0.1 is 0.8 * 2^-3, 0.8 * 2048 rounds to 1638, and the result is about
// 0.099976.
float to_half(float v) {
    if (!std::isfinite(v) || v == 0) return v;
    if (std::fabs(v) < 6.103515625e-05f) return std::nearbyint(v * 16777216.0f) / 16777216.0f;  // subnormal steps
    int e = 0;
    const float m = std::frexp(v, &e);
    return std::ldexp(std::nearbyint(std::ldexp(m, 11)), e - 11);
}

Constants Grid::advance(const Frame& frame) {
    const int tx = origin_cell(frame.center_x, origin_x_), tz = origin_cell(frame.center_z, origin_z_);
    int sx = 0, sz = 0;
    float cont = 0;
    // Old cells carry over only if the origin moved at most kMaxScroll cells on both axes;
    // otherwise cont stays 0 and the step starts from flat water.
    if (has_origin_ && !frame.reset && std::abs(tx - origin_x_) <= kMaxScroll && std::abs(tz - origin_z_) <= kMaxScroll) {
        // Must be taken before the origin is overwritten. Moving the centre from 10 to 10.5 takes
        // the origin from -75 to -72, so sx is 3 and new cell 0 continues old cell 3.
        sx = tx - origin_x_, sz = tz - origin_z_;
        cont = kContinue;
    }
    origin_x_ = tx, origin_z_ = tz;
    has_origin_ = true;
    ++counter_;

    Constants c;
    std::memset(&c, 0, sizeof c);
    const std::uint32_t count = std::min(frame.stamp_count, kStamps);
    const float grid[4] = {float(origin_x_) * kCell, float(origin_z_) * kCell, kCell, 1.0f / kGrid};
    const float shift[4] = {float(sx), float(sz), step_dt(frame.dt), float(counter_)};
    const float params[4] = {frame.rain_rate, cont, kTrailDecay, float(count)};
    std::memcpy(c.grid, grid, sizeof grid);
    std::memcpy(c.shift_dt, shift, sizeof shift);
    std::memcpy(c.params, params, sizeof params);
    for (std::uint32_t k = 0; k < count; ++k) {
        const Stamp& s = frame.stamps[k];
        const float p[4] = {s.x, s.z, s.radius, s.wave_amp}, t[4] = {s.trail_amp, s.wake_amp, s.vx, s.vz};
        std::memcpy(c.stamp_p[k], p, sizeof p);
        std::memcpy(c.stamp_t[k], t, sizeof t);
    }
    return c;
}

std::array<float, 4> Grid::shader_vector() const {
    if (!has_origin_) return {0, 0, 0, 0};
    return {float(origin_x_) * kCell, float(origin_z_) * kCell, 1.0f / kExtent, 1.0f};
}

// src and dst must be different vectors, because dst is cleared before src is read.
void reference_step(const Constants& c, const std::vector<Cell>& src, std::vector<Cell>& dst, bool half_store) {
    dst.assign(std::size_t(kGrid) * kGrid, Cell{});
    const int sx = static_cast<int>(std::round(c.shift_dt[0])), sz = static_cast<int>(std::round(c.shift_dt[1]));
    const float dt = c.shift_dt[2];
    const auto count = static_cast<std::uint32_t>(std::min(c.params[3], float(kStamps)));
    // The cap holds the wave's speed factor down on long steps; at 1/60 s the product is 0.433, so
    // it already applies.
    const float c_step = clampf(dt * 26.0f, 0.0f, 0.42f);
    const float velocity_damping = std::exp(-4.5f * dt), restoring = std::exp(-2.4f * dt);
    const float wake_fade = std::exp(-2.2f * dt);
    const float stamp_scale = clampf(dt * 60.0f, 0.25f, 1.5f);
    const auto at = [&](int x, int z) -> const Cell& { return src[std::size_t(z) * kGrid + std::size_t(x)]; };
    for (int z = 0; z < kGrid; ++z)
        for (int x = 0; x < kGrid; ++x) {
            float h = 0, prev = 0, trail = 0, wake = 0;
            const int px = x + sx, pz = z + sz;
            // The one-cell margin keeps the four neighbour reads inside src. Cells scrolled in
            // from outside it start at zero.
            if (c.params[1] > 0 && px >= 1 && px <= kGrid - 2 && pz >= 1 && pz <= kGrid - 2) {
                const Cell& s = at(px, pz);
                const float lap = (at(px - 1, pz)[0] + at(px + 1, pz)[0] + at(px, pz - 1)[0] + at(px, pz + 1)[0]) / 4 - s[0];
                // The difference of the two stored heights serves as velocity, and lap pulls the
                // cell towards its neighbours' mean.
                h = clampf((s[0] + (s[0] - s[1]) * velocity_damping + lap * c_step * 1.45f) * restoring, -1.5f, 1.5f);
                prev = s[0];
                // Trail falls by a fixed amount per second and reaches exactly zero, while wake
                // shrinks by a ratio.
                trail = clampf(std::max(0.0f, s[2] - kTrailDecay * dt), 0.0f, 1.0f);
                wake = clampf(std::max(0.0f, s[3] * wake_fade), 0.0f, 1.0f);
            }
            const float wx = c.grid[0] + (float(x) + 0.5f) * c.grid[2], wz = c.grid[1] + (float(z) + 0.5f) * c.grid[2];
            for (std::uint32_t k = 0; k < count; ++k) {
                const float* p = c.stamp_p[k];
                const float* t = c.stamp_t[k];
                // The lower bound also keeps the division for q away from zero.
                const float r = std::max(p[2], 0.25f);
                const float dx = wx - p[0], dz = wz - p[1], d2 = dx * dx + dz * dz;
                // Skips cells beyond 1.5 radii, where trail and wake are already zero and the ring
                // is negligible.
                if (d2 >= 2.25f * r * r) continue;
                const float q = std::sqrt(std::max(d2, 0.000001f)) / r;
                if (std::fabs(p[3]) > 0.0001f) {
                    // A crest near q = 0.55 around a dip: about 0.97 there and -0.64 at the
                    // centre.
                    const float ring = std::exp(-14.0f * (q - 0.55f) * (q - 0.55f)) - 0.65f * std::exp(-10.0f * q * q);
                    h = clampf(h + ring * p[3] * stamp_scale, -1.5f, 1.5f);
                }
                // Trail and wake take the maximum instead of adding, so a stamp repeated every
                // frame does not pile up.
                if (t[0] > 0.0001f) trail = clampf(std::max(trail, smooth(1.0f, 0.22f, q) * t[0]), 0.0f, 1.0f);
                if (t[1] > 0.0001f) wake = clampf(std::max(wake, smooth(1.15f, 0.25f, q) * t[1]), 0.0f, 1.0f);
            }
            if (c.params[0] > 0.01f && dt > 0.0001f) {
                const auto tick = static_cast<std::uint32_t>(c.shift_dt[3]);
                // Mixing in the frame counter moves the drops each step, yet the same constants
                // always give the same drops.
                const std::uint32_t h0 = (std::uint32_t(x) * 73856093u) ^ (std::uint32_t(z) * 19349663u) ^ (tick * 83492791u);
                // With rain rate 1 at 1/60 s this is 0.0012 per cell, about 79 drops over the
                // 65536 cells.
                const float probability = c.params[0] * 0.0012f * clampf(dt * 60.0f, 0.25f, 2.0f);
                if (wang(h0) < probability) h = clampf(h + (wang(h0 ^ 0x9E3779B9u) < 0.5f ? 0.22f : -0.22f), -1.5f, 1.5f);
            }
            const int edge = std::min(std::min(x, kGrid - 1 - x), std::min(z, kGrid - 1 - z));
            // Zero within two cells of the border, half at 12 and full from 22, which hides the
            // grid's edge and the blank cells that scrolling brings in.
            const float fade = smooth(2.0f, 22.0f, float(edge));
            Cell out = {h * fade, prev * fade, trail * fade, wake * fade};
            if (half_store)
                for (float& v : out) v = to_half(v);
            dst[std::size_t(z) * kGrid + std::size_t(x)] = out;
        }
}

Frame Sources::frame(const SceneInput& scene) {
    Frame f;
    float sx = 0, sz = 0;
    int heroes = 0;
    for (const Hero& h : scene.heroes)
        if (h.active && finite(h.x, h.z)) sx += h.x, sz += h.z, ++heroes;
    f.center_x = heroes > 0 ? sx / float(heroes) : scene.level_x;
    f.center_z = heroes > 0 ? sz / float(heroes) : scene.level_z;
    f.time = static_cast<float>(scene.time);
    f.rain_rate = scene.rain_ripples;
    if (seen_) {
        f.dt = static_cast<float>(std::clamp(scene.time - time_, 0.0, 0.05));
        // A new level, time running back over 0.5 or a jump over 1.5 discards the old water;
        // smaller gaps keep it, with dt capped at 0.05.
        f.reset = scene.level != level_ || scene.time < time_ - 0.5 || scene.time > time_ + 1.5;
    } else {
        f.dt = 1.0f / 60.0f;
    }
    seen_ = true;
    level_ = scene.level;
    time_ = scene.time;

    for (const Hero& h : scene.heroes) {
        if (!h.active || !finite(h.x, h.z)) continue;
        add(f, h.x, h.z, 1.35f, 0.85f, 0.95f, 0.72f);
        // After a reset no earlier trail exists, so three weakening stamps are laid behind the
        // hero, alternating sides. Four heroes then use at most 16 slots.
        if (!f.reset) continue;
        const float bx = -std::sin(h.heading), bz = -std::cos(h.heading);
        const float side_x = std::cos(h.heading), side_z = -std::sin(h.heading);
        struct Wake {
            float back, side, radius, wave, trail, wake;
        };
        static constexpr Wake kWakes[3] = {{1.15f, 0.28f, 0.85f, 0.4f, 0.71f, 0.35f},
                                           {2.3f, -0.28f, 0.85f, 0.2f, 0.57f, 0.175f},
                                           {3.45f, 0.28f, 0.85f, 0.133333f, 0.43f, 0.116667f}};
        for (const Wake& w : kWakes)
            add(f, h.x + bx * w.back + side_x * w.side, h.z + bz * w.back + side_z * w.side, w.radius, w.wave, w.trail,
                w.wake);
    }
    const std::size_t actors = std::min<std::size_t>(scene.actors.size(), 48);
    // Stopping at 28 leaves at least four slots for the bursts below.
    for (std::size_t i = 0; i < actors && f.stamp_count < 28; ++i) {
        const Actor& a = scene.actors[i];
        const float dx = a.x - f.center_x, dz = a.z - f.center_z;
        // 484 is 22 squared, just inside the grid's half extent of 24.
        if (finite(a.x, a.z) && dx * dx + dz * dz <= 484.0f) add(f, a.x, a.z, 1.15f, 0.65f, 0.8f, 0.55f);
    }
    for (const GoreBurst& b : scene.bursts) {
        const double age = scene.time - double(b.born);
        // A burst is stamped again on every frame of its first 0.25 of game time; one born in the
        // future waits.
        if (age >= 0 && age < 0.25 && finite(b.x, b.z)) add(f, b.x, b.z, 2.2f, 1.1f, 0.9f, 0.95f);
    }
    return f;
}

}  // namespace qel::scene_render::surfaces::ripple
