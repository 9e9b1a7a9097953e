// The HUD's turbo cues in a frame on the recording device: a drawn blit of a
// turbo bar texture (told by its name) with its hero's rage from the
// capture gets the cues after it, additive, with the gold ticks at full
// rage; a bar of a hero without rage, a texture of another name, a frame
// without hero records and a turbo-cue mask of 0 get none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/drawn_constants.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/core/solid_disk.h"

namespace qel::scene_render {
namespace {

using test::small_options;

constexpr std::uint32_t kBar = 0x00050001u, kPlain = 0x00050000u;

// Texture set 5 of the game disk: a plain picture and a turbo bar, 16 x 8
// texels each; its names are counted as they are asked for.
class HudDisk final : public test::SolidDisk {
public:
    HudDisk()
        : SolidDisk({{kPlain, 16, 8, 0x2060C0FFu}, {kBar, 16, 8, 0x2060C0FFu}},
                    {{5, {"hud_plain", "trbo_bar01"}, "hud"}}) {}
};

// One cue or blit draw as its draw constants give it.
struct DrawnQuad {
    float c0[4];
    std::uint32_t blend_src, blend_dst;
};

std::vector<DrawnQuad> drawn(gpu::RecordingDevice& device, std::uint32_t draws) {
    std::vector<DrawnQuad> out;
    for (const DrawConstants& cb : test::draw_constants(device, draws)) {
        if ((cb.flags & draw_flag::screen) == 0) continue;
        DrawnQuad q;
        std::memcpy(q.c0, cb.c0, sizeof q.c0);
        q.blend_src = cb.blend_src;
        q.blend_dst = cb.blend_dst;
        out.push_back(q);
    }
    return out;
}

struct HudFrame {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    test::FakeEnvironment env;
    HudDisk disk;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;

    void make() {
        impl = std::make_unique<SceneRenderer::Impl>(small_options(), DeviceBinding{&device}, env.lookup(), &disk);
    }
    // Hero 0's panel: a blit of `texture` 64 game units wide at x 16.
    void panel(std::uint32_t texture, float rage, bool heroes_read = true) {
        scene::BlitRecord b;
        b.texture = texture;
        b.x = 16;
        b.y = 320;
        b.w = 64;
        b.h = 16;
        b.params[0] = 1.0f;
        b.params[2] = 1.0f;
        b.params[4] = 1.0f;
        b.word_48 = 0xFFFFFFFFu;
        frame.blits = {b};
        frame.heroes_valid = heroes_read;
        frame.heroes[0].valid = 1;
        frame.heroes[0].turbo = rage;
    }
    // One frame (its texture is read on first use); its screen draws.
    std::vector<DrawnQuad> render() {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.time = 2.0f;
        impl->render(req, caller.views, nullptr);
        impl->wait();
        EXPECT_EQ(impl->stats.blits, 1u);
        return drawn(device, impl->stats.draws);
    }
};

bool gold(const DrawnQuad& q) { return q.c0[0] == 1.6f && q.c0[1] == 1.32f && q.c0[2] == 0.78f; }

TEST(HudShimmerPlug, AFullTurboBarGetsAdditiveCuesWithGoldTicksAfterItsBlit) {
    HudFrame f;
    f.make();
    ASSERT_NE(f.impl->hud_shimmer, nullptr) << "the cues are on by default";
    f.panel(kBar, 100.0f);
    const std::vector<DrawnQuad> quads = f.render();
    ASSERT_GE(quads.size(), 4u) << "the bar's blit, then two ticks and the full bar's glow at least";
    EXPECT_TRUE(gold(quads[1])) << "the ticks first";
    EXPECT_NE(quads[0].blend_dst, glide_blend::one) << "the blit itself is drawn as the game drew it";
    int ticks = 0;
    for (std::size_t i = 1; i < quads.size(); ++i) {
        EXPECT_EQ(quads[i].blend_src, glide_blend::src_alpha) << "cue " << i;
        EXPECT_EQ(quads[i].blend_dst, glide_blend::one) << "cue " << i << " adds light";
        EXPECT_GT(quads[i].c0[3], 0.0f);
        EXPECT_LE(quads[i].c0[3], 1.0f);
        if (gold(quads[i])) ++ticks;
    }
    EXPECT_EQ(ticks, 2) << "at 30 % and 60 % of the bar";
    EXPECT_EQ(f.impl->hud_shimmer->shimmer.states[0].level, 3);
    EXPECT_GT(f.impl->hud_shimmer->shimmer.states[0].full_width, 0.0f);
    EXPECT_TRUE(f.impl->hud_shimmer->elements.empty()) << "the frame's elements are used up";
}

// What keeps the cues away: no rage, a texture that is not a turbo bar, no
// hero records this frame, or the players' mask at 0 (then no texture's
// names are even asked for).
TEST(HudShimmerPlug, NoRageNoBarNoHeroRecordsOrAMaskOfZeroDrawOnlyTheBlit) {
    struct Case {
        const char* what;
        std::uint32_t texture;
        float rage;
        bool heroes_read;
        const char* mask;  // QEL_SCENE_TURBO_CUES, null: unset
    } cases[] = {{"no rage", kBar, 0.0f, true, nullptr},
                 {"another texture", kPlain, 100.0f, true, nullptr},
                 {"no hero records", kBar, 100.0f, false, nullptr},
                 {"mask 0", kBar, 100.0f, true, "0"},
                 {"only player 2", kBar, 100.0f, true, "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HudFrame f;
        if (c.mask != nullptr) f.env.values["QEL_SCENE_TURBO_CUES"] = c.mask;
        f.make();
        f.panel(c.texture, c.rage, c.heroes_read);
        const std::vector<DrawnQuad> quads = f.render();
        EXPECT_EQ(quads.size(), 1u) << "the blit alone";
        if (c.mask != nullptr && c.mask[0] == '0') {
            EXPECT_EQ(f.impl->hud_shimmer, nullptr);
            EXPECT_EQ(f.disk.asked, 0);
        }
    }
}

}  // namespace
}  // namespace qel::scene_render
