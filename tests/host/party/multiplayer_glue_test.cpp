// Multiplayer glue: with the party service absent every accessor answers
// "no party" (four zero pads for the inputs); with a recording fake service
// the glue creates it once, hands it callbacks set earlier, watches the
// presence only on a bare title, opens the lobby or asks for a hero first,
// feeds its notifications into the platform's party toasts and seats a
// party's heroes from the seat tables the service hands it.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/host/party/multiplayer_glue.h"
#include "runtime/profile/hero_bytes.h"
#include "runtime/profile/profile_play.h"

namespace qel {
namespace {

// Drives the glue between two fakes: what it asks of the party service lands here in `calls`, in
// order, and what it asks of the platform lands in FakeHost. A test sets the fake service's answer
// fields, calls the glue, then compares both records and the text in `out`. The record sits
// outside the service because the glue owns the service and creates it late, sometimes not at all.
// The service pointer can be used only after ensure(), open_screen() or a presence pass has made
// the glue call the factory.
struct Record {
    std::vector<std::string> calls;
    std::string label;
    bool wake_given = false, sink_given = false;
    // The fake stores these three callbacks and runs none of them itself. A test calls them to
    // play the network side, after the service exists: calling an empty std::function throws.
    std::function<void()> wake;
    std::function<std::uint32_t()> clock;
    std::function<void(const std::vector<std::uint8_t>&)> sink;
};

// Answers come from the public fields below, which a test changes between calls. Requests add a
// line to `calls`, while plain queries, quick_join() and the two callback setters add none, so a
// test can compare the whole list without counting the glue's own lookups.
class FakeService : public net::PartyService {
public:
    explicit FakeService(Record& r) : r_(r) {}
    bool active() const override { return is_active; }
    bool launched() const override { return is_launched; }
    bool synchronizing() const override { return is_synchronizing; }
    int local_player() const override { return 3; }
    std::int64_t take_clock_nudge_us() override { return 250; }
    // One request is answered once: the exchange clears the flag as it reads it, so a second take
    // without a new request gives false.
    bool take_launch_request() override { return std::exchange(launch_requested, false); }
    // Neither callback is run; the call is only noted.
    void checkpoint_work(const std::function<std::vector<std::uint8_t>*()>&,
                         const std::function<void(const std::vector<std::uint8_t>&)>&) override {
        r_.calls.push_back("checkpoint_work");
    }
    // Agrees on even ticks only, but fills in the pads and the mask either way. Tick 3 comes back
    // not agreed with mask 0x3 and button 0x40 set, so a glue that passed on an unagreed tick's
    // data would show it.
    net::AgreedTick advance(std::uint64_t tick, const PadState& pad) override {
        r_.calls.push_back("advance " + std::to_string(tick) + " " + std::to_string(pad.buttons));
        net::AgreedTick t;
        t.agreed = tick % 2 == 0;
        t.pads[1].buttons = 0x40;
        t.present_mask = 0x3;
        return t;
    }
    void set_network_wake(std::function<void()> w) override {
        r_.wake_given = true;
        r_.wake = std::move(w);
    }
    void set_seat_table_sink(std::function<void(const std::vector<std::uint8_t>&)> sink) override {
        r_.sink_given = true;
        r_.sink = std::move(sink);
    }
    // No thread is started, so everything in these tests runs on the test's own thread and the
    // record needs no lock.
    void start_network_thread(std::function<std::uint32_t()> clock) override {
        r_.calls.push_back("start_network_thread");
        r_.clock = std::move(clock);
    }
    // Kept as well as noted, because the glue can read it back through player_name() when it
    // decides whether to send the profile's name.
    void set_player_name(const std::string& n) override {
        r_.calls.push_back("name " + n);
        name = n;
    }
    std::string player_name() const override { return name; }
    // Only the size is noted: hero bytes {1, 2, 3} give "hero 3".
    void set_local_hero(const std::vector<std::uint8_t>& h) override {
        r_.calls.push_back("hero " + std::to_string(h.size()));
    }
    // Finding no game makes the glue print its "no open game" line, which ends with the status
    // text from snapshot().
    bool quick_join() override { return false; }
    // Hands the notes over and leaves the list empty, so a later pump does not show the same
    // notice twice.
    std::vector<net::PartyNotice> take_notifications() override { return std::exchange(notes, {}); }
    void set_presence_watch(bool w) override { r_.calls.push_back(w ? "watch on" : "watch off"); }
    net::MultiplayerPresence presence() const override { return {true, 12, 3}; }
    // The LAN address is left unset here. The lobby test expects the host's address in the
    // snapshot it gets, which shows that the glue adds it on the way to the screen.
    MultiplayerScreenSnapshot snapshot() const override {
        MultiplayerScreenSnapshot s;
        s.status = "status";
        s.room_id = room_text;
        s.hosting = is_hosting;
        s.busy = true;
        s.rooms.resize(2);
        return s;
    }
    bool host_lan() override { return call("host_lan"); }
    bool host_online(const std::string& n) override { return call("host_online " + n); }
    bool search_lan() override { return call("search_lan"); }
    bool search_online() override { return call("search_online"); }
    bool join(const std::string& id) override { return call("join " + id); }
    bool join_endpoint(const std::string& a) override { return call("join_endpoint " + a); }
    bool launch() override { return call("launch"); }
    void leave() override { call("leave"); }

