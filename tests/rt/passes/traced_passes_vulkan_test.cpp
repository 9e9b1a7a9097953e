// The traced passes run on the Vulkan device (Mesa 25's lavapipe here) over
// a wall with an opaque and a translucent occluder, each compared pixel by
// pixel with a CPU twin of the rays it traces: the sun's shadow, ambient
// occlusion, a point light with and without its shadow ray, mirror
// reflections and the water's reflection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "runtime/renderer/atmosphere/volume_constants.h"
#include "runtime/rt/passes/restir.h"
#include "runtime/rt/passes/volume/rt_volume.h"
#include "runtime/rt/passes/rt_water.h"
#include "tests/rt/passes/traced_world.h"

namespace qel::rt::test {
namespace {

using W = TracedWorld;

class TracedPassesVulkan : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        world = W::get(&why);
        if (world == nullptr) GTEST_SKIP() << why;
    }
    static float at(const std::vector<float>& texels, std::uint32_t x, std::uint32_t y, int c) {
        return texels[(std::size_t(y) * W::kWidth + x) * 4 + std::size_t(c)];
    }
    W* world = nullptr;
};

TEST_F(TracedPassesVulkan, EveryPixelsSunShadowIsTheCpuFootprintOfTheOpaqueOccluder) {
    RtFrame f = world->frame();
    const V3 sun = normalized({0.3, 0.2, -1});
    f.light_dir = {float(sun[0]), float(sun[1]), float(sun[2]), 0};
    f.radii = {1, 1, 1, 0.001f};
    const auto out = world->run("kCSTrace", f);
    int shadowed = 0, under_translucent = 0;
    double margin = 1e9;
    for (std::uint32_t y = 0; y < W::kHeight; ++y)
        for (std::uint32_t x = 0; x < W::kWidth; ++x) {
            const V3 o = add(W::wall_point(x, y), W::wall_normal(), 0.01);
            const bool hit = cpu_hit(o, sun, 0.001, 40, true, &margin).has_value();
            if (!hit && cpu_hit(o, sun, 0.001, 40, false).has_value()) ++under_translucent;
            shadowed += hit ? 1 : 0;
            ASSERT_EQ(at(out[0], x, y, 0), hit ? 0.0f : 1.0f) << "shadow at " << x << "," << y;
            ASSERT_EQ(at(out[0], x, y, 1), 1.0f) << "no occlusion rays: " << x << "," << y;
        }
    EXPECT_GT(margin, 0.02) << "a ray grazes an occluder's edge";
    EXPECT_EQ(shadowed, 16 * 24) << "the occluder's 16 x 24 pixels, moved by the slant";
    EXPECT_EQ(under_translucent, 16 * 24) << "the translucent occluder casts no shadow";
}

