// The Vulkan swap chain on an SDL window under a private X server, on
// whatever Vulkan device is present (lavapipe here): a texture of another
// size fills the window, the chain rebuilds itself when the window is
// resized, exclusive fullscreen takes the window's display mode or falls
// back to borderless, what the surface lacks (HDR colour spaces) is refused
// plainly, and devices or windows that cannot
// present are refused with their reasons.
#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/presentation/swap_chain.h"
#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/host/present/sdl_window_surface.h"
#include "runtime/host/window/sdl_shim.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/host/x11_window_reader.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();

constexpr std::uint32_t kBlue = 0x00FF0000, kGreen = 0x0000FF00;

std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const gpu::DeviceUnavailable& e) {
        return e.what();
    }
    return "no refusal";
}

class VulkanSwapChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("swap chain", 0, 0, 320, 240, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        surface = std::make_unique<SdlWindowSurface>(window);
        gpu::VulkanOptions options;
        options.surface_extensions = surface->vulkan_instance_extensions();
        ASSERT_FALSE(options.surface_extensions.empty()) << SDL_GetError();
        QEL_OPEN_VULKAN_OR_SKIP(device, options);
    }
    void TearDown() override {
        for (gpu::Resource r : textures) device->destroy(r);
        chain.reset();
        device.reset();
        surface.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // A render target of one colour, in the present state.
    gpu::Resource solid(std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
        gpu::TextureDesc d;
        d.width = w;
        d.height = h;
        d.render_target = true;
        d.initial = gpu::state::copy_dest;
        const gpu::Resource t = device->create_texture(d);
        textures.push_back(t);
        const gpu::Resource upload =
            device->create_buffer({std::uint64_t(w) * h * 4, gpu::HeapType::upload, gpu::state::generic_read, "upload"});
        auto* words = static_cast<std::uint32_t*>(device->map(upload));
        for (std::uint32_t i = 0; i < w * h; ++i) words[i] = colour | 0xFF000000u;
        auto list = device->create_command_list();
        list->copy_buffer_to_texture(t, upload, 0, w * 4);
        list->barrier(t, gpu::state::copy_dest, gpu::state::present);
        list->close();
        device->execute(*list);
        const gpu::Fence f = device->create_fence(0);
        device->signal(f, 1);
        EXPECT_EQ(qel::test::wait_for_fence(*device, f, 1), gpu::WaitResult::ready);
        device->destroy(upload);
        return t;
    }

    // Presents `texture` until the window shows `colour` at its corners and
    // centre (the window system may take a moment to put the image up).
    bool shows(gpu::Resource texture, std::uint32_t colour) {
        return test::eventually(
            [&] {
                SDL_PumpEvents();
                chain->present(texture, 0, true, 2000);
                const PresentedPicture p = test::read_x11_window(window);
                if (p.width <= 2 || p.height <= 2) return false;
                const auto at = [&](int x, int y) { return p.at(x, y) & 0xFFFFFFu; };
                return at(0, 0) == colour && at(p.width - 1, p.height - 1) == colour &&
                       at(p.width / 2, p.height / 2) == colour;
            },
            std::chrono::milliseconds(10));
    }

    SDL_Window* window = nullptr;
    std::unique_ptr<SdlWindowSurface> surface;
    std::unique_ptr<gpu::Device> device;
    std::unique_ptr<gpu::SwapChain> chain;
    std::vector<gpu::Resource> textures;
};

TEST_F(VulkanSwapChainTest, ATextureOfAnotherSizeFillsTheWindowAndTheChainFollowsAResize) {
    gpu::SwapChainDesc desc;
    desc.width = 320;
    desc.height = 240;
    desc.allow_tearing = true;
    chain = gpu::create_swap_chain(*device, *surface, desc);
    EXPECT_GE(chain->image_count(), 3u);
    std::uint32_t w = 0, h = 0;
    chain->image_size(w, h);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
    EXPECT_EQ(chain->rebuilds(), 0u);

    const gpu::Resource blue = solid(64, 48, kBlue);
    EXPECT_TRUE(shows(blue, kBlue)) << "the 64 by 48 texture is scaled over the whole window";

    SDL_SetWindowSize(window, 400, 300);
    const gpu::Resource green = solid(400, 300, kGreen);
    EXPECT_TRUE(shows(green, kGreen));
    chain->image_size(w, h);
    EXPECT_EQ(w, 400u) << "rebuilt at the window's new size";
    EXPECT_EQ(h, 300u);
    EXPECT_GE(chain->rebuilds(), 1u);
    const PresentedPicture p = test::read_x11_window(window);
    EXPECT_EQ(p.width, 400);
    EXPECT_EQ(p.at(399, 299) & 0xFFFFFFu, kGreen);

    // A vsync present (another present mode) rebuilds the chain once more.
    const std::uint64_t before = chain->rebuilds();
    EXPECT_NE(chain->present(green, 1, false, 2000), gpu::PresentResult::out_of_date);
    EXPECT_EQ(chain->rebuilds(), before + 1);

    // The frame-latency wait is the latest present's fence: it ends once
    // that copy is done.
    ASSERT_TRUE(chain->has_latency_wait());
    EXPECT_EQ(chain->wait_latency(5000), gpu::WaitResult::ready);
    // Interval 0 that may not tear is a mode of its own where the surface
    // offers both (mailbox, immediate).
    const std::uint64_t fifo = chain->rebuilds();
    EXPECT_NE(chain->present(green, 0, true, 2000), gpu::PresentResult::out_of_date);
    EXPECT_NE(chain->present(green, 0, false, 2000), gpu::PresentResult::out_of_date);
    EXPECT_GE(chain->rebuilds(), fifo + 1);
    EXPECT_EQ(chain->wait_latency(5000), gpu::WaitResult::ready);
}

