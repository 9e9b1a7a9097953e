// De-lit copies in the frame on the recording device: with ray-traced
// lighting a world texture is prepared with its de-lit copy, and an opaque
// surface drawn in a traced frame binds the copy in place of the texture;
// without ray tracing, or with de-lighting off, the texture itself is drawn
// and no copy is made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kStone = 0x00030001u;

gpu::ShaderCode stand_in(std::string_view blob) {
    return gpu::ShaderCode{std::string(blob), "cs_6_6", std::vector<std::uint8_t>(blob.begin(), blob.end())};
}

// 16 x 16 grey stone with painted light: bright at the top, dark below.
std::vector<std::uint8_t> painted_stone() {
    std::vector<std::uint8_t> t(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = &t[std::size_t(4 * (16 * y + x))];
            const int v = 200 - 9 * y + ((x * 7 + y * 3) % 5) * 4;
            p[0] = std::uint8_t(v), p[1] = std::uint8_t(v - 6), p[2] = std::uint8_t(v - 12), p[3] = 255;
        }
    return t;
}

struct DelitFrame {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;

    test::FakeEnvironment env;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);

    // `shade_lit`: the square is a lit model (stream kind 2 with a lit
    // light-map record) whose light map cannot be had, so it is shaded by
    // its lights like a character.
    DelitFrame(int rt_level, int delit, bool shade_lit = false, const char* characters = nullptr) {
        if (characters != nullptr) env.values["QEL_SCENE_DELIT_CHARS"] = characters;
        gpu::RayTracingFeatures f;
        f.acceleration_structures = f.ray_queries = f.heap_indexing = f.full_binding = f.build_commands = true;
        device.offer_ray_tracing(f);
        RenderOptions o = test::small_options();
        o.rt_level = rt_level;
        o.delit = delit;
        DeviceBinding b{&device};
        b.rt_shaders = stand_in;
        impl = std::make_unique<SceneRenderer::Impl>(o, b, env.lookup());
        SceneResources& r = *impl->resources;
        const std::vector<std::uint8_t> stone = painted_stone();
        r.adopt_texture(kStone, r.prepare_texture(stone.data(), 16, 16, 0, true, "stone"), 0, -1, 0);
        std::unique_ptr<scene::Mesh> mesh = test::square_mesh(4.0f, kStone, 255);
        if (shade_lit) {
            mesh->stream_type = 2;
            scene::LightMapDesc lm;
            lm.record = 0x80001000u;
            mesh->lightmaps.push_back(lm);
            ram[0x1000] = 1;
        }
        r.adopt_mesh(0x80100000u, std::move(mesh));
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
        frame.draw_order = {0};
    }
    ~DelitFrame() { impl.reset(); }

    // The first texture slot bound for the square's draw.
    std::uint32_t drawn_slot() {
        const std::size_t start = device.executed().size();
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        impl->render(req, caller.views, nullptr);
        std::uint32_t slot = 0;
        for (std::size_t i = start; i < device.executed().size(); ++i) {
            const gpu::RecordedCall& c = device.executed()[i];
            if (c.op == "set_table" && c.args[0] == 2) slot = std::uint32_t(c.args[1]);
            if (c.op == "draw_indexed") return slot;
        }
        return 0;
    }
    Tex stone() {
        Tex scratch;
        const Tex* t = impl->resources->textures().texture_ref({}, kStone, scratch, true);
        return t != nullptr ? *t : Tex{};
    }
};

TEST(DelitFrame, ATracedFrameDrawsTheDelitCopyOfAnOpaqueWorldTexture) {
    DelitFrame f(2, -1);
    ASSERT_NE(f.impl->rt_lighting, nullptr);
    const std::uint32_t slot = f.drawn_slot();
    ASSERT_TRUE(f.impl->rt_apply_state.executed);
    const Tex t = f.stone();
    ASSERT_TRUE(t.valid);
    ASSERT_NE(t.delit_srv, 0u) << "the world texture got its de-lit copy";
    EXPECT_NE(t.delit_srv, t.srv);
    EXPECT_EQ(slot, t.delit_srv) << "the copy is drawn in the texture's place";
}

TEST(DelitFrame, WithoutRayTracingOrWithDelightingOffTheTextureItselfIsDrawn) {
    struct Case {
        int rt_level, delit;
        const char* what;
    };
    for (const Case c : {Case{0, -1, "no ray tracing"}, Case{2, 0, "de-lighting off"}}) {
        SCOPED_TRACE(c.what);
        DelitFrame f(c.rt_level, c.delit);
        const std::uint32_t slot = f.drawn_slot();
        const Tex t = f.stone();
        ASSERT_TRUE(t.valid);
        EXPECT_EQ(t.delit_srv, 0u) << "no copy is made";
        EXPECT_EQ(slot, t.srv);
    }
}

// A surface shaded by its lights (the characters' kind of surface) takes the
// copy only with the characters switch on.
TEST(DelitFrame, ShadeLitSurfacesTakeTheCopyOnlyWithTheCharactersSwitch) {
    struct Case {
        const char* characters;
        bool copy;
    };
    for (const Case c : {Case{nullptr, false}, Case{"0", false}, Case{"1", true}}) {
        SCOPED_TRACE(c.characters ? c.characters : "(unset)");
        DelitFrame f(2, -1, true, c.characters);
        const std::uint32_t slot = f.drawn_slot();
        const Tex t = f.stone();
        ASSERT_NE(t.delit_srv, 0u);
        EXPECT_EQ(slot, c.copy ? t.delit_srv : t.srv);
    }
}

}  // namespace
}  // namespace qel::scene_render
