// Moves, normalisation, volleys and the load budget through whole frames.
#include <gtest/gtest.h>

#include <cmath>

#include "director_fixture.h"

namespace qel::spfx {
namespace {

using test::make_class;
using test::make_draw;
using test::Scene;

// Puts recipe settings into a scene, runs whole frames and checks how effects are grouped into
// moves, evened out, thinned and cut to the load budget. Recipes are loaded before the first
// frame, and results are read from the frame's emitters or asked of the core by emitter index.
// Node numbers carry an emitter from one frame to the next, which the tests on birth times and on
// gliding scales rely on. The expected values follow from a few small formulas, so a change of a
// limit or an exponent shows up as a changed number.
void tune(Scene& s, const std::string& recipes) {
    // A failed ASSERT leaves only this helper, which has to return void for it; the calling test
    // carries on and reports its own failures.
    ASSERT_TRUE(s.core->recipe_book().load_text("{\"recipes\": [" + recipes + "]}", "t.json"));
    s.core->clear_recipe_cache();
}

TEST(SpfxMoves, EmittersOfOneGroupBornWithin075SecondsAreOneMove) {
    struct Case {
        float gap;
        const char* recipe;
        std::uint8_t pieces;
        float share;
    };
    // The window is tested from both sides, at 0.7 and 0.8 s. A move of two pieces gives each a
    // share of 1/2; with move_particles at 2 the move has twice as much to share, so each gets 2/2
    // = 1.
    const Case cases[] = {{0.7f, "{}", 2, 0.5f}, {0.8f, "{}", 1, 1.0f}, {0.7f, R"({"move_particles": 2})", 2, 1.0f}};
    for (const Case& c : cases) {
        Scene s;
        tune(s, c.recipe);
        const ClassResult k = make_class(Category::magic, 2, 1);
        // The gap passes after this frame. Node 1 is drawn again below and keeps its birth time,
        // so node 2 is born exactly one gap later.
        s.run({{make_draw(1, 0, {0.1f, 0.1f, 20}), k}}, c.gap);
        const SpfxFrame& f = s.run({{make_draw(1, 0, {0.1f, 0.1f, 20}), k}, {make_draw(2, 0, {0.2f, 0.1f, 20}), k}});
        ASSERT_EQ(f.count, 2u);
        for (std::uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(f.emitters[i].pieces, c.pieces) << c.gap;
            EXPECT_FLOAT_EQ(f.emitters[i].piece_share, c.share) << c.gap;
        }
        if (c.pieces == 2) {
            EXPECT_EQ(f.emitters[0].piece, 0);  // born first: the leader
            EXPECT_EQ(f.emitters[1].piece, 1);
            EXPECT_EQ(s.core->move_of(1), 0);
        }
    }
}

TEST(SpfxMoves, MoveDecalsAndTheFloorBringingThemBack) {
    struct Case {
        const char* recipe;
        std::uint32_t decals;
        float size;
    };
    // With the floor the estimates here are far below its target, so the
    // move's gain is 2 x cap_boost = 3: ceil(1 x 3) = 3 pieces get a decal of
    // min(sqrt(3), 1.5).
    const Case cases[] = {
        {R"({"decal_size": 1, "move_decals": 1})", 1, 1.0f},
        {R"({"decal_size": 1, "move_decals": 1, "floor": 1, "cap_boost": 1.5})", 3, 1.5f},
    };
    for (const Case& c : cases) {
        Scene s;
        tune(s, c.recipe);
        std::vector<std::pair<DrawInput, ClassResult>> draws;
        for (std::uint32_t i = 0; i < 5; ++i) {
            // Entry and birth time are the same for all five, so they form one move, while the
            // growing radius makes the pieces differ.
            draws.push_back({make_draw(i + 1, 0, {0.1f * i, 0.1f, 20}, 0.1f + 0.01f * i),
                             make_class(Category::magic, 2, 1)});
        }
        const SpfxFrame& f = s.run(draws);
        ASSERT_EQ(f.count, 5u);
        std::uint32_t with_decal = 0;
        for (std::uint32_t i = 0; i < 5; ++i) {
            const SpfxEmitter& e = f.emitters[i];
            EXPECT_EQ(e.pieces, 5);
            // A decal needs both the layer bit and a size above zero; a piece can lose it through
            // either.
            const bool has = (e.recipe->layers & kLayerDecals) != 0 && e.recipe->decal_size > 0.0f;
            // The check goes by the piece's number in its move and not by its place in the frame.
            EXPECT_EQ(has, e.piece < c.decals) << c.recipe << " piece " << int(e.piece);
            if (has) {
                ++with_decal;
                EXPECT_NEAR(e.recipe->decal_size, c.size, 1e-6f);
            }
        }
        EXPECT_EQ(with_decal, c.decals);
        EXPECT_EQ(f.decals, c.decals);
    }
}

TEST(SpfxMoves, AFinisherMoveKeepsAFullRingOnItsFirstPiece) {
    struct Case {
        const char* recipe;
        float first_ring;
    };
    // Without normalisation the first piece keeps the recipe's 0.3, and with it the ring is raised
    // to 1.0. In both cases the later pieces get none, so a move shows a single ring.
    const Case cases[] = {{R"({"ring": 0.3})", 0.3f}, {R"({"ring": 0.3, "normalize": 1})", 1.0f}};
    for (const Case& c : cases) {
        Scene s;
        tune(s, c.recipe);
        std::vector<std::pair<DrawInput, ClassResult>> draws;
        for (std::uint32_t i = 0; i < 3; ++i) {
            // Weight 4 makes this the finisher case, and the radius falls from 0.3 to 0.2 so that
            // the first draw is the largest.
            draws.push_back({make_draw(i + 1, 0, {0.1f * i, 0.1f, 20}, 0.3f - 0.05f * i),
                             make_class(Category::impact, 4, 1)});
        }
        const SpfxFrame& f = s.run(draws);
        for (std::uint32_t i = 0; i < 3; ++i) {
            const SpfxEmitter& e = f.emitters[i];
            EXPECT_FLOAT_EQ(e.recipe->ring, e.piece == 0 ? c.first_ring : 0.0f) << c.recipe << " " << int(e.piece);
        }
    }
}

TEST(SpfxMoves, NormalisationGainFollowsTheRatioToTheTargetWithinItsLimits) {
    // An emissive-only additive emitter estimates four times its target.
    struct Case {
        const char* normalize;
        float gain;
    };
    // The target is 1/4 of the estimate, and the gain is that ratio raised to the normalize value.
    // An exponent of 1 would give 0.25 but is held at the lower limit of 0.5, 0.5 gives 0.5
    // exactly, and 0.25 gives about 0.71, inside the limits.
    const Case cases[] = {{"1", 0.5f}, {"0.5", 0.5f}, {"0.25", std::pow(0.25f, 0.25f)}};
    for (const Case& c : cases) {
        Scene s;
        tune(s, std::string(R"({"layers": ["emissive"], "normalize": )") + c.normalize + "}");
        s.run({{make_draw(1, 0, {0, 0, 20}, 1.0f), make_class(Category::magic, 3, 1)}});
        EXPECT_NEAR(s.core->emissive_lift(0), c.gain, 1e-5f) << c.normalize;
    }
    // Nothing asks for it: nothing changes.
    Scene plain;
    plain.run({{make_draw(1, 0, {0, 0, 20}, 1.0f), make_class(Category::magic, 3, 1)}});
    EXPECT_FLOAT_EQ(plain.core->emissive_lift(0), 1.0f);
    EXPECT_FLOAT_EQ(plain.core->crowd_factor(0), 1.0f);
    EXPECT_FLOAT_EQ(plain.core->light_multiplier(0), 1.0f);
}

TEST(SpfxMoves, VolleyThinsRepeatedPieces) {
    Scene s;
    // Three like pieces are each scaled by 3 to the power of -0.5, about 0.58, so together they
    // give 1.73 times one piece instead of 3 times.
    tune(s, R"({"volley_share": 0.5})");
    std::vector<std::pair<DrawInput, ClassResult>> draws;
    for (std::uint16_t i = 0; i < 3; ++i) {
        // The entries differ, so the pieces are not one move and the thinning must come from the
        // volley.
        draws.push_back({make_draw(i + 1u, 0, {0.1f * i, 0, 20}), make_class(Category::impact, 1, i + 1u)});
    }
    const SpfxFrame& f = s.run(draws);
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Light, particle share and emissive lift must all shrink by the same factor.
        EXPECT_NEAR(s.core->light_multiplier(i), 1.0f / std::sqrt(3.0f), 1e-5f);
        EXPECT_NEAR(f.emitters[i].piece_share, 1.0f / std::sqrt(3.0f), 1e-5f);
        EXPECT_NEAR(s.core->emissive_lift(i), 1.0f / std::sqrt(3.0f), 1e-5f);
    }
}

// Owner-less emitters of distinct entries (one light group each).
std::vector<std::pair<DrawInput, ClassResult>> loads(const std::vector<std::uint8_t>& weights) {
    std::vector<std::pair<DrawInput, ClassResult>> draws;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Positions differ by only 0.01, so the separate entries are what keeps the light groups
        // apart.
        draws.push_back({make_draw(static_cast<std::uint32_t>(i + 1), 0, {0.01f * i, 0, 20}),
                         make_class(Category::impact, weights[i], static_cast<std::uint16_t>(i + 1))});
    }
    return draws;
}

