// The shared effect words: categories, tiers and layer bits, and their log names.
#include "runtime/renderer/effects/special_fx/vocabulary.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::spfx {
namespace {

// Pins how words from tuning text become category, tier and layer codes, and how codes become
// names for logs. Text that is not recognised gives none or 0, and a code outside the range gives
// "?". Names and parser must agree, since each tier name is read back as its code.
TEST(SpfxVocabulary, WordsAreCaseInsensitiveAndWhole) {
    EXPECT_EQ(category_from_text("Weapon"), Category::shot);
    EXPECT_EQ(category_from_text("power_up"), Category::powerup);
    EXPECT_EQ(category_from_text("BLOCK"), Category::impact);
    EXPECT_EQ(category_from_text("deaths"), Category::none);
    EXPECT_EQ(category_from_text(""), Category::none);
    EXPECT_EQ(tier_from_text("AThrow"), 4);
    EXPECT_EQ(tier_from_text("Impact"), 15);
    // A tier may also be a number: leading digits count, the rest is ignored, and values above 255
    // stop at 255.
    EXPECT_EQ(tier_from_text("7x"), 7);
    EXPECT_EQ(tier_from_text("256"), 255);
    EXPECT_EQ(tier_from_text("x7"), 0);
    EXPECT_EQ(tier_from_text(""), 0);
    EXPECT_EQ(layer_bit_from_text("ECHOES"), 0x40u);
    EXPECT_EQ(layer_bit_from_text("flash"), 0x80u);
    EXPECT_EQ(layer_bit_from_text("l9"), 0u);
}

TEST(SpfxVocabulary, NamesForLogs) {
    EXPECT_STREQ(category_name(Category::powerup), "powerup");
    EXPECT_STREQ(category_name(static_cast<Category>(8)), "?");
    EXPECT_STREQ(tier_name(4), "A_throw");
    EXPECT_STREQ(tier_name(15), "impact");
    EXPECT_STREQ(tier_name(16), "?");
    // Every tier name reads back as its own code.
    for (std::uint8_t t = 0; t < 16; ++t) EXPECT_EQ(tier_from_text(tier_name(t)), t) << int(t);
}

}  // namespace
}  // namespace qel::spfx
