/*
 * Gives ObjectSubstitutes::apply() one object at a time and checks what is drawn in its place: a
 * prop, a key on a hub pedestal, ooze, nothing, or no substitute at all. Fake services answer the
 * lookups and record what was asked, while the pedestal slots are written into emulated memory.
 * The fixture starts in the hub state 0x400C, and the tests of the other paths switch to 0x400F
 * first. The hub tests call begin_frame() before each case because the hub keys are collected per
 * frame.
 */
#include "runtime/renderer/rules/substitutes.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render::rules {
namespace {

// The lookups are const in the interface, so the fake records its calls through a const_cast,
// which is defined only as long as the object itself is not declared const. Its entry points at
// its own prop_model, so a copy of the fake would still refer to the model of the original.
struct FakeServices : SubstituteServices {
    bool enabled = true;
    PropModel key_model{0, 0.0f, nullptr};
    PropModel prop_model{1, 0.0f, nullptr};
    std::vector<std::string> names;
    bool pedestal = true;
    bool hide = false;
    const PropModel* matched = nullptr;
    PropEntry entry{77, &prop_model};
    bool has_entry = false;
    std::uint32_t lift_owner = 0;
    float lift_amount = 0;
    bool gpu = true;
    std::vector<DecalDesc> decals;
    std::vector<float> key_angles;  // of every hub_key_world call, in order

    bool props_enabled() const override { return enabled; }
    const PropModel* by_name(std::string_view name) const override {
        const_cast<FakeServices*>(this)->names.emplace_back(name);
        // The eight characters before the letter decide the answer. The letter is left for the
        // tests to check in names.
        return name.substr(0, 8) == "BOSSKEY@" ? &key_model : nullptr;
    }
    const PropModel* match(const scene::SceneObject&, const scene::Mesh&, bool& h, bool& icon) const override {
        h = hide;
        icon = false;
        return matched;
    }
    const PropEntry* find(const scene::SceneObject&) const override { return has_entry ? &entry : nullptr; }
    bool lift(std::uint64_t key, std::uint32_t& owner, float& amount) const override {
        owner = lift_owner;
        amount = lift_amount;
        return key == 77;
    }
    bool hub_key_world(const scene::Mesh&, const scene::Mat34& world, const scene::Mat34&, char, float angle,
                       scene::Mat34& out) const override {
        const_cast<FakeServices*>(this)->key_angles.push_back(angle);
        out = world;
        out[10] += 1.0f;  // the key floats one unit above the pedestal
        return pedestal;
    }
    bool effects_gpu() const override { return gpu; }
    bool add_decal(const DecalDesc& d, float) override {
        decals.push_back(d);
        return true;
    }
};

struct SubstituteFixture : ::testing::Test {
    TestRam t;
    ViewState view;
    SubstituteFrame frame;
    scene::SceneObject object;
    scene::Mesh mesh;
    // Must stay declared before substitutes, which is constructed from it, because members are
    // initialised in the order of their declaration. The callback gives the same text for every
    // lookup.
    OozeRule ooze{[](const scene::GuestRam&, std::uint32_t) { return std::string("/weapons"); }};
    ObjectSubstitutes substitutes{ooze};
    FakeServices services;

