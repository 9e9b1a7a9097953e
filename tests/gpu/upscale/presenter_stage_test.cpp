// The upscale stage on the recording device, with a stand-in vendor
// upscaler: which upscaler makes each frame, when history resets, the
// output size, the fallback to the copy and its reason, the counters,
// motion blur gating and the frame constants.
#include "runtime/gpu/upscale/presenter_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/upscale/vendor_library.h"

namespace qel::upscale {
namespace {

using gpu::RecordingDevice;

// A vendor upscaler that records what it was asked; evaluate fails while
// `fail` is set.
struct FakeVendor final : Upscaler {
    std::vector<FrameData>* frames = nullptr;
    bool* fail = nullptr;
    // A failure returns before the frame is recorded, so `frames` holds only the frames this
    // upscaler really made and its indices shift after a failed one.
    bool evaluate(gpu::CommandList&, const Resources& r, const FrameData& f) override {
        if (fail && *fail) return false;
        EXPECT_TRUE(r.depth && r.motion && r.colour && r.output);
        if (frames) frames->push_back(f);
        return true;
    }
    // A render width of zero keeps the current render size; the output size is taken as given in
    // either case.
    bool resize(std::uint32_t rw, std::uint32_t rh, std::uint32_t ow, std::uint32_t oh) override {
        outputWidth = ow, outputHeight = oh;
        if (rw) renderWidth = rw, renderHeight = rh;
        return true;
    }
};

class StageTest : public ::testing::Test {
protected:
    void SetUp() override {
        device.offer_ray_tracing({});
        colour = device.create_texture(
            {1280, 720, gpu::Format::r8g8b8a8_unorm, true, gpu::state::pixel_shader_resource, "scene colour"});
        motion = device.create_texture(
            {1280, 720, gpu::Format::r16g16_float, true, gpu::state::pixel_shader_resource, "scene motion"});
        depth = device.create_texture(
            {1280, 720, gpu::Format::d32_float, true, gpu::state::pixel_shader_resource, "scene depth"});
        list = device.create_command_list();
    }

    // The stage with a stand-in DLSS of render size 1280 x 720 (or none
    // when `vendorMissing`); the copy is the real one.
    std::unique_ptr<PresenterStage> stage(bool vendorMissing = false) {
        // The lambda is the factory the stage calls for each upscaler it needs. It captures the
        // fixture, so a stage must not outlive the test body that made it.
        return std::make_unique<PresenterStage>(
            device, 7, 0x10DE, [this, vendorMissing](const CreateParams& p, std::string* error) -> std::unique_ptr<Upscaler> {
                // The copy comes from the real factory and is not counted, so vendorCreations
                // tells only how often a vendor upscaler was asked for.
                if (p.technique == Technique::none) return Upscaler::create(p, error);
                // Counted before the missing check, so that failed attempts show too; the missing
                // kit test relies on this to prove that there is a single attempt.
                ++vendorCreations;
                if (vendorMissing) {
                    *error = "libsl.interposer.so is not in the runtime_dlls folder";
                    return nullptr;
                }
                auto up = std::make_unique<FakeVendor>();
                up->technique = p.technique;
                up->quality = p.quality;
                up->renderWidth = 1280, up->renderHeight = 720;
                up->outputWidth = p.outputWidth, up->outputHeight = p.outputHeight;
                up->description = "stand-in vendor";
                up->frames = &vendorFrames;
                // A pointer and not a value: a test can make the vendor fail, and recover, between
                // two frames of a living stage.
                up->fail = &vendorFails;
                return up;
            });
    }

    // A live scene picture with all the stage needs for a vendor frame. `source` is the identity
    // value, which the stage compares from frame to frame as the source time.
    gpu::GpuImage scene(double source) const {
        gpu::GpuImage p;
        p.texture = colour;
        p.width = p.texture_width = 1280;
        p.height = p.texture_height = 720;
        p.aspect = 16.0f / 9.0f;
        p.identity_value = source;
        p.scene.is_scene = true;
        p.upscale.depth = depth;
        p.upscale.motion = motion;
        // The picture names its own output size here. Tests that want the size to follow from
        // resize() and the aspect set both fields to zero.
        p.output_width = 1920;
        p.output_height = 1080;
        return p;
    }

