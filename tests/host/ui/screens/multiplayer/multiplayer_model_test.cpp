// The multiplayer screen's model over a scripted snapshot and a recording
// sink: the joinable rule, the room order, Quick Play's pick, the shown
// rooms, the room's title, the operations' actions and guards, and the
// multiplayer.ini preferences (round trip, limits, a damaged file).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/host/ui/screens/multiplayer/multiplayer_screen_fixture.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

using test::member;
using test::room;
using Type = MultiplayerScreenActionType;

TEST(MultiplayerRooms, JoinableMeansCompatibleAndNotFull) {
    // A capacity of 0 means no limit, so 9 players of 0 can still be joined. Otherwise the players
    // must be fewer than the capacity, and 5 of 4 counts as full. An incompatible room is out
    // whatever its numbers.
    struct Case {
        std::uint32_t players, capacity;
        bool compatible, joinable;
    } cases[] = {
        {0, 0, true, true}, {9, 0, true, true}, {3, 4, true, true}, {4, 4, true, false},
        {5, 4, true, false}, {1, 4, false, false}, {0, 0, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(multiplayer_room_joinable(room("r", "R", c.players, c.capacity, c.compatible)), c.joinable)
            << c.players << "/" << c.capacity << " compatible " << c.compatible;
}

TEST(MultiplayerRooms, TheOrderTakesJoinablePingPlayersNameAndId) {
    // In most pairs the first room has the later id and name, so it can come first only through
    // the rule being tested. The pairs below that share a name, apart from case, come down to the
    // id.
    struct Case {
        MultiplayerRoom a, b;
        const char* why;
    } cases[] = {
        {room("z", "Z", 1, 4), room("a", "A", 4, 4), "joinable before full"},
        {room("z", "Z", 1, 4, true, true, false, 250), room("a", "A", 1, 4), "a known ping before an unknown one"},
        {room("z", "Z", 1, 4, true, true, false, 20), room("a", "A", 3, 4, true, true, false, 30), "lower ping first"},
        {room("z", "Z", 3, 4), room("a", "A", 1, 4), "more players first"},
        {room("z", "alpha", 1, 4), room("a", "Beta", 1, 4), "names without case"},
        {room("z", "ab", 1, 4), room("a", "abc", 1, 4), "a proper prefix first"},
        {room("a", "Same", 1, 4), room("b", "sAME", 1, 4), "names equal without case: the id"},
        {room("a", "X", 1, 4), room("ab", "X", 1, 4), "an id that is a prefix first"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(multiplayer_room_before(c.a, c.b)) << c.why;
        // Checked both ways round, because sorting needs a strict order: if each of two rooms came
        // before the other, or a room before itself, std::sort would have undefined behaviour.
        EXPECT_FALSE(multiplayer_room_before(c.b, c.a)) << c.why;
    }
    EXPECT_FALSE(multiplayer_room_before(room("a", "A", 1, 4), room("a", "A", 1, 4))) << "a room is not before itself";
}

TEST(MultiplayerRooms, QuickPlayPrefersAFormingGameThenMorePlayersThenTheOrder) {
    // For the local network, "full", "old" and "online" drop out first. "running" has the most
    // players left but is already in game, so it ranks below the forming ones. Then 2 players beat
    // 1, and of "two" and "two-b" the name "Another" comes first.
    const std::vector<MultiplayerRoom> rooms = {
        room("full", "Full", 4, 4),
        room("old", "Old", 1, 4, false),
        room("online", "Online", 3, 4, true, false),
        room("running", "Running", 3, 4, true, true, true),
        room("two", "Two", 2, 4),
        room("two-b", "Another", 2, 4),
        room("one", "One", 1, 0),
    };
    const MultiplayerRoom* pick = multiplayer_quick_play_pick(rooms, true);
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->id, "two-b") << "not in game over in game; two players; 'Another' sorts first";
    ASSERT_NE(multiplayer_quick_play_pick(rooms, false), nullptr);
    EXPECT_EQ(multiplayer_quick_play_pick(rooms, false)->id, "online");
    // When each candidate is already in game, one is still picked, and the number of players
    // decides: 3 over 1.
    const std::vector<MultiplayerRoom> running = {room("r1", "A", 1, 4, true, true, true),
                                                  room("r2", "B", 3, 4, true, true, true)};
    EXPECT_EQ(multiplayer_quick_play_pick(running, true)->id, "r2");
    // One full room and one incompatible room leave no candidate, and the caller has to handle the
    // null pointer.
    EXPECT_EQ(multiplayer_quick_play_pick({room("f", "F", 4, 4), room("o", "O", 1, 4, false)}, true), nullptr);
}

using MultiplayerModel = test::MultiplayerScreenTest;

TEST_F(MultiplayerModel, QuickPlayJoinsTheFirstPickOrHostsANamedLobby) {
    snap.player_name = "  ";
    // Neither room can be joined, the first being full and the second incompatible, so Quick Play
    // has to host.
    snap.rooms = {room("f", "Full", 4, 4), room("o", "Old", 0, 4, false)};
    auto s = open();
    s->network_lan = false;
    s->quick_play();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, Type::host_online);
    EXPECT_EQ(sent[0].text, "Player's game") << "a blank name";
    EXPECT_EQ(s->hosted_lobby_name, "Player's game");

    s->network_lan = true;
    // A lobby on the local network is hosted without a name, and the name kept from the online one
    // is cleared so that it cannot show up as this room's title.
    s->quick_play();
    EXPECT_EQ(sent.back().type, Type::host_lan);
    EXPECT_EQ(sent.back().text, "");
    EXPECT_EQ(s->hosted_lobby_name, "");

    snap.rooms.push_back(room("j", "Join me", 1, 4));
    // The new room is in the fixture's snapshot only; quick_play() looks at the screen's copy, so
    // refresh() has to come first.
    s->refresh();
    s->quick_play();
    EXPECT_EQ(sent.back().type, Type::join_room);
    EXPECT_EQ(sent.back().text, "j");

    sent.clear();
    // The two guards are tried one at a time: first busy without a room, then a room without busy.
    // A request in either state could collide with the one under way.
    snap.busy = true;
    s->refresh();
    s->quick_play();
    snap.busy = false;
    snap.room_id = "room";
    s->refresh();
    s->quick_play();
    s->search();
    EXPECT_TRUE(sent.empty()) << "nothing while busy or in a room";
}

TEST_F(MultiplayerModel, SearchesFollowTheNetworkAndNoteTheirTime) {
    snap.lan_available = true;
    snap.online_available = false;
    auto s = open();
    EXPECT_TRUE(s->network_lan) << "only the local network is available";
    // The screen reads its time from this fixture value, so the noted search time can be compared
    // exactly.
    clock_ms = 5000;
    s->search();
    EXPECT_EQ(sent_types(), std::vector<Type>{Type::search_lan});
    EXPECT_EQ(s->last_search_ms, 5000u);
    s->select_network(false);
    EXPECT_TRUE(s->network_lan) << "online is unavailable";
    snap.online_available = true;
    s->refresh();
    // A real change of network starts a search there and saves the choice; choosing the same
    // network again does neither, so the count stays at 2.
    s->select_network(false);
    EXPECT_FALSE(s->network_lan);
    EXPECT_EQ(sent.back().type, Type::search_online);
    s->select_network(false);
    EXPECT_EQ(sent.size(), 2u) << "already selected";
    EXPECT_EQ(testing::read_text(prefs()).find("network=online\n") != std::string::npos, true);
}

TEST_F(MultiplayerModel, LeavingAsHostWithOthersAsksFirstAndAloneLeavesAtOnce) {
    snap.room_id = "r";
    snap.hosting = true;
    // Two other members are present, so leaving as host would end the lobby for them too, and the
    // screen asks first.
    snap.members = {member("r#0", "Ada", 0, true, true), member("r#1", "Bo", 1), member("r#2", "Cy", 2)};
    auto s = open();
    s->request_leave();
    EXPECT_EQ(s->dialog, MultiplayerScreen::Dialog::close_lobby);
    EXPECT_TRUE(sent.empty());

    s->dialog = MultiplayerScreen::Dialog::none;
    // Only the host's own entry is left, so there is nobody to warn.
    snap.members.resize(1);
    s->refresh();
    s->hosted_lobby_name = "Ada's game";
    s->network_lan = true;
    s->request_leave();
    EXPECT_EQ(sent_types(), (std::vector<Type>{Type::leave})) << "a search is not sent while the snapshot shows a room";
    EXPECT_EQ(s->hosted_lobby_name, "");
    EXPECT_FALSE(s->done());

    // The snapshot without a room ends the first leave before a second room appears, this time as
    // a guest in a launched game.
    snap.room_id.clear();
    s->refresh();
    sent.clear();
    snap.room_id = "r";
    snap.launched = true;
    snap.hosting = false;
    s->refresh();
    s->request_leave();
    EXPECT_EQ(sent_types(), std::vector<Type>{Type::leave});
    EXPECT_TRUE(s->done()) << "leaving a launched game closes the screen";
    // The screen is already done, so close() sends nothing; otherwise close_lobby would follow the
    // leave.
    s->close();
    EXPECT_EQ(sent.size(), 1u) << "a finished screen sends no close";
}

TEST_F(MultiplayerModel, CloseSendsCloseLobbyOnce) {
    auto s = open();
    s->close();
    // The second call must not send again, since done() already holds.
    s->close();
    EXPECT_EQ(sent_types(), std::vector<Type>{Type::close_lobby});
    EXPECT_TRUE(s->done());
}

TEST_F(MultiplayerModel, TheShownRoomsAreTheNetworksFilteredAndSorted) {
    // Online room "c" drops out for the local network. Of the rest, "d" and "b" can be joined and
    // come first, with 2 players before 1; "a" and "e" cannot and follow, with 4 players before 1.
    snap.rooms = {room("b", "Beta Cave", 1, 4),        room("a", "alpha cave", 4, 4),
                  room("c", "Cave of Online", 1, 4, true, false), room("d", "Deep", 2, 4),
                  room("e", "ELDER CAVE", 1, 4, false)};
    auto s = open();
    s->network_lan = true;
    // The ids are joined in the shown order, so one string checks both which rooms are listed and
    // how they are sorted. The captures are references, so each call uses the screen's current
    // settings.
    auto ids = [&] {
        std::string out;
        for (const MultiplayerRoom& r : s->visible_rooms()) out += r.id;
        return out;
    };
    EXPECT_EQ(ids(), "dbae");
    // The search text is trimmed and compared without case, so it finds "Beta Cave" as well as
    // "ELDER CAVE".
    s->search_text = "  CAVE ";
    EXPECT_EQ(ids(), "bae");
    // This hides "e" along with the full room "a", although "e" has only 1 of 4 players: a room
    // that cannot be joined for any reason goes.
    s->hide_full = true;
    EXPECT_EQ(ids(), "b");
    s->network_lan = false;
    EXPECT_EQ(ids(), "c");
}

TEST_F(MultiplayerModel, TheRoomTitleComesFromTheRoomTheHostedNameOrTheHost) {
    auto s = open();
    EXPECT_EQ(s->current_room_name(), "Lobby");
    snap.room_id = "r";
    // The host is found by its flag, not by its place in the list; the first member, "Bo", is a
    // guest and gives no title.
    snap.members = {member("r#1", "Bo", 1), member("r#0", "", 0, false, true)};
    s->refresh();
    EXPECT_EQ(s->current_room_name(), "Lobby") << "the host has no name";
    snap.members.push_back(member("r#2", "Cy", 2, false, true));
    s->refresh();
    EXPECT_EQ(s->current_room_name(), "Cy's game");
    s->hosted_lobby_name = "My hall";
    EXPECT_EQ(s->current_room_name(), "Cy's game") << "a hosted name only while hosting";
    snap.hosting = true;
    s->refresh();
    EXPECT_EQ(s->current_room_name(), "My hall");
    // A listed room whose id is the current room's wins over the hosted name.
    snap.rooms = {room("r", "Listed", 1, 4)};
    s->refresh();
    EXPECT_EQ(s->current_room_name(), "Listed");
}

TEST_F(MultiplayerModel, CanLaunchOnlyAHostedUnlaunchedRoomWithMembers) {
    auto s = open();
    EXPECT_FALSE(s->can_launch());
    snap.hosting = true;
    s->refresh();
    // Hosting alone is not enough: the member list must hold someone, and a launch that has
    // already happened rules out another.
    EXPECT_FALSE(s->can_launch()) << "no member";
    snap.members = {member("r#0", "Ada", 0, true, true)};
    s->refresh();
    EXPECT_TRUE(s->can_launch());
    snap.launched = true;
    s->refresh();
    EXPECT_FALSE(s->can_launch());
}

TEST_F(MultiplayerModel, RecentAddressesMoveToTheFrontAndKeepFive) {
    auto s = open();
    // Each address goes to the front, so adding them from "e" to "a" leaves "a" first.
    for (const char* a : {"e", "d", "c", "b", "a"}) s->remember_address(a);
    EXPECT_EQ(s->recent_addresses, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // A known address is moved, not added again. The new "f" then pushes the last one, "e", out of
    // the list of five.
    s->remember_address("c");
    EXPECT_EQ(s->recent_addresses, (std::vector<std::string>{"c", "a", "b", "d", "e"}));
    s->remember_address("f");
    EXPECT_EQ(s->recent_addresses, (std::vector<std::string>{"f", "c", "a", "b", "d"}));
}

TEST_F(MultiplayerModel, ThePreferencesRoundTripThroughMultiplayerIni) {
    snap.player_name = "Ada";
    {
        // This screen is gone before the next one opens, so the second can learn the values only
        // from the file.
        auto s = open();
        s->network_lan = true;
        s->remember_address("10.0.0.2:47891");
        s->remember_address("192.168.1.20");
    }
    // The newest address is written first, and since the reader keeps the order of the lines, the
    // list comes back unchanged.
    EXPECT_EQ(testing::read_text(prefs()), "name=Ada\nnetwork=lan\nrecent=192.168.1.20\nrecent=10.0.0.2:47891\n");
    for (const auto& e : std::filesystem::directory_iterator(data_.path()))
        EXPECT_EQ(e.path().filename(), "multiplayer.ini") << "no temporary is left";

    snap.player_name = "Service name";
    auto s = open();
    EXPECT_TRUE(s->network_lan);
    EXPECT_EQ(s->saved_name, "Ada");
    EXPECT_EQ(s->recent_addresses, (std::vector<std::string>{"192.168.1.20", "10.0.0.2:47891"}));
    ASSERT_EQ(sent.size(), 1u) << "the saved name differs from the service's";
    EXPECT_EQ(sent[0].type, Type::set_player_name);
    EXPECT_EQ(sent[0].text, "Ada");
}

TEST_F(MultiplayerModel, ThePreferencesLinesAreTrimmedLimitedAndLaterOnesWin) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the screen opens. The name is cut from 70 to 63 bytes, lines without a known key are
    // skipped, and an empty address does not use up one of the five places.
    std::ofstream(prefs(), std::ios::binary) << "garbage line\n"
                                             << "  network  =  lan  \n"
                                             << "name=" << std::string(70, 'n') << "\n"
                                             << "unknown=1\n"
                                             << "recent=1\nrecent=2\nrecent=\nrecent=3\nrecent=4\nrecent=5\nrecent=6\n"
                                             << "recent=" << std::string(130, 'a') << "\n";
    auto s = open();
    EXPECT_TRUE(s->network_lan);
    EXPECT_EQ(s->saved_name, std::string(63, 'n'));
    // Reading stops at five addresses, so "6" and the long one after it are left out.
    EXPECT_EQ(s->recent_addresses, (std::vector<std::string>{"1", "2", "3", "4", "5"}));

    std::ofstream(prefs(), std::ios::binary) << "network=lan\nnetwork=LAN\n";
    EXPECT_FALSE(open()->network_lan) << "capitals are online; the later line wins";
    // On its own the long address is kept, but cut from 130 to 127 bytes.
    std::ofstream(prefs(), std::ios::binary) << "recent=" << std::string(130, 'a') << "\n";
    EXPECT_EQ(open()->recent_addresses.at(0).size(), 127u);
}

TEST_F(MultiplayerModel, ADamagedOrUnwritablePreferencesFileLosesNothing) {
    {
        std::ofstream f(prefs(), std::ios::binary);
        const char junk[] = {'\x00', '\xff', '=', '\n', '\x01', 'n', 'a', 'm', 'e'};
        // The bytes include a zero, so they are written with their count; printed as a string they
        // would end before the first one.
        f.write(junk, sizeof junk);
    }
    auto s = open();
    EXPECT_FALSE(s->network_lan);
    EXPECT_TRUE(s->recent_addresses.empty());
    EXPECT_TRUE(sent.empty());

    // A folder in place of the file: the save fails and the folder stays.
    std::filesystem::remove(prefs());
    // This makes multiplayer.ini itself a folder with something in it, so a new file cannot take
    // its place.
    std::filesystem::create_directories(prefs() / "keep");
    s->remember_address("10.0.0.9");
    EXPECT_TRUE(std::filesystem::is_directory(prefs() / "keep"));
    // The failed save does not undo the change in memory, so the address can still be used while
    // the screen is open.
    EXPECT_EQ(s->recent_addresses, std::vector<std::string>{"10.0.0.9"});
}

TEST_F(MultiplayerModel, ThePreferencesLiveInTheDataRootElseInTheUsersDataFolder) {
    ::setenv("QEL_DATA_ROOT", "", 1);
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Copied before the next setenv, which may make the pointer returned by getenv invalid.
    const std::string old_xdg = xdg ? xdg : "";
    ::setenv("XDG_DATA_HOME", (data_.path() / "xdg").c_str(), 1);
    EXPECT_EQ(multiplayer_prefs_path(), data_.path() / "xdg" / "TolvaneAK" / "multiplayer.ini");
    // From here on the pointer is only tested, not read: it tells a variable that was unset from
    // one that was set but empty, so that the environment is put back as it was.
    if (xdg)
        ::setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    ::setenv("QEL_DATA_ROOT", data_.path().c_str(), 1);
    // With a data root set, the file lies directly in it, without the application's own folder in
    // between.
    EXPECT_EQ(multiplayer_prefs_path(), data_.path() / "multiplayer.ini");
}

TEST_F(MultiplayerModel, TheDefaultLobbyNameIsTheTrimmedNamesGame) {
    EXPECT_EQ(multiplayer_default_lobby_name("  Ada \t"), "Ada's game");
    EXPECT_EQ(multiplayer_default_lobby_name(" \n "), "Player's game");
    // Trimming removes spaces, tabs and line ends on the outside only; the space between the words
    // stays. A name with nothing left after that becomes "Player".
    EXPECT_EQ(multiplayer_trim("\t a b \n"), "a b");
}

}  // namespace
}  // namespace qel
