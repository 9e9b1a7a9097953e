// The frame constant block: the fields that the scene shader reads, each from
// its formula and constants, and the state kept between frames.
#include "runtime/renderer/frame/frame_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/renderer/frame/dac_tables.h"

namespace qel::scene_render {
namespace {

// Fills the frame constant block from settings, scene values and camera views, and compares its
// fields with the formulas written out again in the tests. The tests go through a shared fixture
// or call the helpers for jitter, gamma, sky, weather and rectangles directly. The jitter counter,
// the gamma cache and the live weather are kept in a state object that outlives a single fill, so
// the number and order of fills within a test matter. Expected numbers rest on a game picture of
// 512 x 384 units, which a wider aspect extends sideways.
constexpr float kTol = 1e-5f;

void expect_f4(const F4& got, const F4& want, float tol = kTol) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// Owns whatever a fill reads and writes. The state member is carried from one fill to the next,
// which is what lets a test see the jitter advance or count gamma rebuilds; a test that needs a
// fresh start makes a new Fixture.
struct Fixture {
    FrameSettings settings;
    FrameSceneValues scene;
    ViewState view;
    FrameConstantState state;
    FrameCB cb;
    FrameInfo info;

    Fixture() {
        view.x_scale = 300, view.y_scale = 290, view.x_centre = 256, view.y_centre = 192, view.near_value = 2;
        scene.game_mode = kModeLevel;
        scene.time = 3.5f;
        scene.fog_colour = 0xFF336699;
        scene.background = 0xFF808080;
    }
    // The input points at the fixture's members and does not copy them, so a setting changed after
    // this call still reaches the next fill. It must not be used after the fixture is gone. A null
    // prev means there is no previous frame.
    FrameConstantsInput input(const ViewState* prev = nullptr) {
        FrameConstantsInput in;
        in.settings = &settings;
        in.scene = &scene;
        in.view = &view;
        in.prev_view = prev;
        return in;
    }
    void fill(const FrameConstantsInput& in) { fill_frame_constants(in, state, cb, &info); }
};

TEST(FrameConstants, HaltonSequenceDrivesTheJitterAndWrapsAtItsLength) {
    // Bases 2 and 3 radical inverses, the known first values.
    const double base2[] = {0.5, 0.25, 0.75, 0.125, 0.625};
    const double base3[] = {1.0 / 3, 2.0 / 3, 1.0 / 9, 4.0 / 9, 7.0 / 9};
    // The radical inverse mirrors the digits of k behind the point: 3 is 11 in base 2, giving 1/2
    // + 1/4 = 0.75, and 4 is 11 in base 3, giving 1/3 + 1/9 = 4/9.
    for (uint32_t k = 1; k <= 5; ++k) {
        EXPECT_NEAR(halton(k, 2), base2[k - 1], 1e-12);
        EXPECT_NEAR(halton(k, 3), base3[k - 1], 1e-12);
    }
    Fixture f;
    f.settings.jitter = true;
    f.settings.width = 1280, f.settings.height = 720;
    f.settings.upscale_ratio = 1.5f;  // ceil(8 * 2.25 - 0.001) = 18 phases
    EXPECT_EQ(jitter_sequence_length(f.settings), 18u);
    std::vector<uint32_t> phases;
    // One fill more than the 18 phases, so that the last one shows the wrap.
    for (int i = 0; i < 19; ++i) {
        f.fill(f.input());
        phases.push_back(f.info.jitter_phase);
        const double jx = halton(f.info.jitter_phase, 2) - 0.5, jy = halton(f.info.jitter_phase, 3) - 0.5;
        // The offset is in pixels, from -0.5 to 0.5, and is scaled by 2 / size because clip space
        // is 2 wide; y changes sign because it points up there. Phase 1 gives x = 0 and y = -1/6
        // pixel, stored as +0.333 / 720.
        EXPECT_NEAR(f.cb.jit[0], 2 * jx / 1280, 1e-7);
        EXPECT_NEAR(f.cb.jit[1], -2 * jy / 720, 1e-7);
        EXPECT_FLOAT_EQ(f.cb.jit[2], 3.5f);
        EXPECT_EQ(f.info.jitter_phases, 18u);
    }
    // Phases count from 1. The radical inverse of 0 is 0 in both bases, which would put the sample
    // in the pixel's corner.
    EXPECT_EQ(phases.front(), 1u);
    EXPECT_EQ(phases[17], 18u);
    EXPECT_EQ(phases[18], 1u);  // the sequence wraps

    // An offset shifts the phase; off means no jitter and no counting.
    FrameSettings s;
    // A phase count that is set takes the place of the one derived from the upscale ratio. With
    // counter 0 and offset 3 the phase is 3 + 1 = 4, and the counter itself moves on by only one.
    s.jitter = true, s.jitter_phases = 8, s.jitter_offset = 3;
    uint32_t counter = 0;
    EXPECT_EQ(next_jitter(s, counter).phase, 4u);
    EXPECT_EQ(counter, 1u);
    s.jitter = false;
    const Jitter off = next_jitter(s, counter);
    EXPECT_EQ(off.phase, 0u);
    EXPECT_EQ(off.x, 0.0f);
    EXPECT_EQ(counter, 1u);
    s.jitter_phases = 0, s.upscale_ratio = 0.1f;  // 8 * 0.01 rounds up to 1 phase at least
    EXPECT_EQ(jitter_sequence_length(s), 1u);
}

TEST(FrameConstants, GammaCacheBuildsOnceForEachGammaAndTheDacTablesWinWhenDelivered) {
    DacGammaCache cache;
    // A table has 33 entries for the inputs 0, 8, 16 and so on. The last input would be 256, so
    // entry 32 is held at 255.
    const auto& unit = cache.table(0, 1.0f);
    for (int i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(unit[static_cast<std::size_t>(i)], 8.0f * i);
    EXPECT_FLOAT_EQ(unit[32], 255.0f);
    cache.table(0, 1.0f);
    EXPECT_EQ(cache.rebuilds(), 1u);
    const auto& bright = cache.table(1, 2.2f);
    EXPECT_EQ(cache.rebuilds(), 2u);
    // 255 (8 i / 255)^(1 / 2.2), rounded; entry 1 = floor(255 * (8/255)^0.4545 + 0.5).
    EXPECT_FLOAT_EQ(bright[1], std::floor(255.0f * std::pow(8.0f / 255.0f, 1 / 2.2f) + 0.5f));
    EXPECT_LE(bright[31], 255.0f);

    Fixture f;
    f.scene.gamma[0] = 2.0f, f.scene.gamma[1] = 0.0f, f.scene.gamma[2] = 1.0f;
    f.fill(f.input());  // dac_gamma off: every channel takes gamma 1
    // The three channels lie one after another, 33 entries each, so 33 * c + 10 is the entry for
    // input 80 in channel c.
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(FrameCB::packed(f.cb.gam, 33 * c + 10), 80.0f);
    f.settings.dac_gamma = true;
    f.fill(f.input());
    // Gamma 2 is a square root: 255 * sqrt(80 / 255) is about 142.8, rounded to 143.
    EXPECT_FLOAT_EQ(FrameCB::packed(f.cb.gam, 10), std::floor(255.0f * std::sqrt(80.0f / 255.0f) + 0.5f));
    EXPECT_FLOAT_EQ(FrameCB::packed(f.cb.gam, 33 + 10), 80.0f);  // gamma 0 counts as none
    EXPECT_EQ(f.state.gamma.rebuilds(), 4u);                     // three at first, red again for 2.0
    EXPECT_FLOAT_EQ(f.info.gamma[1], 1.0f);

    DacCurves dac;
    std::vector<uint8_t> tables(128);
    // The 128 bytes hold 32 red, 64 green and 32 blue entries, in that order. Red and blue run
    // backwards here, so their first entry is 255 where a gamma curve has 0, and the check can
    // tell which source was used.
    for (int i = 0; i < 32; ++i) tables[i] = tables[96 + i] = static_cast<uint8_t>(255 - 8 * i);
    for (int i = 0; i < 64; ++i) tables[32 + i] = static_cast<uint8_t>(4 * i);
    set_dac_tables(dac, tables.data());
    auto in = f.input();
    in.dac = &dac;
    f.fill(in);
    EXPECT_FLOAT_EQ(FrameCB::packed(f.cb.gam, 0), 255.0f);
    EXPECT_FLOAT_EQ(FrameCB::packed(f.cb.gam, 66), 255.0f);
    // The input still points at the same curves, so withdrawing the tables takes effect without
    // building a new input.
    set_dac_tables(dac, nullptr);  // withdrawn: back to the gamma curve
    f.fill(in);
    EXPECT_FLOAT_EQ(FrameCB::packed(f.cb.gam, 0), 0.0f);
}

TEST(FrameConstants, DacTablesSampleTheCurveAtEveryEighthInput) {
    DacCurves dac;
    std::vector<uint8_t> identity(128);
    // Codes are widened to 8 bits by repeating their top bits, so the highest code reaches 255: 31
    // becomes 248 + 7. Green has 6 bits and repeats two of them, the others have 5 and repeat
    // three.
    for (int i = 0; i < 32; ++i) identity[i] = identity[96 + i] = static_cast<uint8_t>((i << 3) | (i >> 2));
    for (int i = 0; i < 64; ++i) identity[32 + i] = static_cast<uint8_t>((i << 2) | (i >> 4));
    set_dac_tables(dac, identity.data());
    ASSERT_TRUE(dac.present);
    for (int c = 0; c < 3; ++c) {
        for (int s = 0; s < 32; ++s) EXPECT_NEAR(dac.curves[c][s], 8.0f * s, 1e-4f) << c << " " << s;
        EXPECT_FLOAT_EQ(dac.curves[c][32], 255.0f);  // extrapolates to 256, clamped
    }
    // A step curve: red code 0..15 at 0, 16..31 at 200. The sample 128
    // (code 16 expands to 132) lies on the rising segment 123 -> 132.
    std::vector<uint8_t> step(128, 0);
    for (int i = 16; i < 32; ++i) step[i] = 200;
    set_dac_tables(dac, step.data());
    // Sample 15 is input 120, still below the 123 that code 15 widens to, so both neighbours are
    // 0.
    EXPECT_FLOAT_EQ(dac.curves[0][15], 0.0f);
    // 128 lies 5 of the 9 steps from 123 to 132, so the sample is 200 * 5 / 9, about 111.1.
    EXPECT_NEAR(dac.curves[0][16], 200.0f * (128 - 123) / (132 - 123), 1e-3f);
    EXPECT_FLOAT_EQ(dac.curves[0][17], 200.0f);
    set_dac_tables(dac, nullptr);
    // Withdrawing the tables only clears the flag and leaves the old curves in place, so a reader
    // has to test present before using them.
    EXPECT_FALSE(dac.present);
    EXPECT_FLOAT_EQ(dac.curves[0][17], 200.0f);  // kept
}

TEST(FrameConstants, OceanSkyAndSunFollowTheRealmTables) {
    const OceanSky desert = ocean_sky(3);
    expect_f4(desert.horizon, {0.95f, 0.85f, 0.70f, 1});
    expect_f4(desert.zenith, {0.55f, 0.75f, 1.00f, 0});
    expect_f4(ocean_sky(11).zenith, {0.045f, 0.075f, 0.08f, 0});
    expect_f4(ocean_sky(13).horizon, ocean_sky(0).horizon);
    // A negative realm still gets a full horizon colour, so the number cannot index a table
    // unchecked.
    expect_f4(ocean_sky(-2).horizon, {0.30f, 0.33f, 0.36f, 0});

    const F4 wx = {1, 0, 0, 0}, wy = {0, 1, 0, 0}, wz = {0, 0, 1, 0};
    const float deg = 3.14159265f / 180;
    struct Case {
        float light[4];
        int realm;
        F4 want;
    };
    const float c45 = std::cos(45 * deg), s45 = std::sin(45 * deg);
    // The length of the fallback light (0.35, 0.8, 0.45), the square root of 0.965. Dividing by it
    // gives the unit direction, and fh is the length of its horizontal part.
    const float fl = 0.982344f;
    const float fx = 0.35f / fl, fz = 0.45f / fl, fh = std::sqrt(fx * fx + fz * fz);
    const float fe = std::asin(0.8f / fl);  // 54.5 degrees, inside realm 2's 30..55
    // Each expected direction is built from an elevation e as cos(e) times the unit horizontal
    // direction, with sin(e) as its height. The realm sets the limits for e, and the fourth
    // component is 1 at strength 1 and 0.35 at strength 0.
    const Case cases[] = {
        // Straight up, realm 3: elevation 90 clamps to 72; no horizontal part: (0.6, 0.8).
        {{0, 1, 0, 1}, 3, {std::cos(72 * deg) * 0.6f, std::sin(72 * deg), std::cos(72 * deg) * 0.8f, 1.0f}},
        // 45 degrees towards +x (d = (l.x, l.y, -l.z)), realm 9 caps it at 26; strength 1.
        {{c45, s45, 0, 1}, 9, {std::cos(26 * deg), std::sin(26 * deg), 0, 1.0f}},
        // Pointing down: the horizontal part mirrors, |n.y| sets the elevation; realm 5 has strength 0 -> 0.35.
        {{c45, -s45, 0, 1}, 5, {-std::cos(45 * deg), std::sin(45 * deg), 0, 0.35f}},
        // A zero light falls back to (0.35, 0.8, 0.45).
        {{0, 0, 0, 1}, 2, {std::cos(fe) * fx / fh, std::sin(fe), std::cos(fe) * fz / fh, 1.0f}},
        // Any other realm: 30..50, strength 0.
        {{0, 0, -1, 1}, 12, {0, std::sin(30 * deg), std::cos(30 * deg), 0.35f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.realm);
        expect_f4(ocean_sun(wx, wy, wz, c.light, c.realm), c.want, 1e-4f);
    }
    // The light z enters with its sign turned: a light along +z becomes -z.
    const float along_z[4] = {0, 0, 1, 1};
    // The light has no height, so its elevation of 0 is raised to the lower limit of 30 degrees.
    EXPECT_NEAR(ocean_sun(wx, wy, wz, along_z, 12)[2], -std::cos(30 * deg), 1e-4f);
}

TEST(FrameConstants, BasicFieldsAndSwitchesTakeTheFrameAndTheOptions) {
    Fixture f;
    f.settings.aspect = 16.0f / 9.0f;  // game width 682.67, offset 85.33
    f.settings.width = 1280, f.settings.height = 720;
    f.settings.signed_fog = true, f.settings.snap = true, f.settings.exact565 = false;
    f.settings.dac_gamma = true, f.settings.layer_gamma = true;
    f.settings.dof = true, f.settings.particles = 5, f.settings.materials = 1, f.settings.pbr_textures = 7;
    f.settings.transparency = 1, f.settings.environment = 3;
    f.scene.light[0] = 0.1f, f.scene.light[3] = 0.9f;
    f.scene.shadeg[2] = 0.5f;
    for (int i = 0; i < 64; ++i) f.scene.fog_table[i] = static_cast<uint8_t>(4 * i);
    // Copied before the change, so the two views differ in x_scale alone and a mix-up of current
    // and previous shows.
    ViewState prev = f.view;
    prev.x_scale = 310;
    auto in = f.input(&prev);
    in.title_finish = 0.4f, in.sample_scale = 0.75f;
    f.fill(in);
    const float gw = 16.0f / 9.0f * 512 / 1.3333334f;
    // The extra width is split evenly, so the picture's centre moves from 256 to about 341.3
    // units.
    const float off = (gw - 512) / 2;
    expect_f4(f.cb.fogc, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1});
    expect_f4(f.cb.viewp, {300, 290, 256 + off, 192}, 1e-3f);
    expect_f4(f.cb.viewp_prev, {310, 290, 256 + off, 192}, 1e-3f);
    expect_f4(f.cb.screen, {gw, 384, 2, 1}, 1e-3f);
    expect_f4(f.cb.rt, {1280, 720, 0, 1});
    expect_f4(f.cb.finish, {1, 0.4f, 0.035f, 2});
    // The settings of 7 and 3 come out as 2, while those of 1 pass unchanged.
    expect_f4(f.cb.visual, {1, 2, 1, 2});
    EXPECT_FLOAT_EQ(f.cb.performance[0], 0.75f);
    expect_f4(f.cb.performance, {0.75f, 128 / 255.0f, 128 / 255.0f, 128 / 255.0f});
    EXPECT_FLOAT_EQ(f.cb.bloom[0], 0.85f);
    expect_f4(f.cb.light, {0.1f, 0, 0, 0.9f});
    EXPECT_FLOAT_EQ(f.cb.shadeg[2], 0.5f);
    EXPECT_FLOAT_EQ(FrameCB::packed(f.cb.fogt, 63), 252.0f);
    expect_f4(f.cb.relight1, {1, 1, 1, 0});
    // Game units per output pixel, about 0.533 in both directions because the output has the same
    // aspect as the widened picture.
    expect_f4(f.cb.smokep, {gw / 1280, 384.0f / 720, 0, 0}, 1e-5f);
    EXPECT_FLOAT_EQ(f.cb.lo[2], 1.0f / 512);

    // Without a previous frame the previous view is the frame's own; in mode
    // 0x400F depth of field is off; a near value of 0 becomes 1.
    f.view.near_value = 0;
    f.scene.game_mode = kModeLevelAlt;
    f.settings.exact565 = true;
    f.settings.particles = 1;
    f.fill(f.input());
    expect_f4(f.cb.viewp_prev, f.cb.viewp);
    EXPECT_FLOAT_EQ(f.cb.screen[2], 1.0f);
    EXPECT_FLOAT_EQ(f.cb.finish[0], 0.0f);
    EXPECT_FLOAT_EQ(f.cb.bloom[0], 0.0f);  // exact565 turns material maps off
    EXPECT_FLOAT_EQ(f.cb.rt[2], 1.0f);
}

TEST(FrameConstants, AtmosphereTintAndWorldRows) {
    expect_f4(atmosphere_tint(5, 0, 0, false), {0.66f, 0.75f, 0.82f, 0});
    // Level -1: the angle is 0; black fog and background.
    const F4 t = atmosphere_tint(-1, 0, 0, true);
    // At angle 0 the first channel is 0.22 + 0.4 = 0.62. The other two are a third of a turn away
    // on either side, where the cosine is -0.5, and both come to 0.29.
    EXPECT_NEAR(t[0], 0.62f, kTol);
    EXPECT_NEAR(t[1], 0.22f * std::cos(2.0943952f) + 0.4f, kTol);
    EXPECT_NEAR(t[2], 0.22f * std::cos(4.1887903f) + 0.4f, kTol);
    // White fog and background push past 1: clamped.
    expect_f4(atmosphere_tint(0, 0xFFFFFFFF, 0xFFFFFFFF, true), {1, 1, 1, 0});
    // The angle grows by the same step for each level. Level 7 gives about 0.30 in the first
    // channel, above the lower bound of 0.12.
    const float a = 7 * 2.3999631f;
    EXPECT_NEAR(atmosphere_tint(7, 0xFF000000, 0xFF000000, true)[0], std::max(0.12f, 0.22f * std::cos(a) + 0.4f),
                kTol);

    Fixture f;
    f.view.camera = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    f.scene.game_mode = kModeLevelAlt;
    f.scene.mist_allowed = 1;
    f.scene.floor_height = -3;
    f.settings.enhancements = 0x28;
    f.fill(f.input());
    expect_f4(f.cb.atmosphere, {1, -3, 1, 0});
    // A world row gathers every third element of the camera transform, because the matrix stores
    // its axes as groups of three: elements 0, 3, 6 and 9 make the x row, with the translation
    // last.
    expect_f4(f.cb.world_x, {1, 4, 7, 10});
    expect_f4(f.cb.world_z, {3, 6, 9, 12});
    // The living fog takes the mist's place.
    f.settings.living_fog = 1;
    f.fill(f.input());
    EXPECT_FLOAT_EQ(f.cb.atmosphere[0], 0.0f);
    // Outside mode 0x400F no atmosphere; the rows still come with the environment level.
    f.scene.game_mode = kModeLevel;
    f.settings.environment = 1;
    f.fill(f.input());
    expect_f4(f.cb.atmosphere, {0, 0, 0, 0});
    expect_f4(f.cb.world_y, {2, 5, 8, 11});
    // With neither the atmosphere nor an environment level the rows are cleared, so values of an
    // earlier fill do not linger in the reused block.
    f.settings.environment = 0;
    f.fill(f.input());
    expect_f4(f.cb.world_y, {0, 0, 0, 0});
}

TEST(FrameConstants, LightningFlashesOnceACycleAndFeedsTheWeatherChannel) {
    WeatherProfile p;
    p.kind = 2, p.intensity = 1.7f, p.lightning = 0.8f;
    // The cycle-0 flash starts at 6 r + 3 with r from the cycle's hash.
    const double r = std::fabs(std::fmod(std::sin(4.1414) * 43758.547, 1.0));
    const double start = 6 * r + 3;
    const float peak = lightning_flash(static_cast<float>(start + 0.05), p, kModeLevel, 1, false);
    // 0.05 after the start the flash is at its main peak, and a second pulse adds a little: 0.8 *
    // (1 + 0.78 * 0.018) is about 0.811.
    EXPECT_NEAR(peak, 0.8f * (1 + 0.78f * std::exp(-4.0f)), 2e-3f);
    EXPECT_EQ(lightning_flash(static_cast<float>(start - 0.01), p, kModeLevel, 1, false), 0.0f);
    EXPECT_EQ(lightning_flash(static_cast<float>(start + 0.66), p, kModeLevel, 1, false), 0.0f);
    // Steps of 0.01 over 60 time units cross several cycles, so overlapping pulses have to stay
    // within 0 to 1 in each of them.
    for (float t = 0; t < 60; t += 0.01f) {
        const float v = lightning_flash(t, p, kModeLevelAlt, 2, false);
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
    EXPECT_EQ(lightning_flash(static_cast<float>(start + 0.05), p, 0x4001, 1, false), 0.0f);  // not a level
    EXPECT_EQ(lightning_flash(static_cast<float>(start + 0.05), p, kModeLevel, 0, false), 0.0f);
    // The last argument asks for a fixed flash of 0.85, whatever the time within the cycle.
    EXPECT_FLOAT_EQ(lightning_flash(100, p, kModeLevel, 1, true), 0.85f);
    WeatherProfile faint = p;
    // A lightning strength this small counts as none, even at the moment of the peak.
    faint.lightning = 0.005f;
    EXPECT_EQ(lightning_flash(static_cast<float>(start + 0.05), faint, kModeLevel, 1, false), 0.0f);

    const LiveWeather live = live_weather(p, 1.4f, 1234);
    EXPECT_EQ(live.kind, 2);
    // Live weather limits both intensity and flash to 1, so 1.7 and 1.4 each come out as 1.
    EXPECT_FLOAT_EQ(live.intensity, 1.0f);
    EXPECT_FLOAT_EQ(live.flash, 1.0f);
    EXPECT_EQ(live.time_ms, 1234u);
    WeatherProfile calm = p;
    calm.intensity = 0.05f;
    const LiveWeather quiet = live_weather(calm, 0.5f, 9);
    // An intensity of 0.05 counts as no weather: the kind is cleared and the flash of 0.5 goes
    // with it.
    EXPECT_EQ(quiet.kind, 0);
    EXPECT_EQ(quiet.flash, 0.0f);

    // Outside a level the profile is cleared whatever the subsystem said.
    Fixture f;
    f.settings.weather = 1;
    auto in = f.input();
    in.profile = p;
    f.scene.game_mode = 0x4001;
    f.fill(in);
    expect_f4(f.cb.dyn_wx2, {0, 0, 0, 0});
    f.scene.game_mode = kModeLevel;
    p.rain_ripples = 0.3f, p.snow_drift = 0.2f;
    in.profile = p;
    f.fill(in);
    // The constant block takes the intensity as it is, 1.7, and not the limited value that live
    // weather reports.
    expect_f4(f.cb.dyn_wx2, {2, 0.2f, 0, 1.7f});
    EXPECT_FLOAT_EQ(f.cb.dyn_wx[0], 0.3f);
    // The fill also leaves the live weather in the state, where it can be read after the frame.
    EXPECT_EQ(f.state.live.kind, 2);
}

TEST(FrameConstants, FluidVolumesPackIntoBoxesAndTops) {
    Fixture f;
    FluidValues fl;
    fl.realm = 3;
    fl.lava_count = 5;
    // The six numbers are the low corner and then the high corner, each x, y, z. Box 4 runs from
    // (4, 5, 6) to (7, 8, 9).
    for (int i = 0; i < 5; ++i) fl.lava[i] = {float(i), 1.0f + i, 2.0f + i, 3.0f + i, 4.0f + i, 5.0f + i};
    fl.water_count = 1;
    fl.water[0] = {-1, -2, -3, 1, 2, 3};
    auto in = f.input();
    in.fluids = &fl;
    f.fill(in);  // water quality 0: nothing
    expect_f4(f.cb.lava_n, {0, 0, 0, 0});
    expect_f4(f.cb.ocean_sun, {0, 0, 0, 0});
    for (int q : {1, 2, 3}) {
        SCOPED_TRACE(q);
        f.settings.water_quality = q;
        in.rt_active = q == 3;
        f.fill(in);
        expect_f4(f.cb.lava_n, {5, q == 2 ? 1.0f : 0.0f, q == 3 ? 1.0f : 0.0f, 0});
        // A box keeps only its ground rectangle, x and z of both corners. The upper y goes to the
        // tops array, packed four to an element, so box 4 starts element 1.
        expect_f4(f.cb.lava_box[4], {4, 6, 7, 9});
        EXPECT_FLOAT_EQ(f.cb.lava_top[1][0], 8.0f);  // box 4's top, element 1 component 0
        EXPECT_FLOAT_EQ(f.cb.lava_top[0][2], 6.0f);
        expect_f4(f.cb.water_n, {1, q == 1 ? 0.0f : (q == 2 ? 0.72f : 1.0f), 3, 0});
        expect_f4(f.cb.water_box[0], {-1, -3, 1, 3});
        EXPECT_FLOAT_EQ(f.cb.water_top[0][0], 2.0f);
        EXPECT_FLOAT_EQ(f.cb.ocean_h[3], 1.0f);
    }
}

TEST(FrameConstants, ClearColourAndWaterRectangle) {
    // With the flag set the colour goes through 5, 6 and 5 bits and back: 128 becomes code 16 and
    // then 132 in red and blue, but code 32 and then 130 in green.
    expect_f4(background_clear(0xFF808080, true), {132 / 255.0f, 130 / 255.0f, 132 / 255.0f, 1});
    // The alpha of the packed colour is ignored; 0 still gives 1.
    expect_f4(background_clear(0x00FF0000, true), {1, 0, 0, 1});
    expect_f4(background_clear(0xFF808080, false), {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1});

    ViewState v;
    // Three edges lie outside the 512 x 384 picture and are cut to it before scaling. Clip values
    // count upwards while the rectangle counts downwards, so the bottom edge is 384 - 40.
    v.clip_left = -5, v.clip_right = 600, v.clip_top = 400, v.clip_bottom = 40;
    FrameSettings s;
    s.width = 1024, s.height = 768;
    auto r = water_rect(v, s);
    EXPECT_FLOAT_EQ(r[0], 0);
    EXPECT_FLOAT_EQ(r[1], 0);
    EXPECT_FLOAT_EQ(r[2], 1024);
    EXPECT_FLOAT_EQ(r[3], 688);  // (384 - 40) * 2
    s.aspect = 16.0f / 9.0f, s.width = 1280, s.height = 720, s.fill_band = true;
    v.clip_right = 500;
    r = water_rect(v, s);
    const float gw = 16.0f / 9.0f * 512 / 1.3333334f;
    // The right edge moves by the whole extra width, both margins together, while the left edge
    // stays where it is, so the rectangle covers the widened picture.
    EXPECT_FLOAT_EQ(r[2], std::floor((500 + (gw - 512)) * 1280 / gw + 0.5f));
    EXPECT_FLOAT_EQ(r[3], 720);  // fill band reaches the bottom
}

TEST(FrameConstants, FrameReportCarriesTheViewsProjectionsAndRectangle) {
    Fixture f;
    f.settings.aspect = 16.0f / 9.0f;
    f.settings.width = 1280, f.settings.height = 720;
    f.settings.fill_band = true;
    f.view.clip_left = 10, f.view.clip_right = 502, f.view.clip_top = 374, f.view.clip_bottom = 20;
    f.view.view = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    f.view.eye[1] = 5;
    ViewState prev = f.view;
    prev.near_value = -1;  // none: 1.0
    prev.x_scale = 0;
    f.fill(f.input(&prev));
    const float gw = 16.0f / 9.0f * 512 / 1.3333334f, m = (gw - 512) / 2;
    // A reference, so the checks after the later fills read the new report.
    const FrameInfo& i = f.info;
    EXPECT_FLOAT_EQ(i.near, 2.0f);
    EXPECT_NEAR(i.game_width, gw, 1e-3f);
    EXPECT_EQ(i.view[0], 1.0f);
    EXPECT_EQ(i.view[1], 4.0f);   // rows: elements 0, 3, 6, 9
    EXPECT_EQ(i.view[3], 10.0f);
    EXPECT_EQ(i.view[4], 2.0f);
    EXPECT_NEAR(i.projection[0], 2 * 300 / gw, 1e-6f);
    // The widened picture keeps its centre in the middle, so this term is 2 * 341.3 / 682.7 - 1 =
    // 0.
    EXPECT_NEAR(i.projection[2], 2 * (256 + m) / gw - 1, 1e-6f);
    EXPECT_NEAR(i.projection[5], 2 * 290 / 384.0f, 1e-6f);
    EXPECT_NEAR(i.projection[6], 0.0f, 1e-6f);
    EXPECT_EQ(i.projection[11], 2.0f);
    // Element 14 is row 3, column 2, so the w of a projected point is its view depth.
    EXPECT_EQ(i.projection[14], 1.0f);
    EXPECT_EQ(i.prev_projection[11], 1.0f);
    // The scale of 0 in the previous view passes straight through as 0.
    EXPECT_EQ(i.prev_projection[0], 0.0f);
    EXPECT_EQ(i.eye[1], 5.0f);
    // Half the picture's size divided by the scale, which is the slope of the view at its edge:
    // 341.3 / 300 across and 192 / 290 down.
    EXPECT_NEAR(i.pixel_scale[0], 0.5f * gw / 300, 1e-5f);
    EXPECT_NEAR(i.pixel_scale[1], 192.0f / 290, 1e-6f);
    // The 3D view: left 10 units, right 502 + 2m, top 10 units down; the
    // band below the clip window is included in a widened view.
    const float k = 1280 / gw, v = 720 / 384.0f;
    // 10 units at 1.875 pixels each are 18.75, rounded to 19.
    EXPECT_EQ(i.view_rect[0], static_cast<uint32_t>(std::floor(10 * k + 0.5f)));
    EXPECT_EQ(i.view_rect[1], static_cast<uint32_t>(std::floor(10 * v + 0.5f)));
    // 502 units and both margins make about 672.7, or 1261.25 pixels, rounded to 1261.
    EXPECT_EQ(i.view_rect[2], static_cast<uint32_t>(std::floor((502 + 2 * m) * k + 0.5f)));
    EXPECT_EQ(i.view_rect[3], 720u);
    f.settings.fill_band = false;
    f.fill(f.input());
    EXPECT_EQ(i.view_rect[3], static_cast<uint32_t>(std::floor((384 - 20) * v + 0.5f)));
    EXPECT_EQ(i.prev_view[3], 10.0f);  // without a previous frame: the frame's own
    // A clip window off the picture gives zero, not a wrapped count.
    f.view.clip_right = -2000;
    f.fill(f.input());
    // The edge is negative even with the margins added. It has to be cut to 0 before the
    // conversion, since a negative float has no defined value as an unsigned integer.
    EXPECT_EQ(i.view_rect[2], 0u);
}

TEST(FrameConstants, LevelNumberFallsBackToTheGuestWordInLevels) {
    std::vector<uint8_t> ram(scene::kGuestRamSize);
    const uint32_t word = 12;
    std::memcpy(ram.data() + 0x21CE90, &word, 4);
    const scene::GuestRam g{ram.data()};
    // A level that is known is returned as it is; the guest word is read only when the level is -1
    // and the mode is one of the two level modes.
    EXPECT_EQ(level_number(4, 0x4001, &g), 4);
    EXPECT_EQ(level_number(-1, kModeLevel, &g), 12);
    EXPECT_EQ(level_number(-1, kModeLevelAlt, &g), 12);
    EXPECT_EQ(level_number(-1, 0x4003, &g), -1);
    const uint32_t big = 256;
    std::memcpy(ram.data() + 0x21CE90, &big, 4);
    // The word is taken only within a range: 12 is accepted, 256 is not and the level stays
    // unknown.
    EXPECT_EQ(level_number(-1, kModeLevel, &g), -1);
    EXPECT_EQ(level_number(-1, kModeLevel, nullptr), -1);
}

}  // namespace
}  // namespace qel::scene_render
