/*
 * Turns the frame's volume and fog parameters into the constant blocks VolFrame and FogFrame, and
 * decides whether fog history and the scrolling maps can carry on from the last frame.
 * FogFrameBuilder holds what lasts between frames: map size, level and origin, base height, flow
 * index and frame counter. build() works out a plan and fills both blocks, with helpers for the
 * sources, the movers and the debug lines. commit() then takes that plan and moves the lasting
 * state on, so it belongs after each build whose plan ran.
 */
#include "runtime/renderer/atmosphere/fog_frame.h"
#include "runtime/renderer/atmosphere/atmosphere_switches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel::atmosphere {
namespace {

float clampf(float v, float a, float b) { return std::min(std::max(v, a), b); }
float lum(const float* c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }
// Works in double so a phase that has grown large keeps its fraction. Negative values wrap
// upwards: -0.25 gives 0.75.
float frac(double x) { return static_cast<float>(x - std::floor(x)); }

// Scales a colour to luminance 1, keeping its hue, and passes w through untouched. The 0.001 floor
// keeps black from dividing by zero; black stays black.
V4 unit_lum(const float* c, float w) {
    const float l = std::max(0.001f, lum(c));
    return {c[0] / l, c[1] / l, c[2] / l, w};
}

// The two vectors a style gives a source: sty goes to lf_sty (a colour of about unit luminance,
// plus a weight in w) and stk to lf_stk.
struct Style {
    V4 sty, stk;
};

// Style rows 1..22; any other style takes the fire and lava row.
constexpr Style kStyles[23] = {
    {{1, 1, 1, 0}, {0.28f, 1, 0.5f, 0.85f}},  // unused: styles 0 and above 22 take the last row
    {{1, 1, 1, 0}, {0.38f, 1, 0.55f, 0.8f}},
    {{1.018f, 0.9979f, 0.9673f, 0}, {0.4f, 1, 0.7f, 0.4f}},
    {{0.7875f, 1.103f, 0.6103f, 0}, {0.38f, 1, 0.35f, 0.7f}},
    {{0, 0, 0, 0.02f}, {0.34f, 2.2f, 0.15f, 1.1f}},  // colour: the look's swamp colour
    {{0.8274f, 1.008f, 1.432f, 0.015f}, {0.26f, 1, 0.65f, 1.25f}},
    {{0.964f, 1.004f, 1.064f, 0.01f}, {0.22f, 2.4f, 0.7f, 1.3f}},
    {{1.091f, 0.9918f, 0.8133f, 0}, {0.18f, 1.5f, 0.5f, 0.9f}},
    {{1.017f, 0.9971f, 0.9768f, 0}, {0.22f, 1, 0.65f, 0.55f}},
    {{1.028f, 0.9972f, 0.9458f, 0}, {0.26f, 1, 0.6f, 0.45f}},
    {{1.062f, 0.9908f, 0.9099f, 0}, {0.18f, 1, 0.5f, 0.7f}},
    {{1.129f, 0.9815f, 0.8048f, 0}, {0.07f, 1, 0, 1.25f}},
    {{0.97f, 1.001f, 1.082f, 0.03f}, {0.22f, 1.3f, 0.8f, 1.4f}},
    {{0.8059f, 0.9901f, 1.669f, 0.1f}, {0.32f, -1.4f, 0.4f, 2}},
    {{1.054f, 0.9945f, 0.895f, 0.012f}, {0.2f, -2.6f, 0.55f, 1.05f}},
    {{1.641f, 0.8702f, 0.3978f, 0.064f}, {0.36f, 0.95f, 0.42f, 0.65f}},
    {{0.4903f, 1.226f, 0.2656f, 0.07f}, {0.4f, 1.45f, 0.12f, 1.05f}},
    {{0.6939f, 1.029f, 1.615f, 0.06f}, {0.34f, 1, 0.4f, 1.1f}},
    {{1.485f, 0.9127f, 0.4381f, 0.056f}, {0.27f, -2.2f, 0.38f, 1.05f}},
    {{0.5152f, 1.216f, 0.2885f, 0.062f}, {0.31f, -2.2f, 0.15f, 1.12f}},
    {{0.9035f, 0.9768f, 1.514f, 0}, {0.26f, -1.15f, 0.76f, 0.045f}},
    {{0.9027f, 0.978f, 1.505f, 0}, {0.28f, 1.25f, 0.76f, 0.05f}},
    {{4.072f, 0.1728f, 0.1481f, 0.032f}, {0.18f, 1.25f, 0.16f, 0.24f}},
};

// Tint colours and weights 1..8 (1 is the look's swamp tint).
constexpr float kTints[9][4] = {{1, 1, 1, 0},          {0, 0, 0, 0},          {1.68f, 0.7f, 0.34f, 0.85f},
                                {0.64f, 1.08f, 1.14f, 0.78f}, {0.76f, 0.96f, 1.28f, 0.55f}, {1.62f, 0.88f, 0.4f, 0.78f},
                                {0.94f, 0.98f, 1.1f, 0.32f},  {0.74f, 0.82f, 1.48f, 0.68f}, {0.74f, 0.94f, 1.36f, 0.6f}};

// Rounds towards minus infinity, so cells stay equally wide across zero: -0.5 with cell 1 gives
// -1, where a plain cast would give 0.
std::int32_t floor_div(float x, float cell) { return static_cast<std::int32_t>(std::floor(x / cell)); }

}  // namespace

