#include "runtime/renderer/surfaces/character.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qel::scene_render::surfaces::character {
namespace {

// A synthetic 8 MiB guest RAM with helpers to lay out actor records and
// scene-graph chains.
struct Ram {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(scene::kGuestRamSize);
    scene::GuestRam view() const { return {bytes.data()}; }
    void put(std::uint32_t address, std::uint32_t value) {
        std::memcpy(bytes.data() + (address & 0x7FFFFFFFu), &value, 4);
    }
    void hero(unsigned slot, std::uint32_t node, std::uint32_t active = 1) {
        const std::uint32_t base = kPlayerBase + slot * kPlayerStride;
        put(base + 4, node);
        put(base + 0xC0, active);
    }
    void creature(unsigned index, std::uint32_t type, std::uint32_t node, bool active = true) {
        const std::uint32_t record = kCreatureBase + index * kCreatureStride;
        put(record, type);
        put(record + 4, node);
        put(record + 0x9C, active ? 1 : 0);
    }
    // node -> parent word
    void parent(std::uint32_t node, std::uint32_t parent) { put(node + 0x18, parent); }
};

constexpr std::uint32_t kHeroRoot = 0x80300000;

TEST(CharacterShading, PriorAndBossTables) {
    struct Case {
        unsigned type, prior;
    };
    const Case priors[] = {{7, 0}, {8, 6}, {9, 0}, {19, 6}, {20, 5}, {25, 2}, {27, 5}, {29, 2}, {30, 4}, {32, 1},
                           {33, 7}, {34, 0}, {35, 3}, {36, 5}, {37, 6}, {38, 4}, {39, 4}, {40, 0}};
    for (const Case& c : priors) EXPECT_EQ(creature_prior(c.type), c.prior) << c.type;
    const unsigned bosses[] = {4, 4, 1, 7, 5, 3, 5, 6, 4, 4, 2};
    for (unsigned t = 0; t < 11; ++t) EXPECT_EQ(boss_class(30 + t), bosses[t]) << t;
    EXPECT_EQ(boss_class(29), 0u);
    EXPECT_EQ(boss_class(41), 0u);
}

TEST(CharacterShading, RootsOfTheFrame) {
    Ram ram;
    ram.hero(0, kHeroRoot);
    ram.hero(1, 0);             // active with no node: no root
    ram.hero(2, 0x80310000, 0);  // inactive
    ram.put(kCreatureCount, 100);
    for (unsigned i = 0; i < 100; ++i) ram.creature(i, 33, 0x80400000 + i * 0x100);
    ram.put(kBossRecord, 0x00001234);  // not a RAM pointer
    ram.put(kBossLevelType, 32);

    Shading shading(1);
    shading.begin_frame(ram.view());
    const auto& roots = shading.roots();
    ASSERT_EQ(roots.size(), 1u + 64u);  // the first 64 creatures only
    EXPECT_EQ(shading.boss_class_now(), 1u);  // the class is set without a root
    EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));
    EXPECT_EQ(roots.front(), std::make_pair(kHeroRoot, kHero));
    EXPECT_EQ(roots.back(), std::make_pair(0x80400000u + 63 * 0x100, 7u << 28));

    // A valid boss record adds its root with the class and the boss bit.
    ram.put(kBossRecord, 0x80500000);
    ram.put(0x80500008, 0x80510000);
    shading.begin_frame(ram.view());
    EXPECT_NE(std::find(shading.roots().begin(), shading.roots().end(), std::make_pair(0x80510000u, 1u << 28 | kBoss)),
              shading.roots().end());

    // Level 0 finds nothing.
    Shading off(0);
    off.begin_frame(ram.view());
    EXPECT_TRUE(off.roots().empty());
}

