// The multiplayer screen's input: focus moves over the navigation rows, the
// key and pad table (SDL2's controller buttons are the pad numbers), the
// stick's latches, Back in each state, and the on-screen keyboard's 46 keys,
// wrapping moves, UTF-8 erase, byte limit, paste and events.
#include <gtest/gtest.h>

#include "tests/host/ui/screens/multiplayer/multiplayer_screen_fixture.h"
#include "tests/host/ui/screens/screen_events.h"
#include "tests/support/text_file.h"

namespace qel {
namespace {

using test::member;
using test::room;
using Type = MultiplayerScreenActionType;
using Screen = MultiplayerScreen;

// The shared builder gives a plain press; this adds the modifier state and SDL's repeat flag,
// which marks a key that is being held down. Several keys act on the first press only, so the
// tests need both forms.
SDL_Event key(SDL_Scancode code, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e = test::key_down(code);
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

using MultiplayerInput = test::MultiplayerScreenTest;

TEST_F(MultiplayerInput, MovesFollowTheRowsAndKeepTheColumn) {
    auto s = open();
    // One row number for each focusable item: items 0 and 1 are in row 1, item 2 is alone in row
    // 2, and items 3 to 5 are in row 3. From item 5, column 2, Up lands on item 2, since that row
    // has no further column.
    s->last_nav_items = {1, 1, 2, 3, 3, 3};
    struct Step {
        int from, move, to;
    } steps[] = {
        {5, Screen::move_up, 2},       {2, Screen::move_up, 0},       {1, Screen::move_down, 2},
        {2, Screen::move_down, 3},     {4, Screen::move_up, 2},       {0, Screen::move_up, 0},
        {5, Screen::move_down, 5},     {3, Screen::move_left, 3},     {3, Screen::move_right, 4},
        {5, Screen::move_right, 5},    {1, Screen::move_right, 1},    {2, Screen::move_left, 2},
        {5, Screen::move_next, 0},     {0, Screen::move_previous, 5}, {9, Screen::move_none, 5},
        {-3, Screen::move_none, 0},    {1, Screen::move_down, 2},
    };
    // Each step sets its own start, so the order does not matter. Left and Right stop at the ends
    // of a row, while next and previous run through all items and wrap: 5 goes to 0. A focus
    // outside the list is first brought into it, so 9 becomes 5 and -3 becomes 0.
    for (const Step& st : steps) {
        s->focus = st.from;
        s->pending_move = st.move;
        s->scroll_to_focus = false;
        s->apply_move();
        EXPECT_EQ(s->focus, st.to) << "from " << st.from << " move " << st.move;
        // A move asks for scrolling even when the focus stays put, as with Up from item 0; only
        // the absence of a move leaves the flag alone.
        EXPECT_EQ(s->scroll_to_focus, st.move != Screen::move_none);
        EXPECT_EQ(s->pending_move, Screen::move_none);
    }
    // Rows 10 and 11 of the list after the toolbar's three items.
    s->last_nav_items = {3, 3, 3, 10, 11};
    // Item 2 is in column 2 of its row, but row 10 holds just item 3.
    s->focus = 2;
    s->pending_move = Screen::move_down;
    s->apply_move();
    EXPECT_EQ(s->focus, 3) << "a shorter row takes its last item";
    // With no items there is no range to clamp the focus to, so it keeps its value, yet the
    // pending move is still used up and cannot fire in a later frame.
    s->last_nav_items.clear();
    s->focus = 4;
    s->pending_move = Screen::move_up;
    s->apply_move();
    EXPECT_EQ(s->focus, 4) << "no items: nothing moves";
    EXPECT_EQ(s->pending_move, Screen::move_none);
}

TEST_F(MultiplayerInput, KeysAndPadButtonsFollowTheInputTable) {
    // One joinable room on the local network, so that the pad's X button, Quick Play, has
    // something to join instead of hosting a lobby.
    snap.rooms = {room("j", "Join me", 1, 4)};
    // In the table a move of 0 means none is pending, and activate is -1 for nothing or the index
    // of the item to press, here the focused item 2. A held Return is consumed but presses
    // nothing. Of the pad buttons listed, only A sets the by-pad mark.
    struct Case {
        SDL_Event event;
        bool consumed;
        int move, activate;
        bool by_pad;
        std::vector<Type> actions;
        Screen::Dialog dialog;
    } cases[] = {
        {key(SDL_SCANCODE_RETURN), true, 0, 2, false, {}, Screen::Dialog::none},
        {key(SDL_SCANCODE_KP_ENTER), true, 0, 2, false, {}, Screen::Dialog::none},
        {key(SDL_SCANCODE_SPACE), true, 0, 2, false, {}, Screen::Dialog::none},
        {key(SDL_SCANCODE_RETURN, KMOD_NONE, true), true, 0, -1, false, {}, Screen::Dialog::none},
        {key(SDL_SCANCODE_TAB), true, Screen::move_next, -1, false, {}, Screen::Dialog::none},
        {key(SDL_SCANCODE_TAB, KMOD_LSHIFT), true, Screen::move_previous, -1, false, {}, Screen::Dialog::none},
        {key(SDL_SCANCODE_UP), true, Screen::move_up, -1, false, {}, Screen::Dialog::none},
        {key(SDL_SCANCODE_DOWN), true, Screen::move_down, -1, false, {}, Screen::Dialog::none},
        {key(SDL_SCANCODE_LEFT), true, Screen::move_left, -1, false, {}, Screen::Dialog::none},
        {key(SDL_SCANCODE_RIGHT), true, Screen::move_right, -1, false, {}, Screen::Dialog::none},
        {key(SDL_SCANCODE_F5), true, 0, -1, false, {Type::search_lan}, Screen::Dialog::none},
        {key(SDL_SCANCODE_A), false, 0, -1, false, {}, Screen::Dialog::none},
        {test::pad_down(SDL_CONTROLLER_BUTTON_A), true, 0, 2, true, {}, Screen::Dialog::none},
        {test::pad_down(SDL_CONTROLLER_BUTTON_X), true, 0, -1, false, {Type::join_room}, Screen::Dialog::none},
        {test::pad_down(SDL_CONTROLLER_BUTTON_Y), true, 0, -1, false, {Type::search_lan}, Screen::Dialog::none},
        {test::pad_down(SDL_CONTROLLER_BUTTON_START), true, 0, -1, false, {}, Screen::Dialog::host},
        {test::pad_down(SDL_CONTROLLER_BUTTON_DPAD_UP), true, Screen::move_up, -1, false, {}, Screen::Dialog::none},
        {test::pad_down(SDL_CONTROLLER_BUTTON_DPAD_DOWN), true, Screen::move_down, -1, false, {}, Screen::Dialog::none},
        {test::pad_down(SDL_CONTROLLER_BUTTON_DPAD_LEFT), true, Screen::move_left, -1, false, {}, Screen::Dialog::none},
        {test::pad_down(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), true, Screen::move_right, -1, false, {},
         Screen::Dialog::none},
        {test::pad_down(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), true, 0, -1, false, {Type::search_online},
         Screen::Dialog::none},
        {test::pad_down(SDL_CONTROLLER_BUTTON_GUIDE), true, 0, -1, false, {}, Screen::Dialog::none},
    };
    for (const Case& c : cases) {
        // A new screen for each case keeps dialogs and pending moves apart. The preferences file
        // is shared by the cases, though, and the left shoulder changes the network, so the
        // network is set here instead of being taken from the file.
        auto s = open();
        s->network_lan = true;
        s->focus = 2;
        // Cleared first, so that the check below sees the event itself turn the focus rings on.
        s->nav_active = false;
        // Opening a screen can already send an action, for instance a saved player name, and that
        // must not count for the event.
        sent.clear();
        EXPECT_EQ(s->process_event(c.event), c.consumed) << int(c.event.type) << " " << int(c.event.key.keysym.scancode);
        EXPECT_EQ(s->pending_move, c.move) << int(c.event.key.keysym.scancode) << "/" << int(c.event.cbutton.button);
        EXPECT_EQ(s->activate, c.activate) << int(c.event.key.keysym.scancode) << "/" << int(c.event.cbutton.button);
        EXPECT_EQ(s->activated_by_pad, c.by_pad);
        EXPECT_EQ(sent_types(), c.actions) << int(c.event.key.keysym.scancode) << "/" << int(c.event.cbutton.button);
        EXPECT_EQ(s->dialog, c.dialog);
        // The event type is tested before the scancode because SDL_Event is a union: the key
        // fields have a meaning only in a keyboard event. F5 starts a search without touching the
        // focus rings, hence the exception.
        const bool f5 = c.event.type == SDL_KEYDOWN && c.event.key.keysym.scancode == SDL_SCANCODE_F5;
        if (c.consumed && !f5) {
            EXPECT_TRUE(s->nav_active) << "keys and pads bring the focus rings back";
        }
    }
}

TEST_F(MultiplayerInput, BackClosesTheDialogLeavesTheRoomOrClosesTheScreen) {
    const SDL_Event backs[] = {key(SDL_SCANCODE_ESCAPE), key(SDL_SCANCODE_BACKSPACE),
                               test::pad_down(SDL_CONTROLLER_BUTTON_B)};
    for (const SDL_Event& back : backs) {
        snap = {};
        sent.clear();
        auto s = open();
        // open_dialog has to remember this focus, because the dialog's own items start again at 0;
        // closing it brings 3 back.
        s->focus = 3;
        s->open_dialog(Screen::Dialog::join_address);
        EXPECT_EQ(s->focus, 0);
        EXPECT_TRUE(s->process_event(back));
        EXPECT_EQ(s->dialog, Screen::Dialog::none);
        EXPECT_EQ(s->focus, 3) << "the page's focus comes back";
        EXPECT_TRUE(sent.empty());

        snap.room_id = "r";
        snap.launched = true;
        // The screen works on its own copy of the snapshot, so a change to snap has no effect
        // until refresh() fetches it.
        s->refresh();
        s->process_event(back);
        EXPECT_TRUE(s->done()) << "back to the running game";
        EXPECT_TRUE(sent.empty()) << "the party goes on";

        // Without a room, Back closes the screen and also sends close_lobby, unlike the running
        // game above, where nothing is sent.
        snap = {};
        auto browsing = open();
        sent.clear();
        browsing->process_event(back);
        EXPECT_TRUE(browsing->done());
        EXPECT_EQ(sent_types(), std::vector<Type>{Type::close_lobby});
    }
    auto s = open();
    sent.clear();
    // The held key is consumed all the same, so that it does not pass on to whatever lies behind
    // the screen.
    EXPECT_TRUE(s->process_event(key(SDL_SCANCODE_ESCAPE, KMOD_NONE, true)));
    EXPECT_FALSE(s->done()) << "a repeated Escape does nothing";
}

TEST_F(MultiplayerInput, TheStartButtonLaunchesForTheHostOrConfirmsTheDialog) {
    snap.room_id = "r";
    snap.hosting = true;
    // Launching needs a hosted room with at least one member; without this entry the button would
    // send nothing.
    snap.members = {member("r#0", "Ada", 0, true, true)};
    auto s = open();
    s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_START));
    EXPECT_EQ(sent_types(), std::vector<Type>{Type::launch});
    snap.hosting = false;
    s->refresh();
    // The count stays at the one launch sent before, since the snapshot no longer says that this
    // player is the host.
    s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_START));
    EXPECT_EQ(sent.size(), 1u) << "a guest cannot launch";
    s->open_dialog(Screen::Dialog::player_name);
    s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_START));
    // -2 asks for the dialog's confirm button. It differs from -1, nothing to press, and from the
    // item indices, which start at 0. An open dialog takes the button first, so a guest can use it
    // too.
    EXPECT_EQ(s->activate, -2);
}

