// Deferred water on the recording device: translucent water (a water-named
// texture drawn without depth write, with the water pass on) is not drawn in
// place but queued; consecutive water batches are drawn together into the
// three water targets right before the next other draw, then resolved into
// the scene colour with one full-screen draw. Without the water pass the
// same water is drawn in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/scene_renderer.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kWall = 0x00030000u, kRiver = 0x00030001u;

struct NamedDisk final : TextureSupply {
    bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc&) override { return false; }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam&, std::uint32_t, scene::Image&, std::string&) override { return false; }
    bool load(const scene::GuestRam&, std::uint32_t, scene::Image&) override { return false; }
    std::vector<std::string> texture_names(const scene::GuestRam&, std::uint32_t set) override {
        return set == 3 ? std::vector<std::string>{"WALL", "RIVERBED"} : std::vector<std::string>{};
    }
};

// The frame's draws after the main pass began, in short: "wall" or "water"
// for indexed draws into the scene or the water targets, "rect" for the
// water targets' clears, "resolve" for the full-screen resolve.
std::vector<std::string> stream(gpu::RecordingDevice& device) {
    std::vector<std::string> out;
    bool water_targets = false, objects = false;
    for (const gpu::RecordedCall& c : device.executed()) {
        if (c.op == "set_render_targets") water_targets = c.text.find("[11]") != std::string::npos;
        if (c.op == "draw_indexed") {
            objects = true;
            out.push_back(water_targets ? "water" : "wall");
        }
        if (c.op == "clear_render_target_rect") objects = true;
        if (!objects) continue;
        if (c.op == "clear_render_target_rect" && (out.empty() || out.back() != "rect")) out.push_back("rect");
        if (c.op == "draw") out.push_back("draw");
    }
    return out;
}

TEST(RendererWaterLists, TranslucentWaterIsDrawnTogetherBeforeTheNextDrawAndResolved) {
    for (const int quality : {2, 0}) {
        NamedDisk disk;
        gpu::RecordingDevice device;
        test::CallerTargets caller(device, 64, 48);
        RenderOptions o = test::small_options();
        o.water_quality = quality;
        SceneRenderer renderer(o, static_cast<TextureSupply*>(&disk), DeviceBinding{&device});
        const auto blue = test::solid(4, 4, 0x2050C0FFu), grey = test::solid(4, 4, 0x808080FFu);
        renderer.adopt_texture(kRiver, renderer.prepare_texture(blue.data(), 4, 4, 0, true, "river"), 0, -1, 0);
        renderer.adopt_texture(kWall, renderer.prepare_texture(grey.data(), 4, 4, 0, true, "wall"), 0, -1, 0);
        renderer.adopt_mesh(0x80100000u, test::square_mesh(1.0f, kRiver, 255));
        renderer.adopt_mesh(0x80100100u, test::square_mesh(1.0f, kWall, 255));
        scene::SceneFrame frame;
        for (int k = 0; k < 2; ++k) {
            scene::SceneObject water = test::object_at(0x80200000u + 0x40u * std::uint32_t(k), 0x80100000u,
                                                       float(k) - 0.5f, 0, 10);
            water.flags = 0x80;     // no depth write
            water.node_02 = 0x60;   // translucent
            frame.objects.push_back(water);
        }
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, 0, 1, 12));
        frame.draw_order = {0, 1, 2};
        std::vector<std::uint8_t> ram(scene::kGuestRamSize);
        FrameRequest req = test::request_for(frame, test::plain_view());
        req.ram = scene::GuestRam{ram.data()};
        renderer.render(req, caller.views, nullptr);
        const std::vector<std::string> deferred = {"rect", "water", "water", "draw", "wall", "draw"};
        const std::vector<std::string> in_place = {"wall", "wall", "wall", "draw"};
        EXPECT_EQ(stream(device), quality > 0 ? deferred : in_place) << "water quality " << quality;
    }
}

}  // namespace
}  // namespace qel::scene_render
