/*
 * Drives slime_card with a creature record in test RAM, one flat quad and an identity view, and
 * checks which draws become slime cards and what the card then holds. The fixture's begin() writes
 * the record and runs one frame_begin, so the slot is filled from RAM. After that run() passes the
 * object, mesh and node chain to slime_card and returns whether a card was made. Because run()
 * builds the slime when there is none, a test that changes options or depth after a run has to
 * drop the slime first.
 */
#include "runtime/renderer/slime/slime_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/renderer/rules/ram_fixture.h"

namespace qel::slime {
namespace {

using scene_render::rules::TestRam;

constexpr std::uint32_t kSlot = 4;

// Node addresses lie 0x100 apart: node(0) is 0x80050000, the address the log test expects, and
// node(1) is 0x80050100.
std::uint32_t node(int k) { return 0x80050000u + 0x100u * std::uint32_t(k); }

// One slime in creature slot 4 standing at (0, -1, depth) under a 2 x 2 card
// at (0, 0, depth); the view is the world.
struct CardFixture : ::testing::Test {
    TestRam t;
    scene::SceneFrame frame;
    scene_render::ViewState view;
    SlimeOptions options;
    std::unique_ptr<LivingSlime> slime;
    scene::SceneObject object;
    scene::Mesh mesh;
    // The chain starts with the object's own node, followed by the node that the creature record
    // names, so the default match happens on the second key.
    std::vector<std::uint32_t> nodes = {node(0), node(1)};
    SlimeCardInput in;
    SlimeCard card;
    std::vector<std::string> lines;
    float depth = 20.0f;