TEST_F(MultiplayerInput, TheShouldersSwitchTheNetworkOrTheHostDialogsChoice) {
    snap.online_available = false;
    auto s = open();
    EXPECT_TRUE(s->network_lan);
    s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_LEFTSHOULDER));
    EXPECT_TRUE(s->network_lan) << "online is unavailable";
    snap.online_available = true;
    s->refresh();
    s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_LEFTSHOULDER));
    EXPECT_FALSE(s->network_lan);
    // The choice is written to the file at once, not when the screen closes.
    EXPECT_NE(testing::read_text(prefs()).find("network=online"), std::string::npos);
    s->open_dialog(Screen::Dialog::host);
    // The host dialog starts from the page's network, which is online by now. From here on it has
    // its own value, and the shoulders change that one instead of the page's.
    EXPECT_FALSE(s->host_on_lan);
    sent.clear();
    s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER));
    EXPECT_TRUE(s->host_on_lan);
    EXPECT_FALSE(s->network_lan) << "the dialog's choice only";
    EXPECT_TRUE(sent.empty());
}

TEST_F(MultiplayerInput, TheStickMovesOncePerPush) {
    auto s = open();
    // The steps share one screen, because the latch is what is being tested. A push counts above
    // 16000: 16001 moves and 16000 releases. Between 20000 and 16001 the stick is still held, so
    // no second move comes. Going from 16001 straight to -16001 moves at once, without a stop in
    // the centre. Axis 2 is consumed but never moves.
    struct Step {
        int axis, value, move;
    } steps[] = {
        {0, 20000, Screen::move_right}, {0, 30000, Screen::move_none}, {0, 16001, Screen::move_none},
        {0, 16000, Screen::move_none},  {0, 16001, Screen::move_right}, {0, -16001, Screen::move_left},
        {0, -20000, Screen::move_none}, {0, -16000, Screen::move_none}, {0, -16001, Screen::move_left},
        {1, -30000, Screen::move_up},   {1, -30000, Screen::move_none}, {1, 0, Screen::move_none},
        {1, 30000, Screen::move_down},  {2, 30000, Screen::move_none},
    };
    for (const Step& st : steps) {
        s->nav_active = false;
        EXPECT_TRUE(s->process_event(test::stick(st.axis, st.value)));
        EXPECT_EQ(s->pending_move, st.move) << st.axis << " " << st.value;
        EXPECT_EQ(s->nav_active, st.move != Screen::move_none);
        // No frame runs here to use the move up, so it is cleared by hand; otherwise the next step
        // would read the old one.
        s->pending_move = Screen::move_none;
    }
}

