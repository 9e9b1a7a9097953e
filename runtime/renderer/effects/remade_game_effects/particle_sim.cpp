/*
 * Turns the frame's groups into particles and moves the pool forward. assign_firsts must run
 * before simulate_pool, because the pool pass finds a new particle's group by searching the
 * offsets it stores in kcfs[2]. The pass then visits every slot once: spawn_particle overwrites
 * the slots in the fresh range and step_particle moves the rest, so a particle is not moved in the
 * pass that creates it. The pass returns the ring head, which the caller hands back on the next
 * call. Randomness is drawn only at spawn; later motion depends on the stored seed d[2], the time
 * and the particle's own state.
 */
#include "runtime/renderer/effects/remade_game_effects/particle_sim.h"

#include <algorithm>
#include <cmath>

namespace qel::effects {

namespace {

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back unchanged instead of dividing by zero.
V3 normalize(V3 a) {
    const float l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1 / l) : a;
}

// Two layers of sine waves, the second at half strength, so each component stays within 1.5 of
// zero. No component depends on its own coordinate (x uses only y and z, and so on), which makes
// the field free of divergence: it swirls particles around without gathering them at points.
V3 curl(V3 p, float time) {
    const V3 q = {p.x * 0.85f, p.y * 0.85f + 0.30f * time, p.z * 0.85f};
    const V3 A = {std::sin(1.7f * q.y + 1.3f * q.z + 0.9f * time), std::sin(1.5f * q.z + 1.9f * q.x + 0.7f * time),
                  std::sin(1.6f * q.x + 1.2f * q.y + 1.1f * time)};
    const V3 B = {std::cos(2.9f * q.z - 2.3f * q.y + 0.4f * time), std::cos(3.1f * q.x - 2.1f * q.z),
                  std::cos(2.7f * q.y - 2.5f * q.x + 0.5f * time)};
    return A + B * 0.5f;
}

// Vertical squash of the spawn ball: 1 leaves a sphere, 0.02 nearly a flat disc.
float flattening(std::uint32_t kind, float heat) {
    switch (kind) {
        case 1: return heat > 1.05f ? 0.65f : 0.25f;
        case 8: return 0.02f;
        case 10: return 0.68f;
        case 11: return 0.85f;
        case 12: return 0.90f;
        case 13: return 0.78f;
        case 14: return 0.55f;
        case 15: return 0.72f;
        case 4: case 5: case 6: return 0.48f;
        default: return 1;
    }
}

// The spinning push of several kinds: (sign cos a, k sin(m a), sign sin a).
V3 spin(float a, float sign, float ky, float my) { return {sign * std::cos(a), ky * std::sin(my * a), sign * std::sin(a)}; }

// A push across the velocity: perp / max(|v.xz|, floor_len) * k.
V3 across(V3 v, float sign, float floor_len, float k) {
    const V3 perp = {-v.z * sign, 0, v.x * sign};
    return perp * (k / std::max(std::sqrt(v.x * v.x + v.z * v.z), floor_len));
}

}  // namespace

// Counts 3, 5, 2 give firsts 0, 3, 8 and the total 10. An empty group shares its first with the
// group after it.
std::uint32_t assign_firsts(std::span<FxGroup> groups) {
    std::uint32_t total = 0;
    for (FxGroup& g : groups) {
        g.kcfs[2] = total;
        total += g.kcfs[1];
    }
    return total;
}

// A PCG-style integer hash that relies on unsigned wrap-around. The hashed output becomes the next
// state, and its top 24 bits over 2^24 convert exactly to a float from 0 up to but not including
// 1.
float FxRandom::next() {
    const std::uint32_t x = s_ * 747796405u + 2891336453u;
    const std::uint32_t w = ((x >> ((x >> 28) + 4u)) ^ x) * 277803737u;
    s_ = (w >> 22) ^ w;
    return static_cast<float>(s_ >> 8) / 16777216.0f;
}

