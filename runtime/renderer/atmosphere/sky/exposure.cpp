/*
 * Gathers tuning and override values through a lookup, packs them with the mood and the frame's
 * inputs into eight four-float constants, and advances the metering state from those constants.
 * ExposureHistory judges a frame against the last metered one and yields a cut flag and a time
 * step; the constants hold such a pair in xp_meter, where exposure_adapt reads it. Exposure, goal
 * and metered light are in stops, so they add and subtract. The DAC tables and the tone curve keep
 * no state.
 */
#include "runtime/renderer/atmosphere/sky/exposure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qel::atmosphere {
namespace {

// Unset or empty text leaves the default in place. Text that atof cannot read as a number yields
// 0, which then replaces the default.
void read_float(const EnvLookup& get, const char* name, float& out) {
    const char* v = get(name);
    if (v && *v) out = float(std::atof(v));
}

float pick(float override_value, float mood_value) { return override_value < 1e8f ? override_value : mood_value; }

}  // namespace

ExposureTuning ExposureTuning::from_environment(const EnvLookup& get) {
    ExposureTuning t;
    struct Field {
        const char* name;
        float ExposureTuning::*member;
    };
    static constexpr Field kFields[] = {
        {"QEL_SCENE_EXPOSURE_P_LOW", &ExposureTuning::p_low},
        {"QEL_SCENE_EXPOSURE_P_HIGH", &ExposureTuning::p_high},
        {"QEL_SCENE_EXPOSURE_TAU_UP", &ExposureTuning::tau_up},
        {"QEL_SCENE_EXPOSURE_TAU_DOWN", &ExposureTuning::tau_down},
        {"QEL_SCENE_EXPOSURE_FLASH_STEP", &ExposureTuning::flash_step},
        {"QEL_SCENE_EXPOSURE_FLASH_HOLD", &ExposureTuning::flash_hold},
        {"QEL_SCENE_EXPOSURE_TOE_PIVOT", &ExposureTuning::toe_pivot},
        {"QEL_SCENE_EXPOSURE_OVERFLOW", &ExposureTuning::overflow},
        {"QEL_SCENE_EXPOSURE_BLOOM", &ExposureTuning::bloom},
        {"QEL_SCENE_EXPOSURE_BLOOM_THRESHOLD", &ExposureTuning::bloom_threshold},
        {"QEL_SCENE_EXPOSURE_BLOOM_KNEE", &ExposureTuning::bloom_knee},
        {"QEL_SCENE_EXPOSURE_BLOOM_WHITE", &ExposureTuning::bloom_white},
        {"QEL_SCENE_EXPOSURE_BLOOM_HALO", &ExposureTuning::bloom_halo},
        {"QEL_SCENE_EXPOSURE_DITHER", &ExposureTuning::dither},
        {"QEL_SCENE_EXPOSURE_HEADROOM", &ExposureTuning::headroom},
        {"QEL_SCENE_EXPOSURE_BIAS", &ExposureTuning::bias},
        {"QEL_SCENE_EXPOSURE_CORNER", &ExposureTuning::corner},
        {"QEL_SCENE_EXPOSURE_FIXED", &ExposureTuning::fixed},
    };
    for (const Field& f : kFields) read_float(get, f.name, t.*f.member);
    return t;
}

ExposureOverrides ExposureOverrides::from_environment(const EnvLookup& get) {
    ExposureOverrides o;
    read_float(get, "QEL_SCENE_EXPOSURE_EV_MIN", o.ev_min);
    read_float(get, "QEL_SCENE_EXPOSURE_EV_MAX", o.ev_max);
    read_float(get, "QEL_SCENE_EXPOSURE_KEY", o.key);
    read_float(get, "QEL_SCENE_EXPOSURE_STRENGTH", o.strength);
    read_float(get, "QEL_SCENE_EXPOSURE_TOE", o.toe);
    read_float(get, "QEL_SCENE_EXPOSURE_BLOOM_SCALE", o.bloom_scale);
    return o;
}

