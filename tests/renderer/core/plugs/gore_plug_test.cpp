// The gore drawing in a frame on the recording device: the frame's gore
// state drawn from the upload vertex ring after the objects, the atlas
// installed once under its key, the glow step recorded for the effect mask
// while a mask target is given, and nothing without a gore state.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/gore/gore_atlas.h"
#include "runtime/renderer/gore/gore_state.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;
using test::small_options;

struct GoreFrameFixture {
    gpu::RecordingDevice device;
    CallerTargets caller{device, 64, 48};
    gpu::Resource mask;
    gpu::DescriptorHeap mask_heap;
    std::unique_ptr<SceneRenderer::Impl> impl;
    scene::SceneFrame frame;
    gore::GoreState gore;

    GoreFrameFixture() {
        mask = device.create_texture({64, 48, gpu::Format::r8_unorm, true, gpu::state::render_target, "mask"});
        mask_heap = device.create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        device.write_descriptor(mask_heap, 0, mask);
        impl = std::make_unique<SceneRenderer::Impl>(small_options(), DeviceBinding{&device},
                                                     test::FakeEnvironment{}.lookup());
        const auto red = test::solid(4, 4, 0xE02010FFu);
        SceneResources& r = *impl->resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(red.data(), 4, 4, 0, true, "red"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(4.0f, test::kRedTexture, 255));
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
        frame.draw_order = {0};
        // A blood pool 10 ahead, 2 below the eye.
        gore::GorePool p;
        p.pos[1] = -2, p.pos[2] = 10;
        p.radius = p.radius2 = 1.5f;
        p.colour[0] = 0.6f, p.colour[1] = 0.05f, p.colour[2] = 0.04f;
        p.opacity = 0.9f;
        p.seed = 7;
        gore.pools.push_back(p);
    }
    ~GoreFrameFixture() {
        impl.reset();
        device.destroy(mask_heap);
        device.destroy(mask);
    }
    // The plain draws (not indexed) of one rendered frame.
    std::vector<gpu::RecordedCall> render(bool with_gore, bool with_mask, int level = 2) {
        const std::size_t before = device.executed().size();
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.time = 5;
        if (with_gore) {
            req.gore.state = &gore;
            req.gore.level = level;
            req.gore.dt = 1.0f / 60;
        }
        OutputTargets out = caller.views;
        if (with_mask) out.mask = {mask_heap, 0};
        impl->render(req, out, nullptr);
        std::vector<gpu::RecordedCall> draws;
        for (std::size_t i = before; i < device.executed().size(); ++i)
            if (device.executed()[i].op == "draw") draws.push_back(device.executed()[i]);
        return draws;
    }
};

TEST(GorePlug, ThePoolIsDrawnFromTheVertexRingWithTheAtlas) {
    GoreFrameFixture f;
    const auto plain = f.render(false, false);
    EXPECT_FALSE(f.impl->resources->textures().has_world(effects::kGoreAtlasKey)) << "no gore, no atlas";
    const auto with = f.render(true, false);
    ASSERT_EQ(with.size(), plain.size() + 1) << "one ground-step draw";
    EXPECT_TRUE(f.impl->resources->textures().has_world(effects::kGoreAtlasKey));
    // The extra draw: a multiple of three vertices, one instance.
    const auto extra = std::find_if(with.begin(), with.end(), [&](const gpu::RecordedCall& c) {
        return std::none_of(plain.begin(), plain.end(), [&](const gpu::RecordedCall& p) { return p.text == c.text; });
    });
    ASSERT_NE(extra, with.end());
    EXPECT_GT(extra->args[0], 0u);
    EXPECT_EQ(extra->args[0] % 3, 0u);
    EXPECT_EQ(extra->args[1], 1u);
    // The gore level off draws no pool; the atlas stays installed.
    EXPECT_EQ(f.render(true, false, 0).size(), plain.size());
}

TEST(GorePlug, TheGlowStepIsRecordedForTheMask) {
    GoreFrameFixture f;
    f.gore.pools.clear();
    gore::GoreBurst flash;
    flash.pos[2] = 8;
    flash.radius = 1.5f;
    flash.birth = 4.95f;
    flash.duration = 0.4f;
    flash.kind = 6;  // a burst flash
    flash.colour[0] = flash.colour[1] = flash.colour[2] = 1;
    f.gore.flashes.push_back(flash);
    f.render(true, false);
    const auto gore_masks = [&] {
        return std::count_if(f.impl->captured->mask_draws.begin(), f.impl->captured->mask_draws.end(),
                             [](const MaskDraw& m) { return m.texture == effects::kGoreAtlasKey; });
    };
    EXPECT_EQ(gore_masks(), 0) << "no mask target";
    const std::size_t before = f.device.executed().size();
    f.render(true, true);
    EXPECT_EQ(gore_masks(), 1);
    // Replayed into the mask after the delivery: the last draw of the frame,
    // after the mask target was bound, with the destination copy (not the
    // scene depth, which is bound for depth tests) in table 4.
    const auto& calls = f.device.executed();
    std::size_t mask_bind = calls.size(), last_draw = calls.size();
    for (std::size_t i = before; i < calls.size(); ++i) {
        if (calls[i].op == "set_render_targets" && calls[i].text.find("h" + std::to_string(f.mask_heap.id)) != std::string::npos)
            mask_bind = i;
        if (calls[i].op == "draw") last_draw = i;
    }
    ASSERT_LT(mask_bind, calls.size());
    EXPECT_GT(last_draw, mask_bind);
}

}  // namespace
}  // namespace qel::scene_render
