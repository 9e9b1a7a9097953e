// The special effects' node mask on the Vulkan device (lavapipe where no
// GPU is present), read back from the upscaler's reactive mask: with the
// node-mask test hook set the present hero's square is drawn into the mask
// at full coverage, while the other square and the empty screen stay 0;
// without the hook the mask stays 0 everywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/renderer/core/frame_scene.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/renderer/effects/remade_game_effects/trackers/guest_tables.h"
#include "tests/support/eventually.h"
#include "tests/support/hooks_scope.h"

namespace qel::scene_render {
namespace {

constexpr std::uint32_t kWidth = 64, kHeight = 48;
// Node addresses of the two objects. The hero record names kHero as its node, and that match alone
// decides which square belongs in the mask.
constexpr std::uint32_t kHero = 0x80200000u, kOther = 0x80200100u, kMesh = 0x80100000u;

// Each draw builds its own renderer, mask and read-back buffer, so a hooked run leaves no pixels
// behind for the run without the hook.
class NodeMaskVulkan : public qel::test::VulkanDeviceFixture {
protected:

    // Two frames (both slots) of the two squares; the mask read back.
    std::vector<std::uint8_t> draw(bool hooked) {
        test::CallerTargets caller(*device, kWidth, kHeight);
        const gpu::Resource mask = device->create_texture(
            {kWidth, kHeight, gpu::Format::r8_unorm, true, gpu::state::render_target, "reactive mask"});
        const gpu::DescriptorHeap heap = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
        device->write_descriptor(heap, 0, mask);
        const gpu::Resource back = device->create_buffer(
            {std::uint64_t(kWidth) * kHeight, gpu::HeapType::readback, gpu::state::copy_dest, "mask read-back"});
        // The filler 0xEE is neither 0 nor 255, so pixels that were never read back cannot pass
        // for an empty or a covered mask.
        std::vector<std::uint8_t> out(std::size_t(kWidth) * kHeight, 0xEE);
        {
            RenderOptions o = test::small_options(kWidth, kHeight);
            o.special_fx = 1;
            test::FakeEnvironment env;
            qel::test::HooksScope hooks;
            // Set before the renderer is built and kept until after it is destroyed, so the
            // setting holds through construction and both frames.
            hooks->spfx_node_mask_heroes = hooked;
            SceneRenderer::Impl impl(o, DeviceBinding{device.get()}, env.lookup());
            const auto grey = test::solid(4, 4, 0x808080FFu);
            SceneResources& r = *impl.resources;
            r.adopt_texture(test::kRedTexture, r.prepare_texture(grey.data(), 4, 4, 0, true, "grey"), 0, -1, 0);
            // Both objects share this mesh and its texture, so nothing but the node can tell the
            // hero's square from the other one.
            r.adopt_mesh(kMesh, test::square_mesh(1.0f, test::kRedTexture, 255));
            scene::SceneFrame frame;
            frame.objects.push_back(test::object_at(kHero, kMesh, -5, 0, 10));
            frame.objects.push_back(test::object_at(kOther, kMesh, 5, 0, 10));
            frame.draw_order = {0, 1};
            frame.heroes_valid = true;
            frame.heroes[0].valid = 1;
            // Ties hero 0 to the first object; no hero record points at kOther.
            frame.heroes[0].b_0c = kHero;
            OutputTargets views = caller.views;
            views.mask = {heap, 0};
            for (int i = 0; i < 2; ++i) {
                FrameRequest req = test::request_for(frame, test::plain_view());
                req.ram = guest.ram();
                req.values.time = 2.0f + 0.016f * float(i);
                impl.render(req, views, nullptr);
            }
            // The renderer's submitted frames must be finished before the mask is moved out of the
            // render target state and copied.
            impl.wait();
            auto list = device->create_command_list();
            const gpu::Fence fence = device->create_fence(0);
            list->barrier(mask, gpu::state::render_target, gpu::state::copy_source);
            // One byte per texel and a row pitch of kWidth give tightly packed rows, 64 * 48 =
            // 3072 bytes, the layout that at() indexes.
            list->copy_texture_to_buffer(back, 0, kWidth, mask);
            list->close();
            device->execute(*list);
            device->signal(fence, 1);
            // The copy runs on the device's own time; mapping the buffer before the fence reaches
            // 1 could read unfinished data.
            qel::test::require_fence(*device, fence, 1, "the node mask read-back");
            std::memcpy(out.data(), device->map(back), out.size());
            device->destroy(fence);
        }
        // The renderer went out of scope with the block above, so these are released only after
        // their last user is gone.
        device->destroy(back);
        device->destroy(heap);
        device->destroy(mask);
        return out;
    }
    static std::uint8_t at(const std::vector<std::uint8_t>& m, std::uint32_t x, std::uint32_t y) {
        // Row by row from the top: pixel (16, 24) is byte 24 * 64 + 16 = 1552.
        return m[std::size_t(y) * kWidth + x];
    }

    effects::testing::GuestTables guest;
};

TEST_F(NodeMaskVulkan, TheHerosSquareIsDrawnIntoTheReactiveMask) {
    const std::vector<std::uint8_t> on = draw(true);
    // The squares span about 13..19 and 45..51 across, 21..27 down.
    EXPECT_EQ(at(on, 16, 24), 255) << "the hero's square, full coverage";
    EXPECT_EQ(at(on, 48, 24), 0) << "the other square";
    EXPECT_EQ(at(on, 32, 24), 0) << "between them";
    EXPECT_EQ(at(on, 16, 5), 0) << "above the hero";
    const std::vector<std::uint8_t> off = draw(false);
    // The same pixel that read 255 above, which shows that the coverage came from the hook and not
    // from ordinary drawing of the square.
    EXPECT_EQ(at(off, 16, 24), 0) << "no test, no node mask";
}

}  // namespace
}  // namespace qel::scene_render