ExposureConstants make_exposure_constants(const ExposureFrameInputs& in, const ExposureTuning& t,
                                          const ExposureMood& mood, const ExposureOverrides& o) {
    ExposureConstants c{};
    const float W = float(in.width), H = float(in.height);
    c.xp_window = {in.window[0], in.window[1], in.window[2], in.window[3]};
    c.xp_size = {W, H, W > 0 ? 1 / W : 0, H > 0 ? 1 / H : 0};
    const float p_low = std::clamp(t.p_low, 0.0f, 0.98f);
    // The 0.01 gap keeps the metered band from collapsing to zero width, and the 0.98 cap on p_low
    // keeps this clamp's lower bound below its upper one.
    const float p_high = std::clamp(t.p_high, p_low + 0.01f, 1.0f);
    float lo = pick(o.ev_min, mood.ev_min), hi = pick(o.ev_max, mood.ev_max);
    // The limits may come from different sources, one from an override and one from the mood, and
    // std::clamp in exposure_adapt needs them in order.
    if (lo > hi) std::swap(lo, hi);
    bool adopt = in.adopt;
    // Equal limits pin the target to one value, and adopting makes it take effect at once instead
    // of easing in.
    if (t.fixed < 1e8f) lo = hi = t.fixed, adopt = true;
    c.xp_meter = {in.dt, adopt ? 1.0f : 0.0f, p_low, p_high};
    // The key is stored as stops, 0.17 becoming about -2.56; the floor of 1e-4 keeps the logarithm
    // finite.
    c.xp_range = {lo, hi, std::log2(std::clamp(pick(o.key, mood.key), 1e-4f, 1.0f)),
                  std::clamp(pick(o.strength, mood.strength), 0.0f, 1.0f)};
    c.xp_adapt = {t.tau_up, t.tau_down, t.flash_step, t.flash_hold};
    c.xp_curve = {std::clamp(pick(o.toe, mood.toe), 0.0f, 0.9f), t.toe_pivot, std::clamp(t.overflow, 0.0f, 1.0f),
                  std::clamp(t.bloom_halo, 0.0f, 1.0f)};
    const float scale = pick(o.bloom_scale, mood.bloom_scale);
    const float glow = in.glow_targets && scale > 0 && t.bloom > 0 ? scale * t.bloom : 0.0f;
    c.xp_bloom = {glow, t.bloom_threshold, std::max(t.bloom_knee, 0.001f), t.bloom_white};
    c.xp_misc = {t.dither, t.headroom, t.bias, t.corner};
    return c;
}

bool ExposureHistory::camera_cut(const ExposureCamera& a, const ExposureCamera& b) {
    float d2 = 0, dot = 0, na = 0, nb = 0;
    for (int k = 0; k < 3; ++k) d2 += (a.pos[k] - b.pos[k]) * (a.pos[k] - b.pos[k]);
    // A squared distance, so the camera counts as cut once it moves more than 12 units.
    if (d2 > 144) return true;
    for (int k = 0; k < 9; ++k) dot += a.rot[k] * b.rot[k], na += a.rot[k] * a.rot[k], nb += b.rot[k] * b.rot[k];
    if (na == 0 || nb == 0) return true;
    // For pure rotations each norm is the square root of 3 and this equals 1 + 2 cos(angle), so
    // 2.956 means a turn of about 12 degrees. Dividing by the norms cancels a uniform scale.
    return 3 * dot / (std::sqrt(na) * std::sqrt(nb)) < 2.956f;
}

float ExposureHistory::frame_dt(const ExposureCamera& previous, const ExposureCamera& now) {
    const float d = now.time - previous.time;
    if (d > 0 && d <= 0.25f) return d;
    // When the clock stands still the frame counter supplies the step: 3 frames give about 0.05 s.
    // The unsigned difference stays right across a counter wrap. Time running backwards or jumping
    // more than 0.25 s gives 0.
    if (d == 0) {
        const std::uint32_t frames = now.frame_counter - previous.frame_counter;
        if (frames >= 1 && frames <= 15) return float(frames) / 60.38647f;
    }
    return 0;
}

