// The row frame on a page of two rows in headless interface frames: each
// row publishes its record (value texts, changed, non-default, timing, the
// restart sentence in its help) and registers its label; the keyboard and
// the controller's D-pad move the focus from one row to the other; the
// "Restart" badge shows on an enabled next-start row only; a row drawn
// before the menu set up its records has no key information.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "runtime/host/input/pad_state.h"
#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/menu_rows.h"
#include "runtime/host/ui/ui_context.h"

namespace qel {
namespace {

using pc_menu::RowInfo;
using pc_menu::rows;

class TwoRowPage : public ::testing::Test {
protected:
    TwoRowPage() : ctx_(1.0f) {
        saved.vsync = false;  // saved away from its default
        draft = saved;
        draft.skip_boot = !saved.skip_boot;
        rows() = pc_menu::RowState{};
    }
    ~TwoRowPage() override {
        ui_layout::log().enabled = false;
        rows() = pc_menu::RowState{};
    }

    // One frame of the page: the first row's reason makes it unavailable.
    void frame(const std::string& first_reason = "", bool records = true) {
        ctx_.make_current();
        ctx_.begin_frame(800, 600, 1.0 / 60);
        pc_menu::RowState& st = rows();
        st.draft = records ? &draft : nullptr;
        st.saved = records ? &saved : nullptr;
        st.bar_top = st.next_bar_top;
        st.bar_window = st.next_bar_window;
        st.focus_seen = st.hover_seen = false;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("##two-rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (ui_layout::log().enabled) ui_layout::log().lines.clear();
        pc_menu::setting_row("skip_boot", "Skip start-up screens", "Skips the intro.",
                             [&](float) {
                                 if (ui::toggle("##skip", draft.skip_boot)) draft.skip_boot = !draft.skip_boot;
                             },
                             first_reason);
        pc_menu::setting_row("vsync", "VSync", "",
                             [&](float) {
                                 if (ui::toggle("##vsync", draft.vsync)) draft.vsync = !draft.vsync;
                             },
                             "");
        layout = ui_layout::log().lines;
        ImGui::End();
        ctx_.end_frame();
    }
    void press(const SDL_Event& down) {
        SDL_Event up = down;
        if (down.type == SDL_KEYDOWN) up.type = SDL_KEYUP;
        ctx_.input().on_event(down);
        frame();
        ctx_.input().on_event(up);
        frame();
    }
    void mouse_at(float x, float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = int(x);
        e.motion.y = int(y);
        ctx_.input().on_event(e);
    }
    static SDL_Event key(SDL_Scancode sc) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        return e;
    }
    // The controller's D-pad as the interface reads it, from the players'
    // pad states: held for a frame, then let go.
    void pad(std::uint32_t direction) {
        Pads pads{};
        pads[0].has_controller = 1;
        pads[0].buttons = direction;
        ctx_.input().set_pads(pads);
        frame();
        pads[0].buttons = 0;
        ctx_.input().set_pads(pads);
        frame();
    }
    std::string focused() const { return rows().focus_seen ? rows().focus_row.key : "(none)"; }

