// The frame constants of one rendered frame, step by step in the order the
// block is filled.
#include "runtime/renderer/frame/frame_constants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qel::scene_render {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDegree = kPi / 180.0f;

// Masks to the low byte, so callers can shift a packed colour without masking it themselves.
float byte_unit(uint32_t v) { return static_cast<float>(v & 0xFF) / 255.0f; }

// Sky colours of ocean water per realm: horizon, then zenith.
constexpr float kOceanSky[13][6] = {
    {0.30f, 0.33f, 0.36f, 0.12f, 0.16f, 0.22f}, {0.34f, 0.30f, 0.26f, 0.10f, 0.11f, 0.14f},
    {0.62f, 0.70f, 0.80f, 0.30f, 0.42f, 0.62f}, {0.95f, 0.85f, 0.70f, 0.55f, 0.75f, 1.00f},
    {0.30f, 0.36f, 0.30f, 0.10f, 0.16f, 0.14f}, {0.34f, 0.30f, 0.26f, 0.10f, 0.11f, 0.14f},
    {0.70f, 0.30f, 0.12f, 0.16f, 0.06f, 0.04f}, {0.70f, 0.72f, 0.74f, 0.32f, 0.46f, 0.68f},
    {0.42f, 0.36f, 0.32f, 0.16f, 0.15f, 0.16f}, {0.78f, 0.88f, 0.95f, 0.45f, 0.62f, 0.85f},
    {0.40f, 0.30f, 0.50f, 0.14f, 0.12f, 0.26f}, {0.62f, 0.36f, 0.17f, 0.045f, 0.075f, 0.08f},
    {0.10f, 0.12f, 0.20f, 0.02f, 0.03f, 0.06f},
};

// Sun elevation band (degrees) and strength per realm 1..11.
struct SunBand {
    float emin, emax, strength;
};
constexpr SunBand kSunBands[11] = {
    {25, 50, 0.35f}, {30, 55, 1.0f}, {50, 72, 1.0f}, {28, 46, 0.4f}, {30, 50, 0}, {20, 40, 0},
    {8, 22, 0.6f},   {12, 24, 0.5f}, {14, 26, 1.0f}, {30, 50, 0.45f}, {38, 60, 1.0f},
};

// Splits each six-float box: elements 0, 2, 3 and 5 fill one register, element 4 goes into the
// packed tops, and element 1 is not sent. Box 6 puts its top in register 1, component 2. The
// capacity check covers the box registers, so the tops need a quarter as many, rounded up.
void put_boxes(const std::array<float, 6>* boxes, uint32_t n, F4* box_regs, std::size_t box_cap, F4* top_regs) {
    for (uint32_t i = 0; i < n && i < box_cap; ++i) {
        const auto& b = boxes[i];
        box_regs[i] = {b[0], b[2], b[3], b[5]};
        top_regs[i / 4][i % 4] = b[4];
    }
}

// Steps 2 and 3: fog, view, screen and target fields, then the atmosphere.
void fill_basic(const FrameConstantsInput& in, FrameCB& cb, float game_width) {
    const FrameSettings& s = *in.settings;
    const FrameSceneValues& f = *in.scene;
    const ViewState& v = *in.view;
    // Without a previous view the current one stands in, so both projections come out equal. The
    // same side margin, taken from this frame's width, is added to both centres.
    const ViewState& pv = in.prev_view ? *in.prev_view : v;
    const float offset = side_margin(game_width);
    cb.fogc = argb_to_rgb(f.fog_colour, s.signed_fog ? 1.0f : 0.0f);
    cb.viewp = {v.x_scale, v.y_scale, v.x_centre + offset, v.y_centre};
    cb.viewp_prev = {pv.x_scale, pv.y_scale, pv.x_centre + offset, pv.y_centre};
    cb.screen = {game_width, 384.0f, v.near_value > 0 ? v.near_value : 1.0f, s.snap ? 1.0f : 0.0f};
    cb.rt = {static_cast<float>(s.width), static_cast<float>(s.height), s.exact565 ? 1.0f : 0.0f,
             s.layer_gamma && s.dac_gamma ? 1.0f : 0.0f};
}


