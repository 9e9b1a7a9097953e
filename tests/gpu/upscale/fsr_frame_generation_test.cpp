// FSR frame generation through the upscaling device provider over the
// stand-in FidelityFX kit, on the recording device: the kit's swap chain
// in place of the window's own (presenting generated frames through it),
// the context made once the swap chain exists and remade on a resize,
// each frame's inputs, the pending history reset, the teardown, and every
// failure falling back to the window's own swap chain with its text; and
// the same frames over the Vulkan device (lavapipe here).
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/fidelityfx_kit.h"
#include "runtime/gpu/upscale/fsr_frame_generation.h"
#include "runtime/gpu/upscale/presenter_device_provider.h"
#include "tests/gpu/upscale/counting_swap_chain.h"
#include "tests/gpu/upscale/fake_ffx.h"
#include "tests/gpu/upscale/kit_log.h"
#include "tests/gpu/upscale/stage_frames.h"
#include "tests/gpu/vulkan_test_device.h"
#include "tests/support/eventually.h"

namespace qel::upscale {
namespace {

// Drives a PresenterDeviceProvider through the steps a presenter takes and watches both ends:
// FakeFfx keeps the calls and records that reach the kit, and a SwapChainRecord keeps what reaches
// the window. The fixture's order is create_swap_chain, swap_chain_created, frames,
// swap_chain_releasing, the chain's end, swap_chain_released; the context for generated frames
// lives between the reports, inside the chain's own life. Call texts are compared whole, so tests
// clear them before the step they look at. log() is the one static list of KitLog, emptied when a
// KitLog is made, so positions in it count from there or from a later clear.
std::vector<std::string>& log() { return test::KitLog::lines(); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A provider asked for FSR frame generation, with an upscale stage, and
// the window swap chains it makes.
class FsrFrameGenerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit.loaded()) << kit.why();
        device.offer_ray_tracing({});  // the stage's copy is a compute pass
        p.configure(false, false, false, false);
        p.set_frame_generation(FrameGeneration::fsr);
        p.startup();
        p.set_stage(&stage);
        desc.width = 1920, desc.height = 1080, desc.format = gpu::Format::b8g8r8a8_unorm;
    }
    // Runs after every test, failed ones included. release() does nothing when the test has
    // already released its chain, and the context count is read last, after shutdown, so it covers
    // whatever the provider itself still held.
    void TearDown() override {
        release();
        p.set_stage(nullptr);
        p.shutdown();
        EXPECT_EQ(kit.contexts(), 0) << "every kit context is destroyed";
    }
    // The presenter's order: the kind, the swap chain, then its report.
    void create() {
        // The kind is asked of the provider at each creation, so a test that changes the
        // provider's settings first gets the matching chain. The factory is how the provider
        // obtains the window's own chain, and `window` counts what it makes.
        chain = p.create_swap_chain(device, nullptr, desc, p.swap_chain_kind(), test::counting_factory(window));
        ASSERT_NE(chain, nullptr);
        // The context for generated frames is made on this report, not by create_swap_chain, so
        // frame_generation_ready() can only be checked after it.
        p.swap_chain_created(device, desc.width, desc.height, desc.format);
    }
    // The order matters: on swap_chain_releasing the context is switched off and destroyed while
    // the chain it names still exists. Only then may the chain go, and the last report tells the
    // provider that it is gone.
    void release() {
        if (!chain) return;
        p.swap_chain_releasing();
        chain.reset();
        p.swap_chain_released();
    }
    // The tests number frames from 1, while the kit's frame ids start at 0 with each new context.
    // `before_close` is the place for what belongs to this one frame, such as its UI inputs and
    // its picture rectangle.
    void frame(std::uint64_t n, gpu::GpuImage* picture, const std::function<void()>& before_close = {}) {
        test::present_frame(p, stage, device, *list, n, picture, before_close);
    }
    // The record shows the latest configuration only, so tests read it after the frame they mean
    // and before the next one.
    const ffx::ConfigureFrameGenerationDesc& configured() {
        return kit.record<ffx::ConfigureFrameGenerationDesc>("fake_ffx_configured");
    }
    const ffx::PrepareFrameGenerationDesc& prepared() {
        return kit.record<ffx::PrepareFrameGenerationDesc>("fake_ffx_prepared");
    }

