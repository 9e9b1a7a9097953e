/*
 * Draws the ground-mark sheet and the particle sheet by computing pixels from their positions. The
 * two functions at the end map a pixel centre to -1..1 within its cell or atlas rectangle, ask
 * mark() or sprite() for the values there, and round them to bytes. Those two build many of their
 * shapes from signed distances, which fill() turns into coverage, joining parts with min and
 * roughening them with hashed noise. No state is kept between pixels and the seeds come from the
 * kind, variant or cell number, so repeated calls with one size give the same picture.
 */
#include "runtime/renderer/effects/special_fx/layers/assets/effect_art.h"

#include <algorithm>
#include <cmath>

#include "runtime/renderer/effects/special_fx/layers/particles/emission.h"
#include "runtime/renderer/effects/special_fx/layers/particles/kind_table.h"

namespace qel::spfx {
namespace {

constexpr float kPi = 3.14159265358979f;

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// The edges may come in falling order, which reverses the ramp: smooth(1.0, 0.45, rr) is 1 up to
// rr 0.45, 0.5 at 0.725 and 0 from 1.0 on. They must differ, since their difference is the
// divisor.
float smooth(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// Coverage of a shape from a signed distance (negative inside), with an
// edge about `soft` wide.
float fill(float d, float soft = 0.04f) { return clamp01(0.5f - d / soft); }

// Negative coordinates wrap modulo 2^32 in the casts, which is well defined. Only the low 24 bits
// are kept, a range float holds exactly, so the result stays below 1 and never rounds up to it.
float hash(int x, int y, std::uint32_t seed) {
    std::uint32_t h = std::uint32_t(x) * 0x8da6b343u ^ std::uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xFFFFFFu) / float(0x1000000);
}

// Value noise in 0..1, smooth between the integer lattice points.
float noise(float x, float y, std::uint32_t seed) {
    // Floor, not a plain cast, which rounds towards zero: for x = -0.3 the lattice cell is -1 and
    // the fraction 0.7, so the noise continues across zero.
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const float tx = smooth(0, 1, x - fx), ty = smooth(0, 1, y - fy);
    const float a = hash(ix, iy, seed), b = hash(ix + 1, iy, seed);
    const float c = hash(ix, iy + 1, seed), d = hash(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Noise around a circle (angle in radians), wrapping without a seam.
float ring_noise(float angle, float freq, std::uint32_t seed) {
    // The angle becomes a point on a circle of radius freq in the noise plane, so -pi and pi meet
    // at one place; a larger freq crosses more lattice cells and gives more bumps.
    return noise(std::cos(angle) * freq + 7.0f, std::sin(angle) * freq + 7.0f, seed);
}

// Distance from p to the segment a-b.
float segment(float px, float py, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    // Clamping t stops the line at its end points; the floor under the divisor makes a segment of
    // zero length give the distance to a.
    const float t = clamp01(((px - ax) * vx + (py - ay) * vy) / std::max(vx * vx + vy * vy, 1e-9f));
    return std::hypot(px - ax - vx * t, py - ay - vy * t);
}

// A star of `points` points: its outline radius at `angle`.
float star_radius(float angle, int points, float inner, float outer) {
    // One peak per 2 pi / points. With 5 points, 0.42 and 0.95, the radius is 0.95 at angle 0,
    // about 0.61 at 18 degrees and 0.42 at 36. For an odd count the cosine changes sign over a
    // full turn; fabs lets the outline close all the same.
    const float k = std::fabs(std::cos(angle * float(points) * 0.5f));
    return inner + (outer - inner) * std::pow(k, 3.0f);
}

// Distance to a jagged bolt from (x0, y0) to (x1, y1) in `steps` pieces.
float bolt(float px, float py, float x0, float y0, float x1, float y1, int steps, float jag, std::uint32_t seed) {
    float best = 1e9f;
    float ax = x0, ay = y0;
    // The normal is left unscaled, as long as the bolt itself, so jag is a fraction of that
    // length: 1.9 long with jag 0.22 strays up to 0.418. The last piece gets no offset and ends
    // exactly at (x1, y1).
    const float nx = -(y1 - y0), ny = x1 - x0;
    for (int i = 1; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        const float off = i == steps ? 0.0f : (hash(i, 3, seed) - 0.5f) * 2.0f * jag;
        const float bx = x0 + (x1 - x0) * t + nx * off, by = y0 + (y1 - y0) * t + ny * off;
        best = std::min(best, segment(px, py, ax, ay, bx, by));
        ax = bx;
        ay = by;
    }
    return best;
}

struct Sprite {
    float cover = 0;  // coverage
    float lum = 0;    // luminance
};

// One sprite of `kind` (its `variant`-th rect) at p in -1..1 (y down).
Sprite sprite(PartKind kind, std::uint32_t variant, float x, float y) {
    const float r = std::hypot(x, y);
    const float a = std::atan2(y, x);
    const std::uint32_t seed = std::uint32_t(kind) * 31u + variant * 7u + 1u;
    switch (kind) {
    case PartKind::ember: case PartKind::spark: case PartKind::mote: case PartKind::pollen:
    case PartKind::lava_drip: case PartKind::steel_spark: {
        // The clamp must come before pow: r reaches about 1.41 in the corners, and a negative base
        // with a fractional exponent gives NaN.
        const float glow = std::pow(clamp01(1.0f - r), 1.6f);
        return {glow, clamp01(0.35f + 0.65f * (1.0f - r * 1.3f))};
    }
    case PartKind::spore: case PartKind::acid_drip: {
        const float body = fill(r - 0.55f, 0.2f);
        return {body, 0.55f + 0.45f * clamp01(1.0f - r) * (0.8f + 0.2f * noise(x * 6, y * 6, seed))};
    }
    case PartKind::flame_lick: case PartKind::flame_burst: {
        const float t = (y + 1.0f) * 0.5f;  // 0 at the tip, 1 at the base
        const float sway = (noise(t * 3.0f, 0.5f, seed) - 0.5f) * 0.35f * (1.0f - t);
        // Half the flame's width at height t: the square root closes it to a point at the tip, the
        // sine narrows it again to about 0.29 at the base.
        const float width = 0.75f * std::pow(std::sin(kPi * std::min(t * 0.85f + 0.05f, 1.0f)), 0.8f) * std::sqrt(t);
        const float d = std::fabs(x - sway) - width;
        const float flick = 0.8f + 0.2f * noise(x * 5.0f, y * 5.0f + float(variant), seed);
        return {fill(d, 0.25f) * flick, clamp01(0.3f + 0.7f * t * (1.0f - std::fabs(x - sway) / std::max(width, 0.05f)))};
    }
    case PartKind::smoke: case PartKind::fog: case PartKind::cel_puff: {
        const float edge = 0.62f + 0.3f * ring_noise(a, 2.5f, seed);
        // Dividing by the ragged radius (0.62 to 0.92) puts the outline at rr = 1 for each angle,
        // so the limits below follow the bumps.
        const float rr = r / edge;
        if (kind == PartKind::cel_puff) return {fill(rr - 1.0f, 0.06f), rr < 0.55f ? 0.9f : 0.45f};
        const float billow = 0.7f + 0.3f * noise(x * 4.0f + 9.0f, y * 4.0f, seed);
        return {smooth(1.0f, 0.45f, rr) * billow, 0.5f + 0.4f * noise(x * 3.0f, y * 3.0f - 4.0f, seed + 5u)};
    }
    case PartKind::ice_shard: {
        const float d = std::fabs(x) / 0.42f + std::fabs(y) / 0.95f - 1.0f;
        return {fill(d, 0.08f), x > 0 ? 0.95f : 0.65f};
    }
    case PartKind::feather: case PartKind::leaf: case PartKind::petal: {
        const float tilt = (float(variant) - 1.0f) * 0.3f;
        // The point is turned instead of the shape: variants 0, 1 and 2 lean by -0.3, 0 and 0.3
        // radians; u runs across the blade and v along it.
        const float u = x * std::cos(tilt) - y * std::sin(tilt), v = x * std::sin(tilt) + y * std::cos(tilt);
        const float wide = kind == PartKind::petal ? 0.55f : 0.4f;
        const float d = std::sqrt((u / wide) * (u / wide) + (v / 0.92f) * (v / 0.92f)) - 1.0f;
        const float vein = kind == PartKind::petal ? 1.0f : 0.75f + 0.25f * smooth(0.0f, 0.08f, std::fabs(u));
        return {fill(d, 0.12f), (0.6f + 0.3f * (1.0f - std::fabs(u) / wide)) * vein};
    }
    case PartKind::twinkle: case PartKind::metal_glint: {
        const float spike = std::max(clamp01(1.0f - std::fabs(x) * 9.0f) * clamp01(1.0f - std::fabs(y)),
                                     clamp01(1.0f - std::fabs(y) * 9.0f) * clamp01(1.0f - std::fabs(x)));
        const float core = std::pow(clamp01(1.0f - r * 2.2f), 1.5f);
        return {clamp01(std::max(spike, core)), 1.0f};
    }
    case PartKind::comic_star: {
        // With y down, straight up is the angle -pi/2; the added quarter turn moves a peak there,
        // so one point of the star faces up.
        const float edge = star_radius(a + kPi * 0.5f, 5, 0.42f, 0.95f);
        const float cover = fill(r - edge, 0.05f);
        return {cover, r < edge - 0.12f ? 0.9f : 0.06f};  // a dark outline around a bright fill
    }
    case PartKind::glyph: {
        float d = std::fabs(r - 0.72f) - 0.06f;
        for (int i = 0; i < 3; ++i) {  // strokes of the rune, different for each variant
            const float a0 = (hash(int(variant), i, seed) + float(i)) * 2.1f;
            // The ends of a stroke lie 1.2 to 3.2 radians apart on the circle of radius 0.55, so
            // it is at least about 0.62 long and never shrinks to a dot.
            const float a1 = a0 + 1.2f + hash(i, int(variant), seed) * 2.0f;
            d = std::min(d, segment(x, y, 0.55f * std::cos(a0), 0.55f * std::sin(a0), 0.55f * std::cos(a1),
                                    0.55f * std::sin(a1)) - 0.06f);
        }
        return {fill(d, 0.08f), 1.0f};
    }
    case PartKind::rock_chip: {
        const float edge = 0.55f + 0.35f * ring_noise(a, 1.6f, seed);
        // The angle is cut into facets of 1/1.2 radians, numbered 0 to 7 and alternating between
        // 0.5 and 0.9. Facet 7 is odd, so the tones also differ where it meets facet 0.
        return {fill(r - edge, 0.06f), 0.5f + 0.4f * float(int((a + kPi) * 1.2f) % 2)};
    }
    case PartKind::arc: {
        const float d = bolt(x, y, -0.95f, 0.0f, 0.95f, 0.0f, 7, 0.22f, seed);
        return {clamp01(std::exp(-d * d * 180.0f) + 0.35f * std::exp(-d * d * 20.0f)), clamp01(1.0f - d * 4.0f)};
    }
    case PartKind::arc_burst: {
        float d = 1e9f;
        for (int i = 0; i < 5; ++i) {
            // Each ray may move by up to 0.6 of its 72 degree share, which leaves neighbours at
            // least 28.8 degrees apart; adding i to the seed gives each its own zigzag.
            const float ang = (float(i) + hash(i, int(variant), seed) * 0.6f) * 2.0f * kPi / 5.0f;
            d = std::min(d, bolt(x, y, 0, 0, 0.92f * std::cos(ang), 0.92f * std::sin(ang), 5, 0.18f, seed + std::uint32_t(i)));
        }
        return {clamp01(std::exp(-d * d * 220.0f) + 0.3f * std::exp(-r * r * 6.0f)), clamp01(1.0f - d * 4.0f)};
    }
    case PartKind::confetti: {
        const float turn = float(variant) * 0.7f;
        const float u = x * std::cos(turn) - y * std::sin(turn), v = x * std::sin(turn) + y * std::cos(turn);
        const float d = std::max(std::fabs(u) - 0.8f, std::fabs(v) - 0.42f);
        return {fill(d, 0.06f), 0.85f};
    }
    case PartKind::ring: {
        const float band = std::exp(-std::pow((r - 0.8f) / 0.09f, 2.0f));
        return {band, clamp01(0.4f + 0.6f * band)};
    }
    }
    // A kind without a case above has no coverage, so its rectangles are written as zeros.
    return {};
}

// The painted colour of an intrinsic kind's last rect (a leaf turning).
void painted(PartKind kind, float x, float y, float rgb[3]) {
    const float t = clamp01(0.5f + 0.5f * y);
    const float base[3] = {0.42f + 0.35f * t, 0.55f - 0.2f * t, 0.12f};
    const float vein = 0.8f + 0.2f * smooth(0.0f, 0.08f, std::fabs(x));
    for (int c = 0; c < 3; ++c) rgb[c] = base[c] * vein;
    (void)kind;
}

// Clamping first keeps the rounded value within 0..255; 0.5 gives 127.5, which lround takes to
// 128.
std::uint8_t byte(float v) { return std::uint8_t(std::lround(clamp01(v) * 255.0f)); }

struct Mark {
    // The defaults are also what the empty margin of a cell stores, as bytes 255, 0, 0, 0: a grey
    // of 1 leaves the ground unchanged when multiplied in.
    float grey = 1, glow = 0, tint = 0, cover = 0;
};

// Ground mark `cell` at p in -1..1.
Mark mark(std::uint32_t cell, float x, float y) {
    const float r = std::hypot(x, y);
    const float a = std::atan2(y, x);
    const std::uint32_t seed = 101u + cell * 13u;
    const float grain = noise(x * 9.0f, y * 9.0f, seed);
    switch (cell) {
    case 0: case 1: {  // scorch, hot scorch
        const float edge = 0.6f + 0.32f * ring_noise(a, 2.2f, seed);
        const float cover = smooth(1.0f, 0.55f, r / edge) * (0.75f + 0.25f * grain);
        const float glow = cell == 1 ? smooth(0.45f, 0.0f, r / edge) * (0.6f + 0.4f * grain) : 0.0f;
        return {0.12f + 0.25f * grain, glow, 0.25f, cover};
    }
    case 2: {  // frost crystals
        const float edge = star_radius(a, 12, 0.35f, 0.95f) * (0.8f + 0.2f * ring_noise(a, 4.0f, seed));
        const float cover = fill(r - edge, 0.08f) * (0.6f + 0.4f * grain);
        return {0.9f, cover * 0.6f, 0.85f, cover};
    }
    case 3: {  // glyph ring
        float d = std::min(std::fabs(r - 0.85f) - 0.04f, std::fabs(r - 0.6f) - 0.025f);
        const float tick = std::fabs(std::sin(a * 8.0f));
        // The sine is zero at 16 angles of a turn, hence 16 ticks between the two rings. A
        // distance of 0 makes fill() return 0.5, so ticks get half coverage, while pixels already
        // inside a ring keep their negative distance.
        if (r > 0.6f && r < 0.85f && tick < 0.12f) d = std::min(d, 0.0f);
        const float c = fill(d, 0.04f);
        return {0.3f, c, 0.8f, c};
    }
    case 4: {  // flattened grass: streaks swept outwards
        const float streak = 0.5f + 0.5f * std::sin(a * 23.0f + noise(r * 3.0f, a, seed) * 3.0f);
        const float cover = smooth(0.95f, 0.5f, r) * (0.4f + 0.6f * streak);
        return {0.55f + 0.2f * streak, 0.0f, 0.3f, cover};
    }
    case 5: case 6: case 7: {  // glowing cracks, hot cracks, metal gouges
        float d = 1e9f;
        if (cell == 7) {
            for (int i = -1; i <= 1; ++i) {
                const float o = float(i) * 0.3f;
                d = std::min(d, segment(x, y, -0.7f + o, -0.6f - o * 0.2f, 0.6f + o, 0.7f - o * 0.2f));
            }
            // The half-width taken off the distance shrinks from 0.06 at the centre to 0.018 at r
            // = 1, so the gouges thin out towards their ends.
            const float c = fill(d - 0.06f * (1.0f - r * 0.7f), 0.05f);
            return {0.22f, c * smooth(0.05f, 0.0f, d) * 0.7f, 0.2f, c};
        }
        for (int i = 0; i < 7; ++i) {
            const float ang = (float(i) + hash(i, 1, seed) * 0.7f) * 2.0f * kPi / 7.0f;
            const float len = 0.55f + 0.4f * hash(i, 2, seed);
            d = std::min(d, bolt(x, y, 0, 0, len * std::cos(ang), len * std::sin(ang), 5, 0.15f, seed + std::uint32_t(i)));
        }
        const float width = cell == 6 ? 0.05f : 0.03f;
        const float c = fill(d - width, 0.03f);
        // The glow uses 0.6 of the crack's width and so stays inside the covered line; the max
        // adds a soft patch of up to 0.35 coverage around the centre.
        return {0.18f, fill(d - width * 0.6f, 0.03f), 0.4f, std::max(c, 0.35f * smooth(0.35f, 0.0f, r))};
    }
    case 8: {  // acid stain: a puddle with splashes
        float d = r - (0.5f + 0.2f * ring_noise(a, 3.0f, seed));
        for (int i = 0; i < 5; ++i) {
            const float ang = hash(i, 5, seed) * 2.0f * kPi, dist = 0.6f + 0.25f * hash(i, 6, seed);
            d = std::min(d, std::hypot(x - dist * std::cos(ang), y - dist * std::sin(ang)) - 0.09f);
        }
        const float c = fill(d, 0.06f) * (0.7f + 0.3f * grain);
        return {0.5f, c * 0.5f, 0.9f, c};
    }
    case 9: {  // comic star
        const float edge = star_radius(a + kPi * 0.5f, 5, 0.42f, 0.95f);
        return {0.9f, 0.0f, 1.0f, fill(r - edge, 0.04f)};
    }
    case 10: case 11: {  // impact chips
        float d = r - (0.28f + 0.12f * ring_noise(a, 2.0f, seed));
        const int chips = cell == 10 ? 6 : 9;
        for (int i = 0; i < chips; ++i) {
            const float ang = hash(i, 8, seed) * 2.0f * kPi, dist = 0.4f + 0.5f * hash(i, 9, seed);
            d = std::min(d, std::hypot(x - dist * std::cos(ang), y - dist * std::sin(ang)) - 0.05f - 0.04f * hash(i, 4, seed));
        }
        return {0.28f + 0.2f * grain, 0.0f, 0.2f, fill(d, 0.04f)};
    }
    default: {  // magic rings: fire, electric, light, acid
        float outer = 0.82f;
        if (cell == 12) outer += 0.08f * (ring_noise(a, 6.0f, seed) - 0.5f);
        // Casting the scaled angle to int cuts the ring into sectors of 1/12 radian, each shifted
        // by one hashed step of at most 0.03. Cells 12 and 15 waver smoothly instead, and cell 14
        // keeps the plain circle.
        if (cell == 13) outer += 0.06f * (hash(int((a + kPi) * 12.0f), 0, seed) - 0.5f);
        if (cell == 15) outer += 0.1f * (ring_noise(a, 3.0f, seed) - 0.5f);
        float d = std::min(std::fabs(r - outer) - 0.05f, std::fabs(r - 0.55f) - 0.02f);
        if (r > 0.55f && r < outer && std::fabs(std::sin(a * 6.0f)) < 0.08f) d = std::min(d, 0.0f);
        const float c = fill(d, 0.04f);
        return {0.4f, c, 1.0f, c};
    }
    }
}

}  // namespace

Image decal_art(std::uint32_t cell) {
    Image img;
    img.width = img.height = cell * 4;
    img.pixels.assign(std::size_t(img.width) * img.height * 4, 0);
    const float inner = float(cell) * 7.0f / 8.0f;  // the mark's area: the cell less 1/16 on each side
    for (std::uint32_t py = 0; py < img.height; ++py)
        for (std::uint32_t px = 0; px < img.width; ++px) {
            const std::uint32_t c = (py / cell) * 4 + px / cell;
            // Pixel centres are measured from the cell's middle in units of half the inner area.
            // For a cell of 256, pixel 16 gives (16.5 - 128) / 112 = -0.996 and is drawn; pixel 15
            // gives -1.004 and falls in the margin.
            const float x = (float(px % cell) + 0.5f - float(cell) * 0.5f) / (inner * 0.5f);
            const float y = (float(py % cell) + 0.5f - float(cell) * 0.5f) / (inner * 0.5f);
            Mark m;
            if (std::fabs(x) < 1.0f && std::fabs(y) < 1.0f) m = mark(c, x, y);
            std::uint8_t* out = &img.pixels[(std::size_t(py) * img.width + px) * 4];
            out[0] = byte(m.grey);
            out[1] = byte(m.glow);
            out[2] = byte(m.tint);
            out[3] = byte(m.cover);
        }
    return img;
}

Image particle_art(std::uint32_t size) {
    Image img;
    img.width = img.height = size;
    img.pixels.assign(std::size_t(size) * size * 4, 0);
    for (std::uint32_t k = 0; k < kKindCount; ++k) {
        const KindGpu& kind = kKindGpu[k];
        // m[0] is the kind's first atlas rectangle and m[1] how many it has in a row; a count of 0
        // draws nothing.
        for (std::uint32_t v = 0; v < kind.m[1]; ++v) {
            float rect[4];
            atlas_rect(kind.m[0] + v, rect);
            const bool paint = (kind.m[2] & kind_flag::intrinsic) != 0 && v + 1 == kind.m[1];
            // Each edge is rounded by itself, not as a start plus a width, so rectangles that
            // share an edge land on the same pixel without a gap or an overlap.
            const auto x0 = std::uint32_t(std::lround(rect[0] * float(size)));
            const auto y0 = std::uint32_t(std::lround(rect[1] * float(size)));
            const auto x1 = std::uint32_t(std::lround(rect[2] * float(size)));
            const auto y1 = std::uint32_t(std::lround(rect[3] * float(size)));
            // A rectangle 128 pixels wide gives a half-width of 56, which leaves 8 pixels free on
            // each side.
            const float half_w = float(x1 - x0) * 0.5f * 7.0f / 8.0f, half_h = float(y1 - y0) * 0.5f * 7.0f / 8.0f;
            for (std::uint32_t py = y0; py < y1; ++py)
                for (std::uint32_t px = x0; px < x1; ++px) {
                    const float x = (float(px) + 0.5f - float(x0 + x1) * 0.5f) / half_w;
                    const float y = (float(py) + 0.5f - float(y0 + y1) * 0.5f) / half_h;
                    if (std::fabs(x) >= 1.0f || std::fabs(y) >= 1.0f) continue;
                    const Sprite s = sprite(PartKind(k), v, x, y);
                    // Clamped before it scales the colour, so no colour byte can exceed the alpha
                    // byte. Luminance 0.9 at coverage 0.5 is stored as 115 and 128, and 115 / 128
                    // gives back about 0.9.
                    const float cover = clamp01(s.cover);
                    // Stored premultiplied: the shader divides by the coverage.
                    float rgb[3] = {s.lum, s.lum, s.lum};
                    if (paint) painted(PartKind(k), x, y, rgb);
                    std::uint8_t* out = &img.pixels[(std::size_t(py) * size + px) * 4];
                    for (int c = 0; c < 3; ++c) out[c] = byte(clamp01(rgb[c]) * cover);
                    out[3] = byte(cover);
                }
        }
    }
    return img;
}

}  // namespace qel::spfx
