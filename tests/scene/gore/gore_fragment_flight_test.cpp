#include "runtime/scene/gore/gore_fragment_flight.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::gore {
namespace {

// Launched upward at 10 from 2 above its rest height (shape 3: rest height
// = floor + 0.5 x 0.72 x 0.82).
GoreFragment thrown(GoreMaterial material, float bounce, float gravity = 24) {
    GoreFragment f;
    f.shape = 3;
    f.size = 0.5f;
    f.ground = 1;
    f.pos[0] = 4, f.pos[2] = -2;
    f.pos[1] = fragment_rest_height(f) + 2;
    f.vel[0] = 3, f.vel[1] = 10, f.vel[2] = -1;
    f.gravity = gravity;
    f.bounce = bounce;
    f.material = material;
    f.rot[0] = 0.3f, f.rot[1] = 1, f.rot[2] = -0.4f;
    f.spin[0] = 6, f.spin[1] = -4, f.spin[2] = 9;
    f.rest = 0xABCu;
    return f;
}

TEST(GoreFragmentFlight, LandingTimeAndGravityDefault) {
    const GoreFragment f = thrown(GoreMaterial::stone, 0.3f);
    EXPECT_FLOAT_EQ(fragment_rest_height(f), 1 + 0.5f * 0.72f * 0.82f);
    const GoreFragmentPath p = gore_fragment_path(f);
    EXPECT_NEAR(p.land, (std::sqrt(100.0f + 96.0f) + 10) / 24, 1e-5);
    EXPECT_NEAR(p.land, 1.0f, 1e-5);
    // Gravity 0 is 24 in the path and in the pose.
    GoreFragment zero = f;
    zero.gravity = 0;
    const GoreFragmentPath pz = gore_fragment_path(zero);
    EXPECT_FLOAT_EQ(pz.land, p.land);
    EXPECT_FLOAT_EQ(gore_fragment_pose(zero, pz, 0.4f).pos[1], gore_fragment_pose(f, p, 0.4f).pos[1]);
    // In flight: the ballistic arc; the height never drops below rest.
    const GoreFragmentPose mid = gore_fragment_pose(f, p, 0.5f);
    EXPECT_FLOAT_EQ(mid.pos[0], 4 + 1.5f);
    EXPECT_NEAR(mid.pos[1], f.pos[1] + 5 - 12 * 0.25f, 1e-5);
    EXPECT_FALSE(mid.rested);
    EXPECT_EQ(mid.squash, 0.0f);
    EXPECT_GE(gore_fragment_pose(f, p, 0.999f).pos[1], fragment_rest_height(f));
    // A negative time is the launch.
    EXPECT_FLOAT_EQ(gore_fragment_pose(f, p, -1).pos[1], f.pos[1]);
}

TEST(GoreFragmentFlight, BouncesByMaterial) {
    struct Case {
        GoreMaterial material;
        float bounce;
        int hops;
    };
    // Impact speed 14: hop speeds 14 w, 14 w^2, ... while above the material's minimum.
    const Case cases[] = {
        {GoreMaterial::ichor, 0.9f, 0}, {GoreMaterial::ecto, 0.9f, 0}, {GoreMaterial::slime, 0.9f, 0},
        {GoreMaterial::bone, 0.3f, 3},  // 4.2, 1.26, 0.378, then 0.1134 is below 0.35
        {GoreMaterial::flesh, 0.5f, 1}, {GoreMaterial::stone, 0.3f, 2}, {GoreMaterial::wood, 0.5f, 3},
    };
    for (const Case& c : cases) {
        const GoreFragment f = thrown(c.material, c.bounce);
        const GoreFragmentPath p = gore_fragment_path(f);
        int hops = 0;
        for (float h : p.hop) hops += h > 0 ? 1 : 0;
        EXPECT_EQ(hops, c.hops) << int(c.material);
        if (hops > 0) {
            EXPECT_NEAR(p.hop_speed[0], 14 * c.bounce, 1e-4) << int(c.material);
            EXPECT_NEAR(p.hop[0], 2 * p.hop_speed[0] / 24, 1e-5);
        }
        float sum = p.land + p.settle;
        for (float h : p.hop) sum += h;
        EXPECT_FLOAT_EQ(p.rest, sum);
    }
    // Restitution 0: no hops, no slide, rest at the landing.
    // Bone bounces up to four times while the hop speed stays at least 0.35.
    const GoreFragmentPath lively = gore_fragment_path(thrown(GoreMaterial::bone, 0.6f));
    EXPECT_GT(lively.hop[3], 0.0f);
    const GoreFragmentPath still = gore_fragment_path(thrown(GoreMaterial::bone, 0));
    EXPECT_EQ(still.hop[0], 0.0f);
    EXPECT_EQ(still.settle, 0.0f);
    EXPECT_FLOAT_EQ(still.rest, still.land);
}

TEST(GoreFragmentFlight, RestStopsMotionAndSettlesFlat) {
    const GoreFragment f = thrown(GoreMaterial::wood, 0.5f);
    const GoreFragmentPath p = gore_fragment_path(f);
    const GoreFragmentPose at_rest = gore_fragment_pose(f, p, p.rest);
    const GoreFragmentPose later = gore_fragment_pose(f, p, p.rest + 5);
    EXPECT_TRUE(at_rest.rested);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(later.pos[i], at_rest.pos[i], 1e-4) << i;
        EXPECT_NEAR(later.angles[i], at_rest.angles[i], 1e-4) << i;
    }
    EXPECT_FLOAT_EQ(at_rest.pos[1], fragment_rest_height(f));
    // A and C lie flat (a multiple of pi plus the small tilt from the random bits).
    const float tilt_a = (static_cast<float>(0xABCu & 63u) / 63 - 0.5f) * 0.3f;
    const float k = (at_rest.angles[0] - tilt_a) / 3.14159265f;
    EXPECT_NEAR(k, std::round(k), 1e-4);
    // During a hop it is above rest height.
    EXPECT_GT(gore_fragment_pose(f, p, p.land + 0.5f * p.hop[0]).pos[1], fragment_rest_height(f) + 0.01f);
}

