// The gore drawing in a frame on the recording device: the frame's gore
// state drawn from the upload vertex ring after the objects, the atlas
// installed once under its key, the glow step recorded for the effect mask
// while a mask target is given, and nothing without a gore state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/renderer/effects/remade_game_effects/gore/gore_atlas.h"
#include "runtime/renderer/core/captured_request.h"
#include "runtime/scene/gore/capture_gore.h"
#include "runtime/scene/gore/gore_state.h"
#include "runtime/scene/capture/scene_capture.h"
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

// The gore pass is timed by two timestamps of its own around its draws: the
// statistics give its GPU time once the frame has finished on the GPU (the
// recording device's stamps step by a set amount each, so the pass reads
// one step), and 0 for a finished frame that drew no gore.
TEST(GorePlug, TheGorePassesGpuTimeReachesTheStatistics) {
    GoreFrameFixture f;
    f.device.set_timestamp_step(2'500'000);  // 2.5 ms at 1 GHz
    EXPECT_EQ(f.impl->stats.gore_gpu_ms, 0.0) << "nothing measured yet";
    struct Case {
        const char* what;
        bool gore;
        int level;
        double ms;
    };
    const Case cases[] = {
        {"a frame with gore", true, 2, 2.5},
        {"a frame without a gore state", false, 2, 0.0},
        {"gore again", true, 2, 2.5},
        {"the gore level off without enhancements", true, 0, 0.0},  // the pass does not run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.render(c.gore, false, c.level);
        EXPECT_NEAR(f.impl->stats.gore_gpu_ms, 0.0, 1e-9) << "not read before the frame has finished";
        // The next frame starts once the GPU has finished this one and reads it.
        f.render(false, false);
        EXPECT_NEAR(f.impl->stats.gore_gpu_ms, c.ms, 1e-9);
        f.render(false, false);
    }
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

// A monster dying in the capture's guest RAM: the capture's installed gore
// tracker leaves its gore in the frame, the captured request hands it to the
// renderer with the level, the enhancement bits and the time step, and the
// gore pass draws it; an older frame's gore is never rewritten while held.
TEST(GorePlug, TheCapturesGoreReachesTheGorePass) {
    std::vector<std::uint8_t> bytes(scene::kGuestRamSize);
    const auto put = [&](std::uint32_t at, auto v) { std::memcpy(bytes.data() + at, &v, sizeof v); };
    put(gore::guest::game_state, gore::guest::in_play);
    put(gore::guest::level_word0, 3u);
    put(gore::guest::slot_count, 1u);
    const auto monster = [&](std::uint32_t state, float health) {
        const std::uint32_t rec = gore::guest::monsters;
        put(rec + gore::monster::kind, 1u);  // a troll bleeds
        put(rec + gore::monster::node, 0x80100000u);
        put(rec + gore::monster::state, state);
        put(rec + gore::monster::health, health);
        put(rec + gore::monster::size, 2.0f);
        // 10 ahead of the eye, 2 below it.
        put(rec + gore::monster::position, 0.0f);
        put(rec + gore::monster::position + 4, -2.0f);
        put(rec + gore::monster::position + 8, 10.0f);
    };
    scene::SceneCapture capture;
    gore::CaptureGore tracker;
    capture.gore_tracker().set_hooks(&tracker);
    capture.gore_tracker().set_level(scene::GoreLevel::high);
    capture.gore_tracker().set_enhancements(gore::enhance::battle_marks);
    scene::SceneFrame older, newer;
    float t = 4.9f;
    const auto step = [&](scene::SceneFrame& frame, std::uint32_t state, float health) {
        t += 1.0f / 60;
        put(0x21CF58u, t);
        put(0x21CF5Cu, 1.0f / 60);
        monster(state, health);
        capture.capture(bytes.data(), frame, false);
    };
    step(older, 1, 100);
    step(older, 10, 0);  // the death
    ASSERT_NE(older.gore.full, nullptr);
    EXPECT_FALSE(older.gore.full->pools.empty());
    EXPECT_FALSE(older.gore.full->impact_pools.empty());
    const std::size_t pools = older.gore.full->pools.size();
    step(newer, 0, 0);
    ASSERT_NE(newer.gore.full, nullptr);
    EXPECT_NE(newer.gore.full, older.gore.full) << "a held frame's gore is not rewritten";
    EXPECT_EQ(older.gore.full->pools.size(), pools);

    GoreFrameFixture f;
    f.frame.gore = older.gore;
    CapturedRequest made;
    const scene::GuestRam ram{bytes.data()};
    const GoreFrame gore = made.make(ram, f.frame, test::plain_view(), nullptr, nullptr, nullptr).gore;
    EXPECT_EQ(gore.state, older.gore.full.get());
    EXPECT_EQ(gore.level, 3);
    EXPECT_EQ(gore.enhancements, gore::enhance::battle_marks);
    EXPECT_FLOAT_EQ(gore.dt, 1.0f / 60);
    const auto plain = f.render(false, false);
    FrameRequest req = test::request_for(f.frame, test::plain_view());
    req.values.time = t + 1.0f;  // the pools have grown
    req.gore = gore;
    const std::size_t before = f.device.executed().size();
    f.impl->render(req, f.caller.views, nullptr);
    std::size_t draws = 0;
    for (std::size_t i = before; i < f.device.executed().size(); ++i) draws += f.device.executed()[i].op == "draw";
    EXPECT_GT(draws, plain.size()) << "the death's pools are drawn";

    // Gore off: no copy at all, and the frames carry none.
    capture.gore_tracker().set_enhancements(0);
    capture.gore_tracker().set_level(scene::GoreLevel::off);
    older = scene::SceneFrame{};
    newer = scene::SceneFrame{};
    const std::size_t pool = tracker.pool_size();
    step(newer, 1, 100);
    EXPECT_EQ(newer.gore.full, nullptr);
    EXPECT_EQ(tracker.pool_size(), pool);
    EXPECT_EQ(made.make(ram, newer, test::plain_view(), nullptr, nullptr, nullptr).gore.state, nullptr);
}

}  // namespace
}  // namespace qel::scene_render