TEST(CharacterShading, FlagsFollowTheParentChain) {
    Ram ram;
    ram.hero(0, kHeroRoot);
    // A chain six levels below the hero's root: 0x80300600 -> ... -> root.
    std::uint32_t node = kHeroRoot;
    for (unsigned depth = 1; depth <= 6; ++depth) {
        const std::uint32_t child = kHeroRoot + depth * 0x100;
        ram.parent(child, node);
        node = child;
    }
    const std::uint32_t leaf = node;
    DrawFacts draw;
    draw.node = leaf;
    draw.parent = kHeroRoot + 5 * 0x100;  // the object's own parent field
    draw.model = 3;

    for (int level : {1, 2}) {
        Shading shading(level);
        shading.begin_frame(ram.view());
        EXPECT_EQ(shading.flags(ram.view(), draw), kFlag | kHero | (level == 2 ? kUltra : 0)) << level;
        EXPECT_EQ(shading.actor_draws(), 1u);
    }

    Shading shading(1);
    shading.begin_frame(ram.view());
    // A chain that reaches 0, or leaves RAM, stops unmatched.
    const std::uint32_t orphan = 0x80600000, outside = 0x80600100;
    ram.parent(orphan, 0);
    ram.parent(outside, 0x00300000);  // bit 31 clear: not a RAM pointer
    for (std::uint32_t start : {orphan, outside}) {
        DrawFacts d;
        d.node = start;
        d.parent = 0;
        EXPECT_EQ(shading.flags(ram.view(), d), 0u) << std::hex << start;
    }
    // The object's parent field is used for the first step, not its node's word.
    ram.parent(orphan, kHeroRoot);
    DrawFacts by_field;
    by_field.node = orphan;
    by_field.parent = 0;
    EXPECT_EQ(shading.flags(ram.view(), by_field), 0u);
    by_field.parent = kHeroRoot;
    EXPECT_EQ(shading.flags(ram.view(), by_field), kFlag | kHero);

    // Draws that do not write depth or sit on the alpha list are never characters.
    DrawFacts no_depth = draw;
    no_depth.zwrite = false;
    EXPECT_EQ(shading.flags(ram.view(), no_depth), 0u);
    DrawFacts alpha = draw;
    alpha.on_alpha_list = true;
    EXPECT_EQ(shading.flags(ram.view(), alpha), 0u);
}

TEST(CharacterShading, UnmatchedLitModelsBySize) {
    Ram ram;
    ram.put(kBossRecord, 0x80500000);
    ram.put(kBossLevelType, 35);  // boss class 3
    ram.put(0x80500008, 0x80510000);
    Shading shading(1, true);
    std::string log;
    shading.begin_frame(ram.view(), &log);
    EXPECT_NE(log.find("character shading: boss record 80500000 level type 00000023 root 80510000\n"),
              std::string::npos);

    struct Case {
        const char* what;
        float radius;
        unsigned shade;
        unsigned model;
        int stream;
        std::uint32_t flags;
    };
    const std::uint32_t boss = 3u << 28 | kFlag | kBoss;
    const Case cases[] = {
        {"radius 1.19", 1.19f, 1, 4, 0, 0},
        {"radius 1.2", 1.2f, 1, 4, 0, boss},
        {"shade 3", 2.0f, 3, 4, 0, boss},
        {"model 9", 2.0f, 1, 9, 0, 0},
        {"level mesh", 2.0f, 1, 4, 7, 0},
        {"unlit without a boss model", 2.0f, 2, 4, 0, 0},
    };
    for (const Case& c : cases) {
        DrawFacts d;
        d.node = 0x80700000;
        d.radius = c.radius, d.shade_mode = c.shade, d.model = c.model, d.stream_type = c.stream;
        EXPECT_EQ(shading.flags(ram.view(), d), c.flags) << c.what;
    }

    // A draw of the boss's root remembers its model; an unlit draw of that model is then a character.
    DrawFacts root;
    root.node = 0x80510000;
    root.model = 12;
    EXPECT_EQ(shading.flags(ram.view(), root), boss);
    EXPECT_EQ(shading.boss_model(), 12u);
    DrawFacts unlit;
    unlit.node = 0x80700000;
    unlit.radius = 1.5f, unlit.shade_mode = 2, unlit.model = 12;
    EXPECT_EQ(shading.flags(ram.view(), unlit), boss);
    EXPECT_EQ(shading.other_lit_draws(), 3u);

    // No boss: the class is 0.
    Ram plain;
    Shading no_boss(1);
    no_boss.begin_frame(plain.view());
    DrawFacts lit;
    lit.node = 0x80700000;
    lit.radius = 1.2f, lit.shade_mode = 1, lit.model = 4;
    EXPECT_EQ(no_boss.flags(plain.view(), lit), kFlag | kBoss);
}

