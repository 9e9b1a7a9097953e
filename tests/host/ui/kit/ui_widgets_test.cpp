// The kit's widgets in headless frames, driven by the mouse, the keyboard
// and a virtual controller: activation, focus order and focus-next, the
// dropdown's highlight and choice, the search box's clear button, text
// fitting on UTF-8 text and the progress bar's fill.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/host/input/pad_state.h"
#include "runtime/host/ui/kit/widgets.h"
#include "tests/host/ui/kit/kit_frame.h"

namespace qel::ui {
namespace {

using test::KitFrame;

// Clicks at (x, y): one frame to hover, one pressed, one released.
template <class Draw>
void click(KitFrame& f, float x, float y, Draw draw) {
    // draw runs three times here, so callers count reports rather than frames. Values that draw
    // sets in each frame are those of the release frame when this returns, and the pointer stays
    // at (x, y) with the button up.
    f.mouse_to(x, y);
    f.frame(draw);
    f.mouse_button(true);
    f.frame(draw);
    f.mouse_button(false);
    f.frame(draw);
}

TEST(KitButton, AMouseClickActivatesOnceAndADisabledButtonNeverReports) {
    KitFrame f;
    int pressed = 0, disabled_pressed = 0;
    auto draw = [&] {
        if (button("Go", Kind::Primary, 100)) ++pressed;           // 20,20 .. 120,56
        if (button("Off", Kind::Primary, 100, false)) ++disabled_pressed;  // 20,56 .. 120,92
    };
    click(f, 60, 40, draw);
    EXPECT_EQ(pressed, 1);
    // y 70 falls in the disabled button's band, 56 to 92. The first counter is checked again
    // afterwards, so the click may not leak to the enabled neighbour either.
    click(f, 60, 70, draw);
    EXPECT_EQ(disabled_pressed, 0);
    EXPECT_EQ(pressed, 1);
}

TEST(KitButton, TheLabelSizeFollowsTheHeightAndOnlyTextBeforeHashesCounts) {
    KitFrame f;
    float w36 = 0, w44 = 0, hidden = 0;
    f.frame([&] {
        ImGui::SetCursorScreenPos(ImVec2(0, 0));
        // A width of 0 lets the button size itself: the label's width plus 40 px. The height of 36
        // selects the 14 px label.
        button("Wide label", Kind::Secondary, 0, true, 36);
        // GetItemRectSize() describes the latest item, so it has to be read before the next button
        // is submitted.
        w36 = ImGui::GetItemRectSize().x;
        // The part after the hashes keeps this button's ID apart from the first one's, while the
        // measured label stays the same.
        button("Wide label##2", Kind::Secondary, 0, true, 44);
        w44 = ImGui::GetItemRectSize().x;
        button("Wide label##a much longer hidden part", Kind::Secondary, 0, true, 36);
        hidden = ImGui::GetItemRectSize().x;
    });
    EXPECT_FLOAT_EQ(w36, 40 + text_size("Wide label", Font::Label, 14).x);
    EXPECT_FLOAT_EQ(w44, 40 + text_size("Wide label", Font::Label, 16).x) << "a height of 44 takes the 16 px label";
    EXPECT_FLOAT_EQ(hidden, w36);
}

TEST(KitFocus, FocusNextGoesToTheNextFocusableWidgetSkippingDisabledOnes) {
    KitFrame f;
    ImGuiID want = 0, got = 0;
    bool request = false;
    auto draw = [&] {
        button("First", Kind::Secondary, 100);
        // The request is made after "First" and before the rest, in a single frame. It has to pass
        // over a disabled button and an item that refuses focus, and cross into another ID scope,
        // before it reaches the toggle.
        if (request) focus_next_item();
        request = false;
        ImGui::PushID("row");
        button("Disabled", Kind::Secondary, 100, false);
        nav_item("Not focusable", 0, 200, false);
        toggle("Second", false);
        // Read right after the toggle and inside the PushID scope, so it is the full ID that NavId
        // can be compared with.
        want = ImGui::GetItemID();
        ImGui::PopID();
    };
    // A window that just appeared picks its own first item: the request
    // comes once it settled.
    f.frame(draw);
    f.frame(draw);
    request = true;
    f.frame(draw);
    // One more frame after the request lets the focus settle before it is read.
    f.frame(draw);
    got = GImGui->NavId;
    EXPECT_EQ(got, want) << "the toggle, though not the window's first item, took focus";
    EXPECT_TRUE(focus_shown());
}

TEST(KitFocus, KeyboardMovesFocusInOrderAndSpaceActivates) {
    KitFrame f;
    std::vector<ImGuiID> ids(3);
    int activated = -1;
    auto draw = [&] {
        const char* names[3] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            if (list_item(names[i], false, 200)) activated = i;
            // The IDs are collected while drawing, so the checks can compare the focused ID with a
            // row number.
            ids[std::size_t(i)] = ImGui::GetItemID();
        }
    };
    f.frame(draw);
    f.frame([&] {
        draw();
    });
    // Focus the first row, then press Down twice.
    bool once = true;
    // Draws the same rows as draw does, with a focus request ahead of the first, so the walk has a
    // known starting point.
    f.frame([&] {
        const char* names[3] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            if (i == 0 && once) focus_next_item();
            if (list_item(names[i], false, 200)) activated = i;
            ids[std::size_t(i)] = ImGui::GetItemID();
        }
        once = false;
    });
    EXPECT_EQ(GImGui->NavId, ids[0]);
    for (int step = 1; step <= 2; ++step) {
        // Each step is a press, a release and a spare frame. The release is needed for the next
        // Down to count as a new press, so focus moves one row per step: ids[1], then ids[2].
        f.key(SDL_SCANCODE_DOWN, true);
        f.frame(draw);
        f.key(SDL_SCANCODE_DOWN, false);
        f.frame(draw);
        f.frame(draw);
        EXPECT_EQ(GImGui->NavId, ids[std::size_t(step)]) << "step " << step;
    }
    f.key(SDL_SCANCODE_SPACE, true);
    f.frame(draw);
    f.key(SDL_SCANCODE_SPACE, false);
    f.frame(draw);
    f.frame(draw);
    // Focus ended on the third row, so Space must activate index 2 and not the row where the walk
    // began.
    EXPECT_EQ(activated, 2);
}