// ---- On-screen keyboard ----

TEST(MultiplayerKeyboard, TheKeyTableHas46KeysInTenColumnsAndFiveRows) {
    const std::vector<OskKey>& k = multiplayer_osk_keys();
    ASSERT_EQ(k.size(), 46u);
    std::string row0, row1, row2;
    // The first three rows hold ten keys each, so key i is in row i / 10 and column i % 10; key
    // 12, the e, is in row 1, column 2.
    for (int i = 0; i < 10; ++i) row0 += k[std::size_t(i)].lower;
    for (int i = 10; i < 20; ++i) row1 += k[std::size_t(i)].upper;
    for (int i = 20; i < 30; ++i) row2 += k[std::size_t(i)].lower;
    EXPECT_EQ(row0, "1234567890");
    EXPECT_EQ(row1, "QWERTYUIOP");
    EXPECT_EQ(row2, "asdfghjkl-");
    EXPECT_EQ(k[30].kind, OskKey::shift);
    EXPECT_EQ(k[31].lower, 'z');
    EXPECT_EQ(k[37].upper, 'M');
    EXPECT_EQ(k[38].lower, '.');
    EXPECT_EQ(k[39].lower, ':');
    // The bottom row has only six keys, but their spans fill the ten columns: 3 + 1 + 1 + 1 + 2 +
    // 2 = 10. The moves between rows rely on these columns and spans, not on the index.
    struct Wide {
        int index;
        OskKey::Kind kind;
        int column, span;
    } wide[] = {{40, OskKey::space, 0, 3}, {41, OskKey::character, 3, 1}, {42, OskKey::character, 4, 1},
                {43, OskKey::clear, 5, 1}, {44, OskKey::erase, 6, 2},     {45, OskKey::done, 8, 2}};
    for (const Wide& w : wide) {
        EXPECT_EQ(k[std::size_t(w.index)].kind, w.kind) << w.index;
        EXPECT_EQ(k[std::size_t(w.index)].row, 4);
        EXPECT_EQ(k[std::size_t(w.index)].column, w.column) << w.index;
        EXPECT_EQ(k[std::size_t(w.index)].span, w.span) << w.index;
    }
    EXPECT_EQ(k[41].lower, '\'');
    EXPECT_EQ(k[42].lower, '_');
    for (std::size_t i = 0; i < k.size(); ++i) {
        EXPECT_GE(k[i].column + k[i].span, 1);
        // column + span is the first column after the key, so 10 is allowed: Done starts at 8 and
        // is 2 wide.
        EXPECT_LE(k[i].column + k[i].span, 10) << i;
    }
}

