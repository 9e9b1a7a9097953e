// The binding capture in headless interface frames, fed SDL events as the
// interface shell feeds them: which inputs bind, which cancel and which are
// swallowed, which controller may answer for the player, the trigger that
// must be let go first, a removed controller, and the Edit binding popup
// opening from a chip and closing when the capture ends.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

using test::MenuRig;

// With `repeat` set this is the press SDL sends again while a key stays down; the cases expect
// such a press to be swallowed without binding or cancelling.
SDL_Event key(SDL_Scancode sc, bool repeat = false) {
    SDL_Event e = MenuRig::key_event(sc, true);
    e.key.repeat = repeat ? 1 : 0;
    return e;
}
// Controllers by their menu ids (SDL's instance id + 1).
SDL_Event button(std::uint32_t pad, int b) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    // Menu id 41 becomes SDL instance id 40 here, so the capture's own +1 leads back to the id in
    // the controller list. The zeroed event leaves the other fields at 0.
    e.cbutton.which = SDL_JoystickID(pad - 1);
    e.cbutton.button = std::uint8_t(b);
    return e;
}
SDL_Event axis(std::uint32_t pad, int a, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = SDL_JoystickID(pad - 1);
    e.caxis.axis = std::uint8_t(a);
    // SDL axis values are 16 bits wide, so `value` must lie in -32768 to 32767. A trigger rests at
    // 0 and reaches 32767.
    e.caxis.value = std::int16_t(value);
    return e;
}
SDL_Event removed(std::uint32_t pad) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERDEVICEREMOVED;
    // For a removal SDL puts the instance id in `which`, so the same -1 applies as for buttons and
    // axes.
    e.cdevice.which = SDL_JoystickID(pad - 1);
    return e;
}
SDL_Event text_input() {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The zeroed event ends the text after this one letter. W is a key that can bind, so the case
    // shows that the text event itself binds nothing.
    e.text.text[0] = 'w';
    return e;
}

// Two controllers no SDL device stands behind: 41 drives player 1, 42 no one.
constexpr std::uint32_t kSeated = 41, kOther = 42;

// `consumed` is what the rig's send must return. Key, button, axis and text steps expect true,
// while a removal expects false even when it ends the capture.
struct Step {
    SDL_Event event;
    bool consumed;
};

// The steps go in one after another on a fresh menu, and the last three fields are checked once,
// after the last step. Phase 0 means the capture is over and 2 that it is still listening.
struct Case {
    const char* name;
    bool controller;                     // the controller binding of Fight (else its key)
    std::string device;                  // player 1's pN_gamepad_device
    std::vector<Step> steps;
    std::string binding;                 // Fight's binding of that kind afterwards
    std::uint32_t phase;                 // the capture's phase afterwards
    std::string status;
};

