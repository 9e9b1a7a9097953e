// The battlefield portal: drifting smoke banks and lit plumes, ground mist,
// a horizon of far fires, glowing cracks, fire beds with licking tongues and
// embers, two beacons with their coronas and rays, a blast every few seconds
// with its shock ring, light and debris, rising sparks, falling ash, the heat
// shimmer that displaces the picture, and the warm screen tint.
#include <algorithm>
#include <cmath>

#include "runtime/renderer/hub/portals.h"

namespace qel::scene_render::realm_hub {

namespace {

// Draws the portal as a stream of puffs and beams worked out from the time and the intensity, with
// no particle state kept here between frames. battlefield fills one Battle with eased intensities,
// the current blast and two flicker levels, then hands it to the layers in turn. Particles take
// their traits from h with a key of their own and, where they loop, a phase from frac that runs
// from 0 to 1 over their life. Most loops fade out at both ends of the phase, so the restart does
// not show. The blast reaches the smoke and fires through the flicker g, and the beacons both
// directly and through b.
constexpr float kPi = 3.14159265f;

// x, y, z is the centre; w and h are scaled down into the size of two nested glows, and s weights
// their opacity.
struct FarFire {
    float x, y, z, w, h, s;
};
constexpr FarFire kFarFires[6] = {{-9, -5.7f, -15, 6.5f, 1.6f, 0.20f}, {9.5f, -5.7f, -15, 6.5f, 1.6f, 0.16f},
                                  {0, -7, -7, 9, 1.8f, 0.24f},         {-14, -5.4f, -12, 5, 1.6f, 0.12f},
                                  {14, -5.4f, -12, 5, 1.6f, 0.10f},    {0, -6, -6.5f, 7, 2, 0.18f}};

// Stored x, z, y as the bed table gives them.
struct FireBed {
    // The rows are filled in declaration order, so reordering these fields would swap depth and
    // height: the first row means x -6.4, z -5.8, y -8.2. length is how high the flames reach.
    float x, z, y, length, width;
};
constexpr FireBed kFireBeds[9] = {{-6.4f, -5.8f, -8.2f, 9.5f, 1.3f}, {6, -5.8f, -8.2f, 9, 1.3f},
                                  {-8.4f, -5.6f, -7.8f, 5.5f, 1},   {8.2f, -5.6f, -7.8f, 5.5f, 1},
                                  {-4.9f, -6, -8.4f, 11.5f, 0.9f},  {4.5f, -6, -8.4f, 11, 0.9f},
                                  {-2.3f, -6.2f, -8.6f, 3.2f, 1},   {2.3f, -6.2f, -8.6f, 3.2f, 1},
                                  {0, -6.4f, -8.8f, 2.4f, 1.2f}};

float h(std::uint32_t key, int i) { return hub_rand(key, i); }
float ss(float v) { return smooth01(v); }
// fmod keeps the sign, so -0.25 stays -0.25. Callers need a value of zero or more to get a phase
// from 0 to 1.
float frac(float v) { return std::fmod(v, 1.0f); }

struct Battle {
    Ctx& ctx;
    // p is the raw intensity; p2, p3 and p4 are eased forms of it that the layers use as opacity
    // factors.
    float t, p, p2, p3, p4;
    Blast blast;
    // g is the flicker of smoke and fires, b that of the beacons.
    float g, b;
};

void smoke(Battle& s) {
    Ctx& ctx = s.ctx;
    const float t = s.t;
    for (int k = 0; k < 26; ++k) {
        // The banks drift right over a 46-unit strip centred on 0. The 276 is six whole strips, so
        // it does not shift the pattern but keeps the fmod operand positive for moderately
        // negative times.
        const float x = std::fmod(46 * h(8101, k) + (0.35f + 0.3f * h(8103, k)) * t + 276, 46.0f) - 23;
        const float y = 9 * h(8105, k) - 1, z = 3 + 2.5f * h(8107, k);
        const float w = 4 + 5 * h(8109, k), hh = 1.6f + 2 * h(8111, k);
        // Fades in from x = -23 to -16 and out from 16 to 23, which hides the jump when a bank
        // wraps round.
        const float e = ss((x + 23) / 7) * (1 - ss((x - 16) / 7));
        ctx.puff(0, {x, y, z}, w, 1.15f * hh, {0.05f, 0.02f, 0.02f, 0.65f * e}, 0.18f * std::sin(2.1f * float(k)), 3,
                 std::uint8_t((1 + 9 * k) % 256));
        ctx.puff(1, {x, y - 0.5f * hh, z - 0.4f}, 0.8f * w, 0.4f * hh,
                 {1, 0.42f, 0.06f, (0.03f + 0.06f * std::max(1 - std::fabs(x) / 16, 0.0f)) * e * s.g * s.p2});
    }
    ctx.puff(1, {0, -5, 4}, 11, 3.5f, {1, 0.4f, 0.05f, 0.08f * s.g * s.p2});
    for (int k = 0; k < 70; ++k) {
        const std::uint32_t key = std::uint32_t(8201 + k);
        const float phi = frac(h(key, 2) + t / (7 + 4 * h(key, 1)));
        const float rr = h(key, 3) - 0.5f;
        // Starts the plumes on either side of an open middle: with rr from -0.5 to 0.5, the
        // distance from the centre runs from 3.8 to 8.3.
        const float x0 = (rr < 0 ? -1.0f : (rr > 0 ? 1.0f : 0.0f)) * (3.8f + 9 * std::fabs(rr));
        const float x = 2.5f * phi * phi + (1 + 0.9f * phi) * x0 + 1.5f * phi * std::sin(0.3f * t + float(k));
        const float y = 12 * phi - 1.5f, z = 1.4f * h(key, 4) - 7.6f;
        const float size = 1.6f + h(key, 5) + 3.6f * phi;
        // Firelight on the plume, strongest at the start and gone at phi = 0.625; from there only
        // the dark smoke colour is left.
        const float d = std::max(1 - 1.6f * phi, 0.0f) * s.g;
        // The sine completes its half wave at phi of about 0.87 and stays at zero, so the plume is
        // invisible before it starts over.
        const float b = (0.7f + 0.3f * h(key, 6)) * std::sin(std::min(1.15f * phi, 1.0f) * kPi) * 0.44f;
        ctx.puff(0, {x, y, z}, size, 0.88f * size,
                 {0.03f + 0.36f * d, 0.02f + 0.09f * d, 0.018f, std::min((0.15f + 0.85f * s.p) * 1.85f * b, 0.95f)},
                 float(k) + (h(key, 7) - 0.5f) * 0.1f * t, 3, std::uint8_t((19 + 7 * k) % 256));
        ctx.puff(5, {x, y - 0.5f * size, z - 0.2f}, 0.7f * size, 0.22f * size, {1, 0.36f, 0.05f, 0.1f * d * b * s.p3});
    }
    for (int k = 0; k < 18; ++k) {
        const float phi = frac(h(8251, k) + (0.015f + 0.01f * h(8253, k)) * t);
        // Even banks move out to the left and odd ones to the right, from 3.2 to 15.2 units off
        // the centre line.
        const float side = k % 2 == 0 ? -1.0f : 1.0f;
        const float e = ss(phi / 0.18f) * (1 - ss(4 * (phi - 0.75f))) * 0.48f * s.p2;
        const float g = std::max(1 - 1.15f * phi, 0.0f) * s.g;
        ctx.puff(2, {side * (3.2f + 12 * phi), 0.18f * std::sin(float(k) + 0.3f * t) + 1.6f * h(8257, k) - 5.6f, 7.5f * h(8255, k) - 12.5f},
                 3.6f + 2.6f * h(8259, k), 1 + 0.6f * h(8261, k), {0.16f + 0.44f * g, 0.07f + 0.15f * g, 0.05f, e}, 0.06f * side, 2,
                 std::uint8_t((120 + 7 * k) % 256));
    }
}

void fires(Battle& s) {
    Ctx& ctx = s.ctx;
    const float t = s.t;
    for (int k = 0; k < 6; ++k) {
        const FarFire& f = kFarFires[k];
        const float fk = float(k);
        const float l = (0.85f + 0.15f * std::sin((fk + 7) * t + 2 * fk)) * s.g;
        ctx.puff(5, {f.x, f.y, f.z}, 0.8f * f.w, 0.35f * f.h, {1, 0.36f, 0.05f, 0.8f * f.s * l * s.p2});
        ctx.puff(5, {f.x, f.y - 0.1f, f.z}, 0.45f * f.w, 0.12f * f.h, {1, 0.75f, 0.3f, 1.6f * f.s * l * s.p2});
    }
    for (int k = 0; k < 14; ++k) {
        const std::uint32_t key = std::uint32_t(8301 + k);
        const Vec3 m{24 * h(key, 1) - 12, 1.2f * h(key, 3) - 7.6f, 8 * h(key, 2) - 8};
        const float th = 0.6f * h(key, 4) - 0.3f, r = 0.8f + 1.4f * h(key, 5);
        const float q = 0.55f + 0.45f * std::sin((1 + h(key, 6)) * t + 2.3f * float(k));
        const Rgba c0{1, 0.55f, 0.12f, 0.6f * q * s.p3}, c1{1, 0.3f, 0.05f, 0};
        // Each crack is two beams from one midpoint in opposite directions. Both end at zero
        // opacity, so the glow is strongest in the middle.
        ctx.beam(5, m, {m[0] - r * std::cos(th), m[1] - 0.2f * r * std::sin(th), m[2]}, 0.08f, 0.02f, c0, c1);
        ctx.beam(5, m, {m[0] + r * std::cos(th), m[1] + 0.2f * r * std::sin(th), m[2]}, 0.08f, 0.02f, c0, c1);
    }
    for (int k = 0; k < 9; ++k) {
        const FireBed& bed = kFireBeds[k];
        const float fk = float(k), w = bed.width, len = bed.length;
        // One sway for the whole bed, shared by its tongues and its loose glows, so that they lean
        // together.
        const float u = 0.35f * std::sin(1.9f * fk + 1.3f * t) + 0.2f * std::sin(fk + 3.7f * t);
        ctx.puff(5, {bed.x, bed.y + 0.5f, bed.z}, 1.5f * w, 0.55f, {1, 0.62f, 0.18f, 0.3f * s.g * s.p3});
        ctx.puff(5, {bed.x, bed.y + 0.3f, bed.z}, 0.8f * w, 0.22f, {1, 0.95f, 0.7f, 0.55f * s.g * s.p3});
        for (int j = 0; j < 12; ++j) {
            // Beds are 97 keys apart. Tongues use offsets 0 to 11 and the glows below use 50 to
            // 55, so no two of them in any bed share a key.
            const std::uint32_t key = std::uint32_t(97 * k + 8401 + j);
            const float phi = frac(h(key, 2) + t / (0.55f + 0.6f * h(key, 1)));
            // A tongue reaches its full height a third of the way through its life.
            const float lt = (0.45f + 0.55f * h(key, 3)) * len * std::min(3 * phi, 1.0f);
            const float bx = bed.x + 1.4f * w * (h(key, 4) - 0.5f);
            // After phi = 0.45 the base leaves the bed and rises by up to 0.275 of the bed's
            // length while the tongue fades.
            const float by = bed.y + 0.5f * len * std::max(phi - 0.45f, 0.0f);
            const float bz = bed.z - 0.6f * h(key, 5);
            const float bw = w * (0.4f + 0.4f * h(key, 6)) * (1 - 0.5f * phi);
            const float a = (1 - phi) * (1 - phi) * s.g * s.p4;
            const float psi = 2 * kPi * h(key, 7) + 8 * t;
            // The curve of the tongue, from f = 0 at the base to 1 at the tip. The sway grows with
            // f squared, so the base stays rooted while the tip swings.
            const auto point = [&](float f) {
                return Vec3{bx + w * (1.6f * u * f * f + 0.35f * f * std::sin(4 * f + psi)), by + lt * f, bz};
            };
            // Yellow at the base turning to red at the tip. Both branches give green 0.69 and blue
            // 0.04 at f = 0.3; change them together or a colour step appears.
            const auto ramp = [](float f) {
                if (f < 0.3f) return Vec3{1, 0.78f - 0.3f * f, 0.16f - 0.4f * f};
                const float q = (f - 0.3f) / 0.7f;
                return Vec3{1 - 0.3f * q, 0.69f - 0.52f * q, 0.04f};
            };
            for (int seg = 0; seg < 5; ++seg) {
                const float f0 = 0.2f * float(seg), f1 = 0.2f * float(seg + 1);
                const Vec3 p0 = point(f0), p1 = point(f1);
                // The last segment ends at zero opacity so that the tip dissolves instead of being
                // cut off.
                const float al0 = 0.62f * a * (1 - 0.6f * f0), al1 = seg == 4 ? 0.0f : 0.62f * a * (1 - 0.6f * f1);
                ctx.beam(5, p0, p1, (1 - 0.8f * f0) * 1.5f * bw, (1 - 0.8f * f1) * 1.5f * bw, {0.9f, 0.14f, 0.01f, 0.28f * al0},
                         {0.8f, 0.08f, 0.01f, 0.28f * al1});
                const Vec3 c0 = ramp(f0), c1 = ramp(f1);
                ctx.beam(5, p0, p1, (1 - 0.85f * f0) * bw, (1 - 0.85f * f1) * bw, {c0[0], c0[1], c0[2], al0},
                         {c1[0], c1[1], c1[2], al1});
                // The pale core covers just the lower three segments, up to f = 0.6, and fades to
                // nothing there.
                if (seg < 3)
                    ctx.beam(5, p0, p1, (1 - 0.6f * f0) * 0.32f * bw, (1 - 0.6f * f1) * 0.32f * bw,
                             {1, 0.92f, 0.55f, 0.55f * a * (1 - f0)}, {1, 0.8f, 0.3f, seg == 2 ? 0.0f : 0.55f * a * (1 - f1)});
            }
        }
        for (int p = 0; p < 6; ++p) {
            const std::uint32_t key = std::uint32_t(8451 + 97 * k + p);
            const float phi = frac(h(key, 2) + t / (1.2f + h(key, 1)));
            ctx.puff(5, {bed.x + w * (h(key, 4) - 0.5f) + 2 * u * phi * phi, bed.y + 0.8f * len * phi, bed.z}, (1.1f - 0.5f * phi) * w,
                     1.6f * w, {1, 0.45f - 0.25f * phi, 0.08f, 0.045f * std::sin(kPi * phi) * s.g * s.p4});
        }
    }
}

void beacons(Battle& s) {
    Ctx& ctx = s.ctx;
    const float t = s.t, b = s.b, p3 = s.p3, f = s.blast.flash;
    const Vec3 far{0, -0.8f, 17.5f};
    ctx.puff(5, far, 3, 2.8f, {1, 0.4f, 0.05f, 0.25f * b * p3});
    ctx.puff(5, far, 1.6f, 1.5f, {1, 0.72f, 0.25f, 0.8f * b * p3});
    // The two innermost puffs leave out b, so the core burns steadily while the halo and rays
    // flicker.
    ctx.puff(5, far, 0.75f, 0.75f, {1, 0.95f, 0.75f, p3});
    ctx.puff(5, far, 0.35f, 0.35f, {1, 1, 1, p3});
    for (int i = 0; i < 22; ++i) {
        const float fi = float(i);
        // The rays start evenly spaced, turn slowly together and each wobble by 0.1 radians. The
        // near beacon's rays turn the other way.
        const float th = 2 * kPi * fi / 22 + 0.15f * t + 0.1f * std::sin(0.7f * t + fi);
        const float v = value_noise(std::uint32_t(8501 + i), 5.3f * fi + 2.5f * t);
        const float len = (1.6f + 2 * v) * (1 + 0.6f * f);
        ctx.beam(5, {0, -0.8f, 17.4f}, {len * std::cos(th), len * std::sin(th) - 0.8f, 17.4f}, 0.1f, 0.28f,
                 {1, 0.8f, 0.35f, 0.55f * b * p3}, {1, 0.3f, 0.04f, 0});
    }
    for (int i = 0; i < 12; ++i) {
        const float th = 2 * kPi * float(i) / 12 - 1.1f * t;
        const float rho = 0.9f + 0.18f * std::sin(1.7f * float(i) + 4 * t);
        // The added quarter turn lays each puff along the circle instead of across it.
        ctx.puff(5, {rho * std::cos(th), rho * std::sin(th) - 0.8f, 17.35f}, 0.45f, 0.2f, {1, 0.6f, 0.15f, 0.4f * b * p3},
                 th + kPi / 2);
    }
    // The x and y of this point are written out again in the rays below and in the shock ring and
    // debris of blast; they have to move together.
    const Vec3 near{0.23f, -0.27f, -5.6f};
    ctx.puff(5, near, 2.2f, 2.0f, {1, 0.4f, 0.06f, (0.05f + 0.1f * f) * b * p3});
    ctx.puff(5, near, 1.0f, 0.95f, {1, 0.55f, 0.12f, 0.22f * b * p3});
    ctx.puff(5, near, 0.5f, 0.48f, {1, 0.82f, 0.4f, 0.6f * b * p3});
    ctx.puff(5, near, 0.22f, 0.22f, {1, 1, 0.95f, p3});
    for (int i = 0; i < 14; ++i) {
        const float fi = float(i);
        const float th = 2 * kPi * fi / 14 - 0.2f * t + 0.15f * std::sin(0.9f * t + fi);
        const float v = value_noise(std::uint32_t(8551 + i), 4.1f * fi + 3 * t);
        const float len = (0.9f + 1.4f * v) * (1 + 0.8f * f);
        ctx.beam(5, {0.23f, -0.27f, -5.65f}, {0.23f + len * std::cos(th), -0.27f + len * std::sin(th), -5.65f}, 0.07f, 0.18f,
                 {1, 0.85f, 0.45f, 0.4f * b * p3}, {1, 0.35f, 0.05f, 0});
    }
}

void blast(Battle& s) {
    Ctx& ctx = s.ctx;
    const float a = s.blast.age;
    if (a < 2) {
        // The ring widens by 9 units a second while it fades: at age 1 its radius is 10 and its
        // opacity about 0.06 at full intensity.
        const float rr = 1 + 9 * a, alpha = std::exp(-2.2f * a) * 0.55f * s.p3;
        for (int i = 0; i < 36; ++i) {
            const float th = 2 * kPi * float(i) / 36;
            ctx.puff(5, {0.23f + rr * std::cos(th), -0.27f + 0.85f * rr * std::sin(th), -5.9f}, 1.1f, 0.3f,
                     {1, 0.55f, 0.15f, alpha}, th + kPi / 2);
        }
        ctx.puff(1, {0, -0.8f, 4}, 22, 12, {1, 0.35f, 0.08f, 0.35f * s.blast.flash * s.p2});
    }
    if (a < 1.6f) {
        const float fade = std::max(1 - a / 1.6f, 0.0f) * s.p3;
        for (int p = 0; p < 60; ++p) {
            const float th = 2 * kPi * h(s.blast.key, 100 + p);
            // The outward speed falls with age: a start speed of 8 gives d = 5 at age 1. Indices
            // from 100 and from 200 keep the angle and speed draws apart for up to 100 pieces.
            const float d = (4 + 8 * h(s.blast.key, 200 + p)) * a - 3 * a * a;
            const Vec3 from{0.23f + d * std::cos(th), -0.27f + 1.5f * a + 0.9f * d * std::sin(th), -6.1f};
            ctx.beam(5, from, {from[0] - 0.5f * std::cos(th), from[1] - 0.45f * std::sin(th), from[2]}, 0.06f, 0.01f,
                     {1, 0.85f, 0.45f, fade}, {1, 0.3f, 0.05f, 0});
        }
    }
}

void air(Battle& s) {
    Ctx& ctx = s.ctx;
    const float t = s.t;
    for (int k = 0; k < 190; ++k) {
        const std::uint32_t key = std::uint32_t(8601 + k);
        const float phi = frac(h(key, 2) + t / (1.6f + 2 * h(key, 1)));
        const float x0 = 11 * (h(key, 3) - 0.5f), rise = 11 + 6 * h(key, 4), omega = 5 + 4 * h(key, 5);
        const float off = 2 * kPi * h(key, 6), z = 3.5f * h(key, 7) - 9;
        // The position is a function of the phase alone, so evaluating it slightly earlier puts
        // the spark's tail on the same curved path as its head.
        const auto at = [&](float ph) {
            return Vec3{(1 + 0.5f * ph) * x0 + (0.6f + 1.2f * ph) * std::sin(omega * ph + off) + 1.6f * ph * ph, rise * ph - 8, z};
        };
        const float alpha = (0.8f + 0.2f * std::sin(float(k) + 23 * t)) * std::min(12 * phi, 1.0f) * (1 - phi) * 1.4f * s.p3;
        const Vec3 head = at(phi);
        const float young = 1 - phi;
        // The tail lies 0.03 of a life behind the head; the clamp stops it from reaching back past
        // the start of the path.
        ctx.beam(5, head, at(std::max(phi - 0.03f, 0.0f)), 0.022f, 0.004f,
                 {1, 0.55f + 0.4f * young, 0.15f + 0.3f * young * young, alpha}, {1, 0.25f, 0.02f, 0});
        ctx.puff(5, head, 0.035f, 0.035f, {1, 0.85f + 0.15f * young, 0.45f + 0.4f * young, alpha});
    }
    for (int k = 0; k < 110; ++k) {
        const std::uint32_t key = std::uint32_t(8701 + k);
        const float fk = float(k);
        const float phi = frac(h(key, 2) + t / (6 + 5 * h(key, 1)));
        const Vec3 p{2 * phi + 34 * h(key, 3) - 17 + std::sin(0.8f * t + fk), 4 - 13 * phi, 14 * h(key, 4) - 10};
        const float b = std::sin(kPi * phi);
        // The same angle rotates the flake and, through its sine, squeezes its height between half
        // and full, which reads as tumbling. Every sixth particle is a blinking ember instead.
        const float spin = (1 + 2 * h(key, 5)) * t + fk;
        if (k % 6 == 0) ctx.puff(5, p, 0.05f, 0.05f, {1, 0.45f, 0.1f, 0.7f * b * s.p3 * (0.5f + 0.5f * std::sin(6 * t + fk))});
        else ctx.puff(3, p, 0.07f, 0.07f * (0.5f + 0.5f * std::fabs(std::sin(spin))), {0.32f, 0.29f, 0.27f, 0.75f * b * s.p3}, spin);
    }
    // The shimmer is left out at an intensity of 0.05 or less; the negated test also leaves it out
    // for NaN.
    if (!(ctx.intensity > 0.05f)) return;
    for (int k = 0; k < 48; ++k) {
        const std::uint32_t key = std::uint32_t(8801 + k);
        const float phi = frac(h(key, 2) + t / (2.5f + 1.5f * h(key, 1)));
        const float b = std::sin(kPi * phi);
        const float w = (5 + 3 * h(key, 4)) * t + 1.7f * float(k);
        // Red and green carry a signed displacement here, not a colour. Both swing around zero and
        // are scaled by b, so the distortion grows in and dies away over each life.
        ctx.puff(6, {13 * (h(key, 3) - 0.5f), 11 * phi - 6.5f, -7.2f}, 1.4f + 0.8f * h(key, 5), 1.6f + 0.8f * h(key, 6),
                 {7 * b * std::sin(w), 4.2f * b * std::cos(1.3f * w), 0, 0.85f * ctx.intensity});
    }
}

}  // namespace

Blast battlefield_blast(float t) {
    Blast best;
    const int n_now = int(std::floor(t / 5.5f));
    // Each 5.5 s slot holds one blast, starting 0.5 to 4 s into it for h from 0 to 1. One that
    // starts at 4 lasts until 6, past the slot's end, so the previous slot has to be checked too:
    // at t = 5.8 it is found at age 1.8.
    for (int n = n_now - 1; n <= n_now; ++n) {
        // Unsigned arithmetic wraps by definition, so a negative n, as slot -1 at the start, still
        // gives a valid key.
        const std::uint32_t key = std::uint32_t(n) * 0x9E3779B1u + 911u;
        const float at = 5.5f * float(n) + 0.5f + 3.5f * h(key, 1);
        const float a = t - at;
        if (a < 0 || a > 2) continue;
        // The flash rises over the first twelfth of a second to about 0.8 and then decays
        // exponentially.
        const float e = std::exp(-2.6f * a) * std::min(12 * a, 1.0f);
        if (e > best.flash) best = {e, a, key};
    }
    return best;
}

void battlefield(Ctx& ctx) {
    const float t = ctx.t, p = ctx.intensity;
    // At intensity 0 the eased values are 0.03, 0.05 and 0.08, so the scene never goes fully dark;
    // at 1 all three are 1. The zeros for g and b are placeholders that must be filled before the
    // first layer runs, since smoke already reads g.
    Battle s{ctx, t, p, 0.97f * p * p + 0.03f, 0.95f * p + 0.05f, 0.92f * p + 0.08f, battlefield_blast(t), 0, 0};
    const float f = s.blast.flash;
    s.g = 0.5f * f + 0.08f * std::sin(17 * t) + 0.78f + 0.14f * value_noise(8001, 6 * t);
    s.b = 0.9f * f + 0.08f * std::sin(7.7f * t + 1) + 0.12f * std::sin(3.1f * t) + 0.82f;
    smoke(s);
    fires(s);
    beacons(s);
    blast(s);
    air(s);
    // The flash lifts the tint slightly: at its peak of about 0.8, m is 0.08 and the first
    // colour's green goes from 0.76 to 0.84.
    const float m = 0.1f * f;
    ctx.offer_tint({1, std::min(0.76f + m, 1.0f), std::min(0.3f + m, 1.0f)}, {std::min(0.3f + m, 1.0f), std::min(0.07f + 0.5f * m, 1.0f), 0.02f});
}

}  // namespace qel::scene_render::realm_hub
