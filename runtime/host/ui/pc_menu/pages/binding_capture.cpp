// Binding capture: the Edit binding popup of a binding chip, and the one
// key, controller button or trigger it waits for. Only the player's own
// controller may answer; a trigger held when listening begins binds only
// after it was let go; Escape, F1, Guide and L3 + R3 cancel and so never
// become bindings (they are the menu's own way in and out).
#include <imgui.h>

#include <algorithm>
#include <string>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/host/ui/ui_layout.h"

namespace qel {
namespace {

// A trigger counts as let go below this, and binds above the press level.
constexpr int kTriggerReleased = 4000;
// The gap between the two levels keeps a wavering trigger from re-arming itself. One that must be
// let go stays unready at 10000 and becomes ready only below 4000; a ready one at 10000 does not
// bind yet.
constexpr int kTriggerPressed = 16000;

// A menu id is SDL's instance id plus one, so id 3 means instance 2 and 0 is left to mean no
// controller. SDL keeps ownership of the handle and returns null when that controller is not open.
SDL_GameController* open_pad(std::uint32_t menu_id) {
    return menu_id == 0 ? nullptr : SDL_GameControllerFromInstanceID(SDL_JoystickID(menu_id - 1));
}

bool cancel_input(const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN && e.key.repeat == 0)
        return e.key.keysym.scancode == SDL_SCANCODE_ESCAPE || e.key.keysym.scancode == SDL_SCANCODE_F1;
    if (e.type != SDL_CONTROLLERBUTTONDOWN) return false;
    return e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE || is_menu_chord(e);
}

}  // namespace

// Moves the popup from its buttons (phase 1) to listening (phase 2). The player in capture must be
// set by then, since it decides which controller may answer.
void PcMenu::Impl::start_capture() {
    capture.phase = 2;
    capture.start_device = 0;
    capture.trigger_ready.clear();
    read_devices();
    const std::string& wanted = draft().gamepad_device[std::min<std::size_t>(capture.player, 3)];
    // A start_device still 0 after this loop means that no listed controller fits; accepts_device
    // then decides event by event.
    for (const MenuGamepad& d : devices) {
        if (d.identity == wanted)
            capture.start_device = d.instance_id;
        else if (wanted == "auto" && d.seat == std::int32_t(capture.player))
            capture.start_device = d.instance_id;
    }
    // Triggers already past the press level start unready, so one held at 20000 cannot bind at
    // once. A controller that is listed but not open counts as ready on both sides.
    for (const MenuGamepad& d : devices) {
        std::array<bool, 2> ready{true, true};
        if (SDL_GameController* pad = open_pad(d.instance_id)) {
            ready[0] = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) < kTriggerPressed;
            ready[1] = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) < kTriggerPressed;
        }
        capture.trigger_ready.emplace(d.instance_id, ready);
    }
}

// The order of the tests matters: "none" refuses everything, then a controller found at the start
// is the only one that may answer. "auto" takes any controller only when none was found for the
// player's seat.
bool PcMenu::Impl::accepts_device(std::uint32_t instance_id) const {
    const std::string& wanted = draft().gamepad_device[std::min<std::size_t>(capture.player, 3)];
    if (wanted == "none") return false;
    if (capture.start_device != 0) return instance_id == capture.start_device;
    if (wanted == "auto") return true;
    // A saved controller unplugged when listening began answers once the
    // controller list shows it again.
    for (const MenuGamepad& d : devices)
        if (d.instance_id == instance_id && d.identity == wanted) return true;
    return false;
}

