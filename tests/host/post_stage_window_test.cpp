// The post stage in a real window with the GPU presenter on lavapipe: a
// look chosen in the PC menu and applied with Apply & save installs the
// stage, which then draws every presented frame; a CRT look without the
// preset runtime says why in the stage's status and keeps the picture
// drawn natively; "off" takes the stage out of the presenter again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gpu/device/presentation/stage_registry.h"
#include "runtime/gpu/post/presenter_post_stage.h"
#include "runtime/host/platform.h"
#include "runtime/host/present/gpu_window_presenter.h"
#include "runtime/host/ui/pc_menu/pc_menu.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/settings/pc_settings.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/host/window_fixture.h"
#include "tests/host/xvfb_server.h"
#include "tests/support/eventually.h"

namespace qel {
namespace {

[[maybe_unused]] const auto* const g_xvfb = test::register_xvfb();
// The GPU presenter takes lavapipe in this program; set before any thread starts.
const bool kCpuDeviceAllowed = [] { return ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", "1", 1) == 0; }();

post::PresenterPostStage* installed_stage() { return dynamic_cast<post::PresenterPostStage*>(gpu::post_stage()); }

// Presents a white picture until the stage has drawn `frames` more frames.
bool draws_frames(Platform& p, post::PresenterPostStage& stage, std::uint64_t frames) {
    const std::uint64_t from = stage.status().frames;
    std::vector<std::uint32_t> white(64 * 48, 0xFFFFFFFFu);
    return test::eventually([&] {
        p.pump();
        p.present_rgba(white.data(), 64, 48, 64 * 4);
        p.present_idle();
        return stage.status().frames >= from + frames;
    });
}

TEST(PostStageWindow, ALookAppliedFromTheMenuReachesThePresentedFrames) {
    QEL_REQUIRE_DISPLAY();
    QEL_SKIP_WITHOUT_VULKAN();
    ASSERT_TRUE(kCpuDeviceAllowed);
    std::ostringstream fallbacks;
    Platform::Options o = test::sdl_window_options();
    o.environment.presenter = "";
    o.gpu_presenter = gpu_window_presenter_factory(fallbacks);
    PcSettings s = test::window_settings(640, 480);
    // A session that saves (the saver keeps nothing): Apply & save goes through.
    Platform p(s, [](const PcSettings&) {}, false, false, o);
    ASSERT_STREQ(p.presenter().name(), "vulkan") << fallbacks.str();
    EXPECT_EQ(gpu::post_stage(), nullptr) << "no look asks for the stage";

    std::string error;
    s = p.settings();
    s.crt_preset = "clean";
    ASSERT_TRUE(p.ui().menu().apply_and_save(s, error)) << error;
    post::PresenterPostStage* stage = installed_stage();
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->configuration().look, 1);
    ASSERT_TRUE(draws_frames(p, *stage, 5));
    auto st = stage->status();
    EXPECT_GT(st.new_images, 0u);
    EXPECT_GT(st.chain_stats.presents, 0u);
    EXPECT_TRUE(st.runtime_available) << "the program's own preset runtime";
    EXPECT_EQ(st.runtime_version.rfind("the program's own preset runtime", 0), 0u) << st.runtime_version;

    // A CRT look asks for its preset, which is not beside the program.
    s.crt_preset = "royale";
    ASSERT_TRUE(p.ui().menu().apply_and_save(s, error)) << error;
    ASSERT_EQ(installed_stage(), stage);
    EXPECT_EQ(stage->configuration().look, 4);
    ASSERT_TRUE(test::eventually([&] {
        draws_frames(p, *stage, 1);
        return stage->status().failures == 1;
    }));
    st = stage->status();
    EXPECT_EQ(st.target_preset.substr(st.target_preset.size() - 17), "crt_royale.slangp");
    EXPECT_EQ(st.active_preset, "");
    EXPECT_EQ(st.last_error.rfind("cannot read the preset ", 0), 0u) << st.last_error;
    ASSERT_TRUE(draws_frames(p, *stage, 3)) << "the native pipeline keeps drawing";

    s.crt_preset = "off";
    ASSERT_TRUE(p.ui().menu().apply_and_save(s, error)) << error;
    EXPECT_EQ(gpu::post_stage(), nullptr);
}

}  // namespace
}  // namespace qel
