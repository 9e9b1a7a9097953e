#include "runtime/renderer/slime/goo_hash.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qel::slime {
namespace {

// The acid pools, the splats and the slimes share this seed, so a change to the
// hash moves both; the low 16 bits of the mixed word were worked out apart.
TEST(GooHash, SeedIsTheLowSixteenBitsOfTheMixedId) {
    struct Case {
        std::uint32_t id;
        std::uint32_t low16;
    };
    constexpr Case cases[] = {{0, 0}, {1, 0x83E3}, {0x80123450u, 0x0317}, {0xFFFFFFFFu, 0x577A}};
    for (const Case& c : cases) EXPECT_EQ(goo_seed(c.id), float(c.low16) / 65536.0f) << c.id;
    static_assert(goo_seed(0) == 0.0f);
}

}  // namespace
}  // namespace qel::slime
