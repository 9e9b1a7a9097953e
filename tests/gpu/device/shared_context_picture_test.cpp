// The shared GPU context joins its users (lavapipe here): the GPU Voodoo
// renderer's back end, made by the live renderer's default maker on a thread
// of its own, publishes its scan-out into the process's source exchange, and
// an offscreen presenter on the same context shows that picture without a
// CPU copy; without a context the live renderer leaves the drawing to the
// software rasterizer.
#include "runtime/gpu/device/gpu_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/presenter/gpu_presenter.h"
#include "runtime/gpu/presenter/source_exchange.h"
#include "runtime/gpu/voodoo/voodoo_live_renderer.h"

namespace qel::gpu {
namespace {

// The shared context refuses lavapipe otherwise; set before any test
// starts a thread.
const bool kCpuDeviceAllowed = [] { return ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", "1", 1) == 0; }();

constexpr std::uint32_t kPicW = 16, kPicH = 8, kOutW = 64, kOutH = 32;

TEST(SharedContextPicture, TheVoodooBackEndsScanOutIsShownByThePresenterOnTheSameDevice) {
    ASSERT_TRUE(kCpuDeviceAllowed);
    GpuContext* context = nullptr;
    try {
        context = &shared_context();
    } catch (const ContextError& e) {
        GTEST_SKIP() << "No Vulkan device is present, so the shared context is not built here: " << e.what();
    }
    SourceExchange& exchange = source_exchange();
    ASSERT_TRUE(exchange.bound_to(context->device.get())) << "the exchange is bound when the context is built";

    ShaderCache cache(presenter_shader_cache(
        (std::filesystem::temp_directory_path() / ("qel_presenter_test_" + std::to_string(getuid()))).string()));
    PresenterCreate create;
    create.width = kOutW;
    create.height = kOutH;
    create.offscreen = true;
    create.options.stretch = true;
    GpuPresenter presenter(*context->device, create, PresenterEnvironment{}, cache, exchange);
    const std::uint64_t published_before = exchange.published.load();

    // The renderer's thread: left half red, right half blue, published.
    std::vector<std::uint32_t> scan;
    std::string renderer_error;
    std::thread renderer([&] {
        try {
            std::unique_ptr<Backend> backend = vulkan_backend_maker()(1, true);
            backend->set_dimensions(kPicW, kPicH);
            std::vector<LfbPixel> pixels;
            for (std::uint32_t y = 0; y < kPicH; ++y)
                for (std::uint32_t x = 0; x < kPicW; ++x) {
                    LfbPixel p;
                    p.x = x;
                    p.y = y;
                    p.colour = x < kPicW / 2 ? 0xFFFF0000u : 0xFF0000FFu;
                    p.has_rgb = 1;
                    pixels.push_back(p);
                }
            backend->lfb_raw(0, 0x200, pixels.data(), pixels.size());
            backend->latch_scanout(0, 0, kPicH - 1, false, nullptr, 0);
            backend->read_scanout(kPicW, kPicH, scan);
            backend->publish_scanout(kPicW, kPicH, 42, 1000, 99);
            backend->finish();
        } catch (const std::exception& e) {
            renderer_error = e.what();
        }
    });
    renderer.join();
    ASSERT_EQ(renderer_error, "");
    ASSERT_EQ(exchange.published.load(), published_before + 1);
    ASSERT_EQ(scan.size(), std::size_t(kPicW) * kPicH);
    ASSERT_NE(scan.front() & 0xFFFFFFu, scan.back() & 0xFFFFFFu) << "the two halves differ";

    presenter.reconfigure();
    ASSERT_TRUE(presenter.render_and_present());
    const std::vector<std::uint32_t> shown = presenter.read_back(0);
    ASSERT_EQ(shown.size(), std::size_t(kOutW) * kOutH);
    // Stretched by four with nearest sampling: each output pixel is the
    // scan-out texel it covers.
    int wrong = 0;
    for (std::uint32_t y = 0; y < kOutH; ++y)
        for (std::uint32_t x = 0; x < kOutW; ++x)
            wrong += (shown[y * kOutW + x] & 0xFFFFFFu) != (scan[(y / 4) * kPicW + x / 4] & 0xFFFFFFu);
    EXPECT_EQ(wrong, 0);
    const PresenterStats stats = presenter.statistics();
    EXPECT_EQ(stats.new_images, 1u);
    EXPECT_EQ(stats.cpu_uploads, 0u) << "the picture came through the exchange, not a CPU copy";
}

// A shared context that cannot be built keeps the live renderer's fallback:
// the software rasterizer, with its line. (In a child process, where the
// context starts unbuilt.)
struct FailingProvider : DeviceProvider {
    std::unique_ptr<Device> create_device(const VulkanOptions&) override {
        throw DeviceCreationFailed(CreationStep::adapter, -3 /* VK_ERROR_INITIALIZATION_FAILED */, "no adapter here");
    }
};

TEST(SharedContextPicture, WithoutASharedContextTheLiveRendererFallsBackToTheSoftwareRasterizer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static FailingProvider failing;
            set_device_provider(&failing);
            const std::unique_ptr<LiveRenderer> live = create_live_renderer(1, true, vulkan_backend_maker());
            std::fprintf(stderr, "renderer %s\n", live ? "gpu" : "software");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "GPU renderer unavailable \\(Vulkan: adapter enumeration failed \\("
        "VK_ERROR_INITIALIZATION_FAILED\\): no adapter here\\); "
        "the software rasterizer draws instead\nrenderer software");
}

}  // namespace
}  // namespace qel::gpu
