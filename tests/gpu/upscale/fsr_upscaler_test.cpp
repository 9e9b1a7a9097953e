// The FSR upscaler over a stand-in FidelityFX library in the runtime_dlls
// folder: the kit's render size where none is asked for, the context's
// flags and sizes on this program's device, the description with the
// kit's version, one dispatch per frame with its inputs, a resize that
// makes a new context, and the texts of failed calls.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/fidelityfx_kit.h"
#include "runtime/gpu/upscale/fsr_frame_generation.h"
#include "runtime/gpu/upscale/upscaler.h"
#include "runtime/gpu/upscale/vendor_library.h"
#include "tests/gpu/upscale/fake_ffx.h"
#include "tests/gpu/upscale/kit_log.h"

namespace qel::upscale {
namespace {

std::vector<std::string>& log() { return test::KitLog::lines(); }

// The stand-in in the process's kit folder (a kit once loaded stays loaded).
class FsrTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kit.loaded()) << kit.why(); }
    template <class T>
    T fake(const char* name) {
        return kit.fn<T>(name);
    }
    std::string calls() { return kit.calls(); }
    void clear() { kit.clear(); }
    // Each code is what that kind of call then returns, with 0 for success. All three are replaced
    // together, so setting one failure lifts the others.
    void fail(std::uint32_t create, std::uint32_t query, std::uint32_t dispatch) { kit.fail(create, query, dispatch); }
    const ffx::CreateUpscaleDesc& created() { return kit.record<ffx::CreateUpscaleDesc>("fake_ffx_create"); }
    const ffx::DispatchUpscaleDesc& dispatched() { return kit.record<ffx::DispatchUpscaleDesc>("fake_ffx_dispatch"); }
    int contexts() { return kit.contexts(); }

    // The output is fixed at 1920x1080. A render width or height of 0 is passed on as it is, which
    // leaves the size to the kit. On failure the result is null and `error` holds the text.
    std::unique_ptr<Upscaler> make(Quality q, std::uint32_t flags, std::uint32_t rw, std::uint32_t rh,
                                   std::string* error) {
        CreateParams p;
        p.device = &device;
        p.vendorId = 0x1002;
        p.technique = Technique::fsr;
        p.quality = q;
        p.flags = flags;
        p.renderWidth = rw, p.renderHeight = rh;
        p.outputWidth = 1920, p.outputHeight = 1080;
        return Upscaler::create(p, error);
    }

    test::FakeFfx kit{QEL_FAKE_FFX};
    test::KitLog kit_log;
    gpu::RecordingDevice device;
};

// The kit's balanced size is two thirds of the output here: 1920 * 2 / 3 = 1280. The creation
// flags share 0x18 in all cases, with 0x100 added for a picture without the hdr flag and 0x1 for
// one with it.
TEST_F(FsrTest, TheContextFollowsQualitySizesAndColour) {
    const struct {
        Quality quality;
        std::uint32_t flags, rw, rh;
        std::uint32_t width, height, createFlags;
        const char* description;
    } cases[] = {
        {Quality::balanced, 0, 0, 0, 1280, 720, 0x118, "FSR 3.1.4 balanced"},        // the kit's size
        {Quality::native_aa, flag::hdr, 0, 1080, 1920, 1080, 0x19, "FSR 3.1.4 native AA"},  // one zero: both asked
        {Quality::quality, 0, 1440, 810, 1440, 810, 0x118, "FSR 3.1.4 quality"},
    };
    for (const auto& c : cases) {
        clear();
        std::string error;
        // Lives for one turn of the loop, so its context is gone before the next case makes one;
        // the count after the loop relies on that.
        const auto u = make(c.quality, c.flags, c.rw, c.rh, &error);
        ASSERT_NE(u, nullptr) << error;
        EXPECT_EQ(u->renderWidth, c.width);
        EXPECT_EQ(u->renderHeight, c.height);
        EXPECT_EQ(u->description, c.description);
        EXPECT_EQ(created().flags, c.createFlags);
        EXPECT_EQ(created().maxRenderWidth, c.width);
        EXPECT_EQ(created().maxUpscaleWidth, 1920u);
        EXPECT_EQ(fake<void* (*)()>("fake_ffx_device")(), &device) << "the back end is handed this program's device";
        // A single zero is enough to ask the kit for both sizes. With both given there must be no
        // query at all, which is why its absence is checked too.
        const bool queried = c.rw == 0 || c.rh == 0;
        EXPECT_EQ(calls().find("ffxQuery 65539 none\n") != std::string::npos, queried) << calls();
    }
    EXPECT_EQ(contexts(), 0) << "every context is destroyed with its upscaler";
    EXPECT_EQ(log().front(), "2 [FidelityFX] context made");
}

