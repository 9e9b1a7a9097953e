// The frame constants of the ray-traced lighting: byte offsets of the
// members for given Params, the ray counts, key light, exposure and the
// path-tracing constants.
#include "runtime/rt/passes/rt_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace qel::rt {
namespace {

// Checks fill_frame on plain memory, with no device: every test builds a Params, runs one or more
// fills and compares the resulting constants with numbers worked out by hand. Most tests go
// through the helper fill, which returns the constants, the light list and the updated FillState
// together. That state carries the frame parity, the history flag and the radiance cache cell from
// one fill to the next, so a test about change over time must pass the returned state back in.
// Heap slots are read by byte offset and other members mostly by name.
constexpr std::uint32_t kBase = 100;

// The starting point that tests change one member at a time: an identity view rotation, so world
// and view directions agree, and a window that covers the whole 640 x 480 target.
Params base_params() {
    Params p;
    p.window = {0, 0, 640, 480};
    p.view_rot = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    p.screen = {512, 384, 1};
    return p;
}

// The constants and the light list are value-initialised, so a member that a fill leaves alone
// reads as zero. The tests for unused rows and unused lights depend on that.
struct Filled {
    RtFrame f{};
    std::array<PtLight, 128> lights{};
    FillState state;
};

// The state is taken by value and the updated copy comes back in the result, so the caller's own
// state stays as it was. To simulate a second frame, pass the returned state in again.
Filled fill(const Params& p, bool path_tracing = false, FillState st = {}, bool translucent = false) {
    Filled out;
    out.state = st;
    FillInputs in;
    in.base = kBase;
    in.width = 640;
    in.height = 480;
    in.path_tracing = path_tracing;
    in.has_translucent = translucent;
    fill_frame(p, in, out.state, out.f, out.lights.data());
    return out;
}

// Copies four bytes out instead of casting the pointer, which keeps the read free of aliasing
// trouble. The offset is in bytes and is not checked against the size of RtFrame.
std::uint32_t word(const RtFrame& f, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&f) + offset, 4);
    return v;
}
float value(const RtFrame& f, std::size_t offset) {
    float v;
    std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(&f) + offset, 4);
    return v;
}

TEST(RtFrameConstants, HeapSlotsSitAtTheirOffsetsForEachParity) {
    Params p = base_params();
    p.srv = {4, 11, 12, 3};
    p.srv_extra = {1, 13};
    struct Slot {
        std::size_t offset;
        std::uint32_t even, odd;  // for frame counters 0 and 1
    };
    // A target k has two heap slots, one for writing at base + k and one for reading at base + 41
    // + k. With base 100, target 3 is written through slot 103 and read through slot 144.
    auto uav = [](std::uint32_t k) { return kBase + k; };
    auto srv = [](std::uint32_t k) { return kBase + 41 + k; };
    // Paired targets trade places with the parity. Offset 304 writes target 2 on even frames and 3
    // on odd ones, while offset 296 reads 3 and then 2, so a frame reads what the previous one
    // wrote. Rows with equal columns do not depend on the parity.
    const Slot slots[] = {
        {272, 4, 4},           {284, 3, 3},           {288, uav(0), uav(0)}, {296, srv(3), srv(2)},
        {300, srv(5), srv(4)}, {304, uav(2), uav(3)}, {308, uav(4), uav(5)}, {312, uav(6), uav(7)},
        {316, srv(7), srv(6)}, {320, srv(8), srv(8)}, {324, srv(10), srv(10)}, {336, uav(12), uav(12)},
        {352, uav(14), uav(15)}, {356, uav(15), uav(14)}, {360, 1, 1},      {364, 13, 13},
        {432, uav(16), uav(16)}, {440, srv(19), srv(18)}, {444, uav(18), uav(19)}, {448, srv(21), srv(21)},
        {452, 4, 4},           {456, srv(17), srv(17)}, {464, srv(23), srv(22)}, {468, uav(22), uav(23)},
        {472, uav(24), uav(24)}, {1904, uav(25), uav(25)}, {1908, srv(27), srv(26)}, {1912, uav(26), uav(27)},
        {1916, srv(29), srv(29)}, {1920, 0, 0},
    };
    // The parity comes from the frame counter in the state, so seeding it with 0 and 1 covers both
    // columns without running frames in between.
    for (std::uint32_t frame = 0; frame < 2; ++frame) {
        FillState st;
        st.frame_counter = frame;
        const Filled r = fill(p, false, st);
        for (const Slot& s : slots) {
            SCOPED_TRACE("offset " + std::to_string(s.offset) + " frame " + std::to_string(frame));
            EXPECT_EQ(word(r.f, s.offset), frame == 0 ? s.even : s.odd);
        }
    }
}

