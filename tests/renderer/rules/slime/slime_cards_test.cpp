/*
 * Builds slime cards from a small quad and checks the matrices, shader values and log text that
 * come out. A shared fixture sets up a case that succeeds: a chain of nodes in guest RAM, a
 * registry that maps a node to a slot, a slime record for that slot and a quad in front of the
 * camera. Each test then changes a few inputs and runs the card again. The card object is reused
 * between runs, so its values are read only after a run that returned true.
 */
#include "runtime/renderer/rules/slime/slime_cards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/renderer/rules/ram_fixture.h"

namespace qel::scene_render::rules {
namespace {

// Only slot 4 has a record, matching the slot the fixture registers. Resets are counted, not
// carried out.
struct Records : SlimeMotionService {
    SlimeRecord slime;
    int resets = 0;
    SlimeRecord* record(std::uint32_t slot) override { return slot == 4 ? &slime : nullptr; }
    void reset(SlimeRecord&, const float*, float, float, bool) override { ++resets; }
};

struct CardFixture : ::testing::Test {
    TestRam t;
    scene::SceneObject object;
    scene::Mesh mesh;
    ViewState view;
    SlimeFrameView slime;
    SlimeCardDraw draw;
    Records records;
    SlimeCard card;

    static std::uint32_t node(int k) { return 0x80050000u + 0x100u * std::uint32_t(k); }
    void SetUp() override {
        object.node = node(0);
        object.node_18 = node(1);
        // The object itself holds the link to node 1; from there each node's parent is read from
        // RAM at +0x18. The chain reaches node 9, so a search that stops at 7 does so by its own
        // limit and not for lack of links.
        for (int k = 1; k < 9; ++k) t.u32(node(k) + 0x18, node(k + 1));
        quad(1.0f);
        place(20.0f);
        slime.registry = {{node(0), 4}};
        slime.near_value = 1.0f;
        draw.slime_level = true;
        draw.mesh_kind = 9;
        draw.writes_depth = true;
        records.slime.energy = 1.0f;
        records.slime.floor_world[1] = -1.0f;
    }
    // A square centred on the origin, its texture coordinates running from 0 to 32 whatever its
    // size. Clearing the mesh first lets a test call this repeatedly.
    void quad(float half) {
        mesh = {};
        for (float y : {-half, half})
            for (float x : {-half, half}) {
                const float p[3] = {x, y, 0}, uv[2] = {x > 0 ? 32.0f : 0.0f, y > 0 ? 32.0f : 0.0f};
                scene::add_vertex(mesh, p, uv, nullptr, -1, nullptr);
            }
    }
    // Moves the card and the slime's floor point to the same depth. With an otherwise identity
    // view, world and view positions agree, and only the floor's y of -1 sets the two apart.
    void place(float depth) {
        object.view = scene::kMatIdentity;
        object.view[11] = depth;
        records.slime.floor_world[2] = depth;
    }
    bool run() { return slime_card(t.ram, object, mesh, object.view, view, slime, draw, records, card); }
};

TEST_F(CardFixture, FoundThroughUpToSevenAncestors) {
    // Index 0 is the object's own node, so 7 is the seventh ancestor and 8 is the first one out of
    // reach.
    for (int k = 0; k <= 8; ++k) {
        slime.registry = {{node(k), 4}};
        EXPECT_EQ(slime_slot(t.ram, object, slime.registry), k <= 7 ? 4u : 0xFFFFFFFFu) << "ancestor " << k;
    }
    slime.registry = {{node(3), 4}};
    EXPECT_TRUE(run()) << "third ancestor registered";
    slime.registry = {{node(3), 0xFFFFFFFFu}};
    EXPECT_FALSE(run()) << "a slot of none";
}

TEST_F(CardFixture, SizeLimitsAndDrawConditions) {
    // Both limits are exclusive: half sizes of exactly 0.05 and 60 make no card.
    for (const auto& [half, card_made] : {std::pair{0.05f, false}, {0.051f, true}, {59.9f, true}, {60.0f, false}}) {
        quad(half);
        EXPECT_EQ(run(), card_made) << half;
    }
    quad(1.0f);
    draw.flags = 1u << 9;
    EXPECT_FALSE(run()) << "screen draw";
    // Each condition is put back before the next is broken, so every refusal has a single cause.
    draw.flags = 0;
    draw.writes_depth = false;
    EXPECT_FALSE(run());
    draw.writes_depth = true;
    draw.slime_level = false;
    EXPECT_FALSE(run());
}

TEST_F(CardFixture, DeadSlimeMarksTheDrawOnly) {
    records.slime.dead = true;
    ASSERT_TRUE(run());
    EXPECT_EQ(card.rtpad2_bits, kSlimeCardBit);
    EXPECT_FLOAT_EQ(card.slime[6][3], 0.0f);
    // For a half size of 1 this is 1.15, which makes the expected slime[1][3] 0.276. The radius is
    // also stored in the record, even for a dead slime.
    const float radius = 1.0f * 0.92f * 1.25f;
    EXPECT_FLOAT_EQ(card.slime[0][3], radius);
    EXPECT_FLOAT_EQ(card.slime[1][3], 0.24f * radius);
    EXPECT_FLOAT_EQ(card.min_emission, 0.0f);
    EXPECT_FLOAT_EQ(records.slime.radius, radius);
    EXPECT_EQ(card.model_view, object.view);
}

TEST_F(CardFixture, CardMovesInFrontOfTheCylinderAndWidensWithinLimits) {
    ASSERT_TRUE(run());
    EXPECT_FLOAT_EQ(card.slime[6][3], 1.0f);
    EXPECT_FLOAT_EQ(card.slime[6][1], 1.0f);
    EXPECT_FLOAT_EQ(card.min_emission, 0.35f);
    EXPECT_FLOAT_EQ(card.lift, 1.0f) << "the card centre stands one unit over the floor point";
    const float depth = card.model_view[11];
    EXPECT_LT(depth, 20.0f);
    EXPECT_GT(depth, 1.05f);
    // Moving the card nearer also shrinks its axes by depth / 20 to keep its size on screen.
    // Undoing that leaves only the widening: at depth 10 an axis of 0.5 gives 0.5 x 20 / 10 = 1,
    // not widened.
    const float kx = card.model_view[0] * 20.0f / depth;
    EXPECT_GE(kx, 1.0f);
    EXPECT_LE(kx, 6.0f + 1e-5f);
    // Projection is kept: the card centre's x/z and y/z stay as they were.
    EXPECT_NEAR(card.model_view[9] / depth, 0.0f, 1e-6);
    EXPECT_EQ(card.previous_model_view, card.model_view);
    EXPECT_FLOAT_EQ(card.slime[4][2], 16.0f) << "texture half range";

    // The near value is 1, so this is exactly the limit of 1.2 and still leaves the matrix
    // untouched. At 1.3 the card does move, and is stopped at 1.05.
    place(1.2f);
    ASSERT_TRUE(run());
    EXPECT_EQ(card.model_view, object.view) << "at most 1.2 x near: neither moved nor widened";
    place(1.3f);
    ASSERT_TRUE(run());
    EXPECT_FLOAT_EQ(card.model_view[11], 1.05f) << "never nearer than 1.05 x near, never pushed back";
}

TEST_F(CardFixture, TestMotionSetsDirectionAmplitudeAndHueFromTheTexture) {
    // A 3-4-5 triangle: the motion has length 5, so its direction is (0.6, 0.8).
    slime.test_motion[0] = 3.0f;
    slime.test_motion[1] = 4.0f;
    slime.running_time = 2.0;
    draw.texture_ready = true;
    draw.texture_mean[0] = 0.2f;
    draw.texture_mean[1] = 0.8f;
    draw.texture_mean[2] = 0.4f;
    ASSERT_TRUE(run());
    EXPECT_FLOAT_EQ(card.slime[3][0], 0.6f);
    EXPECT_FLOAT_EQ(card.slime[3][1], 0.8f);
    EXPECT_FLOAT_EQ(card.slime[7][1], 1.0f) << "fast motion: full amplitude";
    EXPECT_FLOAT_EQ(card.slime[5][1], 1.0f);
    // The hue is the texture's mean divided by its largest channel: 0.2 / 0.8 = 0.25 for red and
    // 0.8 / 0.8 = 1 for green.
    EXPECT_FLOAT_EQ(card.slime[5][0], 0.25f);
    slime.test_time = 0.5f;
    slime.seeding_mode = 1;
    ASSERT_TRUE(run());
    // The counter spans both runs of this test, so one reset in total is expected.
    EXPECT_EQ(records.resets, 1);
}

TEST_F(CardFixture, LogLineNamesTheCardOnlyWithTheSwitchOn) {
    ASSERT_TRUE(run());
    EXPECT_TRUE(card.log_line.empty()) << "the log switch is off";
    draw.log = true;
    object.model_set = 0x12;
    object.model_low = 0x34;
    ASSERT_TRUE(run());
    const std::string& line = card.log_line;
    // rfind from position 0 tests that the line starts with this text. The object number packs
    // model_set above model_low, and the card size is the full 2 x 2 of a quad with half size 1.
    EXPECT_EQ(line.rfind("slime: slot 4 node 80050000 obj 00120034 card 2.00x2.00 ", 0), 0u) << line;
    EXPECT_NE(line.find(" uv 0..32 0..32 "), std::string::npos) << line;
    EXPECT_NE(line.find(" tex 0x0 avg 0.00 0.00 0.00\n"), std::string::npos) << "no texture: zeros; " << line;
    draw.texture_ready = true;
    draw.texture_size[0] = 64;
    draw.texture_size[1] = 32;
    draw.texture_mean[0] = 0.2f;
    draw.texture_mean[1] = 0.8f;
    draw.texture_mean[2] = 0.4f;
    ASSERT_TRUE(run());
    EXPECT_NE(card.log_line.find(" tex 64x32 avg 0.20 0.80 0.40\n"), std::string::npos) << card.log_line;
}

}  // namespace
}  // namespace qel::scene_render::rules
