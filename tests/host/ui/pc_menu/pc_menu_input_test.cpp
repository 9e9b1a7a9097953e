// The PC menu in headless frames: tabs by Q/E and by the shoulder buttons,
// a Cheats switch flipped from the keyboard, Apply & save (Ctrl+S and the
// west button) writing the settings file, Escape with unsaved changes
// asking first, the display trial reverting after 15 s on a stepped clock
// unless kept, and the footer's Default and Revert shortcuts.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/pc_menu/menu_switches.h"

#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

using test::MenuRig;

// The names of the open popups (between frames).
bool popup_open(const char* name) {
    for (const ImGuiPopupData& p : GImGui->OpenPopupStack)
        if (p.Window != nullptr && std::strstr(p.Window->Name, name) != nullptr) return true;
    return false;
}

TEST(PcMenuInput, TabsMoveByQAndEAndByTheShoulderButtonsRoundTheStrip) {
    MenuRig rig;
    rig.menu->open();
    rig.frame(3);
    EXPECT_EQ(rig.menu->tab(), 0);
    rig.key(SDL_SCANCODE_E);
    EXPECT_EQ(rig.menu->tab(), 1);
    rig.key(SDL_SCANCODE_Q);
    rig.key(SDL_SCANCODE_Q);
    EXPECT_EQ(rig.menu->tab(), 4) << "Q from the first tab wraps to Cheats";
    rig.pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(rig.menu->tab(), 0);
    rig.pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    rig.pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(rig.menu->tab(), 2);
    rig.pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_EQ(rig.menu->tab(), 1);
    EXPECT_TRUE(rig.impl().gamepad_in_use) << "the shoulder buttons switched the prompts to a controller";
    rig.key(SDL_SCANCODE_E);
    EXPECT_FALSE(rig.impl().gamepad_in_use) << "a key switches them back";
}

TEST(PcMenuInput, ACheatsSwitchFlipsFromTheKeyboardAndApplyAndSaveWritesTheFile) {
    MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(4);
    rig.frame(3);
    // The first usable row takes the focus: the unlock switch.
    ASSERT_TRUE(rig.impl().subject_valid);
    EXPECT_EQ(rig.impl().subject.key, "cheat_unlock_characters");
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_TRUE(rig.menu->draft().cheat_unlock_characters);
    EXPECT_TRUE(rig.menu->has_unsaved_changes());
    rig.key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(rig.impl().subject.key, "code_characters");
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_FALSE(rig.menu->draft().code_characters);

    rig.hold(SDL_SCANCODE_LCTRL, true);
    rig.key(SDL_SCANCODE_S);
    rig.hold(SDL_SCANCODE_LCTRL, false);
    EXPECT_EQ(rig.saves, 1);
    EXPECT_EQ(rig.menu->transaction().status, "Settings saved");
    const PcSettings back = PcSettings::load(rig.settings_file);
    EXPECT_EQ(back, rig.menu->saved_settings());
    EXPECT_TRUE(back.cheat_unlock_characters);
    EXPECT_FALSE(back.code_characters);
    EXPECT_FALSE(rig.menu->has_unsaved_changes());

    // The west button applies too.
    rig.key(SDL_SCANCODE_UP);
    rig.key(SDL_SCANCODE_SPACE);
    rig.pad(SDL_CONTROLLER_BUTTON_X);
    EXPECT_EQ(rig.saves, 2);
    EXPECT_FALSE(PcSettings::load(rig.settings_file).cheat_unlock_characters);
}

