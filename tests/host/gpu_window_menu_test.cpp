// The interface drawn by the GPU presenter in a window under a private X
// server, on lavapipe: an injected F1 opens the PC menu, the picture read
// back through the presenter shows the menu's header, page list and page
// background where the game picture was, a second F1 closes it and the
// game picture is back; after a lost device the SDL renderer that takes
// over draws the open menu; the pause menu dims the game picture around its
// panel; and the interface capture tour writes the pages as shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "runtime/gpu/device/vulkan/vulkan_device.h"
#include "runtime/host/platform.h"
#include "runtime/host/present/gpu_window_presenter.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/ui_look.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/platform/files/output_path_guard.h"
#include "runtime/settings/pc_settings.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"
#include "tests/support/scratch_dir.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();
// The presenter takes lavapipe in this program; set before any thread starts.
const bool kCpuDeviceAllowed = [] { return ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", "1", 1) == 0; }();

namespace look = ui::look;
constexpr int kW = 640, kH = 480;
using test::push_key;

struct Rgb {
    int r, g, b;
};
Rgb rgb_of(std::uint32_t word) { return {int(word & 0xFF), int((word >> 8) & 0xFF), int((word >> 16) & 0xFF)}; }

// The menu's dark backdrop where the game picture was.
void expect_menu_backdrop(const PresentedPicture& pic, int x, int y, const char* where) {
    const Rgb got = rgb_of(pic.at(x, y));
    EXPECT_LE(std::max({got.r, got.g, got.b}), 120) << where;
}

void expect_colour(const PresentedPicture& pic, int x, int y, look::Rgb want, const char* where) {
    const Rgb got = rgb_of(pic.at(x, y));
    EXPECT_NEAR(got.r, want.r, 4) << where;
    EXPECT_NEAR(got.g, want.g, 4) << where;
    EXPECT_NEAR(got.b, want.b, 4) << where;
}

class GpuWindowMenu : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::XvfbServer::running()) GTEST_SKIP() << test::XvfbServer::why_not();
        QEL_SKIP_WITHOUT_VULKAN();
        ASSERT_TRUE(kCpuDeviceAllowed);
    }
    Platform::Options gpu_options() {
        Platform::Options o;
        o.environment = PlatformEnvironment{};
        o.gpu_presenter = gpu_window_presenter_factory(log);
        return o;
    }
    static void run_for(Platform& p, double seconds) { test::run_for(p, seconds); }
    static PresentedPicture shown(Platform& p) {
        PresentedPicture pic;
        EXPECT_TRUE(p.capture_window(pic));
        EXPECT_EQ(pic.width, kW);
        EXPECT_EQ(pic.height, kH);
        return pic;
    }
    std::ostringstream log;
};

TEST_F(GpuWindowMenu, F1OpensAndClosesThePcMenuOverTheGamePicture) {
    PcSettings s = test::window_settings(kW, kH);
    s.aspect_mode = "stretch";  // the picture fills the window: every sample point is game picture
    Platform p(s, nullptr, false, false, gpu_options());
    ASSERT_STREQ(p.presenter().name(), "vulkan") << log.str();
    // The menu's host information names the device the presenter draws with.
    EXPECT_NE(pc_menu_host_info().graphics_device, "");
    EXPECT_NE(pc_menu_host_info().graphics_driver, "");
    // The menu's ray-tracing row follows the presenter's device: offered without a
    // reason, or refused with one that names the device.
    const MenuTechniqueStatus rt = pc_menu_ray_tracing_status();
    if (rt.available) {
        EXPECT_EQ(rt.reason, "");
    } else {
        EXPECT_NE(rt.reason.find(pc_menu_host_info().graphics_device + " has no hardware ray tracing"), std::string::npos)
            << rt.reason;
    }
    const std::vector<std::uint32_t> pattern = test::test_pattern();
    p.present_rgba(pattern.data(), test::kPatternWidth, test::kPatternHeight, test::kPatternWidth * 4);
    run_for(p, 0.05);

    // The game alone: white in the bottom right quadrant, red top left.
    PresentedPicture pic = shown(p);
    ASSERT_EQ(pic.width, kW);
    EXPECT_EQ(rgb_of(pic.at(kW - 6, kH - 6)).r, 255) << "game picture under the menu's page";
    EXPECT_EQ(pic.at(6, 6) & 0xFFFFFFu, test::kRed) << "game picture under the menu's page list";

    push_key(p, SDL_SCANCODE_F1);
    run_for(p, 0.3);  // past the menu's fade-in
    ASSERT_TRUE(p.settings_open());
    pic = shown(p);
    ASSERT_EQ(pic.width, kW);
    expect_menu_backdrop(pic, kW - 8, 6, "menu backdrop top right");
    expect_menu_backdrop(pic, 6, kH - 6, "menu backdrop bottom left");
    expect_menu_backdrop(pic, kW - 6, kH - 6, "menu backdrop bottom right");
    EXPECT_EQ(log.str(), "") << "no fallback to the SDL renderer";

    push_key(p, SDL_SCANCODE_F1);
    run_for(p, 0.1);
    EXPECT_FALSE(p.settings_open());
    pic = shown(p);
    ASSERT_EQ(pic.width, kW);
    EXPECT_EQ(pic.at(6, 6) & 0xFFFFFFu, test::kRed) << "the menu is gone";
    EXPECT_EQ(pic.at(kW - 6, kH - 6) & 0xFFFFFFu, test::kWhite);
    EXPECT_EQ(pic.at(kW - 8, 6) & 0xFFFFFFu, test::kGreen);
}

