/*
 * Derives the sky shaders' constants from one frame's camera, light, realm and fog state, and
 * holds the related choices of sky level, fog table, ambient blend and scene change. Nearly every
 * distance is expressed in multiples of one reference depth, the clamped focus depth, so the look
 * scales with the scene. Inside make_constants the order matters: the edge fade is settled first,
 * and the land, the world below and the deck clouds are switched on from its result. The
 * environment switches are read once and kept.
 */
#include "runtime/renderer/atmosphere/sky/sky_constants.h"
#include "runtime/renderer/atmosphere/atmosphere_switches.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qel::atmosphere {
namespace {

constexpr float kPi = 3.14159265358979f;

// outdoor haze sun slab mood share ground scale opacity elev-min elev-max moon sun-colour disc hcc hch
constexpr SkyRealm kRealms[13] = {
    {0.15f, 0.55f, 0.35f, false, {0.34f, 0.27f, 0.22f}, 0.8f, 0.7f, 0.5f, 0.2f, 25, 50, true, {0.72f, 0.8f, 0.95f}, 2.0f, 0, 3.0f},
    {1.0f, 1.0f, 1.0f, false, {0.58f, 0.65f, 0.78f}, 0.3f, 0.35f, 0.6f, 0.3f, 30, 55, false, {1.0f, 0.94f, 0.84f}, 1.3f, 0.5f, 2.8f},
    {1.0f, 1.1f, 1.0f, false, {0.88f, 0.74f, 0.54f}, 0.35f, 0.5f, 0.7f, 0.3f, 50, 72, false, {1.0f, 0.88f, 0.68f}, 1.7f, 0.22f, 3.0f},
    {0.7f, 1.15f, 0.4f, false, {0.18f, 0.34f, 0.27f}, 0.55f, 0.8f, 0.5f, 0.3f, 28, 46, false, {0.92f, 0.95f, 0.78f}, 1.2f, 0.65f, 2.6f},
    {0.3f, 0.7f, 0, false, {0.46f, 0.34f, 0.18f}, 0.8f, 0.6f, 0.5f, 0.22f, 30, 50, false, {1.0f, 0.9f, 0.7f}, 1.3f, 0, 3.0f},
    {0.2f, 0.8f, 0, false, {0.5f, 0.14f, 0.05f}, 0.9f, 0.85f, 0.45f, 0.22f, 20, 40, false, {1.0f, 0.55f, 0.3f}, 1.3f, 0, 3.0f},
    {0.85f, 0.95f, 0.6f, false, {0.38f, 0.4f, 0.56f}, 0.45f, 0.5f, 0.55f, 0.28f, 8, 22, true, {0.8f, 0.86f, 1.0f}, 2.2f, 0.45f, 2.5f},
    {0.6f, 0.8f, 0.5f, false, {0.36f, 0.31f, 0.27f}, 0.55f, 0.7f, 0.5f, 0.26f, 12, 24, false, {1.0f, 0.72f, 0.5f}, 1.6f, 0.6f, 2.4f},
    {1.0f, 1.0f, 1.0f, false, {0.68f, 0.8f, 0.92f}, 0.3f, 0.55f, 0.6f, 0.3f, 14, 26, false, {0.95f, 0.97f, 1.0f}, 1.4f, 0.35f, 2.8f},
    {0.3f, 0.6f, 0.45f, false, {0.46f, 0.34f, 0.64f}, 0.8f, 0.6f, 0.6f, 0.22f, 30, 50, true, {0.86f, 0.8f, 1.0f}, 3.0f, 0.4f, 3.0f},
    {1.0f, 1.0f, 1.0f, true, {0.62f, 0.7f, 0.88f}, 0.25f, 0.15f, 0.8f, 0.3f, 38, 60, false, {1.0f, 0.95f, 0.86f}, 1.4f, 0.5f, 3.0f},
    {0, 0, 0, false, {0.02f, 0.02f, 0.05f}, 1.0f, 0, 0.5f, 0, 30, 50, false, {1.0f, 1.0f, 1.0f}, 1.0f, 0, 3.0f},
    {0.4f, 0.6f, 0, false, {0.4f, 0.4f, 0.42f}, 0.6f, 0.6f, 0.5f, 0.22f, 30, 50, false, {1.0f, 0.93f, 0.82f}, 1.3f, 0, 3.0f},
};

// The continuation of the world beyond the map edge, per realm with one.
struct Land {
    // The plane and the ridge height are passed on unscaled; for realm 11 the plane is replaced by
    // a measured value in units of the reference depth when the void is known.
    std::int32_t realm;
    float ground[3], plane, ridge[3], ridge_height, kind, scale, visibility, snow;
};
// Holds a row for each realm that the edge fade in make_constants can switch on; a realm added
// there without a row here keeps zeros in its land constants.
constexpr Land kLands[] = {
    {1, {0.62f, 0.66f, 0.60f}, 0.6f, {0.38f, 0.40f, 0.52f}, 0.09f, 4, 2.2f, 7, 0.4f},
    {2, {1.02f, 1.02f, 1.08f}, 2.5f, {0.50f, 0.54f, 0.66f}, 0.13f, 6, 1.2f, 9, 0.9f},
    {3, {1.10f, 0.92f, 0.66f}, 0, {0.80f, 0.66f, 0.54f}, 0.04f, 1, 1.4f, 14, 0},
    {4, {0.55f, 0.78f, 0.52f}, 0, {0.42f, 0.56f, 0.44f}, 0.06f, 4, 2.2f, 8, 0},
    {7, {0.82f, 0.90f, 0.60f}, 0.3f, {0.42f, 0.44f, 0.60f}, 0.07f, 4, 2.2f, 7, 0},
    {8, {0.70f, 0.60f, 0.56f}, 0.3f, {0.40f, 0.34f, 0.38f}, 0.07f, 5, 1.8f, 8, 0},
    {9, {0.40f, 0.82f, 0.98f}, 0.4f, {0.60f, 0.70f, 0.92f}, 0.09f, 2, 1.5f, 11, 1},
    {11, {1.00f, 1.00f, 1.04f}, 3, {1.10f, 1.06f, 1.02f}, 0.05f, 3, 1.3f, 16, 0},
};

// Matches the exact text "0" only; null or "0.0" leaves a feature on.
bool is_zero_text(const char* v) { return v && std::strcmp(v, "0") == 0; }

}  // namespace