TEST(SpfxBudget, LightsAreShedFromTheLightestClassUp) {
    struct Case {
        std::vector<std::uint8_t> weights;
        float scale0, scale4;
    };
    // The normal cap is 4. In the first case the load is 1.0 too high and class 0 gives all of it,
    // so class 4 stays whole. In the second, 12 would have to fall to a third but stops at 0.6,
    // leaving 7.2. In the last, 0.4 + 3.0 = 3.4 fits and nothing is cut.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 4}, 0.5f, 1.0f},  // 5 x 0.4 + 3.0 = 5.0: class 0 gives 1.0 of its 2.0
        {{4, 4, 4, 4}, 1.0f, 0.6f},        // 12 in class 4: at most 40 % is cut
        {{0, 4}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Scene s;
        const SpfxFrame& f = s.run(loads(c.weights));
        EXPECT_NEAR(f.scale[0], c.scale0, 1e-5f);
        EXPECT_NEAR(f.scale[4], c.scale4, 1e-5f);
        for (std::uint32_t i = 0; i < f.count; ++i) {
            // The cases use weights 0 and 4 only, so two expected scales are enough.
            const float want = c.weights[i] == 0 ? c.scale0 : c.scale4;
            EXPECT_NEAR(f.emitters[i].scale, want, 1e-5f);
        }
        EXPECT_NEAR(s.core->light_scale(0), c.scale0, 1e-5f);
    }
}

