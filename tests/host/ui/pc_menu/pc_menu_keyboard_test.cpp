// The PC menu from the keyboard alone: Enter activates the focused switch
// or button (it never turns a slider into a number field), Left and Right
// step the focused slider or list, and moving down the rows with the arrow
// keys or Tab keeps the focused row inside the page's visible part; a
// controller's prompts are of the family every screen gives it.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/menu_rows.h"
#include "runtime/host/ui/ui_layout.h"
#include "tests/host/ui/pc_menu/menu_rig.h"

namespace qel {
namespace {

using test::MenuRig;

// Presses Down until the focused row is `key` (at most `limit` presses).
bool focus_row(MenuRig& rig, const std::string& key, int limit = 60) {
    for (int i = 0; i < limit; ++i) {
        if (rig.impl().subject_valid && rig.impl().subject.key == key) return true;
        rig.key(SDL_SCANCODE_DOWN);
    }
    return rig.impl().subject_valid && rig.impl().subject.key == key;
}

TEST(PcMenuKeyboard, EnterFlipsTheFocusedSwitch) {
    MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(4);
    rig.frame(3);
    ASSERT_TRUE(rig.impl().subject_valid);
    ASSERT_EQ(rig.impl().subject.key, "cheat_unlock_characters");
    const bool before = rig.menu->draft().cheat_unlock_characters;
    rig.key(SDL_SCANCODE_RETURN);
    EXPECT_NE(rig.menu->draft().cheat_unlock_characters, before);
    rig.key(SDL_SCANCODE_KP_ENTER);
    EXPECT_EQ(rig.menu->draft().cheat_unlock_characters, before);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
}

TEST(PcMenuKeyboard, LeftAndRightStepTheFocusedSliderAndListAndEnterOpensNoNumberField) {
    MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(2);
    rig.frame(3);
    struct Step {
        const char* key;
        SDL_Scancode press;
        std::string value;  // the draft's value after the press
    };
    const Step steps[] = {
        {"volume", SDL_SCANCODE_LEFT, "0.99"},         {"volume", SDL_SCANCODE_LEFT, "0.98"},
        {"volume", SDL_SCANCODE_RIGHT, "0.99"},        {"volume", SDL_SCANCODE_RETURN, "0.99"},
        {"audio_dynamics", SDL_SCANCODE_RIGHT, "tv"},  {"audio_dynamics", SDL_SCANCODE_RIGHT, "night"},
        {"audio_resampler", SDL_SCANCODE_LEFT, "standard"}, {"audio_resampler", SDL_SCANCODE_LEFT, "standard"},
        {"audio_resampler", SDL_SCANCODE_RIGHT, "high_quality"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.key) + " " + SDL_GetScancodeName(s.press));
        ASSERT_TRUE(focus_row(rig, s.key));
        rig.key(s.press);
        EXPECT_EQ(pc_menu::file_value(rig.menu->draft(), s.key, 0), s.value);
        EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "no number field";
        EXPECT_EQ(rig.impl().subject.key, s.key) << "the focus stays on the row";
        // Enter may have made the slider active for stepping: leave it.
        if (s.press == SDL_SCANCODE_RETURN) rig.key(SDL_SCANCODE_RETURN);
    }
}

TEST(PcMenuKeyboard, TheFocusedRowStaysInTheVisiblePartOfThePage) {
    for (const SDL_Scancode move : {SDL_SCANCODE_DOWN, SDL_SCANCODE_TAB}) {
        SCOPED_TRACE(SDL_GetScancodeName(move));
        MenuRig rig;
        rig.menu->open();
        rig.menu->set_tab(1);
        rig.frame(3);
        std::string last;
        int distinct = 0;
        for (int i = 0; i < 40; ++i) {
            rig.key(move);
            rig.frame();
            const pc_menu::RowState& st = pc_menu::rows();
            ASSERT_TRUE(st.focus_seen) << "press " << i;
            if (st.focus_row.label != last) ++distinct;
            last = st.focus_row.label;
            ImGuiWindow* page = ImGui::FindWindowByID(st.bar_window);
            ASSERT_NE(page, nullptr);
            EXPECT_GE(st.bar_top, page->Scroll.y) << st.focus_row.label << " above the visible part";
            EXPECT_LE(st.bar_bottom, page->Scroll.y + page->InnerRect.GetHeight())
                << st.focus_row.label << " below the visible part";
        }
        EXPECT_GE(distinct, 30) << "the focus moved down the rows";
        EXPECT_GT(ImGui::FindWindowByID(pc_menu::rows().bar_window)->Scroll.y, 0.0f) << "the page scrolled";
        EXPECT_FALSE(ImGui::GetIO().WantTextInput) << "Tab opened no number field";
    }
}

// Regression: the menu reopened scrolled to its top with no row lit while its
// focus stayed on the last row used, so Left and Right changed a row the
// player could not see. It reopens with that row on screen and lit.
TEST(PcMenuKeyboard, AReopenedMenuShowsAndLightsTheRowItsFocusIsOn) {
    MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(2);
    rig.frame(3);
    ASSERT_TRUE(focus_row(rig, "audio_resampler"));
    for (int i = 0; i < 30; ++i) rig.key(SDL_SCANCODE_DOWN);  // far down the page
    rig.frame(2);
    ASSERT_TRUE(rig.impl().subject_valid);
    const std::string row = rig.impl().subject.key;
    ImGuiWindow* page = ImGui::FindWindowByID(pc_menu::rows().bar_window);
    ASSERT_NE(page, nullptr);
    ASSERT_GT(page->Scroll.y, 0.0f) << "the page scrolled down to " << row;
    ASSERT_TRUE(rig.menu->close());
    rig.frame(20);
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        rig.menu->open();
        rig.frame(4);
        const pc_menu::RowState& st = pc_menu::rows();
        ASSERT_TRUE(st.focus_seen) << "a row is lit";
        EXPECT_EQ(st.focus_row.key, row);
        page = ImGui::FindWindowByID(st.bar_window);
        ASSERT_NE(page, nullptr);
        EXPECT_GE(st.bar_bottom, 0.0f) << "the focus bar is drawn";
        EXPECT_GE(st.bar_top, page->Scroll.y) << row << " above the visible part";
        EXPECT_LE(st.bar_bottom, page->Scroll.y + page->InnerRect.GetHeight()) << row << " below the visible part";
        ASSERT_TRUE(rig.menu->close());
        rig.frame(20);
    }
}

