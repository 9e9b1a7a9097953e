// The hit flash in a frame on the recording device: a wound in the gore
// record on an object's node or on one of its ancestors puts the hit colour
// in the object's rtpad0 and the fading strength in the low byte of rtpad1;
// an object elsewhere, an old wound, or a frame without enhancement bit 0 or
// outside play gets neither.
#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/gore_state.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kMesh = 0x80100000u;
constexpr std::uint32_t kHitNode = 0x80200000u, kOtherNode = 0x80200100u;
constexpr std::uint32_t kParent = 0x80300000u, kGrandparent = 0x80300100u;
constexpr float kNearZ = 20, kFarZ = 40;

struct Drawn {
    DrawConstants hit{}, other{};
    bool found = false;
};

struct HitFrame {
    gpu::RecordingDevice device;
    test::CallerTargets caller{device, 64, 48};
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    gore::GoreState gore;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);

    explicit HitFrame(int special_fx = 0) {
        RenderOptions o = test::small_options();
        o.special_fx = special_fx;
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, test::FakeEnvironment{}.lookup());
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl->resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(kMesh, test::square_mesh(1.0f, test::kRedTexture, 255));
        scene::SceneObject hit = test::object_at(kHitNode, kMesh, 0, 0, kNearZ);
        hit.node_18 = kParent;
        frame.objects.push_back(hit);
        frame.objects.push_back(test::object_at(kOtherNode, kMesh, 0, 0, kFarZ));
        frame.draw_order = {0, 1};
        // The parent's own parent link, read from guest memory.
        const std::uint32_t link = kGrandparent;
        std::memcpy(ram.data() + (kParent & 0x7FFFFFFFu) + 0x18, &link, 4);
    }
    ~HitFrame() { impl.reset(); }

    void wound(int slot, std::uint32_t node, float time) {
        gore::GoreWound& w = gore.wounds[std::size_t(slot)];
        w.node = node;
        w.time = time;
        w.colour[0] = 1.0f, w.colour[1] = 0.5f, w.colour[2] = 0.25f;
    }
    Drawn render(float time, std::uint32_t enhancements, std::uint32_t game_mode) {
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        req.values.time = time;
        req.values.game_mode = game_mode;
        req.gore.state = &gore;
        req.gore.level = 2;
        req.gore.enhancements = enhancements;
        impl->render(req, caller.views, nullptr);
        Drawn out;
        bool hit_seen = false, other_seen = false;
        for (std::uint32_t id = 1; id < 4096; ++id) {
            const gpu::Resource r{id};
            try {
                if (device.buffer_desc(r).name != "draw constants") continue;
            } catch (const std::exception&) {
                continue;
            }
            const auto* base = static_cast<const std::uint8_t*>(device.map(r));
            for (std::uint32_t i = 0; i < impl->stats.draws; ++i) {
                DrawConstants cb;
                std::memcpy(&cb, base + std::size_t(kDrawConstantSlot) * i, sizeof cb);
                if ((cb.flags & draw_flag::tex0) == 0) continue;
                if (cb.mv[2][3] == kNearZ) out.hit = cb, hit_seen = true;
                if (cb.mv[2][3] == kFarZ) out.other = cb, other_seen = true;
            }
        }
        out.found = hit_seen && other_seen;
        return out;
    }
};

constexpr std::uint32_t kColour = 255u | 127u << 8 | 63u << 16;

// Which wound flashes the near square, and how strongly; the far square
// never flashes.
TEST(HitFlashPlug, AWoundOnTheObjectOrAnAncestorFlashesItsDraws) {
    struct Case {
        const char* name;
        std::uint32_t node;
        float age;
        std::uint32_t colour, strength;
    };
    const Case cases[] = {
        {"own node, this instant", kHitNode, 0.0f, kColour, 255},
        {"parent, half the window", kParent, 0.07f, kColour, 63},  // 255 x (1 - 0.5)^2 = 63.75
        {"grandparent via the guest link", kGrandparent, 0.07f, kColour, 63},
        {"window over", kHitNode, 0.15f, 0, 0},
        {"unrelated node", 0x80400000u, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HitFrame f;
        f.wound(3, c.node, 10.0f - c.age);
        const Drawn d = f.render(10.0f, 1, 0x400F);
        ASSERT_TRUE(d.found);
        EXPECT_EQ(d.hit.rtpad0 & 0x00FFFFFFu, c.colour);
        // With the special-effects engine the attack scale applies: no hero
        // performs a known move (the capture has no action codes), so 1.
        HitFrame fx(1);
        ASSERT_NE(fx.impl->spfx, nullptr);
        fx.wound(3, c.node, 10.0f - c.age);
        fx.gore.wounds[3].size = 6.0f;
        EXPECT_EQ(fx.render(10.0f, 1, 0x400F).hit.rtpad1 & 0xFFu, c.strength);
        EXPECT_EQ(d.hit.rtpad1 & 0xFFu, c.strength);
        EXPECT_EQ(d.other.rtpad0 & 0x00FFFFFFu, 0u);
        EXPECT_EQ(d.other.rtpad1 & 0xFFu, 0u);
    }
}

// A hit-quiet frame flashes nothing even with a fresh wound.
TEST(HitFlashPlug, EnhancementBitZeroAndPlayAreRequired) {
    struct Case {
        const char* name;
        std::uint32_t enhancements, game_mode;
    };
    for (const Case c : {Case{"bit 0 clear", 2, 0x400F}, Case{"realm hub", 1, 0x400C}}) {
        SCOPED_TRACE(c.name);
        HitFrame f;
        f.wound(0, kHitNode, 10.0f);
        const Drawn d = f.render(10.0f, c.enhancements, c.game_mode);
        ASSERT_TRUE(d.found);
        EXPECT_EQ(d.hit.rtpad0 & 0x00FFFFFFu, 0u);
        EXPECT_EQ(d.hit.rtpad1 & 0xFFu, 0u);
    }
    HitFrame f;
    f.wound(0, kHitNode, 10.0f);
    EXPECT_EQ(f.render(10.0f, 1, 0x400F).hit.rtpad1 & 0xFFu, 255u) << "the same wound flashes in play";
}

}  // namespace
}  // namespace qel::scene_render