using MultiplayerOsk = test::MultiplayerScreenTest;

TEST_F(MultiplayerOsk, MovesWrapRowsAndTheGridAndPickTheNearestKey) {
    auto s = open();
    s->open_osk(Screen::OskTarget::search_text, "Search lobbies", "", 95);
    EXPECT_EQ(s->osk_key, 10) << "the q key";
    // A move between rows looks from the middle of the current key, column + span / 2, for the key
    // nearest to that point in the other row; at equal distance the lower index wins. Done has its
    // middle at 8 + 1 = 9, where keys 38 and 39 meet, so 38 is taken. Space has 0 + 1.5, which
    // lies inside key 31 and not in shift.
    struct Step {
        int from, dx, dy, to;
        const char* why;
    } steps[] = {
        {10, -1, 0, 19, "Left from q: p (the row wraps)"},
        {19, 1, 0, 10, "Right from p: q"},
        {0, 0, -1, 40, "Up from 1: space (the grid wraps)"},
        {45, 0, -1, 38, "Up from Done (centre 9): the full stop, first of two touching keys"},
        {40, 0, -1, 31, "Up from space (centre 1.5): z, not shift"},
        {45, 1, 0, 40, "Right from Done wraps to space"},
        {40, 0, 1, 1, "Down from space (centre 1.5, the grid wraps): 2 holds the centre, 1 is 0.5 away"},
        {29, 0, 1, 39, "Down from -: colon"},
        {99, 0, 1, 8, "an index past the table is Done (centre 9): down wraps to 9, the first key touching it"},
    };
    for (const Step& st : steps) {
        // Each step sets its own start, so one wrong move does not spoil the ones after it.
        s->osk_key = st.from;
        s->osk_move(st.dx, st.dy);
        EXPECT_EQ(s->osk_key, st.to) << st.why;
    }
}

