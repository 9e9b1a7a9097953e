// The menu's modal popups: the display confirmation with its countdown,
// the Unsaved changes dialog and the profile name dialog.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "runtime/host/ui/kit/layout.h"
#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {
namespace {

// Widgets here take widths in unscaled units, so the pixel width left in the window is divided by
// the scale: 832 pixels at scale 2 give 416. The lower bounds avoid a division by zero and keep a
// narrow window from giving a width under 40.
float content_width() { return std::max(ImGui::GetContentRegionAvail().x / std::max(ui::scale(), 0.01f), 40.0f); }

// The right face button pressed in this frame, for a popup that was already
// open: the press that opened it (the east button asks to leave) does not
// answer it too.
bool east_pressed(std::uint32_t pad_pressed) {
    // IsWindowAppearing asks about the current window, so this has to be called between the
    // popup's begin and EndPopup.
    return (pad_pressed & (1u << SDL_CONTROLLER_BUTTON_B)) != 0 && !ImGui::IsWindowAppearing();
}

}  // namespace

// On true the popup is being drawn and the window padding is still pushed: the caller must call
// both EndPopup and PopStyleVar. On false the padding is already popped and the caller must call
// neither.
bool begin_centred_modal(const char* id, bool& requested, float width) {
    // The request is used up by one OpenPopup. Left set, it would open the popup again in the
    // frame after it was closed.
    if (requested) {
        ImGui::OpenPopup(id);
        requested = false;
    }
    const ImVec2 D = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(D.x / 2, D.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Height 0 lets the window fit its content. The width gives way on a narrow display: with px
    // changing nothing, 420 on a display 400 wide becomes 376.
    ImGui::SetNextWindowSize(ImVec2(std::min(ui::px(width), D.x - ui::px(24)), 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui::px(22), ui::px(20)));
    if (ImGui::BeginPopupModal(id, nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings))
        return true;
    ImGui::PopStyleVar();
    return false;
}

// The transaction alone decides whether this popup shows. The buttons only call confirm or revert;
// closing follows in a later frame, once pending is found false.
void PcMenu::Impl::confirmation_popup() {
    static constexpr const char* kId = "Display settings##qel";
    const ImVec2 D = ImGui::GetIO().DisplaySize;
    // Tested in each call, so the popup comes back if something else closed it while the
    // transaction is still pending.
    if (transaction.pending && !ImGui::IsPopupOpen(kId)) ImGui::OpenPopup(kId);
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(ui::px(440), D.x - ui::px(24)), 0),
                                        ImVec2(std::max(D.x - ui::px(24), 120.0f), std::max(D.y - ui::px(24), 100.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui::px(20), ui::px(20)));
    if (!ImGui::BeginPopupModal(kId, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::PopStyleVar();
        return;
    }
    const ui::Palette& pal = ui::palette();
    if (!transaction.pending) {
        // Also reached when the transaction ended outside this popup, for example by a cancel
        // input in process_event.
        ImGui::CloseCurrentPopup();
    } else if (transaction.restore_failed) {
        const float A = content_width();
        ui::text("Restore previous settings", ui::Font::Label, 15, pal.text);
        ui::gap(10);
        ui::text(transaction.error.c_str(), ui::Font::Body, 14, pal.danger, ImGui::GetContentRegionAvail().x);
        ui::gap(16);
        // While the restore has failed, retrying is the only choice offered, and the popup stays
        // until pending clears.
        if (ui::button("Retry restore", ui::Kind::Primary, A, true, 36)) transaction.revert();
    } else {
        const float A = content_width();
        const int n = transaction.remaining();
        ui::text("Keep these display settings?", ui::Font::Label, 15, pal.text);
        ui::gap(10);
        const std::string line = "Reverting in " + std::to_string(n) + " seconds.";
        ui::text(line.c_str(), ui::Font::Body, 14, pal.text_dim, ImGui::GetContentRegionAvail().x);
        ui::gap(14);
        // The bar is full at 15 seconds and shrinks with the countdown: 6 seconds left give 0.4.
        ui::progress_bar(ImGui::GetID("##timer"), float(n) / 15.0f, A, 5);
        ui::gap(18);
        // Only in the first frame. Focusing in each frame would pull the focus back whenever the
        // user moves to Revert.
        if (ImGui::IsWindowAppearing()) ui::focus_next_item();
        if (ui::button("Keep and save", ui::Kind::Primary, A, true, 36)) transaction.confirm();
        ui::gap(8);
        // The button stands first in the condition because it is drawn by being called; after a
        // true east_pressed it would be skipped for that frame.
        if (ui::button("Revert", ui::Kind::Secondary, A, true, 36) || east_pressed(pad_pressed)) transaction.revert();
    }
    ImGui::EndPopup();
    ImGui::PopStyleVar();
}

// leave_open says the dialog should be up, while leave_requested is the one-time order to open it.
// Clearing leave_open from outside, as process_event does, closes the popup here.
void PcMenu::Impl::leave_dialog() {
    static constexpr const char* kId = "Unsaved changes##qel";
    if (!begin_centred_modal(kId, leave_requested, 420)) {
        // The popup went away without a choice, so the flag follows it. Otherwise process_event
        // would take the next Escape as an answer to a dialog that is not there.
        if (leave_open && !ImGui::IsPopupOpen(kId)) leave_open = false;
        return;
    }
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    ui_layout::region("modal", w->Rect());
    const ui::Palette& pal = ui::palette();
    const float A = content_width();
    if (!leave_open) {
        ImGui::CloseCurrentPopup();
    } else {
        ui::text("Keep your changes?", ui::Font::Label, 15, pal.text);
        ui::gap(14);
        if (ImGui::IsWindowAppearing()) ui::focus_next_item();
        if (ui::button("Apply and leave", ui::Kind::Primary, A, true, 36)) {
            // The dialog closes whatever the save brings. If changes stay unsaved or a display
            // confirmation starts, the menu remains open without it.
            ImGui::CloseCurrentPopup();
            choose_leave_now(LeaveChoice::apply_and_leave);
        }
        ui::gap(8);
        if (ui::button("Discard and leave", ui::Kind::Secondary, A, true, 36)) {
            ImGui::CloseCurrentPopup();
            choose_leave_now(LeaveChoice::discard_and_leave);
        }
        ui::gap(8);
        if (ui::button("Keep editing", ui::Kind::Quiet, A, true, 36) || east_pressed(pad_pressed) ||
            ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE, false)) {
            ImGui::CloseCurrentPopup();
            choose_leave_now(LeaveChoice::keep_editing);
        }
    }
    ImGui::EndPopup();
    ImGui::PopStyleVar();
}

