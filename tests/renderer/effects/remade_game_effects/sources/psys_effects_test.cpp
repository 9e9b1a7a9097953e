/*
 * Particle systems are classified by their colour and blend, and their newly born particles are
 * turned into flame or wisp groups and into decals. The profile tests call particle_profile
 * directly; the others run emit_particle_systems through the fixture, which keeps the effect frame
 * between calls. Birth is judged from the age last seen for a system and slot, so tests either
 * step through ages, use another system id or clear the spawn book to make a particle new again.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/psys_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/sources/particle_profile.h"

namespace qel::effects {
namespace {

// A particle of colour 0xAARRGGBB (stored blue, green, red, alpha).
scene::Particle particle(std::int16_t slot, float age, std::uint32_t argb, float size = 0.5f) {
    scene::Particle p;
    p.slot = slot;
    p.age = age;
    p.position[0] = 1;
    p.position[1] = 2;
    p.position[2] = 3;
    p.velocity[1] = 0.1f;
    p.size = size;
    // For 0xFFE68019 the four bytes become 0x19, 0x80, 0xE6 and 0xFF.
    p.rgba[0] = argb & 0xFF;
    p.rgba[1] = (argb >> 8) & 0xFF;
    p.rgba[2] = (argb >> 16) & 0xFF;
    p.rgba[3] = argb >> 24;
    return p;
}

// A system owns no particles; it names a range in the shared list by first index and count.
scene::ParticleSystem system(std::uint32_t id, std::uint32_t first, std::uint32_t count) {
    scene::ParticleSystem s;
    s.node = id;
    s.first_particle = first;
    s.particle_count = count;
    return s;
}

class PsysEffectsTest : public ::testing::Test {
protected:
    EffectFrame fx;
    DecalPool decals{16};
    FootprintTracker steps;
    std::vector<scene::ParticleSystem> systems;
    std::vector<scene::Particle> particles;

    // Opens an effect frame 1/30 s after the last and runs the phase.
    std::uint32_t frame(int fx_level = 1, int decals_level = 0, float load = 1) {
        fx.begin({t_, 0}, decals, steps);
        t_ += 1 / 30.0f;
        FxGateInput in;
        in.fx_level = fx_level;
        in.has_particles = true;
        in.decals_level = decals_level;
        in.has_decals = true;
        in.mode = 0x400F;
        // The load scale shrinks the particle budget, which is how a test can make it run out in
        // the middle of a system.
        in.load_scale = load;
        FxSourceContext ctx{fx, decals, fx_gates(in)};
        PsysFrame pf{systems, particles, 1, {}};
        emit_particle_systems(ctx, pf);
        // What was spent is counted in the context of this frame, so it starts anew with each
        // call.
        return ctx.spent;
    }
    float t_ = 5;
};

TEST(ParticleProfileTest, ClassifiesByWeightedColourAndBlend) {
    struct Case {
        const char* what;
        std::uint32_t argb;
        std::uint8_t blend, state;
        std::uint8_t kind;
    };
    // The same colour can change kind with the blend: deep blue is 5 with blend 1 and state 5, but
    // 3 with blend 4 and state 1. Opacity matters as well, as the two dark grey rows show, and
    // blend 2 with state 0 gives kind 0 even for orange.
    const Case cases[] = {
        {"orange flame", 0xFFE68019u, 1, 5, 1},
        {"dark red without glow", 0xFF602010u, 1, 5, 6},
        {"green", 0xFF20C020u, 1, 5, 4},
        {"pale blue", 0xFF80C0FFu, 1, 5, 9},
        {"deep blue", 0xFF2040C0u, 1, 5, 5},
        {"deep blue glowing", 0xFF2040C0u, 4, 1, 3},
        {"magenta", 0xFFFF00FFu, 1, 5, 3},
        {"white", 0xFFF0F0F0u, 1, 5, 7},
        {"faint white glowing", 0x50F0F0F0u, 4, 1, 2},
        {"grey glowing", 0xFF909090u, 4, 1, 2},
        {"dark grey dense", 0xFF202020u, 1, 5, 0},
        {"dark grey faint", 0x4C1A1A1Au, 1, 5, 8},
        {"switched-off blend", 0xFFE68019u, 2, 0, 0},
    };
    for (const Case& c : cases) {
        // Both particles have one colour, so their weights cannot affect the result.
        const scene::Particle p[] = {particle(0, 0.1f, c.argb), particle(1, 0.2f, c.argb)};
        EXPECT_EQ(particle_profile(system(1, 0, 2), p, c.blend, c.state).kind, c.kind) << c.what;
    }
    // No particles (or no weight): kind 8, value 0.5.
    const ParticleProfile none = particle_profile(system(1, 0, 0), {}, 1, 5);
    EXPECT_EQ(none.kind, 8);
    EXPECT_FLOAT_EQ(none.value, 0.5f);
}

TEST(ParticleProfileTest, WeightsBySizeAndOpacityAndHashesTheIdentity) {
    // A big red particle outweighs a small blue one.
    const scene::Particle p[] = {particle(0, 0.1f, 0xFFE68019u, 4), particle(1, 0.1f, 0xFF2040C0u, 0.1f)};
    // The sizes are 4 and 0.1 at equal opacity, so the orange decides the kind although there is
    // one particle of each colour.
    scene::ParticleSystem s = system(0x1234, 0, 2);
    s.header = 0x55;
    s.texture = 0x10002;
    const ParticleProfile a = particle_profile(s, p, 1, 5);
    EXPECT_EQ(a.kind, 1);
    EXPECT_GT(a.value, 0.35f);
    EXPECT_LE(a.value, 1.0f);
    // This repeats the seed computation: the FNV-1a steps applied to whole 32-bit words in the
    // order header, node, texture. The upper 24 bits of the hash are then scaled to the range 0 to
    // 1.
    std::uint32_t h = 0x811c9dc5u;
    for (std::uint32_t w : {0x55u, 0x1234u, 0x10002u}) h = (h ^ w) * 16777619u;
    EXPECT_FLOAT_EQ(a.seed, static_cast<float>((h >> 8) / 16777215.0));
    s.texture = 0x10003;
    EXPECT_NE(particle_profile(s, p, 1, 5).seed, a.seed);
}

TEST_F(PsysEffectsTest, NewbornByAgeAndSlotReuse) {
    systems = {system(7, 0, 2)};
    // The limit for a first sight is 1.6 s, so slot 0 at 1.7 counts as an old particle and only
    // slot 1 makes a flame.
    particles = {particle(0, 1.7f, 0xFFE68019u), particle(1, 0.2f, 0xFFE68019u)};
    frame();
    ASSERT_EQ(fx.groups.size(), 1u) << "only the particle first seen younger than 1.6 s";
    EXPECT_EQ(fx.groups[0].kcfs[0], static_cast<std::uint32_t>(FxKind::flame));

    struct Case {
        float before, after;
        bool reborn;
    };
    // A slot counts as reused when its age falls far enough: a drop of 0.5 s is a new particle, a
    // drop of 0.3 s is not. Both later ages are above 1.6, so the first-sight rule cannot be what
    // makes the group.
    for (const Case c : {Case{2.4f, 1.9f, true}, Case{2.4f, 2.1f, false}}) {
        // The system still claims two particles while the list now holds one, and the listed one
        // must be handled all the same.
        particles = {particle(3, c.before, 0xFFE68019u)};
        frame();
        particles = {particle(3, c.after, 0xFFE68019u)};
        frame();
        EXPECT_EQ(fx.groups.size(), c.reborn ? 1u : 0u) << c.before << " -> " << c.after;
    }
}

TEST_F(PsysEffectsTest, FlameGroupTakesTheParticlesPlaceAndScaledVelocity) {
    systems = {system(7, 0, 1)};
    particles = {particle(4, 0.0f, 0xFF201008u, 2.0f)};  // dark: colour raised to the flame floor
    // The blue byte stays at 0x08, about 0.03, which is what the raise to 0.1 is checked on.
    particles[0].rgba[2] = 0xF0;                          // but red enough to stay a flame system
    particles[0].rgba[1] = 0x80;
    frame(2);
    ASSERT_EQ(fx.groups.size(), 1u);
    const FxGroup& g = fx.groups[0];
    EXPECT_FLOAT_EQ(g.pos_radius[0], 1);
    EXPECT_FLOAT_EQ(g.pos_radius[3], 0.28f * 1.15f);  // size 2 clamped to 1.15
    // The velocity of 0.1 becomes 0.1 * 30 * 0.35 + 0.5 = 1.55, the last term being added lift.
    EXPECT_FLOAT_EQ(g.vel_spread[1], 0.1f * 30 * 0.35f + 0.5f);
    EXPECT_FLOAT_EQ(g.col_heat[2], 0.1f);  // blue raised to 0.1
    // The seed depends on the system, the slot and the frame, so it can be worked out again from
    // those three.
    EXPECT_EQ(g.kcfs[3], fx_seed(7, 4, fx.frame_counter));
}

TEST_F(PsysEffectsTest, SwitchedOffOrUnevaluatedSystemsMakeNothing) {
    // The three newborn flames would normally make groups and a decal with these gates, so an
    // empty result is due to the variant alone.
    for (int variant = 0; variant < 3; ++variant) {
        systems = {system(9, 0, 3)};
        if (variant == 0) systems[0].h_37 = 0xFF;
        if (variant == 1) systems[0].flags = 0x40000000u;
        if (variant == 2) systems[0].first_particle = 3;  // past the list
        particles = {particle(0, 0, 0xFFE68019u), particle(1, 0, 0xFFE68019u), particle(2, 0, 0xFFE68019u)};
        fx.spawn_book.clear();
        frame(1, 1);
        EXPECT_TRUE(fx.groups.empty()) << variant;
        EXPECT_TRUE(decals.items().empty()) << variant;
    }
}

TEST_F(PsysEffectsTest, MagicWispsOnlyAtTheHighLevelAndOnlyForSaturatedColours) {
    systems = {system(3, 0, 1)};
    particles = {particle(0, 0, 0xFFFF00FFu)};  // magenta: element 3
    frame(1);
    EXPECT_TRUE(fx.groups.empty());
    // The slot was already seen in the level 1 frame; forgetting it makes the same particle
    // newborn again.
    fx.spawn_book.clear();
    frame(2);
    ASSERT_EQ(fx.groups.size(), 1u);
    EXPECT_EQ(fx.groups[0].kcfs[0], static_cast<std::uint32_t>(FxKind::wisp));
    EXPECT_FLOAT_EQ(fx.groups[0].col_heat[0], 1);
    // Magenta has no green, so the 0.2 shows the lowest value a wisp's colour channel is given
    // here.
    EXPECT_FLOAT_EQ(fx.groups[0].col_heat[1], 0.2f);
    EXPECT_FLOAT_EQ(fx.groups[0].col_heat[2], 1);

    // A green system (element 4) whose one newborn particle is grey.
    systems = {system(4, 0, 4)};
    // The three old particles of size 3 outweigh the grey one of size 0.1, so the system stays
    // green. They are too old to emit, and the newborn one fails on its own colour.
    particles = {particle(0, 1.7f, 0xFF20C020u, 3), particle(1, 1.7f, 0xFF20C020u, 3),
                 particle(2, 1.7f, 0xFF20C020u, 3), particle(3, 0.1f, 0xFF808080u, 0.1f)};
    frame(2);
    EXPECT_TRUE(fx.groups.empty());
}

TEST_F(PsysEffectsTest, DecalEventsWithoutGpuEffectsAndBudgetSpentMidSystem) {
    // Three newborn flame particles with GPU effects off: a scorch, no groups.
    systems = {system(5, 0, 3)};
    particles = {particle(0, 0, 0xFFE68019u), particle(1, 0, 0xFFE68019u), particle(2, 0, 0xFFE68019u)};
    // Effect level 0 gives no groups, but births are still counted for the decal event.
    frame(0, 1);
    EXPECT_TRUE(fx.groups.empty());
    ASSERT_EQ(decals.items().size(), 1u);
    EXPECT_EQ(decals.items()[0].kind, DecalKind::scorch);

    // A budget of 3 (load scale 0.01 of 320) for 5 newborn flames: 3 groups,
    // while all 5 births count in the event (its decal is wider).
    decals.clear();
    fx.spawn_book.clear();
    systems = {system(6, 0, 5)};
    particles.clear();
    for (std::int16_t i = 0; i < 5; ++i) particles.push_back(particle(i, 0, 0xFFE68019u));
    EXPECT_EQ(frame(1, 1, 0.01f), 3u);
    EXPECT_EQ(fx.groups.size(), 3u);
    ASSERT_EQ(decals.items().size(), 1u);
    // Five births give 0.375 + 0.6 = 0.975, inside the clamp; counting just the three paid for
    // would give 0.735.
    EXPECT_FLOAT_EQ(decals.items()[0].radius, std::clamp(0.75f * 0.5f + 0.12f * 5, 0.45f, 1.6f));
}

}  // namespace
}  // namespace qel::effects