TEST_F(MultiplayerOsk, EditingCapitalisesTheFirstLetterKeepsTheLimitAndErasesWholeCharacters) {
    auto s = open();
    s->open_osk(Screen::OskTarget::dialog_text, "Your name", "", 4);
    // An empty text turns shift on, and the first letter turns it off again, so the keys a and s
    // give "As". Clearing the text turns it back on.
    EXPECT_TRUE(s->osk_shift);
    s->osk_press(20);  // a
    s->osk_press(21);  // s
    EXPECT_EQ(s->osk_text, "As");
    EXPECT_FALSE(s->osk_shift);
    // "As", a space and a 1 make four bytes, the whole limit, so the 2 and the second space are
    // dropped without changing the text.
    s->osk_press(40);  // space
    s->osk_press(0);   // 1
    s->osk_press(1);   // 2: beyond the limit of 4
    s->osk_press(40);
    EXPECT_EQ(s->osk_text, "As 1");
    s->osk_press(43);  // clear
    EXPECT_EQ(s->osk_text, "");
    EXPECT_TRUE(s->osk_shift);
    s->osk_press(30);  // shift
    EXPECT_FALSE(s->osk_shift);
    // Both sides of the valid range 0 to 45. The selected key stays 30, the last one really
    // pressed, so a bad index does not move the selection either.
    s->osk_press(-1);
    s->osk_press(46);
    EXPECT_EQ(s->osk_key, 30) << "keys outside the table are ignored";

    s->osk_limit = 63;
    // The last letter takes two bytes and the euro sign below three. Erasing has to go back over
    // the continuation bytes to the lead byte; removing a single byte would leave a broken
    // character in the text.
    s->osk_text = "ab\xC3\xA9";  // a, b, e acute
    s->osk_backspace();
    EXPECT_EQ(s->osk_text, "ab");
    s->osk_text = "\xE2\x82\xAC";  // the euro sign
    s->osk_press(44);              // Delete
    EXPECT_EQ(s->osk_text, "");
    // Erasing an empty text must do nothing, since there is no last byte to look at.
    s->osk_backspace();
    EXPECT_EQ(s->osk_text, "");

    s->osk_append(std::string("x\x01y\x7f\tz\xC3\xA9"));
    EXPECT_EQ(s->osk_text, "xyz\xC3\xA9") << "control bytes dropped, UTF-8 passes";
    s->osk_text = std::string(62, 'n');
    s->osk_append("\xC3\xA9");
    EXPECT_EQ(s->osk_text.size(), 63u) << "at the limit the rest is dropped";
}