void fill_atmosphere(const FrameConstantsInput& in, FrameCB& cb) {
    const FrameSettings& s = *in.settings;
    const FrameSceneValues& f = *in.scene;
    // Outside this game mode, or with exact565 on, the enhancement bits count as zero and only the
    // second branch can still write the world rows.
    const uint32_t e = (f.game_mode == kModeLevelAlt && !s.exact565) ? s.enhancements : 0;
    if ((e & 0x28) != 0 && f.mist_allowed != 0) {
        // The mist bit gives way when living fog runs with effects on, but the atmosphere tint and
        // the world rows are still written.
        const bool mist = (e & 0x20) != 0 && !(s.living_fog >= 1 && s.effects);
        const bool themed = (e & 0x08) != 0;
        cb.atmosphere = {mist ? 1.0f : 0.0f, f.floor_height, themed ? 1.0f : 0.0f, 0};
        cb.atmosphere_tint = atmosphere_tint(f.level_number, f.fog_colour, f.background, themed);
        put_world_rows(*in.view, cb);
    } else if (!s.exact565 && (s.environment != 0 || s.water_pass || s.water_quality != 0)) {
        put_world_rows(*in.view, cb);
    }
}

// Step 8: finish and visual switches.
void fill_switches(const FrameConstantsInput& in, FrameCB& cb) {
    const FrameSettings& s = *in.settings;
    const float dof = s.dof && in.scene->game_mode != kModeLevelAlt ? 1.0f : 0.0f;
    cb.finish = {dof, std::clamp(in.title_finish, 0.0f, 1.0f), 0.035f,
                 static_cast<float>(std::min<uint32_t>(s.particles, 2))};
    cb.visual = {s.materials != 0 ? 1.0f : 0.0f, static_cast<float>(std::min<uint32_t>(s.pbr_textures, 2)),
                 s.transparency != 0 ? 1.0f : 0.0f, static_cast<float>(std::min<uint32_t>(s.environment, 2))};
    // Only the first component is set here; the other three receive the background or sky colour
    // later in fill_frame_constants.
    cb.performance[0] = in.sample_scale;
    cb.bloom[0] = (s.materials == 0 || s.exact565) ? 0.0f : (s.particles >= 2 ? 0.85f : 0.70f);
}

// Step 9: ocean sky, lava and water volumes.
void fill_fluids(const FrameConstantsInput& in, FrameCB& cb) {
    const int q = in.settings->water_quality;
    if (q == 0) return;
    // Default values stand in when no fluids were supplied, so the sky colours are written even
    // then.
    const FluidValues none;
    const FluidValues& fl = in.fluids ? *in.fluids : none;
    const OceanSky sky = ocean_sky(fl.realm);
    cb.ocean_h = sky.horizon;
    cb.ocean_z = sky.zenith;
    const uint32_t n = std::min<uint32_t>(fl.lava_count, 16);
    const bool glow = q != 1;
    // The second and third components are never both 1: the glow flag moves from one to the other
    // when in.rt_active is set, and quality 1 clears both.
    cb.lava_n = {static_cast<float>(n), glow && !in.rt_active ? 1.0f : 0.0f, glow && in.rt_active ? 1.0f : 0.0f, 0};
    put_boxes(fl.lava.data(), n, cb.lava_box.data(), cb.lava_box.size(), cb.lava_top.data());
    const uint32_t m = std::min<uint32_t>(fl.water_count, 8);
    const float strength = q == 1 ? 0.0f : (q == 2 ? 0.72f : 1.0f);
    cb.water_n = {static_cast<float>(m), strength, static_cast<float>(fl.realm), 0};
    put_boxes(fl.water.data(), m, cb.water_box.data(), cb.water_box.size(), cb.water_top.data());
}

