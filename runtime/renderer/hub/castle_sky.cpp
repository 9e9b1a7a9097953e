// The castle portal's stormy night: the lightning of the frame, the sky
// curtain and ground slab, the two drifting cloud banks, the moon with its
// halo, craters and wisps, the moonlit glows on the keep, the light fan and
// moon rays, the sky flash and forked bolt, and three kinds of low mist.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/hub/castle.h"

namespace qel::scene_render::realm_hub {

namespace {

constexpr float kPi = 3.14159265f;

// Stations are 0.25 apart from 8 to 18 on either side, where the curtain fades out, and 4 apart in
// the evenly opaque middle. Station 40 is at -8 and station 44 at 8, so the pieces meet without a
// gap.
float station_x(int i) {
    if (i < 40) return -18.0f + 0.25f * float(i);
    if (i < 44) return -8.0f + 4.0f * float(i - 40);
    return 8.0f + 0.25f * float(i - 44);
}

// Rows are 0.25 high up to y = 3.5, the stretch over which opacity changes, then three tall rows
// reach 16. The index must not exceed 37, the last one kTop covers.
float station_y(int j) {
    constexpr float kTop[3] = {7.6666665f, 11.833333f, 16.0f};
    return j < 35 ? -5.0f + 0.25f * float(j) : kTop[j - 35];
}

// An arc of radius 37 bending round the scene: z is 3.3 at the middle and about -1.4 at x = 18.
// The lower limit of 1 keeps the square root real for x beyond the radius.
float curtain_z(float x) { return std::sqrt(std::max(1369.0f - x * x, 1.0f)) - 33.7f; }

void curtain(Ctx& ctx) {
    for (int i = 0; i < kCurtainColumns; ++i) {
        const float x0 = station_x(i), x1 = station_x(i + 1);
        const float w = 1 - smooth01((std::fabs(x0 + x1) / 2 - 8) / 10);
        if (w <= kAlphaCut) continue;
        const float z0 = curtain_z(x0), z1 = curtain_z(x1);
        for (int j = 0; j < kCurtainRows; ++j) {
            const float y0 = station_y(j), y1 = station_y(j + 1);
            // Opacity rises from about a quarter at the foot to full at y = 3.5, times the side
            // fade w. Each quad has one value, which is why the rows and columns are fine where it
            // changes.
            const float alpha = (0.25f + 0.75f * smooth01(((y0 + y1) / 2 + 5) / 8.5f)) * w;
            if (alpha <= kAlphaCut) continue;
            const Rgba c{0.06f, 0.11f, 0.20f, alpha};
            const Vec3 a = ctx.world({x0, y0, z0}), b = ctx.world({x1, y0, z1}), d = ctx.world({x1, y1, z1}),
                       e = ctx.world({x0, y1, z0});
            // Each quad is added three times to build up cover. Under plain alpha blending, an
            // opacity of 0.25 would add up to about 0.58.
            for (int copy = 0; copy < 3; ++copy) {
                ctx.triangle_world(0, a, b, d, c);
                ctx.triangle_world(0, a, d, e, c);
            }
        }
    }
}

// Covers x from -16 to 16 and z from -18 to 3. It is raised 0.06 above castle_ground, below the
// glints of the wet ground, which are raised 0.12.
void ground_slab(Ctx& ctx) {
    const Rgba c{0.03f, 0.07f, 0.12f, 1};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            const float x0 = 8.0f * float(i) - 16, x1 = x0 + 8, z0 = 7.0f * float(k) - 18, z1 = z0 + 7;
            const auto at = [](float x, float z) { return Vec3{x, castle_ground(x, z) + 0.06f, z}; };
            // Opaque: one pair per cell (24 triangles in all).
            ctx.triangle(0, at(x0, z0), at(x1, z0), at(x1, z1), c);
            ctx.triangle(0, at(x0, z0), at(x1, z1), at(x0, z1), c);
        }
    }
}

