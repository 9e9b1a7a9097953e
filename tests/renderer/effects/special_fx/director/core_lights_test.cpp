// Effect lights and screen accents through whole frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "director_fixture.h"

namespace qel::spfx {
namespace {

using test::make_class;
using test::make_draw;
using test::make_hero;
using test::Scene;

// Feeds hand-made draws through whole director frames and checks the lights and screen accents
// that come out. A Scene holds the heroes, the clock and the core, and run() takes pairs of draw
// and class and gives back the frame. Its optional second argument is the time that passes after
// that frame, so it sets how old things are in the next one. Emitters keep their identity from
// frame to frame through the node number given to make_draw; reusing a number continues an effect
// and a new number starts one. Tests that need ageing or hold-back therefore depend on the order
// of their runs.
TEST(SpfxLights, ShotsOfOneHeroAndTickShareALight) {
    Scene s;
    s.heroes[0] = make_hero(0, {0, 0, 20});
    const ClassResult shot = make_class(Category::shot, 1, 7);
    auto shots = [&](std::uint32_t first, std::uint32_t n) {
        std::vector<std::pair<DrawInput, ClassResult>> d;
        for (std::uint32_t i = first; i < first + n; ++i) d.push_back({make_draw(i, 0, {0.1f * i, 0, 20}), shot});
        return d;
    };
    EXPECT_EQ(s.run(shots(1, 5)).light_count, 1u);
    // The flush and the five second jump separate the second half from the first, so the five
    // shots above cannot join the groups counted below.
    s.core->flush();
    s.time += 5.0f;
    // Shots 11 and 12 are born here, and the 1/30 s step puts the birth of shots 3 to 5 one tick
    // later. Owner and entry are the same for all five, so the birth tick alone splits them into
    // two lights.
    s.run(shots(11, 2), 1.0f / 30.0f);
    std::vector<std::pair<DrawInput, ClassResult>> later = shots(11, 2);
    for (const auto& d : shots(3, 3)) later.push_back(d);
    const SpfxFrame& f = s.run(later);  // two shots born a tick before the other three
    EXPECT_EQ(f.light_count, 2u);
    EXPECT_EQ(f.emitters[0].owner, 0);
}

TEST(SpfxLights, OwnerlessEffectsShareALightWithinOneCell) {
    struct Case {
        // The second pair is only 0.2 apart but lies on both sides of the cell border at 5.0,
        // while the first is 1.0 apart inside one cell. Grouping goes by cell, not by distance.
        float x0, x1;
        std::uint32_t lights;
    };
    // The cell is 4 units = 5 world units wide.
    const Case cases[] = {{1.0f, 2.0f, 1}, {4.9f, 5.1f, 2}};
    for (const Case& c : cases) {
        Scene s;
        const ClassResult k = make_class(Category::impact, 1, 3);
        const SpfxFrame& f = s.run({{make_draw(1, 0, {c.x0, 1, 20}), k}, {make_draw(2, 0, {c.x1, 1, 20}), k}});
        EXPECT_EQ(f.light_count, c.lights) << c.x0 << " " << c.x1;
    }
}

TEST(SpfxLights, OnlyTheStrongest32GroupsBecomeLights) {
    Scene s(1);
    std::vector<std::pair<DrawInput, ClassResult>> draws;
    for (std::uint16_t i = 0; i < 40; ++i) {
        // A separate entry number for each draw keeps the 40 effects in 40 groups although they
        // lie within 0.4 units of each other.
        draws.push_back({make_draw(i + 1u, 0, {0.01f * i, 0, 20}), make_class(Category::impact, 0, i + 1u)});
    }
    s.run(draws);
    // The same nodes run again with intensities from 0 to 39/40, so strength rises with the index.
    // With 32 places for 40 groups, indices 0 to 7 must drop out and 8 to 39 stay.
    for (std::uint16_t i = 0; i < 40; ++i) draws[i].first.intensity = static_cast<float>(i) / 40.0f;
    const SpfxFrame& f = s.run(draws);
    ASSERT_EQ(f.light_count, kMaxLights);
    std::set<std::uint32_t> lit;
    for (std::uint32_t k = 0; k < f.light_count; ++k) lit.insert(f.lights[k].emitter);
    for (std::uint32_t i = 0; i < 40; ++i) EXPECT_EQ(lit.count(i) == 1, i >= 8) << i;
    // Lights are expected strongest first; equal neighbours are allowed.
    for (std::uint32_t k = 1; k < f.light_count; ++k) EXPECT_GE(f.lights[k - 1].intensity, f.lights[k].intensity);
}

TEST(SpfxLights, TheSumOfPeaksIsCappedByTheLevel) {
    // Boss effects flicker above their budgeted weight, so their peaks sum past
    // the normal cap of 4.
    Scene s;
    std::vector<std::pair<DrawInput, ClassResult>> draws;
    for (std::uint16_t i = 0; i < 4; ++i) {
        ClassResult k = make_class(Category::magic, 3, i + 1u);
        k.flags = kClassBoss;
        draws.push_back({make_draw(i + 1u, 0, {0.1f * i, 0, 20}), k});
    }
    const SpfxFrame& f = s.run(draws);
    ASSERT_EQ(f.light_count, 4u);
    float sum = 0.0f;
    for (std::uint32_t k = 0; k < 4; ++k) sum += f.lights[k].intensity;
    // The cap has to hold for the lights themselves and for the total that the frame reports, so
    // the sum is taken by hand and compared with both.
    EXPECT_NEAR(sum, 4.0f, 1e-4f);
    EXPECT_NEAR(f.light_sum, 4.0f, 1e-4f);
    EXPECT_EQ(f.lights_summed, 4u);
    // The radius of a boss light is a quarter larger: 6 units x 1.25.
    EXPECT_NEAR(f.lights[0].range, 6.0f * 1.25f * 1.25f * std::min(1.0f, 0.6f + 0.4f * s.core->light_scale(3)), 1e-4f);
}

TEST(SpfxLights, NearestLightsCastShadowsWithinTheBudget) {
    auto depths = [](std::initializer_list<float> zs) {
        std::vector<std::pair<DrawInput, ClassResult>> d;
        std::uint16_t i = 0;
        for (float z : zs) {
            // Node and entry both come from the position in the list, so each depth becomes a
            // light of its own, and a second call with the same length continues the same nodes at
            // new depths.
            ++i;
            d.push_back({make_draw(i, 0, {0, 0, z}), make_class(Category::impact, 2, i)});
        }
        return d;
    };
    Scene normal;
    EXPECT_EQ(normal.run(depths({10, 20, 30, 40})).lights_shadowed, 0u);

    Scene high(1);
    high.core->set_pressure(0.125f);  // shadow factor 0.5: 2 of 4
    // The depths are out of order so that picking the first two lights would fail. The limit of 25
    // in the loop parts the two nearest, 10 and 20, from 30 and 40.
    const SpfxFrame& f = high.run(depths({30, 10, 40, 20}));
    EXPECT_EQ(f.lights_shadowed, 2u);
    for (std::uint32_t k = 0; k < f.light_count; ++k) {
        EXPECT_EQ(f.lights[k].shadowed, f.lights[k].view_pos[2] < 25.0f ? 1 : 0) << f.lights[k].view_pos[2];
    }
    // The nodes live on but change places: the second moves from 10 to 30 and must lose its
    // shadow, the third comes from 40 to 20 and must gain one. The choice follows the present
    // depth, not the last frame's holders.
    const SpfxFrame& g = high.run(depths({40, 30, 20, 10}));
    for (std::uint32_t k = 0; k < g.light_count; ++k) {
        EXPECT_EQ(g.lights[k].shadowed, g.lights[k].view_pos[2] < 25.0f ? 1 : 0) << g.lights[k].view_pos[2];
    }
}

TEST(SpfxLights, AGroupsLightStaysNearItsStrongestEmitter) {
    Scene s;
    // One entry in one cell: the strong emitter at x 0.1 (radius 1), two weaker at 4.9.
    DrawInput strong = make_draw(1, 0, {0.1f, 1, 20}, 1.0f);
    const SpfxFrame& f = s.run({{strong, make_class(Category::impact, 2, 3)},
                                {make_draw(2, 0, {4.9f, 1, 20}), make_class(Category::impact, 1, 3)},
                                {make_draw(3, 0, {4.9f, 1, 20}), make_class(Category::impact, 1, 3)}});
    ASSERT_EQ(f.light_count, 1u);
    const SpfxLight& l = f.lights[0];
    // The light names the strongest emitter of its group, here the one of weight 2 at index 0.
    EXPECT_EQ(l.emitter, 0u);
    // The two emitters at 4.9 draw the common centre more than one radius away from 0.1, so the
    // light stops at 0.1 + 1.0 = 1.1. In y all three agree and nothing moves.
    EXPECT_NEAR(l.world_pos[0], 1.1f, 1e-4f);  // pulled back to one radius, towards the centre
    EXPECT_NEAR(l.world_pos[1], 1.0f, 1e-4f);
    EXPECT_NEAR(l.view_pos[0], 1.1f, 1e-4f);
    // A white palette gives a white light.
    EXPECT_NEAR(l.rgb[0], 1.0f, 1e-5f);
}

TEST(SpfxLights, LayerMaskAndNoLightFlags) {
    Scene masked(0, {{"QEL_SPFX_LAYERS", "1"}});
    EXPECT_EQ(masked.run({{make_draw(1, 0, {0, 0, 20}), make_class(Category::impact, 2, 1)}}).light_count, 0u);
    Scene s;
    ClassResult dark = make_class(Category::impact, 2, 1);
    dark.flags = kClassNoLight;
    DrawInput quiet = make_draw(2, 0, {0, 0, 20});
    quiet.no_estimate = 1;
    // Both effects run in one frame, one barred by its class flag and the other by its draw, so a
    // count of zero proves both at once.
    EXPECT_EQ(s.run({{make_draw(1, 0, {0, 0, 20}), dark}, {quiet, make_class(Category::impact, 2, 2)}}).light_count,
              0u);
}

TEST(SpfxAccents, AHeavyOwnerRaisedAttackFlashesAndKicks) {
    Scene s;
    s.heroes[0] = make_hero(0, {0, 0, 20});
    // The class alone has weight 2. The hero's action lifts the emitter to 4, which the first
    // check below confirms before the accents are read.
    s.heroes[0].action = 0x46;  // turbo, weight 4
    ClassResult turbo = make_class(Category::turbo, 2, 1);
    turbo.cls = 0;
    const SpfxFrame& f = s.run({{make_draw(1, 0, {0, 0, 20}), turbo}});
    EXPECT_EQ(f.emitters[0].weight, 4);
    EXPECT_NEAR(f.flash_amount, 0.25f, 1e-6f);
    EXPECT_NEAR(f.flash_level, 0.25f, 1e-6f);
    EXPECT_NEAR(f.kick, 0.6f, 1e-6f);
    // The effect sits at x 0 in front of the camera, so the flash is centred across the screen and
    // the kick has no sideways part.
    EXPECT_NEAR(f.flash_centre[0], 0.5f, 1e-5f);
    EXPECT_NEAR(f.kick_dir[0], 0.0f, 1e-5f);
    ASSERT_EQ(s.core->flashes().size(), 1u);
    // A flash of three frames loses a third of its strength per 1/60 s, which is where the 2/3 in
    // the next check comes from.
    EXPECT_NEAR(s.core->flashes()[0].duration, 3.0f / 60.0f, 1e-7f);

    // One frame later the flash has faded by a third.
    const SpfxFrame& g = s.run({{make_draw(1, 0, {0, 0, 20}), turbo}}, 0.5f);
    EXPECT_NEAR(g.flash_amount, 0.25f * (2.0f / 3.0f), 1e-4f);
    // Half a second on, a new attack of the same owner and category is held back.
    EXPECT_NEAR(s.run({{make_draw(2, 0, {0, 0, 20}), turbo}}, 0.6f).flash_amount, 0.0f, 1e-6f);
    // After a second it fires again.
    EXPECT_NEAR(s.run({{make_draw(3, 0, {0, 0, 20}), turbo}}).flash_amount, 0.25f, 1e-6f);
}

TEST(SpfxAccents, AtMost16FlashesLive) {
    // Each hero raises one category at a time; a new category or a higher
    // weight fires again, four flashes per frame.
    Scene s;
    for (int h = 0; h < 4; ++h) s.heroes[h] = make_hero(static_cast<std::int8_t>(h), {2.0f * h, 0, 20});
    const std::uint32_t actions[] = {0x45, 0x46, 0x47, 0x71, 0x5C};
    const Category categories[] = {Category::turbo, Category::turbo, Category::combo, Category::combo,
                                   Category::magic};
    std::uint32_t node = 1;
    for (int k = 0; k < 5; ++k) {
        std::vector<std::pair<DrawInput, ClassResult>> draws;
        for (int h = 0; h < 4; ++h) {
            s.heroes[h].action = actions[k];
            // Rounds 0 and 1 share turbo and rounds 2 and 3 share combo, so the second of each
            // pair can fire only because its action weighs more.
            ClassResult c = make_class(categories[k], 2, static_cast<std::uint16_t>(k + 1));
            c.cls = static_cast<std::uint8_t>(h);
            draws.push_back({make_draw(node++, 0, {2.0f * h, 0, 20}), c});
        }
        s.run(draws);
        // The count goes 4, 8, 12, 16 and then stays at 16, although the fifth round raises four
        // more.
        EXPECT_EQ(s.core->flashes().size(), std::min<std::size_t>(16, 4u * (k + 1))) << k;
    }
}

TEST(SpfxAccents, NoFlashOption) {
    Scene s;
    // The set-up below is the one that gives a flash of 0.25 and a kick of 0.6 in the heavy attack
    // test. With this option both stay at zero and no flash is even stored.
    s.core->configure(0, false, true, SpfxSwitches{});
    s.heroes[0] = make_hero(0, {0, 0, 20});
    s.heroes[0].action = 0x46;
    ClassResult turbo = make_class(Category::turbo, 2, 1);
    turbo.cls = 0;
    const SpfxFrame& f = s.run({{make_draw(1, 0, {0, 0, 20}), turbo}});
    EXPECT_FLOAT_EQ(f.flash_amount, 0.0f);
    EXPECT_FLOAT_EQ(f.kick, 0.0f);
    EXPECT_TRUE(s.core->flashes().empty());
}

}  // namespace
}  // namespace qel::spfx