TEST(PcMenuInput, EscapeWithUnsavedChangesOpensTheLeaveDialogAndWithoutClosesTheMenu) {
    MenuRig rig;
    rig.menu->open();
    rig.frame(2);
    EXPECT_TRUE(rig.key(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(rig.menu->is_open()) << "nothing changed: Escape closes";

    rig.menu->open();
    rig.frame(2);
    rig.menu->draft().volume = 0.5f;
    EXPECT_TRUE(rig.key(SDL_SCANCODE_ESCAPE));
    ASSERT_TRUE(rig.menu->is_open());
    EXPECT_TRUE(rig.menu->leave_dialog_open());
    EXPECT_TRUE(popup_open("Unsaved changes##qel"));
    EXPECT_TRUE(rig.key(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(rig.menu->leave_dialog_open()) << "Escape in the dialog keeps editing";
    EXPECT_FLOAT_EQ(rig.menu->draft().volume, 0.5f);

    // F1 and the Guide button are the platform's to close the menu with.
    EXPECT_FALSE(rig.key(SDL_SCANCODE_F1));
    SDL_Event guide{};
    guide.type = SDL_CONTROLLERBUTTONDOWN;
    guide.cbutton.button = SDL_CONTROLLER_BUTTON_GUIDE;
    EXPECT_FALSE(rig.send(guide));

    rig.pad(SDL_CONTROLLER_BUTTON_B);
    EXPECT_TRUE(rig.menu->leave_dialog_open()) << "the east button leaves like Escape";
    rig.pad(SDL_CONTROLLER_BUTTON_B);
    EXPECT_FALSE(rig.menu->leave_dialog_open()) << "and in the dialog keeps editing";
    rig.pad(SDL_CONTROLLER_BUTTON_B);
    EXPECT_TRUE(rig.menu->leave_dialog_open());
    rig.menu->choose_leave(PcMenu::LeaveChoice::discard_and_leave);
    EXPECT_FALSE(rig.menu->is_open());
    rig.menu->open();
    EXPECT_FLOAT_EQ(rig.menu->draft().volume, 1.0f) << "discarded";
    EXPECT_EQ(rig.saves, 0);
}

TEST(PcMenuInput, ADisplayChangeRevertsAfterFifteenSecondsUnlessKept) {
    MenuRig rig;
    rig.menu->open();
    rig.frame(2);
    PcSettings wider = rig.menu->draft();
    wider.width = 1280;
    std::string message;
    ASSERT_TRUE(rig.menu->apply_and_save(wider, message)) << message;
    EXPECT_TRUE(rig.menu->confirmation_pending());
    rig.frame();
    EXPECT_TRUE(popup_open("Display settings##qel"));
    EXPECT_EQ(rig.menu->transaction().remaining(), 15);
    rig.clock += 14.0;
    rig.menu->tick();
    EXPECT_TRUE(rig.menu->confirmation_pending()) << "still within the 15 seconds";
    EXPECT_EQ(rig.menu->transaction().remaining(), 1);
    rig.clock += 1.5;
    rig.menu->tick();
    EXPECT_FALSE(rig.menu->confirmation_pending());
    EXPECT_EQ(rig.menu->transaction().status, "Display changes reverted after 15 seconds");
    EXPECT_EQ(rig.applied.width, 1920) << "the old display settings were applied again";
    EXPECT_EQ(rig.saves, 0);
    rig.frame(2);
    EXPECT_FALSE(popup_open("Display settings##qel")) << "the popup closes by itself";

    // Kept in time: saved.
    ASSERT_TRUE(rig.menu->apply_and_save(wider, message)) << message;
    rig.clock += 10;
    ASSERT_TRUE(rig.menu->keep_display(message)) << message;
    EXPECT_EQ(rig.saves, 1);
    EXPECT_EQ(PcSettings::load(rig.settings_file).width, 1280);

    // The east button in the confirmation reverts.
    PcSettings narrow = rig.menu->saved_settings();
    narrow.width = 1024;
    ASSERT_TRUE(rig.menu->apply_and_save(narrow, message));
    rig.frame(2);
    rig.pad(SDL_CONTROLLER_BUTTON_B);
    EXPECT_FALSE(rig.menu->confirmation_pending());
    EXPECT_EQ(rig.menu->transaction().status, "Changes reverted");
    EXPECT_EQ(rig.menu->saved_settings().width, 1280);

    // Escape during a trial reverts it and keeps the menu open.
    PcSettings taller = rig.menu->saved_settings();
    taller.height = 900;
    ASSERT_TRUE(rig.menu->apply_and_save(taller, message));
    EXPECT_TRUE(rig.key(SDL_SCANCODE_ESCAPE));
    EXPECT_TRUE(rig.menu->is_open());
    EXPECT_FALSE(rig.menu->confirmation_pending());
    EXPECT_EQ(rig.menu->saved_settings().height, 1080);
}

TEST(PcMenuInput, DeleteResetsTheFocusedOptionAndCtrlZRevertsTheOtherTabsWhenThisOneHasNoChanges) {
    MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(4);
    rig.frame(3);
    rig.key(SDL_SCANCODE_DOWN);
    ASSERT_EQ(rig.impl().subject.key, "code_characters");
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_FALSE(rig.menu->draft().code_characters);
    rig.key(SDL_SCANCODE_DELETE);
    EXPECT_TRUE(rig.menu->draft().code_characters) << "Delete puts the focused option back to its default";

    rig.menu->draft().volume = 0.25f;  // a change on the Audio tab
    rig.frame();
    rig.hold(SDL_SCANCODE_LCTRL, true);
    rig.key(SDL_SCANCODE_Z);
    rig.hold(SDL_SCANCODE_LCTRL, false);
    EXPECT_FLOAT_EQ(rig.menu->draft().volume, 1.0f) << "this tab has no changes: Ctrl+Z reverts all";
    EXPECT_EQ(rig.menu->status_note(), "Changes reverted");

    rig.menu->draft().volume = 0.25f;
    rig.menu->draft().code_characters = false;
    rig.frame();
    rig.hold(SDL_SCANCODE_LCTRL, true);
    rig.key(SDL_SCANCODE_Z);
    rig.hold(SDL_SCANCODE_LCTRL, false);
    EXPECT_TRUE(rig.menu->draft().code_characters);
    EXPECT_FLOAT_EQ(rig.menu->draft().volume, 0.25f) << "Revert tab leaves the other tabs' changes";
    EXPECT_EQ(rig.menu->status_note(), "Cheats changes reverted");
}

TEST(PcMenuInput, RestoreDefaultsResetsOnlyTheTabsOwnOptions) {
    MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(4);
    rig.frame(2);
    rig.menu->draft().cheat_unlock_characters = true;
    rig.menu->draft().code_characters = false;
    rig.menu->draft().volume = 0.3f;
    rig.impl().restore_tab_defaults();
    EXPECT_FALSE(rig.menu->draft().cheat_unlock_characters);
    EXPECT_TRUE(rig.menu->draft().code_characters);
    EXPECT_FLOAT_EQ(rig.menu->draft().volume, 0.3f);
    EXPECT_EQ(rig.menu->status_note(), "Cheats options set to their defaults; Apply to save, Revert tab to undo");
    EXPECT_TRUE(pc_menu_tab_differs(rig.menu->draft(), rig.menu->saved_settings(), 2));
    EXPECT_FALSE(pc_menu_tab_differs(rig.menu->draft(), rig.menu->saved_settings(), 4));
    EXPECT_FALSE(pc_menu_tab_differs(rig.menu->draft(), rig.menu->saved_settings(), 5));
}

// The dialog's default button is Apply and leave: the activation key saves
// and closes. The test form of Apply & save keeps a display change at once.
TEST(PcMenuInput, TheLeaveDialogAppliesByDefaultAndTheTestApplyKeepsADisplayChange) {
    MenuRig rig;
    rig.menu->open();
    rig.frame(2);
    rig.menu->draft().volume = 0.5f;
    rig.key(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(rig.menu->leave_dialog_open());
    rig.frame(2);
    rig.key(SDL_SCANCODE_SPACE);
    EXPECT_FALSE(rig.menu->is_open());
    EXPECT_TRUE(rig.menu->take_closed_by_itself());
    EXPECT_EQ(rig.saves, 1);
    EXPECT_FLOAT_EQ(PcSettings::load(rig.settings_file).volume, 0.5f);

    rig.menu->open();
    PcSettings wider = rig.menu->saved_settings();
    wider.width = 1600;
    std::string message;
    EXPECT_TRUE(rig.menu->apply_and_save_for_test(wider, message)) << message;
    EXPECT_FALSE(rig.menu->confirmation_pending());
    EXPECT_EQ(PcSettings::load(rig.settings_file).width, 1600);

    // The players' controllers from the Players screen are saved at once.
    rig.menu->set_player_devices({"none", "auto", "pad-a", "pad-b"});
    EXPECT_EQ(rig.menu->status_note(), "Players assigned and saved");
    EXPECT_EQ(PcSettings::load(rig.settings_file).gamepad_device[2], "pad-a");
    // The same assignment again writes nothing and says so.
    const int saves = rig.saves;
    rig.menu->set_player_devices({"none", "auto", "pad-a", "pad-b"});
    EXPECT_EQ(rig.menu->status_note(), "Players unchanged: these controllers were already saved");
    EXPECT_EQ(rig.saves, saves);
}

// The switches read at every opening: the page or tab to open on (the tab
// wins; numbers out of range change nothing), the prompts to start with,
// and the profile dialog opened from the third frame on.
TEST(PcMenuInput, OpeningSwitchesChooseTheTabThePromptsAndADialog) {
    struct Case {
        const char* page;
        const char* tab;
        int want;
    };
    const Case cases[] = {{"16", nullptr, 4}, {"16", "1", 1}, {"1", nullptr, 3}, {"-1", nullptr, 2}, {"17", "5", 2}};
    MenuRig rig;
    rig.menu->set_tab(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + "/" + (c.tab != nullptr ? c.tab : "-"));
        ::setenv("QEL_MENU_PAGE", c.page, 1);
        if (c.tab != nullptr) ::setenv("QEL_MENU_TAB", c.tab, 1);
        rig.menu->set_tab(2);
        rig.menu->open();
        EXPECT_EQ(rig.menu->tab(), c.want);
        rig.menu->close();
        ::unsetenv("QEL_MENU_PAGE");
        ::unsetenv("QEL_MENU_TAB");
    }

    ::setenv("QEL_MENU_PROMPTS", "nintendo", 1);
    rig.menu->open();
    EXPECT_TRUE(rig.impl().gamepad_in_use);
    EXPECT_EQ(rig.impl().prompt_device, 2);
    rig.menu->close();
    ::setenv("QEL_MENU_PROMPTS", "keyboard", 1);
    rig.menu->open();
    EXPECT_FALSE(rig.impl().gamepad_in_use);
    rig.menu->close();
    ::unsetenv("QEL_MENU_PROMPTS");

    pc_menu::menu_test_hooks().dialog = "save";
    rig.menu->open();
    rig.frame(2);
    EXPECT_FALSE(popup_open("Profile##qel"));
    rig.frame(2);
    EXPECT_TRUE(popup_open("Profile##qel")) << "from the third frame on";
    EXPECT_STREQ(rig.impl().profile_name.data(), "Couch TV");
    pc_menu::menu_test_hooks().dialog.clear();
    EXPECT_TRUE(rig.key(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(popup_open("Profile##qel")) << "Escape closes the dialog";
    EXPECT_TRUE(rig.menu->is_open()) << "and only the dialog";
}

// QEL_MENU_FOCUS=page asks for the page's focus to be restored and marks the
// opening; QEL_MENU_TEST_DETECT is read and changes nothing: the same tab,
// draft, notes and saved file as an opening without either, through the
// test hooks' frames.
TEST(PcMenuInput, FocusAndDetectSwitchesLeaveTheMenuAsItWas) {
    PcSettings plain;
    {
        MenuRig rig;
        rig.menu->set_tab(1);
        rig.menu->open();
        rig.frame(4);
        plain = rig.menu->draft();
        EXPECT_FALSE(rig.impl().focus_page);
        rig.menu->close();
    }

    ::setenv("QEL_MENU_FOCUS", "page", 1);
    ::setenv("QEL_MENU_TEST_DETECT", "1", 1);
    MenuRig other;
    other.menu->set_tab(1);
    other.menu->open();
    EXPECT_TRUE(other.impl().focus_page);
    EXPECT_TRUE(other.impl().restore_focus);
    other.frame(4);
    EXPECT_TRUE(other.impl().hooks_done);
    EXPECT_EQ(other.menu->tab(), 1);
    EXPECT_EQ(other.menu->draft(), plain);
    EXPECT_EQ(other.menu->status_note(), "");
    EXPECT_EQ(other.impl().error_note, "");
    EXPECT_EQ(other.saves, 0);
    EXPECT_EQ(other.applies, 0);
    other.menu->close();
    ::setenv("QEL_MENU_FOCUS", "pages", 1);
    other.menu->open();
    EXPECT_FALSE(other.impl().focus_page) << "only the exact word";
    other.menu->close();
    ::unsetenv("QEL_MENU_FOCUS");
    ::unsetenv("QEL_MENU_TEST_DETECT");
}

}  // namespace
}  // namespace qel

namespace qel {
namespace {

// The layout log's rows of one frame: kind, region, key, the drawn
// rectangle, and the text's natural and available widths.
struct LoggedItem {
    std::string region, key;
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0, natural = 0, available = 0;
};
std::vector<LoggedItem> logged_items(const std::string& lines) {
    std::vector<LoggedItem> items;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::string kind;
        LoggedItem it;
        if (!std::getline(row, kind, '\t') || (kind != "I" && kind != "P")) continue;
        std::getline(row, it.region, '\t');
        std::getline(row, it.key, '\t');
        row >> it.min_x >> it.min_y >> it.max_x >> it.max_y >> it.natural >> it.available;
        items.push_back(it);
    }
    return items;
}

TEST(PcMenuInput, ASaveErrorIsShownWholeOverTheHelpStrip) {
    MenuRig rig;
    const std::string folder = "/home/somebody/a/rather/long/folder/name/for/the/settings/of/this/game";
    rig.persist_error = "cannot save PC settings to " + folder + "/qel_settings.ini: no new file can be made in its folder " +
                        folder + " (Permission denied). Nothing was changed; make the folder writable or name another "
                        "settings file with --settings PATH (or another data folder with --data DIR).";
    rig.menu->open();
    rig.frame(2);
    PcSettings edited = rig.menu->saved_settings();
    edited.volume = 0.5f;
    std::string message;
    EXPECT_FALSE(rig.menu->apply_and_save_for_test(edited, message));
    EXPECT_EQ(rig.menu->transaction().error, "Settings were not saved: " + rig.persist_error);

    ui_layout::Log& log = ui_layout::log();
    const bool was = log.enabled;
    log.enabled = true;
    rig.frame(2);
    const std::vector<LoggedItem> items = logged_items(log.lines);
    log.enabled = was;

    std::vector<LoggedItem> lines;
    for (const LoggedItem& it : items)
        if (it.region == "help" && it.key.rfind("error", 0) == 0) lines.push_back(it);
    ASSERT_GE(lines.size(), 2u) << "a long error takes more than one line";
    for (const LoggedItem& line : lines) {
        SCOPED_TRACE(line.key);
        EXPECT_LE(line.natural, line.available + 0.5f) << "no line is cut";
        EXPECT_LE(line.max_x, 1280.0f);
    }
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i].min_y, lines[i - 1].max_y) << "lines do not overlap";
    for (const LoggedItem& it : items)
        EXPECT_FALSE(it.region == "help" && it.key == "status") << "the error is not also cut short on the right";
}

// Regression: a focused row's help longer than two lines of the strip was
// cut short ("... kit libraries made for this program in run..."). It is
// shown whole, smaller where it needs more lines than the strip holds,
// at the menu's largest text too.
TEST(PcMenuInput, AFocusedRowsHelpIsShownWholeHoweverLong) {
    for (const float size : {1.0f, 2.0f}) {
        SCOPED_TRACE(size);
        MenuRig rig;
        rig.menu->open();
        rig.menu->draft().ui_scale = size;
        rig.menu->set_tab(1);
        rig.frame(2);
        bool found = false;
        for (int i = 0; i < 80 && !found; ++i) {
            found = rig.impl().subject_valid && rig.impl().subject.key == "aa_mode";
            if (!found) rig.key(SDL_SCANCODE_DOWN);
        }
        ASSERT_TRUE(found);
        ui_layout::Log& log = ui_layout::log();
        const bool was = log.enabled;
        log.enabled = true;
        rig.frame(2);
        const std::string lines = log.lines;
        log.enabled = was;
        std::string shown;
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) {
            const std::string head = "T\thelp\thelp";
            const std::size_t tab = line.find('\t', head.size());
            if (line.rfind(head, 0) != 0 || tab == std::string::npos || tab == head.size() ||
                line.find_first_not_of("0123456789", head.size()) != tab)
                continue;
            shown += (shown.empty() ? "" : " ") + line.substr(tab + 1);
        }
        const std::string help = pc_menu::help_strip_text(rig.impl().subject);
        ASSERT_GT(help.size(), 200u) << "a long help: " << help;
        EXPECT_EQ(shown, help);
        for (const LoggedItem& it : logged_items(lines))
            if (it.region == "help" && it.key.rfind("help", 0) == 0) {
                SCOPED_TRACE(it.key);
                EXPECT_LE(it.natural, it.available + 0.5f) << "no line is cut";
            }
    }
}

// Regression: the note after Restore defaults was cut short ("...Revert tab
// t..."), and Anisotropic filtering's help said "Default: 1" for a default its
// list shows as Off. The note is wrapped whole; the default is told as shown.
TEST(PcMenuInput, TheRestoreNoteIsShownWholeAndADefaultAsItsListShowsIt) {
    MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(1);
    rig.frame(2);
    rig.menu->draft().anisotropy = 8;
    rig.impl().restore_tab_defaults();
    ui_layout::Log& log = ui_layout::log();
    const bool was = log.enabled;
    log.enabled = true;
    rig.frame(2);
    std::vector<LoggedItem> status;
    for (const LoggedItem& it : logged_items(log.lines))
        if (it.region == "help" && it.key.rfind("status", 0) == 0) status.push_back(it);
    log.enabled = was;
    ASSERT_FALSE(status.empty());
    for (const LoggedItem& line : status) {
        SCOPED_TRACE(line.key);
        EXPECT_LE(line.natural, line.available + 0.5f) << "the note is cut";
    }
    for (std::size_t i = 1; i < status.size(); ++i) EXPECT_GE(status[i].min_y, status[i - 1].max_y);

    // Anisotropic filtering away from its default: its help says the default as
    // the list shows it.
    rig.menu->draft().anisotropy = 8;
    bool found = false;
    for (int i = 0; i < 80 && !found; ++i) {
        found = rig.impl().subject_valid && rig.impl().subject.key == "anisotropy";
        if (!found) rig.key(SDL_SCANCODE_DOWN);
    }
    ASSERT_TRUE(found);
    rig.clock += 7;  // past the note's six seconds
    log.enabled = true;
    rig.frame(2);
    const std::string lines = log.lines;
    log.enabled = was;
    EXPECT_NE(lines.find("T\thelp\tdefault\tDefault: Off"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Default: 1"), std::string::npos);
}

// The help strip's first line in the layout log; empty when none was drawn.
std::string help_line(const std::string& lines) {
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("T\thelp\thelp0\t", 0) == 0) return line.substr(13);
    return {};
}

TEST(PcMenuInput, TheHelpStripFollowsTheMouseOnceItMovesAfterTheKeys) {
    MenuRig rig;
    rig.menu->open();
    rig.frame(2);
    rig.key(SDL_SCANCODE_DOWN);
    rig.key(SDL_SCANCODE_DOWN);
    ui_layout::Log& log = ui_layout::log();
    const bool was = log.enabled;
    log.enabled = true;
    rig.frame();
    const std::string focused = rig.impl().subject.label;
    const std::string keyed_help = help_line(log.lines);
    // Another row, where the frame drew its label.
    const pc_menu::RowInfo* target = nullptr;
    for (const pc_menu::RowInfo& r : pc_menu::rows().drawn)
        if (r.label == "Window mode") target = &r;
    ASSERT_NE(target, nullptr);
    ASSERT_NE(focused, "Window mode");
    const std::string want = pc_menu::help_strip_text(*target);
    LoggedItem label{};
    for (const LoggedItem& it : logged_items(log.lines))
        if (it.key == "label:Window mode") label = it;
    ASSERT_GT(label.max_x, label.min_x) << log.lines;
    EXPECT_EQ(want.rfind(keyed_help, 0), std::string::npos) << "the keys' row speaks first";

    // The pointer comes in and moves on over the row, a frame apart.
    for (const int dx : {-6, 0}) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = int((label.min_x + label.max_x) / 2) + dx;
        e.motion.y = int((label.min_y + label.max_y) / 2);
        rig.send(e);
        rig.frame();
    }
    rig.frame();
    const std::string hovered_help = help_line(log.lines);
    log.enabled = was;
    ASSERT_FALSE(hovered_help.empty());
    EXPECT_EQ(want.rfind(hovered_help, 0), 0u) << "the strip still says: " << hovered_help;
}

}  // namespace
}  // namespace qel