    // Members go in reverse order, so the kit and its log are declared first and outlive
    // everything that may still call them. The chain is declared last: it ends before the
    // provider, the device and the window record it reports to.
    test::FakeFfx kit{QEL_FAKE_FFX};
    test::KitLog kit_log;
    gpu::RecordingDevice device;
    std::unique_ptr<gpu::CommandList> list = device.create_command_list();
    PresenterStage stage{device, 0, 0x1002};
    PresenterDeviceProvider p;
    gpu::SwapChainDesc desc;
    test::SwapChainRecord window;
    std::unique_ptr<gpu::SwapChain> chain;
};

TEST_F(FsrFrameGenerationTest, TheKitsSwapChainGeneratesFramesUntilItIsReleased) {
    EXPECT_EQ(p.swap_chain_kind(), gpu::SwapChainKind::fsr_frame_generation);
    create();
    // The current kind is read as a number: 2 while the kit's chain is in place, 0 after a release
    // or a fallback to the window's own chain.
    EXPECT_EQ(p.current_swap_chain_kind(), 2);
    EXPECT_TRUE(p.frame_generation_ready());
    EXPECT_EQ(window.made, 1) << "the kit presents through the window's own swap chain";
    const auto& swap = kit.record<ffx::SwapChainDescription>("fake_ffx_swap_desc");
    EXPECT_EQ(swap.width, 1920u);
    EXPECT_EQ(swap.format, ffx::kSurfaceB8G8R8A8);
    EXPECT_EQ(swap.bufferCount, 3u);
    EXPECT_EQ(kit.record<ffx::CreateSwapChainDesc>("fake_ffx_swap_create").queue, &device);
    const auto& fg = kit.record<ffx::CreateFrameGenerationDesc>("fake_ffx_fg_create");
    EXPECT_EQ(fg.flags, 0x18u);
    EXPECT_EQ(fg.displayWidth, 1920u);
    EXPECT_EQ(fg.maxRenderHeight, 1080u) << "no render size yet: the swap chain's";
    EXPECT_EQ(fg.backBufferFormat, ffx::kSurfaceB8G8R8A8);
    EXPECT_EQ(kit.device(), &device);
    // Comparing the whole list also shows that nothing else was logged while the chain and the
    // context were made.
    EXPECT_EQ(log(), std::vector<std::string>{"0 FSR frame generation context created: provider 3.1.4"});

    gpu::GpuImage picture = test::scene_picture(device, 1280, 720, 16.0f / 9.0f);
    kit.clear();
    frame(1, &picture);
    // The configuration comes before the preparation and both carry the same frame. Creation calls
    // are absent only because of the clear above.
    EXPECT_EQ(kit.calls(), "ffxConfigure 131074 enabled=1 frame=0 swap=yes\nffxDispatch 131076\n");
    EXPECT_EQ(prepared().frameId, 0u);
    EXPECT_EQ(prepared().commandList, list.get());
    // The render size is the picture's 1280, not the 1920 of the swap chain that the context was
    // made with.
    EXPECT_EQ(prepared().renderWidth, 1280u);
    EXPECT_EQ(prepared().depth.handle, picture.upscale.depth.id);
    EXPECT_EQ(prepared().motion.handle, picture.upscale.motion.id);
    EXPECT_EQ(prepared().motion.state, ffx::kStateShaderRead);
    // The far distance reaches the kit as the largest float, so the depth range has no finite end.
    EXPECT_FLOAT_EQ(prepared().cameraFar, FLT_MAX);
    EXPECT_EQ(kit.record<ffx::CameraInfoDesc>("fake_ffx_camera").header.type, ffx::kCameraInfo)
        << "the camera is chained to the preparation";
    // No UI inputs were set for this frame, so it counts as generated without a HUD-free picture.
    EXPECT_EQ(stage.status().withoutHudFree, 1u);

    // One present shows the generated frame, then the real one.
    ASSERT_EQ(chain->present(gpu::Resource{77}, 1, false, 100), gpu::PresentResult::presented);
    // The record lists the handles in the order the window got them. One present of 77 must give
    // two entries; a single one would mean that no generated frame was shown.
    EXPECT_EQ(window.presented, (std::vector<std::uint32_t>{77, 77}));
    EXPECT_EQ(kit.presents().generated, 1);
    EXPECT_TRUE(has(kit.calls(), "ffxDispatch 131075\n")) << "the generated frame is dispatched on the context";

    frame(2, &picture);
    EXPECT_EQ(prepared().frameId, 1u);

    // A resize: the context goes (switched off first) and comes back for
    // the new size, counting its frames from 0 again.
    kit.clear();
    // On a resize the chain object stays and only its buffers change, so neither the chain's reset
    // nor swap_chain_released belongs here. The context must still be gone before resize_buffers.
    p.swap_chain_releasing();
    chain->resize_buffers(2560, 1440, desc.format);
    p.swap_chain_created(device, 2560, 1440, desc.format);
    // The switch-off carries id 2, the next one after frames 0 and 1. There is a single destroy,
    // because the swap chain's own context survives a resize.
    EXPECT_EQ(kit.calls(), "ffxConfigure 131074 enabled=0 frame=2 swap=yes\nffxDestroyContext\n"
                           "ffxCreateContext 131073\nffxQuery 6 context\n");
    EXPECT_EQ(kit.record<ffx::CreateFrameGenerationDesc>("fake_ffx_fg_create").displayWidth, 2560u);
    frame(3, &picture);
    EXPECT_EQ(prepared().frameId, 0u);
    EXPECT_TRUE(p.frame_generation_ready());

    // Release: both contexts go, and the kind with them.
    kit.clear();
    release();
    // One frame ran since the resize, so the switch-off carries id 1. The second destroy, which
    // the resize did not have, is the swap chain's context.
    EXPECT_EQ(kit.calls(), "ffxConfigure 131074 enabled=0 frame=1 swap=yes\nffxDestroyContext\nffxDestroyContext\n");
    EXPECT_EQ(window.destroyed, 1);
    EXPECT_EQ(p.current_swap_chain_kind(), 0);
    EXPECT_FALSE(p.frame_generation_ready());
    kit.clear();
    frame(4, &picture);
    EXPECT_EQ(kit.calls(), "") << "no frame goes to the kit without its context";
}

