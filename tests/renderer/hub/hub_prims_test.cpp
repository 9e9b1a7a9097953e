// The hub's primitives: the builders' random numbers against their defining
// arithmetic, the emission operations' alpha cut, and the clean-up of one
// realm's new primitives (centre clearance, spill fade, alpha cut).
#include "runtime/renderer/hub/hub_prims.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel::scene_render::realm_hub {
namespace {

// The expected numbers are fixed results, so a change to the mixing steps fails here even if the
// new values look just as random. Builders that place scenery from these functions would otherwise
// shift without notice.
TEST(HubRandom, HashesAndNoiseGiveTheirDefinedValues) {
    struct Hash {
        std::uint32_t k;
        float expected;
    };
    // Key 0 hashes to exactly 0, so zero is a possible result and callers cannot count on a
    // positive number.
    for (const Hash& c : {Hash{0, 0.0f}, Hash{1, 0.40834903717041016f}, Hash{0xFFFFFFFFu, 0.4039384126663208f},
                          Hash{12345, 0.5671231746673584f}})
        EXPECT_FLOAT_EQ(hash01(c.k), c.expected) << c.k;
    struct Rand {
        int key, i;
        float expected;
    };
    // Negative keys and indices wrap modulo 2^32.
    for (const Rand& c : {Rand{0, 0, 0.5207744836807251f}, Rand{91, 3, 0.6271140575408936f},
                          Rand{7920, -1, 0.06412309408187866f}, Rand{1000, 1, 0.930565357208252f},
                          Rand{-5, 7, 0.004632055759429932f}})
        EXPECT_FLOAT_EQ(hub_rand(c.key, c.i), c.expected) << c.key << " " << c.i;
    struct Noise {
        std::uint32_t key;
        float u, expected;
    };
    // At u = -0.25 the neighbours are lattice points -1 and 0, so the cell has to be found by
    // rounding down; truncation would pick 0 and leave a negative fraction. Blended values get a
    // small tolerance, while the whole-number check below compares with hub_rand directly.
    for (const Noise& c : {Noise{501, 0.0f, 0.9182305932044983f}, Noise{501, 2.5f, 0.29047226905822754f},
                           Noise{1234, -0.25f, 0.29302721843123436f}, Noise{777, 9.75f, 0.651365714147687f}})
        EXPECT_NEAR(value_noise(c.key, c.u), c.expected, 1e-6f) << c.key << " " << c.u;
    // Whole numbers give the lattice values themselves.
    EXPECT_FLOAT_EQ(value_noise(42, 3.0f), hub_rand(42, 3));
}

// ctx points at the fx of the same object, so build a Builder in place: a copy's ctx would still
// write into the first one's list.
struct Builder {
    HubFx fx;
    Ctx ctx;
    Builder() { ctx.fx = &fx; }
};

// An alpha of 0.5 is far above the cut of 0.003, so a primitive in this colour disappears for its
// position alone.
constexpr Rgba kSeen{1, 1, 1, 0.5f};

// The cut is strict: 0.003 is dropped and 0.004 is kept. A beam is judged by its brighter end,
// since its colour runs between the two.
TEST(HubPrims, EmissionDropsWhatIsInvisible) {
    struct Case {
        const char* name;
        float a0, a1;
        std::size_t beams;
    } cases[] = {{"both ends at the cut", 0.003f, 0.003f, 0},
                 {"one end visible", 0.003f, 0.5f, 1},
                 {"other end visible", 0.5f, 0.0f, 1}};
    for (const Case& c : cases) {
        Builder b;
        b.ctx.beam(1, {0, 0, 20}, {0, 1, 20}, 1, 1, {1, 1, 1, c.a0}, {1, 1, 1, c.a1});
        EXPECT_EQ(b.fx.prims.size(), c.beams) << c.name;
        // The later cut must apply the same rule as the emission. Looking at c0 alone would lose
        // the beam whose start is at 0.003 and whose end is at 0.5.
        cut_alpha(b.fx.prims, 0);
        EXPECT_EQ(b.fx.prims.size(), c.beams) << c.name << ": a beam with one visible end survives the cut";
    }
    Builder quad;
    fp::quad_local(quad.ctx, 3, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 1, 0.003f});
    EXPECT_TRUE(quad.fx.prims.empty());
    // The anchor moves the quad's local corners by 30 in z, while the default side and up
    // directions leave x and y as they are.
    quad.ctx.anchor = {0, 0, 30};
    fp::quad_local(quad.ctx, 3, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 1, 0.004f});
    ASSERT_EQ(quad.fx.prims.size(), 2u);
    const Prim &t0 = quad.fx.prims[0], &t1 = quad.fx.prims[1];
    EXPECT_EQ(t0.kind, kTriangle);
    EXPECT_EQ(t0.layer, 3);
    // The two triangles share the edge a-c, in the world frame of the anchor.
    EXPECT_EQ(t0.p0, t1.p0);
    // A quad a, b, c, d becomes a, b, c and a, c, d, so c is the last corner of the first triangle
    // and the middle one of the second.
    EXPECT_EQ(t0.p2, t1.p1);
    EXPECT_EQ(t0.p0, (Vec3{0, 0, 30}));
    EXPECT_EQ(t0.p2, (Vec3{1, 1, 30}));
}

