// The run's multiplayer glue over a window: it is the platform's party feed
// while it lives, tells the party the last hero of the profiles as hero
// bytes, and sees the title through the platform.
#include "runtime/app/run/party_glue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "runtime/profile/hero_bytes.h"
#include "runtime/profile/profile_store.h"
#include "tests/host/window_fixture.h"

namespace qel {
namespace {

// Set before SDL starts and before any thread exists.
[[maybe_unused]] const bool g_drivers = [] {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    return true;
}();

TEST(RunPartyGlue, TellsThePartyTheLastHeroAndSeesTheTitle) {
    Platform platform(test::window_settings(320, 240), nullptr, false, true, test::sdl_window_options());
    profile::open({});
    profile::wipe();
    PlatformGlueHost host(platform);
    EXPECT_FALSE(host.last_profile()) << "no hero yet";
    ASSERT_TRUE(profile::create("ADA").ok);
    std::vector<std::uint8_t> block(512, 0x5A);
    block[0] = 0x20;
    block[1] = 0x01;
    profile::note_block("ADA", block, false);
    const std::optional<LastProfile> last = host.last_profile();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, "ADA");
    const std::optional<profile::Hero> sent = profile::decode_hero(last->hero);
    ASSERT_TRUE(sent) << "the hero travels as hero bytes";
    EXPECT_EQ(sent->name, "ADA");
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 384, sent->block.begin()));

    EXPECT_FALSE(host.front_end_shows_title());
    platform.show_title();
    EXPECT_TRUE(host.front_end_shows_title());

    // Without a party service the glue feeds nothing, and the title it
    // watches stays without presence.
    std::ostringstream out;
    {
        RunPartyGlue party(platform, {}, out);
        platform.pump();
        EXPECT_FALSE(party.glue().has_service());
        EXPECT_TRUE(platform.party_toast_list().empty());
        EXPECT_FALSE(platform.front_end().presence.known);
    }
    platform.pump();  // the feed was taken back with the glue
    EXPECT_EQ(out.str(), "");
    profile::wipe();
}

}  // namespace
}  // namespace qel