TEST_F(FsrFrameGenerationTest, AskingForItOrDroppingItTellsThePresenterToMakeTheSwapChainAgain) {
    // SetUp has already asked for a kind and may have raised the counter, so the steps are
    // measured from here.
    const std::uint32_t start = p.state_generation();
    const struct {
        FrameGeneration fg;
        std::uint32_t raised;  // since the start
        gpu::SwapChainKind kind;
    } steps[] = {
        {FrameGeneration::fsr, 0, gpu::SwapChainKind::fsr_frame_generation},  // as it was
        {FrameGeneration::off, 1, gpu::SwapChainKind::plain},
        {FrameGeneration::off, 1, gpu::SwapChainKind::plain},
        {FrameGeneration::dlss, 1, gpu::SwapChainKind::plain},  // Streamline's own generation decides there
        {FrameGeneration::fsr, 2, gpu::SwapChainKind::fsr_frame_generation},
    };
    // The steps build on each other in one provider, so their order is part of the test. The
    // counter follows a change of the wanted chain, not each call: off to dlss keeps the plain
    // kind and stays at 1, and the return to fsr makes it 2.
    for (const auto& s : steps) {
        p.set_frame_generation(s.fg);
        EXPECT_EQ(p.state_generation() - start, s.raised) << int(s.fg);
        EXPECT_EQ(p.swap_chain_kind(), s.kind) << int(s.fg);
    }
}

