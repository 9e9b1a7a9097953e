// The Profiles section at the top of the General tab: the profile the
// draft equals (and switching to another, applied and saved at once),
// saving the draft under a new name, and renaming or deleting the profile
// in hand. Profile names are outside input: the store turns every name into
// a file name of letters, digits and dashes inside its own folder.
#include <imgui.h>

#include <cstring>
#include <exception>

#include "runtime/host/ui/kit/widgets.h"
#include "runtime/host/ui/pc_menu/pc_menu_impl.h"

namespace qel {

// Keeps a list of the saved profiles and works out which of them the draft equals. The store is
// rebuilt from the settings file's path on each use, while the list and the loaded settings stay
// in memory until refresh_profiles runs again. current_profile is the one that matches the draft,
// and managed_profile is the one that renaming and deleting act on; the two can differ once the
// draft is edited. Setting current_profile_matched_at to -10 makes the next profile_rows compare
// afresh.
ProfileStore PcMenu::Impl::profile_store() const { return ProfileStore(pc_menu_host_info().settings_file); }

// Fills two lists: profiles holds everything the store reports, while profile_settings holds only
// those that loaded. Their positions need not line up, so entries are matched by name.
void PcMenu::Impl::refresh_profiles() {
    const ProfileStore store = profile_store();
    profiles = store.list();
    profiles_loaded = true;
    profile_settings.clear();
    for (const SettingsProfile& p : profiles) {
        if (!p.error.empty()) continue;
        try {
            // A profile that fails to load is left out of the matching but stays in the dropdown;
            // choosing it makes switch_profile show the reason.
            profile_settings.emplace_back(p.name, store.load(p.name));
        } catch (const std::exception&) {
        }
    }
    // Drops the managed profile when it is no longer listed, so the manage row does not offer to
    // rename or delete something that is gone.
    if (!managed_profile.empty()) {
        bool found = false;
        for (const SettingsProfile& p : profiles) found = found || p.name == managed_profile;
        if (!found) managed_profile.clear();
    }
}

// The profile is loaded before the draft is touched, so a failed load leaves the draft as it was.
void PcMenu::Impl::switch_profile(const std::string& name) {
    try {
        PcSettings loaded = profile_store().load(name);
        // These lines are taken from the draft, not the profile, and must be copied before the
        // draft is overwritten on the line that follows them.
        loaded.unknown_lines = draft().unknown_lines;
        loaded.unread_lines = draft().unread_lines;
        draft() = loaded;
    } catch (const std::exception& e) {
        error_note = "Profile " + name + " cannot be used: " + e.what();
        return;
    }
    managed_profile = name;
    // Old notes go before the apply, so that whatever apply_and_save reports is not wiped.
    status_note.clear();
    error_note.clear();
    const int code = apply_and_save();
    // Code 2 means a display trial has started, so the note asks a question. Code 4 sets no note
    // here.
    if (code != 4) set_status(code == 2 ? "Profile " + name + ": keep the display settings?" : "Switched to profile " + name);
    current_profile_matched_at = -10;
}

void PcMenu::Impl::open_profile_dialog(ProfileDialog kind) {
    profile_dialog = kind;
    profile_dialog_requested = true;
    profile_dialog_error.clear();
    profile_replace_armed = false;
    std::string initial;
    if (kind == ProfileDialog::Rename) {
        initial = managed_profile;
    } else {
        // Compares the stored form of the names, since two different names with the same slug
        // would lead to the same file.
        auto taken = [this](const std::string& candidate) {
            const std::string slug = ProfileStore::slug(candidate);
            for (const SettingsProfile& p : profiles)
                if (ProfileStore::slug(p.name) == slug) return true;
            return false;
        };
        std::vector<std::string> candidates = {"Couch TV", "Desk"};
        for (int i = 1; i <= 97; ++i) candidates.push_back("Profile " + std::to_string(i));
        // The first free name wins: with Couch TV and Desk taken, Profile 1 is offered. If all 99
        // are taken the field starts empty.
        for (const std::string& c : candidates)
            if (!taken(c)) {
                initial = c;
                break;
            }
    }
    profile_name.fill('\0');
    // strncpy adds no terminator when the name has 32 bytes or more, so the zeros written just
    // before end the text; the array therefore needs more than 32 entries.
    std::strncpy(profile_name.data(), initial.c_str(), 32);
    // The letters of this frame (typed just after the key that opened the
    // dialog) wait for its field.
    profile_typed_early.clear();
    profile_field_active = false;
    if (ImGui::GetCurrentContext() != nullptr) {
        ImGuiIO& io = ImGui::GetIO();
        // The characters are moved out of ImGui's queue, so no other field receives them in this
        // frame.
        profile_typed_early.assign(io.InputQueueCharacters.begin(), io.InputQueueCharacters.end());
        io.InputQueueCharacters.resize(0);
    }
}

void PcMenu::Impl::profile_rows() {
    const ProfileStore store = profile_store();
    if (store.folder.empty()) return;
    section("Profiles");
    if (!profiles_loaded) refresh_profiles();
    // The draft can change at any moment, so the match is renewed about once a second and not
    // every frame. If two profiles hold the same settings, the first in the list is shown.
    if (now() - current_profile_matched_at > 1.0) {
        current_profile.clear();
        for (const auto& [name, settings] : profile_settings)
            if (ProfileStore::same(settings, draft())) {
                current_profile = name;
                break;
            }
        current_profile_matched_at = now();
    }
    // Filled only when empty, so editing the draft away from a profile does not take away its
    // rename and delete buttons.
    if (managed_profile.empty() && !current_profile.empty()) managed_profile = current_profile;

    pc_menu::row(nullptr, "Profile",
                 [&](float w) {
                     if (profiles.empty()) {
                         ui::button("No profiles yet", ui::Kind::Quiet, w, false, 36);
                         return;
                     }
                     std::vector<std::string> entries;
                     // Stays -1 when no profile matches the draft; the dropdown gets its text for
                     // that case separately.
                     int selected = -1;
                     for (std::size_t i = 0; i < profiles.size(); ++i) {
                         entries.push_back(profiles[i].name + (profiles[i].error.empty() ? "" : "  (unreadable)"));
                         if (profiles[i].name == current_profile) selected = int(i);
                     }
                     int index = selected;
                     if (ui::dropdown("##profile", entries, index, w, "Current settings (no profile)") && index != selected &&
                         index >= 0) {
                         const SettingsProfile chosen = profiles[std::size_t(index)];
                         if (!chosen.error.empty())
                             error_note = "Profile " + chosen.name + " cannot be used: " + chosen.error;
                         else
                             switch_profile(chosen.name);
                     }
                 },
                 "Switches every option, control and binding to a saved profile; applies and saves at once (a display "
                 "change asks to keep or revert).",
                 true);
    pc_menu::row(nullptr, "Save as profile",
                 [&](float w) {
                     if (ui::button("Save current as profile...", ui::Kind::Secondary, w, true, 36))
                         open_profile_dialog(ProfileDialog::Save);
                 },
                 "Saves the options shown in this menu (display, enhancements, audio, controls and bindings) as a named "
                 "profile.",
                 true);
    if (managed_profile.empty()) return;
    pc_menu::row(nullptr, "Manage profile",
                 [&](float w) {
                     // Two halves with a gap of 8: a width of 208 gives 100 and 100. The first
                     // button is never narrower than 40.
                     const float b = std::max((w - 8) / 2, 40.0f);
                     if (ui::button(("Rename " + managed_profile).c_str(), ui::Kind::Secondary, b, true, 36))
                         open_profile_dialog(ProfileDialog::Rename);
                     ImGui::SameLine(0, ui::px(8));
                     // Deleting takes two presses within five seconds on the same profile. The
                     // name is checked too, so a press meant for one profile cannot delete another
                     // chosen in between.
                     if (now() - delete_armed_at < 5.0 && delete_armed_name == managed_profile) {
                         if (ui::button("Press again to delete", ui::Kind::Primary, w - b - 8, true, 36)) delete_managed();
                     } else if (ui::button("Delete", ui::Kind::Quiet, w - b - 8, true, 36)) {
                         delete_armed_at = now();
                         delete_armed_name = managed_profile;
                     }
                 },
                 "Renames or deletes the profile " + managed_profile + ". Deleting removes its file; your current settings stay.",
                 true);
}

void PcMenu::Impl::delete_managed() {
    // Disarmed before the attempt, so a failed delete needs two presses again.
    delete_armed_at = -10;
    try {
        profile_store().remove(managed_profile);
        // The note needs the name, so it is set before the name is cleared.
        set_status("Profile " + managed_profile + " deleted");
        managed_profile.clear();
    } catch (const std::exception& e) {
        error_note = e.what();
    }
    // Runs after a failure too, so the list again shows what the store really holds.
    refresh_profiles();
    current_profile_matched_at = -10;
}

}  // namespace qel
