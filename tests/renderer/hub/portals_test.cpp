// The eight other portals' builders from their own numbers: fixed counts at
// t = 0, ceilings over a sweep of time, the elements the issue names (sky
// wall and clouds, the province's flare images and sails, the ice wall and
// stars, the dream's moon, the battlefield's blasts, the mountain's eruption
// and lightning, the desert's flare), the tints following `centred`, and
// that every builder is a function of time and context alone.
#include "runtime/renderer/hub/portals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/renderer/hub/realm_table.h"

namespace qel::scene_render::realm_hub {
namespace {

// A context whose local frame is the world's (anchor at the origin).
struct Scene {
    // Scene's constructor points ctx.fx at this member, so a copied Scene would still write into
    // the list of the one it was copied from. eye() and build() return references for the same
    // reason: a chain keeps working on one object.
    HubFx fx;
    Ctx ctx;
    explicit Scene(float t = 0, float centred = 0, std::uint32_t seed = 1) {
        ctx.fx = &fx;
        ctx.t = t;
        ctx.centred = centred;
        ctx.seed = seed;
    }
    Scene& eye(const Vec3& e) {
        ctx.eye = e;
        return *this;
    }
    Scene& build(Builder b) {
        b(ctx);
        return *this;
    }
};

struct Portal {
    const char* name;
    std::uint32_t realm;
    Builder builder;
    // Held to from both sides: no sampled frame may exceed it, and the fullest one must pass half
    // of it, so it has to be brought down when a builder loses much of its scenery.
    std::size_t ceiling;  // the most primitives one frame can hold
    Vec3 inner, outer;    // its tint
};

// The tints are the colours at a quiet time. The battlefield's and the mountain's are lit further
// by their events, so they match only where kQuietTime is used.
const Portal kPortals[] = {
    {"forest", 4, forest, 649, {0.3f, 0.66f, 0.22f}, {0.025f, 0.09f, 0.03f}},
    {"province", 7, province, 423, {1, 0.76f, 0.46f}, {0.16f, 0.07f, 0.07f}},
    {"ice", 9, ice_hub::build, 2979, {0.92f, 0.99f, 1.0f}, {0.38f, 0.56f, 0.84f}},
    {"sky", 11, sky_hub::build, 1056, {1, 1, 0.97f}, {0.66f, 0.8f, 1.0f}},
    {"dream", 10, dream, 3654, {0.86f, 0.68f, 0.98f}, {0.26f, 0.07f, 0.4f}},
    {"battlefield", 8, battlefield, 2418, {1, 0.76f, 0.3f}, {0.3f, 0.07f, 0.02f}},
    {"mountain", 2, mountain, 1377, {1, 0.6f, 0.26f}, {0.3f, 0.1f, 0.05f}},
    {"desert", 3, desert, 709, {1, 0.84f, 0.5f}, {0.46f, 0.44f, 0.5f}},
};

// Gives each realm its own repeatable seed: realm 11 gets 11 * 7919 + 1 = 87110, the number the
// sky test writes out.
std::uint32_t seed_of(std::uint32_t realm) { return realm * 7919u + 1u; }

// A reference has to be returned even when no row matches, so a missing realm records a failure
// and hands back the first row; the calling test then goes on and compares that row's builder.
const Realm& row_of(std::uint32_t realm) {
    for (const Realm& r : kRealms)
        if (r.realm == realm) return r;
    ADD_FAILURE() << "no row for realm " << realm;
    return kRealms[0];
}

TEST(Portals, TheRealmTableChoosesEachBuilder) {
    for (const Portal& p : kPortals) EXPECT_EQ(row_of(p.realm).builder, p.builder) << p.name;
}

TEST(Portals, NoFrameHoldsMoreThanTheCeilingAndTheSameTimeGivesTheSameList) {
    for (const Portal& p : kPortals) {
        std::size_t most = 0;
        // The sweep takes 124 samples, the last near 89.9 s. A step that is no round fraction of a
        // second meets repeating events at shifting points of their cycles.
        for (float t = 0; t < 90; t += 0.731f) {
            Scene a(t, 0, seed_of(p.realm));
            a.eye({0, 2, -40}).build(p.builder);
            most = std::max(most, a.fx.prims.size());
            EXPECT_LE(a.fx.prims.size(), p.ceiling) << p.name << " at t = " << t;
            // The second scene starts from an empty list with the same inputs, so anything a
            // builder carried over from an earlier call, or drew from an unseeded source, shows up
            // as a difference. Equal sizes are asserted first because the loop indexes both lists.
            Scene b(t, 0, seed_of(p.realm));
            b.eye({0, 2, -40}).build(p.builder);
            ASSERT_EQ(a.fx.prims.size(), b.fx.prims.size()) << p.name;
            for (std::size_t i = 0; i < a.fx.prims.size(); ++i) {
                EXPECT_EQ(a.fx.prims[i].p0, b.fx.prims[i].p0) << p.name << " " << i;
                EXPECT_EQ(a.fx.prims[i].c0, b.fx.prims[i].c0) << p.name << " " << i;
            }
        }
        // Catches a builder that returns early or a ceiling set far too high. For the forest 649 /
        // 2 is 324, so at least one sampled frame must hold 325 primitives.
        EXPECT_GT(most, p.ceiling / 2) << p.name << " draws most of its scenery";
    }
}

TEST(Portals, EveryPrimitiveIsFiniteOnALayerWithAColourInRange) {
    for (const Portal& p : kPortals) {
        // 6.6 falls in a mountain eruption and 12.4 in a lightning flash, while 3600.5 tries an
        // hour of running time. With centred at 1 the builders' tint code runs as well.
        for (float t : {0.0f, 6.6f, 12.4f, 33.3f, 3600.5f}) {
            Scene r(t, 1, seed_of(p.realm));
            r.eye({0, 2, -40}).build(p.builder);
            for (const Prim& q : r.fx.prims) {
                ASSERT_LT(q.layer, kLayers) << p.name;
                // A builder hands its tint over through the tint fields of HubFx, so a primitive
                // on the tint layer is an error.
                ASSERT_NE(q.layer, kTintLayer) << p.name;
                ASSERT_LE(q.kind, kTriangle) << p.name;
                // All three points are checked whatever the kind, so puffs and beams must leave
                // finite values in p1 and p2 too.
                for (const Vec3* v : {&q.p0, &q.p1, &q.p2})
                    for (float c : *v) ASSERT_TRUE(std::isfinite(c)) << p.name << " t " << t;
                if (q.layer >= 6) continue;  // their colours carry effect parameters
                // A lightning-lit puff may pass 1 in a channel; the shader clamps.
                for (int c = 0; c < 3; ++c) {
                    // The small negative margin allows for rounding in computed colours. Alpha
                    // gets only a lower bound here; the mountain's own test caps it at 1 on layers
                    // 0, 2 and 3.
                    ASSERT_GE(q.c0[c], -1e-6f) << p.name;
                    ASSERT_LE(q.c0[c], 2) << p.name << " t " << t;
                }
                ASSERT_GE(q.c0[3], 0) << p.name;
            }
        }
    }
}

// The first time with no blast, eruption or lightning, so the event-lit
// tints stand at their base colours.
float quiet_time() {
    // The value 99 in age and elapsed means that no blast or eruption is under way. The loop has
    // no upper limit and ends only at a time when all three conditions hold; steps of 0.25 are
    // exact in binary, so t gathers no rounding error.
    for (float t = 0;; t += 0.25f) {
        const MountainEvents ev = mountain_events(t);
        if (battlefield_blast(t).age == 99 && ev.elapsed == 99 && ev.flash == 0) return t;
    }
}
// Worked out during static initialisation, before any test body runs, and shared by the tint,
// blast and bolt tests. Changing either event clock can move it.
const float kQuietTime = quiet_time();

// A builder sets the tint when centred is above zero and at least as strong as what is already
// there. So 0.5 against 0.5 takes it, 0.5 against 0.7 does not, and 0 against 0 leaves it alone.
TEST(Portals, TheTintFollowsCentred) {
    struct Case {
        float before, centred;
        bool takes;
    } cases[] = {{0, 0, false}, {0, 0.4f, true}, {0.7f, 0.5f, false}, {0.5f, 0.5f, true}, {0.2f, 1, true}};
    for (const Portal& p : kPortals) {
        for (const Case& c : cases) {
            Scene r(kQuietTime, c.centred, seed_of(p.realm));
            // Stands for a tint that another portal has already set in the same frame.
            r.fx.tint_strength = c.before;
            r.build(p.builder);
            if (!c.takes) {
                EXPECT_EQ(r.fx.tint_strength, c.before) << p.name;
                // White is the value HubFx starts with, so a builder that declines the tint must
                // leave the colours untouched as well as the strength.
                EXPECT_EQ(r.fx.tint_inner, (Vec3{1, 1, 1})) << p.name;
                continue;
            }
            // The strength is replaced by centred, not added to it: 0.2 before and 1 centred gives
            // 1, not 1.2.
            EXPECT_EQ(r.fx.tint_strength, c.centred) << p.name;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(r.fx.tint_inner[k], p.inner[k], 1e-6f) << p.name;
                EXPECT_NEAR(r.fx.tint_outer[k], p.outer[k], 1e-6f) << p.name;
            }
        }
    }
}

TEST(Portals, TheSceneryMovesWithTime) {
    for (const Portal& p : kPortals) {
        Scene a(10, 0, seed_of(p.realm)), b(10.5f, 0, seed_of(p.realm));
        a.build(p.builder);
        b.build(p.builder);
        std::size_t moved = 0;
        // The two lists may differ in length when something short-lived is present at only one of
        // the times, so the comparison stops at the shorter one.
        for (std::size_t i = 0; i < std::min(a.fx.prims.size(), b.fx.prims.size()); ++i)
            moved += a.fx.prims[i].p0 != b.fx.prims[i].p0 || a.fx.prims[i].c0 != b.fx.prims[i].c0 ? 1 : 0;
        EXPECT_GT(moved, 20u) << p.name;
    }
}

// ---- forest ----

TEST(Forest, TheFixedBandsAreAlwaysThereAndTheLightStandsHighBehind) {
    for (float t : {0.0f, 17.0f}) {
        Scene r(t, 0, seed_of(4));
        r.build(forest);
        int banks = 0, undergrowth = 0, tufts = 0;
        // The bands are recognised by their exact colours. This works while the builder stores
        // them as plain constants; a colour changed there brings a count here to 0 although the
        // band is still drawn.
        for (const Prim& p : r.fx.prims) {
            if (p.c0 == Rgba{0.12f, 0.28f, 0.15f, 0.42f}) ++banks;
            if (p.c0 == Rgba{0.02f, 0.06f, 0.03f, 0.7f}) ++undergrowth;
            if (p.c0 == Rgba{0.01f, 0.05f, 0.02f, 0.75f}) ++tufts;
        }
        EXPECT_EQ(banks, 10);
        EXPECT_EQ(undergrowth, 12);
        EXPECT_EQ(tufts, 8) << "the tuft in front of the portal is left out";
        bool core = false;
        for (const Prim& p : r.fx.prims)
            core |= p.layer == 5 && p.w0 == 0.45f && p.p0 == Vec3{0.5f, 7.2f, 3.5f};
        EXPECT_TRUE(core);
    }
}

// ---- province ----

TEST(Province, TheFlareLiesOnItsPlaneAtTheImageScale) {
    // The scale is (depth - eye z) / (point z - eye z), held between 0.05 and 1. From z = -40 to
    // the plane at -21 it is 19 / 40.8 = 0.4657. From z = -15 that plane lies behind the eye, -6 /
    // 15.8, so 0.05 is used. In the last case 31 / 10 is cut to 1.
    struct Case {
        Vec3 eye, point;
        float depth, s;
    } cases[] = {{{0, 2, -40}, {7.5f, -2.75f, 0.8f}, -21, 0.4657f},
                 {{0, 2, -15}, {7.5f, -2.75f, 0.8f}, -21, 0.05f},
                 {{0, 2, -15}, {7.5f, -2.45f, 0.8f}, -9, 6 / 15.8f},
                 {{0, 2, -5}, {7.5f, -2.45f, 0.8f}, -9, 0.05f},
                 {{0, 2, -40}, {1, 1, -30}, -9, 1}};
    for (const Case& c : cases) {
        const NearImage im = near_image(c.eye, c.point, c.depth);
        EXPECT_NEAR(im.s, c.s, 1e-4f);
        // Once the scale has been clamped the image no longer lies on the plane asked for, so its
        // depth is checked only strictly between the limits.
        if (c.s > 0.05f && c.s < 1) {
            EXPECT_NEAR(im.p[2], c.depth, 1e-4f);
        }
    }
    Scene r(0, 0, seed_of(7));
    r.eye({0, 2, -40}).build(province);
    // Points into r's own list, so r must not be built again while it is in use. If several
    // primitives match, the last one is kept.
    const Prim* flare = nullptr;
    for (const Prim& p : r.fx.prims)
        if (p.layer == 1 && p.c0[0] == 1 && p.c0[1] == 0.52f) flare = &p;
    ASSERT_NE(flare, nullptr);
    // This is 9 times the 0.4657 of the first case above, since this scene has the same eye and
    // the flare lies on the same plane: size shrinks along with distance.
    EXPECT_NEAR(flare->w0, 4.191f, 1e-3f);
    EXPECT_NEAR(flare->p0[2], -21, 1e-3f);
}

TEST(Province, EachWindmillsSailsAreFourArmsOfFourFadingCopies) {
    Scene r(2);
    province_sails(r.ctx, {0, 0, 0}, 2.7f, {0.87f, 0, -0.49f}, 0.7f, 0.3f, 0.17f);
    ASSERT_EQ(r.fx.prims.size(), 32u);
    constexpr float kTrail[4] = {1, 0.45f, 0.3f, 0.15f};
    // Primitives come in pairs, two to a copy, with the copies of one arm following each other. So
    // (i / 2) % 4 is the copy: 0 and 1 are the full blade, 2 and 3 have alpha 0.17 * 0.45 =
    // 0.0765, and 8 starts the next arm.
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_NEAR(r.fx.prims[i].c0[3], 0.17f * kTrail[(i / 2) % 4], 1e-6f) << i;
        // A blade's outer corner may stand off its axis by 0.11 of the length, so the farthest
        // point allowed is at 2.7 * sqrt(1.0121), about 2.716, from the hub.
        for (const Vec3* v : {&r.fx.prims[i].p0, &r.fx.prims[i].p1, &r.fx.prims[i].p2})
            EXPECT_LE(scene::length3(*v), 2.7f * std::sqrt(1 + 0.11f * 0.11f) + 1e-4f);
    }
    // The sails turn: a later time puts the first blade's tip elsewhere.
    Scene later(3);
    province_sails(later.ctx, {0, 0, 0}, 2.7f, {0.87f, 0, -0.49f}, 0.7f, 0.3f, 0.17f);
    EXPECT_NE(later.fx.prims[0].p1, r.fx.prims[0].p1);
    // A faint windmill leaves out its faintest copies.
    Scene faint(2);
    // The copies' alphas are 0.008, 0.0036, 0.0024 and 0.0012. Two of four remain, giving 4 arms *
    // 2 copies * 2 primitives = 16, so the cut must lie between 0.0024 and 0.0036.
    province_sails(faint.ctx, {0, 0, 0}, 2, {1, 0, 0}, 0.7f, 0, 0.008f);
    EXPECT_EQ(faint.fx.prims.size(), 16u) << "copies at 0.3 and 0.15 of 0.008 fall under the cut";
}

