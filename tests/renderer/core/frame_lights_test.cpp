// The frame's dynamic lights for the lighting mood, gathered from what the
// renderer draws: a drawn object whose texture is named as self-luminous
// gives one light at its run's centre in view space, coloured by the
// texture's mean colour; plain textures, undrawn objects and a supply
// without names give none; the lights reach the frame constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/gore_state.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kWall = 0x00030000u, kTorch = 0x00030001u;

struct NamedDisk final : test::NamedTextureSet {
    NamedDisk() : NamedTextureSet({"WALL", "TORCH2"}) {}
};

struct MoodScene {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x800000);
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    SceneRenderer::Impl impl;
    scene::SceneFrame frame;

    static RenderOptions options() {
        RenderOptions o = test::small_options();
        o.lighting_mood = 1;
        return o;
    }
    explicit MoodScene(NamedDisk& disk) : impl(options(), DeviceBinding{&device}, test::FakeEnvironment{}.lookup(), &disk) {
        const auto orange = test::solid(4, 4, 0xFF8000FFu), grey = test::solid(4, 4, 0x808080FFu);
        impl.resources->adopt_texture(kTorch, impl.resources->prepare_texture(orange.data(), 4, 4, 0, true, "torch"),
                                      0, -1, 0);
        impl.resources->adopt_texture(kWall, impl.resources->prepare_texture(grey.data(), 4, 4, 0, true, "wall"), 0,
                                      -1, 0);
        impl.resources->meshes().adopt_mesh(0x80100000u, test::square_mesh(1.0f, kTorch));
        impl.resources->meshes().adopt_mesh(0x80100100u, test::square_mesh(1.0f, kWall));
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 2, 1, 10));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, -2, 0, 8));
        frame.objects.push_back(test::object_at(0x80200200u, 0x80100000u, 0, 0, 6));  // not in the draw order
        frame.draw_order = {0, 1};
    }
    void render(const gore::GoreState* gore = nullptr, float time = 0, std::uint32_t enhancements = 0) {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        req.values.time = time;
        req.gore.state = gore;
        req.gore.enhancements = enhancements;
        impl.render(req, caller.views, nullptr);
    }
    // The mood's light nearest `at`, or null when it has none within 1.
    const MoodLight* light_at(const float (&at)[3]) const {
        const MoodLight* best = nullptr;
        float d_best = 1.0f;
        for (const MoodLight& l : impl.mood_values.lights) {
            const float d = std::hypot(l.position[0] - at[0], l.position[1] - at[1], l.position[2] - at[2]);
            if (d < d_best) d_best = d, best = &l;
        }
        return best;
    }
};