const SkyRealm& sky_realm(std::int32_t realm) { return kRealms[realm >= 1 && realm <= 12 ? realm - 1 : 12]; }

const SkyOptions& sky_options() {
    static const SkyOptions options = [] {
        SkyOptions o;
        const AtmosphereSwitches& sw = atmosphere_switches();
        o.background = sw.sky_background.has_value();
        o.no_high_clouds = sw.sky_no_high_clouds.has_value();
        o.edge_off = is_zero_text(text_of(sw.edge));
        o.world_below_off = is_zero_text(text_of(sw.world_below));
        o.land_off = is_zero_text(text_of(sw.land));
        // Text that is not a number reads as 0, which turns the deck clouds off in make_constants.
        if (const char* v = text_of(sw.deck_clouds); v && *v) o.deck_clouds = float(std::atof(v));
        const char* bowl = text_of(sw.sky_bowl);
        o.bowl_off = bowl && std::atoi(bowl) == 0;
        return o;
    }();
    return options;
}

SkyConstants make_constants(const SkyFrame& f, int level, std::uint32_t width, std::uint32_t height,
                            const SkyRealm** realm_out, float* depth_out, const SkyOptions& opt) {
    SkyConstants c{};
    const bool ultra = level >= 2;
    auto pick = [ultra](float enhanced, float u) { return ultra ? u : enhanced; };
    // The clamp matters because O is a divisor throughout; a focus depth of 0 becomes 4.
    const float O = std::clamp(f.focus_depth, 4.0f, 2000.0f);
    const float cam_y = f.v2w[1][3];
    // Without a known floor it is put 0.6 O below the camera: camera height 10 and O 30 give -8.
    const float floor = f.floor_known ? f.floor_y : cam_y - 0.6f * O;
    const SkyRealm& R = sky_realm(f.realm);
    const float W = float(width), H = float(height);

    for (int k = 0; k < 3; ++k) c.v2w[k] = {f.v2w[k][0], f.v2w[k][1], f.v2w[k][2], f.v2w[k][3]};
    c.viewp = {f.viewp[0], f.viewp[1], f.viewp[2], f.viewp[3]};
    c.screen = {f.game_width, 384, f.near_z, 1 / O};
    c.rtsize = {W, H, 1 / W, 1 / H};
    c.frame = {f.jitter[0], f.jitter[1], f.time, float(level)};

    // The sun: the key light turned into the world, kept within the realm's elevations.
    float s[3];
    for (int k = 0; k < 3; ++k)
        s[k] = f.v2w[k][0] * f.light_dir[0] + f.v2w[k][1] * f.light_dir[1] - f.v2w[k][2] * f.light_dir[2];
    float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // A missing or very short light vector gets a fixed direction instead, which also rules out
    // dividing by zero.
    if (len < 0.5f) s[0] = 0.35f, s[1] = 0.8f, s[2] = 0.45f, len = std::sqrt(0.35f * 0.35f + 0.64f + 0.45f * 0.45f);
    for (float& v : s) v /= len;
    // A light pointing below the horizon is turned round as a whole: x and z flip here, and the
    // elevation below uses the absolute height.
    if (s[1] < 0) s[0] = -s[0], s[2] = -s[2];
    // The inner min keeps rounding from pushing asin past 1. Realm 7 holds the sun between 8 and
    // 22 degrees, so a light at 60 degrees ends at 22.
    const float elev = std::clamp(std::asin(std::min(std::fabs(s[1]), 1.0f)), R.sun_min_elevation * kPi / 180,
                                  R.sun_max_elevation * kPi / 180);
    float hx = s[0], hz = s[2];
    const float hl = std::sqrt(hx * hx + hz * hz);
    // A vertical light has no heading, so a fixed unit vector (0.6, 0.8) stands in.
    if (hl <= 1e-4f) hx = 0.6f, hz = 0.8f;
    else hx /= hl, hz /= hl;
    c.sun = {std::cos(elev) * hx, std::sin(elev), std::cos(elev) * hz, R.sun_strength * pick(1.1f, 1.6f)};
    c.sun_col = {R.sun_colour[0], R.sun_colour[1], R.sun_colour[2], R.sun_strength * pick(0.45f, 0.65f)};

    // The maximum draw distance wins over the game's fog when both are set.
    const float boost = f.max_draw_distance ? 1.3f : f.game_fog ? 0.4f : 1.0f;
    c.haze = {pick(0.03f, 0.042f) * R.haze_density * boost / O, 1 / (O * R.scale_height), floor,
              std::min(pick(0.22f, 0.30f), R.max_opacity)};
    c.haze_tint = {0.82f, 1.0f, 1.22f, f.max_draw_distance ? 1.4f * O : 2 * O};
    // The third value grows with the target height from 1.25 at 384 lines and never drops below 1.
    c.backdrop = {3 * O, 5 * O, std::max(1.25f * H / 384, 1.0f), 1};
    c.cloud = {ultra && R.cloud_slab ? 1.0f : 0.0f, floor - 0.5f * O, 3 * O, 0.44f};
    c.cloud_col = {1, 1, 1, 1.2f / O};
    c.window = {f.window[0], f.window[1], f.window[2], f.window[3]};
    c.flags = {R.outdoor, R.outdoor > 0.5f ? (opt.background ? 1.0f : 0.5f) : 0.0f,
               R.outdoor > 0 ? pick(0.75f, 1.0f) : 0.35f, 0.01f};
    c.fogm = {R.mood[0], R.mood[1], R.mood[2], R.mood_share};
    c.fogp = {R.ground_fog, 1 / (O * R.scale_height), pick(0.30f, 0.45f), f.fog_far};
    const float base = floor + R.high_cloud_height * O;
    c.hcl = {R.outdoor > 0.5f && R.high_cloud_cover > 0 && !opt.no_high_clouds ? 1.0f : 0.0f, base, base + 1.1f * O,
             R.high_cloud_cover};
    c.hcl2 = {1.6f / O, 0.01f * O, pick(0.16f, 0.22f), 0.55f / O};
    const float a = R.disc_size * kPi / 180;
    // The smaller angle has the larger cosine, so the second value bounds the inner part of the
    // disc and the third the outer.
    c.body = {R.moon ? 1.0f : 0.0f, std::cos(0.82f * a), std::cos(1.08f * a), R.moon ? 0.55f : 1.0f};
    c.body2 = {R.sun_colour[0], R.sun_colour[1], R.sun_colour[2], 0.78f};
    const bool deck_level = f.level == 2 || f.level == 3;
    c.focusw = {f.centroid[0], f.centroid[1],
                f.centroid_known && f.void_known && f.realm == 11 && deck_level && !opt.bowl_off ? 1.0f : 0.0f, 0};

    // The fade of far surfaces into what lies beyond the map.
    const bool desert_late = f.realm == 3 && f.level >= 4;
    // Each of these conditions leaves the edge values at the zeros they were initialised with, and
    // zero is what the later blocks read as off.
    const bool no_edge =
        opt.edge_off || (f.realm == 11 && f.level < 2) || desert_late || f.game_fog || f.panorama != 0;
    float ground_fade = 0;
    if (!no_edge) {
        float fade = 0;
        switch (f.realm) {
            // Realm 1 fades at its level 0 only; at other levels the fade stays 0 and nothing
            // beyond the edge is switched on.
            case 1: fade = f.level == 0 ? 0.85f : 0; break;
            case 4: case 9: fade = 0.85f; break;
            case 2: case 7: case 8: fade = 0.9f; break;
            case 3: fade = 1.0f; break;
            case 11: fade = 0.95f; break;
            default: break;
        }
        if (fade > 0) c.edge[0] = fade, c.edge[1] = 1, ground_fade = 0.85f;
    }
    // With game fog the first block never runs, so these three realms get a fade here. edge[1]
    // stays 0, which keeps the land, the world below and the deck clouds off.
    if (!opt.edge_off && !desert_late && f.panorama == 0 && c.edge[0] == 0 && f.game_fog &&
        (f.realm == 4 || f.realm == 7 || f.realm == 8))
        c.edge2[0] = 1, c.edge[0] = 0.85f;
    c.edge[2] = 0.17f * H;
    c.edge[3] = 0.3f;
    const float world_below = f.realm == 11 && c.edge[1] > 0 && !opt.world_below_off ? 1.0f : 0.0f;
    c.dbg = {f.panorama, 0, ground_fade, world_below};

    if (c.edge[1] > 0 && !opt.land_off) {
        for (const Land& l : kLands) {
            if (l.realm != f.realm) continue;
            float plane = l.plane;
            // haze[2] holds the floor height set above, so the haze must be filled first. Floor 0,
            // void at -90 and O 30 give a plane of 3; the minimum is 0.5.
            if (l.realm == 11 && f.void_known) plane = std::max(0.5f, (c.haze[2] - f.void_y) / O);
            c.land = {l.ground[0], l.ground[1], l.ground[2], plane};
            c.ridge = {l.ridge[0], l.ridge[1], l.ridge[2], l.ridge_height};
            c.landp = {l.kind, l.scale, l.visibility, l.snow};
        }
    }
    if (c.edge[1] > 0 && f.realm == 11 && opt.deck_clouds > 0) {
        // D is the drop from floor to void, at least half of O, or 3 O when unknown. With O 30 and
        // a drop of 90 both values below hit their caps, 15 and 42; a drop of 40 gives 8.8 and 24.
        const float D = f.void_known ? std::max(0.5f * O, floor - f.void_y) : 3 * O;
        c.edge2[1] = opt.deck_clouds;
        c.edge2[2] = std::min(0.5f * O, 0.22f * D);
        c.edge2[3] = std::min(1.4f * O, 0.6f * D);
    }
    if (realm_out) *realm_out = &R;
    if (depth_out) *depth_out = O;
    return c;
}