TEST(CharacterShading, WearPacksIntoSixBitFields) {
    EXPECT_EQ(pack({1.0f, 0, 0, 0}), 63.0f);
    EXPECT_EQ(pack({0.5f, 0, 0, 0}), 32.0f);
    EXPECT_EQ(pack({0, 1.0f, 0, 0}), 63.0f * 64);
    EXPECT_EQ(pack({-0.5f, 2.0f, 0, 1.0f}), static_cast<float>(63u << 6 | 63u << 18));
    EXPECT_EQ(pack({0, 0, 0.5f, 0}), static_cast<float>(32u << 12));
}

TEST(CharacterShading, WearRisesFadesAndTakesHits) {
    Ram ram;
    ram.hero(0, kHeroRoot);
    const std::uint32_t arm = kHeroRoot + 0x100;
    ram.parent(arm, kHeroRoot);
    Shading shading(2);
    shading.begin_frame(ram.view());

    weather::Profile rain;
    rain.kind = weather::Kind::rain;
    rain.rain_ripples = 0.5f;  // wet target 0.425
    // The first frame is a reset: wet starts at its target.
    shading.update_wear(ram.view(), 10.0, {}, rain);
    EXPECT_FLOAT_EQ(shading.wear().at(kHeroRoot).wet, 0.425f);

    // Hits by colour, walked up from a child node.
    struct Case {
        const char* what;
        float r, g, b;
        float Wear::*field;
        float amount;
    };
    const Case cases[] = {
        {"frost", 0.2f, 0.3f, 0.9f, &Wear::frost, 0.55f},
        {"embers", 0.9f, 0.5f, 0.1f, &Wear::ember, 0.55f},
        {"blood", 0.6f, 0.1f, 0.1f, &Wear::blood, 0.45f},
    };
    double now = 10.0;
    for (const Case& c : cases) {
        const float before = shading.wear().at(kHeroRoot).*c.field;
        now += 0.01;
        const Hit hits[] = {{arm, static_cast<float>(now - 0.2), c.r, c.g, c.b},
                            {arm, static_cast<float>(now - 0.7), c.r, c.g, c.b}};  // too old
        shading.update_wear(ram.view(), now, hits, rain);
        EXPECT_NEAR(shading.wear().at(kHeroRoot).*c.field, before + c.amount, 0.01f) << c.what;
    }
    EXPECT_NEAR(shading.wear().at(kHeroRoot).blood, 0.45f, 0.01f);

    // Decay: blood falls by 0.075 per second (at most 0.25 s a frame), wet not below its target.
    const float blood = shading.wear().at(kHeroRoot).blood;
    now += 0.2;
    shading.update_wear(ram.view(), now, {}, rain);
    EXPECT_NEAR(shading.wear().at(kHeroRoot).blood, blood - 0.2f * 0.075f, 1e-4f);
    EXPECT_FLOAT_EQ(shading.wear().at(kHeroRoot).wet, 0.425f);
    EXPECT_NE(shading.pack_wear(ram.view(), arm, kHeroRoot), 0.0f);
    EXPECT_EQ(shading.pack_wear(ram.view(), 0x80700000, 0), 0.0f);

    // A level change starts all wear again from the targets.
    ram.put(kLevelNumber, 5);
    weather::Profile snow;
    snow.kind = weather::Kind::snow;
    snow.snow_drift = 0.5f;
    shading.update_wear(ram.view(), now + 0.1, {}, snow);
    const Wear& fresh = shading.wear().at(kHeroRoot);
    EXPECT_EQ(fresh.wet, 0.0f);
    EXPECT_EQ(fresh.blood, 0.0f);
    EXPECT_FLOAT_EQ(fresh.frost, 0.175f);
    // Below target, frost rises by 0.3 per second.
    snow.snow_drift = 0.9f;  // target 0.315
    shading.update_wear(ram.view(), now + 0.2, {}, snow);
    EXPECT_NEAR(shading.wear().at(kHeroRoot).frost, 0.175f + 0.03f, 1e-4f);
}

}  // namespace
}  // namespace qel::scene_render::surfaces::character
