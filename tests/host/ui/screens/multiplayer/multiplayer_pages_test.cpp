// The multiplayer screen's pages and dialogs in headless interface frames
// over scripted snapshots: the layout log of the lobby browser (regions,
// network segments, cards, list columns, rooms and their statuses, the count
// badge, the empty-list texts, the footer prompts per device) and of the
// lobby (seats with class names and chips, the address row, "Start game
// (N/4)", the waiting guest), and requests that reach the recording sink
// through the focus and the confirm input.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/host/ui/screens/multiplayer/multiplayer_screen_fixture.h"
#include "tests/host/ui/screens/screen_events.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

using test::has_row;
using test::member;
using test::room;
using Type = MultiplayerScreenActionType;
using Screen = MultiplayerScreen;

class MultiplayerPages : public test::MultiplayerScreenTest {
protected:
    // One Return sends host_lan and closes the dialog.
    void expect_return_hosts_on_lan(Screen& s) {
        sent.clear();
        EXPECT_TRUE(s.process_event(test::key_down(SDL_SCANCODE_RETURN)));
        frame(s);
        ASSERT_EQ(sent.size(), 1u) << ui_layout::log().lines;
        EXPECT_EQ(sent[0].type, Type::host_lan);
        EXPECT_EQ(s.dialog, Screen::Dialog::none);
    }
    // The host dialog of a screen opened over a build without Internet
    // play, opened over the browser, the focus taken up to its name field's
    // row and left to the field. True when the field has the focus.
    bool focus_the_lobby_name_field(Screen& s) {
        frame(s);
        s.open_dialog(Screen::Dialog::host);
        frame(s);
        frame(s);
        EXPECT_TRUE(s.host_on_lan);
        EXPECT_FALSE(s.last_nav_items.empty());
        for (int i = 0; i < 3; ++i) {
            s.process_event(test::key_down(SDL_SCANCODE_UP));
            frame(s);
        }
        for (int i = 0; i < 2 && s.focus != 0; ++i) {
            s.process_event(test::key_down(SDL_SCANCODE_LEFT));
            frame(s);
        }
        return s.focus == 0;
    }
};

TEST_F(MultiplayerPages, TheBrowserShowsTheNetworkCardsColumnsAndRooms) {
    snap.player_name = "Ada";
    snap.rooms = {room("r-open", "Open hall", 1, 4, true, true, false, 40),
                  room("r-full", "Full hall", 4, 4, true, true, false, 90),
                  room("r-old", "Old hall", 1, 4, false, true, false, 200),
                  room("r-run", "Running hall", 2, 4, true, true, true, -1),
                  room("r-online", "Far lobby", 1, 4, true, false)};
    auto s = open();
    s->network_lan = true;
    const std::string log = frame(*s);
    EXPECT_EQ(log.rfind("F\tmultiplayer\t1280\t720\n", 0), 0u) << log;
    for (const char* r : {"header", "body", "footer"}) EXPECT_TRUE(has_row(log, 'R', r, r)) << r;
    for (const char* id : {"title", "network:Online", "network:Local network", "player-name", "card:Quick Play",
                           "card:Host a lobby", "card:Join by address", "heading", "count", "lobby-search",
                           "filter:full", "button:Refresh", "column:LOBBY", "column:PING", "column:HEROES",
                           "column:STATUS", "room:r-open", "room:r-full", "room:r-old", "room:r-run"})
        EXPECT_TRUE(has_row(log, 'I', id[0] == 't' && id[1] == 'i' ? "header" : "body", id)) << id << "\n" << log;
    EXPECT_FALSE(has_row(log, 'I', "body", "room:r-online")) << "the other network's rooms are not listed";
    EXPECT_EQ(sent_types(), std::vector<Type>{Type::search_lan}) << "the first frame searches";

    // The rows in the room order: joinable first by ping, the unknown ping last.
    std::vector<std::size_t> at;
    for (const char* id : {"room:r-open", "room:r-run", "room:r-full", "room:r-old"}) at.push_back(log.find(id));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << log;

    s->network_lan = false;
    const std::string online = frame(*s);
    EXPECT_FALSE(has_row(online, 'I', "body", "card:Join by address")) << "two cards online";
    EXPECT_TRUE(has_row(online, 'I', "body", "room:r-online"));
}

