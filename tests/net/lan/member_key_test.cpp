// The keys of a room's members: the host and a joiner agree on one key for
// a join, bound to its room, seat and drawn number; a third machine that saw
// both public keys holds another; a public key of small order gives none.
#include <gtest/gtest.h>

#include <set>

#include "runtime/net/lan/member_key.h"

namespace qel::net {
namespace {

TEST(LanMemberKey, BothSidesAgreeOnAKeyOnlyTheyHoldForThatJoin) {
    const LanKeyPair host, joiner, onlooker;
    const LanJoinContext join{"9f2c4e1a07b3d568", 2, 0xC0FFEE01u};
    const auto at_host = host.agree(joiner.public_key(), join);
    const auto at_joiner = joiner.agree(host.public_key(), join);
    ASSERT_TRUE(at_host && at_joiner);
    EXPECT_EQ(*at_host, *at_joiner);
    // A machine that read both public keys off the LAN pairs them with its own.
    std::set<LanMemberKey> others = {*onlooker.agree(host.public_key(), join), *onlooker.agree(joiner.public_key(), join)};
    EXPECT_FALSE(others.count(*at_host));
    struct Case {
        const char* what;
        LanJoinContext join;
    };
    for (const Case& c : {Case{"another room", {"9f2c4e1a07b3d569", 2, 0xC0FFEE01u}},
                          Case{"another seat", {"9f2c4e1a07b3d568", 3, 0xC0FFEE01u}},
                          Case{"another drawn number", {"9f2c4e1a07b3d568", 2, 0xC0FFEE02u}}})
        EXPECT_NE(*host.agree(joiner.public_key(), c.join), *at_host) << c.what;
    EXPECT_NE(LanKeyPair().public_key(), host.public_key()) << "each pair is drawn anew";
    // Zero and one are points of small order: the secret would be known.
    LanPublicKey zero{}, one{};
    one[0] = 1;
    EXPECT_FALSE(host.agree(zero, join));
    EXPECT_FALSE(host.agree(one, join));
}

TEST(LanMemberKey, TagsDependOnKeyAndEveryByte) {
    LanMemberKey key{};
    key[0] = 1;
    const std::uint8_t data[] = {1, 2, 3, 4};
    const LanTag tag = lan_tag(key, data, sizeof data);
    EXPECT_TRUE(lan_tag_matches(key, data, sizeof data, tag.data()));
    LanMemberKey other = key;
    other[31] = 1;
    EXPECT_FALSE(lan_tag_matches(other, data, sizeof data, tag.data()));
    const std::uint8_t changed[] = {1, 2, 3, 5};
    EXPECT_FALSE(lan_tag_matches(key, changed, sizeof changed, tag.data()));
    EXPECT_FALSE(lan_tag_matches(key, data, 3, tag.data()));
}

}  // namespace
}  // namespace qel::net