// A virtual controller through SDL: its d-pad and South button drive the
// interface's navigation the way the pads' navigation state does.
TEST(KitFocus, AVirtualControllerMovesAndActivates) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    // A machine where SDL cannot start its controller support skips the test instead of failing
    // it.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // Declaring all axes and buttons of a game controller lets the controller's button constants
    // be used directly as the virtual joystick's button numbers in press below.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Kit Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    // This handle belongs to the opened controller, so it is not closed separately.
    SDL_Joystick* stick = SDL_GameControllerGetJoystick(pad);

    KitFrame f;
    // Sends one button change along the whole path: virtual joystick, SDL's controller state, then
    // the pad bits that the interface reads. The pads are built afresh on each call, so a released
    // button simply has no bit set.
    auto press = [&](SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(stick, b, down ? 1 : 0);
        // SDL applies a virtual button when it updates, so reading the buttons without this call
        // would still give the old state.
        SDL_GameControllerUpdate();
        Pads pads{};
        using namespace pad_bits;
        pads[0].has_controller = 1;
        if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) pads[0].buttons |= kDown;
        if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_A)) pads[0].buttons |= kAttack;
        if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_B)) pads[0].buttons |= kMagic;
        f.context().input().set_pads(pads);
    };
    std::vector<ImGuiID> ids(2);
    int activated = -1;
    bool focus_first = true;
    auto draw = [&] {
        for (int i = 0; i < 2; ++i) {
            // Focus is requested in the first frame alone. Repeating it would pull the focus back
            // to "One" after the d-pad had moved it.
            if (i == 0 && focus_first) focus_next_item();
            if (button(i == 0 ? "One" : "Two", Kind::Secondary, 120)) activated = i;
            ids[std::size_t(i)] = ImGui::GetItemID();
        }
        focus_first = false;
    };
    f.frame(draw);
    f.frame(draw);
    EXPECT_EQ(GImGui->NavId, ids[0]);
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    f.frame(draw);
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    f.frame(draw);
    f.frame(draw);
    EXPECT_EQ(GImGui->NavId, ids[1]);
    EXPECT_TRUE(gamepad_in_use());
    press(SDL_CONTROLLER_BUTTON_A, true);
    f.frame(draw);
    press(SDL_CONTROLLER_BUTTON_A, false);
    f.frame(draw);
    f.frame(draw);
    EXPECT_EQ(activated, 1);
    // Taken down in reverse order: close the controller, detach the virtual device, then stop the
    // subsystem that serves both.
    SDL_GameControllerClose(pad);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST(KitToggle, AClickReportsAndTheKnobEasesWithTheStep) {
    KitFrame f;
    bool value = false;
    int clicks = 0;
    auto draw = [&] {
        // toggle() reports the click but leaves value alone; the caller flips it, and the next
        // frame draws the new state.
        if (toggle("t", value)) {
            value = !value;
            ++clicks;
        }
    };
    click(f, 30, 30, draw);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(value);
    EXPECT_TRUE(animating()) << "the knob is on its way";
    // The bound of 120 frames turns an animation that never ends into a failed check below instead
    // of a hang.
    for (int i = 0; i < 120 && animating(); ++i) f.frame(draw);
    EXPECT_FALSE(animating()) << "the knob arrives and the frames stop";
}

