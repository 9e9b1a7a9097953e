// The interpolator's decisions on synthetic capture pairs: the cut flags and
// the camera jump history, the object rules (serial steps, jumps, mirrors,
// turns, rescales, appearing and vanishing objects), the copied ends of the
// interval, and particles born or dying between two captures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "runtime/scene/interpolation/scene_interpolator.h"

namespace qel::scene {
namespace {

// Builds pairs of neighbouring captures that differ in a few chosen fields, runs them through
// SceneInterpolator and checks the output frame, the report and the per-object info. frame(),
// object() and tuned() give neutral starting values, so a result can be traced to the field a case
// changes. The interpolator remembers camera movement between pairs, so a test takes a fresh one
// per case or feeds it an ordered sequence. A Mat34 is twelve floats, three axes and then the
// translation, which is why world[9] is the x position.
Mat34 translate(float x, float y, float z) { return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z}; }

// Turns the x axis to (c, s, 0) and the y axis to (-s, c, 0) and leaves the translation at zero,
// so a turn brings no movement with it.
Mat34 rotation_z(float degrees) {
    const float r = degrees * 3.14159265358979f / 180.0f, c = std::cos(r), s = std::sin(r);
    return {c, s, 0, -s, c, 0, 0, 0, 1, 0, 0, 0};
}

// Two of these frames with neighbouring numbers must give no cut at all. That is why the camera
// word is non-zero, which marks the camera as present, and the camera scale is 1 instead of 0.
SceneFrame frame(uint64_t seq) {
    SceneFrame f;
    f.capture_seq = seq;
    f.camera.ram_24b040 = 1;
    f.camera.params_a[7] = 1.0f;
    f.camera.view = kMatIdentity;
    f.camera.root = kMatIdentity;
    f.level.level = 3;
    return f;
}

// Node and serial identify an object across captures, and the model fields decide whether a serial
// step is still the same one. Cases that change world leave world_raw at its first value.
SceneObject object(uint32_t node, uint32_t serial, const Mat34& world) {
    SceneObject o;
    o.node = node;
    o.serial = serial;
    o.model_set = 2;
    o.model_low = 10;
    o.node_18 = 0x1234;
    o.world = world;
    o.world_raw = world;
    return o;
}

// Turns on the capture gap check, which is off in a newly made interpolator.
SceneInterpolator tuned() {
    SceneInterpolator s;
    s.require_consecutive = true;
    return s;
}

// --- cut flags -------------------------------------------------------------

TEST(SceneInterpolatorTest, CutFlags) {
    // cut is the complete expected mask, not a bit to look for, so a change that raises a second
    // flag fails its case as well.
    struct Case {
        const char* name;
        std::function<void(SceneFrame& older, SceneFrame& newer)> change;
        uint32_t cut;
    };
    // NaN never compares equal, even to itself, so parameters with identical bits in both captures
    // still count as changed.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"nothing changes", [](SceneFrame&, SceneFrame&) {}, 0},
        {"level", [](SceneFrame&, SceneFrame& n) { n.level.level = 4; }, kCutLevelChanged},
        {"level record", [](SceneFrame&, SceneFrame& n) { n.level.word_bc = 1; }, kCutLevelRecordChanged},
        {"game state", [](SceneFrame& o, SceneFrame&) { o.state.game_state = 7; }, kCutGameStateChanged},
        {"camera missing in the older", [](SceneFrame& o, SceneFrame&) { o.camera.ram_24b040 = 0; }, kCutCameraMissing},
        {"camera scale 1 %", [](SceneFrame&, SceneFrame& n) { n.camera.params_a[7] = 1.01f; }, kCutCameraScaleChanged},
        {"camera scale 0.4 %", [](SceneFrame&, SceneFrame& n) { n.camera.params_a[7] = 1.004f; }, 0},
        {"camera scale from 0 within the floor",
         [](SceneFrame& o, SceneFrame& n) {
             // From a scale of 0 a relative limit would be 0 too, so a small absolute floor takes
             // over: 4e-9 passes here and 6e-9 in the next case cuts.
             o.camera.params_a[7] = 0;
             n.camera.params_a[7] = 4e-9f;
         },
         0},
        {"camera scale from 0 past the floor",
         [](SceneFrame& o, SceneFrame& n) {
             o.camera.params_a[7] = 0;
             n.camera.params_a[7] = 6e-9f;
         },
         kCutCameraScaleChanged},
        {"camera params_b[5]", [](SceneFrame&, SceneFrame& n) { n.camera.params_b[5] = 1; }, kCutCameraParamsChanged},
        {"camera params_b[1] is blended", [](SceneFrame&, SceneFrame& n) { n.camera.params_b[1] = 1; }, 0},
        {"camera params_c NaN in both",
         [nan](SceneFrame& o, SceneFrame& n) {
             std::memcpy(o.camera.params_c + 8, &nan, 4);
             std::memcpy(n.camera.params_c + 8, &nan, 4);
         },
         kCutCameraParamsChanged},
        {"state word at the cut level", [](SceneFrame&, SceneFrame& n) { n.state.ram_21cf5c = 0.2f; }, kCutStateCut},
        {"state word below it", [](SceneFrame&, SceneFrame& n) { n.state.ram_21cf5c = 0.19f; }, 0},
        {"tick step of 16", [](SceneFrame& o, SceneFrame& n) { o.state.ram_157ee8 = 100; n.state.ram_157ee8 = 116; }, kCutStateCut},
        {"tick step of 15", [](SceneFrame& o, SceneFrame& n) { o.state.ram_157ee8 = 100; n.state.ram_157ee8 = 115; }, 0},
        {"tick going back", [](SceneFrame& o, SceneFrame& n) { o.state.ram_157ee8 = 100; n.state.ram_157ee8 = 99; }, kCutStateCut},
        {"capture gap", [](SceneFrame&, SceneFrame& n) { n.capture_seq += 1; }, kCutCaptureGap},
        {"camera turns 30 degrees", [](SceneFrame&, SceneFrame& n) { n.camera.view = rotation_z(30); }, kCutCameraTurned},
        {"camera turns 20 degrees", [](SceneFrame&, SceneFrame& n) { n.camera.view = rotation_z(20); }, 0},
        {"camera jumps 250 units", [](SceneFrame&, SceneFrame& n) { n.camera.view = translate(250, 0, 0); }, kCutCameraJump},
    };
    // A fresh interpolator per case keeps the camera history of one case from affecting the jump
    // decision of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneInterpolator s = tuned();
        SceneFrame older = frame(10), newer = frame(11), out;
        // The object moves exactly one unit in x, so its blended x equals t when the camera stands
        // still.
        older.objects = {object(0x80001000, 1, translate(0, 0, 0))};
        newer.objects = {object(0x80001000, 1, translate(1, 0, 0))};
        c.change(older, newer);
        // The same pair is judged here and again in both interpolate() calls. A repeated pair must
        // not replace the camera history, or the later answers could differ from this one.
        EXPECT_EQ(s.cut_reasons(older, newer), c.cut);
        // A cut pair shows the nearer capture whole; an uncut one is blended.
        for (float t : {0.25f, 0.75f}) {
            const InterpolationReport r = s.interpolate(older, newer, t, out);
            EXPECT_EQ(r.cut, c.cut);
            ASSERT_EQ(s.info.size(), 1u);
            if (c.cut != 0) {
                // Below one half the older capture is shown whole, from one half on the newer one:
                // t 0.25 gives older_only and t 0.75 newer_only.
                EXPECT_EQ(s.info[0].kind, t < 0.5f ? ObjectKind::older_only : ObjectKind::newer_only);
                EXPECT_EQ(out.capture_seq, (t < 0.5f ? older : newer).capture_seq);
            } else {
                EXPECT_EQ(s.info[0].kind, ObjectKind::same);
                // Objects are blended in camera space, so a turning camera bends the world path
                // and x no longer equals t. The simple check therefore applies only to cases with
                // the same view in both captures.
                if (older.camera.view == newer.camera.view) {
                    EXPECT_NEAR(out.objects[0].world[9], t, 1e-5f);
                }
            }
        }
    }
    // Without require_consecutive (as before the owner's first copy) a gap does not cut.
    SceneInterpolator loose;
    // Captures 10 and 12 are two apart, which would raise kCutCaptureGap with the check turned on.
    EXPECT_EQ(loose.cut_reasons(frame(10), frame(12)), 0u);
}

