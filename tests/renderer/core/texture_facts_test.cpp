// The texture names of the supply reach the frame's material rules: a metal
// name makes a depth-writing draw reflective metal under the material
// model, a name that says nothing keeps the base class, and without names
// (or with the material model off) nothing changes. The names are read once
// per texture set.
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

constexpr std::uint32_t kPlain = 0x00030000u, kIron = 0x00030001u;

struct NamedDisk final : test::NamedTextureSet {
    NamedDisk() : NamedTextureSet({"PLAIN", "IRONGATE"}) {}
};

// The classes in rtmaterial.x of the frame's textured draws, in order.
std::vector<float> drawn_classes(gpu::RecordingDevice& device, std::uint32_t draws) {
    for (std::uint32_t id = 1; id < 4096; ++id) {
        gpu::Resource r{id};
        try {
            if (device.buffer_desc(r).name != "draw constants") continue;
        } catch (const std::exception&) {
            continue;
        }
        const auto* cb = static_cast<const DrawConstants*>(device.map(r));
        if (!(cb->flags & draw_flag::tex0)) continue;
        std::vector<float> out;
        for (std::uint32_t k = 0; k < draws; ++k) {
            const auto* slot = reinterpret_cast<const DrawConstants*>(reinterpret_cast<const std::uint8_t*>(cb) +
                                                                      k * kDrawConstantSlot);
            out.push_back(slot->rtmaterial[0]);
        }
        return out;
    }
    return {};
}

TEST(RendererTextureFacts, NamesOfTheSupplyReachTheMaterialRules) {
    struct Case {
        const char* what;
        std::uint32_t materials;
        bool names;
        std::vector<float> classes;
    } cases[] = {
        {"metal name with the material model", 1, true, {0.0f, 7.0f}},
        {"material model off", 0, true, {0.0f, 0.0f}},
        {"no names", 1, false, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        NamedDisk disk;
        gpu::RecordingDevice device;
        test::CallerTargets caller(device, 64, 48);
        RenderOptions o = test::small_options();
        o.materials = c.materials;
        SceneRenderer renderer(o, static_cast<TextureSupply*>(&disk), DeviceBinding{&device});
        const auto grey = test::solid(4, 4, 0x808080FFu);
        for (std::uint32_t id : {kPlain, kIron})
            renderer.adopt_texture(id, renderer.prepare_texture(grey.data(), 4, 4, 0, true, "t"), 0, -1, 0);
        renderer.adopt_mesh(0x80100000u, test::square_mesh(1.0f, kPlain));
        renderer.adopt_mesh(0x80100100u, test::square_mesh(1.0f, kIron));
        scene::SceneFrame frame;
        frame.objects.push_back(test::object_at(0x80200000u, 0x80100000u, -2, 0, 10));
        frame.objects.push_back(test::object_at(0x80200100u, 0x80100100u, 2, 0, 10));
        frame.draw_order = {0, 1};
        std::vector<std::uint8_t> ram(scene::kGuestRamSize);
        FrameRequest req = test::request_for(frame, test::plain_view());
        if (c.names) req.ram = scene::GuestRam{ram.data()};
        for (int i = 0; i < 2; ++i) renderer.render(req, caller.views, nullptr);
        EXPECT_EQ(drawn_classes(device, 2), c.classes) << c.what;
        if (c.names && c.materials != 0) {
            // The lighting's, the finishes' and the world sound's caches.
            EXPECT_LE(disk.reads, 3) << "one read per set and cache";
        }
    }
}

}  // namespace
}  // namespace qel::scene_render