int sky_level_uncapped(const SkyLevelInputs& in) {
    int level = std::max(in.option, 0);
    // Only an option of 0 or less is raised; an option of 1 or more passes through unchanged.
    if (level == 0 && in.draw_distance == 2 && !in.no_maxfog) level = 1;
    return level;
}

int sky_level_wanted(const SkyLevelInputs& in) {
    if (in.exact565 || !in.enhancements) return 0;
    return std::min(sky_level_uncapped(in), 2);
}

// Four entries span each doubling of depth: index 4 gives 2, index 6 gives 16 / 6 = 2.67 and index
// 63 gives 52428.8.
double fog_table_depth(double j) {
    const double g = std::floor(j / 4);
    return std::exp2(g) * 8 / (8 - (j - 4 * g));
}

// Exact inverse of fog_table_depth for depths of 1 and up: 2.67 has g 1 and leads back to 6. The
// depth must be above 0 because of the logarithm, so the caller clamps it.
double fog_table_index(double w) {
    const double g = std::floor(std::log2(w));
    return 4 * (g + 2 - 2 / (w / std::exp2(g)));
}

std::array<float, 64> remap_fog_table(const std::array<std::uint8_t, 64>& table, int level, bool keep_shape) {
    double b = 1;
    // Only level 2 leaves the caller's keep_shape in force.
    if (level == 2) b = 3.5;
    else if (level == 1) b = 2.5, keep_shape = true;
    else keep_shape = true;
    std::array<float, 64> out;
    for (int j = 0; j < 64; ++j) out[j] = float(table[j]);
    const auto [lo, hi] = std::minmax_element(table.begin(), table.end());
    // A table spanning fewer than 6 steps, like any table at level 0 or below, is returned as
    // plain floats.
    if (level <= 0 || *hi - *lo < 6) return out;
    if (keep_shape) {
        for (int j = 0; j < 64; ++j) {
            // Reading at depth / b moves each value b times farther out. At level 1, entry 16
            // stands for depth 16, which reads at 6.4, or index 11.
            const double x = fog_table_index(std::clamp(fog_table_depth(j) / b, 1.0, 65535.0));
            if (x <= 0) out[j] = float(table[0]);
            else if (x >= 63) out[j] = float(table[63]);
            else {
                // x lies strictly between 0 and 63 here, so i + 1 stays inside the table.
                const int i = int(x);
                const double t = x - i;
                out[j] = float(table[i] + (table[i + 1] - table[i]) * t);
            }
        }
        return out;
    }
    const double l = table[0], top = *hi;
    const double half = l + (top - l) / 2;
    // The depth of index 63, kept when no later entry reaches the halfway value.
    double t = 52428.8;
    for (int j = 1; j < 64; ++j) {
        if (table[j] < half) continue;
        const double a = table[j - 1], c = table[j];
        // Interpolates the fractional index of the crossing: entries 10 and 30 with a half of 25
        // add 0.75. The test on c > a avoids dividing by zero on a flat step.
        const double g = (j - 1) + (c > a ? std::clamp((half - a) / (c - a), 0.0, 1.0) : 0.0);
        t = fog_table_depth(g);
        break;
    }
    // The curve levels off at 85 percent of the range, and k is chosen so that it passes the
    // halfway value at depth b * t: normally m is 0.5 / 0.85 = 0.588 and k about -0.887. If the
    // first entry is also the highest, v and k are 0 and the result is flat.
    const double v = 0.85 * (top - l);
    const double m = ((top - l) / 2) / std::max(1.0, v);
    const double k = std::log(1 - std::min(m, 0.95));
    for (int j = 0; j < 64; ++j) out[j] = float(l + v * (1 - std::exp(k * fog_table_depth(j) / std::max(b * t, 1.0))));
    return out;
}