TEST(SceneInterpolatorTest, CameraJumpsAreJudgedAgainstThePreviousPair) {
    struct Step {
        // older_seq names the pair of captures older_seq and older_seq + 1. Step 1 followed by
        // step 2 shares capture 2, so the second pair follows the first, while step 5 after step 1
        // does not.
        uint64_t older_seq;
        float move;  // camera move of this pair
        bool cut;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A move is a jump when it is far more than the previous one: after 30 the limit is 4 * 30 =
    // 120, so 130 cuts and 110 does not. In the fast pan 400 stays below 4 * 150 = 600 and 1000
    // below 4 * 400 = 1600. A first move has no pace to compare with, so 30 passes and 250 cuts.
    const Case cases[] = {
        {"a steady pan of 30 per pair", {{1, 30, false}, {2, 30, false}, {3, 30, false}, {4, 30, false}}},
        {"a first move of 30", {{1, 30, false}}},
        {"a first move of 250", {{1, 250, true}}},
        {"130 after 30 (more than four times)", {{1, 30, false}, {2, 130, true}}},
        {"110 after 30", {{1, 30, false}, {2, 110, false}}},
        {"moves up to 20 never jump", {{1, 0, false}, {2, 20, false}}},
        {"a repeated pair keeps the history", {{1, 30, false}, {1, 30, false}, {2, 130, true}}},
        {"a pair that does not follow forgets it", {{1, 30, false}, {5, 130, false}}},
        {"a fast pan keeps its pace", {{1, 150, false}, {2, 400, false}, {3, 1000, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One interpolator serves all steps of a case, because the history under test lives inside
        // it.
        SceneInterpolator s = tuned();
        for (const Step& step : c.steps) {
            SceneFrame older = frame(step.older_seq), newer = frame(step.older_seq + 1);
            // Each pair starts where the camera is; only the distance matters.
            older.camera.view = translate(1000, 0, 0);
            newer.camera.view = translate(1000 + step.move, 0, 0);
            // Starts at -1, which no distance can be, so a call that fails to write the move is
            // noticed even in the step that moves by 0.
            float move = -1;
            const uint32_t cut = s.cut_reasons(older, newer, &move, nullptr);
            EXPECT_NEAR(move, step.move, 1e-3f);
            // Only the jump bit is compared, so other flags cannot decide the result of this test.
            EXPECT_EQ((cut & kCutCameraJump) != 0, step.cut) << "pair from " << step.older_seq;
        }
    }
}

// --- objects ---------------------------------------------------------------

struct ObjectCase {
    // q is the object in the older capture and p the one in the newer. The kinds are listed in
    // output order, where an appearing object comes before a vanishing one.
    const char* name;
    std::function<void(SceneObject& q, SceneObject& p)> change;
    // Expected at t = 0.25 and t = 0.75: kinds in output order.
    std::vector<ObjectKind> kinds_early, kinds_late;
    // Applies to the first output object. A replaced object has reason none, because it is not a
    // failed blend but two separate objects.
    ObjectReason reason;
};

TEST(SceneInterpolatorTest, ObjectRules) {
    const ObjectCase cases[] = {
        {"a plain move is blended", [](SceneObject&, SceneObject& p) { p.world = translate(10, 0, 0); },
         {ObjectKind::same}, {ObjectKind::same}, ObjectReason::none},
        {"a serial step with a new model is one object",
         [](SceneObject& q, SceneObject& p) {
             // The serial goes up by one and the model changes from 10 to 11, which together mean
             // that the object changed its model. Without the model change the next case reads the
             // same step as a new object in the same node.
             q.serial = 7;
             p.serial = 8;
             p.model_low = 11;
         },
         {ObjectKind::stepped}, {ObjectKind::stepped}, ObjectReason::none},
        {"a serial step with the same model is a new object",
         [](SceneObject& q, SceneObject& p) {
             q.serial = 7;
             p.serial = 8;
         },
         {ObjectKind::appeared, ObjectKind::vanished}, {ObjectKind::appeared, ObjectKind::vanished}, ObjectReason::none},
        {"a serial step of two is a new object",
         [](SceneObject& q, SceneObject& p) {
             // The model changes here too, so it is the step of two alone that breaks the match.
             q.serial = 7;
             p.serial = 9;
             p.model_low = 11;
         },
         {ObjectKind::appeared, ObjectKind::vanished}, {ObjectKind::appeared, ObjectKind::vanished}, ObjectReason::none},
        {"a 25-unit move of an object without a previous move jumps",
         [](SceneObject& q, SceneObject& p) {
             // A moved of -1 stands for no known previous move, so the object has no pace that
             // would excuse 25 units.
             q.moved = -1;
             q.model_04 = 2;
             p.model_04 = 2;
             p.world = translate(25, 0, 0);
         },
         {ObjectKind::older_only}, {ObjectKind::newer_only}, ObjectReason::jumped},
        {"the same move after a move of 10 is blended",
         [](SceneObject& q, SceneObject& p) {
             // With a previous move of 10 the same 25 units are within reach of the object's pace,
             // so it is blended.
             q.moved = 10;
             q.model_04 = 2;
             p.model_04 = 2;
             p.world = translate(25, 0, 0);
         },
         {ObjectKind::same}, {ObjectKind::same}, ObjectReason::none},
        {"a large object may move further",
         [](SceneObject& q, SceneObject& p) {
             // Setting model_04 on the older object alone is enough to allow the longer move.
             q.model_04 = 7;
             p.world = translate(25, 0, 0);
         },
         {ObjectKind::same}, {ObjectKind::same}, ObjectReason::none},
        {"a mirrored object is not blended",
         [](SceneObject&, SceneObject& p) {
             // Flipping the x axis turns the determinant from 1 to -1. A linear blend between the
             // two would flatten the object to zero width half-way.
             p.world[0] = -1;
         },
         {ObjectKind::older_only}, {ObjectKind::newer_only}, ObjectReason::mirrored},
        {"a 90-degree turn is blended", [](SceneObject&, SceneObject& p) { p.world = rotation_z(90); },
         {ObjectKind::same}, {ObjectKind::same}, ObjectReason::none},
        {"a 150-degree turn is not", [](SceneObject&, SceneObject& p) { p.world = rotation_z(150); },
         {ObjectKind::older_only}, {ObjectKind::newer_only}, ObjectReason::turned},
        {"an axis 2.5 times longer is not blended",
         [](SceneObject&, SceneObject& p) {
             // Elements 3 to 5 are the y axis, so its length goes from 1 to 2.5. With the 1.9 case
             // below, this puts the limit between those two ratios.
             for (int i = 3; i < 6; ++i) p.world[i] *= 2.5f;
         },
         {ObjectKind::older_only}, {ObjectKind::newer_only}, ObjectReason::rescaled},
        {"an axis 1.9 times longer is blended",
         [](SceneObject&, SceneObject& p) {
             for (int i = 3; i < 6; ++i) p.world[i] *= 1.9f;
         },
         {ObjectKind::same}, {ObjectKind::same}, ObjectReason::none},
        {"a collapsed axis does not count as rescaled",
         [](SceneObject&, SceneObject& p) {
             // The z axis shrinks to length 0, where a length ratio says nothing. The determinant
             // becomes 0 and not negative, so the mirror rule must not fire either.
             for (int i = 6; i < 9; ++i) p.world[i] = 0;
         },
         {ObjectKind::same}, {ObjectKind::same}, ObjectReason::none},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        SceneInterpolator s = tuned();
        SceneFrame older = frame(20), newer = frame(21), out;
        // p is copied before the change runs, so the two captures differ only in what the case
        // sets.
        SceneObject q = object(0x80002000, 1, kMatIdentity), p = q;
        c.change(q, p);
        older.objects = {q};
        newer.objects = {p};
        for (float t : {0.25f, 0.75f}) {
            const InterpolationReport r = s.interpolate(older, newer, t, out);
            // An object that cannot be blended is switched on its own; the frame as a whole must
            // stay uncut.
            EXPECT_EQ(r.cut, 0u);
            const auto& want = t < 0.5f ? c.kinds_early : c.kinds_late;
            ASSERT_EQ(s.info.size(), want.size()) << "t " << t;
            ASSERT_EQ(out.objects.size(), want.size());
            for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(s.info[k].kind, want[k]) << "t " << t;
            EXPECT_EQ(s.info[0].reason, c.reason);
            // Counts only objects whose blend was refused for a reason. Objects replaced after a
            // serial step add nothing here, although they are not blended either.
            EXPECT_EQ(r.object_cuts, c.reason == ObjectReason::none ? 0u : 1u);
            // The camera is the identity in both captures, so blending in camera space and in
            // world space give the same matrix and the expected value can be computed directly.
            if (want[0] == ObjectKind::same || want[0] == ObjectKind::stepped) {
                const Mat34 blended = mat_interpolate(q.world, p.world, t);
                for (int i = 0; i < 12; ++i) EXPECT_NEAR(out.objects[0].world[i], blended[i], 1e-5f);
            }
            if (want[0] == ObjectKind::stepped) {  // shown from the older capture before the half-way point
                EXPECT_EQ(out.objects[0].model_low, t < 0.5f ? q.model_low : p.model_low);
            }
            // Compared exactly, without tolerance, because the shown capture's matrix is to be
            // copied and not computed.
            if (want[0] == ObjectKind::older_only) {
                EXPECT_EQ(out.objects[0].world, q.world);
            }
            if (want[0] == ObjectKind::newer_only) {
                EXPECT_EQ(out.objects[0].world, p.world);
            }
        }
    }
}

TEST(SceneInterpolatorTest, BlendedObjectsInCameraSpace) {
    // The camera pans 10 units while the object stands still in the world: in
    // camera space it moves 10, which is blended, and its world position
    // stays where it is.
    SceneInterpolator s = tuned();
    SceneFrame older = frame(30), newer = frame(31), out;
    // A view translation of -10 puts the camera at x 10, so root has to be set to its inverse as
    // well. World positions are rebuilt through the camera, and a stale root would shift them.
    newer.camera.view = translate(-10, 0, 0);
    newer.camera.root = mat_rigid_inverse(newer.camera.view);
    SceneObject q = object(0x80003000, 4, translate(5, 0, 0));
    // The pairs are picked so that the half-way values need rounding: 10 and 13 meet at 11.5, and
    // the bytes 0x00 and 0xFF at 127.5. The lowest byte goes from 0x10 to 0x30 and lands on 0x20
    // exactly.
    q.node_02 = 10;
    q.node_08 = 0x00FF0010;
    q.scale[0] = 1;
    SceneObject p = q;
    p.node_02 = 13;
    p.node_08 = 0xFF000030;
    p.scale[0] = 3;
    p.scaled = 1;
    p.limb = 2;  // the limb part is the newer capture's
    p.limb_material = 5;
    older.objects = {q};
    newer.objects = {p};
    const InterpolationReport r = s.interpolate(older, newer, 0.5f, out);
    ASSERT_EQ(out.objects.size(), 1u);
    const SceneObject& e = out.objects[0];
    EXPECT_NEAR(r.camera_move, 10, 1e-4f);
    // Measured in camera space: the view x goes from 5 to 5 - 10 = -5, a move of 10, although the
    // object rests in the world.
    EXPECT_NEAR(r.max_object_move, 10, 1e-4f);
    EXPECT_NEAR(e.world[9], 5, 1e-4f);
    EXPECT_NEAR(e.view[9], 0, 1e-4f);  // the camera is half-way: (-5) + 5
    EXPECT_EQ(e.node_02, 12);          // 11.5 rounds away from zero
    EXPECT_EQ(e.node_08, 0x80800020u);  // 127.5 + 0.5 truncates to 128
    EXPECT_NEAR(e.scale[0], 2, 1e-6f);
    EXPECT_EQ(e.scaled, 1);
    EXPECT_EQ(e.limb, 2);
    EXPECT_EQ(e.limb_material, 5);
    // -1 means no entry in the transparent list, which a blended frame does not have.
    EXPECT_EQ(e.alpha_index, -1);
    EXPECT_EQ(out.draw_order.size(), 1u);
}

TEST(SceneInterpolatorTest, AppearingAndVanishingObjects) {
    // hold chooses between showing a vanished object through the whole interval and dropping it
    // half-way. The four counts are what is drawn, while the report counts each object once
    // whether it is drawn or not.
    struct Case {
        const char* name;
        bool hold;
        uint32_t new_node;
        uint8_t marker;
        bool gore_takes_old;
        // Objects shown at t = 0.25 and t = 0.75 (appeared, vanished).
        int early_appeared, early_vanished, late_appeared, late_vanished;
    };
    const Case cases[] = {
        {"held over the whole interval", true, 0x80004100, 0, false, 1, 1, 1, 1},
        {"switched at the half-way point", false, 0x80004100, 0, false, 0, 1, 1, 0},
        {"nodes from 0xC0000000 appear at the half-way point", true, 0xC0000010, 0, false, 0, 1, 1, 1},
        {"marked objects appear at the half-way point", true, 0x80004100, 1, false, 0, 1, 1, 1},
        {"a death the gore takes over is not held", true, 0x80004100, 0, true, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneInterpolator s = tuned();
        s.hold_vanished = c.hold;
        SceneFrame older = frame(40), newer = frame(41), out;
        // The old and new objects have different nodes, so they can never be matched and each
        // takes its own appearing or vanishing path.
        older.objects = {object(0x80004000, 3, kMatIdentity)};
        SceneObject fresh = object(c.new_node, 1, translate(1, 0, 0));
        fresh.marker = c.marker;
        newer.objects = {fresh};
        // The key packs the serial above the node: serial 3 and node 0x80004000 give
        // 0x0000000380004000. With the wrong serial the entry would name another object in that
        // node.
        if (c.gore_takes_old) newer.gore.taken_objects = {0x80004000ull | (3ull << 32)};
        for (float t : {0.25f, 0.75f}) {
            const InterpolationReport r = s.interpolate(older, newer, t, out);
            // Does not depend on t, unlike the counts taken from info below.
            EXPECT_EQ(r.appeared, 1u);
            EXPECT_EQ(r.vanished, 1u);
            int appeared = 0, vanished = 0;
            for (const auto& i : s.info) {
                appeared += i.kind == ObjectKind::appeared;
                vanished += i.kind == ObjectKind::vanished;
            }
            EXPECT_EQ(appeared, t < 0.5f ? c.early_appeared : c.late_appeared) << "t " << t;
            EXPECT_EQ(vanished, t < 0.5f ? c.early_vanished : c.late_vanished) << "t " << t;
            // info runs parallel to the output objects, entry for entry, so the two must keep the
            // same length even when an object is left out.
            EXPECT_EQ(s.info.size(), out.objects.size());
        }
    }
}

TEST(SceneInterpolatorTest, EndsOfTheIntervalCopyTheCaptures) {
    SceneInterpolator s = tuned();
    SceneFrame older = frame(50), newer = frame(51), out;
    SceneObject q = object(0x80005000, 1, translate(1, 2, 3));
    // The blend has reached (1 + 1) / 4 = 0.5, so the previous part 8 keeps a weight of 1 - 0.5 =
    // 0.5.
    q.part = 9;
    q.prev_part = 8;
    q.blend_frames = 4;
    q.blend_age = 1;
    older.objects = {q, object(0x80005100, 1, kMatIdentity)};
    // The reversed order tells a copied draw order apart from one rebuilt from the object list,
    // which could come out as 0, 1.
    older.draw_order = {1, 0};
    older.alpha.resize(2);
    newer.objects = {object(0x80005000, 1, translate(4, 5, 6))};
    newer.draw_order = {0};
    newer.alpha.resize(1);
    // Compared by pointer at t 1: the ray-traced world is shared with the capture and not copied
    // object by object.
    newer.rt_world = std::make_shared<const std::vector<SceneObject>>(3);

    s.interpolate(older, newer, 0.0f, out);
    ASSERT_EQ(out.objects.size(), 2u);
    EXPECT_EQ(out.draw_order, older.draw_order);
    EXPECT_EQ(out.alpha.size(), 2u);
    EXPECT_EQ(out.objects[0].world, q.world);
    EXPECT_EQ(out.objects[0].blend_part, 8u);  // part blend applied: half-way
    EXPECT_NEAR(out.objects[0].blend_weight, 0.5f, 1e-6f);
    ASSERT_EQ(s.info.size(), 2u);
    // The second object exists only in the older capture, yet at t 0 it counts as older_only and
    // not as vanished, since the whole capture is copied.
    EXPECT_EQ(s.info[1].kind, ObjectKind::older_only);
    EXPECT_EQ(s.info[1].older, 1);
    // -1 marks the side that has no such object; valid indices start at 0.
    EXPECT_EQ(s.info[1].newer, -1);

    s.interpolate(older, newer, 1.0f, out);
    ASSERT_EQ(out.objects.size(), 1u);
    EXPECT_EQ(out.rt_world, newer.rt_world);
    EXPECT_EQ(out.alpha.size(), 1u);
    EXPECT_EQ(out.objects[0].world, newer.objects[0].world);
    EXPECT_EQ(s.info[0].kind, ObjectKind::newer_only);
    EXPECT_EQ(s.info[0].newer, 0);

    // In between, the blended frame has no transparent list and no ray-traced world.
    s.interpolate(older, newer, 0.5f, out);
    EXPECT_TRUE(out.alpha.empty());
    EXPECT_EQ(out.rt_world, nullptr);
    // Exactly one half already belongs to the newer capture, so the number is 51 and not 50.
    EXPECT_EQ(out.capture_seq, 51u);
}

TEST(SceneInterpolatorTest, PartBlendAcrossAPair) {
    // The newer capture started a blend from part 3 to part 5 over 4 frames;
    // the older one still showed part 3 without a blend.
    SceneInterpolator s = tuned();
    SceneFrame older = frame(60), newer = frame(61), out;
    SceneObject q = object(0x80006000, 2, kMatIdentity), p = q;
    q.part = 3;
    p.part = 5;
    p.prev_part = 3;
    p.blend_frames = 4;
    // Progress counts the current frame, hence (0 + 1) / 4 = 0.25 and not 0.
    p.blend_age = 0;  // progress 0.25
    older.objects = {q};
    newer.objects = {p};
    s.interpolate(older, newer, 0.5f, out);
    ASSERT_EQ(out.objects.size(), 1u);
    // Same serial, the older had no blend of its own: g = 1, W = lerp(1, 0.25, 0.5) = 0.625.
    EXPECT_EQ(out.objects[0].blend_part, 3u);
    // What part 5 does not take stays with part 3: 1 - 0.625 = 0.375.
    EXPECT_NEAR(out.objects[0].blend_weight, 0.375f, 1e-6f);
}

TEST(SceneInterpolatorTest, ParticlesBornAndDyingBetweenCaptures) {
    SceneInterpolator s = tuned();
    SceneFrame older = frame(70), newer = frame(71), out;
    ParticleSystem w;
    w.header = 0x80007000;
    w.h_88 = 100;
    // The lifetime is the sum of phase_age and h_61, here 12 + 8 = 20.
    w.phase_age = 12;
    w.h_61 = 8;  // lifetime 20
    ParticleSystem n = w;
    // The clocks 100 and 110 set the pace of ageing: at t a particle of the older capture has aged
    // by 10 * t.
    n.h_88 = 110;  // ten ticks later
    Particle dying, both_old, both_new, born;
    dying.slot = 1;
    dying.age = 15;  // reaches its lifetime of 20 at t = 0.5
    // Slot 2 is in both captures and its age grows by exactly the ten ticks, 3 to 13. An age that
    // did not fit the clock would point to a different particle in a reused slot.
    both_old.slot = 2;
    both_old.age = 3;
    both_new.slot = 2;
    both_new.age = 13;  // the same particle ten ticks on
    born.slot = 3;
    born.age = 4;  // born six ticks after the older capture: t = 0.6
    older.particles = {dying, both_old};
    w.first_particle = 0;
    w.particle_count = 2;
    older.particle_systems = {w};
    newer.particles = {both_new, born};
    n.first_particle = 0;
    n.particle_count = 2;
    newer.particle_systems = {n};

    struct Case {
        float t;
        uint32_t current, lingering, unborn;
    };
    // At t 0.3 the dying particle is 18 old and lingers, while the new one would be 4 - 7 = -3 and
    // is unborn. At 0.55 the first has passed 20 and the second is still at -0.5. At 0.7 the
    // second is 1 tick old and counts as current.
    for (const Case& c : {Case{0.3f, 1, 1, 1}, Case{0.55f, 1, 0, 1}, Case{0.7f, 2, 0, 0}}) {
        SCOPED_TRACE(c.t);
        const InterpolationReport r = s.interpolate(older, newer, c.t, out);
        EXPECT_EQ(r.particles_current, c.current);
        EXPECT_EQ(r.particles_lingering, c.lingering);
        EXPECT_EQ(r.particles_unborn, c.unborn);
        ASSERT_EQ(out.particle_systems.size(), 1u);
        // Unborn particles are only counted in the report and never written to the output.
        EXPECT_EQ(out.particle_systems[0].particle_count, c.current + c.lingering);
        EXPECT_EQ(out.particles.size(), c.current + c.lingering);
        // The particle in both captures stands at its age for t.
        EXPECT_NEAR(out.particles[0].age, 13 - 10 * (1 - c.t), 1e-4f);
    }
    // A system only in the older capture lingers before the half-way point only.
    newer.particle_systems.clear();
    newer.particles.clear();
    // With the system gone from the newer capture there is no second h_88 to compare, so the ten
    // ticks come from the frame's own counter, 50 to 60.
    older.state.ram_157ee8 = 50;
    newer.state.ram_157ee8 = 60;
    EXPECT_EQ(s.interpolate(older, newer, 0.3f, out).particles_lingering, 2u);
    // 15 + 10 * 0.3 = 18, still below the lifetime of 20.
    EXPECT_NEAR(out.particles[0].age, 18, 1e-4f);
    // The particle in slot 2 would be only 9 old here, so it is the half-way rule and not its age
    // that removes it.
    EXPECT_EQ(s.interpolate(older, newer, 0.6f, out).particles_lingering, 0u);
    EXPECT_TRUE(out.particle_systems.empty());
}

TEST(SceneInterpolatorTest, SpritesAndPolygons) {
    SceneInterpolator s = tuned();
    SceneFrame older = frame(80), newer = frame(81), out;
    newer.camera.view = translate(0, 0, -4);
    newer.camera.root = mat_rigid_inverse(newer.camera.view);
    SpriteNode kept, gone, fresh;
    kept.node = 1;
    kept.view_position[0] = 0;
    gone.node = 2;
    fresh.node = 3;
    older.sprites = {kept, gone};
    // kept was already copied into the older frame, so changing it here affects the newer one
    // only.
    kept.view_position[0] = 10;
    newer.sprites = {kept, fresh};
    Poly poly;
    poly.record = 0x80008000;
    poly.vertex_count = 1;
    poly.r_08 = 0x000000FF;
    poly.r_02 = 0;
    PolyVertex v0, v1;
    // The older values are all 0, so a blended value is simply the newer one times t.
    const float a[5] = {0, 0, 0, 0, 0}, b[5] = {2, 4, 6, 8, 10};
    std::memcpy(v0.raw, a, 20);
    std::memcpy(v1.raw, b, 20);
    older.polys = {poly};
    older.poly_vertices = {v0};
    poly.r_08 = 0x00000000;
    poly.r_02 = 100;
    Poly broken = poly;
    broken.record = 0x80008100;
    broken.first_vertex = 7;  // outside the vertex list: left out
    // The broken polygon comes first, so the good one sits at different places in the two lists
    // and must be found by its record, not by its index.
    newer.polys = {broken, poly};
    newer.poly_vertices = {v1};

    s.interpolate(older, newer, 0.25f, out);
    ASSERT_EQ(out.sprites.size(), 2u);  // the kept one, then the one that is gone
    EXPECT_EQ(out.sprites[0].node, 1u);
    // 0 + (10 - 0) * 0.25 = 2.5.
    EXPECT_NEAR(out.sprites[0].view_position[0], 2.5f, 1e-5f);
    EXPECT_EQ(out.sprites[1].node, 2u);
    // Positions from the blended camera (at z -1): world = root * view position.
    EXPECT_NEAR(out.sprites[0].position[2], 1, 1e-5f);
    ASSERT_EQ(out.polys.size(), 1u);
    // first_vertex is counted anew in the output list, which holds only the vertices of the
    // polygons kept.
    EXPECT_EQ(out.polys[0].first_vertex, 0u);
    EXPECT_EQ(out.polys[0].r_08, 0x000000BFu);  // 255 * 0.75 = 191.25, +0.5 truncated
    EXPECT_EQ(out.polys[0].r_02, 25);
    float got[5];
    std::memcpy(got, out.poly_vertices[0].raw, 20);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(got[k], b[k] * 0.25f, 1e-5f);

    s.interpolate(older, newer, 0.75f, out);
    // Past one half the sprite that is gone gives way to the new one, so the count stays at two
    // while the second node changes from 2 to 3.
    ASSERT_EQ(out.sprites.size(), 2u);  // the kept one and the new one
    EXPECT_EQ(out.sprites[1].node, 3u);
}

TEST(SceneInterpolatorTest, FrameMembersAreBlended) {
    SceneInterpolator s = tuned();
    SceneFrame older = frame(90), newer = frame(91), out;
    older.state.light_word = 0x00000000;
    // Blended byte by byte: 0x10, 0x20, 0x30 and 0x40 halve to 0x08, 0x10, 0x18 and 0x20, with no
    // carry from one byte into the next.
    newer.state.light_word = 0x10203040;
    older.state.scene_active = 1;
    newer.state.ram_2042f0[5] = 200;
    // A phase that wraps: 0.9 to 0.1 passes 1.0, not 0.5.
    const float pa = 0.9f, pb = 0.1f;
    std::memcpy(older.state.ram_23fe60 + 4, &pa, 4);
    std::memcpy(newer.state.ram_23fe60 + 4, &pb, 4);
    older.camera.params_a[0] = 0;
    newer.camera.params_a[0] = 8;
    older.camera.params_a[5] = 0;
    newer.camera.params_a[5] = 8;  // not blended: the newer value
    SceneLight la, lb;
    // The shared address is what makes the two entries the same light, so that params[0] can be
    // blended from 0 to 4.
    la.address = lb.address = 0x80009000;
    lb.params[0] = 4;
    older.lights = {la};
    newer.lights = {lb};
    // The hero is valid in both captures, which gives its position two ends to blend between, 0
    // and 6.
    older.heroes[1].valid = newer.heroes[1].valid = 1;
    newer.heroes[1].position[0] = 6;
    older.heroes_valid = newer.heroes_valid = true;

    s.interpolate(older, newer, 0.5f, out);
    EXPECT_EQ(out.state.light_word, 0x08101820u);
    EXPECT_EQ(out.state.ram_2042f0[5], 100);
    // The flag must agree with the blended array, which holds a non-zero 100.
    EXPECT_EQ(out.state.ram_2042f0_any, 1);
    float phase;
    std::memcpy(&phase, out.state.ram_23fe60 + 4, 4);
    EXPECT_NEAR(phase, 0.0f, 1e-5f);  // 0.1 - (-0.8 + 1) * 0.5: the wrap point
    EXPECT_NEAR(out.camera.params_a[0], 4, 1e-6f);
    EXPECT_EQ(out.camera.params_a[5], 8);
    ASSERT_EQ(out.lights.size(), 1u);
    EXPECT_NEAR(out.lights[0].params[0], 2, 1e-6f);
    EXPECT_NEAR(out.heroes[1].position[0], 3, 1e-6f);
    EXPECT_TRUE(out.heroes_valid);
}

TEST(SceneInterpolatorTest, ASteadySceneIsBlendedWithoutNewStorage) {
    SceneInterpolator s = tuned();
    SceneFrame older = frame(100), newer = frame(101), out;
    // 300 objects are enough to force the containers to grow on the first call, and the half-unit
    // steps stay small enough to be blended.
    for (uint32_t k = 0; k < 300; ++k) {
        older.objects.push_back(object(0x80010000 + 16 * k, 1, translate(float(k), 0, 0)));
        newer.objects.push_back(object(0x80010000 + 16 * k, 1, translate(float(k) + 0.5f, 0, 0)));
    }
    // The first call may allocate. The pointers taken after it must survive the later calls, which
    // shows that the storage is reused.
    s.interpolate(older, newer, 0.5f, out);
    const auto* objects = out.objects.data();
    const auto* order = out.draw_order.data();
    const auto* info = s.info.data();
    const auto* slots = s.slots.data();
    for (int i = 0; i < 3; ++i) {
        // Runs t 0.25, 0.5 and 0.75, all inside the interval, so each call takes the blending path
        // and not the plain copy at the ends.
        const InterpolationReport r = s.interpolate(older, newer, 0.25f + 0.25f * float(i), out);
        EXPECT_EQ(r.kept_same, 300u);
    }
    EXPECT_EQ(out.objects.data(), objects);
    EXPECT_EQ(out.draw_order.data(), order);
    EXPECT_EQ(s.info.data(), info);
    EXPECT_EQ(s.slots.data(), slots);
    // Twice 300 is 600; 512 is too small, so the table has 1024 slots. Keeping it at most half
    // full keeps the lookups short.
    EXPECT_EQ(s.slots.size(), 1024u);  // the smallest power of two above twice 300
}

TEST(SceneInterpolatorTest, TuningIsOneBlockAtTheStart) {
    // The owner copies the eleven floats and two bools in one block.
    SceneInterpolator s;
    // Eleven floats take 44 bytes and the two bools bytes 44 and 45, 46 in total. Adding or moving
    // a tuning member changes these offsets and the owner's block copy with them.
    unsigned char block[kInterpolatorTuningBytes];
    // Copies from the very start of the object, so nothing may be placed before the tuning
    // members.
    std::memcpy(block, &s, sizeof block);
    float first;
    std::memcpy(&first, block, 4);
    EXPECT_EQ(first, 0.005f);
    EXPECT_EQ(kInterpolatorTuningBytes, 46u);
    EXPECT_EQ(block[44], 1);  // hold_vanished
    EXPECT_EQ(block[45], 0);  // require_consecutive before the first copy
}

}  // namespace
}  // namespace qel::scene