// A frame drawn straight into the acquired image: cleared to red there and
// read back from it in the window's own channel order, it shows in the
// window with no copy; the copy path counts its copies.
TEST_F(VulkanSwapChainTest, AFrameDrawnIntoTheAcquiredImageShowsWithoutACopy) {
    gpu::SwapChainDesc desc;
    desc.width = 320;
    desc.height = 240;
    chain = gpu::create_swap_chain(*device, *surface, desc);
    ASSERT_TRUE(chain->renders_into_images()) << "lavapipe's X11 images are render targets";
    const gpu::Format format = chain->image_format();
    ASSERT_TRUE(format == gpu::Format::b8g8r8a8_unorm || format == gpu::Format::r8g8b8a8_unorm);
    const gpu::DescriptorHeap rtv = device->create_descriptor_heap(gpu::DescriptorKind::render_target, 1);
    const gpu::Resource read =
        device->create_buffer({320ull * 240 * 4, gpu::HeapType::readback, gpu::state::copy_dest, "read-back"});
    textures.push_back(read);
    auto list = device->create_command_list();
    const gpu::Fence fence = device->create_fence(0);
    std::uint64_t value = 0;
    const bool shown = test::eventually(
        [&] {
            SDL_PumpEvents();
            list->reset();
            const gpu::Resource image = chain->acquire(*list, 320, 240, 0, false, 2000);
            if (!image) return false;  // out of date: rebuilt for the next try
            device->write_descriptor(rtv, 0, image);
            const float red[4] = {1, 0, 0, 1};
            list->barrier(image, gpu::state::present, gpu::state::render_target);
            list->clear_render_target(rtv, 0, red);
            list->barrier(image, gpu::state::render_target, gpu::state::copy_source);
            list->copy_texture_to_buffer(read, 0, 320 * 4, image);
            list->barrier(image, gpu::state::copy_source, gpu::state::present);
            list->close();
            device->execute(*list);
            device->signal(fence, ++value);
            EXPECT_NE(chain->present_acquired(2000), gpu::PresentResult::out_of_date);
            EXPECT_EQ(qel::test::wait_for_fence(*device, fence, value), gpu::WaitResult::ready);
            const PresentedPicture p = test::read_x11_window(window);
            return p.width == 320 && (p.at(0, 0) & 0xFFFFFFu) == 0x0000FFu && (p.at(319, 239) & 0xFFFFFFu) == 0x0000FFu;
        },
        std::chrono::milliseconds(10));
    EXPECT_TRUE(shown) << "the cleared image reached the window";
    const auto* bytes = static_cast<const std::uint8_t*>(device->map(read));
    const std::size_t red = format == gpu::Format::b8g8r8a8_unorm ? 2 : 0;
    EXPECT_EQ(bytes[red], 255) << "red where the image's format keeps it";
    EXPECT_EQ(bytes[2 - red], 0);
    EXPECT_EQ(chain->copies(), 0u);
    list->reset();
    EXPECT_FALSE(chain->acquire(*list, 640, 480, 0, false, 2000)) << "a frame of another size is not drawn there";
    list->close();

    const gpu::Resource blue = solid(64, 48, kBlue);
    EXPECT_TRUE(shows(blue, kBlue));
    EXPECT_GE(chain->copies(), 1u) << "the copy path counts its copies";
    EXPECT_EQ(chain->wait_latency(5000), gpu::WaitResult::ready);
    device->destroy(rtv);
}

