// Scene driver scenarios on a stepped presentation clock (times in game
// frames): which capture or pair each picture shows, the adaptive and fixed
// delay, re-timing, discontinuities, cut probes, hold, pairing with the
// previous picture and the hand-over to the renderer.
#include "runtime/renderer/driver/scene_driver.h"

#include "runtime/renderer/driver/draw_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qel::scene_render {
namespace {

// Builds a synthetic capture that stays comparable from one serial to the next: node addresses and
// serials depend only on the object index, so the same object can be recognised in two captures.
// Object i sits at x + 10 * i, so x shifts the whole row and object 0 gives the shift back
// directly. The selected bit has to be set, because the driver drops objects without it at submit.
scene::SceneFrame capture(uint64_t seq, int objects = 3, float x = 0) {
    scene::SceneFrame f;
    f.capture_seq = seq;
    f.camera.ram_24b040 = 1;
    f.camera.params_a[7] = 1.0f;
    f.camera.view = scene::kMatIdentity;
    f.camera.root = scene::kMatIdentity;
    f.level.level = 3;
    for (int i = 0; i < objects; ++i) {
        scene::SceneObject o;
        o.node = 0x80300000u + 0x100u * static_cast<uint32_t>(i);
        o.serial = 1;
        o.node_flags = kSelectedBit;
        o.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, x + 10.0f * i, 0, 50};
        o.world_raw = o.world;
        o.view = o.world;
        f.objects.push_back(o);
    }
    scene::rebuild_draw_order(f);
    return f;
}

// Stands in for the real renderer and records what the driver asks for. The previous frame and the
// partner list are reduced to a flag and a count, so no pointer is kept after render returns. x0
// is the x translation of object 0, which makes a blended position readable as one number.
struct Renders : DriverRenderer {
    struct Call {
        uint64_t seq;
        bool prev;
        std::size_t partners;
        float x0;
    };
    std::vector<Call> calls;
    std::vector<float> finishes;
    int gaps = 0;
    ViewState view_of(const scene::SceneFrame&) const override {
        ViewState v;
        v.x_scale = 256, v.y_scale = 256, v.x_centre = 256, v.y_centre = 192, v.near_value = 1;
        v.slope_x = 1, v.slope_y = 0.75f;
        return v;
    }
    void render(const scene::GuestRam&, const scene::SceneFrame& frame, const ViewState&,
                const scene::SceneFrame* prev, const ViewState*, const std::vector<int32_t>* partners,
                FrameInfo*) override {
        calls.push_back({frame.capture_seq, prev != nullptr, partners ? partners->size() : 0,
                         frame.objects.empty() ? 0.0f : frame.objects[0].world[9]});
    }
    void set_title_finish(float w) override { finishes.push_back(w); }
    float game_width() const override { return 512; }
    void rt_world_gap() override { ++gaps; }
};

DriverOptions adaptive() { return DriverOptions{}; }

// The driver receives the address of renders, so renders must stay declared before it: members are
// constructed in declaration order and destroyed in reverse.
struct Fixture {
    Renders renders;
    DriverOptions options = adaptive();
    SceneDriver driver{&renders, options};
    scene::GuestRam ram{};

    explicit Fixture(DriverOptions o = adaptive()) : options(o), driver(&renders, o) {}
    // Tokens are 1000 + seq, so a test can tell from token_a and token_b which captures a picture
    // used: 1002 is the capture with serial 2. A corrected tick of 0 means no re-timing.
    void submit(uint64_t seq, uint32_t tick, float x = 0, uint32_t restart = 0, uint32_t corrected = 0) {
        driver.submit(capture(seq, 3, x), 1000 + seq, tick, restart, nullptr, corrected);
    }
    DisplayedFrame present(double time) {
        DisplayedFrame out;
        driver.present(time, ram, out);
        return out;
    }
};

