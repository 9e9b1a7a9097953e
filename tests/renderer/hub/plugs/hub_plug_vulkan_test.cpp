// A hub frame drawn through the whole frame on the Vulkan device (lavapipe
// where no GPU is present) and read back: the castle portal's glow lights
// the view around where its anchor projects, its moonlit tint turns a grey
// picture blue and darker towards the corners while the camera faces the
// portal, and with the hub off, or the portal out of view, nothing changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

constexpr std::uint32_t kMesh = 0x80100000u;
constexpr std::uint32_t kGrey = 0xFF808080u;

class HubPlugVulkan : public qel::test::VulkanDeviceFixture {
protected:
    // The frame with the castle's anchor at view (x, 0, z), drawn twice
    // (both frame slots) and read back as 0xAABBGGRR.
    std::vector<std::uint32_t> draw(const std::map<std::string, std::string>& values, float x, float z,
                                    std::uint32_t background, std::uint16_t anchor = 0x7F, float time = 3.0f) {
        test::FakeEnvironment env;
        env.values = values;
        CallerTargets caller(*device, 64, 48);
        RenderOptions options = test::small_options();
        options.prewarm = 0;  // only the pipelines the frames draw with are made
        SceneRenderer::Impl impl(options, DeviceBinding{device.get()}, env.lookup());
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl.resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(kMesh, test::square_mesh(0.05f, test::kRedTexture, 255));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, kMesh, x, 0, z));
        frame.objects.back().model_set = 9;
        frame.objects.back().model_low = anchor;
        frame.draw_order = {0};
        for (int i = 0; i < 2; ++i) {
            FrameRequest req = test::request_for(frame, test::plain_view());
            req.values.game_mode = 0x400C;
            req.values.background = background;
            req.values.time = time + 0.016f * float(i);
            impl.render(req, caller.views, nullptr);
        }
        impl.wait();
        return test::read_colour(*device, caller);
    }
};

int channel(std::uint32_t pixel, int c) { return int((pixel >> (8 * c)) & 255u); }
int brightness(std::uint32_t p) { return channel(p, 0) + channel(p, 1) + channel(p, 2); }
std::uint32_t at(const std::vector<std::uint32_t>& px, int x, int y) { return px[std::size_t(y) * 64 + std::size_t(x)]; }

TEST_F(HubPlugVulkan, ThePortalsGlowLightsTheViewAroundItsAnchor) {
    const std::map<std::string, std::string> glow{{"QEL_SCENE_REALM_HUB_FX", "1"}, {"QEL_SCENE_REALM_HUB_LAYERS", "0x2"}};
    const auto on = draw(glow, 0, 30, 0xFF000000u);
    const auto off = draw({{"QEL_SCENE_REALM_HUB_FX", "0"}, {"QEL_SCENE_REALM_HUB_LAYERS", "0x2"}}, 0, 30, 0xFF000000u);
    // Around the anchor (the view's centre) and above it, where the keep's
    // glows and the light fan stand, the glow adds light; without the hub
    // the view stays black.
    int lit = 0, dark = 0;
    for (int y = 10; y < 26; ++y)
        for (int x = 24; x < 40; ++x) {
            lit += brightness(at(on, x, y));
            dark += brightness(at(off, x, y));
        }
    EXPECT_GT(lit, 16 * 16 * 30) << "glow around the anchor";
    EXPECT_LT(dark, 16 * 16 * 3) << "nothing without the hub";
    // The glow is blue moonlight.
    EXPECT_GT(channel(at(on, 32, 20), 2), channel(at(on, 32, 20), 0));
}

TEST_F(HubPlugVulkan, TheMoonlitTintFollowsTheFacedPortal) {
    const std::map<std::string, std::string> tint{{"QEL_SCENE_REALM_HUB_FX", "1"}, {"QEL_SCENE_REALM_HUB_LAYERS", "0x10"}};
    const auto faced = draw(tint, 0, 30, kGrey);
    const auto aside = draw(tint, 30, 0.5f, kGrey);  // the portal beside the camera: not faced
    const auto off = draw({{"QEL_SCENE_REALM_HUB_FX", "0"}}, 0, 30, kGrey);
    for (const auto& [x, y] : {std::pair{32, 24}, {2, 2}, {61, 45}}) {
        EXPECT_NEAR(channel(at(off, x, y), 0), 0x80, 4) << x << ", " << y << ": grey without the hub";
        EXPECT_NEAR(channel(at(aside, x, y), 0), 0x80, 4) << x << ", " << y << ": no tint for a portal not faced";
        EXPECT_NEAR(channel(at(aside, x, y), 2), 0x80, 4);
    }
    // Faced: blue over red, the centre near the inner colour (0.42, 0.64,
    // 0.92) of grey, the corners much darker.
    const std::uint32_t centre = at(faced, 32, 24), corner = at(faced, 1, 1);
    EXPECT_GT(channel(centre, 2), channel(centre, 0) + 20) << std::hex << centre;
    EXPECT_LT(brightness(corner), brightness(centre) / 2) << std::hex << corner << " " << centre;
    EXPECT_LT(brightness(centre), brightness(at(off, 32, 24)));
}

TEST_F(HubPlugVulkan, EveryPortalDrawsAroundItsAnchorAndMovesWithTime) {
    // All layers but the tint, on black, with the camera facing the anchor.
    const std::map<std::string, std::string> scenery{{"QEL_SCENE_REALM_HUB_FX", "1"}, {"QEL_SCENE_REALM_HUB_LAYERS", "0xEF"}};
    struct Portal {
        const char* name;
        std::uint16_t anchor;
    } portals[] = {{"forest", 0xE3},      {"province", 0x93}, {"ice", 0x125},      {"sky", 0x101},
                   {"dream", 0x99},       {"battlefield", 0xE4}, {"mountain", 0x7E}, {"desert", 0x1A3}};
    for (const Portal& p : portals) {
        const auto first = draw(scenery, 0, 30, 0xFF000000u, p.anchor, 20.0f);
        const auto later = draw(scenery, 0, 30, 0xFF000000u, p.anchor, 22.5f);
        int lit = 0, changed = 0;
        for (int y = 8; y < 40; ++y)
            for (int x = 16; x < 48; ++x) {
                lit += brightness(at(first, x, y)) > 30 ? 1 : 0;
                changed += std::abs(brightness(at(first, x, y)) - brightness(at(later, x, y))) > 6 ? 1 : 0;
            }
        EXPECT_GT(lit, 32 * 32 / 8) << p.name << ": scenery around the anchor";
        EXPECT_GT(changed, 16) << p.name << ": the scenery moves";
    }
    // Out of view (behind the camera) nothing of a portal reaches the picture.
    const auto behind = draw(scenery, 0, -30, 0xFF000000u, 0x101, 20.0f);
    int lit = 0;
    for (std::uint32_t px : behind) lit += brightness(px) > 30 ? 1 : 0;
    EXPECT_LT(lit, 64 * 48 / 20);
}

}  // namespace
}  // namespace qel::scene_render
