// The passport codes held back for the game's code characters: the built-in
// list before the game ran, then the codes of the game's own table in guest
// RAM, which later reads follow when the table changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "runtime/profile/reserved_codes.h"

namespace qel::profile {
namespace {

struct GuestTable {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x160000, 0);
    console::Ram view() { return {ram.data(), ram.size()}; }
    // Record i's code, at most three characters (NUL-ended when shorter).
    void set_code(int i, const std::string& code) {
        const std::size_t at = (kCodeCharacterTable & 0x1FFFFFFFu) + kCodeCharacterStride * std::size_t(i) +
                               kCodeCharacterCodeAt;
        for (std::size_t k = 0; k < 4; ++k) ram[at + k] = k < code.size() ? std::uint8_t(code[k]) : 0;
    }
    static std::string code(int i) {
        char c[8];
        std::snprintf(c, sizeof c, "%03d", 100 + 29 * i);  // none of the built-in codes
        return c;
    }
    void fill() {
        for (int i = 0; i < kCodeCharacters; ++i) set_code(i, code(i));
    }
};

struct ReservedCodes : ::testing::Test {
    void SetUp() override { reset_reserved_codes(); }
    void TearDown() override { reset_reserved_codes(); }
};

TEST_F(ReservedCodes, BeforeTheGameRunsTheBuiltInListIsHeldBack) {
    const std::vector<std::string>& built_in = built_in_reserved_codes();
    EXPECT_EQ(std::set<std::string>(built_in.begin(), built_in.end()).size(), 26u) << "26 distinct codes";
    for (const std::string& c : built_in) {
        ASSERT_EQ(c.size(), 3u);
        EXPECT_TRUE(c.find_first_not_of("0123456789") == std::string::npos) << c;
        EXPECT_TRUE(reserved_code(c)) << c;
    }
    EXPECT_FALSE(reserved_code("101"));
    EXPECT_FALSE(reserved_code(""));
    for (int i = 0; i < kCodeCharacters; ++i) EXPECT_FALSE(reserved_code(GuestTable::code(i))) << i;
}

TEST_F(ReservedCodes, TheGamesTableReplacesTheListAndIsFollowedWhenItChanges) {
    GuestTable g;
    EXPECT_EQ(read_reserved_codes(g.view()), -1) << "RAM the game has not filled";
    EXPECT_TRUE(reserved_code("000"));
    EXPECT_EQ(read_reserved_codes({g.ram.data(), 0x1000}), -1) << "RAM that ends before the table";

    g.fill();
    EXPECT_EQ(read_reserved_codes(g.view()), 26);
    for (int i = 0; i < kCodeCharacters; ++i) EXPECT_TRUE(reserved_code(GuestTable::code(i))) << i;
    EXPECT_FALSE(reserved_code("000")) << "the built-in list is gone once the game's codes are known";
    EXPECT_EQ(read_reserved_codes(g.view()), -1) << "unchanged";

    const auto before = reserved_codes();
    g.set_code(3, "12");   // shorter than three: never typed, so not held back
    g.set_code(4, "7A7");  // no code of digits
    g.set_code(5, "555");
    EXPECT_EQ(read_reserved_codes(g.view()), 24);
    EXPECT_TRUE(reserved_code("555"));
    EXPECT_FALSE(reserved_code(GuestTable::code(5)));
    EXPECT_FALSE(reserved_code("12"));
    EXPECT_EQ(before->count(GuestTable::code(5)), 1u) << "a snapshot taken earlier stays as it was";

    g.ram.assign(g.ram.size(), 0);
    EXPECT_EQ(read_reserved_codes(g.view()), -1) << "a cleared table keeps the game's codes";
    EXPECT_TRUE(reserved_code("555"));
    g.fill();
    EXPECT_EQ(read_reserved_codes(g.view()), 26);
    EXPECT_FALSE(reserved_code("555"));
}

}  // namespace
}  // namespace qel::profile
