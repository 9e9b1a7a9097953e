// The castle portal's bats and banners: thirteen bats circling the keep (one
// diving in a swoop every six seconds) and three before the moon, each a
// flapping silhouette of triangles; three flags on poles high on the keep and
// two banners hanging above the gate, waving cloths in gold and dark red.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/hub/castle.h"

namespace qel::scene_render::realm_hub {

namespace {

constexpr float kPi = 3.14159265f;

// A wing outline point in units of the bat's size: a runs along the body, positive towards the
// head, and s runs out from it. Points with folds set are drawn inwards as the wing closes.
struct WingPoint {
    float a, s;
    bool folds;
};
// kMembrane and kBones refer to these points by index, so the order must not change. The first and
// last points do not fold, which keeps the wing's root in place on the body.
constexpr WingPoint kWing[9] = {{0.1f, 0.07f, false}, {0.16f, 0.42f, true},   {-0.02f, 0.72f, true},
                                {0.1f, 0.95f, true},  {-0.12f, 0.86f, true},  {-0.16f, 0.58f, true},
                                {-0.28f, 0.62f, true}, {-0.2f, 0.3f, true},   {-0.14f, 0.08f, false}};
// Eight triangles and four bones per wing, with six body triangles, make up the 30 primitives of a
// bat.
constexpr int kMembrane[8][3] = {{0, 1, 2}, {1, 3, 2}, {1, 2, 4}, {0, 2, 5}, {2, 4, 5}, {5, 6, 7}, {0, 5, 7}, {0, 7, 8}};
struct Bone {
    int from, to;
    float w0, w1;
};
constexpr Bone kBones[4] = {{1, 3, 0.012f, 0.006f}, {1, 4, 0.012f, 0.006f}, {1, 6, 0.012f, 0.006f},
                            {0, 1, 0.016f, 0.012f}};

// A pole flag's rows across, a wall banner's rows across, and the swallowtail.
constexpr float kPoleRows[6] = {0, 0.07f, 0.47f, 0.53f, 0.93f, 1.0f};
// Six row edges bound five stripes: narrow gold, wide red, narrow gold, wide red, narrow gold.
// These rows are centred on the hoist, while a pole flag's rows run from 0 to 1 below it.
constexpr float kWallRows[6] = {-0.5f, -0.43f, -0.03f, 0.03f, 0.43f, 0.5f};
constexpr float kNotch[6] = {0, 0.14f, 0.94f, 0.94f, 0.14f, 0};

struct Pole {
    Vec3 base;
    float height, length, width;
    int index;
};
constexpr Pole kPoles[3] = {{{-1.78f, 2.86f, 0.79f}, 1.0f, 1.5f, 0.45f, 0},
                            {{2.55f, 2.63f, 0.59f}, 1.0f, 1.5f, 0.45f, 1},
                            {{0.3f, 3.79f, 1.0f}, 1.5f, 2.0f, 0.6f, 2}};

Vec3 add_scaled(const Vec3& a, const Vec3& d, float k) { return {a[0] + d[0] * k, a[1] + d[1] * k, a[2] + d[2] * k}; }

}  // namespace

void castle_bat(Ctx& ctx, const Vec3& pos, const Vec3& dir, float size, float phase, float fold, float flash) {
    const Vec3& f = dir;
    // r is the horizontal direction at right angles to the heading. The small addend keeps the
    // divisions below finite if dir has no horizontal part.
    const float across = std::sqrt(f[0] * f[0] + f[2] * f[2]) + 0.00001f;
    const Vec3 r{f[2] / across, 0, -f[0] / across};
    // Turns body coordinates (a forwards, b upwards, c sideways) into a world point. The b part
    // goes straight up in world y, so bats do not bank or pitch with their flight.
    const auto at = [&](float a, float b, float c) {
        Vec3 p;
        for (int k = 0; k < 3; ++k) p[k] = pos[k] + size * (a * f[k] + (k == 1 ? b : 0.0f) + c * r[k]);
        return p;
    };
    const float theta = 0.85f * std::sin(phase);
    // Folding shortens the wing's span to as little as 0.55 and raises the lift factor from 0.8 to
    // 1.
    const float k1 = 1 - 0.45f * fold, k2 = 0.8f + 0.2f * fold;
    const float g = 0.05f + 0.25f * flash;
    const Rgba skin{0.6f * g, 0.75f * g, g, 0.97f};
    const Rgba bone{0.01f, 0, 0.02f, 1};
    const Vec3 H = at(0.22f, 0.05f, 0), Sm = at(0.1f, 0, -0.07f), Sp = at(0.1f, 0, 0.07f), T1 = at(-0.12f, -0.02f, 0),
               T2 = at(-0.3f, 0, 0), Em = at(0.24f, 0.13f, -0.06f), Ep = at(0.24f, 0.13f, 0.06f);
    ctx.triangle_world(3, H, Sm, Sp, skin);
    ctx.triangle_world(3, Sm, Sp, T1, skin);
    ctx.triangle_world(3, Sm, T1, T2, skin);
    ctx.triangle_world(3, Sp, T1, T2, skin);
    ctx.triangle_world(3, H, Em, Sm, skin);
    ctx.triangle_world(3, H, Ep, Sp, skin);
    // The wing turns about the body by theta. With phase at a quarter turn, theta is 0.85 and fold
    // 0.5, so the point with s = 0.95 shrinks to 0.736 and lands about 0.52 up and 0.49 out, times
    // size.
    const float lift = std::sin(theta) * k2, spread = std::cos(theta);
    for (const float sigma : {-1.0f, 1.0f}) {
        Vec3 w[9];
        for (int i = 0; i < 9; ++i) {
            const float s = kWing[i].folds ? kWing[i].s * k1 : kWing[i].s;
            w[i] = at(kWing[i].a, 0.02f + s * lift, sigma * s * spread);
        }
        for (const auto& m : kMembrane) ctx.triangle_world(3, w[m[0]], w[m[1]], w[m[2]], skin);
        for (const Bone& b : kBones) {
            // The wing points are already in world space, so each bone is written straight into a
            // primitive; the beam calls for poles in this file pass local points.
            Prim& p = ctx.add();
            p.kind = kBeam;
            p.layer = 3;
            p.p0 = w[b.from];
            p.p1 = w[b.to];
            p.w0 = b.w0 * size;
            p.w1 = b.w1 * size;
            p.c0 = p.c1 = bone;
        }
    }
}

// Builds a grid of 13 stations along the cloth by 6 rows across it, then colours the quads between
// them. The hoist and the cloth points are in world space, laid out along the context's side, up
// and out directions.
void castle_banner(Ctx& ctx, const Vec3& hoist, float length, float width, int index, bool wall, float flash,
                   float torch) {
    const float t = ctx.t;
    const float k = wall ? 2.2f : 5.2f, freq = wall ? 3.0f : 6.5f, amp0 = wall ? 0.06f : 0.2f;
    const float fi = float(index);
    Vec3 v[13][6];
    float shade[13];
    for (int i = 0; i <= 12; ++i) {
        const float u = float(i) / 12;
        // The wave runs from the hoist to the free end: a crest on a pole flag covers 5.2 / 6.5 =
        // 0.8 of the length each second.
        const float phi = -freq * u + k * t + 1.9f * fi;
        // Growing with u, the swing is zero at the hoist, so the held edge does not billow.
        const float amp = (0.8f + 0.2f * std::sin(0.9f * t + fi)) * amp0 * u;
        const float d = amp * std::sin(phi) + 0.3f * amp * std::sin(2.1f * phi + 1);
        // Shade follows the slope of the main wave, so folds look lit on one side and dark on the
        // other. Near a pole flag's free end the slope term can reach about 0.7 either way, hence
        // the clamp.
        shade[i] = std::clamp(0.7f + 0.55f * freq * amp * std::cos(phi), 0.3f, 1.15f);
        for (int j = 0; j < 6; ++j) {
            const float l = i == 12 ? length * (1 - 0.22f * kNotch[j]) : length * u;
            if (wall) {
                Vec3 p = add_scaled(hoist, ctx.side, width * kWallRows[j] + 0.4f * d);
                p = add_scaled(p, ctx.up, -l);
                v[i][j] = add_scaled(p, ctx.out, -(d + 0.04f));
            } else {
                // The flag streams sideways with its rows hanging below the hoist. It tapers to
                // three quarters of its width at the free end and sags there by 0.1.
                Vec3 p = add_scaled(hoist, ctx.side, l);
                p = add_scaled(p, ctx.up,
                               -width * kPoleRows[j] * (1 - 0.25f * u) + 0.03f * std::sin(4 * u + 3.3f * t + fi) -
                                   0.1f * u * u);
                v[i][j] = add_scaled(p, ctx.out, d);
            }
        }
    }
    for (int i = 0; i < 12; ++i) {
        // Each of the 12 segments takes the mean shade of its two stations, and its five stripes
        // of two triangles add up to the 120.
        const BannerColours bands = banner_colours((shade[i] + shade[i + 1]) / 2, flash, torch);
        for (int j = 0; j < 5; ++j) {
            const Rgba& c = j % 2 == 0 ? bands.gold : bands.red;
            ctx.triangle_world(3, v[i][j], v[i + 1][j], v[i + 1][j + 1], c);
            ctx.triangle_world(3, v[i][j], v[i + 1][j + 1], v[i][j + 1], c);
        }
    }
}

BatPlace castle_bat_place(int i, float t) {
    // Time is cut into 6 s turns, and N names the bat whose turn it is. A swoop fills the first
    // 2.2 s of a turn. At t = 11.8 the shifted time is 13.1, so bat 2 is at P = 1.1, the deepest
    // point: 4 lower, with its orbit shrunk to 0.55.
    const float P = std::fmod(t + 1.3f, 6.0f);
    const int N = static_cast<int>(std::floor((t + 1.3f) / 6)) % 13;
    float omega = 0.32f + 0.3f * hub_rand(33, i);
    if (i % 4 == 0) omega = -omega;
    const float a0 = 2 * kPi * hub_rand(35, i) + omega * t;
    float A = a0;
    BatPlace b{};
    if (i < 13) {
        // Half a sine wave starts and ends at zero, so the bat leaves its orbit and rejoins it
        // without a jump.
        b.swoop = i == N && P < 2.2f ? std::sin(kPi * P / 2.2f) : 0.0f;
        const float R = (3.8f + 5.5f * hub_rand(31, i)) * (1 - 0.45f * b.swoop);
        A = a0 + 0.8f * b.swoop;
        b.local = {0.4f + R * std::cos(A),
                   1.6f + 4.5f * hub_rand(37, i) + 0.6f * std::sin(0.8f * t + float(i)) - 4 * b.swoop,
                   0.8f + 0.7f * R * std::sin(A)};
    } else {
        const float R = 2 + 2.5f * hub_rand(31, i);
        b.local = {7.9f + R * std::cos(1.3f * a0), 1.9f + 0.5f * R * std::sin(1.3f * a0), 0.6f};
    }
    // The direction of motion along the flock's flattened orbit, including the reversal for a
    // negative omega. The radius is left out because the result is normalised; the swoop's inward
    // and downward motion is not included.
    const float hx = -std::sin(A) * omega, hz = 0.7f * std::cos(A) * omega;
    const float hl = std::sqrt(hx * hx + hz * hz) + 0.0001f;
    b.heading_side = hx / hl;
    b.heading_out = hz / hl;
    b.size = (0.65f + 0.6f * hub_rand(41, i)) * (i >= 13 ? 0.8f : 1.0f);
    b.phase = (11 + 4 * hub_rand(39, i)) * t + 1.7f * float(i);
    return b;
}

// Lightning scales the shade before the clamps, so a flash of 1 multiplies it by 2.6. Torchlight
// is added afterwards whatever the shade, and only to red and green, which warms the dark folds
// too.
BannerColours banner_colours(float S, float flash, float torch) {
    S *= 1 + 1.6f * flash;
    return {{std::min(0.62f * S + 0.2f * torch, 1.0f), std::min(0.45f * S + 0.1f * torch, 1.0f),
             std::min(0.1f * S, 1.0f), 1},
            {std::min(0.4f * S + 0.16f * torch, 1.0f), std::min(0.025f * S + 0.03f * torch, 1.0f),
             std::min(0.04f * S, 1.0f), 1}};
}

void castle_flock_and_banners(Ctx& ctx, const Storm& st) {
    const float t = ctx.t;
    for (int i = 0; i < 16; ++i) {
        const BatPlace b = castle_bat_place(i, t);
        Vec3 heading;
        for (int c = 0; c < 3; ++c) heading[c] = b.heading_side * ctx.side[c] + b.heading_out * ctx.out[c];
        // The fold is full where the cosine is 1, which is when the wings rise fastest, and zero
        // at the middle of the downstroke. The wings thus close on the way up and spread on the
        // way down.
        castle_bat(ctx, ctx.world(b.local), heading, b.size, b.phase, 0.5f + 0.5f * std::cos(b.phase), st.flash);
    }
    for (const Pole& p : kPoles) {
        const Vec3 top{p.base[0], p.base[1] + p.height, p.base[2]};
        ctx.beam_always(3, {p.base[0], p.base[1] - 0.1f, p.base[2]}, top, 0.035f, 0.025f, {0.08f, 0.06f, 0.07f, 1},
                        {0.08f, 0.06f, 0.07f, 1});
        ctx.puff_always(3, top, 0.07f, 0.07f, {0.75f, 0.55f, 0.15f, 1});
        castle_banner(ctx, ctx.world({top[0], top[1] - 0.08f, top[2]}), p.length, p.width, p.index, false, st.flash,
                      0);
    }
    // Torchlight, between 0.05 and 0.25, reaches only the two banners above the gate; the pole
    // flags are given 0. Indices 10 and 11 set the two cloths waving out of step.
    const float torch = 0.15f + 0.1f * std::sin(9 * t);
    castle_banner(ctx, ctx.world({-0.15f, 3.55f, -0.98f}), 1.9f, 0.42f, 10, true, st.flash, torch);
    castle_banner(ctx, ctx.world({0.75f, 3.55f, -0.98f}), 1.9f, 0.42f, 11, true, st.flash, torch);
}

}  // namespace qel::scene_render::realm_hub