// ---- sky ----

TEST(Sky, AtTimeZeroItHoldsItsCountAndIgnoresSeedAndEye) {
    // The seeds differ here and the eyes differ below, yet every position must come out the same:
    // unlike the province's flare, nothing in the sky is placed by where the viewer stands.
    Scene a(0, 0, 1), b(0, 0, 87110);
    a.build(sky_hub::build);
    b.eye({5, 5, -30}).build(sky_hub::build);
    EXPECT_EQ(a.fx.prims.size(), 1052u);
    ASSERT_EQ(a.fx.prims.size(), b.fx.prims.size());
    for (std::size_t i = 0; i < a.fx.prims.size(); ++i) EXPECT_EQ(a.fx.prims[i].p0, b.fx.prims[i].p0);
    int wall = 0;
    for (const Prim& p : a.fx.prims) wall += p.kind == kTriangle && p.layer == 0 ? 1 : 0;
    EXPECT_EQ(wall, 480);
}

TEST(Sky, TheFrameMovesThePrimitivesRigidly) {
    Scene a(4), b(4);
    // side and out have length 1 and are at right angles (0.6 * 0.8 - 0.8 * 0.6 = 0), so the frame
    // only turns and shifts. Scene a's frame is the world's, so its positions serve as local ones
    // and ctx.world must carry them onto b's. Widths and colours may not change.
    b.ctx.anchor = {10, 2, 30};
    b.ctx.side = {0.6f, 0, -0.8f};
    b.ctx.out = {0.8f, 0, 0.6f};
    a.build(sky_hub::build);
    b.build(sky_hub::build);
    ASSERT_EQ(a.fx.prims.size(), b.fx.prims.size());
    // A stride of 37 samples the whole list without checking every primitive.
    for (std::size_t i = 0; i < a.fx.prims.size(); i += 37) {
        const Vec3 expect = b.ctx.world(a.fx.prims[i].p0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.fx.prims[i].p0[k], expect[k], 1e-3f);
        EXPECT_EQ(a.fx.prims[i].c0, b.fx.prims[i].c0);
        EXPECT_EQ(a.fx.prims[i].w0, b.fx.prims[i].w0);
    }
}