// Regression: the row the menu opens on showed its focus (its bar, its help)
// only from the menu's third frame: the focus, set again in the second frame
// before the rows, was taken for one the row already had, so a key pressed
// at once moved the focus off a row the screen had not lit.
TEST(PcMenuKeyboard, TheRowTheMenuOpensOnIsLitFromItsSecondFrame) {
    MenuRig rig;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        rig.menu->open();
        rig.frame();
        for (int frame = 2; frame <= 4; ++frame) {
            rig.frame();
            EXPECT_TRUE(pc_menu::rows().focus_seen) << "no row lit in frame " << frame;
            EXPECT_TRUE(rig.impl().subject_valid) << "no help in frame " << frame;
        }
        ASSERT_TRUE(rig.menu->close());
        rig.frame(20);
    }
}

// Regression: a key right after a tab change (Q, E, Ctrl+Tab) was lost:
// ImGui acted on it with the focus still on the row of the tab left, before
// the new tab's rows had set theirs. It acts on the new tab's lit row, as it
// does some frames later, on a tab visited before or not.
TEST(PcMenuKeyboard, AKeyRightAfterATabChangeActsOnTheNewTabsLitRow) {
    struct Effect {
        int tab = -1;
        std::string focus;
        bool flipped = false;  // Cheats' first row, a switch
        bool operator==(const Effect&) const = default;
    };
    auto run = [](bool visited, SDL_Scancode k, bool q_on_one_frame, int frames_between) {
        MenuRig rig;
        rig.menu->open();
        rig.frame(5);
        if (visited) {
            rig.key(SDL_SCANCODE_Q);
            rig.frame(5);
            rig.key(SDL_SCANCODE_E);
            rig.frame(5);
        }
        const bool before = rig.menu->draft().cheat_unlock_characters;
        // Q: General to Cheats.
        rig.hold(SDL_SCANCODE_Q, true);
        if (!q_on_one_frame) rig.frame();
        rig.hold(SDL_SCANCODE_Q, false);
        rig.frame(frames_between);
        rig.key(k);
        rig.frame(3);
        Effect e;
        e.tab = rig.menu->tab();
        if (rig.impl().subject_valid) e.focus = rig.impl().subject.key;
        e.flipped = rig.menu->draft().cheat_unlock_characters != before;
        return e;
    };
    struct When {
        const char* name;
        bool q_on_one_frame;
        int frames_between;
    };
    const When whens[] = {
        {"at once", false, 0}, {"after one frame", false, 1}, {"Q on one slow frame, then at once", true, 1},
        {"Q on one slow frame, after one frame", true, 2},
    };
    for (const bool visited : {false, true}) {
        for (const SDL_Scancode k : {SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN}) {
            SCOPED_TRACE(std::string(visited ? "visited before, " : "first visit, ") + SDL_GetScancodeName(k));
            const Effect settled = run(visited, k, false, 20);
            ASSERT_EQ(settled.tab, 4);
            ASSERT_EQ(settled.flipped, k == SDL_SCANCODE_RETURN) << "Return flips the lit switch";
            for (const When& w : whens) {
                const Effect e = run(visited, k, w.q_on_one_frame, w.frames_between);
                EXPECT_TRUE(e == settled) << w.name << ": tab " << e.tab << ", focus " << e.focus << ", flipped "
                                          << e.flipped << " (later: focus " << settled.focus << ")";
            }
        }
    }
}

