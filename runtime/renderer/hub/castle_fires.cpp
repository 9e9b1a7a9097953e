// The castle portal's lights and weather: the gate fire, four wall torches
// with flame tongues and embers, two candle-lit windows, six lanterns along
// the path, rim lines on the keep, moonlight and firelight on the wet ground,
// slanting rain, drifting embers and motes, and the moonlit screen tint.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/hub/castle.h"

namespace qel::scene_render::realm_hub {

namespace {

constexpr float kPi = 3.14159265f;

// A torch's place in this table, plus one, is its fire number, and that place also seeds its
// tongues and embers. Reordering the entries therefore changes how each torch flickers.
constexpr Vec3 kTorches[4] = {{-0.62f, -0.95f, -1.55f}, {1.34f, -0.95f, -1.55f}, {-3.55f, -1.2f, -0.75f},
                              {4.35f, -1.3f, -0.7f}};
constexpr Vec3 kWindows[2] = {{-1.81f, 0.99f, -0.3f}, {2.69f, 0.9f, -0.51f}};
// The lanterns' path: (z, x, y) points.
constexpr float kPath[6][3] = {{-24, 0.4f, -4.9f}, {-17, 0.1f, -4.8f}, {-12, -0.9f, -4.6f},
                               {-8, -2.2f, -4.2f}, {-5, -1.4f, -3.3f}, {-3, -0.3f, -2.6f}};
constexpr Vec3 kRims[6][2] = {{{1.15f, 1.1f, -0.95f}, {1.15f, 3.79f, -0.95f}},
                              {{-1.24f, -0.1f, 0.15f}, {-1.24f, 2.0f, 0.15f}},
                              {{3.16f, -0.2f, -0.15f}, {3.16f, 1.95f, -0.15f}},
                              {{4.88f, -2.1f, -0.55f}, {4.88f, 0.12f, -0.55f}},
                              {{2.1f, -0.75f, -0.95f}, {2.1f, 0.85f, -0.95f}},
                              {{-0.55f, 3.81f, -0.92f}, {1.15f, 3.81f, -0.92f}}};
// Each pair is the x and z of the first streak in one warm reflection; the height comes from
// castle_ground.
constexpr float kWarm[4][2] = {{0.36f, -9}, {-1.2f, -11}, {1.6f, -12.5f}, {-3, -13}};

// Fire number 0 is the gate and 1 to 4 are the torches. Each fire takes its flicker once per frame
// and shares it among its glows, so they pulse together. The gate stacks three glows, from wide
// and faint to small and bright.
void gate_and_torches(Ctx& ctx) {
    const float t = ctx.t;
    const float f = fire_flicker(0, t);
    ctx.puff(5, {0.36f, -1.3f, -1.55f}, 3.2f, 2.4f, {1, 0.36f, 0.06f, 0.2f * f});
    ctx.puff(5, {0.36f, -1.45f, -1.5f}, 0.75f, 0.9f, {1, 0.58f, 0.2f, 0.55f * f});
    ctx.puff(5, {0.36f, -1.7f, -1.5f}, 0.3f, 0.38f, {1, 0.88f, 0.55f, 0.7f * f});
    for (int k = 0; k < 4; ++k) {
        const auto [x, y, z] = kTorches[k];
        const float fk = fire_flicker(k + 1, t);
        ctx.puff(5, {x, y + 0.4f, z + 0.25f}, 2.4f, 2.1f, {1, 0.32f, 0.05f, 0.13f * fk});
        ctx.puff(5, {x, y + 0.1f, z}, 1.1f, 1.2f, {1, 0.4f, 0.08f, 0.3f * fk});
        // The three tongues share one opacity, so a single test covers them all.
        if (0.85f * fk > kAlphaCut) {
            for (int m = 0; m < 3; ++m) {
                const float fm = float(m);
                // Each tongue sways at its own rate (13, 16 and 19 radians a second), and the
                // offsets by torch and tongue keep neighbours from moving in step.
                const float psi = (13 + 3 * fm) * t + 2.3f * float(k) + 2.1f * fm;
                const float h = 0.2f + 0.1f * value_noise(std::uint32_t(777 + 5 * k + m), 9 * t + 7 * fm + 3 * float(k));
                ctx.puff(5, {x + 0.045f * (fm - 1) + 0.035f * std::sin(psi), y + 0.08f + 0.55f * h, z}, 0.07f,
                         0.65f * h, {1, 0.48f + 0.1f * fm, 0.1f, 0.85f * fk}, -0.18f * (fm - 1) + 0.15f * std::sin(0.7f * psi));
            }
        }
        ctx.puff_always(5, {x, y + 0.08f, z}, 0.1f, 0.16f, {1, 0.86f, 0.45f, 1});
        ctx.puff_always(5, {x, y + 0.05f, z}, 0.05f, 0.08f, {1, 1, 0.9f, 1});
        for (int e = 0; e < 3; ++e) {
            const float fe = float(e);
            // p is the ember's age as a fraction of its life. The third ember ages 1.7 lives a
            // second, so it lasts about 0.59 s. Sideways swing grows with p, so an ember starts
            // exactly above its torch, and its opacity reaches zero at p = 1, which hides the jump
            // back down.
            const float p = std::fmod(hub_rand(k, e) + (1.1f + 0.3f * fe) * t, 1.0f);
            ctx.puff(5, {x + 0.12f * std::sin(3 * t + 2 * fe + float(k)) * p, y + 0.25f + 0.9f * p, z}, 0.025f, 0.025f,
                     {1, 0.7f, 0.25f, 0.9f * (1 - p)});
        }
    }
}

// Windows use fire numbers 10 and 11, lanterns 30 to 35. They stay clear of the gate and torch
// numbers because the number picks the noise seed, and a shared number would make two lights
// flicker alike.
void windows_and_lanterns(Ctx& ctx) {
    const float t = ctx.t;
    for (int w = 0; w < 2; ++w) {
        const auto [x, y, z] = kWindows[w];
        const float f = fire_flicker(10 + w, t);
        ctx.puff(5, {x, y, z}, 0.85f, 0.85f, {1, 0.42f, 0.08f, 0.26f * f});
        ctx.puff(5, {x, y - 0.02f, z}, 0.2f, 0.17f, {1, 0.7f, 0.3f, 0.75f * f});
    }
    for (int i = 0; i < 6; ++i) {
        const float f = fire_flicker(30 + i, t);
        const float z = 2.6f * float(i) - 16.5f;
        // Finds the path segment holding z. This relies on kPath being sorted by rising z, and the
        // limit of 4 keeps seg + 1 inside the table. For i = 2, z is -11.3, the search stops at
        // seg 2 (from -12 to -8), and u is 0.175, giving px of about -1.13 and py of -4.53.
        int seg = 0;
        while (seg < 4 && kPath[seg + 1][0] < z) ++seg;
        const float* a = kPath[seg];
        const float* b = kPath[seg + 1];
        const float u = std::clamp((z - a[0]) / (b[0] - a[0]), 0.0f, 1.0f);
        const float px = a[1] + (b[1] - a[1]) * u, py = a[2] + (b[2] - a[2]) * u;
        // Lanterns alternate between the two sides of the path, 1.5 from its middle line.
        const float x = i % 2 == 0 ? px - 1.5f : px + 1.5f;
        ctx.beam_always(3, {x, py - 0.1f, z}, {x, py + 0.75f, z}, 0.05f, 0.04f, {0.06f, 0.05f, 0.06f, 1},
                        {0.06f, 0.05f, 0.06f, 1});
        ctx.puff(5, {x, py + 0.1f, z}, 2.4f, 0.9f, {1, 0.45f, 0.12f, 0.18f * f});
        ctx.puff(5, {x, py + 0.85f, z}, 0.9f, 0.9f, {1, 0.5f, 0.16f, 0.3f * f});
        ctx.puff_always(5, {x, py + 0.85f, z}, 0.13f, 0.17f, {1, 0.88f, 0.55f, 1});
    }
}

void wet_ground(Ctx& ctx, const Storm& st) {
    const float t = ctx.t, F = st.flash;
    const float A = (0.3f + 0.1f * std::sin(0.7f * t)) * (1 + 1.5f * F);
    // The first five rims are upright edges that fade in from nothing at the foot to A at the top.
    // The last is the level top edge, so it starts at 0.4 A instead.
    for (int l = 0; l < 6; ++l)
        ctx.beam(5, kRims[l][0], kRims[l][1], 0.05f, 0.05f, {0.45f, 0.62f, 1, l == 5 ? 0.4f * A : 0.0f},
                 {0.62f, 0.78f, 1, A});
    // The moon's glitter path: 18 flat streaks whose x runs from about 2.0 to 6.7, towards the
    // moon's 7.9, as z goes from -14 to -0.4. They narrow on the way from 1.9 to 0.88.
    for (int i = 0; i < 18; ++i) {
        const float fi = float(i);
        const float alpha = (0.3f + 0.25f * std::sin(1.9f * fi + 2.3f * t)) * (1 + 1.2f * F);
        const float x = 0.35f * std::sin(1.7f * fi + 1.3f * t) + 7.9f * (0.25f + 0.035f * fi);
        const float z = 0.8f * fi - 14;
        ctx.puff(5, {x, castle_ground(x, z) + 0.12f, z}, 1.9f - 0.06f * fi, 0.07f, {0.7f, 0.84f, 1, alpha});
    }
    for (int s = 0; s < 4; ++s) {
        for (int m = 0; m < 5; ++m) {
            const float fm = float(m), fs = float(s);
            const float x = kWarm[s][0] + 0.25f * std::sin(2.3f * fm + 2 * t + fs);
            const float z = kWarm[s][1] - 0.55f * fm;
            // Streaks weaken with distance from the fire, the fifth having 0.4 of the first one's
            // strength, while the sine makes each shimmer between 0.2 and 1 of that.
            const float alpha = (1 - 0.15f * fm) * (0.6f + 0.4f * std::sin(3.1f * t + fm + fs)) * 0.22f;
            ctx.puff(5, {x, castle_ground(x, z) + 0.12f, z}, 0.55f - 0.05f * fm, 0.06f, {1, 0.55f, 0.18f, alpha});
        }
    }
    for (int i = 0; i < 26; ++i) {
        // Cutting off the negative half of the sine leaves each glint dark for half its cycle, and
        // squaring it below shortens the bright part to a brief sparkle.
        const float s = std::max(std::sin((1.3f + hub_rand(55, i)) * t + 2.7f * float(i)), 0.0f);
        const float alpha = s * s * 0.3f * (1 + 1.5f * F);
        if (alpha <= kAlphaCut) continue;
        const float x = -12 + 24 * hub_rand(51, i), z = -14 + 10 * hub_rand(53, i);
        ctx.puff(5, {x, castle_ground(x, z) + 0.12f, z}, 0.9f + 1.4f * hub_rand(57, i), 0.05f,
                 {0.55f, 0.72f, 1, alpha});
    }
}

void rain_and_motes(Ctx& ctx, const Storm& st) {
    const float t = ctx.t;
    for (int i = 0; i < 140; ++i) {
        const float v = 9 + 3 * hub_rand(71, i);
        // p is the fraction of the 16 unit fall completed. A drop with v = 12 takes 1.33 s from y
        // = 10 to y = -6. Head opacity follows sin(pi p), zero at both ends, so the wrap to the
        // top is not seen.
        const float p = std::fmod(hub_rand(73, i) + v * t / 16, 1.0f);
        const float x = 22 * hub_rand(75, i) - 11, z = 15 * hub_rand(77, i) - 12;
        const Vec3 head{x - 1.6f * p, 10 - 16 * p, z};
        ctx.beam(5, head, {head[0] + 0.12f, head[1] + 0.75f, z}, 0.012f, 0.012f,
                 {0.6f, 0.72f, 0.92f, 0.16f * (1 + 1.5f * st.flash) * std::sin(kPi * p)}, {0.6f, 0.72f, 0.92f, 0});
    }
    for (int i = 0; i < 60; ++i) {
        const float fi = float(i);
        const float life = 6 + 6 * hub_rand(61, i);
        const float p = std::fmod(hub_rand(63, i) + t / life, 1.0f);
        const float x = -9 + 18 * hub_rand(65, i) + 0.8f * std::sin(0.7f * t + fi);
        const float z = -8 + 12 * hub_rand(67, i) + 0.5f * std::cos(0.5f * t + fi);
        const float y = -5 + 11 * p;
        // The first factor fades a mote in and out over its rise from y = -5 to y = 6, hiding the
        // wrap. The second makes it twinkle between 0.2 and 1.
        const float base = std::sin(kPi * p) * (0.6f + 0.4f * std::sin(3 * fi + 9 * t));
        if (i % 3 != 0) ctx.puff(5, {x, y, z}, 0.06f, 0.06f, {1, 0.55f, 0.18f, 0.85f * base});
        else ctx.puff(5, {x, y, z}, 0.07f, 0.07f, {0.55f, 0.7f, 1, 0.35f * 0.6f * base});
    }
}

// Lightning lifts both tint colours towards white. A flash of 1 without sheet light gives g =
// 0.12, so the first colour's red goes from 0.42 to 0.54. Its blue stays at 0.92.
void screen_tint(Ctx& ctx, const Storm& st) {
    const float g = 0.12f * st.flash + 0.04f * st.sheet;
    ctx.offer_tint({std::min(0.42f + g, 1.0f), std::min(0.64f + g, 1.0f), 0.92f},
                   {std::min(0.07f + g, 1.0f), std::min(0.13f + g, 1.0f), std::min(0.27f + g, 1.0f)});
}

}  // namespace

float fire_flicker(int k, float t) {
    const float fk = float(k);
    return 0.72f + 0.18f * value_noise(std::uint32_t(501 + k), 7 * t + 13 * fk) + 0.1f * std::sin(23 * t + 5 * fk);
}

void castle_fires(Ctx& ctx, const Storm& st) {
    gate_and_torches(ctx);
    windows_and_lanterns(ctx);
    wet_ground(ctx, st);
    rain_and_motes(ctx, st);
    screen_tint(ctx, st);
}

}  // namespace qel::scene_render::realm_hub