TEST_F(MultiplayerPages, TheCountBadgeShowsTheShownOfTheNetworksRooms) {
    for (int i = 0; i < 12; ++i) snap.rooms.push_back(room("r" + std::to_string(i), "Hall", i < 9 ? 1 : 4, 4));
    snap.rooms.push_back(room("other", "Other", 1, 4, true, false));
    auto s = open();
    s->network_lan = true;
    s->hide_full = true;
    frame(*s);
    EXPECT_EQ(s->visible_rooms().size(), 9u);
    // The badge's text is not in the log; its width follows "9 of 12".
    const std::string log = frame(*s);
    const std::size_t row = log.find("I\tbody\tcount\t");
    ASSERT_NE(row, std::string::npos);
    s->hide_full = false;
    const std::string all = frame(*s);
    const auto width = [](const std::string& l) {
        const std::size_t at = l.find("I\tbody\tcount\t");
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        std::sscanf(l.c_str() + at, "I\tbody\tcount\t%f\t%f\t%f\t%f", &x0, &y0, &x1, &y1);
        return x1 - x0;
    };
    EXPECT_GT(width(log), width(all)) << "\"9 of 12\" is wider than \"12\"";
}

TEST_F(MultiplayerPages, TheEmptyListSaysWhyInTheOrderOfItsRules) {
    struct Case {
        bool busy, lan, lan_ok, online_ok, hide_full;
        std::string search;
        const char* title;
        const char* subtitle;
    } cases[] = {
        {true, true, true, true, true, "x", "Looking for games...", nullptr},
        {true, false, true, true, false, "", "Searching for lobbies...", nullptr},
        {false, true, false, true, true, "", "No lobbies match", "Clear the search or show full lobbies."},
        {false, true, true, true, false, "cave", "No lobbies match", "Clear the search or show full lobbies."},
        {false, true, false, true, false, "", "Local network unavailable", "Check your network connection."},
        {false, false, true, false, false, "", "Online play unavailable", "Try Local network instead."},
        {false, true, true, true, false, "", "No games on your network yet", "Host one and others will see it here."},
        {false, false, true, true, false, "", "No public lobbies right now", "Host one and others will see it here."},
    };
    for (const Case& c : cases) {
        snap = {};
        snap.busy = c.busy;
        snap.lan_available = c.lan_ok;
        snap.online_available = c.online_ok;
        auto s = open();
        s->network_lan = c.lan;
        s->hide_full = c.hide_full;
        s->search_text = c.search;
        frame(*s);
        // The title's text decides its logged width; compare with a screen
        // that only draws that text.
        const std::string log = ui_layout::log().lines;
        EXPECT_TRUE(has_row(log, 'I', "body", "empty")) << c.title;
        EXPECT_EQ(has_row(log, 'I', "body", "empty-subtitle"), c.subtitle != nullptr) << c.title;
        const std::size_t at = log.find("I\tbody\tempty\t");
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0, natural = 0;
        std::sscanf(log.c_str() + at, "I\tbody\tempty\t%f\t%f\t%f\t%f\t%f", &x0, &y0, &x1, &y1, &natural);
        const float expected = ui_layout::title(nullptr, "", "", ImVec2(0, 0), c.title, std::round(24 * ui::scale()), 0, 0).x;
        EXPECT_NEAR(natural, expected, 0.5f) << c.title;
    }
}

