// Apply & save, reset of the focused option, tab defaults and reverts.
#include "runtime/host/ui/pc_menu/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {

int PcMenu::Impl::apply_and_save() {
    cause->clear();
    const PcSettings before = saved();
    const PcSettings target = draft();
    const SettingsTransaction::Outcome outcome = transaction.apply_and_save();
    last_outcome = outcome;
    // A refused or failed apply leaves the user's edits in the draft to be mended.
    if (outcome == SettingsTransaction::failed && !transaction.pending) {
        transaction.draft = target;
        pc_menu::forget_values(transaction.draft);
    }
    if (outcome == SettingsTransaction::persisted || outcome == SettingsTransaction::confirm_display)
        restart_note = pc_menu::next_start_note(before, target);
    return int(outcome);
}

void PcMenu::Impl::reset_focused() {
    if (!subject_valid || subject.key.empty() || !subject.enabled || !subject.non_default) return;
    const PcSettings& defaults = pc_menu::default_settings();
    try {
        const std::string key = pc_menu::player_key(subject.key, subject.player);
        if (subject.key == "crt_param.NAME")
            draft().crt_params = defaults.crt_params;
        else
            draft().set(key, pc_menu::row_value(defaults, subject.key, subject.player));
        pc_menu::forget_values(draft());
    } catch (const std::exception& e) {
        error_note = e.what();
    }
}

void PcMenu::Impl::restore_tab_defaults() {
    if (!pc_menu::copy_tab_fields(draft(), pc_menu::default_settings(), tab)) return;
    transaction.error.clear();
    transaction.status.clear();
    error_note.clear();
    set_status(std::string(PcMenu::tab_names()[std::size_t(tab)]) +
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
    set_status(std::string(PcMenu::tab_names()[std::size_t(tab)]) + " changes reverted");
}

void PcMenu::Impl::revert_tab_or_all() {
    PcSettings copy = draft();
    if (!pc_menu::copy_tab_fields(copy, saved(), tab) || copy == draft())
        revert_all();
    else
        revert_tab();
}

}  // namespace qel
