// Frame contexts on the recording device: two frames in flight behind one
// fence (the CPU waits only for a context the GPU still reads), retired
// resources living until their context comes round again, GPU times from
// stepped timestamps driving the adaptive sample scale, the pass profile
// line, the flush, and teardown that gives everything back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/renderer/core/renderer_impl.h"
#include "tests/renderer/core/scene_fixture.h"
#include "tests/support/scratch_dir.h"

#include <fstream>
#include <sstream>

namespace qel::scene_render {
namespace {

using test::CallerTargets;
using test::FakeEnvironment;
using test::small_options;

struct Frames {
    gpu::RecordingDevice device;
    FakeEnvironment env;
    std::size_t objects_before = device.live_objects();
    std::unique_ptr<CallerTargets> caller;
    std::unique_ptr<SceneRenderer::Impl> impl;

    explicit Frames(RenderOptions o = small_options(), std::map<std::string, std::string> variables = {}) {
        env.values = std::move(variables);
        caller = std::make_unique<CallerTargets>(device, o.width, o.height);
        objects_before = device.live_objects();
        impl = std::make_unique<SceneRenderer::Impl>(o, DeviceBinding{&device}, env.lookup());
    }
    void frame() {
        const float grey[3] = {0.5f, 0.5f, 0.5f};
        impl->clear_frame(caller->views, grey, nullptr);
    }
    std::vector<std::string> waits() const {
        std::vector<std::string> out;
        for (const gpu::RecordedCall& c : device.calls())
            if (c.op == "wait") out.push_back(c.text);
        return out;
    }
    bool alive(gpu::Resource r) {
        try {
            device.texture_desc(r);
            return true;
        } catch (const std::logic_error&) {
            return false;
        }
    }
};

TEST(RendererFrameContexts, TheCpuWaitsOnlyForAContextTheGpuStillReads) {
    Frames f;
    f.device.hold_gpu(true);
    f.device.complete_on_wait(true);
    const std::size_t waits_before = f.waits().size();
    f.frame();  // slot 0
    EXPECT_EQ(f.impl->frame_slot, 0);
    const std::uint64_t first = f.impl->ctx[0].fence_value;
    f.frame();  // slot 1: slot 1 was never used, nothing to wait for
    EXPECT_EQ(f.impl->frame_slot, 1);
    EXPECT_EQ(f.waits().size(), waits_before) << "two frames may be in flight";
    EXPECT_EQ(f.device.held_signals(), 2u);
    EXPECT_EQ(f.impl->stats.frame_waits, 0u);
    f.frame();  // slot 0 again: its first frame must have finished
    const auto waits = f.waits();
    ASSERT_EQ(waits.size(), waits_before + 1);
    EXPECT_EQ(waits.back().rfind("wait f" + std::to_string(f.impl->fence.id) + " " + std::to_string(first) + " ", 0), 0u)
        << waits.back();
    EXPECT_EQ(f.device.held_signals(), 2u) << "the second frame still runs; the third is queued behind it";
    EXPECT_EQ(f.impl->stats.frame_waits, 1u);
    EXPECT_GT(f.impl->ctx[0].fence_value, f.impl->ctx[1].fence_value);
    EXPECT_GT(f.impl->ctx[1].fence_value, first);
    f.device.hold_gpu(false);
}

TEST(RendererFrameContexts, RetiredResourcesLiveUntilTheirContextComesRoundAgain) {
    Frames f;
    auto texture = [&](const char* name) {
        return f.device.create_texture({4, 4, gpu::Format::r8g8b8a8_unorm, false, gpu::state::common, name});
    };
    f.frame();
    const gpu::Resource dropped = texture("dropped in frame 1");
    f.impl->current->retire.push_back(dropped);
    f.frame();
    EXPECT_TRUE(f.alive(dropped)) << "frame 2 runs on the other context";
    f.frame();
    EXPECT_FALSE(f.alive(dropped)) << "frame 3 reuses frame 1's context";

    // With a sink, the batch goes to it and the resources live as long as
    // the batch does; an empty list calls no sink.
    std::vector<std::shared_ptr<void>> batches;
    f.impl->retire_sink = [&](std::shared_ptr<void> batch) { batches.push_back(std::move(batch)); };
    const gpu::Resource kept = texture("kept by the sink");
    f.impl->current->retire.push_back(kept);
    f.frame();
    f.frame();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(f.impl->ctx[0].retire.empty() && f.impl->ctx[1].retire.empty());
    EXPECT_TRUE(f.alive(kept));
    batches.clear();
    EXPECT_FALSE(f.alive(kept));
}

TEST(RendererFrameContexts, SteppedTimingsDriveTheAdaptiveSampleScale) {
    RenderOptions o = small_options();
    o.adaptive_samples = 1;  // aims at 8 ms
    Frames f(o);
    f.frame();
    EXPECT_EQ(f.impl->stats.gpu_ms, 0.0) << "the first frame reads no timings";
    EXPECT_EQ(f.impl->stats.sample_scale, 1.0f);
    struct Step {
        double ms;
        int frames;
        float first, last;
    } steps[] = {
        {9.0, 12, 0.93f, 0.35f},   // above 8.64: down by 0.07 to the floor
        {5.0, 30, 0.375f, 1.0f},   // below 5.76: up by 0.025 to 1
        {7.0, 3, 1.0f, 1.0f},      // in between: unchanged
    };
    for (const Step& s : steps) {
        f.device.set_timestamp_step(std::uint64_t(s.ms * 1e6));
        f.frame();  // its time is read once it has finished, at the next begin
        std::vector<float> scales;
        for (int i = 0; i < s.frames; ++i) {
            f.frame();
            scales.push_back(f.impl->stats.sample_scale);
            EXPECT_NEAR(f.impl->stats.gpu_ms, s.ms, 1e-9);
        }
        EXPECT_NEAR(scales.front(), s.first, 1e-5) << s.ms << " ms";
        EXPECT_NEAR(scales.back(), s.last, 1e-5) << s.ms << " ms";
        for (std::size_t i = 1; i < scales.size(); ++i) {
            const float step = s.ms > 8.64 ? -0.07f : s.ms < 5.76 ? 0.025f : 0.0f;
            const float want = std::clamp(scales[i - 1] + step, s.ms > 8.64 ? 0.35f : 0.0f, 1.0f);
            EXPECT_NEAR(scales[i], want, 1e-5) << s.ms << " ms, frame " << i;
        }
    }
    // The same finished frame read again counts once.
    const float scale = f.impl->sample_scale;
    f.impl->read_gpu_time(f.impl->last_signalled());
    f.impl->read_gpu_time(f.impl->last_signalled());
    EXPECT_EQ(f.impl->sample_scale, scale);
}

TEST(RendererFrameContexts, TheControllerModesHaveTheirTargetsAndFloors) {
    EXPECT_EQ(adapt_sample_scale(0.5f, 30.0, 0), 1.0f) << "off";
    EXPECT_NEAR(adapt_sample_scale(1.0f, 8.7, 1), 0.93f, 1e-6);
    EXPECT_EQ(adapt_sample_scale(1.0f, 8.6, 1), 1.0f);
    EXPECT_EQ(adapt_sample_scale(0.36f, 20.0, 1), 0.35f);
    EXPECT_NEAR(adapt_sample_scale(0.5f, 5.7, 1), 0.525f, 1e-6);
    EXPECT_EQ(adapt_sample_scale(0.5f, 5.8, 1), 0.5f);
    EXPECT_NEAR(adapt_sample_scale(1.0f, 11.9, 2), 0.93f, 1e-6) << "11 ms target";
    EXPECT_EQ(adapt_sample_scale(0.52f, 30.0, 7), 0.5f);
    EXPECT_NEAR(adapt_sample_scale(0.9f, 7.9, 2), 0.925f, 1e-6);
    EXPECT_EQ(adapt_sample_scale(0.99f, 1.0, 1), 1.0f);
}

TEST(RendererFrameContexts, AProfileLineMeasuresEachPassFromTheLatestStampBefore) {
    const std::string names[3] = {"objects", "late", "delivery"};
    // 1 GHz: t0 = 0, t1 = 10 ms; marks at 4 ms, 3 ms (before the first),
    // 6 ms.
    const std::uint64_t stamps[5] = {0, 10000000, 4000000, 3000000, 6000000};
    EXPECT_EQ(pass_profile_line(7, stamps, 3, names, 1000000000),
              "7,10.0000,objects=4.0000,late=0.0000,delivery=2.0000,tail=4.0000\n");
    const std::uint64_t late_marks[3] = {0, 5000000, 8000000};
    EXPECT_EQ(pass_profile_line(0, late_marks, 1, names, 1000000000), "0,5.0000,objects=8.0000,tail=0.0000\n");
    EXPECT_EQ(pass_profile_line(1, stamps, 0, names, 1000000000), "1,10.0000,tail=10.0000\n");
}

// With QEL_SCENE_GPU_PASSES naming a file, each finished frame adds one
// line of its passes' times, once however often it is read.
TEST(RendererFrameContexts, TheProfilerFileGetsOneLinePerFrame) {
    qel::test::ScratchDir dir;
    const std::string path = dir.file("passes.csv");
    {
        Frames f(small_options(), {{"QEL_SCENE_GPU_PASSES", path}});
        f.frame();
        f.frame();
        f.impl->read_gpu_time(f.impl->ctx[0]);
        const auto resolves = f.device.executed_lines("resolve_timestamps");
        ASSERT_FALSE(resolves.empty());
        EXPECT_NE(resolves.back().find("[0+3]"), std::string::npos) << "the frame's two stamps and its mark";
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // 1,000 ticks at 1 GHz between stamps: start, delivery mark, end.
    EXPECT_EQ(text.str(), "0,0.0020,delivery=0.0010,tail=0.0010\n1,0.0020,delivery=0.0010,tail=0.0010\n");
}

TEST(RendererFrameContexts, WaitingAndFlushingBeforeAnyFrameReadNoTimings) {
    Frames f;
    const std::size_t signals_before = f.device.calls().size();
    SceneRenderer::Impl& r = *f.impl;
    r.wait();
    r.read_gpu_time(r.last_signalled());
    EXPECT_EQ(r.stats.gpu_ms, 0.0);
    EXPECT_EQ(r.stats.sample_scale, 1.0f);
    r.flush_caches();
    int signals = 0;
    for (std::size_t i = signals_before; i < f.device.calls().size(); ++i) signals += f.device.calls()[i].op == "signal";
    EXPECT_EQ(signals, 2) << "the wait and the flush each signal once";
    r.stats.textures = 5;
    ::testing::internal::CaptureStderr();
    r.flush_caches();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no trace unless asked for";
    EXPECT_EQ(r.stats.textures, 0u);
    r.levels.prep_split = true;
    ::testing::internal::CaptureStderr();
    r.flush_caches();
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace.rfind("SCENE FLUSH: flush_caches took ", 0), 0u) << trace;
    EXPECT_EQ(trace.substr(trace.size() - 4), " ms\n") << trace;
    f.frame();
    EXPECT_EQ(r.frame_slot, 0) << "the next frame draws as the first one";
    EXPECT_TRUE(r.ctx[0].in_flight);
}

TEST(RendererFrameContexts, ASynchronousRendererReadsEachFrameAtItsEnd) {
    RenderOptions o = small_options();
    o.synchronous = 1;
    Frames f(o);
    f.device.set_timestamp_step(3000000);
    f.frame();
    EXPECT_NEAR(f.impl->stats.gpu_ms, 3.0, 1e-9);
}

// Teardown waits for the GPU and gives back every object it made, frames'
// retired resources included; a hung GPU does not stop it.
TEST(RendererFrameContexts, TeardownGivesEverythingBack) {
    for (const bool hung : {false, true}) {
        Frames f;
        f.frame();
        f.frame();
        f.impl->current->retire.push_back(
            f.device.create_texture({4, 4, gpu::Format::r8g8b8a8_unorm, false, gpu::state::common, "late"}));
        std::shared_ptr<void> held;
        f.impl->retire_sink = [&](std::shared_ptr<void> batch) { held = std::move(batch); };
        f.impl->texture_resources.push_back(
            f.device.create_texture({4, 4, gpu::Format::r8g8b8a8_unorm, false, gpu::state::common, "level texture"}));
        f.impl->flush_caches();
        ASSERT_TRUE(held);
        if (hung) f.device.hold_gpu(true);
        f.frame();
        EXPECT_NO_THROW(f.impl.reset()) << (hung ? "hung" : "idle");
        EXPECT_EQ(f.device.live_objects(), f.objects_before + 1) << "the batch the sink holds";
        held.reset();
        EXPECT_EQ(f.device.live_objects(), f.objects_before);
        f.device.hold_gpu(false);
    }
}

}  // namespace
}  // namespace qel::scene_render