TEST(SceneDriver, NothingStoredShowsNothingAndOneFrameShowsAsCaptured) {
    Fixture f;
    DisplayedFrame out;
    EXPECT_EQ(f.driver.advance(10, out), nullptr);
    EXPECT_FALSE(f.driver.present(10, f.ram, out));
    EXPECT_EQ(out.kind, 0);
    EXPECT_EQ(out.t, 1.0f);
    EXPECT_EQ(out.info.game_width, 512.0f);
    f.submit(1, 100);
    // With a single capture there is nothing to blend, so the request time changes only the
    // latency, which may be negative: the request at 90 still shows the capture of 100 and reports
    // -10.
    for (double t : {90.0, 100.0, 140.0}) {
        out = f.present(t);
        EXPECT_EQ(out.kind, 1);
        EXPECT_EQ(out.t, 1.0f);
        EXPECT_EQ(out.token_a, 0u);
        EXPECT_EQ(out.token_b, 1001u);
        EXPECT_EQ(out.time, 100.0);
        EXPECT_EQ(out.latency, t - 100.0);
        EXPECT_EQ(out.objects, 3u);
    }
    // Both the direct advance and the one made through present found nothing to show, hence 2. The
    // present on the empty driver did not reach the renderer either, so the recorded calls below
    // start with the first real picture.
    EXPECT_EQ(f.driver.stats().empty_advances, 2u);
    ASSERT_EQ(f.renders.calls.size(), 3u);
    EXPECT_FALSE(f.renders.calls[0].prev);  // the first picture is fresh
    EXPECT_TRUE(f.renders.calls[1].prev);
    EXPECT_EQ(f.renders.calls[1].partners, 3u);
    EXPECT_EQ(f.renders.finishes.back(), 0.0f);
}

TEST(SceneDriver, AdaptiveDelayBlendsTheNewestPairOneIntervalBehind) {
    Fixture f;
    f.submit(1, 100, 0);
    f.submit(2, 101, 4);
    // The delay is the interval between the two captures, 101 - 100 = 1, so the target is 100.5
    // and the weight is (100.5 - 100) / 1 = 0.5. Latency is the request minus the shown time,
    // 101.5 - 100.5.
    DisplayedFrame out = f.present(101.5);  // target 100.5
    EXPECT_EQ(out.kind, 2);
    EXPECT_FLOAT_EQ(out.t, 0.5f);
    EXPECT_EQ(out.token_a, 1001u);
    EXPECT_EQ(out.token_b, 1002u);
    EXPECT_DOUBLE_EQ(out.time, 100.5);
    EXPECT_DOUBLE_EQ(out.latency, 1.0);
    EXPECT_EQ(out.flags, 0u);
    EXPECT_NEAR(f.renders.calls.back().x0, 2.0f, 1e-4f);  // halfway between 0 and 4

    // The same request again repeats; an earlier one does not go back.
    out = f.present(101.5);
    EXPECT_EQ(out.repeat, 1);
    EXPECT_EQ(out.matched, 3);
    // The target would be 100.8 - 1 = 99.8, before the time already shown, so the shown time is
    // held at 100.5 and the picture counts as a repeat.
    out = f.present(100.8);
    EXPECT_DOUBLE_EQ(out.time, 100.5);
    EXPECT_EQ(out.repeat, 1);
    // Past the newest capture: shown as captured, counted late.
    out = f.present(103);
    EXPECT_EQ(out.kind, 1);
    EXPECT_EQ(out.time, 101.0);
    EXPECT_EQ(out.token_a, 0u);
    EXPECT_EQ(f.driver.stats().late_targets, 1u);
    // Repeats count too: the requests at 101.5, 101.5 and 100.8 each produced a blended picture,
    // while the one at 103 did not.
    EXPECT_EQ(f.driver.stats().interpolated, 3u);

    // With three frames the delay is the longer of the last two intervals:
    // captures at 100, 102, 103 keep the display two frames behind.
    Fixture three;
    three.submit(1, 100);
    three.submit(2, 102);
    three.submit(3, 103);
    out = three.present(104.5);  // target 102.5: halfway from 102 to 103
    EXPECT_EQ(out.kind, 2);
    EXPECT_FLOAT_EQ(out.t, 0.5f);
    EXPECT_DOUBLE_EQ(out.latency, 2.0);

    // A fixed delay replaces the interval.
    DriverOptions fixed;
    fixed.delay = 0.25f;
    Fixture g(fixed);
    g.submit(1, 100);
    g.submit(2, 101);
    // The target is 101.0 - 0.25 = 100.75, three quarters of the way through the pair. The
    // adaptive delay of 1 would have given 100.0 instead.
    out = g.present(101.0);
    EXPECT_FLOAT_EQ(out.t, 0.75f);
}