// The tile is built at the first call and shared after that; the same bytes come out in every run,
// as nothing random goes in.
const std::array<std::uint8_t, 4096>& fog_blue_noise() {
    // A 64 x 64 tile of the R2 low-discrepancy sequence's ranks mixed with
    // interleaved gradient noise: well spread, no low-frequency clumps.
    static const std::array<std::uint8_t, 4096> block = [] {
        std::array<std::uint8_t, 4096> b{};
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Both terms lie in 0..1 and their mix is wrapped back into it, so the rounded
                // byte can't pass 255. At x 1, y 0: r2 is 0.755, ign 0.556, the wrapped sum 0.033,
                // and the byte 8.
                const double r2 = std::fmod(0.7548776662 * x + 0.5698402910 * y, 1.0);
                const double ign = std::fmod(52.9829189 * std::fmod(0.06711056 * x + 0.00583715 * y, 1.0), 1.0);
                b[static_cast<std::size_t>(y * 64 + x)] =
                    static_cast<std::uint8_t>(std::fmod(r2 + 0.5 * ign, 1.0) * 255.0 + 0.5);
            }
        return b;
    }();
    return block;
}

// Fills entry i of the tint, smoke and style constants for one source. The result says whether the
// source has a plume, and tinted whether its tint has any weight; the two are independent, so a
// source without a plume can still be tinted.
bool fill_source_constants(FogFrame& fog, std::uint32_t i, const FogSourceRecord& s, const FogLook& look, float wind_x,
                           float wind_z, bool& tinted) {
    fog.lf_tsrc[i] = {1, 1, 1, 0};
    tinted = false;
    // Tint 0 keeps the neutral entry set above. A tint over 8 keeps w at 0 and so ends up neutral
    // too, without reading past kTints.
    if (s.tint >= 1) {
        float c[3] = {1, 1, 1};
        float w = 0;
        if (s.tint == 1) {
            std::copy(look.swamp_color, look.swamp_color + 3, c);
            w = look.swamp;
        } else if (s.tint <= 8) {
            std::copy(kTints[s.tint], kTints[s.tint] + 3, c);
            w = kTints[s.tint][3];
        }
        // The gain can push a weight past 1, so it is clamped: tint 2 at a gain of 1.5 gives
        // 1.275, stored as 1. A gain of 0 leaves the source untinted.
        const float weight = clampf(w * look.source_gain, 0, 1);
        fog.lf_tsrc[i] = unit_lum(c, weight);
        tinted = weight > 0;
    }
    // The w here is a squared radius; with -1e30 no squared distance can fall inside it, which
    // marks the entry as having no smoke.
    fog.lf_smoke[i] = {0, 0, 0, -1e30f};
    if (s.plume == 0) return false;
    // The sign of plume picks the shape: positive takes the source's height, at least 1, and
    // negative a low body half a radius high.
    const float h = s.plume >= 0 ? std::max(1.0f, s.height) : 0.5f * s.radius;
    // Upright plumes ignore the wind. The others lean downwind by 0.8 of their height, with a
    // narrower spread of 0.77 of the radius.
    const bool upright = s.plume < 0 || s.style == 13 || s.style == 14 || s.style == 18 || s.style == 19 || s.style == 20;
    const float dx = upright ? 0.0f : 0.8f * h * wind_x, dz = upright ? 0.0f : 0.8f * h * wind_z;
    const float used = upright ? s.radius : 0.77f * s.radius;
    const float centre = s.plume < 0 ? s.pos[1] + 0.45f * s.radius : s.pos[1];
    // A sphere round the plume's axis: half the axis length plus a margin for the spread, centred
    // on the axis's midpoint below. Style 13 with a positive plume, height 4 and radius 1 gives 2
    // + 2.4495 = 4.4495, stored as 1.04 * 19.80 + 0.05, about 20.64.
    const float r = 0.5f * std::sqrt(dx * dx + h * h + dz * dz) + 2.4495f * std::max(0.032f, used);
    fog.lf_smoke[i] = {s.pos[0] + 0.5f * dx, centre + 0.5f * h, s.pos[2] + 0.5f * dz, 1.04f * r * r + 0.05f};
    // This range check is what keeps the index inside kStyles.
    if (s.style >= 1 && s.style <= 22) {
        fog.lf_sty[i] = kStyles[s.style].sty;
        fog.lf_stk[i] = kStyles[s.style].stk;
        // Row 4 holds a zero colour in the table, so the look's swamp colour has to be put in
        // here, with the row's own weight of 0.02.
        if (s.style == 4) {
            const V4 c = unit_lum(look.swamp_color, 0.02f);
            fog.lf_sty[i] = c;
        }
    } else {
        // Same values as table row 0, except that a negative plume takes 0.15 as its first stk
        // value.
        fog.lf_sty[i] = {1, 1, 1, 0};
        fog.lf_stk[i] = {s.plume < 0 ? 0.15f : 0.28f, 1, 0.5f, 0.85f};
    }
    // Comes after the style so that the source's own colour wins; the first three stk values stay
    // the style's. Pure blue becomes 0.005, 0.005, 1 with luminance 0.077: its blue of about 13 is
    // cut to 4.5, and w is raised from 0.11 to 0.18.
    if (s.own_rgb) {
        float c[3];
        for (int k = 0; k < 3; ++k) c[k] = std::max(s.rgb[k], 0.005f);
        const float l = std::max(0.001f, lum(c));
        const float w = clampf(1.45f * l, 0.18f, 0.75f);
        fog.lf_sty[i] = {std::min(c[0] / l, 4.5f), std::min(c[1] / l, 4.5f), std::min(c[2] / l, 4.5f), 0.13f * w};
        fog.lf_stk[i].w = w;
    }
    return true;
}