TEST_F(FsrTest, EachFrameIsOneDispatchWithTheFramesInputs) {
    std::string error;
    auto u = make(Quality::balanced, 0, 1280, 720, &error);
    ASSERT_NE(u, nullptr) << error;
    Resources r;
    // Four different handles, so that two inputs swapped on the way to the kit would show. No
    // reactive mask is given, and it must arrive as handle 0.
    r.colour = {11}, r.depth = {12}, r.motion = {13}, r.output = {14};
    FrameData f;
    f.jitter[0] = 0.25f, f.jitter[1] = -0.5f;
    f.sharpness = 0.4f;
    f.reset = true;
    f.nearPlane = 0.1f;
    f.verticalFov = 1.2f;
    f.frameTimeMs = 8.0f;
    auto list = device.create_command_list();
    clear();
    ASSERT_TRUE(u->evaluate(*list, r, f));
    // The whole text is compared: a second dispatch, or a context made anew for the frame, would
    // fail here.
    EXPECT_EQ(calls(), "ffxDispatch 65537\n");
    const ffx::DispatchUpscaleDesc& d = dispatched();
    EXPECT_EQ(d.commandList, list.get());
    EXPECT_EQ(d.colour.handle, 11u);
    EXPECT_EQ(d.colour.state, ffx::kStateShaderRead);
    EXPECT_EQ(d.reactive.handle, 0u);
    EXPECT_EQ(d.output.handle, 14u);
    EXPECT_EQ(d.output.state, ffx::kStateUnorderedAccess);
    EXPECT_FLOAT_EQ(d.jitterOffset[1], -0.5f);
    EXPECT_EQ(d.renderWidth, 1280u);
    EXPECT_EQ(d.upscaleHeight, 1080u);
    // Sharpening is switched on by a sharpness above 0; further down the same frame with 0 arrives
    // with it off.
    EXPECT_EQ(d.enableSharpening, 1);
    EXPECT_FLOAT_EQ(d.sharpness, 0.4f);
    EXPECT_EQ(d.reset, 1);
    EXPECT_FLOAT_EQ(d.cameraFar, FLT_MAX);
    EXPECT_FLOAT_EQ(d.frameTimeDelta, 8.0f);
    EXPECT_EQ(d.flags, ffx::kDispatchNonLinearSrgb);

    f.sharpness = 0;
    fail(0, 0, 7);
    EXPECT_FALSE(u->evaluate(*list, r, f));
    EXPECT_EQ(dispatched().enableSharpening, 0);
    EXPECT_EQ(log().back(), "2 FSR upscale dispatch failed: 7");

    fail(0, 0, 0);
    clear();
    ASSERT_TRUE(u->resize(0, 0, 2560, 1440));
    // rfind from position 0 tests how the text begins: the old context is destroyed before
    // anything else is asked of the kit.
    EXPECT_EQ(calls().rfind("ffxDestroyContext\n", 0), 0u) << calls();
    // A render size of 0 asks the kit again, for the new output. The division is in whole numbers,
    // 5120 / 3 = 1706, with the multiplication first.
    EXPECT_EQ(u->renderWidth, 2560u * 2 / 3);
    EXPECT_EQ(contexts(), 1);
}

TEST_F(FsrTest, FailedCallsGiveTheirTexts) {
    std::string error;
    // With both render sizes given there is no query, so the creation is the first call that can
    // fail, and its text carries the code.
    fail(5, 0, 0);
    EXPECT_EQ(make(Quality::balanced, 0, 1280, 720, &error), nullptr);
    EXPECT_EQ(error, "FSR context creation failed (5)");
    // With sizes of 0 the kit is asked for one, and the upscaler is refused when that fails
    // instead of going on with a size of zero.
    fail(0, 3, 0);
    EXPECT_EQ(make(Quality::balanced, 0, 0, 0, &error), nullptr);
    EXPECT_EQ(error, "FSR render resolution query failed");
    EXPECT_EQ(contexts(), 0);
}

}  // namespace
}  // namespace qel::upscale