TEST(GoreFragmentFlight, SquashAndEctoFade) {
    GoreFragment flesh = thrown(GoreMaterial::flesh, 0);
    const GoreFragmentPath p = gore_fragment_path(flesh);
    EXPECT_NEAR(gore_fragment_pose(flesh, p, p.land + 1).squash, 0.16f, 1e-6);
    GoreFragment ecto = thrown(GoreMaterial::ecto, 0);
    const GoreFragmentPath pe = gore_fragment_path(ecto);
    const GoreFragmentPose gone = gore_fragment_pose(ecto, pe, pe.land + 2);
    EXPECT_FLOAT_EQ(gone.slump, 1);
    EXPECT_FLOAT_EQ(gone.sink, 0.6f);
    EXPECT_EQ(gore_fragment_pose(ecto, pe, pe.land + 0.1f).slump, 0.0f);
    EXPECT_EQ(gore_fragment_pose(thrown(GoreMaterial::stone, 0), p, p.land + 1).squash, 0.0f);
}

}  // namespace
}  // namespace qel::gore

namespace qel::gore {
namespace {

// Floors by x: a step down to `low` past x = `edge`, nothing past `hole`.
class StepProbe : public GroundProbe {
public:
    float high = 0, low = 0, edge = 1e9f, hole = 1e9f;
    bool valid = true;
    std::uint32_t node = 0;
    int calls = 0;
    int probe(float x, float, float y, GroundHit& hit, float spread) override {
        ++calls;
        EXPECT_FLOAT_EQ(spread, 0.75f);
        if (!valid) return 0;
        if (x > hole) return 2;
        hit.height = x > edge ? low : high;
        hit.node = node;
        return hit.height < y ? 1 : 2;
    }
};

TEST(GroundFragment, FitsTheFloorCarrierAndRestTime) {
    GoreFragment f = thrown(GoreMaterial::wood, 0.5f);
    f.ground = 0;
    StepProbe flat;
    flat.high = 0.4f;
    flat.node = 0x80123450u;
    ground_fragment(flat, f);
    EXPECT_FLOAT_EQ(f.ground, 0.412f);
    EXPECT_EQ(f.carrier, 0x80123450u);
    EXPECT_FALSE(f.transient);
    EXPECT_FLOAT_EQ(f.bounce, 0.5f);
    EXPECT_FLOAT_EQ(f.settle, gore_fragment_path(f).rest);
    // A probe that is not valid and a fragment that already fell are left alone.
    GoreFragment g = thrown(GoreMaterial::wood, 0.5f);
    const GoreFragment before = g;
    StepProbe none;
    none.valid = false;
    ground_fragment(none, g);
    EXPECT_EQ(g.ground, before.ground);
    g.transient = 1;
    ground_fragment(flat, g);
    EXPECT_EQ(g.ground, before.ground);
}

TEST(GroundFragment, ALedgeAtTheRestingPointTakesTheBounceAway) {
    GoreFragment f = thrown(GoreMaterial::wood, 0.5f);  // flies +x from x = 4
    GoreFragment on_floor = f;
    on_floor.ground = 0.312f;
    const GoreFragmentPath flight = gore_fragment_path(on_floor);
    StepProbe ledge;
    ledge.high = 0.3f;
    ledge.low = -0.2f;  // half a unit lower
    ledge.edge = 4 + 3 * flight.land + 0.01f;  // just past the landing point
    ground_fragment(ledge, f);
    EXPECT_FLOAT_EQ(f.ground, 0.312f);
    EXPECT_EQ(f.bounce, 0.0f);
    EXPECT_FLOAT_EQ(f.settle, gore_fragment_path(f).land);  // no hops, no slide
}

TEST(GroundFragment, NoGroundAtTheLandingPointMakesItFall) {
    GoreFragment f = thrown(GoreMaterial::stone, 0.3f);
    f.carrier = 77;
    StepProbe cliff;
    cliff.hole = 4.5f;  // ground under the launch, none where it lands
    const float launch_y = f.pos[1];
    ground_fragment(cliff, f);
    EXPECT_TRUE(f.transient);
    EXPECT_EQ(f.carrier, 0u);
    EXPECT_FLOAT_EQ(f.ground, launch_y - 120);
    EXPECT_FLOAT_EQ(f.settle, gore_fragment_path(f).rest);
}

}  // namespace
}  // namespace qel::gore