// One layer of drifting clouds: depth is its z, low and high bound the cloud heights, and scale
// sizes the puffs.
struct Bank {
    float depth, speed, opacity, low, high, scale;
    int clouds;
};
constexpr Bank kBanks[2] = {{3.7f, 0.35f, 1.0f, 1.5f, 13, 1.45f, 12}, {2.8f, 0.7f, 0.9f, 3, 11, 1.05f, 10}};

void cloud_banks(Ctx& ctx, const Storm& st) {
    const float t = ctx.t;
    for (int r = 0; r < 2; ++r) {
        const Bank& bank = kBanks[r];
        for (int k = 0; k < bank.clouds; ++k) {
            // The key fixes a cloud's random traits for good, so only its drift and sway change
            // with time. Banks are 100 keys apart, so a bank must stay below 100 clouds to keep
            // its keys apart from the next one's.
            const int key = 1000 + 100 * r + k;
            // Drift wraps over 60 units, from -30 to 30. The added 480 is eight whole wraps, so it
            // keeps the argument positive for small negative times without moving any cloud.
            const float x = std::fmod(60 * hub_rand(key, 1) + (0.7f + 0.6f * hub_rand(key, 2)) * bank.speed * t + 480,
                                      60.0f) -
                            30;
            const float y = bank.low + hub_rand(key, 3) * (bank.high - bank.low);
            // Clouds fade out over the last 7 units at each side, which hides the wrap, and thin
            // out towards the bank's lower edge.
            const float fade = smooth01((x + 30) / 7) * (1 - smooth01((x - 23) / 7)) * smooth01((y - bank.low) / 2);
            if (fade <= 0.01f) continue;
            const float moon_d = std::hypot(x - kMoon[0], y - kMoon[1]);
            // Closeness to the moon, from 1 at its centre to 0 at 13 units away. It brightens the
            // puffs and also thins them, down to 0.28 of their opacity, so that the moon shows
            // through.
            const float m = std::max(1 - moon_d / 13, 0.0f);
            // The stroke lights clouds by sideways distance alone, as a bolt spans the height of
            // the sky, while sheet light falls off in all directions from its centre.
            const float lit = st.flash * std::max(1 - std::fabs(x - st.stroke_x) / 14, 0.0f) +
                              st.sheet * std::max(1 - std::hypot(x - st.sheet_x, y - st.sheet_y) / 9, 0.0f);
            for (int j = 0; j < 3; ++j) {
                const float px = x + (hub_rand(key, 10 + j) - 0.5f) * 8 * bank.scale;
                const float py = y + (hub_rand(key, 20 + j) - 0.5f) * 2.2f * bank.scale +
                                 0.25f * std::sin(0.3f * t + float(j + k));
                const float pz = bank.depth + 0.12f * float(j);
                const float w = (3.2f + 2.6f * hub_rand(key, 30 + j)) * bank.scale;
                const float h = w * (0.5f + 0.22f * hub_rand(key, 40 + j));
                const float b = 0.55f + 0.45f * hub_rand(key, 50 + j);
                const float angle = (hub_rand(key, 60 + j) - 0.5f) * 0.5f + 0.02f * std::sin(0.2f * t + float(j));
                const Rgba body{0.035f * b + 0.055f * m, 0.052f * b + 0.075f * m, 0.082f * b + 0.11f * m,
                                bank.opacity * fade * (1 - 0.72f * m * m)};
                ctx.puff(0, {px, py, pz}, w, h, body, angle, 3, std::uint8_t((53 * r + 7 * k + 19 * j) % 256));
                // The first puff alone carries the moonlit and lightning-lit copies. It lies
                // exactly at the bank's depth, so their offsets of 0.05 and 0.1 put them just in
                // front of it.
                if (j != 0) continue;
                const auto cell = std::uint8_t((53 * r + 7 * k) % 256);
                if (m > 0.22f && 0.3f * m * fade > kAlphaCut) {
                    // The lit copy is shifted towards the moon so that its edge shows on that
                    // side. The small addend avoids a division by zero for a cloud centred on the
                    // moon.
                    const float d = moon_d + 0.001f;
                    ctx.puff(1,
                             {px + (kMoon[0] - px) / d * w * 0.12f, py + (kMoon[1] - py) / d * h * 0.12f,
                              bank.depth - 0.05f},
                             0.98f * w, 0.98f * h, {0.46f, 0.6f, 0.86f, 0.3f * m * fade}, angle, 3, cell);
                }
                // The cap on lit holds this opacity to about 0.5 even when stroke and sheet light
                // fall on the same cloud.
                const float lit_alpha = std::min(lit, 1.2f) * 0.42f * fade;
                if (lit > 0.05f && lit_alpha > kAlphaCut)
                    ctx.puff(1, {px, py, bank.depth - 0.1f}, 1.3f * w, 1.3f * h, {0.55f, 0.68f, 1.0f, lit_alpha},
                             angle, 3, cell);
            }
        }
    }
}