    bool is_active = false, is_launched = false, is_synchronizing = false, is_hosting = false;
    bool launch_requested = false;
    std::string name, room_text;
    std::vector<net::PartyNotice> notes;

private:
    // Notes the request and reports success, so no test here covers a request that the service
    // turns down.
    bool call(const std::string& what) {
        r_.calls.push_back(what);
        return true;
    }
    // The record must outlive the service. It does, because the fixture holds the record while the
    // glue that owns the service is a local of the test body and is destroyed first.
    Record& r_;
};

class FakeHost : public MultiplayerGlueHost {
public:
    // Empty until a test fills `profile`; empty stands for a player who has not named a hero yet.
    std::optional<LastProfile> last_profile() override { return profile; }
    std::uint32_t ticks_ms() override { return 777; }
    std::string lan_local_address() override { return "192.168.1.5"; }
    bool front_end_shows_title() override { return true; }
    void set_pending_front_action(int a) override { actions.push_back(a); }
    // Draws nothing and keeps both callbacks, so a test can call `lobby` to read what the screen
    // would show and `actions_sink` to act as the player's choice on it.
    void open_lobby(std::function<MultiplayerScreenSnapshot()> source,
                    std::function<void(const MultiplayerScreenAction&)> sink, bool first, bool second) override {
        lobby = std::move(source);
        actions_sink = std::move(sink);
        flags = {first, second};
    }
    void close_host_screen() override { ++closed; }