// ---- ice ----

TEST(Ice, AtTimeZeroTheWallAndTheStarsAreWhole) {
    Scene r(0, 0, seed_of(9));
    r.build(ice_hub::build);
    // The parts are told apart by exact depth, layer and colour, which works because this scene's
    // local frame is the world's and adds no rounding to the stored coordinates.
    int wall = 0, sky = 0, shadows = 0;
    for (const Prim& p : r.fx.prims) {
        wall += p.kind == kTriangle && p.layer == 0 ? 1 : 0;
        // Stars and their glints: layer 1 puffs at the sky's depth.
        sky += p.kind == kPuff && p.layer == 1 && (p.p0[2] == 3.5f || p.p0[2] == 3.48f) ? 1 : 0;
        shadows += p.c0 == Rgba{0.02f, 0.06f, 0.18f, 0.35f} ? 1 : 0;
    }
    EXPECT_EQ(wall, 768);
    EXPECT_EQ(sky, 160) << "110 stars and ten glints of five";
    EXPECT_EQ(shadows, 8);
}

TEST(Ice, GroundMistStaysInsideItsWrapAndSnowFadesAtBothEnds) {
    // The longest time is a whole day. Floats near 86400 are about 0.008 apart, so this also tries
    // the wrapping of drift and fall where time has become coarse.
    for (float t : {0.0f, 400.0f, 86400.0f}) {
        Scene r(t, 0, seed_of(9));
        r.build(ice_hub::build);
        for (const Prim& p : r.fx.prims) {
            // Red 0.78 picks the mist out from the other mode 2 primitives of the layer. Its wrap
            // is 24 units wide, centred on the anchor.
            if (p.layer == 2 && p.mode == 2 && p.c0[0] == 0.78f) {
                EXPECT_GE(p.p0[0], -12.0f - 1e-3f) << t;
                EXPECT_LT(p.p0[0], 12.0f + 1e-3f) << t;
            }
            if (p.layer == 3 && p.kind == kPuff && p.c0[0] == 0.96f) {
                EXPECT_LE(p.p0[1], 15.0f + 1e-3f);
                EXPECT_GE(p.p0[1], -11.0f - 1e-3f);
            }
        }
    }
}

