// The shell's routes beyond the keyboard's pages: F9's stock arcade view and
// when it is refused, the controller's Guide button toggling the PC menu,
// Start opening the pause menu for the pad's seat unless its player is out
// of play, and the last-input record of the controller prompts.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "runtime/host/ui/ui_layout.h"
#include "runtime/host/ui/ui_shell.h"

namespace qel::ui {
namespace {

// Drives a UiShell with hand-built SDL events, without a window, and reads the outcome from the
// shell's queries, the text written to two streams and the records kept by the hooks in Shell. A
// test first sets what the hooks will answer (seat, party player, a refusal) and the shell's
// settings and game status, then sends the event, because the decision is made while process_event
// runs. The last-input tests work on state outside the shell, the input record and the prompt
// style, so they set both before they look at a result.
SDL_Event key(SDL_Scancode sc, bool down = true, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// The event starts zeroed, so the fields not set here are 0. The joystick id only has to be some
// number: the seat comes from the hook in Shell, which ignores it.
SDL_Event pad_button(SDL_JoystickID which, int button, bool down = true) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = which;
    e.cbutton.button = static_cast<Uint8>(button);
    return e;
}

// The value is narrowed to Sint16, the width of an SDL axis, so callers must stay within -32768 to
// 32767. The lower end has no positive counterpart in that type, which is why -32768 is worth a
// row of its own below.
SDL_Event pad_axis(SDL_JoystickID which, int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}

// Takes whatever it is given and is never done, so the shell keeps it up and a count of 2 after
// one key press means that both the press and the release arrived.
class CountingScreen : public HostScreen {
public:
    bool process_event(const SDL_Event&) override {
        ++events;
        return true;
    }
    void draw(float) override {}
    bool done() const override { return false; }
    int events = 0;
};

// Holds the shell together with what its hooks write to and read from. The hooks capture this, so
// a Shell has to stay where it was built; copying or moving it would leave them pointing at the
// old object.
struct Shell {
    explicit Shell(bool settings_only = false) {
        UiShellHooks hooks;
        hooks.suppress_gameplay = [this] { ++suppressed; };
        hooks.out = &log;
        hooks.err = &err;
        hooks.stock_view = [this](bool on) {
            // The refusal comes before the record, so a refused call leaves no entry in
            // stock_calls and a test can tell an attempt that failed from a view that was
            // switched.
            if (refuse_stock_view) throw std::runtime_error("window size: refused");
            stock_calls.push_back(on);
        };
        // Keeps just the event type. That is enough to show that a press was latched and its
        // release was not, and how many times it happened.
        hooks.latch_navigation_release = [this](const SDL_Event& e) { latched.push_back(e.type); };
        // Read when the event is handled, not when the hook is set, so a test can change seat
        // between two presses of one shell.
        hooks.seat_of_pad = [this](SDL_JoystickID) { return seat; };
        hooks.party_player = [this] { return party_player; };
        shell = std::make_unique<UiShell>(PcSettings{}, PcMenuCallbacks{}, settings_only, std::move(hooks));
    }
    // Returns the answer to the key going down; the answer to the release is dropped. The release
    // is still sent, so the key is not left held for the next press in the test.
    bool press(SDL_Scancode sc) {
        const bool consumed = shell->process_event(key(sc));
        shell->process_event(key(sc, false));
        return consumed;
    }
    int suppressed = 0;
    // Two streams, because the shell reports to both: the stock view lines are expected in err and
    // the front end's lines in log.
    std::ostringstream log, err;
    std::vector<bool> stock_calls;
    std::vector<Uint32> latched;
    bool refuse_stock_view = false;
    // Both seats count from 0 and use -1 for none, while the log text and the pause_player column
    // further down count from 1.
    int seat = -1;
    int party_player = -1;
    // Declared last so that it is destroyed first, while the streams and vectors its hooks refer
    // to still exist.
    std::unique_ptr<UiShell> shell;
};

TEST(UiShellStockView, F9TogglesTheViewAndOpeningTheMenuLeavesItFirst) {
    Shell s;
    UiShell& ui = *s.shell;
    EXPECT_TRUE(s.press(SDL_SCANCODE_F9));
    EXPECT_TRUE(ui.stock_view());
    // A held key sends further key-down events with the repeat flag. If those toggled too, holding
    // F9 would flip the view back and forth.
    EXPECT_FALSE(ui.process_event(key(SDL_SCANCODE_F9, true, true))) << "a repeat is the game's";
    EXPECT_TRUE(s.press(SDL_SCANCODE_F9));
    EXPECT_FALSE(ui.stock_view());
    EXPECT_EQ(s.stock_calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(s.err.str(), "Stock arcade view on\nStock arcade view off\n");

    // From the off state F9 adds true to the calls and F1 then adds false, so the four entries
    // show that opening the menu goes through the same hook as the key does.
    s.press(SDL_SCANCODE_F9);
    s.press(SDL_SCANCODE_F1);
    EXPECT_TRUE(ui.menu_open());
    EXPECT_FALSE(ui.stock_view()) << "the menu shows the user's own settings";
    EXPECT_EQ(s.stock_calls, (std::vector<bool>{true, false, true, false}));

    // With the menu up F9 must not reach the toggle; the count staying at 4 shows that the hook
    // was not called again.
    s.press(SDL_SCANCODE_F9);
    EXPECT_TRUE(ui.menu_open()) << "F9 went to the menu";
    EXPECT_FALSE(ui.stock_view());
    EXPECT_EQ(s.stock_calls.size(), 4u);
}

TEST(UiShellStockView, IsRefusedWhereAnotherPageTakesTheKey) {
    {
        Shell s(true);
        s.press(SDL_SCANCODE_F9);
        EXPECT_TRUE(s.stock_calls.empty()) << "settings-only run";
    }
    {
        Shell s;
        auto screen = std::make_shared<CountingScreen>();
        s.shell->show_screen(screen);
        EXPECT_TRUE(s.press(SDL_SCANCODE_F9));
        EXPECT_TRUE(s.stock_calls.empty()) << "host screen shown";
        EXPECT_EQ(screen->events, 2) << "the screen got the press and the release";
    }
    {
        // Applying the look failed: the view stays off and says nothing.
        Shell s;
        s.refuse_stock_view = true;
        // The exception of the hook comes out of process_event to the caller. The view must still
        // read as off, and the empty err shows that the "on" line is not written ahead of a
        // successful switch.
        EXPECT_THROW(s.shell->process_event(key(SDL_SCANCODE_F9)), std::runtime_error);
        EXPECT_FALSE(s.shell->stock_view());
        EXPECT_EQ(s.err.str(), "");
    }
    {
        // Settings applied from outside end the view without applying.
        Shell s;
        s.press(SDL_SCANCODE_F9);
        // Dropping the view clears the state without calling the hook. Opening the menu then
        // checks it: a view still marked as on would have added a false to the calls, as in the
        // test above.
        s.shell->drop_stock_view();
        s.shell->open_menu();
        EXPECT_EQ(s.stock_calls, (std::vector<bool>{true}));
    }
}

TEST(UiShellMenuRequest, TheGuideButtonTogglesTheMenuAndLatchesItsRelease) {
    Shell s;
    UiShell& ui = *s.shell;
    EXPECT_TRUE(ui.process_event(pad_button(0, SDL_CONTROLLER_BUTTON_GUIDE)));
    EXPECT_TRUE(ui.menu_open());
    EXPECT_EQ(ui.menu().close_label(), "Resume game");
    EXPECT_FALSE(ui.process_event(pad_button(0, SDL_CONTROLLER_BUTTON_GUIDE, false)));
    EXPECT_TRUE(ui.menu_open()) << "the release toggles nothing";
    EXPECT_TRUE(ui.process_event(pad_button(0, SDL_CONTROLLER_BUTTON_GUIDE)));
    EXPECT_FALSE(ui.menu_open());
    // A lower bound, one for opening and one for closing. The test does not fix how many times a
    // page change suppresses the game.
    EXPECT_GE(s.suppressed, 2);
    // Two entries for three events: the release between the two presses passed through and was not
    // latched.
    EXPECT_EQ(s.latched, (std::vector<Uint32>{SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONDOWN}));

    // Over the pause the menu opens with "Back"; a lone stick click is no
    // menu request.
    ui.open_pause(0);
    ui.process_event(pad_button(0, SDL_CONTROLLER_BUTTON_LEFTSTICK));
    EXPECT_FALSE(ui.menu_open());
    ui.process_event(pad_button(0, SDL_CONTROLLER_BUTTON_GUIDE));
    EXPECT_EQ(ui.menu().close_label(), "Back");
}

// Game status bits: 31 valid, 9 a game with players, 4 + p player p plays,
// p player p's seat is open, 10 free play, 16..23 the credits.
constexpr std::uint32_t kValid = 1u << 31, kPlayers = 1u << 9, kFreePlay = 1u << 10, kOneCredit = 1u << 16;
// Players count from 0 to 3 and land on bits 4 to 7: playing(2) is 1 << 6, or 0x40. A larger
// number would run into the bits of other facts.
constexpr std::uint32_t playing(int p) { return 1u << (4 + p); }
// Takes the same numbers on bits 0 to 3, so open(2) is 0x4.
constexpr std::uint32_t open(int p) { return 1u << p; }

// Start opens the pause menu for its seat, unless that player is out of
// play in a game with players and the press can join the game: its seat is
// open, and in a party (where no coins go in for it) there is a credit or
// free play. A Start that cannot join opens the pause menu all the same.
TEST(UiShellStartPause, StartOpensThePauseForItsSeatUnlessThatPlayerIsOutOfPlay) {
    // Input columns count players from 0 and pause_player from 1: seat 2 without a party gives
    // pause player 3.
    struct Case {
        const char* name;
        std::uint32_t status;
        int seat;          // -1: the pad sits on no seat
        int party_player;  // -1: no party
        bool start_opens_pause;
        int pause_player;  // 0: no pause, the press is the game's
    };
    // Rows come in pairs that differ in one fact. For seat 2 with player 0 in play, the word
    // 0x80000214 has bit 6 clear and bit 2 set, so the press can join and goes to the game;
    // without bit 2 it opens the pause for player 3. In a party, party_player 1 is asked whatever
    // the seat: bits 5 and 1 count, and bit 2 for seat 2 does not help.
    const Case cases[] = {
        {"no game status yet", 0, 2, -1, true, 3},
        {"valid word, no game with players", kValid, 1, -1, true, 2},
        {"game with players, seat in play", kValid | kPlayers | playing(2), 2, -1, true, 3},
        {"seat 2 while player 3 is out of play", kValid | kPlayers | playing(0) | open(2), 2, -1, true, 0},
        {"seat 2 while player 3 is out of play, its seat not open", kValid | kPlayers | playing(0), 2, -1, true, 3},
        {"no seat counts as seat 0", kValid | kPlayers | playing(0), -1, -1, true, 1},
        {"no seat while player 1 is out of play", kValid | kPlayers | playing(1) | open(0), -1, -1, true, 0},
        {"party: the local player is asked", kValid | kPlayers | playing(1), 2, 1, true, 2},
        {"party: local player out of play, a credit", kValid | kPlayers | playing(2) | open(1) | kOneCredit, 2, 1,
         true, 0},
        {"party: local player out of play, free play", kValid | kPlayers | playing(2) | open(1) | kFreePlay, 2, 1,
         true, 0},
        {"party: local player out of play, no credit", kValid | kPlayers | playing(2) | open(1), 2, 1, true, 2},
        {"party: local player's seat not open", kValid | kPlayers | playing(2) | kOneCredit, 0, 1, true, 2},
        {"party: another seat's credit and open seat", kValid | kPlayers | open(2) | kOneCredit, 2, 1, true, 2},
        {"Start is the arcade START", 0, 0, -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new shell for each row, because the shell remembers a join that was refused, and that
        // memory would change the answer to the next Start.
        Shell s;
        PcSettings settings;
        settings.start_opens_pause = c.start_opens_pause;
        s.shell->set_settings(settings);
        s.shell->set_game_status(c.status);
        s.seat = c.seat;
        s.party_player = c.party_player;
        const bool consumed = s.shell->process_event(pad_button(7, SDL_CONTROLLER_BUTTON_START));
        // The two outcomes exclude each other: a press that goes on to the game opens no page and
        // is not latched, while a press the shell uses does both.
        if (c.pause_player == 0) {
            EXPECT_FALSE(consumed) << "the press goes on to the game";
            EXPECT_EQ(s.shell->front_end_screen(), 0);
            EXPECT_TRUE(s.latched.empty());
        } else {
            EXPECT_TRUE(consumed);
            EXPECT_EQ(s.shell->front_end_screen(), 2);
            EXPECT_EQ(s.log.str(), "Front end: pause menu opened by player " + std::to_string(c.pause_player) + "\n");
            EXPECT_EQ(s.latched, (std::vector<Uint32>{SDL_CONTROLLERBUTTONDOWN}));
            EXPECT_GT(s.suppressed, 0);
        }
    }
}

// In a party, a Start that went to the game to join and left the player out
// of play (the game refused the join) makes the next Start open the pause
// menu; the one after tries again, and a player who got into play starts
// afresh.
TEST(UiShellStartPause, APartysJoinTheGameRefusedGivesTheNextStartThePause) {
    Shell s;
    // Bit 4 is set and bit 5 is not, so player 0 plays and player 1 is out, with seat 1 open and
    // free play on. The pad sits on seat 0, yet the party's player 1 is the one asked.
    const std::uint32_t joinable = kValid | kPlayers | playing(0) | open(1) | kFreePlay;
    s.shell->set_settings(PcSettings{});
    s.party_player = 1;
    s.seat = 0;
    s.shell->set_game_status(joinable);
    // Sends the press without its release; each call counts as a fresh Start.
    const auto start = [&] { return s.shell->process_event(pad_button(7, SDL_CONTROLLER_BUTTON_START)); };
    EXPECT_FALSE(start()) << "the first Start is the game's";
    EXPECT_TRUE(start()) << "the player is still out of play: the pause";
    EXPECT_EQ(s.shell->front_end_screen(), 2);
    // The pause has to go first, since a Start on an open pause resumes the game and would not
    // test the next join.
    s.shell->hide_front_end();
    EXPECT_FALSE(start()) << "the next one tries again";
    // The Start just before this was handed to the game, so the next would open the pause. Seeing
    // player 1 in play for one status word clears that memory, and the Start after it is a join
    // again.
    s.shell->set_game_status(joinable | playing(1));
    s.shell->set_game_status(joinable);  // in play, then out again
    EXPECT_FALSE(start()) << "a new join";
    s.party_player = -1;
    // No credit and no free play here: outside a party an open seat is enough, and two Starts in a
    // row both go through, so no refusal is remembered.
    s.shell->set_game_status(kValid | kPlayers | playing(1) | open(0));
    EXPECT_FALSE(start()) << "outside a party every Start of a free seat goes on to its join";
    EXPECT_FALSE(start());
}

TEST(UiShellStartPause, NoPauseFromStartInSettingsOnlyRunsOrOverAnotherPage) {
    {
        Shell s(true);
        s.shell->process_event(pad_button(0, SDL_CONTROLLER_BUTTON_START));
        EXPECT_EQ(s.shell->front_end_screen(), 0);
    }
    {
        Shell s;
        s.shell->open_menu();
        s.shell->process_event(pad_button(0, SDL_CONTROLLER_BUTTON_START));
        EXPECT_EQ(s.shell->front_end_screen(), 0) << "the menu is up";
        EXPECT_TRUE(s.shell->menu_open());
    }
    {
        Shell s;
        s.shell->open_pause(1);
        // Empties the log of the line that opening the pause wrote, so the comparison sees just
        // what Start caused.
        s.log.str("");
        s.shell->process_event(pad_button(0, SDL_CONTROLLER_BUTTON_START));
        EXPECT_EQ(s.log.str(), "Front end: resume\n") << "Start on the pause resumes; it is not opened again";
    }
}

TEST(LastInput, GamepadPressesAndStrongAxesMarkThePadKeysAndMouseMarkTheKeyboard) {
    SDL_Event mouse_down{};
    mouse_down.type = SDL_MOUSEBUTTONDOWN;
    mouse_down.button.button = SDL_BUTTON_LEFT;
    SDL_Event mouse_up = mouse_down;
    mouse_up.type = SDL_MOUSEBUTTONUP;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;

    struct Case {
        const char* name;
        SDL_Event event;
        bool from_pad;  // where the record stood before the event
        bool marks;     // the event writes the record (else it is left)
    };
    const Case cases[] = {
        {"key press", key(SDL_SCANCODE_A), true, true},
        {"key repeat", key(SDL_SCANCODE_A, true, true), true, false},
        {"key release", key(SDL_SCANCODE_A, false), true, false},
        {"mouse button press", mouse_down, true, true},
        {"mouse button release", mouse_up, true, false},
        {"mouse wheel", wheel, true, true},
        {"mouse motion", motion, true, false},
        {"pad button press", pad_button(0, SDL_CONTROLLER_BUTTON_A), false, true},
        {"pad button release", pad_button(0, SDL_CONTROLLER_BUTTON_A, false), false, false},
        {"axis at 7000", pad_axis(0, SDL_CONTROLLER_AXIS_LEFTX, 7000), false, false},
        {"axis at 12000", pad_axis(0, SDL_CONTROLLER_AXIS_LEFTX, 12000), false, false},
        {"axis at 16000", pad_axis(0, SDL_CONTROLLER_AXIS_LEFTY, 16000), false, false},
        {"axis at 16001", pad_axis(0, SDL_CONTROLLER_AXIS_LEFTY, 16001), false, true},
        {"axis at -16001", pad_axis(0, SDL_CONTROLLER_AXIS_RIGHTX, -16001), false, true},
        {"axis at -32768", pad_axis(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768), false, true},
    };
    // The style is shared by the process and not part of the shell. With "auto" no style is
    // forced, which the expected family 0 below depends on.
    set_prompt_style("auto");
    Shell s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the record on a known side before the event. A pad record gets family 2, which this
        // pad would not produce itself, so a record left alone (2) differs from one written anew
        // (0).
        ui_layout::set_last_input({c.from_pad, c.from_pad ? 2 : 0});
        s.shell->process_event(c.event);
        const ui_layout::LastInput got = ui_layout::last_input();
        // Rows that mark start on the other device, so marking always flips the side. The key
        // press starts on the pad and ends on the keyboard; the axis at 16001 goes the other way,
        // while 16000 is not yet beyond the limit and leaves the record.
        const bool pad = c.marks ? !c.from_pad : c.from_pad;
        EXPECT_EQ(got.pad, pad);
        // An unknown controller without a forced style shows Xbox prompts.
        EXPECT_EQ(got.family, pad && !c.marks ? 2 : 0);
    }
}

TEST(LastInput, TheForcedStyleOrThePadsTypeGivesThePromptFamily) {
    struct Forced {
        const char* glyph_style;
        int override_value;
        int family;
    };
    for (const Forced& f : {Forced{"playstation", 1, 1}, Forced{"nintendo", 2, 2}, Forced{"xbox", 0, 0},
                            Forced{"auto", -1, 0}, Forced{"", -1, 0}}) {
        SCOPED_TRACE(f.glyph_style);
        set_prompt_style(f.glyph_style);
        EXPECT_EQ(prompt_style_override(), f.override_value);
        // Goes to the record directly, without a shell. A forced style is what the record then
        // carries: "nintendo" gives override 2 and family 2.
        ui_layout::note_last_input(pad_button(0, SDL_CONTROLLER_BUTTON_A));
        EXPECT_EQ(ui_layout::last_input().family, f.family);
        EXPECT_TRUE(ui_layout::last_input().pad);
    }
    // Undoes the forced style, which would otherwise outlast this loop and reach tests that run
    // later in the process.
    set_prompt_style("auto");

    struct Type {
        int type;
        int family;
    };
    // Types outside the PlayStation and Switch groups fall back to family 0, the virtual and the
    // unknown pad included.
    for (const Type& t : {Type{SDL_CONTROLLER_TYPE_PS3, 1}, Type{SDL_CONTROLLER_TYPE_PS4, 1},
                          Type{SDL_CONTROLLER_TYPE_PS5, 1}, Type{SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, 2},
                          Type{SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT, 2},
                          Type{SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT, 2},
                          Type{SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, 2},
                          Type{SDL_CONTROLLER_TYPE_XBOX360, 0}, Type{SDL_CONTROLLER_TYPE_XBOXONE, 0},
                          Type{SDL_CONTROLLER_TYPE_VIRTUAL, 0}, Type{SDL_CONTROLLER_TYPE_UNKNOWN, 0}}) {
        SCOPED_TRACE(t.type);
        EXPECT_EQ(prompt_family_of_pad_type(t.type), t.family);
    }
}

}  // namespace
}  // namespace qel::ui