    std::optional<LastProfile> profile;
    std::vector<int> actions;
    std::function<MultiplayerScreenSnapshot()> lobby;
    std::function<void(const MultiplayerScreenAction&)> actions_sink;
    // Starts as {false, false}, so finding {true, true} later proves that open_lobby() was called
    // with both set.
    std::pair<bool, bool> flags;
    int closed = 0;
};

struct GlueFixture : ::testing::Test {
    // The returned factory counts its calls in `created` and keeps the label it was given. It
    // holds `this`, so it may not be used after the fixture is gone.
    net::MultiplayerFactory factory() {
        return [this](const std::string& label) {
            ++created;
            record.label = label;
            auto s = std::make_unique<FakeService>(record);
            // Taken before ownership passes to the glue. The pointer dangles once the glue is
            // destroyed, so it is used only while the test's glue lives.
            service = s.get();
            return s;
        };
    }
    Record record;
    FakeHost host;
    std::ostringstream out;
    FakeService* service = nullptr;
    int created = 0;
};

TEST_F(GlueFixture, AbsentServiceMeansNoParty) {
    MultiplayerGlue glue(host, nullptr, out);
    glue.ensure();
    EXPECT_FALSE(glue.has_service());
    EXPECT_FALSE(glue.active() || glue.synchronizing() || glue.launched());
    EXPECT_EQ(glue.local_player(), 0);
    EXPECT_EQ(glue.take_clock_nudge_us(), 0);
    EXPECT_FALSE(glue.take_launch());
    glue.checkpoint_work([]() -> std::vector<std::uint8_t>* { return nullptr; }, [](const std::vector<std::uint8_t>&) {});
    std::uint32_t mask = 0xFF;
    const std::optional<Pads> pads = glue.inputs(4, PadState{7}, &mask);
    ASSERT_TRUE(pads.has_value()) << "four zero pads, not nothing";
    for (const PadState& p : *pads) EXPECT_EQ(p.buttons, 0u);
    net::MultiplayerPresence presence;
    glue.service_online_presence(true, true, false, false, presence);
    EXPECT_FALSE(presence.known);
    std::vector<party_toasts::Toast> toasts;
    update_party_toasts(toasts, &glue, 100, out);
    EXPECT_TRUE(toasts.empty());
    EXPECT_FALSE(glue.presence().known);
}

// The wake and the seat sink are set while no service exists, so the glue has to hold them until
// ensure() creates one. The second ensure() must change nothing: one creation, and one start in
// the exact list of calls, followed by the profile's name and hero.
TEST_F(GlueFixture, CallbacksSetEarlyReachTheServiceCreatedLater) {
    MultiplayerGlue glue(host, factory(), out);
    int woken = 0;
    glue.set_wake([&woken] { ++woken; });
    glue.set_seat_sink([](const std::vector<std::uint8_t>&) {});
    host.profile = LastProfile{"Ayla", {1, 2, 3}};
    glue.ensure();
    glue.ensure();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(record.label, "QELNative-0.1.0");
    EXPECT_TRUE(record.wake_given && record.sink_given);
    record.wake();
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(record.clock(), 777u) << "the network clock is the host's ticks";
    EXPECT_EQ(record.calls, (std::vector<std::string>{"start_network_thread", "name Ayla", "hero 3"}));
}

TEST_F(GlueFixture, InputsOfATickAndTheRunThreadAccessors) {
    MultiplayerGlue glue(host, factory(), out);
    glue.ensure();
    std::uint32_t mask = 0;
    // The service exists but is not active. No profile was set, so the start of the network thread
    // is the one call noted, and the count of 1 below shows that advance() was not reached.
    EXPECT_EQ(glue.inputs(2, PadState{5}, &mask)->at(0).buttons, 0u) << "not active: zero pads, no advance";
    EXPECT_TRUE(record.calls.size() == 1);
    service->is_active = true;
    // The fake fills in mask 0x3 for this odd tick too; the caller's mask must stay 0 when no pads
    // are returned.
    EXPECT_FALSE(glue.inputs(3, PadState{5}, &mask).has_value()) << "tick not agreed yet";
    EXPECT_EQ(mask, 0u);
    const std::optional<Pads> agreed = glue.inputs(4, PadState{5}, &mask);
    ASSERT_TRUE(agreed.has_value());
    EXPECT_EQ(agreed->at(1).buttons, 0x40u);
    EXPECT_EQ(mask, 0x3u);
    EXPECT_EQ(glue.local_player(), 3);
    EXPECT_EQ(glue.take_clock_nudge_us(), 250);
    service->launch_requested = true;
    // Taking the launch also closes the host's screen. The second take finds no request, so it
    // answers false.
    EXPECT_TRUE(glue.take_launch());
    EXPECT_EQ(host.closed, 1);
    EXPECT_FALSE(glue.take_launch());
}

// The rows run in order on one glue, and the service made by the third row stays for the rest.
// That is why the last row, with the same inputs as the first, expects "watch off" instead of no
// service.
TEST_F(GlueFixture, PresenceIsWatchedOnlyOnABareTitle) {
    struct Case {
        bool enabled, title, screen, menu;
        const char* watch;  // nullptr: no service to ask
    } cases[] = {
        {false, true, false, false, nullptr},  // disabled: never created
        {true, false, false, false, nullptr},  // not on the title: not created either
        {true, true, false, false, "watch on"},
        {true, true, true, false, "watch off"},
        {true, true, false, true, "watch off"},
        {false, true, false, false, "watch off"},
    };
    MultiplayerGlue glue(host, factory(), out);
    for (const Case& c : cases) {
        record.calls.clear();
        net::MultiplayerPresence presence;
        glue.service_online_presence(c.enabled, c.title, c.screen, c.menu, presence);
        if (!c.watch) {
            EXPECT_FALSE(glue.has_service());
            continue;
        }
        // Only the last call is compared, because the pass that creates the service notes the
        // start of the network thread before the watch.
        EXPECT_EQ(record.calls.back(), c.watch);
        EXPECT_TRUE(presence.known);
        EXPECT_EQ(presence.players_online, 12u);
    }
    EXPECT_EQ(created, 1);
    // The value is not read as a boolean word: "0" turns presence off, while "false" and an unset
    // value leave it on.
    EXPECT_FALSE(MultiplayerGlue::online_presence_enabled(std::string("0")));
    EXPECT_TRUE(MultiplayerGlue::online_presence_enabled(std::string("false")));
    EXPECT_TRUE(MultiplayerGlue::online_presence_enabled(std::nullopt));
}

TEST_F(GlueFixture, LobbyNeedsAHeroFirst) {
    MultiplayerGlue glue(host, factory(), out);
    glue.open_screen();
    EXPECT_EQ(host.actions, std::vector<int>{2});
    EXPECT_FALSE(host.lobby);
    EXPECT_FALSE(glue.has_service());
    EXPECT_EQ(out.str(), "Multiplayer: the player names a hero first\n");

    host.profile = LastProfile{"Ayla", {1}};
    out.str("");
    // The wish is kept until the lobby opens, so it has to come before open_screen() for the Quick
    // Join line to be printed first.
    glue.request_quick_play();
    glue.open_screen();
    ASSERT_TRUE(host.lobby);
    EXPECT_EQ(host.flags, std::make_pair(true, true));
    const MultiplayerScreenSnapshot snap = host.lobby();
    EXPECT_EQ(snap.status, "status");
    EXPECT_TRUE(snap.busy);
    EXPECT_EQ(snap.rooms.size(), 2u);
    EXPECT_EQ(snap.lan_address, "192.168.1.5");
    EXPECT_EQ(out.str(), "Quick Join: no open game - status\nMultiplayer lobby opened as Ayla\n");

    // A name the service keeps inside a session is not replaced.
    service->name = "Bron";
    service->room_text = "in a room";
    record.calls.clear();
    glue.open_screen();
    // The record was cleared after the first opening, so this exact list shows that the second one
    // sends the hero again but neither a name nor another thread start.
    EXPECT_EQ(record.calls, std::vector<std::string>{"hero 1"});
}

// The title's and the pause page's choices reach the glue as the platform's
// feed: a Quick Join asked before a hero is named waits for the lobby that
// the named hero opens.
TEST_F(GlueFixture, TheFeedsLobbyRequestKeepsQuickJoinThroughTheNaming) {
    MultiplayerGlue glue(host, factory(), out);
    PartyFeed& feed = glue;
    EXPECT_TRUE(feed.open_lobby(true));
    EXPECT_EQ(host.actions, std::vector<int>{2}) << "the pass asks for a name";
    EXPECT_FALSE(host.lobby);

    host.profile = LastProfile{"Ayla", {1}};
    out.str("");
    glue.open_screen();  // the named hero's lobby
    ASSERT_TRUE(host.lobby);
    EXPECT_EQ(out.str(), "Quick Join: no open game - status\nMultiplayer lobby opened as Ayla\n");

    out.str("");
    EXPECT_TRUE(feed.open_lobby(false));
    // No Quick Join line this time: the earlier wish was used up by the lobby that the named hero
    // opened.
    EXPECT_EQ(out.str(), "Multiplayer lobby opened as Ayla\n") << "the hero in play opens the lobby at once";
    EXPECT_EQ(host.actions, std::vector<int>{2});
}

TEST_F(GlueFixture, NotificationsBecomeThePlatformsToastsThatExpire) {
    MultiplayerGlue glue(host, factory(), out);
    glue.ensure();
    PartyFeed& feed = glue;
    std::vector<party_toasts::Toast> toasts;  // the platform's one list
    service->notes = {{3, "Bron joined", "", 1}, {9, "odd", "x", 2}};
    update_party_toasts(toasts, &feed, 1000, out);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].kind, 3);
    EXPECT_EQ(toasts[0].slot, 1);
    EXPECT_EQ(toasts[1].kind, 0) << "kinds outside 1..7 become 0";
    EXPECT_EQ(out.str(), "Multiplayer: Bron joined\nMultiplayer: odd\n");
    service->notes = {{1, "later", "", 0}};
    // At 5499 the two toasts from 1000 are one millisecond short of their 4500, so the new one
    // makes three. At 5500 both are gone, and "later", added at 5499, is left alone.
    update_party_toasts(toasts, &feed, 1000 + 4500 - 1, out);
    EXPECT_EQ(toasts.size(), 3u);
    update_party_toasts(toasts, &feed, 1000 + 4500, out);
    ASSERT_EQ(toasts.size(), 1u) << "the one-line notices of the first pump have expired";
    EXPECT_EQ(toasts[0].message, "later");
    EXPECT_TRUE(feed.presence().known);
    EXPECT_EQ(feed.presence().players_online, 12u);
}

