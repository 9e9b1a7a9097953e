// The PC menu's keys around a text field in a whole window run, in process,
// under a private X server, as a player types: over the title probe's game
// F1 opens the menu on General, the focus goes to "Save as profile", and Return
// with a Q typed at once (one frame's keys) opens the profile-name dialog
// while the menu stays on its tab (Q, the previous tab's shortcut, is the
// dialog's). Escape closes the dialog, and a Q in the very next frame is the
// menu's again: the menu moves to the last tab.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <cstdio>
#include <set>
#include <string>

#include "runtime/host/ui/kit/layout.h"
#include "tests/app/window_game_run.h"
#include "tests/host/menu_focus_walk.h"
#include "tests/host/menu_logs.h"

namespace qel {
namespace {

// Whether the interface shows the profile-name dialog over the menu (not
// another popup, such as the list of the row below it).
bool profile_dialog_open() {
    if (ImGui::GetCurrentContext() == nullptr) return false;
    for (const ImGuiPopupData& popup : GImGui->OpenPopupStack)
        if (popup.Window != nullptr && std::string(popup.Window->Name).rfind("Profile##qel", 0) == 0) return true;
    return false;
}

// A key pressed and, when it types, its text, all in one frame's events.
void press(Platform& platform, SDL_Scancode sc, const char* text = nullptr) {
    test::push_key(platform, sc, SDL_GetKeyFromScancode(sc));
    if (text == nullptr) return;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(platform.native_window());
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    SDL_PushEvent(&e);
}

TEST(MenuTextFieldRun, KeysTypedAsTheDialogOpensAreItsAndTheFirstAfterItClosesTheMenus) {
    QEL_REQUIRE_DISPLAY();
    test::WindowGameRun run(QEL_TEST_TITLE_PROBE_ELF, {});
    ASSERT_TRUE(run.parsed);
    run.settings_file = run.scratch.path() / "qel_settings.ini";
    const std::string nav_file = (run.scratch.path() / "nav.txt").string();
    ::setenv("QEL_UI_NAV_LOG", nav_file.c_str(), 1);
    const test::NavLog nav(nav_file);
    ui_layout::Log& log = ui_layout::log();
    const bool was_logging = log.enabled;
    log.enabled = true;

    test::MenuRowWalk walk("Save as profile", "General");
    std::set<std::string> screens_with_dialog;  // the pages drawn while the dialog was up
    bool dialog_seen = false;
    std::string after_close;
    // Keys go by the interface's frames: F1 every 200 frames until the menu
    // shows, the walk's keys as it drew the last one's move.
    int step = 0, since = -1000;
    run.run([&](Platform& platform) {
        const int frames = test::WindowGameRun::frames();
        switch (step) {
        case 0:  // the game a moment: F1 until the menu shows
            run.where = "the menu";
            if (log.screen.rfind("options:", 0) == 0) {
                step = 1;
            } else if (frames - since >= 200) {
                press(platform, SDL_SCANCODE_F1);
                since = frames;
            }
            return;
        case 1:  // Down to "Save as profile"
            run.where = "the row \"Save as profile\"";
            if (walk.look(nav, frames, [&] { press(platform, SDL_SCANCODE_DOWN); },
                          [&] { press(platform, SDL_SCANCODE_UP); })) {
                press(platform, SDL_SCANCODE_RETURN);
                press(platform, SDL_SCANCODE_Q, "q");
                step = 2;
                since = frames;
            } else if (walk.failed()) {
                run.close();
            }
            return;
        case 2:  // the dialog up for a moment, the tab unchanged
            run.where = "the profile-name dialog";
            if (profile_dialog_open()) {
                dialog_seen = true;
                screens_with_dialog.insert(log.screen);
            }
            if (frames - since < 30) return;
            press(platform, SDL_SCANCODE_ESCAPE);
            step = 3;
            since = frames;
            return;
        case 3:  // closed: Q in the next frame
            run.where = "the dialog closed";
            if (frames == since) return;
            press(platform, SDL_SCANCODE_Q, "q");
            step = 4;
            since = frames;
            return;
        default:  // the page Q moved to
            run.where = "the menu after Q";
            if (frames - since < 20) return;
            after_close = log.screen;
            run.close();
            return;
        }
    });
    log.enabled = was_logging;
    ::unsetenv("QEL_UI_NAV_LOG");
    ASSERT_NO_FATAL_FAILURE(run.expect_clean_end());
    ASSERT_TRUE(walk.reached()) << walk.failure();
    EXPECT_TRUE(dialog_seen) << "Return on \"Save as profile\" opened the dialog";
    EXPECT_EQ(screens_with_dialog, std::set<std::string>{"options:General"}) << "the menu kept its tab";
    EXPECT_EQ(after_close, "options:Cheats") << "Q after the dialog closed moved to the previous tab";
}

}  // namespace
}  // namespace qel