// Exclusive fullscreen is the window's own display mode. Where the display
// has no mode of the window's size the switch is refused and the window goes
// borderless fullscreen on the desktop's mode instead; leaving restores the
// window. At the desktop's own size the mode is set where the X server lets
// SDL take it.
TEST_F(VulkanSwapChainTest, ExclusiveFullscreenTakesTheWindowsModeOrFallsBackToBorderless) {
    chain = gpu::create_swap_chain(*device, *surface, {});
    const auto flags = [this] { return SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP; };

    sdl::set_closest_mode_source([](int, int, int, float, sdl::DisplayMode&) { return false; });
    EXPECT_EQ(chain->set_fullscreen(true), gpu::kFullscreenUnsupported);
    sdl::set_closest_mode_source({});
    EXPECT_FALSE(chain->fullscreen());
    EXPECT_EQ(flags(), Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP)) << "borderless on the desktop's mode";
    EXPECT_EQ(sdl::window_fullscreen_mode(window), nullptr);
    EXPECT_EQ(chain->set_fullscreen(false), 0);
    EXPECT_EQ(flags(), 0u);

    // Another thread than the window's changes nothing.
    std::int32_t elsewhere = 0;
    std::thread([&] { elsewhere = chain->set_fullscreen(true); }).join();
    EXPECT_EQ(elsewhere, gpu::kFullscreenUnsupported);
    EXPECT_EQ(flags(), 0u);

    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(SDL_GetWindowDisplayIndex(window), &desktop), 0) << SDL_GetError();
    SDL_SetWindowSize(window, desktop.w, desktop.h);
    const std::int32_t code = chain->set_fullscreen(true);
    if (code != 0) {
        EXPECT_EQ(flags(), Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP)) << "a refused mode falls back to borderless";
        EXPECT_EQ(chain->set_fullscreen(false), 0);
        GTEST_SKIP() << "this X server sets no display mode for a window (" << SDL_GetError() << ")";
    }
    EXPECT_TRUE(chain->fullscreen());
    EXPECT_EQ(flags(), Uint32(SDL_WINDOW_FULLSCREEN)) << "a display mode of its own, not the desktop's";
    ASSERT_NE(sdl::window_fullscreen_mode(window), nullptr);
    EXPECT_EQ(sdl::window_fullscreen_mode(window)->w, desktop.w);
    EXPECT_EQ(chain->set_fullscreen(false), 0);
    EXPECT_FALSE(chain->fullscreen());
    EXPECT_EQ(flags(), 0u);
}

TEST_F(VulkanSwapChainTest, WhatTheSurfaceLacksIsRefusedPlainly) {
    chain = gpu::create_swap_chain(*device, *surface, {});
    EXPECT_TRUE(chain->colour_space_supported(gpu::ColourSpace::srgb_gamma22));
    EXPECT_EQ(chain->colour_space(), gpu::ColourSpace::srgb_gamma22);
    for (gpu::ColourSpace space : {gpu::ColourSpace::pq_2020, gpu::ColourSpace::linear_709}) {
        if (chain->colour_space_supported(space)) continue;  // a surface that offers HDR
        EXPECT_THROW(chain->set_colour_space(space), std::invalid_argument);
        EXPECT_EQ(chain->colour_space(), gpu::ColourSpace::srgb_gamma22) << "unchanged by a refusal";
    }

    gpu::HdrMetadata m;
    m.hdr10 = true;
    m.max_content_light_level = 1000;
    chain->set_hdr_metadata(m);
    EXPECT_TRUE(chain->hdr_metadata().hdr10);
    EXPECT_EQ(chain->hdr_metadata().max_content_light_level, 1000);

    gpu::OutputFacts facts;
    ASSERT_TRUE(chain->output(facts));
    EXPECT_EQ(facts.width, 1280u) << "the X server's screen";
    EXPECT_EQ(facts.height, 1024u);
    EXPECT_FALSE(facts.hdr_active);
}

TEST_F(VulkanSwapChainTest, DevicesAndWindowsThatCannotPresentAreRefused) {
    gpu::RecordingDevice recorder;
    EXPECT_EQ(refusal([&] { gpu::create_swap_chain(recorder, *surface, {}); }),
              "only a Vulkan device presents to a window");
    auto plain = gpu::create_vulkan_device();
    EXPECT_EQ(refusal([&] { gpu::create_swap_chain(*plain, *surface, {}); }),
              "the Vulkan device was made without window support (no VK_KHR_swapchain)");

    SDL_Window* not_vulkan = SDL_CreateWindow("plain", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(not_vulkan, nullptr);
    SdlWindowSurface plain_surface(not_vulkan);
    const std::string why = refusal([&] { gpu::create_swap_chain(*device, plain_surface, {}); });
    EXPECT_EQ(why.rfind("the window gave no Vulkan surface (", 0), 0u) << why;
    SDL_DestroyWindow(not_vulkan);
}

}  // namespace
}  // namespace qel