ExposureHistory::Step ExposureHistory::step(const ExposureCamera& cam, bool interpolated, bool adopt_flag,
                                            bool no_cut) const {
    bool cut;
    if (adopt_flag || !have_previous_) cut = true;
    else if (cam.state_word != previous_.state_word || interpolated) cut = cam.state_word != previous_.state_word;
    else cut = camera_cut(previous_, cam);
    Step s;
    // Even with no_cut the first metered frame adopts, since there is no earlier exposure to ease
    // from.
    s.adopt = cut && (!no_cut || metered_ == 0);
    s.dt = have_previous_ && !s.adopt ? frame_dt(previous_, cam) : 0;
    return s;
}

// Call this after step for the same frame; called before, step would compare the frame with itself
// and find no cut and no elapsed time.
void ExposureHistory::metered(const ExposureCamera& cam) {
    previous_ = cam;
    have_previous_ = true;
    ++metered_;
}

std::array<float, 1536> exposure_tables(const scene_render::DacCurves& dac) {
    std::array<float, 1536> t{};
    for (int ch = 0; ch < 3; ++ch) {
        const std::array<float, 33>& d = dac.curves[ch];
        for (int i = 0; i < 256; ++i) {
            const int k = i / 8, r = i % 8;
            // Curve points lie 8 codes apart: code 20 has k 2 and r 4, halfway between points 2
            // and 3. Code 255 reads point 32, the last one.
            const double v = ((8 - r) * double(d[k]) + r * double(d[k + 1])) * 0.125 / 255;
            t[ch * 256 + i] = float(std::pow(std::max(v, 0.0), 2.2));
        }
        for (int i = 0; i < 256; ++i) {
            const float x = float(i);
            // Binary search for the last point not above x, which relies on a rising curve. The
            // steps add at most 15, so w ends at 31 or less and w + 1 stays inside the 33 points.
            int w = x >= d[16] ? 16 : 0;
            for (int step : {8, 4, 2, 1})
                if (x >= d[w + step]) w += step;
            const float span = d[w + 1] - d[w];
            // Equal neighbouring points have no span, so the fraction falls to 0 instead of
            // dividing by zero.
            const float f = span > 0 ? std::clamp((x - d[w]) / span, 0.0f, 1.0f) : 0.0f;
            t[768 + ch * 256 + i] = std::clamp((8 * w + 8 * f) / 255, 0.0f, 1.0f);
        }
    }
    return t;
}

int exposure_bin(float y) {
    const float stops = std::log2(std::max(y, 1e-6f));
    if (stops <= -12) return 0;
    // Bins 1 to 63 split the 12 stops below 1.0 evenly: luminance 0.25 is -2 stops, giving 53.5
    // and so bin 53. Brighter light than 1.0 shares bin 63.
    return int(std::clamp(1 + (stops + 12) / 12 * 63, 1.0f, 63.0f));
}