    PcSettings saved, draft;
    std::string layout;

private:
    ui::UiContext ctx_;
};

TEST_F(TwoRowPage, EachRowPublishesItsRecordAndLabel) {
    rows().focus_pending = true;
    frame();
    frame();
    ASSERT_TRUE(rows().focus_seen);
    const RowInfo& a = rows().focus_row;
    EXPECT_EQ(a.key, "skip_boot");
    EXPECT_EQ(a.label, "Skip start-up screens");
    EXPECT_EQ(a.help, "Skips the intro. Takes effect at the next start of the game.");
    EXPECT_TRUE(a.enabled);
    EXPECT_TRUE(a.changed);
    EXPECT_TRUE(a.non_default);
    EXPECT_EQ(a.value, draft.skip_boot ? "on" : "off");
    EXPECT_EQ(a.default_value, PcSettings{}.skip_boot ? "on" : "off");
    EXPECT_EQ(a.timing, "restart");
    EXPECT_FALSE(rows().focus_pending) << "the first row took the focus";

    press(key(SDL_SCANCODE_DOWN));
    ASSERT_EQ(focused(), "vsync");
    const RowInfo& b = rows().focus_row;
    EXPECT_FALSE(b.changed) << "equal to the saved value";
    EXPECT_TRUE(b.non_default) << "but not to the default";
    EXPECT_EQ(b.value, "off");
    EXPECT_EQ(b.default_value, "on");
    EXPECT_EQ(b.timing, "apply");
    EXPECT_EQ(b.help, "") << "no restart sentence for an apply setting";

    EXPECT_EQ(pc_menu::row_labels().at("skip_boot"), "Skip start-up screens");
    EXPECT_EQ(pc_menu::row_labels().at("vsync"), "VSync");
}

TEST_F(TwoRowPage, KeysAndTheDPadMoveTheFocusBetweenTheRows) {
    rows().focus_pending = true;
    frame();
    frame();
    ASSERT_EQ(focused(), "skip_boot");
    struct Step {
        const char* what;
        SDL_Scancode key;        // SDL_SCANCODE_UNKNOWN: the D-pad
        std::uint32_t d_pad;
        const char* lands_on;
    };
    const Step steps[] = {
        {"Down", SDL_SCANCODE_DOWN, 0, "vsync"},
        {"Up", SDL_SCANCODE_UP, 0, "skip_boot"},
        {"D-pad down", SDL_SCANCODE_UNKNOWN, pad_bits::kDown, "vsync"},
        {"D-pad up", SDL_SCANCODE_UNKNOWN, pad_bits::kUp, "skip_boot"},
    };
    for (const Step& s : steps) {
        if (s.key != SDL_SCANCODE_UNKNOWN)
            press(key(s.key));
        else
            pad(s.d_pad);
        EXPECT_EQ(focused(), s.lands_on) << s.what;
    }
    // Activating the focused toggle edits the draft; the row marks the
    // change from the next frame on.
    const bool was = draft.skip_boot;
    press(key(SDL_SCANCODE_SPACE));
    EXPECT_NE(draft.skip_boot, was);
    EXPECT_FALSE(rows().focus_row.changed) << "back at the saved value";
}

TEST_F(TwoRowPage, TheRestartBadgeShowsOnlyOnAnEnabledRow) {
    ui_layout::log().enabled = true;
    frame();
    EXPECT_NE(layout.find("restart:Skip start-up screens"), std::string::npos) << layout;
    EXPECT_EQ(layout.find("restart:VSync"), std::string::npos);

    rows().focus_pending = true;
    frame("needs a test");
    frame("needs a test");
    EXPECT_EQ(layout.find("restart:"), std::string::npos) << layout;
    // An unavailable row keeps its value texts and label, takes no focus and
    // says why in its help.
    EXPECT_EQ(focused(), "vsync");
    mouse_at(100, 20);
    frame("needs a test");
    frame("needs a test");
    ASSERT_TRUE(rows().hover_seen);
    const RowInfo& a = rows().hover_row;
    EXPECT_EQ(a.key, "skip_boot");
    EXPECT_FALSE(a.enabled);
    EXPECT_TRUE(a.changed);
    EXPECT_EQ(a.timing, "restart");
    EXPECT_EQ(a.help, "Not available: needs a test.");
}

TEST_F(TwoRowPage, ARowBeforeTheMenusFirstFrameHasNoKeyInformation) {
    pc_menu::row_labels().clear();
    rows().focus_pending = true;
    frame("", false);
    frame("", false);
    ASSERT_TRUE(rows().focus_seen);
    const RowInfo& a = rows().focus_row;
    EXPECT_EQ(a.label, "Skip start-up screens");
    EXPECT_EQ(a.key, "");
    EXPECT_EQ(a.value, "");
    EXPECT_EQ(a.timing, "");
    EXPECT_FALSE(a.changed);
    EXPECT_FALSE(a.non_default);
    EXPECT_TRUE(pc_menu::row_labels().empty());
}

}  // namespace
}  // namespace qel
