/*
 * Checks how lights are gathered, from the naming rules and the list's capacity up to whole
 * frames. The smaller tests call one rule at a time; the frame tests put objects, sprites,
 * particles or effect records in a SceneFrame or LightFrame, answer the renderer's questions from
 * FakeServices' tables and read the lights that gather_dynamic_lights leaves in an rt::Params.
 * That list's level, scale and pt_level are inputs and must be set before the call. Lights are
 * checked by slot, so each case starts with a new list, and the expected order is the order in
 * which the sources are met.
 */
#include "runtime/renderer/lighting/dynamic_lights.h"

#include <gtest/gtest.h>

#include <map>

namespace qel::scene_render {
namespace {

TEST(LightNames, SelfLuminousAndBeaconNames) {
    struct Case {
        const char* name;
        bool luminous;
        bool beacon;
    };
    // Near pairs fix where a rule stops: TORCH12 passes as TORCH once its digits are gone but
    // TORCHD does not, and LAVA passes but LAVA_B does not, so turning an equality into a prefix
    // test fails here.
    const Case cases[] = {
        {"TORCH12", true, false},        // digits stripped, equal to TORCH
        {"TORCHD", false, false},        // begins with TORCH but no rule takes it
        {"WALLGLOW3", true, false},      // contains GLOW
        {"12345", false, false},         // digits only: empty stem
        {"", false, false},
        {"BEACONBRIGHT_A", true, true},  // contains BEACON, and the beacon prefix
        {"BEACONBRIGH", true, false},    // luminous, but no named beacon
        {"LAMPPOST", true, false},       // begins with LAMP
        {"FBALL_EXP_GRN2", true, false},
        {"torch", false, false},         // case-sensitive
        {"LAVA", true, false},
        {"LAVA_B", false, false},
        {"MAGIC_ATTS_07", true, false},
        {"WALL", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(luminous_texture(c.name), c.luminous) << c.name;
        EXPECT_EQ(beacon_name(c.name), c.beacon) << c.name;
    }
}

TEST(LightNames, CacheBuildsEachSetOnceAndKnowsItsBounds) {
    int fetches = 0;
    // The upper 16 bits of an id pick the set and the lower 16 the name in it: 0x30002 is set 3,
    // entry 2, TORCH2. The class callback takes that name with or without its digit, so the test
    // holds for either form.
    LightTextureCache cache(
        [&](uint32_t set) {
            ++fetches;
            return set == 3 ? std::vector<std::string>{"WALL", "BEACONBRIGHT1", "TORCH2"} : std::vector<std::string>{};
        },
        [](std::string_view n) { return uint8_t(n == "TORCH" || n == "TORCH2" ? 4 : 0); });
    EXPECT_FALSE(cache.self_luminous(0x30000));
    EXPECT_TRUE(cache.named_beacon(0x30001));
    EXPECT_TRUE(cache.self_luminous(0x30002));
    EXPECT_EQ(cache.effect_class(0x30002), 4);
    EXPECT_FALSE(cache.self_luminous(0x30003));  // beyond the list
    // This id would be in set 0xFFFF, yet the count stays at 1, so it is refused without a fetch.
    EXPECT_FALSE(cache.named_beacon(0xFFFFFFFFu));
    EXPECT_EQ(fetches, 1);
    cache.flush();
    EXPECT_TRUE(cache.self_luminous(0x30002));
    EXPECT_EQ(fetches, 2);
    // With no callbacks to ask, the lookup has to answer false instead of calling through null.
    LightTextureCache none(nullptr, nullptr);
    EXPECT_FALSE(none.self_luminous(0x30002));
}

TEST(LightList, CapacityByLevels) {
    struct Case {
        int level, gi, pt;
        uint32_t cap;
    };
    // Levels give 0, 4, 8 and at most 24, and are clamped at both ends. gi 3 lifts level 1 from 4
    // to 16. A pt level sets 40, 72 or 128 and is not added to the rest: level 4 with pt 2 is 72,
    // not 96.
    const Case cases[] = {{0, 0, 0, 0},  {1, 0, 0, 4},  {2, 0, 0, 8},   {1, 3, 0, 16}, {4, 0, 0, 24},
                          {9, 0, 0, 24}, {-1, 0, 0, 0}, {0, 0, 1, 40},  {0, 0, 2, 72}, {4, 0, 2, 72},
                          {0, 0, 3, 128}, {0, 0, 7, 128}};
    for (const Case& c : cases) EXPECT_EQ(light_capacity(c.level, c.gi, c.pt), c.cap) << c.level << c.gi << c.pt;
}

rt::Params list_of(int level) {
    rt::Params l;
    l.level = level;
    return l;
}

TEST(LightOffer, DedupeAndEviction) {
    // Two candidates 0.05 apart, range 1, same colour: one light, the stronger, in the first slot.
    {
        rt::Params l = list_of(2);
        LightOffer o(l);
        EXPECT_TRUE(o.offer({0, 0, 5}, {1, 0.5f, 0.2f}, 1, 1, 1));
        EXPECT_TRUE(o.offer({0.05f, 0, 5}, {1, 0.5f, 0.2f}, 2, 1, 1));
        ASSERT_EQ(l.light_count, 1u);
        EXPECT_FLOAT_EQ(l.lights[0].intensity, 2);
        EXPECT_FLOAT_EQ(l.lights[0].pos[0], 0.05f);
        // {2, 1, 0.4} is {1, 0.5, 0.2} doubled, so the two match once scaled, and energy 0.5 at
        // double colour still counts for less than 2.
        EXPECT_FALSE(o.offer({0.02f, 0, 5}, {2, 1, 0.4f}, 0.5f, 1, 1));  // weaker duplicate (same hue) dropped
        EXPECT_EQ(l.light_count, 1u);
    }
    // Colours differing by 0.2 in one normalised channel: two lights.
    {
        rt::Params l = list_of(2);
        LightOffer o(l);
        o.offer({0, 0, 5}, {1, 0.5f, 0.2f}, 1, 1, 1);
        o.offer({0.05f, 0, 5}, {1, 0.7f, 0.2f}, 2, 1, 1);
        EXPECT_EQ(l.light_count, 2u);
    }
    // Full list (level 1: 4 lights): equal to the lowest is dropped, above replaces its first slot.
    {
        rt::Params l = list_of(1);
        LightOffer o(l);
        // All five at distance 5, so the priority follows the energy.
        const float energies[] = {3, 1, 2, 1};
        // Each point is on the axis or makes a 3-4-5 triangle, so all are 5 from the camera. They
        // are also more than 3 apart with range 1, too far to be merged as duplicates.
        const Vec3 at[] = {{0, 0, 5}, {3, 0, 4}, {0, 3, 4}, {-3, 0, 4}};
        for (int i = 0; i < 4; ++i) o.offer(at[i], {1, 1, 1}, energies[i], 1, 1);
        ASSERT_EQ(l.light_count, 4u);
        EXPECT_FALSE(o.offer({0, -3, 4}, {1, 1, 1}, 1, 1, 1));  // equal to the lowest: dropped
        // Slots 1 and 3 tie for the lowest at 1, and 1.5 beats them. Slot 1 takes the new light
        // and slot 3 keeps its own.
        EXPECT_TRUE(o.offer({0, -3, 4}, {1, 1, 1}, 1.5f, 1, 1));
        EXPECT_FLOAT_EQ(l.lights[1].pos[1], -3);  // the first slot holding the lowest
        EXPECT_FLOAT_EQ(l.lights[3].pos[0], -3);
    }
    // Rejections: behind the camera plane, zero range or energy, non-finite priority.
    {
        rt::Params l = list_of(2);
        LightOffer o(l);
        EXPECT_FALSE(o.offer({0, 0, -3}, {1, 1, 1}, 1, 3, 1));   // range + z = 0
        // The reach is range + z = 3 - 2.9 = 0.1, just past the camera plane, so the light can
        // still touch what is in front.
        EXPECT_TRUE(o.offer({0, 0, -2.9f}, {1, 1, 1}, 1, 3, 1));
        EXPECT_FALSE(o.offer({0, 0, 5}, {1, 1, 1}, 0, 3, 1));
        EXPECT_FALSE(o.offer({0, 0, 5}, {1, 1, 1}, 1, 0, 1));
        EXPECT_FALSE(o.offer({0, 0, 5}, {0, 0, 0}, 1, 3, 1));
        EXPECT_FALSE(o.offer({1e38f, 1e38f, 5}, {1e38f, 1, 1}, 1e38f, 1e38f, 1e38f));
        EXPECT_EQ(l.light_count, 1u);
    }
    // Cap 0 takes nothing.
    {
        rt::Params l = list_of(0);
        LightOffer o(l);
        EXPECT_FALSE(o.offer({0, 0, 5}, {1, 1, 1}, 1, 1, 1));
        EXPECT_EQ(l.light_count, 0u);
    }
}

TEST(BurstLight, FireBurstAndTypeSixTiming) {
    struct Case {
        uint8_t type;
        float age;
        bool boost;
        bool lit;
        float energy;
        float range;
    };
    const float size = 2.0f, s = 1.0f;
    // Both types fade with the square of the remaining life: type 10 lasts 0.62, so at 0.31 its
    // energy is 5.5 x 0.5 x 0.5; type 6 lasts 0.24 and has 3 x 0.25 left at 0.12. The end age
    // itself is already unlit, and so is an age below 0.
    const Case cases[] = {
        {10, 0.0f, false, true, 5.5f, 7.2f},                       // 3.6 x 2
        {10, 0.31f, false, true, 0.25f * 5.5f, 9.0f},              // (0.9 + 3.6) x 2
        {10, 0.31f, true, true, 0.25f * 7.0f, 9.0f},
        {10, 0.62f, false, false, 0, 0},
        {10, -0.01f, false, false, 0, 0},
        {6, 0.12f, false, true, 3 * 0.25f, 4.0f},                  // (0.5 + 1.5) x 2
        {6, 0.24f, false, false, 0, 0},
        {7, 0.0f, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        BurstRecord b;
        b.type = c.type;
        b.size = size;
        b.time = 0.0f;
        CandidateLight out;
        ASSERT_EQ(burst_light(b, c.age, c.boost, s, out), c.lit) << int(c.type) << " " << c.age;
        if (!c.lit) continue;
        EXPECT_NEAR(out.energy, c.energy, 1e-4f);
        // Type 10 is clamped to 6 s .. 12.5 s, while 0 and 1e9 leave type 6 without limits. With s
        // = 1 the table's 7.2 and 9 pass unchanged.
        EXPECT_NEAR(out.range, std::clamp(c.range, c.type == 10 ? 6 * s : 0.0f, c.type == 10 ? 12.5f * s : 1e9f),
                    1e-4f);
    }
    BurstRecord big;
    big.type = 10;
    big.size = 10;
    CandidateLight out;
    ASSERT_TRUE(burst_light(big, 0.0f, false, 1.0f, out));
    EXPECT_FLOAT_EQ(out.range, 12.5f);
}

// A renderer stand-in: objects and textures from small tables.
struct FakeServices : DynamicLightServices {
    std::map<uint32_t, std::vector<std::string>> names;
    std::map<uint32_t, Vec3> means;
    std::map<uint32_t, ObjectLightDraw> objects;  // by node
    std::map<uint32_t, SpriteLightDraw> sprites;  // by node
    // The lambda captures this, so a FakeServices must not be copied or moved after construction.
    // The cache keeps a set once it is fetched, so names has to be filled before the first gather.
    LightTextureCache cache{[this](uint32_t set) { return names[set]; },
                            [](std::string_view n) { return uint8_t(n.starts_with("BOMB") ? 11 : n.starts_with("EXPL") ? 4 : 0); }};

    LightTextureCache& textures() override { return cache; }
    bool mean_colour(uint32_t t, Vec3& out) override {
        auto it = means.find(t);
        if (it == means.end()) return false;
        out = it->second;
        return true;
    }
    bool projectile_texture(uint32_t) override { return false; }
    // An address is its own texture id here, so a test can write the id straight into a record.
    uint32_t record_tid(uint32_t address) override { return address; }
    bool describe_object(const scene::SceneObject& o, ObjectLightDraw& out) override {
        auto it = objects.find(o.node);
        if (it == objects.end()) return false;
        out = it->second;
        return true;
    }
    void describe_sprite(const scene::SpriteNode& s, SpriteLightDraw& out) override {
        auto it = sprites.find(s.node);
        if (it != sprites.end()) out = it->second;
    }
    // Polygons are hidden so that none of them can add a light.
    void describe_poly(const scene::Poly&, PolyLightDraw& out) override { out.hidden = true; }
    // always makes the system give light whatever its texture is, which lets the particle test use
    // 0xFFFFFFFF.
    void describe_particles(const scene::ParticleSystem& ps, ParticleLightDraw& out) override {
        out.state = 0;
        out.always = true;
        out.texture_record = ps.texture;
    }
};

ViewState shifted_view(float dz) {
    ViewState v;
    v.view[11] = dz;  // world to view: move everything dz along view z
    return v;
}

TEST(GatherDynamicLights, LightRecordsUseDefaultRangeAndScale) {
    scene::SceneFrame frame;
    scene::SceneLight a;
    a.transform = scene::kMatIdentity;
    a.transform[11] = 5;
    a.params[0] = 2;  // energy; range 0: 12 s
    frame.lights.push_back(a);
    scene::SceneLight off = a;
    off.flags = 0x2;
    frame.lights.push_back(off);
    FakeServices services;
    struct Case {
        float scale;
        int pt;
        float range, energy;
    };
    // Range 0 means 12 x scale with a floor of 6: scale 0.2 gives 2.4 and is raised to 6, and 10
    // gives 120. With pt 1 the energy is multiplied by 0.35, from 2 to 0.7. The record with flag
    // 0x2 adds no second light.
    const Case cases[] = {{0.2f, 0, 6.0f, 2.0f}, {10.0f, 0, 120.0f, 2.0f}, {1.0f, 1, 12.0f, 0.7f}};
    for (const Case& c : cases) {
        rt::Params list;
        list.scale = c.scale;
        list.pt_level = c.pt;
        gather_dynamic_lights(frame, shifted_view(1), {}, services, list);
        ASSERT_EQ(list.light_count, 1u);
        EXPECT_FLOAT_EQ(list.lights[0].range, c.range);
        EXPECT_NEAR(list.lights[0].intensity, c.energy, 1e-6f);
        EXPECT_FLOAT_EQ(list.lights[0].pos[2], 6);
    }
    rt::Params none;
    none.level = 0;
    gather_dynamic_lights(frame, shifted_view(1), {}, services, none);
    EXPECT_EQ(none.light_count, 0u);
}

TEST(GatherDynamicLights, ObjectRunsSpritesAndParticles) {
    FakeServices services;
    // Entry n is texture 0x2000n. BOMB1 is given no mean colour, so its run has to take the colour
    // of its effect class.
    services.names[2] = {"WALL", "TORCH12", "BOMB1", "BEACONBRIGHT", "BEACONBRIGH"};
    services.means[0x20001] = {0.5f, 0.25f, 0.1f};
    services.means[0x20004] = {0.2f, 0.4f, 0.8f};

    scene::SceneFrame frame;
    // The third object, node 102, gets no entry in services.objects, so describe_object returns
    // false and it gives nothing.
    frame.objects.resize(3);
    for (uint32_t i = 0; i < 3; ++i) {
        frame.objects[i].node = 100 + i;
        frame.objects[i].view = scene::kMatIdentity;
        frame.objects[i].view[11] = 10;
    }
    frame.draw_order = {0, 1, 2};
    ObjectLightDraw opaque;
    opaque.drawable = true;
    opaque.radius = 1;
    opaque.runs = {{0x20000, {0, 0, 0}}, {0x20001, {1, 0, 0}}, {0x20002, {-1, 0, 0}}};
    services.objects[100] = opaque;       // opaque: the plain run is skipped, torch and bomb give light
    // Has the same runs as the opaque object, so the blend factors alone decide that it stays
    // dark.
    ObjectLightDraw multiply = opaque;
    multiply.blend_src = 2;
    multiply.blend_dst = 0;
    services.objects[101] = multiply;     // multiply draws never give light
    frame.sprites.resize(2);
    frame.sprites[0].node = 7;
    frame.sprites[0].view_position[2] = 4;
    services.sprites[7] = {true, 0x20004, 0, {1, 1, 1}, 1};  // BEACONBRIGH: mean colour, no pulse
    frame.sprites[1].node = 8;
    frame.sprites[1].view_position[2] = 4;
    frame.sprites[1].view_position[0] = 20;
    services.sprites[8] = {false, 0x20001, 0, {1, 1, 1}, 1};  // hidden

    rt::Params list;
    // Level 4 leaves room for 24, so no light is evicted and the count shows exactly how many
    // sources passed.
    list.level = 4;
    list.scale = 1;
    gather_dynamic_lights(frame, ViewState{}, {}, services, list);
    ASSERT_EQ(list.light_count, 3u);
    // Torch run, opaque and m = 0: 1.25 x 0.62, coloured by its mean colour.
    EXPECT_FLOAT_EQ(list.lights[0].pos[0], 1);
    EXPECT_NEAR(list.lights[0].intensity, 1.25f * 0.62f, 1e-6f);
    EXPECT_FLOAT_EQ(list.lights[0].color[1], 0.25f);
    EXPECT_FLOAT_EQ(list.lights[0].range, 2);  // radius x 2 within [1.5, 5]
    // Bomb run: its class colour and range.
    EXPECT_FLOAT_EQ(list.lights[1].intensity, 1.35f);
    EXPECT_FLOAT_EQ(list.lights[1].color[1], 0.54f);
    EXPECT_FLOAT_EQ(list.lights[1].range, 3);
    // Sprite: the not-quite beacon takes the mean colour.
    EXPECT_FLOAT_EQ(list.lights[2].color[2], 0.8f);
    EXPECT_FLOAT_EQ(list.lights[2].range, 2);

    // A particle system always lit: weighted centre and colour.
    scene::SceneFrame pf;
    pf.particle_systems.resize(1);
    pf.particle_systems[0].texture = 0xFFFFFFFFu;
    pf.particle_systems[0].first_particle = 0;
    pf.particle_systems[0].particle_count = 5;  // cut at the list's end
    pf.particles.resize(3);
    // The weights fit the square root of the size: 2, 1 and 0. The centre is then (0 x 2 + 1 x 1)
    // / 3 = 1/3, and the particle of size 0 has no pull.
    const float sizes[] = {4, 1, 0};
    for (int i = 0; i < 3; ++i) {
        pf.particles[size_t(i)].position[0] = float(i);
        pf.particles[size_t(i)].position[2] = 5;
        pf.particles[size_t(i)].size = sizes[i];
        pf.particles[size_t(i)].rgba[scene::kParticleRed] = 255;
        pf.particles[size_t(i)].rgba[scene::kParticleAlpha] = 255;
    }
    rt::Params plist;
    plist.scale = 1;
    gather_dynamic_lights(pf, ViewState{}, {}, services, plist);
    ASSERT_EQ(plist.light_count, 1u);
    EXPECT_NEAR(plist.lights[0].pos[0], 1.0f / 3.0f, 1e-5f);  // weights 2 and 1
    EXPECT_NEAR(plist.lights[0].intensity, 0.36f, 1e-5f);
    EXPECT_NEAR(plist.lights[0].range, 5.5f, 1e-5f);
    // The colour word's red byte is the light's red.
    EXPECT_NEAR(plist.lights[0].color[0], 1.0f, 1e-5f);
    EXPECT_NEAR(plist.lights[0].color[2], 0.0f, 1e-5f);
}

TEST(GatherDynamicLights, GameplayEffectsOnlyInMode400F) {
    FakeServices services;
    scene::SceneFrame frame;
    BurstRecord fire;
    fire.type = 10;
    fire.size = 2;
    fire.pos[2] = 10;
    SummonRecord summon;
    summon.pos[2] = 20;
    summon.size = 1;
    summon.color[0] = 1;
    SummonRecord late = summon;
    late.start = -0.6f;
    const BurstRecord bursts[] = {fire};
    const SummonRecord summons[] = {summon, late};
    LightFrame info;
    info.effects.first_bursts = bursts;
    info.effects.summons = summons;
    info.effects.enhancements = 0x200;
    // Both modes get identical records, so the empty list at 0x400B comes from the mode alone.
    for (uint32_t mode : {0x400Bu, 0x400Fu}) {
        info.mode = mode;
        for (bool boost : {false, true}) {
            info.boost = boost;
            rt::Params list;
            list.scale = 1;
            gather_dynamic_lights(frame, ViewState{}, info, services, list);
            if (mode != 0x400F) {
                EXPECT_EQ(list.light_count, 0u);
                continue;
            }
            ASSERT_EQ(list.light_count, 2u);  // the summon exactly 0.6 old gives none
            EXPECT_FLOAT_EQ(list.lights[0].intensity, boost ? 7.0f : 5.5f);
            EXPECT_FLOAT_EQ(list.lights[1].intensity, boost ? 4.5f : 3.4f);
            EXPECT_FLOAT_EQ(list.lights[1].pos[1], 0.6f);
        }
    }
}

}  // namespace
}  // namespace qel::scene_render
