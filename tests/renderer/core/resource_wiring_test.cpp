// The texture and mesh caches behind the renderer's facade: prepared
// textures adopted between frames are installed at the next frame begin,
// the statistics count them from the last flush, a flush gives every
// texture back, and workers may prepare while frames are recorded on the
// recording device (which is not free-threaded).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/scene_fixture.h"

namespace qel::scene_render {
namespace {

using test::CallerTargets;
using test::small_options;

const float kBackground[3] = {0, 0, 0};

std::vector<std::uint8_t> texels(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
    std::vector<std::uint8_t> t(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::uint8_t(i * 7 + seed);
    return t;
}

TEST(RendererResources, AdoptedTexturesInstallAtTheNextFrameAndAFlushGivesThemBack) {
    gpu::RecordingDevice device;
    CallerTargets caller(device, 64, 48);
    SceneRenderer renderer(small_options(), DeviceBinding{&device});
    renderer.clear_frame(caller.views, kBackground, nullptr);
    renderer.wait_for_gpu();
    const std::size_t before = device.live_objects();

    const auto a = texels(8, 8, 1), b = texels(16, 4, 2);
    renderer.adopt_texture(100, renderer.prepare_texture(a.data(), 8, 8, 0, true, "a"), 0, -1, 0);
    renderer.adopt_texture(101, renderer.prepare_texture(b.data(), 16, 4, 0, true, "b"), 0, 3, 1);
    renderer.adopt_lightmap(7, 8, nullptr);  // a light map that could not be made: counted missing
    EXPECT_EQ(renderer.stats().textures, 0u) << "nothing installs before the frame";
    const std::size_t copies_before = device.executed_lines("copy_buffer_to_texture_level").size();
    renderer.clear_frame(caller.views, kBackground, nullptr);
    EXPECT_EQ(device.executed_lines("copy_buffer_to_texture_level").size(), copies_before + 2);
    EXPECT_EQ(renderer.stats().textures, 2u);
    EXPECT_EQ(renderer.stats().missing, 1u);
    EXPECT_EQ(renderer.stats().srv_used, 2u);
    EXPECT_GT(device.live_objects(), before);

    // The counters run across frames until the flush, which empties the
    // tables and gives the textures back once the GPU is done with them.
    renderer.clear_frame(caller.views, kBackground, nullptr);
    EXPECT_EQ(renderer.stats().textures, 2u);
    renderer.flush_caches();
    EXPECT_EQ(renderer.stats().textures, 0u);
    EXPECT_EQ(renderer.stats().missing, 0u);
    renderer.clear_frame(caller.views, kBackground, nullptr);
    renderer.clear_frame(caller.views, kBackground, nullptr);
    renderer.wait_for_gpu();
    EXPECT_EQ(renderer.stats().srv_used, 0u);
    // The preparer keeps its current texture heap and upload slab for the
    // next textures; the textures themselves are gone.
    EXPECT_EQ(device.live_objects(), before + 2);
}

// With a retire sink, the caches' retired textures reach the sink and live
// as long as it holds them; the renderer's teardown leaves nothing behind.
TEST(RendererResources, RetiredTexturesGoThroughTheSinkAndTeardownIsClean) {
    gpu::RecordingDevice device;
    std::vector<std::shared_ptr<void>> held;
    const std::size_t baseline = device.live_objects();
    {
        CallerTargets caller(device, 64, 48);
        SceneRenderer renderer(small_options(), DeviceBinding{&device});
        renderer.set_retire_sink([&](std::shared_ptr<void> p) { held.push_back(std::move(p)); });
        const auto a = texels(8, 8, 3);
        renderer.adopt_texture(5, renderer.prepare_texture(a.data(), 8, 8, 0, true, "a"), 0, -1, 0);
        renderer.clear_frame(caller.views, kBackground, nullptr);
        renderer.flush_caches();
        EXPECT_FALSE(held.empty());
        const std::size_t with_held = device.live_objects();
        held.clear();
        EXPECT_LT(device.live_objects(), with_held) << "the texture goes with the sink's last copy";
        renderer.adopt_texture(6, renderer.prepare_texture(a.data(), 8, 8, 0, true, "a"), 0, -1, 0);
        renderer.clear_frame(caller.views, kBackground, nullptr);
    }
    held.clear();
    EXPECT_EQ(device.live_objects(), baseline) << "teardown left GPU objects";
}

// Workers prepare textures while the rendering thread records frames and
// adopts what they finished; every texture is installed exactly once.
TEST(RendererResources, WorkersPrepareWhileFramesAreRecorded) {
    gpu::RecordingDevice device;
    CallerTargets caller(device, 64, 48);
    SceneRenderer renderer(small_options(), DeviceBinding{&device});
    constexpr int kWorkers = 3, kEach = 20;
    std::vector<std::shared_ptr<PreparedTexture>> done(kWorkers * kEach);
    std::atomic<int> ready[kWorkers * kEach] = {};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                const int n = w * kEach + i;
                const auto t = texels(16, 16, std::uint8_t(n));
                done[std::size_t(n)] = renderer.prepare_texture(t.data(), 16, 16, 0, true, {});
                ready[n].store(1, std::memory_order_release);
            }
        });
    int adopted = 0;
    std::vector<bool> taken(kWorkers * kEach, false);
    std::uint32_t installed = 0;
    for (int frame = 0; adopted < kWorkers * kEach && frame < 100000; ++frame) {
        for (int n = 0; n < kWorkers * kEach; ++n)
            if (!taken[std::size_t(n)] && ready[n].load(std::memory_order_acquire)) {
                renderer.adopt_texture(std::uint32_t(n), std::move(done[std::size_t(n)]), 0, -1, 0);
                taken[std::size_t(n)] = true;
                ++adopted;
            }
        renderer.clear_frame(caller.views, kBackground, nullptr);
        installed = renderer.stats().textures;
    }
    for (std::thread& t : workers) t.join();
    renderer.clear_frame(caller.views, kBackground, nullptr);
    EXPECT_EQ(renderer.stats().textures, std::uint32_t(kWorkers * kEach));
    EXPECT_LE(installed, std::uint32_t(kWorkers * kEach));
    EXPECT_EQ(renderer.stats().srv_used, std::uint32_t(kWorkers * kEach));
}

}  // namespace
}  // namespace qel::scene_render
