// The forest portal: drifting green mist, dark undergrowth, a warm light
// high behind the portal with shafts falling to pools on the ground,
// blinking sparks, a green glow with its rising specks, a stream of mist
// flowing towards the hub, ground glints, wandering sparks, motes, tumbling
// flakes, and the green screen tint.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/hub/portals.h"

namespace qel::scene_render::realm_hub {

namespace {

constexpr float kPi = 3.14159265f;

// What the layers share for one call of forest. Nothing is kept between frames: a layer works out
// each element again from t and its index, so a particle's whole path has to be expressible as a
// function of t.
struct Forest {
    Ctx& ctx;
    float t;
    float beta, phi;

    // The key picks a property and k the element, so reusing a key within one loop would tie two
    // properties together. The ranges quoted below take the result as 0 to 1.
    float r(int key, int k) const { return hub_rand(ctx.seed + std::uint32_t(key), k); }
};

void mists(Forest& f) {
    Ctx& ctx = f.ctx;
    const float t = f.t;
    for (int k = 0; k < 18; ++k) {
        // Every third puff drifts the other way at 0.7 of the speed, so the bank slides through
        // itself instead of moving as one sheet.
        const float d = k % 3 == 0 ? -0.7f : 1.0f;
        // Wraps x into a band 32 wide, from -16 to 16. The 192 is six whole bands, so it does not
        // change where a puff lands.
        const float x = std::fmod(32 * f.r(1, k) + (0.08f * f.r(2, k) + 0.11f) * t * d + 192, 32.0f) - 16;
        // The two ramps fade a puff in over x -16 to -11 and out over 11 to 16, which hides the
        // jump where x wraps. If the band changes, these limits must change with it.
        const float a = (1 - smooth01((x - 11) / 5)) * smooth01((x + 16) / 5) * 0.38f *
                        (0.28f * std::sin(1.7f * float(k) + 0.21f * t) + 0.72f);
        ctx.puff(2, {x, 0.18f * std::sin(0.3f * t + float(k)) + 1.35f * f.r(4, k) - 4.65f, 3 * f.r(3, k) - 15.2f},
                 4 * f.r(5, k) + 4.4f, 0.58f * f.r(6, k) + 0.9f, {0.44f, 0.76f, 0.48f, a},
                 0.05f * std::sin(1.3f * float(k)), 2, std::uint8_t((5 + 9 * k) % 256));
    }
    for (int k = 0; k < 10; ++k) {
        // The same wrap with a band of 22, from -11 to 11. The 110 is five bands, and the fades on
        // the next line cover the outer 3.5 at each end.
        const float x = std::fmod(22 * f.r(91, k) + (0.06f * f.r(92, k) + 0.09f) * t + 110, 22.0f) - 11;
        const float a = (1 - smooth01((x - 7.5f) / 3.5f)) * smooth01((x + 11) / 3.5f) * (0.06f * f.beta + 0.14f) *
                        (0.35f * std::sin(2.1f * float(k) + 0.18f * t) + 0.65f);
        ctx.puff(2, {x, 0.25f * std::sin(1.5f * float(k) + 0.22f * t) + 4 * f.r(93, k) - 1.6f, 2.5f * f.r(94, k) - 13},
                 2.4f * f.r(95, k) + 3.2f, 0.45f * f.r(96, k) + 0.85f, {0.62f, 0.82f, 0.48f, a},
                 0.06f * std::sin(float(k)), 2, std::uint8_t((110 + 11 * k) % 256));
    }
    const Rgba bank{0.12f, 0.28f, 0.15f, 0.42f};
    for (int i = 0; i < 5; ++i) {
        // Lift alternates between 0 and 0.9, so neighbouring puffs of the bank sit at two heights.
        // The loop after this one builds the right-hand bank from x 12.5 outwards, with shifted
        // phases so the sides do not sway in step.
        const float fi = float(i), lift = 0.9f * float(i % 2);
        ctx.puff_always(2, {0.6f * std::sin(0.13f * t + fi) - 1.6f * fi - 12.5f, -4.2f + lift, 3 * std::sin(2.3f * fi) - 4},
                        4, 1.5f, bank, 0, 2, std::uint8_t(160 + 7 * i));
    }
    for (int i = 0; i < 5; ++i) {
        const float fi = float(i), lift = 0.9f * float(i % 2);
        ctx.puff_always(2, {1.6f * fi + 12.5f + 0.6f * std::sin(0.13f * t + fi + 3), -4.2f + lift,
                            3 * std::sin(2.3f * fi + 1) - 4},
                        4, 1.5f, bank, 0, 2, std::uint8_t(197 + 7 * i));
    }
}

void undergrowth(Forest& f) {
    Ctx& ctx = f.ctx;
    const float t = f.t;
    constexpr Vec3 kClumps[4] = {{9, -6, -12.5f}, {10.3f, -6.5f, -11.7f}, {11.6f, -6, -10.9f}, {12.9f, -6.5f, -10.1f}};
    for (int n = 0; n < 4; ++n) {
        const Vec3& c = kClumps[n];
        ctx.puff_always(2, {c[0] + 0.4f * std::sin(0.2f * t + float(n)), c[1], c[2]}, 2.8f, 1.6f,
                        {0.05f, 0.12f, 0.07f, 0.55f});
    }
    for (int h = 0; h < 12; ++h) {
        const float fh = float(h);
        ctx.puff_always(2, {2.9f * fh - 16 + 0.7f * std::sin(2 * fh + 0.17f * t), 0.15f * std::sin(0.3f * t + fh) - 6.7f,
                            1.5f * std::sin(1.9f * fh) - 13},
                        5, 1.3f, {0.02f, 0.06f, 0.03f, 0.7f});
    }
    for (int j = 0; j < 9; ++j) {
        const float x = 2.25f * float(j) - 9;
        // Keeps the middle clear. The x values step by 2.25 from -9, so only j = 4, at x = 0,
        // falls within 1.2 of 0.2; its neighbours at -2.25 and 2.25 stay, leaving eight puffs.
        if (std::fabs(x - 0.2f) < 1.2f) continue;
        ctx.puff_always(3, {x, -4.3f, 0.6f * std::sin(2.7f * float(j)) - 12.6f}, 1.9f, 1, {0.01f, 0.05f, 0.02f, 0.75f});
    }
}

void light(Forest& f) {
    Ctx& ctx = f.ctx;
    const float t = f.t, beta = f.beta;
    const Vec3 l{0.5f, 7.2f, 3.5f};
    ctx.puff(1, l, 7, 4.5f, {1, 0.78f, 0.3f, 0.2f});
    ctx.puff(1, l, 3, 2.4f, {1, 0.86f, 0.45f, 0.08f * beta + 0.36f});
    ctx.puff(5, l, 1, 1, {1, 0.9f, 0.62f, 0.75f});
    ctx.puff(5, l, 0.45f, 0.45f, {1, 1, 0.92f, 1});
    ctx.puff(1, {0.5f, 5.7f, 3.5f}, 8, 1.6f, {1, 0.75f, 0.28f, 0.04f * beta + 0.1f});
    for (int k = 0; k < 22; ++k) {
        const float fk = float(k);
        // Gives each shaft its own slot of 17 / 22, about 0.77, and then shifts it by up to 0.5
        // either way. The slot centres run from about -8.1 to 8.1, so the shafts cover the width
        // without looking evenly spaced.
        const float ax = f.r(10, k) - 0.5f + (fk + 0.5f) * 17 / 22 - 8.5f;
        // The top takes only a tenth of the foot's x, so the shafts leave a narrow source near x
        // 0.45 and fan out towards the ground.
        const Vec3 a{0.1f * ax + 0.45f, 6.9f - 0.6f * f.r(12, k), 1.5f - 1.5f * f.r(17, k)};
        const Vec3 foot{0.35f * std::sin(0.11f * t + fk) + ax, -4.7f, 4 * f.r(11, k) - 12.5f};
        // Slow noise opens and closes each shaft: q starts to rise at a noise value of 0.28 and is
        // full at 0.72. The two pool puffs below use the same q, so a pool dims together with its
        // shaft.
        const float q = smooth01(
            (value_noise(std::uint32_t(9100 + k), (0.1f * f.r(13, k) + 0.22f) * t + 4.7f * fk) - 0.28f) / 0.44f);
        const float w1 = 0.65f * f.r(16, k) + 0.35f;
        const float al = (0.16f * f.r(14, k) + 0.14f) * q * (0.25f * beta + 0.75f);
        ctx.beam(5, a, foot, 0.1f * f.r(15, k) + 0.1f, w1, {1, 0.88f, 0.52f, al}, {1, 0.66f, 0.18f, 0.55f * al});
        ctx.puff(5, foot, 0.6f * w1 + 0.45f, 0.11f, {1, 0.78f, 0.32f, 0.42f * q});
        ctx.puff(5, foot, 0.2f * w1 + 0.12f, 0.04f, {1, 0.95f, 0.7f, 0.6f * q});
    }
    // Three wide, faint beams centred on x -5, 0 and 5. Their far end has zero alpha, so they die
    // out before an edge could show.
    for (int n = 0; n < 3; ++n) {
        const float x = 1.5f * std::sin(0.05f * t + 2 * float(n)) + 5 * float(n - 1);
        ctx.beam_always(5, {0.08f * x + 0.5f, 6.8f, 1}, {1.3f * x, -5, -12}, 0.9f, 4,
                        {1, 0.82f, 0.4f, (0.3f * beta + 0.7f) * 0.06f}, {1, 0.7f, 0.25f, 0});
    }
    for (int k = 0; k < 60; ++k) {
        // Beta scales the noise before the threshold, so it changes how many spots are lit as well
        // as how bright they are. At beta 1 a spot needs noise above 0.45, at beta 0 above 0.75.
        const float a = 0.3f * smooth01((value_noise(std::uint32_t(9300 + k), 2.9f * float(k) + 0.45f * t) *
                                             (0.4f * beta + 0.6f) -
                                         0.45f) /
                                        0.4f);
        ctx.puff(5, {20 * f.r(20, k) - 10, -4.75f, 5 * f.r(21, k) - 13.5f}, 0.3f * f.r(22, k) + 0.2f,
                 0.04f * f.r(23, k) + 0.05f, {1, 0.88f, 0.55f, a});
    }
}

void green_glow(Forest& f) {
    Ctx& ctx = f.ctx;
    const float t = f.t, phi = f.phi;
    struct Glow {
        Vec3 p;
        float w0, w1;
        Vec3 c;
        float a;
    };
    constexpr Glow kGlows[6] = {{{0, -3, -8.7f}, 2.2f, 2.6f, {0.1f, 0.9f, 0.4f}, 0.16f},
                                {{0, -3.3f, -8.7f}, 1, 1.5f, {0.15f, 0.95f, 0.45f}, 0.26f},
                                {{0, -3.6f, -8.7f}, 0.55f, 0.55f, {0.4f, 1, 0.6f}, 0.45f},
                                {{0, -3.7f, -8.7f}, 0.16f, 0.16f, {0.85f, 1, 0.85f}, 0.85f},
                                {{0, -4.82f, -9.2f}, 1.6f, 0.14f, {0.25f, 1, 0.45f}, 0.45f},
                                {{0, -4.85f, -11.7f}, 1, 0.07f, {0.3f, 1, 0.55f}, 0.3f}};
    // Alpha is held apart from the colour in the table so that phi can pulse all six puffs
    // together; the beam below follows the same pulse.
    for (const Glow& g : kGlows) ctx.puff(5, g.p, g.w0, g.w1, {g.c[0], g.c[1], g.c[2], g.a * phi});
    ctx.beam(1, {0, -4.8f, -8.7f}, {0.1f, 4, -5.7f}, 0.35f, 1.1f, {0.3f, 1, 0.55f, 0.12f * phi}, {0.2f, 0.9f, 0.45f, 0});
    for (int k = 0; k < 26; ++k) {
        const float fk = float(k);
        // Fraction of the speck's life, from 0 to 1, over a period of 4 to 7.5 units of t. The
        // random start spreads the specks along the column.
        const float life = std::fmod(f.r(31, k) + t / (3.5f * f.r(30, k) + 4), 1.0f);
        const float g = 2 * kPi * f.r(32, k) + 5 * life;
        // The spiral starts at radius 0.25 and widens with life. Only half the radius is applied
        // in z, which flattens the circle into an ellipse.
        const float rho = (f.r(33, k) + 0.5f) * 0.65f * life + 0.25f;
        const Vec3 p{rho * std::cos(g), 6 * life - 4.7f, 1.5f * life + 0.5f * rho * std::sin(g) - 9};
        // The sine over life is zero at birth and death, so the jump from the top back to y -4.7
        // is not seen. The first factor is flicker between 0.1 and 1.
        const float b = (0.45f * std::sin(3 * fk + 11 * t) + 0.55f) * std::sin(kPi * life);
        ctx.puff(5, p, 0.045f, 0.045f, {0.6f, 1, 0.7f, 0.95f * b});
        ctx.puff(5, p, 0.16f, 0.16f, {0.3f, 1, 0.45f, 0.16f * b});
    }
}

void ground(Forest& f) {
    Ctx& ctx = f.ctx;
    const float t = f.t;
    for (int k = 0; k < 24; ++k) {
        const float fk = float(k);
        // Here the drift is subtracted, so z falls from -4 towards -26 and then wraps. The 176 is
        // eight periods of 22, and the fades below cover both ends.
        const float z = std::fmod(22 * f.r(40, k) - (0.2f * f.r(41, k) + 0.35f) * t + 176, 22.0f) - 26;
        const float a = (1 - smooth01((z + 7) / 3)) * smooth01((z + 26) / 4) * 0.34f *
                        (0.35f * std::sin(2.3f * fk + 0.5f * t) + 0.65f);
        // Zero for z above -11 and one below -14. It widens both the sideways scatter, from 0.6 to
        // 2.2, and the puffs, so a narrow stream spreads out once it passes that stretch.
        const float wide = 1 - smooth01((z + 14) / 3);
        ctx.puff(2, {0.25f * std::sin(0.25f * t + fk) + (1.6f * wide + 0.6f) * (f.r(42, k) - 0.5f) + 0.2f,
                     0.3f * f.r(43, k) - 4.58f, z},
                 wide * (1.8f * f.r(44, k) + 1.4f) + 1.05f, 0.3f * f.r(45, k) + 0.42f, {0.62f, 0.88f, 0.66f, a},
                 0.05f * std::sin(fk), 2, std::uint8_t((40 + 7 * k) % 256));
    }
    for (int k = 0; k < 40; ++k) {
        const float z = 17 * f.r(50, k) - 22;
        const float x = (f.r(51, k) - 0.5f) * (z < -12 ? 3.0f : 1.4f) + 0.2f;
        // Clamping the sine leaves a glint dark for half its cycle, and the cube used for alpha
        // narrows the lit half to a short flash.
        const float p = std::max(std::sin((1.5f * f.r(52, k) + 2) * t + 2.7f * float(k)), 0.0f);
        ctx.puff(5, {x, -4.88f, z}, 0.4f * f.r(53, k) + 0.18f, 0.025f, {1, 0.95f, 0.78f, 0.6f * p * p * p});
        // The extra point appears only near the peak. Its alpha starts from 0 at p = 0.93 and
        // reaches 0.8 at p = 1, so it does not pop in.
        if (p > 0.93f) ctx.puff(5, {x, -4.85f, z}, 0.07f, 0.07f, {1, 1, 0.95f, (p - 0.93f) * 0.8f / 0.07f});
    }
    for (int k = 0; k < 40; ++k) {
        const float fk = float(k);
        const float x = (value_noise(std::uint32_t(9500 + k), 5 * fk + 0.25f * t) - 0.5f) * 2.4f + 20 * f.r(60, k) - 10;
        const float z = (value_noise(std::uint32_t(9600 + k), 7 * fk + 0.22f * t) - 0.5f) * 1.6f + 5 * f.r(61, k) - 14;
        const float y = 2.8f * f.r(62, k) - 4.5f + 0.5f * std::sin((0.4f * f.r(63, k) + 0.6f) * t + fk);
        // Runs from 0 to 2.2 per cycle, but the next line uses only the part up to 1. A spark is
        // therefore lit for about 45 percent of its cycle and rests for the remainder.
        const float c = std::fmod(t / (2 * f.r(64, k) + 2.2f) + f.r(65, k), 1.0f) * 2.2f;
        const float s = std::max(std::sin(std::min(c, 1.0f) * kPi), 0.0f);
        // The floor of 0.1 keeps a resting spark faintly visible.
        const float v = 0.9f * s * s * s + 0.1f;
        ctx.puff(5, {x, y, z}, 0.26f, 0.26f, {0.75f, 1, 0.25f, 0.2f * v});
        ctx.puff(5, {x, y, z}, 0.06f, 0.06f, {1, 1, 0.55f, 0.95f * v});
    }
}

void motes_and_flakes(Forest& f) {
    Ctx& ctx = f.ctx;
    const float t = f.t;
    for (int k = 0; k < 120; ++k) {
        const float fk = float(k);
        const float life = std::fmod(f.r(71, k) + t / (10 * f.r(70, k) + 14), 1.0f);
        const float x = 1.5f * life + 20 * f.r(72, k) - 10 + 1.5f * std::sin(0.17f * t + fk);
        const float y = 0.8f * std::sin(1.3f * fk + 0.3f * t) + 9 * f.r(74, k) - 4.5f - life;
        const float z = 8 * f.r(73, k) - 13;
        // All motes share one noise seed, sampled by x, so motes close together in x brighten
        // together as if crossing patches of light.
        const float p = smooth01((value_noise(9700, 0.6f * x + 0.1f * t) - 0.4f) / 0.4f);
        const bool green = k % 4 == 0;
        const float a = std::sin(kPi * life) * (0.65f * p + 0.35f) * (0.4f * std::sin(2.1f * fk + 5 * t) + 0.6f) *
                        (green ? 0.55f : 0.8f);
        if (green) ctx.puff(5, {x, y, z}, 0.065f, 0.065f, {0.55f, 1, 0.7f, a});
        else ctx.puff(5, {x, y, z}, 0.038f, 0.038f, {1, 0.9f, 0.55f, a});
    }
    // hu and hv are half diagonals: the corners lie on the two axes, so a flake is a diamond. The
    // first kind is a thin sliver, 0.16 by 0.02.
    struct Kind {
        float hu, hv;
        Vec3 base;
    };
    constexpr Kind kKinds[3] = {{0.16f, 0.02f, {0.36f, 0.44f, 0.13f}},
                                {0.1f, 0.06f, {0.78f, 0.55f, 0.16f}},
                                {0.1f, 0.06f, {0.36f, 0.5f, 0.14f}}};
    for (int v = 0; v < 30; ++v) {
        const float fv = float(v);
        const float life = std::fmod(f.r(81, v) + t / (7 * f.r(80, v) + 9), 1.0f);
        // Fades in over the first 6 percent of life and out over the last 7, hiding the return
        // from the ground to the start height.
        const float fade = (1 - smooth01((life - 0.93f) / 0.07f)) * smooth01(life / 0.06f);
        const float w = std::sin((0.6f * f.r(83, v) + 1.1f) * t + 2 * fv);
        const float a = (2.5f * f.r(86, v) + 2) * t + fv;
        const float b = 0.9f * w;
        const float y0 = 2.5f * f.r(82, v);
        // Height runs straight from y0 to -4.85 as life goes from 0 to 1; with y0 = 2 and life 0.5
        // it is -1.425. The sway w moves x and also tilts the flake through b.
        const Vec3 c{2 * life * (0.5f * f.beta + 0.5f) + 0.6f * w + 13 * f.r(84, v) - 6.5f, y0 + (-4.85f - y0) * life,
                     0.4f * std::cos(0.9f * t + fv) + 9 * f.r(85, v) - 11 - 2.5f * life};
        const Vec3 u{std::cos(a), std::sin(a) * std::cos(b), std::sin(a) * std::sin(b)};
        // Both axes have unit length, but the 1.2 added to the tilt means they are generally not
        // at right angles, so the diamond skews as it tumbles.
        const Vec3 vv{-std::sin(a), std::cos(a) * std::cos(b + 1.2f), std::cos(a) * std::sin(b + 1.2f)};
        const Kind& kind = kKinds[v % 3];
        const float shade = 0.45f * std::fabs(std::cos(0.7f * a + b)) + 0.55f;
        Vec3 corner[4];
        for (int i = 0; i < 3; ++i) {
            corner[0][i] = c[i] - kind.hu * u[i];
            corner[1][i] = c[i] + kind.hv * vv[i];
            corner[2][i] = c[i] + kind.hu * u[i];
            corner[3][i] = c[i] - kind.hv * vv[i];
        }
        fp::quad_local(ctx, 3, corner[0], corner[1], corner[2], corner[3],
                       {shade * kind.base[0], shade * kind.base[1], shade * kind.base[2], 0.95f * fade});
        // Shade lies between 0.55 and 1, so the glint shows only when a flake is turned near its
        // brightest. The slivers, v % 3 == 0, never get one.
        if (v % 3 != 0 && shade > 0.93f) ctx.puff(5, c, 0.12f, 0.12f, {1, 0.85f, 0.45f, 0.35f * fade});
    }
}

}  // namespace

void forest(Ctx& ctx) {
    const float t = ctx.t;
    // Beta wanders slowly between 0 and 1 because it is a product of two sines of different
    // periods. Phi stays between 0.56 and 1, so the green glow never goes out.
    Forest f{ctx, t, 0.5f * std::sin(0.37f * t) * std::sin(1.1f + 0.13f * t) + 0.5f,
             0.78f + 0.14f * std::sin(1.3f * t) + 0.08f * std::sin(3.1f * t + 0.7f)};
    mists(f);
    undergrowth(f);
    light(f);
    green_glow(f);
    ground(f);
    motes_and_flakes(f);
    ctx.offer_tint({0.3f, 0.66f, 0.22f}, {0.025f, 0.09f, 0.03f});
}

}  // namespace qel::scene_render::realm_hub