TEST(SceneDriver, SteppedPresentationClockRunsSmoothlyOverTheRing) {
    // Captures every game frame, pictures at 2.5 per game frame: the shown
    // time advances by 0.4 each picture, one interval behind, and every
    // picture after the first pairs all objects with the one before.
    Fixture f;
    uint64_t seq = 1;
    uint32_t tick = 200;
    f.submit(seq, tick, 0);
    double last = -1;
    int pictures = 0;
    for (double t = 200.0; t < 230.0; t += 0.4) {
        // Captures that are due by t are submitted before the picture is requested, as in a
        // running game. The x offset equals the ticks since 200, which lets the position check
        // below read the shown time back from the object.
        while (tick + 1 <= t) {
            ++seq, ++tick;
            f.submit(seq, tick, static_cast<float>(tick - 200));
        }
        const DisplayedFrame out = f.present(t);
        ++pictures;
        ASSERT_GE(out.time, last);
        last = out.time;
        // The first pictures are left out because the delay needs two captures: at 200.0, 200.4
        // and 200.8 only the capture of 200 exists and it is shown as captured. The first picture
        // checked is the fifth, at 201.6, which shows 200.6 with object 0 at x = 0.6.
        if (pictures > 4) {
            EXPECT_NEAR(out.latency, 1.0, 1e-9) << t;
            EXPECT_EQ(out.fresh, 0) << t;
            EXPECT_EQ(out.matched, 3) << t;
            // The object moves one unit per game frame: its position is the shown time.
            EXPECT_NEAR(f.renders.calls.back().x0, out.time - 200, 1e-3) << t;
        }
    }
    // The ring holds no more than three captures, however many were submitted during the run. Only
    // the very first picture lacked a previous one to pair with.
    EXPECT_EQ(f.driver.stored(), 3u);
    EXPECT_EQ(f.driver.stats().discontinuities, 0u);
    EXPECT_EQ(f.driver.stats().fresh, 1u);
    EXPECT_GT(f.driver.stats().interpolated, 50u);
}

TEST(SceneDriver, ThreeFramesFallBackToTheOlderPairBeforeTheNewest) {
    DriverOptions o;
    // A delay longer than one interval pushes the target behind the newest pair: 102.1 - 1.6 =
    // 100.5 lies before the middle capture at 101, so the pair 100 and 101 has to be chosen.
    o.delay = 1.6f;
    Fixture f(o);
    f.submit(1, 100, 0);
    f.submit(2, 101, 10);
    f.submit(3, 102, 20);
    DisplayedFrame out = f.present(102.1);  // target 100.5: between the oldest and the middle
    EXPECT_EQ(out.kind, 2);
    EXPECT_EQ(out.token_a, 1001u);
    EXPECT_EQ(out.token_b, 1002u);
    EXPECT_NEAR(out.t, 0.5f, 1e-5f);
    // Before the oldest: the oldest as captured.
    Fixture g(o);
    g.submit(1, 100);
    g.submit(2, 101);
    g.submit(3, 102);
    out = g.present(101.0);  // target 99.4
    EXPECT_EQ(out.kind, 1);
    EXPECT_EQ(out.token_b, 1001u);
    EXPECT_EQ(out.time, 100.0);
    // Two frames, before the older: the older as captured.
    Fixture h(o);
    h.submit(1, 100);
    h.submit(2, 101);
    // The target is again 99.4, which lies before both captures. The result is clamped to the
    // older one and not extrapolated.
    out = h.present(101.0);
    EXPECT_EQ(out.token_b, 1001u);
    EXPECT_EQ(out.kind, 1);
}

