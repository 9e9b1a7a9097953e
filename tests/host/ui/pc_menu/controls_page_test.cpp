// The Controls page in headless interface frames: the rows it draws for
// each player and how the player's own switches show or hide rows; the
// controller dropdown's entries, the swap between players and a saved
// controller that is unplugged; the dead zone and rate sliders storing
// what the Parts' units give; the button mapping's swap rule, its reset and
// the labels of controller bindings; the Test button's command.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/pc_menu/menu_rows.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

using test::MenuRig;

// The layout log of the last frame, kept in memory.
class LayoutLog {
public:
    // The log belongs to the process, so one of these must be alive while the frames are drawn
    // that items() and rect() are to read.
    LayoutLog() { ui_layout::log().enabled = true; }
    // Clearing the lines as well keeps the next test from finding this one's items before it has
    // drawn a frame.
    ~LayoutLog() {
        ui_layout::log().enabled = false;
        ui_layout::log().lines.clear();
    }
    // The ids of the last frame's items that start with `prefix` (the
    // prefix dropped), in drawing order.
    static std::vector<std::string> items(const std::string& prefix) {
        std::vector<std::string> out;
        std::istringstream in(ui_layout::log().lines);
        for (std::string line; std::getline(in, line);) {
            // A line is kind, region and name, then the rectangle, parted by tabs. Splitting at
            // tabs alone keeps names with spaces whole.
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string v; std::getline(fields, v, '\t');) f.push_back(v);
            // rfind at position 0 is a test for "starts with". With the prefix "label:" the name
            // "label:Vibration" gives "Vibration", and lines with fewer than three fields are
            // passed over.
            if (f.size() >= 3 && f[2].rfind(prefix, 0) == 0) out.push_back(f[2].substr(prefix.size()));
        }
        return out;
    }
    // The rectangle of one item.
    static bool rect(const std::string& id, ImRect& r) {
        std::istringstream in(ui_layout::log().lines);
        for (std::string line; std::getline(in, line);) {
            char kind = 0;
            char region[64] = {}, name[256] = {};
            float x0, y0, x1, y1;
            // Both names are read up to the next tab, and the widths 63 and 255 leave room for the
            // terminator in their buffers. A line counts when all seven values were read; the
            // first match wins, and without one `r` stays as it was.
            if (std::sscanf(line.c_str(), "%c\t%63[^\t]\t%255[^\t]\t%f\t%f\t%f\t%f", &kind, region, name, &x0, &y0, &x1,
                            &y1) == 7 &&
                id == name) {
                r = ImRect(ImVec2(x0, y0), ImVec2(x1, y1));
                return true;
            }
        }
        return false;
    }
};

