// Options the settings write, as a frame on the recording device reads them:
// the draw-distance word from the environment gives the far fog of its level,
// the enhancement mask gives realm mist and themed realm light where the game
// allows them, signed fog marks the fog colour, and the fog option decides
// whether the frame's fog switch reaches the draws.
#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/frame/frame_cb.h"
#include "tests/renderer/core/drawn_constants.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kTexture = 0x00030001u, kMesh = 0x80100000u;

// One renderer on the recording device drawing one square; `setup` may
// change the request before the frame.
struct OptionFrame {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;

    FrameRequest draw(const RenderOptions& options, std::uint32_t mode = 0x400F) {
        impl = std::make_unique<SceneRenderer::Impl>(options, DeviceBinding{&device}, env.lookup());
        const auto texels = test::solid(4, 4, 0xFFFFFFFFu);
        impl->resources->adopt_texture(kTexture, impl->resources->prepare_texture(texels.data(), 4, 4, 0, true, "t"),
                                       0, -1, 0);
        impl->resources->adopt_mesh(kMesh, test::square_mesh(1.0f, kTexture, 255));
        frame.objects = {test::object_at(0x80200000u, kMesh, 0, 0, 10)};
        frame.draw_order = {0};
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.game_mode = mode;
        req.values.fog_colour = 0xFF406080u;
        for (int i = 0; i < 64; ++i) req.values.fog_table[i] = std::uint8_t(4 * i);
        return req;
    }
    void render(const FrameRequest& req) { impl->render(req, caller.views, nullptr); }

    // The frame constants of the one frame drawn (the other slot's buffer
    // is still unwritten).
    FrameCB constants() {
        FrameCB found{};
        for (std::uint32_t id = 1; id < 4096; ++id) {
            const gpu::Resource r{id};
            try {
                if (device.buffer_desc(r).name != "frame constants") continue;
            } catch (const std::exception&) {
                continue;
            }
            FrameCB cb;
            std::memcpy(&cb, device.map(r), sizeof cb);
            if (cb.screen[0] != 0.0f) found = cb;
        }
        return found;
    }
};

std::vector<float> fog_entries(FrameCB cb) {
    std::vector<float> out;
    for (std::size_t i = 0; i < 64; ++i) out.push_back(FrameCB::packed(cb.fogt, i));
    return out;
}

std::vector<float> far_fog(const char* word) {
    OptionFrame f;
    if (word != nullptr) f.env.values["QEL_SCENE_DRAW_DISTANCE"] = word;
    f.render(f.draw(test::small_options()));
    return fog_entries(f.constants());
}

// The settings file writes "arcade", "extended" or "max"; the renderer
// read digits only, so the words never moved the fog.
TEST(FrameOptions, TheDrawDistanceWordGivesTheFogOfItsLevel) {
    const std::vector<float> arcade = far_fog("arcade"), extended = far_fog("extended"), max = far_fog("max");
    std::vector<float> table;
    for (int i = 0; i < 64; ++i) table.push_back(float(4 * i));
    EXPECT_EQ(arcade, table) << "the arcade distance keeps the game's fog";
    EXPECT_EQ(far_fog(nullptr), table);
    EXPECT_NE(extended, table);
    EXPECT_NE(max, table);
    EXPECT_NE(max, extended) << "max is its own level";
    EXPECT_EQ(far_fog("Max"), max);
    EXPECT_EQ(far_fog("2"), max);
    EXPECT_EQ(far_fog("far"), extended);
    RenderOptions exact = test::small_options();
    exact.exact565 = 1;
    OptionFrame f;
    f.env.values["QEL_SCENE_DRAW_DISTANCE"] = "max";
    f.render(f.draw(exact));
    EXPECT_EQ(fog_entries(f.constants()), table) << "the exact mode keeps the game's fog";
}

// Realm mist (bit 5) and themed realm light (bit 3) in the play mode
// 0x400F where the frame allows mist; the living fog takes the mist's place.
TEST(FrameOptions, TheEnhancementMaskSwitchesRealmMistAndThemedLight) {
    struct Case {
        const char* name;
        std::uint16_t enhancements;
        std::uint32_t mode;
        std::uint8_t mist_allowed;
        const char* living_fog;  // QEL_SCENE_LIVING_FOG, null: unset
        std::uint8_t exact565;
        float mist, themed;
    };
    const Case cases[] = {
        {"no enhancements", 0, 0x400F, 1, nullptr, 0, 0, 0},
        {"realm mist", 0x20, 0x400F, 1, nullptr, 0, 1, 0},
        {"themed light", 0x08, 0x400F, 1, nullptr, 0, 0, 1},
        {"both", 0x28, 0x400F, 1, nullptr, 0, 1, 1},
        {"mist not allowed here", 0x28, 0x400F, 0, nullptr, 0, 0, 0},
        {"another mode", 0x28, 0x400B, 1, nullptr, 0, 0, 0},
        {"living fog instead of mist", 0x28, 0x400F, 1, "standard", 0, 0, 1},
        {"exact mode", 0x28, 0x400F, 1, nullptr, 1, 0, 0},
        {"other bits only", 0x797, 0x400F, 1, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        OptionFrame f;
        if (c.living_fog != nullptr) f.env.values["QEL_SCENE_LIVING_FOG"] = c.living_fog;
        RenderOptions o = test::small_options();
        o.enhancements = c.enhancements;
        o.exact565 = c.exact565;
        FrameRequest req = f.draw(o, c.mode);
        req.values.mist_allowed = c.mist_allowed;
        req.values.floor_height = -3.5f;
        req.values.level_number = 4;
        f.render(req);
        const FrameCB cb = f.constants();
        EXPECT_EQ(cb.atmosphere[0], c.mist) << c.name;
        EXPECT_EQ(cb.atmosphere[2], c.themed) << c.name;
        if (c.mist + c.themed > 0) {
            EXPECT_EQ(cb.atmosphere[1], -3.5f) << c.name << ": the floor height";
        }
        if (c.themed > 0) {
            EXPECT_NE(cb.atmosphere_tint[0], 0.66f) << c.name << ": the level's own tint";
        }
    }
}

// Signed fog marks the fog colour; the fog option off keeps the frame's fog
// switch from the draws.
TEST(FrameOptions, SignedFogAndTheFogOptionReachTheFrame) {
    struct Case {
        std::uint8_t fog, signed_fog;
        float fog_alpha;
        bool fog_on;
    };
    for (const Case c : {Case{1, 0, 0, true}, Case{1, 1, 1, true}, Case{0, 0, 0, false}, Case{0, 1, 1, false}}) {
        OptionFrame f;
        RenderOptions o = test::small_options();
        o.fog = c.fog;
        o.signed_fog = c.signed_fog;
        FrameRequest req = f.draw(o);
        req.values.fog_switch = 1;
        f.render(req);
        EXPECT_EQ(f.constants().fogc[3], c.fog_alpha) << int(c.fog) << int(c.signed_fog);
        const std::vector<DrawConstants> draws = test::textured_draw_constants(f.device, 64);
        ASSERT_FALSE(draws.empty());
        for (const DrawConstants& d : draws)
            EXPECT_EQ((d.flags & draw_flag::fog_on) != 0, c.fog_on) << int(c.fog) << int(c.signed_fog);
    }
}

}  // namespace
}  // namespace qel::scene_render
