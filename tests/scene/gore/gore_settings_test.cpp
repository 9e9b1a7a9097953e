/*
 * Checks how the gore level is read from text and from the capture's own enum, and which caps on
 * live gore follow from it. Text that names no level gives an empty optional, while an unknown
 * capture value gives Off. The two enums have to agree in their numbers, because a level can pass
 * between them as a bare number.
 */
#include "runtime/scene/gore/gore_settings.h"

#include <gtest/gtest.h>

namespace qel::gore {
namespace {

// Case does not matter, but the whole text has to match: a trailing space, a longer word such as
// "Extremely" and empty text are refused instead of being trimmed or matched by prefix.
TEST(GoreSettings, LevelFromText) {
    const struct {
        const char* text;
        std::optional<GoreLevel> level;
    } rows[] = {
        {"Off", GoreLevel::off},       {"low", GoreLevel::low},         {"MEDIUM", GoreLevel::medium},
        {"High", GoreLevel::high},     {"Extreme", GoreLevel::extreme}, {"", std::nullopt},
        {"Normal", std::nullopt},      {"High ", std::nullopt},         {"Extremely", std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(gore_level_from_text(r.text), r.level) << r.text;
}

TEST(GoreSettings, CaptureLevelMapping) {
    EXPECT_EQ(gore_level_from_capture(scene::GoreLevel::off), GoreLevel::off);
    EXPECT_EQ(gore_level_from_capture(scene::GoreLevel::low), GoreLevel::low);
    EXPECT_EQ(gore_level_from_capture(scene::GoreLevel::medium), GoreLevel::medium);
    EXPECT_EQ(gore_level_from_capture(scene::GoreLevel::high), GoreLevel::high);
    // The setting word for "Extreme" is 4; it must not fall back to Off.
    EXPECT_EQ(gore_level_from_capture(scene::GoreLevel::extreme), GoreLevel::extreme);
    // 9 is no enumerator. The cast stands for a damaged setting word, which must turn gore off
    // rather than select some level.
    EXPECT_EQ(gore_level_from_capture(static_cast<scene::GoreLevel>(9)), GoreLevel::off);
}

// Gore starts Off in the capture and in the live capture's settings, and every
// word of the gore setting names the same level on both sides.
TEST(GoreSettings, CaptureStartsOffAndSharesTheSettingWords) {
    scene::GoreTracker capture_side;
    EXPECT_EQ(capture_side.level(), scene::GoreLevel::off);
    const struct {
        const char* text;
        GoreLevel level;
    } rows[] = {{"off", GoreLevel::off},   {"low", GoreLevel::low},         {"medium", GoreLevel::medium},
                {"high", GoreLevel::high}, {"extreme", GoreLevel::extreme}};
    for (const auto& r : rows) {
        // The dereference needs a text that names a level, which these five do. The level then
        // crosses to the other enum by its number alone, so reordering either enum breaks this
        // test.
        const auto word = static_cast<scene::GoreLevel>(static_cast<uint8_t>(*gore_level_from_text(r.text)));
        EXPECT_EQ(gore_level_from_capture(word), r.level) << r.text;
    }
}

// Off, low and medium share one set of caps; only high and extreme raise them. The last four caps
// do not depend on the level.
TEST(GoreSettings, CapsPerLevel) {
    const struct {
        GoreLevel level;
        uint32_t pools, fragments, drops, ribbons;
    } rows[] = {
        {GoreLevel::off, 448, 512, 2048, 160},      {GoreLevel::low, 448, 512, 2048, 160},
        {GoreLevel::medium, 448, 512, 2048, 160},   {GoreLevel::high, 768, 768, 3584, 256},
        {GoreLevel::extreme, 1536, 1536, 7168, 384},
    };
    for (const auto& r : rows) {
        const GoreCaps c = gore_caps(r.level);
        // The level is cast to int so that a failure message prints its number.
        EXPECT_EQ(c.pools, r.pools) << static_cast<int>(r.level);
        EXPECT_EQ(c.fragments, r.fragments) << static_cast<int>(r.level);
        EXPECT_EQ(c.drops, r.drops) << static_cast<int>(r.level);
        EXPECT_EQ(c.ribbons, r.ribbons) << static_cast<int>(r.level);
        EXPECT_EQ(c.impact_pools, 96u);
        EXPECT_EQ(c.splashes, 160u);
        EXPECT_EQ(c.bursts, 128u);
        EXPECT_EQ(c.flashes, 40u);
    }
}

}  // namespace
}  // namespace qel::gore
