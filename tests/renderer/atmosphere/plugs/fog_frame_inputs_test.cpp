// The captured frame mapped onto the living fog's records: meshes become
// per-texture batches at their corners' mean; objects follow the draw
// order (then the rest); movers, heroes, polygons, particles, water boxes,
// the level word and the previous time come across as the fog reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/renderer/atmosphere/plugs/fog_frame_inputs.h"
#include "runtime/scene/gore/gore_state.h"

namespace qel::scene_render {
namespace {

// Builds a strip with one triangle per entry of the list, so n textures need n + 2 vertices: {7,
// 7, 9, 7} gives vertices 0 to 5 and a last triangle 3, 4, 5. Since y is twice x at each vertex,
// any mean of corners keeps that ratio, and one table of x values checks both axes.
scene::Mesh strip_mesh(const std::vector<std::uint32_t>& textures) {
    scene::Mesh m;
    // Vertex k at (k, 2k, 0); triangle t uses vertices t, t + 1, t + 2.
    for (std::size_t k = 0; k < textures.size() + 2; ++k) m.positions.insert(m.positions.end(), {float(k), 2.0f * float(k), 0});
    for (std::size_t t = 0; t < textures.size(); ++t) {
        scene::MeshTri tri;
        tri.vert0 = std::uint32_t(t), tri.vert1 = std::uint32_t(t + 1), tri.vert2 = std::uint32_t(t + 2);
        tri.texture = textures[t];
        m.tris.push_back(tri);
    }
    return m;
}

TEST(FogFrameInputs, AMeshBecomesOneBatchPerRunOfATexture) {
    const scene::Mesh m = strip_mesh({7, 7, 9, 7});
    const atmosphere::FogMesh f = fog_mesh(m);
    ASSERT_EQ(f.triangles.size(), 4u);
    EXPECT_EQ(f.triangles[2].texture, 9u);
    EXPECT_EQ(f.triangles[3].v[2], 5u);
    ASSERT_EQ(f.batches.size(), 3u) << "runs 7 7, 9, 7";
    // Texture 7 is expected twice because a batch ends wherever the texture changes. Grouping by
    // texture alone would give two batches and move the centre of the first.
    const std::uint32_t textures[3] = {7, 9, 7};
    // Corner means: run 0 uses vertices 0,1,2,1,2,3 (x mean 1.5); run 1
    // uses 2,3,4 (3); run 2 uses 3,4,5 (4).
    const float x[3] = {1.5f, 3.0f, 4.0f};
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(f.batches[std::size_t(b)].texture, textures[b]) << b;
        EXPECT_FLOAT_EQ(f.batches[std::size_t(b)].centre[0], x[b]) << b;
        EXPECT_FLOAT_EQ(f.batches[std::size_t(b)].centre[1], 2 * x[b]) << b;
    }
    // A corner out of range is left out of the mean.
    scene::Mesh bad = strip_mesh({7});
    // The strip has only vertices 0, 1 and 2, so index 99 has no position. The mean is then taken
    // over the two corners left, (0 + 1) / 2 = 0.5; dividing by three would give 0.33.
    bad.tris[0].vert2 = 99;
    EXPECT_FLOAT_EQ(fog_mesh(bad).batches[0].centre[0], 0.5f);
    // A mesh without triangles must give no batch at all, as a batch with no corners would have no
    // mean.
    EXPECT_TRUE(fog_mesh(scene::Mesh{}).batches.empty());
}

// The transform is twelve floats: a 3x3 identity, then the position (x, 1, 2) in elements 9 to 11.
// The radius travels in model_04, and node and serial together identify the object from frame to
// frame.
scene::SceneObject object(std::uint32_t node, float x, float radius) {
    scene::SceneObject o;
    o.node = node;
    o.serial = 3;
    o.model_04 = radius;
    o.world = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 1, 2};
    o.view = o.world;
    return o;
}

