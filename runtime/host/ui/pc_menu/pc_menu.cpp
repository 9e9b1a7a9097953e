// The PC menu facade: every operation forwards to the menu's state.
#include "runtime/host/ui/pc_menu/pc_menu.h"

#include <imgui.h>

#include <stdexcept>
#include <utility>

#include "runtime/host/ui/pc_menu/keys/menu_changes.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"
#include "runtime/settings/presets/menu_quality.h"

namespace qel {

// Gives the rest of the program a thin handle on the menu's state, and turns the outcomes of the
// settings transaction into simple results. Changes go into the transaction's draft, and
// apply_and_save then puts them into effect, perhaps starting a display trial that must be kept or
// reverted. Leaving runs through request_leave, which may raise the unsaved changes dialog, and
// choose_leave then answers it. The free functions at the end work on settings records alone and
// need no menu.
const std::array<const char*, 5>& PcMenu::tab_names() {
    static const std::array<const char*, 5> names = {pc_menu::kTabNames[0], pc_menu::kTabNames[1],
                                                     pc_menu::kTabNames[2], pc_menu::kTabNames[3],
                                                     pc_menu::kTabNames[4]};
    return names;
}

PcMenu::PcMenu(const PcSettings& saved, PcMenuCallbacks callbacks, Clock clock)
    : impl_(std::make_unique<Impl>(saved, std::move(callbacks), std::move(clock))) {}
// The destructor and the moves are defined here because unique_ptr needs the complete Impl type to
// destroy it. A menu that has been moved from has no state, so it may only be assigned to or
// destroyed.
PcMenu::~PcMenu() = default;
PcMenu::PcMenu(PcMenu&&) noexcept = default;
PcMenu& PcMenu::operator=(PcMenu&&) noexcept = default;

void PcMenu::open() { impl_->open(); }
bool PcMenu::close() { return impl_->close(); }
bool PcMenu::is_open() const { return impl_->opened; }
bool PcMenu::focus_due() const { return impl_->opened && impl_->restore_focus; }
bool PcMenu::process_event(const SDL_Event& e) { return impl_->process_event(e); }
void PcMenu::tick() {
    // A display trial is timed only while the menu is open.
    if (impl_->opened) impl_->transaction.tick();
}
void PcMenu::draw() { impl_->draw(); }

void PcMenu::select_page(unsigned index) {
    // Maps the 17 page numbers to the five tabs: page 1 opens tab 3 and page 16 opens tab 4.
    // Several pages share a tab, so the page cannot be recovered from it.
    static constexpr int kPageTabs[17] = {0, 3, 2, 0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 4};
    // Checked before the lookup, as the table ends at 16. The index is unsigned, so a negative
    // number arrives as a huge one and throws as well.
    if (index > 16) throw std::out_of_range("unknown settings page");
    impl_->tab = kPageTabs[index];
    impl_->restore_focus = true;
}
// The callback has the first say; the host's own information is used only when there is none.
MenuTechniqueStatus PcMenu::Impl::technique_status(const std::string& technique) const {
    if (callbacks.technique_status) {
        MenuTechniqueStatus t;
        t.available = callbacks.technique_status(technique, t.reason);
        // A reason is kept only for a technique that is not available, so text left by the
        // callback is not shown beside a usable row.
        if (t.available) t.reason.clear();
        return t;
    }
    return pc_menu_technique_status(technique, pc_menu_host_info());
}

// An empty result means the row can be used.
std::string PcMenu::Impl::unavailable_reason(const std::string& key) const {
    // Reflex and frame generation: the row cannot be used while no
    // generator runs here, unless the draft already asks for one (it can
    // still be switched off).
    if (key == "low_latency" && !draft().low_latency) {
        const MenuTechniqueStatus t = technique_status("reflex");
        if (!t.available) return t.reason;
    }
    if (key == "frame_generation" && draft().frame_generation == "off") {
        const MenuTechniqueStatus dlss = technique_status("dlss_g"), fsr = technique_status("fsr_fg");
        // One working generator is enough; a reason is given only when both are missing.
        if (!dlss.available && !fsr.available) {
            // Two missing kits in one folder: the folder is named once.
            static const std::string folder = " in the runtime_dlls folder beside the program";
            // True when the reason ends in the tail and has something before it, which is the part
            // quoted in the joined sentence.
            const auto lacks = [](const std::string& reason, const std::string& tail) {
                return reason.size() > tail.size() && reason.compare(reason.size() - tail.size(), tail.size(), tail) == 0;
            };
            // With reasons made of A or B followed by these tails, the result reads "neither A nor
            // B is in the runtime_dlls folder beside the program". Any other pair is joined with a
            // semicolon. The wording must match the reasons' own exactly, or the joining no longer
            // happens.
            const std::string dlss_tail = " are not" + folder, fsr_tail = " is not" + folder;
            if (lacks(dlss.reason, dlss_tail) && lacks(fsr.reason, fsr_tail))
                return "neither " + dlss.reason.substr(0, dlss.reason.size() - dlss_tail.size()) + " nor " +
                       fsr.reason.substr(0, fsr.reason.size() - fsr_tail.size()) + " is" + folder;
            return dlss.reason + "; " + fsr.reason;
        }
    }
    return {};
}

int PcMenu::tab() const { return impl_->tab; }
void PcMenu::set_tab(int tab) {
    if (tab < 0 || tab > 4) throw std::out_of_range("unknown settings tab");
    impl_->tab = tab;
    impl_->restore_focus = true;
}
int PcMenu::player() const { return impl_->player; }
void PcMenu::set_close_label(const std::string& text) { impl_->callbacks.close_label = text; }
// Only the pointer is kept, so the registry has to outlive its use by the menu, or be replaced
// with null, which turns the pictures off.
void PcMenu::set_textures(ui::TextureRegistry* textures) { impl_->textures = textures; }
const std::string& PcMenu::close_label() const { return impl_->callbacks.close_label; }

void PcMenu::set_player_devices(const std::array<std::string, 4>& devices) {
    // The seats are written into the shared draft, and the whole draft is then applied, so other
    // edits waiting in it go along.
    for (std::size_t i = 0; i < 4; ++i) impl_->draft().gamepad_device[i] = devices[i];
    impl_->status_note.clear();
    impl_->error_note.clear();
    // Say what happened: a save, nothing to save, or (with the error shown)
    // a failure.
    switch (impl_->apply_and_save()) {
    case SettingsTransaction::persisted: impl_->set_status("Players assigned and saved"); break;
    case SettingsTransaction::unchanged:
        impl_->set_status("Players unchanged: these controllers were already saved");
        break;
    // A started display trial also ends here, with an empty status.
    default: impl_->set_status(""); break;
    }
}

bool PcMenu::capturing() const { return impl_->capture.phase == 2; }
bool PcMenu::confirmation_pending() const { return impl_->transaction.pending; }
const PcSettings& PcMenu::saved_settings() const { return impl_->transaction.saved; }
PcSettings& PcMenu::draft() { return impl_->transaction.draft; }
void PcMenu::adopt_settings(const PcSettings& settings) { impl_->transaction.adopt(settings); }

bool PcMenu::apply_and_save(const PcSettings& settings, std::string& message) {
    // Replaces the whole draft, including edits not yet applied, and does not put it back if the
    // apply fails.
    impl_->transaction.draft = settings;
    const int code = impl_->apply_and_save();
    message = impl_->transaction.error;
    // A failure may leave the transaction's own error empty; the text that cause points to is used
    // then.
    if (code == 4 && message.empty()) message = *impl_->cause;
    return code < 3;
}

bool PcMenu::apply_and_save_for_test(const PcSettings& settings, std::string& message) {
    impl_->transaction.draft = settings;
    int code = impl_->apply_and_save();
    // The outcome of confirm replaces code 2, so a trial that cannot be confirmed is returned as a
    // failure.
    if (code == 2) code = int(impl_->transaction.confirm());
    message = impl_->transaction.error;
    return code == 0 || code == 1;
}

SettingsTransaction::Outcome PcMenu::last_outcome() const { return impl_->last_outcome; }

bool PcMenu::keep_display(std::string& error) {
    // The error is written only on failure; on success the caller's text is left alone.
    if (impl_->transaction.confirm() == SettingsTransaction::failed) {
        error = impl_->transaction.error;
        return false;
    }
    return true;
}
void PcMenu::revert_display() { impl_->transaction.revert(); }
const SettingsTransaction& PcMenu::transaction() const { return impl_->transaction; }

// The checks run from the innermost state outwards, and a plain leave undoes one step at a time:
// the dialog, then a binding capture, then a display trial, then the menu itself. A menu that is
// already closed counts as left.
bool PcMenu::request_leave(bool quit_after) {
    Impl& m = *impl_;
    if (!m.opened) return true;
    if (m.leave_open) {
        if (quit_after) return false;  // the dialog already asks; the caller decides
        // Asking to leave again while the dialog is up means going back to editing.
        m.choose_leave_now(LeaveChoice::keep_editing);
        return false;
    }
    if (m.capture.phase != 0) {
        m.capture.phase = 0;
        m.set_status("Binding edit cancelled");
        return false;
    }
    // A trial whose restore has failed is not reverted again. It still counts as unsaved, so the
    // dialog comes up below.
    if (m.transaction.pending && !m.transaction.restore_failed) {
        m.transaction.revert();
        // A plain leave stops once the trial is reverted; a window close goes on and may still
        // meet unsaved edits.
        if (!quit_after) return false;
    }
    if (has_unsaved_changes()) {
        m.leave_open = m.leave_requested = true;
        m.leave_quits = quit_after;
        return false;
    }
    if (!m.close()) return false;
    // Set only after the menu has really closed, so a refused close leaves no quit request behind.
    m.quit_after_leave = quit_after;
    return true;
}

bool PcMenu::has_unsaved_changes() const { return impl_->transaction.pending || impl_->unsaved(); }
bool PcMenu::leave_dialog_open() const { return impl_->leave_open; }
void PcMenu::choose_leave(LeaveChoice choice) {
    // A choice that arrives with no dialog open is ignored.
    if (!impl_->leave_open) return;
    impl_->choose_leave_now(choice);
    // Outside the dialog's frame nothing closes the menu after the popups: do it now.
    if (impl_->close_after_popups) {
        impl_->close_after_popups = false;
        // Recorded only when the close succeeds; it can be refused when a display trial could not
        // be restored.
        if (impl_->close()) impl_->closed_by_itself = true;
    }
}
// Reads and clears the flag in one step, so one leave is reported once.
bool PcMenu::take_quit_after_leave() { return std::exchange(impl_->quit_after_leave, false); }
bool PcMenu::take_closed_by_itself() { return std::exchange(impl_->closed_by_itself, false); }

void PcMenu::set_file_notes(std::vector<std::string> notes) { impl_->file_notes = std::move(notes); }
const std::vector<std::string>& PcMenu::file_notes() const { return impl_->file_notes; }
const std::string& PcMenu::status_note() const { return impl_->status_note; }
const std::string& PcMenu::error_note() const { return impl_->error_note; }
const std::string& PcMenu::look_note() const { return impl_->look_note; }
const std::string& PcMenu::restart_note() const { return impl_->restart_note; }

void pc_menu_set_enhancement_level(PcSettings& settings, int level) { apply_enhancement_level(settings, level); }
int pc_menu_enhancement_level(const PcSettings& settings) { return matching_enhancement_level(settings); }
bool pc_menu_copy_tab(PcSettings& to, const PcSettings& from, int tab) { return pc_menu::copy_tab_fields(to, from, tab); }
// Puts the tab's fields from b onto a copy of a; the copy then differs from a only if one of those
// fields did. Differences on other tabs do not count.
bool pc_menu_tab_differs(const PcSettings& a, const PcSettings& b, int tab) {
    PcSettings copy = a;
    if (!pc_menu::copy_tab_fields(copy, b, tab)) return false;
    return copy != a;
}
const char* pc_menu_apply_timing(const std::string& key) { return pc_menu::apply_timing_of(key); }
PcSettings pc_menu_preview_settings(const PcSettings& base, const PcSettings& source) {
    PcSettings copy = base;
    pc_menu::copy_preview_fields(copy, source);
    return copy;
}

}  // namespace qel