ExposureState exposure_adapt(const ExposureState& s, const std::array<float, 64>& bins, const ExposureConstants& c) {
    const float dt = c.xp_meter[0], p_low = c.xp_meter[2], p_high = c.xp_meter[3];
    const float lowest = c.xp_range[0], highest = c.xp_range[1], log_key = c.xp_range[2], strength = c.xp_range[3];
    float lit = 0;
    for (int i = 1; i < 64; ++i) lit += bins[i];
    const float all = lit + bins[0];
    const bool valid = s.magic == ExposureState::kMagic && c.xp_meter[1] == 0;
    // At least 2% of the total weight must lie outside bin 0, or the frame is too dark to meter.
    const bool seen = lit > 0 && 50 * lit >= all;
    float metered = valid ? s.metered : log_key;
    if (seen) {
        float cum = 0, sum = 0, div = 0;
        for (int i = 1; i < 64; ++i) {
            // Each bin counts only by its overlap with the percentile band. With lit 100 and a
            // band of 0.5 to 0.95, a bin spanning 40 to 60 adds 10, weighted by its centre in
            // stops.
            const float lo = std::max(cum, p_low * lit), hi = std::min(cum + bins[i], p_high * lit);
            const float covered = std::max(hi - lo, 0.0f);
            sum += covered * (-12 + (float(i) - 0.5f) * 12 / 63);
            div += covered;
            cum += bins[i];
        }
        metered = sum / std::max(div, 1e-3f);
    }
    // Light below the key raises the exposure: strength 0.5, key -2.56 and metered -4.56 give 1.0
    // before the bias, and the clamp then applies the limits.
    float raw = strength * (log_key - metered) + c.xp_misc[2];
    float target = std::clamp(raw, lowest, highest);
    ExposureState o = s;
    if (!valid) {
        o.exposure = o.goal = target, o.goal_raw = raw, o.held = 0;
    } else {
        // An unmeterable frame repeats the old goal, so the exposure keeps easing towards it.
        if (!seen) target = s.goal, raw = s.goal_raw;
        // A large jump that leads no nearer to the current exposure is held back until it has
        // lasted flash_hold seconds, so a short flash leaves the goal alone. The jump is measured
        // before clamping. A frame that fails the test sets the goal at once and clears the timer.
        if (std::fabs(raw - s.goal_raw) > c.xp_adapt[2] && std::fabs(target - s.exposure) >= std::fabs(s.goal - s.exposure)) {
            o.held = s.held + dt;
            if (o.held >= c.xp_adapt[3]) o.goal = target, o.goal_raw = raw, o.held = 0;
        } else {
            o.goal = target, o.goal_raw = raw, o.held = 0;
        }
        const float tau = o.goal > s.exposure ? c.xp_adapt[0] : c.xp_adapt[1];
        // Exponential easing makes the result independent of how time is split into frames: a dt
        // equal to tau covers about 63% of the gap, and a dt of 0 leaves the exposure as it was.
        o.exposure = s.exposure + (o.goal - s.exposure) * (1 - std::exp(-dt / std::max(tau, 1e-3f)));
    }
    o.metered = metered;
    o.target = target;
    o.lit_share = all > 0 ? lit / all : 0;
    o.frames = valid ? s.frames + 1 : 0;
    o.magic = ExposureState::kMagic;
    return o;
}

std::array<float, 3> exposure_tone(const std::array<float, 3>& x, float e, float toe, float toe_pivot,
                                   float overflow) {
    // Both branches meet at 1 with slope 1 / e. With e 2, 0.5 rises to about 0.67, while 3 comes
    // down to 2.
    auto g = [e](float v) { return v <= 1 ? e * v / (1 + (e - 1) * v) : 1 + (v - 1) / e; };
    const float peak = std::max({x[0], x[1], x[2]});
    const float ratio = g(peak) / std::max(peak, 1e-6f);
    std::array<float, 3> y;
    // Averages a scale by the peak, which keeps the channel ratios, with the curve applied to each
    // channel, which pulls bright colours towards white.
    for (int k = 0; k < 3; ++k) y[k] = 0.5f * (x[k] * ratio + g(x[k]));
    const float ypeak = std::max({y[0], y[1], y[2]});
    // Black is scaled by 1 - toe; the darkening fades as the peak rises past the pivot.
    const float keep = 1 - toe * std::exp(-ypeak / std::max(toe_pivot, 1e-4f));
    float over[3], sum = 0;
    for (int k = 0; k < 3; ++k) y[k] *= keep, over[k] = std::max(y[k] - 1, 0.0f), sum += over[k];
    // Each channel gains a share of the others' excess over 1. With overflow 0.5, (1.4, 0.5, 0.5)
    // becomes (1.4, 0.7, 0.7).
    for (int k = 0; k < 3; ++k) y[k] += (sum - over[k]) * overflow;
    return y;
}

}  // namespace qel::atmosphere