FogFrameBuilder::FogFrameBuilder(std::uint32_t base, std::uint32_t width, std::uint32_t height)
    : base_(base), width_(width), height_(height) {}

namespace {

// The fog's sources: their smoke and tint constants, and their records; the
// count of the last bound and of the last tinted one.
void fill_fog_sources(FogFrame& fog, const FogParams& fp, std::uint32_t sources, std::uint32_t& last_bound,
                      std::uint32_t& last_tinted) {
    const FogLook& L = fp.look;
    // Goes over all 16 entries, so those past the last source are neutral rather than left over.
    // The caller must start both counts at 0, as they are written only when a source qualifies.
    for (std::uint32_t i = 0; i < 16; ++i) {
        fog.lf_tsrc[i] = {1, 1, 1, 0};
        fog.lf_smoke[i] = {0, 0, 0, -1e30f};
        if (i >= sources) continue;
        bool tinted = false;
        // The count is the last index plus one, not the number of plumes: plumes at 0 and 3 give
        // 4. Entries between them are told apart by their -1e30.
        if (fill_source_constants(fog, i, fp.sources[i], L, fp.wind_x, fp.wind_z, tinted)) last_bound = i + 1;
        if (tinted) last_tinted = i + 1;
        const FogSourceRecord& s = fp.sources[i];
        fog.lf_src[2 * i] = {s.pos[0], s.pos[1], s.pos[2], s.radius};
        fog.lf_src[2 * i + 1] = {s.ground, s.air, s.plume, s.height};
    }
}

// The fog's actors, blasts and water boxes.
void fill_fog_movers(FogFrame& fog, const FogParams& fp) {
    // Entries past the count keep what the fresh FogFrame in build() gave them, so this must run
    // after that reset.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(fp.actor_count, 16); ++i) {
        const FogActor& x = fp.actors[i];
        fog.lf_actor[2 * i] = {x.pos[0], x.pos[1], x.pos[2], x.radius};
        fog.lf_actor[2 * i + 1] = {x.vel[0], x.vel[1], x.vel[2], x.strength};
    }
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(fp.blast_count, 8); ++i) {
        const FogBlast& x = fp.blasts[i];
        fog.lf_blast[2 * i] = {x.pos[0], x.pos[1], x.pos[2], x.radius};
        fog.lf_blast[2 * i + 1] = {x.strength, clampf(x.phase, 0, 1), 0, 0};
    }
    // The capped count also goes into lf_wn, so it never exceeds the boxes written.
    const std::uint32_t boxes = std::min<std::uint32_t>(fp.wbox_count, 8);
    for (std::uint32_t i = 0; i < boxes; ++i) fog.lf_wbox[i] = {fp.wbox[i][0], fp.wbox[i][1], fp.wbox[i][2], fp.wbox[i][3]};
    for (int i = 0; i < 2; ++i) fog.lf_wtop[i] = {fp.wtop[i][0], fp.wtop[i][1], fp.wtop[i][2], fp.wtop[i][3]};
    fog.lf_wn = {float(boxes), 0, 0, 0};
}