TEST(HubPrims, TheLocalFrameMapsOntoSideUpAndOut) {
    Builder b;
    b.ctx.anchor = {10, 2, 0};
    b.ctx.side = {0, 0, -1};
    b.ctx.out = {1, 0, 0};
    // anchor + 1 * side + 2 * up + 3 * out is (10 + 3, 2 + 2, 0 - 1).
    EXPECT_EQ(b.ctx.world({1, 2, 3}), (Vec3{13, 4, -1}));
}

TEST(HubCleanUp, TheCentreClearanceRemovesWhatComesNearTheAxis) {
    struct Case {
        const char* name;
        Prim prim;
        bool kept;
    };
    // A puff is measured from its near rim: 12 - 3 = 9 is too close to the axis and 12 - 2 = 10 is
    // far enough.
    Prim puff12w3;
    puff12w3.p0 = {12, 0, 0};
    puff12w3.w0 = 3;
    puff12w3.c0 = kSeen;
    Prim puff12w2 = puff12w3;
    puff12w2.w0 = 2;
    Prim beam;
    beam.kind = kBeam;
    beam.p0 = {20, 0, 0};
    beam.p1 = {0, 0, 9};
    beam.c0 = kSeen;
    Prim tri;
    tri.kind = kTriangle;
    tri.p0 = {20, 0, 0};
    tri.p1 = {0, 0, 20};
    // Height is left out of the distance: the root of 6² + 7² is 9.2, whereas counting y = 5 would
    // give 10.5 and keep the triangle.
    tri.p2 = {6, 5, 7};  // 9.2 from the axis
    tri.c0 = kSeen;
    Prim far_tri = tri;
    // Corners are tested, not edges. The edge from this corner to (0, 0, 20) passes about 8.6 from
    // the axis, yet the triangle stays.
    far_tri.p2 = {9.5f, 0, 0};
    const Case cases[] = {{"puff of 3 at 12", puff12w3, false}, {"puff of 2 at 12", puff12w2, true},
                          {"beam to 9", beam, false},           {"triangle corner at 9.2", tri, false},
                          {"triangle corner at 9.5", far_tri, true}, {"default record", Prim{}, false}};
    for (const Case& c : cases) {
        std::vector<Prim> prims{c.prim};
        clear_centre(prims, 0);
        EXPECT_EQ(prims.size(), c.kept ? 1u : 0u) << c.name;
    }
}

TEST(HubCleanUp, SpillFadesWithTheViewAwayFromThePortal) {
    // Anchor 30 out along +z; the eye at the hub centre.
    const auto run = [](const Vec3& view_dir, std::uint8_t layer, float offset, float w0) {
        Builder b;
        b.ctx.anchor = {0, 0, 30};
        b.ctx.side = {1, 0, 0};
        b.ctx.out = {0, 0, 1};
        b.ctx.view_dir = view_dir;
        Prim p;
        p.layer = layer;
        // The reach is the sideways offset plus w0, measured from the anchor. At z = 30 the puff
        // is far from the hub's axis, so the centre clearance in clean_up never removes it here.
        p.p0 = {offset, 0, 30};
        p.w0 = w0;
        p.c0 = {1, 1, 1, 0.8f};
        b.fx.prims.push_back(p);
        clean_up(b.ctx, 0);
        // The value -1 stands for a removed primitive, which no faded alpha can equal.
        return b.fx.prims.empty() ? -1.0f : b.fx.prims[0].c0[3];
    };
    // The first direction points from the eye straight at the anchor. The second is at a right
    // angle to it and gives the view weight 0, the full fade. A reach of 11 is midway between 8,
    // where nothing fades, and 14, where nothing is left.
    const Vec3 at{0, 0, 1}, away{1, 0, 0};
    EXPECT_FLOAT_EQ(run(at, 1, 20, 5), 0.8f) << "looked at: no fade however far it reaches";
    EXPECT_EQ(run(away, 1, 12, 2), -1.0f) << "reach 14, looking away: faded out and cut";
    EXPECT_FLOAT_EQ(run(away, 5, 12, 2), 0.8f) << "layer 5 is no spill layer";
    EXPECT_FLOAT_EQ(run(away, 2, 5, 2), 0.8f) << "within 8 units of the anchor";
    // Reach 11: f = 0.5, g = 0.5, weight 0: half the alpha.
    EXPECT_NEAR(run(away, 0, 11, 0), 0.4f, 1e-6f);
}

TEST(HubCleanUp, EarlierRealmsAreLeftAlone) {
    Builder b;
    Prim earlier;  // would be removed by every step
    b.fx.prims.push_back(earlier);
    b.ctx.anchor = {0, 0, 30};
    b.ctx.puff(5, {0, 0, 0}, 1, 1, kSeen);
    b.ctx.puff(5, {0, 0, -25}, 1, 1, kSeen);  // 5 from the axis
    b.ctx.puff(5, {0, 1, 0}, 1, 1, kSeen);
    // The second argument is the index of the first primitive to treat. Record 0 stays although it
    // is invisible, and of the three new puffs the middle one goes: it lands at z = 30 - 25 = 5,
    // too near the axis.
    clean_up(b.ctx, 1);
    ASSERT_EQ(b.fx.prims.size(), 3u);
    EXPECT_EQ(b.fx.prims[0].c0[3], 0.0f);
    EXPECT_EQ(b.fx.prims[1].p0, (Vec3{0, 0, 30}));
    EXPECT_EQ(b.fx.prims[2].p0, (Vec3{0, 1, 30})) << "order kept";
}

}  // namespace
}  // namespace qel::scene_render::realm_hub