TEST(SceneDriver, DiscontinuitiesEmptyTheRingAndTheNextPictureIsFresh) {
    const struct {
        const char* name;
        uint64_t seq;
        uint32_t tick;
        uint32_t restart;
    } cases[] = {{"gap of 7 ticks", 3, 108, 0}, {"skipped serial", 4, 102, 0}, {"restart flag", 3, 102, 1},
                 {"tick going back", 3, 100, 0}};
    // Each case follows captures 1 and 2 at ticks 100 and 101 and breaks one rule of continuity.
    // The picture at 101.5 is needed first, so that there is a previous picture and a shown time
    // of 100.5 for the discontinuity to discard.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.submit(1, 100);
        f.submit(2, 101);
        f.present(101.5);
        f.submit(c.seq, c.tick, 0, c.restart);
        // The capture that reveals the break is kept as the first of a new run; only the ones
        // before it are dropped.
        EXPECT_EQ(f.driver.stored(), 1u);
        EXPECT_EQ(f.driver.stats().discontinuities, 1u);
        EXPECT_EQ(f.renders.gaps, 1);
        const DisplayedFrame out = f.present(c.tick + 0.2);
        EXPECT_EQ(out.reset, 1);
        EXPECT_EQ(out.fresh, 1);
        EXPECT_EQ(out.matched, 0);
        EXPECT_FALSE(f.renders.calls.back().prev);
        // In the case of the tick going back this is 100, earlier than the 100.5 already shown.
        // The rule that shown time never goes back therefore holds only within one continuous run.
        EXPECT_EQ(out.time, double(c.tick));  // the display time starts over
        EXPECT_EQ(f.present(c.tick + 0.4).reset, 0);  // reported once
    }
    // Six ticks is still continuous.
    Fixture f;
    f.submit(1, 100);
    f.submit(2, 106);
    EXPECT_EQ(f.driver.stored(), 2u);
}

TEST(SceneDriver, RetimedNewestFrameMovesTheClockOfLaterFrames) {
    Fixture f;
    f.submit(1, 100);
    // The last argument corrects the frame already stored, not the one being submitted. The offset
    // 103 - 100 = 3 then also applies to this frame and the later ones: 101 becomes 104 and 102
    // becomes 105.
    f.submit(2, 101, 0, 0, 103);  // the newest stored (tick 100) is really at 103
    EXPECT_DOUBLE_EQ(f.driver.time_offset(), 3.0);
    f.submit(3, 102);
    DisplayedFrame out = f.present(106.5);  // frames at 103, 104, 105; delay 1 -> 105.5 beyond: newest
    EXPECT_EQ(out.time, 105.0);
    DriverOptions off;
    // With re-timing off the same correction is ignored and the offset stays 0.
    off.retime = 0;
    Fixture g(off);
    g.submit(1, 100);
    g.submit(2, 101, 0, 0, 103);
    EXPECT_DOUBLE_EQ(g.driver.time_offset(), 0.0);
}

