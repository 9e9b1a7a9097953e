/*
 * Sorts the texels of a character texture into skin, metal, hair and leather, and keeps one result
 * per texture, wrap mode and prior. `ClassMapCache::bind` reads the prior from the draw's flag
 * word, runs `classify` on a cache miss and hands the map to the installer. `classify` works in
 * passes over the whole image: softened colour, local features, scores from a 7x7 neighbourhood,
 * then smoothing into bytes. Each pass reads finished arrays of the earlier ones, so their order
 * matters. The weights in `score` are soft ramps, which avoids hard borders between classes.
 */
#include "runtime/renderer/surfaces/character_classes.h"

#include <algorithm>
#include <cmath>


namespace qel::scene_render::surfaces::charclass {
namespace {

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
// Smooth ramp from 0 at `a` to 1 at `b`, flat outside; ss(30, 42, 36) is 0.5. The ends must
// differ, or the division fails.
float ss(float a, float b, float x) {
    const float t = clamp01((x - a) / (b - a));
    return t * t * (3.0f - 2.0f * t);
}
// The falling counterpart of `ss`: 1 up to `a`, 0 from `b` on.
float inv(float a, float b, float x) { return 1.0f - ss(a, b, x); }

struct Rgb {
    float r = 0, g = 0, b = 0;
};

// What one texel shows within its 3x3 neighbourhood.
struct Features {
    float h = 0, s = 0, v = 0;  // hue (degrees), saturation, value of the soft colour
    // Apart from contrast, which is an average luminance slope, these lie in 0 to 1: how far
    // slopes share one direction, how much the spot curves along one axis only, and how thin the
    // detail is for its contrast.
    float contrast = 0, coherence = 0, ridge = 0, line = 0;
};

// What the 7x7 window around a texel shows; highlights is a count, the others are fractions or
// differences.
struct Region {
    float share = 0, value_range = 0, highlights = 0, gold_spread = 0;
};

struct Scores {
    float skin = 0, metal = 0, hair = 0, leather = 0;
};

// Neighbour addressing of one axis: wrapped unless clamped.
int address(int i, int n, bool clamped) {
    if (clamped) return std::clamp(i, 0, n - 1);
    // The remainder of a negative number is negative in C++, so -1 on an axis of 64 must be moved
    // up to 63.
    const int m = i % n;
    return m < 0 ? m + n : m;
}

void hsv(const Rgb& c, Features& f) {
    const float v = std::max({c.r, c.g, c.b});
    const float chroma = v - std::min({c.r, c.g, c.b});
    f.v = v;
    f.s = chroma / std::max(v, 0.0001f);
    // Near-greys have no usable hue; 0 is set instead of dividing by a tiny chroma.
    if (chroma <= 0.0001f) {
        f.h = 0;
        return;
    }
    float h;
    if (v == c.r) h = (c.g - c.b) / chroma;
    else if (v == c.g) h = (c.b - c.r) / chroma + 2.0f;
    else h = (c.r - c.g) / chroma + 4.0f;
    // Adding a full turn before taking the fraction keeps the hue in 0 to 360: (1, 0, 0.5) gives
    // -0.5 / 6 of a turn and so 330 degrees.
    const float turns = h / 6.0f + 1.0f;
    f.h = (turns - std::floor(turns)) * 360.0f;
}

// Hue means little in dark or grey texels, so those match only their own sort and are settled
// before hue is compared.
bool similar(const Features& a, const Features& b) {
    if (a.v < 0.18f && b.v < 0.18f) return true;
    if (a.v < 0.18f || b.v < 0.18f) return false;
    const bool grey_a = a.s < 0.16f, grey_b = b.s < 0.16f;
    if (grey_a && grey_b) return true;
    if (grey_a || grey_b) return false;
    float dh = std::fabs(a.h - b.h);
    // Takes the short way around the circle: 350 and 10 are 20 degrees apart and match.
    if (dh > 180.0f) dh = 360.0f - dh;
    return dh < 24.0f && std::fabs(a.s - b.s) < 0.35f;
}

// Builds each class from colour and texture evidence, then lets the prior reshape the result.
// Metal comes first, hair gives way to bright metal and gold, skin to both metal and hair, and
// leather to all three, so changing an earlier class shifts the later ones.
Scores score(const Features& f, const Region& q, int prior) {
    const float H = f.h, S = f.s, V = f.v, C = f.contrast, K = f.coherence, R = f.ridge, L = f.line;

    const float t = prior == 7 ? 0.03f : 0.14f;
    // Dark texels may be more saturated and still pass as skin: the limit is 0.62 in bright ones
    // and 0.90 in dark ones.
    const float satmax = 0.62f + 0.28f * inv(0.35f, 0.60f, V);
    // Red lies at both ends of the hue scale, so two windows are tested and the better one counts.
    const float warm = std::max(ss(-4, 8, H) * inv(38, 50, H), ss(336, 348, H) * inv(366, 378, H));
    float skin_colour = ss(0.16f, 0.30f, V) * ss(t - 0.06f, t + 0.06f, S) * inv(satmax - 0.06f, satmax + 0.06f, S) * warm;
    // This prior takes blue as its main skin colour and gives ordinary skin tones half weight.
    if (prior == 1) {
        const float blue = ss(160, 180, H) * inv(255, 275, H) * ss(0.02f, 0.08f, S) * inv(0.82f, 0.88f, S) *
                           ss(0.18f, 0.34f, V);
        skin_colour = std::max(blue, 0.5f * skin_colour);
    }
    const float leather_colour =
        ss(0.04f, 0.08f, V) * inv(0.16f, 0.28f, V) * ss(0.32f, 0.50f, S) * ss(2, 14, H) * inv(40, 52, H);
    const float low_sat = inv(0.12f, 0.25f, S);
    // Three ways to look like hair: warm and saturated, very dark, or bright and nearly
    // colourless.
    const float hair_colour = std::max({ss(-6, 6, H) * inv(56, 68, H) * ss(0.18f, 0.36f, S), inv(0.14f, 0.26f, V),
                                        ss(0.62f, 0.85f, V) * low_sat});
    const float vivid_yellow = ss(0.50f, 0.70f, V) * ss(0.58f, 0.75f, S) * ss(30, 42, H) * inv(60, 72, H);
    // Colour alone is not enough: it is multiplied by the ridge measure. Pale texels can also
    // qualify through aligned texture or thin lines.
    const float raw_hair = std::max({(1.0f - vivid_yellow) * hair_colour * R,
                                     0.25f * ss(0.40f, 0.70f, V) * ss(0.04f, 0.10f, C) * ss(0.50f, 0.80f, K) * low_sat,
                                     0.8f * ss(0.45f, 0.75f, V) * L * low_sat});
    const float busy = std::max(ss(0.035f, 0.08f, C), inv(0.20f, 0.45f, q.share));
    // Falls to 0 only for a flat texel in a large even patch: contrast 0.02 with share 0.7 gives
    // 0, which rules out bright metal there.
    const float textured = 1.0f - inv(0.03f, 0.08f, C) * ss(0.25f, 0.60f, q.share);
    const float bright_metal = 0.85f * textured * busy * ss(-10, 10, H) * inv(60, 80, H) * inv(0.16f, 0.30f, S) *
                               ss(0.50f, 0.75f, V);
    // Contrast must sit in a middle band: perfectly flat grey and very rough grey both score
    // nothing.
    const float grey_metal = 0.92f * inv(0.10f, 0.24f, S) * ss(0.20f, 0.40f, V) * inv(0.88f, 0.99f, V) *
                             ss(0.015f, 0.06f, C) * inv(0.10f, 0.20f, C) * (1.0f - 0.8f * L) *
                             (0.35f + 0.65f * ss(0.14f, 0.34f, q.value_range));
    const float gold_colour = ss(0.30f, 0.50f, S) * ss(0.30f, 0.50f, V) * ss(25, 35, H) * inv(61, 71, H);
    // Gold colour needs a sign of shine: three bright texels with a wide value range give full
    // glint, while one bright texel gives at most about 0.16.
    const float glint = std::max(ss(0.5f, 2.5f, q.highlights) * ss(0.26f, 0.50f, q.value_range), q.gold_spread);
    const float gold = std::max(glint * gold_colour, inv(0.55f, 0.85f, K) * gold_colour * ss(0.06f, 0.14f, C));
    // Strand-like ridges take up to 70 percent off metal, unless the texel already reads as gold.
    const float metal = (1.0f - 0.7f * R * (1.0f - gold)) * std::max({bright_metal, grey_metal, gold});
    const float hair = (1.0f - 0.6f * skin_colour) * raw_hair * (1.0f - std::max(bright_metal, gold));
    // Bright, textured, washed-out texels lose skin weight, except under prior 7, whose skin may
    // be nearly colourless.
    const float w = prior == 7 ? 0.0f : inv(0.16f, 0.28f, S);
    const float skin = (0.55f + 0.45f * ss(0.04f, 0.20f, q.share)) * (1.0f - w * textured * ss(0.55f, 0.80f, V)) *
                       skin_colour * (1.0f - std::max(metal, hair));
    const float leather = leather_colour * (1.0f - skin) * (1.0f - std::max(metal, hair));

    Scores out{skin, metal, hair, leather};
    switch (prior) {
    case 1:
        out.metal = metal * (1.0f - ss(0.05f, 0.12f, S) * ss(160, 180, H) * inv(255, 275, H));
        break;
    case 2:
    case 5:
        // These two priors use none of the four classes, so the map stays empty.
        out = {};
        break;
    case 3: {
        const float p3 = std::max(inv(0.55f, 0.80f, S) * ss(0.15f, 0.40f, S) * ss(0, 16, H) * inv(42, 58, H),
                                  inv(0.30f, 0.50f, S) * ss(0.30f, 0.60f, V));
        out.metal = 0;
        out.hair = (1.0f - 0.5f * skin) * std::max((0.55f + 0.45f * R) * p3, hair);
        out.leather = 0.5f * leather;
        break;
    }
    case 4: {
        const float p4 = ss(0.35f, 0.60f, S) * ss(0.12f, 0.30f, V) * inv(22, 38, H);
        // Most evidence is moved to leather, including skin colours, which would otherwise score
        // as skin.
        out = {0.25f * skin, 0.3f * metal, 0.4f * hair, std::max(0.9f * std::max(p4, skin_colour), leather)};
        break;
    }
    case 6:
        out = {0.1f * skin, 0.25f * metal, 0.3f * hair, leather};
        break;
    default:
        break;
    }
    // The prior cases may push a score out of range; the smoothing pass expects 0 to 1.
    return {clamp01(out.skin), clamp01(out.metal), clamp01(out.hair), clamp01(out.leather)};
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::floor(clamp01(v) * 255.0f + 0.5f)); }

}  // namespace