// Draws a disc as 28 triangles round its centre. The moon's discs all use the same angles, so
// their corners line up.
void moon_fan(Ctx& ctx, std::uint8_t layer, const Vec3& centre, float r, const Rgba& colour) {
    for (int i = 1; i <= 28; ++i) {
        const float a0 = 2 * kPi * float(i - 1) / 28, a1 = 2 * kPi * float(i) / 28;
        ctx.triangle(layer, centre, {centre[0] + r * std::cos(a0), centre[1] + r * std::sin(a0), centre[2]},
                     {centre[0] + r * std::cos(a1), centre[1] + r * std::sin(a1), centre[2]}, colour);
    }
}

void moon(Ctx& ctx, float g) {
    const float t = ctx.t;
    const Vec3& M = kMoon;
    ctx.puff(1, {M[0], M[1], M[2] + 0.05f}, 5, 5, {0.22f, 0.34f, 0.6f, 0.22f * g});
    ctx.puff(1, {M[0], M[1], M[2] + 0.04f}, 2.4f, 2.4f, {0.45f, 0.62f, 0.95f, 0.4f * g});
    moon_fan(ctx, 1, M, 1.05f, {0.5f, 0.58f, 0.68f, 1});
    // This disc lies in the same plane as the one before it and is added after it, leaving a paler
    // rim about 0.07 wide.
    moon_fan(ctx, 1, M, 0.9765f, {0.40f, 0.42f, 0.42f, 1});
    moon_fan(ctx, 5, {M[0], M[1], M[2] - 0.03f}, 1.0185f, {0.95f, 0.95f, 0.88f, 0.3f});
    constexpr float kCraters[5][3] = {{-0.3f, 0.25f, 0.34f}, {0.22f, 0.32f, 0.26f}, {0.12f, -0.18f, 0.3f},
                                      {-0.38f, -0.3f, 0.18f}, {0.45f, -0.05f, 0.14f}};
    for (const auto& c : kCraters)
        ctx.puff_always(3, {M[0] + c[0], M[1] + c[1], M[2] - 0.02f}, c[2], 0.85f * c[2], {0.42f, 0.48f, 0.58f, 0.55f});
    for (int w = 0; w < 2; ++w) {
        // Each wisp crosses the moon in about 22 s, half a cycle apart. It is thickest at p = 0.5,
        // when x is 7.9, the moon's own place, and has faded to nothing where it wraps. Its z of
        // 1.65 keeps it in front of the moon's 1.8.
        const float p = std::fmod(0.045f * t + 0.5f * float(w), 1.0f);
        const float alpha = 0.58f * std::sin(kPi * p);
        ctx.puff(3, {3.9f + 8 * p, w == 0 ? 1.4f : 2.3f, 1.65f}, 2.8f, 0.55f, {0.08f, 0.11f, 0.17f, alpha}, 0.05f, 2,
                 w == 0 ? 20 : 33);
    }
}

void keep_glows(Ctx& ctx, float g) {
    ctx.puff(1, {0.4f, 2.0f, 3.4f}, 4.5f, 3.2f, {0.25f, 0.38f, 0.7f, 0.22f * g});
    constexpr Vec3 kTall[4] = {{-0.75f, 2.4f, 3}, {1.35f, 2.4f, 3}, {-2.6f, 1.2f, 2}, {3.3f, 1.1f, 1.7f}};
    for (const Vec3& p : kTall) ctx.puff(1, p, 1.2f, 2.4f, {0.3f, 0.45f, 0.8f, 0.14f * g});
}