TEST_F(GpuWindowMenu, AfterALostDeviceTheSdlRendererDrawsTheOpenMenu) {
    PcSettings s = test::window_settings(kW, kH);
    s.aspect_mode = "stretch";
    Platform p(s, nullptr, false, false, gpu_options());
    ASSERT_STREQ(p.presenter().name(), "vulkan") << log.str();
    const std::vector<std::uint32_t> pattern = test::test_pattern();
    p.present_rgba(pattern.data(), test::kPatternWidth, test::kPatternHeight, test::kPatternWidth * 4);
    push_key(p, SDL_SCANCODE_F1);
    run_for(p, 0.1);  // the font atlas went to the GPU presenter
    ASSERT_TRUE(p.settings_open());

    auto& gpu = const_cast<GpuWindowPresenter&>(dynamic_cast<const GpuWindowPresenter&>(p.presenter()));
    gpu.simulate_device_loss();
    run_for(p, 0.3);
    ASSERT_STRNE(p.presenter().name(), "vulkan");
    EXPECT_NE(log.str().find("using the SDL renderer"), std::string::npos) << log.str();
    // The SDL renderer answers hold requests itself from now on, so the
    // screen fade never waits for a presenter that is gone.
    ASSERT_TRUE(p.ui().picture_hold().supported);
    const std::uint64_t asked = p.ui().picture_hold().request.fetch_add(1) + 1;
    run_for(p, 0.05);
    EXPECT_EQ(p.ui().picture_hold().ready, asked) << "the SDL path holds the picture";
    const PresentedPicture pic = shown(p);
    ASSERT_EQ(pic.width, kW);
    expect_menu_backdrop(pic, kW - 8, 6, "menu backdrop top right");
    expect_menu_backdrop(pic, 6, kH - 6, "menu backdrop bottom left");
    expect_menu_backdrop(pic, kW - 6, kH - 6, "menu backdrop bottom right");
}

// A binary PPM as a picture (alpha 255); empty when it is not one.
TEST_F(GpuWindowMenu, TheInterfaceCaptureTourWritesThePagesTheGpuPresenterShowed) {
    test::ScratchDir dir("gpu_ui_capture");
    const std::filesystem::path folder = dir.path() / "pictures";
    OutputPathGuard guard;
    PcSettings s = test::window_settings(kW, kH);
    s.aspect_mode = "stretch";
    Platform p(s, nullptr, false, false, gpu_options());
    ASSERT_STREQ(p.presenter().name(), "vulkan") << log.str();
    p.set_output_guard(&guard);
    std::vector<std::uint32_t> white(64 * 48, 0xFFFFFFFFu);
    p.present_rgba(white.data(), 64, 48, 64 * 4);
    p.set_ui_capture_dir(folder.string());
    ASSERT_TRUE(test::eventually([&] {
        run_for(p, 0.02);
        return p.ui_capture_done();
    })) << "every capture was taken on the GPU path";

    const PresentedPicture menu = test::read_ppm(folder / "ui_pc_menu.ppm");
    ASSERT_EQ(menu.width, kW);
    ASSERT_EQ(menu.height, kH);
    expect_menu_backdrop(menu, kW - 8, 6, "menu backdrop top right");
    expect_menu_backdrop(menu, kW - 6, kH - 6, "menu backdrop bottom right");
    const PresentedPicture pause = test::read_ppm(folder / "ui_pause.ppm");
    ASSERT_EQ(pause.width, kW);
    const auto dim = std::uint8_t(std::lround(test::pause_corner(255, 4, 4, kW, kH)));
    expect_colour(pause, 4, 4, look::Rgb{dim, dim, dim}, "dimmed game picture");
    EXPECT_TRUE(test::on_pause_stone(pause.at(test::kPauseStoneX, test::kPauseStoneY))) << "pause panel";
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(e.path().extension(), ".ppm") << "no temporary file is left: " << e.path();
}

