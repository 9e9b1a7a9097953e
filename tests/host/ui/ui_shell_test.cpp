// The page shell without a window: which page an event reaches and what it
// opens or closes, the gameplay suppression of every page change, the pause
// menu's health line and actions, the PC menu's Apply & save, the interface
// frame's "nothing to draw" answer, the capture tour's order and the screen
// fade's timing.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "runtime/host/input/pad_state.h"
#include "runtime/audio/ui_sounds.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/host/ui/ui_shell.h"
#include "runtime/host/ui/screens/multiplayer/multiplayer_screen.h"
#include "tests/support/eventually.h"

namespace qel::ui {
namespace {

// Feeds key events, pad states and a hand-moved clock to the page shell, the PC menu, the capture
// tour and the screen fade, and checks the pages, log text and actions that result. A test's Shell
// records what the hooks are told; its press sends a key down and up and then ends the round of
// input with after_events. Drawing is separate: draw_ui gets a frame state whose time the test
// sets, and its answer says whether there was a frame to show. Front-end actions and quit requests
// are taken, so reading one also clears it.
SDL_Event key(SDL_Scancode sc, bool down = true, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

namespace test_screen {
// Takes no event, draws nothing and does not finish, for a test that needs no more than a host
// screen being up.
struct Quiet final : HostScreen {
    bool process_event(const SDL_Event&) override { return false; }
    void draw(float) override {}
    bool done() const override { return false; }
};
}  // namespace test_screen

// A shell with recording hooks. They capture this, so the object must stay in place after
// construction.
struct Shell {
    explicit Shell(bool settings_only = false, PcMenuCallbacks callbacks = {},
                   const std::function<void(UiShellHooks&)>& more_hooks = {}) {
        UiShellHooks hooks;
        hooks.suppress_gameplay = [this] { ++suppressed; };
        hooks.quit = [this] { quit = true; };
        hooks.out = &log;
        // Runs after the default hooks are set, so a test can replace one of them as well as add
        // its own. The check matters because calling an empty std::function throws.
        if (more_hooks) more_hooks(hooks);
        shell = std::make_unique<UiShell>(PcSettings{}, std::move(callbacks), settings_only, std::move(hooks));
    }
    // Returns what the shell said to the key going down. The call to after_events ends the round
    // with no pad held, so work that the shell leaves until after the events is done before the
    // test looks.
    bool press(SDL_Scancode sc) {
        const bool consumed = shell->process_event(key(sc));
        shell->process_event(key(sc, false));
        shell->after_events(Pads{});
        return consumed;
    }
    // The first front-end action the shell produces, frame after frame (0
    // when none comes).
    int first_action() {
        // Each try runs after_events first and then takes, because the action may be produced
        // there. This is for actions that come late, such as Exit to Menu, which waits for its
        // fade to black.
        int taken = 0;
        test::eventually([&] {
            shell->after_events(Pads{});
            taken = shell->take_front_end_action();
            return taken != 0;
        });
        return taken;
    }
    // The action left after a few more frames (0 when none).
    int first_action_or_none() {
        // Stops after four rounds, so a test that expects no action does not have to wait for one,
        // unlike first_action.
        int taken = 0;
        for (int frame = 0; frame < 4 && taken == 0; ++frame) {
            shell->after_events(Pads{});
            taken = shell->take_front_end_action();
        }
        return taken;
    }
    // Counted and not just flagged, so tests can compare the number before and after one step;
    // none of them relies on an exact count.
    int suppressed = 0;
    bool quit = false;
    std::ostringstream log;
    // Destroyed first, being last, so the hooks do not outlive the log and counters they use.
    std::unique_ptr<UiShell> shell;
};

TEST(UiShell, F1TogglesThePcMenuAndEscapeOpensThePauseOrClosesTheMenu) {
    Shell s;
    UiShell& ui = *s.shell;
    EXPECT_FALSE(ui.process_event(key(SDL_SCANCODE_A))) << "no page: the key is the game's";
    EXPECT_TRUE(s.press(SDL_SCANCODE_F1));
    EXPECT_TRUE(ui.menu_open());
    EXPECT_EQ(ui.menu().close_label(), "Resume game");
    ui.process_event(key(SDL_SCANCODE_F1, true, true));
    EXPECT_TRUE(ui.menu_open()) << "a repeat toggles nothing";
    EXPECT_TRUE(s.press(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(ui.menu_open());
    // One press must do one thing. If the same Escape went on after closing the menu, the pause
    // would be up and this would read 2.
    EXPECT_EQ(ui.front_end_screen(), 0) << "Escape closed the menu and opened no pause";

    // The menu opening and closing above has already suppressed the game, so the count is compared
    // with this value and not with 0.
    const int before = s.suppressed;
    EXPECT_TRUE(s.press(SDL_SCANCODE_ESCAPE));
    EXPECT_EQ(ui.front_end_screen(), 2);
    // The whole log is compared, which also shows that opening and closing the PC menu wrote
    // nothing to it. The keyboard's Escape opens the pause for player 1.
    EXPECT_EQ(s.log.str(), "Front end: pause menu opened by player 1\n");
    EXPECT_GT(s.suppressed, before);
    EXPECT_TRUE(s.press(SDL_SCANCODE_ESCAPE)) << "Escape on the pause resumes";
    EXPECT_EQ(ui.front_end_screen(), 0);
    EXPECT_NE(s.log.str().find("Front end: resume\n"), std::string::npos);
}

TEST(UiShell, OptionsFromThePauseOpenTheMenuWithBackAndClosingReturnsToThePause) {
    Shell s;
    UiShell& ui = *s.shell;
    ui.open_pause(0);
    s.press(SDL_SCANCODE_DOWN);
    s.press(SDL_SCANCODE_DOWN);  // Options
    s.press(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(ui.menu_open());
    EXPECT_EQ(ui.menu().close_label(), "Back");
    // Fails just when Return was consumed and the pause is no longer the front-end page, that is,
    // when the key reached Resume behind the menu. Whether the menu itself consumes Return is left
    // open.
    EXPECT_FALSE(s.press(SDL_SCANCODE_RETURN) && ui.front_end_screen() != 2);
    EXPECT_TRUE(ui.menu_open()) << "while the menu is up the pause gets no keys";
    // The pause stayed up behind the menu all along, so closing the menu with F1 shows it again
    // without opening it anew.
    s.press(SDL_SCANCODE_F1);
    EXPECT_FALSE(ui.menu_open());
    EXPECT_EQ(ui.front_end_screen(), 2);
}

TEST(UiShell, PauseChoicesBecomeFrontEndActions) {
    // A choice ends in one of two ways: the shell acts on it itself (menu, page, screen_after) or
    // leaves a number in pending for the caller, where 0 means nothing was left.
    struct Row {
        int downs;
        int pending;  // left for the front-end pass
        bool menu;    // the PC menu opened
        int screen_after;
        bool in_play = false;
        bool page = false;  // a host page opened over the pause
    };
    // Resume, Achievements (its page), Options, Exit to Menu (asks first),
    // Multiplayer Party; for a player in play Add Health comes after Options.
    const Row rows[] = {{0, 0, false, 0},      {1, 0, false, 2, false, true}, {2, 0, true, 2},       {3, 0, false, 2},
                        {4, 2, false, 2},      {3, 6, false, 2, true}, {4, 0, false, 2, true}};
    for (const Row& r : rows) {
        Shell s;
        // Marks the status as valid and player 0 as in play, the same player the pause is opened
        // for. The list then has Add Health after Options, so three downs give action 6, and Exit
        // to Menu moves from the third to the fourth.
        if (r.in_play) s.shell->set_game_status(0x80000000u | (1u << 4));
        s.shell->open_pause(0);
        for (int i = 0; i < r.downs; ++i) s.press(SDL_SCANCODE_DOWN);
        s.press(SDL_SCANCODE_RETURN);
        EXPECT_EQ(s.shell->take_front_end_action(), r.pending) << r.downs;
        // The first take clears the action; a caller that asks in each frame would otherwise carry
        // out one choice several times.
        EXPECT_EQ(s.shell->take_front_end_action(), 0) << "taken once";
        EXPECT_EQ(s.shell->menu_open(), r.menu) << r.downs;
        EXPECT_EQ(s.shell->front_end_screen(), r.screen_after) << r.downs;
        EXPECT_EQ(s.shell->screen_active(), r.page) << r.downs;
    }
}

// Multiplayer on the title, Multiplayer Party on the pause and Quick Join
// open the lobby through the platform at once (the hero in play is its
// player); only a run without a party leaves the choice to the front-end
// pass, which asks for a name.
TEST(UiShell, MultiplayerChoicesOpenTheLobbyThroughThePartyAtOnce) {
    // The party column is the answer the hook gives. True means the lobby was opened and nothing
    // is pending; false hands the choice on as 2 for Multiplayer or 13 for Quick Join.
    struct Row {
        const char* what;
        bool title;
        int downs;
        bool party;        // the run has a party to open the lobby
        bool quick;        // the lobby is asked to Quick Join
        int pending;       // left for the front-end pass
    };
    const Row rows[] = {{"title Multiplayer", true, 2, true, false, 0},
                        {"title Quick Join", true, 3, true, true, 0},
                        {"pause Multiplayer Party", false, 4, true, false, 0},
                        {"no party: the pass asks", false, 4, false, false, 2},
                        {"no party: Quick Join is the pass's", true, 3, false, true, 13}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        int opened = 0;
        bool quick = false;
        Shell s(false, {}, [&](UiShellHooks& h) {
            // Records the call before answering, so a refusal is counted as well and can be told
            // from a hook that was not called.
            h.open_lobby = [&](bool q) {
                ++opened;
                quick = q;
                return r.party;
            };
        });
        if (r.title) {
            // The title of a game that is ready: its menu shows and takes keys.
            s.shell->front_end_model().set_game_ready(true);
            s.shell->show_title();
            s.shell->front_end_model().presence = {true, 3, 1};  // one open game
        } else {
            s.shell->open_pause(0);
        }
        for (int i = 0; i < r.downs; ++i) s.press(SDL_SCANCODE_DOWN);
        s.press(SDL_SCANCODE_RETURN);
        // Holds in the rows without a party too: the hook is asked once, and its refusal is what
        // leaves the choice to the pass.
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(quick, r.quick);
        EXPECT_EQ(s.first_action_or_none(), r.pending);
    }
}

TEST(UiShell, ExitToMenuAsksFirstThenFadesToBlackAndIsTakenOnce) {
    Shell s;
    s.shell->open_pause(0);
    // Three downs reach Exit to Menu because no player is in play here, so the list has no Add
    // Health entry.
    for (int i = 0; i < 3; ++i) s.press(SDL_SCANCODE_DOWN);
    s.press(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(s.shell->front_end_model().confirming());
    s.press(SDL_SCANCODE_RETURN);  // "Keep Playing" is preselected
    EXPECT_FALSE(s.shell->front_end_model().confirming());
    EXPECT_EQ(s.shell->front_end_screen(), 2);
    // Asks the question again after it was turned down. Left moves from "Keep Playing" to the
    // other answer and Return confirms it, so leaving takes a deliberate move.
    s.press(SDL_SCANCODE_RETURN);
    s.press(SDL_SCANCODE_LEFT);
    s.press(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(s.shell->front_end_model().exit_black());
    EXPECT_TRUE(s.press(SDL_SCANCODE_ESCAPE)) << "input is swallowed during the fade";
    EXPECT_EQ(s.first_action(), 7);
    // Runs another round before taking again. Without it the 0 would only show that the action was
    // cleared, not that the finished fade does not produce it a second time.
    s.shell->after_events(Pads{});
    EXPECT_EQ(s.shell->take_front_end_action(), 0) << "produced once";
}

// In a party the pause menu's leave entry is "Leave Party", its question
// the member's or the host's by the party's role, and confirming it leaves
// the party's room once, when Exit to Menu is handed on (the platform's
// leaving leaves only a room this PC is in).
TEST(UiShell, ConfirmedLeavePartyLeavesTheRoomBeforeTheBoardRestarts) {
    // A role of 0 goes with no party player, 1 is a member and 2 the host, who sits on seat 0
    // here.
    struct Row {
        int party_player, role;
        const char* label;
        int leaves;
    };
    for (const Row& r : {Row{-1, 0, "Exit to Menu", 1}, Row{1, 1, "Leave Party", 1}, Row{0, 2, "Leave Party", 1}}) {
        SCOPED_TRACE(r.role);
        int leaves = 0;
        Shell s(false, {}, [&](UiShellHooks& h) {
            h.party_player = [&] { return r.party_player; };
            h.party_role = [&] { return r.role; };
            h.leave_party = [&] { ++leaves; };
        });
        s.shell->open_pause(3);
        // The model holds a copy of the role as an unsigned number, filled from the hook by the
        // time the pause is open, and the labels read below follow it.
        EXPECT_EQ(s.shell->front_end_model().party_role, std::uint32_t(r.role));
        const auto items = s.shell->front_end_model().items();
        // Stops the test before the fourth entry is read from a list that may be shorter.
        ASSERT_GE(items.size(), 4u);
        EXPECT_EQ(items[3].label, r.label);
        for (int i = 0; i < 3; ++i) s.press(SDL_SCANCODE_DOWN);
        s.press(SDL_SCANCODE_RETURN);
        s.press(SDL_SCANCODE_LEFT);
        s.press(SDL_SCANCODE_RETURN);
        ASSERT_TRUE(s.shell->front_end_model().exit_black());
        // Checked between confirming and the end of the fade. Together with the count after action
        // 7 this fixes the order: black screen first, then leaving the room along with the action.
        EXPECT_EQ(leaves, 0) << "nothing is left before the fade ends";
        EXPECT_EQ(s.first_action(), 7);
        EXPECT_EQ(leaves, r.leaves) << "left once, when Exit to Menu was produced";
    }
}

// The leave question fits its dialog at 1280 x 720: the host's longer one
// breaks into lines, none of them cut.
TEST(UiShell, TheLeaveQuestionFitsItsDialogInLines) {
    for (const int role : {2, 1, 0}) {
        SCOPED_TRACE(role);
        Shell s(false, {}, [&](UiShellHooks& h) {
            // Any seat of 0 or more counts as being in a party: role 2 gives player 1, role 1
            // gives player 0, and role 0 gives -1 for none.
            h.party_player = [role] { return role == 0 ? -1 : role - 1; };
            h.party_role = [role] { return role; };
        });
        s.shell->open_pause(3);
        for (int i = 0; i < 3; ++i) s.press(SDL_SCANCODE_DOWN);
        s.press(SDL_SCANCODE_RETURN);
        ASSERT_TRUE(s.shell->front_end_model().confirming());
        ui_layout::Log& layout = ui_layout::log();
        // The layout log is shared by the process. Its switch is saved here and put back after the
        // frames, so other tests find it as it was.
        const bool was = layout.enabled;
        layout.enabled = true;
        UiFrameState st;
        for (int frame = 0; frame < 3; ++frame) {
            st.now = 10 + 0.5 * frame;
            s.shell->draw_ui(st, 1280, 720);
        }
        // Copied before the switch goes back, so the rows of the dialog are read from a string
        // that later drawing cannot change.
        const std::string rows = layout.lines;
        layout.enabled = was;
        int lines = 0;
        std::istringstream in(rows);
        for (std::string row; std::getline(in, row);) {
            // rfind from position 0 succeeds only at the start of the row, which makes this a test
            // for a prefix; rows of other items are passed over.
            if (row.rfind("I\tmodal\tquestion", 0) != 0) continue;
            ++lines;
            float x0, y0, x1, y1, natural, available;
            // Searches from behind "I\tmodal\t", eight characters in, so the tab it finds is the
            // one that ends the item's name. The six numbers follow, and scanf's %f skips the tab
            // before each of them.
            const std::size_t at = row.find('\t', std::string("I\tmodal\t").size());
            ASSERT_EQ(std::sscanf(row.c_str() + at, "%f %f %f %f %f %f", &x0, &y0, &x1, &y1, &natural, &available), 6)
                << row;
            // A line is cut when its natural width is more than the room it has. Half a pixel is
            // allowed for rounding.
            EXPECT_LE(natural, available + 0.5f) << "cut: " << row;
        }
        // The host's question takes two lines at this size; the member's and the one without a
        // party take one.
        EXPECT_EQ(lines, role == 2 ? 2 : 1) << rows;
    }
}

TEST(UiShell, PauseHealthLineFollowsTheOffer) {
    struct Row {
        int cost;
        int player;
        const char* line;
    };
    // A cost of -1 means no offer and gives no line, 0 is free. In the last row player 5 wraps to
    // 5 % 4 = 1, so the line names P2 and shows the second purse, 9 gold.
    const Row rows[] = {{-1, 0, ""}, {0, 0, "P1 - free"}, {3, 5, "P2 - 3 gold (you have 9)"}};
    for (const Row& r : rows) {
        Shell s;
        s.shell->set_health_offer(r.cost, {1, 9, 0, 0});
        s.shell->open_pause(r.player);
        EXPECT_EQ(s.shell->health_line(), r.line);
        EXPECT_EQ(s.shell->front_end_model().player(), r.player % 4);
    }
}

TEST(UiShell, SettingsOnlyRunsHaveNoPauseAndEscapeTogglesTheMenu) {
    Shell s(true);
    s.press(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(s.shell->menu_open());
    EXPECT_EQ(s.shell->menu().close_label(), "Close");
    s.press(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(s.shell->menu_open());
    EXPECT_EQ(s.shell->front_end_screen(), 0);
}

// Claims nothing but F1 going down. Escape is answered with false here while the shell still
// reports it as consumed, so a host screen keeps events from the pages under it even when it has
// no use for them.
class CountingScreen : public HostScreen {
public:
    bool process_event(const SDL_Event& e) override {
        ++events;
        return e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_F1;
    }
    void draw(float) override { ++frames; }
    bool done() const override { return finished; }
    int events = 0, frames = 0;
    bool finished = false;
};

TEST(UiShell, AHostScreenTakesEveryEventFirstAndIsRetiredAfterItsLastFrame) {
    Shell s;
    auto screen = std::make_shared<CountingScreen>();
    s.shell->show_screen(screen);
    EXPECT_TRUE(s.shell->screen_active());
    EXPECT_TRUE(s.press(SDL_SCANCODE_F1));
    EXPECT_TRUE(s.press(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(s.shell->menu_open()) << "F1 belongs to the screen";
    EXPECT_EQ(s.shell->front_end_screen(), 0);
    // Two presses, each with its release.
    EXPECT_EQ(screen->events, 4);
    UiFrameState st;
    st.now = 10;
    EXPECT_TRUE(s.shell->draw_ui(st, 320, 240));
    screen->finished = true;
    const int before = s.suppressed;
    // The screen is finished before this call and still gets drawn: frames goes from 1 to 2, and
    // only then is the screen dropped. A page can therefore show its last state for one frame.
    EXPECT_TRUE(s.shell->draw_ui(st, 320, 240));
    EXPECT_EQ(screen->frames, 2);
    EXPECT_FALSE(s.shell->screen_active());
    // Dropping the screen is a page change like the others, so the game is kept from seeing the
    // input that ended it.
    EXPECT_GT(s.suppressed, before);
}

// F1 over the multiplayer screen opens the settings menu while the screen
// shows no dialog or keyboard; the screen comes back when the menu closes.
TEST(UiShell, F1OverTheMultiplayerScreenOpensTheMenuUnlessADialogIsUp) {
    Shell s;
    std::vector<MultiplayerScreenActionType> sent;
    // The screen gets its state by calling the first function and reports what the user chose
    // through the second, which here just notes the kind of action.
    auto screen = std::make_shared<MultiplayerScreen>(
        [] { return MultiplayerScreenSnapshot{}; }, [&](const MultiplayerScreenAction& a) { sent.push_back(a.type); });
    s.shell->show_screen(screen);
    screen->open_dialog(MultiplayerScreen::Dialog::join_address);
    // Consumed either way, so the return value does not tell who got the key; menu_open does.
    // While a dialog or the on-screen keyboard is up, F1 stays with the screen.
    EXPECT_TRUE(s.press(SDL_SCANCODE_F1));
    EXPECT_FALSE(s.shell->menu_open()) << "a dialog is open";
    screen->close_dialog();
    screen->open_osk(MultiplayerScreen::OskTarget::search_text, "Search lobbies", "", 95);
    EXPECT_TRUE(s.press(SDL_SCANCODE_F1));
    EXPECT_FALSE(s.shell->menu_open()) << "the keyboard is open";
    screen->close_osk(false);
    // With both closed the same key opens the menu. The screen stays active behind it and is the
    // front page again after the second F1.
    EXPECT_TRUE(s.press(SDL_SCANCODE_F1));
    EXPECT_TRUE(s.shell->menu_open());
    EXPECT_TRUE(s.shell->screen_active()) << "the screen stays behind the menu";
    UiFrameState st;
    st.now = 10;
    EXPECT_TRUE(s.shell->draw_ui(st, 640, 480));
    EXPECT_TRUE(s.press(SDL_SCANCODE_F1));
    EXPECT_FALSE(s.shell->menu_open());
    EXPECT_TRUE(s.shell->screen_active());
    EXPECT_TRUE(sent.empty()) << "F1 never reached the screen";
}

// The lobby opened over the pause menu of a running party: its "Back to
// game" (Escape) closes it and the pause menu under it, in one press; a
// lobby left for the browser's way out leaves the pause menu as it was.
TEST(UiShell, BackToGameFromTheLobbyOverThePauseMenuGoesBackToTheGame) {
    for (const bool launched : {true, false}) {
        SCOPED_TRACE(launched);
        Shell s;
        s.shell->open_pause(0);
        MultiplayerScreenSnapshot snap;
        snap.room_id = "room";
        // The only difference between the two rounds, and what decides whether there is a game for
        // Escape to go back to.
        snap.launched = launched;
        snap.members.push_back({"room#0", "Ada", 0, true, true, -1});
        std::vector<MultiplayerScreenActionType> sent;
        // The snapshot is returned by value from snap, which must therefore live as long as the
        // screen is drawn.
        auto screen = std::make_shared<MultiplayerScreen>(
            [&] { return snap; }, [&](const MultiplayerScreenAction& a) { sent.push_back(a.type); });
        s.shell->show_screen(screen);
        UiFrameState st;
        st.now = 10;
        EXPECT_TRUE(s.shell->draw_ui(st, 640, 480));
        EXPECT_TRUE(s.press(SDL_SCANCODE_ESCAPE));
        st.now = 10.1;
        // Escape marks the lobby as left, but a finished screen is dropped while a frame is drawn,
        // so the result can be read only after this one.
        s.shell->draw_ui(st, 640, 480);
        if (launched) {
            EXPECT_FALSE(s.shell->screen_active());
            EXPECT_EQ(s.shell->front_end_screen(), 0) << "the game, not the pause menu";
            EXPECT_NE(s.log.str().find("Front end: back to the game\n"), std::string::npos);
        } else {
            EXPECT_EQ(s.shell->front_end_screen(), 2) << "no game to go back to";
        }
    }
}

// A page the menu opens (the Achievements screen from the General page) is
// drawn over the open menu, not hidden behind it.
TEST(UiShell, AScreenShownFromTheOpenMenuIsDrawnOverIt) {
    Shell s;
    ASSERT_TRUE(s.press(SDL_SCANCODE_F1));
    ASSERT_TRUE(s.shell->menu_open());
    auto screen = std::make_shared<CountingScreen>();
    // The menu is not closed for it, so both are up at once and the order of drawing and of event
    // handling decides which one the user gets.
    s.shell->show_screen(screen);
    UiFrameState st;
    st.now = 10;
    EXPECT_TRUE(s.shell->draw_ui(st, 320, 240));
    EXPECT_EQ(screen->frames, 1);
    EXPECT_TRUE(s.press(SDL_SCANCODE_A));
    EXPECT_EQ(screen->events, 2) << "the screen takes the events (the press and its release)";
}

TEST(UiShell, AListeningBindingCaptureTakesNoControllerNavigation) {
    Shell s;
    UiShell& ui = *s.shell;
    ASSERT_TRUE(s.press(SDL_SCANCODE_F1));
    ui.menu().set_tab(3);
    UiFrameState st;
    st.now = 5;
    // One round of input and one frame 16 ms later, n times over. The pads are handed over before
    // drawing, so the frame sees the state that was just set.
    const auto frames = [&](const Pads& pads, int n) {
        for (int i = 0; i < n; ++i) {
            ui.after_events(pads);
            st.now += 0.016;
            ui.draw_ui(st, 1280, 720);
        }
    };
    frames(Pads{}, 3);
    // A keyboard capture of player 1's Fight, listening.
    PcMenu::Impl& m = ui.menu().impl();
    // Sets the state of a capture by hand instead of clicking through the page. Two frames then
    // let the popup open, and start_capture begins the listening after that, so the popup is
    // already up when the pad input comes.
    m.capture.action = 4;
    m.capture.controller = false;
    m.capture.open_popup = true;
    m.capture.phase = 1;
    frames(Pads{}, 2);
    m.start_capture();
    // South and the d-pad held and let go on a controller: its only button,
    // "Cancel capture", is neither reached nor pressed.
    Pads idle{};
    idle[0].has_controller = 1;
    // Two frames held and two let go make each entry a full press for the interface. The first
    // pair would move to the button and press it; the second tries the same from the other
    // direction.
    for (std::uint32_t held : {pad_bits::kDown, pad_bits::kAttack, pad_bits::kUp, pad_bits::kAttack}) {
        Pads pads = idle;
        pads[0].buttons = held;
        frames(pads, 2);
        frames(idle, 2);
    }
    EXPECT_TRUE(ui.menu().capturing()) << "the controller cancelled the keyboard capture";
    // The capture must still work after the pad input was ignored: the next key ends it and lands
    // in slot 4 of player 1, the action set above.
    EXPECT_TRUE(ui.process_event(key(SDL_SCANCODE_G)));
    EXPECT_EQ(ui.menu().draft().key_bindings[0][4], "G");
}

TEST(UiShell, TheGameViewDrawsOnlyWhatIsWanted) {
    Shell s;
    UiFrameState st;
    st.now = 5;
    EXPECT_FALSE(s.shell->draw_ui(st, 320, 240)) << "focus held, no overlay: no frame at all";
    st.focused = false;
    EXPECT_TRUE(s.shell->draw_ui(st, 320, 240)) << "the focus notice";
    // Input that goes on without focus leaves nothing to warn about, so the notice and with it the
    // whole frame disappear.
    st.input_without_focus = true;
    EXPECT_FALSE(s.shell->draw_ui(st, 320, 240));
    PcSettings perf;
    perf.show_performance = true;
    s.shell->set_settings(perf);
    EXPECT_TRUE(s.shell->draw_ui(st, 320, 240));
    // A second frame with a later time, because the snapshot is checked for content and not just
    // for a frame having begun.
    st.now += 0.016;
    EXPECT_TRUE(s.shell->draw_ui(st, 320, 240));
    EXPECT_FALSE(s.shell->overlay().empty()) << "an auto-sized window shows from its second frame";
}

TEST(UiShell, LiveNoticesKeepFramesComingAndAreDrawnAtTheStartOfEveryFrame) {
    bool live = false;
    int drawn = 0;
    UiShellHooks hooks;
    // The two hooks have different jobs: overlays_live alone can ask for a frame, and
    // draw_overlays runs inside one that was begun. With live false neither happens and drawn
    // stays 0.
    hooks.overlays_live = [&] { return live; };
    hooks.draw_overlays = [&](float w, float h) {
        // Adds to the count and checks that the size given to draw_ui arrives unchanged.
        ++drawn;
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
    };
    UiShell shell(PcSettings{}, {}, false, std::move(hooks));
    UiFrameState st;
    st.now = 5;
    EXPECT_FALSE(shell.draw_ui(st, 320, 240));
    EXPECT_EQ(drawn, 0);
    live = true;
    st.now += 0.016;
    EXPECT_TRUE(shell.draw_ui(st, 320, 240)) << "a toast on screen needs frames";
    EXPECT_EQ(drawn, 1);
    // live is still true here, so the count shows that the notices are drawn along with a page,
    // not that the page keeps the frame.
    shell.show_screen(std::make_shared<test_screen::Quiet>());
    st.now += 0.016;
    EXPECT_TRUE(shell.draw_ui(st, 320, 240));
    EXPECT_EQ(drawn, 2) << "drawn over host screens too";
}

// The front end's frames once ended before the figures and the notice.
TEST(UiShell, TheTitleShowsThePerformanceFiguresAndTheFocusNotice) {
    Shell s;
    PcSettings perf;
    perf.show_performance = true;
    s.shell->set_settings(perf);
    s.shell->show_title();
    // Whether the named overlay window was drawn in the frame just ended.
    const auto drawn = [](const char* name) {
        // ImGui keeps a window after it was last drawn, so finding it by name is not enough. The
        // frame in which it was last active must be the current one.
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w != nullptr && w->LastFrameActive == ImGui::GetFrameCount();
    };
    UiFrameState st;
    st.now = 1;
    st.focused = false;
    ASSERT_TRUE(s.shell->draw_ui(st, 320, 240));
    st.now = 2;
    // One second after the first frame, which had 0 presented frames, so the rate is 60 / 1 = 60.
    st.presented_frames = 60;
    ASSERT_TRUE(s.shell->draw_ui(st, 320, 240));
    ASSERT_NE(s.shell->front_end_screen(), 0) << "the title is up";
    EXPECT_DOUBLE_EQ(s.shell->performance().presented_fps, 60.0);
    EXPECT_TRUE(drawn("Performance##qel-overlay"));
    EXPECT_TRUE(drawn("Focus##qel-overlay"));
    st.now = 2.1;
    st.focused = true;
    ASSERT_TRUE(s.shell->draw_ui(st, 320, 240));
    EXPECT_FALSE(drawn("Focus##qel-overlay")) << "no notice while the window has the focus";
}

TEST(UiShell, PerformanceFiguresCountOnlyForwardAndRestartAfterTheMenu) {
    Shell s;
    PcSettings perf;
    perf.show_performance = true;
    s.shell->set_settings(perf);
    UiFrameState st;
    // The first frame only gives the figures a starting point; rates come from the difference to
    // the second, one second later.
    st.now = 1;
    st.presented_frames = 100;
    st.game_frames = 50;
    st.guest_cycles = 1000;
    s.shell->draw_ui(st, 320, 240);
    st.now = 2;
    // The rates over that second: 160 - 100 gives 60 presented frames, 40 - 50 is held at 0, and
    // 125000000 cycles give 50 percent, so 250 million a second is full speed.
    st.presented_frames = 160;
    st.game_frames = 40;  // went backwards: counts as 0
    st.guest_cycles = 1000 + 125000000;
    s.shell->draw_ui(st, 320, 240);
    EXPECT_DOUBLE_EQ(s.shell->performance().presented_fps, 60.0);
    EXPECT_DOUBLE_EQ(s.shell->performance().scanouts_per_second, 0.0);
    EXPECT_DOUBLE_EQ(s.shell->performance().speed_percent, 50.0);
    s.shell->open_menu();
    // Closing the menu and finishing the close are two steps. After the second the figures start
    // again from 0, so the time spent in the menu does not enter the next rate.
    s.shell->menu().close();
    s.shell->finish_menu_close();
    EXPECT_DOUBLE_EQ(s.shell->performance().presented_fps, 0.0);
}

TEST(UiShell, HostActionsRumbleTheSeatedControllerOrSayWhyNot) {
    struct Row {
        const char* action;
        int player;             // rumbled player, -1 none
        std::uint16_t amplitude;
        const char* line;       // log line, or the error when it throws
        bool throws;
    };
    // The configured strength is 0.7 as a float (0.69999999: 45874 of 65535).
    const Row rows[] = {
        {"rumble_test:1", 1, 45874, "Rumble test: player 2 at 70% on Pad B\n", false},
        {"rumble_test:1:150", 1, 65535, "Rumble test: player 2 at 100% on Pad B\n", false},
        {"rumble_test:1:0", 1, 0, "Rumble test: player 2 at 0% on Pad B\n", false},
        {"rumble_test:4", -1, 0, "No controller is assigned to this player.", true},
        {"rumble_test:2", -1, 0, "No controller is assigned to this player.", true},
        {"rumble_test", -1, 0, "unknown action rumble_test", true},
        {"Players", -1, 0, "unknown action Players", true},
    };
    for (const Row& r : rows) {
        Shell s;
        int rumbled = -1;
        // Starts at 1 and not at 0, so the row that expects amplitude 0 passes only if the hook
        // was given that value.
        std::uint16_t amplitude = 1;
        UiShellHooks hooks;
        hooks.out = &s.log;
        // The name returned is the one in the log line, and a result without a name means that the
        // seat has no controller. It returns before rumbled is set, so the rows that throw still
        // see -1.
        hooks.rumble = [&](int player, std::uint16_t a) -> std::string {
            if (player > 1) return "";  // seats 2 and 3 hold no controller
            rumbled = player;
            amplitude = a;
            return player == 1 ? "Pad B" : "Pad A";
        };
        UiShell ui(PcSettings{}, {}, false, hooks);
        if (r.throws) {
            // The message is compared in the catch block, and ADD_FAILURE covers the case that
            // nothing was thrown, which would otherwise pass unnoticed.
            try {
                ui.host_action(r.action);
                ADD_FAILURE() << r.action << " did not throw";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), r.line) << r.action;
            }
            EXPECT_EQ(rumbled, -1) << r.action;
            continue;
        }
        ui.host_action(r.action);
        EXPECT_EQ(rumbled, r.player) << r.action;
        EXPECT_EQ(amplitude, r.amplitude) << r.action;
        EXPECT_EQ(s.log.str(), r.line) << r.action;
    }
}

TEST(UiShell, OperatorMenuClosesThePagesAndHoldsTheTestSwitchAndReimportNeedsADataFolder) {
    std::ostringstream log;
    UiShellHooks hooks;
    hooks.out = &log;
    // A fixed clock, so the end of the switch press can be given exactly: 5000 + 1500 = 6500.
    hooks.ticks = [] { return std::uint64_t(5000); };
    int screens = 0;
    hooks.import_screen = [&](const std::string& folder) -> std::shared_ptr<HostScreen> {
        EXPECT_EQ(folder, "/data/game");
        ++screens;
        struct Blank : HostScreen {
            bool process_event(const SDL_Event&) override { return false; }
            void draw(float) override {}
            bool done() const override { return false; }
        };
        return std::make_shared<Blank>();
    };
    UiShell ui(PcSettings{}, {}, false, hooks);
    ui.open_pause(0);
    // Opens the menu over the pause, so that the action has two pages to close before the game can
    // see its test switch.
    ui.open_menu();
    ui.host_action("operator_menu");
    EXPECT_FALSE(ui.menu_open());
    EXPECT_EQ(ui.front_end_screen(), 0);
    EXPECT_EQ(ui.operator_test_until(), 6500u);
    EXPECT_NE(log.str().find("Operator test switch pressed for 1500 ms (Gameplay page)\n"), std::string::npos);

    // EXPECT_THROW checks only the type. The inner catch compares the text and throws the same
    // exception on, so both are tested in one call.
    EXPECT_THROW(
        {
            try {
                ui.host_action("reimport");
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "This session has no data folder for imported game files.");
                throw;
            }
        },
        std::runtime_error);
    // The same action works once a folder is known, and the hook checks that it is given this very
    // folder.
    ui.set_data_folder("/data/game");
    ui.host_action("reimport");
    EXPECT_EQ(screens, 1);
    EXPECT_TRUE(ui.screen_active());
    EXPECT_NE(log.str().find("Import screen opened (re-import)\n"), std::string::npos);
}

// The quality detection from the menu: the menu closes, then the host's
// detection starts; without the hook, or in a settings menu without the
// game, it is refused with its reason and nothing starts.
TEST(UiShell, DetectQualityClosesTheMenuAndStartsTheHostsDetection) {
    std::ostringstream log;
    UiShellHooks hooks;
    hooks.out = &log;
    int started = 0;
    // Starts as true, so the later check passes only if the hook ran and found the menu closed.
    bool menu_open_at_start = true;
    // The hook needs the shell and the shell needs the hook, so the pointer is filled in after
    // construction. The hook must not run before that.
    UiShell* shell = nullptr;
    hooks.detect_quality = [&] {
        ++started;
        menu_open_at_start = shell->menu_open();
    };
    UiShell ui(PcSettings{}, {}, false, hooks);
    shell = &ui;
    ui.open_menu();
    ASSERT_TRUE(ui.menu_open());
    ui.host_action("detect_quality");
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(menu_open_at_start) << "the detection must see the game, not the menu";
    EXPECT_FALSE(ui.menu_open());
    EXPECT_NE(log.str().find("Quality detection started\n"), std::string::npos);

    struct Case {
        bool settings_only, hook;
        const char* error;
    };
    // The first row has the hook and is refused all the same, so the settings-only run is reason
    // enough. The second row has a game and lacks the hook, and gets the other message.
    const Case cases[] = {
        {true, true, "Finding the best settings needs the game running; this settings menu was started without it."},
        {false, false, "This session cannot measure the settings."},
    };
    for (const Case& c : cases) {
        UiShellHooks h;
        h.out = &log;
        int n = 0;
        if (c.hook) h.detect_quality = [&n] { ++n; };
        UiShell other(PcSettings{}, {}, c.settings_only, h);
        other.open_menu();
        try {
            other.host_action("detect_quality");
            ADD_FAILURE() << "no refusal: " << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // The refusal comes before anything is changed: neither is the hook called nor the menu
        // closed.
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(other.menu_open()) << "a refusal leaves the menu open";
    }
}

TEST(PcMenu, ApplyAndSaveReportsAFailingStepAndKeepsTheSettingsItHad) {
    int persisted = 0;
    PcMenuCallbacks cb;
    // Stands for a device that rejects a setting: 0.5 passes and 1.0 is refused.
    cb.apply = [](const PcSettings& s) {
        if (s.volume > 0.9f) throw std::runtime_error("audio device refused the volume");
    };
    cb.persist = [&](const PcSettings&) { ++persisted; };
    PcMenu menu(PcSettings{}, cb);
    PcSettings quiet;
    quiet.volume = 0.5f;
    std::string error;
    EXPECT_TRUE(menu.apply_and_save(quiet, error));
    EXPECT_EQ(persisted, 1);
    PcSettings loud;
    loud.volume = 1.0f;
    // The order is apply, then persist, then take over. The failure in the first step stops the
    // other two, so the count stays at 1 and the menu still holds 0.5.
    EXPECT_FALSE(menu.apply_and_save(loud, error));
    EXPECT_EQ(error, "Could not apply settings: audio device refused the volume");
    EXPECT_EQ(persisted, 1) << "nothing is saved that was not applied";
    EXPECT_FLOAT_EQ(menu.settings().volume, 0.5f);
}

// The notice after Apply & save says what happened; a menu that cannot
// save never says it saved.
TEST(PcMenu, ApplyAndSaveSaysWhatHappened) {
    int persisted = 0;
    PcMenuCallbacks cb;
    cb.apply = [](const PcSettings&) {};
    cb.persist = [&](const PcSettings&) { ++persisted; };
    PcMenu menu(PcSettings{}, cb);
    std::string error;
    // Applying what is already set counts as success but goes no further, so nothing is written
    // and the outcome is unchanged.
    EXPECT_TRUE(menu.apply_and_save(PcSettings{}, error));
    EXPECT_EQ(menu.last_outcome(), SettingsTransaction::unchanged);
    EXPECT_EQ(menu.transaction().status, "Settings are already saved");
    EXPECT_EQ(persisted, 0);

    PcSettings quiet;
    quiet.volume = 0.5f;
    EXPECT_TRUE(menu.apply_and_save(quiet, error));
    EXPECT_EQ(menu.transaction().status, "Settings saved");
    EXPECT_EQ(persisted, 1);

    // Copied from the settings just saved so that the height is the one difference. A display
    // change is applied on trial: apply_and_save returns true, but the write waits for
    // keep_display, which brings the count from 1 to 2.
    PcSettings display = quiet;
    display.height = 900;
    EXPECT_TRUE(menu.apply_and_save(display, error));
    EXPECT_EQ(menu.last_outcome(), SettingsTransaction::confirm_display);
    EXPECT_EQ(menu.transaction().status, "Confirm the new display settings");
    EXPECT_EQ(persisted, 1) << "not saved before it was kept";
    EXPECT_TRUE(menu.keep_display(error));
    EXPECT_EQ(menu.transaction().status, "Settings saved");
    EXPECT_EQ(persisted, 2);

    PcMenuCallbacks no_save;
    // No persist function is set. The apply step succeeds, the save cannot follow, and the menu
    // goes back to its volume of 1.0 and reports the failure.
    no_save.apply = [](const PcSettings&) {};
    PcMenu unsaved(PcSettings{}, no_save);
    EXPECT_FALSE(unsaved.apply_and_save(quiet, error));
    EXPECT_EQ(error, "Settings were not saved: Saving settings is unavailable");
    EXPECT_EQ(unsaved.transaction().status, "");
    EXPECT_FLOAT_EQ(unsaved.settings().volume, 1.0f) << "what could not be saved was taken back";
}

// Leaving the menu (Escape or F1, and Escape alone in the settings-only
// run) with unsaved changes asks first: the same input again keeps
// editing, Discard and leave closes and throws the changes away, Apply and
// leave saves and closes. Without changes the menu closes at once.
TEST(PcMenu, LeavingWithUnsavedChangesAsksFirst) {
    // Both keys are tried in both kinds of run, since the shell may treat them differently when
    // there is no pause menu to open.
    struct Row {
        bool settings_only;
        SDL_Scancode key;
    };
    const Row rows[] = {{false, SDL_SCANCODE_F1}, {false, SDL_SCANCODE_ESCAPE}, {true, SDL_SCANCODE_ESCAPE},
                        {true, SDL_SCANCODE_F1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.settings_only ? "settings only, " : "game, ") + SDL_GetScancodeName(r.key));
        int persisted = 0;
        PcMenuCallbacks cb;
        cb.apply = [](const PcSettings&) {};
        cb.persist = [&](const PcSettings&) { ++persisted; };
        Shell s(r.settings_only, cb);
        UiShell& ui = *s.shell;
        ui.open_menu();
        s.press(r.key);
        EXPECT_FALSE(ui.menu_open()) << "nothing changed: closes at once";

        ui.open_menu();
        // Edits the draft directly, as a slider would. The draft differing from the settings is
        // what makes the next leave key ask.
        ui.menu().draft().volume = 0.25f;
        s.press(r.key);
        ASSERT_TRUE(ui.menu_open());
        EXPECT_TRUE(ui.menu().leave_dialog_open());
        // The leave key works as a switch on the question: once opens it, again closes it with the
        // edit intact, and a third time opens it for the answer below.
        s.press(r.key);
        EXPECT_TRUE(ui.menu_open());
        EXPECT_FALSE(ui.menu().leave_dialog_open()) << "the same input again: keep editing";
        EXPECT_FLOAT_EQ(ui.menu().draft().volume, 0.25f);

        s.press(r.key);
        ui.menu().choose_leave(PcMenu::LeaveChoice::discard_and_leave);
        EXPECT_FALSE(ui.menu_open());
        // The menu was closed by the answer in its dialog and not by a key the shell handled, and
        // it reports this so that the shell can finish the close.
        EXPECT_TRUE(ui.menu().take_closed_by_itself());
        // Opening fills the draft from the settings again, which brings back 1.0 and shows that
        // the discarded edit is gone.
        ui.open_menu();
        EXPECT_FLOAT_EQ(ui.menu().draft().volume, 1.0f) << "discarded";
        EXPECT_EQ(persisted, 0);

        ui.menu().draft().volume = 0.25f;
        s.press(r.key);
        ui.menu().choose_leave(PcMenu::LeaveChoice::apply_and_leave);
        EXPECT_FALSE(ui.menu_open());
        EXPECT_EQ(persisted, 1);
        EXPECT_FLOAT_EQ(ui.menu().settings().volume, 0.25f);
        // In a settings-only run too, closing the menu by key is not a request to quit.
        EXPECT_FALSE(ui.take_quit_request()) << "a key leaves the menu, not the program";
    }
}

// Apply and leave stays in the menu when the apply fails or a display
// change waits to be kept; a window close asks like the leave keys, and a
// second window close, or the answer to the first, lets it go through.
TEST(PcMenu, ApplyAndLeaveClosesOnlyOnceSavedAndAWindowCloseAsksFirst) {
    int persisted = 0;
    PcMenuCallbacks cb;
    // Refuses a gamma above 2.0, so the draft of 2.2 fails and a later 1.0 goes through.
    cb.apply = [](const PcSettings& s) {
        if (s.gamma > 2.0f) throw std::runtime_error("the display refused the gamma");
    };
    cb.persist = [&](const PcSettings&) { ++persisted; };
    Shell s(true, cb);
    UiShell& ui = *s.shell;
    PcMenu& menu = ui.menu();
    ui.open_menu();
    menu.draft().gamma = 2.2f;
    s.press(SDL_SCANCODE_ESCAPE);
    menu.choose_leave(PcMenu::LeaveChoice::apply_and_leave);
    EXPECT_TRUE(ui.menu_open());
    EXPECT_EQ(menu.transaction().error, "Could not apply settings: the display refused the gamma");
    EXPECT_FLOAT_EQ(menu.draft().gamma, 2.2f) << "the user's edit stays to be mended";

    // Takes the refused value back and changes the height instead, which brings up the trial in
    // place of an error.
    menu.draft().gamma = 1.0f;
    menu.draft().height = 900;
    s.press(SDL_SCANCODE_ESCAPE);
    menu.choose_leave(PcMenu::LeaveChoice::apply_and_leave);
    EXPECT_TRUE(ui.menu_open()) << "the display change waits for Keep";
    EXPECT_TRUE(menu.transaction().in_trial);
    // During a trial the key does not ask about leaving; it ends the trial. The height is 1080
    // again, nothing was written, and the menu stays open for a further press.
    s.press(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(ui.menu_open());
    EXPECT_FALSE(menu.transaction().in_trial) << "the leave input reverts the trial";
    EXPECT_EQ(menu.settings().height, 1080);
    EXPECT_EQ(persisted, 0);

    // False means that the window may close at once. It also shows that reverting the trial left
    // no unsaved difference in the draft.
    EXPECT_FALSE(ui.hold_quit_for_menu()) << "nothing unsaved: the window closes";
    menu.draft().volume = 0.5f;
    // True holds the close back and opens the question. The quit is remembered but not handed out
    // until there is an answer.
    EXPECT_TRUE(ui.hold_quit_for_menu());
    EXPECT_TRUE(menu.leave_dialog_open());
    EXPECT_FALSE(ui.take_quit_request());
    EXPECT_FALSE(ui.hold_quit_for_menu()) << "a second close while it asks goes through";
    menu.choose_leave(PcMenu::LeaveChoice::discard_and_leave);
    EXPECT_FALSE(ui.menu_open());
    // Since the question came from a window close, answering it yields a quit request, which the
    // leave keys in the test above do not. The second take finds it cleared.
    EXPECT_TRUE(ui.take_quit_request()) << "the close the dialog answered goes on";
    EXPECT_FALSE(ui.take_quit_request());
}

// Without a game the operator menu is not offered and its action is
// refused with the reason; the settings menu stays open.
TEST(UiShell, TheOperatorMenuIsRefusedWithoutAGameAndTheMenuStaysOpen) {
    Shell s(true);
    UiShell& ui = *s.shell;
    ui.open_menu();
    try {
        ui.host_action("operator_menu");
        ADD_FAILURE() << "the operator menu acted without a game";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The operator menu needs the game running; this settings menu was started without it.");
    }
    EXPECT_TRUE(ui.menu_open());
    // 0 means that the switch was not pressed. With the empty log below, this shows that the
    // refusal came before the first step of the action.
    EXPECT_EQ(ui.operator_test_until(), 0u);
    EXPECT_EQ(s.log.str(), "");
}

TEST(UiShell, TheSettingsFileNotesStayWhenTheMenuIsRebuilt) {
    Shell s;
    s.shell->menu().set_file_notes({"Settings file /s/qel_settings.ini:", "Line 2 skipped (invalid boolean: maybe)"});
    PcSettings applied;
    applied.volume = 0.5f;
    // Rebuilding gives the menu new settings and callbacks. The notes are part of neither, so they
    // have to be carried over from the old menu; menu() is asked again afterwards instead of
    // keeping a reference.
    s.shell->rebuild_menu(applied, {});
    EXPECT_EQ(s.shell->menu().file_notes().size(), 2u);
    EXPECT_FLOAT_EQ(s.shell->menu().settings().volume, 0.5f);
}

// The page numbers of the settings pages select their tabs; a number past
// the last page is refused and leaves the tab alone.
TEST(PcMenu, PageNumbersSelectTheirTabs) {
    PcMenu menu(PcSettings{}, {});
    EXPECT_EQ(menu.tab(), 0);
    // The index is the page number and the value its tab. Several pages share a tab, so the way
    // back from a tab to a page is not unique.
    const int tabs[17] = {0, 3, 2, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 4};
    for (unsigned page = 0; page < 17; ++page) {
        menu.select_page(page);
        EXPECT_EQ(menu.tab(), tabs[page]) << "page " << page;
    }
    // 17 is the first number past the table. The tab is still 4, as page 16 left it, so the number
    // is checked before anything is changed.
    EXPECT_THROW(menu.select_page(17), std::out_of_range);
    EXPECT_EQ(menu.tab(), 4);
}

TEST(UiShellCaptures, RequestsBeforeOnePictureAllWaitForItInOrder) {
    Shell s;
    s.shell->request_capture("/caps/a.ppm");
    s.shell->request_capture("/caps/b.ppm");
    s.shell->request_capture("/caps/a.ppm");  // already waiting: asked once
    s.shell->request_capture("");
    std::vector<std::string> taken;
    while (s.shell->capture_pending()) taken.push_back(s.shell->take_capture());
    // The repeated path keeps its first place and is not added again, so one picture is written to
    // two files, in the order of the requests.
    EXPECT_EQ(taken, (std::vector<std::string>{"/caps/a.ppm", "/caps/b.ppm"}));
    EXPECT_EQ(s.shell->take_capture(), "");
}

TEST(UiCaptureTour, TakesEachPageOnceInOrderAndWaitsForEachPicture) {
    Shell s;
    UiCaptureTour tour("/caps");
    std::vector<std::string> taken;
    double now = 100;
    // The limit of 1000 passes, 50 seconds on the test's clock, ends the loop if the tour gets
    // stuck; finished() then fails instead of the test hanging.
    for (int pass = 0; pass < 1000 && tour.step(*s.shell, now); ++pass) {
        // Takes the waiting request as the presenter would. The tour moves on only after that, so
        // leaving it out would keep the first page up.
        if (s.shell->capture_pending()) taken.push_back(s.shell->take_capture());
        // Checked in each pass between the first and the second picture: the pause is still there,
        // since the options page is opened from it.
        if (taken.size() == 1) {
            EXPECT_EQ(s.shell->front_end_screen(), 2);
        }
        now += 0.05;
    }
    EXPECT_TRUE(tour.finished());
    EXPECT_EQ(taken, (std::vector<std::string>{"/caps/ui_pause.ppm", "/caps/ui_options_from_pause.ppm",
                                               "/caps/ui_pc_menu.ppm"}));
    // The tour closes what it opened, so the game is left without a page.
    EXPECT_FALSE(s.shell->menu_open());
    EXPECT_EQ(s.shell->front_end_screen(), 0);
}

// Screen fade: updates every 16 ms from a settled mode.
struct Fade {
    ScreenTransition t;
    // What the presenter would report. Tests fill it in by hand; left at its defaults there is no
    // news about pictures at all.
    PictureHold hold;
    double now = 1.0;
    // Moves the clock before the update and returns the opacity, from 0 for the plain picture to 1
    // for black.
    float step(std::uint32_t mode) {
        now += 0.016;
        return t.update(now, mode, true, hold);
    }
    void settle(std::uint32_t mode) {
        // Two updates with the same mode, the first with the flag off, so the fade knows the mode
        // as the current one and the next different mode is a change.
        t.update(now, mode, false, hold);
        step(mode);
    }
    // Seconds until the opacity first reaches 1.
    double time_to_black(std::uint32_t mode) {
        // Taken before the first step, so the time counts from the last frame of the old screen.
        // After 100 steps, 1.6 seconds, it gives up with -1, which matches no expected time.
        const double start = now;
        for (int i = 0; i < 100; ++i)
            if (step(mode) >= 1.0f) return now - start;
        return -1;
    }
};

TEST(ScreenTransition, FadeTimesFollowTheTargetScreen) {
    struct Row {
        std::uint32_t from, to;
        double black;  // seconds to black, -1: no fade
    };
    // The time to black goes with the screen entered: 0.16 s for 0x400D and 0x400C, 0.22 s for
    // 0x400F. Entering 0x400A or 0x4012 does not fade at all.
    const Row rows[] = {{0x400C, 0x400D, 0.16}, {0x400E, 0x400F, 0.22}, {0x400C, 0x400A, -1}, {0x400A, 0x4012, -1},
                        {0x400A, 0x400C, 0.16}};
    for (const Row& r : rows) {
        Fade f;
        f.settle(r.from);
        if (r.black < 0) {
            EXPECT_EQ(f.step(r.to), 0.0f) << std::hex << r.from << "->" << r.to;
            EXPECT_EQ(f.t.phase(), 0);
            continue;
        }
        // The clock moves in steps of 16 ms, so black is seen up to one step late; the tolerance
        // is that step.
        EXPECT_NEAR(f.time_to_black(r.to), r.black, 0.016) << std::hex << r.from << "->" << r.to;
    }
}

TEST(ScreenTransition, AReadyScreenFadesBackInAndOneThatNeverIsIsLeftAfter3_2Seconds) {
    Fade f;
    f.settle(0x400E);
    // Runs the fade up to black. From there phase 2 waits for the new screen and phase 3 fades
    // back in.
    f.time_to_black(0x400F);
    // 0x400F: released once calm frames were counted and 0.24 s passed,
    // then back in over 0.56 s.
    double start = f.now;
    while (f.t.phase() == 2 && f.now - start < 5) f.step(0x400F);
    EXPECT_NEAR(f.now - start, 0.304, 0.02) << "0.3 s without any picture news, then calm frames";
    start = f.now;
    while (f.t.phase() == 3) f.step(0x400F);
    // The step that entered phase 3 already counts toward the 0.56 s, so the time measured from
    // after it is one step shorter.
    EXPECT_NEAR(f.now - start, 0.56 - 0.016, 0.02);
    EXPECT_EQ(f.t.alpha(), 0.0f);

    Fade never;
    never.settle(0x400C);
    never.time_to_black(0x400D);
    // 1000 seconds in nanoseconds, far ahead of this test's clock, so the picture counts as
    // recent. What keeps the screen from being ready is the state below, which is still that of
    // the old screen.
    never.hold.taken_ns = std::int64_t(1e12);  // pictures arrive, but of another screen
    never.hold.shown_state = 0x400C;
    // Goes back by the 0.16 s it took to reach black, because the limit of 3.2 s runs from the
    // screen change and not from the start of the wait.
    const double changed = never.now - 0.16;
    while (never.t.phase() == 2 && never.now - changed < 10) never.step(0x400D);
    EXPECT_NEAR(never.now - changed, 3.2, 0.02);
}

TEST(ScreenTransition, AHeldPictureGoesToBlackAtOnceAndFadesInOver0_45Seconds) {
    Fade f;
    // With a presenter that can hold a picture, the fade does not darken step by step. It asks for
    // a hold under an id and stays at 0 until that id is reported as ready.
    f.hold.supported = true;
    f.settle(0x400C);
    EXPECT_EQ(f.step(0x400D), 0.0f) << "waiting for the presenter's hold";
    EXPECT_EQ(f.t.hold_id(), 1u);
    // The same number as the hold id. The next update goes from 0 to full black in one step, since
    // the old picture no longer changes.
    f.hold.ready = 1;
    EXPECT_EQ(f.step(0x400D), 1.0f);
    EXPECT_EQ(f.t.phase(), 2);
    // A picture taken now, in nanoseconds as the hold counts them, that shows the new screen. This
    // is what lets the wait end.
    f.hold.taken_ns = std::int64_t(f.now * 1e9);
    f.hold.shown_state = 0x400D;
    f.hold.shown_b = 1;
    f.step(0x400D);
    ASSERT_EQ(f.t.phase(), 3);
    // Goes back one step, because the update that entered phase 3 is already part of the 0.45 s.
    const double start = f.now - 0.016;
    while (f.t.phase() == 3) f.step(0x400D);
    EXPECT_NEAR(f.now - start, 0.45, 0.02);

    Fade late;
    late.hold.supported = true;
    late.settle(0x400C);
    late.step(0x400D);
    // One step made the change and 16 more follow, 0.256 s of waiting after it, just over the
    // limit. The request is then dropped and the id returns to 0.
    for (int i = 0; i < 16; ++i) late.step(0x400D);  // 0.27 s without the hold
    EXPECT_EQ(late.t.hold_id(), 0u) << "abandoned after 0.25 s";
    EXPECT_GT(late.t.alpha(), 0.0f) << "fading with black instead";
}

}  // namespace
}  // namespace qel::ui

namespace qel::ui {
namespace {

// The "players" action puts the Players screen up over the pads the
// platform lists; confirming it hands the assignments to the PC menu.
TEST(UiShell, ThePlayersActionOpensThePlayersScreen) {
    // Sets its own hooks, because the Players screen reads its pads and key names from them.
    UiShellHooks hooks;
    std::ostringstream log;
    hooks.out = &log;
    hooks.players_pads = [] { return std::vector<PlayersScreenPad>{{4, "id-4", "Pad", "Controller"}}; };
    hooks.players_keys = [] { return std::array<std::string, 4>{"W S", "", "", ""}; };
    UiShell shell(PcSettings{}, {}, false, std::move(hooks));
    shell.host_action("players");
    ASSERT_TRUE(shell.screen_active());
    EXPECT_EQ(log.str(), "Players screen opened\n");
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    // The joystick id of the one pad in the list. Its button press takes the first player's place,
    // and Return then confirms.
    e.cbutton.which = 4;
    e.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    EXPECT_TRUE(shell.process_event(e));
    EXPECT_TRUE(shell.process_event(key(SDL_SCANCODE_RETURN)));
    // The screen is done but still held by the shell, since no frame has been drawn to drop it;
    // that is why it can be asked here.
    EXPECT_TRUE(shell.screen()->done());
    EXPECT_NE(log.str().find("Players screen: P1 id-4 | P2 none | P3 none | P4 none\n"), std::string::npos) << log.str();
    // Index 1 is the second player. The seats nobody took are passed on as "none" and reach the
    // menu's draft, not just the log.
    EXPECT_EQ(shell.menu().draft().gamepad_device[1], "none");
}

// The General page's "achievements" action puts the Achievements screen up;
// its first frame logs the page, and Escape leaves it with the back sound.
TEST(UiShell, TheAchievementsActionOpensTheAchievementsScreen) {
    UiShellHooks hooks;
    std::ostringstream log;
    hooks.out = &log;
    std::vector<int> sounds;
    // Keeps the sounds in order, so the comparison at the end also shows that opening the page
    // played none.
    hooks.ui_sound = [&](int sound) { sounds.push_back(sound); };
    UiShell shell(PcSettings{}, {}, false, std::move(hooks));
    shell.host_action("achievements");
    ASSERT_TRUE(shell.screen_active());
    EXPECT_EQ(log.str(), "Achievements screen opened\n");
    ui_layout::Log& layout = ui_layout::log();
    const bool was = layout.enabled;
    // Switched on before the first frame, since the rows are written while drawing; the old value
    // returns after they are read.
    layout.enabled = true;
    UiFrameState st;
    shell.draw_ui(st, 1280, 720);
    // rfind with position 0 asks whether the text starts with this row, so the page's name and
    // size come before its items.
    EXPECT_EQ(layout.lines.rfind("F\tachievements\t1280\t720\n", 0), 0u) << layout.lines;
    EXPECT_NE(layout.lines.find("\ttab:Legendary\t"), std::string::npos);
    layout.enabled = was;
    EXPECT_TRUE(shell.process_event(key(SDL_SCANCODE_ESCAPE)));
    EXPECT_TRUE(shell.screen()->done());
    EXPECT_EQ(sounds, std::vector<int>{int(qel::UiSound::back)});
}

}  // namespace
}  // namespace qel::ui