    void SetUp() override {
        view.near_value = 1.0f;
        quad(1.0f);
        place(20.0f);
        in.mesh_kind = 9;
        in.scene_draw = true;
    }
    // Builds a square of side 2 x half. The texture coordinates follow the sign of x and y, so
    // they span 0..32 at whatever size is asked for.
    void quad(float half) {
        mesh = {};
        for (float y : {-half, half})
            for (float x : {-half, half}) {
                const float p[3] = {x, y, 0}, uv[2] = {x > 0 ? 32.0f : 0.0f, y > 0 ? 32.0f : 0.0f};
                scene::add_vertex(mesh, p, uv, nullptr, -1, nullptr);
            }
    }
    void place(float z) {
        depth = z;
        object.node = node(0);
        object.node_18 = node(1);
        object.world = scene::kMatIdentity;
        // Element 11 is the z translation of the 3 x 4 matrix. Since the view matrix is a copy of
        // the world matrix, it is the view depth as well.
        object.world[11] = z;
        object.view = object.world;
        // The depth reaches the creature record in begin() alone. Without this reset a later run()
        // would keep a slime still standing at the old depth.
        slime.reset();
    }
    void begin() {
        slime = std::make_unique<LivingSlime>(options);
        slime->log_sink = [this](const std::string& l) { lines.push_back(l); };
        const std::uint32_t a = creature_table::kBase + creature_table::kStride * kSlot;
        // The count must exceed the slot index, so slot 4 needs a table of five.
        t.u32(creature_table::kCount, kSlot + 1);
        t.u32(a, creature_table::kSlimeKind);
        t.u32(a + 0x04, node(1));
        // The floor point lies one unit below the card centre at y 0, which gives the lift of 1
        // checked later.
        t.f32(a + 0x30, -1.0f);
        t.f32(a + 0x34, depth);
        t.u32(a + 0x9C, 1);
        t.f32(a + 0x1E4, 10.0f);
        SlimeFrameInput f;
        f.ram = &t.ram;
        f.frame = &frame;
        f.view = &view;
        f.time = 5.0;
        slime->frame_begin(f);
    }
    bool run() {
        if (!slime) begin();
        in.object = &object;
        in.mesh = &mesh;
        in.nodes = nodes;
        // Previous and current matrices are equal, so an object at rest should come out with equal
        // card matrices too.
        in.previous_model_view = object.view;
        return slime_card(*slime, in, card);
    }
};

TEST_F(CardFixture, FoundThroughTheNodeChain) {
    begin();
    std::uint32_t slot = 99;
    // The matching node sits last in a chain of k + 1 entries. Keys 0 to 7 are found and key 8 is
    // not, so the search covers the first eight nodes.
    for (std::size_t k = 0; k < 9; ++k) {
        std::vector<std::uint32_t> chain(k + 1, node(7));
        chain[k] = node(1);
        EXPECT_EQ(find_slime_slot(*slime, chain, slot), k < 8) << "key " << k;
    }
    // The last search of the loop missed, so this also shows that a miss leaves the slot found
    // before it in place.
    EXPECT_EQ(slot, kSlot);
    nodes = {node(2), node(3)};
    EXPECT_FALSE(run()) << "no tracked slime on the chain";
}

TEST_F(CardFixture, SizeLimitsAndDrawConditions) {
    // Both size limits are exclusive: a half size of 0.05 is refused and 0.051 accepted, 59.9 is
    // accepted and 60 refused.
    for (const auto& [half, made] : {std::pair{0.05f, false}, {0.051f, true}, {59.9f, true}, {60.0f, false}}) {
        quad(half);
        EXPECT_EQ(run(), made) << half;
    }
    // Back to an accepted size, so that each refusal below has a single cause; every condition is
    // restored before the next one is broken.
    quad(1.0f);
    in.screen_or_exact = true;
    EXPECT_FALSE(run()) << "screen or exact draw";
    in.screen_or_exact = false;
    in.scene_draw = false;
    EXPECT_FALSE(run());
    in.scene_draw = true;
    in.mesh_kind = 3;
    EXPECT_FALSE(run());
    in.mesh_kind = 9;
    options.enabled = false;
    slime.reset();
    EXPECT_FALSE(run());
}

TEST_F(CardFixture, AGonePreviewSlimeMarksTheDrawOnly) {
    begin();
    slime->slots()[kSlot].preview_gone = true;
    ASSERT_TRUE(run());
    EXPECT_EQ(card.rtpad2_bits, kSlimeDrawBit);
    EXPECT_FLOAT_EQ(card.slime[6][3], 0.0f);
    // The radius is the card's half size times two factors: 1 x 0.92 x 1.25 = 1.15.
    const float radius = 1.0f * 0.92f * 1.25f;
    EXPECT_FLOAT_EQ(card.slime[0][3], radius);
    EXPECT_FLOAT_EQ(card.slime[1][3], 0.24f * radius);
    EXPECT_FLOAT_EQ(card.min_emission, 0.0f);
    // The radius is written back to the slot as well, where fill_slime_frame takes it for the
    // width of the trail.
    EXPECT_FLOAT_EQ(slime->slots()[kSlot].body_radius, radius);
    EXPECT_EQ(card.model_view, object.view);
    EXPECT_EQ(slime->slime_draws(), 1u);
}

TEST_F(CardFixture, CardMovesInFrontOfTheDomeAndWidensWithinLimits) {
    ASSERT_TRUE(run());
    EXPECT_FLOAT_EQ(card.slime[6][3], 1.0f);
    EXPECT_FLOAT_EQ(card.slime[6][1], 1.0f);
    EXPECT_FLOAT_EQ(card.slime[6][2], 1.0f) << "x cross up along +z: right-handed";
    EXPECT_FLOAT_EQ(card.min_emission, 0.35f);
    EXPECT_FLOAT_EQ(card.lift, 1.0f) << "the card centre stands one unit over the floor point";
    EXPECT_FLOAT_EQ(card.slime[0][1], -1.0f) << "floor centre";
    const float z = card.model_view[11];
    EXPECT_LT(z, 20.0f);
    EXPECT_GT(z, 1.05f);
    // A card moved to depth z keeps its size on screen if it is scaled by z / 20. Dividing that
    // out leaves the widening alone: a scale of 0.5 at z 10 would give kx 1, no widening.
    const float kx = card.model_view[0] * 20.0f / z;
    EXPECT_GE(kx, 1.0f);
    EXPECT_LE(kx, 6.0f + 1e-5f);
    EXPECT_NEAR(card.model_view[9] / z, 0.0f, 1e-6) << "the projection of the centre is kept";
    EXPECT_EQ(card.previous_model_view, card.model_view);
    EXPECT_FLOAT_EQ(card.slime[4][2], 16.0f) << "texture half range";

    place(1.2f);
    ASSERT_TRUE(run());
    EXPECT_EQ(card.model_view, object.view) << "at most 1.2 x near: neither moved nor widened";
    // Just past 1.2 x near the move starts, and it stops at 1.05 x near.
    place(1.3f);
    ASSERT_TRUE(run());
    EXPECT_FLOAT_EQ(card.model_view[11], 1.05f) << "never nearer than 1.05 x near, never pushed back";
}

TEST_F(CardFixture, TestVelocityAndHueFromAColouredTexture) {
    options.test_velocity[0] = 3.0f;
    options.test_velocity[1] = 4.0f;
    in.texture_average_known = true;
    in.texture_average[0] = 0.5f;
    in.texture_average[1] = 0.5f;
    in.texture_average[2] = 0.45f;
    ASSERT_TRUE(run());
    // The velocity (3, 4) has length 5, so the stored direction is (3/5, 4/5).
    EXPECT_FLOAT_EQ(card.slime[3][0], 0.6f);
    EXPECT_FLOAT_EQ(card.slime[3][1], 0.8f);
    EXPECT_FLOAT_EQ(card.slime[7][1], 1.0f) << "fast motion: full amplitude";
    EXPECT_FLOAT_EQ(card.slime[5][0], 0.4f) << "a grey texture keeps the first colour";
    EXPECT_FLOAT_EQ(card.slime[5][2], 0.22f);
    in.texture_average[0] = 0.2f;
    in.texture_average[1] = 0.8f;
    in.texture_average[2] = 0.4f;
    ASSERT_TRUE(run());
    EXPECT_FLOAT_EQ(card.slime[5][1], 1.0f);
    // A coloured average is scaled until its largest channel is 1: green 0.8 becomes 1 and red 0.2
    // / 0.8 = 0.25.
    EXPECT_FLOAT_EQ(card.slime[5][0], 0.25f);
    EXPECT_EQ(slime->slime_draws(), 2u);
}

TEST_F(CardFixture, HitTestShowsTheRingOnTheFirstFrame) {
    options.hit_test = 0.1f;
    ASSERT_TRUE(run());
    EXPECT_NE(card.slime[3][3], 0.0f) << "the hit ring 0.1 s after the hit";
    // With hit_test set the motion stands at 0.1 s, not at the frame time of 5 s.
    EXPECT_NEAR(slime->slots()[kSlot].motion.last_time, 0.1, 1e-6);
}

TEST_F(CardFixture, LogLineNamesTheCardOnlyWithTheSwitchOn) {
    ASSERT_TRUE(run());
    EXPECT_TRUE(lines.empty());
    options.log = true;
    // The switch was turned on after the first run, so the slime is built again with the new
    // options.
    slime.reset();
    in.node_word_10 = 0x00120034;
    ASSERT_TRUE(run());
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // rfind with position 0 tests for a prefix. The node printed is the object's own, although the
    // slot was matched through node(1); 2.00 is the full side of the quad.
    EXPECT_EQ(line.rfind("slime: slot 4 node 80050000 obj 00120034 card 2.00x2.00 lift 1.00 R 1.15 ", 0), 0u) << line;
    EXPECT_NE(line.find(" uv 0..32 0..32 "), std::string::npos) << line;
    EXPECT_NE(line.find(" tex 0x0 avg 0.00 0.00 0.00\n"), std::string::npos) << line;
}

}  // namespace
}  // namespace qel::slime
