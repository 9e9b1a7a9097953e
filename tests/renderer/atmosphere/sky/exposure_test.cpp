// Auto exposure on the host: the switch and tuning, the constants' clamps
// and overrides, cut detection and the stepped frame time, the DAC tables
// (which invert each other), and the metering state's adaptation frame by
// frame: adoption, rates up and down, flash holding, black pictures.
#include "runtime/renderer/atmosphere/sky/exposure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "runtime/renderer/frame/dac_tables.h"

namespace qel::atmosphere {
namespace {

// fake_env receives nothing but a name, so the map reaches it through this pointer. A test must
// set it before the first lookup, and it is good only while that test's local map lives.
std::map<std::string, std::string>* g_env = nullptr;
// Returns null for a name that is not in the map and an empty string for one set to nothing, so
// the two cases stay distinct. The text belongs to the map and must not be kept beyond it.
const char* fake_env(const char* name) {
    auto it = g_env->find(name);
    return it == g_env->end() ? nullptr : it->second.c_str();
}

TEST(ExposureTuningTest, EnvironmentReplacesSetFields) {
    // The map covers a plain number, an empty word and a zero, which counts as a real setting. The
    // name for tau_down is absent, so its default of 0.6 must remain.
    std::map<std::string, std::string> env = {{"QEL_SCENE_EXPOSURE_TAU_UP", "2.5"},
                                              {"QEL_SCENE_EXPOSURE_BLOOM", ""},
                                              {"QEL_SCENE_EXPOSURE_FIXED", "0"},
                                              {"QEL_SCENE_EXPOSURE_KEY", "0.3"}};
    g_env = &env;
    const ExposureTuning t = ExposureTuning::from_environment(fake_env);
    EXPECT_FLOAT_EQ(t.tau_up, 2.5f);
    EXPECT_FLOAT_EQ(t.bloom, 0.55f);  // empty: default kept
    EXPECT_FLOAT_EQ(t.fixed, 0);
    EXPECT_FLOAT_EQ(t.tau_down, 0.6f);
    const ExposureOverrides o = ExposureOverrides::from_environment(fake_env);
    EXPECT_FLOAT_EQ(o.key, 0.3f);
    // 1e9 stands for an override that was not given, so make_exposure_constants can tell it from
    // any real limit.
    EXPECT_FLOAT_EQ(o.ev_min, 1e9f);
}

TEST(ExposureConstantsTest, ClampsOrderAndOverrides) {
    ExposureFrameInputs in;
    in.width = 640, in.height = 480, in.dt = 0.016f;
    in.window[2] = 640, in.window[3] = 480;
    ExposureTuning t;
    // The percentiles are deliberately the wrong way round. The low one is capped at 0.98 and the
    // high one is then raised above it to 0.99, so the metered span never becomes empty.
    t.p_low = 0.99f, t.p_high = 0.2f;
    // In order: the two exposure limits (reversed here), the key, a strength above 1, a toe above
    // its cap of 0.9, and the bloom, which is multiplied by the tuning's 0.55.
    ExposureMood mood{0.5f, -0.3f, 0.095f, 1.5f, 2.0f, 0.85f};
    ExposureOverrides o;
    ExposureConstants c = make_exposure_constants(in, t, mood, o);
    EXPECT_FLOAT_EQ(c.xp_meter[2], 0.98f);
    EXPECT_FLOAT_EQ(c.xp_meter[3], 0.99f);
    EXPECT_FLOAT_EQ(c.xp_range[0], -0.3f);  // put in order
    EXPECT_FLOAT_EQ(c.xp_range[1], 0.5f);
    EXPECT_FLOAT_EQ(c.xp_range[2], std::log2(0.095f));
    EXPECT_FLOAT_EQ(c.xp_range[3], 1);      // strength clamped
    EXPECT_FLOAT_EQ(c.xp_curve[0], 0.9f);   // toe clamped
    EXPECT_FLOAT_EQ(c.xp_bloom[0], 0.85f * 0.55f);
    EXPECT_EQ(c.xp_meter[1], 0);
    in.glow_targets = false;
    o.key = 0.5f, o.ev_max = 2;
    t.fixed = -1;
    c = make_exposure_constants(in, t, mood, o);
    // Without glow targets the bloom is 0, whatever the mood and the tuning ask for.
    EXPECT_EQ(c.xp_bloom[0], 0);
    // The overriding key replaces the mood's and is stored as a power of two: log2(0.5) = -1.
    EXPECT_FLOAT_EQ(c.xp_range[2], -1);
    EXPECT_FLOAT_EQ(c.xp_range[0], -1);  // fixed wins over both ends
    EXPECT_FLOAT_EQ(c.xp_range[1], -1);
    // in.adopt was not set, as the 0 after the first call shows. A fixed exposure turns the flag
    // on by itself, so the value is taken at once and not approached.
    EXPECT_EQ(c.xp_meter[1], 1);
}

ExposureCamera camera_at(float x, float time, std::uint32_t counter = 0) {
    ExposureCamera c;
    c.pos[0] = x;
    c.time = time;
    c.frame_counter = counter;
    c.state_word = 0x400F;
    return c;
}

TEST(ExposureCuts, CutsAndTimeSteps) {
    ExposureHistory h;
    EXPECT_TRUE(h.step(camera_at(0, 1), false, false, true).adopt);  // nothing metered yet: no-cut ignored
    // This camera, at x = 0, time 1 and counter 0, is the reference for the whole table. The loop
    // below calls step but never metered, so the cases don't affect each other and their order
    // doesn't matter.
    h.metered(camera_at(0, 1));
    struct Case {
        const char* what;
        ExposureCamera cam;
        bool interpolated, adopt_flag, no_cut, adopt;
        float dt;
    };
    ExposureCamera turned = camera_at(0, 1.02f);
    const float a = 13 * 3.14159265f / 180;  // 13 degrees about y
    turned.rot[0] = std::cos(a), turned.rot[2] = std::sin(a), turned.rot[6] = -std::sin(a), turned.rot[8] = std::cos(a);
    ExposureCamera small = turned;
    const float b = 10 * 3.14159265f / 180;
    small.rot[0] = std::cos(b), small.rot[2] = std::sin(b), small.rot[6] = -std::sin(b), small.rot[8] = std::cos(b);
    ExposureCamera mode = camera_at(30, 1.02f);
    mode.state_word = 0x400B;
    ExposureCamera zero = camera_at(0, 1.02f);
    std::memset(zero.rot, 0, sizeof zero.rot);
    // Pairs of cases enclose each limit: 11 units pass and 13 cut, 10 degrees pass and 13 cut. A
    // cut gives dt 0, but dt 0 alone is no cut: a step of 0.3 s or a clock running backwards only
    // stops the adaptation. When the clock stands still the frame counter supplies the time, 2 /
    // 60.38647 = 0.033 s; 16 frames would be 0.265 s, which is again too long.
    const Case cases[] = {
        {"still", camera_at(1, 1.02f), false, false, false, false, 0.02f},
        {"13 units", camera_at(13, 1.02f), false, false, false, true, 0},
        {"11 units", camera_at(11, 1.02f), false, false, false, false, 0.02f},
        {"13 degrees", turned, false, false, false, true, 0},
        {"10 degrees", small, false, false, false, false, 0.02f},
        {"zero rotation", zero, false, false, false, true, 0},
        {"mode change", mode, false, false, false, true, 0},
        {"interpolated jump", camera_at(30, 1.02f), true, false, false, false, 0.02f},
        {"adopt flag", camera_at(0, 1.02f), false, true, false, true, 0},
        {"no-cut after metering", camera_at(13, 1.02f), false, false, true, false, 0.02f},
        {"long step", camera_at(0, 1.3f), false, false, false, false, 0},
        {"backwards", camera_at(0, 0.9f), false, false, false, false, 0},
        {"frozen clock, 2 frames", camera_at(0, 1, 2), false, false, false, false, 2 / 60.38647f},
        {"frozen clock, 16 frames", camera_at(0, 1, 16), false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        const ExposureHistory::Step s = h.step(c.cam, c.interpolated, c.adopt_flag, c.no_cut);
        EXPECT_EQ(s.adopt, c.adopt) << c.what;
        EXPECT_NEAR(s.dt, c.dt, 1e-6f) << c.what;
    }
}

// Fills a 5-bit ramp at 0 to 31, a 6-bit one at 32 to 95 and a copy of the first at 96 to 127.
// Repeating the top bits in the low ones makes each ramp end at exactly 255: 31 gives 248 | 7 and
// 63 gives 252 | 3.
scene_render::DacCurves linear_dac() {
    std::uint8_t levels[128];
    for (int i = 0; i < 32; ++i) levels[i] = std::uint8_t((i << 3) | (i >> 2)), levels[96 + i] = levels[i];
    for (int i = 0; i < 64; ++i) levels[32 + i] = std::uint8_t((i << 2) | (i >> 4));
    scene_render::DacCurves d;
    scene_render::set_dac_tables(d, levels);
    return d;
}

// The tone pass's encoding of light through the inverse table.
float encode(const std::array<float, 1536>& t, int ch, float light) {
    const float v = std::pow(std::clamp(light, 0.0f, 1.0f), 1 / 2.2f) * 255;
    // Capped at 254 because the next entry is read too. Full light has v = 255, so i = 254 with a
    // fraction of 1, which yields the last entry without reading past the channel.
    const int i = std::min(int(v), 254);
    // The first 768 entries are the three forward tables of 256; the inverse tables follow in the
    // same channel order.
    const float a = t[768 + ch * 256 + i], b = t[768 + ch * 256 + i + 1];
    return a + (b - a) * (v - float(i));
}

TEST(ExposureTables, IdentityDacRoundTripsEveryCode) {
    const auto t = exposure_tables(linear_dac());
    for (int ch = 0; ch < 3; ++ch)
        for (int k = 0; k < 256; ++k) {
            // All three channels get the same light, at most 1, so nothing spills from one to
            // another.
            const std::array<float, 3> x = {t[ch * 256 + k], t[ch * 256 + k], t[ch * 256 + k]};
            const float light = exposure_tone(x, 1.0f, 0, 0.012f, 0.5f)[0];  // e = 1, no toe: identity
            EXPECT_NEAR(light, x[0], 1e-6f);
            // Stored through an 8-bit target: the nearest code is the code itself.
            EXPECT_EQ(int(std::lround(encode(t, ch, light) * 255)), k) << "channel " << ch << " code " << k;
            // Below 248 the unrounded value must also be within 0.02 of the code; from there up
            // only the rounded code is checked.
            if (k < 248) {
                EXPECT_NEAR(encode(t, ch, light) * 255, float(k), 0.02f) << "channel " << ch << " code " << k;
            }
        }
    EXPECT_FLOAT_EQ(t[0], 0);
    EXPECT_NEAR(t[128], std::pow(128.0 / 255, 2.2), 1e-6);
}

TEST(ExposureTables, FlatDacNeverDividesByZero) {
    scene_render::DacCurves d;
    for (auto& ch : d.curves) ch.fill(100);
    const auto t = exposure_tables(d);
    // A flat curve has no slope to invert. Levels below its constant 100 give 0, and from 100 up
    // the result is the top value, 248 / 255.
    for (int i = 0; i < 256; ++i) EXPECT_FLOAT_EQ(t[768 + i], i < 100 ? 0 : 248.0f / 255) << i;
}

TEST(ExposureTone, CurveKeepsWhiteAndLiftsBlacks) {
    for (float e : {0.5f, 1.0f, 2.0f}) {
        const auto white = exposure_tone({1, 1, 1}, e, 0, 0.012f, 0.5f);
        EXPECT_NEAR(white[0], 1, 1e-6f) << e;
        const auto dark = exposure_tone({0.01f, 0.01f, 0.01f}, e, 0, 0.012f, 0.5f);
        // The curve is e x / (1 + (e - 1) x). At e = 2 a dark 0.01 becomes 0.02 / 1.01 = 0.0198,
        // nearly doubled, while x = 1 gives 2 / 2 = 1, so white stays put.
        EXPECT_NEAR(dark[0], e * 0.01f / (1 + (e - 1) * 0.01f), 1e-6f) << e;
    }
    // Light above white spills into the other channels.
    const auto hot = exposure_tone({2, 0.5f, 0.5f}, 1, 0, 0.012f, 0.5f);
    EXPECT_NEAR(hot[1], 0.5f + 1.0f * 0.5f, 1e-5f);  // half of the red channel's excess
    // The toe deepens only the darkest values.
    EXPECT_LT(exposure_tone({0.005f, 0.005f, 0.005f}, 1, 0.25f, 0.012f, 0)[0], 0.005f * 0.85f);
    EXPECT_NEAR(exposure_tone({0.5f, 0.5f, 0.5f}, 1, 0.25f, 0.012f, 0)[0], 0.5f, 1e-6f);
}

// Puts the whole weight into the one bin of this luminance. Black is added to bin 0 and not
// assigned, so a luminance that itself falls there keeps its weight.
std::array<float, 64> picture_at(float luminance, float weight = 2560, float black = 0) {
    std::array<float, 64> bins{};
    bins[exposure_bin(luminance)] = weight;
    bins[0] += black;
    return bins;
}

// The limits of -4 and 4 are wide enough not to clamp the targets used below; a luminance of 0.02,
// for one, aims at about 3.06.
ExposureConstants constants(float dt, bool adopt = false) {
    ExposureFrameInputs in;
    in.width = 64, in.height = 48, in.dt = dt, in.adopt = adopt;
    ExposureMood mood{-4, 4, 0.17f, 1.0f, 0.25f, 1};
    return make_exposure_constants(in, ExposureTuning{}, mood, ExposureOverrides{});
}

// Bin 0 is for black. Bins 1 to 63 divide the 12 stops below white into steps of 0.19, so bin 32
// has its centre at -12 + 31.5 * 12 / 63 = -6.
float bin_centre(int i) { return -12 + (float(i) - 0.5f) * 12 / 63; }

TEST(ExposureAdapt, FirstFrameAdoptsThenMovesAtThePartRate) {
    ExposureState s;
    const auto dark = picture_at(0.02f);
    // The state is fresh and has no magic yet, so the target is taken at once although the adopt
    // flag is off.
    s = exposure_adapt(s, dark, constants(0.1f));
    const float target = std::log2(0.17f) - bin_centre(exposure_bin(0.02f));
    EXPECT_NEAR(s.exposure, target, 1e-5f);
    EXPECT_EQ(s.magic, ExposureState::kMagic);
    EXPECT_EQ(s.frames, 0u);
    // A brighter picture (lower target, less than a flash step): falls with tau_down = 0.6.
    const int next_bin = exposure_bin(0.02f) + 1;  // one bin (0.19 stops) brighter
    const auto bright = picture_at(std::exp2(bin_centre(next_bin)));
    const float target2 = std::log2(0.17f) - bin_centre(next_bin);
    // Checks the test's own premise: a larger step would be held as a flash and the exposure would
    // not move at all.
    ASSERT_LT(std::fabs(target2 - target), 0.3f);
    float e = s.exposure;
    for (int frame = 0; frame < 10; ++frame) {
        s = exposure_adapt(s, bright, constants(1 / 60.0f));
        // Each frame covers the share 1 - exp(-dt / tau) of the remaining distance, here 1 -
        // exp(-0.0167 / 0.6), about 2.7 percent.
        e += (target2 - e) * (1 - std::exp(-(1 / 60.0f) / 0.6f));
        EXPECT_NEAR(s.exposure, e, 1e-5f) << frame;
    }
    EXPECT_EQ(s.frames, 10u);
    // Back up: tau_up = 0.9.
    e = s.exposure;
    s = exposure_adapt(s, dark, constants(0.05f));
    EXPECT_NEAR(s.exposure, e + (target - e) * (1 - std::exp(-0.05f / 0.9f)), 1e-5f);
    // dt 0 (a long step) leaves the exposure.
    e = s.exposure;
    EXPECT_FLOAT_EQ(exposure_adapt(s, bright, constants(0)).exposure, e);
    // The adopt flag takes the target at once.
    EXPECT_NEAR(exposure_adapt(s, bright, constants(0.016f, true)).exposure, target2, 1e-5f);
}

TEST(ExposureAdapt, FlashesAreHeldBlackPicturesKeepTheExposure) {
    ExposureState s = exposure_adapt(ExposureState{}, picture_at(0.02f), constants(0.1f));
    const float settled = s.exposure;
    // A flash 2 stops brighter for one second: held, the exposure stays.
    const auto flash = picture_at(0.08f);
    ExposureState f = s;
    // The luminance is four times the settled one. Ten frames of 0.1 s add up to the 1.0 expected
    // in held, which counts the time a flash has lasted.
    for (int i = 0; i < 10; ++i) f = exposure_adapt(f, flash, constants(0.1f));
    EXPECT_NEAR(f.exposure, settled, 1e-5f);
    EXPECT_NEAR(f.held, 1.0f, 1e-4f);
    // Lasting past two seconds it is followed.
    for (int i = 0; i < 11; ++i) f = exposure_adapt(f, flash, constants(0.1f));
    EXPECT_LT(f.exposure, settled - 0.05f);
    EXPECT_EQ(f.held, 0);
    // A black picture (under 2% lit) keeps everything.
    ExposureState b = s;
    // 40 of 2560 is 1.6 percent lit. If those few bright pixels were metered, they would pull the
    // exposure far down during these two seconds.
    for (int i = 0; i < 20; ++i) b = exposure_adapt(b, picture_at(0.5f, 40, 2520), constants(0.1f));
    EXPECT_NEAR(b.exposure, settled, 1e-5f);
    EXPECT_NEAR(b.lit_share, 40.0f / 2560, 1e-6f);
}

TEST(ExposureAdapt, PercentilesBoundTheMeteredPopulation) {
    // Half the weight very dark, half mid grey: p_low 0.5 meters only the upper half.
    std::array<float, 64> bins{};
    bins[exposure_bin(0.001f)] = 1000;
    bins[exposure_bin(0.2f)] = 1000;
    const ExposureState s = exposure_adapt(ExposureState{}, bins, constants(0.1f));
    // The dark half lies near -10 and the bright half near -2.4 in log2 terms. Averaging both
    // would give about -6.2, so only a cut at the median yields the centre of the bright bin.
    EXPECT_NEAR(s.metered, bin_centre(exposure_bin(0.2f)), 1e-5f);
    // The ends need care: 0 has no logarithm and goes to bin 0, and full white must stay in the
    // last bin, 63.
    EXPECT_EQ(exposure_bin(0), 0);
    EXPECT_EQ(exposure_bin(1.0f), 63);
    EXPECT_EQ(exposure_bin(std::exp2(-6.0f)), 32);
}

}  // namespace
}  // namespace qel::atmosphere