TEST(FogFrameInputs, TheFrameComesAcrossAsTheFogReadsIt) {
    scene::SceneFrame frame, previous;
    frame.objects = {object(0x100, 1, 2), object(0x200, 2, 3), object(0x300, 3, 4)};
    // Expected result of this order: 2, then 0, the second 2 skipped, then 1 appended because
    // nothing drew it. With radii 2, 3 and 4 for objects 0, 1 and 2, the fog's list reads 4, 2, 3.
    frame.draw_order = {2, 0, 2};  // object 1 is left out, 2 repeated
    previous.objects = {object(0x100, 0.5f, 2)};
    frame.heroes_valid = true;
    frame.heroes[1].valid = 1;
    // The fog takes this word as the hero's height, so the 4 here and the 7 below must not be
    // mixed up.
    frame.heroes[1].b_34[1] = 4;
    frame.heroes[1].position[1] = 7;  // the heading's words, not the place
    // The slot gets data but no valid mark, so it must come across as not present: the mark
    // decides, not the contents.
    frame.heroes[2].b_34[0] = 9;  // not valid
    // One polygon of three corners, one past the vertex array.
    for (int k = 0; k < 3; ++k) {
        scene::PolyVertex v;
        const float p[3] = {float(k), 5, 6};
        // The position is the first three floats of the vertex's raw bytes, copied bytewise as the
        // record has no float fields for it here.
        std::memcpy(v.raw, p, sizeof p);
        frame.poly_vertices.push_back(v);
    }
    scene::Poly good, bad;
    good.vertex_count = 3, good.texture = 0x10002;
    // Four corners from vertex 1 would need vertices 1 to 4, while the array holds only 0 to 2.
    bad.vertex_count = 4, bad.first_vertex = 1;
    frame.polys = {good, bad};
    scene::ParticleSystem on, off;
    on.particle_count = 1;
    // 0xFF in this byte marks the system as not in use, so it is expected in the fog's list with
    // in_use false.
    off.h_37 = 0xFF;
    frame.particle_systems = {on, off};
    scene::Particle p;
    p.position[0] = 8;
    frame.particles = {p};
    FluidValues fluids;
    // The count decides how many boxes come across. Box 0 keeps its defaults and box 1 gets six
    // distinct values, so the last element, 6, shows that the whole record arrived at the right
    // index.
    fluids.water_count = 2;
    fluids.water[1] = {1, 2, 3, 4, 5, 6};
    FrameSceneValues values;
    values.game_mode = 0x400B;
    values.time = 2.5f;
    // The buffer covers the whole guest RAM, so the level word's address lies inside it. GuestRam
    // is handed a bare pointer, so the vector has to outlive the gathering.
    std::vector<std::uint8_t> ram(scene::kGuestRamSize);
    const std::uint32_t level_word = 0x0502;
    std::memcpy(ram.data() + kLevelWordAddress, &level_word, 4);
    const scene::Mesh mesh = strip_mesh({7});

    FogFrameInputs inputs;
    FogFrameSource s;
    s.frame = &frame;
    s.previous = &previous;
    s.ram = scene::GuestRam{ram.data()};
    s.values = &values;
    s.fluids = &fluids;
    s.previous_time = 2.4f;
    // Only object 0x300 has a mesh; a null answer means the object is still listed, but without
    // one. The lambda captures by reference, so mesh must stay alive as long as the source is
    // used.
    s.mesh_of = [&](const scene::SceneObject& o) { return o.node == 0x300 ? &mesh : nullptr; };
    const atmosphere::LivingFogFrame& f = inputs.gather(s);

    EXPECT_EQ(f.mode, 0x400Bu);
    EXPECT_EQ(f.level_word, level_word);
    EXPECT_FLOAT_EQ(f.time, 2.5f);
    ASSERT_NE(f.prev_time, nullptr);
    EXPECT_FLOAT_EQ(*f.prev_time, 2.4f);
    ASSERT_EQ(f.objects.size(), 3u) << "each object once";
    const float radii[3] = {4, 2, 3};  // draw order, then the one it left out
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(f.objects[std::size_t(k)].radius, radii[k]) << k;
    // Element 9 is the x of the position, and object 0x300, first in the draw order, stands at x =
    // 3.
    EXPECT_FLOAT_EQ(f.objects[0].world[9], 3.0f);
    ASSERT_NE(f.objects[0].mesh, nullptr);
    EXPECT_EQ(f.objects[0].mesh->batches.size(), 1u);
    EXPECT_EQ(f.objects[1].mesh, nullptr);
    // Movers keep the order of frame.objects, unlike the objects above: movers[0] is 0x100 and
    // movers[1] is 0x200 at x = 2, while objects[0] is 0x300.
    ASSERT_EQ(f.movers.size(), 3u);
    // The node fills the low 32 bits and the serial, 3, the high ones, so a node used again under
    // another serial counts as a different mover.
    EXPECT_EQ(f.movers[0].identity, 0x100u | (3ull << 32));
    EXPECT_FLOAT_EQ(f.movers[1].pos[0], 2.0f);
    ASSERT_NE(f.prev_movers, nullptr);
    ASSERT_EQ(f.prev_movers->size(), 1u);
    EXPECT_FLOAT_EQ((*f.prev_movers)[0].pos[0], 0.5f);
    EXPECT_TRUE(f.heroes.valid);
    EXPECT_TRUE(f.heroes.slot[1].present);
    EXPECT_FLOAT_EQ(f.heroes.slot[1].height, 4.0f);
    EXPECT_FALSE(f.heroes.slot[2].present);
    // The bad polygon is hidden instead of dropped, so the fog's polygon indices still match those
    // of the frame.
    ASSERT_EQ(f.polys.size(), 2u);
    EXPECT_FALSE(f.polys[0].hidden);
    EXPECT_EQ(f.polys[0].count, 3u);
    EXPECT_EQ(f.polys[0].texture, 0x10002u);
    EXPECT_TRUE(f.polys[1].hidden) << "its corners run past the vertex array";
    ASSERT_EQ(f.poly_vertices.size(), 3u);
    EXPECT_FLOAT_EQ(f.poly_vertices[2][0], 2.0f);
    EXPECT_FLOAT_EQ(f.poly_vertices[2][2], 6.0f);
    ASSERT_EQ(f.particles.size(), 2u);
    EXPECT_TRUE(f.particles[0].in_use && f.particles[0].has_first);
    EXPECT_FLOAT_EQ(f.particles[0].first_pos[0], 8.0f);
    EXPECT_FALSE(f.particles[1].in_use) << "state byte 255";
    ASSERT_EQ(f.water_boxes.size(), 2u);
    EXPECT_FLOAT_EQ(f.water_boxes[1][5], 6.0f);

    // Without a previous frame there is no previous time or movers; a mesh
    // seen before keeps its record.
    const atmosphere::FogMesh* kept = f.objects[0].mesh;
    // The source still holds previous_time = 2.4, yet prev_time must come back null: the previous
    // frame decides whether the time is passed on.
    s.previous = nullptr;
    const atmosphere::LivingFogFrame& g = inputs.gather(s);
    EXPECT_EQ(g.prev_time, nullptr);
    EXPECT_EQ(g.prev_movers, nullptr);
    // The pointers are compared, not the contents: the second gather is given the same mesh and
    // must return the very same record.
    EXPECT_EQ(g.objects[0].mesh, kept);
}