TEST(RtFrameConstants, RayReconstructionReadsTheRawTracedTargets) {
    Params p = base_params();
    p.ray_reconstruction = true;
    p.gi_level = 2;
    const Filled r = fill(p);
    // The slots at 320, 324, 448 and 1916 normally read targets 8, 10, 21 and 29, as the table
    // above shows. Here they move to 0, 1, 16 and 25.
    EXPECT_EQ(word(r.f, 320), kBase + 41 + 0);
    EXPECT_EQ(word(r.f, 324), kBase + 41 + 1);
    EXPECT_EQ(word(r.f, 344), 1u);
    EXPECT_EQ(word(r.f, 448), kBase + 41 + 16);
    EXPECT_EQ(word(r.f, 460), 1u);
    EXPECT_EQ(word(r.f, 1916), kBase + 41 + 25);
    // Indirect light is not traced for the upscaler: no J, the untraced ray counts.
    EXPECT_EQ(value(r.f, 428), 0.0f);
    EXPECT_EQ(value(r.f, 100), 2.0f);
}

TEST(RtFrameConstants, RayCountsFollowTheRouteLevelsDensityAndBounceQuality) {
    struct Case {
        const char* name;
        int level, gi, pt, bounce;
        bool rr;
        std::int32_t w, h;
        float ao, indirect;
    };
    // The last three rows differ only in bounce quality: the 4 indirect rays of level 3 drop to 0,
    // 1 and 2, while the first count stays at 4.
    const Case cases[] = {
        {"off", 0, 0, 0, 3, false, 640, 480, 0, 0},
        {"classic 2, gi 1", 2, 1, 0, 3, false, 640, 480, 2, 2},
        {"classic 4, gi 3", 4, 3, 0, 3, false, 640, 480, 4, 4},
        {"classic gi 3, reconstructed", 3, 3, 0, 3, true, 640, 480, 4, 2},
        {"path tracing 3", 2, 0, 3, 3, false, 640, 480, 2, 8},
        {"path tracing 1, reconstructed", 2, 0, 1, 3, true, 640, 480, 2, 1},
        // 2560 x 1440 keeps the counts; 3840 x 2160 shrinks them.
        {"1440p", 4, 2, 0, 3, false, 2560, 1440, 4, 3},
        {"2160p", 4, 2, 0, 3, false, 3840, 2160, 1, 3},
        // Path tracing: round(5 x max(0.5, 0.444)) = 3.
        {"2160p path tracing", 4, 0, 2, 3, false, 3840, 2160, 1, 3},
        {"bounce quality 0", 4, 3, 0, 0, false, 640, 480, 4, 0},
        {"bounce quality 1", 4, 3, 0, 1, false, 640, 480, 4, 1},
        {"bounce quality 2", 4, 3, 0, 2, false, 640, 480, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Params p = base_params();
        p.level = c.level, p.gi_level = c.gi, p.pt_level = c.pt, p.bounce_quality = c.bounce;
        p.ray_reconstruction = c.rr;
        p.window = {0, 0, c.w, c.h};
        FillState st;
        // The state gets the pixel count of this case's window, so the density rule starts from
        // the size under test. The product is formed in double.
        st.window_pixels = double(c.w) * c.h;
        const Filled r = fill(p, c.pt > 0, st);
        EXPECT_EQ(r.f.counts[0], c.ao);
        EXPECT_EQ(r.f.counts[1], c.indirect);
        EXPECT_EQ(r.f.counts[2], c.level > 0 ? 1.0f : 0.0f);
    }
}

TEST(RtFrameConstants, FixedRayCountOptionsReplaceOnlyCountsAboveZero) {
    Params p = base_params();
    p.level = 2;
    p.gi_level = 0;
    // The inputs are built by hand because the helper fill has no parameter for the options.
    // Without them, level 2 would give 2 rays and indirect level 1 would give 2, as in the table
    // above.
    FillInputs in;
    in.options.ao_rays = 7;
    in.options.gi_rays = 5;
    FillState st;
    RtFrame f{};
    fill_frame(p, in, st, f, nullptr);
    EXPECT_EQ(f.counts[0], 7.0f);
    EXPECT_EQ(f.counts[1], 0.0f);  // the classic route without indirect light traces none
    p.gi_level = 1;
    fill_frame(p, in, st, f, nullptr);
    EXPECT_EQ(f.counts[1], 5.0f);
}

TEST(RtFrameConstants, TheKeyLightIsTurnedIntoViewSpaceAndLiftedAboveTheHorizon) {
    Params p = base_params();
    // A view turned 90 degrees about y: world x becomes view -z.
    p.view_rot = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    p.light = {1, 0, 0, 0.8f};  // on the horizon
    // World (1, 0, 0) turns into view (0, 0, -1). Its height of 0 is raised to 0.574, and z
    // shrinks to -sqrt(1 - 0.574 x 0.574) = -0.8188553 to keep the length at 1.
    const Filled r = fill(p);
    EXPECT_NEAR(r.f.light_dir[0], 0, 1e-6);
    EXPECT_NEAR(r.f.light_dir[1], 0.574, 1e-6);
    EXPECT_NEAR(r.f.light_dir[2], -0.8188553, 1e-6);
    EXPECT_EQ(r.f.light_dir[3], 0.035f);
    EXPECT_EQ((F4{0, 1, 0, 10}), r.f.up_dir);
    // A light from below is flipped; a high one is only normalised.
    p.light = {0, -3, 0, 1};
    EXPECT_EQ((F4{0, 1, 0, 0.035f}), fill(p).f.light_dir);
    // No light: the up axis. The camera's up along -z picks that axis, negated,
    // and the light takes it as it is.
    p.light = {0, 0, 0, 0};
    p.view_rot = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The largest component by magnitude is z at -0.9, hence (0, 0, -1). Its height is 0, yet it
    // is not raised to 0.574 as a real light on the horizon would be.
    p.cam_up = {0.1f, 0.2f, -0.9f};
    const Filled down = fill(p);
    EXPECT_EQ((F4{0, 0, -1, 0.035f}), down.f.light_dir);
    EXPECT_EQ((F4{0, 0, -1, 10}), down.f.up_dir);
}

TEST(RtFrameConstants, LightsAreScaledAndNormalisedAndTheRestStaysZero) {
    Params p = base_params();
    p.light_count = 30;
    p.relight.reach = 2;
    for (std::uint32_t i = 0; i < 30; ++i) {
        p.lights[i].pos = {float(i), 1, 2};
        p.lights[i].range = i == 1 ? 0 : 4;
        p.lights[i].reserved = {0, 0, 0, float(i)};
        p.lights[i].color = {0.5f, 0.25f, 0.1f};
        p.lights[i].intensity = 3;
    }
    p.lights[2].color = {0.00005f, 0, 0};  // too dark to normalise
    const Filled r = fill(p);
    // The constants hold at most 24 lights, so 30 are cut to 24. A light takes three rows:
    // position with range, the reserved values, then colour with intensity. Light 2 therefore has
    // its colour in row 3 x 2 + 2 = 8.
    EXPECT_EQ(r.f.quality[0], 24.0f);
    EXPECT_EQ((F4{0, 1, 2, 20}), r.f.light_data[0]);  // 4 x 2.5 x 2
    // The colour is divided by its largest component: (0.5, 0.25, 0.1) / 0.5 = (1, 0.5, 0.2). The
    // intensity of 3 is not changed to make up for it.
    EXPECT_EQ((F4{1, 0.5f, 0.2f, 3}), r.f.light_data[2]);
    EXPECT_EQ(r.f.light_data[3][3], 0.0f);  // no range
    EXPECT_EQ((F4{0.00005f, 0, 0, 3}), r.f.light_data[8]);
    EXPECT_EQ((F4{0, 0, 0, 23}), r.f.light_data[3 * 23 + 1]);
    // 24 lights fill the array; nothing of light 25 is written.
    EXPECT_EQ(offsetof(RtFrame, pt0), 480 + 24 * 48u);
    // Path tracing lists up to 128 lights in its own buffer, with a radius.
    const Filled pt = fill([&] { Params q = p; q.pt_level = 1; return q; }(), true);
    EXPECT_EQ(pt.f.quality[0], 30.0f);
    EXPECT_EQ(pt.f.pt1[3], 30.0f);
    EXPECT_EQ((F4{29, 1, 2, 20}), pt.lights[29].pos_range);
    EXPECT_EQ((F4{0.8f, 0, 0, 0}), pt.lights[0].radius);  // min(0.8 x 10, 0.2 x 4)
    EXPECT_EQ((F4{}), pt.lights[30].pos_range);
}

TEST(RtFrameConstants, ExposureStrengthAndMoodRows) {
    Params p = base_params();
    p.level = 3;
    p.shade = {0, 0, 127.5f, 0};
    Filled r = fill(p);
    // The third shade value counts in 255ths, so 127.5 gives the factor 0.5.
    EXPECT_FLOAT_EQ(r.f.emit[0], 2.6f * 1.2f * 0.5f);
    EXPECT_EQ((F4{0.72f, 0.38f, 0.28f, 0.7f}), r.f.strength);
    p.relight.on = true;
    p.relight.traced_light = 2;
    p.relight.caps = {1.5f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.8f, 0.9f};
    p.relight.extra_caps = {7, 8};
    p.gi_level = 1;
    r = fill(p);
    EXPECT_FLOAT_EQ(r.f.emit[0], 2.6f * 1.2f * 0.5f * 2);
    EXPECT_EQ((F4{0.3f, 0.2f, 0.95f, 1.0f}), r.f.strength);
    EXPECT_EQ(r.f.gi_ref[1], 0.9f);
    EXPECT_EQ(r.f.rl0[3], 1.0f);
    // The two extra caps arrive in swapped order: 7 goes to the last place and 8 to the one before
    // it.
    EXPECT_EQ((F4{1, 0, 8, 7}), r.f.rl3);
    // Path tracing: gain of max(L, d + 1) times the option.
    p.relight = {};
    p.shade = {0, 0, 255, 0};
    p.level = 0;
    // Level 0 with path tracing 2 gives max(0, 2 + 1) = 3, so the gain is the same 1.2 as for
    // level 3 above.
    p.pt_level = 2;
    r = fill(p, true);
    EXPECT_FLOAT_EQ(r.f.emit[0], 2.6f * 1.2f);
}

TEST(RtFrameConstants, TheRadianceCacheCellChangesAndClearsOnlyWhenItDriftsOrTheRouteChanges) {
    Params p = base_params();
    p.pt_level = 1;
    p.scale = 20;  // target 0.45 x 20 x 1.2 = 10.8
    FillState st = fill(p, true).state;
    EXPECT_EQ(st.cache_cell, 10.75f);
    EXPECT_TRUE(st.cache_reset);
    // Lowered by hand, so that a raised flag afterwards can only come from the next fill.
    st.cache_reset = false;
    // A small drift keeps the cell.
    p.scale = 30;  // 16.2, below 1.7 x 10.75
    st = fill(p, true, st).state;
    EXPECT_FALSE(st.cache_reset);
    // 1.9 x the cell resizes and clears.
    st.cache_cell = 5.6842f;
    p.scale = 20;
    st = fill(p, true, st).state;
    EXPECT_TRUE(st.cache_reset);
    EXPECT_EQ(st.cache_cell, 10.75f);
    // A new route index clears too.
    st.cache_reset = false;
    p.pt_level = 2;
    // The scale makes up for the smaller factor of level 2, so the wanted cell is 10.8 as before.
    // The clear can then only come from the changed route.
    p.scale = 26.6667f;  // 0.45 x 26.6667 x 0.9 = 10.8
    st = fill(p, true, st).state;
    EXPECT_TRUE(st.cache_reset);
    EXPECT_EQ(st.cache_level, 2);
}

TEST(RtFrameConstants, PathTracingRowsForEachLevel) {
    Params p = base_params();
    p.light_count = 3;
    p.c2w = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        int pt;
        float samples, light_samples, damp, mix;
        std::uint32_t entries, updates, bits;
    };
    const Case cases[] = {
        {1, 8, 2, 0.35f, 0.62f, 65535, 8192, 0},
        {2, 12, 4, 0.35f, 0.62f, 131071, 24576, 0},
        {3, 16, 8, 0.35f, 0.62f, 262143, 65536, 0},
        {4, 16, 8, 0.55f, 0.76f, 262143, 65536, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pt);
        p.pt_level = c.pt;
        const Filled r = fill(p, true);
        // Level 4 is passed on as 3 and shares its sample counts. It differs in the damping, the
        // mix and bit 4 of the flags. The entry counts are one below a power of two, such as 65536
        // - 1.
        EXPECT_EQ(r.f.pt0[0], float(std::min(c.pt, 3)));
        EXPECT_EQ((F4{c.samples, c.light_samples, c.damp, 3}), r.f.pt1);
        EXPECT_EQ(r.f.pt3[1], c.mix);
        EXPECT_EQ((U4{kBase + 31, kBase + 32, c.entries, 0}), r.f.pu0);
        EXPECT_EQ((U4{24, 14, 16, c.updates}), r.f.pu1);
        EXPECT_EQ(r.f.u9[1] & 4, c.bits);
        // The twelve matrix values are regrouped with a stride of three: elements 0, 3, 6 and 9
        // form the first row.
        EXPECT_EQ((F4{1, 4, 7, 10}), r.f.c2w0);
        EXPECT_EQ(r.f.pt4[3], 1500.0f);
        EXPECT_FLOAT_EQ(r.f.pt2[1], 16.0f / std::log2(1500.0f / 5.0f));
    }
    // The classic route leaves every path-tracing row at 0.
    p.pt_level = 3;
    // The path_tracing input decides here, not the level: level 3 is still asked for, but the rows
    // stay empty.
    const Filled classic = fill(p, false);
    EXPECT_EQ((F4{}), classic.f.pt0);
    EXPECT_EQ((U4{}), classic.f.pu1);
    EXPECT_EQ((F4{}), classic.f.c2w0);
    EXPECT_EQ(classic.f.pt4[3], 0.0f);
}