// Every value comes from one stream, so the order and number of draws are part of the result:
// adding, removing or moving a call to next() changes all values after it. The draws are separate
// declarations where order matters, since C++ leaves the order of function arguments open. The
// branches draw different amounts, so the seed d[2] comes from a different place in the stream for
// each.
FxParticle spawn_particle(const FxGroup& g, std::uint32_t k, std::uint32_t ring_head) {
    FxRandom rnd(g.kcfs[3], k, ring_head);
    const std::uint32_t kind = g.kcfs[0];
    const float heat = g.col_heat[3];
    FxParticle p{};
    const float u0 = rnd.next(), u1 = rnd.next(), u2 = rnd.next();
    // The small offset keeps three draws of 0.5 from giving a zero direction.
    const V3 dir = normalize({2 * u0 - 1 + 0.0001f, 2 * u1 - 1 + 0.0001f, 2 * u2 - 1 + 0.0001f});
    // An exponent of 1/3 would fill the ball evenly; 0.45 packs particles closer to the centre. A
    // draw of 0.5 lands at 0.73 of the radius.
    const float r = g.pos_radius[3] * std::pow(rnd.next(), 0.45f);
    const float fy = flattening(kind, heat);
    p.a[0] = g.pos_radius[0] + dir.x * r;
    p.a[1] = g.pos_radius[1] + dir.y * r * fy;
    p.a[2] = g.pos_radius[2] + dir.z * r;
    const float r0 = rnd.next(), r1 = rnd.next(), r2 = rnd.next();
    const V3 rv = {r0 * 2 - 1, r1 * 2 - 1, r2 * 2 - 1};
    const V3 base = {g.vel_spread[0], g.vel_spread[1], g.vel_spread[2]};
    const float speed = g.vel_spread[3];
    const float life = g.size_life[1], size = g.size_life[0];
    V3 v;
    float col_k = 1;
    // These kinds keep the group's exact velocity and colour; only life (within 10 %) and size
    // (within 8 %) vary.
    if (kind == 8 || kind == 9) {
        v = base;
        p.b[3] = std::max(0.05f, life * (0.90f + 0.20f * rnd.next()));
        p.c[3] = size * (0.92f + 0.16f * rnd.next());
    } else if (kind == 13) {
        // Folds the direction into the upper half, so this kind never starts out pointing down
        // from its random direction.
        const V3 out = normalize({dir.x, 0.65f * std::fabs(dir.y) + 0.14f, dir.z});
        const float bl = std::sqrt(dot(base, base));
        // Below a base speed of 0.25 there is no useful heading, so fwd becomes out, their dot
        // product is 1 and the cone stays as it is.
        const V3 fwd = bl > 0.25f ? base * (1 / bl) : out;
        // Directions that stray from the heading are pulled forward by their shortfall below 0.55.
        // A dot product of -0.45 falls short by 1.0 and adds 1.15 of fwd.
        const V3 cone = normalize(out + fwd * (std::max(0.0f, 0.55f - dot(out, fwd)) * 1.15f));
        const float jet = 0.55f + 0.90f * rnd.next();
        v = base * jet + (cone * 0.62f + rv * 0.32f) * speed;
        p.b[3] = std::max(0.08f, life * (0.72f + 0.56f * rnd.next()));
        col_k = 0.86f + 0.28f * rnd.next();
        p.c[3] = size * (0.76f + 0.52f * rnd.next());
    } else {
        v = base + rv * speed;
        p.b[3] = std::max(0.05f, life * (0.65f + 0.7f * rnd.next()));
        col_k = 0.85f + 0.3f * rnd.next();
        p.c[3] = size * (0.7f + 0.6f * rnd.next());
    }
    p.b[0] = v.x;
    p.b[1] = v.y;
    p.b[2] = v.z;
    for (int i = 0; i < 3; ++i) p.c[i] = g.col_heat[i] * col_k;
    p.d[0] = heat;
    p.d[1] = static_cast<float>(kind);
    p.d[2] = rnd.next();
    p.d[3] = g.extra[0];
    // Starts the particle part-way through its life, so life must already be set. With extra[1] at
    // 1 and a life of 2 the age begins between 0.30 and 1.44; the position is not moved to match.
    if (g.extra[1] > 0.01f) p.a[3] = (0.15f + 0.57f * rnd.next()) * g.extra[1] * p.b[3];
    return p;
}

