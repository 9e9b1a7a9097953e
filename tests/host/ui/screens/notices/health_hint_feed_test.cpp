// The health hint's feed: each seat's glyph style from its device and the
// prompt override, the seats in play in and out of a party, and refusals
// reported once, another party player's as player -1.
#include "runtime/host/ui/screens/notices/health_hint_feed.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace qel {
namespace {

using health_hint_feed::Device;

// The keyboard set is -1 here, so a pad's expected style can come only from its type or the
// override.
Device pad(int type) { return Device{true, true, type, -1}; }
Device keys(int set) { return Device{true, false, 0, set}; }

TEST(HealthHintFeed, GlyphStylesFollowTheDeviceAndTheOverride) {
    struct Case {
        Device device;
        // -1 leaves the style to the device. From 0 up it replaces a pad's own style with the
        // number plus one, so 0 turns the PS5 pad's 2 into 1; keyboards ignore it, and keys(0)
        // with override 1 stays 4.
        int override_style;
        int style;
    };
    const Case cases[] = {
        {pad(SDL_CONTROLLER_TYPE_PS5), -1, 2},
        {pad(SDL_CONTROLLER_TYPE_PS5), 0, 1},
        {pad(SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR), -1, 3},
        {pad(SDL_CONTROLLER_TYPE_XBOXONE), 2, 3},
        {pad(SDL_CONTROLLER_TYPE_UNKNOWN), -1, 1},
        {keys(0), 1, 4},
        {keys(1), -1, 5},
        {keys(2), -1, 0},
        {Device{false, true, SDL_CONTROLLER_TYPE_PS4, 1}, -1, 5},  // a pad that is gone: its keyboard set
    };
    for (const Case& c : cases) EXPECT_EQ(health_hint_feed::glyph_style(c.device, c.override_style), c.style);
}

TEST(HealthHintFeed, InAPartyOnlyThisPcsPlayerIsInPlayWithThisPcsDevice) {
    health_hint_feed::Inputs in;
    // Bits 0, 1 and 3 are set, so seat 2 is out of play although it has health, gold and a device.
    in.mask = 0b1011;
    in.health = {10, 20, 30, 40};
    in.gold = {1, 2, 3, 4};
    in.devices = {pad(SDL_CONTROLLER_TYPE_PS4), keys(1), keys(0), pad(SDL_CONTROLLER_TYPE_XBOX360)};
    auto seats = health_hint_feed::seats(in);
    EXPECT_TRUE(seats[0].in_play);
    EXPECT_TRUE(seats[1].in_play);
    EXPECT_FALSE(seats[2].in_play);
    EXPECT_EQ(seats[1].glyphs, 5);
    EXPECT_EQ(seats[3].health, 40);
    EXPECT_EQ(seats[3].gold, 4);

    in.party = true;
    // The mask still holds seats 0 and 3; being in a party is what drops them.
    in.local_player = 1;
    seats = health_hint_feed::seats(in);
    EXPECT_FALSE(seats[0].in_play);
    EXPECT_TRUE(seats[1].in_play);
    EXPECT_FALSE(seats[3].in_play);
    // Style 2 comes from the PS4 pad in device slot 0, not from slot 1 of the local player, whose
    // keyboard set would give 5.
    for (const auto& s : seats) EXPECT_EQ(s.glyphs, 2) << "every seat shows this PC's pad";

    // Carried from call to call: a refusal count equal to it reports nothing, so count 0 is silent
    // at the start and count 1 is reported only once.
    std::uint64_t seen = 0;
    EXPECT_FALSE(health_hint_feed::take_refusal(0, seen, in, 1, 5, 2));
    auto own = health_hint_feed::take_refusal(1, seen, in, 1, 5, 2);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->player, 1);
    EXPECT_EQ(own->needed, 5);
    EXPECT_FALSE(health_hint_feed::take_refusal(1, seen, in, 1, 5, 2)) << "reported once";
    // The count has moved on to 2, so this is news, but player 3 is not the local player 1.
    auto other = health_hint_feed::take_refusal(2, seen, in, 3, 5, 2);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->player, -1);
}

TEST(HealthHintFeed, ModesFromTheSettingText) {
    EXPECT_EQ(health_hint::mode_of("off"), health_hint::Mode::off);
    EXPECT_EQ(health_hint::mode_of("always"), health_hint::Mode::always);
    EXPECT_EQ(health_hint::mode_of("smart"), health_hint::Mode::smart);
    // Names match by exact case, and unknown text or null falls back to smart.
    EXPECT_EQ(health_hint::mode_of("Off"), health_hint::Mode::smart);
    EXPECT_EQ(health_hint::mode_of(nullptr), health_hint::Mode::smart);
}

}  // namespace
}  // namespace qel