// Step 11: the weathering rows, raised by the weather's wetness and snow.
void fill_weathering(const FrameConstantsInput& in, const WeatherProfile& p, FrameCB& cb) {
    const FrameSettings& s = *in.settings;
    if (s.weathering == 0 || s.exact565) return;
    // Without supplied rows the block's zeros remain, and the weather can still raise them. A
    // wetness boost of 0.5 adds 0.5 to one value and 0.36 to the next, each capped at 1.
    if (in.weathering) cb.weather = *in.weathering;
    if (p.wetness_boost > 0) {
        cb.weather[0][1] = std::min(1.0f, cb.weather[0][1] + p.wetness_boost);
        cb.weather[0][2] = std::min(1.0f, cb.weather[0][2] + 0.72f * p.wetness_boost);
    }
    if (p.snow_drift > 0) cb.weather[1][1] = std::min(1.0f, cb.weather[1][1] + 0.25f * p.snow_drift);
    put_world_rows(*in.view, cb);
}

// Step 13: the lighting mood's parameters and up to eight of its lights.
void fill_mood(const FrameConstantsInput& in, FrameCB& cb) {
    const FrameSettings& s = *in.settings;
    // These defaults have to be written before the early return below, because the cleared block
    // would otherwise leave zeros where they hold ones.
    cb.relight0 = {1, 1, 0, s.lighting_mood_debug ? 1.0f : 0.0f};
    cb.relight1 = {1, 1, 1, 0};
    cb.relight2 = {1, 0, 0, 0};
    cb.relight_lc[0][3] = 0;
    cb.relight_lc[1][3] = 0;
    if (!in.mood || !level_mode(in.scene->game_mode) || s.lighting_mood < 1) return;
    const MoodValues& m = *in.mood;
    const float* v = m.v;
    // These two values live in the fourth components of the first two light colours. The light
    // loop writes only the first three components, so they survive it.
    cb.relight_lc[0][3] = m.world[0];
    cb.relight_lc[1][3] = m.world[1];
    cb.relight2[0] = v[4];
    cb.relight0[0] = v[0], cb.relight0[1] = v[1], cb.relight0[2] = v[2];
    cb.relight1 = {v[3], v[5], v[6], v[7]};
    // Scales the fog colour already in the block, so this step has to run after fill_basic.
    for (int c = 0; c < 3; ++c) cb.fogc[c] *= v[8];
    if (!m.dynamic_lights || in.rt_active) return;
    std::size_t n = 0;
    for (const MoodLight& l : m.lights) {
        if (n == 8) break;
        const float peak = std::max({l.colour[0], l.colour[1], l.colour[2]});
        // The negated comparisons also reject NaN. The peak test keeps the division below away
        // from zero: colour (2, 1, 0) at intensity 3 becomes (3, 1.5, 0), so intensity alone sets
        // the brightest channel. Skipped lights do not use up one of the eight slots.
        if (l.kind > 0.5f || !(l.intensity > 0) || !(l.radius > 0) || !(peak > 0.0001f)) continue;
        cb.relight_lp[n] = {l.position[0], l.position[1], l.position[2], l.radius * m.light_reach};
        for (int c = 0; c < 3; ++c) cb.relight_lc[n][c] = l.colour[c] / peak * l.intensity;
        ++n;
    }
    // Writes the count only after the slots are filled. On the earlier returns it stays 0, and
    // v[4] is repeated because the whole register is replaced.
    cb.relight2 = {v[4], static_cast<float>(n), v[16] * m.light_scale, 1.1f};
}

// Step 18: the fog table, remapped by the atmosphere for longer draw
// distances, else the frame's bytes as floats 0..255.
void fill_fog_table(const FrameConstantsInput& in, FrameCB& cb) {
    const bool remap = in.settings->draw_distance >= 1 && in.fog_remap;
    for (std::size_t i = 0; i < 64; ++i)
        FrameCB::packed(cb.fogt, i) = remap ? (*in.fog_remap)[i] : static_cast<float>(in.scene->fog_table[i]);
}