    // Presents one frame: the stage records into the shared list, which is closed, executed and
    // reset so that the next call can record again. A negative `present` derives the display time
    // from the frame number at 60 Hz, so frame 6 is shown at 0.1 s.
    gpu::GpuImage run(PresenterStage& s, std::uint64_t frame, const gpu::GpuImage& picture, double present = -1) {
        gpu::FrameTime t;
        t.frame = frame;
        t.display_time = present >= 0 ? present : double(frame) / 60.0;
        t.period = 1.0 / 60.0;
        const gpu::GpuImage out = s.evaluate(t, list.get(), picture);
        list->close();
        device.execute(*list);
        list->reset();
        return out;
    }

    // Declared first and therefore destroyed last, after the list and the textures that were
    // created from it.
    RecordingDevice device;
    gpu::Resource colour, motion, depth;
    std::unique_ptr<gpu::CommandList> list;
    // Shared by all stages of a test and not emptied when a stage goes; a test that makes several
    // must clear it in between.
    std::vector<FrameData> vendorFrames;
    bool vendorFails = false;
    int vendorCreations = 0;
};

StageConfig dlss(std::int32_t blur = 0) {
    StageConfig c;
    c.technique = Technique::dlss;
    c.quality = Quality::quality;
    c.motionBlur = blur;
    return c;
}

// Each case uses a new stage, whose first frame has no history and so must reset. After that a
// reset needs a gap in the presenter's frame numbers, a source time that goes back, or one that
// advances by more than eight: 6 to 14.5 is 8.5 and resets, 14.5 to 22.5 is exactly 8 and does
// not. An unchanged source time is a held frame and keeps the history.
TEST_F(StageTest, FrameCountersThatSkipOrSourceTimesThatJumpResetHistory) {
    const struct {
        const char* what;
        std::vector<std::pair<std::uint64_t, double>> frames;  // presenter frame, source time
        std::vector<bool> resets;
    } cases[] = {
        {"a skipped presenter frame", {{10, 1}, {11, 2}, {13, 3}}, {true, false, true}},
        {"source time going back", {{1, 5}, {2, 6}, {3, 5.5}}, {true, false, true}},
        {"source time jumping past eight frames", {{1, 5}, {2, 6}, {3, 14.5}, {4, 22.5}}, {true, false, true, false}},
        {"a held source frame", {{1, 5}, {2, 5}, {3, 5}}, {true, false, false}},
    };
    for (const auto& c : cases) {
        vendorFrames.clear();
        auto s = stage();
        s->set_config(dlss());
        s->resize(1920, 1080);
        for (const auto& [frame, source] : c.frames) run(*s, frame, scene(source));
        // Fatal on a mismatch, because the loop below indexes vendorFrames by the expected count.
        ASSERT_EQ(vendorFrames.size(), c.resets.size()) << c.what;
        for (std::size_t i = 0; i < c.resets.size(); ++i) EXPECT_EQ(vendorFrames[i].reset, c.resets[i]) << c.what << i;
        // The counter in the status must agree with the flags the vendor was given, not merely be
        // above zero.
        EXPECT_EQ(s->status().resets, std::uint64_t(std::count(c.resets.begin(), c.resets.end(), true))) << c.what;
        EXPECT_EQ(s->status().active, Technique::dlss);
    }
}

// Eight frames pass through one stage. Frame 1 resets as the first, 3 for the cut, 6 for the new
// output size and 8 for the new quality; the frames between them prove that each cause lasts for
// one frame only.
TEST_F(StageTest, ACutAResizeAndAChangedCreationFieldResetHistory) {
    auto s = stage();
    s->set_config(dlss());
    s->resize(1920, 1080);
    run(*s, 1, scene(1));
    run(*s, 2, scene(2));
    gpu::GpuImage cut = scene(3);
    cut.upscale.reset = true;
    run(*s, 3, cut);
    run(*s, 4, scene(4));
    s->resize(1920, 1080);  // the same size: nothing changes
    run(*s, 5, scene(5));
    s->resize(2560, 1440);
    gpu::GpuImage bigger = scene(6);
    // With the picture's own output size at zero, the stage's 2560 x 1440 decides, which the
    // status confirms at the end.
    bigger.output_width = bigger.output_height = 0;
    run(*s, 6, bigger);
    StageConfig sharper = dlss();
    sharper.sharpness = 0.7f;  // not a creation field
    s->set_config(sharper);
    run(*s, 7, bigger);
    StageConfig other = sharper;
    other.quality = Quality::performance;
    s->set_config(other);
    run(*s, 8, bigger);
    const std::vector<bool> expected = {true, false, true, false, false, true, false, true};
    ASSERT_EQ(vendorFrames.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(vendorFrames[i].reset, expected[i]) << i;
    // Index 6 is frame 7, the first after the sharpness changed: the new value reaches the running
    // upscaler although its history is kept.
    EXPECT_FLOAT_EQ(vendorFrames[6].sharpness, 0.7f);
    // One creation for the first configuration and one for the changed quality. The resize to 2560
    // x 1440 goes through the existing upscaler's resize() and creates nothing.
    EXPECT_EQ(vendorCreations, 2);
    EXPECT_EQ(s->status().outputWidth, 2560u);
}

// The output is the largest size of the picture's aspect that fits 1920 x 1080. A 4:3 picture is
// bound by the height, 1080 * 4 / 3 = 1440; an aspect of 3 is bound by the width, 1920 / 3 = 640.
// An aspect of zero gives no shape to fit, and the picture keeps its own 1280 x 720.
TEST_F(StageTest, OutputKeepsThePicturesAspectInsideThePresentersSize) {
    const struct {
        float aspect;
        std::uint32_t w, h;
    } cases[] = {{4.0f / 3.0f, 1440, 1080}, {0.0f, 1280, 720}, {16.0f / 9.0f, 1920, 1080}, {3.0f, 1920, 640}};
    for (const auto& c : cases) {
        // No configuration is set, so the default technique applies and the real copy makes the
        // frame.
        auto s = stage();
        s->resize(1920, 1080);
        gpu::GpuImage p = scene(1);
        p.aspect = c.aspect;
        p.output_width = p.output_height = 0;
        const gpu::GpuImage out = run(*s, 1, p);
        EXPECT_EQ(out.width, c.w) << c.aspect;
        EXPECT_EQ(out.height, c.h) << c.aspect;
        EXPECT_EQ(out.texture_width, c.w);
        EXPECT_EQ(out.format, gpu::Format::r16g16b16a16_float);
        // Depth and motion belong to the render-size input and must not be carried over to the
        // finished output picture.
        EXPECT_FALSE(out.upscale.depth || out.upscale.motion);
        const StageStatus st = s->status();
        EXPECT_EQ(st.copies, 1u);
        EXPECT_EQ(st.upscaler, "no upscaler (bilinear copy)");
        // The copy was what the settings asked for, so there is no fallback to explain.
        EXPECT_EQ(st.fallback, "");
        EXPECT_EQ(st.renderWidth, 1280u);
    }
}

// Global because the log callback is a plain function pointer and cannot capture the fixture; the
// test clears it before use.
std::vector<std::string> g_log;
void collect(std::int32_t level, const char* text) { g_log.push_back(std::to_string(level) + " " + text); }

TEST_F(StageTest, AMissingKitFallsBackToTheCopyAndSaysWhyOnce) {
    g_log.clear();
    setLogCallback(&collect);
    auto s = stage(true);
    s->set_config(dlss());
    // Asked before any frame: without a vendor the request is already for the full output size and
    // not marked valid, so the source does not render small for an upscaler that cannot run.
    const gpu::RenderRequest r = s->render_request(1920, 1080);
    EXPECT_EQ(r.width, 1920u);
    EXPECT_EQ(r.height, 1080u);
    EXPECT_FALSE(r.valid);
    for (std::uint64_t f = 1; f <= 3; ++f) {
        gpu::GpuImage p = scene(double(f));
        p.width = p.texture_width = 1920;  // the source renders at output size
        p.height = p.texture_height = 1080;
        run(*s, f, p);
    }
    // The callback is process-wide, so it is removed before the checks; otherwise later tests
    // would still log into g_log.
    setLogCallback(nullptr);
    const StageStatus st = s->status();
    EXPECT_EQ(st.fallback, "DLSS: libsl.interposer.so is not in the runtime_dlls folder");
    EXPECT_EQ(st.requested, Technique::dlss);
    EXPECT_EQ(st.active, Technique::none);
    EXPECT_EQ(st.copies, 3u);
    // Copied frames have no vendor history, so not even the first one counts as a reset.
    EXPECT_EQ(st.resets, 0u);
    EXPECT_EQ(vendorCreations, 1);  // not retried every frame
    // Comparing the whole log, and not searching it, proves that three frames gave one line.
    EXPECT_EQ(g_log, std::vector<std::string>{
                         "1 upscale stage: DLSS: libsl.interposer.so is not in the runtime_dlls folder; using the copy"});
}

TEST_F(StageTest, RenderRequestAsksForTheVendorsSizeWithJitter) {
    auto s = stage();
    s->set_config(dlss());
    const gpu::RenderRequest r = s->render_request(1920, 1080);
    EXPECT_EQ(r.width, 1280u);
    EXPECT_EQ(r.height, 720u);
    EXPECT_TRUE(r.valid);
    // The phase count grows with the upscaled area: the ratio is 1920 / 1280 = 1.5 per axis, and 8
    // * 1.5 * 1.5 = 18.
    EXPECT_EQ(r.jitter_phase_count, 18u);
    // log2(1280 / 1920) is about -0.585; the negative bias picks sharper mips, as suits the output
    // size rather than the render size.
    EXPECT_FLOAT_EQ(r.mip_bias, float(std::log2(1280.0 / 1920.0)));
    // An output without a width yields an empty request instead of a division by zero.
    EXPECT_EQ(s->render_request(0, 1080).width, 0u);
}

// Frame 2 fails in the vendor and is made by the copy within the same evaluate, so the presenter
// still gets a full-size picture. The vendor's history then lacks that frame, and frame 3 must
// start anew even though its number and source time follow on.
TEST_F(StageTest, AFailedVendorFrameIsMadeByTheCopyAndTheNextOneResets) {
    auto s = stage();
    s->set_config(dlss());
    s->resize(1920, 1080);
    run(*s, 1, scene(1));
    vendorFails = true;
    const gpu::GpuImage out = run(*s, 2, scene(2));
    vendorFails = false;
    run(*s, 3, scene(3));
    const StageStatus st = s->status();
    EXPECT_EQ(st.failures, 1u);
    EXPECT_EQ(st.copies, 1u);
    EXPECT_EQ(out.width, 1920u);  // the copy produced the frame
    // Frame 2 left no record, so index 1 is frame 3.
    ASSERT_EQ(vendorFrames.size(), 2u);
    EXPECT_TRUE(vendorFrames[1].reset);
}

TEST_F(StageTest, PicturesThatAreNotSceneRendersPassThroughOrAreOnlyCopied) {
    auto s = stage();
    s->set_config(dlss(2));
    s->resize(1920, 1080);
    gpu::GpuImage arcade = scene(1);
    // Without depth the stage takes the picture for something other than a scene render and hands
    // the same texture back.
    arcade.upscale.depth = {};
    const gpu::GpuImage same = run(*s, 1, arcade);
    EXPECT_EQ(same.texture, colour);
    EXPECT_EQ(s->status().passThrough, 1u);
    gpu::GpuImage held = scene(2);
    // A picture that is not live has all its inputs but shows nothing new: it is scaled by the
    // copy, while the vendor and the blur leave it alone.
    held.not_live = true;
    const gpu::GpuImage copied = run(*s, 2, held);
    EXPECT_NE(copied.texture, colour);
    FrameData f;
    gpu::GpuImage p;
    std::uint64_t n = 0;
    // Neither kind of picture may leave a record, or frame generation would work from data that
    // does not belong to a new scene frame.
    EXPECT_FALSE(s->last_frame(f, p, n));
    const StageStatus st = s->status();
    EXPECT_EQ(st.copies, 1u);
    EXPECT_EQ(st.blurred, 0u);
    // Counts every call of evaluate, the one that passed through included.
    EXPECT_EQ(st.evaluations, 2u);
    EXPECT_TRUE(vendorFrames.empty());
    // A live frame then leaves its record for frame generation.
    run(*s, 3, scene(3));
    ASSERT_TRUE(s->last_frame(f, p, n));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(f.frameIndex, 3u);
}

// The report named the motion blur "off" while the settings asked for it
// until a scene frame reached the blur, and the technique and quality "none"
// and "native AA" until a scene frame reached the stage: each is the one
// set, before any scene frame, after pictures that passed through, and when
// set anew.
TEST_F(StageTest, TheReportSaysWhatTheSettingsSetBeforeAnySceneFrameAndAfterOthers) {
    struct Case {
        Technique technique;
        Quality quality;
        std::int32_t blur;
    };
    const Case cases[] = {
        {Technique::none, Quality::native_aa, 0},        {Technique::none, Quality::native_aa, 1},
        {Technique::dlss, Quality::ultra_performance, 0}, {Technique::dlss, Quality::quality, 2},
        {Technique::fsr, Quality::balanced, 1},          {Technique::xess, Quality::performance, 0},
    };
    // Compares only what the settings asked for. The active technique is left out, since it
    // depends on the frames the stage has seen.
    auto expect_set = [](const StageStatus& st, const Case& c, const char* when) {
        EXPECT_EQ(st.requested, c.technique) << when;
        EXPECT_EQ(st.quality, c.quality) << when;
        EXPECT_EQ(st.motionBlur, c.blur) << when;
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Names the combination in each failure message, as the same checks run for all cases.
        SCOPED_TRACE(std::string(techniqueName(c.technique)) + " " + qualityName(c.quality) + " blur " +
                     std::to_string(c.blur));
        auto s = stage();
        StageConfig config;
        config.technique = c.technique;
        config.quality = c.quality;
        config.motionBlur = c.blur;
        s->set_config(config);
        s->resize(1920, 1080);
        expect_set(s->status(), c, "before any frame");
        gpu::GpuImage arcade = scene(1);
        arcade.upscale.depth = {};
        run(*s, 1, arcade);
        expect_set(s->status(), c, "after the arcade picture passed through");
        EXPECT_EQ(s->status().blurred, 0u);
        // The following case, wrapping from the last to the first, so that every stage is also
        // switched to another setting while it lives.
        const Case& next = cases[(i + 1) % std::size(cases)];
        StageConfig again;
        again.technique = next.technique;
        again.quality = next.quality;
        again.motionBlur = next.blur;
        s->set_config(again);
        expect_set(s->status(), next, "set anew");
    }
}

TEST_F(StageTest, MotionBlurRunsOnUnbrokenLiveFramesAndStopsWhileASceneFrameIsHeld) {
    auto s = stage();
    StageConfig c;
    c.motionBlur = 1;  // technique none: the copy is blurred
    s->set_config(c);
    s->resize(1920, 1080);
    // 1: first frame (history break); 2, 3: blurred; 4..: held source 3
    // shown for longer than 0.12 s; 12: a new scene frame resumes.
    double present = 0.0;
    std::uint64_t frame = 1;
    // Advances the display by one 60 Hz refresh whatever the source does; repeating a source value
    // therefore models a scene frame that stays on screen.
    auto step = [&](double source) { run(*s, frame++, scene(source), present); present += 1.0 / 60.0; };
    step(1);
    step(2);
    step(3);
    for (int i = 0; i < 8; ++i) step(3);  // 8/60 s = 0.133 s after it was first seen
    step(4);
    const StageStatus st = s->status();
    EXPECT_EQ(st.motionBlur, 1);
    // Only the first frame breaks the history; resuming with source 4 after the hold is not
    // counted as another break.
    EXPECT_EQ(st.blurResets, 1u);
    EXPECT_EQ(st.held, 1u);  // only the frame shown 0.133 s after its source first was
    // Sources 2 and 3 make two. Of the eight repeats, seven are shown at most 7/60 = 0.117 s after
    // source 3 was first seen, which is under 0.12 s. Source 4 adds the last one.
    EXPECT_EQ(st.blurred, 2u + 7u + 1u);
    EXPECT_EQ(st.blurError, "");
    EXPECT_EQ(st.copies, 12u);
    // Each of the twelve frames takes one dispatch for the copy, and each of the ten blurred ones
    // three more: 12 + 30 = 42.
    EXPECT_EQ(device.executed_lines("dispatch").size(), 12u + 3u * 10u);
}

// The scene source holds its last picture on a refresh without a new scene
// frame: that picture is only copied, and the live frames around it blur as
// one unbroken history. A held picture of another source time, or one after
// a break, does not mend the break.
TEST_F(StageTest, AHeldPictureBetweenLiveFramesKeepsTheBlurHistory) {
    auto s = stage();
    StageConfig c;
    c.motionBlur = 2;
    s->set_config(c);
    s->resize(1920, 1080);
    std::uint64_t frame = 1;
    auto live = [&](double source) { run(*s, frame, scene(source), double(frame) / 60.0), ++frame; };
    // The same picture as a live one but for the flag; it still uses up a presenter frame number,
    // so the numbers stay without gaps.
    auto held = [&](double source) {
        gpu::GpuImage p = scene(source);
        p.not_live = true;
        run(*s, frame, p, double(frame) / 60.0), ++frame;
    };
    live(1);  // the first frame breaks the history
    live(2);
    held(2);
    live(3);
    held(3);
    held(3);
    live(4);
    StageStatus st = s->status();
    EXPECT_EQ(st.blurResets, 1u);
    // Live frames 2, 3 and 4 blur; frame 1 had no predecessor and the three held pictures are only
    // copied.
    EXPECT_EQ(st.blurred, 3u);
    // This counter is for live frames shown too long, not for pictures the source itself marks as
    // not live.
    EXPECT_EQ(st.held, 0u);
    EXPECT_EQ(st.copies, 7u);
    held(7);  // not the frame it would repeat
    live(8);
    st = s->status();
    // The held picture's source time 7 does not repeat the last live 4, so it breaks the history.
    // Live frame 8 then starts a new one and is not blurred, which leaves the count at three.
    EXPECT_EQ(st.blurResets, 2u);
    EXPECT_EQ(st.blurred, 3u);
}

TEST_F(StageTest, HudFreeCountsAndFrameUiInputsAreKept) {
    auto s = stage();
    s->note_hud_free(true);
    s->note_hud_free(false);
    s->note_hud_free(true);
    EXPECT_EQ(s->status().hudFree, 2u);
    EXPECT_EQ(s->status().withoutHudFree, 1u);
    gpu::FrameUiInputs in;
    gpu::FrameUiInputs out;
    s->set_frame_ui(in);
    // Inputs without a HUD-free texture are not offered to a reader.
    EXPECT_FALSE(s->last_ui(out));
    // Any valid texture serves here, as its content is never read.
    in.hud_free = colour;
    in.frame = 9;
    s->set_frame_ui(in);
    ASSERT_TRUE(s->last_ui(out));
    EXPECT_EQ(out.frame, 9u);
}

// A changed quality replaces the upscaler, which has to wait for the GPU to finish with the old
// one. When that wait times out the stage must still go on and create the new one, hence two
// creations.
TEST_F(StageTest, AHeldGpuDoesNotStopTheStage) {
    auto s = stage();
    s->set_config(dlss());
    s->resize(1920, 1080);
    run(*s, 1, scene(1));
    device.hold_gpu(true);  // every drain times out
    StageConfig other = dlss();
    other.quality = Quality::balanced;
    s->set_config(other);
    run(*s, 2, scene(2));
    EXPECT_EQ(vendorCreations, 2);
    // Released before the stage and the fixture are destroyed, so their clean-up does not meet a
    // stuck GPU.
    device.hold_gpu(false);
}

// Checks clipToPrevClip by its effect: a world point is projected with both cameras, and the
// matrix must take the current clip position to the previous one. All four components are compared
// before the perspective divide, so a wrong scale of w shows as well.
TEST(StageFrameData, ReprojectionCarriesAPointFromThisClipToTheLast) {
    gpu::GpuImage p;
    gpu::SceneCamera& cam = p.upscale.camera;
    cam.valid = true;
    cam.near_plane = 0.5f;
    // Row-major, for column vectors. The third row gives the near plane and the fourth view z, so
    // depth is 0.5 / z: 1 at the near plane and falling towards 0 with distance.
    const float proj[16] = {1.2f, 0, 0, 0, 0, 1.8f, 0, 0, 0, 0, 0, 0.5f, 0, 0, 1, 0};
    std::copy(proj, proj + 16, cam.projection.begin());
    std::copy(proj, proj + 16, cam.prev_projection.begin());
    // This frame looks from x = 2; the last one from x = 1, turned slightly.
    cam.view = {1, 0, 0, -2, 0, 1, 0, 0, 0, 0, 1, 0};
    const double a = 0.1;
    cam.prev_view = {float(std::cos(a)), 0, float(std::sin(a)), -1, 0, 1, 0, 0, float(-std::sin(a)), 0,
                     float(std::cos(a)), 0};
    FrameData f;
    cameraFrameData(p, f);
    const double world[4] = {3, 1, 7, 1};
    auto clip = [&](const std::array<float, 12>& v) {
        double view[4], out[4];
        for (int r = 0; r < 3; ++r) view[r] = v[r * 4] * world[0] + v[r * 4 + 1] * world[1] + v[r * 4 + 2] * world[2] + v[r * 4 + 3];
        view[3] = 1;
        for (int r = 0; r < 4; ++r) out[r] = proj[r * 4] * view[0] + proj[r * 4 + 1] * view[1] + proj[r * 4 + 2] * view[2] + proj[r * 4 + 3] * view[3];
        return std::array<double, 4>{out[0], out[1], out[2], out[3]};
    };
    const auto now = clip(cam.view), before = clip(cam.prev_view);
    for (int r = 0; r < 4; ++r) {
        double v = 0;
        for (int k = 0; k < 4; ++k) v += f.clipToPrevClip[r * 4 + k] * now[std::size_t(k)];
        EXPECT_NEAR(v, before[std::size_t(r)], 1e-4) << r;
    }
    // The field of view comes from the projection's vertical scale, 1.8, and is about 1.01
    // radians; the aspect below is the ratio of the scales, 1.8 / 1.2 = 1.5.
    EXPECT_NEAR(f.verticalFov, 2.0 * std::atan(1.0 / 1.8), 1e-6);
    EXPECT_NEAR(f.aspect, 1.5, 1e-6);
    EXPECT_EQ(f.cameraRight[0], 1.0f);
    EXPECT_EQ(f.nearPlane, 0.5f);

    // A picture without a valid camera gets a made-up one: one radian of vertical field of view,
    // so a scale of 1 / tan(0.5) = 1.83, divided by the aspect of 2 for the horizontal.
    gpu::GpuImage flat;
    flat.aspect = 2.0f;
    FrameData g;
    cameraFrameData(flat, g);
    EXPECT_NEAR(g.viewToClip[0], 1.8304877 / 2.0, 1e-6);
    EXPECT_NEAR(g.viewToClip[5], 1.8304877, 1e-6);
    EXPECT_EQ(g.viewToClip[11], 1.0f);
    EXPECT_EQ(g.viewToClip[14], 1.0f);
    // Every fifth element is on the diagonal of a 4 x 4 matrix, so this is the identity: without a
    // camera no camera movement is claimed.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g.clipToPrevClip[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(g.verticalFov, 1.0f);
}

}  // namespace
}  // namespace qel::upscale