    void SetUp() override {
        frame.ram = &t.ram;
        // Both frames share one view, so an object that stands still must get the same model-view
        // for the current and the previous frame.
        frame.view = frame.previous_view = &view;
        frame.game_mode = 0x400C;
        frame.decals = 1;
        object.node = 0x80040000;
        object.node_18 = 0x80041000;
        object.model_set = 9;
        object.flags = 0x1234;
        object.world = scene::kMatIdentity;
        object.view = scene::kMatIdentity;
        const float p[3] = {0, 0, 0};
        scene::add_vertex(mesh, p, nullptr, nullptr, -1, nullptr);
    }
    SubstituteEntry entry(std::int8_t kind) { return {&object, nullptr, &mesh, kind, false}; }
    // A slot is spread over two tables: node addresses 4 bytes apart and key codes 36 bytes apart.
    // Slot 2, for example, writes to 0x2017F8 and 0x155898.
    void pedestal(int k, std::uint32_t node, std::uint32_t code) {
        t.u32(0x2017F0 + 4 * k, node);
        t.u32(0x155850 + 36 * k, code);
    }
};

TEST_F(SubstituteFixture, HubKeysOnlyForKeyCodesOneToTwentySix) {
    struct Case {
        std::uint32_t code;
        bool hub_keys;
        bool key;
    };
    for (const Case c : {Case{3, true, true}, Case{27, true, false}, Case{0, true, false}, Case{3, false, false}}) {
        // Empties the list of hub keys. Without it the key from code 3 would still be counted when
        // code 27 is expected to add none.
        substitutes.begin_frame();
        services.names.clear();
        pedestal(2, object.node_18, c.code);  // the pedestal is the object's parent
        frame.hub_keys = c.hub_keys;
        const Substitute s = substitutes.apply(frame, entry(12), services);
        EXPECT_EQ(s.kind, c.key ? SubstituteKind::prop : SubstituteKind::none) << c.code;
        EXPECT_EQ(substitutes.hub_keys().size(), c.key ? 1u : 0u) << c.code;
        if (c.key) {
            EXPECT_EQ(services.names.at(0), "BOSSKEY@C");
            EXPECT_EQ(substitutes.hub_keys()[0].letter, 'C');
            EXPECT_EQ(s.object->flags, 0u);
            EXPECT_EQ(s.object->part_byte, 0xFF);
            EXPECT_FLOAT_EQ(s.object->view[10], 1.0f) << "model-view follows the pedestal placement";
            EXPECT_FLOAT_EQ(s.previous_model_view[10], 1.0f);
        }
    }
    services.pedestal = false;
    substitutes.begin_frame();
    EXPECT_EQ(substitutes.apply(frame, entry(12), services).kind, SubstituteKind::none) << "no pedestal placement";
}

// A key turns from its letter's start (2.39996314 radians a letter step) at
// its model's spin rate, or 1.6 radians a second when the model has none;
// the previous frame's placement takes the previous frame's time.
TEST_F(SubstituteFixture, HubKeysTurnFromTheirLetterAtTheModelsSpin) {
    struct Case {
        std::uint32_t code;
        float spin;
        float time, previous_time;
        float angle, previous_angle;
    };
    const Case cases[] = {
        {1, 0.0f, 2.0f, 1.5f, 3.2f, 2.4f},                                    // A, no spin of its own
        {2, 0.05f, 1.0f, 1.0f, 2.39996314f + 1.6f, 2.39996314f + 1.6f},      // B, 0.05 is no spin
        {3, 0.5f, 4.0f, 3.0f, 2 * 2.39996314f + 2.0f, 2 * 2.39996314f + 1.5f},  // C at its own rate
        {26, -1.0f, 0.0f, 0.0f, 25 * 2.39996314f, 25 * 2.39996314f},          // Z
    };
    for (const Case& c : cases) {
        substitutes.begin_frame();
        services.key_angles.clear();
        services.key_model.spin = c.spin;
        frame.time = c.time;
        frame.previous_time = c.previous_time;
        pedestal(0, object.node, c.code);
        ASSERT_EQ(substitutes.apply(frame, entry(12), services).kind, SubstituteKind::prop) << c.code;
        // One call to apply() asks for two placements, first at time and then at previous_time.
        // For code 3 the start is two letter steps, 4.79992628, and a spin of 0.5 adds 2.0 at 4 s
        // and 1.5 at 3 s. The angle is not wrapped to one turn: Z is expected at 59.9990785.
        ASSERT_EQ(services.key_angles.size(), 2u) << c.code;
        EXPECT_NEAR(services.key_angles[0], c.angle, 1e-4f) << c.code;
        EXPECT_NEAR(services.key_angles[1], c.previous_angle, 1e-4f) << c.code;
    }
}

// Only a pedestal of the hub's model set, of the pedestal mesh type, in the
// hub's game state, whose node or parent a slot of the won-keys table names
// carries a key; the first slot that names it gives the letter.
TEST_F(SubstituteFixture, HubKeysStandOnlyOnTheHubsNamedPedestals) {
    struct Case {
        const char* what;
        std::uint32_t game_mode;
        std::int8_t kind;
        std::uint16_t model_set;
        std::uint32_t slot_node;
        const char* name;  // the model asked for, or null for none
    };
    const Case cases[] = {
        {"the pedestal's own node", 0x400C, 12, 9, 0x80040000, "BOSSKEY@D"},
        {"its parent's node", 0x400C, 12, 9, 0x80041000, "BOSSKEY@D"},
        {"another node", 0x400C, 12, 9, 0x80042000, nullptr},
        {"outside the hub", 0x400F, 12, 9, 0x80040000, nullptr},
        {"another mesh type", 0x400C, 9, 9, 0x80040000, nullptr},
        {"another model set", 0x400C, 12, 8, 0x80040000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        substitutes.begin_frame();
        services.names.clear();
        frame.game_mode = c.game_mode;
        object.model_set = c.model_set;
        // The emulated memory outlives a case, so slots 0 to 7 are emptied first. A node left in a
        // lower slot would win over slot 5.
        for (int k = 0; k < 8; ++k) pedestal(k, 0, 0);
        pedestal(5, c.slot_node, 4);  // D
        pedestal(6, c.slot_node, 5);  // a later slot naming the same node
        const Substitute s = substitutes.apply(frame, entry(c.kind), services);
        if (c.name == nullptr) {
            EXPECT_EQ(s.kind, SubstituteKind::none);
            // Not even a name was asked for, so the state, the mesh type, the model set and the
            // node are all checked before the model is looked up.
            EXPECT_TRUE(services.names.empty());
            continue;
        }
        EXPECT_EQ(s.kind, SubstituteKind::prop);
        ASSERT_EQ(services.names.size(), 1u);
        EXPECT_EQ(services.names[0], c.name);
    }
}

TEST_F(SubstituteFixture, MatchAnsweringHideSkipsTheEntryEvenWithAModel) {
    frame.game_mode = 0x400F;
    services.hide = true;
    // The matched model stays set through both calls, so the change from hidden to prop comes from
    // the hide answer alone.
    services.matched = &services.prop_model;
    EXPECT_EQ(substitutes.apply(frame, entry(9), services).kind, SubstituteKind::hidden);
    services.hide = false;
    EXPECT_EQ(substitutes.apply(frame, entry(9), services).kind, SubstituteKind::prop);
    SubstituteEntry second = entry(9);
    second.second_draw = true;
    EXPECT_EQ(substitutes.apply(frame, second, services).kind, SubstituteKind::none) << "a second draw is never matched";
}

TEST_F(SubstituteFixture, LiftedPropMovesTowardsTheCameraByAtMostItsLift) {
    frame.game_mode = 0x400F;
    services.has_entry = true;
    services.lift_owner = 0x80999999;  // not the object: small cards of model flag 1 lift
    struct Case {
        float camera_z;
        float amount;
        float moved;
    };
    // An amount of 1 moves the prop 0.6 towards a camera 10 units away. At 0.8 units the larger
    // amount of 5 is held to 0.4, half the distance, so the prop stays in front of the camera. At
    // 0.0005 half the distance would be 0.00025, which the tolerance of 1e-6 rejects: the prop
    // must not move, yet it is still substituted. An amount of 0 gives no substitute, written here
    // as -1.
    for (const Case c : {Case{10, 1, 0.6f}, Case{0.8f, 5, 0.4f}, Case{0.0005f, 1, 0}, Case{10, 0, -1}}) {
        view.camera = scene::kMatIdentity;
        view.camera[11] = c.camera_z;
        // The order matters: the view is the inverse of the camera just set, and the object's
        // model-view is built from that view. With the camera at 10, object.view[11] is -10 and
        // the lifted prop is expected at -9.4.
        view.view = scene::mat_rigid_inverse(view.camera);
        object.view = scene::mat_concat(view.view, object.world);
        services.lift_amount = c.amount;
        const Substitute s = substitutes.apply(frame, entry(9), services);
        if (c.moved < 0) {
            EXPECT_EQ(s.kind, SubstituteKind::none);
            continue;
        }
        ASSERT_EQ(s.kind, SubstituteKind::prop) << c.camera_z;
        EXPECT_NEAR(s.object->world[11], c.moved, 1e-6) << c.camera_z;
        EXPECT_NEAR(s.object->view[11], object.view[11] + c.moved, 1e-5) << c.camera_z;
        EXPECT_NEAR(s.previous_model_view[11], object.view[11] + c.moved, 1e-5) << c.camera_z;
    }
    services.prop_model.flags = 0;
    EXPECT_EQ(substitutes.apply(frame, entry(9), services).kind, SubstituteKind::none) << "model without flag 1";
}

TEST_F(SubstituteFixture, OozeLeavesItsAcidDecalOnce) {
    frame.game_mode = 0x400F;
    // Props are switched off here, so the ooze must be found without them.
    services.enabled = false;
    object.model_low = 0xA2;
    t.f32(object.node + 100, 1.0f);
    object.model_04 = 10.0f;
    // Every one of the five frames must draw the ooze, but together they may add only one decal.
    for (std::uint32_t f = 0; f < 5; ++f) {
        frame.effect_frame_count = f;
        const Substitute s = substitutes.apply(frame, entry(9), services);
        EXPECT_EQ(s.kind, SubstituteKind::ooze);
    }
    ASSERT_EQ(services.decals.size(), 1u);
    const DecalDesc& d = services.decals[0];
    EXPECT_FLOAT_EQ(d.size, 2.5f) << "0.32 x radius clamped to 2.5";
    EXPECT_EQ(d.kind, 2);
    EXPECT_NE(d.seed, 0u);
    EXPECT_GE(d.rotation, 0.0f);
    EXPECT_LT(d.rotation, 6.2831855f);
    EXPECT_NE(ooze_acid_decal(object.world, 1, object.node, 1, 0).seed, ooze_acid_decal(object.world, 1, object.node, 2, 0).seed);
    // The lower end of the clamp: 0.32 x 1 is raised to 1.0, as 0.32 x 10 = 3.2 was cut to 2.5
    // above.
    EXPECT_FLOAT_EQ(ooze_acid_decal(object.world, 1, object.node, 1, 0).size, 1.0f);
    frame.exact565 = true;
    EXPECT_EQ(substitutes.apply(frame, entry(9), services).kind, SubstituteKind::none);
}

}  // namespace
}  // namespace qel::scene_render::rules
