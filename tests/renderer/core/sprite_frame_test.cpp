// The frame's sprites through the whole pass sequence on the recording
// device: drawn between the translucent objects by distance, the rest
// after the objects, with their audit lines; none while the effects are off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/recording/recording_ray_tracing.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;
using test::small_options;

constexpr std::uint32_t kTexture = 0x00030001u;

scene::SpriteNode sprite_at(std::uint32_t id, float z) {
    scene::SpriteNode n;
    n.node = id;
    n.sprite = id + 0x40;
    n.texture = kTexture;
    n.view_position[2] = n.position[2] = z;
    n.s_10[2] = n.s_10[4] = 1.0f;
    n.s_24 = 0xFFFFFFu;
    n.s_34[0] = n.s_34[1] = 1.0f;
    n.s_34[2] = n.s_34[3] = 0.5f;
    return n;
}

struct SpriteScene {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    std::filesystem::path path;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;

    // `traced`: the device offers ray tracing and the renderer traces.
    explicit SpriteScene(RenderOptions o = small_options(), bool traced = false) {
        path = std::filesystem::temp_directory_path() / ("qel_sprite_audit_" + std::to_string(::getpid()) + ".txt");
        env.values["QEL_SCENE_AUDIT"] = path.string();
        DeviceBinding binding{&device};
        if (traced) {
            gpu::RayTracingFeatures f;
            f.acceleration_structures = f.ray_queries = f.heap_indexing = f.full_binding = f.build_commands = true;
            device.offer_ray_tracing(f);
            o.rt_level = 1;
            binding.rt_shaders = [](std::string_view blob) {
                return gpu::ShaderCode{std::string(blob), "cs_6_6", std::vector<std::uint8_t>(blob.begin(), blob.end())};
            };
        }
        ::testing::internal::CaptureStderr();
        impl = std::make_unique<SceneRenderer::Impl>(o, binding, env.lookup());
        ::testing::internal::GetCapturedStderr();
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        impl->resources->adopt_texture(kTexture, impl->resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"),
                                       0, -1, 0);
        impl->resources->adopt_mesh(0x80100000u, test::square_mesh(0.5f, kTexture));
        // One opaque object, then translucent ones at squared distances 400 and 25.
        const float depths[3] = {10, 20, 5};
        for (int k = 0; k < 3; ++k) {
            frame.objects.push_back(test::object_at(0x80200000u + 0x40 * k, 0x80100000u, 0, 0, depths[k]));
            frame.objects.back().deferred = k >= 1 ? 1 : 0;
            frame.objects.back().sort_key = depths[k] * depths[k];
        }
        frame.draw_order = {0, 1, 2};
        // Sprites at 900, 100 and 4.
        frame.sprites = {sprite_at(0x80300002u, 2), sprite_at(0x80300000u, 30), sprite_at(0x80300001u, 10)};
    }
    ~SpriteScene() { std::filesystem::remove(path); }
    std::string audit_text() const {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The audit's drawn batches and sprites in order: 'o' an object's
    // batch, 's' a sprite.
    std::string audited_draws() const {
        std::string out;
        std::istringstream lines(audit_text());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("B ", 0) == 0 && line.find(" drawn ") != std::string::npos) out += 'o';
            else if (line.rfind("S ", 0) == 0 && line.find(" drawn") != std::string::npos) out += 's';
        }
        return out;
    }
    // Each scene draw in order: 'o' an object, 's' a sprite (six ring vertices).
    std::string draws() const {
        std::string out;
        for (const gpu::RecordedCall& c : device.executed()) {
            if (c.op == "draw_indexed") out += 'o';
            else if (c.op == "draw" && c.text.rfind("draw 6 ", 0) == 0) out += 's';
        }
        return out;
    }
};

TEST(SpriteFrame, SpritesDrawBetweenTheTranslucentObjectsByDistanceAndTheRestAfter) {
    SpriteScene s;
    if (!s.impl->audit.on()) GTEST_SKIP() << "the audit log is named by another variable";
    s.impl->render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    // Opaque object, the far sprite, the object at 400, the sprite at 100,
    // the object at 25, then the nearest sprite after the walk.
    EXPECT_EQ(s.draws(), "ososos");
    EXPECT_EQ(s.impl->sprite_drain->counters.drawn, 3u);
    const std::string text = s.audit_text();
    const std::size_t far = text.find("S 80300000 - drawn"), mid = text.find("S 80300001 - drawn"),
                      near = text.find("S 80300002 - drawn");
    ASSERT_NE(far, std::string::npos) << text;
    ASSERT_NE(mid, std::string::npos) << text;
    ASSERT_NE(near, std::string::npos) << text;
    EXPECT_LT(far, mid);
    EXPECT_LT(mid, near);
}

// A traced frame draws its late part after the lighting: the sprites go
// between the late objects by distance. Translucent objects the game does
// not mark as blended stay in the early part, and the sprites follow the
// walk.
TEST(SpriteFrame, InTracedFramesSpritesDrawBetweenTheLateObjects) {
    struct Case {
        const char* name;
        std::uint32_t flags;  // of the two translucent objects
        const char* draws;
    };
    const Case cases[] = {{"blended: the late part", 0x00800000u, "ososos"},
                          {"late blend", 0x40000000u, "ososos"},
                          {"unmarked: the early part", 0, "ooosss"}};
    for (const Case& c : cases) {
        SpriteScene s(small_options(), true);
        for (scene::SceneObject& o : s.frame.objects)
            if (o.deferred) o.flags |= c.flags;
        s.impl->render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
        if (!s.impl->audit.on()) GTEST_SKIP() << "the audit log is named by another variable";
        ASSERT_TRUE(s.impl->rt_active) << c.name;
        EXPECT_EQ(s.audited_draws(), c.draws) << c.name;
        EXPECT_EQ(s.impl->order.boundary, c.flags ? 1u : 3u) << c.name;
    }
}

TEST(SpriteFrame, WithoutTranslucentObjectsEverySpriteFollowsTheObjects) {
    SpriteScene s;
    for (scene::SceneObject& o : s.frame.objects) o.deferred = 0;
    s.impl->render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    EXPECT_EQ(s.draws(), "ooosss");
}

TEST(SpriteFrame, EffectsOffDrawsNoSprite) {
    RenderOptions o = small_options();
    o.effects = 0;
    SpriteScene s(o);
    s.impl->render(test::request_for(s.frame, test::plain_view()), s.caller.views, nullptr);
    EXPECT_EQ(s.draws(), "");
    EXPECT_EQ(s.impl->sprite_drain->counters.drawn, 0u);
}

}  // namespace
}  // namespace qel::scene_render
