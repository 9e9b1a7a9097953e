// A living slime's card drawn through the renderer's frame on the Vulkan
// device (lavapipe here): a slime creature in guest RAM and, in the frame, a
// small card (a stream-9 mesh) on the creature's node. The card becomes the
// slime's dome of goo, drawn where the slime stands; the same square as a
// plain mesh stays the game's grey card.
#include <gtest/gtest.h>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/slime/living_slime.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kGrey = 0x00030001u, kCard = 0x80100000u, kSlimeNode = 0x80400000u;

int channel(std::uint32_t pixel, int c) { return int((pixel >> (8 * c)) & 255u); }

// One slime standing at (0, -1, 6) in the view (the view is the world).
void slime_creature(rules::TestRam& t) {
    const std::uint32_t a = slime::creature_table::kBase;
    t.u32(slime::creature_table::kCount, 1);
    t.u32(a, slime::creature_table::kSlimeKind);
    t.u32(a + 0x04, kSlimeNode);
    t.f32(a + 0x2C, 0.0f);
    t.f32(a + 0x30, -1.0f);
    t.f32(a + 0x34, 6.0f);
    t.u32(a + 0x9C, 1);
    t.f32(a + 0x1E4, 10.0f);
}

std::vector<std::uint32_t> draw_card(gpu::Device& device, std::uint8_t stream_type) {
    test::CallerTargets caller(device, 64, 48);
    SceneRenderer::Impl renderer(test::small_options(), DeviceBinding{&device}, test::FakeEnvironment{}.lookup());
    SceneResources& r = *renderer.resources;
    const auto grey = test::solid(4, 4, 0x808080FFu);
    r.adopt_texture(kGrey, r.prepare_texture(grey.data(), 4, 4, 0, true, "grey"), 0, -1, 0);
    r.adopt_mesh(kCard, test::square_mesh(1.5f, kGrey, -1, stream_type));
    scene::SceneFrame frame;
    frame.objects.push_back(test::object_at(kSlimeNode, kCard, 0, -0.5f, 6));
    frame.draw_order = {0};
    rules::TestRam ram;
    slime_creature(ram);
    float time = 3.0f;
    for (int i = 0; i < 3; ++i) {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = ram.ram;
        req.values.time = time += 1.0f / 60;
        renderer.render(req, caller.views, nullptr);
    }
    renderer.wait();
    return test::read_colour(device, caller);
}

TEST(SlimeCardVulkan, ASlimesCardIsDrawnAsItsDome) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    // The card's centre row, and the row where the slime stands (y = -1 at depth 6).
    const std::size_t card_centre = std::size_t(24) * 64 + 32, slime_foot = std::size_t(29) * 64 + 32;
    const std::vector<std::uint32_t> dome = draw_card(*device, 9);
    const std::vector<std::uint32_t> card = draw_card(*device, 13);
    const auto greenness = [](std::uint32_t p) { return channel(p, 1) - (channel(p, 0) + channel(p, 2)) / 2; };
    EXPECT_GT(greenness(dome[slime_foot]), greenness(card[slime_foot]) + 20)
        << "goo where the slime stands, " << std::hex << dome[slime_foot] << " against " << card[slime_foot];
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(channel(dome[card_centre], c), 8) << "no card above the dome, " << std::hex << dome[card_centre];
        EXPECT_GT(channel(card[card_centre], c), 100) << "the plain card, " << std::hex << card[card_centre];
    }
    std::size_t goo = 0;
    for (const std::uint32_t p : dome) goo += greenness(p) > 20 ? 1 : 0;
    EXPECT_GT(goo, 20u);
    EXPECT_LT(goo, 200u) << "the dome only, not the stretched card";
}

}  // namespace
}  // namespace qel::scene_render
