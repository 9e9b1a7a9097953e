// Interface input: SDL events and pad states into ImGui's input record.
#include "runtime/host/ui/ui_input.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace qel::ui {

bool UiInput::on_event(const SDL_Event& e, std::uint32_t window_id) {
    auto ours = [&](std::uint32_t id) { return window_id == 0 || id == window_id; };
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (!ours(e.key.windowID)) return false;
        const int sc = e.key.keysym.scancode;
        if (sc < 0 || sc >= kKeys) return true;
        const bool down = e.type == SDL_KEYDOWN;
        const bool press = down && !down_[sc];
        down_[sc] = down;
        const SDL_Keymod mod = SDL_GetModState();
        ctrl_ = (mod & KMOD_CTRL) != 0 || down_[SDL_SCANCODE_LCTRL] || down_[SDL_SCANCODE_RCTRL];
        shift_ = (mod & KMOD_SHIFT) != 0 || down_[SDL_SCANCODE_LSHIFT] || down_[SDL_SCANCODE_RSHIFT];
        alt_ = (mod & KMOD_ALT) != 0 || down_[SDL_SCANCODE_LALT] || down_[SDL_SCANCODE_RALT];
        if (press) {
            pressed_[sc] = true;
            if (presses_[sc] < 255) ++presses_[sc];
            // A modifier's own press brings none: Ctrl tapped and let go
            // before an S leaves a plain S.
            const bool modifier = sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI;
            const unsigned held = modifier ? 0u : unsigned(e.key.keysym.mod);
            press_mods_[sc] = modifier ? 0 : std::uint8_t((ctrl_ || (held & KMOD_CTRL) ? kCtrl : 0) |
                                           (shift_ || (held & KMOD_SHIFT) ? kShift : 0) |
                                           (alt_ || (held & KMOD_ALT) ? kAlt : 0));
        }
        return true;
    }
    case SDL_TEXTINPUT:
        if (!ours(e.text.windowID)) return false;
        text_ += e.text.text;
        return true;
    case SDL_MOUSEMOTION:
        if (!ours(e.motion.windowID)) return false;
        mouse_x_ = static_cast<float>(e.motion.x);
        mouse_y_ = static_cast<float>(e.motion.y);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (!ours(e.button.windowID)) return false;
        int b = -1;
        if (e.button.button == SDL_BUTTON_LEFT) b = 0;
        if (e.button.button == SDL_BUTTON_RIGHT) b = 1;
        if (e.button.button == SDL_BUTTON_MIDDLE) b = 2;
        mouse_x_ = static_cast<float>(e.button.x);
        mouse_y_ = static_cast<float>(e.button.y);
        if (b < 0) return true;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        if (down && !mouse_down_[b] && mouse_clicks_[b] < 255) ++mouse_clicks_[b];
        mouse_down_[b] = down;
        return true;
    }
    case SDL_MOUSEWHEEL:
        if (!ours(e.wheel.windowID)) return false;
        wheel_ += static_cast<float>(e.wheel.y);
        return true;
    default: return false;
    }
}

void UiInput::set_pads(const Pads& pads) {
    std::uint32_t held = 0;
    for (const PadState& p : pads) held |= p.buttons;
    nav_latched_ &= held;  // a latched button counts again once released
    nav_ = held & ~nav_latched_;
}

namespace {

// Whether ImGui sees a key or button down this frame. ImGui takes a press
// only where a frame with it up came before, so each press since the last
// frame is shown in a frame of its own, with a frame up between two of them:
// quick presses on a slow frame stay as many presses. `queued` counts the
// presses not shown yet, `shown` is what ImGui saw the frame before.
bool next_down(bool held, std::uint8_t& queued, bool shown) {
    if (shown) return held && queued == 0;
    if (queued == 0) return false;
    --queued;
    return true;
}

}  // namespace