// The mesh's kind byte and its weapons-model test reach the fog's records
// (the ooze's acid and the weapons' burst remaps read them); without the
// services they stay 0 and false.
TEST(FogFrameInputs, MeshKindAndWeaponsModelComeAcross) {
    scene::SceneFrame frame;
    frame.objects = {object(0x100, 1, 2), object(0x200, 2, 3)};
    frame.draw_order = {0, 1};
    scene::Mesh weapon = strip_mesh({7}), wall = strip_mesh({8});
    weapon.address = 0x80100000u;
    wall.address = 0x80100100u;
    // The expected kinds and flags are listed in draw order, the weapon first and the wall second.
    struct Case {
        const char* what;
        bool services;
        std::uint8_t kinds[2];
        bool weapons[2];
    } cases[] = {
        {"with the services", true, {9, 4}, {true, false}},
        {"without them", false, {0, 0}, {false, false}},
    };
    for (const Case& c : cases) {
        // Each case needs its own FogFrameInputs, because a mesh record is kept between gathers
        // and the kinds of the first case could otherwise show up in the second.
        FogFrameInputs inputs;
        FogFrameSource s;
        s.frame = &frame;
        s.mesh_of = [&](const scene::SceneObject& o) { return o.node == 0x100 ? &weapon : &wall; };
        if (c.services) {
            // The mesh is recognised by its address, so the services must be passed the same mesh
            // that mesh_of returned; a copy of the weapon would be taken for the wall.
            s.mesh_kind = [&](const scene::Mesh& m) { return std::uint8_t(&m == &weapon ? 9 : 4); };
            s.weapons_model = [&](const scene::Mesh& m) { return &m == &weapon; };
        }
        const atmosphere::LivingFogFrame& f = inputs.gather(s);
        ASSERT_EQ(f.objects.size(), 2u) << c.what;
        for (std::size_t k = 0; k < 2; ++k) {
            ASSERT_NE(f.objects[k].mesh, nullptr) << c.what;
            EXPECT_EQ(f.objects[k].mesh->kind, c.kinds[k]) << c.what << " " << k;
            EXPECT_EQ(f.objects[k].weapons_model, c.weapons[k]) << c.what << " " << k;
        }
    }
}