// One is added to the prior so that prior 0 also alters the key. The image size is not mixed in,
// so the content key has to tell such textures apart.
std::uint64_t cache_key(std::uint64_t content_key, bool clamp_s, bool clamp_t, unsigned prior) {
    return content_key ^ (std::uint64_t{clamp_s} << 24) ^ (std::uint64_t{clamp_t} << 25) ^
           ((std::uint64_t{prior} + 1) * 0x9E3779B97F4A7C15ull);
}

// `rgba` must hold width * height * 4 bytes. `out` always gets that size, with skin, metal, hair
// and leather as its four channels; transparent texels, and images under 2 texels on a side, stay
// zero.
void classify(const std::uint8_t* rgba, unsigned width, unsigned height, const Params& params,
              std::vector<std::uint8_t>& out) {
    out.assign(std::size_t{width} * height * 4, 0);
    if (width < 2 || height < 2) return;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const std::size_t n = std::size_t{width} * height;
    const bool cs = params.clamp_s != 0, ct = params.clamp_t != 0;
    // Accepts coordinates outside the image, so the window loops need no border cases.
    auto at = [&](int x, int y) { return std::size_t(address(y, h, ct)) * width + std::size_t(address(x, w, cs)); };

    std::vector<Rgb> colour(n), soft(n);
    std::vector<float> lum(n);
    std::vector<std::uint8_t> opaque(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = rgba + i * 4;
        colour[i] = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
        lum[i] = 0.2126f * colour[i].r + 0.7152f * colour[i].g + 0.0722f * colour[i].b;
        opaque[i] = p[3] >= 128;
    }

    // Soft colour: 1 2 1 / 2 4 2 / 1 2 1, the centre always, neighbours when opaque.
    static constexpr float kKernel[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb sum;
            float weight = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::size_t j = at(x + dx, y + dy);
                    // Transparent neighbours often carry unrelated colour and would bleed into the
                    // edge of a cut-out.
                    if ((dx != 0 || dy != 0) && !opaque[j]) continue;
                    const float k = kKernel[dy + 1][dx + 1];
                    sum.r += k * colour[j].r, sum.g += k * colour[j].g, sum.b += k * colour[j].b;
                    weight += k;
                }
            const float d = std::max(weight, 0.001f);
            soft[std::size_t(y) * width + std::size_t(x)] = {sum.r / d, sum.g / d, sum.b / d};
        }

    std::vector<Features> features(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * width + std::size_t(x);
            Features& f = features[i];
            hsv(soft[i], f);
            float l[3][3];  // l[x][y], x and y from 0 (left/top) to 2
            // Luminance is taken from all nine texels, opaque or not, unlike the soft colour.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) l[dx + 1][dy + 1] = lum[at(x + dx, y + dy)];
            float jxx = 0, jyy = 0, jxy = 0, contrast = 0;
            for (int cy = 0; cy < 2; ++cy)
                for (int cx = 0; cx < 2; ++cx) {
                    const float a = l[cx][cy], b = l[cx + 1][cy], d = l[cx][cy + 1], e = l[cx + 1][cy + 1];
                    // Each 2x2 cell gives one slope per axis; the four cells together cover the
                    // 3x3 block.
                    const float gx = ((b - a) + (e - d)) / 2, gy = ((d - a) + (e - b)) / 2;
                    contrast += std::fabs(gx) + std::fabs(gy);
                    jxx += gx * gx, jyy += gy * gy, jxy += gx * gy;
                }
            f.contrast = contrast / 4;
            const float trace = jxx + jyy;
            // Parallel stripes give 1 and slopes spread evenly in all directions give 0. The
            // threshold leaves almost flat spots at 0, where the ratio would only measure noise.
            f.coherence = trace > 0.0004f ? std::sqrt((jxx - jyy) * (jxx - jyy) + 4 * jxy * jxy) / trace : 0.0f;
            const float hxx = l[0][1] + l[2][1] - 2 * l[1][1];
            const float hyy = l[1][0] + l[1][2] - 2 * l[1][1];
            const float hxy = (l[0][0] + l[2][2] - l[2][0] - l[0][2]) / 4;
            // The eigenvalues of the second-derivative matrix are m + d and m - d. A one-texel
            // vertical line of 0.5 on 0.3 has hxx = -0.4 and hyy = 0, so they are 0 and -0.4, and
            // anisotropy is 1.
            const float m = (hxx + hyy) / 2, d = std::sqrt((hxx - hyy) * (hxx - hyy) / 4 + hxy * hxy);
            const float e1 = std::fabs(m + d), e2 = std::fabs(m - d);
            const float big = std::max(e1, e2), small = std::min(e1, e2);
            const float anisotropy = (big - small) / std::max(big + small, 0.0001f);
            f.ridge = ss(0.5f, 0.85f, anisotropy) * ss(0.035f, 0.09f, big);
            // Curvature is measured against contrast, so a thin line scores and an even ramp,
            // which has no curvature, does not.
            f.line = ss(0.03f, 0.07f, f.contrast) * ss(0.7f, 1.3f, big / std::max(f.contrast, 0.01f));
        }

    std::vector<Scores> scores(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * width + std::size_t(x);
            if (!opaque[i]) continue;
            const Features& self = features[i];
            const bool gold_candidate = self.s > 0.25f && self.v > 0.3f && self.h > 22 && self.h < 68;
            unsigned similar_visits = 0, highlights = 0;
            float vmin = 1e9f, vmax = -1e9f, gv_min = 1e9f, gv_max = -1e9f, gs_min = 1e9f, gs_max = -1e9f;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx) {
                    const std::size_t j = at(x + dx, y + dy);
                    if (!opaque[j]) continue;
                    const Features& o = features[j];
                    // The centre always counts, so the value range below never comes from the
                    // starting extremes.
                    if ((dx == 0 && dy == 0) || similar(self, o)) {
                        ++similar_visits;
                        vmin = std::min(vmin, o.v), vmax = std::max(vmax, o.v);
                    }
                    // Highlights count whether or not they resemble the centre, since a glint on
                    // metal differs from the colour around it.
                    if (o.v > 0.88f && o.s < 0.45f) ++highlights;
                    if (gold_candidate && o.v > 0.3f && o.s > 0.15f && o.h > 18 && o.h < 72) {
                        gv_min = std::min(gv_min, o.v), gv_max = std::max(gv_max, o.v);
                        gs_min = std::min(gs_min, o.s), gs_max = std::max(gs_max, o.s);
                    }
                }
            Region region;
            // Divided by the full 49 visits even where texels are transparent, so texels beside
            // holes get a smaller share.
            region.share = static_cast<float>(similar_visits) / 49.0f;
            region.value_range = vmax - vmin;
            region.highlights = static_cast<float>(highlights);
            // Both value and saturation must vary among the gold-like neighbours; either spread at
            // its lower bound brings this to 0.
            if (gold_candidate) region.gold_spread = ss(0.18f, 0.38f, gv_max - gv_min) * ss(0.28f, 0.48f, gs_max - gs_min);
            scores[i] = score(self, region, params.prior);
        }

    // Edge-aware smoothing of the scores, then the bytes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * width + std::size_t(x);
            if (!opaque[i]) continue;
            Scores sum;
            float weight = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::size_t j = at(x + dx, y + dy);
                    if (!opaque[j]) continue;
                    const float dr = soft[i].r - soft[j].r, dg = soft[i].g - soft[j].g, db = soft[i].b - soft[j].b;
                    const float k = kKernel[dy + 1][dx + 1];
                    // Neighbours of another colour count less, so classes do not blur across
                    // material borders: a difference of 0.3 in one channel leaves about 28 percent
                    // of the weight.
                    const float wgt = k * std::exp(-14.0f * (dr * dr + dg * dg + db * db));
                    sum.skin += wgt * scores[j].skin, sum.metal += wgt * scores[j].metal;
                    sum.hair += wgt * scores[j].hair, sum.leather += wgt * scores[j].leather;
                    weight += wgt;
                }
            const float d = std::max(weight, 0.0001f);
            // Half of hair comes from the texel's own score, because full smoothing would wash out
            // thin strands.
            float v[4] = {sum.skin / d, sum.metal / d, 0.5f * (sum.hair / d) + 0.5f * scores[i].hair, sum.leather / d};
            const float total = v[0] + v[1] + v[2] + v[3];
            // Scales down only: 0.8, 0.4, 0.4, 0 become 0.5, 0.25, 0.25, 0, while a smaller total
            // stays as it is and leaves room for no class.
            if (total > 1.0f)
                for (float& c : v) c /= total;
            for (int c = 0; c < 4; ++c) out[i * 4 + std::size_t(c)] = to_byte(v[c]);
        }
}