namespace qel::gore {
namespace {

TEST(GroundFragment, TheServicesLandingDefaultsToThePath) {
    struct NoProbe : GoreServices {
        GroundProbe* ground_probe(const scene::GuestRam&) override { return nullptr; }
    } services;
    const GoreFragment f = thrown(GoreMaterial::bone, 0.4f);
    EXPECT_FLOAT_EQ(services.fragment_landing(f), gore_fragment_path(f).land);
}

TEST(GoreFragmentFlight, ADissolvingPieceFlattensAndSlumpsAfterLanding) {
    // (material, style, seconds after landing, squash, slump); style 4 is
    // an acid kill's piece.
    const struct {
        GoreMaterial material;
        uint8_t style;
        float after, squash, slump;
    } cases[] = {
        {GoreMaterial::bone, 4, 1.0f, 0.45f, 0.1784f},     // E = 0.7 / 2.6
        {GoreMaterial::bone, 4, 0.2f, 0.1125f, 0.0f},      // before the slump starts
        {GoreMaterial::bone, 4, 4.0f, 0.45f, 1.0f},        // both ramps done
        {GoreMaterial::bone, 0, 1.0f, 0.0f, 0.0f},         // other styles keep their shape
        {GoreMaterial::stone, 3, 1.0f, 0.0f, 0.0f},
        {GoreMaterial::flesh, 4, 1.0f, 0.45f, 0.1784f},    // above flesh's own 0.16
        {GoreMaterial::slime, 4, 0.4f, 0.42f, 0.0043f},    // slime's 0.42 against the ramp's 0.225
        {GoreMaterial::ecto, 4, 2.0f, 0.25f, 1.0f},        // ecto fades its own way
    };
    for (const auto& c : cases) {
        GoreFragment f = thrown(c.material, 0);
        f.variant = c.style;
        const GoreFragmentPath p = gore_fragment_path(f);
        const GoreFragmentPose pose = gore_fragment_pose(f, p, p.land + c.after);
        SCOPED_TRACE(testing::Message() << "material " << int(c.material) << ", style " << int(c.style) << ", "
                                        << c.after << " s");
        EXPECT_NEAR(pose.squash, c.squash, 1e-4f);
        EXPECT_NEAR(pose.slump, c.slump, 1e-4f);
        // Still in flight: no deformation.
        const GoreFragmentPose flying = gore_fragment_pose(f, p, p.land * 0.5f);
        EXPECT_EQ(flying.squash, 0.0f);
        EXPECT_EQ(flying.slump, 0.0f);
    }
}

}  // namespace
}  // namespace qel::gore