TEST_F(MultiplayerPages, TheFooterPromptsFollowTheDevice) {
    const auto labels = [](const std::string& log) {
        std::vector<std::string> out;
        std::size_t at = 0;
        while ((at = log.find("I\tfooter\tprompt:", at)) != std::string::npos) {
            at += 16;
            out.push_back(log.substr(at, log.find('\t', at) - at));
        }
        return out;
    };
    auto s = open();
    ::setenv("QEL_MENU_PROMPTS", "keyboard", 1);
    EXPECT_EQ(labels(frame(*s)), (std::vector<std::string>{"Select", "Refresh", "Options", "Back"}));
    ::setenv("QEL_MENU_PROMPTS", "xbox", 1);
    EXPECT_EQ(labels(frame(*s)),
              (std::vector<std::string>{"Select", "Online / LAN", "Quick Play", "Refresh", "Host", "Back"}));

    snap.room_id = "r";
    snap.hosting = true;
    snap.members = {member("r#0", "Ada", 0, true, true)};
    ::setenv("QEL_MENU_PROMPTS", "keyboard", 1);
    EXPECT_EQ(labels(frame(*s)), (std::vector<std::string>{"Select", "Options", "Close lobby"}));
    ::setenv("QEL_MENU_PROMPTS", "playstation", 1);
    EXPECT_EQ(labels(frame(*s)), (std::vector<std::string>{"Select", "Start game", "Close lobby"}));
    snap.hosting = false;
    EXPECT_EQ(labels(frame(*s)), (std::vector<std::string>{"Select", "Leave"}));
    snap.launched = true;
    EXPECT_EQ(labels(frame(*s)), (std::vector<std::string>{"Select", "Back to game"}));
}

TEST_F(MultiplayerPages, TheFirstFocusIsQuickPlayAndConfirmingItRequestsTheGame) {
    snap.rooms = {room("j", "Join me", 1, 4)};
    auto s = open();
    s->network_lan = true;
    frame(*s);
    sent.clear();
    EXPECT_TRUE(s->process_event(test::key_down(SDL_SCANCODE_RETURN)));
    frame(*s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, Type::join_room);
    EXPECT_EQ(sent[0].text, "j");

    // Down twice reaches the toolbar's search box, Down again the first room.
    for (int i = 0; i < 3; ++i) {
        s->process_event(test::key_down(SDL_SCANCODE_DOWN));
        frame(*s);
    }
    EXPECT_EQ(s->last_nav_items.at(std::size_t(s->focus)), 10);
    sent.clear();
    s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_A));
    frame(*s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "j");

    snap.busy = true;
    sent.clear();
    s->process_event(test::key_down(SDL_SCANCODE_RETURN));
    frame(*s);
    EXPECT_TRUE(sent.empty()) << "no join while busy";
}

TEST_F(MultiplayerPages, AnIncompatibleRoomNeverJoinsAndAJoinableRunningOneDropsIn) {
    snap.rooms = {room("old", "Old", 1, 4, false), room("run", "Run", 1, 4, true, true, true, 30)};
    auto s = open();
    s->network_lan = true;
    frame(*s);
    const std::vector<MultiplayerRoom> rooms = s->visible_rooms();
    ASSERT_EQ(rooms.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        s->requested_focus = int(std::find(s->last_nav_items.begin(), s->last_nav_items.end(), 10 + i) -
                                 s->last_nav_items.begin());
        frame(*s);
        sent.clear();
        s->process_event(test::key_down(SDL_SCANCODE_RETURN));
        const std::string log = frame(*s);
        if (rooms[std::size_t(i)].id == "run") {
            EXPECT_TRUE(has_row(log, 'I', "body", "button:Drop in")) << log;
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].text, "run");
        } else {
            EXPECT_FALSE(has_row(log, 'I', "body", "button:Join"));
            EXPECT_TRUE(sent.empty());
        }
    }
}