TEST_F(MultiplayerOsk, OpeningOnTextStartsInLowerCaseAndCutsToTheLimit) {
    auto s = open();
    s->open_osk(Screen::OskTarget::dialog_text, "Server address", std::string(200, 'a'), 127);
    EXPECT_EQ(s->osk_text.size(), 127u);
    // Shift is only turned on for an empty text; here letters are already present.
    EXPECT_FALSE(s->osk_shift);
    EXPECT_EQ(s->osk_limit, 127u);
}

TEST_F(MultiplayerOsk, EventsEditTheCopyAndOnlyAcceptGivesItBack) {
    auto s = open();
    // The field keeps its own text while the keyboard edits osk_text, and this value shows at
    // which moment the field is written.
    s->dialog_text = "keep";
    s->open_osk(Screen::OskTarget::dialog_text, "Server address", "10.0", 127);
    clipboard = ".0.0.7\x01:47891";
    struct Step {
        SDL_Event event;
        std::string text;
    };
    SDL_Event text_input{};
    text_input.type = SDL_TEXTINPUT;
    // text is a fixed array inside the event, so the copy is bounded by its size and ends with a
    // zero byte.
    std::snprintf(text_input.text.text, sizeof text_input.text.text, "%s", "x");
    // Each step continues from the text the last one left. The paste loses its control byte. A
    // held Backspace keeps erasing, unlike a held Return or Escape. A plain V is consumed but adds
    // nothing, because typed characters arrive as SDL_TEXTINPUT; adding them here as well would
    // double each letter.
    const Step steps[] = {
        {key(SDL_SCANCODE_V, KMOD_LCTRL), "10.0.0.0.7:47891"},
        {key(SDL_SCANCODE_BACKSPACE, KMOD_NONE, true), "10.0.0.0.7:4789"},
        {text_input, "10.0.0.0.7:4789x"},
        {test::pad_down(SDL_CONTROLLER_BUTTON_X), "10.0.0.0.7:4789"},
        {test::pad_down(SDL_CONTROLLER_BUTTON_Y), "10.0.0.0.7:4789 "},
        {key(SDL_SCANCODE_V), "10.0.0.0.7:4789 "},
        {key(SDL_SCANCODE_F5), "10.0.0.0.7:4789 "},
    };
    for (const Step& st : steps) {
        EXPECT_TRUE(s->process_event(st.event));
        EXPECT_EQ(s->osk_text, st.text);
    }
    EXPECT_EQ(s->dialog_text, "keep") << "nothing is given back before accept";
    // Cancelling drops the edited copy, so the field still reads "keep".
    EXPECT_TRUE(s->process_event(key(SDL_SCANCODE_ESCAPE)));
    EXPECT_FALSE(s->osk_open);
    EXPECT_EQ(s->dialog_text, "keep") << "cancel";

    s->open_osk(Screen::OskTarget::search_text, "Search lobbies", "cave", 95);
    s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_LEFTSHOULDER));
    EXPECT_TRUE(s->osk_shift);
    // Key 10 is the q; with shift on it adds a capital to "cave".
    s->osk_key = 10;
    s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_A));
    EXPECT_EQ(s->osk_text, "caveQ");
    s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_DPAD_LEFT));
    EXPECT_EQ(s->osk_key, 19);
    // p is key 19 in column 9, and the key above it is 9, the 0. The stick uses the same
    // once-per-push latch as on the page.
    s->process_event(test::stick(1, -30000));
    EXPECT_EQ(s->osk_key, 9) << "stick up from p: 0";
    s->process_event(test::stick(1, -30000));
    EXPECT_EQ(s->osk_key, 9) << "held: no second move";
    // Accepting copies osk_text into the field named by the target, here the search text.
    s->process_event(test::pad_down(SDL_CONTROLLER_BUTTON_START));
    EXPECT_FALSE(s->osk_open);
    EXPECT_EQ(s->search_text, "caveQ");

    s->open_osk(Screen::OskTarget::search_text, "Search lobbies", "", 95);
    // No frame has been drawn, so the key rectangles used for the mouse are filled in by hand.
    // Only key 12, the e, gets an area.
    s->osk_key_rects.assign(46, {});
    s->osk_key_rects[12] = {100, 100, 150, 140};
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    // The far corner of the rectangle: both the right and the bottom edge still belong to the key.
    motion.motion.x = 150;
    motion.motion.y = 140;
    EXPECT_TRUE(s->process_event(motion));
    EXPECT_EQ(s->osk_key, 12) << "bounds included";
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = 120;
    click.button.y = 120;
    s->process_event(click);
    // A click presses the key under the pointer, and since the text was empty, shift makes it a
    // capital.
    EXPECT_EQ(s->osk_text, "E");
    click.button.button = SDL_BUTTON_RIGHT;
    s->process_event(click);
    EXPECT_FALSE(s->osk_open);
    EXPECT_EQ(s->search_text, "caveQ") << "the right button cancels";
    SDL_Event other{};
    other.type = SDL_DROPFILE;
    s->open_osk(Screen::OskTarget::search_text, "Search lobbies", "", 95);
    // An event the keyboard has no use for is handed back, unlike the keys without a function
    // above, which are consumed.
    EXPECT_FALSE(s->process_event(other));
    // Otherwise a Return still held from opening the keyboard would close it again at once.
    s->process_event(key(SDL_SCANCODE_RETURN, KMOD_NONE, true));
    EXPECT_TRUE(s->osk_open) << "a repeated Return does not accept";
    s->process_event(key(SDL_SCANCODE_KP_ENTER));
    EXPECT_FALSE(s->osk_open);
}

TEST_F(MultiplayerOsk, APasteStopsAtTheFieldsLimit) {
    auto s = open();
    // 60 of 63 bytes are used, so "abc" fits and "def" is cut off; the paste is shortened, not
    // refused. The right Ctrl key works like the left one.
    s->open_osk(Screen::OskTarget::dialog_text, "Your name", std::string(60, 'n'), 63);
    clipboard = "abcdef";
    s->process_event(key(SDL_SCANCODE_V, KMOD_RCTRL));
    EXPECT_EQ(s->osk_text, std::string(60, 'n') + "abc");
    clipboard.clear();
    s->osk_text.clear();
    s->process_event(key(SDL_SCANCODE_V, KMOD_LCTRL));
    EXPECT_EQ(s->osk_text, "") << "an empty clipboard pastes nothing";
}

}  // namespace
}  // namespace qel
