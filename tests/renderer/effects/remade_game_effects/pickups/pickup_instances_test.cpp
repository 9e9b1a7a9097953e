#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_instances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/renderer/effects/remade_game_effects/pickups/pickup_tables.h"

namespace qel::effects {
namespace {

using Item = PickupFxItems::Item;

Item seen_item(std::uint32_t style, std::uint32_t node, int model_row = -1, int sparkle_row = -1) {
    Item i;
    i.style = style;
    i.node = node;
    i.model_row = model_row;
    i.sparkle_row = sparkle_row;
    i.seen = 1;
    i.low[0] = 1, i.low[1] = 2, i.low[2] = 3;
    i.high[0] = 2, i.high[1] = 2.5f, i.high[2] = 4.5f;
    return i;
}

// Every item's model stands at x = its node, scaled 2 along y.
class FakePlacement : public PickupPlacement {
public:
    bool model_world(const Item& item, scene::Mat34& out) const override {
        if (item.node == 0xDEAD) return false;
        out = {1, 0, 0, 0, 2, 0, 0, 0, 1, static_cast<float>(item.node), 0, 0};
        return true;
    }
};

std::uint32_t kind(const PickupFxGpuInst& i) { return static_cast<std::uint32_t>(i.kind_seed[0]); }

TEST(PickupInstances, StyleEffectSitsOnTheBounds) {
    const Item growth = seen_item(0, 0x80301000u);
    PickupBuild b;
    const auto out = build_pickup_instances(std::span<const Item>(&growth, 1), b);
    ASSERT_EQ(out.size(), 1u);
    const PickupFxGpuInst& i = out[0];
    // h = max(0.2, 0.5), extent e = max(h, 1, 1.5) = 1.5.
    EXPECT_FLOAT_EQ(i.pos_rad[0], 1.5f);
    EXPECT_FLOAT_EQ(i.pos_rad[1], 2 + 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(i.pos_rad[2], 3.75f);
    EXPECT_FLOAT_EQ(i.pos_rad[3], 0.6f * 1.5f);
    EXPECT_EQ(kind(i), 0u);
    EXPECT_FLOAT_EQ(i.kind_seed[1], pickup_seed(0x80301000u));
    EXPECT_EQ(i.kind_seed[2], 0.0f);  // replaces the game's draw
    EXPECT_EQ(i.kind_seed[3], 1.0f);
    EXPECT_FLOAT_EQ(i.c0[0], 1);
    EXPECT_FLOAT_EQ(i.c0[1], 0.4f);
    EXPECT_FLOAT_EQ(i.c0[3], 1);
    EXPECT_FLOAT_EQ(i.c1[3], 0.1f);
    EXPECT_EQ(i.mx[0], 0.0f);
    EXPECT_EQ(i.mo[0], 0.0f);
}

TEST(PickupInstances, TreasureCodeAndDrawModes) {
    Item coin = seen_item(15, 0x80302000u);
    coin.coin = 1;
    coin.low[1] = 0, coin.high[1] = 0.1f;  // flat: h = 0.2
    Item misc3 = seen_item(15, 0x80303000u);
    misc3.variant = 7;
    const Item boost = seen_item(13, 0x80304000u);
    const std::vector<Item> items{coin, misc3, boost};
    for (const bool enhanced : {false, true}) {
        PickupBuild b;
        b.enhanced = enhanced;
        const auto out = build_pickup_instances(items, b);
        ASSERT_EQ(out.size(), 3u);
        const float r = 0.8f * 1.5f;
        EXPECT_FLOAT_EQ(out[0].c0[3], 1 + 0.2f / r + 400);
        EXPECT_FLOAT_EQ(out[0].c1[3], (0 - (0 + 0.5f * 0.2f)) / r);
        EXPECT_FLOAT_EQ(out[1].c0[3], 1 + 0.5f / r + 28);
        EXPECT_FLOAT_EQ(out[0].kind_seed[2], enhanced ? 1.4f : 1.0f);  // treasure: bloom balance when enhanced
        EXPECT_FLOAT_EQ(out[2].kind_seed[2], 1.0f);                      // other kept styles stay at 1
        EXPECT_FLOAT_EQ(out[2].c0[3], 1);
    }
    // The seed is the high bits of the golden-ratio hash.
    EXPECT_FLOAT_EQ(pickup_seed(1), static_cast<float>(0x9E3779B1u >> 8) / 16777216.0f);
    EXPECT_LT(pickup_seed(0xFFFFFFFFu), 1.0f);
}

TEST(PickupInstances, ModelEffectAndGlintOnThePropModel) {
    // A red potion: model effect row 0 (kind 18) and sparkle row 12; style 18 gives no style instance.
    const Item red = seen_item(18, 40, 0, 12);
    FakePlacement placement;
    PickupBuild b;
    b.placement = &placement;
    b.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10};  // ten units ahead
    const auto out = build_pickup_instances(std::span<const Item>(&red, 1), b);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(kind(out[0]), 18u);
    EXPECT_FLOAT_EQ(out[0].pos_rad[0], 40);
    EXPECT_FLOAT_EQ(out[0].pos_rad[1], 0.4f * 2);
    EXPECT_FLOAT_EQ(out[0].pos_rad[3], 0.62f * 2);
    EXPECT_FLOAT_EQ(out[0].c0[3], 0);  // variant
    EXPECT_FLOAT_EQ(out[0].c1[3], 2);  // |Y|
    EXPECT_FLOAT_EQ(out[0].my[1], 2);
    EXPECT_FLOAT_EQ(out[0].mo[0], 40);
    EXPECT_FLOAT_EQ(out[0].mo[2], 10);
    EXPECT_EQ(out[0].mo[3], 0.0f);
    EXPECT_EQ(kind(out[1]), 16u);
    EXPECT_FLOAT_EQ(out[1].pos_rad[1], 0.56f * 2);
    EXPECT_FLOAT_EQ(out[1].pos_rad[3], 0.98f * 2);
    EXPECT_FLOAT_EQ(out[1].c0[3], 2);  // the potions' glint variant
    EXPECT_FLOAT_EQ(out[1].c0[0], 1);
    EXPECT_FLOAT_EQ(out[1].c0[1], 0.55f);

    // No placement, an unplaced model, an unseen item or style 16 with no sparkle row: nothing.
    EXPECT_TRUE(build_pickup_instances(std::span<const Item>(&red, 1), PickupBuild{}).empty());
    const Item unplaced = seen_item(18, 0xDEAD, 0, 12);
    EXPECT_TRUE(build_pickup_instances(std::span<const Item>(&unplaced, 1), b).empty());
    Item unseen = red;
    unseen.seen = 0;
    EXPECT_TRUE(build_pickup_instances(std::span<const Item>(&unseen, 1), b).empty());
    const Item sparkle = seen_item(16, 41);
    EXPECT_TRUE(build_pickup_instances(std::span<const Item>(&sparkle, 1), b).empty());
}

TEST(PickupInstances, HubKeys) {
    PickupHubKey key;
    key.world = {0, 0, 1, 0, 3, 0, -1, 0, 0, 5, 6, 7};  // turned, three high
    key.letter = 'C';
    PickupBuild b;
    b.hub_keys = std::span<const PickupHubKey>(&key, 1);
    b.enhanced = true;
    const auto out = build_pickup_instances({}, b);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(kind(out[0]), 16u);
    EXPECT_FLOAT_EQ(out[0].pos_rad[1], 6 + 0.56f * 3);
    EXPECT_FLOAT_EQ(out[0].pos_rad[3], 0.75f * 3);
    EXPECT_FLOAT_EQ(out[0].kind_seed[1], 2 * 0.0909f + 0.05f);
    EXPECT_FLOAT_EQ(out[0].kind_seed[2], 1.4f);
    EXPECT_FLOAT_EQ(out[0].c0[3], 5);
    EXPECT_FLOAT_EQ(out[0].c1[3], 3);
    EXPECT_FLOAT_EQ(out[0].mx[2], 1);
    EXPECT_FLOAT_EQ(out[0].mo[0], 5);
}

TEST(PickupInstances, OverflowStopsNewItemsButNotAStartedOne) {
    FakePlacement placement;
    PickupBuild b;
    b.placement = &placement;
    PickupHubKey key;
    b.hub_keys = std::span<const PickupHubKey>(&key, 1);
    // 255 growth potions, then a treasure item with a model effect (row 33) and a glint (row 0).
    std::vector<Item> items(255, seen_item(0, 1));
    items.push_back(seen_item(15, 2, 33, 0));
    items.push_back(seen_item(1, 3));  // starts with 257 in the list: dropped
    auto out = build_pickup_instances(items, b);
    ASSERT_EQ(out.size(), 257u);
    EXPECT_EQ(kind(out[255]), 17u);  // the model effect at 255
    EXPECT_EQ(kind(out[256]), 15u);  // its glint is dropped, its style instance kept
    // 254 potions leave room for the key.
    items.resize(254);
    out = build_pickup_instances(items, b);
    ASSERT_EQ(out.size(), 255u);
    EXPECT_EQ(kind(out[254]), 16u);
    items.push_back(seen_item(0, 1));
    items.push_back(seen_item(0, 1));
    EXPECT_EQ(build_pickup_instances(items, b).size(), 256u);  // no key past 255
}

TEST(PickupInstances, OrderFiltersAndSortsStablyByKind) {
    const auto inst = [](float kind, float seed) {
        PickupFxGpuInst i{};
        i.kind_seed[0] = kind;
        i.kind_seed[1] = seed;
        return i;
    };
    std::vector<PickupFxGpuInst> list{inst(16, 0.1f), inst(0, 0.2f), inst(16, 0.3f), inst(5, 0.4f), inst(0, 0.5f)};
    auto all = list;
    order_pickup_instances(all, nullptr);
    std::vector<float> seeds;
    for (const auto& i : all) seeds.push_back(i.kind_seed[1]);
    EXPECT_EQ(seeds, (std::vector<float>{0.2f, 0.5f, 0.4f, 0.1f, 0.3f}));  // two glints keep their push order
    auto growth = list;
    order_pickup_instances(growth, "GROWPOT");
    ASSERT_EQ(growth.size(), 2u);
    EXPECT_FLOAT_EQ(growth[1].kind_seed[1], 0.5f);
    auto glints = list;
    order_pickup_instances(glints, "FX_SPARKLE");
    EXPECT_EQ(glints.size(), 2u);
    auto none = list;
    order_pickup_instances(none, "NOTHING");
    EXPECT_TRUE(none.empty());
}

// The camera 10 in front of the world origin; only instances with a positive
// view depth are logged, projected as the game projects.
TEST(PickupInstances, PlacementLogProjectsOnlyInstancesInFrontOfTheCamera) {
    const auto inst = [](float kind, float x, float y, float z, float radius) {
        PickupFxGpuInst i{};
        i.pos_rad[0] = x, i.pos_rad[1] = y, i.pos_rad[2] = z, i.pos_rad[3] = radius;
        i.kind_seed[0] = kind;
        return i;
    };
    PickupProjection p;
    p.view = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 10};
    p.x_scale = 400, p.y_scale = 300, p.x_centre = 320, p.y_centre = 192;
    const std::vector<PickupFxGpuInst> list{inst(0, 2, -1, 0, 1.5f),       // depth 10
                                            inst(16, 0, 0, -20, 1),         // behind
                                            inst(16, 0, 0, -10, 1),         // at the camera
                                            inst(5, -4, 2, 10, 0.5f)};      // depth 20
    EXPECT_EQ(pickup_at_lines(list, p, 1.25f),
              std::string("pickup fx at: t 1.2500 GROWPOT px 400.0 162.0 r 60.0\n") + "pickup fx at: t 1.2500 " +
                  pickup_fx_style(5).name + " px 240.0 222.0 r 10.0\n");
    EXPECT_EQ(pickup_at_lines({}, p, 0), "");
}

}  // namespace
}  // namespace qel::effects
