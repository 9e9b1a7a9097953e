#include "runtime/renderer/lighting/rt_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/renderer/frame/captured_frame.h"

namespace qel::scene_render {
namespace {

TEST(RtWorldOptions, ModeAndRadius) {
    const RendererRecord full = renderer_record_with({}, {{"QEL_SCENE_RT_WORLD", "whole"}});
    EXPECT_EQ(rt_world_mode(5, full), 2);
    EXPECT_EQ(rt_world_mode(0, full), 0);
    EXPECT_EQ(rt_world_mode(1, full), 1);
    EXPECT_EQ(rt_world_mode(-1, full), 2);
    EXPECT_EQ(rt_world_mode(-1, renderer_record_with({}, {{"QEL_SCENE_RT_WORLD", "off"}})), 0);
    EXPECT_EQ(rt_world_mode(-1, RendererRecord{}), 1) << "near while the record leaves it unset";

    const std::pair<const char*, float> radii[] = {{"19.9", 140}, {"5001", 140}, {"20", 20},  {"5000", 5000},
                                                   {"abc", 140},  {"300", 300},   {"-50", 140}};
    for (auto [text, radius] : radii) {
        ::setenv("QEL_SCENE_RT_WORLD_RADIUS", text, 1);
        EXPECT_FLOAT_EQ(rt_world_default_radius(), radius) << text;
    }
    ::unsetenv("QEL_SCENE_RT_WORLD_RADIUS");
    EXPECT_FLOAT_EQ(rt_world_default_radius(), 140);

    EXPECT_FLOAT_EQ(rt_world_limits(1, 140, true).capture_radius, 175);
    EXPECT_FLOAT_EQ(rt_world_limits(2, 140, true).capture_radius, 1e9f);
    EXPECT_FLOAT_EQ(rt_world_limits(0, 140, true).capture_radius, 0);
    EXPECT_FLOAT_EQ(rt_world_limits(1, 140, false).capture_radius, 0);
    EXPECT_EQ(rt_world_limits(0, 140, true).blas_cap, 1600u);
    EXPECT_EQ(rt_world_limits(2, 140, true).max_entries, 16384u);
}

TEST(RtWorldRegion, KeyLightIsPulledOntoTheConeAroundUp) {
    const scene::Mat34 w2v = scene::kMatIdentity;
    const float up[3] = {0, 1, 0};
    float out[3];
    const float none[3] = {0, 0, 0};
    rtw::key_light_view(none, w2v, up, out);
    EXPECT_FLOAT_EQ(out[0], 0);
    EXPECT_FLOAT_EQ(out[1], 1);  // no light: the up axis
    const float horizon[3] = {1, 0, 0};
    rtw::key_light_view(horizon, w2v, up, out);
    EXPECT_NEAR(out[1], 0.574f, 1e-6f);  // cos 55 degrees from the up axis
    EXPECT_NEAR(out[0], 0.8188553f, 1e-6f);
    const float below[3] = {0, -1, 0.2f};  // a light from below is flipped above
    rtw::key_light_view(below, w2v, up, out);
    EXPECT_GT(out[1], 0.574f);
    EXPECT_LT(out[2], 0);
}

ViewState view_4x3() {
    ViewState v;
    v.x_scale = 256;
    v.y_scale = 256;
    v.x_centre = 256;
    v.y_centre = 192;
    v.slope_x = 1;
    v.slope_y = 0.75f;
    return v;
}

TEST(RtWorldRegion, RelevanceOfTheBallAndTheShadowSweep) {
    const ViewState view = view_4x3();
    const float light[3] = {0, 1, 0};  // overhead: sweeps run down the view's y
    const rtw::Region lit = rtw::make_region(view, 4.0f / 3, 100, 1, light);
    const rtw::Region dark = rtw::make_region(view, 4.0f / 3, 100, 1, nullptr);
    EXPECT_FLOAT_EQ(lit.tan_left, 1);
    EXPECT_FLOAT_EQ(lit.tan_top, 0.75f);
    struct Case {
        float c[3];
        float r;
        bool lit, dark;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, true, true},        // at the camera
        {{0, 0, 99.5f}, 0.6f, true, true},  // the ball reaches it
        {{0, 0, 150}, 1, true, true},      // ahead in the view, but beyond the ball: the sweep from inside
        {{0, 250, 150}, 1, false, false},  // far above the view, its shadow falls short of it
        {{0, 140, 150}, 5, true, false},   // above the view: its shadow sweeps down into it
        {{0, 0, -300}, 1, false, false},   // behind the camera
        {{0, 0, 400}, 1, false, false},    // beyond the far limit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rtw::relevant(lit, c.c, c.r), c.lit) << c.c[1] << " " << c.c[2];
        EXPECT_EQ(rtw::relevant(dark, c.c, c.r), c.dark) << c.c[1] << " " << c.c[2];
    }
}

scene::SceneObject hidden_at(uint32_t node, float z, bool drawn = false) {
    scene::SceneObject o;
    o.node = node;
    o.part = 0x80300000u;
    o.model_04 = 1;
    o.world = scene::kMatIdentity;
    o.world[11] = z;
    o.view = o.world;
    o.node_flags = drawn ? 0x10 : 0;
    return o;
}

TEST(RtWorldCollect, NearestHiddenObjectsBecomeTheWorldList) {
    const ViewState view = view_4x3();
    scene::SceneFrame frame;
    frame.objects = {hidden_at(1, 30), hidden_at(2, 10, true), hidden_at(3, 5), hidden_at(4, 20)};
    frame.objects[3].billboard = 1;  // billboards stay out
    scene::rebuild_draw_order(frame);
    EXPECT_EQ(collect_rt_world(nullptr, frame, view, 1e9f, 16, false, 4.0f / 3), 2u);
    ASSERT_TRUE(frame.rt_world);
    ASSERT_EQ(frame.rt_world->size(), 2u);
    EXPECT_EQ((*frame.rt_world)[0].node, 3u);  // nearest first
    EXPECT_EQ((*frame.rt_world)[1].node, 1u);
    EXPECT_TRUE((*frame.rt_world)[0].node_flags & 0x10);
    EXPECT_EQ(frame.objects.size(), 4u);

    // The list size keeps the nearest; stripping removes the undrawn objects.
    EXPECT_EQ(collect_rt_world(nullptr, frame, view, 1e9f, 1, true, 4.0f / 3), 1u);
    EXPECT_EQ((*frame.rt_world)[0].node, 3u);
    ASSERT_EQ(frame.objects.size(), 1u);
    EXPECT_EQ(frame.objects[0].node, 2u);
    EXPECT_EQ(frame.draw_order.size(), 1u);

    // Nothing hidden: 0, and the frame's list stays.
    const auto kept = frame.rt_world;
    EXPECT_EQ(collect_rt_world(nullptr, frame, view, 1e9f, 16, false, 4.0f / 3), 0u);
    EXPECT_EQ(frame.rt_world, kept);
    // A radius of 0 makes no list at all.
    scene::SceneFrame other;
    other.objects = {hidden_at(1, 5)};
    EXPECT_EQ(collect_rt_world(nullptr, other, view, 0, 16, false, 4.0f / 3), 0u);
    EXPECT_FALSE(other.rt_world);
}

TEST(RtWorldCollect, DetailLevelIsChosenAgainFromTheModelHeader) {
    std::vector<uint8_t> ram(scene::kGuestRamSize, 0);
    const uint32_t model = 0x1000;
    auto put_f = [&](uint32_t at, float v) { std::memcpy(&ram[at], &v, 4); };
    auto put_u = [&](uint32_t at, uint32_t v) { std::memcpy(&ram[at], &v, 4); };
    put_f(model, 0);          // no maximum distance
    put_u(model + 8, 3);      // three levels
    put_f(model + 12, 100);   // level 0 up to d2 100
    put_f(model + 44, 2500);  // level 1 up to d2 2500
    put_u(model + 76 + 4, 8); // level 2's record flags: lit
    ram[model + 76 + 0x1C] = 5;
    const scene::GuestRam guest{ram.data()};
    const ViewState view = view_4x3();
    scene::SceneFrame frame;
    frame.objects = {hidden_at(1, 5), hidden_at(2, 30), hidden_at(3, 80)};
    for (auto& o : frame.objects) o.model = 0x80000000u | model;
    frame.objects[2].model = 0x7FFF80u | 0x80000000u;  // header outside RAM
    ASSERT_EQ(collect_rt_world(&guest, frame, view, 1e9f, 16, false, 4.0f / 3), 2u);
    const auto& list = *frame.rt_world;
    EXPECT_EQ(list[0].part_index, 0);
    EXPECT_EQ(list[0].part, 0x80000000u | (model + 12));
    EXPECT_EQ(list[0].node_flags, 0x10);
    EXPECT_EQ(list[1].part_index, 1);
    EXPECT_EQ(list[1].node_flags, 0x11);
    // Far away the last level is taken with its lit flag and class.
    frame.objects = {hidden_at(4, 60)};
    frame.objects[0].model = 0x80000000u | model;
    ASSERT_EQ(collect_rt_world(&guest, frame, view, 1e9f, 16, false, 4.0f / 3), 1u);
    EXPECT_EQ((*frame.rt_world)[0].part_index, 2);
    EXPECT_EQ((*frame.rt_world)[0].part_byte, 5);
}

TEST(RtWorldKeys, KeysFollowIdentityDetailAndLook) {
    scene::SceneObject a = hidden_at(0x80123450u, 1);
    scene::SceneObject b = a;
    EXPECT_EQ(rtw::identity_key(a), uint64_t{0x80123450u} << 32);
    EXPECT_EQ(rtw::world_key(a), rtw::world_key(b));
    b.part += 32;
    EXPECT_NE(rtw::world_key(a), rtw::world_key(b));
    EXPECT_EQ(rtw::appearance_key(a), rtw::appearance_key(b));
    b.extra_texture = 0x20003;
    EXPECT_NE(rtw::appearance_key(a), rtw::appearance_key(b));
    b = a;
    b.flags |= 0x10000000u;
    EXPECT_NE(rtw::appearance_key(a), rtw::appearance_key(b));
}

// The scene driver's world plug collects each stored frame's world list
// with the frame's own camera record (what the scene source's worker does),
// then the driver's own selection keeps only what the game drew: the list
// holds the hidden objects nearest first, the frame the drawn one.
TEST(RtWorldCollect, TheDriversPlugCollectsEachStoredFrameFromItsOwnCamera) {
    struct Renderer final : DriverRenderer {
        ViewState view_of(const scene::SceneFrame& f) const override { return view_of_frame(f); }
        void render(const scene::GuestRam&, const scene::SceneFrame&, const ViewState&, const scene::SceneFrame*,
                    const ViewState*, const std::vector<int32_t>*, FrameInfo*) override {}
        void set_title_finish(float) override {}
        float game_width() const override { return 512; }
    } renderer;
    scene::SceneFrame frame;
    frame.capture_seq = 1;
    frame.camera.params_a[0] = frame.camera.params_a[1] = 256;
    frame.camera.params_a[2] = 256;
    frame.camera.params_a[3] = 192;
    frame.camera.params_a[9] = 1;
    frame.camera.params_a[10] = 0.75f;
    frame.camera.view = scene::kMatIdentity;
    frame.objects = {hidden_at(1, 30), hidden_at(2, 10, true), hidden_at(3, 5)};
    scene::rebuild_draw_order(frame);

    // What the worker's route makes of the same capture.
    scene::SceneFrame expected = frame;
    ASSERT_EQ(collect_rt_world(nullptr, expected, view_of_frame(expected), 1e9f, 16, false, 4.0f / 3), 2u);

    struct Case {
        float radius;
        bool listed;
    };
    for (const Case c : {Case{1e9f, true}, Case{0.0f, false}}) {
        SCOPED_TRACE(c.radius);
        DriverOptions options;
        options.rt_world_radius = c.radius;
        options.rt_world_budget = 16;
        SceneDriver driver(&renderer, options);
        RtWorldCollection world;
        driver.set_effects(&world);
        driver.submit(frame, 1, 100, 0, nullptr, 0);
        DisplayedFrame out;
        const scene::SceneFrame* shown = driver.advance(100, out);
        ASSERT_NE(shown, nullptr);
        ASSERT_EQ(shown->objects.size(), 1u) << "the driver keeps only what the game drew";
        EXPECT_EQ(shown->objects[0].node, 2u);
        ASSERT_EQ(shown->rt_world != nullptr, c.listed);
        if (!c.listed) continue;
        std::vector<std::uint32_t> listed, wanted;
        for (const scene::SceneObject& o : *shown->rt_world) listed.push_back(o.node);
        for (const scene::SceneObject& o : *expected.rt_world) wanted.push_back(o.node);
        EXPECT_EQ(listed, (std::vector<std::uint32_t>{3, 1}));
        EXPECT_EQ(listed, wanted);
    }
}

}  // namespace
}  // namespace qel::scene_render