void light_fan(Ctx& ctx, float g, const Storm& st) {
    const float t = ctx.t;
    for (int i = 0; i < 14; ++i) {
        // Integer division gives shafts in pairs, with even ones turned to the left. Shafts 4 and
        // 5 both get 0.55 + 0.35 = 0.9 radians from the vertical, before a slight sway of their
        // own. Starting at 0.55 leaves a gap straight above the keep.
        float theta = 0.55f + 1.05f * float(i / 2) / 6 + 0.04f * std::sin(1.7f * float(i) + 0.17f * t);
        if (i % 2 == 0) theta = -theta;
        const float len = 16 + 10 * hub_rand(91, i) + 3 * std::sin(0.21f * t + float(i));
        const Vec3 end{0.4f + len * std::sin(theta), 0.8f + 0.55f * len * std::cos(theta), 5.2f};
        const float alpha = (0.07f + 0.06f * hub_rand(93, i)) *
                            (0.45f + 0.55f * value_noise(std::uint32_t(1234 + i), 3.1f * float(i) + 0.35f * t)) * g *
                            (1 + 0.8f * st.flash);
        ctx.beam(1, kKeepLight, end, 0.25f, 0.9f + 1.6f * hub_rand(95, i), {0.55f, 0.7f, 1.0f, alpha},
                 {0.2f, 0.32f, 0.7f, 0});
    }
}

void moon_rays(Ctx& ctx, float g) {
    // Angles are measured from straight up, so values near -pi point down. The first ray ends low
    // on the left, near (-7.0, -6.8), and the last leans a little to the right.
    constexpr float kBase[4] = {-2.3f, -2.7f, -3.1f, -3.5f};
    for (int k = 0; k < 4; ++k) {
        const float phi = kBase[k] + 0.05f * std::sin(0.2f * ctx.t + float(k));
        ctx.beam(1, kMoon, {7.9f + 20 * std::sin(phi), 1.9f + 13 * std::cos(phi), 2.4f}, 0.5f, 2.6f,
                 {0.5f, 0.65f, 1.0f, 0.06f * g}, {0.25f, 0.35f, 0.8f, 0});
    }
}

// The whole shape comes from stroke_key, so the bolt keeps its form for as long as the stroke
// lasts and only its brightness varies.
void bolt(Ctx& ctx, const Storm& st) {
    const float f = std::min(st.flash, 1.0f);
    const float dir = st.stroke_x > 0 ? 1.0f : -1.0f;
    const Vec3 start{st.stroke_x, 10.5f, 2.6f};
    Vec3 b = start;
    // With hub_rand within 0 to 1, a segment drops 0.8 to 1.7, so the 15 units down to y = -4.5
    // take 9 to 19 segments and the limit of 20 is enough.
    for (int seg = 0; seg < 20; ++seg) {
        const auto s = std::uint32_t(seg);
        const Vec3 next{b[0] + (hub_rand(st.stroke_key, 100 + s) - 0.5f) * 2.2f,
                        b[1] - 0.8f - 0.9f * hub_rand(st.stroke_key, 200 + s), 2.6f};
        // Three beams on the same segment form a thin white core, a blue glow and a broad faint
        // halo.
        ctx.beam(5, b, next, 0.06f, 0.06f, {0.95f, 0.98f, 1.0f, f}, {0.95f, 0.98f, 1.0f, f});
        ctx.beam(5, b, next, 0.35f, 0.35f, {0.5f, 0.68f, 1.0f, 0.35f * f}, {0.5f, 0.68f, 1.0f, 0.35f * f});
        ctx.beam(5, b, next, 1.4f, 1.4f, {0.35f, 0.5f, 1.0f, 0.12f * f}, {0.35f, 0.5f, 1.0f, 0.12f * f});
        // Every third segment, starting with the second, sprouts a branch of three shorter steps.
        if (seg % 3 == 1) {
            Vec3 c = next;
            for (std::uint32_t k = 0; k < 3; ++k) {
                // Subtracting 0.3 rather than 0.5 biases the steps outwards, away from the middle
                // of the scene. The factor 7 keeps the draws of different segments from sharing an
                // index.
                const Vec3 cn{c[0] + (hub_rand(st.stroke_key, 400 + 7 * s + k) - 0.3f) * 1.6f * dir, c[1] - 0.7f,
                              2.6f};
                const float alpha = (1 - 0.3f * float(k)) * 0.7f * f;
                if (alpha > kAlphaCut)
                    ctx.beam_always(5, c, cn, 0.04f, 0.02f, {0.8f, 0.9f, 1.0f, alpha}, {0.8f, 0.9f, 1.0f, alpha});
                // Moves on even when the step was too faint to draw, so the branch's path does not
                // depend on the brightness.
                c = cn;
            }
        }
        b = next;
        if (b[1] <= -4.5f) break;
    }
    ctx.puff(5, start, 3, 2, {0.6f, 0.75f, 1.0f, 0.5f * f});
}