// ---- dream ----

TEST(Dream, AtTimeZeroItHoldsItsCountAndTheMoonDisc) {
    Scene r(0, 0, seed_of(10));
    r.build(dream);
    EXPECT_EQ(r.fx.prims.size(), 3575u);
    int moon = 0;
    for (const Prim& p : r.fx.prims) moon += p.kind == kTriangle && p.layer == 3 && p.p0[2] == -2 ? 1 : 0;
    EXPECT_EQ(moon, 1984);
    // At 0.3 s the shooting star adds five primitives to the count at time zero, so the total is
    // not constant, though it stays below the ceiling of 3654.
    Scene later(0.3f, 0, seed_of(10));
    later.build(dream);
    EXPECT_EQ(later.fx.prims.size(), 3580u) << "a shooting star in flight";
}

TEST(Dream, IntensityDimsOnlyTheNebulaeAndTheMoonsGlows) {
    Scene full(5, 0, seed_of(10)), dim(5, 0, seed_of(10));
    dim.ctx.intensity = 0;
    full.build(dream);
    dim.build(dream);
    // Intensity must change alpha alone and not drop or reorder anything; otherwise index i would
    // not be the same primitive in both lists.
    ASSERT_EQ(full.fx.prims.size(), dim.fx.prims.size());
    int dimmed = 0;
    for (std::size_t i = 0; i < full.fx.prims.size(); ++i) {
        const float a = full.fx.prims[i].c0[3], b = dim.fx.prims[i].c0[3];
        if (a == b) continue;
        ++dimmed;
        // Intensity 0 does not put these out: they keep 0.3 of their full alpha.
        EXPECT_NEAR(b, 0.3f * a, 1e-6f) << i;
        EXPECT_EQ(full.fx.prims[i].layer, 1) << i;
    }
    EXPECT_EQ(dimmed, 16) << "seven nebulae of two puffs and the moon's two glows";
}

