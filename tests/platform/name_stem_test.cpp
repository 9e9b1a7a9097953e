#include "runtime/platform/name_stem.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qel {
namespace {

// Only the digits at the end go; digits inside the name and the name's other
// characters stay, and a name of digits alone has no stem.
TEST(NameStem, DropsOnlyTheTrailingDigits) {
    struct Case {
        std::string_view name, stem;
    };
    constexpr Case cases[] = {{"TORCH01", "TORCH"},   {"FIRE", "FIRE"},         {"BOSS02ATCK13", "BOSS02ATCK"},
                              {"LAMP_2A", "LAMP_2A"}, {"WRA_0", "WRA_"},        {"1234", ""},
                              {"", ""},               {"torch9", "torch"}};
    for (const Case& c : cases) EXPECT_EQ(name_stem(c.name), c.stem) << c.name;
    static_assert(name_stem("GLOW12") == "GLOW");
}

}  // namespace
}  // namespace qel
