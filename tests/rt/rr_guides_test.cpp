// The ray-reconstruction exchange: each publication gets the next serial,
// a consumer copies the latest one, and only the publisher of the latest
// record can withdraw it (another renderer going away leaves it alone).
#include "runtime/rt/rr_guides.h"

#include <gtest/gtest.h>

namespace qel::rt {
namespace {

TEST(GuideExchange, PublicationsCountAndOnlyTheirOwnerWithdrawsThem) {
    GuideExchange exchange;
    EXPECT_FALSE(exchange.requested());
    exchange.request(true);
    EXPECT_TRUE(exchange.requested());
    EXPECT_EQ(exchange.latest().frame, 0u) << "nothing published yet";

    const int first = 0, second = 0;
    RrGuides g;
    g.normal_roughness = gpu::Resource{3};
    g.width = 64;
    g.frame = 99;  // the exchange numbers publications itself
    exchange.publish(&first, g);
    EXPECT_EQ(exchange.latest().frame, 1u);
    g.normal_roughness = gpu::Resource{5};
    exchange.publish(&second, g);
    EXPECT_EQ(exchange.latest().frame, 2u);
    EXPECT_EQ(exchange.latest().normal_roughness, gpu::Resource{5});

    exchange.withdraw(&first);
    EXPECT_EQ(exchange.latest().normal_roughness, gpu::Resource{5}) << "not the latest publisher";
    exchange.withdraw(nullptr);
    EXPECT_EQ(exchange.latest().width, 64u);
    exchange.withdraw(&second);
    const RrGuides gone = exchange.latest();
    EXPECT_FALSE(gone.normal_roughness);
    EXPECT_EQ(gone.width, 0u);
    EXPECT_EQ(gone.frame, 2u) << "the serial stays";
    exchange.publish(&first, g);
    EXPECT_EQ(exchange.latest().frame, 3u);
}

}  // namespace
}  // namespace qel::rt
