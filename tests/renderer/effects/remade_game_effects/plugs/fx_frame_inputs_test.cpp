// The captured frame turned into the effect gatherer's input: the game's
// particle systems reach the gatherer (a newborn flame particle becomes a
// native flame), each system's blend factors are those of its particle draw
// state, the view-to-world rows place the weather in front of the camera,
// the realm, level kind and weather come from the guest words in play only,
// at most 16 dynamic lights are kept, and the gore record's deaths, bursts,
// pools and heroes reach the gatherer as its own records.
#include "runtime/renderer/effects/remade_game_effects/plugs/fx_frame_inputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/decal_pool.h"
#include "runtime/renderer/effects/remade_game_effects/footprints.h"
#include "runtime/renderer/effects/remade_game_effects/sources/living_air.h"
#include "runtime/scene/gore/gore_state.h"
#include "runtime/renderer/states/draw_state.h"
#include "runtime/renderer/surfaces/character.h"
#include "runtime/renderer/surfaces/weathering.h"

namespace qel::scene_render {
namespace {

namespace character = surfaces::character;
namespace weathering = surfaces::weathering;
namespace weather = surfaces::weather;

effects::FxGatherInput play_input(float t) {
    effects::FxGatherInput in;
    in.gates.fx_level = 2;
    in.gates.has_particles = true;
    in.gates.mode = in.mode = 0x400F;
    in.game_time = t;
    return in;
}

// One system of one orange particle just born (colour word 0xFFE68019).
scene::SceneFrame flame_frame() {
    scene::SceneFrame f;
    scene::ParticleSystem s;
    s.node = 0x80312340u;
    s.first_particle = 0;
    s.particle_count = 1;
    s.h_2c = 0x10;
    f.particle_systems.push_back(s);
    scene::Particle p;
    p.slot = 3;
    p.age = 0.1f;
    p.size = 0.5f;
    p.position[0] = 4, p.position[1] = 1, p.position[2] = 30;
    const std::uint32_t argb = 0xFFE68019u;
    std::memcpy(p.rgba, &argb, 4);
    f.particles.push_back(p);
    return f;
}

TEST(FxFrameInputs, ACapturedNewbornFlameParticleBecomesANativeFlame) {
    const scene::SceneFrame frame = flame_frame();
    ViewState view;
    view.x_scale = 1;
    effects::FxGatherInput in = play_input(10);
    fill_fx_frame_inputs({&frame, {}, &view, 0x400F, 0}, in);
    ASSERT_EQ(in.psys.systems.size(), 1u);
    ASSERT_EQ(in.psys.particles.size(), 1u);

    effects::EffectFrame fx;
    effects::DecalPool decals(16);
    effects::FootprintTracker steps;
    fx.begin({10, 0}, decals, steps);
    effects::fx_gather(fx, decals, steps, in);
    const effects::FxGroup* flame = nullptr;
    for (const effects::FxGroup& g : fx.groups)
        if (g.kcfs[0] == static_cast<std::uint32_t>(effects::FxKind::flame)) flame = &g;
    ASSERT_NE(flame, nullptr) << "the orange system is a flame system";
    EXPECT_FLOAT_EQ(flame->pos_radius[0], 4);
    EXPECT_FLOAT_EQ(flame->pos_radius[2], 30);
    // Red from the colour word's red byte (0xE6), blue at least 0.1 (0x19).
    EXPECT_NEAR(flame->col_heat[0], 0xE6 / 255.0f, 1e-6f);
    EXPECT_NEAR(flame->col_heat[2], 0.1f, 1e-6f);
}

TEST(FxFrameInputs, SystemsBlendAsTheirParticleDrawState) {
    const scene::SceneFrame frame;
    effects::FxGatherInput in;
    fill_fx_frame_inputs({&frame, {}, nullptr, 0, 0}, in);
    ASSERT_TRUE(in.psys.blend);
    for (const std::uint32_t flags : {0u, 0x40000000u, 0x800000u}) {
        scene::ParticleSystem s;
        s.flags = flags;
        s.h_2c = 0x20;
        const DrawStateA want = particle_state(s.h_2c, s.flags);
        const auto got = in.psys.blend(s);
        EXPECT_EQ(got.first, want.blend_src) << std::hex << flags;
        EXPECT_EQ(got.second, want.blend_dst) << std::hex << flags;
    }
}

TEST(FxFrameInputs, TheWeatherCentresInFrontOfTheCamera) {
    ViewState view;
    view.x_scale = 300;
    // The camera at (10, 2, -5) looking along world x (its z axis's image).
    view.camera = {0, 0, -1, 0, 1, 0, 1, 0, 0, 10, 2, -5};
    effects::FxGatherInput in;
    fill_fx_frame_inputs({nullptr, {}, &view, 0x400F, 0}, in);
    EXPECT_FLOAT_EQ(in.psys.x_scale, 300);
    float centre[3];
    effects::weather_centre(in.camera_target, in.view_to_world, centre);
    EXPECT_FLOAT_EQ(centre[0], 10 + 28);
    EXPECT_FLOAT_EQ(centre[1], 2);
    EXPECT_FLOAT_EQ(centre[2], -5);

    // With a frame the gatherer's camera target is that point too, and a
    // target the frame names is taken as it is.
    scene::SceneFrame frame;
    fill_fx_frame_inputs({&frame, {}, &view, 0x400F, 0}, in);
    EXPECT_FLOAT_EQ(in.camera_target[0], 10 + 28);
    EXPECT_FLOAT_EQ(in.camera_target[1], 2);
    EXPECT_FLOAT_EQ(in.camera_target[2], -5);
    frame.camera_target = {1, 2, 3};
    fill_fx_frame_inputs({&frame, {}, &view, 0x400F, 0}, in);
    effects::weather_centre(in.camera_target, in.view_to_world, centre);
    EXPECT_FLOAT_EQ(centre[0], 1);
    EXPECT_FLOAT_EQ(centre[1], 2);
    EXPECT_FLOAT_EQ(centre[2], 3);
}

TEST(FxFrameInputs, RealmLevelAndWeatherFromTheGuestInPlayOnly) {
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    const std::uint32_t realm = 2, level = 0x0305;
    std::memcpy(&ram[kRealmWordAddress], &realm, 4);
    std::memcpy(&ram[character::kLevelNumber], &level, 4);
    const scene::GuestRam guest{ram.data()};
    struct Case {
        const char* what;
        std::uint32_t mode;
        bool with_ram;
        int realm;
    } cases[] = {{"play", 0x400F, true, 2},
                 {"the second play state", 0x400B, true, 2},
                 {"the front screen", 0x8008, true, -1},
                 {"no guest RAM", 0x400F, false, 0}};
    for (const Case& c : cases) {
        effects::FxGatherInput in;
        fill_fx_frame_inputs({nullptr, c.with_ram ? guest : scene::GuestRam{}, nullptr, c.mode, 2}, in);
        EXPECT_EQ(in.realm, c.realm) << c.what;
        EXPECT_EQ(in.weather_level, 2) << c.what;
        const bool play = weathering::play_state(c.mode) && c.with_ram;
        EXPECT_EQ(in.level_kind, c.with_ram ? 5 : 0) << c.what;
        const weather::Profile p = play ? weather::profile_for(c.realm, 5, 2) : weather::Profile{};
        EXPECT_EQ(in.weather_kind, int(p.kind)) << c.what;
        EXPECT_FLOAT_EQ(in.weather_intensity, p.intensity) << c.what;
    }
}

TEST(FxFrameInputs, AtMostSixteenLightsAreKeptWithTheirFields) {
    rt::Params list;
    list.light_count = 20;
    for (std::uint32_t i = 0; i < 20; ++i) {
        list.lights[i].pos = {float(i), 1, 2};
        list.lights[i].range = 3;
        list.lights[i].color = {0.5f, 0.25f, 1};
        list.lights[i].intensity = 2;
    }
    std::vector<effects::EffectFrame::Light> out(3);  // stale entries go
    effect_lights(list, out);
    ASSERT_EQ(out.size(), 16u);
    EXPECT_FLOAT_EQ(out[15].pos_range[0], 15);
    EXPECT_FLOAT_EQ(out[15].pos_range[3], 3);
    EXPECT_FLOAT_EQ(out[15].colour_intensity[1], 0.25f);
    EXPECT_FLOAT_EQ(out[15].colour_intensity[3], 2);
    list.light_count = 2;
    effect_lights(list, out);
    EXPECT_EQ(out.size(), 2u);
}

// Each gore element as the effect kind of its death, and what a death of
// that element emits: fire flames and embers, frost wisps and smoke, an
// acid cloud, and nothing for a shock or an unknown element.
TEST(FxFrameInputs, AnElementalDeathTakesTheEffectKindOfItsElement) {
    struct Case {
        std::uint8_t element;
        std::uint8_t kind;
        std::vector<effects::FxKind> emits;
    } cases[] = {{1, 1, {effects::FxKind::flame, effects::FxKind::ember}},
                 {2, 0, {}},
                 {3, 2, {effects::FxKind::wisp, effects::FxKind::smoke}},
                 {4, 4, {effects::FxKind::smoke}},
                 {0, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "element " << int(c.element));
        gore::GoreState record;
        gore::ElementalDeath d;
        d.pos[0] = 3, d.pos[1] = 1, d.pos[2] = 20;
        d.size = 2;
        d.birth = 9.9f;
        d.element = c.element;
        d.seed = 0x1234u;
        record.elemental_deaths.push_back(d);
        effects::FxGatherInput in = play_input(10);
        FxGoreRecords store;
        fill_fx_gore_inputs(&record, 3, nullptr, store, in);
        ASSERT_EQ(in.elemental_deaths.size(), 1u);
        const effects::ElementalDeathRec& r = in.elemental_deaths[0];
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_FLOAT_EQ(r.strength, 2) << "the body size is the strength";
        EXPECT_FLOAT_EQ(r.birth, 9.9f);
        EXPECT_EQ(r.id, 0x1234u);
        EXPECT_FLOAT_EQ(r.position[2], 20);

        effects::EffectFrame fx;
        effects::DecalPool decals(16);
        effects::FootprintTracker steps;
        in.gates.boost = 10;  // whole particles within one step
        // The first frame is a restart (no step); the second steps 0.05 s.
        for (const float t : {9.95f, 10.0f}) {
            in.game_time = t;
            fx.begin({t, 0}, decals, steps);
            effects::fx_gather(fx, decals, steps, in);
        }
        std::vector<effects::FxKind> kinds;
        for (const effects::FxGroup& g : fx.groups)  // the death's own groups, not the living air's
            if (g.pos_radius[0] == 3 && g.pos_radius[2] == 20) kinds.push_back(static_cast<effects::FxKind>(g.kcfs[0]));
        EXPECT_EQ(kinds, c.emits);
    }
}

// The bursts take the blow direction, the radius as their strength and the
// material as their sub-kind; the battle-mark and gore pools their two half
// extents and opacity; a null record leaves nothing behind.
TEST(FxFrameInputs, TheGoreRecordsBurstsAndPoolsReachTheGatherer) {
    gore::GoreState record;
    record.generation = 77;
    gore::GoreBurst b;
    b.pos[1] = 2;
    b.colour[0] = 0.5f;
    b.extra[0] = 0.6f, b.extra[2] = -0.8f;
    b.radius = 1.5f;
    b.duration = 9;  // not read
    b.birth = 4;
    b.kind = 8;
    b.material = gore::GoreMaterial::ecto;
    record.bursts.push_back(b);
    record.flashes.push_back(b);  // the hit flashes are the gore drawing's alone
    gore::GorePool p;
    p.pos[0] = 1;
    p.radius = 0.7f;
    p.radius2 = 0.5f;
    p.angle = 0.3f;
    p.colour[0] = 0.2f;
    p.opacity = 0.65f;
    p.seed = 99;
    p.material = gore::GoreMaterial::slime;
    record.impact_pools.push_back(p);
    p.seed = 100;
    record.pools.push_back(p);
    record.pools.push_back(p);

    effects::FxGatherInput in = play_input(4);
    FxGoreRecords store;
    EXPECT_EQ(fill_fx_gore_inputs(&record, 2, nullptr, store, in), 77u) << "the epoch key";
    EXPECT_EQ(in.gore_level, 2);
    ASSERT_EQ(in.bursts.size(), 1u);
    const effects::GoreBurstRec& r = in.bursts[0];
    EXPECT_FLOAT_EQ(r.direction[0], 0.6f);
    EXPECT_FLOAT_EQ(r.direction[2], -0.8f);
    EXPECT_FLOAT_EQ(r.strength, 1.5f);
    EXPECT_FLOAT_EQ(r.birth, 4);
    EXPECT_EQ(r.kind, 8);
    EXPECT_EQ(r.sub_kind, 6);
    ASSERT_EQ(in.battle_marks.size(), 1u);
    ASSERT_EQ(in.gore_pools.size(), 2u);
    for (const effects::GorePoolRec& q : {in.battle_marks[0], in.gore_pools[1]}) {
        EXPECT_FLOAT_EQ(q.radius_x, 0.7f);
        EXPECT_FLOAT_EQ(q.radius_z, 0.5f);
        EXPECT_FLOAT_EQ(q.angle, 0.3f);
        EXPECT_FLOAT_EQ(q.alpha, 0.65f);
        EXPECT_EQ(q.material, 7);
    }
    EXPECT_EQ(in.battle_marks[0].seed, 99u);
    EXPECT_EQ(in.gore_pools[0].seed, 100u);
    EXPECT_EQ(in.heroes.size(), 4u) << "the four player slots, none present";

    // The same burst in the gatherer: an ecto-blood burst sprays mist.
    effects::EffectFrame fx;
    effects::DecalPool decals(16);
    effects::FootprintTracker steps;
    fx.begin({4, 77}, decals, steps);
    effects::fx_gather(fx, decals, steps, in);
    bool mist = false;
    for (const effects::FxGroup& g : fx.groups)
        if (g.kcfs[0] == static_cast<std::uint32_t>(effects::FxKind::blood_mist)) mist = true;
    EXPECT_TRUE(mist);

    EXPECT_FALSE(in.floor_valid) << "the tracker has no ground yet";
    record.ground_valid = true;
    record.ground_y = -3.5f;
    fill_fx_gore_inputs(&record, 2, nullptr, store, in);
    EXPECT_TRUE(in.floor_valid) << "the floor is the tracker's ground (no floor reached the effects before)";
    EXPECT_FLOAT_EQ(in.floor, -3.5f);

    EXPECT_EQ(fill_fx_gore_inputs(nullptr, 2, nullptr, store, in), 0u);
    EXPECT_FALSE(in.floor_valid);
    EXPECT_EQ(in.gore_level, 0) << "no record, no gore";
    EXPECT_TRUE(in.bursts.empty() && in.battle_marks.empty() && in.gore_pools.empty() && in.heroes.empty() &&
                in.elemental_deaths.empty());
}

// The player heroes are found among the frame's objects by their node; a
// hero walking through a blood pool leaves a footprint decal.
TEST(FxFrameInputs, AHeroWalkingThroughABloodPoolLeavesFootprints) {
    gore::GoreState record;
    record.hero_nodes = {0x80401000u, 0, 0x80402000u, 0};
    gore::GorePool pool;
    pool.radius = pool.radius2 = 5;
    pool.colour[0] = 0.6f;
    pool.opacity = 0.8f;
    pool.material = gore::GoreMaterial::flesh;
    record.pools.push_back(pool);
    scene::SceneFrame frame;
    scene::SceneObject other, hero;
    other.node = 0x80400000u;
    hero.node = 0x80401000u;
    frame.objects = {other, hero};

    effects::EffectFrame fx;
    effects::DecalPool decals(16);
    effects::FootprintTracker steps;
    std::size_t prints = 0;
    for (int f = 0; f < 8; ++f) {
        const float t = 5 + 0.1f * float(f);
        frame.objects[1].world = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.3f * float(f), 0.1f, 0};
        effects::FxGatherInput in = play_input(t);
        in.gates.decals_level = 1;
        in.gates.has_decals = true;
        FxGoreRecords store;
        fill_fx_gore_inputs(&record, 3, &frame, store, in);
        ASSERT_EQ(in.heroes.size(), 4u);
        EXPECT_TRUE(in.heroes[0].found);
        EXPECT_FLOAT_EQ(in.heroes[0].pos[0], 0.3f * float(f)) << "the object's world place";
        EXPECT_FLOAT_EQ(in.heroes[0].pos[1], 0.1f);
        EXPECT_FALSE(in.heroes[1].found) << "an empty slot";
        EXPECT_FALSE(in.heroes[2].found) << "a hero node with no object this frame";
        fx.begin({t, 0}, decals, steps);
        effects::fx_gather(fx, decals, steps, in);
    }
    for (const effects::DecalDesc& d : decals.items())
        if (d.kind == effects::DecalKind::footprint) ++prints;
    EXPECT_GE(prints, 1u) << "2.1 units walked in blood";
}

// The decal test pattern's inputs: the view's projection and the frame's
// objects as floor probes; with the test flag the pattern is laid on the
// floor 0.2 below the lowest small object near the camera target, plus the
// floor offset.
TEST(FxFrameInputs, TheTestPatternLiesOnTheFloorOfTheNearObjects) {
    scene::SceneFrame frame;
    scene::SceneObject low, high, big;
    low.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, -3, 1};
    low.model_04 = 1;
    high.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, -1, -1, 2};
    high.model_04 = 1;
    big.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -9, 0};
    big.model_04 = 20;  // too large to stand for the floor
    frame.objects = {low, high, big};
    ViewState view;
    view.x_scale = view.y_scale = 256;
    view.x_centre = 256;
    view.y_centre = 192;
    // View y up is world y down, so the lower half of the screen looks at
    // the floor; the camera stands 28 units behind the objects, so that the
    // point it looks at (the frame names no camera target) lies among them.
    view.camera = {1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, -28};

    effects::FxGatherInput in = play_input(3);
    in.gates.decals_level = 1;
    in.gates.has_decals = true;
    in.test = true;
    fill_fx_frame_inputs({&frame, {}, &view, 0x400F, 0}, in);
    std::vector<effects::FloorProbe> probes;
    fill_fx_test_inputs(&frame, &view, 512, 0, probes, in);
    in.test_extra_y = 0.5f;
    EXPECT_FLOAT_EQ(in.test_view.x_scale, 256);
    EXPECT_FLOAT_EQ(in.test_view.y_centre, 192);
    EXPECT_FLOAT_EQ(in.test_view.game_width, 512);
    EXPECT_FLOAT_EQ(in.test_view.view_to_world[1][1], -1);
    ASSERT_EQ(in.floor_probes.size(), 3u);
    EXPECT_FLOAT_EQ(in.floor_probes[0].pos[1], -3);
    EXPECT_FLOAT_EQ(in.floor_probes[2].radius, 20);

    effects::EffectFrame fx;
    effects::DecalPool decals(64);
    effects::FootprintTracker steps;
    fx.begin({3, 0}, decals, steps);
    effects::fx_gather(fx, decals, steps, in);
    ASSERT_GT(decals.items().size(), 3u) << "the pattern is laid";
    for (const effects::DecalDesc& d : decals.items()) EXPECT_NEAR(d.pos[1], -3 - 0.2f + 0.5f, 1e-4f);
}

}  // namespace
}  // namespace qel::scene_render