// Step 21: the water pass's record.
void fill_water_record(const FrameConstantsInput& in, const Jitter& j, float game_width, WaterRecord& w) {
    const FrameSettings& s = *in.settings;
    const ViewState& v = *in.view;
    const float width = static_cast<float>(s.width), height = static_cast<float>(s.height);
    // The record lives in the state across frames and is not covered by the clearing of the
    // constant block, so it is reset here.
    w = {};
    w.view[0] = v.x_scale, w.view[1] = v.y_scale, w.view[2] = v.x_centre + side_margin(game_width);
    w.view[3] = v.y_centre;
    w.game_size[0] = game_width, w.game_size[1] = 384;
    w.near_value = v.near_value > 0 ? v.near_value : 1.0f;
    w.quality = static_cast<float>(s.water_quality);
    w.target[0] = width, w.target[1] = height, w.target[2] = 1 / width, w.target[3] = 1 / height;
    // The offsets stay in pixels here, while the jit field of the constant block holds them scaled
    // by the target size.
    w.jitter[0] = j.x, w.jitter[1] = j.y;
    const auto r = water_rect(v, s);
    for (int i = 0; i < 4; ++i) {
        w.rect[i] = r[static_cast<std::size_t>(i)];
        w.light[i] = in.scene->light[i];
        w.shading[i] = in.scene->shadeg[i];
    }
}

// Step 19: the DAC curves, delivered by the board or made from the gamma.
void fill_gamma(const FrameConstantsInput& in, FrameConstantState& state, FrameCB& cb) {
    const FrameSettings& s = *in.settings;
    for (int c = 0; c < 3; ++c) {
        const std::array<float, 33>* table;
        if (s.dac_gamma && in.dac && in.dac->present) {
            table = &in.dac->curves[static_cast<std::size_t>(c)];
        } else {
            const float g = in.scene->gamma[c];
            // Gamma 1 is used when DAC gamma is off or the frame's value is not positive, which
            // also keeps 1 / gamma defined in the cache. At gamma 1 the knots are simply 0, 8, 16
            // and so on, ending at 255.
            table = &state.gamma.table(c, s.dac_gamma && g > 0 ? g : 1.0f);
        }
        for (std::size_t i = 0; i < 33; ++i) FrameCB::packed(cb.gam, 33 * static_cast<std::size_t>(c) + i) = (*table)[i];
    }
}

}  // namespace

// A non-negative captured level wins. Otherwise the RAM word is trusted only in a level mode and
// below 256; every other case gives -1.
int32_t level_number(int32_t state_level, uint32_t game_mode, const scene::GuestRam* ram) {
    if (state_level >= 0) return state_level;
    if (!level_mode(game_mode) || ram == nullptr || ram->base == nullptr) return -1;
    const uint32_t word = ram->u32(0x21CE90);
    return word < 256 ? static_cast<int32_t>(word) : -1;
}

// Mirrors the digits of the index about the radix point: index 3 in base 2 is binary 11 and gives
// 0.5 + 0.25 = 0.75. Index 0 gives 0. The base must be at least 2, or the index would never reach
// 0.
double halton(uint32_t index, uint32_t base) {
    double f = 1.0, r = 0.0;
    while (index > 0) {
        f /= base;
        r += f * (index % base);
        index /= base;
    }
    return r;
}

uint32_t jitter_sequence_length(const FrameSettings& s) {
    if (s.jitter_phases != 0) return s.jitter_phases;
    // The small subtraction stops rounding error from adding a phase: ratio 1.5 gives 18, not 19.
    // The lower bound of 1 keeps the modulo in next_jitter defined.
    const double n = std::ceil(8.0 * s.upscale_ratio * s.upscale_ratio - 0.001);
    return n < 1 ? 1u : static_cast<uint32_t>(n);
}

Jitter next_jitter(const FrameSettings& s, uint32_t& counter) {
    if (!s.jitter) return {};
    const uint32_t n = jitter_sequence_length(s);
    // Phases run from 1 to n, leaving out index 0, whose offset would be the corner (-0.5, -0.5).
    // Phase 1 gives x = 0 and y of about -0.167. The counter advances only while jitter is on.
    const uint32_t k = (counter++ + s.jitter_offset) % n + 1;
    return {static_cast<float>(halton(k, 2) - 0.5), static_cast<float>(halton(k, 3) - 0.5), k};
}