TEST(SceneDriver, ACutBetweenTwoCapturesShowsTheNearerAndFreshensThePicture) {
    Fixture f;
    f.driver.submit(capture(1), 1001, 100, 0, nullptr, 0);
    scene::SceneFrame other = capture(2);
    other.level.level = 4;  // a level change between the two
    f.driver.submit(other, 1002, 101, 0, nullptr, 0);
    EXPECT_EQ(f.driver.stats().cut_pairs, 1u);
    EXPECT_EQ(f.driver.stats().cut_flag[0], 1u);
    ASSERT_EQ(f.driver.pending_cuts().size(), 1u);
    // The cut is placed halfway between the two captures, (100 + 101) / 2, and it stays pending
    // until the shown time passes it.
    EXPECT_DOUBLE_EQ(f.driver.pending_cuts()[0], 100.5);

    DisplayedFrame out = f.present(101.2);  // shown 100.2: before the cut, the older frame
    EXPECT_EQ(out.kind, 1);
    EXPECT_EQ(out.fallback, 1);
    EXPECT_NE(out.flags, 0u);
    // Both tokens still name the pair and t still gives the place within it, although only one
    // capture is rendered. The serial recorded by the renderer tells which one was drawn.
    EXPECT_EQ(out.token_a, 1001u);
    EXPECT_EQ(out.token_b, 1002u);
    EXPECT_EQ(f.renders.calls.back().seq, 1u);
    EXPECT_NEAR(out.t, 0.2f, 1e-5f);
    out = f.present(101.4);
    EXPECT_EQ(out.fresh, 0);
    // Pairing objects across the cut would link two unrelated scenes, so the first picture past it
    // gets no previous frame. The cut is used up here, and the picture at 101.8 pairs normally
    // again.
    out = f.present(101.6);  // shown 100.6: past the cut, the newer frame, fresh
    EXPECT_EQ(f.renders.calls.back().seq, 2u);
    EXPECT_EQ(out.fresh, 1);
    EXPECT_FALSE(f.renders.calls.back().prev);
    EXPECT_TRUE(f.driver.pending_cuts().empty());
    out = f.present(101.8);
    EXPECT_EQ(out.fresh, 0);
}

TEST(SceneDriver, HoldNeverBlends) {
    DriverOptions o;
    o.hold = 1;
    Fixture f(o);
    f.submit(1, 100, 0);
    f.submit(2, 101, 4);
    // The target is 100.5 as with blending, but hold keeps the capture of 100 on screen until the
    // target reaches 101, so x0 stays 0 instead of becoming 2.
    DisplayedFrame out = f.present(101.5);
    EXPECT_EQ(out.kind, 1);
    EXPECT_EQ(out.t, 0.0f);
    EXPECT_EQ(out.time, 100.0);
    EXPECT_EQ(f.renders.calls.back().x0, 0.0f);
    EXPECT_EQ(f.driver.stats().held, 1u);
    out = f.present(102.0);  // the newer one is due
    EXPECT_EQ(out.time, 101.0);
    EXPECT_EQ(f.renders.calls.back().x0, 4.0f);
    // Without interpolation every picture is the newest capture as captured.
    DriverOptions off;
    off.interpolate = 0;
    Fixture g(off);
    g.submit(1, 100);
    g.submit(2, 101);
    // The request lies before the newest capture at 101, and that capture is shown all the same:
    // without interpolation the request time does not select the frame.
    EXPECT_EQ(g.present(100.5).token_b, 1002u);
}

TEST(SceneDriver, SubmittedFramesKeepOnlyTheObjectsTheGameSelected) {
    Fixture f;
    scene::SceneFrame c = capture(1, 4);
    c.objects[1].node_flags = 0;  // culled by the game
    c.objects[3].node_flags = 0;
    f.driver.submit(c, 1, 100, 0, nullptr, 0);
    DisplayedFrame out;
    ASSERT_NE(f.driver.advance(100, out), nullptr);
    EXPECT_EQ(out.objects, 2u);
    // The kept objects close up in their original order, so index 1 now holds what was captured at
    // index 2. Indices into the submitted frame therefore do not fit the displayed one, and the
    // draw order shrinks with it.
    EXPECT_EQ(f.driver.displayed().objects[1].node, c.objects[2].node);
    EXPECT_EQ(f.driver.displayed().draw_order.size(), 2u);
}