// The living fog's debug lines (QEL_SCENE_VOL_DEBUG: 1 the frame, 2 its
// lights, 3 its sources).
void log_fog_frame(const VolumeParams& vp, const FogParams& fp, const FogFramePlan& plan, bool rays, float cell,
                   std::int32_t ox, std::int32_t oz, float base_height, float floor_y, std::uint32_t sources) {
    // Read once. Unset gives 0, and any text gives at least 1, so even "0" turns the frame line
    // on. The levels add up: 3 prints the lights as well as the sources.
    static const int debug = [] {
        const char* v = text_of(atmosphere_switches().vol_debug);
        return v ? std::max(1, std::atoi(v)) : 0;
    }();
    if (debug)
        std::fprintf(stderr,
                     "living fog: level %d grid %ux%ux%u rays %s history %d maps %d cell %.2f org %d %d base %.1f "
                     "floor %.1f (%d) actors %u blasts %u sources %u dt %.4f\n",
                     fp.level, plan.grid[0], plan.grid[1], plan.grid[2], rays ? "traced" : "depth", plan.history ? 1 : 0,
                     plan.maps_continue ? 1 : 0, cell, ox, oz, base_height, floor_y, vp.floor_known ? 1 : 0,
                     fp.actor_count, fp.blast_count, fp.source_count, fp.dt);
    if (debug >= 3)
        for (std::uint32_t i = 0; i < sources; ++i) {
            const FogSourceRecord& s = fp.sources[i];
            std::fprintf(stderr,
                         "  fog source %2u: pos %7.1f %7.1f %7.1f r %5.2f ground %5.2f air %4.2f plume %5.2f h %5.2f "
                         "style %u\n",
                         i, s.pos[0], s.pos[1], s.pos[2], s.radius, s.ground, s.air, s.plume, s.height, s.style);
        }
    if (debug >= 2)
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(vp.light_count, 24); ++i) {
            const VolumeLight& l = vp.lights[i];
            std::fprintf(stderr,
                         "  fog light %2u: pos %7.1f %7.1f %7.1f range %6.1f rgb %.2f %.2f %.2f intensity %.2f kind %.0f "
                         "card %.2f\n",
                         i, l.pos[0], l.pos[1], l.pos[2], l.range, l.color[0], l.color[1], l.color[2], l.intensity,
                         l.reserved[3], l.reserved[0]);
        }
}

}  // namespace