// Carries out the choice, from the dialog or without a frame. leave_quits holds the wish to quit
// as well, and is handed to quit_after_leave only when the menu really closes.
void PcMenu::Impl::choose_leave_now(LeaveChoice choice) {
    leave_open = leave_requested = false;
    switch (choice) {
    case LeaveChoice::keep_editing: leave_quits = false; return;
    case LeaveChoice::discard_and_leave: close_after_popups = true; break;
    case LeaveChoice::apply_and_leave:
        apply_and_save();
        // Leaving needs both: nothing left unsaved, and no display settings still waiting to be
        // confirmed.
        if (!unsaved() && !transaction.pending) {
            close_after_popups = true;
        } else {
            leave_quits = false;
        }
        break;
    }
    // Inside a frame the close waits in close_after_popups, as this runs in the middle of drawing
    // a popup. Without an ImGui context there is nothing to wait for, so the menu closes at once.
    if (close_after_popups && ImGui::GetCurrentContext() == nullptr) {
        close_after_popups = false;
        if (close()) closed_by_itself = true;
    }
    // Must come before the next line, which clears the wish it copies.
    if (close_after_popups || !opened) quit_after_leave = leave_quits;
    if (!opened || close_after_popups) leave_quits = false;
}

void PcMenu::Impl::profile_popup() {
    static constexpr const char* kId = "Profile##qel";
    if (!begin_centred_modal(kId, profile_dialog_requested, 460)) return;
    ui_layout::region("modal", ImGui::GetCurrentWindow()->Rect());
    // The rest is still drawn in this frame; the popup is gone from the next one.
    if (profile_dialog == ProfileDialog::None) ImGui::CloseCurrentPopup();
    const ui::Palette& pal = ui::palette();
    const float A = content_width();
    const bool rename = profile_dialog == ProfileDialog::Rename;
    ui::text(rename ? "Rename profile" : "Save as profile", ui::Font::Label, 15, pal.text);
    ui::gap(10);
    const std::string why = rename ? "New name for " + managed_profile + "."
                                   : "A name for these settings, for example the room or screen they are for.";
    ui::text(why.c_str(), ui::Font::Body, 12.5f, pal.text_dim, ImGui::GetContentRegionAvail().x);
    ui::gap(10);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ui::px(10), ui::px(6)));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, pal.control);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, pal.control_hover);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, pal.control_active);
    ImGui::SetNextItemWidth(ui::px(A));
    ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsWindowAppearing()) {
        ImGui::SetKeyboardFocusHere();
        // Each opening starts from its suggestion, all of it selected, not
        // from where the last edit of the field left its cursor.
        if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetID("##profile_name")))
            state->ID = 0;
    }
    // Until the field has the keyboard, the letters typed are kept for it;
    // once it has, they come first, typed over the selected suggestion.
    if (!profile_field_active) {
        // profile_field_active is last frame's answer, since the field is drawn further down.
        // Taking the letters out of the queue keeps them from being lost before the field is
        // active.
        profile_typed_early.insert(profile_typed_early.end(), io.InputQueueCharacters.begin(),
                                   io.InputQueueCharacters.end());
        io.InputQueueCharacters.resize(0);
    } else if (!profile_typed_early.empty()) {
        // Early letters go before this frame's: "a" and "b" kept, then "c" now, reach the field as
        // "abc".
        ImVector<ImWchar> typed;
        for (const ImWchar c : profile_typed_early) typed.push_back(c);
        for (const ImWchar c : io.InputQueueCharacters) typed.push_back(c);
        io.InputQueueCharacters.swap(typed);
        profile_typed_early.clear();
    }
    // The size 33 counts the closing zero, leaving 32 bytes of text. An edit withdraws an armed
    // Replace, which was agreed to for the former name only.
    if (ImGui::InputText("##profile_name", profile_name.data(), 33, ImGuiInputTextFlags_AutoSelectAll)) {
        profile_replace_armed = false;
        profile_dialog_error.clear();
    }
    // Refers to the item drawn last, so it must directly follow the field.
    profile_field_active = ImGui::IsItemActive();
    // Return (or keypad Enter) in the field ends the typing and confirms the
    // dialog, as its button does (the keys are known by their scancodes).
    const bool entered =
        ImGui::IsItemDeactivated() &&
        (ImGui::IsKeyPressed(SDL_SCANCODE_RETURN, false) || ImGui::IsKeyPressed(SDL_SCANCODE_KP_ENTER, false));
    ui_layout::words("modal", "profile_name", profile_name.data());
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();
    ui::gap(8);
    static const char* const kSuggestions[] = {"Couch TV", "Desk", "Handheld", "Streaming"};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) ImGui::SameLine(0, ui::px(8));
        // Four buttons and three gaps of 8 fill the row: a width of 416 gives 98 each.
        if (ui::button(kSuggestions[i], ui::Kind::Quiet, std::max((A - 24) * 0.25f, 40.0f), true, 30)) {
            profile_name.fill('\0');
            std::strncpy(profile_name.data(), kSuggestions[i], 32);
            profile_replace_armed = false;
            profile_dialog_error.clear();
        }
    }
    if (!profile_dialog_error.empty()) {
        ui::gap(8);
        ui::text(profile_dialog_error.c_str(), ui::Font::Body, 12.5f, pal.danger, ImGui::GetContentRegionAvail().x);
    }
    ui::gap(14);
    // Once a taken name has armed it, the label turns to Replace and a second press overwrites.
    if (ui::button(profile_replace_armed ? "Replace" : rename ? "Rename" : "Save", ui::Kind::Primary, A, true, 36) ||
        entered)
        profile_action();
    ui::gap(8);
    if (ui::button("Cancel", ui::Kind::Quiet, A, true, 36) || east_pressed(pad_pressed)) {
        profile_dialog = ProfileDialog::None;
        ImGui::CloseCurrentPopup();
    }
    // Closes the popup in the same frame when profile_action succeeded, as that only sets the
    // dialog to None.
    if (profile_dialog == ProfileDialog::None) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    ImGui::PopStyleVar();
}