TEST_F(MultiplayerPages, TheLobbySeatsFourCardsWithClassesChipsAndTheStartCount) {
    snap.room_id = "r";
    snap.hosting = true;
    snap.lan_address = "192.168.1.20";
    snap.rooms = {room("r", "Ada's game", 3, 4)};
    snap.members = {member("r#0", "Ada", 0, true, true), member("r#2", "Bo", 2, false, false, 35),
                    member("r#9", "Cy", 2), member("r#7", "", 7), member("r#8", "\xC3\xA9mile", 1)};
    auto s = open();
    const std::string log = frame(*s);
    EXPECT_TRUE(has_row(log, 'I', "header", "title"));
    for (const char* id : {"card:member-r#0", "card:member-r#2", "card:member-r#9", "card:member-r#8",
                           "cardline1:initial-r#0", "cardtitle:name-r#0", "chip:Host-r#0", "chip:You-r#0",
                           "button:Copy address", "address", "button:Leave", "button:Start game",
                           "label:Start game  (4/4)"})
        EXPECT_TRUE(has_row(log, 'I', "body", id) || has_row(log, 'I', "footer", id))
            << id << "\n"
            << log;
    EXPECT_FALSE(has_row(log, 'I', "body", "card:member-r#7")) << "a fifth member is not shown";
    EXPECT_FALSE(has_row(log, 'I', "body", "chip:You-r#2"));
    EXPECT_EQ(multiplayer_seating(snap.members), (std::array<int, 4>{0, 4, 1, 2}))
        << "Bo keeps slot 2; Cy, whose slot is taken, gets seat 3; Emile keeps slot 1";
    // The class names follow the seats.
    for (const char* id : {"class:r#0", "class:r#8", "class:r#2", "class:r#9"})
        EXPECT_TRUE(has_row(log, 'I', "body", id)) << id;
    EXPECT_LT(log.find("class:r#0"), log.find("class:r#8")) << "seat order";

    // Start game reaches the sink once the focus sits on it.
    sent.clear();
    s->process_event(test::key_down(SDL_SCANCODE_RETURN));
    frame(*s);
    EXPECT_EQ(sent_types(), std::vector<Type>{Type::launch});

    // Copy address puts the address on the clipboard.
    s->requested_focus = int(std::find(s->last_nav_items.begin(), s->last_nav_items.end(), 5) - s->last_nav_items.begin());
    frame(*s);
    s->process_event(test::key_down(SDL_SCANCODE_RETURN));
    frame(*s);
    EXPECT_EQ(copied, "192.168.1.20");
}

TEST_F(MultiplayerPages, TheStartButtonCountsSeatedMembersAndAGuestWaits) {
    struct Case {
        int members;
        const char* label;
    } cases[] = {{1, "label:Start game  (1/4)"}, {3, "label:Start game  (3/4)"}};
    for (const Case& c : cases) {
        snap = {};
        snap.room_id = "r";
        snap.hosting = true;
        for (int i = 0; i < c.members; ++i)
            snap.members.push_back(member("r#" + std::to_string(i), "P" + std::to_string(i), std::uint32_t(i), i == 0, i == 0));
        auto s = open();
        EXPECT_TRUE(has_row(frame(*s), 'I', "footer", c.label)) << ui_layout::log().lines;
    }
    snap.hosting = false;
    snap.lan_address = "10.0.0.2";
    auto guest = open();
    const std::string log = frame(*guest);
    EXPECT_TRUE(has_row(log, 'I', "footer", "waiting"));
    EXPECT_FALSE(has_row(log, 'I', "footer", "button:Start game"));
    EXPECT_FALSE(has_row(log, 'I', "body", "button:Copy address")) << "a guest sees no address row";
    EXPECT_EQ(guest->last_nav_items, std::vector<int>{6}) << "only Leave lobby is focusable";
}