TEST(RtFrameConstants, AdaptiveQualityShrinksSamplesAndUpdates) {
    Params p = base_params();
    p.pt_level = 3;
    p.bounce_quality = 2;
    FillState st;
    st.pt_scale = 0.4f;
    const Filled r = fill(p, true, st);
    EXPECT_EQ(r.f.pt1[0], 6.0f);  // round(16 x 0.4)
    EXPECT_EQ(r.f.pt1[1], 4.0f);  // 0.5 x 8
    // 19660.8 / 64 = 307.2, which is rounded down to 307 groups of 64.
    EXPECT_EQ(r.f.pu1[3], 19648u);  // 0.75 x 0.4 x 65536 = 19660.8 -> multiple of 64
    EXPECT_EQ(r.f.counts[1], 2.0f);  // 5 capped at 2 by the bounce quality after two drops: 5 -> 3 -> 2
}

TEST(RtFrameConstants, HistoryTranslucentShadowsAndFeatureBits) {
    Params p = base_params();
    p.translucent_shadows = 5;
    p.rgb_translucent_shadows = true;
    p.reflections = 7;
    p.enhanced_ao = true;
    p.history = true;
    FillState st;
    // The first fill finds no valid history and reports 0, but marks the state valid for the next
    // one. The request for translucent shadows is held at 0 because no caster is present.
    Filled r = fill(p, false, st, false);
    EXPECT_EQ(r.f.temporal[3], 0.0f);  // not valid before
    EXPECT_TRUE(r.state.history_valid);
    EXPECT_EQ(r.f.pt4[2], 0.0f);
    EXPECT_EQ(r.f.u9, (U4{0, 2 | 8, 0, 0}));
    // With the returned state and a caster, the history counts as valid, the requested 5 is
    // limited to 2, and target 30 appears through both its write and its read slot together with
    // bit 16.
    r = fill(p, false, r.state, true);
    EXPECT_EQ(r.f.temporal[3], 1.0f);
    EXPECT_EQ(r.f.pt4[2], 2.0f);
    EXPECT_EQ(r.f.u9, (U4{kBase + 30, 2 | 8 | 16, kBase + 41 + 30, 0}));
}

}  // namespace
}  // namespace qel::rt