TEST_F(FsrFrameGenerationTest, EachFrameHandsOverItsInputsAndRectangle) {
    create();
    // A 4:3 picture on a 1920x1080 output is 1080 * 4 / 3 = 1440 wide and starts at (1920 - 1440)
    // / 2 = 240, which is the rectangle of the first case.
    gpu::GpuImage picture = test::scene_picture(device, 1280, 720, 4.0f / 3.0f);
    // Same picture, but with its depth and motion left in other resource states than the first
    // one's; a frame with these is configured with generation off.
    gpu::GpuImage renderer_states = test::scene_picture(device, 1280, 720, 4.0f / 3.0f, gpu::state::depth_read,
                                                        gpu::state::non_pixel_shader_resource);
    gpu::FrameUiInputs ui;
    ui.hud_free = device.create_texture({1920, 1080, gpu::Format::b8g8r8a8_unorm, false,
                                         gpu::state::pixel_shader_resource, "hud-free"});
    // A rectangle is used only if it has an area and lies inside the output. 600 + 1440 = 2040
    // passes 1920, so the whole output is taken instead, as it is for a width of 0. The last three
    // cases still reach the kit, but switched off.
    const struct {
        const char* what;
        gpu::GpuImage* picture;
        std::uint32_t rect[4];
        bool allowed, with_ui;
        std::uint32_t expected_rect[4];
        bool enabled;
    } cases[] = {
        {"a pillarboxed picture", &picture, {240, 0, 1440, 1080}, true, true, {240, 0, 1440, 1080}, true},
        {"a rectangle reaching outside", &picture, {600, 0, 1440, 1080}, true, false, {0, 0, 1920, 1080}, true},
        {"a rectangle of zero width", &picture, {240, 0, 0, 1080}, true, false, {0, 0, 1920, 1080}, true},
        {"a menu shown", &picture, {0, 0, 1920, 1080}, false, false, {0, 0, 1920, 1080}, false},
        {"depth still a depth target", &renderer_states, {0, 0, 1920, 1080}, true, false, {0, 0, 1920, 1080}, false},
        {"no frame data", nullptr, {0, 0, 1920, 1080}, true, false, {0, 0, 1920, 1080}, false},
    };
    std::uint64_t n = 0;
    for (const auto& c : cases) {
        ++n;
        p.set_frame_generation_allowed(c.allowed);
        frame(n, c.picture, [&] {
            // The HUD-free texture counts only for the frame whose number it carries. Frame 0
            // never occurs here, so the other cases offer the same texture and must still hand
            // over handle 0.
            ui.frame = c.with_ui ? n : 0;
            stage.set_frame_ui(ui);
            p.picture_rect(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        });
        const auto& got = configured();
        EXPECT_EQ(got.enabled, c.enabled ? 1 : 0) << c.what;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got.rect[i], c.expected_rect[i]) << c.what << " " << i;
        EXPECT_EQ(got.hudless.handle, c.with_ui ? ui.hud_free.id : 0u) << c.what;
        // Disabled frames use up an id too, so the six cases run from 0 to 5 without a gap.
        EXPECT_EQ(got.frameId, n - 1) << c.what << ": the frame id rises with every frame";
        EXPECT_NE(got.frameGenerationCallback, nullptr);
    }
    // The first case has the HUD-free picture, the next two generate without it, and the three
    // disabled ones appear in neither count: 1 + 2 of 6 frames.
    EXPECT_EQ(stage.status().hudFree, 1u);
    EXPECT_EQ(stage.status().withoutHudFree, 2u) << "frames not generated from are not counted";
}