// Three kinds of mist: drifting banks close to the ground, patches to the left and right, and a
// dark row at the foot of the scene. Lightning brightens the first two through L, while the dark
// row ignores it.
void mists(Ctx& ctx, const Storm& st) {
    const float t = ctx.t;
    const float L = 1 + 0.9f * st.flash;
    for (int i = 0; i < 20; ++i) {
        const int lane = i % 3;
        const float drift = i % 2 == 1 ? 1.0f : -0.7f;
        const float x = std::fmod(28 * hub_rand(7, i) + (0.14f + 0.08f * float(lane)) * t * drift + 112, 28.0f) - 14;
        // Banks fade to nothing over the last 4.5 units before x = -14 and x = 14, so they do not
        // pop in or out at the edges.
        const float alpha = smooth01((x + 14) / 4.5f) * (1 - smooth01((x - 9.5f) / 4.5f)) * 0.42f *
                            (0.7f + 0.3f * std::sin(1.3f * float(i) + 0.23f * t));
        if (alpha <= kAlphaCut) continue;
        const float z = 12.5f * hub_rand(11, i) - 13.5f;
        const float y = castle_ground(x, z) + 0.25f + 0.22f * float(lane) + 0.14f * std::sin(0.35f * t + float(i));
        ctx.puff(2, {x, y, z}, 3.8f + 3.4f * hub_rand(13, i), 0.72f + 0.55f * hub_rand(17, i),
                 {0.38f * L, 0.5f * L, 0.68f * L, alpha}, 0.04f * std::sin(1.7f * float(i)), 2,
                 std::uint8_t((3 + 11 * i) % 256));
    }
    for (int i = 0; i < 8; ++i) {
        const float sd = i % 2 == 1 ? 1.0f : -1.0f;
        const float alpha = 0.28f * (0.68f + 0.32f * std::sin(2.1f * float(i) + 0.19f * t));
        if (alpha <= kAlphaCut) continue;
        // The random distance starts at 4.2 and the sway is at most 0.9, so the patch centres stay
        // at least 3.3 from the middle.
        const Vec3 p{sd * (4.2f + 5.5f * hub_rand(19, i)) + 0.9f * std::sin(1.9f * float(i) + 0.14f * t),
                     -3.4f + 2.2f * hub_rand(23, i) + 0.25f * std::sin(0.26f * t + float(i)),
                     -8.5f + 7.5f * hub_rand(29, i)};
        ctx.puff(2, p, 3.6f + 2.2f * hub_rand(31, i), 1.05f + 0.55f * hub_rand(37, i),
                 {0.32f * L, 0.44f * L, 0.64f * L, alpha}, 0.08f * sd, 2, std::uint8_t((90 + 13 * i) % 256));
    }
    for (int i = 0; i < 10; ++i) {
        const float fi = float(i);
        ctx.puff_always(2, {-14 + 3.1f * fi + 0.8f * std::sin(0.2f * t + fi), -7.4f, 2 * std::sin(2.1f * fi) - 1}, 6,
                        1.6f, {0.03f, 0.05f, 0.08f, 0.45f});
    }
}

}  // namespace