TEST(SpfxBudget, OldEmittersMoveTowardTheirClassScale) {
    Scene s;
    // Node 1 is alone here and starts at full scale, which makes it the one old emitter in the
    // crowded frame that follows.
    s.run(loads({0}));
    const SpfxFrame& f = s.run(loads({0, 0, 0, 0, 0, 4}));
    EXPECT_NEAR(f.scale[0], 0.5f, 1e-5f);
    // The distance to the class scale decays exponentially, with about a tenth left after 0.12 s.
    // One frame keeps 0.727 of it, so the old emitter stands near 0.86 while the new ones start at
    // 0.5.
    const float kept = std::exp(-2.3f * (1.0f / 60.0f) / 0.12f);
    EXPECT_NEAR(f.emitters[0].scale, 0.5f + 0.5f * kept, 1e-4f);  // 27.3 % of the way
    EXPECT_NEAR(f.emitters[1].scale, 0.5f, 1e-5f);                // new: at once
}

TEST(SpfxBudget, FrameCountsOfParticlesRingsAndDecals) {
    Scene s;
    const SpfxFrame& f = s.run(loads({2, 2, 2}));
    // Three emitters of weight 2 give 40 particles each at the normal level and 120 each at the
    // high one, where the third ring is also let through.
    EXPECT_EQ(f.particles, 120u);
    EXPECT_EQ(f.rings, 2u);  // capped at the normal level
    EXPECT_EQ(f.decals, 3u);
    EXPECT_GT(f.cover, 0.0f);

    Scene high(1);
    EXPECT_EQ(high.run(loads({2, 2, 2})).particles, 360u);
    EXPECT_EQ(high.core->frame().rings, 3u);

    Scene pressed;
    pressed.core->set_pressure(0.375f);  // particle factor 0.75
    // One emitter's 40 particles times the factor of 0.75 make 30. The emitter carries the same
    // factor in particle_scale, so count and emission agree.
    EXPECT_EQ(pressed.run(loads({2})).particles, 30u);
    EXPECT_NEAR(pressed.core->frame().emitters[0].particle_scale, 0.75f, 1e-6f);
}

}  // namespace
}  // namespace qel::spfx