// The gore state's accents, bursts and generator glows reach the fog: the
// last burst list is the blood mist's, the blasts read every burst.
TEST(FogFrameInputs, TheGoreStatesAccentsBurstsAndGlowsComeAcross) {
    auto g = std::make_shared<gore::GoreState>();
    gore::CombatAccent a;
    // Each field gets its own value, so that swapped fields would show. On the fog's side kind
    // becomes type, scale becomes size and strong becomes flag.
    a.kind = 3, a.pos[0] = 1, a.colour[1] = 0.5f, a.age = 0.4f, a.scale = 2.0f, a.strong = 1;
    g->accents = {a};
    gore::GoreBurst mist, flash;
    // The names differ on the fog's side here too: extra is read as vel, radius as size, birth as
    // time and material as subtype.
    mist.kind = 10, mist.pos[2] = 4, mist.colour[0] = 0.7f, mist.extra[0] = 0.25f, mist.radius = 1.5f;
    mist.birth = 2.0f, mist.duration = 0.8f, mist.material = gore::GoreMaterial::bone;
    flash.kind = 7, flash.radius = 3.0f;
    g->bursts = {mist};
    g->flashes = {flash};
    gore::GeneratorGlow glow;
    glow.pos[1] = 6, glow.size = 2.5f;
    g->generator_glows = {glow};
    scene::SceneFrame frame;
    // The frame shares ownership of the state. Only the gore is filled in, and the source's other
    // pointers and services stay unset, so gather has to cope without them.
    frame.gore.full = g;
    FogFrameInputs inputs;
    FogFrameSource s;
    s.frame = &frame;
    const atmosphere::LivingFogFrame& f = inputs.gather(s);
    ASSERT_EQ(f.accents.size(), 1u);
    EXPECT_EQ(f.accents[0].type, 3);
    EXPECT_FLOAT_EQ(f.accents[0].pos[0], 1.0f);
    EXPECT_FLOAT_EQ(f.accents[0].color[1], 0.5f);
    EXPECT_FLOAT_EQ(f.accents[0].age, 0.4f);
    EXPECT_FLOAT_EQ(f.accents[0].size, 2.0f);
    EXPECT_EQ(f.accents[0].flag, 1);
    ASSERT_EQ(f.bursts.size(), 1u) << "the blood mist reads the last list only";
    const atmosphere::GoreBurst& b = f.bursts[0];
    EXPECT_EQ(b.type, 10);
    EXPECT_FLOAT_EQ(b.pos[2], 4.0f);
    EXPECT_FLOAT_EQ(b.color[0], 0.7f);
    EXPECT_FLOAT_EQ(b.vel[0], 0.25f);
    EXPECT_FLOAT_EQ(b.size, 1.5f);
    EXPECT_FLOAT_EQ(b.time, 2.0f);
    EXPECT_FLOAT_EQ(b.duration, 0.8f);
    EXPECT_EQ(b.subtype, std::uint8_t(gore::GoreMaterial::bone));
    // The flashes come first and the bursts after them, which puts kind 7 before kind 10.
    ASSERT_EQ(f.blast_bursts.size(), 2u);
    EXPECT_EQ(f.blast_bursts[0].type, 7);
    EXPECT_EQ(f.blast_bursts[1].type, 10);
    ASSERT_EQ(f.glows.size(), 1u);
    EXPECT_FLOAT_EQ(f.glows[0].pos[1], 6.0f);
    EXPECT_FLOAT_EQ(f.glows[0].size, 2.5f);
    // A frame without gore has none of them.
    frame.gore.full.reset();
    // The same inputs object is used again on purpose: the lists filled by the first gather must
    // be emptied, not carried over.
    const atmosphere::LivingFogFrame& none = inputs.gather(s);
    EXPECT_TRUE(none.accents.empty());
    EXPECT_TRUE(none.bursts.empty());
    EXPECT_TRUE(none.blast_bursts.empty());
    EXPECT_TRUE(none.glows.empty());
}