// Regression: the CRT filter list opened below its row past the bottom of a
// 720-row window. A list opens inside the window.
TEST(PcMenuKeyboard, AListOpensInsideTheWindow) {
    MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(1);
    rig.frame(3);
    ASSERT_TRUE(focus_row(rig, "crt_preset", 120));
    rig.frame(2);
    rig.key(SDL_SCANCODE_RETURN);
    rig.frame(3);
    const ImGuiContext& g = *GImGui;
    ASSERT_FALSE(g.OpenPopupStack.empty()) << "Enter opened the list";
    const ImGuiWindow* list = g.OpenPopupStack.back().Window;
    ASSERT_NE(list, nullptr);
    EXPECT_GE(list->Pos.y, 0.0f);
    EXPECT_LE(list->Pos.y + list->Size.y, float(rig.height)) << "the list ends below the window";
    rig.key(SDL_SCANCODE_ESCAPE);
}

// The shortcuts (here E, the next tab) take a frame's keys only when no
// field or dialog had the keyboard at any moment of that frame: a key that
// comes in the frame the profile-name dialog opens is the dialog's, and the first key after Escape closed it
// is the menu's again.
TEST(PcMenuKeyboard, ShortcutsTakeTheKeysOfFramesNoTextFieldHad) {
    MenuRig rig;
    rig.menu->open();
    rig.menu->set_tab(0);
    rig.frame(3);
    auto frame_with = [&](std::initializer_list<std::pair<SDL_Scancode, bool>> keys) {
        for (const auto& [sc, down] : keys) rig.hold(sc, down);
        rig.frame();
    };
    auto dialog_open = [] { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); };

    rig.impl().open_profile_dialog(PcMenu::Impl::ProfileDialog::Save);  // its button, pressed
    frame_with({{SDL_SCANCODE_E, true}});                             // and E typed at once
    frame_with({{SDL_SCANCODE_E, false}});
    EXPECT_EQ(rig.menu->tab(), 0) << "E in the dialog's first frame is the dialog's";
    ASSERT_TRUE(dialog_open());
    rig.key(SDL_SCANCODE_E);
    EXPECT_EQ(rig.menu->tab(), 0) << "nor while it is open";

    const int before = rig.menu->tab();
    frame_with({{SDL_SCANCODE_ESCAPE, true}});  // closes the dialog at once
    EXPECT_FALSE(dialog_open());
    frame_with({{SDL_SCANCODE_ESCAPE, false}, {SDL_SCANCODE_E, true}});
    frame_with({{SDL_SCANCODE_E, false}});
    EXPECT_EQ(rig.menu->tab(), before + 1) << "the frame after the dialog closed is the menu's";
}

TEST(PcMenuPrompts, AControllerShowsThePromptFamilyEveryScreenUses) {
    const std::pair<const char*, int> cases[] = {{"nintendo", 2}, {"playstation", 1}, {"xbox", 0}, {"auto", 0}};
    for (const auto& [style, family] : cases) {
        SCOPED_TRACE(style);
        set_prompt_style(style);
        MenuRig rig;
        rig.menu->open();
        rig.frame(2);
        rig.pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        EXPECT_TRUE(rig.impl().gamepad_in_use);
        EXPECT_EQ(rig.impl().prompt_device, family);
        // The same answer as the other screens' for this controller.
        EXPECT_EQ(rig.impl().prompt_device, prompt_family_of_pad(0));
    }
    set_prompt_style("auto");
}

}  // namespace
}  // namespace qel