F4 argb_to_rgb(uint32_t argb, float w) { return {byte_unit(argb >> 16), byte_unit(argb >> 8), byte_unit(argb), w}; }

F4 atmosphere_tint(int32_t level, uint32_t fog_colour, uint32_t background, bool themed) {
    if (!themed) return {0.66f, 0.75f, 0.82f, 0};
    // Each level turns the cosine by about 2.4 radians and the channels use different phases, so
    // neighbouring levels get different hues. Negative levels count as 0. Level 0 with black fog
    // and background gives about (0.62, 0.29, 0.29).
    const float a = static_cast<float>(std::max(level, 0)) * 2.3999631f;
    const F4 fog = argb_to_rgb(fog_colour, 0);
    const F4 bg = argb_to_rgb(background, 0);
    constexpr float kPhase[3] = {0.0f, 2.0943952f, 4.1887903f};
    F4 t = {0, 0, 0, 0};
    for (int c = 0; c < 3; ++c)
        t[c] = std::clamp(0.22f * std::cos(a + kPhase[c]) + 0.4f + 0.53f * fog[c] + 0.18f * bg[c], 0.12f, 1.0f);
    return t;
}

// A function of the time and profile alone, so the same clock value always gives the same flash.
// Test mode bypasses the timing but not the level-mode and weather checks.
float lightning_flash(float time, const WeatherProfile& profile, uint32_t game_mode, int weather_level, bool test) {
    if (!level_mode(game_mode) || weather_level < 1) return 0;
    const float l = profile.lightning;
    if (test) return std::max(0.85f, l);
    if (l <= 0.01f) return 0;
    const double t = time;
    const double cycle = std::floor(t / 14.5);
    const double r = std::fabs(std::fmod(std::sin(cycle * 12.9898 + 4.1414) * 43758.547, 1.0));
    // Each 14.5-second cycle holds one flash, starting 3 to 9 seconds in as its hashed r decides.
    // It ends 0.65 seconds later, so it never crosses into the next cycle.
    const double phase = t - 14.5 * cycle - (6 * r + 3);
    if (phase < 0 || phase > 0.65) return 0;
    // Two bell-shaped pulses, peaking 0.05 and 0.22 seconds after the start, the second at 0.78 of
    // the first. With lightning at 0.5 the first peak reaches about 0.507, since the tail of the
    // second pulse adds a little.
    const double a = (phase - 0.05) / 0.045, b = (phase - 0.22) / 0.085;
    return std::clamp(static_cast<float>(l * (std::exp(-a * a) + 0.78 * std::exp(-b * b))), 0.0f, 1.0f);
}

LiveWeather live_weather(const WeatherProfile& profile, float flash, uint64_t time_ms) {
    LiveWeather w;
    // At an intensity of 0.05 or less the weather counts as none, and intensity and flash keep
    // their defaults.
    w.kind = profile.intensity > 0.05f ? profile.kind : 0;
    if (w.kind != 0) {
        w.intensity = std::min(1.0f, profile.intensity);
        w.flash = std::clamp(flash, 0.0f, 1.0f);
    }
    w.time_ms = time_ms;
    return w;
}

// Rebuilds a channel only when its gamma changes, and returns a reference into the cache that a
// later rebuild of that channel overwrites. At gamma 2, knot 8 stands for input 64 and becomes
// 128.
const std::array<float, 33>& DacGammaCache::table(int channel, float gamma) {
    const auto c = static_cast<std::size_t>(channel);
    if (!valid_[c] || made_for_[c] != gamma) {
        auto& t = tables_[c];
        for (int i = 0; i < 32; ++i) {
            const double v = std::floor(255.0 * std::pow(8.0 * i / 255.0, 1.0 / gamma) + 0.5);
            t[static_cast<std::size_t>(i)] = static_cast<float>(std::min(255.0, v));
        }
        // The last knot stands for input 256, beyond the 8-bit range, so it is pinned to 255
        // instead of computed.
        t[32] = 255.0f;
        made_for_[c] = gamma;
        valid_[c] = true;
        ++rebuilds_;
    }
    return tables_[c];
}

