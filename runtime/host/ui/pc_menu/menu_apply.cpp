// Apply & save, reset of the focused option, tab defaults and reverts.
#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {

int PcMenu::Impl::apply_and_save() {
    cause->clear();
    const bool trial = transaction.pending;
    // Any saved change in the menu makes the enhancement choice the player's
    // own, which ends the first-start quality detection.
    if (!trial && unsaved() && draft().quality_source == "default") draft().quality_source = "player";
    const PcSettings before = saved();
    const PcSettings target = draft();
    const SettingsTransaction::Outcome outcome = transaction.apply_and_save();
    last_outcome = outcome;
    if (trial) return int(outcome);
    // What was previewed is applied for real now (or put back by the failure).
    live_preview.reset();
    // A refused or failed apply leaves the user's edits in the draft to be mended.
    if (outcome == SettingsTransaction::failed && !transaction.pending) {
        transaction.draft = target;
        pc_menu::forget_values(transaction.draft);
    }
    if (outcome == SettingsTransaction::persisted || outcome == SettingsTransaction::confirm_display)
        restart_note = pc_menu::next_start_note(before, draft());
    return int(outcome);
}

void PcMenu::Impl::follow_preview() {
    if (!callbacks.preview || transaction.pending) return;
    // A highlighted dropdown entry shows before it is chosen. Once the
    // preview has failed only the saved settings are shown, so a preview
    // still on show ends.
    PcSettings wanted = saved();
    if (!live_preview_stopped)
        pc_menu::copy_preview_fields(wanted, highlight_settings ? *highlight_settings : draft());
    if (wanted == saved()) {
        if (live_preview) send_preview(saved());
    } else if (!live_preview || *live_preview != wanted) {
        send_preview(wanted);
    }
}

// Sending the saved settings ends a live preview, and goes out even after a
// failure so that the running program returns to them. A failed send of
// other settings is kept as the preview on show: the program may have taken
// part of it, and the next frame puts the saved settings back.
void PcMenu::Impl::send_preview(const PcSettings& settings) {
    const bool same = settings == saved();
    if (!callbacks.preview || (!same && live_preview_stopped)) return;
    preview_sent_at = now();
    try {
        callbacks.preview(settings);
    } catch (const std::exception& e) {
        live_preview_stopped = true;
        error_note = std::string("Live preview stopped: ") + e.what();
    }
    if (same)
        live_preview.reset();
    else
        live_preview = settings;
}

void PcMenu::Impl::reset_focused() {
    if (!subject_valid || subject.key.empty() || !subject.enabled || !subject.non_default) return;
    pc_menu::reset_to_default(draft(), subject.key, subject.player);
    set_status(subject.label + " reset to default");
    transaction.error.clear();
    transaction.status.clear();
}

void PcMenu::Impl::restore_tab_defaults() {
    if (!pc_menu::copy_tab_fields(draft(), pc_menu::default_settings(), tab)) return;
    transaction.error.clear();
    transaction.status.clear();
    error_note.clear();
    set_status(std::string(pc_menu::kTabNames[tab]) +
               " options set to their defaults; Apply to save, Revert tab to undo");
}

void PcMenu::Impl::revert_all() {
    transaction.cancel();
    pc_menu::forget_values(draft());
    transaction.error.clear();
    transaction.status.clear();
    error_note.clear();
    set_status("Changes reverted");
}

void PcMenu::Impl::revert_tab() {
    if (!pc_menu::copy_tab_fields(draft(), saved(), tab)) return;
    transaction.error.clear();
    transaction.status.clear();
    error_note.clear();
    set_status(std::string(pc_menu::kTabNames[tab]) + " changes reverted");
}

void PcMenu::Impl::revert_tab_or_all() {
    PcSettings copy = draft();
    if (!pc_menu::copy_tab_fields(copy, saved(), tab) || copy == draft())
        revert_all();
    else
        revert_tab();
}

}  // namespace qel