// The gameplay effects of the frame's gore give light in play: a fire burst
// while it burns, a summoning with its enhancement on; a burst past its
// time gives none.
TEST(RendererFrameLights, GoreBurstsAndSummonsCastDynamicLights) {
    NamedDisk disk;
    disk.named = false;  // no luminous draws: only the effects light
    struct Case {
        const char* what;
        float age;
        bool summon;
        std::uint32_t enhancements;
        bool lit;
    };
    const Case cases[] = {
        {"a fresh fire burst", 0.1f, false, 0, true},
        {"a burnt-out fire burst", 0.7f, false, 0, false},
        {"a summoning", 0.1f, true, 0x200, true},
        {"a summoning without its enhancement", 0.1f, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MoodScene s(disk);
        if (!s.impl.mood.lights || s.impl.mood.mood <= 0) GTEST_SKIP() << "the mood or its lights are switched off";
        gore::GoreState g;
        const float at[3] = {1, 2, 12};
        if (c.summon) {
            gore::SummonEvent e;
            std::copy(at, at + 3, e.pos);
            e.size = 0;
            e.birth = 5.0f;
            e.colour[0] = 0.4f, e.colour[1] = 0.6f, e.colour[2] = 1.0f;
            g.summons.push_back(e);
        } else {
            gore::GoreBurst b;
            std::copy(at, at + 3, b.pos);
            b.radius = 1.0f;
            b.birth = 5.0f;
            b.kind = 10;
            g.bursts.push_back(b);
        }
        s.render(&g, 5.0f + c.age, c.enhancements);
        const MoodLight* l = s.light_at(at);
        EXPECT_EQ(l != nullptr, c.lit);
        if (l != nullptr && !c.summon) {
            EXPECT_GT(l->colour[0], l->colour[2]) << "a fire burst is orange";
        }
    }
}

TEST(RendererFrameLights, ALuminousTextureLightsTheMoodAtItsRunCentre) {
    NamedDisk disk;
    MoodScene s(disk);
    if (!s.impl.mood.lights || s.impl.mood.mood <= 0) GTEST_SKIP() << "the mood or its lights are switched off";
    s.render();
    const MoodValues& m = s.impl.mood_values;
    ASSERT_TRUE(m.dynamic_lights);
    ASSERT_EQ(m.lights.size(), 1u) << "only the torch of the drawn objects glows";
    const MoodLight& l = m.lights[0];
    EXPECT_NEAR(l.position[0], 2.0f, 1e-4f);
    EXPECT_NEAR(l.position[1], 1.0f, 1e-4f);
    EXPECT_NEAR(l.position[2], 10.0f, 1e-4f);
    EXPECT_GT(l.colour[0], 0.9f) << "the texture's orange";
    EXPECT_NEAR(l.colour[1], 0.5f, 0.05f);
    EXPECT_LT(l.colour[2], 0.05f);
    EXPECT_GT(l.intensity, 0.0f);
    EXPECT_GT(l.radius, 0.0f);
    EXPECT_EQ(s.impl.frame_cb.relight2[1], 1.0f) << "one mood light in the frame constants";
}

// A hero's held item lights at its tip whatever its texture, in the colour
// of its brightest texture (the grey wall: white).
TEST(RendererFrameLights, AHeldItemLightsAtItsTip) {
    NamedDisk disk;
    MoodScene s(disk);
    if (!s.impl.mood.lights || s.impl.mood.mood <= 0) GTEST_SKIP() << "the mood or its lights are switched off";
    auto put = [&](std::uint32_t offset, std::uint32_t value) {
        for (int b = 0; b < 4; ++b) s.ram[offset + b] = std::uint8_t(value >> (8 * b));
    };
    put(rules::hero_record::kFirst + rules::hero_record::kActive, 1);
    put(rules::hero_record::kFirst + rules::hero_record::kPrimaryItem, 0x80200100u);
    s.render();
    const MoodValues& m = s.impl.mood_values;
    ASSERT_EQ(m.lights.size(), 2u);
    const MoodLight* held = nullptr;
    for (const MoodLight& l : m.lights)
        if (l.position[0] < 0) held = &l;
    ASSERT_NE(held, nullptr);
    EXPECT_NEAR(held->position[0], -2.0f, 1e-4f);
    EXPECT_NEAR(held->position[2], 8.0f, 1e-4f);
    EXPECT_NEAR(held->colour[0], 1.0f, 1e-3f);
    EXPECT_NEAR(held->colour[2], 1.0f, 1e-3f);
}

TEST(RendererFrameLights, NoNamesNoLights) {
    NamedDisk disk;
    disk.named = false;
    MoodScene s(disk);
    if (!s.impl.mood.lights || s.impl.mood.mood <= 0) GTEST_SKIP() << "the mood or its lights are switched off";
    s.render();
    EXPECT_TRUE(s.impl.mood_values.dynamic_lights);
    EXPECT_TRUE(s.impl.mood_values.lights.empty());
    EXPECT_EQ(s.impl.frame_cb.relight2[1], 0.0f);
}

// A shown sprite with the torch texture lights at its view position; the
// same sprite hidden by its record gives no light.
TEST(RendererFrameLights, AShownLuminousSpriteLightsAtItsPlace) {
    for (const bool hidden : {false, true}) {
        NamedDisk disk;
        MoodScene s(disk);
        if (!s.impl.mood.lights || s.impl.mood.mood <= 0) GTEST_SKIP() << "the mood or its lights are switched off";
        s.frame.draw_order = {1};  // the wall only
        scene::SpriteNode n;
        n.node = 0x80300000u;
        n.sprite = 0x80300040u;
        n.texture = kTorch;
        n.s_04 = hidden ? 1 : 0;
        n.s_24 = 0xFFFFFFu;
        n.s_34[0] = n.s_34[1] = 1.0f;
        const float at[3] = {3, 2, 12};
        for (int k = 0; k < 3; ++k) n.view_position[k] = n.position[k] = at[k];
        s.frame.sprites = {n};
        s.render();
        const MoodValues& m = s.impl.mood_values;
        if (hidden) {
            EXPECT_TRUE(m.lights.empty()) << "a hidden sprite";
            continue;
        }
        ASSERT_EQ(m.lights.size(), 1u);
        EXPECT_NEAR(m.lights[0].position[0], 3.0f, 1e-4f);
        EXPECT_NEAR(m.lights[0].position[1], 2.0f, 1e-4f);
        EXPECT_NEAR(m.lights[0].position[2], 12.0f, 1e-4f);
    }
}

}  // namespace
}  // namespace qel::scene_render