// Rebuilds the lightning from the time alone, with nothing kept between frames. Each 7.5 s window
// holds one stroke, whose key gives its start, place and shape. With no stroke or sheet active,
// the fields keep their defaults and flash and sheet are 0.
Storm castle_storm(float t) {
    Storm st;
    const auto window = static_cast<std::int64_t>(std::floor(t / 7.5f));
    for (std::int64_t n = window - 1; n <= window; ++n) {
        // The cast and the multiplication wrap in unsigned arithmetic, which is well defined, so
        // negative window numbers also give a valid key.
        const std::uint32_t key = std::uint32_t(n) * 0x9E3779B1u + 17u;
        const float onset = 7.5f * float(n) + 0.6f + 5 * hub_rand(key, 1);
        const float a = t - onset;
        if (a < 0 || a > 0.9f) continue;
        // Three peaks make the stroke flicker: about 1.0 at its start, 0.99 after 0.16 s and 0.51
        // after 0.33 s, with a dip to roughly 0.2 before the last. By 0.9 s almost nothing is
        // left, so the cut-off does not show.
        const float e = std::exp(-9 * a) + 0.75f * std::exp(-30 * std::fabs(a - 0.16f)) +
                        0.45f * std::exp(-26 * std::fabs(a - 0.33f));
        if (e <= st.flash) continue;
        st.flash = std::min(e, 1.4f);
        // The stroke lands 5.5 to 9.5 to one side, the side being picked at random, which keeps it
        // away from the middle of the scene.
        st.stroke_x = 5.5f + 4 * hub_rand(key, 2);
        if (hub_rand(key, 3) < 0.5f) st.stroke_x = -st.stroke_x;
        st.stroke_key = key;
    }
    const auto sheet_n = static_cast<std::int64_t>(std::floor(t / 1.9f));
    const std::uint32_t key = std::uint32_t(sheet_n) * 0x85EBCA77u + 5u;
    // Sheet light has its own windows of 1.9 s. It begins up to 1.4 s into one and lasts 0.25 s,
    // so it ends by 1.65 s, before the next window. About three windows in ten stay dark.
    const float a = t - (1.9f * float(sheet_n) + 1.4f * hub_rand(key, 1));
    if (a >= 0 && a < 0.25f && hub_rand(key, 4) < 0.7f) {
        st.sheet = std::exp(-14 * a) + 0.6f * std::exp(-40 * std::fabs(a - 0.09f));
        st.sheet_x = 28 * hub_rand(key, 2) - 14;
        st.sheet_y = 5 + 7 * hub_rand(key, 3);
    }
    return st;
}

void castle_sky(Ctx& ctx, const Storm& st) {
    curtain(ctx);
    ground_slab(ctx);
    cloud_banks(ctx, st);
    // A slow swell between 0.75 and 1.05, shared by the moon, the keep's glows, the shafts and the
    // rays so that they brighten together.
    const float g = 0.9f + 0.1f * std::sin(0.7f * ctx.t) + 0.05f * std::sin(1.9f * ctx.t + 1.3f);
    moon(ctx, g);
    keep_glows(ctx, g);
    light_fan(ctx, g, st);
    moon_rays(ctx, g);
    if (st.flash > 0.01f) ctx.puff(1, {0.6f * st.stroke_x, 5, 5}, 30, 12, {0.45f, 0.6f, 1.0f, 0.24f * st.flash});
    // The bolt needs more light than the sky glow. The dip before the stroke's third peak falls
    // below 0.3, so the bolt vanishes there and returns briefly in the same shape.
    if (st.flash > 0.3f) bolt(ctx, st);
    mists(ctx, st);
}

// The storm is worked out once and passed to all three parts, so that clouds, bats, banners and
// wet ground light up in the same frame.
void castle(Ctx& ctx) {
    const Storm st = castle_storm(ctx.t);
    castle_sky(ctx, st);
    castle_flock_and_banners(ctx, st);
    castle_fires(ctx, st);
}

}  // namespace qel::scene_render::realm_hub