// The other traced terms over the same fixture, each against its CPU twin,
// and the mood variants of the trace, the split trace and the reflections.
TEST_F(TracedPassesVulkan, OtherTracedTermsMatchTheirCpuTwins) {
    struct Case {
        const char* name;
        const char* blob;
        void (*setup)(RtFrame&, std::vector<PtLight>&);
        int output;  // which output the term lands in
        // The expected RGBA of pixel (x, y) (NAN: not compared).
        std::array<double, 4> (*expect)(const RtFrame&, std::uint32_t, std::uint32_t);
        double tolerance;
        int min_changed;  // pixels that must differ from the plain value `plain`
        std::array<double, 4> plain;
    };
    static constexpr int kAoRays = 16;
    // The mirror reflection's twin: the nearest record's colour or the sky,
    // through the mood's curve where the frame has a mood.
    static constexpr auto mirror_twin = [](const RtFrame& f, std::uint32_t x,
                                           std::uint32_t y) -> std::array<double, 4> {
        const V3 pos = W::wall_point(x, y), n = W::wall_normal();
        const V3 d = reflect(normalized(pos), n);
        const auto hit = cpu_hit(add(pos, n, f.radii[3]), d, 0.001, f.radii[2], false);
        V3 c = {f.sky[0], f.sky[1], f.sky[2]};
        if (hit) {
            const auto& colour = world_rects()[hit->first].colour;
            c = {colour[0], colour[1], colour[2]};
        }
        if (f.rl0[3] > 0) c = mood_curve(c, f);
        return {c[0], c[1], c[2], hit ? hit->second : -1};
    };
    const Case cases[] = {
        {"ambient occlusion under the overhang", "kCSTrace",
         [](RtFrame& f, std::vector<PtLight>&) {
             f.counts = {float(kAoRays), 0, 0, 0};
             f.radii = {6, 1, 0, 0.001f};
             f.screen[3] = 7;
         },
         0,
         [](const RtFrame& f, std::uint32_t x, std::uint32_t y) -> std::array<double, 4> {
             const V3 n = W::wall_normal();
             const V3 o = add(W::wall_point(x, y), n, f.radii[0] * 0.01);
             std::uint32_t s = hash(x * 1973u + y * 9277u + std::uint32_t(f.screen[3]) * 26699u + 1);
             double ao = 1;
             for (int k = 0; k < kAoRays; ++k)
                 if (cpu_hit(o, cosine_dir(n, s), 0.001, f.radii[0], true)) ao -= 1.0 / kAoRays;
             return {NAN, ao, NAN, NAN};
         },
         1.01 / kAoRays, 100, {NAN, 1, NAN, NAN}},
        {"a point light behind the occluder, its shadow traced", "kCSTrace",
         [](RtFrame& f, std::vector<PtLight>&) {
             f.quality = {1, 0, 0, 0};
             f.u6 = {0, 1, 0, 0};
             f.light_data[0] = {-4, 0, 2, 30};
             f.light_data[2] = {1, 0.5f, 0.25f, 2};
         },
         1, nullptr, 1e-4, 40, {0, 0, 0, 1}},
        {"the same light without its shadow ray", "kCSTrace",
         [](RtFrame& f, std::vector<PtLight>&) {
             f.quality = {1, 0, 0, 0};
             f.u6 = {0, 0, 0, 0};
             f.light_data[0] = {-4, 0, 2, 30};
             f.light_data[2] = {1, 0.5f, 0.25f, 2};
         },
         1, nullptr, 1e-4, 0, {0, 0, 0, 1}},
        {"mirror reflections give the nearest record's colour", "kCSTraceRefl",
         [](RtFrame& f, std::vector<PtLight>&) {
             f.radii = {1, 1, 100, 0.001f};
             f.sky = {0, 0.5f, 0, 0};
         },
         0, mirror_twin, 1e-3, 200, {0, 0.5, 0, -1}},
        // The mood variants: the same terms through the mood's curve.
        {"the point light's shadow under the mood", "kCSTraceRl",
         [](RtFrame& f, std::vector<PtLight>&) {
             f.quality = {1, 0, 0, 0};
             f.u6 = {0, 1, 0, 0};
             f.light_data[0] = {-4, 0, 2, 30};
             f.light_data[2] = {1, 0.5f, 0.25f, 2};
             set_mood(f);
         },
         1, nullptr, 1e-4, 40, {0, 0, 0, 1}},
        {"the split trace's point light under the mood", "kCSTraceSplitRl",
         [](RtFrame& f, std::vector<PtLight>&) {
             f.quality = {1, 0, 0, 0};
             f.u6 = {0, 1, 0, 0};
             f.light_data[0] = {-4, 0, 2, 30};
             f.light_data[2] = {1, 0.5f, 0.25f, 2};
             set_mood(f);
         },
         1, nullptr, 1e-4, 40, {0, 0, 0, 1}},
        {"mirror reflections under the mood", "kCSTraceReflRl",
         [](RtFrame& f, std::vector<PtLight>&) {
             f.radii = {1, 1, 100, 0.001f};
             f.sky = {0, 0.5f, 0, 0};
             set_mood(f);
         },
         0, mirror_twin, 1e-3, 200, {NAN, NAN, NAN, -1}},
    };
    // The point light's CPU twin, shadowed or not.
    auto light_twin = [](const RtFrame& f, std::uint32_t x, std::uint32_t y) -> std::array<double, 4> {
        const V3 pos = W::wall_point(x, y), n = W::wall_normal();
        const V3 lp{f.light_data[0][0], f.light_data[0][1], f.light_data[0][2]};
        V3 l = add(lp, pos, -1);
        const double dist = std::sqrt(dot(l, l));
        l = normalized(l);
        const double fall = std::clamp(1 - dist / f.light_data[0][3], 0.0, 1.0);
        const double ndl = std::clamp(dot(n, l), 0.0, 1.0);
        const bool shadowed = f.u6[1] > 0 && cpu_hit(add(pos, n, f.radii[3]), l, 0.001, dist, true).has_value();
        const double k = shadowed ? 0 : ndl * fall * fall * f.light_data[2][3];
        V3 c{k * f.light_data[2][0], k * f.light_data[2][1], k * f.light_data[2][2]};
        if (f.rl0[3] > 0) c = mood_curve(c, f);
        return {c[0], c[1], c[2], 1};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtFrame f = world->frame();
        std::vector<PtLight> lights;
        c.setup(f, lights);
        const auto out = world->run(c.blob, f);
        int changed = 0;
        for (std::uint32_t y = 0; y < W::kHeight; ++y)
            for (std::uint32_t x = 0; x < W::kWidth; ++x) {
                const std::array<double, 4> want = c.expect ? c.expect(f, x, y) : light_twin(f, x, y);
                bool differs = false;
                for (int ch = 0; ch < 4; ++ch) {
                    if (std::isnan(want[ch])) continue;
                    const double got = at(out[c.output], x, y, ch);
                    ASSERT_NEAR(got, want[ch], c.tolerance * std::max(1.0, std::abs(want[ch])))
                        << "channel " << ch << " at " << x << "," << y;
                    if (!std::isnan(c.plain[ch]) && std::abs(got - c.plain[ch]) > 1e-6) differs = true;
                }
                changed += differs ? 1 : 0;
            }
        EXPECT_GE(changed, c.min_changed);
    }
}