// Calls fsrfg::frame directly instead of going through the stage, so that the reset flag and the
// generating flag can be set apart. A reset waits from a generating frame until the next present
// takes it.
TEST_F(FsrFrameGenerationTest, AResetFrameRestartsTheNextGeneratedFrameOnlyWhenItGenerates) {
    create();
    FrameData data;
    fsrfg::Inputs in;
    in.displayWidth = 1920, in.displayHeight = 1080;
    auto list2 = device.create_command_list();
    auto present = [&] { return chain->present(gpu::Resource{5}, 1, false, 100); };
    // Whatever an earlier frame left pending is taken first.
    fsrfg::frame(*list2, data, in, true);
    // This present uses up any reset still waiting, and the clear after it starts the counts below
    // from zero.
    present();
    kit.clear();

    data.reset = true;
    fsrfg::frame(*list2, data, in, false);  // not generating: no pending reset
    data.reset = false;
    fsrfg::frame(*list2, data, in, true);
    present();
    // Two frames were handed over but only one present was made, so one generated frame is
    // counted.
    EXPECT_EQ(kit.presents().generated, 1);
    EXPECT_EQ(kit.presents().with_reset, 0);

    data.reset = true;
    fsrfg::frame(*list2, data, in, true);
    present();
    EXPECT_EQ(kit.presents().with_reset, 1);
    data.reset = false;
    fsrfg::frame(*list2, data, in, true);
    present();
    // Three presents since the clear, each with a generated frame; only the middle one carried the
    // reset.
    EXPECT_EQ(kit.presents().generated, 3);
    EXPECT_EQ(kit.presents().with_reset, 1) << "the reset is taken once";
}

// Goes through the failures from the outermost inwards, with a release between rounds so that each
// starts without a chain. The four codes given to fail_frame_generation are, in order, for making
// the swap chain, making the context, configuring and preparing; 0 lets a call succeed.
TEST_F(FsrFrameGenerationTest, FailuresFallBackToTheWindowsOwnSwapChainWithTheirTexts) {
    // The kit's swap chain cannot be made: the window's own is used.
    kit.fail_frame_generation(9, 0, 0, 0);
    create();
    EXPECT_EQ(log(), std::vector<std::string>{"2 FSR frame generation swap chain: FSR frame generation swap chain "
                                              "creation failed (9); using a plain one"});
    EXPECT_EQ(p.current_swap_chain_kind(), 0);
    EXPECT_FALSE(p.frame_generation_ready());
    // The window's chain is made once in the fallback too, so the failed attempt leaves no second
    // one on the same window.
    EXPECT_EQ(window.made, 1);
    chain->present(gpu::Resource{3}, 1, false, 100);
    EXPECT_EQ(window.presented, std::vector<std::uint32_t>{3});
    gpu::GpuImage picture = test::scene_picture(device, 1280, 720, 4.0f / 3.0f);
    kit.clear();
    frame(1, &picture);
    EXPECT_EQ(kit.calls(), "");
    release();

    // Its context cannot be made: ready no more, nothing handed over.
    log().clear();
    kit.fail_frame_generation(0, 4, 0, 0);
    create();
    EXPECT_EQ(log(), std::vector<std::string>{
                         "2 FSR frame generation context: FSR frame generation context creation failed (4)"});
    // The kind and the readiness part here: the kit's chain stays in place although no context
    // stands behind it, so the kind alone does not say that frames are generated.
    EXPECT_EQ(p.current_swap_chain_kind(), 2);
    EXPECT_FALSE(p.frame_generation_ready());
    kit.clear();
    frame(2, &picture);
    EXPECT_EQ(kit.calls(), "");
    release();

    // Per-frame failures are logged and the frames go on.
    log().clear();
    kit.fail_frame_generation(0, 0, 6, 8);
    create();
    frame(3, &picture);
    frame(4, &picture);
    // Id 1 belongs to the second frame, so it was handed over although both calls of the first had
    // failed.
    EXPECT_EQ(prepared().frameId, 1u);
    // Entry 0 is the message of the context made in this round, so the failures of the first frame
    // are entries 1 and 2.
    EXPECT_EQ(log().at(1), "2 FSR frame generation configure failed: 6");
    EXPECT_EQ(log().at(2), "2 FSR frame generation prepare failed: 8");

    // A window lost under the kit's present is the window's error.
    window.fail_present = true;
    EXPECT_THROW(chain->present(gpu::Resource{3}, 1, false, 100), gpu::DeviceLost);
}

// The provider's frames on the Vulkan device: the stage's copy runs on it,
// the kit's back end is that device and each frame's preparation names
// its textures; the lists it records run to completion.
class VulkanFsrFrameGenerationTest : public test::VulkanDeviceFixture {};