TEST(Dream, NoStarComesNearTheVortex) {
    for (float t : {0.0f, 7.0f}) {
        Scene r(t, 0, seed_of(10));
        r.build(dream);
        int stars = 0;
        for (const Prim& p : r.fx.prims) {
            if (p.kind != kPuff || p.layer != 5 || p.p0[2] < 4.6f) continue;
            // The vortex is centred on (-9.5, 2.25), hence the plus on x and the minus on y. The
            // distance holds for larger puffs at this depth too, while the width test below limits
            // the count to the small stars.
            EXPECT_GE(std::hypot(p.p0[0] + 9.5f, p.p0[1] - 2.25f), 4.5f);
            stars += p.w0 < 0.13f ? 1 : 0;
        }
        EXPECT_EQ(stars, 137) << "13 of the 150 are left out";
    }
}

// ---- battlefield ----

TEST(Battlefield, ABlastGoesOffInEveryFiveAndAHalfSeconds) {
    // Blast n goes off 0.5 to 4 s into its 5.5 s slot: each slot's window
    // holds exactly one strength peak.
    for (int n = 0; n < 12; ++n) {
        float peak = 0, at = 0;
        // The search runs 2 s into the next slot so that a late blast is seen whole, and the key
        // keeps a neighbouring blast's strength out of this peak. The key's multiplication wraps
        // at 32 bits, which is well defined for unsigned numbers.
        for (float t = 5.5f * float(n); t < 5.5f * float(n + 1) + 2; t += 0.01f) {
            const Blast b = battlefield_blast(t);
            if (b.key == std::uint32_t(n) * 0x9E3779B1u + 911u && b.flash > peak) {
                peak = b.flash;
                at = t;
            }
        }
        // The strength 1/12 s after the start is exp(-2.6 / 12), about 0.805, so 0.75 leaves room
        // for samples 0.01 s apart. The latest start, 4 s into the slot, plus that 0.083 s stays
        // within the 4.1 allowed below.
        EXPECT_GT(peak, 0.75f) << "blast " << n;
        EXPECT_GE(at, 5.5f * float(n) + 0.5f) << n;
        EXPECT_LE(at, 5.5f * float(n) + 4.1f) << n;
    }
    // A blast at its very start has no strength; at 1/12 s it has exp(-2.6/12).
    const std::uint32_t key = 3u * 0x9E3779B1u + 911u;
    // Repeats the clock's own formula: slot 3 begins at 16.5 s and its blast between 17 and 20.5
    // s, as drawn from the key.
    const float start = 5.5f * 3 + 0.5f + 3.5f * hub_rand(key, 1);
    // With no strength yet, the new blast is not reported, so its key must not appear at this
    // instant.
    EXPECT_NE(battlefield_blast(start).key, key);
    const Blast b = battlefield_blast(start + 1.0f / 12);
    EXPECT_EQ(b.key, key);
    EXPECT_NEAR(b.flash, std::exp(-2.6f / 12), 1e-3f);
}