// Returns 0 and leaves the flags alone when the draw is no character or the texture cannot be
// classified or keyed.
std::uint32_t ClassMapCache::bind(std::uint32_t& flags, const Texture& t, std::uint32_t descriptors_used,
                                  const Install& install) {
    constexpr std::uint32_t kCharacter = 0x01000000u, kBound = 0x80000000u;
    if ((flags & kCharacter) == 0 || !t.ready || t.rgba == nullptr || t.width == 0 || t.height == 0 ||
        t.content_key == 0)
        return 0;
    // Bits 28-30 hold the prior put there by the character flags; the mask keeps bit 31 out of it.
    const unsigned prior = (flags >> 28) & 7u;
    const std::uint64_t key = cache_key(t.content_key, t.clamp_s, t.clamp_t, prior);
    auto it = maps_.find(key);
    if (it == maps_.end()) {
        std::vector<std::uint8_t> map;
        classify(t.rgba, t.width, t.height, {std::uint8_t(t.clamp_s), std::uint8_t(t.clamp_t), std::int32_t(prior)}, map);
        std::uint32_t descriptor = 0;
        // `map` dies at the end of this block, so the installer must take what it needs before it
        // returns.
        if (descriptors_used < kDescriptorLimit && install)
            descriptor = install(map, t.width, t.height, (t.clamp_s ? kClampS : 0u) | (t.clamp_t ? kClampT : 0u));
        // A descriptor of 0 is stored as well, so a texture that got none is not classified again
        // on each draw, nor installed later.
        it = maps_.emplace(key, descriptor).first;
    }
    // The bound bit is set only together with a real descriptor, so the flag word never announces
    // a map that is absent.
    if (it->second != 0) flags |= kBound;
    return it->second;
}

}  // namespace qel::scene_render::surfaces::charclass