TEST_F(VulkanFsrFrameGenerationTest, FramesOnTheVulkanDeviceReachTheKit) {
    test::FakeFfx kit{QEL_FAKE_FFX};
    ASSERT_TRUE(kit.loaded()) << kit.why();
    test::KitLog kit_log;
    PresenterStage stage{*device, 0, 0x10005};
    PresenterDeviceProvider p;
    p.configure(false, false, false, false);
    p.set_frame_generation(FrameGeneration::fsr);
    p.startup();
    p.set_stage(&stage);
    gpu::SwapChainDesc desc;
    desc.width = 640, desc.height = 360;
    test::SwapChainRecord window;
    auto chain = p.create_swap_chain(*device, nullptr, desc, p.swap_chain_kind(), test::counting_factory(window));
    p.swap_chain_created(*device, 640, 360, desc.format);
    ASSERT_TRUE(p.frame_generation_ready());
    EXPECT_EQ(kit.device(), device.get());

    constexpr gpu::ResourceStates read = gpu::state::pixel_shader_resource;
    std::vector<gpu::Resource> made;
    // Every texture is noted in `made`, because the device's handles are destroyed explicitly at
    // the end. All are created in the read state that the picture then declares for its depth and
    // motion.
    auto texture = [&](gpu::Format f, const char* name) {
        made.push_back(device->create_texture({320, 180, f, false, read, name}));
        return made.back();
    };
    gpu::GpuImage picture;
    picture.texture = texture(gpu::Format::r8g8b8a8_unorm, "colour");
    picture.upscale.depth = texture(gpu::Format::r32_float, "depth");
    picture.upscale.motion = texture(gpu::Format::r16g16_float, "motion");
    picture.upscale.depth_state = picture.upscale.motion_state = read;
    picture.width = picture.texture_width = 320;
    picture.height = picture.texture_height = 180;
    picture.aspect = 16.0f / 9.0f;
    picture.scene.is_scene = true;
    // The fence starts at 0 and the frames at 1; a frame numbered 0 would find its wait already
    // satisfied before any work had run.
    const gpu::Fence fence = device->create_fence(0);
    auto list = device->create_command_list();
    for (std::uint64_t n = 1; n <= 3; ++n) {
        p.begin_frame(std::uint32_t(n));
        gpu::FrameTime t;
        t.frame = n;
        // Each frame gives the picture a new identity value, and the stage's copies come to three
        // at the end, one per frame.
        picture.identity_value = double(n);
        stage.evaluate(t, list.get(), picture);
        p.picture_rect(0, 0, 640, 360);
        // Must come before the list is closed, since the provider may still record into it, and
        // after the rectangle, which belongs to this frame's configuration.
        p.before_execute(*list);
        list->close();
        device->execute(*list);
        device->signal(fence, n);
        // The list may be reset only when the device has finished with it, so each frame waits for
        // its own fence value. The last wait also covers the destruction of the textures below.
        ASSERT_EQ(qel::test::wait_for_fence(*device, fence, n), gpu::WaitResult::ready);
        list->reset();
        const auto& prepared = kit.record<ffx::PrepareFrameGenerationDesc>("fake_ffx_prepared");
        EXPECT_EQ(prepared.frameId, n - 1);
        EXPECT_EQ(prepared.depth.handle, picture.upscale.depth.id);
        EXPECT_EQ(prepared.renderWidth, 320u);
        EXPECT_EQ(kit.record<ffx::ConfigureFrameGenerationDesc>("fake_ffx_configured").enabled, 1);
    }
    EXPECT_EQ(stage.status().copies, 3u);
    chain->present(gpu::Resource{picture.texture.id}, 1, false, 100);
    EXPECT_EQ(window.presented.size(), 2u) << "a generated frame, then the real one";

    p.swap_chain_releasing();
    chain.reset();
    p.swap_chain_released();
    // Checked before shutdown, so the release alone must have ended both contexts.
    EXPECT_EQ(kit.contexts(), 0);
    p.set_stage(nullptr);
    p.shutdown();
    for (gpu::Resource r : made) device->destroy(r);
    device->destroy(fence);
}

}  // namespace
}  // namespace qel::upscale