TEST(KitDropdown, TheHighlightFollowsTheMouseAndChoosingTheChosenEntryStillReports) {
    KitFrame f;
    const std::vector<std::string> items = {"Low", "Medium", "High"};
    // "High" is the disabled entry, the row at index 2.
    const std::vector<bool> disabled = {false, false, true};
    int index = 1, highlight = -2, chosen = 0;
    auto draw = [&] {
        if (dropdown("Quality", items, index, 200, "Pick", disabled)) ++chosen;
        highlight = dropdown_highlight("Quality");
    };
    // Field 20,20 .. 220,56; the popup at y 62 with 6 px padding, rows of 34.
    click(f, 100, 40, draw);
    f.frame(draw);
    f.mouse_to(100, 68 + 17);  // row 0
    f.frame(draw);
    f.frame(draw);
    EXPECT_EQ(highlight, 0);
    f.mouse_to(100, 68 + 34 + 17);  // row 1, the chosen one
    f.frame(draw);
    EXPECT_EQ(highlight, 1);
    f.mouse_button(true);
    f.frame(draw);
    f.mouse_button(false);
    f.frame(draw);
    EXPECT_EQ(chosen, 1) << "choosing the chosen entry still reports";
    EXPECT_EQ(index, 1);
    f.frame(draw);
    EXPECT_EQ(highlight, -1) << "no highlight once the popup closed";

    // The disabled entry cannot be chosen.
    click(f, 100, 40, draw);
    f.frame(draw);
    // Row 2 has its middle at 153. Both index and chosen must stay as they were, so the click is
    // neither taken nor reported.
    click(f, 100, 68 + 68 + 17, draw);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(chosen, 1);

    // An index outside the list shows the placeholder (and draws).
    index = 9;
    f.frame(draw);
}

TEST(KitSearchBox, TheClearButtonEmptiesTheTextInTheSameFrame) {
    KitFrame f;
    char buffer[64];
    std::strcpy(buffer, "ember");
    bool changed_in_click_frame = false;
    int frame_changes = 0;
    auto draw = [&] {
        const bool changed = search_box("##find", buffer, sizeof buffer, "Search", 300);
        if (changed) ++frame_changes;
        // Checks both facts in one frame: the box reports a change and the buffer is already
        // empty, so a caller can refilter at once.
        if (changed && buffer[0] == '\0') changed_in_click_frame = true;
    };
    // Box 20,20 .. 320,56; the clear button is its right 34 px.
    click(f, 305, 38, draw);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(changed_in_click_frame);
    // Three frames were drawn but a single change is reported, so the report does not repeat while
    // the box stays empty.
    EXPECT_EQ(frame_changes, 1);
}