TEST(SceneDriver, ResetForgetsTheRingAndThePreviousPicture) {
    Fixture f;
    f.submit(1, 100);
    f.submit(2, 101);
    f.present(101.5);
    f.driver.reset();
    DisplayedFrame out;
    EXPECT_EQ(f.driver.advance(101.5, out), nullptr);
    f.submit(3, 102);  // continues the serials, but the ring was emptied
    out = f.present(102.5);
    EXPECT_EQ(out.fresh, 1);
    // An explicit reset makes the next picture fresh but is not reported as a discontinuity;
    // compare the submit cases above, where both flags are set.
    EXPECT_EQ(out.reset, 0);
    EXPECT_FALSE(f.renders.calls.back().prev);
    EXPECT_EQ(out.time, 102.0);
}

TEST(SceneDriver, TitleCameraWeightReachesTheRendererAndPicturesNeverRepeat) {
    Fixture f;
    f.submit(1, 100);
    f.driver.title_camera().title_showing = true;
    double t = 100;
    DisplayedFrame out;
    // Times are in game frames, so each step is a hundredth of a second and the loop spans about
    // one second. That is shorter than the fade, which leaves the weight strictly between 0 and 1.
    for (int i = 0; i < 100; ++i) out = f.present(t += 0.1 * kGameFramesPerSecond / 10);
    EXPECT_GT(f.renders.finishes.back(), 0.0f);
    EXPECT_LT(f.renders.finishes.back(), 1.0f);
    const float w = std::clamp(f.driver.title_camera().weight, 0.0f, 1.0f);
    // The renderer gets the weight eased by a smoothstep, not the linear one: 0.25 becomes 0.0625
    // * 2.5 = 0.15625.
    EXPECT_FLOAT_EQ(f.renders.finishes.back(), w * w * (3 - 2 * w));
    // One capture is stored, so the shown time does not change, yet the picture is not marked as a
    // repeat while the title camera is at work.
    EXPECT_EQ(out.repeat, 0);
}

TEST(SceneDriver, PlugPointsRunAtSubmitPresentAndReset) {
    struct Effects : DriverEffects {
        std::vector<std::string> calls;
        // Only the address of this buffer matters: the hit reaction hook compares it with ram.base
        // to prove that the memory given to present is passed on.
        std::vector<std::uint8_t> guest = std::vector<std::uint8_t>(16);
        void collect_rt_world(const scene::GuestRam*, scene::SceneFrame& f, float radius, uint32_t budget,
                              float) override {
            calls.push_back("collect " + std::to_string(f.capture_seq) + " " + std::to_string(int(radius)) + " " +
                            std::to_string(budget));
        }
        void apply_hit_reactions(const scene::GuestRam& ram, scene::SceneFrame& f, const ViewState& view,
                                 bool fx) override {
            calls.push_back("hits " + std::to_string(f.capture_seq) + (fx ? " fx" : "") +
                            (ram.base == guest.data() ? " ram" : "") + " x" + std::to_string(int(view.x_scale)));
        }
        void clear_hit_reactions() override { calls.push_back("clear"); }
    };
    struct FxRenders : Renders {
        int special_fx_level() const override { return 2; }
    };
    DriverOptions o;
    o.rt_world_radius = 300;
    FxRenders renders;
    SceneDriver driver(&renders, o);
    Effects effects;
    driver.set_effects(&effects);
    driver.submit(capture(1), 1, 100, 0, nullptr, 0);
    DisplayedFrame out;
    driver.present(100, scene::GuestRam{effects.guest.data()}, out);
    driver.reset();
    // The order shows where each hook runs: collecting at submit, hit reactions at present,
    // clearing at reset. The fx suffix comes from the renderer's effect level of 2.
    EXPECT_EQ(effects.calls, (std::vector<std::string>{"collect 1 300 1536",
                                                       "hits 1 fx ram x256",
                                                       "clear"}));
    // A radius of 0 turns collecting off, so the submit below adds nothing to the three calls
    // already recorded.
    o.rt_world_radius = 0;
    SceneDriver quiet(&renders, o);
    quiet.set_effects(&effects);
    quiet.submit(capture(1), 1, 100, 0, nullptr, 0);
    EXPECT_EQ(effects.calls.size(), 3u);
}

