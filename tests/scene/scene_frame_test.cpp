// The scene frame model: transform helpers, the transparency key and pass,
// billboarding, particle evaluation, blit records and the frame's lifecycle.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/scene/scene_frame.h"

namespace qel::scene {
namespace {

// Elements 0-2, 3-5 and 6-8 hold the images of the X, Y and Z axes, 9-11 the translation. A
// positive quarter turn gives s = 1 and c = 0, so +Z lands on +X; the camera target cases depend
// on that sense.
Mat34 rotation_y(float angle, float tx, float ty, float tz) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {c, 0, -s, 0, 1, 0, s, 0, c, tx, ty, tz};
}

void expect_near(const Mat34& a, const Mat34& b, float tol = 1e-5f) {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

TEST(SceneMatrix, ConcatAppliesRightFirstAndScalesOnlyItsAxes) {
    const Mat34 a = rotation_y(0.7f, 1, 2, 3);
    const Mat34 b = rotation_y(-0.2f, 5, -1, 4);
    const Vec3 p = {0.5f, -2.0f, 3.0f};
    Vec3 via_b, both, direct;
    mat_xform(b, p, via_b);
    mat_xform(a, via_b, both);
    // Applying b and then a by hand must match the single product, which fixes the argument order:
    // the right operand acts on the point first.
    mat_xform(mat_concat(a, b), p, direct);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(direct[i], both[i], 1e-5f);

    const Mat34 s = mat_concat_scaled(kMatIdentity, b, {2, 3, 4});
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(s[i], 2 * b[i]);
        EXPECT_FLOAT_EQ(s[3 + i], 3 * b[3 + i]);
        EXPECT_FLOAT_EQ(s[6 + i], 4 * b[6 + i]);
        EXPECT_FLOAT_EQ(s[9 + i], b[9 + i]) << "translation is not scaled";
    }
    // The rigid inverse suits a, which holds only a rotation and a translation; scaled matrices go
    // through mat_affine_inverse in the next test.
    expect_near(mat_concat(mat_rigid_inverse(a), a), kMatIdentity);
    Vec3 d;
    mat_rotate(a, {1, 0, 0}, d);
    EXPECT_NEAR(d[0], a[0], 1e-6f);
    EXPECT_NEAR(d[2], a[2], 1e-6f);
}

// The affine inverse undoes rotation, unequal scales and translation on
// either side; a singular linear part is refused and the output left alone.
TEST(SceneMatrix, AffineInverseUndoesAScaledTransformAndRefusesASingularOne) {
    // The determinants are 2, 1.5 and -1. A mirror is invertible although its determinant is
    // negative, so refusing everything at or below zero would fail here.
    const struct {
        const char* what;
        Mat34 m;
    } cases[] = {
        {"quarter turn with a stretched axis", {0, 1, 0, -1, 0, 0, 0, 0, 2, 3, 4, 5}},
        {"rotation with scales 0.5, 3 and 1", mat_concat_scaled(kMatIdentity, rotation_y(0.7f, 1, 2, 3), {0.5f, 3, 1})},
        {"mirror", {-1, 0, 0, 0, 1, 0, 0, 0, 1, -7, 0, 2}},
    };
    for (const auto& c : cases) {
        Mat34 inverse{};
        ASSERT_TRUE(mat_affine_inverse(c.m, inverse)) << c.what;
        expect_near(mat_concat(inverse, c.m), kMatIdentity);
        expect_near(mat_concat(c.m, inverse), kMatIdentity);
    }
    const Mat34 flat = {1, 0, 0, 0, 0, 0, 0, 0, 1, 4, 5, 6};  // no y axis
    // The output starts as an ordinary matrix, so a partial write before the refusal would show in
    // the exact comparison below.
    Mat34 untouched = rotation_y(0.3f, 1, 1, 1);
    const Mat34 before = untouched;
    EXPECT_FALSE(mat_affine_inverse(flat, untouched));
    EXPECT_FALSE(mat_affine_inverse(Mat34{}, untouched));
    EXPECT_EQ(untouched, before);
}

// The key is the squared length of the translation, clamped and then scaled. (3, 0, 4) gives 9 +
// 16 = 25; flag 0x80000 divides by 1000, while 0x400000 divides by 100000 and wins when both are
// set. 30000 squared is 9e8, cut to 2^29 = 536870912 before the division.
TEST(SceneFrameFunctions, AlphaSortKeyClampsAndScales) {
    struct Case {
        float tx, tz;
        uint32_t flags;
        float key;
    } cases[] = {
        {3, 4, 0, 25.0f},
        {3, 4, 0x80000, 0.025f},
        {3, 4, 0x400000 | 0x80000, 0.00025f},
        {30000, 0, 0, 536870912.0f},
        {30000, 0, 0x80000, 536870.912f},
        {30000, 0, 0x400000, 5368.70912f},
    };
    for (const Case& c : cases) {
        Mat34 m = kMatIdentity;
        m[9] = c.tx;
        m[11] = c.tz;
        EXPECT_NEAR(alpha_sort_key(m, c.flags), c.key, c.key * 1e-5f) << c.tx << " flags " << c.flags;
    }
}

// Flag 0x800 marks a candidate but is not enough alone: a nonzero second or third argument, flag
// 0x800000 or flag 0x40000000 must join it. A true last argument skips both conditions and defers
// an object with no flags at all.
TEST(SceneFrameFunctions, AlphaDeferredNeedsCandidateAndOneReason) {
    EXPECT_FALSE(alpha_deferred(0x800, 0, 0, false));
    EXPECT_TRUE(alpha_deferred(0x800, 0, 7, false));
    EXPECT_TRUE(alpha_deferred(0x800, 1, 0, false));
    EXPECT_TRUE(alpha_deferred(0x800 | 0x800000, 0, 0, false));
    EXPECT_TRUE(alpha_deferred(0x800 | 0x40000000, 0, 0, false));
    EXPECT_FALSE(alpha_deferred(0x40800000, 1, 3, false)) << "not a candidate";
    EXPECT_TRUE(alpha_deferred(0, 0, 0, true)) << "inherited";
}

TEST(SceneFrameFunctions, BillboardModes) {
    // Mode 1 turns the Z axis to point away from the camera at the origin.
    Mat34 m = rotation_y(0.0f, 10, 0, 0);
    Mat34 before = m;
    EXPECT_EQ(apply_billboard(m, 1, false, nullptr), 1);
    // The turn is the heading from the object to the origin minus the heading of its present Z
    // axis: atan2(-10, -0) - atan2(0, 1) = -pi/2. That puts the Z axis at (-1, 0, 0), which leads
    // from x = 10 back to the origin.
    const float expect = std::atan2(-10.0f, -0.0f) - std::atan2(0.0f, 1.0f);
    expect_near(m, rotation_y(expect, 10, 0, 0));
    EXPECT_EQ(m[4], before[4]);
    // Already facing: unchanged.
    Mat34 facing = rotation_y(expect, 10, 0, 0);
    Mat34 copy = facing;
    EXPECT_EQ(apply_billboard(facing, 1, false, nullptr), 1);
    EXPECT_EQ(facing, copy);
    // Mode 4 takes the basis, keeping axis lengths when scaled.
    const float basis[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    // The axis lengths are 2, 3 and 4. Without the scaled flag they are lost; with it each basis
    // row is multiplied by the length of the axis it replaces, so (-1, 0, 0) becomes (-3, 0, 0).
    // The translation stays in both cases.
    Mat34 s = {2, 0, 0, 0, 3, 0, 0, 0, 4, 7, 8, 9};
    Mat34 plain = s;
    EXPECT_EQ(apply_billboard(plain, 4, false, basis), 4);
    EXPECT_EQ(plain, (Mat34{0, 1, 0, -1, 0, 0, 0, 0, 1, 7, 8, 9}));
    EXPECT_EQ(apply_billboard(s, 4, true, basis), 4);
    EXPECT_EQ(s, (Mat34{0, 2, 0, -3, 0, 0, 0, 0, 4, 7, 8, 9}));
    Mat34 other = s;
    // A return of 0 goes with an untouched matrix: mode 2 applies nothing here, although a basis
    // is passed.
    EXPECT_EQ(apply_billboard(other, 2, true, basis), 0);
    EXPECT_EQ(other, s);
}

TEST(SceneFrameFunctions, ParticleEvaluation) {
    ParticleSystem ps;
    ps.speed = 2.0f;
    ps.gravity = -0.5f;
    ps.phase_age = 10;
    // Row r: phase-0 value, rate; phase-1 value, rate.
    const float keys[20] = {300, 0, 1, 0,  10, 1, 20, 0,  5, 0.5f, 6, 0,  0.5f, 0, 1, 0.25f,  8, -1, 2, 0};
    // The rows feed rgba[0], rgba[1], rgba[2], alpha and size in that order. With phase_age 10,
    // age 4 reads the first pair of a row and age 12 the second.
    std::copy(std::begin(keys), std::end(keys), ps.keys);
    Particle p;
    p.age = 4;
    p.origin[0] = 1;
    p.origin[1] = 2;
    p.velocity[0] = 1;
    p.velocity[1] = 1;
    struct Case {
        uint8_t motion;
        float x, y;
    } cases[] = {{0, 5, 6}, {1, 5, -2}, {2, 9, 10}, {3, 9, 2}, {7, 5, 6}};
    // At age 4 the origin (1, 2) moves by velocity * 4 to (5, 6). Motion 1 adds gravity * age
    // squared, -0.5 * 16 = -8, to y with no factor of one half; motion 2 multiplies the velocity
    // by speed, giving (9, 10); motion 3 does both. Motion 7 acts like 0.
    for (const Case& c : cases) {
        ps.motion = c.motion;
        particle_evaluate(ps, p);
        EXPECT_FLOAT_EQ(p.position[0], c.x) << int(c.motion);
        EXPECT_FLOAT_EQ(p.position[1], c.y) << int(c.motion);
    }
    EXPECT_EQ(p.rgba[0], 44) << "300 reduced to eight bits";
    EXPECT_EQ(p.rgba[1], 14);
    EXPECT_EQ(p.rgba[2], 7);
    EXPECT_EQ(p.rgba[3], 0);
    EXPECT_FLOAT_EQ(p.alpha, 0.5f);
    EXPECT_FLOAT_EQ(p.size, 4);
    // The second phase still multiplies its rate by the full age, not the time since phase_age:
    // alpha is 1 + 0.25 * 12 = 4, where 12 - 10 would give 1.5. The float alpha is not clamped to
    // 1.
    p.age = 12;   // second phase
    particle_evaluate(ps, p);
    EXPECT_EQ(p.rgba[0], 1);
    EXPECT_EQ(p.rgba[1], 20);
    EXPECT_FLOAT_EQ(p.alpha, 4.0f);
    EXPECT_FLOAT_EQ(p.size, 2);
    ps.keys[0] = std::nanf("");
    particle_evaluate(ps, p);
    EXPECT_EQ(p.rgba[1], 20);
}

// The colour bytes hold the word 0xAARRGGBB as stored: byte 0 is blue and
// byte 2 red, so every reader that wants red, green, blue swaps them.
TEST(SceneFrameFunctions, ParticleColourBytesAreBlueGreenRedAlpha) {
    const uint32_t argb = 0xC0FF8010u;  // alpha 0xC0, red 0xFF, green 0x80, blue 0x10
    Particle p;
    std::memcpy(p.rgba, &argb, 4);
    EXPECT_EQ(p.rgba[kParticleRed], 0xFF);
    EXPECT_EQ(p.rgba[kParticleGreen], 0x80);
    EXPECT_EQ(p.rgba[kParticleBlue], 0x10);
    EXPECT_EQ(p.rgba[kParticleAlpha], 0xC0);
    float rgb[3];
    // Here rgb[0] comes from byte 2 and rgb[2] from byte 0, each divided by 255; alpha is left
    // out.
    particle_rgb(p, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[1], 128 / 255.0f);
    EXPECT_FLOAT_EQ(rgb[2], 16 / 255.0f);
}

TEST(SceneFrameFunctions, BlitRecordFields) {
    std::vector<uint8_t> ram(kGuestRamSize);
    const uint32_t b = 0x1000;
    // The record is little-endian: 05 00 03 00 reads as 0x00030005 and 70 01 as 368. Position and
    // size are signed 16-bit values, so D0 FE is -304 and FF FF is -1. The numbers in byte_9,
    // half_10 and word_48 are not offsets into this record; those fields come from bytes 5, 6 and
    // 0x24.
    const uint8_t bytes[0x28] = {0x05, 0x00, 0x03, 0x00, 0x00, 0x09, 0x34, 0x12, 0x70, 0x01, 0xD0, 0xFE,
                                 0x10, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F};
    std::copy(std::begin(bytes), std::end(bytes), ram.begin() + b);
    ram[b + 0x24] = 0xAA;
    const BlitRecord r = read_blit_record(GuestRam{ram.data()}, 0x80000000u | b);
    EXPECT_EQ(r.record, 0x80001000u);
    EXPECT_EQ(r.texture, 0x00030005u);
    EXPECT_EQ(r.byte_9, 9);
    EXPECT_EQ(r.half_10, 0x1234);
    EXPECT_EQ(r.x, 368);
    EXPECT_EQ(r.y, -304);
    EXPECT_EQ(r.w, 16);
    EXPECT_EQ(r.h, -1);
    EXPECT_FLOAT_EQ(r.params[0], 1.0f);
    EXPECT_EQ(r.word_48, 0xAAu);
    EXPECT_EQ(r.kind, 0);
}

// The whole span must lie inside the 8 MiB: 0x800000 - 0x6C = 0x7FFF94 is the last start that fits
// 0x6C bytes. In the last case pointer + size wraps to 0 in 32 bits, so a check on the bare sum
// would let it through.
TEST(SceneFrameFunctions, RangeRule) {
    EXPECT_TRUE(GuestRam::valid(0x80000000u, 0x6C));
    EXPECT_TRUE(GuestRam::valid(0x807FFF94u, 0x6C));
    EXPECT_FALSE(GuestRam::valid(0x807FFF95u, 0x6C));
    EXPECT_FALSE(GuestRam::valid(0x00001000u, 4)) << "bit 31 clear";
    EXPECT_FALSE(GuestRam::valid(0xA0001000u, 4)) << "kseg1 lies beyond the 8 MiB";
    EXPECT_FALSE(GuestRam::valid(0xFFFFFFFCu, 4));
}

TEST(SceneFrameLifecycle, DefaultsClearCopyAndMove) {
    SceneFrame f;
    EXPECT_EQ(f.blit_frame_override, -1);
    EXPECT_EQ(f.state.gamma[0], 1.0f);
    EXPECT_EQ(f.heroes[3].hero_class, 255);
    EXPECT_EQ(f.heroes[3].b_08, 255);
    const SceneObject o;
    EXPECT_EQ(o.part_byte, 255);
    EXPECT_EQ(o.alpha_index, -1);
    EXPECT_EQ(o.moved, -1.0f);
    EXPECT_EQ(o.scale[2], 1.0f);

    f.reserve_default();
    EXPECT_GE(f.objects.capacity(), 1024u);
    EXPECT_GE(f.blits.capacity(), 2048u);
    f.objects.resize(3);
    f.texts.push_back({1, 2, true, "x"});
    f.blit_frame_override = 5;
    f.heroes_valid = true;
    f.heroes[0].hero_class = 2;
    f.hero_extra = 9;
    f.camera_target = {1, 2, 3};
    f.counters.dropped = 4;
    f.state.vblank = 77;
    f.rt_world = std::make_shared<const std::vector<SceneObject>>(2);

    // Taken before clear(), so it also shows that clearing f leaves the copy alone: its 3 objects
    // are still there when it is moved from below.
    SceneFrame copy = f;
    EXPECT_EQ(copy.rt_world.get(), f.rt_world.get()) << "the ray-traced world is shared";
    EXPECT_EQ(copy.objects.size(), 3u);

    const auto* storage = f.objects.data();
    f.clear();
    EXPECT_TRUE(f.objects.empty());
    EXPECT_EQ(f.objects.data(), storage) << "storage is kept";
    EXPECT_TRUE(f.texts.empty());
    EXPECT_FALSE(f.rt_world);
    EXPECT_EQ(f.blit_frame_override, -1);
    // The hero records outlive clear(), so a reader has to check heroes_valid before using one.
    EXPECT_FALSE(f.heroes_valid);
    EXPECT_EQ(f.heroes[0].hero_class, 2) << "hero records stay for the capture to overwrite";
    EXPECT_EQ(f.hero_extra, 0u);
    EXPECT_EQ(f.camera_target, (std::array<float, 3>{})) << "a new capture names its own target";
    EXPECT_EQ(f.counters.dropped, 0u);
    // The state block is not reset either; vblank keeps its value until something writes it again.
    EXPECT_EQ(f.state.vblank, 77u);

    SceneFrame moved = std::move(copy);
    EXPECT_EQ(moved.objects.size(), 3u);
    EXPECT_TRUE(copy.objects.empty());  // NOLINT(bugprone-use-after-move)
}

// An object built on the stack and pushed into a frame that grows for it: the
// copy into the new storage carries every member the object was given and
// every non-zero default, for each object in turn (their temporaries share
// one stack slot). The build's copy prologue choice keeps this so under GCC.
SceneObject placed(uint32_t node, uint32_t part, float x) {
    SceneObject o;
    o.node = node;
    o.part = part;
    // Only x differs between the two views; it sits in element 9, which the test reads back to
    // tell the objects apart.
    o.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 10};
    o.world = o.view;
    return o;
}

TEST(SceneFrameLifecycle, ObjectsBuiltOnTheStackKeepTheirMembersInTheGrownFrame) {
    SceneFrame frame;
    // Nothing is reserved first, so the storage has to be obtained inside push_back.
    frame.objects.push_back(placed(0x80200000u, 0x80100000u, -1.5f));
    frame.objects.push_back(placed(0x80200100u, 0x80100100u, 1.5f));
    const struct {
        uint32_t node, part;
        float x;
    } want[] = {{0x80200000u, 0x80100000u, -1.5f}, {0x80200100u, 0x80100100u, 1.5f}};
    ASSERT_EQ(frame.objects.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const SceneObject& o = frame.objects[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(o.node, want[i].node);
        EXPECT_EQ(o.part, want[i].part);
        EXPECT_EQ(o.part_byte, 255);
        EXPECT_EQ(o.alpha_index, -1);
        EXPECT_EQ(o.moved, -1.0f);
        EXPECT_EQ(o.scale[0], 1.0f);
        EXPECT_EQ(o.view[9], want[i].x);
        EXPECT_EQ(o.world, o.view);
    }
}

TEST(SceneFrameFunctions, DrawOrderIsStableAndFarthestFirst) {
    SceneFrame f;
    const struct {
        bool deferred;
        float key;
    } objects[] = {{false, 9}, {true, 4}, {true, 10}, {false, 1}, {true, 4}, {true, std::nanf("")}, {true, 50}};
    for (const auto& o : objects) {
        SceneObject s;
        s.deferred = o.deferred;
        s.sort_key = o.key;
        f.objects.push_back(s);
    }
    rebuild_draw_order(f);
    // Objects 0 and 3 are not deferred and lead in list order, whatever their keys. Among the
    // rest, 10 passes 4 and the equal keys keep the order 1, 4. No comparison with NaN is true, so
    // 5 stays put and 6, with key 50, stops behind it instead of moving to the front. A
    // replacement sort has to keep this result, and std::stable_sort has no valid ordering to work
    // with once a key is NaN.
    EXPECT_EQ(f.draw_order, (std::vector<uint16_t>{0, 3, 2, 1, 4, 5, 6}));
}

// The one camera-target rule: the captured target unless it is exactly the
// origin, else the point 28 units along the camera's view axis from its
// position, whatever way the camera turns.
TEST(SceneFrameFunctions, CameraTargetIsTheCapturedOneElseTwentyEightAhead) {
    // Sine and cosine of 45 degrees. The tilted camera's Z axis is (0, -q, q), so 28 units on from
    // (0, 6, 0) lies (0, 6 - 28q, 28q).
    const float q = 0.70710678f;
    struct Case {
        const char* what;
        std::array<float, 3> captured;
        Mat34 view_to_world;
        std::array<float, 3> want;
    } cases[] = {
        {"a captured target is used as it is", {3, 1.5f, -7}, rotation_y(0.3f, 10, 2, -5), {3, 1.5f, -7}},
        {"one coordinate off the origin is a target", {0, 0, 0.25f}, rotation_y(0, 10, 2, -5), {0, 0, 0.25f}},
        {"no target: ahead of a camera at the origin", {0, 0, 0}, rotation_y(0, 0, 0, 0), {0, 0, 28}},
        {"no target: ahead of a moved camera", {0, 0, 0}, rotation_y(0, 10, 2, -5), {10, 2, 23}},
        {"no target: a camera turned a quarter round looks along +x", {0, 0, 0}, rotation_y(1.5707964f, 10, 2, -5),
         {38, 2, -5}},
        {"no target: a camera tilted down 45 degrees", {0, 0, 0}, {1, 0, 0, 0, q, q, 0, -q, q, 0, 6, 0},
         {0, 6 - 28 * q, 28 * q}},
    };
    for (const Case& c : cases) {
        SceneFrame f;
        f.camera_target = c.captured;
        // The fallback adds 28 times the matrix's Z axis to its translation: unturned at (10, 2,
        // -5), z becomes -5 + 28 = 23. All three captured coordinates must be zero to reach it, as
        // the 0.25 case shows.
        const std::array<float, 3> got = camera_target(f, c.view_to_world);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-4f) << c.what << " axis " << k;
    }
}

}  // namespace
}  // namespace qel::scene
