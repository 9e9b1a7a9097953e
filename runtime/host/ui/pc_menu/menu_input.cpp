// Menu input: the device in use, the cancel inputs (after a running binding
// capture had its turn), and the shortcuts of each frame (tabs, reset,
// reverts, Apply & save, leaving). Moving between rows is ImGui's own
// navigation.
#include <imgui.h>
#include <imgui_internal.h>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/host/ui/ui_layout.h"

namespace qel {
namespace {

constexpr int kPadAxis = 16001;

bool key_pressed(SDL_Scancode sc) { return ImGui::IsKeyPressed(int(sc), false); }

}  // namespace

void PcMenu::Impl::note_pad_device(SDL_JoystickID which) {
    gamepad_in_use = true;
    // The prompt family every screen uses for this controller (Joy-Cons
    // included), with the glyph-style override.
    prompt_device = prompt_family_of_pad(which);
}

bool PcMenu::Impl::process_event(const SDL_Event& e) {
    if (!opened) return false;
    // Input device.
    if (e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEWHEEL) gamepad_in_use = false;
    if (e.type == SDL_CONTROLLERBUTTONDOWN) note_pad_device(e.cbutton.which);
    if (e.type == SDL_CONTROLLERAXISMOTION && (e.caxis.value >= kPadAxis || e.caxis.value <= -kPadAxis))
        note_pad_device(e.caxis.which);
    // A running binding capture sees the event first: its cancel inputs and
    // the input it waits for never reach the menu's own handling.
    if (capture_event(e)) return true;

    const bool escape = e.type == SDL_KEYDOWN && e.key.repeat == 0 && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE;
    const bool cancel = escape ||
                        (e.type == SDL_KEYDOWN && e.key.repeat == 0 && e.key.keysym.scancode == SDL_SCANCODE_F1) ||
                        (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE) ||
                        is_menu_chord(e);
    if (cancel) {
        if (transaction.pending) {
            transaction.revert();
            return true;
        }
        if (!escape) return false;
        if (ImGui::GetCurrentContext() == nullptr) {
            // Without a frame the leave input decides alone.
            if (leave_open) {
                leave_open = leave_requested = false;
            } else if (!unsaved()) {
                if (close()) closed_by_itself = true;
            } else {
                leave_requested = leave_open = true;
            }
            return true;
        }
        if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || leave_open) {
            profile_dialog = ProfileDialog::None;
            leave_open = leave_requested = false;
            ImGui::ClosePopupsOverWindow(nullptr, false);
            // What the dialog had in use (its name field) goes with it.
            ImGui::ClearActiveID();
            refocus_row();
        } else if (ImGui::IsAnyItemActive()) {
            ImGui::ClearActiveID();
        } else if (!unsaved()) {
            if (close()) closed_by_itself = true;
        } else {
            leave_requested = leave_open = true;
        }
        return true;
    }

    if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button < 32) pad_pressed |= 1u << e.cbutton.button;

    return false;
}

void PcMenu::Impl::shortcuts() {
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift;
    auto pad = [&](int button) { return (pad_pressed & (1u << button)) != 0; };
    int d = int(pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)) - int(pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER));
    if (!ctrl) d += int(key_pressed(SDL_SCANCODE_E)) - int(key_pressed(SDL_SCANCODE_Q));
    if (ctrl && key_pressed(SDL_SCANCODE_TAB)) d += shift ? -1 : 1;
    if (d != 0) {
        tab = d > 0 ? (tab + 1) % 5 : (tab + 4) % 5;
        restore_focus = true;
    }
    if (pad(SDL_CONTROLLER_BUTTON_Y) || key_pressed(SDL_SCANCODE_DELETE)) reset_focused();
    const bool ctrl_z = ctrl && key_pressed(SDL_SCANCODE_Z);
    if (pad(SDL_CONTROLLER_BUTTON_START) || (ctrl_z && shift)) {
        if (unsaved()) revert_all();
    } else if (pad(SDL_CONTROLLER_BUTTON_BACK) || ctrl_z) {
        if (unsaved()) revert_tab_or_all();
    }
    if ((pad(SDL_CONTROLLER_BUTTON_X) || (ctrl && key_pressed(SDL_SCANCODE_S))) && unsaved()) {
        status_note.clear();
        error_note.clear();
        apply_and_save();
    }
    if (pad(SDL_CONTROLLER_BUTTON_B)) close_requested = true;
}

}  // namespace qel