// Returns true when the event is used up here and false when it may go on to others. While
// listening, unsuitable keys and controller input are used up too, so they do not also work the
// menu behind.
bool PcMenu::Impl::capture_event(const SDL_Event& e) {
    if (capture.phase == 0) return false;
    // Tested before the phase and the switch, so these inputs cancel in both phases and never
    // reach set_binding. The popup itself closes when binding_popup next runs and finds phase 0.
    if (cancel_input(e)) {
        capture.phase = 0;
        set_status("Binding edit cancelled");
        return true;
    }
    // In phase 1 the popup's own buttons still need the keyboard and the controller, so everything
    // but a cancel passes through.
    if (capture.phase != 2) return false;
    switch (e.type) {
    case SDL_KEYDOWN: {
        // Dropping repeats keeps an Enter still held from pressing "Change binding" from becoming
        // the binding.
        if (capture.controller || e.key.repeat != 0 || e.key.keysym.scancode == SDL_SCANCODE_UNKNOWN) return true;
        const char* name = SDL_GetScancodeName(e.key.keysym.scancode);
        // SDL gives an empty name to a key it cannot name. Such a key is passed over, because
        // set_binding with an empty text is how "Clear binding" works.
        if (name != nullptr && *name != '\0') set_binding(name);
        return true;
    }
    case SDL_TEXTINPUT: return true;
    case SDL_CONTROLLERBUTTONDOWN: {
        if (!capture.controller || !accepts_device(menu_pad_id(e.cbutton.which))) return true;
        for (const GamepadButtonBinding& b : gamepad_button_bindings)
            if (b.button == e.cbutton.button) {
                set_binding(b.token);
                break;
            }
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        const int axis = e.caxis.axis;
        const std::uint32_t id = menu_pad_id(e.caxis.which);
        if (!capture.controller || !accepts_device(id)) return true;
        if (axis != SDL_CONTROLLER_AXIS_TRIGGERLEFT && axis != SDL_CONTROLLER_AXIS_TRIGGERRIGHT) return true;
        // Keeps the state recorded at the start; only a controller that was not listed then gets a
        // new entry, with both triggers ready.
        auto it = capture.trigger_ready.try_emplace(id, std::array<bool, 2>{true, true}).first;
        bool& ready = it->second[axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 0 : 1];
        // For a trigger held at the start, 18000 is ignored, 3000 makes it ready and a later 17000
        // binds it.
        if (e.caxis.value < kTriggerReleased) ready = true;
        if (ready && e.caxis.value > kTriggerPressed)
            set_binding(axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? "left_trigger" : "right_trigger");
        return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
        // The host still handles the removal.
        if (capture.start_device != 0 && menu_pad_id(e.cdevice.which) == capture.start_device) {
            capture.phase = 0;
            set_status("Controller disconnected; binding unchanged");
        }
        return false;
    default: return false;
    }
}

void PcMenu::Impl::binding_popup() {
    static constexpr const char* kId = "Edit binding##qel";
    // The request is used once; left set, it would open the popup again on every frame.
    if (capture.open_popup) {
        ImGui::OpenPopup(kId);
        capture.open_popup = false;
    }
    const ImVec2 D = ImGui::GetIO().DisplaySize;
    // On a narrow display the minimum width shrinks to the display less its margin, so it meets
    // the maximum instead of exceeding it.
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(D.x - ui::px(24), ui::px(420)), 0),
                                        ImVec2(std::max(D.x - ui::px(24), 120.0f), std::max(D.y - ui::px(24), 100.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui::px(20), ui::px(20)));
    ImGui::SetNextWindowPos(ImVec2(D.x * 0.5f, D.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(kId, nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui wants EndPopup only after a successful begin, so this path undoes just the
        // padding.
        ImGui::PopStyleVar();
        return;
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ui_layout::region("modal", window->Rect());
    // Each early exit after the begin goes through here, because CloseCurrentPopup works only
    // inside the popup and the end and the style pop must still follow.
    const auto finish = [] {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        ImGui::PopStyleVar();
    };
    if (capture.phase == 0) return finish();

    const ui::Palette& pal = ui::palette();
    const std::size_t p = std::min<std::size_t>(capture.player, 3);
    const std::size_t a = std::min<std::size_t>(capture.action, PcSettings::kActionCount - 1);
    const std::string title = "Player " + std::to_string(p + 1) + " / " + menu_action_label(a);
    ui::text(title.c_str(), ui::Font::Label, 15, pal.text);
    ui::gap(12);
    // The popup's buttons in the layout log, so that its phase shows from
    // outside.
    const auto logged = [](bool pressed, const char* label) {
        // The rectangle is that of the last item drawn, so the button has to be drawn directly
        // before, as it is when passed as the argument.
        if (ui_layout::log().enabled)
            ui_layout::item("modal", std::string("button:") + label, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()),
                            0, 0);
        return pressed;
    };
    // Turns the free width from screen pixels into design pixels: 380 at scale 2 gives 190. The
    // 0.01 floor avoids a division by zero.
    const auto full_width = [] { return std::max(ImGui::GetContentRegionAvail().x / std::max(ui::scale(), 0.01f), 40.0f); };
    if (capture.phase == 1) {
        std::string current;
        if (capture.controller) {
            current = gamepad_binding_label(draft().pad_bindings[p][a]);
        } else {
            current = draft().key_bindings[p][a].empty() ? "Unbound" : draft().key_bindings[p][a];
        }
        const std::string line = std::string(capture.controller ? "Controller: " : "Keyboard: ") + current;
        ui::text(line.c_str(), ui::Font::Body, 14, pal.text_dim, ImGui::GetContentRegionAvail().x);
        ui::gap(16);
        const bool no_pad = capture.controller && draft().gamepad_device[p] == "none";
        if (no_pad) {
            ui::text("Choose a controller in Controller to bind a gamepad button.", ui::Font::Body, 12.5f, pal.text_dim,
                     ImGui::GetContentRegionAvail().x);
            ui::gap(10);
        }
        // Opened by a click, the popup shows no focus and ImGui's navigation
        // takes neither Enter nor Space; both then press the popup's default
        // button, as the footer's "Enter Select" promises.
        const ImGuiContext& g = *GImGui;
        const bool select_key = ImGui::IsKeyPressed(SDL_SCANCODE_RETURN, false) ||
                                ImGui::IsKeyPressed(SDL_SCANCODE_KP_ENTER, false) ||
                                ImGui::IsKeyPressed(SDL_SCANCODE_SPACE, false);
        // Needs the highlight to be off, since otherwise ImGui already presses the focused button,
        // which may be another one. The frame in which the popup appears is left out, so the key
        // press that opened it does not count.
        const bool unfocused_select = select_key && g.NavDisableHighlight && !ImGui::IsWindowAppearing();
        if (logged(ui::button("Change binding", ui::Kind::Primary, full_width(), !no_pad, 36), "Change binding") ||
            (unfocused_select && !no_pad))
            start_capture();
        ImGui::SetItemDefaultFocus();
        ui::gap(8);
        if (logged(ui::button("Clear binding", ui::Kind::Secondary, full_width(), true, 36), "Clear binding"))
            set_binding("");
        ui::gap(8);
        // The controller's right face button cancels as well (not the press
        // that opened the popup).
        const bool east = (pad_pressed & (1u << SDL_CONTROLLER_BUTTON_B)) != 0 && !ImGui::IsWindowAppearing();
        // The button stands before the test of east so that it is drawn on every frame. While
        // listening, the right face button is not tested here and can be bound like others.
        if (logged(ui::button("Cancel", ui::Kind::Quiet, full_width(), true, 36), "Cancel") || east) capture.phase = 0;
        if (capture.phase == 0) return finish();
    } else {
        ui::text(capture.controller ? "Press a controller button or trigger." : "Press the keyboard key you want to use.",
                 ui::Font::Body, 14, pal.accent, ImGui::GetContentRegionAvail().x);
        ui::gap(10);
        ui::text("Escape, F1, Guide or L3 + R3 cancels. Release a held trigger before pressing it again.",
                 ui::Font::Body, 12.5f, pal.text_dim, ImGui::GetContentRegionAvail().x);
        ui::gap(16);
        // Key presses are used up by capture_event during listening, so this button is there for
        // the mouse.
        if (logged(ui::button("Cancel capture", ui::Kind::Secondary, full_width(), true, 36), "Cancel capture"))
            capture.phase = 0;
        if (capture.phase == 0) return finish();
    }
    ImGui::EndPopup();
    ImGui::PopStyleVar();
}

}  // namespace qel