// Picks the forces for the kind, integrates velocity and then position, applies the floor and ages
// the particle last, so t is the age at the start of the step. The age and heat references write
// straight into the particle.
void step_particle(FxParticle& p, const FxSimStep& st) {
    float& age = p.a[3];
    const float life = p.b[3];
    // A zeroed slot counts as dead (0 >= 0) and leaves here, before the division by life.
    if (age >= life) return;
    const auto kind = static_cast<int>(std::lround(p.d[1]));
    const float t = std::clamp(age / life, 0.0f, 1.0f);
    const float s = p.d[2];
    const float sigma = s > 0.5f ? 1.0f : -1.0f;
    const float size = p.c[3];
    float& heat = p.d[0];
    const float time = st.time, dt = st.dt;
    // Larger particles of these kinds rise faster and ride broader, stronger swirls. A kind 0
    // particle of size 1 gets 1.4; at size 2 the product 2.8 is clamped to 2.4.
    float sc = 1;
    if (kind == 10 || kind == 13) sc = std::clamp(1.15f * size, 0.55f, 2.0f);
    if (kind == 0 || kind == 1 || kind == 3) sc = std::clamp(1.4f * size, 0.45f, 2.4f);
    float f = 1.3f, gt = 1;
    switch (kind) {
        case 0: f = 0.8f; break;
        case 10: f = 0.72f; break;
        case 13: f = 0.82f; break;
        case 11: f = 1.15f; gt = 1.75f; break;
        case 12: f = 0.85f; gt = 1.15f; break;
        case 4: f = 0.35f; break;
        default: break;
    }
    const V3 pos = {p.a[0], p.a[1], p.a[2]};
    const float rs = std::sqrt(sc);
    // The seed shifts the sample point, so particles at the same place still drift apart.
    const V3 turb = curl(pos * (f / rs) + V3{7 * s, 7 * s, 7 * s}, time * gt) * (st.turbulence * rs);
    const V3 v = {p.b[0], p.b[1], p.b[2]};
    float rise = 0, drag = 0, tg = 0, wm = 0.3f;
    V3 extra = {0, 0, 0};
    // Each kind sets vertical acceleration (negative falls), drag, turbulence gain and wind share,
    // plus an extra push for some.
    switch (kind) {
        case 0:
            rise = (0.65f + 1.05f * (1 - t)) * sc, drag = 0.78f, tg = 0.50f + 0.95f * t, wm = 0.8f;
            if (heat > 0.001f) heat *= std::exp(-1.45f * dt);
            break;
        case 1: {
            // Heat decays here, so a particle changes branch during its life: from 1.5 it drops
            // below 1.05 after about 0.34 of game time.
            const bool fireball = heat > 1.05f;
            rise = (fireball ? 3.4f : 2.9f) * sc, drag = fireball ? 1.55f : 1.9f, tg = 1.15f;
            heat *= std::exp(-1.05f * dt);
            break;
        }
        case 2: rise = -3.4f, drag = 0.42f, tg = 1.35f, wm = 0.50f; break;
        case 3: rise = 0.35f * sc, drag = 1.2f, tg = 1.0f + 1.5f * t; break;
        case 4: rise = 0.06f + 0.16f * std::sin(0.85f * time + 23 * s), drag = 1.55f, tg = 0.45f, wm = 0.25f; break;
        case 5: rise = -0.68f, drag = 1.20f, tg = 1.35f, wm = 1.15f; break;
        case 6:
            // Heat never changes for this kind, so it acts as a fixed selector between three
            // motions. Kinds 10, 13 and 14 use it the same way with two.
            if (heat > 0.5f) {
                rise = -15.5f - 3 * s, drag = 0.38f, tg = 0.18f, wm = 1.25f;
            } else if (heat > 0.2f) {
                rise = -0.55f, drag = 0.65f, tg = 0.85f, wm = 2.05f;
            } else {
                rise = -1.9f - 0.6f * s, drag = 1.05f, tg = 1.25f, wm = 1.55f;
                const float a = time * (2.4f + 2.2f * s) + 41 * s;
                extra = V3{std::cos(a), 0.35f * std::sin(1.3f * a), std::sin(a)} * 1.15f;
            }
            break;
        case 8:
        case 9: rise = 0, drag = 1.8f, tg = 0, wm = 0; break;
        case 10: {
            const bool trail = heat > 0.5f;
            rise = (trail ? 0.09f + 0.22f * (1 - t) : 0.26f + 0.48f * (1 - t)) * sc;
            drag = trail ? 1.48f : 1.18f, tg = (trail ? 0.85f : 1.15f) + 0.95f * t, wm = trail ? 0.52f : 0.38f;
            extra = spin(time * (1.8f + 1.5f * s) + 37 * s, sigma, 0.16f, 1.7f) * ((trail ? 0.55f : 1.45f) * (1 - 0.55f * t));
            break;
        }
        case 11:
            rise = 0.24f + 0.42f * std::sin(4.5f * time + 29 * s), drag = 0.85f, tg = 1.65f, wm = 0.35f;
            // The strength swings between -0.4 and 10, so the sideways push briefly reverses.
            extra = across(v, sigma, 0.5f, 4.8f + 5.2f * std::sin(7.5f * time + 41 * s)) +
                    V3{0, 1.35f * std::cos(6 * time + 19 * s), 0};
            break;
        case 12:
            rise = 0.50f + 0.36f * std::sin(2.2f * time + 23 * s), drag = 1.10f, tg = 1.20f, wm = 0.45f;
            extra = spin(time * (2.6f + 1.8f * s) + 53 * s, sigma, 0.35f, 1.4f) * 2.35f;
            break;
        case 13: {
            const bool linger = heat > 0.5f;
            // The rise turns into a fall with age, at t of about 0.32 when lingering and 0.44
            // otherwise.
            rise = (linger ? 0.14f * (1 - t) - 0.30f * t : 0.36f * (1 - t) - 0.46f * t) * sc;
            drag = linger ? 1.15f : 1.55f, tg = (linger ? 0.82f : 0.95f) + 0.85f * t, wm = linger ? 0.52f : 0.40f;
            const float a = time * (1.9f + 1.4f * s) + 43 * s;
            extra = V3{sigma * std::cos(a), -0.10f, sigma * std::sin(a)} * ((linger ? 0.45f : 0.85f) * (1 - 0.55f * t));
            break;
        }
        case 14: {
            const bool bloom = heat >= 0.5f;
            rise = (bloom ? 0.72f * (1 - t) - 0.42f * t : 1.25f * (1 - 0.55f * t)) * sc;
            drag = bloom ? 1.38f : 1.05f, tg = 0.72f + 0.65f * t, wm = bloom ? 0.45f : 0.18f;
            const float k = bloom ? 4.8f * (1 - 0.62f * t) : 7.8f * (1 - 0.25f * t);
            const float a = time * (3.2f + 2 * s) + 47 * s;
            extra = across(v, 1, 0.35f, k) + V3{std::cos(a), 0.28f * std::sin(1.3f * a), std::sin(a)} * 1.15f;
            break;
        }
        case 15:
            rise = (1.65f + 0.85f * (1 - t)) * sc, drag = 0.78f, tg = 0.85f, wm = 0.12f;
            extra = across(v, 1, 0.40f, 10.5f + 4.5f * std::sin(7 * time + 31 * s)) +
                    V3{0, 0.95f * std::cos(8 * time + 19 * s), 0};
            break;
        default:  // 7 and any unknown kind: a moth or firefly
            rise = 0.04f, drag = 2.8f, tg = 0.85f, wm = 0.16f;
            extra = V3{std::sin(11.3f * time + 47 * s) * std::cos(5.7f * time + 13 * s),
                       0.65f * std::sin(8.9f * time + 31 * s),
                       std::cos(10.7f * time + 61 * s) * std::sin(4.3f * time + 23 * s)} *
                    4.2f;
            break;
    }
    const V3 wind = {st.wind[0], st.wind[1], st.wind[2]};
    // The position uses the new, damped velocity. The exponential factor stays between 0 and 1 for
    // any non-negative dt, so a long step cannot flip the velocity as a linear drag could.
    V3 nv = v + (V3{0, rise, 0} + wind * wm + turb * tg + extra) * dt;
    nv = nv * std::exp(-drag * dt);
    V3 np = pos + nv * dt;
    if (st.floor > -1e8f) {
        // A bounce: the vertical speed is turned upward at 48 % and the horizontal speed keeps 68
        // %.
        if (kind == 2 && np.y < st.floor) {
            np.y = st.floor;
            nv = {nv.x * 0.68f, 0.48f * std::fabs(nv.y), nv.z * 0.68f};
        } else if ((kind == 10 || kind == 13 || kind == 14) && np.y < st.floor + 0.22f) {
            np.y = st.floor + 0.22f;
            nv.y = std::max(nv.y, 0.06f);
        } else if (kind == 6 && np.y < st.floor - 0.5f) {
            age = life;
        }
    }
    p.a[0] = np.x, p.a[1] = np.y, p.a[2] = np.z;
    p.b[0] = nv.x, p.b[1] = nv.y, p.b[2] = nv.z;
    age += dt;
}

