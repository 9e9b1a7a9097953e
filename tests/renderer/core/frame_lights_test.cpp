// The frame's dynamic lights for the lighting mood, gathered from what the
// renderer draws: a drawn object whose texture is named as self-luminous
// gives one light at its run's centre in view space, coloured by the
// texture's mean colour; plain textures, undrawn objects and a supply
// without names give none; the lights reach the frame constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kWall = 0x00030000u, kTorch = 0x00030001u;

struct NamedDisk final : TextureSupply {
    bool names = true;
    bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc&) override { return false; }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam&, std::uint32_t, scene::Image&, std::string&) override { return false; }
    bool load(const scene::GuestRam&, std::uint32_t, scene::Image&) override { return false; }
    std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t set) override {
        if (!names || set != 3) return {};
        return {"WALL", "TORCH2"};
    }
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
    void render() {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        impl.render(req, caller.views, nullptr);
    }
};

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
    disk.names = false;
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
