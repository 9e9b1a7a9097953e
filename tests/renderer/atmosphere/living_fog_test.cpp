// The living fog frame: the level look with its option changes, the volume
// tier, history cuts on time jumps and camera turns with the reference
// depth snapping, death actors, the scene wind, the scene's sources (swamp
// meshes in 12-unit cells, weapons models' remapped bursts) and the light
// marks near heroes and fires.
#include "runtime/renderer/atmosphere/living_fog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace qel::atmosphere {
namespace {

using K = FogSourceKind;

// Supplies texture names for file 1 alone. The tests form a texture id as the file number in the
// upper 16 bits and the index into this list in the lower ones, so (1 << 16) | 2 is EXPSMALL.
// Reordering the list changes what the records in the tests stand for.
class Names : public FogTextureSource {
public:
    std::vector<std::string> texture_names(std::uint32_t file) override {
        if (file == 1) return {"TORCH", "MURKY_POOL", "EXPSMALL", "WALL"};
        return {};
    }
    FogTextureFacts texture(std::uint32_t) override { return {}; }
};

// Switches off the smoke's logging; the tests pass it as the last constructor argument.
FogSmokeOptions quiet() {
    FogSmokeOptions o;
    o.log_level = 0;
    o.sources_log = false;
    return o;
}

// All seven option strings are null, which leaves the defaults. Tests that need one option pass a
// string in its position instead.
LivingFogOptions plain() { return LivingFogOptions::parse(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }

// The starting view for one frame. The run writes into it, for example the tier, the history flag
// and the light marks, so tests take a new one before a frame whose outputs they check.
VolumeParams view() {
    VolumeParams vp;
    vp.realm = 3;
    vp.scale = 5;
    vp.history = true;
    vp.ref_depth = 50;
    vp.floor_known = true;
    return vp;
}

LivingFogSettings level(int living) {
    LivingFogSettings s;
    s.living_level = living;
    return s;
}

// Produces consecutive frames that start at time 10. The frame points at the clock's own prev
// member, so the clock has to outlive the frame, and a later call to next changes what an older
// frame sees as its previous time.
struct Clock {
    float time = 10;
    float prev = 0;
    LivingFogFrame next(float step) {
        LivingFogFrame f;
        // Saved before the step is added, so the difference between the two times is the step:
        // from 10, a step of 0.1 gives 10 and 10.1.
        prev = time;
        time += step;
        f.time = time;
        f.prev_time = &prev;
        return f;
    }
};

TEST(LivingFog, TheLookFollowsTheLevelWordAndTheOptions) {
    Names names;
    VolumeParams vp = view();
    vp.realm = 4;
    LivingFogFrame f;
    // The upper byte holds the realm and the lower byte the level. Realm 4 equals the view's realm
    // here, so the level's own row applies.
    f.level_word = (4u << 8) | 0;
    LivingFog fog(&names, LivingFogOptions::parse(nullptr, nullptr, nullptr, "1,1,2", nullptr, nullptr, nullptr), 0x7F,
                  0x2F, quiet());
    FogParams p = fog.run(vp, f, level(1));
    // The third factor of "1,1,2" doubles the cap to 0.92, and the limit brings it to 0.9.
    EXPECT_FLOAT_EQ(p.look.cap, 0.9f);  // 0.46 x 2, limited
    EXPECT_FLOAT_EQ(p.look.ground, 0.96f);
    f.level_word = (5u << 8) | 0;  // another realm's level: the realm's own row
    p = fog.run(vp, f, level(1));
    EXPECT_FLOAT_EQ(p.look.ground, 0.78f);

    LivingFog keyed(&names,
                    LivingFogOptions::parse(nullptr, nullptr, nullptr, "3,1,1", nullptr, "ground=2,unknown=5,cap=0.3", nullptr),
                    0x7F, 0x2F, quiet());
    // Keys are applied as written, whatever the factors: ground is exactly 2 and cap exactly 0.3.
    // The unknown key is passed over without ending the walk, since cap comes after it, and
    // height, which no key names, keeps the value of the realm's row.
    p = keyed.run(vp, f, level(1));
    EXPECT_FLOAT_EQ(p.look.ground, 2.0f);
    EXPECT_FLOAT_EQ(p.look.cap, 0.3f);
    EXPECT_FLOAT_EQ(p.look.height, fog_look(4, -1).height);

    // The front fog changes the look in mode 0x8008 unless only the realm's look is wanted.
    f.mode = 0x8008;
    LivingFog front(&names, plain(), 0x7F, 0x2F, quiet());
    p = front.run(vp, f, level(1));
    EXPECT_FLOAT_EQ(p.look.cap, 0.32f);
    EXPECT_FLOAT_EQ(p.look.day_near, 1.0f);
    LivingFog realm_only(&names, LivingFogOptions::parse(nullptr, nullptr, "2", nullptr, nullptr, nullptr, nullptr), 0x7F,
                         0x2F, quiet());
    // Option "2" keeps the realm's look, yet the front state is still reported as on. Only the
    // look is held back, which is what separates it from option "0" below.
    p = realm_only.run(vp, f, level(1));
    EXPECT_FLOAT_EQ(p.look.cap, fog_look(4, -1).cap);
    EXPECT_TRUE(realm_only.front_state(0x8008));
    LivingFog no_front(&names, LivingFogOptions::parse(nullptr, nullptr, "0", nullptr, nullptr, nullptr, nullptr), 0x7F,
                       0x2F, quiet());
    EXPECT_FALSE(no_front.front_state(0x8008));
    // The mode decides as well as the option: the same fog that is on in mode 0x8008 is off in
    // 0x400B.
    EXPECT_FALSE(front.front_state(0x400B));
}

TEST(LivingFog, TheMoodScalesTheLookInPlay) {
    Names names;
    VolumeParams vp = view();
    LivingFogFrame f;
    // The mood has to apply although bit 2 is set, so the mode must be compared after that bit is
    // masked out.
    f.mode = 0x400F;  // bit 2 cleared: 0x400B
    LivingFogSettings s = level(1);
    s.lighting_mood = 1;
    s.mood_art = 1;  // m = 1
    LivingFog fog(&names, plain(), 0x7F, 0x2F, quiet());
    const FogParams p = fog.run(vp, f, s);
    const FogLook base = fog_look(3, -1);
    // At full mood each value has its own factor: the cap keeps 85 percent, the ambient 75 and the
    // first noise amplitude 40.
    EXPECT_FLOAT_EQ(p.look.cap, base.cap * 0.85f);
    EXPECT_FLOAT_EQ(p.look.ambient, base.ambient * 0.75f);
    EXPECT_FLOAT_EQ(p.look.noise_amp[0], base.noise_amp[0] * 0.4f);
}

TEST(LivingFog, TierLevelAndDebugFollowTheSettings) {
    Names names;
    LivingFog fog(&names, plain(), 0x7F, 0x2F, quiet());
    struct Case {
        int living, volumetric;
        bool dynres;
        float scale;
        int tier;
    };
    // The columns are living level, volumetric level, dynamic resolution, scale and expected tier.
    // Level 3 drops to 2 at scale 0.6 and to 1 at 0.4, but only with dynamic resolution on;
    // without it 0.4 still gives 3. A volumetric level of -1 or 0 falls back to the living level.
    const Case cases[] = {{2, 3, true, 0.6f, 2}, {2, 3, true, 0.4f, 1}, {2, 3, false, 0.4f, 3},
                          {1, -1, false, 1, 1},  {2, -1, false, 1, 2},  {2, 0, false, 1, 2}};
    for (const Case& c : cases) {
        VolumeParams vp = view();
        LivingFogSettings s = level(c.living);
        s.volumetric_level = c.volumetric;
        s.dynamic_resolution = c.dynres;
        s.resolution_scale = c.scale;
        const FogParams p = fog.run(vp, {}, s);
        EXPECT_EQ(vp.tier, c.tier) << c.living << " " << c.volumetric << " " << c.scale;
        EXPECT_EQ(p.level, c.living);
    }
    LivingFogSettings s = level(2);
    // Exact mode overrides the living level of 2: the reported level becomes 0 and the tier 1. The
    // debug view still passes through unchanged.
    s.exact = true;
    s.debug_view = 22;
    VolumeParams vp = view();
    const FogParams p = fog.run(vp, {}, s);
    EXPECT_EQ(p.level, 0);
    EXPECT_EQ(vp.tier, 1);
    EXPECT_EQ(p.debug, 22);
}

// One fog object is carried through all the steps, so each expectation depends on the frames
// before it. Adding or moving a frame changes the remembered time, camera and depth.
TEST(LivingFog, TimeJumpsAndCameraTurnsRestartTheHistory) {
    Names names;
    LivingFog fog(&names, plain(), 0x7F, 0x2F, quiet());
    Clock clock;
    VolumeParams vp = view();
    LivingFogFrame first;
    first.time = clock.time;
    fog.run(vp, first, level(1));  // no previous frame: dt 0, a reset
    EXPECT_TRUE(fog.reset());
    EXPECT_FLOAT_EQ(fog.ref_depth(), 50.0f);

    vp = view();
    FogParams p = fog.run(vp, clock.next(0.1f), level(1));
    EXPECT_TRUE(vp.history);
    EXPECT_FALSE(fog.reset());
    EXPECT_NEAR(p.dt, 0.1f, 1e-6f);

    vp = view();
    vp.ref_depth = 200;
    // The depth moves only part of the way from 50 towards 200 in a frame that keeps its history.
    // The bound of 80 catches a jump straight to the new value.
    fog.run(vp, clock.next(0.1f), level(1));
    EXPECT_GT(fog.ref_depth(), 50.0f);  // eases towards 200
    EXPECT_LT(fog.ref_depth(), 80.0f);

    vp = view();
    vp.ref_depth = 200;
    // A step of 0.3 counts as a time jump where 0.1 did not. History is dropped, and the depth
    // takes the new value at once instead of easing.
    fog.run(vp, clock.next(0.3f), level(1));
    EXPECT_FALSE(vp.history);
    EXPECT_FLOAT_EQ(fog.ref_depth(), 200.0f);  // snapped

    // Turning by about 33 degrees in one frame (forward dot below 0.85).
    vp = view();
    // An ordinary frame between the two cuts: it shows that history resumes after the jump, and it
    // leaves the unturned camera as the one to compare with.
    fog.run(vp, clock.next(0.05f), level(1));
    EXPECT_TRUE(vp.history);
    vp = view();
    const float a = 33.0f * 3.14159265f / 180;
    // Turns the first and third axes about the vertical one. The cosine of 33 degrees is about
    // 0.839, just under the 0.85 limit.
    vp.v2w[0][0] = std::cos(a), vp.v2w[0][2] = std::sin(a);
    vp.v2w[2][0] = -std::sin(a), vp.v2w[2][2] = std::cos(a);
    // The step is the same 0.05 as in the frame before, which kept its history, so the cut can
    // only come from the turn.
    fog.run(vp, clock.next(0.05f), level(1));
    EXPECT_FALSE(vp.history);
}

// The run returns the wind in its parameters and also stores it in the shared scene wind, which is
// reached through free functions and outlives the fog object. The shared values are read right
// after the run, before another run can replace them.
TEST(LivingFog, TheWindIsPublishedFromTheLook) {
    Names names;
    LivingFog fog(&names, plain(), 0x7F, 0x2F, quiet());
    VolumeParams vp = view();
    LivingFogFrame f;
    f.time = 3;
    const FogParams p = fog.run(vp, f, level(1));
    const FogLook look = fog_look(3, -1);
    EXPECT_FLOAT_EQ(p.wind_x, std::cos(look.wind_angle));
    EXPECT_FLOAT_EQ(scene_wind().z.load(), std::sin(look.wind_angle));
    EXPECT_FLOAT_EQ(scene_wind().speed.load(), look.wind);
    EXPECT_FLOAT_EQ(scene_wind_gust_live().load(), wind_gust(3, 0));
    // The phase is the look's wind speed times the travel accumulated by time 3, so it follows
    // from the time alone and not from a count of frames.
    EXPECT_NEAR(p.wind_phase, look.wind * (wind_travel(3.0)), 1e-5);
}

TEST(LivingFog, HeavyDeathsStirTheFogAsActors) {
    Names names;
    LivingFog fog(&names, plain(), 0x7F, 0x2F, quiet());
    // Three deaths that should leave one actor: the first qualifies, the second is dropped for
    // being 1 unit away from it, and the third for its weight.
    std::vector<FogDeath> deaths(3);
    deaths[0].weight = 13, deaths[0].size = 2, deaths[0].motion[0] = 4;
    deaths[1].weight = 13, deaths[1].size = 2, deaths[1].pos[0] = 1;  // within 2 of the first
    deaths[2].weight = 1, deaths[2].pos[0] = 10;                      // too light
    LivingFogFrame f;
    f.deaths = deaths;
    VolumeParams vp = view();
    const FogParams p = fog.run(vp, f, level(1));
    // An assertion, so that the test stops before reading the first actor when there is none.
    ASSERT_EQ(p.actor_count, 1u);
    EXPECT_FLOAT_EQ(p.actors[0].vel[0], 2.0f);  // half the motion: 6.5 / 13
    EXPECT_FLOAT_EQ(p.actors[0].radius, 1.5f);
    EXPECT_FLOAT_EQ(p.actors[0].strength, 0.45f);
}

TEST(LivingFog, SwampMeshesReportOneSourcePerCellAndKeepSix) {
    Names names;
    LivingFog fog(&names, plain(), 0x7F, 0x2F, quiet());
    FogMesh mesh;
    mesh.batches.push_back({(1u << 16) | 1, {50, 0, 50}});
    // Builds a flat sheet of 25 by 25 triangles spaced 4 units apart, reaching 100 units along x
    // and z. That spans far more 12-unit cells than the six sources that may be kept.
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x) {
            // Positions are a flat list of floats, three to a vertex, so the size divided by 3 is
            // the index of the next vertex. It has to be taken before the corners are added.
            const std::uint32_t base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
            for (const auto& c : {std::array<float, 3>{x * 4.0f, 0, y * 4.0f}, {x * 4.0f + 4, 0, y * 4.0f},
                                  {x * 4.0f, 0, y * 4.0f + 4}})
                mesh.positions.insert(mesh.positions.end(), c.begin(), c.end());
            mesh.triangles.push_back({{base, base + 1, base + 2}, (1u << 16) | 1});
        }
    // The sheet has 25 x 25 x 3 = 1875 vertices, so 1874 is the last valid index.
    mesh.triangles.push_back({{9999, 0, 1}, (1u << 16) | 1});  // out of range: skipped
    FogObject o;
    o.mesh = &mesh;
    // The mesh's key in the cache, which is expected to hold one entry after the run and none
    // after forget.
    o.mesh_key = 7;
    o.radius = 80;
    LivingFogFrame f;
    f.objects = std::span<const FogObject>(&o, 1);
    VolumeParams vp = view();
    const FogParams p = fog.run(vp, f, level(1));
    EXPECT_EQ(fog.cached_meshes(), 1u);
    unsigned swamps = 0;
    // Tint 1 marks the swamp sources; others in the list are not counted.
    for (std::uint32_t i = 0; i < p.source_count; ++i) swamps += p.sources[i].tint == 1;
    EXPECT_EQ(swamps, 6u);
    fog.forget();
    EXPECT_EQ(fog.cached_meshes(), 0u);
}

TEST(LivingFog, WeaponsModelsRemapTheirBursts) {
    // Both conditions are needed for the big explosion: model 81 without the weapons flag and
    // model 12 with it each give the plain one.
    for (const auto& [model, weapons, kind] :
         {std::tuple{std::uint16_t(81), true, K::BigExplosion}, std::tuple{std::uint16_t(81), false, K::Explosion},
          std::tuple{std::uint16_t(12), true, K::Explosion}}) {
        Names names;
        LivingFog fog(&names, plain(), 0x7F, 0x2F, quiet());
        FogMesh mesh;
        mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        mesh.triangles.push_back({{0, 1, 2}, (1u << 16) | 2});
        mesh.batches.push_back({(1u << 16) | 2, {0, 0, 0}});
        FogObject o;
        o.mesh = &mesh;
        o.mesh_key = 1;
        o.radius = 2;
        o.model_low = model;
        o.weapons_model = weapons;
        o.world[9] = 30;
        Clock clock;
        VolumeParams vp = view();
        LivingFogFrame f;
        f.objects = std::span<const FogObject>(&o, 1);
        f.time = clock.time;
        fog.run(vp, f, level(1));
        // The second frame is the first with a previous time and so a step above zero. The clock
        // returns an otherwise empty frame, so the objects have to be handed over again.
        LivingFogFrame g = clock.next(1.0f / 30);
        g.objects = f.objects;
        vp = view();
        fog.run(vp, g, level(1));
        std::map<K, int> puffs;
        for (const auto& puff : fog.smoke().source_puffs()) ++puffs[puff.kind];
        // Exactly one puff is expected after both frames, so a burst that is still present in the
        // second frame must not be started twice. A kind that is missing reads as 0 from the map.
        EXPECT_EQ(puffs[kind], 1) << model << " " << weapons;
    }
}

// The marks are written into the view's own lights, so they are read from the view after the run
// and not from the returned parameters.
TEST(LivingFog, LightsNearHeroesAndFiresAreMarked) {
    Names names;
    LivingFog fog(&names, plain(), 0x7F, 0x2F, quiet());
    std::vector<FogSprite> torches(2);
    torches[0].size_word = 1, torches[0].texture = (1u << 16) | 0, torches[0].pos[0] = 20;
    torches[1].size_word = 1, torches[1].texture = (1u << 16) | 0, torches[1].pos[0] = 3;
    LivingFogFrame f;
    f.sprites = torches;
    f.heroes.valid = true;
    f.heroes.slot[0].present = true;
    f.heroes.slot[0].pos[0] = 0;
    VolumeParams vp = view();
    vp.light_count = 3;
    vp.lights[0].pos = {3, 1, 0};    // 3 from the hero, 1 above, on a torch too
    vp.lights[1].pos = {20, 1, 0};   // on the far torch
    vp.lights[2].pos = {50, 0, 0};   // near nothing
    // Filled beforehand so that the test can tell a cleared field from one that was left alone;
    // the run must reset even a light with no mark.
    vp.lights[2].reserved[1] = 7;
    fog.run(vp, f, level(1));
    // This light is near the hero and also on the near torch. It gets the hero's 0.05 and not the
    // fire's 0.58, so the hero takes precedence.
    EXPECT_FLOAT_EQ(vp.lights[0].reserved[0], 0.05f);
    EXPECT_FLOAT_EQ(vp.lights[1].reserved[0], 0.58f);  // the look's card_a
    EXPECT_EQ(vp.lights[2].reserved[0], 0.0f);
    EXPECT_EQ(vp.lights[2].reserved[1], 0.0f);
}

TEST(LivingFog, FogKeysWalkNameValuePairs) {
    FogLook look;
    apply_fog_keys(look, "ground=2,unknown=5,cap=0.3");
    EXPECT_FLOAT_EQ(look.ground, 2.0f);
    EXPECT_FLOAT_EQ(look.cap, 0.3f);
    // The pair before the bare name is still applied. Values set by the earlier call stay, because
    // the walk changes the look in place.
    apply_fog_keys(look, "height=3,air");  // no '=' follows: the walk ends
    EXPECT_FLOAT_EQ(look.height, 3.0f);
    // A walk that ended early affects its own string only; the next call starts afresh.
    apply_fog_keys(look, "wisp=0.5");
    EXPECT_FLOAT_EQ(look.wisp, 0.5f);
}

TEST(LivingFog, TheSceneReportsSourcesFromEveryKindOfRecord) {
    Names names;
    LivingFog fog(&names, plain(), 0x7F, 0x2F, quiet());
    std::vector<std::array<float, 3>> vertices = {{{0, 0, 40}}, {{3, 0, 40}}, {{0, 0, 43}}};
    // With 3 vertices in the array, the first polygon uses 0 to 2. The second starts at 1 and
    // would need vertex 3, so it has to be left out as a whole.
    std::vector<FogPoly> polys(2);
    polys[0].texture = (1u << 16) | 1, polys[0].count = 3;                // MURKY_POOL: swamp
    polys[1].texture = (1u << 16) | 1, polys[1].count = 3, polys[1].first = 1;  // past the vertex array
    std::vector<FogParticles> particles(1);
    particles[0].in_use = particles[0].active = particles[0].has_first = true;
    particles[0].texture = (1u << 16) | 0;  // TORCH
    particles[0].first_pos[0] = 60;
    std::vector<FogGlow> glows(1);
    glows[0].pos[0] = -40, glows[0].size = 2;
    std::vector<FogTeleport> sites(2);
    sites[0].kind = 6, sites[0].size = 2, sites[0].pos[2] = -60;
    sites[1].kind = 0, sites[1].flag_a = 1, sites[1].size = 1, sites[1].intensity = 1, sites[1].pos[2] = 80;
    // Only the trap in state 2 counts as active; the one in state 1 must give no puff.
    std::vector<FogTrap> traps(2);
    traps[0].type = 2, traps[0].state = 2, traps[0].size = 2, traps[0].pos[0] = 90;
    traps[1].type = 1, traps[1].state = 1, traps[1].pos[0] = 95;  // not active
    Clock clock;
    // Puts the same records into both frames, leaving the time fields of the frame it is given.
    // The spans refer to the vectors above, which must not be resized between the runs.
    auto frame = [&](LivingFogFrame f) {
        f.polys = polys;
        f.poly_vertices = vertices;
        f.particles = particles;
        f.glows = glows;
        f.teleports = sites;
        f.traps = traps;
        f.heroes.valid = true;
        f.heroes.slot[0].present = true;
        f.heroes.slot[1].present = true;
        f.heroes.slot[1].pos[0] = 5;
        f.hero_teleporting[1] = true;
        return f;
    };
    LivingFogFrame first;
    first.time = clock.time;
    VolumeParams vp = view();
    fog.run(vp, frame(first), level(1));
    vp = view();
    // The second frame has a previous time, so events can act on a real step. The sources checked
    // below are those of this frame alone.
    const FogParams p = fog.run(vp, frame(clock.next(1.0f / 30)), level(1));
    std::map<std::uint32_t, int> tints, styles;
    unsigned clears = 0;
    for (std::uint32_t i = 0; i < p.source_count; ++i) {
        // A negative ground value marks a clear sphere, which is counted apart and kept out of the
        // tint and style counts. Hero 0 gets one; hero 1 is teleporting.
        if (p.sources[i].ground < 0) {
            ++clears;
            EXPECT_EQ(i, 0u);  // the clear sphere leads
            continue;
        }
        // Tints are counted just for sources with a plume of zero or more, while the style count
        // below takes in every source that is not a clear sphere.
        if (p.sources[i].plume >= 0) ++tints[p.sources[i].tint];
        ++styles[p.sources[i].style];
    }
    EXPECT_EQ(clears, 1u);        // the teleporting hero gets none
    EXPECT_EQ(tints[1], 1);       // the swamp polygon, once
    EXPECT_EQ(tints[5], 1);       // the torch particles
    EXPECT_EQ(tints[3], 1);       // the generator glow as a crypt
    EXPECT_EQ(tints[4], 1);       // the teleport site as water
    EXPECT_EQ(styles[13], 1);     // teleport fog
    std::map<K, int> puffs;
    for (const auto& puff : fog.smoke().source_puffs()) ++puffs[puff.kind];
    EXPECT_EQ(puffs[K::BlueFlameBurst], 1);  // the site's burst, acting at once
    EXPECT_EQ(puffs[K::Acid], 1);  // the active acid trap, first seen with history: it smokes at once
}

}  // namespace
}  // namespace qel::atmosphere