// Seats are kept by profile_play, outside the fixture, so they are cleared first and last to keep
// one test's heroes out of another's.
TEST_F(GlueFixture, SeatTablesFromThePartySeatItsHeroesAndBadOnesChangeNothing) {
    profile_play::clear_seats();
    MultiplayerGlue glue(host, factory(), out);
    glue.ensure();
    ASSERT_TRUE(record.sink) << "the glue hands the service a seat sink of its own";
    profile::Hero ada;
    ada.name = "ADA";
    const std::vector<std::uint8_t> good = profile::encode_seat_table({{2, profile::encode_hero(ada)}});
    record.sink(good);
    EXPECT_EQ(profile_play::seat_name(2), "ADA");
    EXPECT_EQ(out.str(), "Party: the heroes of every player slot are set\n");

    // Damaged or hostile tables from the network: refused, the seats kept.
    std::vector<std::uint8_t> cut(good.begin(), good.end() - 1), slot(good), huge(good);
    // The same valid table with one byte changed: the slot number of its entry becomes 9, which
    // must be refused although the rest still decodes.
    slot[5] = 9;
    huge[6] = 0xFF;  // an entry length past the end
    for (const std::vector<std::uint8_t>& bad :
         {cut, slot, huge, std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(100000, 0xAB)}) {
        out.str("");
        record.sink(bad);
        EXPECT_EQ(out.str(), "Party: the party's seat table does not decode; the heroes stay as they were\n");
        // The name set by the good table must survive each refused one, so a table may not touch
        // the seats before it has decoded in full.
        EXPECT_EQ(profile_play::seat_name(2), "ADA");
    }
    profile_play::clear_seats();
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The screen's sink acts on the service; leaving a running game also exits
// to the title menu, closing the screen leaves only outside a game, and the
// hero list is the front end's.
TEST_F(GlueFixture, TheScreensRequestsReachTheService) {
    // Without a profile, open_screen() would ask for a name and hand over no sink to test.
    host.profile = LastProfile{"Ayla", {1}};
    MultiplayerGlue glue(host, factory(), out);
    glue.open_screen();
    ASSERT_TRUE(host.actions_sink);
    using Type = MultiplayerScreenActionType;
    // `text` is the action's argument, the two flags set the service's state, `calls` is what the
    // service must be told, and `front` is what the host must be asked. For example, leave during
    // a synchronization expects {"leave"} and {7}, while close_lobby in the same state expects
    // both empty.
    struct Case {
        Type type;
        const char* text;
        bool launched, synchronizing;
        std::vector<std::string> calls;
        std::vector<int> front;
    } cases[] = {
        {Type::set_player_name, "Bron", false, false, {"name Bron"}, {}},
        {Type::host_lan, "", false, false, {"host_lan"}, {}},
        {Type::host_online, "Bron's game", false, false, {"host_online Bron's game"}, {}},
        {Type::search_lan, "", false, false, {"search_lan"}, {}},
        {Type::search_online, "", false, false, {"search_online"}, {}},
        {Type::join_room, "r1#0", false, false, {"join r1#0"}, {}},
        {Type::join_address, "10.0.0.2:47891", false, false, {"join_endpoint 10.0.0.2:47891"}, {}},
        {Type::leave, "", false, false, {"leave"}, {}},
        {Type::leave, "", true, false, {"leave"}, {7}},
        {Type::leave, "", false, true, {"leave"}, {7}},
        {Type::launch, "", false, false, {"launch"}, {}},
        {Type::close_lobby, "", false, false, {"leave"}, {}},
        {Type::close_lobby, "", true, false, {}, {}},
        {Type::close_lobby, "", false, true, {}, {}},
        {Type::change_hero, "", false, false, {}, {14}},
        {Type(11), "", false, false, {}, {}},
    };
    for (const Case& c : cases) {
        record.calls.clear();
        host.actions.clear();
        service->is_launched = c.launched;
        service->is_synchronizing = c.synchronizing;
        host.actions_sink(MultiplayerScreenAction{c.type, c.text});
        EXPECT_EQ(record.calls, c.calls) << int(c.type) << " launched " << c.launched << " sync " << c.synchronizing;
        EXPECT_EQ(host.actions, c.front) << int(c.type);
    }
}

// The seat this PC's pad plays: its own through the whole party, the
// synchronizations (the lockstep stopped) included; none outside one.
// Caught: a member's pad acted as player 1's while a synchronization ran.
TEST_F(GlueFixture, ThePadPlaysThisPcsSeatAtEveryMomentOfAParty) {
    MultiplayerGlue absent(host, {}, out);
    // No party is -1 here, unlike local_player(), which answers 0 without a service and so cannot
    // be told from a first seat.
    EXPECT_EQ(static_cast<PartyFeed&>(absent).party_player(), -1);
    MultiplayerGlue glue(host, factory(), out);
    glue.ensure();
    const PartyFeed& feed = glue;
    struct Row {
        const char* moment;
        bool active, launched, synchronizing;
        int player;
    };
    // The fake's local_player() is 3 in each row, so the -1 must come from the glue's own look at
    // the three flags; any one of them set is enough for a seat.
    for (const Row& r : {Row{"no party", false, false, false, -1}, Row{"the launch's synchronization", false, false, true, 3},
                         Row{"playing", true, true, false, 3}, Row{"a drop-in's synchronization", false, true, true, 3},
                         Row{"between a synchronization's end and the lockstep", false, true, false, 3}}) {
        service->is_active = r.active;
        service->is_launched = r.launched;
        service->is_synchronizing = r.synchronizing;
        EXPECT_EQ(feed.party_player(), r.player) << r.moment;
    }
}

// The pause menu's words and its Leave Party: the part this PC plays in a
// party that is active or launched (member 1, host 2, none 0), and leaving
// the party's room, only when it is in one.
TEST_F(GlueFixture, ThePartsRoleAndLeavingItsRoom) {
    MultiplayerGlue absent(host, {}, out);
    PartyFeed& none = absent;
    EXPECT_EQ(none.party_role(), 0);
    none.leave_party();  // nothing to leave, nothing happens

    MultiplayerGlue glue(host, factory(), out);
    glue.ensure();
    PartyFeed& feed = glue;
    struct Row {
        bool active, launched, hosting;
        int role;
    };
    // The first row hosts a room with no party active or launched and still gets 0: hosting counts
    // only once one of the other two flags is set.
    for (const Row& r : {Row{false, false, true, 0}, Row{true, false, false, 1}, Row{false, true, false, 1},
                         Row{true, true, true, 2}, Row{false, true, true, 2}}) {
        service->is_active = r.active;
        service->is_launched = r.launched;
        service->is_hosting = r.hosting;
        EXPECT_EQ(feed.party_role(), r.role) << r.active << r.launched << r.hosting;
    }
    // Drops the thread start noted by ensure(), so the list is empty unless leave_party() reaches
    // the service.
    record.calls.clear();
    service->room_text.clear();
    feed.leave_party();
    EXPECT_TRUE(record.calls.empty()) << "in no room: nothing to leave";
    service->room_text = "a room";
    feed.leave_party();
    EXPECT_EQ(record.calls, std::vector<std::string>{"leave"});
    EXPECT_NE(out.str().find("Multiplayer: leaving the party\n"), std::string::npos);
}

}  // namespace
}  // namespace qel
