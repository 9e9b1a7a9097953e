// The settings menu's first frames through the page shell without a window:
// a key pressed as the menu opens, in its first frames or on a slow frame,
// does what the same key does once the menu has been up a while, on the row
// the menu lights as it opens ("Save as profile", General's first row), at
// the menu's first opening and when it was closed and opened again.
#include <gtest/gtest.h>

#include <string>

#include "runtime/host/ui/pc_menu/host_info.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/host/ui/ui_shell.h"
#include "tests/support/scratch_dir.h"

namespace qel::ui {
namespace {

SDL_Event key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    return e;
}

// What a key did, as the menu shows it some frames later.
struct Effect {
    bool open = false;     // the menu is still up
    bool dialog = false;   // the profile-name dialog opened
    std::string focus;     // the row lit
    bool operator==(const Effect&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Effect& e) {
    return os << (e.open ? "open" : "closed") << (e.dialog ? ", profile dialog" : "") << ", focus \"" << e.focus
              << "\"";
}

// A shell over a game in play whose menu keeps its profiles beside a
// settings file in a scratch folder (the General page shows its profile
// rows), drawn frame by frame.
class MenuShell {
public:
    MenuShell() {
        PcMenuHostInfo info;
        info.settings_file = (dir_.path() / "qel_settings.ini").string();
        info.filled = true;
        set_pc_menu_host_info(info);
        // The game's overlays are up (a toast, say): the interface draws
        // a frame of its own while the menu is closed too.
        UiShellHooks hooks;
        hooks.overlays_live = [] { return true; };
        shell_ = std::make_unique<UiShell>(PcSettings{}, PcMenuCallbacks{}, false, std::move(hooks));
    }
    ~MenuShell() { set_pc_menu_host_info(PcMenuHostInfo{}); }

    void send(const SDL_Event& e) {
        shell_->process_event(e);
        shell_->after_events(Pads{});
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            st_.now += 1.0 / 60;
            shell_->draw_ui(st_, 1280, 720);
        }
    }
    Effect effect() {
        Effect e;
        e.open = shell_->menu_open();
        if (!e.open) return e;
        const PcMenu::Impl& m = shell_->menu().impl();
        e.dialog = m.profile_dialog != PcMenu::Impl::ProfileDialog::None;
        if (m.subject_valid) e.focus = m.subject.label;
        return e;
    }
    UiShell& shell() { return *shell_; }

private:
    test::ScratchDir dir_{"qel-menu-keys"};
    std::unique_ptr<UiShell> shell_;
    UiFrameState st_;
};

// Taps `k`: down and up across a frame, or both before one slow frame.
void tap(MenuShell& s, SDL_Scancode k, bool one_frame = false) {
    s.send(key(k, true));
    if (!one_frame) s.frames(1);
    s.send(key(k, false));
}

// How the focus came to "Save as profile" just before the key.
enum class Came { first_opening, opened_again, dialog_escaped, dialog_escaped_on_one_frame, dialog_saved };

const char* name_of(Came c) {
    switch (c) {
    case Came::first_opening: return "first opening";
    case Came::opened_again: return "opened again";
    case Came::dialog_escaped: return "the profile dialog closed by Escape";
    case Came::dialog_escaped_on_one_frame: return "the profile dialog closed by Escape on one slow frame";
    default: return "the profile dialog closed by Return in its field";
    }
}

// Brings the focus to "Save as profile" as `came` says, then `frames_before`
// frames, then `k` tapped; what it did.
Effect press_after(Came came, SDL_Scancode k, int frames_before, bool one_frame) {
    MenuShell s;
    s.frames(2);
    if (came != Came::first_opening) {
        tap(s, SDL_SCANCODE_F1);
        s.frames(6);
    }
    if (came == Came::opened_again) {
        tap(s, SDL_SCANCODE_ESCAPE);
        s.frames(6);
        EXPECT_FALSE(s.shell().menu_open());
    }
    if (came == Came::first_opening || came == Came::opened_again) {
        tap(s, SDL_SCANCODE_F1);
    } else {
        tap(s, SDL_SCANCODE_RETURN);
        s.frames(4);
        EXPECT_TRUE(s.effect().dialog) << "Return on the row opened the profile dialog";
        if (came == Came::dialog_saved) {
            tap(s, SDL_SCANCODE_A);
            s.frames(2);
        }
        tap(s, came == Came::dialog_saved ? SDL_SCANCODE_RETURN : SDL_SCANCODE_ESCAPE,
            came == Came::dialog_escaped_on_one_frame);
    }
    s.frames(frames_before);
    tap(s, k, one_frame);
    s.frames(6);
    return s.effect();
}

// Regression: a key pressed before the menu's first frame was lost (ImGui
// acted on it before the menu had set its focus); one in its second frame
// acted on a tab of the strip above the page, where ImGui's own first focus
// for the window had moved it; and in the two frames after the profile
// dialog closed a Return was its name field's Enter, for nobody: a Return
// on the lit "Save as profile" opened nothing.
class UiShellMenuKeys : public ::testing::TestWithParam<Came> {};

TEST_P(UiShellMenuKeys, AKeyInTheFirstFramesOnTheLitRowDoesWhatItDoesLater) {
    const Came came = GetParam();
    struct When {
        const char* name;
        int frames_before;  // frames drawn between the focus's coming and the key
        bool one_frame;     // pressed and let go before a single frame
    };
    const When whens[] = {
        {"at once", 0, false},
        {"at once, pressed and let go on one slow frame", 0, true},
        {"after one frame", 1, false},
        {"after one frame, on one slow frame", 1, true},
        {"after two frames", 2, false},
    };
    for (const SDL_Scancode k : {SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_UP, SDL_SCANCODE_ESCAPE}) {
        SCOPED_TRACE(std::string(name_of(came)) + ", " + SDL_GetScancodeName(k));
        // Twenty frames later: the key's own effect.
        const Effect settled = press_after(came, k, 20, false);
        if (k == SDL_SCANCODE_RETURN) {
            ASSERT_TRUE(settled.dialog) << settled;
        } else if (k == SDL_SCANCODE_ESCAPE) {
            ASSERT_FALSE(settled.open) << settled;
        } else if (k == SDL_SCANCODE_DOWN) {
            ASSERT_NE(settled.focus, "Save as profile") << "Down moved the focus";
        }
        for (const When& w : whens)
            EXPECT_EQ(press_after(came, k, w.frames_before, w.one_frame), settled) << w.name;
    }
}

std::string test_name(const ::testing::TestParamInfo<Came>& info) {
    static const char* const names[] = {"FirstOpening", "OpenedAgain", "DialogEscaped", "DialogEscapedOnOneFrame",
                                        "DialogSaved"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Came, UiShellMenuKeys,
                         ::testing::Values(Came::first_opening, Came::opened_again, Came::dialog_escaped,
                                           Came::dialog_escaped_on_one_frame, Came::dialog_saved),
                         test_name);

}  // namespace
}  // namespace qel::ui