TEST(Battlefield, BlastRingAndDebrisOnlyWhileABlastLasts) {
    // Ring and debris are known by their exact pairs of start and end widths, so those widths must
    // stay unique to them within the battlefield.
    const auto count = [](float t) {
        Scene r(t, 0, seed_of(8));
        r.build(battlefield);
        int ring = 0, debris = 0;
        for (const Prim& p : r.fx.prims) {
            ring += p.kind == kPuff && p.w0 == 1.1f && p.w1 == 0.3f ? 1 : 0;
            debris += p.kind == kBeam && p.w0 == 0.06f && p.w1 == 0.01f ? 1 : 0;
        }
        return std::pair{ring, debris};
    };
    EXPECT_EQ(count(kQuietTime), (std::pair{0, 0}));
    const std::uint32_t key = 2u * 0x9E3779B1u + 911u;
    const float start = 5.5f * 2 + 0.5f + 3.5f * hub_rand(key, 1);
    const auto lit = count(start + 0.3f);
    EXPECT_EQ(lit.first, 36);
    EXPECT_EQ(lit.second, 60);
}

TEST(Battlefield, TheHeatShimmerIsOnTheDisplacingLayerAndGoesWithIntensity) {
    Scene full(7), faint(7);
    // Low but not zero: the shimmer has to be left out altogether at this level, not merely drawn
    // fainter.
    faint.ctx.intensity = 0.05f;
    full.build(battlefield);
    faint.build(battlefield);
    int shimmer = 0;
    for (const Prim& p : full.fx.prims) shimmer += p.layer == 6 ? 1 : 0;
    EXPECT_EQ(shimmer, 48);
    for (const Prim& p : faint.fx.prims) EXPECT_NE(p.layer, 6);
}