void UiInput::feed(ImGuiIO& io) {
    if (hold_) {
        // Only what was already held and is still: every new press, click,
        // character and wheel step stays queued for the next feed, which
        // shows it as a press.
        hold_ = false;
        for (int k = 0; k < kKeys; ++k) {
            io.KeysDown[k] = shown_[k] && down_[k] && presses_[k] == 0;
            shown_[k] = io.KeysDown[k];
        }
        for (std::size_t b = 0; b < mouse_down_.size(); ++b) {
            io.MouseDown[b] = mouse_shown_[b] && mouse_down_[b] && mouse_clicks_[b] == 0;
            mouse_shown_[b] = io.MouseDown[b];
        }
        io.MouseWheel = 0.0f;
        for (float& n : io.NavInputs) n = 0.0f;
        io.KeyCtrl = ctrl_;
        io.KeyShift = shift_;
        io.KeyAlt = alt_;
        io.KeySuper = false;
        io.MousePos = ImVec2(mouse_x_ < 0 ? -FLT_MAX : mouse_x_, mouse_y_ < 0 ? -FLT_MAX : mouse_y_);
        return;
    }
    // A press shown this frame brings the modifiers it was pressed with: on
    // a slow frame Ctrl can be let go before the frame that shows the S of a
    // Ctrl+S, which is still the shortcut.
    unsigned press_mods = 0;
    for (int k = 0; k < kKeys; ++k) {
        const std::uint8_t queued = presses_[k];
        io.KeysDown[k] = next_down(down_[k], presses_[k], shown_[k]);
        shown_[k] = io.KeysDown[k];
        if (presses_[k] != queued) press_mods |= press_mods_[k];
    }
    const bool ctrl = ctrl_ || (press_mods & kCtrl) != 0;
    const bool shift = shift_ || (press_mods & kShift) != 0;
    const bool alt = alt_ || (press_mods & kAlt) != 0;
    // Outside text fields, Enter confirms like Space: it activates the
    // focused button, switch or list (this ImGui's navigation takes it as
    // text input, which turns a slider into a number field), and Tab and
    // Shift+Tab move the focus down and up like the arrow keys (its own Tab
    // jumps into number fields and does not scroll). The navigation then
    // does not see those keys as its own; screens still read them as keys.
    // A text field has the keyboard when one was in use as the last frame
    // ended and still is (ImGui's own answer, io.WantTextInput, is the
    // frame's before: a Return just after a dialog's field went away would
    // be the field's Enter, for nobody).
    const ImGuiContext* g = ImGui::GetCurrentContext();
    const bool editing = g != nullptr ? g->ActiveId != 0 && g->WantTextInputNextFrame == 1 : io.WantTextInput;
    io.KeyMap[ImGuiKey_Enter] = editing ? SDL_SCANCODE_RETURN : -1;
    io.KeyMap[ImGuiKey_KeyPadEnter] = editing ? SDL_SCANCODE_KP_ENTER : -1;
    io.KeyMap[ImGuiKey_Tab] = editing ? SDL_SCANCODE_TAB : -1;
    const bool enter_activates = !editing && (io.KeysDown[SDL_SCANCODE_RETURN] || io.KeysDown[SDL_SCANCODE_KP_ENTER]);
    const bool tab = !editing && io.KeysDown[SDL_SCANCODE_TAB] && !ctrl;
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
    io.KeyAlt = alt;
    io.KeySuper = false;
    io.MousePos = ImVec2(mouse_x_ < 0 ? -FLT_MAX : mouse_x_, mouse_y_ < 0 ? -FLT_MAX : mouse_y_);
    for (std::size_t b = 0; b < mouse_down_.size(); ++b) {
        io.MouseDown[b] = next_down(mouse_down_[b], mouse_clicks_[b], mouse_shown_[b]);
        mouse_shown_[b] = io.MouseDown[b];
    }
    io.MouseWheel = wheel_;
    wheel_ = 0.0f;
    if (!text_.empty()) io.AddInputCharactersUTF8(text_.c_str());
    text_.clear();
    pressed_.reset();
    for (float& n : io.NavInputs) n = 0.0f;
    using namespace pad_bits;
    io.NavInputs[ImGuiNavInput_DpadUp] = (nav_ & kUp) ? 1.0f : 0.0f;
    io.NavInputs[ImGuiNavInput_DpadDown] = (nav_ & kDown) ? 1.0f : 0.0f;
    io.NavInputs[ImGuiNavInput_DpadLeft] = (nav_ & kLeft) ? 1.0f : 0.0f;
    io.NavInputs[ImGuiNavInput_DpadRight] = (nav_ & kRight) ? 1.0f : 0.0f;
    io.NavInputs[ImGuiNavInput_Activate] = (nav_ & kAttack) || enter_activates ? 1.0f : 0.0f;
    if (tab) io.NavInputs[shift ? ImGuiNavInput_KeyUp_ : ImGuiNavInput_KeyDown_] = 1.0f;
    io.NavInputs[ImGuiNavInput_Cancel] = (nav_ & kMagic) ? 1.0f : 0.0f;
}

void UiInput::clear() {
    down_.reset();
    pressed_.reset();
    presses_ = {};
    press_mods_ = {};
    shown_.reset();
    mouse_down_ = {};
    mouse_clicks_ = {};
    mouse_shown_ = {};
    wheel_ = 0.0f;
    text_.clear();
    nav_latched_ |= nav_;
    nav_ = 0;
    ctrl_ = shift_ = alt_ = false;
    hold_ = false;
}

void map_keys(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

}  // namespace qel::ui