TEST(BindingCapture, EachInputBindsCancelsOrIsSwallowedAsTheCaptureWants) {
    // Player 1's default bindings of Fight, the values a cancelled or ignored input must leave in
    // place. A change of those defaults has to be made here too.
    const std::string key_before = "J", pad_before = "south";
    const std::vector<Case> cases = {
        {"a key binds by its name", false, "auto", {{key(SDL_SCANCODE_W), true}}, "W", 0,
         "Binding updated; the previous action was swapped"},
        {"Escape cancels", false, "auto", {{key(SDL_SCANCODE_ESCAPE), true}}, key_before, 0, "Binding edit cancelled"},
        {"F1 cancels", false, "auto", {{key(SDL_SCANCODE_F1), true}}, key_before, 0, "Binding edit cancelled"},
        {"Guide on any controller cancels a keyboard capture", false, "auto",
         {{button(kOther, SDL_CONTROLLER_BUTTON_GUIDE), true}}, key_before, 0, "Binding edit cancelled"},
        {"a key repeat neither binds nor cancels", false, "auto",
         {{key(SDL_SCANCODE_RETURN, true), true}, {key(SDL_SCANCODE_ESCAPE, true), true}}, key_before, 2, ""},
        {"typed text is swallowed", false, "auto", {{text_input(), true}}, key_before, 2, ""},
        {"a key without a name is ignored", false, "auto", {{key(SDL_SCANCODE_UNKNOWN), true}}, key_before, 2, ""},
        {"a button is swallowed by a keyboard capture", false, "auto",
         {{button(kSeated, SDL_CONTROLLER_BUTTON_A), true}}, key_before, 2, ""},
        {"only the seated controller answers for auto", true, "auto",
         {{button(kOther, SDL_CONTROLLER_BUTTON_Y), true}, {button(kSeated, SDL_CONTROLLER_BUTTON_X), true}}, "west",
         0, "Binding updated; the previous action was swapped"},
        {"a key is swallowed by a controller capture", true, "auto", {{key(SDL_SCANCODE_J), true}}, pad_before, 2, ""},
        {"a lone stick click binds", true, "auto", {{button(kSeated, SDL_CONTROLLER_BUTTON_LEFTSTICK), true}},
         "left_stick", 0, "Binding updated"},
        {"a button past the table is ignored", true, "auto", {{button(kSeated, 26), true}}, pad_before, 2, ""},
        {"the chosen controller answers, the seated one not", true, "pad-b",
         {{button(kSeated, SDL_CONTROLLER_BUTTON_B), true}, {button(kOther, SDL_CONTROLLER_BUTTON_BACK), true}},
         "back", 0, "Binding updated; the previous action was swapped"},
        {"keyboard only: no controller answers", true, "none",
         {{button(kSeated, SDL_CONTROLLER_BUTTON_A), true}, {button(kOther, SDL_CONTROLLER_BUTTON_A), true}},
         pad_before, 2, ""},
        {"a ready trigger binds on its first press", true, "auto",
         {{axis(kSeated, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16001), true}}, "left_trigger", 0, "Binding updated"},
        {"a half press does not bind", true, "auto", {{axis(kSeated, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16000), true}},
         pad_before, 2, ""},
        {"the sticks never bind", true, "auto",
         {{axis(kSeated, SDL_CONTROLLER_AXIS_LEFTX, 32767), true}, {axis(kSeated, SDL_CONTROLLER_AXIS_RIGHTY, -32768), true}},
         pad_before, 2, ""},
        {"removing the answering controller ends the capture", true, "auto", {{removed(kSeated), false}}, pad_before, 0,
         "Controller disconnected; binding unchanged"},
        {"removing another controller does nothing", true, "auto", {{removed(kOther), false}}, pad_before, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuRig rig({}, [](PcMenuCallbacks& cb) {
            // The last field is the seat: 0 is player 1 and -1 is nobody. With "auto" pad-a must
            // therefore answer, and pad-b does so just when its id is chosen.
            cb.gamepads = [] { return std::vector<MenuGamepad>{{"pad-a", "Pad A", kSeated, 0}, {"pad-b", "Pad B", kOther, -1}}; };
        });
        rig.menu->open();
        rig.menu->set_tab(3);
        rig.frame(2);
        PcMenu::Impl& m = rig.impl();
        // Written to the draft after the menu opened, so the capture has to follow the choice on
        // the page before it is applied.
        rig.menu->draft().gamepad_device[0] = c.device;
        m.capture.player = 0;
        m.capture.action = 4;  // Fight
        m.capture.controller = c.controller;
        // Phase 1 is the popup showing the binding; start_capture moves on to 2, which is where
        // the cases whose input is ignored remain.
        m.capture.phase = 1;
        m.start_capture();
        ASSERT_TRUE(rig.menu->capturing());
        // The order of the steps matters. If the other pad's Y had bound, the capture would have
        // ended before the seated pad's X, and Fight would not read "west".
        for (const Step& s : c.steps) EXPECT_EQ(rig.send(s.event), s.consumed) << s.event.type;
        const PcSettings& d = rig.menu->draft();
        // Player 1 is row 0 and Fight is column 4 in both tables; the capture's kind picks the
        // table to look in.
        EXPECT_EQ((c.controller ? d.pad_bindings : d.key_bindings)[0][4], c.binding);
        EXPECT_EQ(m.capture.phase, c.phase);
        EXPECT_EQ(rig.menu->status_note(), c.status);
        EXPECT_TRUE(rig.menu->is_open()) << "no capture input leaves the menu";
    }
}

TEST(BindingCapture, AHeldTriggerBindsOnlyAfterItFellBelowTheReleaseLevel) {
    MenuRig rig({}, [](PcMenuCallbacks& cb) {
        cb.gamepads = [] { return std::vector<MenuGamepad>{{"pad-a", "Pad A", kSeated, 0}}; };
    });
    rig.menu->open();
    PcMenu::Impl& m = rig.impl();
    // Action 5 is Magic. The player stays at the capture's default, and the last check looks for
    // the binding in player 1's row.
    m.capture.action = 5;
    m.capture.controller = true;
    m.start_capture();
    // As start_capture finds a right trigger pressed on a real controller.
    m.capture.trigger_ready[kSeated] = {true, false};
    // None of these may bind. 32767 and 20000 are the old press, and 5000 and 4000 are not yet
    // below the release level, so 30000 still counts as that press. 3999 then arms the trigger
    // without binding, and 16001, one past the press level, binds.
    for (int v : {32767, 20000, 5000, 4000, 30000}) {
        rig.send(axis(kSeated, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, v));
        EXPECT_TRUE(rig.menu->capturing()) << v;
    }
    rig.send(axis(kSeated, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 3999));
    EXPECT_TRUE(rig.menu->capturing()) << "released, not yet pressed";
    rig.send(axis(kSeated, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16001));
    EXPECT_FALSE(rig.menu->capturing());
    EXPECT_EQ(rig.menu->draft().pad_bindings[0][5], "right_trigger");
}

TEST(BindingCapture, TheChipOpensThePopupAndEscapeOrCancelCloseIt) {
    // Turned on before the first frame because modal() reads the log's lines rather than the
    // menu's state.
    ui_layout::log().enabled = true;
    MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(3);
    rig.frame(2);
    PcMenu::Impl& m = rig.impl();
    // It answers for the last frame drawn, so frames must run between a change of the capture and
    // the next question.
    const auto modal = [] { return ui_layout::log().lines.find("R\tmodal\tmodal\t") != std::string::npos; };
    EXPECT_FALSE(modal());
    // As a chip does.
    m.capture = {};
    m.capture.action = 4;
    // A request that the next frame acts on: the popup is drawn by the frames below, not by this
    // assignment.
    m.capture.open_popup = true;
    m.capture.phase = 1;
    rig.frame(2);
    EXPECT_TRUE(modal());
    EXPECT_FALSE(rig.menu->capturing()) << "the popup shows the binding first";
    // Escape is taken although the capture is not listening yet. The note changes at once, but the
    // popup leaves the log with the frames that follow.
    EXPECT_TRUE(rig.send(key(SDL_SCANCODE_ESCAPE)));
    EXPECT_EQ(rig.menu->status_note(), "Binding edit cancelled");
    rig.frame(2);
    EXPECT_FALSE(modal());
    EXPECT_TRUE(rig.menu->is_open());

    // Change binding (the popup's default focus) listens; Cancel capture ends it.
    m.capture.open_popup = true;
    // The action is not set again: it is still 4 from the first round, which is why G ends up in
    // Fight's slot below.
    m.capture.phase = 1;
    rig.frame(2);
    rig.key(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(rig.menu->capturing());
    EXPECT_EQ(rig.menu->draft().key_bindings[0][4], "J") << "the held Return binds nothing";
    rig.key(SDL_SCANCODE_G);
    EXPECT_FALSE(rig.menu->capturing());
    EXPECT_EQ(rig.menu->draft().key_bindings[0][4], "G");
    rig.frame(2);
    EXPECT_FALSE(modal());

    // The menu closing ends a capture.
    m.capture.open_popup = true;
    // Starts in the listening phase directly, without start_capture. After close() no frame runs
    // before the check, so closing itself must reset the phase.
    m.capture.phase = 2;
    rig.frame();
    rig.menu->close();
    EXPECT_EQ(m.capture.phase, 0u);
    // The log is shared by the whole process. The checks above are all EXPECTs, so a failed one
    // still reaches this line.
    ui_layout::log().enabled = false;
}

// Regression: with the keyboard alone, a second Return in the frame after
// the tap that opened the popup merged with that tap, and the popup never
// started listening.
TEST(BindingCapture, TheKeyboardAloneRebindsFromTheChipHoweverQuicklyTheKeysFollow) {
    // With 1 the second Return comes right after the frame that handled the first; 3 leaves the
    // popup time to settle. Both must end in the same binding.
    for (const int frames_between : {1, 3}) {
        MenuRig rig;
        rig.menu->open();
        rig.menu->set_tab(3);
        rig.frame(3);
        PcMenu::Impl& m = rig.impl();
        // Walks the focus down until the page's subject is Fight. The bound of 60 presses ends the
        // loop if the row is not reached, and the ASSERT then stops the test.
        for (int i = 0; i < 60 && !(m.subject_valid && m.subject.label == "Fight"); ++i) rig.key(SDL_SCANCODE_DOWN);
        ASSERT_EQ(m.subject.label, "Fight");
        // Press and release go in with no frame asked for between them, as a tap shorter than a
        // frame does.
        const auto tap = [&](SDL_Scancode sc, int frames) {
            rig.hold(sc, true);
            rig.hold(sc, false);
            rig.frame(frames);
        };
        tap(SDL_SCANCODE_RETURN, frames_between);  // the keyboard chip
        EXPECT_EQ(m.capture.phase, 1u);
        // This Return must count as a press of its own on the popup's focused button; otherwise
        // the phase stays at 1 and the G below binds nothing.
        tap(SDL_SCANCODE_RETURN, 3);  // "Change binding"
        EXPECT_TRUE(rig.menu->capturing()) << frames_between << " frame(s) between the taps";
        tap(SDL_SCANCODE_G, 2);
        EXPECT_EQ(rig.menu->draft().key_bindings[0][4], "G") << frames_between << " frame(s) between the taps";
    }
}

}  // namespace
}  // namespace qel