// The main trace writes the indirect light only when no other pass owns
// it. The indirect-light pass of its own (flag 4) and ReSTIR GI (flag 2)
// write the same target at half resolution after the trace, the first with
// no barrier in between, so a trace that wrote it too could land its values
// over theirs whenever the GPU finished it last. Here the trace runs after the
// indirect-light pass, as if it had finished last: the pass's light stays.
TEST_F(TracedPassesVulkan, TheMainTraceLeavesTheIndirectLightToThePassThatOwnsIt) {
    constexpr std::uint32_t kIndirect = 2, kIndirectCopy = 3;
    RtFrame f = world->frame();
    // Two indirect rays a pixel, too short to reach the occluders: each
    // brings the sky's light.
    f.counts = {0, 2, 0, 1};
    f.sky = {0.25f, 0.5f, 0.75f, 0};
    f.u0 = {W::kOutSlot, W::kOutSlot + kIndirect, 0, 0};
    f.u5 = {W::kOutSlot + 1, W::kOutSlot + kIndirectCopy, 0, 0};
    const auto with_flags = [](std::uint32_t flags) {
        TracedWorld::Step s{"kCSTrace", {}};
        s.pass[pass::pad3] = flags;
        return s;
    };
    const TracedWorld::Step gi_pass{"kCSTraceGi", {}};
    struct Case {
        const char* name;
        std::vector<TracedWorld::Step> steps;
        // Which pixels hold the sky's light (the rest keep -1): every pixel,
        // the half-resolution quarter the indirect-light pass writes, none.
        enum { every, quarter, none } lit;
    };
    const Case cases[] = {
        {"the trace alone traces the indirect light", {with_flags(0)}, Case::every},
        {"the trace leaves it to the pass of its own", {with_flags(4)}, Case::none},
        {"the trace leaves it to ReSTIR GI", {with_flags(2)}, Case::none},
        {"the trace finishing after the pass of its own", {gi_pass, with_flags(4)}, Case::quarter},
        {"the split trace finishing after the pass of its own",
         {gi_pass, {"kCSTraceSplit", with_flags(5).pass}},
         Case::quarter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = world->run_in_turn(c.steps, f);
        int wrong = 0;
        std::string first;
        for (std::uint32_t y = 0; y < W::kHeight; ++y)
            for (std::uint32_t x = 0; x < W::kWidth; ++x) {
                const bool lit = c.lit == Case::every || (c.lit == Case::quarter && x < W::kWidth / 2 && y < W::kHeight / 2);
                const std::array<float, 4> want =
                    lit ? std::array<float, 4>{0.25f, 0.5f, 0.75f, 1} : std::array<float, 4>{-1, -1, -1, -1};
                for (int ch = 0; ch < 4; ++ch) {
                    const float got = at(out[kIndirect], x, y, ch);
                    if (std::abs(got - want[std::size_t(ch)]) <= 1e-5f) continue;
                    if (wrong++ == 0)
                        first = "channel " + std::to_string(ch) + " at " + std::to_string(x) + "," +
                                std::to_string(y) + " is " + std::to_string(got) + ", not " +
                                std::to_string(want[std::size_t(ch)]);
                }
            }
        EXPECT_EQ(wrong, 0) << "the first: " << first;
    }
}

// The water's reflection from a floor below the occluders: the nearest
// record's colour where the mirrored ray meets a rectangle, the water's own
// shade colour where it meets none.
TEST_F(TracedPassesVulkan, WaterReflectsTheNearestRecordFromTheFloor) {
    constexpr float kFloor = -3;
    std::vector<float> z(W::kWidth * W::kHeight, 1000.0f);
    for (std::uint32_t y = 0; y < W::kHeight; ++y) {
        const float ndc_y = (float(y) + 0.5f) * (1.0f / W::kHeight) * -2 + 1;
        for (std::uint32_t x = 0; x < W::kWidth; ++x)
            if (ndc_y < -0.05f) z[y * W::kWidth + x] = kFloor / ndc_y;
    }
    world->set_depth(W::kSecondDepthSlot, z);
    WaterParams wp;
    wp.viewp = W::kViewp;
    wp.screen = W::kScreen;
    wp.rtsize = {float(W::kWidth), float(W::kHeight), 1.0f / W::kWidth, 1.0f / W::kHeight};
    wp.window = {0, 0, float(W::kWidth), float(W::kHeight)};
    wp.shadeg = {0.3f, 0.6f, 0.9f, 1};
    wp.rays = {50, 50, 0};
    wp.index0 = W::kSecondDepthSlot;
    const WaterCb cb = water_constants(wp, W::kOutSlot);
    const gpu::RootSignature root = world->device().create_root_signature(water_root_signature_desc());
    const auto out = world->run_scene_root("kCSWater", root, &cb, sizeof cb, (W::kWidth + 7) / 8, (W::kHeight + 7) / 8);
    int hits = 0;
    for (std::uint32_t y = 0; y < W::kHeight; ++y)
        for (std::uint32_t x = 0; x < W::kWidth; ++x) {
            const float zf = z[y * W::kWidth + x];
            const V3 pos = W::view_point(x, y, zf), n{0, 1, 0};
            const auto hit = cpu_hit(add(pos, n, 0.01), reflect(normalized(pos), n), 0, 50, false);
            const std::array<float, 4> want =
                hit ? std::array<float, 4>{world_rects()[hit->first].colour[0], world_rects()[hit->first].colour[1],
                                           world_rects()[hit->first].colour[2], float(hit->second)}
                    : std::array<float, 4>{0.3f, 0.6f, 0.9f, -1};
            hits += hit ? 1 : 0;
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_NEAR(at(out[0], x, y, ch), want[ch], 1e-3 * std::max(1.0f, std::abs(want[ch])))
                    << "channel " << ch << " at " << x << "," << y;
        }
    EXPECT_GT(hits, 100);
    world->device().destroy(root);
}

// The traced volume's two passes over the same fixture: the contact shadow
// of each wall pixel (one ray towards the key light over a short reach),
// and the key light each froxel of a slice in front of the occluders lets
// through (its visibility through the opaque occluder; the translucent one
// passes it).
TEST_F(TracedPassesVulkan, ContactShadowsAndTheVolumesInjectedLightFollowTheOpaqueOccluder) {
    using atmosphere::V4;
    const gpu::RootSignature root = world->device().create_root_signature(volume_root_signature_desc());
    atmosphere::VolFrame f{};
    f.screen = {64, 384, 1, 0};
    f.rtsize = {float(W::kWidth), float(W::kHeight), 0, 0};
    f.window = {0, 0, float(W::kWidth), float(W::kHeight)};
    f.viewp = {12.8f, 76.8f, 32, 192};
    f.up_dir = {0, 1, 0, 0.05f};
    f.srv0 = {W::kDepthSlot, 0, 0, 0};
    f.u0 = {0, W::kOutSlot, 0, 0};
    f.u1 = {W::kOutSlot + 1, 0, 0, 0};
    // A view point of the pass's projection.
    auto point = [&](double px, double py, double z) -> V3 {
        const double gx = px * f.screen.x / f.rtsize.x, gy = 384.0 - py * 384.0 / f.rtsize.y;
        return {(gx - f.viewp.z) / f.viewp.x * z, (gy - f.viewp.w) / f.viewp.y * z, z};
    };

    // Contact shadows: the wall at 10 is inside the volume's far end.
    const V3 towards = normalized({0.3, 0.2, -1});
    f.light_dir = {float(towards[0]), float(towards[1]), float(towards[2]), 0};
    f.vol = {0, 1, 2, 100};
    f.contact = {1, 5, 1, 1};
    const auto contact = world->run_scene_root("kVolCSContactRaw", root, &f, sizeof f, (W::kWidth + 7) / 8,
                                               (W::kHeight + 7) / 8);
    int hidden = 0;
    double margin = 1e9;
    for (std::uint32_t y = 0; y < W::kHeight; ++y)
        for (std::uint32_t x = 0; x < W::kWidth; ++x) {
            const V3 p = point(x + 0.5, y + 0.5, W::kWallDepth);
            const V3 o = add(p, normalized(p), -0.01 * f.contact.z);
            const bool blocked = cpu_hit(o, towards, 0.02 * f.up_dir.w, f.contact.y, true, &margin).has_value();
            hidden += blocked ? 1 : 0;
            ASSERT_EQ(at(contact[1], x, y, 0), blocked ? 1.0f : 0.0f) << "contact at " << x << "," << y;
            ASSERT_NEAR(at(contact[1], x, y, 1), W::kWallDepth, 1e-4);
        }
    EXPECT_GT(margin, 0.01);
    EXPECT_GT(hidden, 20);

    // The injected light of one slice at view depth 4 (2 x sqrt(16 / 4)),
    // 8 x 4 froxels, lit from behind the occluders over 3.2 units.
    f.light_dir = {0, 0, 1, 0};
    f.vol = {0, 1, 2, 8};
    f.grid = {8, 4, 1, 0};
    f.key = {0.5f, 0.25f, 1, 0.4f};
    f.look = {1, 1, 1, 0};
    f.tune = {1, 1, 1, 1};
    const auto volume = world->run_scene_root("kVolCSVolInject", root, &f, sizeof f, 2, 1, 1);
    int dark = 0;
    for (std::uint32_t j = 0; j < 4; ++j)
        for (std::uint32_t i = 0; i < 8; ++i) {
            const V3 p = point((i + 0.5) * W::kWidth / 8.0, (j + 0.5) * W::kHeight / 4.0, 4);
            const bool lit = !cpu_hit(p, {0, 0, 1}, 0.02 * f.up_dir.w, f.key.w * 8, true).has_value();
            dark += lit ? 0 : 1;
            const double k = lit ? 1 : 0;
            EXPECT_NEAR(at(volume[0], i, j, 0), 0.5 * k, 1e-4) << "froxel " << i << "," << j;
            EXPECT_NEAR(at(volume[0], i, j, 1), 0.25 * k, 1e-4) << "froxel " << i << "," << j;
            EXPECT_NEAR(at(volume[0], i, j, 3), 1, 1e-5) << "density of froxel " << i << "," << j;
        }
    EXPECT_GT(dark, 0);
    EXPECT_LT(dark, 32);
    world->device().destroy(root);
}

}  // namespace
}  // namespace qel::rt::test
