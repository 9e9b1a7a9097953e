// Texture upload on the Vulkan back end (lavapipe here): textures prepared
// on a worker thread, placed in a heap and copied through a shared upload
// slab read back equal to the texels the game's format decodes to.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/renderer/resources/texture_cache.h"
#include "runtime/scene/assets/texels.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::scene_render {
namespace {

// Gives each test one gate, preparer, cache and command list on a real device. Texels pass from
// the preparer into its upload buffer, the cache records onto the fixture's list, and read_back
// submits that list together with its own copy and waits for it. As read_back leaves the list
// closed, a test has to reset it before recording or reading again.
class TextureUploadVulkan : public qel::test::VulkanDeviceFixture {
protected:
    void SetUp() override {
        VulkanDeviceFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // lines below would go on to dereference the device.
        if (IsSkipped()) return;
        gate = std::make_shared<GpuGate>(*device);
        srv = device->create_descriptor_heap(gpu::DescriptorKind::shader_resource, 64);
        fence = device->create_fence(0);
        list = device->create_command_list();
        preparer = std::make_shared<TexturePreparer>(gate, PrepareOptions{}, Replacements{});
        CacheHost host;
        host.list = [this]() -> gpu::CommandList& { return *list; };
        host.srv = srv;
        // Whatever the cache retires stays alive here until TearDown, past every fence wait in the
        // test body.
        host.retire = [this](std::shared_ptr<void> p) { retired.push_back(std::move(p)); };
        cache = std::make_unique<TextureCache>(host, preparer, TextureCacheOptions{}, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown after a skipped SetUp too, when there may be no device and
        // nothing to release.
        if (!device) return;
        // The cache goes before the list and the retired objects because its callbacks reach both;
        // anything it retires while being destroyed is still released by the clear.
        cache.reset();
        retired.clear();
        preparer.reset();
        device->destroy(srv);
        device->destroy(fence);
        list.reset();
    }

    std::vector<std::uint8_t> read_back(const PreparedTexture& p, std::uint32_t level = 0) {
        const std::uint32_t w = p.footprints[level].width, h = p.footprints[level].height;
        const gpu::Resource back =
            device->create_buffer({std::uint64_t(w) * h * 4, gpu::HeapType::readback, gpu::state::copy_dest, "back"});
        list->barrier(p.texture->resource, gpu::state::pixel_shader_resource, gpu::state::copy_source);
        // Rows are packed at w * 4 bytes, 148 for a width of 37, so the result compares directly
        // with decoded texels that have no row padding.
        list->copy_texture_level_to_buffer(back, 0, w * 4, p.texture->resource, level);
        list->close();
        device->execute(*list);
        // The fence starts at 0 and each submission signals a new value, so a wait cannot be
        // satisfied by an earlier one. The buffer is mapped and destroyed only after that wait.
        device->signal(fence, ++fence_value);
        EXPECT_EQ(qel::test::wait_for_fence(*device, fence, fence_value), gpu::WaitResult::ready);
        std::vector<std::uint8_t> texels(std::size_t(w) * h * 4);
        std::memcpy(texels.data(), device->map(back), texels.size());
        device->destroy(back);
        return texels;
    }

    std::shared_ptr<GpuGate> gate;
    gpu::DescriptorHeap srv;
    gpu::Fence fence;
    std::uint64_t fence_value = 0;
    std::unique_ptr<gpu::CommandList> list;
    std::shared_ptr<TexturePreparer> preparer;
    std::vector<std::shared_ptr<void>> retired;
    std::unique_ptr<TextureCache> cache;
};

TEST_F(TextureUploadVulkan, AnAdoptedTextureReadsBackAsItsDecodedTexels) {
    // Two ARGB4444 textures of odd sizes (rows shorter than their 256-byte
    // pitch), prepared on a worker, so that the second shares the first's
    // heap and slab at an offset.
    const std::uint32_t sizes[2][2] = {{37, 23}, {5, 9}};
    std::vector<std::uint8_t> decoded[2];
    for (int t = 0; t < 2; ++t) {
        std::vector<std::uint8_t> raw(std::size_t(sizes[t][0]) * sizes[t][1] * 2);
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(i * 37 + t * 11);
        ASSERT_TRUE(scene::decode_texels(raw.data(), raw.size() / 2, 12, nullptr, decoded[t]));
    }
    std::shared_ptr<PreparedTexture> prepared[2];
    std::thread worker([&] {
        for (int t = 0; t < 2; ++t)
            prepared[t] = preparer->prepare(decoded[t].data(), sizes[t][0], sizes[t][1], 0, true, false, nullptr, {});
    });
    // The join makes the worker's writes to prepared visible here. One worker prepares both in
    // order, and the first texture spans 22 * 256 + 148 = 5780 bytes, so the second must begin
    // past it in the shared slab.
    worker.join();
    ASSERT_TRUE(prepared[0]->texture->heap);
    EXPECT_EQ(prepared[0]->texture->heap, prepared[1]->texture->heap);
    EXPECT_EQ(prepared[0]->upload, prepared[1]->upload);
    EXPECT_NE(prepared[1]->footprints[0].offset, 0u);

    list->reset();
    cache->adopt({0, 0x10001, {0, 0}, prepared[0], 0xFFFF, 0, 0});
    cache->adopt({0, 0x10002, {0, 0}, prepared[1], 0xFFFF, 0, 0});
    cache->install_adopted();
    // This first call also submits what adopt and install_adopted recorded for both textures, so
    // the later call needs only its own copy.
    const auto first = read_back(*prepared[1]);
    EXPECT_EQ(first, decoded[1]);
    list->reset();
    EXPECT_EQ(read_back(*prepared[0]), decoded[0]);
}

// With trilinear filtering every level of the mip chain reaches the GPU,
// each the rounded mean of the level above.
TEST_F(TextureUploadVulkan, EveryMipLevelOfATrilinearTextureReadsBack) {
    PrepareOptions o;
    o.trilinear = true;
    auto trilinear = std::make_shared<TexturePreparer>(gate, o, Replacements{});
    std::vector<std::uint8_t> texels(std::size_t(13) * 6 * 4);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = std::uint8_t(i * 29 + 3);
    const auto p = trilinear->prepare(texels.data(), 13, 6, 0, true, false, nullptr, {});
    ASSERT_EQ(p->footprints.size(), 4u);  // 13x6, 6x3, 3x1, 1x1
    list->reset();
    cache->install(*p, 0);
    std::vector<std::uint8_t> expected = texels;
    std::uint32_t w = 13, h = 6;
    for (std::uint32_t level = 0; level < 4; ++level) {
        EXPECT_EQ(read_back(*p, level), expected) << "level " << level;
        list->reset();
        // Each expected level comes from the previous expected one, not from the texels read back,
        // so a wrong level cannot hide an error in the next. The size is halved afterwards because
        // half_level takes the source size; at 3x1 the height would become 0 without the max.
        expected = half_level(expected.data(), w, h);
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
}

}  // namespace
}  // namespace qel::scene_render
