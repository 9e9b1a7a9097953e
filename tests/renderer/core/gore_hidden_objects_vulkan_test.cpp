// A body the gore took over is not drawn, on the Vulkan device (lavapipe
// where no GPU is present): a green troll in front of a white wall dies in
// the capture's gore tracker; the frame of its death shows the wall where
// the body stood, and the same frame without the gore shows the body.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/captured_request.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/capture_gore.h"
#include "runtime/scene/gore/gore_tracker.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

constexpr int kW = 64, kH = 48;
constexpr std::uint32_t kWallMesh = 0x80110000u, kBodyMesh = 0x80110100u, kBodyNode = 0x80300000u;

bool green(std::uint32_t p) {
    const int r = int(p & 255u), g = int((p >> 8) & 255u), b = int((p >> 16) & 255u);
    return g > r + 60 && g > b + 60;
}

TEST(GoreHiddenObjectsVulkan, TheBodyTheGoreTookOverIsNotDrawn) {
    std::unique_ptr<gpu::Device> device;
    QEL_OPEN_VULKAN_OR_SKIP(device);
    // The capture: the troll 10 ahead of the eye, its feet 2 below, lives one
    // frame and dies the next; its body object is the frame's second object.
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    const auto put = [&](std::uint32_t at, auto v) { std::memcpy(ram.data() + at, &v, sizeof v); };
    put(gore::guest::game_state, gore::guest::in_play);
    put(gore::guest::level_word0, 3u);
    put(gore::guest::slot_count, 1u);
    put(gore::guest::model_sets + 4u, 0x80000100u);
    scene::SceneFrame frame;
    frame.objects.push_back(test::object_at(0x80200000u, kWallMesh, 0, 0, 20));
    frame.objects.push_back(test::object_at(kBodyNode, kBodyMesh, 0, 0, 10));
    frame.objects[1].model_set = 1;
    frame.objects[1].serial = 4;
    frame.draw_order = {0, 1};
    gore::CaptureGore tracker;
    tracker.set_level(scene::GoreLevel::high);
    float t = 2.0f;
    for (const std::uint32_t state : {1u, 10u}) {
        const std::uint32_t rec = gore::guest::monsters;
        put(rec + gore::monster::kind, 1u);
        put(rec + gore::monster::node, kBodyNode);
        put(rec + gore::monster::state, state);
        put(rec + gore::monster::health, state == 10 ? 0.0f : 100.0f);
        put(rec + gore::monster::size, 2.0f);
        put(rec + gore::monster::position + 4, -2.0f);
        put(rec + gore::monster::position + 8, 10.0f);
        t += 1.0f / 60;
        scene::FrameState st;
        st.ram_21cf58 = t;
        st.ram_21cf5c = 1.0f / 60;
        tracker.observe(scene::GuestRam{ram.data()}, st, frame.gore, frame.objects);
    }
    ASSERT_EQ(frame.gore.taken_objects.size(), 1u) << "the death took the body over";

    CallerTargets caller(*device, kW, kH);
    SceneRenderer::Impl impl(test::small_options(), DeviceBinding{device.get()}, test::FakeEnvironment{}.lookup());
    SceneResources& r = *impl.resources;
    const auto white = test::solid(4, 4, 0xFFFFFFFFu), body = test::solid(4, 4, 0x20C040FFu);
    r.adopt_texture(test::kRedTexture, r.prepare_texture(white.data(), 4, 4, 0, true, "white"), 0, -1, 0);
    r.adopt_texture(test::kGreenTexture, r.prepare_texture(body.data(), 4, 4, 0, true, "green"), 0, -1, 0);
    r.adopt_mesh(kWallMesh, test::square_mesh(40.0f, test::kRedTexture, 255));
    r.adopt_mesh(kBodyMesh, test::square_mesh(2.0f, test::kGreenTexture, 255));

    const scene::GoreState captured = frame.gore;
    int greens[2] = {};
    for (int with_gore = 0; with_gore < 2; ++with_gore) {
        frame.gore = with_gore ? captured : scene::GoreState{};
        CapturedRequest made;
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.values.time = t;
        req.gore = made.make(scene::GuestRam{ram.data()}, frame, test::plain_view(), nullptr, nullptr, nullptr).gore;
        impl.render(req, caller.views, nullptr);
        impl.wait();
        const std::vector<std::uint32_t> px = test::read_colour(*device, caller);
        ASSERT_EQ(px.size(), std::size_t(kW * kH));
        // The body covers about 13 x 13 pixels around the centre.
        for (int y = kH / 2 - 5; y < kH / 2 + 5; ++y)
            for (int x = kW / 2 - 5; x < kW / 2 + 5; ++x) greens[with_gore] += green(px[std::size_t(y) * kW + std::size_t(x)]);
    }
    EXPECT_GT(greens[0], 80) << "without the gore the body is drawn";
    EXPECT_EQ(greens[1], 0) << "the gore took the body over";
}

}  // namespace
}  // namespace qel::scene_render
