/*
 * Covers four independent helpers of the effects bridge. Option resolution merges explicit fields,
 * the renderer record and defaults, and then lets reduced motion, the effects switch and the exact
 * mode cut the result down. The upload ring hands out aligned blocks until its memory is used up
 * and starts over on reset. The node walk compares an object and its chain of parents in guest RAM
 * with a list of wanted nodes, and the light merge keeps the strongest lights within a budget.
 */
#include "runtime/renderer/effects/special_fx/bridge/spfx_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qel::spfx {
namespace {

// The record of the options given in words.
RendererRecord record_of(const std::vector<std::pair<std::string, std::string>>& words) {
    return renderer_record_with({}, words);
}

TEST(SpfxOptions, LevelAndSwitchWordsReadInAnyCase) {
    struct Level {
        const char* text;
        int want;
    } levels[] = {{"High", 2}, {"HIGH", 2}, {"2", 2}, {"STD", 1}, {"standard", 1}, {"On", 1}, {"1", 1},
                  {"3", 0},    {"yes", 0},  {"0", 0}, {"", 0}};
    for (const Level& l : levels)
        EXPECT_EQ(spfx_resolve_options({}, true, false, record_of({{"QEL_SCENE_SPECIAL_FX", l.text}})).level, l.want)
            << l.text;
    // Empty text leaves the default: flash and distortion on, reduced motion off. The words false,
    // off and 0 switch off in any case, but "no" is not one of them and reads as on.
    struct Switch {
        const char* variable;
        const char* text;
        bool want;
    } switches[] = {{"QEL_SCENE_SPFX_FLASH", "false", false},    {"QEL_SCENE_SPFX_FLASH", "OFF", false},
                    {"QEL_SCENE_SPFX_DISTORTION", "0", false},   {"QEL_SCENE_REDUCED_MOTION", "no", true},
                    {"QEL_SCENE_REDUCED_MOTION", "1", true},     {"QEL_SCENE_SPFX_FLASH", "", true},
                    {"QEL_SCENE_SPFX_DISTORTION", "", true},     {"QEL_SCENE_REDUCED_MOTION", "", false}};
    for (const Switch& s : switches) {
        const SpfxOptions o = spfx_resolve_options({}, true, false, record_of({{s.variable, s.text}}));
        const std::string v = s.variable;
        const bool got = v == "QEL_SCENE_SPFX_FLASH" ? o.flash : v == "QEL_SCENE_SPFX_DISTORTION" ? o.distortion : o.reduced_motion;
        EXPECT_EQ(got, s.want) << s.variable << "=" << s.text;
    }
}

TEST(SpfxOptions, FieldsRecordAndOverridesCombine) {
    const RendererRecord asked = record_of({{"QEL_SCENE_SPECIAL_FX", "high"}, {"QEL_SCENE_SPFX_FLASH", "off"}});
    // Empty fields leave each choice to the record, and what the record does not name, here
    // distortion and reduced motion, keeps its default.
    SpfxOptions o = spfx_resolve_options({}, true, false, asked);
    EXPECT_EQ(o.level, 2);
    EXPECT_FALSE(o.flash);
    EXPECT_TRUE(o.distortion);
    EXPECT_FALSE(o.reduced_motion);
    // Fields win over the record; the level is clamped.
    o = spfx_resolve_options({5, 1, 0, 0}, true, false, asked);
    EXPECT_EQ(o.level, 2);
    EXPECT_TRUE(o.flash);
    EXPECT_FALSE(o.distortion);
    // Reduced motion turns flash and distortion off even when asked for.
    o = spfx_resolve_options({1, 1, 1, 1}, true, false, asked);
    EXPECT_FALSE(o.flash);
    EXPECT_FALSE(o.distortion);
    // The effects switch off or the exact mode: level 0.
    EXPECT_EQ(spfx_resolve_options({2, 1, 1, 0}, false, false, asked).level, 0);
    EXPECT_EQ(spfx_resolve_options({2, 1, 1, 0}, true, true, asked).level, 0);
    EXPECT_EQ(spfx_resolve_options({}, true, false, RendererRecord{}).level, 0);
}

TEST(SlotUploadRing, BlocksAreAlignedTo256AndNeverPassTheEnd) {
    std::vector<std::uint8_t> memory(SlotUploadRing::kSize);
    SlotUploadRing ring(memory.data(), 0x10000);
    std::uint64_t gpu = 0;
    EXPECT_EQ(ring.allocate(1, &gpu), memory.data());
    EXPECT_EQ(gpu, 0x10000u);
    // The first block used 1 byte, so the next starts at 256. used() is the unrounded end of the
    // last block, 256 + 300 = 556, and the block after that starts at 768.
    EXPECT_EQ(ring.allocate(300, &gpu), memory.data() + 256);
    EXPECT_EQ(gpu, 0x10000u + 256);
    EXPECT_EQ(ring.used(), 556u);
    // A refused request must leave the ring as it was, or the exact fit two lines on would fail.
    // The GPU address may be null when the caller does not want it.
    EXPECT_EQ(ring.allocate(SlotUploadRing::kSize - 768 + 1, nullptr), nullptr);  // would end one past
    EXPECT_EQ(ring.used(), 556u);
    EXPECT_EQ(ring.allocate(SlotUploadRing::kSize - 768, nullptr), memory.data() + 768);  // ends exactly there
    EXPECT_EQ(ring.used(), SlotUploadRing::kSize);
    ring.reset();
    EXPECT_EQ(ring.allocate(4, nullptr), memory.data());
    SlotUploadRing none(nullptr, 0);
    EXPECT_EQ(none.allocate(4, &gpu), nullptr);
}

TEST(SpfxNodes, ChainsAreFollowedForSixteenNodesAtMost) {
    std::vector<std::uint8_t> bytes(scene::kGuestRamSize);
    const scene::GuestRam ram{bytes.data()};
    // Nodes 0x80100000 + 0x100 i, each pointing to the next at +0x18.
    for (std::uint32_t i = 0; i < 20; ++i) {
        const std::uint32_t next = 0x80100000u + 0x100 * (i + 1);
        std::memcpy(bytes.data() + 0x100000 + 0x100 * i + 0x18, &next, 4);
    }
    auto node = [](std::uint32_t i) { return 0x80100000u + 0x100 * i; };
    const std::uint32_t object = 0x80900000u;
    // Compared: the object (1), its parent node(0) (2), then node(1)..node(14) (16).
    const std::uint32_t at14[] = {node(14)}, at15[] = {node(15)}, self[] = {object};
    EXPECT_TRUE(spfx_node_matches(ram, object, node(0), self));
    EXPECT_TRUE(spfx_node_matches(ram, object, node(0), at14));
    EXPECT_FALSE(spfx_node_matches(ram, object, node(0), at15));
    // A parent that is not a cached-segment address ends the walk.
    EXPECT_FALSE(spfx_node_matches(ram, object, 0x00100000u, at14));
    EXPECT_FALSE(spfx_node_matches(ram, 0, node(0), at14));
}

TEST(SpfxRtLights, BudgetsAndTheWeakestReplacement) {
    // A non-zero first argument decides the budget by itself in these cases; at 0 the second one
    // does. Values beyond the normal range still give a budget: 7 gives 128, 9 gives 24 and -2
    // gives 0.
    EXPECT_EQ(spfx_rt_budget(1, 0, 0), 40u);
    EXPECT_EQ(spfx_rt_budget(7, 0, 0), 128u);
    EXPECT_EQ(spfx_rt_budget(0, 1, 3), 16u);
    EXPECT_EQ(spfx_rt_budget(0, 9, -1), 24u);
    EXPECT_EQ(spfx_rt_budget(0, -2, 0), 0u);

    // There is room for four lights, so it is the budget of 2 passed to each merge that limits the
    // count.
    std::vector<RtLightSlot> slots(4);
    std::uint32_t count = 0;
    auto light = [](float r, float intensity) {
        RtLightSlot l{};
        l.colour[0] = r;
        l.intensity = intensity;
        l.reserved[0] = 99;  // not copied
        l.range = 3;
        return l;
    };
    // A light weighs its colour times its intensity: 2.0 in slot 0, then 0.5 in slot 1. Once the
    // budget is full a newcomer must outweigh the weakest slot, so 0.4 is refused and 0.6 takes
    // slot 1 while the count stays 2.
    EXPECT_TRUE(spfx_merge_rt_light(slots, count, 2, light(1.0f, 2.0f)));
    EXPECT_TRUE(spfx_merge_rt_light(slots, count, 2, light(0.5f, 1.0f)));  // weight 0.5
    EXPECT_EQ(count, 2u);
    EXPECT_FLOAT_EQ(slots[1].reserved[0], 0.0f);
    EXPECT_FALSE(spfx_merge_rt_light(slots, count, 2, light(1.0f, 0.4f)));  // 0.5 is not below 0.4
    EXPECT_TRUE(spfx_merge_rt_light(slots, count, 2, light(1.0f, 0.6f)));   // replaces slot 1
    EXPECT_FLOAT_EQ(slots[1].intensity, 0.6f);
    EXPECT_FLOAT_EQ(slots[0].intensity, 2.0f);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(spfx_merge_rt_light(slots, count, 0, light(1, 5)));
}

}  // namespace
}  // namespace qel::spfx