TEST(ObjectPairing, OriginsAndPartnersFollowKeysThenIdentity) {
    // A key is the capture serial plus one, shifted above the low 16 bits of the object index. The
    // plus one keeps serial 0, index 0 from giving key 0, which stands for no key. Index 0x12345
    // is cut to 0x2345.
    EXPECT_EQ(object_key(0, 5), (uint64_t{1} << 16) | 5);
    EXPECT_EQ(object_key(7, 0x12345), (uint64_t{8} << 16) | 0x2345);

    scene::SceneFrame frame = capture(9, 3);
    std::vector<scene::ObjectInterpInfo> pairing = {{scene::ObjectKind::same, scene::ObjectReason::none, 0, 1},
                                                    {scene::ObjectKind::older_only, scene::ObjectReason::none, 2, -1}};
    std::vector<ObjectOrigin> o;
    // Keys are built from the serials 4 and 5 passed here, not from the frame's own serial 9.
    // Object 0 pairs older index 0 with newer index 1; object 1 has no newer partner, so its key
    // is 0.
    object_origins(frame, &pairing, 4, 5, o);
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].earlier_key, object_key(4, 0));
    EXPECT_EQ(o[0].key, object_key(5, 1));
    EXPECT_EQ(o[1].earlier_key, object_key(4, 2));
    EXPECT_EQ(o[1].key, 0u);
    EXPECT_EQ(o[2].earlier_key, 0u);  // past the pairing
    EXPECT_EQ(o[2].key, object_key(5, 2));
    EXPECT_EQ(o[2].node, frame.objects[2].node);

    auto origin = [](uint64_t earlier, uint64_t key, uint32_t node, uint32_t serial) {
        return ObjectOrigin{earlier, key, node, serial};
    };
    // The position in this list is what a partner value refers to. A key or earlier key of 0 means
    // none and must not match another 0, and the same goes for the empty identity in the last
    // entry.
    const std::vector<ObjectOrigin> previous = {
        origin(0, 100, 1, 1),    // 0
        origin(0, 100, 2, 1),    // 1: shares key 100 with 0
        origin(200, 300, 3, 1),  // 2
        origin(0, 0, 4, 9),      // 3: identity only
        origin(0, 0, 0, 0),      // 4: identity 0
    };
    // The key cases use node 9 with serial 9, which no previous entry has, so a match there can
    // come only from the keys. Likewise key 777 is unknown, which leaves node 4 with serial 9 as
    // the only way to entry 3.
    const struct {
        const char* name;
        ObjectOrigin current;
        int32_t partner;
    } cases[] = {
        {"key among keys, lowest index", origin(0, 100, 9, 9), 0},
        {"earlier key among keys", origin(300, 555, 9, 9), 2},
        {"earlier key among earlier keys", origin(200, 556, 9, 9), 2},
        {"key among earlier keys", origin(0, 200, 9, 9), 2},
        {"identity", origin(0, 777, 4, 9), 3},
        {"identity 0 does not match", origin(0, 0, 0, 0), -1},
        {"nothing", origin(1, 2, 5, 5), -1},
    };
    std::vector<ObjectOrigin> current;
    for (const auto& c : cases) current.push_back(c.current);
    std::vector<int32_t> partners;
    // The result counts the current objects that found a partner, 5 of the 7. Partners are not
    // exclusive: entry 2 is given to three of them.
    EXPECT_EQ(pair_with_previous(current, previous, partners), 5);
    for (std::size_t i = 0; i < current.size(); ++i) EXPECT_EQ(partners[i], cases[i].partner) << cases[i].name;
}

}  // namespace
}  // namespace qel::scene_render