// ---- mountain ----

TEST(Mountain, EruptionAndLightningKeepTheirClocks) {
    // The first two rows are the same eruption, begun near 5.53 s: 6.6 gives 1.07 and 10 gives
    // 4.47. Both blast values fit exp(-1.8 * elapsed). In the third no eruption is running, so the
    // id is 0 and elapsed is 99.
    struct Case {
        float t;
        std::uint32_t eruption;
        float elapsed, blast, flash;
    } cases[] = {{6.6f, 101, 1.07f, 0.146f, 0}, {10, 101, 4.47f, 0.0003f, 0}, {12.4f, 0, 99, 0, 0.806f}};
    for (const Case& c : cases) {
        const MountainEvents ev = mountain_events(c.t);
        EXPECT_EQ(ev.eruption_id, c.eruption) << c.t;
        EXPECT_NEAR(ev.elapsed, c.elapsed, 0.01f) << c.t;
        EXPECT_NEAR(ev.blast, c.blast, 0.001f) << c.t;
        EXPECT_NEAR(ev.flash, c.flash, 0.001f) << c.t;
    }
}

TEST(Mountain, TheEruptionCloudAndTheBoltAppearAtTheirTimes) {
    Scene erupting(6.6f, 0, seed_of(2));
    erupting.build(mountain);
    int cloud = 0;
    for (const Prim& p : erupting.fx.prims) cloud += p.layer == 3 && p.kind == kPuff && std::fabs(p.c0[3] - 0.9f) < 1e-4f ? 1 : 0;
    EXPECT_EQ(cloud, 32);
    Scene struck(12.4f, 0, seed_of(2));
    struck.build(mountain);
    int core = 0, halo = 0, branch = 0;
    for (const Prim& p : struck.fx.prims) {
        if (p.kind != kBeam) continue;
        // The bolt is eight segments, each drawn as a thin core and a wide halo, with three
        // tapering branches. The red value separates the core from other beams of equal width.
        core += p.w0 == 0.022f && p.w1 == 0.022f && p.c0[0] == 0.95f ? 1 : 0;
        halo += p.w0 == 0.16f ? 1 : 0;
        branch += p.w0 == 0.018f && p.w1 == 0.005f ? 1 : 0;
    }
    EXPECT_EQ(core, 8);
    EXPECT_EQ(halo, 8);
    EXPECT_EQ(branch, 3);
    Scene calm(kQuietTime, 0, seed_of(2));
    calm.build(mountain);
    // The halo's width stands for the whole bolt, so no beam elsewhere in the mountain may use
    // 0.16.
    for (const Prim& p : calm.fx.prims) EXPECT_FALSE(p.kind == kBeam && p.w0 == 0.16f);
}