// Fills vol and fog for one frame and returns the plan that commit() needs. The same fog object
// must be passed every time, since its noise block is carried over from the previous build. The
// map level, map size and base height change here already; the flow, origin, frame counter and
// history wait for commit().
FogFramePlan FogFrameBuilder::build(const VolumeParams& vp, const FogParams& fp, bool rays, bool color_bound,
                                    VolFrame& vol, FogFrame& fog) {
    FogFramePlan plan;
    // On this way out vol, fog and the builder's state are untouched.
    if (vp.tier <= 0 || fp.level <= 0 || !color_bound) return plan;
    plan.run = true;
    // Chosen by the first build that runs and then kept, so a later change of fog level does not
    // resize the maps.
    if (map_size_ == 0) map_size_ = fp.level > 1 ? 192 : 128;
    const std::uint32_t N = map_size_;
    plan.map_size = N;
    // The counter moves only in commit(), so frames without fog use up no slot: it steps 0, 1, 2,
    // 3 and round again.
    plan.slot = static_cast<std::uint32_t>(frame_counter_ & 3);
    plan.parity = static_cast<std::uint32_t>(frame_counter_ & 1);
    plan.flow = flow_;

    // The fog's own volume constants, on the fog frame counter.
    VolumeParams copy = vp;
    // The contact part is switched off on a copy, as the caller's parameters are const and may
    // serve others.
    copy.contact = 0;
    VolumeState state;
    state.width = width_, state.height = height_, state.base = base_, state.frame_counter = frame_counter_;
    vol = VolFrame{};
    // Has to come before the history test, which needs the grid, and before the changes to
    // vol.misc and the read of vol.ext below, which need vol filled.
    plan.grid = fill_constants(vol, copy, state);
    // Old fog is reusable only if a frame was committed, the caller allows it, and both the grid
    // and the window are those of that frame.
    plan.history = history_valid_ && vp.history && plan.grid == last_grid_ &&
                   std::equal(vp.window, vp.window + 4, last_window_.begin());
    vol.misc.y = plan.history ? 1.0f : 0.0f;
    vol.misc.w = 0;
    vol.misc.z = std::min(vol.misc.z, 1.0f);

    // Map level of detail with hysteresis, then the map origin under the view.
    const float ref = vol.ext.x;
    // Going up and coming down use different limits, so a depth near one limit does not flip the
    // level each frame. From level 0, a ref of 120 passes 115 and gives level 1, which then holds
    // until ref drops below 65; level 2 starts above 230 and ends below 130.
    int level = map_level_;
    while (level < 2 && ref > 115.0f * float(1 << level)) ++level;
    while (level > 0 && 65.0f * float(1 << (level - 1)) > ref) --level;
    // Both map sizes cover the same ground: 192 cells of 1 or 128 cells of 1.5 are 192 units at
    // level 0, doubling with each level.
    const float cell = float(1 << level) * (N >= 192 ? 1.0f : 1.5f);
    // The point at depth ref straight along the view's z axis, taken to world space.
    const float ahead[3] = {vp.v2w[0][2] * ref + vp.v2w[0][3], vp.v2w[1][2] * ref + vp.v2w[1][3],
                            vp.v2w[2][2] * ref + vp.v2w[2][3]};
    const std::int32_t half = static_cast<std::int32_t>(N / 2);
    // The origin is counted in whole cells, so the map moves in full cell steps. With cell 1 and
    // half 96, an x of 10.7 gives 10 - 96 = -86.
    const std::int32_t ox = floor_div(ahead[0], cell) - half, oz = floor_div(ahead[2], cell) - half;
    // The maps carry on while the level is unchanged and the origin has moved less than half a map
    // on both axes. It compares with the old map_level_, so it must stay ahead of the assignment
    // below.
    plan.maps_continue = vp.history && history_valid_ && level == map_level_ && std::abs(ox - origin_[0]) < half &&
                         std::abs(oz - origin_[1]) < half;
    // When the maps start over, the previous origin is set to the new one, which makes the shift
    // zero.
    const std::int32_t prev_x = plan.maps_continue ? origin_[0] : ox, prev_z = plan.maps_continue ? origin_[1] : oz;
    // The base height stays fixed while the maps carry on, even if the floor or the view moves; it
    // is taken anew only when they start over.
    if (!plan.maps_continue) base_height_ = std::floor(vp.floor_known ? vp.floor_y : ahead[1]);
    map_level_ = level;
    plan.origin[0] = ox, plan.origin[1] = oz;
    plan.cell = cell, plan.base_height = base_height_, plan.map_level = level;

    // FogFrame: everything but the blue-noise block is rebuilt every frame.
    const std::array<std::uint8_t, 4096> noise = fog_blue_noise();
    // The reset below would wipe the noise, so it is set aside first: 256 vectors of 16 bytes are
    // the tile's 4096 bytes.
    U4 kept[256];
    std::memcpy(kept, fog.lf_bn, sizeof kept);
    fog = FogFrame{};
    if (noise_written_) std::memcpy(fog.lf_bn, kept, sizeof kept);
    else std::memcpy(fog.lf_bn, noise.data(), sizeof fog.lf_bn);
    const FogLook& L = fp.look;
    const float far_z = vol.vol.w;
    fog.lf = {float(fp.level), plan.history ? 1.0f : 8.0f, clampf(fp.dt, 0, 0.05f), plan.maps_continue ? 0.0f : 1.0f};
    fog.lf_map = {cell, float(N), 1.0f / float(N), base_height_};
    fog.lf_org = {float(ox), float(oz), float(prev_x), float(prev_z)};
    const float floor_y = vp.floor_known ? vp.floor_y : ahead[1];
    fog.lf_floor = {floor_y, vp.floor_known ? 1.0f : 0.0f, far_z * 0.72f, far_z * 0.98f};
    fog.lf_ground = {L.ground * 1.6f / std::max(0.2f, L.height), std::max(0.2f, L.height), L.cap, clampf(L.wisp, 0, 0.96f)};
    fog.lf_air = {L.air, L.air_height, L.air_contrast, 0.45f * L.air_w};
    fog.lf_amb = {L.mist_color[0] * L.air_pale, L.mist_color[1] * L.air_pale, L.mist_color[2] * L.air_pale, 0.68f};
    // A negative air_max means no limit and gives 1; otherwise 0.1 gives 0.9, and the result never
    // falls below 0.7.
    fog.lf_tint = {2.2f * L.tint_x, 2.6f, L.tint_z, L.air_max < 0 ? 1.0f : 1 - clampf(L.air_max, 0, 0.3f)};
    fog.lf_cap = {std::max(0.0f, L.air_cap), 0.55f, fp.level > 1 ? 6.0f : 4.0f, fp.level > 1 ? 3.0f : 2.0f};
    fog.lf_scale = {1.0f / 64, 1.0f / 44, 1.0f / 18, clampf(L.graze, 0, 1)};
    // The drift offsets are kept as fractions of a tile, so they stay small however long the
    // phases run. The divisors 64, 44 and 18 match lf_scale above and must change with it. A
    // strong wind slows g: at wind 4 the rate is 0.14 / 2.2, about 0.064.
    const double a = 0.18 * fp.wind_phase;
    const double g = fp.wind_phase * 0.14 / std::max(1.0, 0.55 * double(L.wind));
    const double c = std::max(1.0, double(L.cloud_size));
    fog.lf_off_air = {frac(a * fp.wind_x * 1.3 / 64), 0, frac(a * fp.wind_z * 1.3 / 64), frac(g * 1.6 * 0.55 / c)};
    fog.lf_off_gnd = {frac(g * fp.wind_x / 44), frac(g * fp.wind_z / 44), frac(g * 1.15 * 0.62 / 18), frac(g * 0.08 / 18)};
    fog.lf_off_ev = {frac(fp.time * 0.0045), frac(fp.time * 0.002), frac(fp.time * 0.004), frac(g * 2.2 * 0.55 / c)};
    const float nort = rays ? 1.0f : L.glow_nort;
    // More cover lowers the first value: 0.5 gives 0.43, and 1 or more gives 0.31. A negative
    // cover counts as none.
    fog.lf_noise = {L.cover < 0 ? 0.55f : 0.55f - 0.24f * std::min(L.cover, 1.0f), 0.18f, L.noise_amp[0] * nort,
                    L.noise_amp[1] * nort};
    fog.lf_mist = {L.mist_color[0], L.mist_color[1], L.mist_color[2], L.ambient};
    fog.lf_wind = {fp.wind_x, fp.wind_z, clampf(fp.strength, 0, 1), L.pale_dark};
    fog.lf_dbg = {float(fp.debug), float(fp.ablate), std::max(1.0f, fp.fx_scale), clampf(0.15f * L.wind, 0.12f, 0.65f)};
    const std::uint32_t sources = std::min<std::uint32_t>(fp.source_count, 16);
    fog.lf_counts = {float(std::min<std::uint32_t>(fp.actor_count, 16)), float(std::min<std::uint32_t>(fp.blast_count, 8)),
                     float(sources), std::max(0.0f, L.pool_raise)};
    // The scene grid has 32 columns, and its rows follow the window's shape: 1920 x 1080 gives 18,
    // and a tall window stops at 32. The floors of 1 guard against an empty window, but the
    // subtraction is unsigned, so the far edges must not lie before the near ones.
    const std::uint32_t ww = vp.window[2] - vp.window[0], wh = vp.window[3] - vp.window[1];
    const std::int32_t R = std::clamp(
        round_half_away(32.0f * float(std::max(wh, 1u)) / float(std::max(ww, 1u))), 8, 32);
    plan.scene_rows = static_cast<std::uint32_t>(R);
    fog.lf_scene = {32, float(R), 1.0f / 32, 1.0f / float(R)};
    fog.lf_art = {L.art, 0.54f, 0.92f, 2.05f};
    fog.lf_mist2 = unit_lum(L.mist2_color, clampf(L.mist2_w, 0, 1));
    fog.lf_glow = {std::max(0.01f, L.glow[0]), L.glow[1], clampf(L.glow[2], 0, 0.9f), std::max(0.0f, L.glow[3])};
    fog.lf_day = {std::max(0.0f, L.day_pale), clampf(L.day_near, 0, 1), clampf(L.haze, 0, 0.9f), clampf(L.air_floor, 0, 1)};
    fog.lf_cloud = {clampf(L.cloud, 0, 0.8f), std::max(0.0f, L.cloud_level), std::max(1.0f, fp.ref_depth > 0 ? fp.ref_depth : ref),
                    clampf(L.cloud_cover, 0, 0.95f)};
    fog.lf_cloud2 = {std::max(0.0f, L.cloud_below), std::max(0.0f, L.cloud_above), 1 / std::max(1.0f, L.cloud_size),
                     L.cloud_above > 0 ? clampf(L.cloud_upper, 0, 1) : 0.0f};
    // Must run before lf_cloud3 and lf_swamp are filled, because their w values carry these two
    // counts.
    std::uint32_t last_bound = 0, last_tinted = 0;
    fill_fog_sources(fog, fp, sources, last_bound, last_tinted);
    fog.lf_cloud3 = {std::max(0.0f, L.cloud_far), frac(fp.time * 0.55 * 0.6 / 7), std::max(0.0f, L.plume), float(last_bound)};
    const V4 swamp = unit_lum(L.swamp_color, float(last_tinted));
    fog.lf_swamp = swamp;
    fog.lf_gothic = unit_lum(L.gothic_color, std::max(0.0f, L.dark_floor));
    fog.lf_flash[0] = {fp.flash[0][0], fp.flash[0][1], fp.flash[0][2], std::max(1.0f, fp.flash[0][3])};
    fog.lf_flash[1] = {fp.flash[1][0], fp.flash[1][1], fp.flash[1][2], clampf(fp.flash[1][3], 0, 2)};
    // The flow index swaps two pairs of slots: at 0, lf_u1 ends with b + 14 and b + 15 and lf_u2
    // starts with b + 17; at 1 they are b + 16, b + 17 and b + 15. So lf_u2 names the second slot
    // of the pair lf_u1 does not.
    const std::uint32_t b = base_, q = flow_;
    fog.lf_u0 = {b + 8, b + 9, b + 10, b + 11};
    fog.lf_u1 = {b + 12, b + 13, b + 14 + 2 * q, b + 15 + 2 * q};
    fog.lf_u2 = {b + 17 - 2 * q, b + 19, b + 18, b + 22};
    fog.lf_u3 = {b + 20, b + 21, b + 23, b + 31};
    fill_fog_movers(fog, fp);
    fog.lf_body = {clampf(L.rise, 0.2f, 1.5f), clampf(L.even, 0, 1), clampf(L.shelter, 0, 1.5f), clampf(L.stir, 0, 3)};
    noise_written_ = true;

    log_fog_frame(vp, fp, plan, rays, cell, ox, oz, base_height_, floor_y, sources);
    return plan;
}

// Call once after build(), with the same vp, when the frame's fog has been accepted. Without it
// the next build repeats the same slot and flow and compares against the older origin, grid and
// window. A plan that did not run changes nothing.
void FogFrameBuilder::commit(const FogFramePlan& plan, const VolumeParams& vp) {
    if (!plan.run) return;
    flow_ = 1 - flow_;
    origin_[0] = plan.origin[0], origin_[1] = plan.origin[1];
    history_valid_ = true;
    last_grid_ = plan.grid;
    std::copy(vp.window, vp.window + 4, last_window_.begin());
    ++frame_counter_;
}

}  // namespace qel::atmosphere