bool sky_environment(float rgb[3], std::int32_t realm, const std::array<F4, 19>& table) {
    static constexpr float kWeights[8] = {0.05f, 0.05f, 0.111111f, 0.217778f, 0.36f, 0.537778f, 0.751111f, 1.0f};
    // A measured value of one third already counts as fully open; the realm's share then scales
    // it, so realm 12 with 0 always returns false.
    const float b = std::min(3 * table[16][0], 1.0f) * sky_realm(realm).outdoor;
    if (b < 0.02f) return false;
    float env[3] = {}, sum = 0;
    for (int i = 0; i < 8; ++i) {
        for (int ch = 0; ch < 3; ++ch) env[ch] += table[8 + i][ch] * kWeights[i];
        sum += kWeights[i];
    }
    // Dividing by the weight sum makes env a weighted mean, so b alone sets how far rgb moves; at
    // 1 it is replaced.
    for (int ch = 0; ch < 3; ++ch) rgb[ch] += (env[ch] / sum - rgb[ch]) * b;
    return true;
}

std::uint32_t SkySceneTracker::scene_id(std::uint32_t level_word, std::uint32_t mode_word, std::int32_t realm) {
    // Unsigned arithmetic wraps, so realm -1 plus 1 contributes 0.
    return level_word * 31u + mode_word * 7u + std::uint32_t(realm) + 1u;
}

bool SkySceneTracker::changed(std::uint32_t id) {
    // The first call reports no change, as there is nothing to compare with. The new id is stored
    // either way, so a switch is reported once.
    const bool change = known_ && id != id_;
    known_ = true;
    id_ = id;
    return change;
}

}  // namespace qel::atmosphere
