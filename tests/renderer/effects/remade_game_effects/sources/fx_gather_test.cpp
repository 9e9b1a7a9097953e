/*
 * A scene holding one record per source is gathered twice through fx_gather, 0.05 s apart. The
 * first pass must yield the group kinds of the various sources, a decal, the rain laid at once and
 * the wind of the realm. The second pass reuses the same effect frame, decal pool and scene with
 * the start flags cleared, and must show that one-time flashes and rings do not repeat while
 * streams continue. The input holds spans into the scene, so the scene has to outlive each gather.
 */
#include "runtime/renderer/effects/remade_game_effects/sources/fx_gather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace qel::effects {
namespace {

// Every texture is a blast.
class BlastTextures : public DrawableServices {
public:
    std::string_view name(std::uint32_t) override { return "EXPLOSION"; }
    // The id is ignored, so the part texture set in Scene could have any value and still be a
    // blast.
    std::uint8_t kind_of(std::uint32_t) override { return 0x04; }
};

// A synthetic scene with one record of every source.
struct Scene {
    scene::ParticleSystem system;
    std::vector<scene::Particle> particles;
    DrawableObject blast;
    ElementalDeathRec fire_death;
    GoreBurstRec burst;
    DeathActorRec death;
    TeleportSiteRec teleport;
    TrapEmitterRec trap;
    BlastTextures textures;

    Scene() {
        system.node = 9;
        system.particle_count = 1;
        scene::Particle p;
        // The bytes are in the order blue, green, red, alpha, so red is 0xE6 and blue 0x19.
        p.rgba[0] = 0x19, p.rgba[1] = 0x80, p.rgba[2] = 0xE6, p.rgba[3] = 0xFF;  // orange
        p.size = 0.5f;
        particles.push_back(p);
        blast.id = 3;
        blast.radius = 2;
        blast.has_mesh = true;
        blast.transform[0][0] = blast.transform[1][1] = blast.transform[2][2] = 1;
        blast.transform[2][3] = 10;
        blast.parts.push_back({0x10001u, {0, 0, 0}, 1});
        fire_death.kind = 1;
        fire_death.strength = 2;
        fire_death.id = 5;
        burst.kind = 8;
        burst.strength = 2;
        burst.colour[0] = 0.6f;
        death.key = 0xD0;
        death.strength = 1;
        // This flag, like started on the teleport and the trap, marks the frame in which something
        // begins; the test clears all three before its second frame.
        death.entered10 = true;
        teleport.key = 0x7E;
        teleport.kind = TeleportKind::charge;
        teleport.started = true;
        teleport.spread = 1;
        teleport.intensity = 1;
        trap.key = 0x77;
        trap.trap_class = 1;
        trap.phase = 2;
        trap.started = true;
        trap.size = 2;
        trap.dir[0] = 1;
    }

    // Builds the input for time t. Its spans view members of this Scene and copy nothing, so
    // changes made to the records between two calls show up in the next gather.
    FxGatherInput input(float t) {
        FxGatherInput in;
        in.gates.fx_level = 2;
        in.gates.has_particles = true;
        in.gates.decals_level = 1;
        in.gates.has_decals = true;
        in.gates.mode = in.mode = 0x400F;
        in.game_time = t;
        in.psys = {std::span<const scene::ParticleSystem>(&system, 1), particles, 1, {}};
        in.drawables.objects = std::span<const DrawableObject>(&blast, 1);
        in.drawable_services = &textures;
        in.gore_level = 3;
        // The fire death and the burst are stamped as born at t on every call, so both have age
        // zero in both frames. Age therefore cannot be what keeps the burst from flashing again in
        // the second one.
        fire_death.birth = t;
        burst.birth = t;
        in.elemental_deaths = std::span<const ElementalDeathRec>(&fire_death, 1);
        in.bursts = std::span<const GoreBurstRec>(&burst, 1);
        in.deaths = std::span<const DeathActorRec>(&death, 1);
        in.teleports = std::span<const TeleportSiteRec>(&teleport, 1);
        in.traps = std::span<const TrapEmitterRec>(&trap, 1);
        in.realm = 1;
        in.camera_target[2] = 5;
        in.weather_level = 1;
        in.weather_kind = 1;  // rain
        in.weather_intensity = 0.72f;
        return in;
    }
};

TEST(FxGather, EverySourceOfASyntheticSceneEmitsItsGroups) {
    EffectFrame fx;
    DecalPool decals(64);
    FootprintTracker steps;
    Scene s;
    fx.begin({40, 0}, decals, steps);  // a restart frame
    const FxGatherResult r = fx_gather(fx, decals, steps, s.input(40));
    // A set is enough because the check is whether a kind occurs, not how many groups a source
    // makes.
    std::set<std::uint32_t> kinds;
    for (const FxGroup& g : fx.groups) kinds.insert(g.kcfs[0]);
    using K = FxKind;
    for (K k : {K::flame, K::core_flash, K::shock_ring, K::ember, K::blood_mist, K::death_smoke, K::death_shadow,
                K::death_ghost, K::teleport_mist, K::precipitation}) {
        EXPECT_TRUE(kinds.contains(static_cast<std::uint32_t>(k))) << static_cast<int>(k);
    }
    // The blast is the one drawable in the scene, so it accounts for the single emitter call.
    EXPECT_EQ(r.emits, 1u);
    EXPECT_GT(r.spent, 0u);
    // The restart frame lays the rain pre-warmed: trunc(0.45 * 560 * 0.72).
    const auto rain = std::find_if(fx.groups.begin(), fx.groups.end(), [](const FxGroup& g) {
        // Living air can emit the precipitation kind too, so the kind alone does not single out
        // the rain; the extra value and the size do. The exact float comparison works as long as
        // the size reaches the group unchanged.
        return g.kcfs[0] == static_cast<std::uint32_t>(FxKind::precipitation) && g.extra[1] == 1 && g.size_life[0] == 0.056f;
    });
    // The iterator is dereferenced next, so a missing rain group has to end the test here.
    ASSERT_NE(rain, fx.groups.end());
    // The product is 181.44, cut to 181. An ordinary step of 0.05 s would not lay that full
    // amount, which is what makes the restart frame different.
    EXPECT_EQ(rain->kcfs[1], 181u);
    EXPECT_FLOAT_EQ(rain->pos_radius[1], 10 - 4);  // 10 above the floor, 4 below the target
    // The blast laid its scorch; the realm's wind is set.
    EXPECT_FALSE(decals.items().empty());
    // The wind is read from shared state outside the effect frame, which the gather has set for
    // realm 1.
    EXPECT_NEAR(scene_wind_state().speed, 1.4f, 1e-6f);

    // The next frame: the trap has started (flag now clear), the blast and
    // burst were seen: no flashes or rings, the streams go on.
    s.trap.started = false;
    s.death.entered10 = false;
    s.teleport.started = false;
    fx.begin({40.05f, 0}, decals, steps);
    fx_gather(fx, decals, steps, s.input(40.05f));
    for (const FxGroup& g : fx.groups) {
        EXPECT_NE(g.kcfs[0], static_cast<std::uint32_t>(FxKind::core_flash));
        EXPECT_NE(g.kcfs[0], static_cast<std::uint32_t>(FxKind::shock_ring));
    }
    // Without this check the loop above would also pass on a frame that emitted nothing.
    EXPECT_FALSE(fx.groups.empty());
}

}  // namespace
}  // namespace qel::effects