TEST_F(GpuWindowMenu, ThePauseMenuDimsTheGamePictureAroundItsPanel) {
    PcSettings s = test::window_settings(kW, kH);
    s.aspect_mode = "stretch";
    Platform p(s, nullptr, false, false, gpu_options());
    ASSERT_STREQ(p.presenter().name(), "vulkan") << log.str();
    std::vector<std::uint32_t> white(64 * 48, 0xFFFFFFFFu);
    p.present_rgba(white.data(), 64, 48, 64 * 4);
    run_for(p, 0.05);

    push_key(p, SDL_SCANCODE_ESCAPE);
    run_for(p, 0.4);  // past the pause's 0.22 s entry
    ASSERT_EQ(p.front_end_screen(), 2);
    const auto dim = std::uint8_t(std::lround(test::pause_corner(255, 4, 4, kW, kH)));
    // On a busy machine the frame shown may still be one of the fade in:
    // the picture is taken once the corner has settled (or the wait ends).
    PresentedPicture pic;
    test::eventually([&] {
        pic = shown(p);
        const Rgb c = rgb_of(pic.at(4, 4));
        if (std::abs(c.r - dim) <= 4 && std::abs(c.g - dim) <= 4 && std::abs(c.b - dim) <= 4) return true;
        run_for(p, 0.05);
        return false;
    });
    ASSERT_EQ(pic.width, kW);
    EXPECT_TRUE(test::on_pause_stone(pic.at(test::kPauseStoneX, test::kPauseStoneY)))
        << "pause panel: " << std::hex << pic.at(test::kPauseStoneX, test::kPauseStoneY);
    expect_colour(pic, 4, 4, look::Rgb{dim, dim, dim}, "dimmed game picture");

    push_key(p, SDL_SCANCODE_ESCAPE);
    run_for(p, 0.1);
    EXPECT_EQ(p.front_end_screen(), 0);
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The GPU presenter answers the front end's launch hold: under the curtain
// the frozen game picture shows (a newer picture behind it does not).
TEST_F(GpuWindowMenu, TheLaunchHoldShowsTheFrozenPictureUnderTheCurtain) {
    PcSettings s = test::window_settings(kW, kH);
    s.aspect_mode = "stretch";
    Platform p(s, nullptr, false, false, gpu_options());
    ASSERT_STREQ(p.presenter().name(), "vulkan") << log.str();
    std::vector<std::uint32_t> grey(64 * 48, 0xFF808080u);
    p.present_rgba(grey.data(), 64, 48, 64 * 4);
    p.show_title();
    p.set_game_status(0x80000100u);
    front_end::Model& m = p.front_end();
    ASSERT_TRUE(test::eventually([&] {
        run_for(p, 0.02);
        float progress = 0;
        return m.launch_revealed() && m.transition_phase(&progress).empty();
    }));
    m.hold_start(true);
    ASSERT_NE(m.hold_ticket(), 0u) << "the GPU presenter holds pictures";
    ASSERT_TRUE(test::eventually([&] {
        run_for(p, 0.02);
        return m.held_picture_shown() && m.start_black();
    }));
    std::vector<std::uint32_t> green(64 * 48, 0xFF00FF00u);
    p.present_rgba(green.data(), 64, 48, 64 * 4);
    run_for(p, 0.05);
    const PresentedPicture pic = shown(p);
    for (const auto& [x, y] : {std::pair{6, 6}, std::pair{kW / 2, kH - 8}, std::pair{kW - 6, kH / 2}}) {
        const Rgb c = rgb_of(pic.at(x, y));
        EXPECT_GE(c.r, 128 * 85 / 100) << "the held grey picture, dimmed at most 10 %, at " << x << "," << y;
        EXPECT_LE(c.r, 132);
        EXPECT_LE(c.g, 132) << "not the new green picture";
    }
}

}  // namespace
}  // namespace qel