OceanSky ocean_sky(int32_t realm) {
    // Realms outside 0 to 12 use row 0, which keeps the table index in range. Only realm 3 sets
    // the flag in the horizon's fourth component.
    const int k = (realm >= 0 && realm <= 12) ? realm : 0;
    const float* row = kOceanSky[k];
    return {{row[0], row[1], row[2], k == 3 ? 1.0f : 0.0f}, {row[3], row[4], row[5], 0}};
}

F4 ocean_sun(const F4& wx, const F4& wy, const F4& wz, const float light[4], int32_t realm) {
    const float lx = light[0], ly = light[1], lz = light[2];
    float d[3] = {wx[0] * lx + wx[1] * ly - wx[2] * lz, wy[0] * lx + wy[1] * ly - wy[2] * lz,
                  wz[0] * lx + wz[1] * ly - wz[2] * lz};
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A light vector that is too short, or world rows still at zero, gives no usable direction.
    // The fixed one replaces it, with its own length so that the division below still normalises
    // it.
    if (len < 0.5f) {
        d[0] = 0.35f, d[1] = 0.8f, d[2] = 0.45f;
        len = 0.982344f;
    }
    float n[3] = {d[0] / len, d[1] / len, d[2] / len};
    // A direction below the horizon is reversed. Only x and z change sign here because the
    // elevation below takes the absolute value of y.
    if (n[1] < 0) n[0] = -n[0], n[2] = -n[2];
    float hx = 0.6f, hz = 0.8f;
    const float h = std::sqrt(n[0] * n[0] + n[2] * n[2]);
    if (h > 0.0001f) hx = n[0] / h, hz = n[2] / h;
    const SunBand band = (realm >= 1 && realm <= 11) ? kSunBands[realm - 1] : SunBand{30, 50, 0};
    // Keeps the light's heading but forces its elevation into the realm's band: in realm 7 a light
    // at 60 degrees is lowered to 22. Realms without a band use 30 to 50 degrees, and a strength
    // of 0 still comes out as 0.35.
    const float e = std::clamp(std::asin(std::clamp(std::fabs(n[1]), 0.0f, 1.0f)), band.emin * kDegree,
                               band.emax * kDegree);
    return {std::cos(e) * hx, std::sin(e), std::cos(e) * hz, std::max(0.35f, band.strength)};
}

F4 background_clear(uint32_t background, bool exact565) {
    F4 c = argb_to_rgb(background, 1.0f);
    if (!exact565) return c;
    // Rounds to the 5-bit code and expands it to 8 bits by repeating its top bits: byte 128
    // becomes code 16 and then 132. Green does the same with 6 bits.
    auto five = [](float v) {
        const int q = static_cast<int>(v * 31 + 0.5f);
        return static_cast<float>((q * 8) | (q / 4)) / 255.0f;
    };
    const int g6 = static_cast<int>(c[1] * 63 + 0.5f);
    return {five(c[0]), static_cast<float>((g6 * 4) | (g6 / 16)) / 255.0f, five(c[2]), 1.0f};
}

std::array<float, 4> water_rect(const ViewState& v, const FrameSettings& s) {
    const auto r = view_rect(v, game_width_for(s.aspect), s.width, s.height, s.fill_band);
    return {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(std::min(r[2], s.width)),
            static_cast<float>(std::min(r[3], s.height))};
}

void put_world_rows(const ViewState& v, FrameCB& cb) {
    // The camera matrix stores three axes and then the translation. Taking every third element
    // yields rows with the translation in the fourth component, ready for a dot product with (x,
    // y, z, 1).
    const Mat34& m = v.camera;
    cb.world_x = {m[0], m[3], m[6], m[9]};
    cb.world_y = {m[1], m[4], m[7], m[10]};
    cb.world_z = {m[2], m[5], m[8], m[11]};
}