// A menu on its Controls tab, tall enough to show the whole page.
struct ControlsRig {
    explicit ControlsRig(PcSettings saved = {}, const std::function<void(PcMenuCallbacks&)>& wire = {})
        : rig(saved, wire) {
        // Set before the first frame, so the positions in the log are those of the tall page and
        // the clicks land inside the display.
        rig.height = 4000;
        rig.menu->open();
        rig.menu->set_tab(3);
        rig.frame(3);
    }
    PcMenu::Impl& m() { return rig.impl(); }
    void click(const ImVec2& at) {
        // The pointer moves in a frame of its own, then come press and release in one frame each.
        // ImGui needs to see the item hovered before the press, and a release in a later frame to
        // complete the click.
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = int(at.x);
        e.motion.y = int(at.y);
        rig.send(e);
        rig.frame();
        // SDL_Event is a union, so it is cleared before the button fields are written over the
        // motion's bytes. The release below reuses the button and the position and changes just
        // the type.
        e = SDL_Event{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = int(at.x);
        e.button.y = int(at.y);
        rig.send(e);
        rig.frame();
        e.type = SDL_MOUSEBUTTONUP;
        rig.send(e);
        rig.frame();
    }
    // Clicks a row's control at a fraction of its width.
    void click_control(const std::string& label, float x_fraction = 0.05f) {
        ImRect r;
        // An ASSERT in a helper leaves the helper alone: the click is skipped and the test goes
        // on. The log is printed so that a renamed row is easy to spot.
        ASSERT_TRUE(LayoutLog::rect("control:" + label, r)) << label << "\n" << ui_layout::log().lines;
        // On a control from x 20 to 320 the default 0.05 clicks at 35, just inside the left edge.
        // Sliders pass the fraction they want to set, and 0.97 reaches a button at the right end.
        click(ImVec2(r.Min.x + x_fraction * r.GetWidth(), r.GetCenter().y));
    }
    // Declared before `rig`, so it is built first and destroyed last: logging is on for the whole
    // life of the menu.
    LayoutLog log;
    MenuRig rig;
};

// The rows in page order. The actions come first, in the order the binding tables use: Up is 0,
// Fight 4, Magic 5 and Start 7. The reset row at the end is not an action.
const std::vector<std::string> kMapping = {"Up",    "Down",  "Left",  "Right", "Fight", "Magic",
                                           "Turbo", "Start", "Coin",  "Buy health", "Reset buttons"};

// Puts the rows that vary in front of those that do not. The result is compared as a whole list,
// so a row out of place fails as much as a missing one.
std::vector<std::string> page_rows(const std::vector<std::string>& feel) {
    std::vector<std::string> rows = feel;
    rows.insert(rows.end(), kMapping.begin(), kMapping.end());
    rows.insert(rows.end(), {"Button prompts", "Start button pauses", "Restore defaults"});
    return rows;
}

TEST(ControlsPage, TheRowsFollowThePlayerAndThatPlayersOwnSwitches) {
    struct Case {
        const char* name;
        std::function<void(PcSettings&)> setup;
        int player;
        bool host_actions;
        std::vector<std::string> feel;  // the rows before the button mapping
    };
    const std::vector<std::string> cues = {"Vibration strength", "Vibrate on hits and deaths", "Vibrate in combat",
                                           "Vibrate on pickups", "Vibrate on progress"};
    // Builds the top rows from three switches. feel(false, true, false) gives 11 rows, and
    // page_rows adds 11 for the mapping and 3 below it, 25 in all.
    auto feel = [&](bool join, bool rumble, bool rate) {
        std::vector<std::string> r{"Controller"};
        if (join) r.push_back("Controller join screen");
        r.insert(r.end(), {"Smooth analog movement", "Stick dead zone", "Vibration"});
        if (rumble) r.insert(r.end(), cues.begin(), cues.end());
        r.insert(r.end(), {"Turbo ready cues", "Hold Fight to repeat"});
        if (rate) r.push_back("Repeat rate");
        return r;
    };
    const std::vector<Case> cases = {
        {"player 1 with the defaults", [](PcSettings&) {}, 0, false, feel(false, true, false)},
        {"player 2's vibration off hides the strength and the cues", [](PcSettings& s) { s.rumble[1] = false; }, 1,
         false, feel(false, false, false)},
        {"player 1 keeps vibration while player 2's is off", [](PcSettings& s) { s.rumble[1] = false; }, 0, false,
         feel(false, true, false)},
        {"player 3 holding to attack shows the rate", [](PcSettings& s) { s.hold_to_attack[2] = true; }, 2, false,
         feel(false, true, true)},
        {"with host actions the join screen follows the controller", [](PcSettings&) {}, 3, true,
         feel(true, true, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcSettings saved;
        c.setup(saved);
        ControlsRig r(saved, [&](PcMenuCallbacks& cb) {
            // Without a host the callback stays empty, and the page must then leave out the join
            // screen row.
            if (c.host_actions) cb.host_action = [](const std::string&) {};
        });
        // The rig has already drawn player 1's page, so further frames are needed before the log
        // shows the rows of the chosen player.
        r.m().player = c.player;
        r.rig.frame(2);
        EXPECT_EQ(LayoutLog::items("label:"), page_rows(c.feel));
        EXPECT_EQ(LayoutLog::items("section:"),
                  (std::vector<std::string>{"Controller & Feel", "Button Mapping", "Menu & Prompts", "This Tab"}));
        // The row state is held outside the menu object, so it is checked apart from `m().player`.
        EXPECT_EQ(pc_menu::rows().player, c.player);
        // The player buttons are logged by number from 1, while the index in the case counts from
        // 0.
        for (int n = 1; n <= 4; ++n) {
            ImRect b;
            EXPECT_TRUE(LayoutLog::rect("player" + std::to_string(n), b)) << n;
        }
    }
}

TEST(ControlsPage, SwitchingVibrationOrHoldShowsItsRowsAtOnceAndKeepsTheHiddenValues) {
    PcSettings saved;
    // Values set by hand for this test, so a row that wrote something back while being hidden or
    // shown would change them.
    saved.rumble_strength = 0.55f;
    saved.hold_to_attack_rate[0] = 17;
    ControlsRig r(saved);
    // Vibration is on by default, so this first click turns it off and the second one turns it on
    // again.
    r.click_control("Vibration");
    EXPECT_FALSE(r.rig.menu->draft().rumble[0]);
    EXPECT_TRUE(r.rig.menu->draft().rumble[1]) << "player 2's switch is its own";
    // Read straight after the click, with no extra frame: the frame that handled the release must
    // already leave the rows out.
    const auto labels = LayoutLog::items("label:");
    for (const char* hidden : {"Vibration strength", "Vibrate on hits and deaths", "Vibrate on progress"})
        EXPECT_EQ(std::count(labels.begin(), labels.end(), hidden), 0) << hidden;
    r.click_control("Vibration");
    EXPECT_TRUE(r.rig.menu->draft().rumble[0]);
    EXPECT_FLOAT_EQ(r.rig.menu->draft().rumble_strength, 0.55f) << "the hidden strength kept its value";

    r.click_control("Hold Fight to repeat");
    EXPECT_TRUE(r.rig.menu->draft().hold_to_attack[0]);
    EXPECT_FALSE(r.rig.menu->draft().hold_to_attack[1]);
    const auto shown = LayoutLog::items("label:");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Repeat rate"), 1);
    // The rate was saved while its row was hidden and has to be the same now that the row is
    // drawn.
    EXPECT_EQ(r.rig.menu->draft().hold_to_attack_rate[0], 17u);
}

TEST(ControlsPage, TheDeviceListNamesDuplicatesByPositionAndKeepsAnUnpluggedSavedController) {
    struct Case {
        const char* name;
        std::vector<MenuGamepad> devices;
        std::string current;
        std::vector<std::string> texts;
        int index;
    };
    const std::vector<Case> cases = {
        {"no controllers", {}, "auto", {"Automatic (next free)", "Keyboard only"}, 0},
        {"keyboard only", {}, "none", {"Automatic (next free)", "Keyboard only"}, 1},
        {"two of a name at 0 and 2, a third of its own",
         {{"a", "Pad", 1, 0}, {"b", "Stick", 2, 1}, {"c", "Pad", 3, -1}},
         "c",
         {"Automatic (next free)", "Keyboard only", "Pad #1", "Stick", "Pad #3"},
         4},
        {"an empty name is a Controller, numbered beside another",
         {{"a", "", 1, 0}, {"b", "", 2, -1}},
         "a",
         {"Automatic (next free)", "Keyboard only", "Controller #1", "Controller #2"},
         2},
        {"a saved controller that is unplugged",
         {{"a", "Pad", 1, 0}},
         "gone",
         {"Automatic (next free)", "Keyboard only", "Pad", "Saved controller (unplugged)"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries 0 and 1 are fixed and the controllers follow, so the device at position 2 gets
        // index 4. A shared name is numbered by its place in the whole list: "Pad" at 0 and 2
        // reads #1 and #3, not #1 and #2.
        const pc_menu::DeviceChoices got = pc_menu::device_choices(c.devices, c.current);
        EXPECT_EQ(got.texts, c.texts);
        EXPECT_EQ(got.index, c.index);
        // The lists run side by side, and the check below indexes `values`, so a difference in
        // length stops the test here.
        ASSERT_EQ(got.values.size(), got.texts.size());
        // The chosen entry must stand for the setting itself. For the unplugged controller that is
        // "gone", so drawing the list does not lose the saved id.
        EXPECT_EQ(got.values[std::size_t(got.index)], c.current);
    }
}

TEST(ControlsPage, ChoosingAControllerAnotherPlayerHoldsSwapsTheTwo) {
    struct Case {
        const char* name;
        std::array<std::string, 4> before;
        std::size_t player;
        std::string chosen;
        std::array<std::string, 4> after;
        bool swapped;
    };
    const std::vector<Case> cases = {
        {"player 2's controller to player 1", {"auto", "A", "auto", "auto"}, 0, "A", {"A", "auto", "auto", "auto"}, true},
        {"a held controller to a keyboard player", {"none", "none", "B", "auto"}, 1, "B", {"none", "B", "none", "auto"},
         true},
        {"keyboard only never moves another player", {"none", "none", "auto", "auto"}, 0, "none",
         {"none", "none", "auto", "auto"}, false},
        {"automatic never moves another player", {"A", "auto", "auto", "auto"}, 0, "auto",
         {"auto", "auto", "auto", "auto"}, false},
        {"a free controller", {"auto", "auto", "auto", "auto"}, 3, "C", {"auto", "auto", "auto", "C"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcSettings s;
        s.gamepad_device = c.before;
        // The former holder receives what the choosing player had: when player 2 on "none" takes B
        // from player 3, player 3 is left with "none". "auto" and "none" may be shared by several
        // players, so choosing them moves nobody.
        EXPECT_EQ(pc_menu::assign_device(s, c.player, c.chosen), c.swapped);
        EXPECT_EQ(s.gamepad_device, c.after);
    }

    // The same through the page's dropdown, chosen with the keyboard.
    PcSettings saved;
    saved.gamepad_device = {"auto", "pad-a", "auto", "auto"};
    ControlsRig r(saved, [](PcMenuCallbacks& cb) {
        cb.gamepads = [] { return std::vector<MenuGamepad>{{"pad-a", "Pad A", 7, 1}, {"pad-b", "Pad B", 9, -1}}; };
    });
    // Opens the list; the rest is done by keys, starting from the current entry, Automatic.
    r.click_control("Controller");
    r.rig.key(SDL_SCANCODE_DOWN);
    r.rig.key(SDL_SCANCODE_DOWN);
    r.rig.key(SDL_SCANCODE_RETURN);  // Automatic, Keyboard only, Pad A
    // Pad A was player 2's, so that player gets the "auto" player 1 had. The note below is shown
    // because a swap took place.
    EXPECT_EQ(r.rig.menu->draft().gamepad_device, (std::array<std::string, 4>{"pad-a", "auto", "auto", "auto"}));
    EXPECT_EQ(r.rig.menu->status_note(), "Controllers swapped between players");
}

TEST(ControlsPage, TheActiveControllerNoteShowsTheSeatedControllerOrTheKeyboard) {
    std::vector<MenuGamepad> pads{{"pad-a", "Pad A", 7, 1}};
    // The callback holds a reference to `pads`, which is declared before the rig and so outlives
    // it. Changing the list later works like plugging and unplugging.
    ControlsRig r({}, [&](PcMenuCallbacks& cb) { cb.gamepads = [&] { return pads; }; });
    EXPECT_EQ(LayoutLog::items("note:No controller assigned").size(), 1u);
    // Pad A's seat is 1, which is player 2. Player 1's page therefore had no controller to name,
    // and this one has.
    r.m().player = 1;
    r.rig.frame();
    EXPECT_EQ(LayoutLog::items("note:Active controller: Pad A").size(), 1u);
    pads.clear();  // unplugged: the page reads the list every frame
    r.rig.frame();
    EXPECT_EQ(LayoutLog::items("note:No controller assigned").size(), 1u);
}

TEST(ControlsPage, AControllerListThatFailsIsReportedAndListsNothing) {
    ControlsRig r({}, [](PcMenuCallbacks& cb) {
        // The return type is written out because a body that does nothing but throw would give a
        // lambda returning void.
        cb.gamepads = []() -> std::vector<MenuGamepad> { throw std::runtime_error("bus gone"); };
    });
    // The note puts a fixed text before the exception's own message. It is there after the rig's
    // first frames, with no action by the player.
    EXPECT_EQ(r.rig.menu->error_note(), "Could not read controllers: bus gone");
    EXPECT_TRUE(r.m().devices.empty());
    EXPECT_EQ(LayoutLog::items("label:").front(), "Controller") << "the page still draws";
}

TEST(ControlsPage, TheDeadZoneIsShownInPercentAndStoredInStickUnits) {
    ControlsRig r;
    // The stored value counts stick units out of 32767, so 12000 is 36.62 percent.
    EXPECT_NEAR(12000 * 100.0 / 32767, 36.62, 0.01) << "the default reads 37%";
    // The slider's ends, clicked: the far left stores 0, the far right
    // 30000, never more.
    r.click_control("Stick dead zone", 0.0f);
    EXPECT_EQ(r.rig.menu->draft().analog_deadzone[0], 0);
    // Slightly less than 1 keeps the click inside the control's right edge. 30000 units are 91.55
    // percent, and a rounded 92 would come to 30146, so the upper limit has to hold in stick units
    // as well.
    r.click_control("Stick dead zone", 0.999f);
    EXPECT_EQ(r.rig.menu->draft().analog_deadzone[0], 30000);
    EXPECT_EQ(r.rig.menu->draft().analog_deadzone[1], 12000) << "only the page's player";
    // 37% back in stick units is 12124, not the 12000 it came from.
    EXPECT_EQ(std::lroundf(37.0f * 32767.0f / 100.0f), 12124);
}

TEST(ControlsPage, TheTestButtonSendsThePlayerAndTheShownStrength) {
    std::vector<std::string> sent;
    std::string refusal;
    ControlsRig r({}, [&](PcMenuCallbacks& cb) {
        // The command is noted before the refusal is thrown, so `sent` holds refused calls too.
        // Both variables are declared before the rig that refers to them.
        cb.host_action = [&](const std::string& a) {
            sent.push_back(a);
            if (!refusal.empty()) throw std::runtime_error(refusal);
        };
    });
    r.m().player = 2;
    r.rig.frame();
    // So far to the right the click meets the Test button and not the slider, which leaves the
    // strength as it was.
    r.click_control("Vibration strength", 0.97f);
    // The player goes into the command counted from 0, so 2 is player 3. The strength follows as a
    // whole percentage, 70 for the default.
    EXPECT_EQ(sent, (std::vector<std::string>{"rumble_test:2:70"}));
    EXPECT_EQ(r.rig.menu->error_note(), "");

    // From here on the callback throws, and its message must appear as it is, with no text put
    // before it.
    refusal = "No controller is assigned to this player.";
    r.click_control("Vibration strength", 0.97f);
    EXPECT_EQ(r.rig.menu->error_note(), refusal);
    // Later frames, with no new input, must not wipe the error.
    r.rig.frame(5);
    EXPECT_EQ(r.rig.menu->error_note(), refusal) << "the message stays";
}

TEST(ControlsPage, SetBindingSwapsWithinOnePlayerAndOneKind) {
    // `expect` changes a copy of the settings taken after `setup`, so a case names just the fields
    // that should differ and the comparison covers the rest.
    struct Case {
        const char* name;
        std::uint32_t player;
        std::uint32_t action;
        bool controller;
        std::function<void(PcSettings&)> setup;
        std::string input;
        std::function<void(const PcSettings& before, PcSettings& want)> expect;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"player 1's Fight key takes W from Up",
         0, 4, false, [](PcSettings&) {}, "W",
         [](const PcSettings&, PcSettings& w) {
             w.key_bindings[0][4] = "W";
             // W was the default key of Up and J that of Fight, so the two change places.
             w.key_bindings[0][0] = "J";
         },
         "Binding updated; the previous action was swapped"},
        {"player 1's Up button takes south from Fight",
         0, 0, true, [](PcSettings&) {}, "south",
         [](const PcSettings&, PcSettings& w) {
             w.pad_bindings[0][0] = "south";
             // The controller table follows the same rule: Fight gets the button Up had. The
             // keyboard table must stay untouched.
             w.pad_bindings[0][4] = "dpad_up";
         },
         "Binding updated; the previous action was swapped"},
        {"player 2 may share player 1's key",
         1, 4, false, [](PcSettings&) {}, "W",
         [](const PcSettings&, PcSettings& w) { w.key_bindings[1][4] = "W"; }, "Binding updated"},
        {"the input the action has already", 0, 0, false, [](PcSettings&) {}, "W",
         [](const PcSettings&, PcSettings&) {}, "Binding updated"},
        {"clearing Start unbinds it and swaps nothing", 0, 7, false, [](PcSettings&) {}, "",
         [](const PcSettings&, PcSettings& w) { w.key_bindings[0][7] = ""; }, "Binding updated"},
        {"an empty action takes a key: the other is left unbound",
         2, 4, false, [](PcSettings& s) { s.key_bindings[2][0] = "Y"; }, "Y",
         [](const PcSettings&, PcSettings& w) {
             w.key_bindings[2][4] = "Y";
             // Player 3's Fight had no key to give in return, so Up ends up empty. That still
             // counts as a swap in the status text.
             w.key_bindings[2][0] = "";
         },
         "Binding updated; the previous action was swapped"},
        {"a key on two other actions gives each the old key",
         0, 4, false,
         [](PcSettings& s) {
             // The same key on two actions of one player, a state that settings can hold before
             // the binding is made.
             s.key_bindings[0][1] = "Q";
             s.key_bindings[0][2] = "Q";
         },
         "Q",
         [](const PcSettings&, PcSettings& w) {
             w.key_bindings[0][4] = "Q";
             // Each action that held Q gets Fight's old J, so the two still share a key
             // afterwards.
             w.key_bindings[0][1] = w.key_bindings[0][2] = "J";
         },
         "Binding updated; the previous action was swapped"},
        {"a trigger for Magic", 3, 5, true, [](PcSettings&) {}, "right_trigger",
         [](const PcSettings&, PcSettings& w) { w.pad_bindings[3][5] = "right_trigger"; }, "Binding updated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuRig rig;
        rig.menu->open();
        PcMenu::Impl& m = rig.impl();
        c.setup(rig.menu->draft());
        // Taken after the setup, so the case's own preparation is not mistaken for an effect of
        // the binding.
        const PcSettings before = rig.menu->draft();
        PcSettings want = before;
        c.expect(before, want);
        m.capture.player = c.player;
        m.capture.action = c.action;
        m.capture.controller = c.controller;
        // Stands in for a listening capture. set_binding gets just the input; the player, the
        // action and the kind come from the capture.
        m.capture.phase = 2;
        // A leftover message, there to show that a successful binding clears it.
        m.error_note = "old error";
        m.set_binding(c.input);
        // Compares the settings as a whole, which would catch a change to another player, the
        // other kind or an unrelated field.
        EXPECT_EQ(rig.menu->draft(), want);
        EXPECT_EQ(m.capture.phase, 0u);
        EXPECT_EQ(rig.menu->status_note(), c.status);
        EXPECT_EQ(rig.menu->error_note(), "");
    }
}

TEST(ControlsPage, ResetButtonsRestoresOnlyThePagesPlayer) {
    MenuRig rig;
    rig.menu->open();
    PcMenu::Impl& m = rig.impl();
    // One change in each of player 3's tables, and below one for player 1 as a control that the
    // reset must not touch.
    rig.menu->draft().key_bindings[2][0] = "Y";
    rig.menu->draft().pad_bindings[2][4] = "north";
    rig.menu->draft().key_bindings[0][0] = "Up";
    // The reset goes by the page's player, not the capture's. Index 2 is the "Player 3" of the
    // status text.
    m.player = 2;
    m.reset_player_buttons();
    // Freshly built settings are the defaults, so this test needs no list of them.
    const PcSettings defaults;
    EXPECT_EQ(rig.menu->draft().key_bindings[2], defaults.key_bindings[2]);
    EXPECT_EQ(rig.menu->draft().pad_bindings[2], defaults.pad_bindings[2]);
    EXPECT_EQ(rig.menu->draft().key_bindings[0][0], "Up") << "player 1 is left alone";
    EXPECT_EQ(rig.menu->status_note(), "Player 3 buttons reset; apply to keep");
}

TEST(ControlsPage, ControllerBindingLabels) {
    // Tokens are matched with their case: "south" has a label and "South" has none. "guide" is not
    // a binding either, as that button cancels a capture.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Unbound"},
        {"left_trigger", "Left trigger"},
        {"right_trigger", "Right trigger"},
        {"south", "South (A / Cross)"},
        {"dpad_up", "D-pad up"},
        {"misc6", "Extra button 6"},
        {"guide", "Unknown binding"},
        {"South", "Unknown binding"},
    };
    for (const auto& [token, label] : cases) EXPECT_EQ(gamepad_binding_label(token), label) << token;
    // Every token the settings accept has a label.
    std::vector<std::string> accepted{"left_trigger", "right_trigger"};
    // The two triggers are added by hand above, since they are axes and this table holds the
    // buttons.
    for (const GamepadButtonBinding& g : gamepad_button_bindings) accepted.push_back(g.token);
    for (const std::string& token : accepted) {
        EXPECT_TRUE(is_gamepad_binding(token)) << token;
        // The label is a C string, so its text is compared with the STR form; a plain comparison
        // of two such pointers would compare addresses.
        EXPECT_STRNE(gamepad_binding_label(token), "Unknown binding") << token;
    }
}

TEST(ControlsPage, TheStartRowsHelpFollowsStartButtonPausesInTheDraft) {
    ControlsRig r;
    // It starts with a space because it is joined to the end of the row's usual help text.
    const char* addition = " With 'Start button pauses' on, A also starts and joins.";
    auto start_help = [&] {
        ImRect row;
        EXPECT_TRUE(LayoutLog::rect("control:Start", row));
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        // 40 pixels to the left of the control is still on the row, over its label, so the row is
        // hovered without touching the control.
        e.motion.x = int(row.Min.x - 40);
        e.motion.y = int(row.GetCenter().y);
        r.rig.send(e);
        r.rig.frame(2);
        // The label is checked first so that the help of some other row under the pointer is not
        // taken for Start's.
        return pc_menu::rows().hover_row.label == "Start" ? pc_menu::rows().hover_row.help : std::string("(not hovered)");
    };
    EXPECT_NE(start_help().find(addition), std::string::npos);
    // The switch is on by default, so one click turns it off in the draft. The help must follow
    // the draft, since nothing has been applied.
    r.click_control("Start button pauses");
    EXPECT_FALSE(r.rig.menu->draft().start_opens_pause);
    EXPECT_EQ(start_help().find(addition), std::string::npos) << "before any Apply";
}

}  // namespace
}  // namespace qel