// The event trackers' outputs as the fog's deaths, teleport sites and
// traps, the heroes in a teleport, and the Death's body parts marked as
// tracked; without the trackers all stay empty.
TEST(FogFrameInputs, TheEventTrackersComeAcross) {
    scene::SceneFrame frame;
    frame.objects.resize(2);
    frame.objects[0].node = 0x80251000u;
    frame.objects[1].node = 0x80252000u;
    frame.draw_order = {0, 1};
    effects::EffectTrackers trackers;
    effects::DeathActor d;
    d.key = 0xD1000007u;
    d.entered10 = true;
    // The ground point and the centre differ in height, 0.5 against 3.5, so the check of pos[1]
    // shows that the fog places the death at the ground point.
    d.ground[0] = 4, d.ground[1] = 0.5f, d.ground[2] = -3;
    d.centre[1] = 3.5f;
    d.spread = 1.75f;
    d.height = 5.8f;
    d.strength = 1.15f;
    d.velocity[0] = 2, d.velocity[2] = -1;
    trackers.death.actors = {d};
    // Body parts are matched by node. The second id is that of object 0; the first belongs to no
    // object in the frame and must mark nothing.
    trackers.death.ids = {0x80250000u, 0x80251000u};
    effects::TeleportSite vanish;
    vanish.kind = effects::TeleportKind::vanish;
    vanish.started = vanish.burst = true;
    vanish.pos[0] = 9;
    vanish.size = 5.4f;
    vanish.progress = 0.25f;
    vanish.intensity = 1.0f;
    effects::TeleportSite pad;
    pad.kind = effects::TeleportKind::pad;
    pad.size = 3.8f;
    trackers.teleport.sites = {vanish, pad};
    // The index is the hero's slot, so only the third entry of hero_teleporting may be true.
    trackers.teleport.active[2] = 1;
    effects::TrapEmitter trap;
    trap.trap_class = 3;
    trap.phase = 2;
    trap.pos[2] = 12;
    trap.size = 2.5f;
    trackers.trap.emitters = {trap};

    FogFrameInputs inputs;
    FogFrameSource src;
    src.frame = &frame;
    src.trackers = &trackers;
    const atmosphere::LivingFogFrame& f = inputs.gather(src);
    ASSERT_EQ(f.deaths.size(), 1u);
    const atmosphere::FogDeath& death = f.deaths[0];
    EXPECT_EQ(death.key, 0xD1000007u);
    EXPECT_EQ(death.variant, 0);
    EXPECT_EQ(death.burst, 1) << "the frame it appears";
    EXPECT_FLOAT_EQ(death.pos[0], 4);
    EXPECT_FLOAT_EQ(death.pos[1], 0.5f) << "on the ground";
    EXPECT_FLOAT_EQ(death.size, 1.75f);
    EXPECT_FLOAT_EQ(death.weight, 5.8f);
    EXPECT_FLOAT_EQ(death.strength, 1.15f);
    EXPECT_FLOAT_EQ(death.motion[0], 2);
    EXPECT_FLOAT_EQ(death.motion[2], -1);
    ASSERT_EQ(f.teleports.size(), 2u);
    // The tracker's kinds are translated into the fog's own numbers: vanish becomes 1 and pad,
    // below, becomes 6.
    EXPECT_EQ(f.teleports[0].kind, 1);
    EXPECT_EQ(f.teleports[0].flag_a, 1);
    EXPECT_EQ(f.teleports[0].flag_b, 1);
    EXPECT_FLOAT_EQ(f.teleports[0].pos[0], 9);
    EXPECT_FLOAT_EQ(f.teleports[0].size, 5.4f);
    EXPECT_FLOAT_EQ(f.teleports[0].progress, 0.25f);
    EXPECT_FLOAT_EQ(f.teleports[0].intensity, 1.0f);
    EXPECT_EQ(f.teleports[1].kind, 6);
    EXPECT_EQ(f.teleports[1].flag_a, 0);
    ASSERT_EQ(f.traps.size(), 1u);
    EXPECT_EQ(f.traps[0].type, 3);
    EXPECT_EQ(f.traps[0].state, 2);
    EXPECT_FLOAT_EQ(f.traps[0].pos[2], 12);
    EXPECT_FLOAT_EQ(f.traps[0].size, 2.5f);
    EXPECT_EQ(f.hero_teleporting, (std::array<bool, 4>{false, false, true, false}));
    ASSERT_EQ(f.objects.size(), 2u);
    EXPECT_TRUE(f.objects[0].tracked_death) << "a body part of the Death";
    EXPECT_FALSE(f.objects[1].tracked_death);

    // With the same inputs and the same frame, only the trackers go away. Besides the lists, the
    // mark on object 0 has to be cleared, though its node has not changed.
    src.trackers = nullptr;
    const atmosphere::LivingFogFrame& none = inputs.gather(src);
    EXPECT_TRUE(none.deaths.empty());
    EXPECT_TRUE(none.teleports.empty());
    EXPECT_TRUE(none.traps.empty());
    EXPECT_EQ(none.hero_teleporting, (std::array<bool, 4>{}));
    EXPECT_FALSE(none.objects[0].tracked_death);
}

}  // namespace
}  // namespace qel::scene_render
