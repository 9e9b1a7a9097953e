// Party notices from a stand-in party service fed directly: notifications
// become toasts (kinds and players checked, the newest four kept, expired
// ones dropped, each logged), and the platform's pump takes them with the
// presence counts the title reads; the multiplayer glue is such a feed, so
// the party service's notices land in the platform's one list.
#include "runtime/host/party/party_feed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "runtime/host/input/virtual_pads.h"
#include "runtime/host/party/multiplayer_glue.h"
#include "runtime/host/platform.h"
#include "runtime/host/ui/front_end/front_end_model.h"
#include "tests/host/window_fixture.h"

namespace qel {
namespace {

// Set before SDL starts and before any thread exists.
[[maybe_unused]] const bool g_drivers = [] {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The value itself is unused; initializing this namespace-scope constant is what runs the
    // three setenv calls, ahead of main. The final argument of 1 overwrites whatever the calling
    // environment had set, so a developer's real video or audio driver can't leak into the tests.
    return true;
}();

// A feed with no logic of its own: a test writes the public fields and the next pump or update
// reads them back through the interface. The platform keeps a plain pointer to it between pumps,
// so each test that attaches one detaches it again before returning.
class FedParty final : public PartyFeed {
public:
    // Moving out of the member hands the notices over and leaves the vector empty, so a second
    // take yields nothing until a test queues more.
    std::vector<net::PartyNotice> take_notifications() override { return std::move(queued); }
    net::MultiplayerPresence presence() const override { return counts; }
    // Player 0 stands for being in a party and -1 for being in none; the controller test below
    // switches between the two through `runs`.
    int party_player() const override { return runs ? 0 : -1; }
    bool party_launched() const override { return launched; }
    bool party_synchronizing() const override { return synchronizing; }
    std::vector<net::PartyNotice> queued;
    net::MultiplayerPresence counts;
    bool runs = false;
    bool launched = false;
    bool synchronizing = false;
};

// Each row is one notice and the toast expected from it. The notice's value doubles as the player
// slot: 2 stays slot 2, while -1 and the out-of-range 7 both give -1. Kind 9 falls back to 0.
// Among these rows only kind 1 gets the longer life, so shown at 1000 it expires at 6500, the
// others at 5500.
TEST(PartyFeed, NotificationsBecomeToastsWithTheirKindPlayerAndLife) {
    struct Case {
        int kind;
        const char* text;
        const char* detail;
        std::int64_t value;
        int want_kind, want_slot;
        std::uint64_t life;
    } cases[] = {
        {1, "Player joined", "ADA", 2, 1, 2, 5500},
        {3, "Player left", "", -1, 3, -1, 4500},  // no detail line
        {6, "Party warning", "BO", 0, 6, 0, 4500},
        {9, "Odd kind", "CY", 7, 0, -1, 4500},     // unknown kind, player out of range
    };
    // Feed, list and log are made anew for each row, which lets the checks demand exactly one
    // toast and an exact log text.
    for (const Case& c : cases) {
        FedParty feed;
        feed.queued.push_back({c.kind, c.text, c.detail, c.value});
        std::vector<party_toasts::Toast> toasts;
        std::ostringstream log;
        update_party_toasts(toasts, &feed, 1000, log);
        ASSERT_EQ(toasts.size(), 1u) << c.text;
        EXPECT_EQ(toasts[0].kind, c.want_kind) << c.text;
        EXPECT_EQ(toasts[0].slot, c.want_slot) << c.text;
        EXPECT_EQ(toasts[0].message, c.text);
        EXPECT_EQ(toasts[0].name, c.detail);
        EXPECT_EQ(toasts[0].shown_at, 1000u);
        EXPECT_EQ(toasts[0].expires_at, 1000u + c.life) << c.text;
        // The log line carries the message alone, without the detail, kind or player.
        EXPECT_EQ(log.str(), std::string("Multiplayer: ") + c.text + "\n");
    }
}

TEST(PartyFeed, TheNewestFourStayAndExpiredOnesGoBeforeNewOnesArrive) {
    FedParty feed;
    std::vector<party_toasts::Toast> toasts;
    std::ostringstream log;
    // One notice more than the list holds, all of kind 0 and so with a life of 4500 from time 0.
    for (int i = 0; i < 5; ++i) feed.queued.push_back({0, "notice " + std::to_string(i), "", -1});
    update_party_toasts(toasts, &feed, 0, log);
    ASSERT_EQ(toasts.size(), 4u);
    EXPECT_EQ(toasts.front().message, "notice 1") << "the oldest went, unexpired";
    EXPECT_EQ(toasts.back().message, "notice 4");
    // A null feed adds nothing, but expiry still runs. One millisecond short of 4500 all four
    // toasts must remain.
    update_party_toasts(toasts, nullptr, 4499, log);
    EXPECT_EQ(toasts.size(), 4u);
    feed.queued.push_back({1, "late", "ADA", 0});
    // Expiry is inclusive: a toast whose expires_at equals the current time is already gone.
    update_party_toasts(toasts, &feed, 4500, log);
    ASSERT_EQ(toasts.size(), 1u) << "the four expired at 4500 and went first";
    EXPECT_EQ(toasts[0].message, "late");
}

TEST(PartyFeed, ThePlatformsPumpTakesTheNoticesAndThePresence) {
    Platform platform(test::window_settings(320, 240), nullptr, false, true, test::sdl_window_options());
    platform.pump();
    EXPECT_TRUE(platform.party_toast_list().empty()) << "no party service: no notices";
    FedParty feed;
    feed.counts = {true, 12, 3};
    feed.queued.push_back({2, "Player dropped in", "ADA", 1});
    platform.set_party_feed(&feed);
    platform.pump();
    ASSERT_EQ(platform.party_toast_list().size(), 1u);
    EXPECT_EQ(platform.party_toast_list()[0].kind, 2);
    EXPECT_EQ(platform.party_toast_list()[0].slot, 1);
    const front_end::OnlinePresence& p = platform.front_end().presence;
    EXPECT_TRUE(p.known);
    EXPECT_EQ(p.players, 12u);
    EXPECT_EQ(p.games, 3u);
    // The first pump emptied the feed's queue, so this one finds nothing new and the toast already
    // listed isn't doubled.
    platform.pump();
    EXPECT_EQ(platform.party_toast_list().size(), 1u) << "taken once";
    // Locals are destroyed in reverse order, the feed before the platform, so the pointer is
    // cleared while the feed still exists.
    platform.set_party_feed(nullptr);
}

TEST(PartyGameWatch, OneEndPerLaunchAndNoneWhileSynchronizing) {
    struct Case {
        // Each pair is what one pump would see. In the fourth row the launch drops while
        // synchronizing, and the calm pump after it must not report a late end: the launch is
        // forgotten, not postponed. In the last row the second launch begins during a
        // synchronization and still counts, giving ends at the second and fifth pumps.
        std::vector<std::pair<bool, bool>> pumps;  // (launched, synchronizing)
        int ends;
    } cases[] = {
        {{{false, false}, {false, false}}, 0},                   // never launched
        {{{true, false}, {true, false}, {false, false}}, 1},     // the game ended
        {{{true, false}, {false, false}, {false, false}}, 1},    // once
        {{{true, false}, {false, true}, {false, false}}, 0},     // ended by a synchronization
        {{{true, false}, {false, false}, {true, true}, {true, false}, {false, false}}, 2},
    };
    for (const Case& c : cases) {
        PartyGameWatch watch;
        int ends = 0;
        // The watch remembers the previous pumps, so the pairs must be fed in order to a single
        // watch; each reported end adds one.
        for (const auto& [launched, syncing] : c.pumps) ends += watch.ended(launched, syncing);
        EXPECT_EQ(ends, c.ends) << c.pumps.size();
    }
}

TEST(PartyFeed, ThePumpTakesTheFrontEndOutOfAPartysGameThatEnded) {
    Platform platform(test::window_settings(320, 240), nullptr, false, true, test::sdl_window_options());
    FedParty feed;
    platform.set_party_feed(&feed);
    feed.launched = true;
    // This pump has to see the launch, since an end is only noticed as a change from launched to
    // not launched.
    platform.pump();
    EXPECT_EQ(platform.take_front_end_action(), 0);
    // Capture starts just before the pump under test and stays on until GetCapturedStdout below,
    // which both stops it and returns the text.
    testing::internal::CaptureStdout();
    feed.launched = false;
    platform.pump();
    // Taking the action also clears it, which the next take relies on to read 0.
    EXPECT_EQ(platform.take_front_end_action(), int(front_end::Action::exit_to_menu));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Multiplayer: the party's game ended; back to the title menu"),
              std::string::npos);
    platform.pump();
    EXPECT_EQ(platform.take_front_end_action(), 0) << "once";
    // A party that ends while the title shows leaves nothing to do.
    feed.launched = true;
    // The launch is pumped first so that there is a real end to notice; only the title shown in
    // between makes the difference from the case above.
    platform.pump();
    platform.show_title();
    feed.launched = false;
    platform.pump();
    EXPECT_EQ(platform.take_front_end_action(), 0);
    platform.set_party_feed(nullptr);
}

// A party service that only queues notices and counts presence watches.
class NoticeService final : public net::PartyService {
public:
    // The party state answers are fixed at idle, so whatever reaches the platform comes from the
    // notices and the presence alone.
    bool active() const override { return false; }
    bool launched() const override { return false; }
    bool synchronizing() const override { return false; }
    int local_player() const override { return 0; }
    std::int64_t take_clock_nudge_us() override { return 0; }
    bool take_launch_request() override { return false; }
    void checkpoint_work(const std::function<std::vector<std::uint8_t>*()>&,
                         const std::function<void(const std::vector<std::uint8_t>&)>&) override {}
    net::AgreedTick advance(std::uint64_t, const PadState&) override { return {}; }
    void set_network_wake(std::function<void()>) override {}
    void set_seat_table_sink(std::function<void(const std::vector<std::uint8_t>&)>) override {}
    void start_network_thread(std::function<std::uint32_t()>) override {}
    void set_player_name(const std::string&) override {}
    std::string player_name() const override { return {}; }
    void set_local_hero(const std::vector<std::uint8_t>&) override {}
    bool quick_join() override { return false; }
    std::vector<net::PartyNotice> take_notifications() override { return std::move(queued); }
    // Every call is recorded, not just the latest value, so a repeated request would show up as an
    // extra element.
    void set_presence_watch(bool watch) override { watches.push_back(watch); }
    net::MultiplayerPresence presence() const override { return {true, 5, 2}; }
    MultiplayerScreenSnapshot snapshot() const override { return {}; }
    std::vector<net::PartyNotice> queued;
    std::vector<bool> watches;
};

class NoHost final : public MultiplayerGlueHost {
public:
    // The glue's clock stands still at 0, so nothing here depends on time passing.
    std::uint32_t ticks_ms() override { return 0; }
};

TEST(PartyFeed, TheGluesNoticesLandInThePlatformsOneList) {
    ::unsetenv("QEL_ONLINE_PRESENCE");   // read as the glue is made
    Platform platform(test::window_settings(320, 240), nullptr, false, true, test::sdl_window_options());
    NoHost host;
    // Stays null until the glue calls the factory, which makes it the test for whether a service
    // was created. Afterwards the glue owns the object and this is only a borrowed pointer, valid
    // while the glue lives.
    NoticeService* service = nullptr;
    std::ostringstream out;
    MultiplayerGlue glue(host,
                         [&service](const std::string&) {
                             auto s = std::make_unique<NoticeService>();
                             service = s.get();
                             return s;
                         },
                         out);
    platform.set_party_feed(&glue);
    platform.pump();
    EXPECT_EQ(service, nullptr) << "no title shown: the service is not even made";

    platform.show_title();
    platform.pump();
    ASSERT_NE(service, nullptr) << "the bare title watches the presence";
    // Comparing the whole vector demands exactly one call, with true.
    EXPECT_EQ(service->watches, std::vector<bool>{true});
    EXPECT_TRUE(platform.front_end().presence.known);
    EXPECT_EQ(platform.front_end().presence.players, 5u);

    service->queued.push_back({1, "BEX joined", "BEX", 2});
    platform.pump();
    ASSERT_EQ(platform.party_toast_list().size(), 1u);
    EXPECT_EQ(platform.party_toast_list()[0].message, "BEX joined");
    EXPECT_EQ(platform.party_toast_list()[0].slot, 2);
    // The glue and its host are destroyed before the platform, so the feed is detached first.
    platform.set_party_feed(nullptr);
}

TEST(PartyFeed, StartOnASecondPadInAPartyIsToldThatOneControllerPlays) {
    Platform platform(test::window_settings(320, 240), nullptr, false, true, test::sdl_window_options());
    platform.set_input_without_focus(true);  // the offscreen window never has focus
    VirtualPads pads;
    // Attach order matters: the pad attached first is the one the platform treats as controller 1.
    const std::uint32_t first = pads.attach(), second = pads.attach();
    FedParty feed;
    platform.set_party_feed(&feed);
    platform.pump();

    // Outside a party player 2's Start opens the pause, as anyone's does.
    pads.set_button(second, SDL_CONTROLLER_BUTTON_START, true);
    platform.pump();
    EXPECT_TRUE(platform.party_toast_list().empty());
    EXPECT_EQ(platform.front_end_screen(), 2);
    // The screen is closed and the button released, with a pump to see it, so that the next Start
    // counts as a new press and starts from no open screen.
    platform.hide_front_end();
    pads.set_button(second, SDL_CONTROLLER_BUTTON_START, false);
    platform.pump();

    // In a party controller 1's Start is the party's pause.
    feed.runs = true;
    pads.set_button(first, SDL_CONTROLLER_BUTTON_START, true);
    platform.pump();
    EXPECT_TRUE(platform.party_toast_list().empty());
    EXPECT_EQ(platform.front_end_screen(), 2);
    platform.hide_front_end();
    pads.set_button(first, SDL_CONTROLLER_BUTTON_START, false);
    platform.pump();

    // A second controller's Start is told, and does nothing else.
    const std::uint64_t pressed_at = SDL_GetTicks64();
    // Two full presses, each with its release pumped, so the second is a genuine new Start that
    // must be held back by the time limit rather than missed as a button still down.
    for (int press = 0; press < 2; ++press) {
        pads.set_button(second, SDL_CONTROLLER_BUTTON_START, true);
        platform.pump();
        pads.set_button(second, SDL_CONTROLLER_BUTTON_START, false);
        platform.pump();
    }
    EXPECT_EQ(platform.front_end_screen(), 0);
    // At least one, not exactly one: on a very slow run the second press may come after the 5 s
    // limit and rightly add another toast. The exact count is checked only when under 5000 ms have
    // passed.
    ASSERT_GE(platform.party_toast_list().size(), 1u);
    const party_toasts::Toast& t = platform.party_toast_list()[0];
    EXPECT_EQ(t.message, "One player per PC in a party - controller 1 plays");
    EXPECT_EQ(t.kind, 0);
    EXPECT_EQ(t.slot, -1);
    EXPECT_TRUE(t.name.empty());
    if (SDL_GetTicks64() - pressed_at < 5000) {
        EXPECT_EQ(platform.party_toast_list().size(), 1u) << "at most once every 5 s";
    }
    platform.set_party_feed(nullptr);
}

}  // namespace
}  // namespace qel