// The settings, scene and view pointers must be set. The state must persist between frames,
// because it carries the jitter counter and the gamma cache.
void fill_frame_constants(const FrameConstantsInput& in, FrameConstantState& state, FrameCB& cb, FrameInfo* info) {
    const FrameSettings& s = *in.settings;
    const FrameSceneValues& f = *in.scene;
    const float game_width = game_width_for(s.aspect);
    // Many steps return early or write only some components and rely on the zeros left here.
    std::memset(&cb, 0, sizeof cb);
    state.fog_switch = s.fog ? f.fog_switch : 0;
    fill_basic(in, cb, game_width);
    fill_atmosphere(in, cb);
    // Steps 4 to 6: the weather profile (only in a level), the lightning
    // flash and the sound engine's weather channel.
    state.profile = level_mode(f.game_mode) ? in.profile : WeatherProfile{};
    // The flash comes before live_weather and dyn_wx, which both take it, and after the profile,
    // which is blank outside a level.
    state.flash = lightning_flash(f.time, state.profile, f.game_mode, s.weather, s.lightning_test);
    state.live = live_weather(state.profile, state.flash, in.clock_ms);
    fill_switches(in, cb);
    fill_fluids(in, cb);
    const WeatherProfile& p = state.profile;
    fill_weathering(in, p, cb);
    // Step 12: dynamic weather.
    cb.dyn_wx = {p.rain_ripples, p.wall_rivulets, p.wetness_boost, state.flash};
    cb.dyn_wx2 = {static_cast<float>(p.kind), p.snow_drift, p.sand_veil, p.intensity};
    cb.bloom[3] = in.rt_active ? in.delit_strength : 0.0f;
    fill_mood(in, cb);
    // Steps 14 to 17: sky colour, light, ocean sun and shading terms.
    const F4 bg = argb_to_rgb(f.background, 0);
    cb.performance[1] = bg[0], cb.performance[2] = bg[1], cb.performance[3] = bg[2];
    if (s.sky != 0 && in.sky_colour)
        cb.performance[1] = (*in.sky_colour)[0], cb.performance[2] = (*in.sky_colour)[1],
        cb.performance[3] = (*in.sky_colour)[2];
    cb.light = {f.light[0], f.light[1], f.light[2], f.light[3]};
    // Reads the world rows back from the block, so it has to follow the steps that write them. If
    // none did, the rows are zero and ocean_sun uses its fixed direction.
    if (s.water_quality != 0)
        cb.ocean_sun = ocean_sun(cb.world_x, cb.world_y, cb.world_z, f.light, in.fluids ? in.fluids->realm : 0);
    cb.shadeg = {f.shadeg[0], f.shadeg[1], f.shadeg[2], f.shadeg[3]};
    fill_fog_table(in, cb);
    fill_gamma(in, state, cb);
    // Step 20: projection jitter.
    const Jitter j = next_jitter(s, state.jitter_counter);
    // Converts pixels to clip units, which span 2 across the target, with y negated. A shift of
    // 0.25 pixels at width 1000 becomes 0.0005.
    cb.jit = {2 * j.x / static_cast<float>(s.width), -2 * j.y / static_cast<float>(s.height), f.time, 0};
    if (s.water_pass) fill_water_record(in, j, game_width, state.water);
    // Step 22: smoke grid.
    cb.smokep = {game_width / static_cast<float>(s.width), 384.0f / static_cast<float>(s.height),
                 static_cast<float>(s.smoke_upsample), s.blend_bias && !s.exact565 ? 1.0f : 0.0f};
    const float gw = static_cast<float>(s.smoke_grid_width), gh = static_cast<float>(s.smoke_grid_height);
    // A grid size of zero gives a reciprocal of 0 instead of a division by zero.
    cb.lo = {gw, gh, gw > 0 ? 1 / gw : 0.0f, gh > 0 ? 1 / gh : 0.0f};
    if (info) {
        info->jitter[0] = j.x, info->jitter[1] = j.y;
        info->jitter_phase = j.phase;
        info->jitter_phases = s.jitter ? jitter_sequence_length(s) : 0;
        for (int c = 0; c < 3; ++c) info->gamma[c] = f.gamma[c] > 0 ? f.gamma[c] : 1.0f;
        fill_view_info(*info, *in.view, in.prev_view, game_width, s.width, s.height, s.fill_band);
    }
}

}  // namespace qel::scene_render