// The fresh range may wrap past the end: with 8 slots, head 6 and 4 new particles, slots 6, 7, 0
// and 1 are written and 2 is returned. Requests beyond the pool size are dropped from the end.
std::uint32_t simulate_pool(std::vector<FxParticle>& pool, std::span<const FxGroup> groups, std::uint32_t fresh,
                            std::uint32_t ring_head, bool clear, const FxSimStep& s) {
    const auto n = static_cast<std::uint32_t>(pool.size());
    if (n == 0) return ring_head;
    if (clear) std::fill(pool.begin(), pool.end(), FxParticle{});
    fresh = std::min(fresh, n);
    // Written as !(dt > 0) so that a NaN step also leaves the pool untouched.
    if (!clear && fresh == 0 && !(s.dt > 0)) return ring_head;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t rel = (i + n - ring_head % n) % n;
        if (rel < fresh && !groups.empty()) {
            // Finds the last group whose first is not above rel, which passes over empty groups.
            // With firsts 0, 3, 3 and rel 3 it picks the third. It needs ascending firsts.
            std::size_t lo = 0, hi = groups.size();
            while (hi - lo > 1) {
                const std::size_t mid = (lo + hi) / 2;
                if (groups[mid].kcfs[2] <= rel) lo = mid; else hi = mid;
            }
            pool[i] = spawn_particle(groups[lo], rel - groups[lo].kcfs[2], ring_head);
            continue;
        }
        step_particle(pool[i], s);
    }
    return (ring_head + fresh) % n;
}

}  // namespace qel::effects
