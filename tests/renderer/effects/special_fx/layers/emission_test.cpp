// Particle emission on synthetic frames: a finisher's front-loaded burst
// and its trickle, an ambient stream, the proportional shrink of every
// group when the pool's free part is short (rounded down per group), kind
// names and aliases in recipes, the one-time arc burst, the valkyrie's
// feathers, blood's empty mix and the colour pull towards the element.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "runtime/renderer/effects/special_fx/frame/element.h"
#include "runtime/renderer/effects/special_fx/layers/particles/emission.h"

namespace qel::spfx {
namespace {

// One step of 1/60 s makes the loop counts below read as time: 15 prepares are a quarter second
// and 120 are two seconds.
constexpr float kDt = 1.0f / 60.0f;

// One synthetic frame and its view, which a test hands to prepare again and again without
// advancing anything itself. The references add returns point into the frame owned here, so they
// must not outlive this object.
struct Frame {
    std::unique_ptr<SpfxFrame> f = std::make_unique<SpfxFrame>();
    SpfxView v;
    Frame() {
        f->dt = kDt;
        f->unit = 1.0f;
        v.height = 1080;
        v.width = 1920;
    }
    SpfxEmitter& add(std::uint8_t w, Element el) {
        SpfxEmitter& e = f->emitters[f->count++];
        e = SpfxEmitter{};
        // The count has already been raised here, so ids start at 1 and differ between the
        // emitters of one frame.
        e.id = f->count;
        e.weight = w;
        e.element = std::uint8_t(el);
        e.intensity = 1.0f;
        e.pixels = 1e6f;  // cover 1
        e.radius = 1.0f;
        return e;
    }
};

// Replaces the recipe's particle list. Shares are stored as given and need not sum to 1, because
// recipe_mix does the scaling. Names must stay shorter than 15 characters, or strncpy writes no
// closing zero.
void set_kinds(SpfxRecipe& r, std::initializer_list<std::pair<const char*, float>> kinds) {
    r.particle_count = 0;
    for (auto [name, share] : kinds) {
        std::strncpy(r.particles[r.particle_count].kind, name, 15);
        r.particles[r.particle_count++].share = share;
    }
}

// new_particles counts the latest prepare alone, so both phases have to add it up frame by frame.
TEST(ParticleEmission, AFinisherBurstsOverAQuarterSecondThenTrickles) {
    ParticleEmission pe;
    Frame fr;
    fr.add(4, Element::fire);
    std::uint32_t burst = 0;
    for (int i = 0; i < 15; ++i) {
        pe.prepare(*fr.f, fr.v, nullptr);
        burst += pe.new_particles();
    }
    // Each kind emits whole particles and keeps its fraction for later, so four kinds can hold
    // back just under one each: the total may fall to 176 but must not pass the budget of 180.
    EXPECT_LE(burst, 180u);
    EXPECT_GE(burst, 176u);  // fractions of four kinds may still wait
    std::uint32_t trickle = 0;
    for (int i = 0; i < 120; ++i) {
        pe.prepare(*fr.f, fr.v, nullptr);
        trickle += pe.new_particles();
    }
    // Two seconds at 0.2 x 180 = 36 a second make 72, with 5 either way for the carried fractions.
    EXPECT_NEAR(double(trickle), 2.0 * 0.2 * 180.0, 5.0);  // 0.2 x budget x b per second
}

TEST(ParticleEmission, AnAmbientEmitterStreams) {
    ParticleEmission pe;
    Frame fr;
    fr.add(0, Element::light).particle_scale = 25.0f;  // budget 100
    std::uint32_t total = 0;
    for (int i = 0; i < 120; ++i) {
        pe.prepare(*fr.f, fr.v, nullptr);
        total += pe.new_particles();
    }
    // The budget is a rate for an ambient emitter: 100 a second over 120 frames of 1/60 s gives
    // 200.
    EXPECT_NEAR(double(total), 200.0, 3.0);
}

TEST(ParticleEmission, AShortPoolShrinksEveryGroupRoundedDown) {
    ParticleEmission pe;
    // Of 4096 places 3000 are taken by the seeded batch, which leaves 1096 for the 2000 particles
    // wanted below.
    pe.configure(4096, false, 0.0f);
    pe.seed_batch(3000, 10.0f);
    Frame fr;
    SpfxRecipe r;
    set_kinds(r, {{"ember", 0.3f}, {"spark", 0.7f}});
    SpfxEmitter& e = fr.add(2, Element::none);
    e.recipe = &r;
    e.particle_scale = 50.0f;  // budget 40 x 50 = 2000, all in the first frame
    e.age = 1.0f;
    pe.prepare(*fr.f, fr.v, nullptr);
    ASSERT_EQ(pe.groups().size(), 2u);
    // Each group is scaled by free / wanted in whole numbers: ember wants 0.3 x 2000 = 600 and
    // gets 328.8 cut to 328, spark wants 1400 and gets 767.2 cut to 767. Rounding down keeps the
    // sum, 1095, within the 1096 free; rounding to nearest would also give spark 767 but ember
    // 329.
    EXPECT_EQ(pe.groups()[0].idx[1], 600u * 1096u / 2000u);   // 328
    EXPECT_EQ(pe.groups()[1].idx[1], 1400u * 1096u / 2000u);  // 767
    // idx[0] is where a group starts among the frame's new particles, so the second group begins
    // at the first one's count.
    EXPECT_EQ(pe.groups()[1].idx[0], 328u);
    EXPECT_EQ(pe.new_particles(), 1095u);
    // The estimate still shows the seeded 3000 and leaves out the 1095 this very prepare has just
    // handed out.
    EXPECT_EQ(pe.live_estimate(), 3000u);
}

TEST(ParticleEmission, RecipeKindsAliasesAndUnknownNames) {
    ParticleEmission pe;
    SpfxEmitter e;
    SpfxRecipe r;
    e.recipe = &r;
    set_kinds(r, {{"smoke_puff", 1.0f}});
    Mix m = pe.recipe_mix(e);
    ASSERT_EQ(m.count, 1u);
    EXPECT_EQ(m.kind[0], std::uint8_t(PartKind::smoke));
    // The unknown name is dropped and the rest are scaled up to sum to 1: 0.25 / (0.25 + 0.25) =
    // 0.5. Their order in the recipe is kept.
    set_kinds(r, {{"embr", 0.5f}, {"spark", 0.25f}, {"light_mote", 0.25f}});
    m = pe.recipe_mix(e);
    ASSERT_EQ(m.count, 2u);
    EXPECT_EQ(m.kind[0], std::uint8_t(PartKind::spark));
    EXPECT_FLOAT_EQ(m.share[0], 0.5f);
    EXPECT_EQ(m.kind[1], std::uint8_t(PartKind::mote));
    // When no name is known the mix is empty, so there is no sum to divide by and no default kind
    // steps in.
    set_kinds(r, {{"nothing", 1.0f}});
    EXPECT_EQ(pe.recipe_mix(e).count, 0u);
}

TEST(ParticleEmission, ElementMixesWithTheValkyrieAndBloodRules) {
    const Mix v = element_mix(std::uint8_t(Element::ice), 1);
    ASSERT_EQ(v.count, 4u);
    // The feather takes 0.3 and the element's own three shares are multiplied by 0.7 to make room:
    // 0.55, 0.3 and 0.15 become 0.385, 0.21 and 0.105, and the total stays 1.
    const float want[4] = {0.385f, 0.21f, 0.105f, 0.3f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(v.share[i], want[i], 1e-6);
    EXPECT_EQ(v.kind[3], std::uint8_t(PartKind::feather));
    EXPECT_EQ(element_mix(std::uint8_t(Element::blood), -1).count, 0u);
    EXPECT_EQ(element_mix(std::uint8_t(Element::fire), 7).kind[0], std::uint8_t(PartKind::cel_puff));  // the jester
    // An element number outside the table falls back to a mix led by motes.
    EXPECT_EQ(element_mix(99, -1).kind[0], std::uint8_t(PartKind::mote));

    ParticleEmission pe;
    Frame fr;
    fr.add(3, Element::blood);
    for (int i = 0; i < 10; ++i) pe.prepare(*fr.f, fr.v, nullptr);
    EXPECT_EQ(pe.new_particles(), 0u);
}

TEST(ParticleEmission, ANewElectricEffectAddsOneArcBurstOnce) {
    ParticleEmission pe;
    Frame fr;
    SpfxEmitter& e = fr.add(2, Element::electric);
    e.flags = kEmitterNew;
    // The low byte of col[3] holds the group's particle kind, so the other bits have to be masked
    // off before comparing.
    auto bursts = [&] {
        std::uint32_t n = 0;
        for (const auto& g : pe.groups()) n += (g.col[3] & 0xFF) == std::uint32_t(PartKind::arc_burst) ? 1 : 0;
        return n;
    };
    pe.prepare(*fr.f, fr.v, nullptr);
    EXPECT_EQ(bursts(), 1u);
    // The emitter still carries kEmitterNew here, so the flag alone must not trigger a burst: the
    // emission object has to remember that this emitter already had its own.
    pe.prepare(*fr.f, fr.v, nullptr);
    EXPECT_EQ(bursts(), 0u);
}

TEST(ParticleEmission, TheRimIsPulledTowardsTheElementTone) {
    SpfxEmitter e;
    e.element = std::uint8_t(Element::fire);
    for (int c = 0; c < 3; ++c) e.palette.rim[c] = 0.5f, e.palette.core[c] = 1.0f;  // grey rim: pulled fully
    float core[3], rim[3];
    ParticleEmission::art_colours(e, core, rim);
    // A grey rim has no hue of its own and takes the fire tone whole, while the core goes only 0.7
    // of the way: its blue moves from 1 towards 0.4 and ends at 0.58.
    EXPECT_NEAR(rim[0], 1.0f, 1e-5);
    EXPECT_NEAR(rim[1], 0.38f, 1e-5);
    EXPECT_NEAR(core[2], 1.0f + (0.4f - 1.0f) * 0.7f, 1e-5);
    e.element = std::uint8_t(Element::none);
    ParticleEmission::art_colours(e, core, rim);
    // Without an element there is no tone to pull towards, and the palette's rim comes through
    // unchanged.
    EXPECT_FLOAT_EQ(rim[1], 0.5f);
}

TEST(ParticleEmission, GroupsCarryTheEmittersShapeAndSeedsDiffer) {
    ParticleEmission pe;
    Frame fr;
    SpfxEmitter& e = fr.add(4, Element::fire);
    e.radius = 4.0f;  // a disc spawn
    e.point_count = 2;
    pe.prepare(*fr.f, fr.v, nullptr);
    ASSERT_FALSE(pe.groups().empty());
    EXPECT_EQ(pe.samples().size(), 8u);
    const GroupGpu& g = pe.groups()[0];
    // The spawn extent is 0.7 of the emitter's radius: 0.7 x 4 = 2.8. The particle radius checked
    // below stays within a tenth of it, 0.4.
    EXPECT_FLOAT_EQ(g.ext[1], 2.8f);
    EXPECT_EQ(g.ext[3], 1.0f);
    EXPECT_LE(g.pos_radius[3], 0.4f);
    EXPECT_EQ(g.idx[3], 2u);
    std::uint32_t s0, s1;
    // The seed is an integer stored in a float's bits. Copying it out compares the bits
    // themselves; as floats, two different patterns could compare equal, or a NaN pattern unequal
    // to itself.
    std::memcpy(&s0, &pe.groups()[0].dir[3], 4);
    std::memcpy(&s1, &pe.groups()[1].dir[3], 4);
    EXPECT_NE(s0, s1);
}

}  // namespace
}  // namespace qel::spfx