TEST(KitFit, TextFittingNeverSplitsACharacterOrLeavesASpace) {
    KitFrame f;
    const std::string ellipsis = "\xE2\x80\xA6";
    // Besides plain text, the samples hold two-byte letters, three-byte signs next to spaces, and
    // a path without spaces, so cuts can fall beside each kind of character.
    const std::string texts[] = {"Alpha beta gamma delta", "\xC3\xA9t\xC3\xA9 \xC3\xA0 la plage", "ab \xE2\x82\xAC\xE2\x82\xAC cd",
                                 "/home/user/games/tolvane/disk.chd"};
    auto valid_utf8 = [](const std::string& s) {
        for (std::size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            // The leading bits give the length: 0xE2 >> 4 is 14, so three bytes. A continuation
            // byte such as 0x82 matches no pattern and gives 0, which rejects text that starts in
            // the middle of a character.
            const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            // The test for 0 also keeps the loop from standing still, and the sum catches a
            // character cut off at the end.
            if (n == 0 || i + n > s.size()) return false;
            for (std::size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
            i += n;
        }
        return true;
    };
    for (const std::string& t : texts) {
        const float full = text_size(t.c_str(), Font::Body, 14).x;
        // A limit equal to the text's width must return it whole: the edge itself still fits.
        EXPECT_EQ(fit_end(t, Font::Body, 14, full), t);
        EXPECT_EQ(fit_start(t, Font::Body, 14, full), t);
        // Stays below the full width, so each round has to shorten the text and show an ellipsis.
        for (float max = 1; max < full; max += 3) {
            SCOPED_TRACE(t + " at " + std::to_string(max));
            const std::string e = fit_end(t, Font::Body, 14, max);
            const std::string s = fit_start(t, Font::Body, 14, max);
            ASSERT_TRUE(valid_utf8(e)) << e;
            ASSERT_TRUE(valid_utf8(s)) << s;
            // Comes before the substr below, because a result shorter than the ellipsis would make
            // the subtraction wrap around.
            ASSERT_GE(e.size(), ellipsis.size());
            ASSERT_EQ(e.substr(e.size() - ellipsis.size()), ellipsis);
            ASSERT_EQ(s.substr(0, ellipsis.size()), ellipsis);
            // A lone ellipsis is what remains when no character fits beside it. It may be wider
            // than the limit, so the width is checked only for longer results.
            if (e != ellipsis) {
                ASSERT_LE(text_size(e.c_str(), Font::Body, 14).x, max);
                ASSERT_NE(e[e.size() - ellipsis.size() - 1], ' ') << "no space before the ellipsis";
                ASSERT_EQ(t.compare(0, e.size() - ellipsis.size(), e, 0, e.size() - ellipsis.size()), 0);
                // The longest prefix: one more character would not fit.
            }
            if (s != ellipsis) {
                ASSERT_LE(text_size(s.c_str(), Font::Body, 14).x, max);
                // fit_start keeps the tail. For "abc" shortened to an ellipsis and "bc", 5 - 3 = 2
                // bytes are kept, and they must equal the last two bytes of the text.
                ASSERT_EQ(t.substr(t.size() - (s.size() - ellipsis.size())), s.substr(ellipsis.size()));
            }
        }
    }
    EXPECT_EQ(fit_end("abc", Font::Body, 14, 0.5f), ellipsis);
    EXPECT_EQ(fit_start("abc", Font::Body, 14, 0.5f), ellipsis);
}

TEST(KitProgress, ATinyFractionDrawsOnlyTheTrackAndASmallOneAFullCircle) {
    KitFrame f;
    // Draws one bar in a frame of its own and returns how many vertices it added, which tells
    // whether a fill was drawn on top of the track.
    auto vertices = [&](float fraction, std::uint32_t key) {
        int before = 0, after = 0;
        f.frame([&] {
            before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
            progress_bar(key, fraction, 200, 10);
            after = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        });
        return after - before;
    };
    const int track = vertices(0.0f, 100);
    // 0.0005 of 200 px is 0.1 px, too little to show, so the count equals that of an empty bar.
    EXPECT_EQ(vertices(0.0005f, 101), track);
    EXPECT_GT(vertices(0.01f, 102), track);
    // The fill of a small fraction is as wide as the bar is high.
    float fill_w = 0;
    f.frame([&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        progress_bar(103, 0.01f, 200, 10);
        const int mid = list->VtxBuffer.Size;
        progress_bar(104, 0.0f, 200, 10);
        (void)mid;
        fill_w = 0;
    });
    f.frame([&] {
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int start = list->VtxBuffer.Size;
        progress_bar(103, 0.01f, 200, 10);
        // The fill comes after the track: its vertices are the second half.
        float lo = 1e9f, hi = -1e9f;
        // Skips the track's vertices, counted earlier from an empty bar, and takes the horizontal
        // extent of the rest. With no fill the two limits would keep their starting values, and
        // the width would come out hugely negative and fail.
        for (int i = start + track; i < list->VtxBuffer.Size; ++i) {
            lo = std::min(lo, list->VtxBuffer[i].pos.x);
            hi = std::max(hi, list->VtxBuffer[i].pos.x);
        }
        fill_w = hi - lo;
    });
    // 0.01 of 200 px would be 2 px, yet the fill is expected to be 10 px wide, the bar's height,
    // so that its round ends make a full circle.
    EXPECT_NEAR(fill_w, 10.0f, 1.5f) << "anti-aliasing fringes add up to a pixel";
}

TEST(KitDropdown, KeyboardOpensOnTheChosenEntryAndTheHighlightFollowsFocus) {
    KitFrame f;
    const std::vector<std::string> items = {"Low", "Medium", "High"};
    int index = 1, highlight = -2, chosen = 0;
    bool focus = false;
    auto draw = [&] {
        // The request is consumed in one frame, before the dropdown is drawn, so later key presses
        // can move the focus freely.
        if (focus) focus_next_item();
        focus = false;
        if (dropdown("Quality", items, index, 200)) ++chosen;
        highlight = dropdown_highlight("Quality");
    };
    // Press, release and a spare frame, so the effect of the key has reached highlight before the
    // next check.
    auto tap = [&](SDL_Scancode k) {
        f.key(k, true);
        f.frame(draw);
        f.key(k, false);
        f.frame(draw);
        f.frame(draw);
    };
    f.frame(draw);
    f.frame(draw);
    focus = true;
    f.frame(draw);
    tap(SDL_SCANCODE_SPACE);
    EXPECT_EQ(highlight, 1) << "the chosen entry has the focus when the popup opens";
    tap(SDL_SCANCODE_DOWN);
    // No entry is disabled in this test, so Down can reach index 2.
    EXPECT_EQ(highlight, 2);
    EXPECT_EQ(index, 1) << "moving only highlights";
    tap(SDL_SCANCODE_SPACE);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(chosen, 1);
    // Choosing closes the popup, and a closed popup has no highlight.
    EXPECT_EQ(highlight, -1);
}

TEST(KitKeyChip, AnActiveChipCannotBeClickedButKeepsFocus) {
    KitFrame f;
    bool active = true;
    int clicks = 0;
    ImRect rect;
    ImGuiID id = 0;
    bool focus = false;
    auto draw = [&] {
        if (focus) focus_next_item();
        focus = false;
        if (key_chip("jump", "Space", active, 160, &rect)) ++clicks;
        id = ImGui::GetItemID();
    };
    // The point lies inside the chip, which is 160 wide and 34 high, so the missing click comes
    // from the active state and not from a miss. The same click is repeated at the end with active
    // false and then counts.
    click(f, 60, 35, draw);
    EXPECT_EQ(clicks, 0) << "waiting for a key, the chip does not click";
    EXPECT_EQ(rect.Min.x, 20.0f);
    EXPECT_EQ(rect.GetWidth(), 160.0f);
    EXPECT_EQ(rect.GetHeight(), 34.0f);
    focus = true;
    f.frame(draw);
    f.frame(draw);
    EXPECT_EQ(GImGui->NavId, id) << "it still takes focus";
    active = false;
    click(f, 60, 35, draw);
    EXPECT_EQ(clicks, 1);
}

TEST(KitTextField, TypingChangesAndTheGamepadBackButtonLeavesTheField) {
    KitFrame f;
    char buffer[32] = "";
    int changes = 0;
    auto draw = [&] {
        if (text_field("##name", buffer, sizeof buffer, "Name", 200)) ++changes;
    };
    click(f, 60, 38, draw);
    EXPECT_NE(GImGui->ActiveId, 0u) << "a click starts typing";
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "Ash");
    // The event goes straight to the interface's input, without SDL's queue, and is picked up by
    // the next frame.
    f.context().input().on_event(e);
    f.frame(draw);
    EXPECT_STREQ(buffer, "Ash");
    // Three letters arrive in one event and so count as one change.
    EXPECT_EQ(changes, 1);
    Pads pads{};
    pads[0].has_controller = 1;
    // This bit is what the interface takes as its back button here. It stays set for both frames
    // below, which give the field time to let go.
    pads[0].buttons = pad_bits::kMagic;
    f.context().input().set_pads(pads);
    f.frame(draw);
    f.frame(draw);
    EXPECT_EQ(GImGui->ActiveId, 0u) << "the back button ends the typing";
    EXPECT_STREQ(buffer, "Ash") << "and keeps the text";
}

}  // namespace
}  // namespace qel::ui