TEST(Mountain, TheRivuletWalksKeepTheirShape) {
    // Gathers the starting points of the rivulets' beams in drawing order. The lists are then
    // compared exactly, so the paths may depend on the seed but not on time at all, not even by a
    // rounding error.
    const auto walks = [](float t) {
        Scene r(t, 0, seed_of(2));
        r.build(mountain);
        std::vector<Vec3> ends;
        for (const Prim& p : r.fx.prims)
            if (p.kind == kBeam && p.w0 == 0.12f && p.w1 == 0.1f) ends.push_back(p.p0);
        return ends;
    };
    const auto a = walks(1), b = walks(2);
    EXPECT_EQ(a.size(), 90u);
    EXPECT_EQ(a, b);
}

TEST(Mountain, BlendedLayersHoldNoAlphaAboveOne) {
    // 6.6 and 12.4 are included because the eruption and the lightning are then at work, when
    // added light is most likely to push an alpha past 1.
    for (float t : {6.0f, 6.6f, 12.4f, 40.0f}) {
        Scene r(t, 0, seed_of(2));
        r.build(mountain);
        for (const Prim& p : r.fx.prims)
            if (p.layer == 0 || p.layer == 2 || p.layer == 3) {
                EXPECT_LE(p.c0[3], 1.0f);
                EXPECT_LE(p.c1[3], 1.0f);
            }
    }
}

// ---- desert ----

TEST(Desert, TheFlareGhostsLieOnTheLineToTheSunAtHalfItsDistance) {
    // The ghost's direction is a mix of the eye's direction to the sun and the view direction, f
    // being the share of the view, set to length 1 and then scaled to half the sun's distance of
    // 20. With f = 0.5 the mix (0.5, 0, 0.5) becomes (7.0711, 0, 7.0711). An f above 1 passes
    // beyond the view direction.
    struct Case {
        Vec3 eye, dir;
        float f;
        Vec3 ghost;
    } cases[] = {
        // Looking straight at the sun: every ghost on the line, half way.
        {{0, 0, 0}, {0, 0, 1}, 0.28f, {0, 0, 10}},
        {{0, 0, 0}, {0, 0, 1}, 2.1f, {0, 0, 10}},
        // Looking along +x, the sun at +z: f = 1 is straight ahead.
        {{0, 0, 0}, {1, 0, 0}, 1, {10, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, 0.5f, {7.0711f, 0, 7.0711f}},
    };
    for (const Case& c : cases) {
        const Vec3 g = flare_ghost({0, 0, 20}, c.eye, c.dir, c.f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(g[k], c.ghost[k], 1e-3f) << c.f;
    }
}

TEST(Desert, IntensityRemovesOnlyTheFlareGhosts) {
    struct Case {
        float intensity;
        std::size_t fewer;
    } cases[] = {{1, 0}, {0.5f, 0}, {0.01f, 7}, {0, 7}};
    Scene full(9);
    full.eye({0, 2, -40}).build(desert);
    for (const Case& c : cases) {
        Scene r(9);
        r.ctx.intensity = c.intensity;
        r.eye({0, 2, -40}).build(desert);
        // The sizes are unsigned, so a dimmed scene with more primitives than the full one would
        // wrap to a huge number and fail here as well.
        EXPECT_EQ(full.fx.prims.size() - r.fx.prims.size(), c.fewer) << c.intensity;
    }
}

TEST(Desert, AnEyeOnAPulledPointLeavesItFinite) {
    Scene r(3);
    // The eye is put exactly on a point that the builder pulls towards the viewer. The direction
    // between them then has length zero, and dividing by that length without a guard would give
    // NaN positions.
    r.eye({-4.98f, 4.09f, 5.52f}).build(desert);
    for (const Prim& p : r.fx.prims)
        for (float v : p.p0) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace qel::scene_render::realm_hub