TEST_F(MultiplayerPages, TheJoinDialogSendsTheTrimmedAddressAndRemembersIt) {
    snap.player_name = "Ada";
    auto s = open();
    s->network_lan = false;
    frame(*s);
    s->open_dialog(Screen::Dialog::join_address);
    frame(*s);
    EXPECT_TRUE(has_row(ui_layout::log().lines, 'I', "modal", "dialog-title"));
    sent.clear();
    s->activate = -2;
    frame(*s);
    EXPECT_TRUE(sent.empty()) << "an empty address cannot join";
    EXPECT_EQ(s->dialog, Screen::Dialog::join_address);
    // The keyboard is the prompt device: the field has keyboard focus, and
    // Return while typing confirms.
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    std::snprintf(typed.text.text, sizeof typed.text.text, "%s", "  10.0.0.7:47891 ");
    ctx_.input().on_event(typed);
    frame(*s);
    EXPECT_EQ(s->dialog_text, "  10.0.0.7:47891 ");
    EXPECT_TRUE(s->process_event(test::key_down(SDL_SCANCODE_RETURN)));
    EXPECT_EQ(s->activate, -2);
    frame(*s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, Type::join_address);
    EXPECT_EQ(sent[0].text, "10.0.0.7:47891");
    EXPECT_TRUE(s->network_lan) << "joining by address switches to the local network";
    EXPECT_EQ(s->dialog, Screen::Dialog::none);
    EXPECT_NE(testing::read_text(prefs()).find("recent=10.0.0.7:47891\n"), std::string::npos);
}

// A build without Internet play hosts on the local network: the dialog
// opens on "Create lobby"; a player who goes up to the name field, types a
// name and presses Return creates the lobby as the button does.
TEST_F(MultiplayerPages, ReturnInTheLobbyNameFieldCreatesTheLobby) {
    snap.player_name = "Ada";
    snap.online_available = false;
    auto s = open();
    // Up to the field's row and left to the field, Return to type in it.
    ASSERT_TRUE(focus_the_lobby_name_field(*s)) << ui_layout::log().lines;
    EXPECT_TRUE(s->process_event(test::key_down(SDL_SCANCODE_RETURN)));
    frame(*s);
    frame(*s);
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    std::snprintf(typed.text.text, sizeof typed.text.text, "%s", "Den");
    ctx_.input().on_event(typed);
    frame(*s);
    frame(*s);
    EXPECT_EQ(s->dialog_text, "Den");
    expect_return_hosts_on_lan(*s);
}

// A pad's A on the lobby name field opens the on-screen keyboard while the
// dialog draws: that frame ends with the dialog as it began it (the program
// aborted on an interface pair ended that was never begun), the keyboard
// is drawn over the dialog from then on and takes the pad's letters.
TEST_F(MultiplayerPages, APadOnTheLobbyNameFieldOpensTheKeyboardOverTheDialog) {
    snap.player_name = "Ada";
    snap.online_available = false;
    auto s = open();
    ASSERT_TRUE(focus_the_lobby_name_field(*s)) << ui_layout::log().lines;
    EXPECT_TRUE(s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_A)));
    frame(*s);
    EXPECT_TRUE(s->osk_open) << "the pad's A on the field opens the keyboard";
    EXPECT_EQ(s->dialog, Screen::Dialog::host);
    frame(*s);
    frame(*s);
    EXPECT_TRUE(s->osk_open);
    EXPECT_EQ(s->dialog, Screen::Dialog::host);
}

// The browser's "Host a lobby" card chosen with Return opens the dialog (on
// the local network, as a build without Internet play hosts) with the focus
// on "Create lobby": one more Return creates the lobby.
TEST_F(MultiplayerPages, TheHostCardOpensOnCreateLobbySoOneReturnHosts) {
    snap.player_name = "Ada";
    snap.online_available = false;
    auto s = open();
    frame(*s);
    frame(*s);
    const int quick = s->focus;
    EXPECT_TRUE(s->process_event(test::key_down(SDL_SCANCODE_RIGHT)));
    frame(*s);
    ASSERT_EQ(s->focus, quick + 1) << "on the Host a lobby card";
    EXPECT_TRUE(s->process_event(test::key_down(SDL_SCANCODE_RETURN)));
    frame(*s);
    ASSERT_EQ(s->dialog, Screen::Dialog::host);
    EXPECT_TRUE(s->host_on_lan);
    frame(*s);
    ASSERT_FALSE(s->last_nav_items.empty());
    EXPECT_EQ(s->focus, int(s->last_nav_items.size()) - 1) << "on Create lobby, not on the name field";
    expect_return_hosts_on_lan(*s);
}

}  // namespace
}  // namespace qel
