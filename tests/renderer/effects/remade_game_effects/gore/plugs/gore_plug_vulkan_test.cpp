// The gore of a captured death drawn by the real frame on the Vulkan device
// (lavapipe where no GPU is present): a troll dies in the capture's guest
// RAM in front of a white wall; the frame with the tracker's gore darkens
// and reddens the picture below the death, where its pools lie, and leaves
// the top rows as the frame without gore drew them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/captured_request.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "runtime/scene/gore/capture_gore.h"
#include "runtime/scene/capture/scene_capture.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;

constexpr int kW = 64, kH = 48;

int red_excess(std::uint32_t p) { return int(p & 255u) - (int((p >> 8) & 255u) + int((p >> 16) & 255u)) / 2; }
int brightness(std::uint32_t p) { return int(p & 255u) + int((p >> 8) & 255u) + int((p >> 16) & 255u); }

class GorePlugVulkan : public qel::test::VulkanDeviceFixture {
protected:
    // A troll that dies 6 ahead of the eye, its feet 2 below it: the
    // captured frame of its death.
    void capture_death() {
        const auto put = [&](std::uint32_t at, auto v) { std::memcpy(ram.data() + at, &v, sizeof v); };
        put(gore::guest::game_state, gore::guest::in_play);
        put(gore::guest::level_word0, 3u);
        put(gore::guest::slot_count, 1u);
        const auto monster = [&](std::uint32_t state, float health) {
            const std::uint32_t rec = gore::guest::monsters;
            put(rec + gore::monster::kind, 1u);
            put(rec + gore::monster::node, 0x80100000u);
            put(rec + gore::monster::state, state);
            put(rec + gore::monster::health, health);
            put(rec + gore::monster::size, 3.0f);
            put(rec + gore::monster::position, 0.0f);
            put(rec + gore::monster::position + 4, -2.0f);
            put(rec + gore::monster::position + 8, 6.0f);
        };
        capture.gore_tracker().set_hooks(&tracker);
        capture.gore_tracker().set_level(scene::GoreLevel::extreme);
        float t = 1.0f;
        for (std::uint32_t state : {1u, 10u}) {
            t += 1.0f / 60;
            put(0x21CF58u, t);
            put(0x21CF5Cu, 1.0f / 60);
            monster(state, state == 10 ? 0.0f : 100.0f);
            capture.capture(ram.data(), captured, false);
        }
        death_time = t;
    }
    // The white wall at view z 20, drawn twice by one renderer: without the
    // captured gore, then with it, 2 s after the death (the pools have grown,
    // the sprays have landed).
    std::array<std::vector<std::uint32_t>, 2> draw() {
        CallerTargets caller(*device, kW, kH);
        SceneRenderer::Impl impl(test::small_options(), DeviceBinding{device.get()}, test::FakeEnvironment{}.lookup());
        const auto white = test::solid(4, 4, 0xFFFFFFFFu);
        SceneResources& r = *impl.resources;
        r.adopt_texture(test::kRedTexture, r.prepare_texture(white.data(), 4, 4, 0, true, "white"), 0, -1, 0);
        r.adopt_mesh(0x80100000u, test::square_mesh(40.0f, test::kRedTexture, 255));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, 0, 0, 20));
        frame.draw_order = {0};
        frame.gore = captured.gore;
        CapturedRequest made;
        const GoreFrame gore = made.make(scene::GuestRam{ram.data()}, frame, test::plain_view(), nullptr, nullptr, nullptr).gore;
        std::array<std::vector<std::uint32_t>, 2> out;
        for (int with_gore = 0; with_gore < 2; ++with_gore) {
            FrameRequest req = test::request_for(frame, test::plain_view());
            req.values.time = death_time + 2.0f;
            if (with_gore) req.gore = gore;
            impl.render(req, caller.views, nullptr);
            impl.wait();
            out[std::size_t(with_gore)] = test::read_colour(*device, caller);
        }
        return out;
    }

    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(scene::kGuestRamSize);
    scene::SceneCapture capture;
    gore::CaptureGore tracker;
    scene::SceneFrame captured;
    float death_time = 0;
};

TEST_F(GorePlugVulkan, ACapturedDeathDrawsItsGoreBelowIt) {
    capture_death();
    ASSERT_NE(captured.gore.full, nullptr);
    ASSERT_FALSE(captured.gore.full->pools.empty());
    const auto frames = draw();
    const std::vector<std::uint32_t>& plain = frames[0];
    const std::vector<std::uint32_t>& gore = frames[1];
    ASSERT_EQ(plain.size(), std::size_t(kW * kH));
    ASSERT_EQ(gore.size(), plain.size());
    // The lower half: darker and redder where the gore lies.
    int darker = 0, redder = 0;
    for (int y = kH / 2; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::size_t i = std::size_t(y) * kW + std::size_t(x);
            darker += brightness(gore[i]) + 24 < brightness(plain[i]);
            redder += red_excess(gore[i]) > red_excess(plain[i]) + 12;
        }
    EXPECT_GT(darker, 20) << "pixels the gore darkened";
    EXPECT_GT(redder, 10) << "pixels the blood reddened";
    // The top rows, far above the death, are untouched (within rounding).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::size_t i = std::size_t(y) * kW + std::size_t(x);
            EXPECT_NEAR(brightness(gore[i]), brightness(plain[i]), 6) << x << "," << y;
        }
}

}  // namespace
}  // namespace qel::scene_render
