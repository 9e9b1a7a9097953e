// The ray-traced lighting's resources and one frame's command stream on the
// recording device.
#include "runtime/rt/passes/rt_lighting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "tests/rt/passes/rt_fixture.h"

namespace qel::rt {
namespace {

using test::RtWorld;

// Drives RtLighting on a recording device and compares the recorded text, the heap views and the
// last frame's constants with what is expected. Inheriting from RtWorld gives a test its own
// device, heap, environment and clock. A test sets environment values first, calls make, then
// calls frame with its Params. Tests that need a mesh spell the frame out by hand, because meshes
// and instances go in between begin_frame and execute. History, cache and timings live on in rt
// between frames, so the order and number of frame calls matter.
struct RtLightingTest : ::testing::Test, RtWorld {};

using Lines = std::vector<std::string>;

// Group counts are rounded up: the 56 x 40 window gives 56 / 16 = 3.5, so 4, and 40 / 16 = 2.5, so
// 3. Cache passes handle 64 items a group: 65,536 / 64 = 1024 to clear and 8,192 / 64 = 128 to
// update, and at level 3 that grows to 4096 and 1024.
TEST_F(RtLightingTest, EachQualityLevelRecordsItsPassesWithTheirGroupCounts) {
    struct Case {
        const char* name;
        bool path_tracing;
        int level, gi, pt, reflections;
        bool rr;
        Lines passes;
    };
    // Window 4..60 x 2..42: 7 x 5 groups of 8, 4 x 3 of 16, and 4 x 3 at half resolution.
    const Case cases[] = {
        {"level 0", false, 0, 0, 0, 0, false,
         {"uav_barrier", "dispatch kCSTrace 7x5x1", "uav_barrier", "dispatch kCSTemporal 7x5x1",
          "dispatch kCSAtrous1 4x3x1", "dispatch kCSAtrous2 4x3x1", "draw 3 x1 from 0"}},
        {"level 2, indirect 1", false, 2, 1, 0, 0, false,
         {"uav_barrier", "dispatch kCSTrace 7x5x1", "dispatch kCSTraceGi 4x3x1", "uav_barrier",
          "dispatch kCSTemporal 7x5x1", "dispatch kCSAtrous1 4x3x1", "dispatch kCSAtrous2 4x3x1",
          "dispatch kCSAtrous 4x3x1", "draw 3 x1 from 0"}},
        {"level 4, indirect 3, reflections", false, 4, 3, 0, 1, false,
         {"uav_barrier", "dispatch kCSTrace 7x5x1", "dispatch kCSTraceGi 4x3x1", "dispatch kCSTraceGlossy 7x5x1",
          "uav_barrier", "dispatch kCSTemporal 7x5x1", "dispatch kCSTemporalRefl 7x5x1", "dispatch kCSAtrous1 4x3x1",
          "dispatch kCSAtrousRefl 7x5x1", "dispatch kCSAtrous2 4x3x1", "dispatch kCSAtrousRefl 7x5x1",
          "dispatch kCSAtrous 4x3x1", "draw 3 x1 from 0"}},
        // The upscaler takes the raw signal: the whole target, no denoiser.
        {"ray reconstruction", false, 2, 2, 0, 0, true,
         {"uav_barrier", "dispatch kCSTrace 8x6x1", "uav_barrier", "draw 3 x1 from 0"}},
        // Path tracing 1: cache of 65,536 entries, 8,192 updates; ReSTIR off.
        {"path tracing 1", true, 2, 0, 1, 0, false,
         {"uav_barrier", "dispatch kCSCacheClear 1024x1x1", "uav_barrier", "dispatch kCSLightGrid 84x1x1",
          "dispatch kCSCacheUpdate 128x1x1", "uav_barrier", "dispatch kCSTrace 7x5x1", "dispatch kCSTraceGiPt 4x3x1",
          "uav_barrier", "dispatch kCSTemporal 7x5x1", "dispatch kCSAtrous1 4x3x1", "dispatch kCSAtrous2 4x3x1",
          "dispatch kCSAtrous 4x3x1", "draw 3 x1 from 0"}},
        // Path tracing 3: ReSTIR DI with its light pass after the cache, the
        // split trace, and no barriers between passes that do not depend on each other.
        {"path tracing 3", true, 2, 0, 3, 0, false,
         {"uav_barrier", "dispatch kCSCacheClear 4096x1x1", "uav_barrier", "dispatch kCSLightGrid 84x1x1",
          "dispatch kCSCacheUpdate 1024x1x1", "dispatch kCSRestirLights 1x1x1", "uav_barrier",
          "dispatch kCSTraceSplit 7x5x1", "dispatch kCSTraceRefl 7x5x1", "dispatch kCSTraceGiPt 4x3x1",
          "dispatch kCSRestirDiFast 7x5x1", "dispatch kCSTemporal 7x5x1", "dispatch kCSAtrous1 4x3x1",
          "dispatch kCSAtrous2 4x3x1", "dispatch kCSAtrous 4x3x1", "draw 3 x1 from 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world per case makes each one a first frame. In a shared world the later cases
        // would find the cache already cleared and the targets in other states, and their lists
        // would differ.
        RtWorld w;
        w.make(c.path_tracing);
        Params p = params(c.level, c.gi);
        p.pt_level = c.pt;
        p.reflections = c.reflections;
        p.ray_reconstruction = c.rr;
        // The filter matches the start of a line, so state transitions, which start with
        // "barrier", are dropped while "uav_barrier" lines stay. The order is compared as well as
        // the content.
        EXPECT_EQ(only(w.frame(p), {"dispatch", "uav_barrier", "draw"}), c.passes);
    }
}

TEST_F(RtLightingTest, TheFrameBeginsWithTheBuildsAndEndsWithTheCompositeAndTimestamps) {
    make(false);
    // The address of this int is the key that ties the mesh to its instance, so add_mesh and
    // add_instance must get the same pointer.
    int mesh = 0;
    rt->begin_frame(frame_index++, 1000000000);
    ASSERT_TRUE(rt->add_mesh(&mesh, 0, 10, {MeshBatch{0, 3, 0}}));
    const float transform[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    GeoRecord record;
    rt->add_instance(&mesh, transform, &record, 1, 0xFF, false);
    list->reset();
    list->set_descriptor_heap(heap);
    const gpu::TargetView target{rtv, 0};
    list->set_render_targets(std::span<const gpu::TargetView>(&target, 1), {});
    list->set_viewport({0, 0, 64, 48});
    list->set_scissor({0, 0, 64, 48});
    rt->execute(*list, params(2, 0));
    list->close();
    device.execute(*list);
    // This is the first list the device executes, so the first line kept here is also the first of
    // the frame.
    const Lines lines = only(device.executed_lines(), {"write_timestamp", "build", "uav_barrier", "draw", "resolve"});
    // Stops the test before the fixed indices and the counting back from the end could run past a
    // short list.
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "[0]");
    EXPECT_EQ(lines[1].rfind("build_bottom ", 0), 0u);
    EXPECT_EQ(lines[2], "uav_barrier");
    // The top level refers to the bottom level, so the barrier must stand between the two builds.
    // The one after the top build does the same for the traces that read it.
    EXPECT_EQ(lines[3].rfind("build_top ", 0), 0u);
    EXPECT_NE(lines[3].find(" x1 flags 0x4"), std::string::npos);
    EXPECT_EQ(lines[4], "uav_barrier");
    EXPECT_EQ(lines[5].substr(lines[5].size() - 3), "[1]");
    EXPECT_EQ(lines[lines.size() - 3], "draw 3 x1 from 0");
    EXPECT_EQ(lines[lines.size() - 2].substr(lines[lines.size() - 2].size() - 3), "[5]");
    // Without profiling only the six fixed timestamps are resolved.
    EXPECT_NE(lines.back().find("[0+6]"), std::string::npos);
    EXPECT_EQ(rt->frame_counter(), 1u);
}

TEST_F(RtLightingTest, HistoryPairsFlipWithTheFrameParityInOneBarrierCall) {
    make(false);
    const Params p = params(2, 0);
    // Keeps the first n state transitions and leaves the rest out of the comparison. The minimum
    // with the size guards the iterator when fewer were recorded, in which case the comparison
    // fails instead of reading past the end.
    auto first_barriers = [&](const Lines& lines, std::size_t n) {
        const Lines b = only(lines, {"barrier"});
        return Lines(b.begin(), b.begin() + std::ptrdiff_t(std::min(n, b.size())));
    };
    // Frame 0: its outputs are already writable; last frame's 7, 3 and 19 become readable.
    EXPECT_EQ(first_barriers(frame(p), 3),
              (Lines{"barrier " + rid(7) + " 0x8 -> 0xc0", "barrier " + rid(3) + " 0x8 -> 0xc0",
                     "barrier " + rid(19) + " 0x8 -> 0xc0"}));
    // Frame 1 writes 0, 7 and 16 and reads frame 0's 18 (6 and 2 are readable already).
    EXPECT_EQ(first_barriers(frame(p), 4),
              (Lines{"barrier " + rid(0) + " 0xc0 -> 0x8", "barrier " + rid(7) + " 0xc0 -> 0x8",
                     "barrier " + rid(16) + " 0xc0 -> 0x8", "barrier " + rid(18) + " 0x8 -> 0xc0"}));
    const auto& executed = device.executed();
    std::size_t calls = 0;
    for (const gpu::RecordedCall& c : executed) calls += c.op == "barrier";
    EXPECT_GT(calls, 0u);
}

TEST_F(RtLightingTest, ConstructionMakesTheAlwaysTargetsAndNullViewsForTheRest) {
    make(false);
    // The targets that a construction without path tracing makes at once. Others appear when a
    // frame first needs them, such as 25 to 29 for reflections and 30 for coloured translucent
    // shadows.
    const std::set<std::uint32_t> made{0, 2, 3, 6, 7, 8, 9, 16, 18, 19, 20, 21, 24};
    // The cast holds because RtWorld builds a RecordingDevice and offers ray tracing on it before
    // any test body runs.
    auto* recording = static_cast<gpu::RecordingRayTracing*>(device.ray_tracing());
    for (std::uint32_t i = 0; i < 31; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rt->target_made(i), made.count(i) == 1);
        const gpu::RecordedView u = recording->view(heap, kBase + i);
        EXPECT_EQ(u.kind, made.count(i) ? gpu::RecordedView::Kind::texture_uav : gpu::RecordedView::Kind::null);
        // Null views are checked for their format too: Direct3D 12 has no resource to take it
        // from, so the view must name it.
        EXPECT_EQ(u.format, rt_targets()[i].format);
        if (made.count(i)) {
            // Both slots of a target must lead to the same texture, or a pass would read something
            // other than what was written.
            EXPECT_EQ(device.descriptor(heap, kBase + 41 + i), rt->target(i));
            EXPECT_EQ(device.texture_desc(rt->target(i)).name, "rt target");
            EXPECT_EQ(device.texture_desc(rt->target(i)).width, kWidth);
        } else {
            EXPECT_EQ(recording->view(heap, kBase + 41 + i).kind, gpu::RecordedView::Kind::null);
            // The null view in the reading range must be a read view; an unordered one would be of
            // the wrong kind for that slot.
            EXPECT_FALSE(recording->view(heap, kBase + 41 + i).unordered);
        }
    }
    // Without path tracing nothing is written at base + 31 to base + 40.
    for (std::uint32_t slot = kBase + 31; slot <= kBase + 40; ++slot) EXPECT_FALSE(recording->has_view(heap, slot));
    EXPECT_EQ(rt->restir(), nullptr);
}

TEST_F(RtLightingTest, PathTracingAddsTheCacheGridAndReservoirSlots) {
    make(true);
    auto* recording = static_cast<gpu::RecordingRayTracing*>(device.ray_tracing());
    // These views exist before any Params has been seen, so their sizes cannot depend on the
    // path-tracing level chosen later.
    EXPECT_EQ(recording->view(heap, kBase + 31).count, 4194304u);
    EXPECT_EQ(recording->view(heap, kBase + 32).count, 124164u);
    EXPECT_EQ(recording->view(heap, kBase + 39).count, 2820u);  // the ReSTIR light map
    ASSERT_NE(rt->restir(), nullptr);
    // The reservoirs come with the first frame that needs them.
    EXPECT_FALSE(recording->has_view(heap, kBase + 33));
    Params p = params(2, 0);
    p.pt_level = 3;
    // Run for its side effect: level 3 needs the reservoirs, so this frame creates them and fills
    // their slots.
    frame(p);
    EXPECT_EQ(recording->view(heap, kBase + 33).format, gpu::Format::r32g32_uint);
    EXPECT_FALSE(recording->has_view(heap, kBase + 36));  // no GI in the automatic mode
    // With ReSTIR off there is none.
    RtWorld off;
    // Must be set before make, since restir is checked straight after construction with no frame
    // in between.
    off.env["QEL_SCENE_PT_RESTIR"] = "off";
    off.make(true);
    EXPECT_EQ(off.rt->restir(), nullptr);
}

TEST_F(RtLightingTest, LevelZeroRunsTwoAtrousIterationsWithTheMainChannelOff) {
    make(false);
    const Lines lines = frame(params(0, 0));
    EXPECT_EQ(rt->last_frame().counts, (F4{0, 0, 0, 0}));
    Lines atrous;
    // The constants are recorded two lines before their dispatch, so line i is taken when line i +
    // 2 is the dispatch. Adding 2 to i, rather than subtracting it from the unsigned size, avoids
    // a wrap on a very short list.
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
        if (lines[i + 2].rfind("dispatch kCSAtrous", 0) == 0) atrous.push_back(lines[i]);
    ASSERT_EQ(atrous.size(), 2u);
    // pass_step 1 then 2; pass_flags (the fourth value) without bit 0.
    EXPECT_EQ(atrous[0].substr(0, 42), "set_compute_constants 1 [0] 0x1 0x33 0x11 ");
    // The text before the fourth constant is 42 characters long, so the flags start at index 42.
    EXPECT_EQ(atrous[0].substr(42, 3), "0x0");
    EXPECT_EQ(atrous[1].substr(0, 30), "set_compute_constants 1 [0] 0x");
}

TEST_F(RtLightingTest, TheDebugViewSelectsTheFullCompositeAndTheCharacterFlagItsVariant) {
    make(false);
    // The composite is the last draw of a frame, so the last pipeline set is the composite's.
    auto pipeline_of = [&](const Lines& lines) {
        const Lines set = only(lines, {"set_pipeline"});
        return set.back();
    };
    Params p = params(2, 0);
    const std::string fast = pipeline_of(frame(p));
    p.debug_view = 3;
    const std::string full = pipeline_of(frame(p));
    // The debug view stays on, so this compares the character variant with the full composite and
    // not with the fast one.
    rt->set_character_composite(true);
    const std::string character = pipeline_of(frame(p));
    EXPECT_NE(fast, full);
    EXPECT_NE(full, character);
    // Finds the creation call whose first argument is the number in "set_pipeline p<number>" and
    // returns its text. Without a match the result is empty and the searches below fail.
    const auto name_of = [&](const std::string& line) {
        for (const gpu::RecordedCall& c : device.calls())
            if (c.op == "create_pipeline" && "set_pipeline p" + std::to_string(c.args[0]) == line) return c.text;
        return std::string();
    };
    EXPECT_NE(name_of(fast).find("kVSComposite+kPSCompositeFast"), std::string::npos);
    // The space after the name matters: without it, kPSCompositeFast and kPSCompositeChar would
    // match too.
    EXPECT_NE(name_of(full).find("kVSComposite+kPSComposite "), std::string::npos);
    EXPECT_NE(name_of(character).find("kVSComposite+kPSCompositeChar "), std::string::npos);
    // Dual-source blending: one x source plus the second output x destination.
    EXPECT_NE(name_of(fast).find("blend factors 1,5"), std::string::npos);
}

TEST_F(RtLightingTest, ReflectionsInALaterFrameMakeTheirTargetsOnceAndBreakHistoryForThatFrame) {
    make(false);
    Params p = params(2, 0);
    frame(p);
    frame(p);
    // Two frames are needed to get here, because the first has no earlier frame to reuse.
    EXPECT_EQ(rt->last_frame().temporal[3], 1.0f);
    p.reflections = 1;
    // Counted after two frames, so that objects made by the first frames do not blur the count of
    // five new reflection targets.
    const std::size_t live = device.live_objects();
    frame(p);
    EXPECT_EQ(device.live_objects(), live + 5);
    for (std::uint32_t i = 25; i < 30; ++i) EXPECT_TRUE(rt->target_made(i));
    // The new targets hold nothing from an earlier frame, so the history is dropped once and is
    // valid again in the next frame.
    EXPECT_EQ(rt->last_frame().temporal[3], 0.0f);
    frame(p);
    EXPECT_EQ(device.live_objects(), live + 5);
    EXPECT_EQ(rt->last_frame().temporal[3], 1.0f);
    // Targets 14 and 15 are never made.
    p.ray_reconstruction = true;
    p.gi_level = 3;
    frame(p);
    EXPECT_FALSE(rt->target_made(14));
    EXPECT_FALSE(rt->target_made(15));
    EXPECT_TRUE(rt->target_made(12));
}

TEST_F(RtLightingTest, BounceQualityZeroTurnsTheSeparateIndirectPassOff) {
    make(false);
    Params p = params(2, 2);
    EXPECT_EQ(only(frame(p), {"dispatch kCSTraceGi"}).size(), 1u);
    p.bounce_quality = 0;
    EXPECT_EQ(only(frame(p), {"dispatch kCSTraceGi"}).size(), 0u);
    // Zero rays skip the pass altogether instead of dispatching it with nothing to trace.
    EXPECT_EQ(rt->last_frame().counts[1], 0.0f);
}

TEST_F(RtLightingTest, AnEmptyWindowRecordsNoTraceOrDenoiseButStillBuildsAndComposites) {
    make(true);
    Params p = params(2, 1);
    p.pt_level = 3;
    // Left and right are both 10, so the window has no width although it is 20 high. The cache and
    // light grid passes do not depend on the window and still run; the ReSTIR light pass goes away
    // with the traces.
    p.window = {10, 10, 10, 30};
    EXPECT_EQ(only(frame(p), {"dispatch", "draw"}),
              (Lines{"dispatch kCSCacheClear 4096x1x1", "dispatch kCSLightGrid 84x1x1", "dispatch kCSCacheUpdate 1024x1x1",
                     "draw 3 x1 from 0"}));
}

TEST_F(RtLightingTest, ProfilingMarksNamedPhasesAndPrintsMediansAtTheEnd) {
    env["QEL_SCENE_RT_PROFILE"] = "1";
    make(false);
    device.set_timestamp_step(2000000);  // 2 ms between timestamps
    // Every reading moves the clock on by this step, so a start and a stop reading are 0.25 ms
    // apart.
    clock_step = 0.25;                    // each host timer sees 0.25 ms
    Params p = params(2, 0);
    for (int i = 0; i < 34; ++i) {
        const Lines lines = frame(p);
        if (i == 0) {
            // 6 fixed timestamps and the named marks blas, trace, temporal, atrous1, atrous2.
            EXPECT_NE(lines.back().find("[0+11]"), std::string::npos) << lines.back();
        }
    }
    // The report is printed on destruction, so the object has to go before the output can be
    // checked.
    rt.reset();
    // The first 30 frames are skipped: 4 of the 34 frames count.
    ASSERT_EQ(printed.size(), 1u);
    // Phases are listed by name. Eight GPU phases of 2 ms each add up to the 16 ms at the end.
    EXPECT_EQ(printed[0],
              "rt host profile: 4 frames (median per frame, ms): host_record 0.2500; sum of medians 0.2500\n"
              "rt profile: 4 frames (median per frame, ms): atrous1 2.0000; atrous2 2.0000; atrous4 2.0000; "
              "blas 2.0000; composite 2.0000; temporal 2.0000; tlas 2.0000; trace 2.0000; sum of medians 16.0000\n");
}

TEST_F(RtLightingTest, ProfilingSwitchedOffByZeroRecordsOnlyTheFixedTimestampsAndPrintsNothing) {
    env["QEL_SCENE_RT_PROFILE"] = "0";
    make(false);
    // More frames than the 30 skipped at the start, so a profile that was running after all would
    // have samples to print.
    for (int i = 0; i < 40; ++i) {
        const Lines lines = frame(params(2, 0));
        EXPECT_EQ(only(lines, {"write_timestamp"}).size(), 6u);
    }
    rt.reset();
    EXPECT_TRUE(printed.empty());
}

TEST_F(RtLightingTest, AdaptivePathTracingKeepsItsFactorWithinBounds) {
    make(true);
    Params p = params(2, 0);
    p.pt_level = 2;
    p.pt_adapt = true;
    // 10 ms between timestamps: far over the budget.
    device.set_timestamp_step(10000000);
    // Enough frames to push the factor down to its lower bound, where it must stay while the
    // timings remain too long.
    for (int i = 0; i < 30; ++i) frame(p);
    EXPECT_FLOAT_EQ(rt->pt_scale(), 0.35f);
    // 1 microsecond: far under it; it climbs back to 1 and stays.
    device.set_timestamp_step(1000);
    for (int i = 0; i < 60; ++i) frame(p);
    EXPECT_FLOAT_EQ(rt->pt_scale(), 1.0f);
    // At 1,000,000,000 ticks a second, 1000 ticks are one microsecond, or 0.001 ms.
    EXPECT_NEAR(rt->phase_ms()[2], 0.001, 1e-9);
}

TEST_F(RtLightingTest, ColouredTranslucentShadowsNeedACasterInTheFrame) {
    make(false);
    Params p = params(2, 0);
    p.translucent_shadows = 2;
    p.rgb_translucent_shadows = true;
    // The Params ask for the shadows, but without a caster the target is not made and the constant
    // stays 0. The same Params are used again below, so the added instance is the one thing that
    // makes the difference.
    frame(p);  // no translucent-shadow instance
    EXPECT_FALSE(rt->target_made(30));
    EXPECT_EQ(rt->last_frame().pt4[2], 0.0f);
    int mesh = 0;
    rt->begin_frame(frame_index++, 1000000000);
    ASSERT_TRUE(rt->add_mesh(&mesh, 0, 10, {MeshBatch{0, 3, 0}}));
    const float transform[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    GeoRecord record;
    rt->add_instance(&mesh, transform, &record, 1, 0x08, false);
    list->reset();
    list->set_descriptor_heap(heap);
    const gpu::TargetView target{rtv, 0};
    list->set_render_targets(std::span<const gpu::TargetView>(&target, 1), {});
    list->set_viewport({0, 0, 64, 48});
    list->set_scissor({0, 0, 64, 48});
    rt->execute(*list, p);
    list->close();
    device.execute(*list);
    EXPECT_TRUE(rt->target_made(30));
    EXPECT_EQ(device.texture_desc(rt->target(30)).format, gpu::Format::r8g8b8a8_unorm);
    EXPECT_EQ(rt->last_frame().pt4[2], 2.0f);
    // With base 8 the slots are 38 for writing and 79 for reading. Bit 16 stands alone because
    // reflections and the other features are off.
    EXPECT_EQ(rt->last_frame().u9, (U4{kBase + 30, 16, kBase + 41 + 30, 0}));
    EXPECT_EQ(rt->last_frame().temporal[3], 0.0f);  // a new target breaks the history
}

TEST_F(RtLightingTest, TheRadianceCacheIsClearedOnTheFirstFrameAfterBreaksAndOnRouteChanges) {
    make(true);
    Params p = params(2, 0);
    p.pt_level = 1;
    // Each call runs a whole frame and returns how many clears it recorded, so the checks below
    // form one sequence and cannot be reordered.
    auto clears = [&] { return only(frame(p), {"dispatch kCSCacheClear"}).size(); };
    EXPECT_EQ(clears(), 1u);  // first frame
    EXPECT_EQ(clears(), 0u);
    EXPECT_EQ(clears(), 0u);
    p.pt_level = 2;  // a new route index
    EXPECT_EQ(clears(), 1u);
    EXPECT_EQ(clears(), 0u);
    p.history = false;  // the history may not be reused
    EXPECT_EQ(clears(), 1u);
    p.history = true;
    // The clear was already done in the frame that broke the history, so turning it back on does
    // not cause another.
    EXPECT_EQ(clears(), 0u);
    rt->invalidate_history();  // the renderer's break, as when ray reconstruction changes
    EXPECT_EQ(clears(), 1u);
    p.scale = 40;  // the wanted cell drifts past 1.7 x the current one
    EXPECT_EQ(clears(), 1u);
    // The request is lowered once the clear has been recorded; otherwise every later frame would
    // throw the cache away again.
    EXPECT_FALSE(rt->cache_reset());
}

TEST_F(RtLightingTest, AListWithoutARayTracingSideIsRefused) {
    make(false);
    // This device is never offered ray tracing, so its command list has no ray-tracing side to
    // hand out.
    gpu::RecordingDevice other;
    auto foreign = other.create_command_list();
    rt->begin_frame(frame_index++, 1000000000);
    try {
        rt->execute(*foreign, params(2, 0));
        // FAIL records the failure and returns from the test, so a missing exception does not end
        // up in the handler below.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("ID3D12GraphicsCommandList4 failed (", 0), 0u) << e.what();
    }
}

TEST_F(RtLightingTest, ACreationFailureNamesTheObjectAndGivesBackWhatWasMade) {
    auto* recording = static_cast<gpu::RecordingRayTracing*>(device.ray_tracing());
    // Counted after RtWorld has made its own heaps, buffers and picture, so these are not taken
    // for leftovers.
    const std::size_t live = device.live_objects();
    struct Case {
        const char* refused;
        const char* text;
    };
    // The names are refused at different points of the construction, from pipelines to buffers to
    // the ReSTIR part, so the clean-up is tried with different amounts already made.
    const Case cases[] = {
        {"kCSTraceGi", "rt compute pipeline failed ("},
        {"rt composite fast pipeline", "rt composite fast pipeline failed ("},
        {"rt target", "rt target failed ("},
        {"rt scratch", "rt scratch failed ("},
        {"rt query buffer", "rt query buffer failed ("},
        {"rt light grid", "rt light grid failed ("},
        {"kCSRestirGi", "restir compute pipeline failed ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        device.refuse_named(c.refused);
        try {
            make(true);
            // Records the failure without leaving the loop, so the remaining names are still
            // tried.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.text, 0), 0u) << e.what();
        }
        // A constructor that throws does not run its own destructor, so whatever was already made
        // has to be given back by the members that hold it.
        EXPECT_EQ(device.live_objects(), live);
        EXPECT_EQ(recording->live_pipelines(), 0u);
    }
    device.refuse_named("");
    // A device without ray tracing has no lighting.
    gpu::RecordingDevice plain;
    // Everything except the device stays as in a working setup, so the refusal comes from the
    // device.
    RtLighting::Setup s = setup(false);
    s.device = &plain;
    EXPECT_THROW(RtLighting{s}, std::runtime_error);
    // Nor a device that computes but traces no rays.
    gpu::RecordingDevice compute_only;
    compute_only.offer_ray_tracing({});
    s.device = &compute_only;
    EXPECT_THROW(RtLighting{s}, std::runtime_error);
    // Whatever the refused construction may have made must be gone again by the time the exception
    // arrives.
    EXPECT_EQ(compute_only.live_objects(), 0u);
}

}  // namespace
}  // namespace qel::rt