// Saves or renames under the typed name. Success ends the dialog; a taken name or an exception
// leaves it open with a message.
void PcMenu::Impl::profile_action() {
    const std::string typed(profile_name.data());
    try {
        const ProfileStore store = profile_store();
        const std::string name = ProfileStore::clean_name(typed);
        bool taken = store.exists(name);
        const bool rename = profile_dialog == ProfileDialog::Rename;
        // A new name with the same slug as the managed profile is no clash, as the profile found
        // is the one being renamed.
        if (rename && taken) taken = ProfileStore::slug(name) != ProfileStore::slug(managed_profile);
        // Caught below and shown in the dialog. A rename therefore never arms Replace or
        // overwrites another profile.
        if (rename && taken) throw std::runtime_error("a profile named " + name + " exists already");
        if (!taken || profile_replace_armed) {
            if (rename) {
                store.rename(managed_profile, name);
                set_status("Profile renamed to " + name);
            } else {
                // taken can be true here only after Replace was armed.
                store.save(name, draft(), taken);
                set_status("Saved as profile " + name);
            }
            // Set after the store call, so an exception there leaves the managed profile and the
            // open dialog as they were.
            managed_profile = name;
            profile_dialog = ProfileDialog::None;
            refresh_profiles();
            current_profile_matched_at = -10;
            return;
        }
        profile_replace_armed = true;
        profile_dialog_error = "A profile named " + name + " exists already. Press Replace to overwrite it.";
    } catch (const std::exception& e) {
        profile_dialog_error = e.what();
        // After an error, a taken name has to be agreed to afresh.
        profile_replace_armed = false;
    }
}

}  // namespace qel
