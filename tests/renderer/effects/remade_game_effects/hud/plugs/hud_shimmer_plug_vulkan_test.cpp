// The HUD's turbo cues through the whole frame on the Vulkan device
// (lavapipe where no GPU is present), read back: a grey turbo bar of a hero
// at full rage, against the same bar without rage. Drawn into the scene
// colour (no 2D layer), the cues add light: the whole bar glows and two
// ticks at 30 % and 60 % of it are brighter still. Drawn into the caller's
// 2D layer, they go through the layer's own pipeline, which blends them
// over the bar: the ticks tint it at 30 % and 60 %. Either way nothing of
// the cues leaves the bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/core/solid_disk.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

constexpr std::uint32_t kBar = 0x00050001u;
constexpr std::uint32_t kWidth = 256, kHeight = 192;

// Texture set 5: a grey turbo bar of 16 x 8 texels.
class BarDisk final : public test::SolidDisk {
public:
    BarDisk() : SolidDisk({{kBar, 16, 8, 0x606060FFu}}, {{5, {"hud_plain", "TRBO_BAR01"}, "hud"}}) {}
};

class HudShimmerPlugVulkan : public qel::test::VulkanDeviceFixture {
protected:

    // The layer after one frame of hero 0's bar (200 game units wide from
    // x 0, so its centre lies in the first player's panel) at `rage`.
    std::vector<std::uint32_t> frame_with_bar(float rage, bool into_layer) {
        CallerTargets caller(*device, kWidth, kHeight);
        OutputTargets out = caller.views;
        if (!into_layer) out.layer = {};
        RenderOptions o = test::small_options();
        o.width = kWidth;
        o.height = kHeight;
        BarDisk disk;
        SceneRenderer renderer(o, static_cast<TextureSupply*>(&disk), DeviceBinding{device.get()});
        scene::SceneFrame frame;
        scene::BlitRecord b;
        b.texture = kBar;
        b.x = 0;
        b.y = 96;
        b.w = 200;
        b.h = 48;
        b.params[0] = 1.0f;
        b.params[2] = 1.0f;
        b.params[4] = 1.0f;
        b.word_48 = 0xFFFFFFFFu;
        frame.blits.push_back(b);
        frame.heroes_valid = true;
        frame.heroes[0].valid = 1;
        frame.heroes[0].turbo = rage;
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.time = 1.0f;  // between two light sweeps
        renderer.render(req, out, nullptr);
        renderer.wait_for_gpu();
        EXPECT_EQ(renderer.stats().blits, 1u);
        return test::read_colour(*device, caller, into_layer ? caller.layer : caller.colour);
    }

};

int brightness(std::uint32_t p) { return int(p & 0xFF) + int((p >> 8) & 0xFF) + int((p >> 16) & 0xFF); }

// The bar's extent in a read-back: the pixels that differ from the top-left
// one (the layer's transparency, or the scene's background).
struct Extent {
    int left = int(kWidth), right = -1, top = int(kHeight), bottom = -1;
};
Extent bar_extent(const std::vector<std::uint32_t>& px) {
    Extent e;
    for (int y = 0; y < int(kHeight); ++y)
        for (int x = 0; x < int(kWidth); ++x)
            if (px[std::size_t(y) * kWidth + std::size_t(x)] != px[0])
                e.left = std::min(e.left, x), e.right = std::max(e.right, x), e.top = std::min(e.top, y),
                e.bottom = std::max(e.bottom, y);
    return e;
}

TEST_F(HudShimmerPlugVulkan, TheCuesLightTheBarAtItsTicksAndStayOnIt) {
    for (const bool into_layer : {false, true}) {
        SCOPED_TRACE(into_layer ? "into the 2D layer" : "into the scene colour");
        const std::vector<std::uint32_t> plain = frame_with_bar(0.0f, into_layer), full = frame_with_bar(100.0f, into_layer);
        ASSERT_EQ(plain.size(), full.size());
        const Extent e = bar_extent(plain);
        ASSERT_GT(e.right - e.left, 40) << "the bar is drawn";
        ASSERT_GT(e.bottom - e.top, 4);
        const int row = (e.top + e.bottom) / 2;
        const auto at = [&](const std::vector<std::uint32_t>& px, int x) {
            return px[std::size_t(row) * kWidth + std::size_t(x)];
        };
        const int span = e.right - e.left + 1;
        const int tick1 = e.left + int(0.3f * float(span)), tick2 = e.left + int(0.6f * float(span));
        const int between = e.left + int(0.45f * float(span)), end = e.left + int(0.9f * float(span));
        // Without rage: one grey from end to end.
        EXPECT_LE(std::abs(brightness(at(plain, tick1)) - brightness(at(plain, between))), 3);
        // The strongest change near each tick, against the bar between them.
        const auto tick_change = [&](int x) {
            int best = 0;
            for (int dx = -2; dx <= 2; ++dx)
                best = std::max(best, std::abs(brightness(at(full, x + dx)) - brightness(at(plain, x + dx))));
            return best;
        };
        const int glow = std::abs(brightness(at(full, between)) - brightness(at(plain, between)));
        for (const int x : {tick1, tick2}) EXPECT_GE(tick_change(x), glow + 8) << "a tick at column " << x;
        if (!into_layer) {
            for (const int x : {between, end})
                EXPECT_GE(brightness(at(full, x)), brightness(at(plain, x)) + 20) << "the glow at column " << x;
            for (const int x : {tick1, tick2})
                EXPECT_GE(brightness(at(full, x)), brightness(at(full, between)) + 20) << "brighter at " << x;
        }
        // Outside the bar the picture stays as it was.
        int changed = 0;
        for (int y = 0; y < int(kHeight); ++y)
            for (int x = 0; x < int(kWidth); ++x) {
                if (x >= e.left - 1 && x <= e.right + 1 && y >= e.top - 1 && y <= e.bottom + 1) continue;
                const std::size_t i = std::size_t(y) * kWidth + std::size_t(x);
                if (full[i] != plain[i]) ++changed;
            }
        EXPECT_EQ(changed, 0);
    }
}

}  // namespace
}  // namespace qel::scene_render
