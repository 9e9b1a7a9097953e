// The board DAC's tables handed to the renderer reach the frame constants:
// with DAC gamma on, the delivered curves are the DAC's; without tables (or
// after they are taken back) the frame's own gamma curve is delivered.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/frame/frame_cb.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

// The three 33-knot curves in each frame context's frame constants (one
// buffer per frame slot), read from the recording device.
std::vector<std::vector<float>> delivered_curves(gpu::RecordingDevice& device) {
    std::vector<std::vector<float>> out;
    for (std::uint32_t id = 1; id < 4096; ++id) {
        const gpu::Resource r{id};
        try {
            if (device.buffer_desc(r).name != "frame constants") continue;
        } catch (const std::exception&) {
            continue;
        }
        FrameCB cb;
        std::memcpy(&cb, device.map(r), sizeof cb);
        std::vector<float>& curves = out.emplace_back();
        for (std::size_t i = 0; i < 99; ++i) curves.push_back(FrameCB::packed(cb.gam, i));
    }
    return out;
}

TEST(DacDelivery, TheDacTablesGiveTheDeliveredCurvesUntilTheyAreTakenBack) {
    gpu::RecordingDevice device;
    test::CallerTargets caller(device, 64, 48);
    RenderOptions o = test::small_options();
    o.dac_gamma = 1;
    SceneRenderer renderer(o, DeviceBinding{&device});
    scene::SceneFrame frame;
    const auto render = [&] { renderer.render(test::request_for(frame, test::plain_view()), caller.views, nullptr); };

    render();
    render();
    const auto before = delivered_curves(device);
    ASSERT_EQ(before.size(), 2u) << "two frame contexts";
    ASSERT_EQ(before[0], before[1]);
    const std::vector<float> own = before[0];

    // Red a constant 200, green the identity, blue inverted.
    std::array<std::uint8_t, 128> dac{};
    for (int i = 0; i < 32; ++i) dac[std::size_t(i)] = 200;
    for (int i = 0; i < 64; ++i) dac[32 + std::size_t(i)] = std::uint8_t((i << 2) | (i >> 4));
    for (int i = 0; i < 32; ++i) dac[96 + std::size_t(i)] = std::uint8_t(255 - ((i << 3) | (i >> 2)));
    std::vector<float> expected;
    for (std::size_t k = 0; k < 33; ++k) expected.push_back(200.0f);
    for (std::size_t k = 0; k < 33; ++k) expected.push_back(k == 32 ? 255.0f : float(8 * k));
    for (std::size_t k = 0; k < 33; ++k) expected.push_back(k == 32 ? 0.0f : 255.0f - float(8 * k));
    renderer.set_dac_tables(dac.data());
    render();
    const auto with = delivered_curves(device);
    EXPECT_TRUE(with[0] == expected || with[1] == expected) << "this frame delivers through the DAC's curves";
    EXPECT_TRUE(with[0] == own || with[1] == own) << "the other context still holds the last frame";

    renderer.set_dac_tables(nullptr);
    render();
    render();
    const auto after = delivered_curves(device);
    EXPECT_EQ(after[0], own) << "the frame's own curve again";
    EXPECT_EQ(after[1], own);
}

}  // namespace
}  // namespace qel::scene_render
