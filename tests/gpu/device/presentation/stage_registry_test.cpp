// GPU stage registry: the plain provider, installing and removing
// providers and stages, and the presenter factory's failure path.
#include "runtime/gpu/device/presentation/stage_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qel::gpu {
namespace {

// Exercises the registry with small fakes whose answers are easy to tell from the defaults.
// Providers, stages and the presenter table are installed by address through setters and read back
// through free functions. That state is shared by the whole process, so each test that installs
// something puts null back before it ends, and the tests that expect empty slots rely on this.
struct VendorProvider : DeviceProvider {
    std::uint32_t state_generation() override { return 7; }
    SwapChainKind swap_chain_kind() override { return SwapChainKind::fsr_frame_generation; }
    std::string status_text() override { return "vendor kit"; }
};

// Does nothing and reports itself healthy; building() returns one so that create_presenter has an
// object to hand over.
struct FakePresenter : Presenter {
    void resize(std::uint32_t, std::uint32_t) override {}
    void display_changed() override {}
    void set_options(const PresentOptions&) override {}
    void submit_cpu_image(const std::uint32_t*, std::uint32_t, std::uint32_t, std::uint64_t) override {}
    void set_overlay(std::unique_ptr<OverlayFrame>) override {}
    bool gpu_source_active() const override { return false; }
    bool healthy() const override { return true; }
    std::string error() const override { return {}; }
    DisplayInfo display() const override { return {}; }
    PresenterStats statistics() const override { return {}; }
    bool capture_back_buffer(const std::string&, std::uint32_t) override { return false; }
};

// Never supplies an image, as the test compares its address and calls none of its methods.
struct FakeSource : ImageSource {
    bool image_for(const FrameTime&, CommandList*, GpuImage&) override { return false; }
    void end_frame(CommandList*, bool) override {}
};

TEST(GpuStageRegistry, ThePlainProviderStandsInWhileNoneIsInstalled) {
    // The reference is kept so that the end of the test can check that removal brings back this
    // very object, not merely one with equal answers.
    DeviceProvider& plain = device_provider();
    EXPECT_EQ(plain.swap_chain_kind(), SwapChainKind::plain);
    EXPECT_EQ(plain.state_generation(), 0u);
    EXPECT_FALSE(plain.frame_generation_active());
    EXPECT_FALSE(plain.frame_generation_requested());
    EXPECT_FALSE(plain.generator_paces());
    EXPECT_EQ(plain.status_text(), "");

    VendorProvider vendor;
    set_device_provider(&vendor);
    EXPECT_EQ(&device_provider(), &vendor);
    EXPECT_EQ(device_provider().state_generation(), 7u);
    // Wrapped in std::string so that the characters are compared and not two pointers.
    EXPECT_EQ(swap_chain_kind_name(device_provider().swap_chain_kind()), std::string("FSR frame generation"));
    // vendor is a local, so it must be taken out before the test returns or the registry would
    // hold a dangling pointer.
    set_device_provider(nullptr);
    EXPECT_EQ(&device_provider(), &plain);
}

TEST(GpuStageRegistry, StageSlotsHoldWhatWasSetUntilRemoved) {
    FakeSource source;
    EXPECT_EQ(scene_source(), nullptr);
    set_scene_source(&source);
    EXPECT_EQ(scene_source(), &source);
    set_scene_source(nullptr);
    EXPECT_EQ(scene_source(), nullptr);
    // These slots were never set here, so they also show that setting the scene source did not
    // spill into its neighbours.
    EXPECT_EQ(upscale_stage(), nullptr);
    EXPECT_EQ(post_stage(), nullptr);
    EXPECT_EQ(overlay_texture_source(), nullptr);
}

std::unique_ptr<Presenter> throwing(const PresenterCreate&) { throw std::runtime_error("presenter: CreateEvent failed"); }
std::unique_ptr<Presenter> building(const PresenterCreate&) { return std::make_unique<FakePresenter>(); }

TEST(GpuStageRegistry, CreatePresenterTurnsFailuresIntoNullWithTheirText) {
    // Starts with a text of its own, so the next check proves that the failure wrote to it.
    std::string error = "untouched";
    EXPECT_EQ(create_presenter({}, &error), nullptr);
    EXPECT_EQ(error, "no GPU presenter is built into this program");

    // Static, so the table outlives its use through the address given to the registry.
    static const PresenterApi failing{&throwing};
    set_presenter_api(&failing);
    EXPECT_EQ(create_presenter({}, &error), nullptr);
    // The exception stops inside create_presenter: the caller gets null, with what() copied out
    // word for word.
    EXPECT_EQ(error, "presenter: CreateEvent failed");
    // The presenter still throws here, so the text has nowhere to go and the null pointer must not
    // be written through.
    EXPECT_EQ(create_presenter({}, nullptr), nullptr) << "a null error pointer still gives null";

    static const PresenterApi working{&building};
    set_presenter_api(&working);
    EXPECT_NE(create_presenter({}, &error), nullptr);
    // Back to no presenter, the state in which this test's first check expects to find the
    // registry.
    set_presenter_api(nullptr);
}

TEST(GpuStageRegistry, NamesAndEmptyRecordsKeepTheirValues) {
    EXPECT_STREQ(output_format_name(OutputFormat::sdr8), "sdr8");
    EXPECT_STREQ(output_format_name(OutputFormat::hdr10), "hdr10");
    EXPECT_STREQ(output_format_name(OutputFormat::scrgb), "scrgb");
    EXPECT_STREQ(swap_chain_kind_name(SwapChainKind::plain), "plain");
    EXPECT_STREQ(swap_chain_kind_name(SwapChainKind::streamline_proxy), "Streamline proxy");
    // Empty records carry the documented defaults.
    const GpuImage image;
    EXPECT_EQ(static_cast<unsigned>(image.format), 28u);
    // Compared with a small rounding tolerance, as 4:3 has no exact float value.
    EXPECT_FLOAT_EQ(image.aspect, 1.3333334f);
    EXPECT_EQ(image.layer_filter, 1);
    const FrameUiInputs ui;
    EXPECT_EQ(ui.hud_free_state, 0xC0u);
    EXPECT_DOUBLE_EQ(FrameTime{}.period, 0.01656012983141788);
}

}  // namespace
}  // namespace qel::gpu
