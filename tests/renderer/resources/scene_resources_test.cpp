// The caches behind the facade: workers prepare while the rendering thread
// installs first uses and adoptions; the outcome is the same whatever the
// timing, and teardown leaves no GPU object behind.
#include "runtime/renderer/resources/scene_resources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/gpu/device/recording/recording_device.h"

namespace qel::scene_render {
namespace {

std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    std::vector<std::uint8_t> t(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::uint8_t(i * 3 + seed);
    return t;
}

class Supply final : public TextureSupply {
public:
    bool describe(const scene::GuestRam&, std::uint32_t, scene::TextureDesc& desc) override {
        desc = {};
        return true;
    }
    std::uint32_t frame_id(const scene::GuestRam&, std::uint32_t id) override { return id; }
    bool read(const scene::GuestRam& ram, std::uint32_t id, scene::Image& image, std::string&) override {
        return load(ram, id, image);
    }
    bool load(const scene::GuestRam&, std::uint32_t id, scene::Image& image) override {
        image.width = image.height = 8;
        image.rgba = pattern(8, 8, std::uint8_t(id));
        return true;
    }
};

TEST(SceneResources, WorkersPrepareWhileFramesInstallAndTeardownIsClean) {
    gpu::RecordingDevice device;
    std::vector<std::uint8_t> vertices(1 << 16), indices(1 << 16);
    Supply supply;
    std::vector<std::shared_ptr<void>> retired;
    {
        const gpu::DescriptorHeap srv = device.create_descriptor_heap(gpu::DescriptorKind::shader_resource, 16384);
        auto list = device.create_command_list();
        ResourceSetup setup;
        setup.device = &device;
        setup.srv = srv;
        setup.list = [&]() -> gpu::CommandList& { return *list; };
        setup.retire = [&](std::shared_ptr<void> p) { retired.push_back(std::move(p)); };
        setup.static_buffers = {vertices.data(), vertices.size(), indices.data(), indices.size()};
        setup.supply = &supply;
        setup.replacements = {};
        SceneResources r(setup);

        // Three workers prepare 30 textures each; the rendering thread meanwhile
        // loads first uses (which prepare and install on its own thread) and
        // adopts whatever the workers have finished, frame by frame.
        constexpr int kWorkers = 3, kEach = 30;
        std::vector<std::shared_ptr<PreparedTexture>> done(kWorkers * kEach);
        std::atomic<int> finished{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&, w] {
                for (int i = 0; i < kEach; ++i) {
                    const auto t = pattern(16, 16, std::uint8_t(w * kEach + i));
                    done[w * kEach + i] = r.prepare_texture(t.data(), 16, 16, 0x40, true, {});
                }
                finished.fetch_add(1);
            });
        scene::GuestRam ram;
        // The recording device is not free-threaded: the rendering thread's
        // own device calls take the gate as the caches' calls do.
        const auto submit = [&] {
            std::lock_guard hold(r.preparer().gate()->lock);
            list->close();
            device.execute(*list);
            list->reset();
        };
        for (std::uint32_t frame = 0; frame < 20; ++frame) {
            r.begin_frame();
            r.textures().cached_texture(ram, 0x10000 + frame, true);
            submit();
        }
        for (auto& t : workers) t.join();
        EXPECT_EQ(finished.load(), kWorkers);
        for (int i = 0; i < kWorkers * kEach; ++i) r.adopt_texture(0x20000 + i, done[i], 0x40, 3, 2);
        r.adopt_lightmap(1, 2, done[0]);
        r.adopt_lightmap(3, 4, nullptr);
        r.begin_frame();
        submit();

        // Slots in order: 20 first uses, then the adoptions in queue order.
        EXPECT_EQ(r.textures().cached_texture(ram, 0x10013, true).srv, kFirstCacheSlot + 19);
        for (int i = 0; i < kWorkers * kEach; ++i) {
            const Tex& t = r.textures().cached_texture(ram, 0x20000 + i, true);
            ASSERT_TRUE(t.valid);
            EXPECT_EQ(t.srv, kFirstCacheSlot + 20 + i);
            EXPECT_EQ(t.flow_slot, 3u);
            EXPECT_EQ(t.flow_mode, 2u);
            EXPECT_EQ(t.clamp_s, 1);
            // Each texture holds its own worker's texels.
            EXPECT_EQ(device.texture_bytes(done[i]->texture->resource), pattern(16, 16, std::uint8_t(i)));
        }
        const Tex& light = r.textures().lightmaps().at((1ull << 32) | 2);
        EXPECT_EQ(light.flow_slot, 0xFFFF);
        EXPECT_EQ(light.clamp_s, 1);  // the prepared texture's own flags word
        EXPECT_EQ(r.textures().stats().missing, 1u);  // the empty light map

        scene::Mesh mesh;
        const float p[3] = {0, 0, 0}, q[3] = {1, 0, 0}, s[3] = {0, 1, 0}, z[3] = {0, 0, 1};
        for (const float* v : {p, q, s}) scene::add_vertex(mesh, v, nullptr, nullptr, -1, z);
        scene::MeshTri tri;
        tri.vert1 = 1;
        tri.vert2 = 2;
        mesh.tris.push_back(tri);
        r.adopt_mesh(1, std::make_unique<scene::Mesh>(mesh));
        r.meshes().gpu_mesh(ram, r.meshes().adopted(1));
        EXPECT_GT(r.meshes().vertex_cursor(), 0u);
        r.flush();
        EXPECT_EQ(r.meshes().vertex_cursor(), 0u);
        EXPECT_EQ(r.meshes().adopted(1), nullptr);
        EXPECT_EQ(r.textures().next_slot(), kFirstCacheSlot);
        done.clear();
        retired.clear();
        device.destroy(srv);
    }
    // Every heap, slab and texture went with its last holder.
    EXPECT_EQ(device.live_objects(), 0u);
}

}  // namespace
}  // namespace qel::scene_render
